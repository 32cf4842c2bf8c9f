// The locator kernel's interactive edit: one marker added to a locator and undone again, with the
// re-triangulation, among 200,001 markers (66,667 locators seen in three calibrated photos). The
// calibration kernel is the tests' stand-in, which triangulates from the markers as the real one
// does; the goal is one frame (16 ms) per edit. No peer does this job.
#include "tests/markers/kernel/locatorKernelTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

constexpr int kLocators = 66667;

struct BigScene {
    locatortest::LocatorFixture fixture;
    std::int32_t target = -1;
    locatortest::V2 marker;

    BigScene() {
        CztDatabase& db = fixture.kernel.Database();
        CztMarkerDatabase& markers = db.GetMarkerDatabase();
        for (int k = 0; k < kLocators; ++k) {
            // Points spread over the part of the scene all three photos see.
            const locatortest::V3 X{-0.5 + (k % 101) * 0.01, -0.5 + (k / 101 % 101) * 0.01,
                                    0.2 + (k % 7) * 0.1};
            auto* point = new CztLocator;
            point->m_nKind = 2;
            const std::int32_t pointId = db.AddLocator(point, false);
            auto* node = new CsgLocator(&db);
            node->SetPointId(pointId);
            const std::int32_t id = fixture.kernel.AddEntity(node, false, true, -1);
            // The target lacks its marker in photo 3, which the edit adds.
            const int photos = k == kLocators / 2 ? 2 : 3;
            for (int serial = 1; serial <= photos; ++serial) {
                const locatortest::V2 p = fixture.Project(serial, X);
                markers.Append(CztMarker(p.x, p.y, 0.0),
                               {CztMarkerDatabase::kPlaneCode, 0, locatortest::ShotId(serial), pointId});
            }
            if (photos == 2) {
                target = id;
                marker = fixture.Project(3, X);
            }
        }
        markers.Reorder();
    }
};

void BM_AddAndUndoMarkerAmong200000(benchmark::State& state) {
    static BigScene scene;
    locatortest::DocumentKernel& kernel = scene.fixture.kernel;
    const int before = scene.fixture.calibration.triangulations;
    for (auto _ : state) {
        kernel.AddMarker(CztMarker(scene.marker.x, scene.marker.y, 0.0), locatortest::ShotId(3),
                         scene.target);
        kernel.UndoSteps(1);
    }
    state.counters["markers"] = static_cast<double>(kernel.Database().GetMarkerDatabase().GetCount());
    // One triangulation per edit shows that the re-triangulation ran.
    state.counters["triangulationsPerEdit"] =
        static_cast<double>(scene.fixture.calibration.triangulations - before) /
        static_cast<double>(state.iterations());
    state.counters["goalMs"] = 16;
}

} // namespace

BENCHMARK(BM_AddAndUndoMarkerAmong200000)->Unit(benchmark::kMillisecond);
