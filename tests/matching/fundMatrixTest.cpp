/*
 * Checks the estimation, refinement and decomposition of fundamental matrices, and projective
 * reconstruction from them, against synthetic image pairs whose true geometry is known.
 * MakeTwoViews fills a TwoViews with a pose, its essential matrix and the projected pairs; tests
 * pass the pair arrays to the library and compare results with that truth, mostly through
 * Alignment because the matrix is defined only up to scale and sign. Some library calls depend on
 * process-wide state: the refinement method, the refinement state read by the residual callbacks,
 * and the iteration counters. Tests that touch it set it just before the call, and the first two
 * are put back afterwards. Captured output must be released before an ASSERT can leave the test.
 */
#include "matching/fundMatrix.h"
#include "matching/miniLeastSquares.h"
#include "matching/projReconstruction.h"
#include "matching/ztRobustModels.h"
#include "numerics/mth/mthProducts.h"
#include "numerics/mth/mthSolvers.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Two views in normalised image coordinates: P1 = [I | 0], P2 = [R | t]; E = [t]×·R.
struct TwoViews {
    // Row-major like the other 3×3 arrays here: entry (i, j) sits at 3 * i + j.
    double R[9];
    double t[3];
    double E[9];
    // Homogeneous image points with third coordinate 1; index k in x1, x2 and the k-th triple of
    // points describe the same scene point.
    std::vector<mthVector> x1;
    std::vector<mthVector> x2;
    std::vector<double> points; // 3 per pair

    // Declaring the deleted copy constructor below suppresses the implicit default one, so it has
    // to be asked for.
    TwoViews() = default;
    // The struct owns the storage of its vectors; a member-wise copy would have the destructor
    // free that storage twice.
    TwoViews(const TwoViews&) = delete;
    ~TwoViews() {
        for (mthVector& v : x1) {
            mthVectFree(&v);
        }
        for (mthVector& v : x2) {
            mthVectFree(&v);
        }
    }
    int Count() const { return static_cast<int>(x1.size()); }
};

// A rotation of 0.2 rad about (0.3, 1, 0.1), a translation mostly sideways; n points 4 to 8 units
// ahead, image noise of the given deviation; every `outlierEvery`-th second point moved off its line.
void MakeTwoViews(TwoViews& views, int n, double noise, unsigned seed, int outlierEvery = 0) {
    // The rotation formula below needs a unit axis. The length here is √1.1 ≈ 1.049, which turns
    // the axis into about (0.286, 0.953, 0.095).
    double axis[3] = {0.3, 1.0, 0.1};
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    for (double& a : axis) {
        a /= length;
    }
    const double angle = 0.2;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // Cross-product matrix of the axis: K·v equals axis × v.
    const double K[9] = {0, -axis[2], axis[1], axis[2], 0, -axis[0], -axis[1], axis[0], 0};
    // Rodrigues' formula, R = I + sin(angle)·K + (1 − cos(angle))·K², with k2 as the (i, j) entry
    // of K².
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double k2 = 0.0;
            for (int m = 0; m < 3; ++m) {
                k2 += K[3 * i + m] * K[3 * m + j];
            }
            views.R[3 * i + j] = (i == j ? 1.0 : 0.0) + s * K[3 * i + j] + (1 - c) * k2;
        }
    }
    const double t[3] = {-1.0, 0.1, 0.2};
    for (int i = 0; i < 3; ++i) {
        views.t[i] = t[i];
    }
    // Cross-product matrix of t, so tx·R gives the essential matrix. A point X of the first view
    // becomes Y = R·X + t in the second, and Y is perpendicular to t × R·X; that is why x2ᵀ·E·x1
    // vanishes for exact pairs.
    const double tx[9] = {0, -t[2], t[1], t[2], 0, -t[0], -t[1], t[0], 0};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int m = 0; m < 3; ++m) {
                sum += tx[3 * i + m] * views.R[3 * m + j];
            }
            views.E[3 * i + j] = sum;
        }
    }
    // The seed fixes the scene, but the pose above does not depend on it: scenes made here share
    // R, t and E and differ only in points, noise and outliers.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> lateral(-2.0, 2.0);
    std::uniform_real_distribution<double> depth(4.0, 8.0);
    std::normal_distribution<double> jitter(0.0, noise);
    for (int k = 0; k < n; ++k) {
        // Braced initialisers are evaluated left to right, so x, y and depth are drawn in a fixed
        // order. Adding, removing or reordering a draw changes the data behind each seed, and with
        // it the pinned results at the end.
        const double X[3] = {lateral(random), lateral(random), depth(random)};
        double Y[3];
        for (int i = 0; i < 3; ++i) {
            Y[i] = views.R[3 * i] * X[0] + views.R[3 * i + 1] * X[1] + views.R[3 * i + 2] * X[2] + t[i];
        }
        // Noise goes into the second image only; x1 stays the exact projection. With zero noise
        // nothing is drawn from jitter, so the pairs satisfy the epipolar constraint to rounding.
        const double u2 = Y[0] / Y[2] + (noise > 0 ? jitter(random) : 0.0);
        double v2 = Y[1] / Y[2] + (noise > 0 ? jitter(random) : 0.0);
        // Across the epipolar lines, which run nearly along x here.
        if (outlierEvery > 0 && k % outlierEvery == outlierEvery - 1) {
            // With outlierEvery = 10 and 40 points this hits k = 9, 19, 29 and 39. At a noise of
            // 1e-3 the shift is 30 deviations.
            v2 += 0.03;
        }
        views.x1.push_back(mthVectFromList(3, X[0] / X[2], X[1] / X[2], 1.0));
        views.x2.push_back(mthVectFromList(3, u2, v2, 1.0));
        views.points.insert(views.points.end(), X, X + 3);
    }
}

// Evaluates x2ᵀ·F·x1 for a row-major F. The value grows with the scale of F, so a fixed tolerance
// on it means something only for a matrix of known norm.
double Algebraic(const double f[9], const mthVector& x1, const mthVector& x2) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            sum += x2.values[i] * f[3 * i + j] * x1.values[j];
        }
    }
    return sum;
}

// |cos| of the angle between two 9-vectors: 1 when equal up to scale and sign.
double Alignment(const double* a, const double* b) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int e = 0; e < 9; ++e) {
        ab += a[e] * b[e];
        aa += a[e] * a[e];
        bb += b[e] * b[e];
    }
    // The absolute value drops the sign and the division drops both scales. An all-zero input
    // gives 0/0, a NaN, which the EXPECT_GT and EXPECT_NEAR checks reject.
    return std::fabs(ab) / std::sqrt(aa * bb);
}

// Total, not mean, of the squared symmetric distances, so values are comparable only over the same
// set of pairs. Outliers count in full.
double SumOfDistances(mthMatrix F, const TwoViews& views) {
    double sum = 0.0;
    for (int k = 0; k < views.Count(); ++k) {
        sum += fundSymmetricEpipolarDistance(F, views.x1[k], views.x2[k]);
    }
    return sum;
}

// Releases what the candidate estimators hand out: first the storage of each matrix, then the
// array itself, which belongs to the C heap and so needs std::free rather than delete.
void FreeCandidates(mthMatrix* candidates, int count) {
    for (int i = 0; i < count; ++i) {
        mthMatFree(&candidates[i]);
    }
    std::free(candidates);
}

// Seven pairs leave a two-dimensional family of matrices, and requiring a zero determinant turns
// it into a cubic with one to three real roots. Both entry points must therefore return one to
// three candidates.
TEST(FundamentalMatrix, SevenExactPairsGiveUnitCandidatesHoldingTheTruth) {
    TwoViews views;
    MakeTwoViews(views, 7, 0.0, 1);
    for (bool generic : {true, false}) {
        SCOPED_TRACE(generic ? "fundEstimateCandidates" : "fundSevenPoint");
        mthMatrix* candidates = nullptr;
        const int count =
            generic ? fundEstimateCandidates(views.x1.data(), views.x2.data(), 7, nullptr, 0, &candidates)
                    : fundSevenPoint(views.x1.data(), views.x2.data(), &candidates);
        // Checked fatally, because the loop and the release below index the array by this count.
        ASSERT_GE(count, 1);
        ASSERT_LE(count, 3);
        double best = 0.0;
        for (int c = 0; c < count; ++c) {
            const double* f = candidates[c].values;
            double norm = 0.0;
            for (int e = 0; e < 9; ++e) {
                norm += f[e] * f[e];
            }
            EXPECT_NEAR(norm, 1.0, 1e-12);
            for (int k = 0; k < 7; ++k) {
                // The unit norm checked above gives this absolute tolerance its meaning.
                EXPECT_NEAR(Algebraic(f, views.x1[k], views.x2[k]), 0.0, 1e-9);
            }
            // Only one candidate has to be the true matrix. The others fit the seven pairs equally
            // well but describe another geometry, so the best match is kept instead of testing
            // each one.
            best = std::max(best, Alignment(f, views.E));
        }
        EXPECT_NEAR(best, 1.0, 1e-8);
        FreeCandidates(candidates, count);
    }
}

// With more than seven noisy pairs the linear solution is unique but would generally have full
// rank. The estimator must return a single matrix that is already singular.
TEST(FundamentalMatrix, NoisyPairsGiveOneRankTwoCandidate) {
    TwoViews views;
    MakeTwoViews(views, 40, 1e-3, 2);
    mthMatrix* candidates = nullptr;
    ASSERT_EQ(fundEstimateCandidates(views.x1.data(), views.x2.data(), 40, nullptr, 0, &candidates), 1);
    mthVector s = MTH_VECT_NIL;
    // Only the singular values are wanted, so neither set of singular vectors is requested. A
    // third value below 1e-12 shows that the matrix has rank two to rounding, although the data
    // are noisy.
    ASSERT_EQ(mthSVD(MTH_SVD_NONE, MTH_SVD_NONE, candidates[0], &s, nullptr, nullptr), 0);
    EXPECT_LT(s.values[2], 1e-12);
    EXPECT_GT(Alignment(candidates[0].values, views.E), 0.99);
    mthVectFree(&s);
    FreeCandidates(candidates, 1);
}

TEST(FundamentalMatrix, DegenerateOrBrokenPairsGiveNoCandidate) {
    TwoViews views;
    MakeTwoViews(views, 12, 0.0, 3);
    // Twelve copies of one pair supply a single independent equation, however many are passed. The
    // copies are not freed here because the views own the original storage.
    std::vector<mthVector> same1(12, views.x1[0]);
    std::vector<mthVector> same2(12, views.x2[0]);
    mthMatrix* candidates = nullptr;
    EXPECT_EQ(fundEstimateCandidates(same1.data(), same2.data(), 12, nullptr, 0, &candidates), 0);
    // A failed estimate must leave the caller's pointer null, so there is nothing to release after
    // it.
    EXPECT_EQ(candidates, nullptr);
    // Six is one short of the minimum of seven.
    EXPECT_EQ(fundEstimateCandidates(views.x1.data(), views.x2.data(), 6, nullptr, 0, &candidates), 0);
    // Index 4 lies among the first seven pairs, so the seven-point solver, which takes no count,
    // meets the NaN as well as the general estimator.
    views.x2[4].values[0] = NAN;
    EXPECT_EQ(fundEstimateCandidates(views.x1.data(), views.x2.data(), 12, nullptr, 0, &candidates), 0);
    EXPECT_EQ(fundSevenPoint(views.x1.data(), views.x2.data(), &candidates), 0);
}

TEST(FundamentalMatrix, CubicAndQuadraticRoots) {
    struct Case {
        const char* name;
        double a, b, c, d;
        std::vector<double> roots;
    };
    // Roots are compared position by position, so the order is part of the expectation and it is
    // not simply sorted: 2(x−1)(x−2)(x−3) gives 3, 2, 1, while (x+2)(x−1)² gives the simple root
    // −2 before the double root 1. A repeated root is reported once.
    const Case cases[] = {
        {"three roots (D < 0)", 2, -12, 22, -12, {3, 2, 1}},
        {"one root (D > 0)", 1, 0, 0, -8, {2}},
        {"one root with R − √D < 0", 1, 0, 1, 10, {-2}},
        {"double root (D = 0, R ≠ 0)", 1, 0, -3, 2, {-2, 1}},
        {"triple root (D = 0, R = 0)", 1, -3, 3, -1, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double roots[3];
        // The count must match before the loop reads the array, whose remaining slots may be
        // uninitialised.
        ASSERT_EQ(fundSolveCubic(c.a, c.b, c.c, c.d, roots), static_cast<int>(c.roots.size()));
        for (std::size_t i = 0; i < c.roots.size(); ++i) {
            EXPECT_NEAR(roots[i], c.roots[i], 1e-9);
        }
    }
    double roots[2];
    // x² + 1 has no real root and (x−1)² reports its double root once. 2x² − 2x − 4 has
    // discriminant 36, whose root 6 is exact, so (2 ± 6)/4 can be compared with 2 and −1 without a
    // tolerance; the larger comes first.
    EXPECT_EQ(fundSolveQuadratic(1, 0, 1, roots), 0);
    ASSERT_EQ(fundSolveQuadratic(1, -2, 1, roots), 1);
    EXPECT_EQ(roots[0], 1.0);
    ASSERT_EQ(fundSolveQuadratic(2, -2, -4, roots), 2);
    EXPECT_EQ(roots[0], 2.0);
    EXPECT_EQ(roots[1], -1.0);
}

// Checks that the four coefficients, highest power first, are those of det((1−α)·a + α·b). Note
// the argument order: b is passed first, yet α = 0 selects a. There the polynomial is its constant
// term, det(a) = 25; at α = 1 the coefficients sum to det(b) = 3.
TEST(FundamentalMatrix, SevenPointCubicIsTheDeterminant) {
    double a[9] = {1, 2, 0, 0, 1, 3, 4, 0, 1};
    double b[9] = {0, 1, 1, 2, 0, 1, 1, 1, 0};
    double coefficients[4];
    fundSevenPointCubic(mthMatInit(b, 3, 3), mthMatInit(a, 3, 3), coefficients);
    // Two cubics that agree at four different points are the same cubic, so four samples are
    // enough.
    for (double alpha : {-1.5, 0.0, 0.3, 2.0}) {
        double m[9];
        for (int e = 0; e < 9; ++e) {
            m[e] = (1 - alpha) * a[e] + alpha * b[e];
        }
        const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                           m[2] * (m[3] * m[7] - m[4] * m[6]);
        // Horner evaluation, with coefficients[0] belonging to α³.
        const double value =
            ((coefficients[0] * alpha + coefficients[1]) * alpha + coefficients[2]) * alpha + coefficients[3];
        EXPECT_NEAR(value, det, 1e-12);
    }
}

TEST(FundamentalMatrix, ResidualsAgreeAndIgnoreScale) {
    TwoViews views;
    MakeTwoViews(views, 5, 0.01, 4);
    double f[9];
    double scaled[9];
    for (int e = 0; e < 9; ++e) {
        f[e] = views.E[e];
        // A negative factor tests both freedoms of a fundamental matrix at once, its scale and its
        // sign.
        scaled[e] = -7.5 * views.E[e];
    }
    const mthMatrix F = mthMatInit(f, 3, 3);
    const mthMatrix G = mthMatInit(scaled, 3, 3);
    for (int k = 0; k < 5; ++k) {
        const mthVector& x1 = views.x1[k];
        const mthVector& x2 = views.x2[k];
        const double r = fundSymmetricEpipolarResidual(F, x1, x2);
        // The distance is the square of the residual, so it needs no absolute value under the
        // negated matrix. The two measures below may change sign with the matrix and are compared
        // by magnitude.
        EXPECT_NEAR(fundSymmetricEpipolarDistance(F, x1, x2), r * r, 1e-15);
        EXPECT_NEAR(fundSymmetricEpipolarDistance(G, x1, x2), r * r, 1e-15);
        EXPECT_NEAR(std::fabs(fundGradientWeightedResidual(G, x1, x2)),
                    std::fabs(fundGradientWeightedResidual(F, x1, x2)), 1e-15);
        EXPECT_NEAR(std::fabs(fundEpipolarLineDistance(G, x1, x2)),
                    std::fabs(fundEpipolarLineDistance(F, x1, x2)), 1e-15);
    }
    // The transposed flag is honoured: Fᵀ with the flag is F.
    double ft[9];
    // Stores Fᵀ, which the flag set below turns back into F for code that honours it.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            ft[3 * j + i] = f[3 * i + j];
        }
    }
    mthMatrix T = mthMatInit(ft, 3, 3);
    mthMatFlagTranspose(&T);
    // Exact equality is intended: both calls work on the same nine numbers, only stored in a
    // different order.
    EXPECT_EQ(fundSymmetricEpipolarDistance(T, views.x1[0], views.x2[0]),
              fundSymmetricEpipolarDistance(F, views.x1[0], views.x2[0]));
}

// A fundamental matrix has seven degrees of freedom: nine entries less the scale and the zero
// determinant. The code names the chosen parametrisation and belongs with the parameters; neither
// rebuilds the matrix alone.
TEST(FundamentalMatrix, ParametrisationRebuildsF) {
    TwoViews views;
    MakeTwoViews(views, 3, 0.0, 5);
    double f[9];
    for (int e = 0; e < 9; ++e) {
        f[e] = views.E[e];
    }
    mthMatrix F = mthMatInit(f, 3, 3);
    // The matrix works directly on f, so this scales f itself. The entry-by-entry comparison below
    // relies on f being at unit norm.
    ASSERT_EQ(fundMatrixNorm(F), 1);
    double parameters[7];
    const int code = fundChooseParametrisation(F, parameters);
    // The code has to fit in the low byte; no higher bit may be set.
    EXPECT_EQ(code & ~0xFF, 0);
    mthMatrix rebuilt = fundMatrixFromParameters(code, parameters);
    EXPECT_NEAR(Alignment(rebuilt.values, f), 1.0, 1e-12);
    // Rebuilding may return the negated matrix. The first two entries decide the sign, after which
    // the entries must agree in magnitude too, which Alignment alone would not notice.
    double sign = rebuilt.values[0] * f[0] + rebuilt.values[1] * f[1] > 0 ? 1.0 : -1.0;
    for (int e = 0; e < 9; ++e) {
        EXPECT_NEAR(sign * rebuilt.values[e], f[e], 1e-10);
    }
    mthMatFree(&rebuilt);

    double zero[9] = {};
    // A zero matrix has no direction to scale to. The call must report 0 and leave the entries
    // alone; a division by the zero norm would show up below as NaN.
    EXPECT_EQ(fundMatrixNorm(mthMatInit(zero, 3, 3)), 0);
    for (double v : zero) {
        EXPECT_EQ(v, 0.0);
    }
}

// Compares the hand-derived derivatives with central differences of the residual functions, column
// by column, near the true matrix.
TEST(FundamentalMatrix, AnalyticJacobiansMatchFiniteDifferences) {
    TwoViews views;
    MakeTwoViews(views, 10, 0.01, 6);
    double f[9];
    for (int e = 0; e < 9; ++e) {
        f[e] = views.E[e];
    }
    double parameters[7];
    const int code = fundChooseParametrisation(mthMatInit(f, 3, 3), parameters);
    // The callbacks receive only sizes, parameters and an output array; the pairs and the
    // parametrisation code reach them through this shared state, which must be set before they are
    // called.
    CztFundRefinementState& state = fundRefinementState();
    // Put back at the end, because the state assigned next points into views, which is destroyed
    // with this test.
    const CztFundRefinementState saved = state;
    state = {views.x1.data(), views.x2.data(), 10, code};
    struct Case {
        const char* name;
        miniObjective residuals;
        miniJacobian jacobian;
    };
    const Case cases[] = {{"symmetric", fundResidualsSymmetric, fundJacobianSymmetric},
                          {"gradient weighted", fundResidualsGradientWeighted, fundJacobianGradientWeighted}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ten residuals by seven parameters, stored by columns: the derivative of residual i by
        // parameter j is at i + 10 * j.
        double jac[70];
        c.jacobian(10, 7, parameters, jac);
        for (int j = 0; j < 7; ++j) {
            // The step follows the parameter's size but never drops below 1e-6, so a parameter
            // near zero still gets a usable difference.
            const double h = 1e-6 * std::max(1.0, std::fabs(parameters[j]));
            double plus[7];
            double minus[7];
            for (int k = 0; k < 7; ++k) {
                plus[k] = minus[k] = parameters[k];
            }
            plus[j] += h;
            minus[j] -= h;
            double fp[10];
            double fm[10];
            c.residuals(10, 7, plus, fp);
            c.residuals(10, 7, minus, fm);
            for (int i = 0; i < 10; ++i) {
                // Taking the difference on both sides cancels the first-order error of the step,
                // leaving one of order h².
                const double numeric = (fp[i] - fm[i]) / (2 * h);
                EXPECT_NEAR(jac[i + 10 * j], numeric, 1e-6 * std::max(1.0, std::fabs(numeric)))
                    << i << "," << j;
            }
        }
    }
    state = saved;
}

// The truth perturbed: a start that every method should improve on.
mthMatrix PerturbedStart(const TwoViews& views) {
    // The result is neither unit length nor, in general, of rank two. It is fixed rather than
    // random, with each entry moved by at most 0.02, and the caller has to free it.
    mthMatrix F = mthMatAlloc(3, 3, 0);
    for (int e = 0; e < 9; ++e) {
        F.values[e] = views.E[e] + 0.02 * std::sin(3.0 * e + 1.0);
    }
    return F;
}

TEST(FundamentalMatrix, EveryRefinementLowersTheSymmetricDistance) {
    TwoViews views;
    MakeTwoViews(views, 20, 1e-3, 7);
    struct Case {
        const char* name;
        int method;
    };
    const Case cases[] = {
        {"least squares", 1}, {"M-estimator", 2}, {"reprojection", 3}, {"gradient weighted", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mthMatrix F = PerturbedStart(views);
        const double before = SumOfDistances(F, views);
        // An impossible value, so that a method that succeeds without writing the deviation fails
        // the check for a positive one.
        double rms = -1.0;
        testing::internal::CaptureStdout();
        int ok = 0;
        switch (c.method) {
        case 1:
            // projFMinDists chooses its minimiser by this process-wide setting; the other three
            // methods are called directly.
            fundSetRefinementMethod(1);
            ok = projFMinDists(views.x1.data(), views.x2.data(), 20, nullptr, 0, &F, nullptr, &rms);
            break;
        case 2:
            ok = fundRefineMEstimator(views.x1.data(), views.x2.data(), 20, nullptr, 0, &F, nullptr, &rms, 5,
                                      MINI_WEIGHT_HUBER, nullptr);
            break;
        case 3:
            ok = fundRefineReprojection(views.x1.data(), views.x2.data(), 20, nullptr, 0, &F, nullptr, &rms);
            break;
        default:
            ok = fundRefineGradientWeighted(views.x1.data(), views.x2.data(), 20, nullptr, 0, &F, nullptr,
                                            &rms);
            break;
        }
        // Ends the capture before the first ASSERT. A failed ASSERT returns at once, and a capture
        // left open would swallow later output and clash with the next CaptureStdout.
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(ok, 1);
        const double after = SumOfDistances(F, views);
        // The start is far from the data compared with the 1e-3 noise, so a working method removes
        // at least nine tenths of the total.
        EXPECT_LT(after, 0.1 * before);
        EXPECT_GT(Alignment(F.values, views.E), 0.999);
        EXPECT_GT(rms, 0.0);
        EXPECT_LT(rms, 0.01);
        mthMatFree(&F);
    }
    fundSetRefinementMethod(1);
}

TEST(FundamentalMatrix, EstimatesWithCovarianceAndOutliers) {
    TwoViews views;
    MakeTwoViews(views, 40, 1e-3, 8, 10);
    mthMatrix nls = MTH_MAT_NIL;
    mthMatrix covariance = MTH_MAT_NIL;
    // Plain least squares comes first as the reference: the four shifted pairs among the forty
    // pull on its result in full.
    ASSERT_EQ(fundEstimateNLS(views.x1.data(), views.x2.data(), 40, nullptr, 0, &nls, &covariance, nullptr),
              1);
    ASSERT_NE(covariance.values, nullptr);
    // The covariance lives in the tangent space of the unit sphere: orthogonal to F itself.
    for (int a = 0; a < 9; ++a) {
        double sum = 0.0;
        for (int b = 0; b < 9; ++b) {
            // Row a of the covariance times F has to vanish; the line below checks symmetry in the
            // same pass.
            sum += covariance.values[9 * a + b] * nls.values[b];
            EXPECT_NEAR(covariance.values[9 * a + b], covariance.values[9 * b + a], 1e-12);
        }
        EXPECT_NEAR(sum, 0.0, 1e-9);
        // Diagonal entry of the 9×9 matrix, a variance: for a = 4 the index is 40 = 9 * 4 + 4.
        EXPECT_GE(covariance.values[10 * a], 0.0);
    }

    mthMatrix robust = MTH_MAT_NIL;
    double sigma = 0.0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(fundEstimateMEstimator(views.x1.data(), views.x2.data(), 40, nullptr, 0, &robust, nullptr,
                                     nullptr, 50, MINI_WEIGHT_TUKEY, &sigma),
              1);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(sigma, 0.0);
    // Tukey's function gives zero weight to pairs beyond its cutoff, so the outliers stop pulling
    // and the robust answer must come closer to the truth than the plain one.
    EXPECT_GT(Alignment(robust.values, views.E), Alignment(nls.values, views.E));
    EXPECT_GT(Alignment(robust.values, views.E), 0.9998);

    // The answer is the estimator's own minimum, not where a budget ran out: started from the
    // truth, the same reweightings end on the same F and deviation.
    mthMatrix fromTruth = mthMatFromCArray(views.E, 3, 3);
    double sigmaFromTruth = 0.0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(fundRefineMEstimator(views.x1.data(), views.x2.data(), 40, nullptr, 0, &fromTruth, nullptr,
                                   nullptr, 50, MINI_WEIGHT_TUKEY, &sigmaFromTruth),
              1);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(Alignment(robust.values, fromTruth.values), 1.0 - 1e-12);
    EXPECT_NEAR(sigmaFromTruth, sigma, 1e-6 * sigma);
    // The argument list is variadic and ends at the null pointer; without it the call could not
    // tell where the matrices stop.
    mthFreeAll(mthMatFree, &nls, &covariance, &robust, &fromTruth, nullptr);
}

// Camera motion along the image's x axis puts the first epipole near infinity. The linear start
// has it far off on the other side, so the refinement's path crosses the edge of the start's
// parametrisation (the epipole's third coordinate as divisor); it must change parametrisation on
// the way and converge in a handful of iterations instead of creeping toward the edge until the
// evaluation budget (800) is spent.
TEST(FundamentalMatrix, RefinementCrossesTheEdgeOfItsParametrisation) {
    const double c = std::cos(0.2);
    const double s = std::sin(0.2);
    // A rotation of 0.2 rad about the y axis, written out directly instead of being built from an
    // axis as in MakeTwoViews.
    const double R[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    const double t[3] = {-1.0, 0.1, 0.2};
    std::mt19937 random(8);
    std::uniform_real_distribution<double> lateral(-2.0, 2.0);
    std::uniform_real_distribution<double> depth(4.0, 8.0);
    std::normal_distribution<double> jitter(0.0, 1e-3);
    TwoViews views;
    const double tx[9] = {0, -t[2], t[1], t[2], 0, -t[0], -t[1], t[0], 0};
    // One index runs over the nine entries: i / 3 is the row and i % 3 the column, so i = 5 is row
    // 1, column 2.
    for (int i = 0; i < 9; ++i) {
        views.E[i] = 0.0;
        for (int k = 0; k < 3; ++k) {
            views.E[i] += tx[3 * (i / 3) + k] * R[3 * k + i % 3];
        }
    }
    const int n = 200;
    for (int k = 0; k < n; ++k) {
        const double X[3] = {lateral(random), lateral(random), depth(random)};
        double Y[3];
        for (int i = 0; i < 3; ++i) {
            Y[i] = R[3 * i] * X[0] + R[3 * i + 1] * X[1] + R[3 * i + 2] * X[2] + t[i];
        }
        // Unlike MakeTwoViews, both images get noise here. The separate statements keep the order
        // of the four draws fixed.
        const double u1 = X[0] / X[2] + jitter(random);
        const double v1 = X[1] / X[2] + jitter(random);
        const double u2 = Y[0] / Y[2] + jitter(random);
        // Every tenth pair, 20 of the 200, is moved off its epipolar line.
        const double v2 = Y[1] / Y[2] + jitter(random) + (k % 10 == 9 ? 0.03 : 0.0);
        views.x1.push_back(mthVectFromList(3, u1, v1, 1.0));
        views.x2.push_back(mthVectFromList(3, u2, v2, 1.0));
    }
    mthMatrix answers[2] = {MTH_MAT_NIL, MTH_MAT_NIL};
    double sigmas[2] = {};
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r == 0 ? "linear start" : "true start");
        mthMatrix& F = answers[r];
        if (r == 1) {
            // The second run only refines, so it needs a starting matrix; the first begins with an
            // empty one that the estimator fills from its own linear start.
            F = mthMatFromCArray(views.E, 3, 3);
        }
        // The counters accumulate across calls, so they are cleared to make the checks below speak
        // of this run only.
        miniCounts() = {};
        testing::internal::CaptureStdout();
        const int ok = r == 0 ? fundEstimateMEstimator(views.x1.data(), views.x2.data(), n, nullptr, 0, &F,
                                                       nullptr, nullptr, 10, MINI_WEIGHT_TUKEY, &sigmas[r])
                              : fundRefineMEstimator(views.x1.data(), views.x2.data(), n, nullptr, 0, &F,
                                                     nullptr, nullptr, 10, MINI_WEIGHT_TUKEY, &sigmas[r]);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(ok, 1);
        const CztMiniCounts counts = miniCounts();
        if (r == 0) {
            // Only the linear start is required to change parametrisation; nothing is asked of the
            // run that begins at the truth.
            EXPECT_GE(counts.chartChanges, 1);
        }
        EXPECT_LT(counts.jacobians, 100);
        // The outliers (a tenth of the pairs, 30 deviations off) lie beyond Tukey's reach.
        EXPECT_LT(sigmas[r], 3e-3);
        EXPECT_GT(Alignment(F.values, views.E), 0.9999);
    }
    // Agreement this close shows that both runs reached the same minimum, rather than each
    // stopping somewhere acceptable.
    EXPECT_GT(Alignment(answers[0].values, answers[1].values), 1.0 - 1e-12);
    EXPECT_NEAR(sigmas[0], sigmas[1], 1e-6 * sigmas[1]);
    mthFreeAll(mthMatFree, &answers[0], &answers[1], nullptr);
}

TEST(FundamentalMatrix, BrokenContractsFailWithFUnchanged) {
    TwoViews views;
    MakeTwoViews(views, 12, 1e-3, 9);
    mthMatrix F = PerturbedStart(views);
    // The address and the first value are both kept: a rejected call may neither replace the
    // matrix's storage nor write into it.
    double* storage = F.values;
    const double first = F.values[0];

    // A method number with no minimiser behind it: the call must return 0 and name the number on
    // stderr.
    fundSetRefinementMethod(5);
    testing::internal::CaptureStderr();
    EXPECT_EQ(projFMinDists(views.x1.data(), views.x2.data(), 12, nullptr, 0, &F, nullptr, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kilvo.matching: fundMinParamsRefine: Function `5' not recognized. Please check.\n");
    fundSetRefinementMethod(1);

    // Six names no weight function and has to be refused before the matrix is touched.
    testing::internal::CaptureStderr();
    EXPECT_EQ(fundRefineMEstimator(views.x1.data(), views.x2.data(), 12, nullptr, 0, &F, nullptr, nullptr, 5,
                                   6, nullptr),
              0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kilvo.matching: Error: Weight function 6 does not exist.\n");

    // Six pairs cannot determine seven parameters. This message is looked for on stdout, whereas
    // the two above are expected on stderr.
    testing::internal::CaptureStdout();
    EXPECT_EQ(fundRefineMEstimator(views.x1.data(), views.x2.data(), 6, nullptr, 0, &F, nullptr, nullptr, 5,
                                   MINI_WEIGHT_TUKEY, nullptr),
              0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: Two few data (6 < Nbr of Param 7)!"),
              std::string::npos);
    EXPECT_EQ(F.values, storage);
    EXPECT_EQ(F.values[0], first);

    // Zero iterations is not an error: the call warns, falls back to ordinary least squares and
    // returns 1. It may therefore change F, so it has to stay after the checks that F is
    // untouched.
    testing::internal::CaptureStdout();
    EXPECT_EQ(fundRefineMEstimator(views.x1.data(), views.x2.data(), 12, nullptr, 0, &F, nullptr, nullptr, 0,
                                   MINI_WEIGHT_TUKEY, nullptr),
              1);
    EXPECT_NE(
        testing::internal::GetCapturedStdout().find("Warning: maxIter <= 0, the standard NLS is used.\n"),
        std::string::npos);
    mthMatFree(&F);
}

TEST(FundamentalMatrix, FromProjectionMatricesAndEpipoles) {
    double p1[12] = {800, 0, 320, 10, 0, 780, 240, -5, 0, 0, 1, 0.5};
    double p2[12] = {700, 30, 300, -400, -20, 760, 250, 30, 0.1, 0.05, 1, 1.0};
    const mthMatrix P1 = mthMatInit(p1, 3, 4);
    const mthMatrix P2 = mthMatInit(p2, 3, 4);
    mthMatrix F = fundFromProjectionMatricesAlloc(P1, P2);
    ASSERT_NE(F.values, nullptr);
    // Homogeneous scene points with positive depth in both cameras, so the divisions below are
    // well defined. The first maps to (3060, 3780, 10.2) in the second camera, that is to the
    // image point (300, 370.6).
    const double points[3][4] = {{1, 2, 9, 1}, {-3, 1, 15, 1}, {0.5, -2, 6, 1}};
    for (const auto& X : points) {
        double a[3];
        double b[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = b[i] = 0.0;
            for (int j = 0; j < 4; ++j) {
                a[i] += p1[4 * i + j] * X[j];
                b[i] += p2[4 * i + j] * X[j];
            }
        }
        mthVector x1 = mthVectFromList(3, a[0] / a[2], a[1] / a[2], 1.0);
        mthVector x2 = mthVectFromList(3, b[0] / b[2], b[1] / b[2], 1.0);
        // Both image points come from one scene point, so the point in one image must lie on the
        // epipolar line of the other.
        EXPECT_NEAR(fundEpipolarLineDistance(F, x1, x2), 0.0, 1e-8);
        mthVectFree(&x1);
        mthVectFree(&x2);
    }
    mthVector e1 = MTH_VECT_NIL;
    mthVector e2 = MTH_VECT_NIL;
    // The epipoles are the null vectors of F: F·e1 = 0 and e2ᵀ·F = 0, which the loop below checks
    // entry by entry.
    fundEpipoles(F, &e1, &e2);
    mthVector c1 = MTH_VECT_NIL;
    mthVector c2 = MTH_VECT_NIL;
    // A second route to the same vectors. The rows of a rank-two F are all perpendicular to e1, so
    // the cross product of two independent rows points along it.
    fundEpipolesByCrossProducts(F, &c1, &c2);
    for (int i = 0; i < 3; ++i) {
        double fe = 0.0;
        double ef = 0.0;
        for (int j = 0; j < 3; ++j) {
            fe += F.values[3 * i + j] * e1.values[j];
            ef += e2.values[j] * F.values[3 * j + i];
        }
        EXPECT_NEAR(fe, 0.0, 1e-9);
        EXPECT_NEAR(ef, 0.0, 1e-9);
    }
    // The two routes may scale the vector differently, so directions are compared. Alignment reads
    // nine values, hence the padding with zeros, which add nothing to its sums.
    EXPECT_NEAR(
        Alignment((std::vector<double>{e1.values[0], e1.values[1], e1.values[2], 0, 0, 0, 0, 0, 0}).data(),
                  (std::vector<double>{c1.values[0], c1.values[1], c1.values[2], 0, 0, 0, 0, 0, 0}).data()),
        1.0, 1e-9);
    mthFreeAll(mthVectFree, &e1, &e2, &c1, &c2, nullptr);
    mthMatFree(&F);
}

// An essential matrix fits two rotations and a translation known only up to sign and length. The
// test asks that one of the two rotations be the true one, without saying which.
TEST(FundamentalMatrix, EssentialDecompositionHoldsTheTrueRotation) {
    TwoViews views;
    MakeTwoViews(views, 1, 0.0, 10);
    double e[9];
    for (int i = 0; i < 9; ++i) {
        e[i] = views.E[i];
    }
    mthMatrix Ra = mthMatAlloc(3, 3, 0);
    mthMatrix Rb = mthMatAlloc(3, 3, 0);
    double t[3];
    ASSERT_EQ(fundEssentialToRotations(mthMatInit(e, 3, 3), Ra, Rb, t), 0);
    // Largest difference in a single entry, so the bound below holds for all nine entries at once.
    auto distance = [&](const mthMatrix& R) {
        double d = 0.0;
        for (int k = 0; k < 9; ++k) {
            d = std::max(d, std::fabs(R.values[k] - views.R[k]));
        }
        return d;
    };
    EXPECT_LT(std::min(distance(Ra), distance(Rb)), 1e-9);
    // A determinant of +1 marks a rotation and −1 a reflection, which would also be orthogonal.
    // This covers the candidate that is not the true rotation as well.
    EXPECT_GT(mthMatDeterminant(Ra), 0.0);
    EXPECT_GT(mthMatDeterminant(Rb), 0.0);
    const double tLength =
        std::sqrt(views.t[0] * views.t[0] + views.t[1] * views.t[1] + views.t[2] * views.t[2]);
    // The product divided by the true length, √1.05, reaches 1 when t is a unit vector along the
    // true translation; the absolute value allows the opposite sign.
    EXPECT_NEAR(std::fabs(t[0] * views.t[0] + t[1] * views.t[1] + t[2] * views.t[2]) / tLength, 1.0, 1e-9);
    mthFreeAll(mthMatFree, &Ra, &Rb, nullptr);
}

TEST(ProjectiveReconstruction, CamerasFromFTriangulateExactPairs) {
    TwoViews views;
    MakeTwoViews(views, 6, 0.0, 11);
    double e[9];
    for (int i = 0; i < 9; ++i) {
        e[i] = views.E[i];
    }
    const mthMatrix F = mthMatInit(e, 3, 3);
    mthMatrix P1 = MTH_MAT_NIL;
    mthMatrix P2 = MTH_MAT_NIL;
    testing::internal::CaptureStdout();
    // Zero means success here, unlike the estimators above, which return 1.
    ASSERT_EQ(projCamerasFromFundamental(F, &P1, &P2), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("mij="), std::string::npos);
    mthVector e2 = MTH_VECT_NIL;
    fundEpipoles(F, nullptr, &e2);
    for (int i = 0; i < 3; ++i) {
        // The first camera must be exactly [I | 0], and the last column of the second must be the
        // second epipole, copied without rounding.
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(mthMatElt(P1, i, j), i == j ? 1.0 : 0.0);
        }
        EXPECT_EQ(mthMatElt(P2, i, 3), e2.values[i]);
    }
    // The cameras reproduce F.
    mthMatrix back = fundFromProjectionMatricesAlloc(P1, P2);
    // The way back is compared only up to scale, since cameras fix F no further.
    EXPECT_NEAR(Alignment(back.values, e), 1.0, 1e-9);
    mthVector X = MTH_VECT_NIL;
    for (int k = 0; k < 6; ++k) {
        double residuals[4];
        // These cameras match the scene only up to a projective transformation, so X cannot be
        // compared with the true points; the remaining error of the exact pairs is checked
        // instead.
        EXPECT_LT(projReconsIterative(P1, P2, views.x1[k], views.x2[k], 5, &X, residuals), 1e-20);
    }
    mthFreeAll(mthMatFree, &P1, &P2, &back, nullptr);
    mthFreeAll(mthVectFree, &e2, &X, nullptr);
}

TEST(ProjectiveReconstruction, IterativeTriangulationCases) {
    TwoViews views;
    MakeTwoViews(views, 1, 0.0, 12);
    // Here the cameras are the true [I | 0] and [R | t], so the triangulated point must agree with
    // the scene point itself and not just reproduce the images.
    double p1[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    double p2[12];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            p2[4 * i + j] = views.R[3 * i + j];
        }
        p2[4 * i + 3] = views.t[i];
    }
    const mthMatrix P1 = mthMatInit(p1, 3, 4);
    const mthMatrix P2 = mthMatInit(p2, 3, 4);
    mthVector X = MTH_VECT_NIL;
    EXPECT_LT(projReconsIterative(P1, P2, views.x1[0], views.x2[0], 2, &X, nullptr), 1e-24);
    for (int i = 0; i < 3; ++i) {
        // X is homogeneous with an arbitrary scale, so it is divided by its fourth value before
        // the comparison.
        EXPECT_NEAR(X.values[i] / X.values[3], views.points[i], 1e-9);
    }
    // Another w for the same image points.
    mthVector y1 = mthVectFromList(3, 2.5 * views.x1[0].values[0], 2.5 * views.x1[0].values[1], 2.5);
    mthVector y2 = mthVectFromList(3, -3 * views.x2[0].values[0], -3 * views.x2[0].values[1], -3.0);
    mthVector Y = MTH_VECT_NIL;
    projReconsIterativePoint(P1, P2, y1, y2, 2, &Y);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(Y.values[i] / Y.values[3], X.values[i] / X.values[3], 1e-9);
    }
    testing::internal::CaptureStderr();
    // With no iteration allowed there is no estimate; infinity cannot be mistaken for a small
    // error.
    EXPECT_EQ(projReconsIterative(P1, P2, y1, y2, 0, &Y, nullptr), std::numeric_limits<double>::infinity());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kilvo.matching: projReconsIterative: `iter' should be > 0.\n");
    mthFreeAll(mthVectFree, &X, &Y, &y1, &y2, nullptr);
}

TEST(ProjectiveReconstruction, DecomposeCameraIntoIntrinsicsAndFrame) {
    // P = K·[R | −R·c] with a positive and a negated scale.
    const double K[9] = {800, 2, 320, 0, 790, 240, 0, 0, 1};
    TwoViews views;
    MakeTwoViews(views, 1, 0.0, 13);
    const double c[3] = {1.0, -2.0, 0.5};
    // A camera matrix is defined up to a factor, so the decomposition must give the same K and
    // frame for both values; the negative one also checks that the sign is recovered.
    for (double scale : {0.01, -3.0}) {
        SCOPED_TRACE(scale);
        double p[12];
        for (int i = 0; i < 3; ++i) {
            double rc = 0.0;
            for (int j = 0; j < 3; ++j) {
                double sum = 0.0;
                for (int m = 0; m < 3; ++m) {
                    sum += K[3 * i + m] * views.R[3 * m + j];
                }
                p[4 * i + j] = scale * sum;
            }
            for (int m = 0; m < 3; ++m) {
                double krc = 0.0;
                for (int j = 0; j < 3; ++j) {
                    // krc is entry m of R·c; multiplying by K outside this loop gives the entry of
                    // K·R·c needed for the last column.
                    krc += views.R[3 * m + j] * c[j];
                }
                rc += K[3 * i + m] * krc;
            }
            p[4 * i + 3] = -scale * rc;
        }
        mthMatrix Kout = MTH_MAT_NIL;
        mthMatrix T = MTH_MAT_NIL;
        ASSERT_EQ(projDecomposeCamera(mthMatInit(p, 3, 4), &Kout, &T), 0);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // The tolerance grows with the entry: 8e-7 for the 800, but 1e-9 for zeros and
                // small values.
                EXPECT_NEAR(mthMatElt(Kout, i, j), K[3 * i + j], 1e-9 * std::max(1.0, K[3 * i + j]));
                EXPECT_NEAR(mthMatElt(T, i, j), views.R[3 * i + j], 1e-12);
            }
            // The intrinsics come back with a zero fourth column and the frame as a 4×4 matrix
            // whose last column holds −R·c and ends in 1, so their product is the camera matrix
            // without its scale.
            EXPECT_EQ(mthMatElt(Kout, i, 3), 0.0);
            double rc = 0.0;
            for (int j = 0; j < 3; ++j) {
                rc += views.R[3 * i + j] * c[j];
            }
            EXPECT_NEAR(mthMatElt(T, i, 3), -rc, 1e-12);
        }
        EXPECT_EQ(mthMatElt(T, 3, 3), 1.0);
        mthFreeAll(mthMatFree, &Kout, &T, nullptr);
    }
}

// The refinements on seeded data, pinned: rewriting the callbacks for speed must not move the answer.
TEST(FundamentalMatrix, RefinedMatricesStayPinned) {
    struct Case {
        const char* name;
        int method; // 1 least squares, 2 M-estimator, 4 gradient weighted
        int pairs;
        unsigned seed;
        int outlierEvery;
        bool weighted;
        int weightFunction;
        double F[9];
        double rms;
        double sigma;
        double covarianceTrace;
    };
    // Unlike the comparisons up to scale elsewhere, these entries are pinned with their signs.
    // They depend on the scene generator too: the seed, the order of its draws and the standard
    // library's distributions all feed into them.
    const Case cases[] = {
        {"least squares",
         1,
         30,
         3u,
         0,
         false,
         0,
         {-0.017441656543162321, -0.11282431269118556, 0.085176469435930727, -0.0097979754632937181,
          0.038458019945864466, 0.7033184625504203, -0.095762396724451887, -0.6882525978868852,
          0.024849097109181095},
         0.00082147486516925448,
         0,
         0.0009546817886037116},
        {"M-estimator Tukey, outliers",
         2,
         60,
         8u,
         7,
         false,
         MINI_WEIGHT_TUKEY,
         {0.051630208485175154, 0.7138282407604184, -0.10873945929352707, -0.68401661325369079,
          -0.018900106543556693, -0.02644844263419702, 0.081514583615380692, 0.019467383530204975,
          0.00047596379328441183},
         0.014909224134106704,
         0.022257894413950905,
         0.001321838815080146},
        {"M-estimator Huber, weighted",
         2,
         40,
         11u,
         5,
         true,
         MINI_WEIGHT_HUBER,
         {0.015871512764776167, 0.096389576859434847, -0.082041961095737359, 0.020846810665318093,
          -0.044087406380326072, -0.7047521249160279, 0.092238071732781993, 0.689628478188411,
          -0.024023215430502932},
         0.0026594102197161451,
         0.0016829205809202939,
         0.01440277324907705},
        {"M-estimator Cauchy, many pairs",
         2,
         200,
         5u,
         9,
         false,
         MINI_WEIGHT_CAUCHY,
         {0.016380032209584089, 0.14241085108633011, -0.073744433398020129, -0.012533602527830668,
          -0.034985410107230663, -0.70200847552877266, 0.082957635878124644, 0.68724910086746938,
          -0.02494667833448725},
         0.010039251568529155,
         0.001183915428585729,
         0.00010711352835810323},
        {"gradient weighted",
         4,
         30,
         4u,
         0,
         true,
         0,
         {-0.017594952736148171, -0.098884753947652726, 0.087045422011397353, -0.024291919838461531,
          0.044129336922147919, 0.70361328928042088, -0.097384084901390625, -0.68894930752325234,
          0.024317743610219052},
         0.00037550578893733152,
         0,
         0.00054884177980548017},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoViews views;
        MakeTwoViews(views, c.pairs, 1e-3, c.seed, c.outlierEvery);
        std::vector<double> weights;
        for (int k = 0; k < c.pairs; ++k) {
            // Weights cycle through 0.5, 0.75 and 1.0; they are passed only when the case asks for
            // them, otherwise a null pointer is.
            weights.push_back(0.5 + 0.25 * (k % 3));
        }
        const double* w = c.weighted ? weights.data() : nullptr;
        mthMatrix F = MTH_MAT_NIL;
        mthMatrix covariance = MTH_MAT_NIL;
        double rms = 0.0;
        double sigma = 0.0;
        testing::internal::CaptureStdout();
        int ok = 0;
        if (c.method == 1) {
            ok = fundEstimateNLS(views.x1.data(), views.x2.data(), c.pairs, w, 0, &F, &covariance, &rms);
        } else if (c.method == 2) {
            ok = fundEstimateMEstimator(views.x1.data(), views.x2.data(), c.pairs, w, 0, &F, &covariance,
                                        &rms, 10, c.weightFunction, &sigma);
        } else {
            ok = fundEstimateGradientWeighted(views.x1.data(), views.x2.data(), c.pairs, w, 0, &F,
                                              &covariance, &rms);
        }
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(ok, 1);
        double trace = 0.0;
        for (int e = 0; e < 9; ++e) {
            // Sums the nine variances: 10 * e is the diagonal of the 9×9 matrix. The trace stands
            // for the whole covariance in the pinned data.
            trace += covariance.values[10 * e];
        }
        for (int e = 0; e < 9; ++e) {
            EXPECT_NEAR(F.values[e], c.F[e], 1e-12) << e;
        }
        EXPECT_NEAR(rms, c.rms, 1e-12 * c.rms);
        // Tolerances are relative. Where the expected sigma is 0 the tolerance is 0 as well, which
        // holds because the methods other than the M-estimator never receive sigma and it keeps
        // its initial value.
        EXPECT_NEAR(sigma, c.sigma, 1e-12 * c.sigma);
        EXPECT_NEAR(trace, c.covarianceTrace, 1e-9 * c.covarianceTrace);
        mthFreeAll(mthMatFree, &F, &covariance, nullptr);
    }
}

} // namespace
