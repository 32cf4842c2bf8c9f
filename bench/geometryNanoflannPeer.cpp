// nanoflann's side of the point-search benchmarks, compiled -O3 -march=native as a user of a
// header-only library builds it.
#include "bench/geometryBench.h"

#include <benchmark/benchmark.h>
#include <nanoflann.hpp>

#include <cstdint>
#include <vector>

namespace {

// Lets nanoflann read the shared cloud in place, through an adaptor that holds a reference to the
// points, and times the building and searching of its index. The same tree also supplies the exact
// neighbour lists against which the other search is scored; that function stands outside the
// unnamed namespace because it is called from another source file.
struct CloudAdaptor {
    const std::vector<CztVect3<double>>& points;
    std::size_t kdtree_get_point_count() const { return points.size(); }
    double kdtree_get_pt(std::size_t i, std::size_t dim) const { return points[i][static_cast<int>(dim)]; }
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
        // False tells nanoflann to work out the bounding box itself from the points.
        return false;
    }
};
using NanoTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, CloudAdaptor>,
                                                     CloudAdaptor, 3, std::uint32_t>;

void BM_NanoflannBuild(benchmark::State& state) {
    const CloudAdaptor adaptor{KilvoBenchCloud()};
    for (auto _ : state) {
        // No separate build call follows, so the constructor does the building and is what gets
        // timed. The tree keeps a reference to the adaptor, which therefore has to outlive it.
        NanoTree tree(3, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        benchmark::DoNotOptimize(tree.root_node);
    }
}
BENCHMARK(BM_NanoflannBuild)->Unit(benchmark::kMillisecond);

void BM_NanoflannNearest20(benchmark::State& state) {
    const auto& cloud = KilvoBenchCloud();
    const CloudAdaptor adaptor{cloud};
    NanoTree tree(3, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    std::vector<std::uint32_t> indices(kKilvoBenchNeighbours);
    std::vector<double> distances(kKilvoBenchNeighbours);
    for (auto _ : state) {
        for (int q = 0; q < kKilvoBenchQueries; ++q) {
            const CztVect3<double>& p = cloud[static_cast<std::size_t>(KilvoBenchQueryIndex(q))];
            // knnSearch reads the query as consecutive doubles, so the coordinates are copied into
            // an array.
            const double query[3] = {p.x, p.y, p.z};
            tree.knnSearch(query, kKilvoBenchNeighbours, indices.data(), distances.data());
            benchmark::DoNotOptimize(indices.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kKilvoBenchQueries);
}
BENCHMARK(BM_NanoflannNearest20)->Unit(benchmark::kMillisecond);

} // namespace

std::vector<std::vector<int>> KilvoBenchExactNeighbours() {
    const auto& cloud = KilvoBenchCloud();
    const CloudAdaptor adaptor{cloud};
    NanoTree tree(3, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    std::vector<std::uint32_t> indices(kKilvoBenchNeighbours);
    std::vector<double> distances(kKilvoBenchNeighbours);
    std::vector<std::vector<int>> neighbours;
    // Takes queries 0, 10, 20 and so on up to 9,990, which gives 1,000 lists in query order; the
    // caller finds a list by its position.
    for (int q = 0; q < kKilvoBenchQueries; q += 10) {
        const CztVect3<double>& p = cloud[static_cast<std::size_t>(KilvoBenchQueryIndex(q))];
        const double query[3] = {p.x, p.y, p.z};
        tree.knnSearch(query, kKilvoBenchNeighbours, indices.data(), distances.data());
        // Copies the indices, since the buffer is overwritten by the next search. They stay below
        // 1,000,000, so the change from unsigned to int loses nothing.
        neighbours.emplace_back(indices.begin(), indices.end());
    }
    return neighbours;
}
