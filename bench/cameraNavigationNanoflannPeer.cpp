// nanoflann's side of the photo-neighbour benchmarks: the eight cameras nearest the reference photo's
// centre from a k-d tree built once, compiled -O3 -march=native as a user of a header-only library
// builds it.
#include "bench/cameraNavigationBench.h"

#include <benchmark/benchmark.h>
#include <nanoflann.hpp>

#include <cstdint>
#include <vector>

namespace {

struct CentresAdaptor {
    const std::vector<CztVect3<double>>& points;
    std::size_t kdtree_get_point_count() const { return points.size(); }
    double kdtree_get_pt(std::size_t i, std::size_t dim) const { return points[i][static_cast<int>(dim)]; }
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
        return false;
    }
};
using CentresTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, CentresAdaptor>,
                                                        CentresAdaptor, 3, std::uint32_t>;

void BM_NanoflannNearestCameras(benchmark::State& state) {
    const std::vector<CztVect3<double>> centres = KilvoBenchCameraCentres();
    const CentresAdaptor adaptor{centres};
    CentresTree tree(3, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    const CztVect3<double> reference = KilvoBenchReferenceCentre();
    const double query[3] = {reference.x, reference.y, reference.z};
    std::uint32_t indices[8];
    double distances[8];
    for (auto _ : state) {
        tree.knnSearch(query, 8, indices, distances);
        benchmark::DoNotOptimize(indices);
    }
}
BENCHMARK(BM_NanoflannNearestCameras)->Unit(benchmark::kMicrosecond);

} // namespace
