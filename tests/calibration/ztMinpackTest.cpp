/*
 * Runs the least-squares wrapper and the two Levenberg-Marquardt drivers beneath it on small
 * problems with known answers. The table from Problems feeds two tests: one compares the sums of
 * squares reached with published minima, the other runs ZtLmdif and ZtLmder side by side with
 * cminpack through shared callbacks. Later tests cover the step hook, the evaluation budget,
 * refused problems, nested runs and the covariance. Residual functions given to CztMinpackProblem
 * receive no user pointer, so those that count or record do it in globals. A return of 1 also
 * covers a run stopped by its budget, so tests that need convergence check the solution too.
 */
#include "calibration/minimiser/ztMinpack.h"

#include <cminpack.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// The classic MINPACK test problems (Moré, Garbow, Hillstrom 1981) with their standard starts and
// the published sums of squares at the minima that MINPACK reaches from them.
struct TestProblem {
    std::string name;
    int m;
    int n;
    std::vector<double> start;
    double minimum; // sum of squares
    double tolerance;
    void (*residual)(int m, int n, const double* x, double* f);
    // Column-major: all residuals for parameter 0 come first, then those for parameter 1. With m =
    // 2, the derivative of residual 0 by parameter 1 sits in jac[2].
    void (*jacobian)(int m, int n, const double* x, double* jac); // jac[j * m + i]
};

void Rosenbrock(int, int, const double* x, double* f) {
    // Zero at (1, 1). The start (-1.2, 1) gives residuals -4.4 and 2.2.
    f[0] = 10.0 * (x[1] - x[0] * x[0]);
    f[1] = 1.0 - x[0];
}
void RosenbrockJ(int m, int, const double* x, double* j) {
    j[0] = -20.0 * x[0];
    j[1] = -1.0;
    j[m] = 10.0;
    j[m + 1] = 0.0;
}

void PowellSingular(int, int, const double* x, double* f) {
    f[0] = x[0] + 10.0 * x[1];
    f[1] = std::sqrt(5.0) * (x[2] - x[3]);
    f[2] = (x[1] - 2.0 * x[2]) * (x[1] - 2.0 * x[2]);
    f[3] = std::sqrt(10.0) * (x[0] - x[3]) * (x[0] - x[3]);
}
void PowellSingularJ(int m, int, const double* x, double* j) {
    // Only eight of the 16 entries are set below, so the rest must be cleared first. The fixed
    // count relies on m = n = 4.
    for (int k = 0; k < 16; ++k) {
        j[k] = 0.0;
    }
    const double a = x[1] - 2.0 * x[2];
    const double b = x[0] - x[3];
    j[0] = 1.0;
    j[m] = 10.0;
    j[2 * m + 1] = std::sqrt(5.0);
    j[3 * m + 1] = -std::sqrt(5.0);
    // a and b both vanish at the minimum, the origin, so the last two rows become zero and the
    // Jacobian loses rank there. Parameters converge slowly in such a place, which is one reason
    // to judge a run by its sum of squares and not by x.
    j[m + 2] = 2.0 * a;
    j[2 * m + 2] = -4.0 * a;
    j[3] = 2.0 * std::sqrt(10.0) * b;
    j[3 * m + 3] = -2.0 * std::sqrt(10.0) * b;
}

void FreudensteinRoth(int, int, const double* x, double* f) {
    // Both residuals vanish at (5, 4), so the global minimum is 0. The table's start (0.5, -2)
    // leads to a different, local minimum with a sum near 48.98, and that is the value expected.
    f[0] = -13.0 + x[0] + ((5.0 - x[1]) * x[1] - 2.0) * x[1];
    f[1] = -29.0 + x[0] + ((x[1] + 1.0) * x[1] - 14.0) * x[1];
}
void FreudensteinRothJ(int m, int, const double* x, double* j) {
    j[0] = 1.0;
    j[1] = 1.0;
    j[m] = x[1] * (10.0 - 3.0 * x[1]) - 2.0;
    j[m + 1] = x[1] * (3.0 * x[1] + 2.0) - 14.0;
}

double HelicalTheta(const double* x) {
    // atan covers only half a turn, so a negative x[0] needs another half added to give the angle
    // as a fraction of a full turn. The start (-1, 0, 0) yields 0.5, which makes the first
    // residual 10 * (0 - 5) = -50.
    double t = std::atan(x[1] / x[0]) / (2.0 * std::numbers::pi);
    return x[0] < 0.0 ? t + 0.5 : t;
}
void HelicalValley(int, int, const double* x, double* f) {
    f[0] = 10.0 * (x[2] - 10.0 * HelicalTheta(x));
    f[1] = 10.0 * (std::sqrt(x[0] * x[0] + x[1] * x[1]) - 1.0);
    f[2] = x[2];
}
void HelicalValleyJ(int m, int, const double* x, double* j) {
    const double r2 = x[0] * x[0] + x[1] * x[1];
    const double r = std::sqrt(r2);
    // The derivative of the angle in turns is (-x[1], x[0]) / (2 pi r^2); the half turn added by
    // HelicalTheta is constant and drops out. The point must not lie on the axis x[0] = x[1] = 0,
    // where r2 and r are zero and the divisions fail.
    const double c = 2.0 * std::numbers::pi * r2;
    j[0] = 100.0 * x[1] / c;
    j[m] = -100.0 * x[0] / c;
    j[2 * m] = 10.0;
    j[1] = 10.0 * x[0] / r;
    j[m + 1] = 10.0 * x[1] / r;
    j[2 * m + 1] = 0.0;
    j[2] = 0.0;
    j[m + 2] = 0.0;
    j[2 * m + 2] = 1.0;
}

void Box3D(int m, int, const double* x, double* f) {
    for (int i = 0; i < m; ++i) {
        // t runs from 0.1 to 1.0 for m = 10. The residuals vanish at (1, 10, 1) but also at (10,
        // 1, -1), so the sum of squares is a fairer test than the parameters.
        const double t = 0.1 * (i + 1);
        f[i] = std::exp(-t * x[0]) - std::exp(-t * x[1]) - x[2] * (std::exp(-t) - std::exp(-10.0 * t));
    }
}
void Box3DJ(int m, int, const double* x, double* j) {
    for (int i = 0; i < m; ++i) {
        const double t = 0.1 * (i + 1);
        j[i] = -t * std::exp(-t * x[0]);
        j[m + i] = t * std::exp(-t * x[1]);
        j[2 * m + i] = -(std::exp(-t) - std::exp(-10.0 * t));
    }
}

// One observation per residual: Bard and BardJ index by i up to m, so the problem must keep m =
// 15.
const double kBardY[15] = {0.14, 0.18, 0.22, 0.25, 0.29, 0.32, 0.35, 0.39,
                           0.37, 0.58, 0.73, 0.96, 1.34, 2.10, 4.39};
void Bard(int m, int, const double* x, double* f) {
    for (int i = 0; i < m; ++i) {
        const double u = i + 1;
        const double v = 15.0 - i;
        // u rises from 1 to 15 while v falls from 15 to 1, so w climbs to 8 in the middle and
        // drops back. At the start (1, 1, 1), i = 0 gives 0.14 - (1 + 1 / 16) = -0.9225.
        const double w = std::min(u, v);
        f[i] = kBardY[i] - (x[0] + u / (v * x[1] + w * x[2]));
    }
}
void BardJ(int m, int, const double* x, double* j) {
    for (int i = 0; i < m; ++i) {
        const double u = i + 1;
        const double v = 15.0 - i;
        const double w = std::min(u, v);
        const double d = v * x[1] + w * x[2];
        j[i] = -1.0;
        // The residual subtracts u / d, so its derivatives by x[1] and x[2] come out positive.
        j[m + i] = u * v / (d * d);
        j[2 * m + i] = u * w / (d * d);
    }
}

void JennrichSampson(int m, int, const double* x, double* f) {
    for (int i = 0; i < m; ++i) {
        const double k = i + 1;
        // Ten residuals cannot all vanish with two parameters, so the minimum is far from zero.
        // The two parameters enter alike, and swapping them leaves the sum unchanged.
        f[i] = 2.0 + 2.0 * k - (std::exp(k * x[0]) + std::exp(k * x[1]));
    }
}
void JennrichSampsonJ(int m, int, const double* x, double* j) {
    for (int i = 0; i < m; ++i) {
        const double k = i + 1;
        j[i] = -k * std::exp(k * x[0]);
        j[m + i] = -k * std::exp(k * x[1]);
    }
}

std::vector<TestProblem> Problems() {
    return {
        {"Rosenbrock", 2, 2, {-1.2, 1.0}, 0.0, 1e-12, Rosenbrock, RosenbrockJ},
        {"Powell singular", 4, 4, {3.0, -1.0, 0.0, 1.0}, 0.0, 1e-12, PowellSingular, PowellSingularJ},
        {"Freudenstein-Roth", 2, 2, {0.5, -2.0}, 48.9842536792400, 1e-6, FreudensteinRoth, FreudensteinRothJ},
        {"helical valley", 3, 3, {-1.0, 0.0, 0.0}, 0.0, 1e-12, HelicalValley, HelicalValleyJ},
        {"Box 3-D", 10, 3, {0.0, 10.0, 20.0}, 0.0, 1e-12, Box3D, Box3DJ},
        {"Bard", 15, 3, {1.0, 1.0, 1.0}, 8.21487730657897e-3, 1e-9, Bard, BardJ},
        {"Jennrich-Sampson", 10, 2, {0.3, 0.4}, 124.362182355615, 1e-5, JennrichSampson, JennrichSampsonJ},
    };
}

// Evaluates the residuals afresh at x, so the check does not depend on anything the solver reports
// about its own fit.
double SumOfSquares(const TestProblem& p, const std::vector<double>& x) {
    std::vector<double> f(static_cast<std::size_t>(p.m));
    p.residual(p.m, p.n, x.data(), f.data());
    double s = 0.0;
    for (double v : f) {
        s += v * v;
    }
    return s;
}

TEST(ZtMinpackLeastSquares, ReachesThePublishedMinimaWithAndWithoutJacobian) {
    for (const TestProblem& p : Problems()) {
        for (bool analytic : {false, true}) {
            // A fresh copy for each run, because the solver writes its solution back through
            // problem.x.
            std::vector<double> x = p.start;
            CztMinpackProblem problem;
            problem.m = p.m;
            problem.n = p.n;
            problem.x = x.data();
            problem.residual = p.residual;
            // A null Jacobian selects the finite-difference route, so both drivers are tested on
            // the same problem.
            problem.jacobian = analytic ? p.jacobian : nullptr;
            problem.iterationLimit = 200;
            EXPECT_EQ(ZtMinpackLeastSquares(problem), 1) << p.name;
            // The tolerance is relative for minima above 1 and absolute below: 48.98 allows about
            // 4.9e-5, while Bard's 0.0082 allows 1e-9.
            EXPECT_NEAR(SumOfSquares(p, x), p.minimum, p.tolerance * std::max(1.0, p.minimum))
                << p.name << (analytic ? " (lmder)" : " (lmdif)");
        }
    }
}

// The user pointer carries the problem into cminpack's callbacks and ours alike.
int DifCallback(void* user, int m, int n, const double* x, double* f, int iflag) {
    // lmdif passes 1 for an ordinary evaluation and 2 for one made while differencing the
    // Jacobian; both need the residuals.
    if (iflag == 1 || iflag == 2) {
        static_cast<const TestProblem*>(user)->residual(m, n, x, f);
    }
    return 0;
}
int DerCallback(void* user, int m, int n, const double* x, double* f, double* j, int, int iflag) {
    const auto* p = static_cast<const TestProblem*>(user);
    // In lmder, 1 asks for residuals and 2 for the Jacobian, so the other output must be left
    // alone. The unnamed int is the leading dimension; ignoring it works because the calls below
    // pass m there.
    if (iflag == 1) {
        p->residual(m, n, x, f);
    } else if (iflag == 2) {
        p->jacobian(m, n, x, j);
    }
    return 0;
}

// Scratch arrays in the sizes MINPACK demands: f and wa4 hold m values, fjac m * n and the others
// n. Both drivers write to them, so each run gets its own set.
struct Work {
    std::vector<double> f, fjac, diag, qtf, wa1, wa2, wa3, wa4;
    std::vector<int> ipvt;
    Work(int m, int n)
        : f(static_cast<std::size_t>(m)), fjac(static_cast<std::size_t>(m * n)),
          diag(static_cast<std::size_t>(n)), qtf(static_cast<std::size_t>(n)),
          wa1(static_cast<std::size_t>(n)), wa2(static_cast<std::size_t>(n)),
          wa3(static_cast<std::size_t>(n)), wa4(static_cast<std::size_t>(m)),
          ipvt(static_cast<std::size_t>(n)) {}
};

TEST(ZtLmdifLmder, WithoutTheHookMatchCminpack) {
    // dpmpar(1) is the machine precision, about 2.2e-16, so tol is about 1.5e-8.
    const double tol = std::sqrt(dpmpar(1));
    // Taken by value because &p goes in as a void pointer, which a const element would not convert
    // to.
    for (TestProblem p : Problems()) {
        {
            std::vector<double> ours = p.start;
            std::vector<double> theirs = p.start;
            Work a(p.m, p.n);
            Work b(p.m, p.n);
            int nfevOurs = 0;
            int nfevTheirs = 0;
            const int maxfev = 201 * (p.n + 21);
            // The trailing false switches the hook off and is the one argument cminpack's lmdif
            // does not have; the others match, so a difference in the results comes from the
            // driver.
            const int infoOurs =
                ZtLmdif(DifCallback, &p, p.m, p.n, ours.data(), a.f.data(), tol, tol, 0.0, maxfev, 0.0,
                        a.diag.data(), 1, 100.0, 0, &nfevOurs, a.fjac.data(), p.m, a.ipvt.data(),
                        a.qtf.data(), a.wa1.data(), a.wa2.data(), a.wa3.data(), a.wa4.data(), false);
            const int infoTheirs =
                lmdif(DifCallback, &p, p.m, p.n, theirs.data(), b.f.data(), tol, tol, 0.0, maxfev, 0.0,
                      b.diag.data(), 1, 100.0, 0, &nfevTheirs, b.fjac.data(), p.m, b.ipvt.data(),
                      b.qtf.data(), b.wa1.data(), b.wa2.data(), b.wa3.data(), b.wa4.data());
            EXPECT_EQ(infoOurs, infoTheirs) << p.name;
            // Equal evaluation counts show that both runs took the same number of steps and
            // retries, which agreement at the solution alone would not.
            EXPECT_EQ(nfevOurs, nfevTheirs) << p.name;
            for (int i = 0; i < p.n; ++i) {
                EXPECT_NEAR(ours[static_cast<std::size_t>(i)], theirs[static_cast<std::size_t>(i)], 1e-12)
                    << p.name;
            }
        }
        {
            std::vector<double> ours = p.start;
            std::vector<double> theirs = p.start;
            Work a(p.m, p.n);
            Work b(p.m, p.n);
            int nfevOurs = 0, njevOurs = 0, nfevTheirs = 0, njevTheirs = 0;
            const int maxfev = 4 * 201;
            const int infoOurs =
                ZtLmder(DerCallback, &p, p.m, p.n, ours.data(), a.f.data(), a.fjac.data(), p.m, tol, tol, 0.0,
                        maxfev, a.diag.data(), 1, 100.0, 0, &nfevOurs, &njevOurs, a.ipvt.data(), a.qtf.data(),
                        a.wa1.data(), a.wa2.data(), a.wa3.data(), a.wa4.data(), false);
            const int infoTheirs =
                lmder(DerCallback, &p, p.m, p.n, theirs.data(), b.f.data(), b.fjac.data(), p.m, tol, tol, 0.0,
                      maxfev, b.diag.data(), 1, 100.0, 0, &nfevTheirs, &njevTheirs, b.ipvt.data(),
                      b.qtf.data(), b.wa1.data(), b.wa2.data(), b.wa3.data(), b.wa4.data());
            EXPECT_EQ(infoOurs, infoTheirs) << p.name;
            EXPECT_EQ(nfevOurs, nfevTheirs) << p.name;
            EXPECT_EQ(njevOurs, njevTheirs) << p.name;
            for (int i = 0; i < p.n; ++i) {
                EXPECT_NEAR(ours[static_cast<std::size_t>(i)], theirs[static_cast<std::size_t>(i)], 1e-12)
                    << p.name;
            }
        }
    }
}

// The step hook sees every trial step before it is evaluated, and what it changes is what is tried.
std::vector<double> g_trials;
int g_hookCalls = 0;
void RecordResidual(int, int, const double* x, double* f) {
    // Logs each point evaluated, finite-difference points included, so the order of entries
    // matters to the test.
    g_trials.push_back(x[0]);
    f[0] = x[0] - 3.0;
}
void HalveStep(int, const double*, double* p) {
    ++g_hookCalls;
    p[0] *= 0.5;
}

TEST(ZtMinpackLeastSquares, StepHookChangesTheTrialPoint) {
    for (bool useHook : {false, true}) {
        g_trials.clear();
        g_hookCalls = 0;
        double x = 1.0;
        CztMinpackProblem problem;
        problem.m = 1;
        problem.n = 1;
        problem.x = &x;
        problem.residual = RecordResidual;
        // Installed in both runs, so the run without halving shows that useStepHook decides, not
        // the pointer.
        problem.stepHook = HalveStep;
        problem.useStepHook = useHook;
        EXPECT_EQ(ZtMinpackLeastSquares(problem), 1);
        ASSERT_GE(g_trials.size(), 3u);
        // Start, one finite-difference point, then the first trial: 3 undamped, 2 with the halved step.
        EXPECT_NEAR(g_trials[2], useHook ? 2.0 : 3.0, 1e-6);
        EXPECT_EQ(g_hookCalls > 0, useHook);
        // The halved run still arrives, since each halved step closes about half of the remaining
        // gap.
        EXPECT_NEAR(x, 3.0, 1e-6);
    }
}

int g_calls = 0;
void SlowDecay(int m, int, const double* x, double* f) {
    ++g_calls;
    for (int i = 0; i < m; ++i) {
        // Reads one parameter per residual, so m must equal n. The Gauss-Newton step is +1
        // wherever x is, as the residual divided by its slope is -1, so the run keeps moving.
        f[i] = std::exp(-x[i]);
    }
}
void SlowDecayJ(int m, int, const double* x, double* j) {
    for (int i = 0; i < m; ++i) {
        for (int k = 0; k < m; ++k) {
            j[k * m + i] = i == k ? -std::exp(-x[i]) : 0.0;
        }
    }
}

TEST(ZtMinpackLeastSquares, UnlimitedRunStopsAtTheEvaluationBudget) {
    // exp(-x) never reaches its minimum: the run ends on the evaluation count.
    {
        g_calls = 0;
        double x = 0.0;
        CztMinpackProblem problem;
        problem.m = 1;
        problem.n = 1;
        problem.x = &x;
        problem.residual = SlowDecay;
        problem.jacobian = SlowDecayJ;
        problem.iterationLimit = -1;
        EXPECT_EQ(ZtMinpackLeastSquares(problem), 1);
        // The count is exact because Jacobian calls go to SlowDecayJ, which leaves g_calls alone.
        EXPECT_EQ(g_calls, 404); // 4 (100 + 1)
    }
    {
        g_calls = 0;
        // No Jacobian is set here, so differencing calls the residual function ten times per
        // Jacobian, and those calls count too.
        std::vector<double> x(10, 0.0);
        CztMinpackProblem problem;
        problem.m = 10;
        problem.n = 10;
        problem.x = x.data();
        problem.residual = SlowDecay;
        problem.iterationLimit = -1;
        EXPECT_EQ(ZtMinpackLeastSquares(problem), 1);
        // 101 (n + 21) = 3131; the count is checked after each trial, past a Jacobian of n calls.
        EXPECT_GE(g_calls, 3131);
        EXPECT_LE(g_calls, 3131 + 10);
    }
}

int g_refusedCalls = 0;
// Leaves the output untouched: it is there only to prove, through the counter, that a refused
// problem is never evaluated.
void CountOnly(int, int, const double*, double*) { ++g_refusedCalls; }

TEST(ZtMinpackLeastSquares, RefusesBadProblemsWithoutEvaluating) {
    std::vector<double> x(100, 1.0);
    CztMinpackProblem problem;
    problem.x = x.data();
    problem.residual = CountOnly;
    // A 50,000,000 x 100 Jacobian (40 GB) is past the memory cap.
    problem.m = 50'000'000;
    problem.n = 100;
    EXPECT_EQ(ZtMinpackLeastSquares(problem), 0);
    // Fewer residuals than parameters; no residual function.
    problem.m = 10;
    EXPECT_EQ(ZtMinpackLeastSquares(problem), 0);
    // 200 residuals for 100 parameters is a valid shape, so the missing function is the only cause
    // of this refusal.
    problem.m = 200;
    problem.residual = nullptr;
    EXPECT_EQ(ZtMinpackLeastSquares(problem), 0);
    EXPECT_EQ(g_refusedCalls, 0);
}

// Each level starts the next one from its first evaluation only: a chain, not a tree.
int g_spawned = 0;
std::vector<int> g_results;
void Nested(int, int, const double* x, double* f) {
    f[0] = x[0] - 1.0;
    if (g_spawned >= 12) {
        return;
    }
    // Counted before the inner run starts, because that run evaluates this same function and must
    // see the new value. Refused attempts count as well, which is what ends the chain.
    ++g_spawned;
    double y = 0.0;
    CztMinpackProblem inner;
    inner.m = 1;
    inner.n = 1;
    inner.x = &y;
    inner.residual = Nested;
    inner.iterationLimit = 1;
    // The result is stored only after the inner run has returned, so deeper levels come earlier in
    // the list.
    g_results.push_back(ZtMinpackLeastSquares(inner));
}

TEST(ZtMinpackLeastSquares, NestingIsBoundedAtTenLevels) {
    double x = 0.0;
    CztMinpackProblem outer;
    outer.m = 1;
    outer.n = 1;
    outer.x = &x;
    outer.residual = Nested;
    outer.iterationLimit = 1;
    EXPECT_EQ(ZtMinpackLeastSquares(outer), 1);
    // The outer run and nine nested ones fit; the eleventh level and the twelfth are refused. The
    // results arrive innermost first.
    ASSERT_EQ(g_results.size(), 12u);
    // Level ten evaluates the start, a differencing point and a trial, and at each tries to open a
    // level below it. The three refusals use up attempts 10 to 12 and fill the first three places;
    // the nine nested runs that fitted then add their 1s.
    EXPECT_EQ(g_results[0], 0);
    EXPECT_EQ(g_results[1], 0);
    EXPECT_EQ(g_results[2], 0);
    for (std::size_t i = 3; i < g_results.size(); ++i) {
        EXPECT_EQ(g_results[i], 1) << i;
    }
}

TEST(ZtMinpackCovariance, IsTheScaledInverseOfTheNormalMatrix) {
    // Straight-line fit y = a + b t: the covariance is s / (m - n) (J^T J)^-1.
    const int m = 5;
    const int n = 2;
    std::vector<double> j(static_cast<std::size_t>(m * n));
    for (int i = 0; i < m; ++i) {
        j[static_cast<std::size_t>(i)] = 1.0;
        j[static_cast<std::size_t>(m + i)] = i;
    }
    std::vector<double> fjac = j;
    std::vector<int> ipvt(n);
    std::vector<double> rdiag(n), acnorm(n), wa(n);
    // qrfac pivots on the largest column norm. The column of t values has norm sqrt(30) against
    // sqrt(5) for the ones, so the columns change places and ipvt records the swap.
    qrfac(m, n, fjac.data(), m, 1, ipvt.data(), n, rdiag.data(), acnorm.data(), wa.data());
    for (int k = 0; k < n; ++k) {
        // qrfac returns the diagonal of R separately in rdiag and keeps Householder data in its
        // place, so it must be copied back before the upper triangle holds all of R.
        fjac[static_cast<std::size_t>(k * m + k)] = rdiag[static_cast<std::size_t>(k)];
    }
    std::vector<double> covariance(static_cast<std::size_t>(n * n));
    ASSERT_EQ(ZtMinpackCovariance(fjac.data(), ipvt.data(), m, 6.0, covariance.data(), n), 1);
    // J^T J = [[5, 10], [10, 30]], inverse [[0.6, -0.2], [-0.2, 0.1]], times 6 / 3.
    EXPECT_NEAR(covariance[0], 1.2, 1e-12);
    EXPECT_NEAR(covariance[1], -0.4, 1e-12);
    EXPECT_NEAR(covariance[2], -0.4, 1e-12);
    EXPECT_NEAR(covariance[3], 0.2, 1e-12);
    // m = n leaves nothing to scale by.
    EXPECT_EQ(ZtMinpackCovariance(fjac.data(), ipvt.data(), n, 6.0, covariance.data(), n), 0);
}

} // namespace
