#pragma once

#include "numerics/mth/mthMatrix.h"

// Dense solvers over LAPACK: symmetric and generalised eigenproblems, homogeneous and ordinary
// least squares, the singular value decomposition and the pseudo-inverse. Output records without
// storage are allocated here and then belong to the caller.

inline constexpr int MTH_SVD_NONE = 0;     // no singular vectors
inline constexpr int MTH_SVD_SINGULAR = 1; // the first min(m, n) singular vectors
inline constexpr int MTH_SVD_ALL = 2;      // the full square factor

// Eigenvalues of the symmetric M in ascending order into w and, when V is given, the orthonormal
// eigenvectors into V: for an untransposed V, row k belongs to w[k]. Returns 0, or -1 after a line
// in the log with w and V left as they were.
int mthEigenSymmetric(mthMatrix M, mthVector* w, mthMatrix* V);

// Generalised eigenvalues (αr + i·αi)/β of A·x = λ·B·x and, for VL/VR that are not null, the left
// and right eigenvectors (for records given untransposed, column k belongs to eigenvalue k; a
// complex pair takes two columns, real then imaginary part). Returns 0, or -1 after a line on
// the log with every output left as it was.
int mthEigenGeneralized(mthMatrix A, mthMatrix B, mthVector* alphar, mthVector* alphai, mthVector* beta,
                        mthMatrix* VL, mthMatrix* VR);

// The unit x (x->n = cols(A), storage given) that minimises |A·x|. With symmetric set, A is taken
// to be AᵀA itself. Returns how well the null vector is separated, |λ2/λ1| of AᵀA (1.0 for a null
// space of two dimensions or more), or -1.0 on failure.
double mthSolveAxEqualsZero(mthMatrix A, mthVector* x, char symmetric);

// Minimises |A·x| with the sub-vector marked by the non-zero entries of x on entry held at unit
// norm. Returns 0, or -1 on failure.
int mthSolveAxEqualsZeroNormalized(mthMatrix A, mthVector* x);

// The minimum-norm least-squares solution of A·x = b into x (storage given). Returns σ1/σk of A,
// or -1.0 on failure.
double mthSolveAxEqualsB(mthMatrix A, mthVector* x, mthVector b);

// A = U·diag(S)·Vᵀ with S descending. Records without storage are allocated; records with storage
// must have the job's shape (U m×m or m×k, V n×n or n×k, S of k). Returns 0, or -1 on failure.
int mthSVD(int jobU, int jobV, mthMatrix A, mthVector* S, mthMatrix* U, mthMatrix* V);

// P := A⁺ (a new cols(A)×rows(A) matrix). U, V and S receive the decomposition when not null.
// Returns the numerical rank, or -1 when the decomposition failed (P then left as it was).
int mthPseudoInverse(mthMatrix A, mthMatrix* P, mthMatrix* U, mthMatrix* V, mthVector* S);
