// Whole calibrations through the driver over a problem held in memory: a 300-frame synthetic video
// (a camera on a smooth path past a wall of points, tracks born and dying as they enter and leave the
// view) and a 100-photo set on an arc. Key frames and the reference pair are chosen first, then the
// run; the wall time and the number of minimisations are reported. The COLMAP peer needs the data
// store's export and is run with it.
#include "calibration/driver/ztCalibDriver.h"
#include "tests/calibration/driverTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

void FillVideo(FakeDriverItf& itf, int frames, int points) {
    FakeCameraInfo& info = itf.AddCameraInfo(1);
    info.focal = 27.0;
    info.distortionState = 0;
    itf.sequences[0] = {0, frames - 1};
    itf.sequenceInfo[0] = 1;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> along(-2.0, 42.0);
    std::uniform_real_distribution<double> across(-6.0, 6.0);
    std::uniform_real_distribution<double> depth(18.0, 26.0);
    std::normal_distribution<double> noise(0.0, 0.5);
    std::vector<CztVect3<double>> wall;
    for (int p = 0; p < points; ++p) {
        wall.push_back({along(random), across(random), depth(random)});
        itf.tracks[p] = -1;
    }
    for (int f = 0; f < frames; ++f) {
        itf.used.insert(f);
        const double t = static_cast<double>(f) / (frames - 1);
        CztCamParam camera;
        camera.type = 49;
        camera.position = {40.0 * t, 1.5 * std::sin(6.0 * t), 2.0 * std::cos(4.0 * t)};
        camera.rotation = LookAtRotation(camera.position, {40.0 * t + 3.0, 0.0, 22.0});
        camera.focal = 3000.0;
        camera.cx = 2000.0;
        camera.cy = 1500.0;
        camera.width = 4000.0;
        camera.height = 3000.0;
        for (int p = 0; p < points; ++p) {
            CztVect2<double> pixel;
            if (camera.ProjectPoint(wall[p], pixel) && pixel.x > 0 && pixel.x < 4000 && pixel.y > 0 &&
                pixel.y < 3000) {
                itf.observations[f][p] = CztVect2<double>{pixel.x + noise(random), pixel.y + noise(random)};
            }
        }
    }
}

void RunProblem(benchmark::State& state, const char* name, FakeDriverItf& itf) {
    long long minimisations = 0;
    int status = 0;
    for (auto _ : state) {
        CztCalibDriver driver(&itf);
        std::set<int> keys;
        int first = -1;
        int second = -1;
        const auto start = std::chrono::steady_clock::now();
        driver.ChooseReferenceFrames(keys, first, second);
        itf.keyFrames = keys;
        itf.reference1 = first;
        itf.reference2 = second;
        status = driver.Run(false, false, false, {});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        minimisations = driver.m_nMinimizations;
        std::printf("%s: status %d, %zu key frames, reference %d %d, %zu cameras, %zu points, %.2f s, %lld "
                    "minimisations\n",
                    name, status, keys.size(), first, second, itf.cameraResults.size(),
                    itf.pointResults.size(), seconds, minimisations);
    }
    state.counters["minimisations"] = static_cast<double>(minimisations);
    state.counters["status"] = status;
}

void BM_DriverVideo300(benchmark::State& state) {
    FakeDriverItf itf;
    FillVideo(itf, 300, 1500);
    RunProblem(state, "video, 300 frames", itf);
}
BENCHMARK(BM_DriverVideo300)->Unit(benchmark::kSecond)->Iterations(1);

void BM_DriverPhotos100(benchmark::State& state) {
    SyntheticSceneOptions o;
    o.seed = 11;
    o.cameraCount = 100;
    o.arcRadius = 25.0;
    o.arcDegrees = 120.0;
    o.pointCount = 2000;
    o.boxMin = {-5.0, -5.0, -5.0};
    o.boxMax = {5.0, 5.0, 5.0};
    o.focal = 3000.0;
    o.distortion[0] = -0.02;
    o.outlierFraction = 0.02;
    PhotoProblem problem;
    FillPhotoProblem(problem, o);
    RunProblem(state, "photos, 100", problem.itf);
}
BENCHMARK(BM_DriverPhotos100)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
