// The first-pose solvers of the calibration engine beside OpenCV on the same seeded data (σ = 0.5 px,
// 4000 px focal length): ZtPosit on 100 points beside solvePnP (SOLVEPNP_EPNP and
// SOLVEPNP_ITERATIVE), and ZtRelativePoseFromRays on 200 ray pairs beside findEssentialMat (RANSAC,
// as recoverPose expects it) followed by recoverPose. Each benchmark reports its rotation error in
// degrees; everything runs on one thread.
#include "bench/benchRatio.h"
#include "calibration/engine/ztInitialGeometry.h"
#include "platform/ztParallelFor.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

// Two synthetic scenes with known camera poses are built, a single view and a pair of views, and
// each solver is timed on them and then scored against the true rotation. LookAt places the
// cameras, BoxPoints draws the points, and Observe turns them into noisy rays for our solvers and
// matching pixels for OpenCV. Pnp and Pair keep their scene in a static, so the solvers of one
// problem share the same input. The score is computed after the timing loop from the last round's
// result, and is -1 when no pose was found.
extern "C" void openblas_set_num_threads(int);

namespace {

using V3 = CztVect3<double>;

// The initialiser runs with the file's other statics, ahead of the benchmark bodies, and limits
// three separate settings: OpenCV's threads, our parallel workers and OpenBLAS's threads.
const bool g_singleThread = [] {
    cv::setNumThreads(1);
    ZtSetParallelWorkers(1);
    openblas_set_num_threads(1);
    return true;
}();

constexpr double kFocal = 4000.0;
constexpr double kCx = 2000.0;
constexpr double kCy = 1500.0;

// World to camera, looking at the origin from `position`.
struct Pose {
    double R[9];
    V3 t;
};

// The rows of R are the camera's x, y and z axes in world coordinates, and t = -R * position. For
// (0, 0, -10) the axes are (-1, 0, 0), (0, -1, 0) and (0, 0, 1) and t is (0, 0, 10), so the origin
// lies 10 in front of the camera. The position must not be on the world's y axis, where the cross
// product for x vanishes.
Pose LookAt(const V3& position) {
    V3 z = -1.0 * position;
    V3::Normalize(z);
    V3 x = V3::Cross(V3{0.0, -1.0, 0.0}, z);
    V3::Normalize(x);
    const V3 y = V3::Cross(z, x);
    Pose p{{x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z}, {}};
    for (int r = 0; r < 3; ++r) {
        p.t[r] = -(p.R[3 * r] * position.x + p.R[3 * r + 1] * position.y + p.R[3 * r + 2] * position.z);
    }
    return p;
}

V3 ToCamera(const Pose& p, const V3& X) {
    return {p.R[0] * X.x + p.R[1] * X.y + p.R[2] * X.z + p.t.x,
            p.R[3] * X.x + p.R[4] * X.y + p.R[5] * X.z + p.t.y,
            p.R[6] * X.x + p.R[7] * X.y + p.R[8] * X.z + p.t.z};
}

// The summed elementwise products are the trace of transpose(a) * b, which is 1 + 2 cos(angle) for
// two rotations. Equal matrices give 3, hence acos(1) = 0 degrees.
double RotationErrorDeg(const double a[9], const double b[9]) {
    double trace = 0.0;
    for (int k = 0; k < 9; ++k) {
        trace += a[k] * b[k];
    }
    // Rounding can carry the cosine just past 1, where acos would return NaN.
    return std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

// Noisy normalised image coordinates of points in a box seen from a camera.
void Observe(const Pose& pose, const std::vector<V3>& points, std::mt19937& random, ZtPointDeque& rays,
             std::vector<cv::Point2d>& pixels) {
    std::normal_distribution<double> noise(0.0, 0.5);
    for (const V3& X : points) {
        // The depth c.z stays positive for the poses used here: the nearest camera is about 9.7
        // from the origin, a box corner at most about 5.2.
        const V3 c = ToCamera(pose, X);
        const double u = kFocal * c.x / c.z + kCx + noise(random);
        const double v = kFocal * c.y / c.z + kCy + noise(random);
        // The ray is taken back from the noisy pixel, not from the exact point, so both solvers
        // see the same error; 0.5 px becomes 0.000125 here.
        rays.push_back({(u - kCx) / kFocal, (v - kCy) / kFocal, 1.0});
        pixels.emplace_back(u, v);
    }
}

std::vector<V3> BoxPoints(int n, std::mt19937& random) {
    std::uniform_real_distribution<double> box(-3.0, 3.0);
    std::vector<V3> points;
    for (int i = 0; i < n; ++i) {
        points.push_back({box(random), box(random), box(random)});
    }
    return points;
}

// Uses the constants Observe projects with; other values would make OpenCV solve for a different
// camera than the one that made the pixels.
const cv::Matx33d kCameraMatrix(kFocal, 0.0, kCx, 0.0, kFocal, kCy, 0.0, 0.0, 1.0);

// ---- Absolute pose from 100 points.

struct PnpData {
    Pose truth;
    ZtPointDeque points;
    ZtPointDeque rays;
    std::vector<cv::Point3d> cvPoints;
    std::vector<cv::Point2d> cvPixels;
};

const PnpData& Pnp() {
    static const PnpData data = [] {
        PnpData d;
        std::mt19937 random(7);
        d.truth = LookAt({3.0, -2.0, -9.0});
        const std::vector<V3> points = BoxPoints(100, random);
        Observe(d.truth, points, random, d.rays, d.cvPixels);
        // The order of Observe is kept: point i belongs to ray i and pixel i.
        for (const V3& X : points) {
            d.points.push_back(X);
            d.cvPoints.emplace_back(X.x, X.y, X.z);
        }
        return d;
    }();
    return data;
}

void BM_ZtPosit(benchmark::State& state) {
    const PnpData& d = Pnp();
    mthMatWrap pose(3, 4);
    bool solved = false;
    for (auto _ : state) {
        solved = ZtPosit(d.rays.begin(), d.rays.end(), d.points.begin(), pose);
        benchmark::DoNotOptimize(solved);
    }
    double R[9];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Only the left 3 x 3 part is scored; the fourth column is not read.
            R[3 * r + c] = mthMatElt(pose, r, c);
        }
    }
    state.counters["rotErrDeg"] = solved ? RotationErrorDeg(R, d.truth.R) : -1.0;
}
BENCHMARK(BM_ZtPosit)->Unit(benchmark::kMicrosecond);

void BM_CvSolvePnP(benchmark::State& state) {
    const PnpData& d = Pnp();
    const int method = static_cast<int>(state.range(0));
    cv::Mat rvec;
    cv::Mat tvec;
    bool solved = false;
    for (auto _ : state) {
        // With the guess flag false, the rvec and tvec left by the previous round are not used as
        // a starting point.
        solved =
            cv::solvePnP(d.cvPoints, d.cvPixels, kCameraMatrix, cv::noArray(), rvec, tvec, false, method);
        benchmark::DoNotOptimize(solved);
    }
    cv::Matx33d R;
    // solvePnP gives the rotation as an axis-angle vector, while the comparison needs a matrix.
    cv::Rodrigues(rvec, R);
    state.counters["rotErrDeg"] = solved ? RotationErrorDeg(R.val, d.truth.R) : -1.0;
}
BENCHMARK(BM_CvSolvePnP)
    ->Arg(cv::SOLVEPNP_EPNP)
    ->Arg(cv::SOLVEPNP_ITERATIVE)
    ->ArgName("method")
    ->Unit(benchmark::kMicrosecond);

// ---- Relative pose from 200 ray pairs.

struct PairData {
    double R[9]; // view 2 relative to view 1
    ZtPointDeque rays1;
    ZtPointDeque rays2;
    std::vector<cv::Point2d> pixels1;
    std::vector<cv::Point2d> pixels2;
};

const PairData& Pair() {
    static const PairData data = [] {
        PairData d;
        std::mt19937 random(11);
        const Pose a = LookAt({0.0, 0.0, -10.0});
        const Pose b = LookAt({4.0, 0.5, -9.0});
        const std::vector<V3> points = BoxPoints(200, random);
        Observe(a, points, random, d.rays1, d.pixels1);
        Observe(b, points, random, d.rays2, d.pixels2);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // R = Rb * transpose(Ra) turns directions of view 1 into view 2: element (r, c) is
                // the dot product of row r of b and row c of a.
                d.R[3 * r + c] = b.R[3 * r] * a.R[3 * c] + b.R[3 * r + 1] * a.R[3 * c + 1] +
                                 b.R[3 * r + 2] * a.R[3 * c + 2];
            }
        }
        return d;
    }();
    return data;
}

void BM_ZtRelativePoseFromRays(benchmark::State& state) {
    const PairData& d = Pair();
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    mthMatWrap R(3, 3);
    double t[3];
    bool ambiguous = false;
    bool solved = false;
    for (auto _ : state) {
        solved = ZtRelativePoseFromRays(d.rays1, d.rays2, R, mthVectMake(t, 3), ambiguous, true, identity);
        benchmark::DoNotOptimize(solved);
    }
    double found[9];
    for (int k = 0; k < 9; ++k) {
        found[k] = mthMatElt(R, k / 3, k % 3);
    }
    state.counters["rotErrDeg"] = solved ? RotationErrorDeg(found, d.R) : -1.0;
}
BENCHMARK(BM_ZtRelativePoseFromRays)->Unit(benchmark::kMicrosecond);

void BM_CvEssentialRecoverPose(benchmark::State& state) {
    const PairData& d = Pair();
    cv::Mat R;
    cv::Mat t;
    int inFront = 0;
    for (auto _ : state) {
        cv::Mat mask;
        // The inlier threshold of 1.0 px is twice the noise's standard deviation. The mask
        // receives the inliers, and recoverPose then considers only those.
        const cv::Mat E =
            cv::findEssentialMat(d.pixels1, d.pixels2, kCameraMatrix, cv::RANSAC, 0.999, 1.0, mask);
        inFront = cv::recoverPose(E, d.pixels1, d.pixels2, kCameraMatrix, R, t, mask);
        benchmark::DoNotOptimize(inFront);
    }
    cv::Matx33d found(R);
    // recoverPose returns how many inliers lie in front of both cameras; zero means no usable
    // pose.
    state.counters["rotErrDeg"] = inFront > 0 ? RotationErrorDeg(found.val, d.R) : -1.0;
}
BENCHMARK(BM_CvEssentialRecoverPose)->Unit(benchmark::kMicrosecond);

// The names must include the argument: OpenCV's value 1 is SOLVEPNP_EPNP and 0 is
// SOLVEPNP_ITERATIVE, so ZtPosit is set against each in turn.
const KilvoBenchPairRegistration kPairs[] = {
    {"BM_ZtPosit", "BM_CvSolvePnP/method:1"},
    {"BM_ZtPosit", "BM_CvSolvePnP/method:0"},
    {"BM_ZtRelativePoseFromRays", "BM_CvEssentialRecoverPose"},
};

} // namespace
