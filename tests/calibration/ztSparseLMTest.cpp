/*
 * Runs the sparse Levenberg-Marquardt minimiser on small problems whose minimum can be checked
 * independently: a linear model of six residuals, a set of Huber-scaled residual pairs, and a
 * bundle adjustment of four cameras. The minimiser calls plain functions for residuals and
 * Jacobian, and these reach their problem through the global pointers g_model and g_bundle, so a
 * test must set the pointer before it runs the minimiser or evaluates a bundle cost. Results are
 * judged by the gradient, the covariance, the cost compared with a dense solver, or the trace
 * printed to standard output.
 */
#include "calibration/minimiser/ztEMinimizer.h"
#include "calibration/minimiser/ztENodeResidualProj.h"
#include "minimiserTestSupport.h"
#include "platform/ztParallelFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>

namespace {

// A residual and a Jacobian given as a dense function, handed to the sparse back end with the
// pattern of its non-zero structure (fixed at the first call).
struct DenseModel {
    int m = 0;
    int n = 0;
    std::function<void(const double*, double*)> residual;
    std::function<void(const double*, DenseMatrix&)> jacobian;
    // Row-major m x n flags; entry (r, c) is at r * n + c. Empty means that no Jacobian has been
    // evaluated yet.
    std::vector<bool> pattern;
};
// The callbacks have no parameter for user data, so the current model is passed here. It points at
// a local of the running test and must be set again by each test that uses it.
DenseModel* g_model = nullptr;

void ModelResidual(int, int, const double* x, double* f) { g_model->residual(x, f); }

// Writes the dense Jacobian in compressed row form and returns the number of stored entries. With
// countOnly the matrix j is not touched, so the count can be asked for before its arrays exist.
// Row pointers and column indices are written only with writeStructure; otherwise the values go
// into the same slots as before.
int ModelJacobian(int m, int n, const CztDenseVector& x, CztSparseMatrix* j, bool writeStructure,
                  bool countOnly) {
    DenseMatrix d(m, n);
    g_model->jacobian(x.Data(), d);
    // An entry that is zero at the first call is left out of all later calls too, so a model needs
    // its full structure at the starting point. A NaN compares unequal to zero and is therefore
    // kept.
    if (g_model->pattern.empty()) {
        g_model->pattern.resize(static_cast<std::size_t>(m) * n);
        for (std::size_t k = 0; k < d.values.size(); ++k) {
            g_model->pattern[k] = d.values[k] != 0.0;
        }
    }
    int at = 0;
    for (int r = 0; r < m; ++r) {
        if (!countOnly && writeStructure) {
            j->RowPointers()[r] = at;
        }
        for (int c = 0; c < n; ++c) {
            if (!g_model->pattern[static_cast<std::size_t>(r) * n + c]) {
                continue;
            }
            if (!countOnly) {
                j->Values()[at] = d(r, c);
                if (writeStructure) {
                    j->ColumnIndices()[at] = c;
                }
            }
            ++at;
        }
    }
    if (!countOnly && writeStructure) {
        // The closing row pointer holds the total count, so the length of row r is always pointer
        // r + 1 minus pointer r.
        j->RowPointers()[m] = at;
    }
    return at;
}

class NullClient : public CztEMinimizerCallback {
public:
    void OnIteration(int, const double*, int, const double*) override {}
    void OnCovariance(const double*, int) override {}
};

// Collects the damping values from the trace in the order printed. rfind with position 0 accepts a
// line only if it starts with the key, and stod reads the number that follows, ignoring text after
// it.
std::vector<double> InternalMus(const std::string& trace) {
    std::vector<double> mus;
    std::istringstream in(trace);
    std::string line;
    const std::string key = "internal loop mu = ";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            mus.push_back(std::stod(line.substr(key.size())));
        }
    }
    return mus;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int CountOf(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Two "camera" parameters and one 3-parameter point; residuals linear in them.
DenseModel LinearModel(const std::vector<double>& targets) {
    DenseModel model;
    model.m = 6;
    model.n = 5;
    // The targets are captured by value because the model outlives this function's argument.
    model.residual = [targets](const double* x, double* f) {
        f[0] = x[0] + x[2] - targets[0];
        f[1] = x[1] - x[3] - targets[1];
        f[2] = x[4] + 0.5 * x[0] - targets[2];
        f[3] = x[2] - targets[3];
        f[4] = x[3] - targets[4];
        f[5] = x[4] - x[1] - targets[5];
    };
    // Only non-zero entries are written, so the matrix has to arrive filled with zeros. The
    // residuals are linear, hence the entries do not depend on x.
    model.jacobian = [](const double*, DenseMatrix& j) {
        j(0, 0) = 1.0;
        j(0, 2) = 1.0;
        j(1, 1) = 1.0;
        j(1, 3) = -1.0;
        j(2, 4) = 1.0;
        j(2, 0) = 0.5;
        j(3, 2) = 1.0;
        j(4, 3) = 1.0;
        j(5, 4) = 1.0;
        j(5, 1) = -1.0;
    };
    return model;
}

// One camera block of 2 parameters and one point block of 3 cover the 5 unknowns of the linear
// model, x[0] and x[1] being the camera's.
CztBlockDescription CamerasFirst() { return CztBlockDescription{{2}, {3}, 0, 1, false}; }

TEST(SparseLevenbergMarquardt, ZeroGradientRunsNoIterationAndFillsTheCovariance) {
    // Consistent targets: the start is the exact solution.
    DenseModel model = LinearModel({3.0, 1.0, 3.5, 2.0, 1.0, 1.0});
    g_model = &model;
    NullClient client;
    CztEMinimizer minimizer(&client, ModelResidual, ModelJacobian, CamerasFirst(), nullptr);
    // Each residual vanishes here, for example f[0] = 1 + 2 - 3 = 0 and f[2] = 3 + 0.5 * 1 - 3.5 =
    // 0, so the gradient is zero before the first iteration.
    CztDenseVector p = MakeVector({1.0, 2.0, 2.0, 1.0, 3.0});
    CztDenseVector y = MakeVector(std::vector<double>(6, 0.0));
    // NaN marks entries that the minimiser does not write: a single one left over makes the sums
    // below NaN and fails the comparison.
    std::vector<double> covariance(25, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(minimizer.SparseLevenbergMarquardt(6, 5, p, y, CztSparseLMOptions{}, CamerasFirst(), nullptr,
                                                 covariance.data()),
              0);
    // The covariance is (J^T J)^-1: multiplied by J^T J it gives the identity.
    DenseMatrix j(6, 5);
    model.jacobian(p.Data(), j);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 5; ++c) {
            // Entry (r, c) of J^T J times the covariance; jtj is entry (r, k) of J^T J, summed
            // over the six residuals.
            double sum = 0.0;
            for (int k = 0; k < 5; ++k) {
                double jtj = 0.0;
                for (int i = 0; i < 6; ++i) {
                    jtj += j(i, r) * j(i, k);
                }
                sum += jtj * covariance[static_cast<std::size_t>(k * 5 + c)];
            }
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-12);
        }
    }
}

TEST(SparseLevenbergMarquardt, IterationLimitOneRunsOneOuterIteration) {
    DenseModel model = LinearModel({3.0, -1.0, 3.6, 2.1, 1.0, 1.2});
    g_model = &model;
    NullClient client;
    CztEMinimizer minimizer(&client, ModelResidual, ModelJacobian, CamerasFirst(), nullptr);
    // Starting from zero with targets that are not zero gives a gradient to follow, so one
    // iteration has a step to take.
    CztDenseVector p = MakeVector({0.0, 0.0, 0.0, 0.0, 0.0});
    CztDenseVector y = MakeVector(std::vector<double>(6, 0.0));
    CztSparseLMOptions options;
    options.iterationLimit = 1;
    options.verbosity = 1;
    // The iteration banners appear only on standard output, so the capture must begin before the
    // run and be collected before the checks.
    testing::internal::CaptureStdout();
    const int iterations =
        minimizer.SparseLevenbergMarquardt(6, 5, p, y, options, CamerasFirst(), nullptr, nullptr);
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_EQ(iterations, 1);
    EXPECT_EQ(CountOf(trace, "================ Beginning of Iteration "), 1);
    EXPECT_EQ(CountOf(trace, "=================== End of Iteration 1 ==================="), 1);
    EXPECT_NE(p.Get(0), 0.0); // the accepted step moved p
}

TEST(SparseLevenbergMarquardt, FailedSolveGrowsTheDampingAndKeepsP) {
    // A Jacobian with a non-finite camera entry: every reduced solve fails.
    DenseModel model = LinearModel({3.0, -1.0, 3.6, 2.1, 1.0, 1.2});
    // A copy of the original function is taken first. Calling model.jacobian from inside its own
    // replacement would recurse without end.
    const auto linear = model.jacobian;
    model.jacobian = [linear](const double* x, DenseMatrix& j) {
        linear(x, j);
        j(1, 1) = std::numeric_limits<double>::quiet_NaN();
    };
    g_model = &model;
    NullClient client;
    CztEMinimizer minimizer(&client, ModelResidual, ModelJacobian, CamerasFirst(), nullptr);
    const std::vector<double> start{0.5, 0.25, 0.0, 1.0, 2.0};
    CztDenseVector p = MakeVector(start);
    CztDenseVector y = MakeVector(std::vector<double>(6, 0.0));
    CztSparseLMOptions options;
    options.verbosity = 1;
    testing::internal::CaptureStdout();
    minimizer.SparseLevenbergMarquardt(6, 5, p, y, options, CamerasFirst(), nullptr, nullptr);
    const std::vector<double> mus = InternalMus(testing::internal::GetCapturedStdout());
    // mu0 = 1e-4 times the largest finite column sum of squares of J (2.0 for the point's x[4] column).
    const double mu0 = 1e-4 * 2.0;
    // Column 0 sums to 1 + 0.25 = 1.25, column 1 is NaN because of the replaced entry, and columns
    // 2 to 4 each sum to 2. With mu0 = 2e-4 the first two dampings are 4e-4 and 1.6e-3: the growth
    // factor goes from 2 to 4. ASSERT is needed because the next lines index the list.
    ASSERT_GE(mus.size(), 2u);
    EXPECT_DOUBLE_EQ(mus[0], 2.0 * mu0);
    EXPECT_DOUBLE_EQ(mus[1], 8.0 * mu0);
    EXPECT_GT(mus.back(), 1e100); // repeated failures end the run
    // Exact equality is right here: without an accepted step, p must hold the very same numbers as
    // at the start.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p.Get(i), start[static_cast<std::size_t>(i)]);
    }
}

TEST(SparseLevenbergMarquardt, AuxiliaryFigures) {
    // The pairs (3, 4) and (0, 1) have lengths 5 and 1, and their mean is 6 / 2 = 3. The divisor
    // is half the number of values, which is why three values give 5 / 1.5 below.
    EXPECT_DOUBLE_EQ(ZtMeanPairNorm(MakeVector({3.0, 4.0, 0.0, 1.0})), 3.0);
    // Odd length: the last value is ignored but counted in the divisor.
    EXPECT_DOUBLE_EQ(ZtMeanPairNorm(MakeVector({3.0, 4.0, 7.0})), 2.0 / 3.0 * 5.0);
    EXPECT_EQ(ZtMeanPairNorm(MakeVector({})), 0.0);
    // 2^-54 is a quarter of the standard library's epsilon for double, 2^-52, so the two are not
    // interchangeable in thresholds.
    EXPECT_EQ(ZtMachineEpsilon(), std::ldexp(1.0, -54));
    EXPECT_DOUBLE_EQ(ZtListMean({1.0, 2.0, 6.0}), 3.0);
    EXPECT_EQ(ZtListMean({}), 0.0);
}

// Pairs of rows A_i x - t_i scaled by Huber's function (threshold 1), with gross errors far beyond
// the threshold and a moderate one: the run ends at the minimum of the Huber cost, where
// sum A_i^T psi(r_i) vanishes, and not where the gross errors pull harder than the cost says.
TEST(SparseLevenbergMarquardt, RobustPairsEndAtTheMinimumOfTheHuberCost) {
    constexpr int kPairs = 10;
    constexpr double kK = 1.0;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> entry(0.5, 2.0);
    std::normal_distribution<double> noise(0.0, 0.2);
    // Two rows of five coefficients per pair, stored row by row: row i of the whole 20 x 5 system
    // starts at 5 * i.
    std::vector<double> a(static_cast<std::size_t>(kPairs) * 10);
    for (double& v : a) {
        v = entry(rng);
    }
    const std::vector<double> truth{1.0, -2.0, 0.5, 3.0, -1.0};
    std::vector<double> targets(2 * kPairs);
    for (int i = 0; i < 2 * kPairs; ++i) {
        double sum = 0.0;
        for (int c = 0; c < 5; ++c) {
            sum += a[static_cast<std::size_t>(i) * 5 + c] * truth[static_cast<std::size_t>(c)];
        }
        targets[static_cast<std::size_t>(i)] = sum + noise(rng);
    }
    // Index 4 is the first row of pair 2, 13 the second row of pair 6 and 16 the first row of pair
    // 8, so three different pairs are disturbed. The ordinary noise has a sigma of only 0.2.
    targets[4] += 40.0;
    targets[13] -= 60.0;
    targets[16] += 2.5;
    // The unscaled residual A_i x - t_i of one pair. The model's residual, its Jacobian and the
    // final gradient check all start from it, so they cannot disagree about the data.
    const auto error = [a, targets](const double* x, int pair) {
        double r[2];
        for (int row = 0; row < 2; ++row) {
            const int i = 2 * pair + row;
            double sum = -targets[static_cast<std::size_t>(i)];
            for (int c = 0; c < 5; ++c) {
                sum += a[static_cast<std::size_t>(i) * 5 + c] * x[c];
            }
            r[row] = sum;
        }
        return CztVect2<double>{r[0], r[1]};
    };
    DenseModel model;
    model.m = 2 * kPairs;
    model.n = 5;
    model.residual = [error](const double* x, double* f) {
        for (int pair = 0; pair < kPairs; ++pair) {
            // Both components are scaled together, by the length of the pair, so the loss does not
            // depend on the direction of the error.
            const CztVect2<double> v = ZtRobustScale(error(x, pair), kK);
            f[2 * pair] = v.x;
            f[2 * pair + 1] = v.y;
        }
    };
    model.jacobian = [error, a](const double* x, DenseMatrix& j) {
        for (int pair = 0; pair < kPairs; ++pair) {
            double m[4];
            ZtRobustCorrectedJacobian(error(x, pair), kK, m);
            for (int row = 0; row < 2; ++row) {
                for (int c = 0; c < 5; ++c) {
                    // Chain rule: the 2 x 2 matrix m, stored row by row, times the two coefficient
                    // rows of the pair. The threshold must be the one used for the residual, or
                    // the Jacobian would belong to another cost.
                    j(2 * pair + row, c) = m[2 * row] * a[static_cast<std::size_t>(2 * pair) * 5 + c] +
                                           m[2 * row + 1] * a[static_cast<std::size_t>(2 * pair + 1) * 5 + c];
                }
            }
        }
    };
    g_model = &model;
    std::vector<std::pair<int, double>> pairs;
    for (int pair = 0; pair < kPairs; ++pair) {
        // Each entry names the first row of a pair and its threshold, here rows 0, 2, ... 18.
        // These have to match the rows that the residual function fills.
        pairs.emplace_back(2 * pair, kK);
    }
    NullClient client;
    CztEMinimizer minimizer(&client, ModelResidual, ModelJacobian, CamerasFirst(), nullptr);
    minimizer.SetRobustPairs(pairs);
    CztDenseVector p = MakeVector({0.0, 0.0, 0.0, 0.0, 0.0});
    CztDenseVector y = MakeVector(std::vector<double>(2 * kPairs, 0.0));
    CztSparseLMOptions options;
    // A very tight tolerance keeps the cost test from ending the run before the gradient is as
    // small as the check at the end demands.
    options.functionTolerance = 1e-14;
    const int iterations =
        minimizer.SparseLevenbergMarquardt(2 * kPairs, 5, p, y, options, CamerasFirst(), nullptr, nullptr);
    EXPECT_LT(iterations, 60);
    // The gradient of the Huber cost at the result, by psi(r) = r within k, k r / |r| beyond.
    double gradient[5] = {};
    double largest = 0.0;
    for (int pair = 0; pair < kPairs; ++pair) {
        const CztVect2<double> r = error(p.Data(), pair);
        const double n = CztVect2<double>::Length(r);
        // Beyond the threshold the pull keeps its direction but has length k: for r = (3, 4) and k
        // = 1, n is 5 and psi is (0.6, 0.8). Within it psi equals r, so n = 0 is never divided by.
        const CztVect2<double> psi = n <= kK ? r : r * (kK / n);
        for (int c = 0; c < 5; ++c) {
            gradient[c] += a[static_cast<std::size_t>(2 * pair) * 5 + c] * psi.x +
                           a[static_cast<std::size_t>(2 * pair + 1) * 5 + c] * psi.y;
        }
        largest = std::max(largest, n);
    }
    // The gross errors stay gross: they did not drag the solution towards them.
    EXPECT_GT(largest, 20.0);
    for (int c = 0; c < 5; ++c) {
        EXPECT_NEAR(gradient[c], 0.0, 1e-4) << c;
    }
}

// A small bundle adjustment: cameras with a rotation vector and a centre looking at points, with
// noisy observations so that the minimum has a positive cost.
struct Bundle {
    int cameras = 4;
    int points = 25;
    // The scale of the image coordinates.
    double units = 1.0;
    std::vector<double> observations; // (u, v) per camera and point
    // With the default sizes there are 2 * 4 * 25 = 200 residuals and 3 * 25 + 6 * 4 = 99
    // parameters.
    int m() const { return 2 * cameras * points; }
    int n() const { return 3 * points + 6 * cameras; }
};
// Read by both BundleResidual and BundleJacobian. Sizes, observations and units come from here, so
// it must point at the bundle whose parameters are being evaluated.
Bundle* g_bundle = nullptr;

// Turns v by the angle |w| about the axis w / |w|, using Rodrigues' formula.
void Rotate(const double* w, const double* v, double* out) {
    const double theta = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    // Near zero the axis w / theta is undefined, so the first-order form v + w x v is used
    // instead, which is accurate at such angles.
    if (theta < 1e-12) {
        out[0] = v[0] + w[1] * v[2] - w[2] * v[1];
        out[1] = v[1] + w[2] * v[0] - w[0] * v[2];
        out[2] = v[2] + w[0] * v[1] - w[1] * v[0];
        return;
    }
    const double k[3] = {w[0] / theta, w[1] / theta, w[2] / theta};
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double dot = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    const double cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    for (int i = 0; i < 3; ++i) {
        out[i] = v[i] * c + cross[i] * s + k[i] * dot * (1.0 - c);
    }
}

// Points first (3 each), then cameras (rotation vector, centre).
void Project(const Bundle& b, const double* x, int camera, int point, double* uv) {
    // With 25 points the cameras start at index 75, so camera 1 occupies 81 to 86: rotation vector
    // in 81 to 83, centre in 84 to 86.
    const double* p = x + 3 * point;
    const double* cam = x + 3 * b.points + 6 * camera;
    // The centre is subtracted before the rotation, so cam[3] to cam[5] are a position in scene
    // coordinates. The division below needs a depth c[2] other than zero; the scene keeps its
    // points about 5 units in front of the cameras.
    const double d[3] = {p[0] - cam[3], p[1] - cam[4], p[2] - cam[5]};
    double c[3];
    Rotate(cam, d, c);
    uv[0] = b.units * c[0] / c[2];
    uv[1] = b.units * c[1] / c[2];
}

void BundleResidual(int, int, const double* x, double* f) {
    const Bundle& b = *g_bundle;
    for (int c = 0; c < b.cameras; ++c) {
        for (int q = 0; q < b.points; ++q) {
            // Rows run camera by camera, two per point: camera 1 and point 2 give 2 * (25 + 2) =
            // 54 and 55. BundleJacobian and MakeSmallBundle must use the same numbering.
            const int row = 2 * (c * b.points + q);
            double uv[2];
            Project(b, x, c, q, uv);
            f[row] = uv[0] - b.observations[static_cast<std::size_t>(row)];
            f[row + 1] = uv[1] - b.observations[static_cast<std::size_t>(row) + 1];
        }
    }
}

// Central differences per block: only the point's and the camera's columns are non-zero.
int BundleJacobian(int m, int, const CztDenseVector& xv, CztSparseMatrix* j, bool writeStructure,
                   bool countOnly) {
    const Bundle& b = *g_bundle;
    // Each row depends on 3 point and 6 camera parameters, so 200 rows hold 1800 entries. Zeros
    // among them are stored too, which keeps the structure independent of x.
    if (countOnly) {
        return m * 9;
    }
    // The differences need to change single parameters, and xv is const, so they work on a copy.
    std::vector<double> x(xv.Data(), xv.Data() + xv.Size());
    int at = 0;
    for (int c = 0; c < b.cameras; ++c) {
        for (int q = 0; q < b.points; ++q) {
            const int row = 2 * (c * b.points + q);
            int columns[9];
            for (int k = 0; k < 3; ++k) {
                // Point parameters come before camera parameters in x, so listing them first gives
                // ascending column indices within a row.
                columns[k] = 3 * q + k;
            }
            for (int k = 0; k < 6; ++k) {
                columns[3 + k] = 3 * b.points + 6 * c + k;
            }
            double d[2][9];
            for (int k = 0; k < 9; ++k) {
                const double h = 1e-6;
                double& v = x[static_cast<std::size_t>(columns[k])];
                const double keep = v;
                double plus[2];
                double minus[2];
                v = keep + h;
                Project(b, x.data(), c, q, plus);
                v = keep - h;
                Project(b, x.data(), c, q, minus);
                // The saved value is put back rather than subtracting h again, since rounding
                // could otherwise leave a small change behind for the following differences.
                v = keep;
                d[0][k] = (plus[0] - minus[0]) / (2.0 * h);
                d[1][k] = (plus[1] - minus[1]) / (2.0 * h);
            }
            for (int r = 0; r < 2; ++r) {
                // The values are refreshed on each call but the structure only on request. Both
                // rely on the counter running through the entries in the same order each time.
                if (writeStructure) {
                    j->RowPointers()[row + r] = at;
                }
                for (int k = 0; k < 9; ++k) {
                    j->Values()[at] = d[r][k];
                    if (writeStructure) {
                        j->ColumnIndices()[at] = columns[k];
                    }
                    ++at;
                }
            }
        }
    }
    if (writeStructure) {
        j->RowPointers()[m] = at;
    }
    return at;
}

// A bundle of four cameras and 25 points with noisy observations, and a start 0.02 away from the
// truth; the observations scaled by `units` (the residuals are then in other units).
Bundle MakeSmallBundle(std::vector<double>& start, double units = 1.0) {
    Bundle bundle;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> spread(-1.0, 1.0);
    std::normal_distribution<double> noise(0.0, 1e-3);
    // The generator is seeded with a constant and the number and order of draws do not depend on
    // units, so calls with different units yield the same scene, noise pattern and start.
    std::vector<double> truth(static_cast<std::size_t>(bundle.n()));
    for (int q = 0; q < bundle.points; ++q) {
        truth[static_cast<std::size_t>(3 * q)] = spread(rng);
        truth[static_cast<std::size_t>(3 * q + 1)] = spread(rng);
        truth[static_cast<std::size_t>(3 * q + 2)] = 5.0 + spread(rng);
    }
    for (int c = 0; c < bundle.cameras; ++c) {
        double* cam = truth.data() + 3 * bundle.points + 6 * c;
        cam[0] = 0.05 * spread(rng);
        // The cameras stand at x = -0.75, -0.25, 0.25 and 0.75 and are turned about y to face the
        // middle of the points near (0, 0, 5). For the first one, 0.75 * cos(0.15) - 5 * sin(0.15)
        // is about -0.006, close to the image centre.
        cam[1] = 0.1 * c - 0.15;
        cam[2] = 0.05 * spread(rng);
        cam[3] = 0.5 * c - 0.75;
        cam[4] = 0.2 * spread(rng);
        cam[5] = 0.2 * spread(rng);
    }
    // Project multiplies by units, so this has to be set before the observations are made from it.
    bundle.units = units;
    bundle.observations.assign(static_cast<std::size_t>(bundle.m()), 0.0);
    for (int c = 0; c < bundle.cameras; ++c) {
        for (int q = 0; q < bundle.points; ++q) {
            const int row = 2 * (c * bundle.points + q);
            Project(bundle, truth.data(), c, q, bundle.observations.data() + row);
            // The noise is scaled along with the projection; otherwise a bundle in other units
            // would be a different problem and not the same one rescaled.
            bundle.observations[static_cast<std::size_t>(row)] += units * noise(rng);
            bundle.observations[static_cast<std::size_t>(row) + 1] += units * noise(rng);
        }
    }
    start = truth;
    for (double& v : start) {
        v += 0.02 * spread(rng);
    }
    return bundle;
}

CztBlockDescription BundleBlocks(const Bundle& bundle) {
    // Four blocks of 6 and 25 blocks of 3 add up to the 99 parameters. The remaining members keep
    // their defaults, unlike in CamerasFirst, whose cameras lead the parameter vector.
    CztBlockDescription blocks;
    blocks.cameraBlockSizes.assign(static_cast<std::size_t>(bundle.cameras), 6);
    blocks.pointBlockSizes.assign(static_cast<std::size_t>(bundle.points), 3);
    return blocks;
}

// The cost of the bundle that g_bundle points at.
double BundleCost(const Bundle& bundle, const std::vector<double>& x) {
    // The bundle passed in only sets the sizes, while the residuals are computed from g_bundle, so
    // both must be the same object.
    std::vector<double> f(static_cast<std::size_t>(bundle.m()));
    BundleResidual(bundle.m(), bundle.n(), x.data(), f.data());
    double s = 0.0;
    for (double v : f) {
        s += v * v;
    }
    return s;
}

TEST(SparseLevenbergMarquardt, SmallBundleReachesTheDensePathsCost) {
    std::vector<double> start;
    Bundle bundle = MakeSmallBundle(start);
    g_bundle = &bundle;
    const auto cost = [&](const std::vector<double>& x) {
        return BundleCost(bundle, x);
    };

    std::vector<double> dense = start;
    // Only the residual function is handed over, so the reference minimum does not rest on
    // BundleJacobian.
    CztMinpackProblem problem;
    problem.m = bundle.m();
    problem.n = bundle.n();
    problem.x = dense.data();
    problem.residual = BundleResidual;
    ASSERT_EQ(ZtMinpackLeastSquares(problem), 1);

    const CztBlockDescription blocks = BundleBlocks(bundle);
    NullClient client;
    CztEMinimizer minimizer(&client, BundleResidual, BundleJacobian, blocks, nullptr);
    CztDenseVector p = MakeVector(start);
    CztDenseVector y = MakeVector(std::vector<double>(static_cast<std::size_t>(bundle.m()), 0.0));
    minimizer.SparseLevenbergMarquardt(bundle.m(), bundle.n(), p, y, CztSparseLMOptions{}, blocks, nullptr,
                                       nullptr);
    const std::vector<double> sparse(p.Data(), p.Data() + p.Size());

    const double denseCost = cost(dense);
    const double sparseCost = cost(sparse);
    EXPECT_LT(denseCost, 0.1 * cost(start));
    // Costs are compared instead of parameters: moving, turning or scaling the whole scene
    // together with its cameras leaves the projections unchanged, so two good solutions may differ
    // in their numbers.
    EXPECT_NEAR(sparseCost, denseCost, 1e-6 * denseCost);

    // The same run on eight threads ends on the same parameters, to the last bit.
    ZtSetParallelWorkers(8);
    // Both repeated runs begin from a fresh copy of the start, since the minimiser overwrites the
    // parameters it is given.
    CztDenseVector again = MakeVector(start);
    minimizer.SparseLevenbergMarquardt(bundle.m(), bundle.n(), again, y, CztSparseLMOptions{}, blocks,
                                       nullptr, nullptr);
    ZtSetParallelWorkers(1);
    CztDenseVector once = MakeVector(start);
    minimizer.SparseLevenbergMarquardt(bundle.m(), bundle.n(), once, y, CztSparseLMOptions{}, blocks, nullptr,
                                       nullptr);
    ZtSetParallelWorkers(0);
    for (int i = 0; i < bundle.n(); ++i) {
        // Floating-point sums depend on the order of addition, so exact equality demands that the
        // work is combined in an order that does not vary with the number of workers.
        EXPECT_EQ(again.Get(i), once.Get(i)) << i;
    }
}

// The run through the minimiser's back-end choice, with the caller's tolerance; the outer iterations
// it took and the parameters it ended on.
int RunBundle(const Bundle& bundle, const std::vector<double>& start, double tolerance,
              std::vector<double>& x) {
    NullClient client;
    const CztBlockDescription blocks = BundleBlocks(bundle);
    CztEMinimizer minimizer(&client, BundleResidual, BundleJacobian, blocks, nullptr);
    // The solve works in place on x, so the caller's start stays untouched and can serve several
    // runs.
    x = start;
    std::vector<double> f(static_cast<std::size_t>(bundle.m()));
    // GoogleTest allows ASSERT only in functions returning void. A failed solve is therefore
    // recorded here and the function still returns its count.
    EXPECT_TRUE(minimizer.SolveSparseOrDense(bundle.m(), bundle.n(), x.data(), f.data(), nullptr,
                                             BundleResidual, BundleJacobian, nullptr, blocks, nullptr,
                                             nullptr, nullptr, tolerance, 200, 1, 2));
    return minimizer.GetSparseIterations();
}

TEST(SparseLevenbergMarquardt, CallersToleranceIsTheRelativeCostChangeThatEndsTheRun) {
    std::vector<double> start;
    Bundle bundle = MakeSmallBundle(start);
    g_bundle = &bundle;
    std::vector<double> loose;
    std::vector<double> tight;
    std::vector<double> unset;
    std::vector<double> standard;
    const int looseIterations = RunBundle(bundle, start, 0.1, loose);
    const int tightIterations = RunBundle(bundle, start, 1e-12, tight);
    EXPECT_LT(looseIterations, tightIterations);
    // Stopped where a step gained less than a tenth of the cost: short of the minimum, but not far.
    const double minimum = BundleCost(bundle, tight);
    // The run with tolerance 1e-12 stands in for the true minimum, so the loose result must lie
    // above it, yet by less than a tenth.
    EXPECT_GT(BundleCost(bundle, loose), minimum);
    EXPECT_LT(BundleCost(bundle, loose), 1.1 * minimum);
    // Without a tolerance the run stops at a relative change of 1e-8.
    RunBundle(bundle, start, 0.0, unset);
    RunBundle(bundle, start, 1e-8, standard);
    // The vectors are compared exactly: a tolerance of 0 has to take the same path as 1e-8, not
    // merely end nearby.
    EXPECT_EQ(unset, standard);
}

TEST(SparseLevenbergMarquardt, StopsDoNotDependOnTheUnitsOfTheResiduals) {
    // The stops are relative (cost change, the cosine of the gradient, the step) and the damping is
    // weighed by the curvature: image coordinates in other units take the same path.
    for (double tolerance : {1e-3, 1e-10}) {
        std::vector<double> start;
        Bundle unit = MakeSmallBundle(start);
        // This call overwrites start with identical values, so both runs set out from the same
        // parameters.
        Bundle scaled = MakeSmallBundle(start, 1000.0);
        std::vector<double> x;
        std::vector<double> xScaled;
        g_bundle = &unit;
        const int iterations = RunBundle(unit, start, tolerance, x);
        const double cost = BundleCost(unit, x);
        // The pointer must change before the next run and cost evaluation. Residuals 1000 times
        // larger give a cost 1000^2 = 1e6 times larger, while the iteration count must stay equal.
        g_bundle = &scaled;
        EXPECT_EQ(RunBundle(scaled, start, tolerance, xScaled), iterations) << tolerance;
        // The same cost up to rounding (the finite-difference Jacobian rounds differently, and the
        // bundle's gauge is free, so the parameters may slide along it).
        EXPECT_NEAR(BundleCost(scaled, xScaled), 1e6 * cost, 1e-6 * 1e6 * cost) << tolerance;
    }
}

TEST(SparseLevenbergMarquardt, EachStopEndsTheRunOnItsOwn) {
    // Inconsistent targets: the minimum has a residual, and a zero gradient there.
    struct Case {
        double function;
        double gradient;
        double step;
    };
    // Each case sets one threshold above zero and the other two to zero, so the run has to rely on
    // that one test to finish early.
    const Case cases[] = {{1e-10, 0.0, 0.0}, {0.0, 1e-10, 0.0}, {0.0, 0.0, 1e-12}};
    for (const Case& c : cases) {
        DenseModel model = LinearModel({3.0, -1.0, 3.6, 2.1, 1.0, 1.2});
        g_model = &model;
        NullClient client;
        CztEMinimizer minimizer(&client, ModelResidual, ModelJacobian, CamerasFirst(), nullptr);
        CztDenseVector p = MakeVector({0.0, 0.0, 0.0, 0.0, 0.0});
        CztDenseVector y = MakeVector(std::vector<double>(6, 0.0));
        CztSparseLMOptions options;
        options.functionTolerance = c.function;
        options.gradientThreshold = c.gradient;
        options.relativeStepThreshold = c.step;
        const int iterations =
            minimizer.SparseLevenbergMarquardt(6, 5, p, y, options, CamerasFirst(), nullptr, nullptr);
        EXPECT_LT(iterations, 40) << c.function << " " << c.gradient << " " << c.step;
        // The normal equations' solution.
        DenseMatrix j(6, 5);
        model.jacobian(p.Data(), j);
        std::vector<double> f(6);
        model.residual(p.Data(), f.data());
        for (int col = 0; col < 5; ++col) {
            // One component of J^T f, half the gradient of the squared cost. It vanishes at the
            // least-squares solution even though the residuals themselves do not.
            double g = 0.0;
            for (int r = 0; r < 6; ++r) {
                g += j(r, col) * f[static_cast<std::size_t>(r)];
            }
            EXPECT_NEAR(g, 0.0, 1e-7) << c.function << " " << c.gradient << " " << c.step;
        }
    }
}

} // namespace
