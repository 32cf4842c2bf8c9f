// The robust estimations and two-view solvers on seeded data, beside OpenCV doing the same job on the
// same data: the local homography (81 samples, adaptive, 2 px) beside findHomography(RANSAC, 2.0);
// resection from 200 points (1000 samples, adaptive) beside solvePnPRansac(SOLVEPNP_P3P); the
// M-estimator refinement of F beside findFundamentalMat(USAC_ACCURATE), OpenCV's robust estimate
// refined to the accuracy of a least-squares fit, each printing its distance from the true
// geometry (the counter "truthRms"); and the 7- and 8+-pair
// candidates beside FM_7POINT and FM_8POINT, on normalised coordinates as the calibration engine
// passes them. Everything runs on one thread. Each benchmark also reports the Jaccard index of the
// two inlier sets (the data within the threshold of each side's model); the M-estimator also what
// one estimate costs in Levenberg-Marquardt iterations, reweightings and changes of parametrisation.
#include "bench/benchRatio.h"
#include "matching/fundMatrix.h"
#include "matching/miniLeastSquares.h"
#include "matching/ztLocalFits.h"
#include "matching/ztRobustEstimator.h"
#include "platform/ztParallelFor.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

// Every pair of benchmarks draws on one seeded data set, built inside a function static on first
// use, so both sides get the same numbers whichever benchmarks are run and in whatever order. The
// timed loops hold only the estimation; the counters are worked out after the loop, from the model
// the last iteration left behind. For homographies and fundamental matrices one routine recomputes
// the inliers of both sides from their row-major 3 x 3 matrices, while the resection peer reports
// its own inlier list. The table at the end pairs the benchmarks by their registered names.
extern "C" void openblas_set_num_threads(int);

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

// The constant exists for its side effects: the lambda runs while statics are initialised, before
// any benchmark starts. OpenCV, the project's own workers and OpenBLAS each keep their own thread
// setting, so all three have to be limited or one side would be timed with more cores than the
// other.
const bool g_singleThread = [] {
    cv::setNumThreads(1);
    ZtSetParallelWorkers(1);
    openblas_set_num_threads(1);
    return true;
}();

// Intersection over union. The two sizes count shared keys twice, so the common ones are taken off
// once: sets of 35 and 34 with 33 in common give 33 / (69 - 33) = 0.917. Two empty sets count as
// full agreement, which also avoids dividing by zero.
double Jaccard(const std::set<int>& a, const std::set<int>& b) {
    int common = 0;
    for (int k : a) {
        common += b.count(k) ? 1 : 0;
    }
    const int all = static_cast<int>(a.size() + b.size()) - common;
    return all > 0 ? static_cast<double>(common) / all : 1.0;
}

// ---- Local homography: 50 marker pairs, 30 % wrong.

struct HomographyData {
    std::vector<V2> first;
    std::vector<V2> second;
    std::vector<cv::Point2d> cvFirst;
    std::vector<cv::Point2d> cvSecond;
};

const HomographyData& Homography() {
    static const HomographyData data = [] {
        HomographyData d;
        // Row-major, with the last element 1. For x and y between 0 and 1000 the denominator w
        // stays between 0.95 and 1.1, so no point comes near the line at infinity.
        const double h[9] = {1.1, 0.05, 20.0, -0.03, 0.95, -15.0, 1e-4, -5e-5, 1.0};
        std::mt19937 random(3);
        std::uniform_real_distribution<double> image(0.0, 1000.0);
        std::normal_distribution<double> noise(0.0, 0.3);
        for (int i = 0; i < 50; ++i) {
            const double x = image(random);
            const double y = image(random);
            const double w = h[6] * x + h[7] * y + h[8];
            double u = (h[0] * x + h[1] * y + h[2]) / w + noise(random);
            const double v = (h[3] * x + h[4] * y + h[5]) / w + noise(random);
            // Indices ending in 7, 8 or 9 are spoiled, 15 of the 50. The shift grows with i, from
            // 37 px at i = 7 to 79 px at i = 49, so the wrong pairs do not agree on one common
            // translation that could pass for a model, and all lie far beyond the 2 px threshold.
            if (i % 10 >= 7) {
                u += 30.0 + i;
            }
            d.first.push_back({x, y});
            d.second.push_back({u, v});
            d.cvFirst.emplace_back(x, y);
            d.cvSecond.emplace_back(u, v);
        }
        return d;
    }();
    return data;
}

// Takes nine row-major elements at any scale, since the division by w cancels it. The error is
// measured in the second image only, and its square is compared with 4.0, the square of 2 px; the
// comparison is strict, so an error of exactly 2 px is out.
std::set<int> HomographyInliers(const double* h) {
    const HomographyData& d = Homography();
    std::set<int> inliers;
    for (std::size_t i = 0; i < d.first.size(); ++i) {
        const double x = d.first[i].x;
        const double y = d.first[i].y;
        const double w = h[6] * x + h[7] * y + h[8];
        const double du = d.second[i].x - (h[0] * x + h[1] * y + h[2]) / w;
        const double dv = d.second[i].y - (h[3] * x + h[4] * y + h[5]) / w;
        if (du * du + dv * dv < 4.0) {
            inliers.insert(static_cast<int>(i));
        }
    }
    return inliers;
}

std::set<int> CvHomographyInliers() {
    const HomographyData& d = Homography();
    const cv::Mat h = cv::findHomography(d.cvFirst, d.cvSecond, cv::RANSAC, 2.0);
    return HomographyInliers(h.ptr<double>());
}

void BM_LocalHomography(benchmark::State& state) {
    const HomographyData& d = Homography();
    // Declared outside the loop so that the last fit survives for the Jaccard counter, which is
    // computed after timing has ended.
    CztMatrix33 h;
    for (auto _ : state) {
        h = FitLocalHomographyRobust(d.first, d.second);
        benchmark::DoNotOptimize(h);
    }
    state.counters["jaccard"] = Jaccard(HomographyInliers(h.m), CvHomographyInliers());
}
BENCHMARK(BM_LocalHomography)->Unit(benchmark::kMicrosecond);

void BM_CvFindHomographyRansac(benchmark::State& state) {
    const HomographyData& d = Homography();
    for (auto _ : state) {
        cv::Mat h = cv::findHomography(d.cvFirst, d.cvSecond, cv::RANSAC, 2.0);
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_CvFindHomographyRansac)->Unit(benchmark::kMicrosecond);

// ---- Resection: 200 points seen by a pinhole camera, 30 % of the image points wrong.

struct ResectionData {
    // The estimator's input: the pairs, and a camera with the true lens but no pose. The true pose
    // stays in truth, and world and image repeat the pairs in OpenCV's types under the same
    // indices.
    CztResectionDataSet set;
    CztCamParam truth;
    std::vector<cv::Point3d> world;
    std::vector<cv::Point2d> image;
    cv::Matx33d K;
};

const ResectionData& Resection() {
    static const ResectionData data = [] {
        ResectionData d;
        ZtLensInit(d.truth, 113, 1000, 750);
        d.truth.position = {1.0, -12.0, 3.0};
        // Looking along +y, slightly down.
        d.truth.rotation = CztMatrix33{{1, 0, 0, 0, 0.1, 0.995, 0, -0.995, 0.1}};
        // The lens values are taken over from the true camera, then the pose is reset to the
        // origin and identity, so the estimator is not handed the answer it has to find.
        d.set.camera = d.truth;
        d.set.camera.position = {0, 0, 0};
        d.set.camera.rotation.SetIdentity();
        // Pinhole matrix in row-major order without skew; the vertical focal length is the
        // horizontal one times the aspect, so OpenCV works with the same lens.
        d.K = {d.truth.focal, 0, d.truth.cx, 0, d.truth.focal * d.truth.aspect, d.truth.cy, 0, 0, 1};
        std::mt19937 random(5);
        std::uniform_real_distribution<double> box(-3.0, 3.0);
        std::normal_distribution<double> noise(0.0, 0.5);
        for (int i = 0; i < 200; ++i) {
            // Braced initialisers are evaluated from left to right, so the three draws always land
            // in x, y and z in that order and the seed reproduces the same points.
            const V3 world{box(random), box(random), box(random)};
            V2 pixel;
            d.truth.ProjectPoint(world, pixel);
            pixel += V2{noise(random), noise(random)};
            // 60 of the 200 pixels are moved by 45 to 61 px in x and 48 to 70 px in y, for example
            // by (52, 63) at i = 7. That is well over the 10 px threshold, and the two different
            // remainders keep the wrong points from sharing one offset.
            if (i % 10 >= 7) {
                pixel += V2{45.0 + i % 17, 70.0 - i % 23};
            }
            // The key i is also the index into world and image, which is what makes the inlier
            // keys of both sides comparable.
            d.set.pairs[i] = {pixel, world};
            d.world.emplace_back(world.x, world.y, world.z);
            d.image.emplace_back(pixel.x, pixel.y);
        }
        return d;
    }();
    return data;
}

// A point counts only if the camera can project it and it lands less than 10 px from its measured
// pixel, the same limit that solvePnPRansac is given.
std::set<int> PoseInliers(const CztCamParam& camera) {
    std::set<int> inliers;
    for (const auto& [key, pair] : Resection().set.pairs) {
        V2 pixel;
        if (camera.ProjectPoint(pair.second, pixel) && V2::Length(pixel - pair.first) < 10.0) {
            inliers.insert(key);
        }
    }
    return inliers;
}

std::set<int> CvPnpInliers() {
    const ResectionData& d = Resection();
    cv::Mat rvec;
    cv::Mat tvec;
    std::vector<int> inliers;
    // No distortion and no starting pose, at most 1000 iterations, 10 px and a confidence of 0.99.
    // The inliers come back as indices into the input arrays, so they can be used directly as a
    // set of keys.
    cv::solvePnPRansac(d.world, d.image, d.K, cv::noArray(), rvec, tvec, false, 1000, 10.0, 0.99, inliers,
                       cv::SOLVEPNP_P3P);
    return {inliers.begin(), inliers.end()};
}

void BM_Resection(benchmark::State& state) {
    const ResectionData& d = Resection();
    CztCamParam pose;
    for (auto _ : state) {
        // The estimator is made anew in every iteration, so its setup and the handing over of the
        // data are part of the measured time, as they are inside OpenCV's single call.
        CztRobustEstimator<CztModelResection, CztGenericRANSAC<CztScoring_RANSAC>> estimator(1000, true);
        estimator.Scoring().m_nMinInliers = 4;
        // The threshold scales with the image width: at a width of 1000 it is 10 px, the limit
        // used by PoseInliers and by the peer.
        estimator.Scoring().m_dInlierThreshold = 10.0 / 1000.0 * d.truth.width;
        estimator.SetModelContext(d.set);
        estimator.Run();
        // The pose is copied out because the estimator ends with the iteration, while the counter
        // below needs the last result.
        pose = estimator.GetModel(0);
        benchmark::DoNotOptimize(pose);
    }
    state.counters["jaccard"] = Jaccard(PoseInliers(pose), CvPnpInliers());
}
BENCHMARK(BM_Resection)->Unit(benchmark::kMicrosecond);

void BM_CvSolvePnPRansacP3P(benchmark::State& state) {
    const ResectionData& d = Resection();
    for (auto _ : state) {
        cv::Mat rvec;
        cv::Mat tvec;
        std::vector<int> inliers;
        cv::solvePnPRansac(d.world, d.image, d.K, cv::noArray(), rvec, tvec, false, 1000, 10.0, 0.99, inliers,
                           cv::SOLVEPNP_P3P);
        benchmark::DoNotOptimize(inliers);
    }
}
BENCHMARK(BM_CvSolvePnPRansacP3P)->Unit(benchmark::kMicrosecond);

// ---- Two views in normalised coordinates.

struct TwoViews {
    std::vector<mthVector> x1;
    std::vector<mthVector> x2;
    // Without noise and outliers: where the points truly are.
    std::vector<mthVector> true1;
    std::vector<mthVector> true2;
    std::vector<cv::Point2d> cv1;
    std::vector<cv::Point2d> cv2;
};

// n pairs; with outliers every tenth second point leaves its epipolar line.
TwoViews MakeTwoViews(int n, double noise, bool outliers) {
    TwoViews views;
    const double c = std::cos(0.2);
    const double s = std::sin(0.2);
    // Second view: Y = R X + t, with R a turn of 0.2 rad about the y axis. With the lateral and
    // depth ranges below, the depth in the second view is at least about 3.7, so the divisions by
    // Y[2] are well away from zero.
    const double R[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    const double t[3] = {-1.0, 0.1, 0.2};
    std::mt19937 random(8);
    std::uniform_real_distribution<double> lateral(-2.0, 2.0);
    std::uniform_real_distribution<double> depth(4.0, 8.0);
    std::normal_distribution<double> jitter(0.0, noise);
    for (int k = 0; k < n; ++k) {
        const double X[3] = {lateral(random), lateral(random), depth(random)};
        double Y[3];
        for (int i = 0; i < 3; ++i) {
            Y[i] = R[3 * i] * X[0] + R[3 * i + 1] * X[1] + R[3 * i + 2] * X[2] + t[i];
        }
        const double u1 = X[0] / X[2] + jitter(random);
        const double v1 = X[1] / X[2] + jitter(random);
        const double u2 = Y[0] / Y[2] + jitter(random);
        double v2 = Y[1] / Y[2] + jitter(random);
        // The epipole in the second view is t divided by its last component, (-5, 0.5), far to the
        // left of the points, so the epipolar lines run close to horizontal. A vertical shift of
        // 0.03 therefore leaves the line by nearly its full length, about ten times
        // kEpipolarThreshold. A horizontal shift would mostly slide along the line and go
        // unnoticed.
        if (outliers && k % 10 == 9) {
            v2 += 0.03;
        }
        views.x1.push_back(mthVectFromList(3, u1, v1, 1.0));
        views.x2.push_back(mthVectFromList(3, u2, v2, 1.0));
        views.true1.push_back(mthVectFromList(3, X[0] / X[2], X[1] / X[2], 1.0));
        views.true2.push_back(mthVectFromList(3, Y[0] / Y[2], Y[1] / Y[2], 1.0));
        views.cv1.emplace_back(u1, v1);
        views.cv2.emplace_back(u2, v2);
    }
    return views;
}

// Serves the models of both sides, so both have to map first points to lines in the second view,
// which is OpenCV's convention too. The elements pass through a writable local array because f is
// const, and the absolute value makes the side of the line irrelevant.
std::set<int> EpipolarInliers(const TwoViews& views, const double* f, double threshold) {
    double copy[9];
    for (int e = 0; e < 9; ++e) {
        copy[e] = f[e];
    }
    const mthMatrix F = mthMatInit(copy, 3, 3);
    std::set<int> inliers;
    for (std::size_t k = 0; k < views.x1.size(); ++k) {
        if (std::fabs(fundEpipolarLineDistance(F, views.x1[k], views.x2[k])) < threshold) {
            inliers.insert(static_cast<int>(k));
        }
    }
    return inliers;
}

// How far a model lies from the true geometry: the RMS distance of the true second points to their
// epipolar lines, in normalised coordinates.
double TruthRms(const TwoViews& views, const double* f) {
    double copy[9];
    for (int e = 0; e < 9; ++e) {
        copy[e] = f[e];
    }
    const mthMatrix F = mthMatInit(copy, 3, 3);
    double sum = 0.0;
    for (std::size_t k = 0; k < views.true1.size(); ++k) {
        const double d = fundEpipolarLineDistance(F, views.true1[k], views.true2[k]);
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(views.true1.size()));
}

const TwoViews& RobustViews() {
    static const TwoViews views = MakeTwoViews(200, 1e-3, true);
    return views;
}

// In normalised coordinates, not pixels: three times the 1e-3 noise put on each coordinate in
// RobustViews.
constexpr double kEpipolarThreshold = 0.003;

cv::Mat PeerFundamental(const TwoViews& v) {
    return cv::findFundamentalMat(v.cv1, v.cv2, cv::USAC_ACCURATE, kEpipolarThreshold, 0.99);
}

void BM_FundamentalMEstimator(benchmark::State& state) {
    const TwoViews& v = RobustViews();
    const int n = static_cast<int>(v.x1.size());
    mthMatrix F = MTH_MAT_NIL;
    // The counts add up over all iterations, and the library may call this function several times
    // with growing iteration numbers. Clearing them here keeps earlier calls out of the averages
    // below.
    miniCounts() = {};
    for (auto _ : state) {
        // Each estimate hands back a new matrix, so the one from the previous iteration is
        // released first; F starts as nil for the first pass. The last result is kept for the
        // counters and released at the end.
        mthMatFree(&F);
        fundEstimateMEstimator(v.x1.data(), v.x2.data(), n, nullptr, 0, &F, nullptr, nullptr, 10,
                               MINI_WEIGHT_TUKEY, nullptr);
        benchmark::DoNotOptimize(F);
    }
    // What one estimate costs: Levenberg-Marquardt iterations (Jacobians), reweightings, charts.
    const CztMiniCounts counts = miniCounts();
    const double fits = static_cast<double>(state.iterations());
    state.counters["lmIterations"] = static_cast<double>(counts.jacobians) / fits;
    state.counters["reweightings"] = static_cast<double>(counts.reweightings) / fits;
    state.counters["chartChanges"] = static_cast<double>(counts.chartChanges) / fits;
    const cv::Mat cvF = PeerFundamental(v);
    // Null values mean that no model was found: the agreement is then 0, and truthRms becomes -1,
    // which no real RMS distance can be.
    state.counters["jaccard"] = F.values ? Jaccard(EpipolarInliers(v, F.values, kEpipolarThreshold),
                                                   EpipolarInliers(v, cvF.ptr<double>(), kEpipolarThreshold))
                                         : 0.0;
    state.counters["truthRms"] = F.values ? TruthRms(v, F.values) : -1.0;
    mthMatFree(&F);
}
BENCHMARK(BM_FundamentalMEstimator)->Unit(benchmark::kMicrosecond);

void BM_CvFindFundamentalUsacAccurate(benchmark::State& state) {
    const TwoViews& v = RobustViews();
    cv::Mat F;
    for (auto _ : state) {
        F = PeerFundamental(v);
        benchmark::DoNotOptimize(F);
    }
    // findFundamentalMat returns an empty matrix when it fails, so the row count is checked before
    // the elements are read.
    state.counters["truthRms"] = F.rows == 3 ? TruthRms(v, F.ptr<double>()) : -1.0;
}
BENCHMARK(BM_CvFindFundamentalUsacAccurate)->Unit(benchmark::kMicrosecond);

// Both sets are made on the first call, whichever is asked for; every n other than 7 gets the 100
// pairs. The benchmarks call this before their loops, so the construction is not timed.
const TwoViews& ViewsOf(int n) {
    static const TwoViews seven = MakeTwoViews(7, 0.0, false);
    static const TwoViews many = MakeTwoViews(100, 1e-3, false);
    return n == 7 ? seven : many;
}

void BM_FundamentalCandidates(benchmark::State& state) {
    const TwoViews& v = ViewsOf(static_cast<int>(state.range(0)));
    const int n = static_cast<int>(v.x1.size());
    for (auto _ : state) {
        mthMatrix* candidates = nullptr;
        const int count = fundEstimateCandidates(v.x1.data(), v.x2.data(), n, nullptr, 0, &candidates);
        for (int c = 0; c < count; ++c) {
            // The caller owns both the matrices and the array that holds them: each matrix is
            // released first, then the array itself. This is part of the timed work.
            mthMatFree(&candidates[c]);
        }
        std::free(candidates);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_FundamentalCandidates)->Arg(7)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_CvFindFundamentalLinear(benchmark::State& state) {
    const TwoViews& v = ViewsOf(static_cast<int>(state.range(0)));
    // FM_7POINT works on exactly seven pairs and can return up to three solutions stacked in one
    // matrix, like the candidate list on our side.
    const int method = state.range(0) == 7 ? cv::FM_7POINT : cv::FM_8POINT;
    for (auto _ : state) {
        cv::Mat F = cv::findFundamentalMat(v.cv1, v.cv2, method);
        benchmark::DoNotOptimize(F);
    }
}
BENCHMARK(BM_CvFindFundamentalLinear)->Arg(7)->Arg(100)->Unit(benchmark::kMicrosecond);

// Our benchmark comes first, its peer second. The strings must equal the names the library
// reports, including the "/7" or "/100" it appends for each Arg.
const KilvoBenchPairRegistration kPairs[] = {
    {"BM_LocalHomography", "BM_CvFindHomographyRansac"},
    {"BM_Resection", "BM_CvSolvePnPRansacP3P"},
    {"BM_FundamentalMEstimator", "BM_CvFindFundamentalUsacAccurate"},
    {"BM_FundamentalCandidates/7", "BM_CvFindFundamentalLinear/7"},
    {"BM_FundamentalCandidates/100", "BM_CvFindFundamentalLinear/100"},
};

} // namespace
