// The peer of the splat extraction: nanoflann's k-d tree for the ten and fifty nearest points and
// Eigen's 3 × 3 symmetric eigen solver for the normal, on one thread, compiled -O3 -march=native as
// a user of header-only libraries builds them.
#include "bench/splatBench.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>
#include <nanoflann.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct CloudAdaptor {
    const std::vector<CztVect3<double>>& points;
    std::size_t kdtree_get_point_count() const { return points.size(); }
    double kdtree_get_pt(std::size_t i, std::size_t dim) const { return points[i][static_cast<int>(dim)]; }
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
        return false;
    }
};
using NanoTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, CloudAdaptor>,
                                                     CloudAdaptor, 3, std::uint32_t>;

// The size from ten neighbours and a normal from fifty, for every point; the share of the time the
// neighbour searches took goes to the counter.
void BM_SplatPeerNanoflannEigen(benchmark::State& state) {
    const auto& cloud = KilvoSplatCloud(static_cast<int>(state.range(0)));
    const CloudAdaptor adaptor{cloud};
    std::vector<std::uint32_t> indices(50);
    std::vector<double> distances(50);
    double knnSeconds = 0.0;
    double totalSeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        double knn = 0.0;
        NanoTree tree(3, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        double total = 0.0;
        for (const CztVect3<double>& p : cloud) {
            const double query[3] = {p.x, p.y, p.z};
            const auto searchStart = std::chrono::steady_clock::now();
            const std::size_t found = tree.knnSearch(query, 10, indices.data(), distances.data());
            knn += std::chrono::duration<double>(std::chrono::steady_clock::now() - searchStart).count();
            double sum = 0.0;
            for (std::size_t j = 1; j < found; ++j) {
                sum += std::sqrt(distances[j]);
            }
            total += sum / 10.0;
        }
        Eigen::Vector3d normalSum = Eigen::Vector3d::Zero();
        for (const CztVect3<double>& p : cloud) {
            const double query[3] = {p.x, p.y, p.z};
            const auto searchStart = std::chrono::steady_clock::now();
            const std::size_t found = tree.knnSearch(query, 50, indices.data(), distances.data());
            knn += std::chrono::duration<double>(std::chrono::steady_clock::now() - searchStart).count();
            Eigen::Vector3d centroid(p.x, p.y, p.z);
            for (std::size_t j = 0; j < found; ++j) {
                const CztVect3<double>& q = cloud[indices[j]];
                centroid += Eigen::Vector3d(q.x, q.y, q.z);
            }
            centroid /= static_cast<double>(found + 1);
            Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
            const Eigen::Vector3d self = Eigen::Vector3d(p.x, p.y, p.z) - centroid;
            scatter += self * self.transpose();
            for (std::size_t j = 0; j < found; ++j) {
                const CztVect3<double>& q = cloud[indices[j]];
                const Eigen::Vector3d d = Eigen::Vector3d(q.x, q.y, q.z) - centroid;
                scatter += d * d.transpose();
            }
            const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
            normalSum += solver.eigenvectors().col(0).cwiseAbs();
        }
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(normalSum);
        knnSeconds += knn;
        totalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["knn_share"] = totalSeconds > 0.0 ? knnSeconds / totalSeconds : 0.0;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cloud.size()));
}
BENCHMARK(BM_SplatPeerNanoflannEigen)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
