// The whole engine pass of a bundle adjustment beside Ceres Solver (DENSE_SCHUR, its advice up to about
// a hundred cameras, SPARSE_SCHUR over SuiteSparse beyond), on three scenes of one code-49 device: 50
// cameras on a ring and 20,000 points seen by five to eight neighbouring cameras (about 130,000
// observations); 100 photos on a half circle and 3,000 points each seen by 50 neighbouring photos; 20
// photos on a 60° arc and 2,000 points seen by 4 to 12 of them. Each scene runs clean and with 1 % of
// its observations moved by 20 to 50 pixels; then ours scales the residuals by Huber's function
// (threshold 2 pixels) and Ceres gets HuberLoss(2). The shared focal length and k1 are free; the gauge
// is the mini bundle's (the median camera held, one centre coordinate of the next one), held at its true
// values so that both solutions compare with the truth directly. Both start from the same perturbed
// scene and stop on the same criteria: the engine's tolerance as the relative cost change, a gradient of
// 1e-10, a relative step of 1e-12. Ours builds the engine's nodes from the camera records, runs the
// graph minimisation and reads the cameras back; Ceres minimises the same code-49 error. The counters
// give the time split of ours, the steps (linear solves) of both, the final costs and the RMS errors of
// the camera centres and points to the truth; each pair prints our time over Ceres' on one and on all
// threads, and a table at the end puts ours over Ceres' for every scene: time, steps, errors and cost.
// A third run of each scene takes both to a relative cost change of 1e-10 on one thread, where their
// errors to the truth compare (at the engine's tolerance each stops at its own place near the minimum).
// COLMAP's bundle adjuster (Debian colmap) is the second peer of the first scene, clean, with the
// intrinsics held: the start goes in as a text model and comes back through its model converter; its own
// gauge is the first pose and one translation coordinate of the second. One core is taskset -c 0.
#include "bench/benchCode49.h"
#include "bench/benchRatio.h"
#include "calibration/engine/ztCalibEngine.h"
#include "calibration/engine/ztGraphMinimization.h"
#include "numerics/ztRotation.h"
#include "platform/ztParallelFor.h"

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

extern "C" void openblas_set_num_threads(int threads);

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr double kHuber = 2.0;

struct Observation {
    int camera;
    int point;
    double uv[2];
};

struct SceneKind {
    const char* name;
    int cameras;
    int points;
    int shortestTrack;
    int longestTrack;
    // Cameras on an arc of this many degrees (360: a ring), all looking at the centre.
    double arcDegrees;
    bool outliers;
    bool freeIntrinsics;
};

// The table of scenes; the last one is COLMAP's.
constexpr SceneKind kSceneKinds[] = {
    {"50 cameras, 20000 points", 50, 20000, 5, 8, 360.0, false, true},
    {"50 cameras, 20000 points, 1% outliers", 50, 20000, 5, 8, 360.0, true, true},
    {"100 photos, tracks of 50", 100, 3000, 50, 50, 180.0, false, true},
    {"100 photos, tracks of 50, 1% outliers", 100, 3000, 50, 50, 180.0, true, true},
    {"20 photos", 20, 2000, 4, 12, 60.0, false, true},
    {"20 photos, 1% outliers", 20, 2000, 4, 12, 60.0, true, true},
    {"50 cameras, 20000 points, intrinsics held", 50, 20000, 5, 5, 360.0, false, false},
};
constexpr int kSceneCount = static_cast<int>(std::size(kSceneKinds)) - 1;
constexpr int kColmapKind = kSceneCount;

// One case: the truth, the start and the observations.
struct Scene {
    SceneKind kind;
    double focal = 3000.0;
    double principal[2] = {2000.0, 1500.0};
    double aspect = 1.0;
    double k1 = 0.0;
    double trueFocal = 3000.0;
    double trueK1 = 0.0;
    std::vector<double> centres;   // 3 per camera
    std::vector<double> rotations; // world-to-camera rotation vector, 3 per camera
    std::vector<double> points;    // 3 per point
    std::vector<double> trueCentres;
    std::vector<double> trueRotations;
    std::vector<double> truePoints;
    std::vector<Observation> observations;
    int anchor = 0;
    int scaleCamera = 1;
    int axis = 0;

    int Cameras() const { return kind.cameras; }
    int Points() const { return kind.points; }

    explicit Scene(const SceneKind& s) : kind(s) {
        std::mt19937 rng(2040);
        std::uniform_real_distribution<double> ball(-1.0, 1.0);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::normal_distribution<double> noise(0.0, 0.5);
        std::normal_distribution<double> jitter(0.0, 1.0);
        trueK1 = kind.freeIntrinsics ? 0.01 : 0.0;
        const bool ring = kind.arcDegrees >= 360.0;
        for (int c = 0; c < kind.cameras; ++c) {
            const double angle = ring ? 2.0 * M_PI * c / kind.cameras
                                      : (kind.arcDegrees * (c / (kind.cameras - 1.0) - 0.5)) * M_PI / 180.0;
            const double centre[3] = {10.0 * std::sin(angle), 0.3 * jitter(rng), -10.0 * std::cos(angle)};
            // Rows: the camera axes, z towards the origin.
            const double z[3] = {-std::sin(angle), 0.0, std::cos(angle)};
            const double x[3] = {z[2], 0.0, -z[0]};
            const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2],
                                 z[0] * x[1] - z[1] * x[0]};
            const double m[9] = {x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]};
            double v[3];
            ZtMatrixToRotationVector(m, v);
            for (int k = 0; k < 3; ++k) {
                trueCentres.push_back(centre[k]);
                trueRotations.push_back(v[k]);
            }
        }
        for (int p = 0; p < kind.points; ++p) {
            for (int k = 0; k < 3; ++k) {
                truePoints.push_back(2.0 * ball(rng));
            }
        }
        std::uniform_int_distribution<int> track(kind.shortestTrack, kind.longestTrack);
        for (int p = 0; p < kind.points; ++p) {
            const int length = std::min(track(rng), kind.cameras);
            // Neighbouring cameras see the same side of the ball; an arc's track stays on the arc.
            const int span = ring ? kind.cameras : kind.cameras - length + 1;
            const int first = std::uniform_int_distribution<int>(0, span - 1)(rng);
            for (int o = 0; o < length; ++o) {
                const int c = (first + o) % kind.cameras;
                double r[9];
                ZtRotationVectorToMatrix(&trueRotations[3 * c], r);
                const double* P = &truePoints[3 * p];
                const double q[3] = {P[0] - trueCentres[3 * c], P[1] - trueCentres[3 * c + 1],
                                     P[2] - trueCentres[3 * c + 2]};
                const double X = r[0] * q[0] + r[1] * q[1] + r[2] * q[2];
                const double Y = r[3] * q[0] + r[4] * q[1] + r[5] * q[2];
                const double Z = r[6] * q[0] + r[7] * q[1] + r[8] * q[2];
                // The code-49 model undistorts the observation: c (1 + k1 s) = f X / Z. Invert it.
                const double u = trueFocal * X / Z;
                const double v = aspect * trueFocal * Y / Z;
                double cx = u;
                double cy = v;
                for (int i = 0; i < 20; ++i) {
                    const double s2 = (cx * cx + cy * cy / (aspect * aspect)) / (trueFocal * trueFocal);
                    cx = u / (1.0 + trueK1 * s2);
                    cy = v / (1.0 + trueK1 * s2);
                }
                Observation observation{
                    c, p, {cx + principal[0] + noise(rng), cy + principal[1] + noise(rng)}};
                if (kind.outliers && unit(rng) < 0.01) {
                    const double direction = 2.0 * M_PI * unit(rng);
                    const double distance = 20.0 + 30.0 * unit(rng);
                    observation.uv[0] += distance * std::cos(direction);
                    observation.uv[1] += distance * std::sin(direction);
                }
                observations.push_back(observation);
            }
        }
        centres = trueCentres;
        rotations = trueRotations;
        points = truePoints;
        for (int c = 0; c < kind.cameras; ++c) {
            for (int k = 0; k < 3; ++k) {
                centres[3 * c + k] += 0.05 * jitter(rng);
                rotations[3 * c + k] += 0.005 * jitter(rng);
            }
        }
        for (double& v : points) {
            v += 0.02 * jitter(rng);
        }
        focal = kind.freeIntrinsics ? 1.01 * trueFocal : trueFocal;
        // The mini bundle's gauge: the lower median camera on the axis of largest spread, and the
        // next one's coordinate on that axis, both at their true values.
        double mean[3] = {0.0, 0.0, 0.0};
        for (int c = 0; c < kind.cameras; ++c) {
            for (int k = 0; k < 3; ++k) {
                mean[k] += trueCentres[3 * c + k] / kind.cameras;
            }
        }
        double spread[3] = {0.0, 0.0, 0.0};
        for (int c = 0; c < kind.cameras; ++c) {
            for (int k = 0; k < 3; ++k) {
                spread[k] += (trueCentres[3 * c + k] - mean[k]) * (trueCentres[3 * c + k] - mean[k]);
            }
        }
        axis = spread[0] > spread[1] && spread[0] > spread[2]   ? 0
               : spread[1] > spread[0] && spread[1] > spread[2] ? 1
               : spread[2] > spread[0] && spread[2] > spread[1] ? 2
                                                                : 0;
        std::vector<int> order(static_cast<std::size_t>(kind.cameras));
        for (int c = 0; c < kind.cameras; ++c) {
            order[static_cast<std::size_t>(c)] = c;
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return trueCentres[3 * a + axis] < trueCentres[3 * b + axis]; });
        anchor = order[static_cast<std::size_t>((kind.cameras - 1) / 2)];
        scaleCamera = order[static_cast<std::size_t>((kind.cameras - 1) / 2 + 1)];
        for (int k = 0; k < 3; ++k) {
            centres[3 * anchor + k] = trueCentres[3 * anchor + k];
            rotations[3 * anchor + k] = trueRotations[3 * anchor + k];
        }
        centres[3 * scaleCamera + axis] = trueCentres[3 * scaleCamera + axis];
    }

    // 1/2 the sum of the squared code-49 errors (Huber's cost of them in the outlier cases).
    double Cost(const std::vector<double>& c, const std::vector<double>& w, const std::vector<double>& p,
                double f, double k) const {
        double sum = 0.0;
        for (const Observation& o : observations) {
            Code49Cost cost(o.uv);
            double a = aspect;
            const double* parameters[7] = {&c[3 * o.camera], &w[3 * o.camera], principal, &a, &f, &k,
                                           &p[3 * o.point]};
            double r[2];
            cost.Evaluate(parameters, r, nullptr);
            const double n = std::sqrt(r[0] * r[0] + r[1] * r[1]);
            sum += kind.outliers && n > kHuber ? 2.0 * kHuber * n - kHuber * kHuber : n * n;
        }
        return 0.5 * sum;
    }

    // RMS distances of the camera centres and of the points to the truth.
    double CentreError(const std::vector<double>& c) const { return Rms(c, trueCentres); }
    double PointError(const std::vector<double>& p) const { return Rms(p, truePoints); }

    static double Rms(const std::vector<double>& a, const std::vector<double>& b) {
        double sum = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            sum += (a[i] - b[i]) * (a[i] - b[i]);
        }
        return std::sqrt(sum / static_cast<double>(a.size() / 3));
    }
};

const Scene& TheScene(int kind) {
    static std::vector<std::unique_ptr<Scene>> scenes(std::size(kSceneKinds));
    auto& scene = scenes[static_cast<std::size_t>(kind)];
    if (scene == nullptr) {
        scene = std::make_unique<Scene>(kSceneKinds[kind]);
    }
    return *scene;
}

// A device whose units are pixels, so that parameters, residuals and the Huber threshold are the
// peer's.
class PixelDevice : public CztScanDevice_Itf {
public:
    void GetDimensions(double& w, double& h) const override {
        w = kWidth;
        h = kHeight;
    }
    void GetOrigin(double& x, double& y) const override { x = y = 0.0; }
    int GetImageWidth() const override { return kWidth; }
    int GetImageHeight() const override { return kHeight; }
};

class BenchEngine : public CztCalibEngine {
public:
    BenchEngine() { m_pObservations = std::make_unique<CztEObservationMap>(); }
    bool ReportProgress(double) override { return true; }
    int Dump(const std::string&) override { return kZtCalibFailed; }
    bool ReportStep(int, int) override { return true; }
};

void SetThreads(int threads) {
    ZtSetParallelWorkers(threads);
    openblas_set_num_threads(threads);
}

// The processors this process may run on (so `taskset` picks the thread count), as the loops' default.
int AllThreads() {
    ZtSetParallelWorkers(0);
    return ZtParallelWorkers();
}

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The engine's tolerance, which both solvers take as their function tolerance.
double EngineTolerance() {
    static const double tolerance = BenchEngine().m_dTolerance;
    return tolerance;
}

// At the engine's tolerance both solvers stop in the flat valley near the minimum, each at its own
// place; run this far, both reach the minimum itself, so their errors to the truth compare.
constexpr double kConvergedTolerance = 1e-10;

// The second argument of a run: 1 one thread, 0 all threads, 2 one thread run to convergence.
constexpr int kConvergedRun = 2;

int RunThreads(int argument) { return argument == 0 ? AllThreads() : 1; }
double RunTolerance(int argument) {
    return argument == kConvergedRun ? kConvergedTolerance : EngineTolerance();
}
// Where a run goes in the summary: one thread, all threads, converged.
int RunRow(int argument) { return argument == 0 ? 1 : argument == kConvergedRun ? 2 : 0; }

// What a run of a scene ended with.
struct Outcome {
    bool done = false;
    double seconds = 0.0;
    double cost = 0.0;
    double centreError = 0.0;
    double pointError = 0.0;
    int steps = 0;
};

// Every scene's outcome per thread setting (one, all) and solver (ours, Ceres), printed side by side
// when the program ends, whatever order the runs were interleaved in.
struct Summary {
    Outcome runs[std::size(kSceneKinds)][3][2];
    // Ours: the seconds of each adjustment (the set-up from the engine's tables and the
    // minimisation), per scene and thread setting.
    std::vector<double> adjustments[std::size(kSceneKinds)][3];
    ~Summary() {
        // The adjustment alone on all threads over one thread: the engine's tables are filled through
        // its per-observation calls before it, on one thread, in every run.
        for (int kind = 0; kind < static_cast<int>(std::size(kSceneKinds)); ++kind) {
            const std::vector<double>& one = adjustments[kind][0];
            const std::vector<double>& all = adjustments[kind][1];
            if (one.empty() || all.empty()) {
                continue;
            }
            const double medianOne = KilvoBenchMedian(one);
            const double medianAll = KilvoBenchMedian(all);
            std::printf(
                "adjustment of %s (set-up and minimisation), all threads / one: %.3f (%.0f ms / %.0f ms, "
                "medians of %zu and %zu)\n",
                kSceneKinds[kind].name, medianAll / medianOne, 1e3 * medianAll, 1e3 * medianOne, all.size(),
                one.size());
        }
        std::printf("\n%-44s %7s %6s %11s %11s %10s %10s\n", "scene", "threads", "time", "steps o/c",
                    "centre o/c", "points o/c", "cost o/c");
        static const char* const kRows[] = {"1", "all", "1 conv"};
        for (int kind = 0; kind < static_cast<int>(std::size(kSceneKinds)); ++kind) {
            for (int row = 0; row < 3; ++row) {
                const Outcome& o = runs[kind][row][0];
                const Outcome& c = runs[kind][row][1];
                if (!o.done || !c.done) {
                    continue;
                }
                std::printf("%-44s %7s %6.3f %5d/%-5d %11.4f %10.4f %10.6f\n", kSceneKinds[kind].name,
                            kRows[row], o.seconds / c.seconds, o.steps, c.steps,
                            o.centreError / c.centreError, o.pointError / c.pointError, o.cost / c.cost);
            }
        }
        std::printf("(1 conv: one thread, both solvers run to a relative cost change of %g)\n",
                    kConvergedTolerance);
    }
};
Summary g_summary;

void BM_EnginePassOurs(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int run = static_cast<int>(state.range(1));
    const int threads = RunThreads(run);
    SetThreads(threads);
    const Scene& scene = TheScene(kind);
    const int cameraCount = scene.Cameras();
    const int pointCount = scene.Points();
    PixelDevice device;
    double setupTime = 0.0;
    double observationsTime = 0.0;
    double syncTime = 0.0;
    double pointsTime = 0.0;
    double prepareTime = 0.0;
    double releaseTime = 0.0;
    double evaluationTime = 0.0;
    double solveTime = 0.0;
    Outcome outcome;
    int iterations = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        BenchEngine engine;
        std::set<int> shots;
        std::set<int> points;
        for (int c = 0; c < cameraCount; ++c) {
            engine.AddShot(49, c, &device, -1, -1, 0, 0, 0, 0);
            CztMatrix34 pose;
            double r[9];
            ZtRotationVectorToMatrix(&scene.rotations[3 * c], r);
            const double* t = &scene.centres[3 * c];
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    pose.m[4 * i + j] = r[3 * i + j];
                }
                pose.m[4 * i + 3] = -(r[3 * i] * t[0] + r[3 * i + 1] * t[1] + r[3 * i + 2] * t[2]);
            }
            engine.SetShotPose(c, pose);
            engine.m_initialisedShots[c] = true;
            shots.insert(c);
        }
        const double focal = scene.focal;
        const double principal[2] = {scene.principal[0], scene.principal[1]};
        const double aspect = scene.aspect;
        const double distortion[3] = {scene.k1, 0.0, 0.0};
        engine.SetShotSon(0, CztENodeCamera::kFocalLength, &focal, true);
        engine.SetShotSon(0, CztENodeCamera::kPrincipalPoint, principal, true);
        engine.SetShotSon(0, CztENodeCamera::kAspectRatio, &aspect, true);
        engine.SetShotSon(0, CztENodeCamera::kDistortion, distortion, true);
        if (scene.kind.outliers) {
            engine.m_dProjectionParameter = kHuber;
        }
        const auto observationsStart = std::chrono::steady_clock::now();
        for (const Observation& o : scene.observations) {
            engine.m_pObservations->Set(o.camera, o.point, {o.uv[0], o.uv[1]});
        }
        const auto syncStart = std::chrono::steady_clock::now();
        observationsTime = Seconds(observationsStart);
        engine.SyncAllPoints();
        syncTime = Seconds(syncStart);
        const auto pointsStart = std::chrono::steady_clock::now();
        for (int p = 0; p < pointCount; ++p) {
            engine.SetPoint(p, {scene.points[3 * p], scene.points[3 * p + 1], scene.points[3 * p + 2]});
            points.insert(p);
        }
        for (int c = 0; c < cameraCount; ++c) {
            engine.SetShotParamLock(c, kZtLockAll, false, false);
            engine.SetShotParamLock(c, scene.kind.freeIntrinsics ? 0x380 : 0x7C0, true, false);
        }
        engine.SetShotParamLock(scene.anchor, kZtLockExtrinsics, true, false);
        engine.SetShotParamLock(scene.scaleCamera, 1 << scene.axis, true, false);
        pointsTime = Seconds(pointsStart);
        const auto prepareStart = std::chrono::steady_clock::now();
        CztEGraphMinimization setup(engine.m_pObservations.get(), nullptr, &engine.m_covariances,
                                    engine.m_pShotMap, engine.m_pPointMap, &engine);
        setup.Prepare(shots, points, shots, points, RunTolerance(run), false);
        prepareTime = Seconds(prepareStart);
        setupTime = Seconds(start);

        // One evaluation at the start, as the solver makes them.
        CztEMinimizer& minimizer = *setup.GetMinimizer();
        std::vector<double> x;
        for (CztENode* node : minimizer.GetParameterNodes()) {
            x.push_back(dynamic_cast<CztENodeLeaf<double>*>(node)->GetValue());
        }
        const int n = static_cast<int>(x.size());
        const int m = static_cast<int>(2 * scene.observations.size());
        auto evaluation = std::chrono::steady_clock::now();
        std::vector<double> f(static_cast<std::size_t>(m));
        ZtGraphResidualsCallback(m, n, x.data(), f.data());
        CztDenseVector xv;
        xv.Allocate(n);
        std::copy(x.begin(), x.end(), xv.Data());
        const int nnz = ZtGraphSparseJacobianCallback(m, n, xv, nullptr, false, true);
        CztSparseMatrix j;
        j.Allocate(m, n, nnz);
        ZtGraphSparseJacobianCallback(m, n, xv, &j, true, false);
        evaluationTime = Seconds(evaluation);

        auto solve = std::chrono::steady_clock::now();
        minimizer.Run();
        iterations = minimizer.GetSparseIterations();
        outcome.steps = minimizer.GetSparseSteps();
        const auto releaseStart = std::chrono::steady_clock::now();
        setup.Release();
        releaseTime = Seconds(releaseStart);
        solveTime = Seconds(solve);

        std::map<int, CztCamParam> cameras;
        std::map<int, CztVect3<double>> solved;
        engine.CollectCameras(cameras);
        engine.CollectPoints(solved);
        std::vector<double> c(3 * static_cast<std::size_t>(cameraCount));
        std::vector<double> w(3 * static_cast<std::size_t>(cameraCount));
        for (const auto& [id, record] : cameras) {
            double rt[9];
            for (int i = 0; i < 3; ++i) {
                for (int k = 0; k < 3; ++k) {
                    rt[3 * i + k] = record.rotation.m[3 * k + i];
                }
            }
            ZtMatrixToRotationVector(rt, &w[3 * id]);
            for (int k = 0; k < 3; ++k) {
                c[3 * id + k] = record.position[k];
            }
        }
        std::vector<double> p(3 * static_cast<std::size_t>(pointCount));
        for (const auto& [id, position] : solved) {
            for (int k = 0; k < 3; ++k) {
                p[3 * id + k] = position[k];
            }
        }
        const CztCamParam& first = cameras.begin()->second;
        outcome.seconds = Seconds(start);
        outcome.cost = scene.Cost(c, w, p, first.focal, first.disto[0]);
        outcome.centreError = scene.CentreError(c);
        outcome.pointError = scene.PointError(p);
        outcome.done = true;
    }
    g_summary.runs[kind][RunRow(run)][0] = outcome;
    g_summary.adjustments[kind][RunRow(run)].push_back(prepareTime + solveTime);
    state.SetLabel(scene.kind.name);
    state.counters["setup_s"] = setupTime;
    state.counters["observations_s"] = observationsTime;
    state.counters["sync_s"] = syncTime;
    state.counters["points_s"] = pointsTime;
    state.counters["prepare_s"] = prepareTime;
    state.counters["release_s"] = releaseTime;
    state.counters["evaluation_s"] = evaluationTime;
    state.counters["solve_s"] = solveTime;
    state.counters["final_cost"] = outcome.cost;
    state.counters["iterations"] = iterations;
    state.counters["steps"] = outcome.steps;
    state.counters["centre_err"] = outcome.centreError;
    state.counters["point_err"] = outcome.pointError;
    state.counters["threads"] = threads;
}

void BM_EnginePassCeres(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int run = static_cast<int>(state.range(1));
    const int threads = RunThreads(run);
    SetThreads(threads);
    const Scene& scene = TheScene(kind);
    double cost = 0.0;
    int steps = 0;
    double seconds = 0.0;
    std::vector<double> c;
    std::vector<double> p;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        c = scene.centres;
        std::vector<double> w = scene.rotations;
        p = scene.points;
        double principal[2] = {scene.principal[0], scene.principal[1]};
        double aspect = scene.aspect;
        double focal = scene.focal;
        double k1 = scene.k1;
        ceres::Problem problem;
        for (const Observation& o : scene.observations) {
            problem.AddResidualBlock(
                new Code49Cost(o.uv), scene.kind.outliers ? new ceres::HuberLoss(kHuber) : nullptr,
                &c[3 * o.camera], &w[3 * o.camera], principal, &aspect, &focal, &k1, &p[3 * o.point]);
        }
        problem.SetParameterBlockConstant(principal);
        problem.SetParameterBlockConstant(&aspect);
        if (!scene.kind.freeIntrinsics) {
            problem.SetParameterBlockConstant(&focal);
            problem.SetParameterBlockConstant(&k1);
        }
        problem.SetParameterBlockConstant(&c[3 * scene.anchor]);
        problem.SetParameterBlockConstant(&w[3 * scene.anchor]);
        problem.SetManifold(&c[3 * scene.scaleCamera], new ceres::SubsetManifold(3, {scene.axis}));
        ceres::Solver::Options options;
        // Ceres' own advice: the dense Schur complement for up to about a hundred cameras.
        if (scene.Cameras() <= 100) {
            options.linear_solver_type = ceres::DENSE_SCHUR;
        } else {
            options.linear_solver_type = ceres::SPARSE_SCHUR;
            options.sparse_linear_algebra_library_type = ceres::SUITE_SPARSE;
        }
        options.num_threads = threads;
        options.max_num_iterations = 200;
        options.function_tolerance = RunTolerance(run);
        options.gradient_tolerance = 1e-10;
        options.parameter_tolerance = 1e-12;
        options.logging_type = ceres::SILENT;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        seconds = Seconds(start);
        cost = scene.Cost(c, w, p, focal, k1);
        steps = summary.num_successful_steps + summary.num_unsuccessful_steps;
    }
    const double centreError = scene.CentreError(c);
    const double pointError = scene.PointError(p);
    g_summary.runs[kind][RunRow(run)][1] = {true, seconds, cost, centreError, pointError, steps};
    state.SetLabel(scene.kind.name);
    state.counters["final_cost"] = cost;
    state.counters["steps"] = steps;
    state.counters["centre_err"] = centreError;
    state.counters["point_err"] = pointError;
    state.counters["threads"] = threads;
}

void SceneArguments(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind < kSceneCount; ++kind) {
        b->Args({kind, 1});
        b->Args({kind, 0});
        b->Args({kind, kConvergedRun});
    }
    b->Args({kColmapKind, 1});
    b->Args({kColmapKind, 0});
}

BENCHMARK(BM_EnginePassOurs)
    ->Apply(SceneArguments)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_EnginePassCeres)
    ->Apply(SceneArguments)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The name the benchmark library gives one run of a scene.
std::string RunName(const char* solver, int kind, int run) {
    return "BM_EnginePass" + std::string(solver) + "/" + std::to_string(kind) + "/" + std::to_string(run) +
           "/iterations:1/real_time";
}

// Our time over Ceres' for every scene, on one and on all threads and run to convergence.
const bool g_pairs = [] {
    for (int kind = 0; kind <= kSceneCount; ++kind) {
        for (const int run : {1, 0, kConvergedRun}) {
            if (run != kConvergedRun || kind < kSceneCount) {
                KilvoBenchPair(RunName("Ours", kind, run), RunName("Ceres", kind, run));
            }
        }
    }
    // Ours on all threads over ours on one, on the two large scenes: how far the threads help.
    for (int kind = 0; kind < 2; ++kind) {
        KilvoBenchPair(RunName("Ours", kind, 0), RunName("Ours", kind, 1));
    }
    return true;
}();

// ---- COLMAP (the last scene): the start as a text model through `colmap bundle_adjuster`.

// The shortest text that reads back as the same double, whatever the locale.
std::string Number(double v) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), v);
    return std::string(buffer, result.ptr);
}

bool ReadNumber(const std::string& text, double& v) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Runs a program with its arguments, without a shell, its output discarded; true on exit code 0.
bool RunProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes the start of COLMAP's scene: one SIMPLE_PINHOLE camera, world-to-camera poses, tracks.
bool WriteColmapModel(const Scene& scene, const std::filesystem::path& dir) {
    std::ofstream cameras(dir / "cameras.txt");
    cameras << "1 SIMPLE_PINHOLE " << kWidth << " " << kHeight << " " << Number(scene.focal) << " "
            << Number(scene.principal[0]) << " " << Number(scene.principal[1]) << "\n";
    // Per image its (observation, point) pairs; per point its (image, index in image) pairs.
    std::vector<std::vector<std::pair<int, int>>> byImage(static_cast<std::size_t>(scene.Cameras()));
    std::vector<std::vector<std::pair<int, int>>> tracks(static_cast<std::size_t>(scene.Points()));
    for (std::size_t i = 0; i < scene.observations.size(); ++i) {
        const Observation& o = scene.observations[i];
        tracks[o.point].emplace_back(o.camera + 1, static_cast<int>(byImage[o.camera].size()));
        byImage[o.camera].emplace_back(static_cast<int>(i), o.point);
    }
    std::ofstream images(dir / "images.txt");
    for (int c = 0; c < scene.Cameras(); ++c) {
        const double* w = &scene.rotations[3 * c];
        const double theta = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        const double s = theta > 0.0 ? std::sin(theta / 2.0) / theta : 0.5;
        double r[9];
        ZtRotationVectorToMatrix(w, r);
        const double* centre = &scene.centres[3 * c];
        double t[3];
        for (int i = 0; i < 3; ++i) {
            t[i] = -(r[3 * i] * centre[0] + r[3 * i + 1] * centre[1] + r[3 * i + 2] * centre[2]);
        }
        images << c + 1 << " " << Number(std::cos(theta / 2.0)) << " " << Number(s * w[0]) << " "
               << Number(s * w[1]) << " " << Number(s * w[2]) << " " << Number(t[0]) << " " << Number(t[1])
               << " " << Number(t[2]) << " 1 image" << c + 1 << ".jpg\n";
        for (std::size_t k = 0; k < byImage[c].size(); ++k) {
            const Observation& o = scene.observations[byImage[c][k].first];
            images << (k > 0 ? " " : "") << Number(o.uv[0]) << " " << Number(o.uv[1]) << " " << o.point + 1;
        }
        images << "\n";
    }
    std::ofstream points(dir / "points3D.txt");
    for (int p = 0; p < scene.Points(); ++p) {
        points << p + 1 << " " << Number(scene.points[3 * p]) << " " << Number(scene.points[3 * p + 1]) << " "
               << Number(scene.points[3 * p + 2]) << " 128 128 128 0";
        for (const auto& [image, index] : tracks[p]) {
            points << " " << image << " " << index;
        }
        points << "\n";
    }
    cameras.close();
    images.close();
    points.close();
    return !cameras.fail() && !images.fail() && !points.fail();
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (in >> field) {
        fields.push_back(field);
    }
    return fields;
}

// Reads poses and points back from a text model into our layout; false on a malformed model.
bool ReadColmapModel(const Scene& scene, const std::filesystem::path& dir, std::vector<double>& centres,
                     std::vector<double>& rotations, std::vector<double>& points) {
    std::ifstream images(dir / "images.txt");
    std::string line;
    bool poseLine = true;
    int read = 0;
    while (std::getline(images, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (!poseLine) {
            poseLine = true;
            continue;
        }
        poseLine = false;
        const std::vector<std::string> f = Fields(line);
        double v[8];
        if (f.size() < 10) {
            return false;
        }
        for (int i = 0; i < 8; ++i) {
            if (!ReadNumber(f[i], v[i])) {
                return false;
            }
        }
        const int c = static_cast<int>(v[0]) - 1;
        if (c < 0 || c >= scene.Cameras()) {
            return false;
        }
        // Quaternion to rotation vector, then the centre -R^T t.
        const double qw = v[1];
        const double qv[3] = {v[2], v[3], v[4]};
        const double sine = std::sqrt(qv[0] * qv[0] + qv[1] * qv[1] + qv[2] * qv[2]);
        const double angle = 2.0 * std::atan2(sine, qw);
        for (int k = 0; k < 3; ++k) {
            rotations[3 * c + k] = sine > 0.0 ? qv[k] / sine * angle : 0.0;
        }
        double r[9];
        ZtRotationVectorToMatrix(&rotations[3 * c], r);
        for (int k = 0; k < 3; ++k) {
            centres[3 * c + k] = -(r[k] * v[5] + r[3 + k] * v[6] + r[6 + k] * v[7]);
        }
        ++read;
    }
    std::ifstream input(dir / "points3D.txt");
    int pointsRead = 0;
    while (std::getline(input, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::vector<std::string> f = Fields(line);
        double v[4];
        if (f.size() < 4) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            if (!ReadNumber(f[i], v[i])) {
                return false;
            }
        }
        const int p = static_cast<int>(v[0]) - 1;
        if (p < 0 || p >= scene.Points()) {
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            points[3 * p + k] = v[1 + k];
        }
        ++pointsRead;
    }
    return read == scene.Cameras() && pointsRead == scene.Points();
}

void BM_EnginePassColmap(benchmark::State& state) {
    const bool oneCore = state.range(0) != 0;
    const Scene& scene = TheScene(kColmapKind);
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("kilvo_bench_colmap_" + std::to_string(getpid()));
    const std::filesystem::path start = root / "start";
    const std::filesystem::path adjusted = root / "adjusted";
    const std::filesystem::path text = root / "text";
    for (const auto& dir : {start, adjusted, text}) {
        std::filesystem::create_directories(dir);
    }
    if (!WriteColmapModel(scene, start)) {
        state.SkipWithError("cannot write the COLMAP model");
        return;
    }
    double cost = 0.0;
    for (auto _ : state) {
        std::vector<std::string> arguments;
        if (oneCore) {
            arguments = {"taskset", "-c", "0"};
        }
        for (const char* a : {"colmap", "bundle_adjuster", "--input_path"}) {
            arguments.emplace_back(a);
        }
        arguments.push_back(start.string());
        arguments.emplace_back("--output_path");
        arguments.push_back(adjusted.string());
        for (const char* a :
             {"--BundleAdjustment.refine_focal_length", "0", "--BundleAdjustment.refine_principal_point", "0",
              "--BundleAdjustment.refine_extra_params", "0"}) {
            arguments.emplace_back(a);
        }
        if (!RunProgram(arguments)) {
            state.SkipWithError("colmap bundle_adjuster failed");
            break;
        }
        state.PauseTiming();
        std::vector<double> c = scene.centres;
        std::vector<double> w = scene.rotations;
        std::vector<double> p = scene.points;
        if (!RunProgram({"colmap", "model_converter", "--input_path", adjusted.string(), "--output_path",
                         text.string(), "--output_type", "TXT"}) ||
            !ReadColmapModel(scene, text, c, w, p)) {
            state.SkipWithError("cannot read the adjusted COLMAP model");
            state.ResumeTiming();
            break;
        }
        cost = scene.Cost(c, w, p, scene.focal, 0.0);
        state.ResumeTiming();
    }
    std::filesystem::remove_all(root);
    state.counters["final_cost"] = cost;
    const double ours = g_summary.runs[kColmapKind][oneCore ? 0 : 1][0].cost;
    state.counters["our_final_cost"] = ours;
    state.counters["cost_ratio"] = ours > 0.0 ? ours / cost : 0.0;
}
BENCHMARK(BM_EnginePassColmap)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

const KilvoBenchPairRegistration colmap1("BM_EnginePassOurs/6/1/iterations:1/real_time",
                                         "BM_EnginePassColmap/1/iterations:1/real_time");
const KilvoBenchPairRegistration colmapAll("BM_EnginePassOurs/6/0/iterations:1/real_time",
                                           "BM_EnginePassColmap/0/iterations:1/real_time");

} // namespace
