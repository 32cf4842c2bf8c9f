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

constexpr int kMatrices = 1024;

// Random well-conditioned transforms: rotation, scaling and translation of nodes.
const std::vector<CsgMatrix4>& Matrices() {
    static const std::vector<CsgMatrix4> matrices = [] {
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> angle(-3.0, 3.0);
        std::uniform_real_distribution<double> scale(0.5, 2.0);
        std::vector<CsgMatrix4> out;
        for (int i = 0; i < kMatrices; ++i) {
            CsgTransformValue value;
            value.SetRotation({angle(rng), angle(rng), angle(rng)});
            value.SetScaling({scale(rng), scale(rng), scale(rng)});
            value.SetTranslation({angle(rng), angle(rng), angle(rng)});
            out.push_back(value.GetMatrix());
        }
        return out;
    }();
    return matrices;
}

void BM_CsgMatrix4Inverse(benchmark::State& state) {
    const std::vector<CsgMatrix4>& matrices = Matrices();
    CsgMatrix4 out;
    std::size_t i = 0;
    for (auto _ : state) {
        matrices[i].Inverse(out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % matrices.size();
    }
}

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

const std::vector<std::array<double, 16>>& KilvoBenchTransforms() {
    static const std::vector<std::array<double, 16>> transforms = [] {
        std::vector<std::array<double, 16>> out(Matrices().size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::copy(Matrices()[i].m, Matrices()[i].m + 16, out[i].begin());
        }
        return out;
    }();
    return transforms;
}

BENCHMARK(BM_CsgMatrix4Inverse);
BENCHMARK(BM_CsgWorldMatrixFiveDeep);

const KilvoBenchPairRegistration inverse("BM_CsgMatrix4Inverse", "BM_EigenMatrix4dInverse");
