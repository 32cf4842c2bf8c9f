#pragma once

#include <cstddef>

// The dense back end of the minimiser: MINPACK's Levenberg-Marquardt routines lmdif (finite
// differences) and lmder (analytic Jacobian), written here over cminpack's exported helpers so that
// each trial step can be handed to the caller before it is evaluated.

// Evaluates the residual vector f[m] at x[n].
using ZtResidualFunction = void (*)(int m, int n, const double* x, double* f);
// The dense Jacobian: element (row i, column j) at jac[j * m + i].
using ZtDenseJacobianFunction = void (*)(int m, int n, const double* x, double* jac);
using ZtIterationReportFunction = void (*)(int n, const double* x, int m, const double* f);
// May change the step p in place; the next trial point is x - p.
using ZtDenseStepHookFunction = void (*)(int n, const double* x, double* p);

// cminpack's function types, with one more iflag: 3 hands the step p (in the place of fvec, n
// values) to the caller before the trial point x - p is formed.
using ZtMinpackFcn = int (*)(void* user, int m, int n, const double* x, double* fvec, int iflag);
using ZtMinpackFcnDer = int (*)(void* user, int m, int n, const double* x, double* fvec, double* fjac,
                                int ldfjac, int iflag);

// lmdif and lmder as published, plus the step hook when stepHook is set. Arguments and result as in
// cminpack (the result is info).
int ZtLmdif(ZtMinpackFcn fcn, void* user, int m, int n, double* x, double* fvec, double ftol, double xtol,
            double gtol, int maxfev, double epsfcn, double* diag, int mode, double factor, int nprint,
            int* nfev, double* fjac, int ldfjac, int* ipvt, double* qtf, double* wa1, double* wa2,
            double* wa3, double* wa4, bool stepHook);
int ZtLmder(ZtMinpackFcnDer fcn, void* user, int m, int n, double* x, double* fvec, double* fjac, int ldfjac,
            double ftol, double xtol, double gtol, int maxfev, double* diag, int mode, double factor,
            int nprint, int* nfev, int* njev, int* ipvt, double* qtf, double* wa1, double* wa2, double* wa3,
            double* wa4, bool stepHook);

struct CztMinpackProblem {
    int m = 0;
    int n = 0;
    double* x = nullptr;
    // Multiplies each residual (and Jacobian row) when set.
    const double* weights = nullptr;
    // Receives the final residuals when set.
    double* f = nullptr;
    // Receives the n x n covariance, row-major, when set.
    double* covariance = nullptr;
    ZtResidualFunction residual = nullptr;
    ZtDenseJacobianFunction jacobian = nullptr;
    ZtIterationReportFunction report = nullptr;
    ZtDenseStepHookFunction stepHook = nullptr;
    double tolerance = 0.0;
    int iterationLimit = 200;
    int reportInterval = 1;
    bool useStepHook = false;
};

// 1 on success. 0 when the problem is refused (no residual function, m < n, a Jacobian past the
// memory cap, nesting deeper than 10), when MINPACK reports improper input, or when the covariance
// was asked for and could not be formed.
int ZtMinpackLeastSquares(const CztMinpackProblem& problem);

// covariance = scale / (m - n) * P (R^T R)^-1 P^T from the factorised Jacobian that MINPACK leaves in
// fjac (leading dimension m) and its pivots ipvt (1-based). 1 on success; 0 when m <= n, when R is
// singular or when the work memory is refused.
int ZtMinpackCovariance(const double* fjac, const int* ipvt, int m, double scale, double* covariance, int n);

// The largest dense work area (bytes) the minimiser will allocate: the m x n Jacobian of the dense
// back end and the n x n covariance. Returns the previous cap.
std::size_t ZtSetMinimizerMemoryCap(std::size_t bytes);
std::size_t ZtGetMinimizerMemoryCap();
// Whether rows x columns doubles stay within the cap, counted in 64 bits.
bool ZtFitsMemoryCap(long long rows, long long columns);
