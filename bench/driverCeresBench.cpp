// The driver's whole calibration from the observations alone beside Ceres Solver doing one bundle
// adjustment of the same problem: 100 photos on a half circle around 20,000 points in a box, each point
// seen by a run of 8 to 16 neighbouring photos (about 240,000 observations), one code-49 device with a
// free focal length and k1, 1 % of the observations moved by 20 to 50 pixels.
//
// Ours chooses the key frames and the reference pair, starts from the pair, places the other photos by
// resection, triangulates and adjusts (every minimisation of the run counted). Ceres gets a start it
// could not find itself (the true cameras and points, centres moved by about 0.6 % of the distance,
// rotations by about 0.5 degrees, points by about 0.35 %; the focal length and k1 start where ours do)
// and minimises the same code-49 error under HuberLoss(2) with the Schur complement its advice gives for
// a hundred cameras; the gauge is the first photo's pose and one centre coordinate of the last, held at
// their true values. Both run on one thread and on all; the errors of both to the truth after a fitted
// similarity are printed beside the times, and (not timed) where Ceres goes from the driver's result.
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

// The rotation vector of a camera record (camera to world) as Code49Cost reads it (world to camera).
void RotationVector(const CztMatrix33& rotation, double* w) {
    double r[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[3 * i + j] = rotation.m[3 * j + i];
        }
    }
    ZtMatrixToRotationVector(r, w);
}

// The true cameras as Code49Cost reads them: centres c and rotation vectors w.
void TrueCameras(std::vector<double>& c, std::vector<double>& w) {
    const SyntheticScene& scene = Problem().problem.scene;
    c.assign(3 * kCameras, 0.0);
    w.assign(3 * kCameras, 0.0);
    for (int k = 0; k < kCameras; ++k) {
        const CztCamParam& truth = scene.cameras[static_cast<std::size_t>(k)];
        RotationVector(truth.rotation, &w[3 * k]);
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

// Cameras (centres c and rotation vectors w, as Code49Cost reads them), points p and the shared lens:
// a start for Ceres, and what it leaves.
struct CeresScene {
    std::vector<double> c;
    std::vector<double> w;
    std::vector<double> p;
    std::vector<bool> hasPoint;
    double focal = 0.0;
    double k1 = 0.0;
    int steps = 0;
    double cost = 0.0; // Ceres' final cost
    int observations = 0;

    Errors ErrorsToTruth() const {
        std::map<int, CztVect3<double>> centres;
        std::map<int, double> focals;
        for (int k = 0; k < kCameras; ++k) {
            centres[k] = {c[3 * k], c[3 * k + 1], c[3 * k + 2]};
            focals[k] = focal;
        }
        std::map<int, CztVect3<double>> points;
        for (int k = 0; k < kPoints; ++k) {
            if (hasPoint[static_cast<std::size_t>(k)]) {
                points[k] = {p[3 * k], p[3 * k + 1], p[3 * k + 2]};
            }
        }
        return TruthErrors(centres, focals, points);
    }
};

// Ceres' bundle adjustment of the scene from where it is; the first photo's pose and the x of the
// last photo's centre are held. Answers the seconds.
double CeresSolve(CeresScene& s, int threads) {
    const TheProblem& the = Problem();
    const auto start = std::chrono::steady_clock::now();
    double principal[2] = {the.options.width / 2.0, the.options.height / 2.0};
    double aspect = the.options.aspect;
    ceres::Problem problem;
    for (std::size_t o = 0; o < the.photos.size(); ++o) {
        const auto point = static_cast<std::size_t>(the.points[o]);
        if (!s.hasPoint[point]) {
            continue;
        }
        const auto frame = static_cast<std::size_t>(the.photos[o]);
        problem.AddResidualBlock(new Code49Cost(&the.pixels[2 * o]), new ceres::HuberLoss(kHuber),
                                 &s.c[3 * frame], &s.w[3 * frame], principal, &aspect, &s.focal, &s.k1,
                                 &s.p[3 * point]);
    }
    problem.SetParameterBlockConstant(principal);
    problem.SetParameterBlockConstant(&aspect);
    problem.SetParameterBlockConstant(&s.c[0]);
    problem.SetParameterBlockConstant(&s.w[0]);
    problem.SetManifold(&s.c[3 * (kCameras - 1)], new ceres::SubsetManifold(3, {0}));
    ceres::Solver::Options options;
    // Ceres' own advice: the dense Schur complement for up to about a hundred cameras.
    options.linear_solver_type = ceres::DENSE_SCHUR;
    options.num_threads = threads;
    options.max_num_iterations = 200;
    options.logging_type = ceres::SILENT;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    s.steps = summary.num_successful_steps + summary.num_unsuccessful_steps;
    s.cost = summary.final_cost;
    s.observations = summary.num_residual_blocks;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
        // The start, the same for every run; the held values are the true ones.
        std::mt19937 random(3);
        std::normal_distribution<double> centreNoise(0.0, 0.1);
        std::normal_distribution<double> angleNoise(0.0, 0.3 * M_PI / 180.0);
        std::normal_distribution<double> pointNoise(0.0, 0.05);
        CeresScene s;
        TrueCameras(s.c, s.w);
        for (int k = 1; k < kCameras; ++k) {
            for (int i = 0; i < 3; ++i) {
                s.c[3 * k + i] += i == 0 && k == kCameras - 1 ? 0.0 : centreNoise(random);
                s.w[3 * k + i] += angleNoise(random);
            }
        }
        s.p.resize(3 * static_cast<std::size_t>(kPoints));
        s.hasPoint.assign(kPoints, true);
        for (int k = 0; k < kPoints; ++k) {
            for (int i = 0; i < 3; ++i) {
                s.p[3 * k + i] = scene.points[static_cast<std::size_t>(k)][i] + pointNoise(random);
            }
        }
        // Where the driver starts.
        s.focal = the.options.focal;
        s.k1 = 0.0;
        const double seconds = CeresSolve(s, threads);
        state.counters["steps"] = s.steps;
        Report(state, "ceres bundle adjustment", seconds, s.ErrorsToTruth(), threads);
        std::printf("  %d steps, final cost %.6g over %d observations\n", s.steps, s.cost, s.observations);
    }
}
BENCHMARK(BM_CeresBundle)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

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
        // Seconds spent in each progress phase, measured between reports.
        std::map<int, double> phases;
        int phase = -1;
        auto since = start;
        itf.onReport = [&] {
            const auto now = std::chrono::steady_clock::now();
            phases[phase] += std::chrono::duration<double>(now - since).count();
            since = now;
            phase = driver.m_progress.m_nPhase;
        };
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
        std::printf("  %lld minimisations; seconds by phase:", driver.m_nMinimizations);
        for (const auto& [p, t] : phases) {
            std::printf(" %d: %.2f", p, t);
        }
        std::printf("\n");
        itf.onReport = nullptr;
        // Not timed: Ceres from the driver's result tells a minimum not reached from observations lost.
        CeresScene polished;
        polished.c.assign(3 * kCameras, 0.0);
        polished.w.assign(3 * kCameras, 0.0);
        polished.p.assign(3 * static_cast<std::size_t>(kPoints), 0.0);
        polished.hasPoint.assign(kPoints, false);
        bool complete = itf.cameraResults.size() == static_cast<std::size_t>(kCameras);
        for (const auto& [frame, camera] : itf.cameraResults) {
            RotationVector(camera.rotation, &polished.w[3 * static_cast<std::size_t>(frame)]);
            for (int i = 0; i < 3; ++i) {
                polished.c[3 * static_cast<std::size_t>(frame) + i] = camera.position[i];
            }
            polished.focal = camera.focal;
            polished.k1 = camera.disto[0];
        }
        for (const auto& [track, position] : itf.pointResults) {
            polished.hasPoint[static_cast<std::size_t>(track)] = true;
            for (int i = 0; i < 3; ++i) {
                polished.p[3 * static_cast<std::size_t>(track) + i] = position[i];
            }
        }
        if (complete) {
            const double polishSeconds = CeresSolve(polished, threads);
            const Errors e = polished.ErrorsToTruth();
            std::printf(
                "  ceres from the driver's result (%zu points): %.2f s, %d steps, final cost %.6g over %d "
                "observations, centres RMS %.4f %%, points median %.4f %%, focal %.4f %%\n",
                itf.pointResults.size(), polishSeconds, polished.steps, polished.cost, polished.observations,
                100.0 * e.centreRms, 100.0 * e.pointMedian, 100.0 * e.focal);
        }
    }
}
BENCHMARK(BM_DriverFromScratch)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

const KilvoBenchPairRegistration kOneThread("BM_DriverFromScratch/1/iterations:1/manual_time",
                                            "BM_CeresBundle/1/iterations:1/manual_time", 3);
const KilvoBenchPairRegistration kAllThreads("BM_DriverFromScratch/0/iterations:1/manual_time",
                                             "BM_CeresBundle/0/iterations:1/manual_time", 3);

} // namespace
