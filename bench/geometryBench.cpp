// Point search and polygon tessellation. The k-d tree (build, then 20 nearest neighbours of points of
// the cloud, as the splat extraction asks) runs beside nanoflann on the same million points
// (geometryNanoflannPeer.cpp, built as a user of the header-only library builds it); the ear clipper
// runs beside the GLU tessellator on the same star polygons.
#include "bench/geometryBench.h"
#include "bench/benchRatio.h"
#include "numerics/geometry/ztKdTree.h"
#include "numerics/geometry/ztTesselator.h"

#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

// Makes the shared point cloud on first use and times two kinds of geometry work on fixed input.
// The tree benchmarks take their queries from the cloud itself, and after the timed loop the
// search is repeated on a sample to measure how many exact neighbours it returns. The polygon
// benchmarks feed the same star to both tessellators, whose callbacks only count, so the triangle
// totals can be compared as well as the times.
const std::vector<CztVect3<double>>& KilvoBenchCloud() {
    static const std::vector<CztVect3<double>> cloud = [] {
        std::mt19937 rng(2024);
        std::uniform_real_distribution<double> u(0.0, 100.0);
        std::vector<CztVect3<double>> points(kKilvoBenchCloudPoints);
        for (auto& p : points) {
            // x and y run from 0 to 100 and z from 0 to 5, which gives the flat slab. A braced
            // list is evaluated left to right, so the fixed seed's draws go to x, y and z in that
            // order.
            p = {u(rng), u(rng), 0.05 * u(rng)};
        }
        return points;
    }();
    return cloud;
}

namespace {

std::vector<int> AllIndices() {
    std::vector<int> indices(kKilvoBenchCloudPoints);
    std::iota(indices.begin(), indices.end(), 0);
    return indices;
}

void BM_KdTreeBuild(benchmark::State& state) {
    const auto& cloud = KilvoBenchCloud();
    const std::vector<int> indices = AllIndices();
    for (auto _ : state) {
        CztKdTree tree(cloud);
        // The 10 and the 3 are the numbers the nanoflann side passes as its leaf size and
        // dimension; change them on both sides together.
        tree.Build(indices, 10, 3);
        benchmark::DoNotOptimize(tree.GetRoot());
    }
}
BENCHMARK(BM_KdTreeBuild)->Unit(benchmark::kMillisecond);

const KilvoBenchPairRegistration buildPair("BM_KdTreeBuild", "BM_NanoflannBuild");

void BM_KdTreeNearest20(benchmark::State& state) {
    const auto& cloud = KilvoBenchCloud();
    CztKdTree tree(cloud);
    tree.Build(AllIndices(), 10, 3);
    std::vector<double> distances;
    std::vector<int> indices;
    for (auto _ : state) {
        for (int q = 0; q < kKilvoBenchQueries; ++q) {
            const CztVect3<double>& p = cloud[static_cast<std::size_t>(KilvoBenchQueryIndex(q))];
            // Both calls work on the same two vectors, so the continuing call must follow the
            // starting one for the same point. The vectors are declared outside the loop and
            // reused from query to query.
            tree.NearestStart(p, kKilvoBenchNeighbours, distances, indices);
            tree.NearestContinue(p, kKilvoBenchNeighbours, distances, indices);
            benchmark::DoNotOptimize(indices.data());
        }
    }
    // The search stops after 200 further nodes: how many true neighbours it finds.
    const std::vector<std::vector<int>> exact = KilvoBenchExactNeighbours();
    long found = 0;
    for (std::size_t e = 0; e < exact.size(); ++e) {
        // Entry e of the exact lists belongs to query 10 * e: for e = 3 that is query 30, which is
        // point 3,000 of the cloud. The step of ten must match the loop in
        // KilvoBenchExactNeighbours, or the lists compared would belong to different points.
        const CztVect3<double>& p =
            cloud[static_cast<std::size_t>(KilvoBenchQueryIndex(10 * static_cast<int>(e)))];
        tree.NearestStart(p, kKilvoBenchNeighbours, distances, indices);
        tree.NearestContinue(p, kKilvoBenchNeighbours, distances, indices);
        for (int i : indices) {
            found += std::count(exact[e].begin(), exact[e].end(), i);
        }
    }
    // With 1,000 sampled queries of 20 neighbours the divisor is 20,000, so 19,000 matches would
    // give a recall of 0.95.
    state.counters["recall"] = double(found) / double(exact.size() * kKilvoBenchNeighbours);
    state.SetItemsProcessed(state.iterations() * kKilvoBenchQueries);
}
BENCHMARK(BM_KdTreeNearest20)->Unit(benchmark::kMillisecond);

const KilvoBenchPairRegistration nearestPair("BM_KdTreeNearest20", "BM_NanoflannNearest20");

// A star of n corners whose every other corner is reflex, in the plane z = 1.
std::vector<std::array<double, 3>> Star(int n) {
    std::vector<std::array<double, 3>> corners(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        // An inner corner is reflex while 0.7 is less than cos(2 pi / n), the distance from the
        // centre to the chord between its two neighbours. For n = 8 that is 0.707, just enough;
        // for the sizes used here it is close to 1. An even n keeps the two radii alternating
        // across the closing edge.
        const double r = i % 2 ? 0.7 : 1.0;
        corners[static_cast<std::size_t>(i)] = {r * std::cos(a), r * std::sin(a), 1.0};
    }
    return corners;
}

class CountingTesselator : public CztTesselator {
public:
    void EmitTriangle(int, int, int) override { ++triangles; }
    long triangles = 0;
};

void BM_EarClippingStar(benchmark::State& state) {
    const auto corners = Star(static_cast<int>(state.range(0)));
    long triangles = 0;
    for (auto _ : state) {
        CountingTesselator t;
        t.Reserve(static_cast<int>(corners.size()));
        for (const auto& c : corners) {
            t.AddVertex(c[0], c[1], c[2]);
        }
        t.Tessellate();
        triangles += t.triangles;
    }
    benchmark::DoNotOptimize(triangles);
    // The average per iteration serves as a check: a simple polygon of n corners splits into n - 2
    // triangles, so 100 corners should give 98.
    state.counters["triangles"] = double(triangles) / double(state.iterations());
}
BENCHMARK(BM_EarClippingStar)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// GLU hands the pointer given to gluTessBeginPolygon back as the last argument, here the address
// of the vertex counter.
void GLAPIENTRY CountVertex(void*, void* data) { ++*static_cast<long*>(data); }
void GLAPIENTRY IgnoreBegin(GLenum, void*) {}
void GLAPIENTRY IgnoreEdgeFlag(GLboolean, void*) {}

void BM_GluTessellatorStar(benchmark::State& state) {
    auto corners = Star(static_cast<int>(state.range(0)));
    GLUtesselator* tess = gluNewTess();
    // The edge-flag callback makes GLU emit independent triangles, as the ear clipper does.
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(IgnoreBegin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(CountVertex));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(IgnoreEdgeFlag));
    long vertices = 0;
    for (auto _ : state) {
        gluTessBeginPolygon(tess, &vertices);
        gluTessBeginContour(tess);
        for (auto& c : corners) {
            // GLU keeps the data pointer until the polygon ends, so corners must not be resized or
            // freed before then. The star does not cross itself, so no combine callback is needed.
            gluTessVertex(tess, c.data(), c.data());
        }
        gluTessEndContour(tess);
        gluTessEndPolygon(tess);
    }
    gluDeleteTess(tess);
    benchmark::DoNotOptimize(vertices);
    state.counters["triangles"] = double(vertices) / 3.0 / double(state.iterations());
}
BENCHMARK(BM_GluTessellatorStar)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The benchmark library appends "/" and the argument to the name, so these strings must follow the
// Arg values above.
const KilvoBenchPairRegistration tess100("BM_EarClippingStar/100", "BM_GluTessellatorStar/100");
const KilvoBenchPairRegistration tess1000("BM_EarClippingStar/1000", "BM_GluTessellatorStar/1000");
const KilvoBenchPairRegistration tess4000("BM_EarClippingStar/4000", "BM_GluTessellatorStar/4000");

} // namespace
