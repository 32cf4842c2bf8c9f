// A benchmark main that runs each registered pair as alternating repetitions of ours and the peer,
// both sides warmed up first, and prints after the usual table the median ratios ours / peer.
#include "bench/benchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <time.h>

// Google Benchmark 1.7 declares its flags in an internal header; the library exports them.
namespace benchmark {
extern bool FLAGS_benchmark_list_tests;
extern double FLAGS_benchmark_min_time;
extern std::int32_t FLAGS_benchmark_repetitions;
extern std::string FLAGS_benchmark_out;
extern std::string FLAGS_benchmark_out_format;
} // namespace benchmark

namespace {

constexpr int kMinimumRepetitions = 5;

// A pair of benchmarks; for a share, ours does all the peer does and more, and what is compared is
// the rest of ours with the peer.
struct PairSpec {
    std::string ours;
    std::string peer;
    bool share = false;
    // A pair of runs of minutes each: this many repetitions (0: the usual count), no warm-up.
    int repetitions = 0;
};

std::vector<PairSpec>& Pairs() {
    static std::vector<PairSpec> pairs;
    return pairs;
}

double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double ChildrenSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One timed run of one benchmark: seconds per iteration, and whether other threads or child
// processes worked during the run. Idle pools may spin a little after earlier work; a quarter more
// than the benchmark thread's own CPU time is work done elsewhere, and that thread's CPU time then
// does not tell the cost.
struct Sample {
    double real = 0.0;
    double cpu = 0.0;
    bool elsewhere = false;
    // The benchmark's own counters of its last run (an accuracy beside the time, say).
    std::map<std::string, double> counters;
};

// Passes the runs on to the display (and file) reporters unless quiet, and keeps the last run's
// times. The context is shown once by main, for every benchmark, so that the columns line up.
class PairReporter : public benchmark::BenchmarkReporter {
public:
    PairReporter(benchmark::BenchmarkReporter& display, benchmark::BenchmarkReporter* file)
        : display(display), file(file) {}

    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) {
                continue;
            }
            if (run.error_occurred || run.iterations <= 0) {
                failed = true;
                continue;
            }
            const auto iterations = static_cast<double>(run.iterations);
            real.push_back(run.real_accumulated_time / iterations);
            // A side that times itself (a library's own clock over part of its loop) has no CPU time
            // of that part.
            const bool manual = run.benchmark_name().find("/manual_time") != std::string::npos;
            cpu.push_back(manual ? 0.0 : run.cpu_accumulated_time / iterations);
            for (const auto& [name, counter] : run.counters) {
                counters[name] = counter.value;
            }
        }
        if (!quiet) {
            display.ReportRuns(runs);
            if (file != nullptr) {
                file->ReportRuns(runs);
            }
        }
    }

    void Clear() {
        real.clear();
        cpu.clear();
        counters.clear();
        failed = false;
    }

    bool quiet = false;
    bool failed = false;
    std::vector<double> real;
    std::vector<double> cpu;
    std::map<std::string, double> counters;

private:
    benchmark::BenchmarkReporter& display;
    benchmark::BenchmarkReporter* file;
};

// A filter that matches the benchmark of this exact name (the library's filters are POSIX extended
// regular expressions).
std::string ExactFilter(const std::string& name) {
    std::string filter = "^";
    for (const char c : name) {
        if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) {
            filter += '\\';
        }
        filter += c;
    }
    return filter + "$";
}

// The names of the benchmarks the filter selects, in registration order; the library's complaints
// (a bad filter, nothing matched) go to standard error when asked.
std::vector<std::string> ListBenchmarks(const std::string& filter, bool complain) {
    std::ostringstream names;
    std::ostringstream errors;
    benchmark::ConsoleReporter lister;
    lister.SetOutputStream(&names);
    lister.SetErrorStream(&errors);
    benchmark::FLAGS_benchmark_list_tests = true;
    benchmark::RunSpecifiedBenchmarks(&lister, filter);
    benchmark::FLAGS_benchmark_list_tests = false;
    if (complain) {
        std::fputs(errors.str().c_str(), stderr);
    }
    std::vector<std::string> list;
    std::istringstream lines(names.str());
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            list.push_back(line);
        }
    }
    return list;
}

class Runner {
public:
    explicit Runner(PairReporter& reporter) : reporter(reporter) {}

    // Runs the benchmark once; nothing when it failed.
    std::optional<Sample> Run(const std::string& name) {
        reporter.Clear();
        const double thread0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
        const double process0 = Seconds(CLOCK_PROCESS_CPUTIME_ID) + ChildrenSeconds();
        benchmark::RunSpecifiedBenchmarks(&reporter, ExactFilter(name));
        const double thread = Seconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
        const double process = Seconds(CLOCK_PROCESS_CPUTIME_ID) + ChildrenSeconds() - process0;
        if (reporter.failed || reporter.real.empty()) {
            return std::nullopt;
        }
        return Sample{KilvoBenchMedian(reporter.real), KilvoBenchMedian(reporter.cpu),
                      process > 1.25 * thread + 1e-3, reporter.counters};
    }

    // One call of each side that is not timed, so that neither pays the first touch of its pages
    // or the filling of caches and pools in its timed runs.
    void WarmUp(const std::string& name) {
        const double minTime = benchmark::FLAGS_benchmark_min_time;
        // A benchmark without a minimum time of its own then runs a single iteration.
        benchmark::FLAGS_benchmark_min_time = 1e-9;
        reporter.quiet = true;
        reporter.Clear();
        benchmark::RunSpecifiedBenchmarks(&reporter, ExactFilter(name));
        reporter.quiet = false;
        benchmark::FLAGS_benchmark_min_time = minTime;
    }

private:
    PairReporter& reporter;
};

struct PairResult {
    std::string ours;
    std::string peer;
    bool share = false;
    std::vector<double> real; // ours / peer per repetition; (ours - peer) / peer for a share
    std::vector<double> cpu;
    // How many timed runs of each side had work done elsewhere.
    std::array<int, 2> elsewhere{};
    // The counters both sides report, from their last runs: what a speed-up may have cost.
    std::map<std::string, std::pair<double, double>> beside;

    // A stray run (a pool still spinning from start-up) does not decide it. A share's two sides do
    // the same work elsewhere, so the benchmark threads' times still tell the rest.
    bool Elsewhere() const {
        if (share) {
            return false;
        }
        const auto runs = static_cast<int>(real.size());
        return 2 * elsewhere[0] > runs || 2 * elsewhere[1] > runs;
    }
};

// Ours and the peer take turns, so that both see the same drift of a shared machine's load, and
// each repetition's ratio compares neighbouring runs.
PairResult RunPair(Runner& runner, const PairSpec& pair, int repetitions) {
    const std::string& ours = pair.ours;
    const std::string& peer = pair.peer;
    PairResult result{ours, peer, pair.share, {}, {}, {}, {}};
    const double less = pair.share ? 1.0 : 0.0;
    if (pair.repetitions > 0) {
        repetitions = pair.repetitions;
    } else {
        runner.WarmUp(ours);
        runner.WarmUp(peer);
    }
    for (int r = 0; r < repetitions; ++r) {
        const std::optional<Sample> o = runner.Run(ours);
        const std::optional<Sample> p = runner.Run(peer);
        if (!o || !p || p->real <= 0.0) {
            continue;
        }
        result.real.push_back(o->real / p->real - less);
        if (p->cpu > 0.0 && o->cpu > 0.0) {
            result.cpu.push_back(o->cpu / p->cpu - less);
        }
        result.elsewhere[0] += o->elsewhere ? 1 : 0;
        result.elsewhere[1] += p->elsewhere ? 1 : 0;
        for (const auto& [name, value] : o->counters) {
            const auto other = p->counters.find(name);
            if (other != p->counters.end()) {
                result.beside[name] = {value, other->second};
            }
        }
    }
    return result;
}

// Lines of the form "ratio <ours> / <peer> real <x> cpu <y>", which tools/bench.sh gathers; the CPU
// ratio is "-" where a side works on other threads or in other processes. A share reads
// "<ours>-<peer> / <peer>": the rest of ours against the peer.
void PrintRatios(const std::vector<PairResult>& results, int repetitions) {
    if (results.empty()) {
        return;
    }
    std::printf("\nours / peer, medians of %d alternating repetitions (below 1: ours is faster)\n",
                repetitions);
    for (const PairResult& r : results) {
        const std::string ours = r.share ? r.ours + "-" + r.peer : r.ours;
        if (r.real.empty()) {
            std::printf("ratio %s / %s real - cpu - (failed)\n", ours.c_str(), r.peer.c_str());
            continue;
        }
        const auto [low, high] = std::minmax_element(r.real.begin(), r.real.end());
        char cpu[32] = "-";
        if (!r.Elsewhere() && r.cpu.size() == r.real.size()) {
            std::snprintf(cpu, sizeof cpu, "%.3f", KilvoBenchMedian(r.cpu));
        }
        std::string beside;
        for (const auto& [name, values] : r.beside) {
            char text[128];
            std::snprintf(text, sizeof text, " %s %.4g vs %.4g", name.c_str(), values.first, values.second);
            beside += text;
        }
        std::printf("ratio %s / %s real %.3f cpu %s (real %.3f to %.3f)%s%s\n", ours.c_str(), r.peer.c_str(),
                    KilvoBenchMedian(r.real), cpu, *low, *high, beside.empty() ? "" : " beside",
                    beside.c_str());
    }
}

// The file named by --benchmark_out, written by this main: the library would reopen (and empty) it
// at every run.
std::unique_ptr<benchmark::BenchmarkReporter> MakeFileReporter(std::ofstream& stream) {
    if (benchmark::FLAGS_benchmark_out.empty()) {
        return nullptr;
    }
    std::unique_ptr<benchmark::BenchmarkReporter> reporter;
    if (benchmark::FLAGS_benchmark_out_format == "json") {
        reporter = std::make_unique<benchmark::JSONReporter>();
    } else if (benchmark::FLAGS_benchmark_out_format == "console") {
        reporter = std::make_unique<benchmark::ConsoleReporter>(benchmark::ConsoleReporter::OO_None);
    } else {
        std::fprintf(stderr, "--benchmark_out_format=%s is not supported here; use json or console\n",
                     benchmark::FLAGS_benchmark_out_format.c_str());
        std::exit(1);
    }
    stream.open(benchmark::FLAGS_benchmark_out);
    if (!stream) {
        std::fprintf(stderr, "cannot write %s\n", benchmark::FLAGS_benchmark_out.c_str());
        std::exit(1);
    }
    benchmark::FLAGS_benchmark_out.clear();
    reporter->SetOutputStream(&stream);
    reporter->SetErrorStream(&stream);
    return reporter;
}

} // namespace

double KilvoBenchMedian(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

void KilvoBenchPair(const std::string& ours, const std::string& peer, int repetitions) {
    Pairs().push_back({ours, peer, false, repetitions});
}

void KilvoBenchShare(const std::string& whole, const std::string& part) {
    Pairs().push_back({whole, part, true});
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (benchmark::FLAGS_benchmark_list_tests) {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }

    const std::vector<std::string> all = ListBenchmarks(".", false);
    const std::vector<std::string> chosen = ListBenchmarks(benchmark::GetBenchmarkFilter(), true);
    // Nothing matched: the library has said so.
    if (chosen.empty()) {
        benchmark::Shutdown();
        return 0;
    }
    const std::set<std::string> known(all.begin(), all.end());
    const std::set<std::string> selected(chosen.begin(), chosen.end());
    // A pair runs when the filter selects either side of it.
    std::vector<PairSpec> pairs;
    std::set<std::string> paired;
    for (const PairSpec& pair : Pairs()) {
        const std::string& ours = pair.ours;
        const std::string& peer = pair.peer;
        if (!known.count(ours) || !known.count(peer)) {
            std::fprintf(stderr, "pair %s / %s: no benchmark named %s\n", ours.c_str(), peer.c_str(),
                         known.count(ours) ? peer.c_str() : ours.c_str());
            continue;
        }
        if (selected.count(ours) || selected.count(peer)) {
            pairs.push_back(pair);
            paired.insert(ours);
            paired.insert(peer);
        }
    }

    // The library's own reporter for --benchmark_format and --benchmark_color; it keeps ownership.
    benchmark::BenchmarkReporter* display = benchmark::CreateDefaultDisplayReporter();
    std::ofstream fileStream;
    const std::unique_ptr<benchmark::BenchmarkReporter> file = MakeFileReporter(fileStream);
    benchmark::BenchmarkReporter::Context context;
    context.name_field_width = 10;
    for (const std::string& name : all) {
        if (paired.count(name) || selected.count(name)) {
            context.name_field_width = std::max(context.name_field_width, name.size());
        }
    }
    // Room for the aggregates' suffix where unpaired benchmarks repeat.
    if (benchmark::FLAGS_benchmark_repetitions > 1) {
        context.name_field_width += 7;
    }
    display->ReportContext(context);
    if (file) {
        file->ReportContext(context);
    }

    PairReporter reporter(*display, file.get());
    Runner runner(reporter);
    const int repetitions =
        std::max(kMinimumRepetitions, static_cast<int>(benchmark::FLAGS_benchmark_repetitions));
    const std::int32_t askedRepetitions = benchmark::FLAGS_benchmark_repetitions;
    std::vector<PairResult> results;
    std::set<std::size_t> done;
    // In registration order: a pair when its first selected member comes up, the rest one by one.
    for (const std::string& name : chosen) {
        if (!paired.count(name)) {
            benchmark::RunSpecifiedBenchmarks(&reporter, ExactFilter(name));
            continue;
        }
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            if (!done.count(k) && (pairs[k].ours == name || pairs[k].peer == name)) {
                done.insert(k);
                benchmark::FLAGS_benchmark_repetitions = 1;
                results.push_back(RunPair(runner, pairs[k], repetitions));
                benchmark::FLAGS_benchmark_repetitions = askedRepetitions;
            }
        }
    }
    display->Finalize();
    if (file) {
        file->Finalize();
    }
    PrintRatios(results, repetitions);
    benchmark::Shutdown();
    return 0;
}
