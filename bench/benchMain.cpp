// A benchmark main that prints, after the usual table, the time ratio of each registered pair.
#include "bench/benchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<std::string, std::string>>& Pairs() {
    static std::vector<std::pair<std::string, std::string>> pairs;
    return pairs;
}

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

void KilvoBenchPair(const std::string& ours, const std::string& peer) { Pairs().emplace_back(ours, peer); }

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [ours, peer] : Pairs()) {
        const auto o = reporter.times.find(ours);
        const auto p = reporter.times.find(peer);
        if (o != reporter.times.end() && p != reporter.times.end() && p->second > 0) {
            std::printf("ratio %s / %s = %.3f\n", ours.c_str(), peer.c_str(), o->second / p->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
