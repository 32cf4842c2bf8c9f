// The peer of the splat extraction: the same job as ours, with nanoflann's k-d tree for the ten and
// fifty nearest points and Eigen for the plane (its 3 × 3 symmetric eigen solver) and the planarity
// weight (the inverse of the identity plus the scatter), on one thread, compiled -O3 -march=native as
// a user of header-only libraries builds them. What no library does (the view direction from the
// cameras that see the point, the square's tangents and its corners in the chosen photo) is our own
// code on both sides, and the peer keeps which camera sees which point as a list per point.
#include "bench/splatBench.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>
#include <nanoflann.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using V3 = CztVect3<double>;

struct CloudAdaptor {
    const std::vector<V3>& points;
    std::size_t kdtree_get_point_count() const { return points.size(); }
    double kdtree_get_pt(std::size_t i, std::size_t dim) const { return points[i][static_cast<int>(dim)]; }
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
        return false;
    }
};
using NanoTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, CloudAdaptor>,
                                                     CloudAdaptor, 3, std::uint32_t>;

V3 UnitOrZero(const V3& v) {
    const double length = std::sqrt(V3::Dot(v, v));
    return length > 0.0 ? v * (1.0 / length) : V3{0.0, 0.0, 0.0};
}

void BM_SplatPeerNanoflannEigen(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const auto& cloud = KilvoSplatCloud(count);
    const std::vector<CsgSplatCamera>& cameras = KilvoSplatCameras(count);
    // Every camera of the bench sees every point, as every shot marks every point there.
    std::vector<std::vector<std::uint32_t>> seenBy(cloud.size());
    for (auto& list : seenBy) {
        for (std::uint32_t c = 0; c < cameras.size(); ++c) {
            list.push_back(c);
        }
    }
    const CloudAdaptor adaptor{cloud};
    std::vector<std::uint32_t> indices(50);
    std::vector<double> distances(50);
    std::vector<CsgSplat> splats(cloud.size());
    std::vector<std::pair<double, const CsgSplatCamera*>> candidates;
    const int upAxis = KilvoSplatUpAxis();
    for (auto _ : state) {
        NanoTree tree(3, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        double total = 0.0;
        for (const V3& p : cloud) {
            const double query[3] = {p.x, p.y, p.z};
            const std::size_t found = tree.knnSearch(query, 10, indices.data(), distances.data());
            double sum = 0.0;
            for (std::size_t j = 1; j < found; ++j) {
                sum += std::sqrt(distances[j]);
            }
            total += sum / 10.0;
        }
        const double size = cloud.empty() ? 0.0 : 4.0 * total / static_cast<double>(cloud.size());
        for (std::size_t i = 0; i < cloud.size(); ++i) {
            const V3& p = cloud[i];
            CsgSplat& splat = splats[i];
            splat.position = p;
            V3 view{0.0, 0.0, 0.0};
            for (const std::uint32_t c : seenBy[i]) {
                view = view + UnitOrZero(cameras[c].position - p);
            }
            view = UnitOrZero(view);

            const double query[3] = {p.x, p.y, p.z};
            const std::size_t found = tree.knnSearch(query, 50, indices.data(), distances.data());
            const Eigen::Vector3d self(p.x, p.y, p.z);
            Eigen::Vector3d centroid = self;
            for (std::size_t j = 0; j < found; ++j) {
                const V3& q = cloud[indices[j]];
                centroid += Eigen::Vector3d(q.x, q.y, q.z);
            }
            centroid /= static_cast<double>(found + 1);
            Eigen::Matrix3d scatter = (self - centroid) * (self - centroid).transpose();
            for (std::size_t j = 0; j < found; ++j) {
                const V3& q = cloud[indices[j]];
                const Eigen::Vector3d d = Eigen::Vector3d(q.x, q.y, q.z) - centroid;
                scatter += d * d.transpose();
            }
            const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
            const Eigen::Vector3d smallest = solver.eigenvectors().col(0);
            V3 normal{smallest.x(), smallest.y(), smallest.z()};
            if (V3::Dot(normal, view) < 0.0) {
                normal = normal * -1.0;
            }
            splat.normal = UnitOrZero(normal);
            // The first point's Mahalanobis distance under the identity plus the scatter.
            const Eigen::Vector3d d = self - centroid;
            const double squared = d.dot((Eigen::Matrix3d::Identity() + scatter).inverse() * d);
            splat.weight = (squared > 0.0 ? std::sqrt(squared) : 0.0) > 0.2 ? 0.0f : 1.0f;

            candidates.clear();
            for (const std::uint32_t c : seenBy[i]) {
                candidates.emplace_back(1.0 + V3::Dot(cameras[c].direction, splat.normal), &cameras[c]);
            }
            std::stable_sort(candidates.begin(), candidates.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            CsgSetSplatTangents(splat, upAxis);
            for (const auto& [score, camera] : candidates) {
                if (CsgSetSplatCorners(splat, *camera, size)) {
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(splats.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cloud.size()));
}
BENCHMARK(BM_SplatPeerNanoflannEigen)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
