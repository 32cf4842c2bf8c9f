// Eigen's side of the scene-graph benchmarks, compiled -O3 -march=native as a user of a header-only
// library builds it.
#include "bench/sceneGraphBench.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

void InvertInTurn(benchmark::State& state, const std::vector<std::array<double, 16>>& transforms) {
    std::vector<Eigen::Matrix4d> matrices;
    for (const std::array<double, 16>& m : transforms) {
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

void BM_EigenMatrix4dInverse(benchmark::State& state) { InvertInTurn(state, KilvoBenchTransforms()); }
BENCHMARK(BM_EigenMatrix4dInverse);

void BM_EigenMatrix4dInverseMany(benchmark::State& state) { InvertInTurn(state, KilvoBenchManyTransforms()); }
BENCHMARK(BM_EigenMatrix4dInverseMany);

} // namespace
