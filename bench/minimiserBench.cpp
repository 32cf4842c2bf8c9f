// The sparse bundle adjustment beside Ceres Solver (DENSE_SCHUR, its advice up to about a hundred
// cameras): 50 cameras (rotation vector, centre, focal length), 20,000 points seen by about five cameras
// each, one pinhole residual per observation whose analytic derivatives are written once and used by
// both solvers. Both start from the same perturbed scene and run to convergence; the counters show the
// final costs, which must agree to 1e-6 relative for the times to compare like with like.
#include "bench/benchRatio.h"
#include "calibration/minimiser/ztEMinimizer.h"
#include "platform/ztParallelFor.h"

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

// Declared by hand because none of the headers included here is OpenBLAS's own; SetThreads needs
// it to size that library's thread pool.
extern "C" void openblas_set_num_threads(int threads);

namespace {

constexpr int kCameras = 50;
constexpr int kPoints = 20000;
constexpr int kObservationsPerPoint = 5;
constexpr int kCameraSize = 7; // rotation vector, centre, focal length

// Rodrigues' rotation of v by the rotation vector w, with d(R v)/dw (row-major 3 x 3).
void RotateWithJacobian(const double* w, const double* v, double* out, double* dOutDw) {
    const double theta2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    // Below an angle of 1e-8 the divisions by theta and theta squared break down, so the
    // first-order form v + w x v is used. The scene reaches this branch: the true rotation of
    // camera 25 is -pi + pi about y, zero up to rounding.
    if (theta2 < 1e-16) {
        out[0] = v[0] + w[1] * v[2] - w[2] * v[1];
        out[1] = v[1] + w[2] * v[0] - w[0] * v[2];
        out[2] = v[2] + w[0] * v[1] - w[1] * v[0];
        // d(w x v)/dw = -[v]x
        const double m[9] = {0.0, v[2], -v[1], -v[2], 0.0, v[0], v[1], -v[0], 0.0};
        std::copy(m, m + 9, dOutDw);
        return;
    }
    const double theta = std::sqrt(theta2);
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double k[3] = {w[0] / theta, w[1] / theta, w[2] / theta};
    // R = c I + s [k]x + (1 - c) k k^T
    double r[9];
    // Fills the symmetric part, c I + (1 - c) k k^T; the six lines after the loop add the
    // antisymmetric part s [k]x off the diagonal.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[3 * i + j] = (1.0 - c) * k[i] * k[j] + (i == j ? c : 0.0);
        }
    }
    r[1] -= s * k[2];
    r[2] += s * k[1];
    r[3] += s * k[2];
    r[5] -= s * k[0];
    r[6] -= s * k[1];
    r[7] += s * k[0];
    for (int i = 0; i < 3; ++i) {
        out[i] = r[3 * i] * v[0] + r[3 * i + 1] * v[1] + r[3 * i + 2] * v[2];
    }
    // d(R v)/dw = -R [v]x (w w^T + (R^T - I) [w]x) / theta^2
    const double vx[9] = {0.0, -v[2], v[1], v[2], 0.0, -v[0], -v[1], v[0], 0.0};
    const double wx[9] = {0.0, -w[2], w[1], w[2], 0.0, -w[0], -w[1], w[0], 0.0};
    double a[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = w[i] * w[j];
            for (int l = 0; l < 3; ++l) {
                // The index r[3 * l + i] reads R transposed: row l, column i of R is row i, column
                // l of R^T.
                sum += (r[3 * l + i] - (l == i ? 1.0 : 0.0)) * wx[3 * l + j];
            }
            a[3 * i + j] = sum;
        }
    }
    double rv[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // This is R [v]x, with the columns of vx picked by j; the sign and the division by
            // theta squared come in the last loop.
            rv[3 * i + j] = r[3 * i] * vx[j] + r[3 * i + 1] * vx[3 + j] + r[3 * i + 2] * vx[6 + j];
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            dOutDw[3 * i + j] =
                -(rv[3 * i] * a[j] + rv[3 * i + 1] * a[3 + j] + rv[3 * i + 2] * a[6 + j]) / theta2;
        }
    }
}

// The pinhole residual f (R (P - C)) projected minus the observation, with its derivatives by the
// camera (2 x 7, row-major) and the point (2 x 3), either may be null.
void PinholeResidual(const double* camera, const double* point, const double* observed, double* residual,
                     double* dCamera, double* dPoint) {
    const double d[3] = {point[0] - camera[3], point[1] - camera[4], point[2] - camera[5]};
    double x[3];
    double dxDw[9];
    RotateWithJacobian(camera, d, x, dxDw);
    const double f = camera[6];
    const double iz = 1.0 / x[2];
    residual[0] = f * x[0] * iz - observed[0];
    residual[1] = f * x[1] * iz - observed[1];
    // Cost-only callers, such as Scene::Cost and OurResidual, leave here and skip the chain rule
    // and the three further rotations.
    if (dCamera == nullptr && dPoint == nullptr) {
        return;
    }
    // d(u, v)/dx
    const double du[3] = {f * iz, 0.0, -f * x[0] * iz * iz};
    const double dv[3] = {0.0, f * iz, -f * x[1] * iz * iz};
    // dx/dP = R: recover it as d(R d)/dd by rotating the unit vectors' images.
    double r[9];
    // Rotating the unit vector e_j gives column j of R, stored down the rows of r.
    for (int j = 0; j < 3; ++j) {
        double e[3] = {0.0, 0.0, 0.0};
        e[j] = 1.0;
        double col[3];
        double unused[9];
        RotateWithJacobian(camera, e, col, unused);
        r[j] = col[0];
        r[3 + j] = col[1];
        r[6 + j] = col[2];
    }
    for (int j = 0; j < 3; ++j) {
        // Rows of the 2 x 3 product of the projection's derivative and R: pu for u, pv for v. They
        // are needed for the point and, negated, for the centre, so they are computed whichever
        // output was asked for.
        const double pu = du[0] * r[j] + du[1] * r[3 + j] + du[2] * r[6 + j];
        const double pv = dv[0] * r[j] + dv[1] * r[3 + j] + dv[2] * r[6 + j];
        if (dPoint != nullptr) {
            dPoint[j] = pu;
            dPoint[3 + j] = pv;
        }
        if (dCamera != nullptr) {
            dCamera[j] = du[0] * dxDw[j] + du[1] * dxDw[3 + j] + du[2] * dxDw[6 + j];
            dCamera[kCameraSize + j] = dv[0] * dxDw[j] + dv[1] * dxDw[3 + j] + dv[2] * dxDw[6 + j];
            // The centre enters only through P - C, so its derivative is that of the point with
            // the sign turned.
            dCamera[3 + j] = -pu;
            dCamera[kCameraSize + 3 + j] = -pv;
        }
    }
    if (dCamera != nullptr) {
        // The residual is linear in the focal length, so its derivative is the normalised image
        // coordinate x / z or y / z.
        dCamera[6] = x[0] * iz;
        dCamera[kCameraSize + 6] = x[1] * iz;
    }
}

// One sighting of a point by a camera, with the noisy image position. Its place i in
// Scene::observations fixes its residuals, 2i for u and 2i + 1 for v.
struct Observation {
    int camera;
    int point;
    double uv[2];
};

// The scene: cameras on a circle looking at the origin, points in a ball around it.
struct Scene {
    std::vector<double> start; // points (3 each) first, then cameras (7 each)
    std::vector<Observation> observations;

    // 3 * 20,000 + 7 * 50 = 60,350 values; camera c begins at 60,000 + 7c.
    int ParameterCount() const { return 3 * kPoints + kCameraSize * kCameras; }
    const double* Camera(const double* x, int c) const { return x + 3 * kPoints + kCameraSize * c; }
    const double* Point(const double* x, int p) const { return x + 3 * p; }

    Scene() {
        // The seed is fixed and one generator feeds each draw below, so adding, removing or
        // reordering draws changes the whole scene after that place.
        std::mt19937 rng(2026);
        std::uniform_real_distribution<double> ball(-1.0, 1.0);
        std::normal_distribution<double> pixel(0.0, 0.5);
        std::normal_distribution<double> jitter(0.0, 1.0);
        std::vector<double> truth(static_cast<std::size_t>(ParameterCount()));
        for (int p = 0; p < kPoints; ++p) {
            for (int k = 0; k < 3; ++k) {
                // Each coordinate is drawn on its own from -2 to 2, so the points fill a cube of
                // side 4.
                truth[static_cast<std::size_t>(3 * p + k)] = 2.0 * ball(rng);
            }
        }
        for (int c = 0; c < kCameras; ++c) {
            double* cam = truth.data() + 3 * kPoints + kCameraSize * c;
            const double angle = 2.0 * M_PI * c / kCameras;
            // Centre on a circle of radius 10 in the x-z plane; the camera looks at the origin
            // (rotation about y by -angle maps the direction to the centre onto +z).
            cam[0] = 0.0;
            // The added pi turns the view round, so that the origin lies in front of the camera at
            // a depth of about 10 and not behind it.
            cam[1] = -angle + M_PI;
            cam[2] = 0.0;
            cam[3] = 10.0 * std::sin(angle);
            cam[4] = 0.3 * jitter(rng);
            cam[5] = 10.0 * std::cos(angle);
            cam[6] = 800.0;
        }
        std::uniform_int_distribution<int> pick(0, kCameras - 1);
        for (int p = 0; p < kPoints; ++p) {
            const int first = pick(rng);
            // Neighbouring cameras see the same side of the ball.
            for (int o = 0; o < kObservationsPerPoint; ++o) {
                // The index wraps round the circle: a first camera of 48 gives 48, 49, 0, 1 and 2.
                // Five is less than the number of cameras, so no camera sees the same point twice.
                const int c = (first + o) % kCameras;
                Observation obs{c, p, {0.0, 0.0}};
                const double zero[2] = {0.0, 0.0};
                // With a zero observation the residual is the projection itself, which becomes the
                // measurement once half a pixel of noise is added.
                PinholeResidual(Camera(truth.data(), c), Point(truth.data(), p), zero, obs.uv, nullptr,
                                nullptr);
                obs.uv[0] += pixel(rng);
                obs.uv[1] += pixel(rng);
                observations.push_back(obs);
            }
        }
        start = truth;
        for (int p = 0; p < kPoints; ++p) {
            for (int k = 0; k < 3; ++k) {
                // The observations are already made from the truth, so moving the start does not
                // touch them. Points and centres shift by about 0.02, rotations by about 0.002
                // radians and focal lengths by about 5.
                start[static_cast<std::size_t>(3 * p + k)] += 0.02 * jitter(rng);
            }
        }
        for (int c = 0; c < kCameras; ++c) {
            double* cam = start.data() + 3 * kPoints + kCameraSize * c;
            for (int k = 0; k < 3; ++k) {
                cam[k] += 0.002 * jitter(rng);
                cam[3 + k] += 0.02 * jitter(rng);
            }
            cam[6] += 5.0 * jitter(rng);
        }
    }

    // Half the sum of squared residuals, which is also how Ceres defines its cost without a loss
    // function. Both benchmarks measure their result with this one function on a full parameter
    // vector, so the final costs can be compared directly.
    double Cost(const double* x) const {
        double sum = 0.0;
        for (const Observation& o : observations) {
            double r[2];
            PinholeResidual(Camera(x, o.camera), Point(x, o.point), o.uv, r, nullptr, nullptr);
            sum += r[0] * r[0] + r[1] * r[1];
        }
        return 0.5 * sum;
    }
};

// Built on first use and then shared read-only by both solvers. PinholeCost keeps pointers into
// its observations, so it must outlive every solve.
const Scene& TheScene() {
    static const Scene scene;
    return scene;
}

// These settings hold for the whole process and stay in force after a benchmark ends, so each
// benchmark sets them again before it solves.
void SetThreads(int threads) {
    ZtSetParallelWorkers(threads);
    omp_set_num_threads(threads);
    openblas_set_num_threads(threads);
}

// The standard library may report 0 when the number of cores is unknown; that becomes one thread.
int AllThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// ---- ours

// The gauge is fixed as a calibration fixes it: the first camera is held, and so is the first
// coordinate of the second camera's centre (the scale). The free parameters are the others, in the
// order of the full vector.
struct Gauge {
    std::vector<int> column;   // full index -> free column, -1 when held
    std::vector<int> full;     // free column -> full index
    std::vector<int> rowStart; // first entry of each observation's two rows
    std::vector<int> rowLength;
    int nnz = 0;

    // Holds indices 60,000 to 60,006, the whole first camera, and 60,010, the x of the second
    // centre. They stay at their perturbed start values, not the true ones. The Ceres benchmark
    // fixes the same eight values, so a change here must be made there too.
    static bool Held(int fullIndex) {
        const int camera0 = 3 * kPoints;
        return (fullIndex >= camera0 && fullIndex < camera0 + kCameraSize) ||
               fullIndex == camera0 + kCameraSize + 3;
    }

    explicit Gauge(const Scene& s) {
        column.assign(static_cast<std::size_t>(s.ParameterCount()), -1);
        for (int i = 0; i < s.ParameterCount(); ++i) {
            if (!Held(i)) {
                // Free columns are numbered in rising full index, so points keep the lowest
                // columns and cameras follow.
                column[static_cast<std::size_t>(i)] = static_cast<int>(full.size());
                full.push_back(i);
            }
        }
        for (const Observation& o : s.observations) {
            int length = 3;
            for (int k = 0; k < kCameraSize; ++k) {
                // A row has 3 point entries plus the camera's free ones: 3 for camera 0, 9 for
                // camera 1 and 10 for the others.
                length += Held(3 * kPoints + kCameraSize * o.camera + k) ? 0 : 1;
            }
            rowStart.push_back(nnz);
            rowLength.push_back(length);
            // The u and v rows have the same length and lie one after the other, so the v row
            // starts at rowStart + length.
            nnz += 2 * length;
        }
    }

    // The full vector of x's free values and the start's held ones.
    const double* Expand(const double* x, std::vector<double>& buffer, const Scene& s) const {
        // Copying the whole start first restores the held values; the loop then overwrites only
        // the free ones. The returned pointer is into the caller's buffer and lasts until that
        // buffer is next changed.
        buffer = s.start;
        for (std::size_t c = 0; c < full.size(); ++c) {
            buffer[static_cast<std::size_t>(full[c])] = x[c];
        }
        return buffer.data();
    }
};

const Gauge& TheGauge() {
    static const Gauge gauge(TheScene());
    return gauge;
}

void OurResidual(int, int, const double* xFree, double* f) {
    const Scene& s = TheScene();
    // The buffer is kept between calls to avoid allocating 60,350 doubles each time, so two calls
    // must not overlap. It is filled before the parallel loop, whose threads only read it.
    static std::vector<double> buffer;
    const double* x = TheGauge().Expand(xFree, buffer, s);
    const std::size_t count = s.observations.size();
#pragma omp parallel for schedule(static)
    for (std::size_t i = 0; i < count; ++i) {
        const Observation& o = s.observations[i];
        // Observation i writes only f[2i] and f[2i + 1], so the threads need no lock.
        PinholeResidual(s.Camera(x, o.camera), s.Point(x, o.point), o.uv, f + 2 * i, nullptr, nullptr);
    }
}

// Fills a compressed-row matrix whose value and column arrays must have room for nnz entries.
// Values are written on each full call, columns and row pointers only when writeStructure is set.
int OurJacobian(int m, int, const CztDenseVector& xv, CztSparseMatrix* j, bool writeStructure,
                bool countOnly) {
    const Scene& s = TheScene();
    const Gauge& g = TheGauge();
    // A counting call returns before the matrix or the parameters are touched, so the caller can
    // learn the size before it allocates.
    if (countOnly) {
        return g.nnz;
    }
    static std::vector<double> buffer;
    const double* x = g.Expand(xv.Data(), buffer, s);
    const std::size_t count = s.observations.size();
#pragma omp parallel for schedule(static)
    for (std::size_t i = 0; i < count; ++i) {
        const Observation& o = s.observations[i];
        double r[2];
        double dc[2 * kCameraSize];
        double dp[6];
        PinholeResidual(s.Camera(x, o.camera), s.Point(x, o.point), o.uv, r, dc, dp);
        const int length = g.rowLength[i];
        for (int row = 0; row < 2; ++row) {
            // The place of each row was fixed by Gauge, so threads fill separate ranges and need
            // no running count.
            const int at = g.rowStart[i] + row * length;
            double* values = j->Values() + at;
            int* columns = j->ColumnIndices() + at;
            int e = 0;
            for (int k = 0; k < 3; ++k) {
                values[e] = dp[3 * row + k];
                if (writeStructure) {
                    columns[e] = g.column[static_cast<std::size_t>(3 * o.point + k)];
                }
                ++e;
            }
            for (int k = 0; k < kCameraSize; ++k) {
                const int c = g.column[static_cast<std::size_t>(3 * kPoints + kCameraSize * o.camera + k)];
                // A held parameter has no column. Skipping it without advancing e keeps the row
                // packed and in step with the length Gauge counted.
                if (c < 0) {
                    continue;
                }
                values[e] = dc[kCameraSize * row + k];
                if (writeStructure) {
                    columns[e] = c;
                }
                ++e;
            }
            if (writeStructure) {
                j->RowPointers()[2 * i + static_cast<std::size_t>(row)] = at;
            }
        }
    }
    if (writeStructure) {
        // The closing row pointer ends the last row; m must therefore be twice the number of
        // observations.
        j->RowPointers()[m] = g.nnz;
    }
    return g.nnz;
}

// Final costs of the last runs, so that the peer's counters show how far apart they ended.
double g_ourFinalCost = 0.0;

// Both callbacks are empty, so no reporting of progress adds to the measured time.
class QuietClient : public CztEMinimizerCallback {
public:
    void OnIteration(int, const double*, int, const double*) override {}
    void OnCovariance(const double*, int) override {}
};

void BM_SparseBundleOurs(benchmark::State& state) {
    const Scene& scene = TheScene();
    const int threads = state.range(0) == 0 ? AllThreads() : 1;
    SetThreads(threads);
    CztBlockDescription blocks;
    const Gauge& gauge = TheGauge();
    // Camera 0 is held and gets no block, so block 0 stands for camera 1, which has 6 free values.
    // The sizes add up to n: 6 + 48 * 7 + 20,000 * 3 = 60,342.
    blocks.cameraBlockSizes.assign(kCameras - 1, kCameraSize);
    blocks.cameraBlockSizes[0] = kCameraSize - 1;
    blocks.pointBlockSizes.assign(kPoints, 3);
    const int m = static_cast<int>(2 * scene.observations.size());
    const int n = static_cast<int>(gauge.full.size());
    std::vector<double> buffer;
    double cost = 0.0;
    int iterations = 0;
    for (auto _ : state) {
        QuietClient client;
        CztEMinimizer minimizer(&client, OurResidual, OurJacobian, blocks, nullptr);
        CztDenseVector p;
        p.Allocate(n);
        for (int c = 0; c < n; ++c) {
            *p.At(c) = scene.start[static_cast<std::size_t>(gauge.full[static_cast<std::size_t>(c)])];
        }
        CztDenseVector y;
        y.Allocate(m);
        // OurResidual already subtracts the observations, so the target is zero.
        y.Fill(0.0);
        CztSparseLMOptions options;
        iterations = minimizer.SparseLevenbergMarquardt(m, n, p, y, options, blocks, nullptr, nullptr);
        cost = scene.Cost(gauge.Expand(p.Data(), buffer, scene));
    }
    g_ourFinalCost = cost;
    state.counters["start_cost"] = scene.Cost(scene.start.data());
    state.counters["final_cost"] = cost;
    state.counters["iterations"] = iterations;
    state.counters["threads"] = threads;
}
// Argument 1 runs on one thread and 0 on all cores. Wall time is used because CPU time of the main
// thread would miss the work of the others.
BENCHMARK(BM_SparseBundleOurs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- Ceres

class PinholeCost : public ceres::SizedCostFunction<2, kCameraSize, 3> {
public:
    explicit PinholeCost(const double* observed) : m_observed(observed) {}
    bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override {
        // Ceres passes no jacobians at all when it wants only residuals, and a null entry for a
        // block held constant, such as camera 0; PinholeResidual accepts either.
        PinholeResidual(parameters[0], parameters[1], m_observed, residuals,
                        jacobians != nullptr ? jacobians[0] : nullptr,
                        jacobians != nullptr ? jacobians[1] : nullptr);
        return true;
    }

private:
    const double* m_observed;
};

void BM_SparseBundleCeres(benchmark::State& state) {
    const Scene& scene = TheScene();
    const int threads = state.range(0) == 0 ? AllThreads() : 1;
    SetThreads(threads);
    double cost = 0.0;
    int iterations = 0;
    for (auto _ : state) {
        // Ceres solves in place, so each run starts from a fresh copy. The copy is declared before
        // the problem, which holds pointers into it, and so outlives it.
        std::vector<double> x = scene.start;
        ceres::Problem problem;
        for (const Observation& o : scene.observations) {
            // The problem takes ownership of the cost object and deletes it. The null loss keeps
            // plain least squares, as in Scene::Cost.
            problem.AddResidualBlock(new PinholeCost(o.uv), nullptr,
                                     x.data() + 3 * kPoints + kCameraSize * o.camera, x.data() + 3 * o.point);
        }
        problem.SetParameterBlockConstant(x.data() + 3 * kPoints);
        // Index 3 within the block is the x of the centre, the same value Gauge holds at 60,010.
        problem.SetManifold(x.data() + 3 * kPoints + kCameraSize,
                            new ceres::SubsetManifold(kCameraSize, {3}));
        ceres::Solver::Options options;
        options.linear_solver_type = ceres::DENSE_SCHUR;
        options.num_threads = threads;
        options.max_num_iterations = 200;
        options.function_tolerance = 1e-8;
        // A zero tolerance in effect switches the gradient test off, leaving the relative cost
        // change, the step size or the limit of 200 iterations to end the solve.
        options.gradient_tolerance = 0.0;
        options.parameter_tolerance = 1e-12;
        options.logging_type = ceres::SILENT;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        cost = scene.Cost(x.data());
        // Ceres lists the starting evaluation as its first entry, so this is one more than the
        // number of steps tried.
        iterations = static_cast<int>(summary.iterations.size());
    }
    state.counters["start_cost"] = scene.Cost(scene.start.data());
    state.counters["final_cost"] = cost;
    state.counters["iterations"] = iterations;
    state.counters["threads"] = threads;
    // Stays zero when our benchmark has not run before, for example under a filter, and the
    // counter is then left out. Otherwise it compares with our latest run, whatever its thread
    // count; a positive value means ours ended at the higher cost.
    if (g_ourFinalCost > 0.0) {
        state.counters["cost_rel_diff"] = (g_ourFinalCost - cost) / cost;
    }
}
BENCHMARK(BM_SparseBundleCeres)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The names must match the full ones the benchmark library builds from Arg, Iterations and
// UseRealTime, so a change to those registrations must be repeated here.
const KilvoBenchPairRegistration oneThread("BM_SparseBundleOurs/1/iterations:1/real_time",
                                           "BM_SparseBundleCeres/1/iterations:1/real_time");
const KilvoBenchPairRegistration allThreads("BM_SparseBundleOurs/0/iterations:1/real_time",
                                            "BM_SparseBundleCeres/0/iterations:1/real_time");

} // namespace
