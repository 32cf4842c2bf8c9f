#pragma once

#include "numerics/mth/mthMatrix.h"

// The fundamental matrix F of two images (x2ᵀ·F·x1 = 0 for a pair x1 in the first image and x2 in
// the second): from point pairs or from two cameras, refined over a minimal parametrisation with
// seven parameters, with its covariance; and the decomposition of an essential matrix. Points are
// homogeneous mth vectors of length 3 given as two parallel arrays; every matrix record's
// transposed flag is honoured. The refinement keeps its pairs in a per-thread state that its
// callbacks read: one refinement at a time on a thread.

// Refinement methods of fundMinParamsRefine.
inline constexpr int FUND_METHOD_NLS = 1;               // symmetric residual, analytic Jacobian
inline constexpr int FUND_METHOD_MESTIMATOR = 2;        // the same, then the M-estimator
inline constexpr int FUND_METHOD_REPROJECTION = 3;      // four reprojection residuals per pair
inline constexpr int FUND_METHOD_GRADIENT_WEIGHTED = 4; // gradient-weighted residual

// F = [e2]×·M2·M1⁻¹ for the 3×4 cameras Pi = [Mi | pi], e2 = p2 − M2·M1⁻¹·p1. F must be an
// allocated 3×3 record. Returns 0.
int fundFromProjectionMatrices(mthMatrix F, mthMatrix P1, mthMatrix P2);
mthMatrix fundFromProjectionMatricesAlloc(mthMatrix P1, mthMatrix P2);

// The candidates of n ≥ 7 pairs, each of unit Frobenius norm: 1 to 3 from the seven-point cubic
// when the pairs give exactly seven independent equations, one of rank 2 when they give more, 0 for
// fewer (or data that are not finite). *candidates receives a new array (std::malloc) of that many
// new 3×3 matrices; the caller frees each matrix (mthMatFree) and the array (std::free). −1 when
// the array cannot be had. coefficientWeights: null, or nine factors of every pair's coefficients.
int fundEstimateCandidates(const mthVector* p1, const mthVector* p2, int n, const double* coefficientWeights,
                           int ignored, mthMatrix** candidates);
// The same for exactly seven pairs.
int fundSevenPoint(const mthVector* p1, const mthVector* p2, mthMatrix** candidates);

// The linear estimate of rank 2 from n ≥ 8 pairs, no scaling of the coordinates; pairWeights null or
// n factors. Written into F (allocated when it has no storage) and returned; the nil record, F
// unchanged, when the solve fails.
mthMatrix fundEstimateLinearSVD(mthMatrix F, const mthVector* p1, const mthVector* p2, int n,
                                const double* pairWeights, int verbose);

// Refines *F over the pairs with the method in force: 1 on success, with *F replaced by a new
// record (the old storage released); 0 with *F unchanged when the refinement fails or its result
// is not finite. covariance (null or a record) receives the 9×9 covariance of F's entries; rms (may
// be null) the root-mean-square residual.
int projFMinDists(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights, int verbose,
                  mthMatrix* F, mthMatrix* covariance, double* rms);
// Refines the seven parameters in place with the method in force; covariance7 null or 49 doubles.
// 1 on success; 0 after a message for an unknown method, or when the run fails. With an analytic
// Jacobian a path toward the edge of the parametrisation changes it on the way: the parameters
// returned are those of the choice code the state then holds.
int fundMinParamsRefine(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                        int verbose, double* parameters, double* covariance7, double* rms);
// Sets the method that fundMinParamsRefine and fundInitialiseAndRefine use (1 at the start).
void fundSetRefinementMethod(int method);

// Set the method and refine: the Estimate entries start from the linear estimate written into *F,
// the Refine entries from *F as given. Each returns projFMinDists' answer (0 also when the linear
// start fails). The M-estimator entries use the standard refinement for maxIterations ≤ 0, and give
// robustSigma (may be null) the value of the last M-estimator refinement.
int fundEstimateNLS(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights, int verbose,
                    mthMatrix* F, mthMatrix* covariance, double* rms);
int fundEstimateMEstimator(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                           int verbose, mthMatrix* F, mthMatrix* covariance, double* rms, int maxIterations,
                           int weightFunction, double* robustSigma);
int fundEstimateReprojection(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                             int verbose, mthMatrix* F, mthMatrix* covariance, double* rms);
int fundEstimateGradientWeighted(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                                 int verbose, mthMatrix* F, mthMatrix* covariance, double* rms);
int fundRefineMEstimator(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                         int verbose, mthMatrix* F, mthMatrix* covariance, double* rms, int maxIterations,
                         int weightFunction, double* robustSigma);
int fundRefineReprojection(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                           int verbose, mthMatrix* F, mthMatrix* covariance, double* rms);
int fundRefineGradientWeighted(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                               int verbose, mthMatrix* F, mthMatrix* covariance, double* rms);
// The start parameters of the linear estimate, refined; the choice code of the parameters returned,
// or −1 on failure.
int fundInitialiseAndRefine(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                            int verbose, double* parameters, double* covariance7, double* rms);

// The minimal parametrisation. The code holds r0 (bits 0-1, the row expressed through the other
// two), c0 (bits 2-3, the column expressed through the other two), and the row (4-5) and column
// (6-7) of the normalising entry. Parameters: e1[j]/e1[c0] for the two j ≠ c0, e2[i]/e2[r0] for the
// two i ≠ r0 (e1, e2 the right and left epipoles), then the other three entries of the 2×2 block
// divided by the normalising entry, row by row.
int fundChooseParametrisation(mthMatrix F, double* parameters);
void fundCalculateParameters(double* parameters, mthMatrix F, mthVector e1, mthVector e2, int r0, int c0,
                             int row, int column);
// A new F of unit norm.
mthMatrix fundMatrixFromParameters(int code, const double* parameters);
// F (allocated when it has no storage) of unit norm and the 81 doubles of its covariance from the
// 49 of the parameters' covariance.
void fundMatrixAndCovarianceFromParameters(mthMatrix* F, int code, const double* parameters,
                                           const double* covariance7, double* covariance9);
// The code and parameters of the linear estimate; −1 when it fails.
int fundInitialParameters(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                          int verbose, double* parameters);

// Right (F·e1 = 0) and left (Fᵀ·e2 = 0) epipoles; either output may be null; one with storage
// receives the values, one without receives a new vector.
void fundEpipoles(mthMatrix F, mthVector* e1, mthVector* e2);
void fundEpipolesByCrossProducts(mthMatrix F, mthVector* e1, mthVector* e2);

// Scales F in place to unit Frobenius norm and returns 1; 0, F unchanged, below 1e-20.
int fundMatrixNorm(mthMatrix F);
mthMatrix fundNormalizedCopy(mthMatrix F);

// Residuals of a pair, with l2 = F·x1, l1 = Fᵀ·x2 and a = x2ᵀ·F·x1: the sum of the squared
// distances of each point to the other's epipolar line; its signed square root; a over the norm of
// the gradient; the signed distance of x2 to the line F·x1.
double fundSymmetricEpipolarDistance(mthMatrix F, mthVector x1, mthVector x2);
double fundSymmetricEpipolarResidual(mthMatrix F, mthVector x1, mthVector x2);
double fundGradientWeightedResidual(mthMatrix F, mthVector x1, mthVector x2);
double fundEpipolarLineDistance(mthMatrix F, mthVector x1, mthVector x2);

// E = U·diag(s)·Vᵀ: Rb = U·W·Vᵀ and Ra = U·Wᵀ·Vᵀ with W = [[0 1 0] [−1 0 0] [0 0 1]], each made a
// rotation, and t = the third column of U. Ra and Rb must be allocated 3×3 records. 0, or −1 when
// the decomposition fails (outputs unset).
int fundEssentialToRotations(mthMatrix E, mthMatrix Ra, mthMatrix Rb, double* t);

// The coefficients of det((1 − α)·Fa + α·Fb), highest power first.
void fundSevenPointCubic(mthMatrix Fb, mthMatrix Fa, double* coefficients);
// Real roots of a·x³ + b·x² + c·x + d (a ≠ 0) by Cardano's formula with signed cube roots, and of
// a·x² + b·x + c (a ≠ 0); the number of roots.
int fundSolveCubic(double a, double b, double c, double d, double* roots);
int fundSolveQuadratic(double a, double b, double c, double* roots);

// The state the refinement's callbacks read: the pairs and the choice code of the refinement
// running on this thread.
struct CztFundRefinementState {
    const mthVector* p1 = nullptr;
    const mthVector* p2 = nullptr;
    int count = 0;
    int code = 0;
};
CztFundRefinementState& fundRefinementState();

// The objective and Jacobian (column layout) callbacks of methods 1, 2 and 4 over the seven
// parameters, one residual per pair of fundRefinementState().
void fundResidualsSymmetric(int m, int n, const double* parameters, double* fvec);
void fundJacobianSymmetric(int m, int n, const double* parameters, double* jac);
void fundResidualsGradientWeighted(int m, int n, const double* parameters, double* fvec);
void fundJacobianGradientWeighted(int m, int n, const double* parameters, double* jac);
