#pragma once

#include "numerics/mth/mthMatrix.h"

// Projective cameras from a fundamental matrix, iterative two-view triangulation, the reprojection
// residuals of the fundamental-matrix refinement, and the split of a 3×4 camera into intrinsics and
// a rigid frame. Points are homogeneous mth vectors, cameras 3×4 mth matrices; every matrix
// record's transposed flag is honoured.

// P1 = [I | 0] and P2 = [[e2]×·F + e2·(a, b, −c) | e2] (e2 the left epipole, a, b, c from the column
// products of [e2]×·F). A record with storage is overwritten, one without receives new storage.
// Prints the column products and both cameras on standard output. Returns 0.
int projCamerasFromFundamental(mthMatrix F, mthMatrix* P1, mthMatrix* P2);

// Triangulates m1 (first image) and m2 (second) by the iteratively reweighted linear method, at most
// `iterations` passes; X receives the homogeneous point (new storage when it has none), residuals
// (null or 4 doubles) the image residuals. Returns their sum of squares, or +∞ after a message for
// iterations < 1.
double projReconsIterative(mthMatrix P1, mthMatrix P2, mthVector m1, mthVector m2, int iterations,
                           mthVector* X, double* residuals);
double projReconsIterativePoint(mthMatrix P1, mthMatrix P2, mthVector m1, mthVector m2, int iterations,
                                mthVector* X);

// The objective of the fundamental-matrix refinement's method 3: four reprojection residuals per
// pair of the refinement running on this thread.
void fundResidualsReprojection(int m, int n, const double* parameters, double* residuals);

// T (4×4, new storage when it has none) = [R | −R·c; 0 0 0 1], the rigid frame of P = [M | p] with
// centre c = −M⁻¹p and R's third row along M's third row. Returns 0.
int projCameraFrame(mthMatrix P, mthMatrix* T);
// P is negated first when det(M) < 0; T its frame; K (3×4, new storage when it has none) the upper
// triangle of M·Rᵀ scaled to K(2,2) = 1, zero elsewhere. Returns 0.
int projDecomposeCamera(mthMatrix P, mthMatrix* K, mthMatrix* T);
