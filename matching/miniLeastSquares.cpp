/*
 * Fits a small parameter vector to many residuals by driving MINPACK, and wraps that driver in a
 * robust loop that downweights outliers. Callbacks, weights and scratch travel in one record per
 * run, which the adapters unpack to call the caller's functions, weight the results and bring
 * Jacobians into column layout. With an analytic Jacobian a run may stop at a chart's edge and
 * restart from rewritten parameters. The robust loop alternates between estimating the residual
 * scale and running the driver with fresh weights. Cost counts are per thread; the user weight
 * function and random mode are process-wide.
 */
#include "matching/miniLeastSquares.h"

#include "matching/matchingLog.h"
#include "matching/ztRandom.h"

#include <cminpack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

// What MINPACK's callbacks of one run need; handed to MINPACK as its user pointer, so that nested
// runs each find their own.
struct RunContext {
    miniObjective objective;
    miniJacobian jacobian;
    miniPrinter printer;
    const double* weights;
    std::vector<double> rowScratch; // m·n, only for a Jacobian in row layout
    const CztMiniChart* chart;
    bool chartStop = false; // the run stopped at a chart's edge
};

// What a callback answers MINPACK to end the run at once, at the current accepted point.
constexpr int kStopRun = -1;
// A path may cross several edges (the epipoles of both images, the normalising entry), and a chart
// change costs a restart: more than this many in one run are taken for a cycle and the run goes on
// in the chart it has.
constexpr int kMaxChartChanges = 8;

// One set per thread, so parallel fits do not race and each thread reads only its own costs.
thread_local CztMiniCounts t_counts;

// Must scale the residuals exactly as ApplyWeightsToJacobian scales the derivatives: since
// d(w·f)/dx = w·df/dx, a mismatch would hand MINPACK the Jacobian of another function.
void ApplyWeights(const RunContext& run, int m, double* fvec) {
    if (run.weights) {
        for (int i = 0; i < m; ++i) {
            fvec[i] *= run.weights[i];
        }
    }
}

void ApplyWeightsToJacobian(const RunContext& run, int m, int n, double* fjac) {
    if (run.weights) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < m; ++i) {
                fjac[i + static_cast<long>(j) * m] *= run.weights[i];
            }
        }
    }
}

// lmdif's callback: iflag 0 asks for a print, 1 and 2 for residuals.
int PlainAdapter(void* p, int m, int n, const double* x, double* fvec, int iflag) {
    const RunContext& run = *static_cast<const RunContext*>(p);
    if (iflag == 0) {
        run.printer(m, n, x, fvec, nullptr);
        return 0;
    }
    run.objective(m, n, x, fvec);
    ApplyWeights(run, m, fvec);
    return 0;
}

// MINPACK asks for the Jacobian only at accepted points: the place to leave a chart.
bool StopAtChartEdge(RunContext& run, int n, const double* x) {
    if (run.chart && run.chart->nearEdge(n, x)) {
        // Records why the run ended, so that the driver restarts lmder instead of taking the
        // negative answer as final.
        run.chartStop = true;
        return true;
    }
    return false;
}

// lmder's callback for the column layout: iflag 0 prints, 1 fills fvec, 2 fills fjac. The leading
// dimension is ignored because the driver allocates fjac with exactly m rows per column.
int ColumnAdapter(void* p, int m, int n, const double* x, double* fvec, double* fjac, int /*ldfjac*/,
                  int iflag) {
    RunContext& run = *static_cast<RunContext*>(p);
    if (iflag == 0) {
        run.printer(m, n, x, fvec, fjac);
    } else if (iflag == 1) {
        run.objective(m, n, x, fvec);
        ApplyWeights(run, m, fvec);
    } else {
        if (StopAtChartEdge(run, n, x)) {
            return kStopRun;
        }
        run.jacobian(m, n, x, fjac);
        ApplyWeightsToJacobian(run, m, n, fjac);
    }
    return 0;
}

// The same protocol as ColumnAdapter for a caller whose Jacobian is row-major; rowScratch must
// already hold m·n doubles, which the driver arranges when it picks this adapter.
int RowAdapter(void* p, int m, int n, const double* x, double* fvec, double* fjac, int /*ldfjac*/,
               int iflag) {
    RunContext& run = *static_cast<RunContext*>(p);
    if (iflag == 0) {
        // The default printer reads the column layout; any other printer gets the caller's layout.
        if (run.printer == miniPrintSolution) {
            run.printer(m, n, x, fvec, fjac);
        } else {
            // Column-major m×n is the same memory as row-major n×m, so transposing with n rows and
            // m columns yields the caller's layout.
            mestTranspose(fjac, run.rowScratch.data(), n, m);
            run.printer(m, n, x, fvec, run.rowScratch.data());
        }
    } else if (iflag == 1) {
        run.objective(m, n, x, fvec);
        ApplyWeights(run, m, fvec);
    } else {
        if (StopAtChartEdge(run, n, x)) {
            return kStopRun;
        }
        run.jacobian(m, n, x, run.rowScratch.data());
        // Transpose before weighting: ApplyWeightsToJacobian indexes by columns and would scale
        // the wrong elements of a row layout.
        mestTranspose(run.rowScratch.data(), fjac, m, n);
        ApplyWeightsToJacobian(run, m, n, fjac);
    }
    return 0;
}

// R⁻¹ of the upper-triangular n×n R (element (i, j) read through `at`), row by row, into x.
template <typename At>
void InvertUpperTriangle(int n, At at, std::vector<double>& x) {
    x.assign(static_cast<std::size_t>(n) * n, 0.0);
    // Solves x·R = I. Entry (i, j) needs the entries to its left in the same row, so j must
    // ascend. For R = [2 4; 0 5], x(0,0) = 0.5, x(1,1) = 0.2 and x(0,1) = −(0.5·4)/5 = −0.4. A
    // zero on the diagonal of R leaves entries that are not finite.
    for (int i = 0; i < n; ++i) {
        x[i * n + i] = 1.0 / at(i, i);
        for (int j = i + 1; j < n; ++j) {
            double sum = 0.0;
            for (int t = i; t < j; ++t) {
                sum += x[i * n + t] * at(t, j);
            }
            x[i * n + j] = -sum / at(j, j);
        }
    }
}

// x·xᵀ for the n×n upper-triangular x.
void TimesOwnTranspose(int n, const std::vector<double>& x, std::vector<double>& out) {
    out.assign(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j) {
            double sum = 0.0;
            // Row j of x is zero before column j, and j ≥ i, so the products before t = j vanish.
            for (int t = j; t < n; ++t) {
                sum += x[i * n + t] * x[j * n + t];
            }
            out[i * n + j] = sum;
            out[j * n + i] = sum;
        }
    }
}

// covar = s/(m − n)·P (RᵀR)⁻¹ Pᵀ from MINPACK's QR factor (upper triangle of the leading n×n block
// of fjac, column layout with leading dimension m) and its 1-based pivots.
int miniCovarianceFromQR(int m, int n, const double* fjac, const int* ipvt, double s, double* covar) {
    try {
        // J·P = Q·R gives (JᵀJ)⁻¹ = P·(R⁻¹R⁻ᵀ)·Pᵀ, so R and the pivots suffice and J need not be
        // kept.
        std::vector<double> x;
        std::vector<double> inverse;
        InvertUpperTriangle(
            n, [&](int i, int j) { return fjac[i + static_cast<long>(j) * m]; }, x);
        TimesOwnTranspose(n, x, inverse);
        const double factor = s / (m - n);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                // Undoes the pivoting: row i of the inverse belongs to parameter ipvt[i] − 1. With
                // ipvt = {2, 1}, inverse(0,0) lands in covar(1,1).
                covar[(ipvt[i] - 1) * n + (ipvt[j] - 1)] = factor * inverse[i * n + j];
            }
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

std::atomic<miniWeightFunction> g_userWeight{nullptr};
std::atomic<int> g_randomMode{1};
std::atomic<bool> g_seededFromProcessId{false};

// Ascending with NaN last, so that a sort stays well defined whatever the residuals hold.
bool LessNaNLast(double a, double b) {
    if (std::isnan(a)) {
        return false;
    }
    return std::isnan(b) || a < b;
}

} // namespace

CztMiniCounts& miniCounts() { return t_counts; }

// Runs lmder or lmdif until it ends for a reason other than a chart's edge, then derives the
// covariance from the QR factor left in fjac. x is updated in place, so when only the covariance's
// memory is refused the answer is 0 although x already holds the solution.
int miniLeastSquares(int m, int n, double* x, const double* weights, double* fvec, double* covar,
                     miniObjective objective, miniJacobian jacobian, miniPrinter printer, double tol,
                     int nprint, miniJacobianLayout layout, const CztMiniChart* chart) {
    if (!objective || m < n || n <= 0) {
        return 0;
    }
    try {
        RunContext run{objective, jacobian, printer ? printer : miniPrintSolution, weights, {}, chart};
        std::vector<double> ownFvec;
        if (!fvec) {
            ownFvec.resize(m);
            fvec = ownFvec.data();
        }
        std::vector<double> fjac(static_cast<std::size_t>(m) * n);
        if (jacobian && layout == miniJacobianLayout::Rows) {
            run.rowScratch.resize(static_cast<std::size_t>(m) * n);
        }
        std::vector<int> ipvt(n);
        // Five blocks of n doubles and a last one of m: with m = 20 and n = 7 that is 55, and wa4
        // starts at offset 35.
        std::vector<double> work(static_cast<std::size_t>(m) + 5 * static_cast<std::size_t>(n));
        double* diag = work.data();
        double* qtf = diag + n;
        double* wa1 = qtf + n;
        double* wa2 = wa1 + n;
        double* wa3 = wa2 + n;
        double* wa4 = wa3 + n;

        const double ftol = std::sqrt(dpmpar(1));
        const double xtol = tol > 0.0 ? tol : ftol;
        // With a zero tolerance the gradient test passes only on exact orthogonality, so in
        // practice ftol and xtol decide convergence.
        const double gtol = 0.0;
        const int mode = 1;
        const double factor = 100.0;
        int nfev = 0;
        int njev = 0;
        int info = 0;
        ++t_counts.runs;
        if (jacobian) {
            // At most 8 changes: passes 0 to 7 watch the chart, and pass 8 has none, cannot set
            // chartStop and so ends the loop.
            for (int changes = 0;; ++changes) {
                // Past the limit the run keeps its chart to the end.
                run.chart = changes < kMaxChartChanges ? chart : nullptr;
                run.chartStop = false;
                // Every restart gets a full budget of 100·(n + 1) evaluations, 800 for n = 7.
                info = lmder(layout == miniJacobianLayout::Rows ? RowAdapter : ColumnAdapter, &run, m, n, x,
                             fvec, fjac.data(), m, ftol, xtol, gtol, 100 * (n + 1), diag, mode, factor,
                             nprint, &nfev, &njev, ipvt.data(), qtf, wa1, wa2, wa3, wa4);
                t_counts.evaluations += nfev;
                t_counts.jacobians += njev;
                if (!run.chartStop) {
                    break;
                }
                ++t_counts.chartChanges;
                // Nothing else needs refreshing for the restart: lmder evaluates the residuals
                // anew at its starting point.
                chart->change(n, x);
            }
        } else {
            // Twice lmder's allowance, since each forward-difference Jacobian itself spends n
            // evaluations; the 0.0 makes the difference step follow from the machine precision.
            info = lmdif(PlainAdapter, &run, m, n, x, fvec, ftol, xtol, gtol, 200 * (n + 1), 0.0, diag, mode,
                         factor, nprint, &nfev, fjac.data(), m, ipvt.data(), qtf, wa1, wa2, wa3, wa4);
            t_counts.evaluations += nfev;
        }
        if (info == 0) {
            return 0;
        }
        if (covar) {
            // fvec already carries the weights, so s matches the weighted Jacobian behind the QR
            // factor.
            double s = 0.0;
            for (int i = 0; i < m; ++i) {
                s += fvec[i] * fvec[i];
            }
            return miniCovarianceFromQR(m, n, fjac.data(), ipvt.data(), s, covar);
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int miniLeastSquaresByColumns(int m, int n, double* x, const double* weights, double* fvec, double* covar,
                              miniObjective objective, miniJacobian jacobian, miniPrinter printer, double tol,
                              int nprint) {
    return miniLeastSquares(m, n, x, weights, fvec, covar, objective, jacobian, printer, tol, nprint,
                            miniJacobianLayout::Columns);
}

int miniLeastSquaresByRows(int m, int n, double* x, const double* weights, double* fvec, double* covar,
                           miniObjective objective, miniJacobian jacobian, miniPrinter printer, double tol,
                           int nprint) {
    return miniLeastSquares(m, n, x, weights, fvec, covar, objective, jacobian, printer, tol, nprint,
                            miniJacobianLayout::Rows);
}

// Returns the square root of the usual weight because the driver squares weight times residual: at
// u = c/2 it gives 1 − 0.25 = 0.75, an effective weight of 0.5625. From |u| = c on, a residual is
// dropped entirely.
double miniWeightTukey(double u) {
    constexpr double c = 4.6851;
    if (std::fabs(u) < c) {
        const double r = u / c;
        return 1.0 - r * r;
    }
    return 0.0;
}

// Full weight up to c, then √(c/|u|): at |u| = 4c it is 0.5, so the squared residual counts a
// quarter.
double miniWeightHuber(double u) {
    constexpr double c = 1.345;
    const double a = std::fabs(u);
    return a < c ? 1.0 : std::sqrt(c / a);
}

double miniWeightCauchy(double u) {
    constexpr double c = 2.3849;
    const double r = u / c;
    return 1.0 / std::sqrt(1.0 + r * r);
}

double miniWeightFair(double u) {
    constexpr double c = 1.3998;
    return 1.0 / std::sqrt(1.0 + std::fabs(u) / c);
}

// The outer root turns the weight 1/√(1 + u²/2) into the factor the driver expects: u² = 30 gives
// 1/√4 = 0.5.
double miniWeightL1L2(double u) { return 1.0 / std::sqrt(std::sqrt(1.0 + u * u / 2.0)); }

void miniSetWeightFunction(miniWeightFunction fn) { g_userWeight.store(fn); }

// Each pass evaluates residuals at the current x, takes a robust scale from their median size,
// turns residual over scale into weights and refits from that x. fvec ends with prior-weighted
// residuals when the loop breaks off, but with robustly weighted ones when a refit was the last
// step.
int miniMEstimator(int m, int n, double* x, const double* priorWeights, double* fvec, double* covar,
                   miniObjective objective, miniJacobian jacobian, miniPrinter printer, double tol,
                   int verbosity, int maxIterations, int weightFunction, double* robustSigma,
                   const CztMiniChart* chart) {
    if (m <= n) {
        std::printf("Error: Two few data (%d < Nbr of Param %d)!\n", m, n);
        return 0;
    }
    miniWeightFunction weight = nullptr;
    switch (weightFunction) {
    case MINI_WEIGHT_TUKEY:
        weight = miniWeightTukey;
        break;
    case MINI_WEIGHT_HUBER:
        weight = miniWeightHuber;
        break;
    case MINI_WEIGHT_CAUCHY:
        weight = miniWeightCauchy;
        break;
    case MINI_WEIGHT_FAIR:
        weight = miniWeightFair;
        break;
    case MINI_WEIGHT_L1L2:
        weight = miniWeightL1L2;
        break;
    case MINI_WEIGHT_USER:
        weight = g_userWeight.load();
        if (!weight) {
            qCCritical(lcMatching, "Error: User-defined weight function is not supplied.\n"
                                   "     Please first call \"miniSetWeightFunction\".");
            return 0;
        }
        break;
    default:
        qCCritical(lcMatching, "Error: Weight function %d does not exist.", weightFunction);
        return 0;
    }
    if (!objective) {
        return 0;
    }

    std::vector<double> w;
    std::vector<double> sorted;
    std::vector<double> ownFvec;
    try {
        w.resize(m);
        sorted.resize(m);
        if (!fvec) {
            ownFvec.resize(m);
            fvec = ownFvec.data();
        }
    } catch (const std::bad_alloc&) {
        qCWarning(lcMatching, "Error: Not enough memory in `miniMEstimator'!");
        return 0;
    }

    // 1.4826 makes the median absolute residual estimate a normal standard deviation, and the
    // bracket enlarges it for small samples: m − n = 10 gives 1.4826·1.5, about 2.224.
    const double c = 1.482602218 * (1.0 + 5.0 / (m - n));
    // Index of the lower middle value, with no averaging: 8 for m = 17 and 9 for m = 20.
    const int k = (m - 1) / 2;
    double sigmaPrev = std::numeric_limits<double>::infinity();
    for (int i = 0; i < maxIterations; ++i) {
        if (verbosity >= 0) {
            std::printf("\nM-estimator, iteration %d ...\n", i);
        }
        // Recomputed because after a refit fvec holds residuals scaled by the robust weights,
        // which would bias the new scale.
        objective(m, n, x, fvec);
        if (priorWeights) {
            for (int j = 0; j < m; ++j) {
                fvec[j] *= priorWeights[j];
            }
        }
        for (int j = 0; j < m; ++j) {
            sorted[j] = std::fabs(fvec[j]);
        }
        // Only the median is needed: a partial order puts the same value in place.
        std::nth_element(sorted.begin(), sorted.begin() + k, sorted.end(), LessNaNLast);
        const double sigma = sorted[k] * c;
        if (verbosity > 0) {
            std::printf("Robust standard deviation: %g\n", sigma);
        }
        // The first pass has no earlier scale to compare with. Stopping here skips a refit, and
        // sigmaPrev keeps the deviation whose weights produced the current x.
        if (i > 0) {
            const double scale = std::max(1.0, sigma);
            // Relative to sigma above 1 and absolute below it: with tol unset, sigma = 50 stops at
            // changes under 5e-5.
            const double tau = tol > 0.0 ? tol * scale : 1e-6 * scale;
            if (std::fabs(sigmaPrev - sigma) < tau) {
                break;
            }
        }
        // A deviation of 0 (most residuals exactly 0) or one that is not a number would give
        // undefined weights: the current x stands.
        if (!(sigma > 0.0) || !std::isfinite(sigma)) {
            sigmaPrev = sigma;
            break;
        }
        sigmaPrev = sigma;
        for (int j = 0; j < m; ++j) {
            w[j] = weight(fvec[j] / sigma);
            if (verbosity > 0 && w[j] == 0.0) {
                std::printf("Data %d is an outlier.\n", j);
            }
            // The driver multiplies raw objective values, so the prior weight must be folded into
            // w or the refit would lose it.
            if (priorWeights) {
                w[j] *= priorWeights[j];
            }
        }
        ++t_counts.reweightings;
        // The layout is fixed to columns, so a supplied jacobian must write jac[i + j·m].
        // verbosity serves as nprint, so 0 or less silences the printer.
        miniLeastSquares(m, n, x, w.data(), fvec, covar, objective, jacobian, printer, tol, verbosity,
                         miniJacobianLayout::Columns, chart);
    }
    if (robustSigma) {
        *robustSigma = sigmaPrev;
    }
    return 1;
}

void miniPrintSolution(int m, int n, const double* x, const double* fvec, const double* jac) {
    if (!jac) {
        std::printf("Solution: ");
        for (int j = 0; j < n; ++j) {
            std::printf("%g ", x[j]);
        }
        std::printf("\n Sumsq: %g\n", miniDotProduct(fvec, fvec, m));
        return;
    }
    std::vector<double> gradient;
    try {
        gradient.resize(n);
    } catch (const std::bad_alloc&) {
        return;
    }
    miniGradient(m, n, fvec, jac, m, gradient.data());
    std::printf("*Solution: ");
    for (int j = 0; j < n; ++j) {
        std::printf("%12.5e ", x[j]);
    }
    std::printf("\n Gradient: ");
    for (int j = 0; j < n; ++j) {
        std::printf("%12.5e ", gradient[j]);
    }
    std::printf("\n Sumsq: %g\n", miniDotProduct(fvec, fvec, m));
}

// Copies through scratch when the arrays coincide, and moves elements in place if that memory is
// refused. The arrays must be identical or disjoint, as only equal pointers are recognised as
// sharing memory.
void mestTranspose(const double* src, double* dst, int rows, int cols) {
    const long count = static_cast<long>(rows) * cols;
    if (src != dst) {
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < cols; ++j) {
                dst[static_cast<long>(j) * rows + i] = src[static_cast<long>(i) * cols + j];
            }
        }
        return;
    }
    try {
        std::vector<double> scratch(src, src + count);
        mestTranspose(scratch.data(), dst, rows, cols);
        return;
    } catch (const std::bad_alloc&) {
    }
    // Without scratch memory: follow each permutation cycle from its smallest position.
    for (long start = 0; start < count; ++start) {
        // The element at position i·cols + j belongs at j·rows + i. For 2×3 the cycle from 1 runs
        // 1 → 2 → 4 → 3 → 1.
        long next = (start % cols) * rows + start / cols;
        while (next > start) {
            next = (next % cols) * rows + next / cols;
        }
        // A smaller position on the cycle means that the whole cycle was already moved from there.
        if (next < start) {
            continue;
        }
        double carried = dst[start];
        long position = start;
        do {
            const long target = (position % cols) * rows + position / cols;
            std::swap(carried, dst[target]);
            position = target;
        } while (position != start);
    }
}

int miniCovarianceFromTriangle(int n, const double* R, int m, double s, double* covar) {
    try {
        std::vector<double> x;
        std::vector<double> inverse;
        InvertUpperTriangle(
            n, [&](int i, int j) { return R[i * n + j]; }, x);
        TimesOwnTranspose(n, x, inverse);
        const double factor = s / (m - n);
        for (int i = 0; i < n * n; ++i) {
            covar[i] = factor * inverse[i];
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void miniSetRandomMode(int mode) { g_randomMode.store(mode); }

// Outside mode 1 the atomic exchange lets exactly one caller seed, even when several threads
// arrive together.
void miniSeedRandom() {
    if (g_randomMode.load() == 1) {
        ZtSeedRandom(42);
    } else if (!g_seededFromProcessId.exchange(true)) {
        ZtSeedRandom(static_cast<unsigned int>(getpid()));
    }
}

// For draws uniform on [0, 1] the sum has mean 24 and variance 48/12 = 4, so half the centred sum
// has deviation 1. No result then lies more than 12·|sigma| from mean.
double miniGaussianRandom(double mean, double sigma) {
    double s = 0.0;
    for (int i = 0; i < 48; ++i) {
        s += static_cast<double>(ZtRandom()) / ZT_RAND_MAX;
    }
    return (s - 24.0) * sigma * 0.5 + mean;
}

double miniUniformRandom(double a, double b) {
    return a + (static_cast<double>(ZtRandom()) / ZT_RAND_MAX) * (b - a);
}

double miniDotProduct(const double* a, const double* b, int count) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

void miniGradient(int m, int n, const double* fvec, const double* jac, int ld, double* gradient) {
    for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int i = 0; i < m; ++i) {
            sum += fvec[i] * jac[i + static_cast<long>(j) * ld];
        }
        gradient[j] = 2.0 * sum;
    }
}

// NaN compares equal to everything, which is not a consistent order, so the array must hold none.
int miniCompareAscending(const void* a, const void* b) {
    const double x = *static_cast<const double*>(a);
    const double y = *static_cast<const double*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}
