// Whole calibrations through the driver over a problem held in memory: a 300-frame synthetic video
// (a camera on a smooth path past a wall of points, tracks born and dying as they enter and leave the
// view) and a 100-photo set on an arc. Key frames and the reference pair are chosen first, then the
// run; the wall time and the number of minimisations are reported. The COLMAP peer needs the data
// store's export and is run with it.
#include "calibration/driver/ztCalibDriver.h"
#include "tests/calibration/driverTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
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
        // Seconds spent in each progress phase (key frames, pair trials, reference pair, cameras,
        // remaining frames, points), measured between reports.
        std::map<int, double> phases;
        int phase = -1;
        auto since = start;
        itf.onReport = [&] {
            const auto now = std::chrono::steady_clock::now();
            phases[phase] += std::chrono::duration<double>(now - since).count();
            since = now;
            if (phase != driver.m_progress.m_nPhase) {
                phase = driver.m_progress.m_nPhase;
                std::printf("  %.2f s: phase %d, %lld minimisations\n",
                            std::chrono::duration<double>(now - start).count(), phase,
                            driver.m_nMinimizations);
                std::fflush(stdout);
            }
        };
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
        for (const auto& [p, t] : phases) {
            std::printf("  phase %d: %.2f s\n", p, t);
        }
        itf.onReport = nullptr;
    }
    state.counters["minimisations"] = static_cast<double>(minimisations);
    state.counters["status"] = status;
}

// Largest centre error over the camera distance, largest rotation error, largest focal error, after
// the similarity fitted on the centres; RMS reprojection error of the written points and the number
// of written tracks that hold a moved observation.
void PrintAccuracy(const PhotoProblem& problem) {
    const FakeDriverItf& itf = problem.itf;
    std::vector<CztVect3<double>> from;
    std::vector<CztVect3<double>> to;
    for (const auto& [frame, camera] : itf.cameraResults) {
        from.push_back(camera.position);
        to.push_back(problem.scene.cameras[static_cast<std::size_t>(frame)].position);
    }
    SimilarityTransform t;
    if (!FitSimilarity(from, to, t)) {
        std::printf("  no similarity: %zu cameras\n", from.size());
        return;
    }
    double centre = 0.0;
    double rotation = 0.0;
    double focal = 0.0;
    for (const auto& [frame, camera] : itf.cameraResults) {
        const CztCamParam& truth = problem.scene.cameras[static_cast<std::size_t>(frame)];
        const CztVect3<double> c = t.Apply(camera.position);
        centre = std::max(centre, CztVect3<double>::Length(c - truth.position) /
                                      CztVect3<double>::Length(truth.position));
        // trace(A^T B) = 1 + 2 cos(angle), A = the mapped rotation, B = the truth.
        double trace = 0.0;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double mapped = 0.0;
                for (int k = 0; k < 3; ++k) {
                    mapped += t.rotation.m[3 * i + k] * camera.rotation.m[3 * k + j];
                }
                trace += mapped * truth.rotation.m[3 * i + j];
            }
        }
        rotation = std::max(rotation, std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / M_PI);
        focal = std::max(focal, std::fabs(camera.focal - truth.focal) / truth.focal);
    }
    double sum = 0.0;
    int count = 0;
    int moved = 0;
    for (const auto& [track, p] : itf.pointResults) {
        moved += problem.outlierTracks.count(track) != 0 ? 1 : 0;
        for (const auto& [frame, camera] : itf.cameraResults) {
            auto obs = itf.observations.find(frame);
            CztVect2<double> pixel;
            if (obs != itf.observations.end() && obs->second.count(track) != 0 &&
                camera.ProjectPoint(p, pixel)) {
                const CztVect2<double>& o = obs->second.at(track);
                sum += (pixel.x - o.x) * (pixel.x - o.x) + (pixel.y - o.y) * (pixel.y - o.y);
                ++count;
            }
        }
    }
    std::printf(
        "  centre %.4f of the distance, rotation %.3f deg, focal %.4f, rms %.3f px, %d written tracks "
        "with a moved observation\n",
        centre, rotation, focal, count > 0 ? std::sqrt(sum / count) : -1.0, moved);
}

void BM_DriverVideo300(benchmark::State& state) {
    FakeDriverItf itf;
    FillVideo(itf, 300, 1500);
    RunProblem(state, "video, 300 frames", itf);
}
BENCHMARK(BM_DriverVideo300)->Unit(benchmark::kSecond)->Iterations(1);

// Twenty photos on a 60 degree arc around 400 points with a free focal length and k1, 2 % of the
// observations moved by 30 to 60 pixels; the accuracy after a fitted similarity is printed with the
// time.
void BM_DriverPhotos20Moved(benchmark::State& state) {
    SyntheticSceneOptions o;
    o.seed = 42;
    o.cameraCount = 20;
    o.arcRadius = 25.0;
    o.arcDegrees = 60.0;
    o.pointCount = 400;
    o.boxMin = {-5.0, -5.0, -5.0};
    o.boxMax = {5.0, 5.0, 5.0};
    o.focal = 3000.0;
    o.distortion[0] = -0.02;
    o.outlierFraction = 0.02;
    o.outlierPixels = 30.0;
    o.outlierPixelsMax = 60.0;
    PhotoProblem problem;
    FillPhotoProblem(problem, o);
    RunProblem(state, "photos, 20, moved observations", problem.itf);
    PrintAccuracy(problem);
}
BENCHMARK(BM_DriverPhotos20Moved)->Unit(benchmark::kSecond)->Iterations(1);

// 100 photos on an arc, points seen about 50 times, 2 % of observations moved.
SyntheticSceneOptions Photos100Options() {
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
    return o;
}

void BM_DriverPhotos100(benchmark::State& state) {
    PhotoProblem problem;
    FillPhotoProblem(problem, Photos100Options());
    RunProblem(state, "photos, 100", problem.itf);
    PrintAccuracy(problem);
}
BENCHMARK(BM_DriverPhotos100)->Unit(benchmark::kSecond)->Iterations(1);

// The same 100 photos calibrated already (cameras and points given, here the truth) with one marker
// added: a new track seen by four photos. The run starts from the given scene and adjusts what the
// edit touched.
void BM_DriverPhotos100Edit(benchmark::State& state) {
    const SyntheticSceneOptions o = Photos100Options();
    PhotoProblem problem;
    FillPhotoProblem(problem, o);
    FakeDriverItf& itf = problem.itf;
    itf.keyFrames = itf.used;
    itf.reference1 = 0;
    itf.reference2 = o.cameraCount - 1;
    for (int frame = 0; frame < o.cameraCount; ++frame) {
        itf.initialCameras[frame] = problem.scene.cameras[static_cast<std::size_t>(frame)];
    }
    for (int track = 1; track < o.pointCount; ++track) {
        itf.initialPoints[track] = problem.scene.points[static_cast<std::size_t>(track)];
    }
    int kept = 0;
    for (auto& [frame, tracks] : itf.observations) {
        if (tracks.count(0) != 0 && ++kept > 4) {
            tracks.erase(0);
        }
    }
    int status = 0;
    long long minimisations = 0;
    for (auto _ : state) {
        CztCalibDriver driver(&itf);
        const auto start = std::chrono::steady_clock::now();
        status = driver.Run(false, true, false, {});
        minimisations = driver.m_nMinimizations;
        std::printf(
            "photos, 100, one marker added: status %d, %zu cameras, %zu points, %.2f s, %lld minimisations\n",
            status, itf.cameraResults.size(), itf.pointResults.size(),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), minimisations);
    }
    state.counters["minimisations"] = static_cast<double>(minimisations);
    state.counters["status"] = status;
}
BENCHMARK(BM_DriverPhotos100Edit)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
