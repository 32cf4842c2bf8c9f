// A benchmark main that prints, after the usual table, the time ratio of each registered pair.
#include "bench/benchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<std::string, std::string>>& Pairs() {
    static std::vector<std::pair<std::string, std::string>> pairs;
    return pairs;
}

// Keeps every repetition's real time, and the median aggregate where the run reports one, so that a
// ratio stands on the median whether the repetitions or only their aggregates are shown.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            if (run.run_type == Run::RT_Iteration) {
                repetitions[run.run_name.str()].push_back(run.GetAdjustedRealTime());
            } else if (run.aggregate_name == "median") {
                medians[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median time of a benchmark; negative when it did not run.
    double Median(const std::string& name) const {
        if (const auto m = medians.find(name); m != medians.end()) {
            return m->second;
        }
        const auto r = repetitions.find(name);
        if (r == repetitions.end() || r->second.empty()) {
            return -1.0;
        }
        std::vector<double> times = r->second;
        std::sort(times.begin(), times.end());
        const std::size_t n = times.size();
        return n % 2 == 1 ? times[n / 2] : 0.5 * (times[n / 2 - 1] + times[n / 2]);
    }

private:
    std::map<std::string, std::vector<double>> repetitions;
    std::map<std::string, double> medians;
};

} // namespace

void KilvoBenchPair(const std::string& ours, const std::string& peer) { Pairs().emplace_back(ours, peer); }

// On a shared machine the load drifts while a file's benchmarks run one after the other, and a pair
// measured minutes apart compares two machines. Repetitions are therefore interleaved in random
// order unless the command line says otherwise, so that ours and the peer's share the drift.
int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    constexpr std::string_view kInterleaving = "--benchmark_enable_random_interleaving";
    const bool chosen = std::any_of(arguments.begin(), arguments.end(), [&](const char* a) {
        return std::string_view(a).starts_with(kInterleaving);
    });
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!chosen) {
        arguments.insert(arguments.begin() + (arguments.empty() ? 0 : 1), interleave);
    }
    arguments.push_back(nullptr);
    argc = static_cast<int>(arguments.size()) - 1;
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [ours, peer] : Pairs()) {
        const double o = reporter.Median(ours);
        const double p = reporter.Median(peer);
        if (o >= 0.0 && p > 0.0) {
            std::printf("ratio %s / %s = %.3f\n", ours.c_str(), peer.c_str(), o / p);
        }
    }
    benchmark::Shutdown();
    return 0;
}
