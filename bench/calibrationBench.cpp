// The node graph's bookkeeping on a bundle-adjustment-sized graph: 1,000 shots (centre, three angles,
// a focal length shared by ten shots) and 100,000 points. Writing a changed parameter vector back
// into the leaves and recomputing both root maps, and one collection of the parameter leaves, are
// timed per leaf beside a plain copy of the same number of doubles: the floor of any write-back.
#include "bench/benchRatio.h"
#include "calibration/nodes/ztENodeLeaf.h"
#include "calibration/nodes/ztEVisitor.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kShots = 1000;
constexpr int kShotsPerFocal = 10;
constexpr int kPoints = 100000;

struct Graph {
    Graph() {
        shots->AddParent(shots);
        points->AddParent(points);
        CztENodeLeaf<double>* focal = nullptr;
        for (int s = 0; s < kShots; ++s) {
            if (s % kShotsPerFocal == 0) {
                focal = new CztENodeLeaf<double>(1.0, true);
            }
            auto* shot = new CztENodeCompositeVector(3);
            shot->SetSon(0, new CztENode_s<CztVect3<double>>(true));
            auto* rotation = new CztENodeCompositeVector(3);
            for (int i = 0; i < 3; ++i) {
                rotation->SetSon(i, new CztENodeLeaf<double>(0.0, true));
            }
            shot->SetSon(1, rotation);
            shot->SetSon(2, focal);
            shots->SetSon(s, shot);
        }
        for (int p = 0; p < kPoints; ++p) {
            points->SetSon(p, new CztENode_s<CztVect3<double>>(true));
        }
        Collect(leaves);
        for (CztENode* leaf : leaves) {
            arrays.push_back(dynamic_cast<CztEDataArrayInterface*>(leaf));
        }
        for (int k = 0; k < 2; ++k) {
            x[k].resize(leaves.size());
            for (std::size_t i = 0; i < leaves.size(); ++i) {
                x[k][i] = 0.001 * static_cast<double>(i % 997) + k;
            }
        }
    }
    ~Graph() {
        shots->RemoveAllSons();
        points->RemoveAllSons();
        shots->RemoveParent(shots);
        points->RemoveParent(points);
    }

    void Collect(std::vector<CztENode*>& out) {
        CztEEditableParamCollector collector(out);
        collector.Visit(shots);
        collector.Visit(points);
    }

    CztENodeCompositeMap* shots = new CztENodeCompositeMap;
    CztENodeCompositeMap* points = new CztENodeCompositeMap;
    std::vector<CztENode*> leaves;
    std::vector<CztEDataArrayInterface*> arrays;
    std::vector<double> x[2];
};

Graph& TheGraph() {
    static Graph graph;
    return graph;
}

// Seconds per leaf, printed with an SI prefix ("176n" is 176 ns).
void PerLeaf(benchmark::State& state, std::size_t leaves) {
    state.counters["time_per_leaf"] =
        benchmark::Counter(static_cast<double>(leaves),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every value changes, so every leaf invalidates its ancestors and both maps recompute whole.
void BM_NodeGraphWriteBackAndCompute(benchmark::State& state) {
    Graph& g = TheGraph();
    int k = 0;
    for (auto _ : state) {
        const double* x = g.x[k].data();
        int offset = 0;
        for (CztEDataArrayInterface* leaf : g.arrays) {
            leaf->ReadFromArray(x, offset);
            offset += 1;
        }
        g.shots->Compute();
        g.points->Compute();
        k = 1 - k;
    }
    PerLeaf(state, g.leaves.size());
}

void BM_NodeGraphCollect(benchmark::State& state) {
    Graph& g = TheGraph();
    std::vector<CztENode*> leaves;
    leaves.reserve(g.leaves.size());
    for (auto _ : state) {
        leaves.clear();
        g.Collect(leaves);
        benchmark::DoNotOptimize(leaves.data());
    }
    PerLeaf(state, g.leaves.size());
}

void BM_PlainCopyOfTheParameters(benchmark::State& state) {
    Graph& g = TheGraph();
    std::vector<double> y(g.x[0].size());
    int k = 0;
    for (auto _ : state) {
        std::memcpy(y.data(), g.x[k].data(), y.size() * sizeof(double));
        benchmark::ClobberMemory();
        k = 1 - k;
    }
    PerLeaf(state, g.leaves.size());
}

BENCHMARK(BM_NodeGraphWriteBackAndCompute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeGraphCollect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopyOfTheParameters)->Unit(benchmark::kMillisecond);

const KilvoBenchPairRegistration g_writeBack("BM_NodeGraphWriteBackAndCompute",
                                             "BM_PlainCopyOfTheParameters");
const KilvoBenchPairRegistration g_collect("BM_NodeGraphCollect", "BM_PlainCopyOfTheParameters");

} // namespace
