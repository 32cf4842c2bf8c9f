// The locator kernel's interactive edits, undone again after each. One marker added to a locator,
// with the re-triangulation, among 200,001 markers (66,667 locators seen in three calibrated photos):
// the calibration kernel is the tests' stand-in, which triangulates from the markers as the real one
// does; the goal is one frame (16 ms) per edit. One marker added to a reconstructed locator of the
// calibration driver's twenty-photo scene with progressive calibration on: the real calibration
// kernel, through its link, calibrates the whole scene. No peer does either job.
#include "calibration/kernel/ztCalibrationKernel.h"
#include "markers/kernel/ztLocatorCalibrationLink.h"
#include "tests/markers/kernel/locatorKernelTestSupport.h"
#include "tests/support/scene/ztTwentyPhotos.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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

// The locator, scene-graph and calibration kernels of one document, progressive calibration on, and
// the twenty photos uncalibrated; one point lacks one of its markers, which the edit adds.
struct CalibratedScene {
    static constexpr int kPoint = 9; // not a world-space point

    locatortest::LocatorFixture fixture{false};
    CztCalibrationKernel calibration;
    CztLocatorCalibrationLink link{calibration};
    twentyphotos::Scene scene{fixture.kernel.Database(), {{kPoint, 5}}};

    CalibratedScene() {
        calibration.Attach(&fixture.kernel, &fixture.server, &fixture.preferences);
        calibration.SetSceneKernel(&fixture.kernel);
        fixture.kernel.SetCalibrationKernel(&link);
        fixture.preferences.m_bProgressiveCalibration = true;
    }

    bool ShotsCalibrated(bool calibrated) {
        for (const std::int32_t id : scene.shots) {
            if (fixture.kernel.Database().GetShot(id)->m_camera.IsCalibrated() != calibrated) {
                return false;
            }
        }
        return true;
    }
};

void BM_AddMarkerWithProgressiveCalibration(benchmark::State& state) {
    static CalibratedScene scene;
    locatortest::DocumentKernel& kernel = scene.fixture.kernel;
    if (!scene.scene.imageRead || scene.scene.left.empty() || !scene.ShotsCalibrated(false)) {
        state.SkipWithError("scene not built");
        return;
    }
    const SyntheticObservation& added = scene.scene.left.front();
    const std::int32_t photo = scene.scene.shots[added.camera];
    const std::int32_t locator = scene.scene.locators[CalibratedScene::kPoint];
    // The driver prints its progress lines; they go nowhere while it is measured.
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    bool installed = true;
    for (auto _ : state) {
        kernel.AddMarker(CztMarker(added.pixel.x, added.pixel.y, 0.0), photo, locator);
        state.PauseTiming();
        // Installed: one undo step "Add Marker" holding the marker's and the calibration's actions,
        // which calibrated every photo; one undo takes both back.
        installed = installed && scene.fixture.UndoLabels() == std::vector<std::string>{"Add Marker"} &&
                    kernel.GetUndoCount() == 2 && scene.ShotsCalibrated(true);
        kernel.UndoSteps(1);
        installed = installed && kernel.GetUndoCount() == 0 && kernel.FindMarker(photo, locator) == nullptr &&
                    scene.ShotsCalibrated(false);
        state.ResumeTiming();
    }
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(null);
    state.counters["installed"] = installed ? 1 : 0;
}

} // namespace

BENCHMARK(BM_AddAndUndoMarkerAmong200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddMarkerWithProgressiveCalibration)->Unit(benchmark::kMillisecond);
