#pragma once

// Dense nonlinear least squares with few parameters over MINPACK's Levenberg-Marquardt routines
// (lmdif with a forward-difference Jacobian, lmder with the caller's), an M-estimator on top of it
// by iteratively reweighted least squares, and a few helpers around them.
//
// A run minimises Σ_i (weight_i · f_i(x))² over the n parameters x from m ≥ n residuals. The
// callbacks carry no context of their own: each run hands its callbacks to MINPACK through the
// run's own record, so a run started from inside another run's callbacks works at any depth.

// Writes the m residuals at x.
using miniObjective = void (*)(int m, int n, const double* x, double* fvec);
// Writes the m·n derivatives d f_i / d x_j: column layout at jac[i + j·m], row layout at jac[i·n + j].
using miniJacobian = void (*)(int m, int n, const double* x, double* jac);
// Progress printer; jac is null when no Jacobian is at hand.
using miniPrinter = void (*)(int m, int n, const double* x, const double* fvec, const double* jac);
// The square root of the robust weight of a standardised residual.
using miniWeightFunction = double (*)(double u);

enum class miniJacobianLayout { Columns, Rows };

// A parametrisation made of charts, each good only away from its own edge (an epipole written with
// one coordinate as the divisor, say). At every point where MINPACK asks for the Jacobian the run
// asks nearEdge; when it answers true the run stops there, change rewrites x (and whatever the
// callbacks read) in a better chart, and the run starts again from the new x. Without it a path
// that crosses an edge creeps toward it for the whole evaluation budget.
struct CztMiniChart {
    bool (*nearEdge)(int n, const double* x);
    void (*change)(int n, double* x);
};

// What the runs on the calling thread have cost since the counts were last reset (by assigning
// {}): driver runs, residual and Jacobian evaluations, chart changes, M-estimator reweightings.
struct CztMiniCounts {
    long runs = 0;
    long evaluations = 0;
    long jacobians = 0;
    long chartChanges = 0;
    long reweightings = 0;
};
CztMiniCounts& miniCounts();

// 1 on success (any convergence reason, or the evaluation limit reached), 0 on failure: no
// objective, m < n, memory refused, MINPACK's improper-input answer. x holds the start on entry and
// the solution on return; weights (m, may be null) multiply the residuals; fvec (m, may be null)
// receives the weighted residuals at the solution; covar (n·n row-major, may be null) receives the
// covariance s/(m − n)·(JᵀJ)⁻¹ with s the weighted sum of squares. jacobian null: forward
// differences; printer null: miniPrintSolution. tol > 0 is MINPACK's xtol; the printer runs every
// nprint iterations, never for nprint ≤ 0. chart (may be null) is honoured with a Jacobian callback.
int miniLeastSquares(int m, int n, double* x, const double* weights, double* fvec, double* covar,
                     miniObjective objective, miniJacobian jacobian, miniPrinter printer, double tol,
                     int nprint, miniJacobianLayout layout, const CztMiniChart* chart = nullptr);
int miniLeastSquaresByColumns(int m, int n, double* x, const double* weights, double* fvec, double* covar,
                              miniObjective objective, miniJacobian jacobian, miniPrinter printer, double tol,
                              int nprint);
int miniLeastSquaresByRows(int m, int n, double* x, const double* weights, double* fvec, double* covar,
                           miniObjective objective, miniJacobian jacobian, miniPrinter printer, double tol,
                           int nprint);

// Weight-function numbers of miniMEstimator.
inline constexpr int MINI_WEIGHT_TUKEY = 1;
inline constexpr int MINI_WEIGHT_HUBER = 2;
inline constexpr int MINI_WEIGHT_CAUCHY = 3;
inline constexpr int MINI_WEIGHT_FAIR = 4;
inline constexpr int MINI_WEIGHT_L1L2 = 5;
inline constexpr int MINI_WEIGHT_USER = 10;

double miniWeightTukey(double u);
double miniWeightHuber(double u);
double miniWeightCauchy(double u);
double miniWeightFair(double u);
double miniWeightL1L2(double u);
// Installs the function used under MINI_WEIGHT_USER; it stays until replaced.
void miniSetWeightFunction(miniWeightFunction fn);

// Iteratively reweighted least squares: returns 1, or 0 after a message when m ≤ n, the weight
// function number names none (or 10 has none installed) or memory is refused; x is then unchanged.
// priorWeights (may be null) multiply the residuals and the robust weights; verbosity is the
// driver's print interval and steers the messages; robustSigma (may be null) receives the final
// robust standard deviation (+∞ when no iteration ran). A robust deviation of 0 (more than half of
// the residuals exactly 0) ends the iterations with the current x. chart (may be null) goes to every
// run of the driver.
int miniMEstimator(int m, int n, double* x, const double* priorWeights, double* fvec, double* covar,
                   miniObjective objective, miniJacobian jacobian, miniPrinter printer, double tol,
                   int verbosity, int maxIterations, int weightFunction, double* robustSigma,
                   const CztMiniChart* chart = nullptr);

// The default printer, on standard output.
void miniPrintSolution(int m, int n, const double* x, const double* fvec, const double* jac);

// dst (cols × rows, row-major) := srcᵀ for the rows × cols row-major src; src and dst may be the
// same array.
void mestTranspose(const double* src, double* dst, int rows, int cols);

// covar := s/(m − n)·R⁻¹R⁻ᵀ from the upper-triangular n×n row-major R. Returns 1, or 0 when its
// scratch cannot be had.
int miniCovarianceFromTriangle(int n, const double* R, int m, double s, double* covar);

// Mode 1 (the start) makes every miniSeedRandom restart the calling thread's sequence from 42; any
// other mode seeds it once per process from the process id.
void miniSetRandomMode(int mode);
void miniSeedRandom();
// Approximately normal: the sum of 48 uniform draws, centred and scaled.
double miniGaussianRandom(double mean, double sigma);
double miniUniformRandom(double a, double b);

double miniDotProduct(const double* a, const double* b, int count);
// gradient_j = 2·Σ_i fvec_i·jac[i + j·ld]: the gradient of the sum of squares.
void miniGradient(int m, int n, const double* fvec, const double* jac, int ld, double* gradient);
// −1, 0 or 1, for sorting doubles ascending with qsort.
int miniCompareAscending(const void* a, const void* b);
