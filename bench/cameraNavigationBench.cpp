// The choice of a neighbouring photo among 10,000 calibrated cameras, as a held arrow key asks for it
// at every key repeat, beside a k-d tree's nearest-neighbour query on the same camera centres. Our
// search walks every camera once per call, with the candidate list made again each time.
#include "bench/cameraNavigationBench.h"
#include "bench/benchRatio.h"

#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "ui/mainwindow/tools/dvPhotoNeighbours.h"

#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>

namespace {

// The unique pointers in cameras own the objects, while listed and reference only borrow them, so
// they are valid as long as the rig lives.
struct Rig {
    Rig() {
        std::int32_t shot = 1;
        for (const CztVect3<double>& centre : KilvoBenchCameraCentres()) {
            auto camera = std::make_unique<CsgCamera>();
            camera->GetTransform().SetTranslation(centre);
            // The target is the point straight below the centre at height 0, so the line of sight
            // runs along z and the +y vector is perpendicular to it.
            CsgFreeCamEditor(camera.get()).LookAt({centre.x, centre.y, 0.0}, {0.0, 1.0, 0.0});
            // 2500 by 1666.67 has the 3:2 shape of the 3000 x 2000 image set below.
            const double window[4] = {-1250.0, 1250.0, -2500.0 / 3.0, 2500.0 / 3.0};
            CsgDrawContext noPort;
            camera->SetImage(CztString(), window, 3000, 2000, shot++, noPort);
            camera->SetCalibrated(true);
            // Grid coordinates are small whole numbers, exact in a double, so the equality holds:
            // the match is i = 50, j = 50, which gets shot number 5051. Without a match reference
            // would stay null, and both benchmarks dereference it.
            if (centre == KilvoBenchReferenceCentre()) {
                reference = camera.get();
            }
            // The raw pointer must be taken before the move below empties camera.
            listed.Append(camera.get());
            cameras.push_back(std::move(camera));
        }
    }
    std::vector<std::unique_ptr<CsgCamera>> cameras;
    CztCollection<CsgCamera*> listed;
    CsgCamera* reference = nullptr;
};

const Rig& TheRig() {
    static const Rig rig;
    return rig;
}

bool PlanarPhoto(const CsgCamera& camera, CdvShotImage& image) {
    image = {1, camera.GetImageWidth(), camera.GetImageHeight()};
    return true;
}

void BM_NextCameraAlongAxis(benchmark::State& state) {
    // Fetched before the loop, so building the cameras on first use is not timed.
    const Rig& rig = TheRig();
    // The four arrow keys in turn.
    const int axes[] = {kAxisRight, kAxisLeft, kAxisForward, kAxisBackward};
    std::size_t key = 0;
    for (auto _ : state) {
        const CdvShotCameras shots = CollectShotCameras(rig.listed, *rig.reference);
        benchmark::DoNotOptimize(NextCameraAlongAxis(*rig.reference, axes[key], shots));
        key = (key + 1) % std::size(axes);
    }
}
BENCHMARK(BM_NextCameraAlongAxis)->Unit(benchmark::kMicrosecond);

void BM_BestPhotoForPivot(benchmark::State& state) {
    const Rig& rig = TheRig();
    // A ground point between grid positions, horizontally 0.5 from the reference (offsets 0.3 and
    // 0.4).
    const CztVect3<double> pivot{50.3, 49.6, 0.0};
    for (auto _ : state) {
        const CdvShotCameras shots = CollectShotCameras(rig.listed, *rig.reference);
        benchmark::DoNotOptimize(BestPhotoForPivot(*rig.reference, shots, pivot, PlanarPhoto));
    }
}
BENCHMARK(BM_BestPhotoForPivot)->Unit(benchmark::kMicrosecond);

const KilvoBenchPairRegistration kAlongAxis("BM_NextCameraAlongAxis", "BM_NanoflannNearestCameras");
const KilvoBenchPairRegistration kBestPhoto("BM_BestPhotoForPivot", "BM_NanoflannNearestCameras");

} // namespace

// Row by row, so centre (i, j) has index j * 100 + i.
std::vector<CztVect3<double>> KilvoBenchCameraCentres() {
    std::vector<CztVect3<double>> centres;
    centres.reserve(kKilvoBenchCameras);
    for (int j = 0; j < kKilvoBenchCameraSide; ++j) {
        for (int i = 0; i < kKilvoBenchCameraSide; ++i) {
            centres.push_back({double(i), double(j), 10.0});
        }
    }
    return centres;
}
