/*
 * Checks the least-squares solver, the robust M-estimator and their numeric helpers with
 * GoogleTest, against problems whose answers are known or computed by a second route. Each fit
 * hands the solver a residual callback, optionally a Jacobian callback, and then inspects the
 * return code, the parameters left in x and the optional outputs. The callbacks get their data
 * from outside their arguments: the curve from a function-local static, the nested fit and the
 * direction fit from globals. Those globals, the registered weight function and the solver's
 * counters outlive a single run, so tests that depend on them set them first.
 */
#include "matching/miniLeastSquares.h"
#include "matching/ztRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// y = a·exp(b·t) + c sampled at 40 points with seeded noise.
struct Curve {
    std::vector<double> t;
    std::vector<double> y;
};

// Built on the first call and then shared, so the residuals, both Jacobians and the covariance
// check see the same noisy data. Rebuilding it would still give the same points, because the
// generator is seeded with a constant.
Curve& TheCurve() {
    static Curve curve = [] {
        Curve c;
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0.0, 0.05);
        for (int i = 0; i < 40; ++i) {
            const double t = i * 0.1;
            c.t.push_back(t);
            c.y.push_back(2.0 * std::exp(-0.7 * t) + 0.5 + noise(random));
        }
        return c;
    }();
    return curve;
}

// Residuals are model minus data, which fixes the sign of the Jacobians below. m must not exceed
// the 40 stored points, since the index is not checked.
void CurveResiduals(int m, int, const double* x, double* f) {
    const Curve& c = TheCurve();
    for (int i = 0; i < m; ++i) {
        f[i] = x[0] * std::exp(x[1] * c.t[i]) + x[2] - c.y[i];
    }
}

void CurveJacobianColumns(int m, int, const double* x, double* jac) {
    const Curve& c = TheCurve();
    for (int i = 0; i < m; ++i) {
        const double e = std::exp(x[1] * c.t[i]);
        jac[i] = e;
        // Derivative by the exponent rate b. Column layout keeps each parameter's m derivatives
        // together: with m = 40, datum 2 of this column is at index 42.
        jac[i + m] = x[0] * c.t[i] * e;
        jac[i + 2 * m] = 1.0;
    }
}

// Same derivatives as CurveJacobianColumns, but the three values of one datum lie side by side:
// datum 2 fills indices 6, 7 and 8. Passing this with the wrong layout flag would scramble the
// matrix without any size error.
void CurveJacobianRows(int m, int, const double* x, double* jac) {
    const Curve& c = TheCurve();
    for (int i = 0; i < m; ++i) {
        const double e = std::exp(x[1] * c.t[i]);
        jac[3 * i] = e;
        jac[3 * i + 1] = x[0] * c.t[i] * e;
        jac[3 * i + 2] = 1.0;
    }
}

// σ²·(JᵀJ)⁻¹ at x, by the normal equations and a 3×3 adjugate: independent of MINPACK's QR.
std::vector<double> IndependentCovariance(const double* x, int m) {
    std::vector<double> jac(3 * m);
    CurveJacobianRows(m, 3, x, jac.data());
    std::vector<double> f(m);
    CurveResiduals(m, 3, x, f.data());
    double s = 0.0;
    for (double v : f) {
        s += v * v;
    }
    // Accumulates JᵀJ row by row, so it has to start at zero. The result is symmetric, 3×3 and
    // row-major.
    double a[9] = {};
    for (int i = 0; i < m; ++i) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                a[3 * r + c] += jac[3 * i + r] * jac[3 * i + c];
            }
        }
    }
    const double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                       a[2] * (a[3] * a[7] - a[4] * a[6]);
    // The adjugate is the transposed cofactor matrix; divided by the determinant it gives the
    // inverse of JᵀJ. This needs a nonzero determinant, that is, three linearly independent
    // Jacobian columns.
    const double adj[9] = {a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
                           a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
                           a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]};
    std::vector<double> covariance(9);
    for (int e = 0; e < 9; ++e) {
        // s / (m - 3) estimates the noise variance: 40 data less three fitted parameters leave 37
        // degrees of freedom.
        covariance[e] = s / (m - 3) * adj[e] / det;
    }
    return covariance;
}

// A printer that discards its arguments. Passing it keeps the test output quiet, whereas a null
// printer selects the solver's own, as DefaultPrinterWritesTheSolution shows.
void Silent(int, int, const double*, const double*, const double*) {}

// The same fit must succeed whether the solver differences the residuals itself or receives
// derivatives in either layout. The curve is refitted from the same poor start each time, so one
// case cannot profit from another's result.
TEST(LeastSquares, FitsCurveWithCovarianceInEveryJacobianMode) {
    struct Case {
        const char* name;
        miniJacobian jacobian;
        miniJacobianLayout layout;
    };
    const Case cases[] = {{"forward differences", nullptr, miniJacobianLayout::Columns},
                          {"columns", CurveJacobianColumns, miniJacobianLayout::Columns},
                          {"rows", CurveJacobianRows, miniJacobianLayout::Rows}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double x[3] = {1.0, -0.1, 0.0};
        double covariance[9];
        double fvec[40];
        ASSERT_EQ(miniLeastSquares(40, 3, x, nullptr, fvec, covariance, CurveResiduals, c.jacobian, Silent,
                                   0.0, 0, c.layout),
                  1);
        // Evaluated at the fitted x, because the covariance depends on the point where the
        // Jacobian is taken.
        const std::vector<double> expected = IndependentCovariance(x, 40);
        // The true curve lies within a few standard deviations of the fit.
        const double truth[3] = {2.0, -0.7, 0.5};
        for (int j = 0; j < 3; ++j) {
            // Indices 0, 4 and 8 are the diagonal of the 3×3 matrix, so the square root is that
            // parameter's standard deviation.
            EXPECT_NEAR(x[j], truth[j], 4.0 * std::sqrt(covariance[4 * j])) << j;
        }
        for (int e = 0; e < 9; ++e) {
            // The relative part allows for differenced Jacobians; the small absolute part keeps
            // the bound usable for an entry close to zero.
            EXPECT_NEAR(covariance[e], expected[e], 1e-3 * std::fabs(expected[e]) + 1e-9) << e;
        }
    }
}

TEST(LeastSquares, WeightsMultiplyTheResiduals) {
    std::vector<double> weights(40, 2.0);
    double x[3] = {1.0, -0.1, 0.0};
    double fvec[40];
    ASSERT_EQ(miniLeastSquaresByColumns(40, 3, x, weights.data(), fvec, nullptr, CurveResiduals, nullptr,
                                        Silent, 0.0, 0),
              1);
    // Recomputes the residuals at the solution without weights. The returned fvec must then be
    // exactly twice as large, which shows that weights scale the residuals themselves and not
    // their squares.
    double raw[40];
    CurveResiduals(40, 3, x, raw);
    for (int i = 0; i < 40; ++i) {
        EXPECT_DOUBLE_EQ(fvec[i], 2.0 * raw[i]);
    }
}

// Two refusals: a null objective, and 2 data for 3 parameters. Both return 0 and must leave the
// caller's starting values alone.
TEST(LeastSquares, RefusesWithoutObjectiveOrWithTooFewData) {
    double x[3] = {1.0, 2.0, 3.0};
    EXPECT_EQ(
        miniLeastSquaresByColumns(40, 3, x, nullptr, nullptr, nullptr, nullptr, nullptr, Silent, 0.0, 0), 0);
    EXPECT_EQ(
        miniLeastSquaresByColumns(2, 3, x, nullptr, nullptr, nullptr, CurveResiduals, nullptr, Silent, 0, 0),
        0);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[2], 3.0);
}

// The inner run fits one parameter: the offset that best matches the outer slope's line.
double g_outerSlope = 0.0;
void InnerResiduals(int m, int, const double* x, double* f) {
    for (int i = 0; i < m; ++i) {
        f[i] = x[0] + g_outerSlope * i - (3.0 + 1.5 * i);
    }
}
// Each outer evaluation runs a complete inner fit. The slope has to be published in the global
// before that run, since InnerResiduals reads it there. For slope 0 over ten points the best
// offset is 3 + 1.5 · 4.5 = 9.75, so the first outer residual is 6.75; in general residual i is
// (slope − 1.5)(i − 4.5), which vanishes at slope 1.5.
void OuterResiduals(int m, int, const double* x, double* f) {
    g_outerSlope = x[0];
    double offset = 0.0;
    miniLeastSquaresByColumns(10, 1, &offset, nullptr, nullptr, nullptr, InnerResiduals, nullptr, Silent, 0.0,
                              0);
    for (int i = 0; i < m; ++i) {
        f[i] = offset + x[0] * i - (3.0 + 1.5 * i);
    }
}

// The inner run starts and ends while the outer one is in the middle of an evaluation. If the
// solver kept its working state in one shared place, the inner run would overwrite it and the
// outer slope would miss 1.5.
TEST(LeastSquares, RunStartedFromInsideAnotherRun) {
    double slope = 0.0;
    ASSERT_EQ(miniLeastSquaresByColumns(10, 1, &slope, nullptr, nullptr, nullptr, OuterResiduals, nullptr,
                                        Silent, 0.0, 0),
              1);
    EXPECT_NEAR(slope, 1.5, 1e-6);
}

// A line through the origin at 95°, fitted by its slope: chart 0 writes the direction (1, x), chart 1
// writes it (x, 1). From the slope 2 (63°) the nearer way to 95° runs through the vertical, the
// edge of chart 0; every third point lies well off the line (outliers for the M-estimator).
int g_lineChart = 0;

void DirectionResiduals(int m, int, const double* x, double* f) {
    const double c = std::cos(95.0 * M_PI / 180.0);
    const double s = std::sin(95.0 * M_PI / 180.0);
    for (int i = 0; i < m; ++i) {
        const double t = -2.0 + 4.0 * i / (m - 1);
        const double off = i % 3 == 0 ? 0.5 : 0.01 * std::sin(7.0 * i);
        double u = t * c - off * s;
        double v = t * s + off * c;
        // Chart 1 exchanges the coordinates, so the formula below serves both charts unchanged.
        if (g_lineChart == 1) {
            std::swap(u, v);
        }
        // Signed perpendicular distance to the line, not the vertical offset, so it stays bounded
        // as the slope grows. Replacing x by 1/x together with the swap changes at most its sign,
        // so the sum of squares is the same before and after a chart change.
        f[i] = (v - x[0] * u) / std::sqrt(1.0 + x[0] * x[0]);
    }
}

// Central differences through DirectionResiduals, so the derivative follows whichever chart is
// current. With a single parameter the row and column layouts coincide.
void DirectionJacobian(int m, int n, const double* x, double* jac) {
    const double h = 1e-7;
    std::vector<double> plus(m);
    std::vector<double> minus(m);
    const double xp = x[0] + h;
    const double xm = x[0] - h;
    DirectionResiduals(m, n, &xp, plus.data());
    DirectionResiduals(m, n, &xm, minus.data());
    for (int i = 0; i < m; ++i) {
        jac[i] = (plus[i] - minus[i]) / (2.0 * h);
    }
}

// A slope of 4 is about 76°, well before the vertical where chart 0 breaks down. After the change
// the magnitude is below 0.25, far from the new chart's edge, so the fit does not flip straight
// back.
bool DirectionNearEdge(int, const double* x) { return std::fabs(x[0]) > 4.0; }

// The parameter and the global must change together: slope 5 in chart 0 and 0.2 in chart 1 are the
// same line. Changing just one of them would make the residuals describe a different line.
void DirectionChange(int, double* x) {
    x[0] = 1.0 / x[0];
    g_lineChart = 1 - g_lineChart;
}

// Folds a direction into 0° to 180°, since a line has no sense. In chart 1, x ≈ −0.0875 gives 95°
// directly; in chart 0 the same line has slope ≈ −11.43, which gives −85° and becomes 95° after
// the fold.
double DirectionAngle(double x) {
    const double degrees = (g_lineChart == 0 ? std::atan2(x, 1.0) : std::atan2(1.0, x)) * 180.0 / M_PI;
    return degrees < 0.0 ? degrees + 180.0 : degrees;
}

TEST(LeastSquares, ChartChangedAtItsEdge) {
    constexpr CztMiniChart chart{DirectionNearEdge, DirectionChange};
    struct Case {
        const char* name;
        bool robust;
        bool withChart;
    };
    for (const Case& c : {Case{"least squares", false, true}, Case{"M-estimator", true, true},
                          Case{"least squares without a chart", false, false}}) {
        SCOPED_TRACE(c.name);
        // A preceding case may have ended in chart 1, where a start of 2 would mean 27° instead of
        // 63°. The counters are cleared below for the same reason: they are checked per case.
        g_lineChart = 0;
        double x = 2.0;
        miniCounts() = {};
        const CztMiniChart* given = c.withChart ? &chart : nullptr;
        const int ok =
            c.robust
                ? miniMEstimator(30, 1, &x, nullptr, nullptr, nullptr, DirectionResiduals, DirectionJacobian,
                                 Silent, 0.0, -1, 10, MINI_WEIGHT_TUKEY, nullptr, given)
                : miniLeastSquares(30, 1, &x, nullptr, nullptr, nullptr, DirectionResiduals,
                                   DirectionJacobian, Silent, 0.0, 0, miniJacobianLayout::Columns, given);
        ASSERT_EQ(ok, 1);
        const CztMiniCounts counts = miniCounts();
        if (c.withChart) {
            EXPECT_EQ(g_lineChart, 1);
            EXPECT_GE(counts.chartChanges, 1);
            EXPECT_LT(counts.jacobians, 30);
            // The outliers pull the plain fit off by about a degree; Tukey's weights remove them.
            EXPECT_NEAR(DirectionAngle(x), 95.0, c.robust ? 0.05 : 3.0);
        } else {
            // The path creeps toward the vertical and ends there, short of the answer.
            EXPECT_EQ(counts.chartChanges, 0);
            // In chart 0 a negative slope is folded to above 90°, so this bound says that the fit
            // is still on the starting side of the vertical.
            EXPECT_LT(DirectionAngle(x), 90.0);
        }
    }
    // Leaves the shared chart as it was initialised, for whatever runs next in this process.
    g_lineChart = 0;
}

// With a null printer the solver writes to standard output, which is captured so that its labels
// can be searched for. Just the labels are checked, not the numbers.
TEST(LeastSquares, DefaultPrinterWritesTheSolution) {
    double x[3] = {1.0, -0.1, 0.0};
    testing::internal::CaptureStdout();
    miniLeastSquaresByRows(40, 3, x, nullptr, nullptr, nullptr, CurveResiduals, CurveJacobianRows, nullptr,
                           0.0, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("*Solution: "), std::string::npos);
    EXPECT_NE(out.find(" Gradient: "), std::string::npos);
    EXPECT_NE(out.find(" Sumsq: "), std::string::npos);
}

// A line y = 1 + 2t with every fifth datum far off.
void LineResiduals(int m, int, const double* x, double* f) {
    for (int i = 0; i < m; ++i) {
        const double t = i * 0.5;
        const double y = 1.0 + 2.0 * t + (i % 5 == 0 ? 40.0 : 0.01 * std::sin(i));
        f[i] = x[0] + x[1] * t - y;
    }
}

TEST(MEstimator, DownweightsOutliersWithEveryBuiltInFunction) {
    for (int fn :
         {MINI_WEIGHT_TUKEY, MINI_WEIGHT_HUBER, MINI_WEIGHT_CAUCHY, MINI_WEIGHT_FAIR, MINI_WEIGHT_L1L2}) {
        SCOPED_TRACE(fn);
        double x[2] = {0.0, 0.0};
        double sigma = 0.0;
        ASSERT_EQ(miniMEstimator(30, 2, x, nullptr, nullptr, nullptr, LineResiduals, nullptr, Silent, 0.0, -1,
                                 20, fn, &sigma),
                  1);
        // Tukey rejects the outliers outright; the others only shrink them.
        const double tolerance = fn == MINI_WEIGHT_TUKEY ? 0.02 : 1.5;
        EXPECT_NEAR(x[0], 1.0, tolerance);
        EXPECT_NEAR(x[1], 2.0, tolerance / 3.0);
        EXPECT_TRUE(std::isfinite(sigma));
    }
}

// Two data for two parameters are already refused here, so the M-estimator needs more data than
// parameters. That message goes to standard output and the weight function messages to standard
// error, hence the flag in each case and the capture of both streams.
TEST(MEstimator, RefusesBrokenContractsWithMessageAndUnchangedX) {
    struct Case {
        int m;
        int function;
        bool onStdout;
        const char* message;
    };
    // The user function is registered globally; clearing it makes the last case meet an empty
    // registration whatever ran before.
    miniSetWeightFunction(nullptr);
    const Case cases[] = {
        {2, MINI_WEIGHT_TUKEY, true, "Error: Two few data (2 < Nbr of Param 2)!\n"},
        {30, 6, false, "kilvo.matching: Error: Weight function 6 does not exist.\n"},
        {30, 11, false, "kilvo.matching: Error: Weight function 11 does not exist.\n"},
        {30, MINI_WEIGHT_USER, false,
         "kilvo.matching: Error: User-defined weight function is not supplied.\n     Please first call "
         "\"miniSetWeightFunction\".\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        double x[2] = {7.0, 8.0};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = miniMEstimator(c.m, 2, x, nullptr, nullptr, nullptr, LineResiduals, nullptr,
                                          Silent, 0.0, -1, 10, c.function, nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(c.onStdout ? out : err, c.message);
        EXPECT_EQ(x[0], 7.0);
        EXPECT_EQ(x[1], 8.0);
    }
}

double HalfWeight(double) { return 0.5; }

// A registered function must be used when asked for, and zero iterations must count as success
// while leaving x untouched. In that second run no scale gets estimated, and sigma comes back as
// infinity.
TEST(MEstimator, UserFunctionAndZeroIterations) {
    miniSetWeightFunction(HalfWeight);
    double x[2] = {0.0, 0.0};
    ASSERT_EQ(miniMEstimator(30, 2, x, nullptr, nullptr, nullptr, LineResiduals, nullptr, Silent, 0.0, -1, 3,
                             MINI_WEIGHT_USER, nullptr),
              1);
    EXPECT_NE(x[1], 0.0);
    // Unregisters the function so that it does not carry over into later runs.
    miniSetWeightFunction(nullptr);

    double y[2] = {4.0, 5.0};
    double sigma = 0.0;
    ASSERT_EQ(miniMEstimator(30, 2, y, nullptr, nullptr, nullptr, LineResiduals, nullptr, Silent, 0.0, -1, 0,
                             MINI_WEIGHT_HUBER, &sigma),
              1);
    EXPECT_EQ(y[0], 4.0);
    EXPECT_EQ(y[1], 5.0);
    EXPECT_EQ(sigma, std::numeric_limits<double>::infinity());
}

// More than half of the residuals are exactly 0 at the start: the robust deviation is 0.
void MostlyExact(int m, int, const double* x, double* f) {
    for (int i = 0; i < m; ++i) {
        f[i] = i < 4 ? x[0] - 10.0 : x[0];
    }
}

TEST(MEstimator, ZeroRobustDeviationKeepsTheCurrentSolution) {
    double x[1] = {0.0};
    // Starts at an impossible value, so the 0 expected below shows that the estimator really wrote
    // it.
    double sigma = -1.0;
    ASSERT_EQ(miniMEstimator(12, 1, x, nullptr, nullptr, nullptr, MostlyExact, nullptr, Silent, 0.0, -1, 5,
                             MINI_WEIGHT_TUKEY, &sigma),
              1);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(sigma, 0.0);
}

// The functions return the square root of the usual weight, since they multiply residuals that are
// squared later. Tukey at half its cutoff gives 1 − 0.5² = 0.75; Huber at four times its threshold
// gives √(1/4) = 0.5; Cauchy and Fair at their own constants give 1/√2.
TEST(WeightFunctions, TableValuesAndSymmetry) {
    struct Case {
        double (*fn)(double);
        double u;
        double expected;
    };
    const Case cases[] = {
        {miniWeightTukey, 0.0, 1.0},
        {miniWeightTukey, 4.6851, 0.0},
        {miniWeightTukey, 2.34255, 0.75},
        {miniWeightHuber, 1.0, 1.0},
        {miniWeightHuber, 5.38, std::sqrt(1.345 / 5.38)},
        {miniWeightCauchy, 2.3849, 1.0 / std::sqrt(2.0)},
        {miniWeightFair, 1.3998, 1.0 / std::sqrt(2.0)},
        {miniWeightL1L2, 2.0, 1.0 / std::sqrt(std::sqrt(3.0))},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.fn(c.u), c.expected, 1e-12) << c.u;
        EXPECT_EQ(c.fn(c.u), c.fn(-c.u));
    }
}

TEST(Transpose, OutOfPlaceAndInPlace) {
    const double source[6] = {1, 2, 3, 4, 5, 6}; // 2×3
    const double expected[6] = {1, 4, 2, 5, 3, 6};
    double out[6];
    mestTranspose(source, out, 2, 3);
    double inPlace[6] = {1, 2, 3, 4, 5, 6};
    // Source and destination are the same buffer. The matrix is not square, so swapping across the
    // diagonal is not enough: the 4 moves from index 3 to 1, while the 2 that was there moves to
    // 2.
    mestTranspose(inPlace, inPlace, 2, 3);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i], expected[i]);
        EXPECT_EQ(inPlace[i], expected[i]);
    }
}

TEST(Covariance, FromTriangleMatchesTheInverse) {
    // R = [[2 1] [0 4]]: R⁻¹ = [[0.5 −0.125] [0 0.25]], R⁻¹R⁻ᵀ = [[0.265625 −0.03125] [−0.03125 0.0625]].
    const double r[4] = {2, 1, 0, 4};
    double covariance[4];
    // The factor is the sum of squares over the degrees of freedom, 8 / (6 − 2) = 2, which is why
    // the expected entries are doubled below.
    ASSERT_EQ(miniCovarianceFromTriangle(2, r, 6, 8.0, covariance), 1);
    const double expected[4] = {0.265625, -0.03125, -0.03125, 0.0625};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(covariance[i], 2.0 * expected[i], 1e-15);
    }
}

TEST(Random, WindowsRuntimeSequencePerThread) {
    ZtSeedRandom(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected) {
        EXPECT_EQ(ZtRandom(), value);
    }
    miniSetRandomMode(1);
    // Seeding again must replay the same numbers, provided the draws come in the same order:
    // uniform first, then Gaussian.
    miniSeedRandom();
    const double first = miniUniformRandom(0.0, 1.0);
    const double gaussian = miniGaussianRandom(5.0, 2.0);
    miniSeedRandom();
    EXPECT_EQ(miniUniformRandom(0.0, 1.0), first);
    EXPECT_EQ(miniGaussianRandom(5.0, 2.0), gaussian);
    EXPECT_GE(first, 0.0);
    EXPECT_LE(first, 1.0);
    EXPECT_NEAR(gaussian, 5.0, 2.0 * 2.0 * 4.0);
}

TEST(SmallOperations, GradientAndComparison) {
    const double fvec[2] = {1.0, 2.0};
    const double jac[4] = {3.0, 4.0, 5.0, 6.0}; // columns (3, 4) and (5, 6)
    double gradient[2];
    // This is the gradient of the sum of squares, 2·Jᵀf, so the factor 2 is included: 2 · (1·3 +
    // 2·4) = 22 and 2 · (1·5 + 2·6) = 34.
    miniGradient(2, 2, fvec, jac, 2, gradient);
    EXPECT_EQ(gradient[0], 22.0);
    EXPECT_EQ(gradient[1], 34.0);
    EXPECT_EQ(miniDotProduct(fvec, fvec, 2), 5.0);
    const double a = 1.0;
    const double b = 2.0;
    EXPECT_EQ(miniCompareAscending(&a, &b), -1);
    EXPECT_EQ(miniCompareAscending(&b, &a), 1);
    EXPECT_EQ(miniCompareAscending(&a, &a), 0);
}

} // namespace
