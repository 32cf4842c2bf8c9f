#pragma once

#include "numerics/mth/mthMatrix.h"

// Products, determinant and inverse over BLAS and LAPACK. Operands may carry either transposed
// flag; the BLAS transposition characters absorb it, so nothing is copied. "Ref" routines write
// into a record the caller allocated with the right logical shape and return 1, or 0 on failure.

int mthMatMultRef(mthMatrix A, mthMatrix B, mthMatrix* R); // R := A·B
mthMatrix mthMatMult(mthMatrix A, mthMatrix B);
int mthMatVectMultRef(mthMatrix M, mthVector v, mthVector* y); // y := M·v
mthVector mthMatVectMult(mthMatrix M, mthVector v);
int mthVectMatMultRef(mthVector v, mthMatrix M, mthVector* y); // y := vᵀ·M
mthVector mthVectMatMult(mthVector v, mthMatrix M);
int mthAlphaMtMRef(mthMatrix M, double alpha, mthMatrix* R); // R := α·MᵀM, fully symmetric
mthMatrix mthAlphaMtM(mthMatrix M, double alpha);

// 0.0 when M is not square or has no storage.
double mthMatDeterminant(mthMatrix M);
// On failure R's storage holds intermediate values.
int mthMatInverseRef(mthMatrix A, mthMatrix* R);
mthMatrix mthMatInverse(mthMatrix A);
// Not available: prints a line and returns the nil matrix.
mthMatrix mthMatAdjoint(mthMatrix M);
