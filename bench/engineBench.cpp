// The whole engine pass of a bundle adjustment beside Ceres Solver: 50 cameras of one code-49
// device, 20,000 points seen by five cameras each (100,000 observations), a perturbed start and the
// gauge of the mini bundle (the median camera held, one centre coordinate of the next one). Ours
// builds the engine's nodes from the camera records, runs the graph minimisation and reads the
// cameras back; the counters split that into set-up, one evaluation (residuals and Jacobian) and the
// solve. Ceres (SPARSE_SCHUR over SuiteSparse) minimises the same code-49 error from the same start
// with the same parameters held. (a) intrinsics held, k1 = 0; (b) the shared focal length and k1 free.
// The final costs are shown beside each other: the times compare like with like when they agree.
// COLMAP's bundle adjuster (Debian colmap) is the second peer of case (a): the start goes in as a
// text model and comes back through its model converter; its own gauge is the first pose and one
// translation coordinate of the second. One core is taskset -c 0.
#include "bench/benchCode49.h"
#include "bench/benchRatio.h"
#include "calibration/engine/ztCalibEngine.h"
#include "calibration/engine/ztGraphMinimization.h"
#include "numerics/ztRotation.h"

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>
#include <omp.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

extern "C" void openblas_set_num_threads(int threads);

namespace {

constexpr int kCameras = 50;
constexpr int kPoints = 20000;
constexpr int kViews = 5;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

struct Observation {
    int camera;
    int point;
    double uv[2];
};

// One case: the truth, the start and the observations.
struct Scene {
    double focal = 3000.0;
    double principal[2] = {2000.0, 1500.0};
    double aspect = 1.0;
    double k1 = 0.0;
    std::vector<double> centres;   // 3 per camera
    std::vector<double> rotations; // world-to-camera rotation vector, 3 per camera
    std::vector<double> points;    // 3 per point
    std::vector<Observation> observations;
    int anchor = 0;
    int scaleCamera = 1;
    int axis = 0;

    explicit Scene(bool freeIntrinsics) {
        std::mt19937 rng(2040);
        std::uniform_real_distribution<double> ball(-1.0, 1.0);
        std::normal_distribution<double> noise(0.0, 0.5);
        std::normal_distribution<double> jitter(0.0, 1.0);
        k1 = freeIntrinsics ? 0.01 : 0.0;
        std::vector<double> trueCentres;
        std::vector<double> trueRotations;
        for (int c = 0; c < kCameras; ++c) {
            const double angle = 2.0 * M_PI * c / kCameras;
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
        for (int p = 0; p < kPoints; ++p) {
            for (int k = 0; k < 3; ++k) {
                points.push_back(2.0 * ball(rng));
            }
        }
        std::uniform_int_distribution<int> pick(0, kCameras - 1);
        for (int p = 0; p < kPoints; ++p) {
            const int first = pick(rng);
            for (int o = 0; o < kViews; ++o) {
                const int c = (first + o) % kCameras;
                double r[9];
                ZtRotationVectorToMatrix(&trueRotations[3 * c], r);
                const double* P = &points[3 * p];
                const double q[3] = {P[0] - trueCentres[3 * c], P[1] - trueCentres[3 * c + 1],
                                     P[2] - trueCentres[3 * c + 2]};
                const double X = r[0] * q[0] + r[1] * q[1] + r[2] * q[2];
                const double Y = r[3] * q[0] + r[4] * q[1] + r[5] * q[2];
                const double Z = r[6] * q[0] + r[7] * q[1] + r[8] * q[2];
                // The code-49 model undistorts the observation: c (1 + k1 s) = f X / Z. Invert it.
                const double u = focal * X / Z;
                const double v = aspect * focal * Y / Z;
                double cx = u;
                double cy = v;
                for (int i = 0; i < 20; ++i) {
                    const double s = (cx * cx + cy * cy / (aspect * aspect)) / (focal * focal);
                    cx = u / (1.0 + k1 * s);
                    cy = v / (1.0 + k1 * s);
                }
                observations.push_back(
                    {c, p, {cx + principal[0] + noise(rng), cy + principal[1] + noise(rng)}});
            }
        }
        centres = trueCentres;
        rotations = trueRotations;
        for (int c = 0; c < kCameras; ++c) {
            for (int k = 0; k < 3; ++k) {
                centres[3 * c + k] += 0.05 * jitter(rng);
                rotations[3 * c + k] += 0.005 * jitter(rng);
            }
        }
        for (double& v : points) {
            v += 0.02 * jitter(rng);
        }
        if (freeIntrinsics) {
            focal *= 1.01;
            k1 = 0.0;
        }
        // The mini bundle's gauge: the lower median camera on the axis of largest spread, and the
        // next one's coordinate on that axis.
        double mean[3] = {0.0, 0.0, 0.0};
        for (int c = 0; c < kCameras; ++c) {
            for (int k = 0; k < 3; ++k) {
                mean[k] += centres[3 * c + k] / kCameras;
            }
        }
        double spread[3] = {0.0, 0.0, 0.0};
        for (int c = 0; c < kCameras; ++c) {
            for (int k = 0; k < 3; ++k) {
                spread[k] += (centres[3 * c + k] - mean[k]) * (centres[3 * c + k] - mean[k]);
            }
        }
        axis = spread[0] > spread[1] && spread[0] > spread[2]   ? 0
               : spread[1] > spread[0] && spread[1] > spread[2] ? 1
               : spread[2] > spread[0] && spread[2] > spread[1] ? 2
                                                                : 0;
        std::vector<int> order(kCameras);
        for (int c = 0; c < kCameras; ++c) {
            order[c] = c;
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return centres[3 * a + axis] < centres[3 * b + axis]; });
        anchor = order[(kCameras - 1) / 2];
        scaleCamera = order[(kCameras - 1) / 2 + 1];
    }

    // 1/2 the sum of the squared code-49 errors.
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
            sum += r[0] * r[0] + r[1] * r[1];
        }
        return 0.5 * sum;
    }
};

const Scene& TheScene(bool freeIntrinsics) {
    static const Scene locked(false);
    static const Scene free(true);
    return freeIntrinsics ? free : locked;
}

class UnitDevice : public CztScanDevice_Itf {
public:
    void GetDimensions(double& w, double& h) const override { w = h = 1.0; }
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
    omp_set_num_threads(threads);
    openblas_set_num_threads(threads);
}

int AllThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double g_ourCost[2] = {0.0, 0.0};

void BM_EnginePassOurs(benchmark::State& state) {
    const bool freeIntrinsics = state.range(0) != 0;
    const int threads = state.range(1) == 0 ? AllThreads() : 1;
    SetThreads(threads);
    const Scene& scene = TheScene(freeIntrinsics);
    UnitDevice device;
    double setupTime = 0.0;
    double evaluationTime = 0.0;
    double solveTime = 0.0;
    double cost = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        BenchEngine engine;
        std::set<int> shots;
        std::set<int> points;
        for (int c = 0; c < kCameras; ++c) {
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
        const double focal = scene.focal / kWidth;
        const double principal[2] = {scene.principal[0] / kWidth, scene.principal[1] / kHeight};
        const double aspect = static_cast<double>(kWidth) / kHeight * scene.aspect;
        const double distortion[3] = {scene.k1, 0.0, 0.0};
        engine.SetShotSon(0, CztENodeCamera::kFocalLength, &focal, true);
        engine.SetShotSon(0, CztENodeCamera::kPrincipalPoint, principal, true);
        engine.SetShotSon(0, CztENodeCamera::kAspectRatio, &aspect, true);
        engine.SetShotSon(0, CztENodeCamera::kDistortion, distortion, true);
        for (const Observation& o : scene.observations) {
            engine.m_pObservations->Set(o.camera, o.point, {o.uv[0], o.uv[1]});
        }
        engine.SyncAllPoints();
        for (int p = 0; p < kPoints; ++p) {
            engine.SetPoint(p, {scene.points[3 * p], scene.points[3 * p + 1], scene.points[3 * p + 2]});
            points.insert(p);
        }
        for (int c = 0; c < kCameras; ++c) {
            engine.SetShotParamLock(c, kZtLockAll, false, false);
            engine.SetShotParamLock(c, freeIntrinsics ? 0x380 : 0x7C0, true, false);
        }
        engine.SetShotParamLock(scene.anchor, kZtLockExtrinsics, true, false);
        engine.SetShotParamLock(scene.scaleCamera, 1 << scene.axis, true, false);
        CztEGraphMinimization setup(engine.m_pObservations.get(), nullptr, &engine.m_covariances,
                                    engine.m_pShotMap, engine.m_pPointMap, &engine);
        setup.Prepare(shots, points, shots, points, engine.m_dTolerance, false);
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
        setup.Release();
        solveTime = Seconds(solve);

        std::map<int, CztCamParam> cameras;
        std::map<int, CztVect3<double>> solved;
        engine.CollectCameras(cameras);
        engine.CollectPoints(solved);
        std::vector<double> c(3 * kCameras);
        std::vector<double> w(3 * kCameras);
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
        std::vector<double> p(3 * kPoints);
        for (const auto& [id, position] : solved) {
            for (int k = 0; k < 3; ++k) {
                p[3 * id + k] = position[k];
            }
        }
        const CztCamParam& first = cameras.begin()->second;
        cost = scene.Cost(c, w, p, first.focal, first.disto[0]);
    }
    g_ourCost[freeIntrinsics ? 1 : 0] = cost;
    state.counters["setup_s"] = setupTime;
    state.counters["evaluation_s"] = evaluationTime;
    state.counters["solve_s"] = solveTime;
    state.counters["start_cost"] =
        scene.Cost(scene.centres, scene.rotations, scene.points, scene.focal, scene.k1);
    state.counters["final_cost"] = cost;
    state.counters["threads"] = threads;
}

void BM_EnginePassCeres(benchmark::State& state) {
    const bool freeIntrinsics = state.range(0) != 0;
    const int threads = state.range(1) == 0 ? AllThreads() : 1;
    SetThreads(threads);
    const Scene& scene = TheScene(freeIntrinsics);
    double cost = 0.0;
    int iterations = 0;
    for (auto _ : state) {
        std::vector<double> c = scene.centres;
        std::vector<double> w = scene.rotations;
        std::vector<double> p = scene.points;
        double principal[2] = {scene.principal[0], scene.principal[1]};
        double aspect = scene.aspect;
        double focal = scene.focal;
        double k1 = scene.k1;
        ceres::Problem problem;
        for (const Observation& o : scene.observations) {
            problem.AddResidualBlock(new Code49Cost(o.uv), nullptr, &c[3 * o.camera], &w[3 * o.camera],
                                     principal, &aspect, &focal, &k1, &p[3 * o.point]);
        }
        problem.SetParameterBlockConstant(principal);
        problem.SetParameterBlockConstant(&aspect);
        if (!freeIntrinsics) {
            problem.SetParameterBlockConstant(&focal);
            problem.SetParameterBlockConstant(&k1);
        }
        problem.SetParameterBlockConstant(&c[3 * scene.anchor]);
        problem.SetParameterBlockConstant(&w[3 * scene.anchor]);
        problem.SetManifold(&c[3 * scene.scaleCamera], new ceres::SubsetManifold(3, {scene.axis}));
        ceres::Solver::Options options;
        options.linear_solver_type = ceres::SPARSE_SCHUR;
        options.sparse_linear_algebra_library_type = ceres::SUITE_SPARSE;
        options.num_threads = threads;
        options.max_num_iterations = 200;
        options.function_tolerance = 1e-10;
        options.gradient_tolerance = 1e-14;
        options.parameter_tolerance = 1e-12;
        options.logging_type = ceres::SILENT;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        cost = summary.final_cost;
        iterations = static_cast<int>(summary.iterations.size());
    }
    state.counters["final_cost"] = cost;
    state.counters["our_final_cost"] = g_ourCost[freeIntrinsics ? 1 : 0];
    state.counters["cost_rel_diff"] = (g_ourCost[freeIntrinsics ? 1 : 0] - cost) / cost;
    state.counters["iterations"] = iterations;
    state.counters["threads"] = threads;
}

BENCHMARK(BM_EnginePassOurs)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_EnginePassCeres)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// ---- COLMAP (case a): the start as a text model through `colmap bundle_adjuster`.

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

// Writes the start of case (a): one SIMPLE_PINHOLE camera, world-to-camera poses, tracks.
bool WriteColmapModel(const Scene& scene, const std::filesystem::path& dir) {
    std::ofstream cameras(dir / "cameras.txt");
    cameras << "1 SIMPLE_PINHOLE " << kWidth << " " << kHeight << " " << Number(scene.focal) << " "
            << Number(scene.principal[0]) << " " << Number(scene.principal[1]) << "\n";
    std::vector<std::vector<std::pair<int, int>>> byImage(kCameras); // (observation, point)
    std::vector<std::vector<std::pair<int, int>>> tracks(kPoints);   // (image, index in image)
    for (std::size_t i = 0; i < scene.observations.size(); ++i) {
        const Observation& o = scene.observations[i];
        tracks[o.point].emplace_back(o.camera + 1, static_cast<int>(byImage[o.camera].size()));
        byImage[o.camera].emplace_back(static_cast<int>(i), o.point);
    }
    std::ofstream images(dir / "images.txt");
    for (int c = 0; c < kCameras; ++c) {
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
    for (int p = 0; p < kPoints; ++p) {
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
bool ReadColmapModel(const std::filesystem::path& dir, std::vector<double>& centres,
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
        if (c < 0 || c >= kCameras) {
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
        if (p < 0 || p >= kPoints) {
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            points[3 * p + k] = v[1 + k];
        }
        ++pointsRead;
    }
    return read == kCameras && pointsRead == kPoints;
}

void BM_EnginePassColmap(benchmark::State& state) {
    const bool oneCore = state.range(0) != 0;
    const Scene& scene = TheScene(false);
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
            !ReadColmapModel(text, c, w, p)) {
            state.SkipWithError("cannot read the adjusted COLMAP model");
            state.ResumeTiming();
            break;
        }
        cost = scene.Cost(c, w, p, scene.focal, 0.0);
        state.ResumeTiming();
    }
    std::filesystem::remove_all(root);
    state.counters["final_cost"] = cost;
    state.counters["our_final_cost"] = g_ourCost[0];
    state.counters["cost_ratio"] = g_ourCost[0] > 0.0 ? g_ourCost[0] / cost : 0.0;
}
BENCHMARK(BM_EnginePassColmap)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

const KilvoBenchPairRegistration pairA1("BM_EnginePassOurs/0/1/iterations:1/real_time",
                                        "BM_EnginePassCeres/0/1/iterations:1/real_time");
const KilvoBenchPairRegistration pairAAll("BM_EnginePassOurs/0/0/iterations:1/real_time",
                                          "BM_EnginePassCeres/0/0/iterations:1/real_time");
const KilvoBenchPairRegistration pairB1("BM_EnginePassOurs/1/1/iterations:1/real_time",
                                        "BM_EnginePassCeres/1/1/iterations:1/real_time");
const KilvoBenchPairRegistration pairBAll("BM_EnginePassOurs/1/0/iterations:1/real_time",
                                          "BM_EnginePassCeres/1/0/iterations:1/real_time");
const KilvoBenchPairRegistration colmap1("BM_EnginePassOurs/0/1/iterations:1/real_time",
                                         "BM_EnginePassColmap/1/iterations:1/real_time");
const KilvoBenchPairRegistration colmapAll("BM_EnginePassOurs/0/0/iterations:1/real_time",
                                           "BM_EnginePassColmap/0/iterations:1/real_time");

} // namespace
