/*
 * Solves dense nonlinear least-squares problems with the Levenberg-Marquardt method, using
 * cminpack for the linear algebra. ZtMinpackLeastSquares checks the problem, allocates the work
 * arrays and picks ZtLmder when the problem has its own Jacobian, or ZtLmdif, which differences
 * the residuals, when it has none. Both run one shared iteration that reaches the problem's
 * callbacks through the dispatch functions, where the weights are applied. ZtMinpackCovariance
 * reads the factorised Jacobian and the pivots that the iteration leaves behind, so it must come
 * after the run.
 */
#include "calibration/minimiser/ztMinpack.h"

#include <cminpack.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

// The Levenberg-Marquardt iteration shared by lmdif and lmder (MINPACK, Argonne 1980). The caller's
// jacobian(x, fvec, fjac) fills fjac and answers MINPACK's iflag; evaluate(x, f, iflag) calls the
// user function with iflag 0 (print), 1 (function) or 3 (step hook, f = the step).
template <typename Jacobian, typename Evaluate>
int LevenbergMarquardt(Jacobian&& jacobian, Evaluate&& evaluate, int m, int n, double* x, double* fvec,
                       double ftol, double xtol, double gtol, int maxfev, double* diag, int mode,
                       double factor, int nprint, int* nfev, double* fjac, int ldfjac, int* ipvt, double* qtf,
                       double* wa1, double* wa2, double* wa3, double* wa4, bool stepHook) {
    constexpr double p1 = 0.1;
    constexpr double p5 = 0.5;
    constexpr double p25 = 0.25;
    constexpr double p75 = 0.75;
    constexpr double p0001 = 1e-4;
    // Fortran layout: column j starts at j * ldfjac. Widening j first keeps the offset of a large
    // matrix from overflowing int.
    const auto at = [&](int i, int j) -> double& {
        return fjac[i + static_cast<std::ptrdiff_t>(j) * ldfjac];
    };

    const double epsmch = dpmpar(1);
    int info = 0;
    int iflag = 0;
    *nfev = 0;
    // Declared ahead of the first goto, because C++ does not let a jump to terminate pass an
    // initialised declaration in the same scope.
    double par = 0.0;
    double delta = 0.0;
    double xnorm = 0.0;
    double fnorm = 0.0;

    // Unusable arguments leave with info still 0, which the caller reads as nothing solved.
    if (n <= 0 || m < n || ldfjac < m || ftol < 0.0 || xtol < 0.0 || gtol < 0.0 || maxfev <= 0 ||
        factor <= 0.0) {
        goto terminate;
    }
    if (mode == 2) {
        for (int j = 0; j < n; ++j) {
            if (diag[j] <= 0.0) {
                goto terminate;
            }
        }
    }

    iflag = evaluate(x, fvec, 1);
    *nfev = 1;
    if (iflag < 0) {
        goto terminate;
    }
    fnorm = enorm(m, fvec);

    for (int iter = 1;;) {
        iflag = jacobian(x, fvec, fjac);
        if (iflag < 0) {
            goto terminate;
        }
        if (nprint > 0) {
            iflag = 0;
            if ((iter - 1) % nprint == 0) {
                iflag = evaluate(x, fvec, 0);
            }
            if (iflag < 0) {
                goto terminate;
            }
        }

        // Pivoted QR in place: above the diagonal fjac receives R, on and below it the Householder
        // vectors. wa1 gets the diagonal of R, wa2 the column norms of the Jacobian and ipvt the
        // 1-based pivot order.
        qrfac(m, n, fjac, ldfjac, 1, ipvt, n, wa1, wa2, wa3);
        if (iter == 1) {
            if (mode != 2) {
                for (int j = 0; j < n; ++j) {
                    // A zero column belongs to a parameter that has no influence here; scale 1
                    // keeps its step bounded, which a zero scale would not.
                    diag[j] = wa2[j] == 0.0 ? 1.0 : wa2[j];
                }
            }
            for (int j = 0; j < n; ++j) {
                wa3[j] = diag[j] * x[j];
            }
            xnorm = enorm(n, wa3);
            // With factor 100 and a scaled start of length 3 the first radius is 300. A start at
            // the origin would give 0 and allow no step, so factor itself is used there.
            delta = factor * xnorm;
            if (delta == 0.0) {
                delta = factor;
            }
        }

        // qtf = the first n components of Q^T fvec.
        std::copy_n(fvec, m, wa4);
        // Applies the reflections one by one to the copy of fvec, so Q is never formed. Reflection
        // j needs the stored diagonal entry, which may be replaced by R's own only afterwards.
        // From then on the upper triangle is the complete R that lmpar, the predicted reduction
        // and the covariance rely on.
        for (int j = 0; j < n; ++j) {
            if (at(j, j) != 0.0) {
                double sum = 0.0;
                for (int i = j; i < m; ++i) {
                    sum += at(i, j) * wa4[i];
                }
                const double temp = -sum / at(j, j);
                for (int i = j; i < m; ++i) {
                    wa4[i] += at(i, j) * temp;
                }
            }
            at(j, j) = wa1[j];
            qtf[j] = wa4[j];
        }

        // The norm of the scaled gradient.
        double gnorm = 0.0;
        // gnorm is the largest cosine between the residual vector and a Jacobian column, so it
        // does not depend on units. A zero residual leaves it at 0 and the run ends with info 4,
        // which also keeps the later divisions by fnorm away from zero.
        if (fnorm != 0.0) {
            for (int j = 0; j < n; ++j) {
                const int l = ipvt[j] - 1;
                if (wa2[l] != 0.0) {
                    double sum = 0.0;
                    for (int i = 0; i <= j; ++i) {
                        sum += at(i, j) * (qtf[i] / fnorm);
                    }
                    gnorm = std::max(gnorm, std::fabs(sum / wa2[l]));
                }
            }
        }
        if (gnorm <= gtol) {
            info = 4;
        }
        if (info != 0) {
            goto terminate;
        }
        // Scales only grow, so a column whose norm drops for a while does not suddenly allow its
        // parameter long steps.
        if (mode != 2) {
            for (int j = 0; j < n; ++j) {
                diag[j] = std::max(diag[j], wa2[j]);
            }
        }

        double ratio = 0.0;
        // Retries with the same factorisation until a step is accepted; a rejected one leaves x
        // and fvec alone.
        do {
            // Finds the damping par whose step has a scaled length of about delta, or par = 0 when
            // the undamped step already fits. It uses the strict lower triangle of fjac as
            // scratch, so qtf has to be finished before this loop.
            lmpar(n, fjac, ldfjac, ipvt, diag, qtf, delta, &par, wa1, wa2, wa3, wa4);
            // The hook runs before the sign change and wa1 is read again afterwards, so an edit to
            // the step carries into the trial point, pnorm and the predicted reduction.
            if (stepHook) {
                // wa1 holds the step p; the trial point is x - p.
                iflag = evaluate(x, wa1, 3);
                if (iflag < 0) {
                    goto terminate;
                }
            }
            for (int j = 0; j < n; ++j) {
                wa1[j] = -wa1[j];
                wa2[j] = x[j] + wa1[j];
                wa3[j] = diag[j] * wa1[j];
            }
            const double pnorm = enorm(n, wa3);
            if (iter == 1) {
                delta = std::min(delta, pnorm);
            }

            iflag = evaluate(wa2, wa4, 1);
            ++*nfev;
            if (iflag < 0) {
                goto terminate;
            }
            const double fnorm1 = enorm(m, wa4);

            double actred = -1.0;
            // Relative drop of the sum of squares: a norm falling from 2 to 1 gives 1 - 0.25 =
            // 0.75. A norm that grew tenfold or more, or is NaN, keeps -1, so a huge ratio is not
            // squared.
            if (p1 * fnorm1 < fnorm) {
                const double r = fnorm1 / fnorm;
                actred = 1.0 - r * r;
            }
            // R times the permuted step is the change of the residuals in the linear model. Column
            // j of R belongs to parameter ipvt[j], hence the lookup.
            for (int j = 0; j < n; ++j) {
                wa3[j] = 0.0;
                const double temp = wa1[ipvt[j] - 1];
                for (int i = 0; i <= j; ++i) {
                    wa3[i] += at(i, j) * temp;
                }
            }
            const double temp1 = enorm(n, wa3) / fnorm;
            const double temp2 = std::sqrt(par) * pnorm / fnorm;
            // The reduction the linear model promises: temp1 = 0.6 and temp2 = 0.2 give 0.36 +
            // 0.08 = 0.44, and dirder = -0.40.
            const double prered = temp1 * temp1 + temp2 * temp2 / p5;
            const double dirder = -(temp1 * temp1 + temp2 * temp2);
            ratio = 0.0;
            if (prered != 0.0) {
                ratio = actred / prered;
            }

            // Update the step bound.
            if (ratio <= p25) {
                // Poor agreement shrinks the radius: by half if the cost still fell, otherwise to
                // the minimum of a parabola through the slope and the new cost, but not below a
                // tenth. For dirder = -0.5 and actred = -1 the factor is 0.25, and dividing par by
                // it raises the damping fourfold.
                double temp = actred >= 0.0 ? p5 : p5 * dirder / (dirder + p5 * actred);
                if (p1 * fnorm1 >= fnorm || temp < p1) {
                    temp = p1;
                }
                delta = temp * std::min(delta, pnorm / p1);
                par /= temp;
            } else if (par == 0.0 || ratio >= p75) {
                // After good agreement or an undamped step the radius becomes twice this step. A
                // ratio between 0.25 and 0.75 with par nonzero reaches neither branch and keeps
                // both values.
                delta = pnorm / p5;
                par = p5 * par;
            }

            // A step counts once it achieves 0.01% of the promised reduction. x must take the
            // trial point first, because wa2 is then reused for the scaled x.
            if (ratio >= p0001) {
                for (int j = 0; j < n; ++j) {
                    x[j] = wa2[j];
                    wa2[j] = diag[j] * x[j];
                }
                std::copy_n(wa4, m, fvec);
                xnorm = enorm(n, wa2);
                fnorm = fnorm1;
                ++iter;
            }

            if (std::fabs(actred) <= ftol && prered <= ftol && p5 * ratio <= 1.0) {
                info = 1;
            }
            if (delta <= xtol * xnorm) {
                info = 2;
            }
            // The first test is repeated because info 2 has overwritten a 1; 3 means both tests
            // held.
            if (std::fabs(actred) <= ftol && prered <= ftol && p5 * ratio <= 1.0 && info == 2) {
                info = 3;
            }
            if (info != 0) {
                goto terminate;
            }
            // The budget is tested after the trial, so nfev can pass maxfev. Codes 6 to 8 say that
            // the tolerances ask for more than machine precision can give; a later code replaces
            // an earlier one.
            if (*nfev >= maxfev) {
                info = 5;
            }
            if (std::fabs(actred) <= epsmch && prered <= epsmch && p5 * ratio <= 1.0) {
                info = 6;
            }
            if (delta <= epsmch * xnorm) {
                info = 7;
            }
            if (gnorm <= epsmch) {
                info = 8;
            }
            if (info != 0) {
                goto terminate;
            }
        } while (ratio < p0001);
    }

terminate:
    if (iflag < 0) {
        info = iflag;
    }
    if (nprint > 0) {
        // The answer of this last report is ignored, as the result is already settled.
        evaluate(x, fvec, 0);
    }
    return info;
}

} // namespace

int ZtLmdif(ZtMinpackFcn fcn, void* user, int m, int n, double* x, double* fvec, double ftol, double xtol,
            double gtol, int maxfev, double epsfcn, double* diag, int mode, double factor, int nprint,
            int* nfev, double* fjac, int ldfjac, int* ipvt, double* qtf, double* wa1, double* wa2,
            double* wa3, double* wa4, bool stepHook) {
    const auto jacobian = [&](double* px, double* pf, double* pj) {
        // wa4 is free as scratch here, since an accepted trial has already been copied to fvec.
        // The n extra evaluations count towards maxfev.
        const int iflag = fdjac2(fcn, user, m, n, px, pf, pj, ldfjac, epsfcn, wa4);
        *nfev += n;
        return iflag;
    };
    const auto evaluate = [&](const double* px, double* pf, int iflag) {
        return fcn(user, m, n, px, pf, iflag);
    };
    return LevenbergMarquardt(jacobian, evaluate, m, n, x, fvec, ftol, xtol, gtol, maxfev, diag, mode, factor,
                              nprint, nfev, fjac, ldfjac, ipvt, qtf, wa1, wa2, wa3, wa4, stepHook);
}

int ZtLmder(ZtMinpackFcnDer fcn, void* user, int m, int n, double* x, double* fvec, double* fjac, int ldfjac,
            double ftol, double xtol, double gtol, int maxfev, double* diag, int mode, double factor,
            int nprint, int* nfev, int* njev, int* ipvt, double* qtf, double* wa1, double* wa2, double* wa3,
            double* wa4, bool stepHook) {
    *njev = 0;
    const auto jacobian = [&](double* px, double* pf, double* pj) {
        const int iflag = fcn(user, m, n, px, pf, pj, ldfjac, 2);
        ++*njev;
        return iflag;
    };
    const auto evaluate = [&](const double* px, double* pf, int iflag) {
        // Between Jacobian calls fjac holds the factorisation in use, so the callback may write to
        // it only when iflag is 2.
        return fcn(user, m, n, px, pf, fjac, ldfjac, iflag);
    };
    return LevenbergMarquardt(jacobian, evaluate, m, n, x, fvec, ftol, xtol, gtol, maxfev, diag, mode, factor,
                              nprint, nfev, fjac, ldfjac, ipvt, qtf, wa1, wa2, wa3, wa4, stepHook);
}

// ---------------------------------------------------------------------------------------------

namespace {

std::size_t& MemoryCap() {
    // 4 GiB: far more than a dense problem that MINPACK can solve in reasonable time needs.
    static std::size_t cap = std::size_t{4} << 30;
    return cap;
}

// Nested dense runs (a residual function that itself minimises) keep their state on the stack; the
// depth is bounded like the callback stacks it stands for.
constexpr int kMaxNesting = 10;
int g_nDepth = 0;

struct CztMinpackRun {
    const CztMinpackProblem* problem;
};

void NoReport(int, const double*, int, const double*) {}

// Weights multiply the residuals, not their squares: a weight of 3 makes an entry count nine times
// in the cost.
void Weigh(const double* weights, int m, double* f) {
    if (weights != nullptr) {
        for (int i = 0; i < m; ++i) {
            f[i] *= weights[i];
        }
    }
}

// The answer is always 0, so the iteration sees no negative iflag from here. fdjac2 asks with
// iflag 2, a plain evaluation; with 3, fvec holds the n entries of the step instead of m
// residuals.
int DispatchDif(void* user, int m, int n, const double* x, double* fvec, int iflag) {
    const CztMinpackProblem& p = *static_cast<CztMinpackRun*>(user)->problem;
    switch (iflag) {
    case 0:
        (p.report != nullptr ? p.report : NoReport)(n, x, m, fvec);
        break;
    case 1:
    case 2:
        p.residual(m, n, x, fvec);
        Weigh(p.weights, m, fvec);
        break;
    case 3:
        if (p.stepHook != nullptr) {
            p.stepHook(n, x, fvec);
        }
        break;
    default:
        break;
    }
    return 0;
}

int DispatchDer(void* user, int m, int n, const double* x, double* fvec, double* fjac, int ldfjac,
                int iflag) {
    const CztMinpackProblem& p = *static_cast<CztMinpackRun*>(user)->problem;
    if (iflag == 2) {
        // The callback gets no leading dimension and has to fill columns of m values back to back,
        // which fits the ldfjac = m of ZtMinpackLeastSquares. Row i is scaled like residual i, or
        // the gradient would not match the cost.
        p.jacobian(m, n, x, fjac);
        if (p.weights != nullptr) {
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < m; ++i) {
                    fjac[i + static_cast<std::ptrdiff_t>(j) * ldfjac] *= p.weights[i];
                }
            }
        }
        return 0;
    }
    return DispatchDif(user, m, n, x, fvec, iflag);
}

} // namespace

std::size_t ZtSetMinimizerMemoryCap(std::size_t bytes) {
    const std::size_t previous = MemoryCap();
    MemoryCap() = bytes;
    return previous;
}

std::size_t ZtGetMinimizerMemoryCap() { return MemoryCap(); }

bool ZtFitsMemoryCap(long long rows, long long columns) {
    if (rows < 0 || columns < 0) {
        return false;
    }
    // The floating-point product cannot overflow as an integer one could. At the default cap,
    // 100000 x 6000 needs 4.8e9 bytes against about 4.29e9 and is refused.
    const long double bytes =
        static_cast<long double>(rows) * static_cast<long double>(columns) * sizeof(double);
    return bytes <= static_cast<long double>(MemoryCap());
}

// Gives scale / (m - n) times the inverse of J^T J, from R and the pivots alone; fjac must have m
// as its leading dimension. Without more residuals than parameters there is no variance to
// estimate. On a return of 0 covariance is untouched.
int ZtMinpackCovariance(const double* fjac, const int* ipvt, int m, double scale, double* covariance, int n) {
    if (m <= n || n <= 0 || !ZtFitsMemoryCap(n, n)) {
        return 0;
    }
    std::vector<double> rinv;
    std::vector<double> product;
    try {
        rinv.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
        product.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const auto r = [&](int i, int j) {
        return fjac[i + static_cast<std::ptrdiff_t>(j) * m];
    };
    const auto ri = [&](int i, int j) -> double& {
        return rinv[static_cast<std::size_t>(i) * n + j];
    };
    // R^-1, upper triangular, by back substitution column by column.
    for (int j = 0; j < n; ++j) {
        if (r(j, j) == 0.0) {
            return 0;
        }
    }
    for (int j = 0; j < n; ++j) {
        ri(j, j) = 1.0 / r(j, j);
        // Runs upwards because entry i needs the entries below it in the same column. R = (2 1; 0
        // 4) gives 0.25 at the bottom, then -(1 * 0.25) / 2 = -0.125 above it.
        for (int i = j - 1; i >= 0; --i) {
            double sum = 0.0;
            for (int k = i + 1; k <= j; ++k) {
                sum += r(i, k) * ri(k, j);
            }
            ri(i, j) = -sum / r(i, i);
        }
    }
    // (R^T R)^-1 = R^-1 R^-T.
    for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j) {
            double sum = 0.0;
            // Starts at j, as row j of the inverse is zero before its diagonal.
            for (int k = j; k < n; ++k) {
                sum += ri(i, k) * ri(j, k);
            }
            product[static_cast<std::size_t>(i) * n + j] = sum;
            product[static_cast<std::size_t>(j) * n + i] = sum;
        }
    }
    // Column j of the factorised Jacobian is column ipvt[j] of the original one.
    const double s = scale / static_cast<double>(m - n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // Undoes the pivoting: with ipvt = {2, 1} the first diagonal entry of the product
            // lands at (1, 1) of the covariance.
            const int pi = ipvt[i] - 1;
            const int pj = ipvt[j] - 1;
            covariance[static_cast<std::size_t>(pi) * n + pj] =
                s * product[static_cast<std::size_t>(i) * n + j];
        }
    }
    return 1;
}

// problem.x is the start and is overwritten with the solution. Returns 1 whenever the iteration
// ran, even if it stopped at the evaluation limit, and 0 for unusable input, a failed allocation
// or a covariance that cannot be formed.
int ZtMinpackLeastSquares(const CztMinpackProblem& problem) {
    const int m = problem.m;
    const int n = problem.n;
    if (problem.residual == nullptr || m < n || n <= 0 || problem.x == nullptr || !ZtFitsMemoryCap(m, n) ||
        g_nDepth >= kMaxNesting) {
        return 0;
    }
    std::vector<double> fjac;
    std::vector<int> ipvt;
    std::vector<double> work;
    std::vector<double> ownF;
    try {
        fjac.resize(static_cast<std::size_t>(m) * static_cast<std::size_t>(n));
        ipvt.resize(static_cast<std::size_t>(n));
        // Five arrays of n and wa4 of m: 130 values for n = 6 and m = 100.
        work.resize(5 * static_cast<std::size_t>(n) + static_cast<std::size_t>(m));
        if (problem.f == nullptr) {
            ownF.resize(static_cast<std::size_t>(m));
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    double* f = problem.f != nullptr ? problem.f : ownF.data();
    double* diag = work.data();
    double* qtf = diag + n;
    double* wa1 = qtf + n;
    double* wa2 = wa1 + n;
    double* wa3 = wa2 + n;
    double* wa4 = wa3 + n; // m values

    const double ftol = std::sqrt(dpmpar(1));
    // The problem's tolerance governs only the step test; ftol stays at the square root of machine
    // precision, about 1.5e-8.
    const double xtol = problem.tolerance > 0.0 ? problem.tolerance : ftol;
    const int limit = problem.iterationLimit == -1 ? 100 : problem.iterationLimit;
    // Iterations become an evaluation budget. The default 100 gives 404 with a Jacobian, and for n
    // = 6 without one 101 * 27 = 2727, as differencing costs n evaluations a time. A limit below
    // -1 ends at 0, which the iteration rejects.
    const long long maxfevWide =
        problem.jacobian != nullptr ? 4LL * (limit + 1LL) : (limit + 1LL) * (n + 21LL);
    const int maxfev =
        static_cast<int>(std::clamp<long long>(maxfevWide, 0, std::numeric_limits<int>::max()));

    CztMinpackRun run{&problem};
    ++g_nDepth;
    int nfev = 0;
    int njev = 0;
    int info;
    if (problem.jacobian != nullptr) {
        info = ZtLmder(DispatchDer, &run, m, n, problem.x, f, fjac.data(), m, ftol, xtol, 0.0, maxfev, diag,
                       1, 100.0, problem.reportInterval, &nfev, &njev, ipvt.data(), qtf, wa1, wa2, wa3, wa4,
                       problem.useStepHook);
    } else {
        info = ZtLmdif(DispatchDif, &run, m, n, problem.x, f, ftol, xtol, 0.0, maxfev, 0.0, diag, 1, 100.0,
                       problem.reportInterval, &nfev, fjac.data(), m, ipvt.data(), qtf, wa1, wa2, wa3, wa4,
                       problem.useStepHook);
    }
    --g_nDepth;
    if (info == 0) {
        return 0;
    }
    if (problem.covariance != nullptr) {
        // The squared norm is the weighted sum of squares at the solution, while R comes from the
        // last factorisation, made before the final step.
        const double norm = enorm(m, f);
        if (ZtMinpackCovariance(fjac.data(), ipvt.data(), m, norm * norm, problem.covariance, n) == 0) {
            return 0;
        }
    }
    return 1;
}
