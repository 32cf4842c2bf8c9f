// Scene-graph matrices: the 4x4 inverse beside Eigen's (sceneGraphEigenPeer.cpp, built as an Eigen
// user builds it), and world matrices of nested groups.
#include "bench/sceneGraphBench.h"
#include "bench/benchRatio.h"
#include "scenegraph/sgMatrix4.h"
#include "scenegraph/sgTransformed.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <vector>

namespace {

// 1024 transforms come round again and again, as the nodes of a scene do from frame to frame: the
// processor's branch predictor learns their pivot rows. 65536 it cannot learn (from about 16384 on),
// as with a stream of transforms that each come once.
constexpr int kMatrices = 1024;
constexpr int kManyMatrices = 65536;

// Random well-conditioned transforms: rotation, scaling and translation of nodes.
std::vector<CsgMatrix4> MakeMatrices(int count) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::uniform_real_distribution<double> scale(0.5, 2.0);
    std::vector<CsgMatrix4> out;
    for (int i = 0; i < count; ++i) {
        CsgTransformValue value;
        value.SetRotation({angle(rng), angle(rng), angle(rng)});
        value.SetScaling({scale(rng), scale(rng), scale(rng)});
        value.SetTranslation({angle(rng), angle(rng), angle(rng)});
        out.push_back(value.GetMatrix());
    }
    return out;
}

const std::vector<CsgMatrix4>& Matrices() {
    static const std::vector<CsgMatrix4> matrices = MakeMatrices(kMatrices);
    return matrices;
}

const std::vector<CsgMatrix4>& ManyMatrices() {
    static const std::vector<CsgMatrix4> matrices = MakeMatrices(kManyMatrices);
    return matrices;
}

// Independent calls: the processor overlaps one inverse with the next, so this is their throughput
// (ours a call into the library, Eigen's inlined into its loop).
void InvertInTurn(benchmark::State& state, const std::vector<CsgMatrix4>& matrices) {
    CsgMatrix4 out;
    std::size_t i = 0;
    for (auto _ : state) {
        matrices[i].Inverse(out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % matrices.size();
    }
}

void BM_CsgMatrix4Inverse(benchmark::State& state) { InvertInTurn(state, Matrices()); }

void BM_CsgMatrix4InverseMany(benchmark::State& state) { InvertInTurn(state, ManyMatrices()); }

// The world matrix of a node five groups deep is recomputed from the chain at every call.
void BM_CsgWorldMatrixFiveDeep(benchmark::State& state) {
    std::vector<std::unique_ptr<CsgGroup>> groups;
    for (int i = 0; i < 5; ++i) {
        groups.push_back(std::make_unique<CsgGroup>());
        groups.back()->GetTransform().SetRotation({0.1 * i, 0.2, -0.3});
        groups.back()->GetTransform().SetTranslation({1.0 * i, 2.0, 3.0});
        if (i > 0) {
            groups[static_cast<std::size_t>(i - 1)]->AddChild(groups.back().get());
        }
    }
    CsgTransformed leaf;
    groups.back()->AddChild(&leaf);
    for (auto _ : state) {
        benchmark::DoNotOptimize(leaf.GetWorldMatrix());
    }
}

} // namespace

namespace {

std::vector<std::array<double, 16>> Entries(const std::vector<CsgMatrix4>& matrices) {
    std::vector<std::array<double, 16>> out(matrices.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::copy(matrices[i].m, matrices[i].m + 16, out[i].begin());
    }
    return out;
}

} // namespace

const std::vector<std::array<double, 16>>& KilvoBenchTransforms() {
    static const std::vector<std::array<double, 16>> transforms = Entries(Matrices());
    return transforms;
}

const std::vector<std::array<double, 16>>& KilvoBenchManyTransforms() {
    static const std::vector<std::array<double, 16>> transforms = Entries(ManyMatrices());
    return transforms;
}

BENCHMARK(BM_CsgMatrix4Inverse);
BENCHMARK(BM_CsgMatrix4InverseMany);
BENCHMARK(BM_CsgWorldMatrixFiveDeep);

const KilvoBenchPairRegistration inverse("BM_CsgMatrix4Inverse", "BM_EigenMatrix4dInverse");
const KilvoBenchPairRegistration inverseMany("BM_CsgMatrix4InverseMany", "BM_EigenMatrix4dInverseMany");
