// A lasso release over a 2M-triangle compact mesh: the stroke's polygon built and the mesh's
// triangles selected whose corners it holds, beside Boost.Geometry's within over the same corners
// projected to the same window pixels (the peer is handed the projections: ours projects them in
// its run). Both sides run on one thread; the lasso is a 200-node star over most of the view.
#include "bench/benchRatio.h"
#include "database/elements/ztContour.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

namespace bg = boost::geometry;
using BoostPoint = bg::model::d2::point_xy<double>;
using BoostPolygon = bg::model::polygon<BoostPoint>;

constexpr int kGrid = 1000; // 2,000,000 triangles
constexpr int kSize = 1024;
constexpr int kNodes = 200;

// The grid seen whole from above, its lasso in window pixels and the corners' window pixels.
struct LassoFixture {
    LassoFixture() {
        CztObjModel& model = mesh.GetModel();
        for (int y = 0; y <= kGrid; ++y) {
            for (int x = 0; x <= kGrid; ++x) {
                model.Positions().insert(model.Positions().end(), {float(x), float(y), 0.0f});
            }
        }
        std::vector<std::int32_t>& grid = model.GetGroup("grid").faces;
        grid.reserve(6u * kGrid * kGrid);
        for (int y = 0; y < kGrid; ++y) {
            for (int x = 0; x < kGrid; ++x) {
                const int a = y * (kGrid + 1) + x;
                grid.insert(grid.end(), {a, a + 1, a + kGrid + 2, a, a + kGrid + 2, a + kGrid + 1});
            }
        }
        faces = &grid;
        camera.SetFrustum(-1, 1, -1, 1, 1, 10000);
        camera.GetTransform().SetTranslation({kGrid / 2.0, kGrid / 2.0, kGrid / 2.0 + 1});
        context.SetCamera(&camera);
        context.SetViewport(kSize, kSize);
        // A star whose radius swings between 30 % and 45 % of the view about its centre.
        for (int k = 0; k < kNodes; ++k) {
            const double a = 2.0 * std::numbers::pi * k / kNodes;
            const double r = kSize * (k % 2 == 0 ? 0.45 : 0.30);
            lasso.emplace_back(kSize / 2.0 + r * std::cos(a), kSize / 2.0 + r * std::sin(a));
        }
        for (const auto& [x, y] : lasso) {
            bg::append(boostLasso.outer(), BoostPoint(x, y));
        }
        bg::append(boostLasso.outer(), BoostPoint(lasso.front().first, lasso.front().second));
        bg::correct(boostLasso);
        const std::vector<float>& positions = model.Positions();
        for (std::size_t v = 0; v < positions.size(); v += 3) {
            const CztVect2<double> p =
                context.ProjectToPixel({positions[v], positions[v + 1], positions[v + 2]});
            projected.emplace_back(p.x, p.y);
        }
    }

    CsgCompactMesh mesh;
    CsgCamera camera;
    CsgDrawContext context;
    const std::vector<std::int32_t>* faces = nullptr;
    std::vector<std::pair<double, double>> lasso;
    BoostPolygon boostLasso;
    std::vector<BoostPoint> projected;
};

LassoFixture& Fixture() {
    static LassoFixture fixture;
    return fixture;
}

std::size_t SelectedCount(CsgCompactMesh& mesh) {
    std::size_t count = 0;
    for (const auto& group : mesh.GetModel().Groups()) {
        count += group->selected.size();
    }
    return count;
}

void BM_LassoReleaseCompactMesh(benchmark::State& state) {
    LassoFixture& f = Fixture();
    std::size_t selected = 0;
    for (auto _ : state) {
        CztPolygon2D polygon;
        for (const auto& [x, y] : f.lasso) {
            polygon.AddNode(x, y);
        }
        if (!f.mesh.SelectTriangles(f.context, nullptr, &polygon, false, false)) {
            state.SkipWithError("no selection");
            return;
        }
        selected = SelectedCount(f.mesh);
        benchmark::DoNotOptimize(selected);
    }
    state.counters["selected"] = static_cast<double>(selected);
}
BENCHMARK(BM_LassoReleaseCompactMesh)->Unit(benchmark::kMillisecond);

// The same choice: a triangle is taken when within holds one of its corners.
void BM_BoostGeometryWithin(benchmark::State& state) {
    LassoFixture& f = Fixture();
    std::size_t selected = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> inside(f.projected.size());
        for (std::size_t v = 0; v < f.projected.size(); ++v) {
            inside[v] = bg::within(f.projected[v], f.boostLasso) ? 1 : 0;
        }
        std::vector<std::int32_t> hits;
        const std::vector<std::int32_t>& faces = *f.faces;
        for (std::size_t i = 0; i < faces.size(); i += 3) {
            if (inside[static_cast<std::size_t>(faces[i])] | inside[static_cast<std::size_t>(faces[i + 1])] |
                inside[static_cast<std::size_t>(faces[i + 2])]) {
                hits.push_back(static_cast<std::int32_t>(i / 3));
            }
        }
        selected = hits.size();
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["selected"] = static_cast<double>(selected);
}
BENCHMARK(BM_BoostGeometryWithin)->Unit(benchmark::kMillisecond);

const KilvoBenchPairRegistration kLasso("BM_LassoReleaseCompactMesh", "BM_BoostGeometryWithin");

} // namespace
