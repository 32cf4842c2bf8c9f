// Eigen's side of the scene-graph benchmarks, compiled -O3 -march=native as a user of a header-only
// library builds it.
#include "bench/sceneGraphBench.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_EigenMatrix4dInverse(benchmark::State& state) {
    std::vector<Eigen::Matrix4d> matrices;
    for (const std::array<double, 16>& m : KilvoBenchTransforms()) {
        matrices.push_back(Eigen::Map<const Eigen::Matrix4d>(m.data()));
    }
    Eigen::Matrix4d out;
    std::size_t i = 0;
    for (auto _ : state) {
        out = matrices[i].inverse();
        benchmark::DoNotOptimize(out);
        i = (i + 1) % matrices.size();
    }
}
BENCHMARK(BM_EigenMatrix4dInverse);

} // namespace
