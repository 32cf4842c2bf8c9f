/*
 * Wraps the record-returning vector and matrix routines so that each new result is held by an
 * owner and calls can be chained. The one-line functions pass the raw record straight to its
 * owner, while the transpose is built here element by element and the inverse checks its argument
 * first. The row filler instead writes into a matrix the caller already holds.
 */
#include "numerics/mth/mthValueOf.h"

#include "numerics/mth/mthArithmetic.h"
#include "numerics/mth/mthProducts.h"
#include "numerics/numericsLog.h"

mthVectWrap mthVectNormalizedOf(const mthVector& v) { return mthVectWrap(mthVectNormalize(v)); }

mthVectWrap mthCrossProdOf(const mthVector& u, const mthVector& v) { return mthVectWrap(mthCrossProd(u, v)); }

mthVectWrap mthVectScaledOf(const mthVector& v, double s) { return mthVectWrap(mthVectScalMult(v, s)); }

mthVectWrap mthMatColumnOf(const mthMatrix& m, int k) { return mthVectWrap(mthMatCol(m, k)); }

mthMatWrap mthMatTransposeOf(const mthMatrix& m) {
    const int rows = mthMatRows(m);
    const int cols = mthMatCols(m);
    if (!m.values) {
        qCCritical(lcNumerics, "mthMatTransposeOf: matrix is MTH_MAT_NIL");
        return mthMatWrap(MTH_MAT_NIL);
    }
    mthMatWrap t(cols, rows);
    // Without storage the empty owner goes back before any element is written.
    if (!t.values) {
        return t;
    }
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            mthMatElt(t, j, i) = mthMatElt(m, i, j);
        }
    }
    return t;
}

mthMatWrap mthMatNegatedOf(const mthMatrix& m) { return mthMatWrap(mthMatScalMult(m, -1.0)); }

mthMatWrap mthMatScaledOf(const mthMatrix& m, double s) { return mthMatWrap(mthMatScalMult(m, s)); }

mthMatWrap mthMatExtractOf(const mthMatrix& m, int r0, int r1, int c0, int c1) {
    return mthMatWrap(mthMatExtract(m, r0, r1, c0, c1));
}

mthMatWrap mthMatInverseOf(const mthMatrix& m) {
    // A nil matrix is turned away here too, under the same log text as a non-square one.
    if (!m.values || mthMatRows(m) != mthMatCols(m)) {
        qCCritical(lcNumerics, "mthMatInverseOf: matrix is not square");
        return mthMatWrap(MTH_MAT_NIL);
    }
    return mthMatWrap(mthMatInverse(m));
}

bool mthMatFillRows(mthMatrix& m, const mthVector& v) {
    const int rows = mthMatRows(m);
    const int cols = mthMatCols(m);
    if (!m.values || !v.values || v.n != rows * cols) {
        qCCritical(lcNumerics, "mthMatFillRows: bad sizes");
        return false;
    }
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            // With 2 rows and 3 columns, element (1, 0) takes v.values[3].
            mthMatElt(m, i, j) = v.values[i * cols + j];
        }
    }
    return true;
}
