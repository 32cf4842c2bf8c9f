#pragma once

#include "numerics/mth/mthMatrix.h"

// Sums, scaling, norms and cross products of mth records. Vector routines go through BLAS level 1;
// matrix routines combine logical elements, each record read through its own flag.

// r := u + v and r := u − v; on a length mismatch only a line is printed and r is left alone.
void mthVectAddRef(mthVector u, mthVector v, mthVector* r);
mthVector mthVectAdd(mthVector u, mthVector v);
void mthVectSubRef(mthVector u, mthVector v, mthVector* r);
mthVector mthVectSub(mthVector u, mthVector v);
int mthVectScalMultRef(mthVector* v, double x);
mthVector mthVectScalMult(mthVector v, double x);
mthVector mthVectScalDiv(mthVector v, double x);
double mthVectNorm2(mthVector v);
// Scales v to unit length; 0 and v unchanged when its norm is below 1e-20.
int mthVectNormalizeRef(mthVector* v);
mthVector mthVectNormalize(mthVector v);
double mthVectDist(mthVector u, mthVector v);
double mthDotProd(mthVector u, mthVector v);
// The n(n−1)/2 components of the generalised cross product of two n-vectors; for n = 3 the
// ordinary u × v.
int mthCrossProdRef(mthVector u, mthVector v, mthVector* r);
mthVector mthCrossProd(mthVector u, mthVector v);
// The off-diagonal elements of [v]× into a 3×3 A, so that A·w = v × w.
int mthCrossProdMatRef(mthVector v, mthMatrix* A);
mthMatrix mthCrossProdMat(mthVector v);

int mthMatScalMultRef(mthMatrix* M, double x);
// Keeps M's stored dimensions and flag; x = 0 gives zeros even where M holds NaN.
mthMatrix mthMatScalMult(mthMatrix M, double x);
int mthMatScalDivRef(mthMatrix* M, double x);
mthMatrix mthMatScalDiv(mthMatrix M, double x);
int mthMatAddRef(mthMatrix A, mthMatrix B, mthMatrix* R);
int mthMatSubRef(mthMatrix A, mthMatrix B, mthMatrix* R);
mthMatrix mthMatAdd(mthMatrix A, mthMatrix B);
mthMatrix mthMatSub(mthMatrix A, mthMatrix B);
mthMatrix mthMatComb(double alpha, mthMatrix A, double beta, mthMatrix B); // α·A + β·B
