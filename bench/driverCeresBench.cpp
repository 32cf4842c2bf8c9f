// The driver's whole calibration from the observations alone beside Ceres Solver doing one bundle
// adjustment of the same problem: 100 photos on a half circle around 20,000 points in a box, each point
// seen by a run of 8 to 16 neighbouring photos (about 240,000 observations), one code-49 device with a
// free focal length and k1, 1 % of the observations moved by 20 to 50 pixels.
//
// Ours chooses the key frames and the reference pair, starts from the pair, places the other photos by
// resection, triangulates and adjusts (every minimisation of the run counted). Ceres gets a start it
// could not find itself (the true cameras and points, centres moved by about 0.4 % of the distance,
// rotations by about 0.3 degrees, points by about 0.2 %; the focal length and k1 start where ours do)
// and minimises the same code-49 error under HuberLoss(2) with the Schur complement its advice gives for
// a hundred cameras; the gauge is the first photo's pose and one centre coordinate of the last, held at
// their true values. Both run on one thread and on all; the errors of both to the truth after a fitted
// similarity are printed beside the times.
#include "bench/benchCode49.h"
#include "bench/benchRatio.h"
#include "calibration/driver/ztCalibDriver.h"
#include "numerics/ztRotation.h"
#include "platform/ztParallelFor.h"
#include "tests/calibration/driverTestSupport.h"

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

extern "C" void openblas_set_num_threads(int threads);

namespace {

constexpr int kCameras = 100;
constexpr int kPoints = 20000;
constexpr double kRadius = 25.0;
constexpr double kHuber = 2.0;

SyntheticSceneOptions SceneOptions() {
    SyntheticSceneOptions o;
    o.seed = 23;
    o.cameraCount = kCameras;
    o.arcRadius = kRadius;
    o.arcDegrees = 180.0;
    o.pointCount = kPoints;
    o.boxMin = {-5.0, -5.0, -5.0};
    o.boxMax = {5.0, 5.0, 5.0};
    // 27 mm on a 36 mm film back at 4000 pixels: the driver's initial focal length is the true one.
    o.focal = 3000.0;
    o.distortion[0] = -0.02;
    o.outlierFraction = 0.01;
    o.outlierPixels = 20.0;
    o.outlierPixelsMax = 50.0;
    return o;
}

// The problem, built once: every point keeps the observations of a run of neighbouring photos.
struct TheProblem {
    SyntheticSceneOptions options = SceneOptions();
    PhotoProblem problem;
    // The kept observations, flat for Ceres: photo, point, pixel.
    std::vector<int> photos;
    std::vector<int> points;
    std::vector<double> pixels;

    TheProblem() {
        FillPhotoProblem(problem, options);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> length(8, 16);
        std::vector<std::pair<int, int>> runs;
        for (int p = 0; p < kPoints; ++p) {
            const int l = length(random);
            std::uniform_int_distribution<int> first(0, kCameras - l);
            const int f = first(random);
            runs.emplace_back(f, f + l);
        }
        for (auto& [frame, tracks] : problem.itf.observations) {
            for (auto it = tracks.begin(); it != tracks.end();) {
                const auto [from, to] = runs[static_cast<std::size_t>(it->first)];
                it = frame >= from && frame < to ? std::next(it) : tracks.erase(it);
            }
            for (const auto& [track, pixel] : tracks) {
                photos.push_back(frame);
                points.push_back(track);
                pixels.push_back(pixel.x);
                pixels.push_back(pixel.y);
            }
        }
    }
};

const TheProblem& Problem() {
    static const TheProblem problem;
    return problem;
}

int Threads(int argument) {
    ZtSetParallelWorkers(argument == 1 ? 1 : 0);
    const int threads = ZtParallelWorkers();
    openblas_set_num_threads(threads);
    return threads;
}

struct Errors {
    int cameras = 0;
    double centreRms = -1.0; // share of the camera distance
    double pointMedian = -1.0;
    double focal = -1.0; // largest relative error
};

Errors TruthErrors(const std::map<int, CztVect3<double>>& centres, const std::map<int, double>& focals,
                   const std::map<int, CztVect3<double>>& points) {
    const SyntheticScene& scene = Problem().problem.scene;
    Errors e;
    std::vector<CztVect3<double>> from;
    std::vector<CztVect3<double>> to;
    for (const auto& [frame, centre] : centres) {
        from.push_back(centre);
        to.push_back(scene.cameras[static_cast<std::size_t>(frame)].position);
    }
    e.cameras = static_cast<int>(from.size());
    SimilarityTransform t;
    if (!FitSimilarity(from, to, t)) {
        return e;
    }
    e.centreRms = SimilarityRms(t, from, to) / kRadius;
    std::vector<double> pointErrors;
    for (const auto& [track, p] : points) {
        pointErrors.push_back(
            CztVect3<double>::Length(t.Apply(p) - scene.points[static_cast<std::size_t>(track)]) / kRadius);
    }
    if (!pointErrors.empty()) {
        std::nth_element(pointErrors.begin(), pointErrors.begin() + pointErrors.size() / 2,
                         pointErrors.end());
        e.pointMedian = pointErrors[pointErrors.size() / 2];
    }
    e.focal = 0.0;
    for (const auto& [frame, f] : focals) {
        const double truth = scene.cameras[static_cast<std::size_t>(frame)].focal;
        e.focal = std::max(e.focal, std::fabs(f - truth) / truth);
    }
    return e;
}

void Report(benchmark::State& state, const char* name, double seconds, const Errors& e, int threads) {
    std::printf("%s, %d thread(s): %.2f s, %d/%d photos, centres RMS %.4f %% of the distance, points median "
                "%.4f %%, focal %.4f %%\n",
                name, threads, seconds, e.cameras, kCameras, 100.0 * e.centreRms, 100.0 * e.pointMedian,
                100.0 * e.focal);
    std::fflush(stdout);
    state.SetIterationTime(seconds);
    state.counters["threads"] = threads;
    state.counters["cameras"] = e.cameras;
    state.counters["centre_rms_pct"] = 100.0 * e.centreRms;
    state.counters["point_median_pct"] = 100.0 * e.pointMedian;
    state.counters["focal_pct"] = 100.0 * e.focal;
}

void BM_DriverFromScratch(benchmark::State& state) {
    const TheProblem& the = Problem();
    const int threads = Threads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The driver writes its results into the interface: a fresh copy of the problem for every run.
        PhotoProblem problem;
        FillPhotoProblem(problem, the.options);
        problem.itf.observations = the.problem.itf.observations;
        FakeDriverItf& itf = problem.itf;
        const auto start = std::chrono::steady_clock::now();
        CztCalibDriver driver(&itf);
        std::set<int> keys;
        int first = -1;
        int second = -1;
        driver.ChooseReferenceFrames(keys, first, second);
        itf.keyFrames = keys;
        itf.reference1 = first;
        itf.reference2 = second;
        const int status = driver.Run(false, false, false, {});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::map<int, CztVect3<double>> centres;
        std::map<int, double> focals;
        for (const auto& [frame, camera] : itf.cameraResults) {
            centres[frame] = camera.position;
            focals[frame] = camera.focal;
        }
        state.counters["status"] = status;
        state.counters["minimisations"] = static_cast<double>(driver.m_nMinimizations);
        Report(state, "driver from scratch", seconds, TruthErrors(centres, focals, itf.pointResults),
               threads);
    }
}
BENCHMARK(BM_DriverFromScratch)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// The true cameras and points w (rotation vectors) and c, as Code49Cost reads them.
void TrueCameras(std::vector<double>& c, std::vector<double>& w) {
    const SyntheticScene& scene = Problem().problem.scene;
    c.assign(3 * kCameras, 0.0);
    w.assign(3 * kCameras, 0.0);
    for (int k = 0; k < kCameras; ++k) {
        const CztCamParam& truth = scene.cameras[static_cast<std::size_t>(k)];
        // Code 49's rotation vector turns the world into the camera: the record's transpose.
        double r[9];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                r[3 * i + j] = truth.rotation.m[3 * j + i];
            }
        }
        ZtMatrixToRotationVector(r, &w[3 * k]);
        for (int i = 0; i < 3; ++i) {
            c[3 * k + i] = truth.position[i];
        }
    }
}

// The median residual length of the observations at the truth: the pixel noise when the peer's error
// is the scene's projection.
double MedianResidualAtTruth() {
    const TheProblem& the = Problem();
    std::vector<double> c;
    std::vector<double> w;
    TrueCameras(c, w);
    const double principal[2] = {the.options.width / 2.0, the.options.height / 2.0};
    const double aspect = the.options.aspect;
    const double focal = the.options.focal;
    const double k1 = the.options.distortion[0];
    std::vector<double> lengths;
    for (std::size_t o = 0; o < the.photos.size(); ++o) {
        const CztVect3<double>& truth = the.problem.scene.points[static_cast<std::size_t>(the.points[o])];
        const double point[3] = {truth.x, truth.y, truth.z};
        const double* parameters[7] = {&c[3 * static_cast<std::size_t>(the.photos[o])],
                                       &w[3 * static_cast<std::size_t>(the.photos[o])],
                                       principal,
                                       &aspect,
                                       &focal,
                                       &k1,
                                       point};
        double residual[2];
        Code49Cost(&the.pixels[2 * o]).Evaluate(parameters, residual, nullptr);
        lengths.push_back(std::hypot(residual[0], residual[1]));
    }
    std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
    return lengths[lengths.size() / 2];
}

void BM_CeresBundle(benchmark::State& state) {
    const TheProblem& the = Problem();
    const SyntheticScene& scene = the.problem.scene;
    const int threads = Threads(static_cast<int>(state.range(0)));
    static const bool printed = [&] {
        std::printf("%zu observations; median residual at the truth %.3f px\n", the.photos.size(),
                    MedianResidualAtTruth());
        return true;
    }();
    (void)printed;
    for (auto _ : state) {
        // The start, the same for every run.
        std::mt19937 random(3);
        std::normal_distribution<double> centreNoise(0.0, 0.1);
        std::normal_distribution<double> angleNoise(0.0, 0.3 * M_PI / 180.0);
        std::normal_distribution<double> pointNoise(0.0, 0.05);
        std::vector<double> c;
        std::vector<double> w;
        TrueCameras(c, w);
        for (int k = 1; k < kCameras; ++k) {
            for (int i = 0; i < 3; ++i) {
                c[3 * k + i] += centreNoise(random);
                w[3 * k + i] += angleNoise(random);
            }
        }
        std::vector<double> p(3 * static_cast<std::size_t>(kPoints));
        for (int k = 0; k < kPoints; ++k) {
            for (int i = 0; i < 3; ++i) {
                p[3 * k + i] = scene.points[static_cast<std::size_t>(k)][i] + pointNoise(random);
            }
        }
        double principal[2] = {the.options.width / 2.0, the.options.height / 2.0};
        double aspect = 1.0;
        double focal = the.options.focal;
        double k1 = 0.0;
        const auto start = std::chrono::steady_clock::now();
        ceres::Problem problem;
        for (std::size_t o = 0; o < the.photos.size(); ++o) {
            const int frame = the.photos[o];
            problem.AddResidualBlock(new Code49Cost(&the.pixels[2 * o]), new ceres::HuberLoss(kHuber),
                                     &c[3 * frame], &w[3 * frame], principal, &aspect, &focal, &k1,
                                     &p[3 * static_cast<std::size_t>(the.points[o])]);
        }
        problem.SetParameterBlockConstant(principal);
        problem.SetParameterBlockConstant(&aspect);
        problem.SetParameterBlockConstant(&c[0]);
        problem.SetParameterBlockConstant(&w[0]);
        const int last = 3 * (kCameras - 1);
        c[last] = scene.cameras.back().position[0];
        problem.SetManifold(&c[last], new ceres::SubsetManifold(3, {0}));
        ceres::Solver::Options options;
        options.linear_solver_type = ceres::DENSE_SCHUR;
        options.num_threads = threads;
        options.max_num_iterations = 200;
        options.logging_type = ceres::SILENT;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::map<int, CztVect3<double>> centres;
        std::map<int, double> focals;
        for (int k = 0; k < kCameras; ++k) {
            centres[k] = {c[3 * k], c[3 * k + 1], c[3 * k + 2]};
            focals[k] = focal;
        }
        std::map<int, CztVect3<double>> points;
        for (int k = 0; k < kPoints; ++k) {
            points[k] = {p[3 * k], p[3 * k + 1], p[3 * k + 2]};
        }
        state.counters["steps"] = summary.num_successful_steps + summary.num_unsuccessful_steps;
        Report(state, "ceres bundle adjustment", seconds, TruthErrors(centres, focals, points), threads);
    }
}
BENCHMARK(BM_CeresBundle)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

const KilvoBenchPairRegistration kOneThread("BM_DriverFromScratch/1/iterations:1/manual_time",
                                            "BM_CeresBundle/1/iterations:1/manual_time", 3);
const KilvoBenchPairRegistration kAllThreads("BM_DriverFromScratch/0/iterations:1/manual_time",
                                             "BM_CeresBundle/0/iterations:1/manual_time", 3);

} // namespace
