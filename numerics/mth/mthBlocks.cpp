/*
 * Copies whole matrices and fixed-size blocks between records and measures a matrix's size,
 * reporting unusable input by a nil record or a 0.
 */
#include "numerics/mth/mthBlocks.h"

#include <cmath>

mthMatrix mthMatCopy(mthMatrix m) {
    if (m.values == nullptr) {
        return MTH_MAT_NIL;
    }
    mthMatrix copy = mthMatAlloc(m.nrows, m.ncols, 0);
    if (copy.values == nullptr) {
        return MTH_MAT_NIL;
    }
    // The elements are copied in storage order, so the flag must go along for the copy to read the
    // same.
    copy.transposed = m.transposed;
    for (int i = 0; i < m.nrows * m.ncols; ++i) {
        copy.values[i] = m.values[i];
    }
    return copy;
}

int mthMatAssign(mthMatrix src, mthMatrix* dst) {
    if (dst == nullptr || src.values == nullptr || dst->values == nullptr ||
        mthMatRows(src) != mthMatRows(*dst) || mthMatCols(src) != mthMatCols(*dst)) {
        return 0;
    }
    for (int i = 0; i < mthMatRows(src); ++i) {
        for (int j = 0; j < mthMatCols(src); ++j) {
            // Storage is rearranged when the flags differ; dst keeps its own flag.
            mthMatElt(*dst, i, j) = mthMatElt(src, i, j);
        }
    }
    return 1;
}

double mthMatNormFrobenius(mthMatrix m) {
    double sum = 0.0;
    if (m.values != nullptr) {
        for (int i = 0; i < m.nrows * m.ncols; ++i) {
            // The sum does not depend on element order, so the flag can be ignored here.
            sum += m.values[i] * m.values[i];
        }
    }
    return std::sqrt(sum);
}

int mthSetMatrix34(const CztMatrix34& in, mthMatrix* m) {
    if (m == nullptr || m->values == nullptr || mthMatRows(*m) < 3 || mthMatCols(*m) < 4) {
        return 0;
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The source is row by row: element (1, 2) is in.m[6]. Further rows and columns of m
            // stay untouched.
            mthMatElt(*m, i, j) = in.m[4 * i + j];
        }
    }
    return 1;
}

int mthGetMatrix33(mthMatrix m, CztMatrix33& out) {
    // On failure out keeps its previous contents.
    if (m.values == nullptr || mthMatRows(m) < 3 || mthMatCols(m) < 3) {
        return 0;
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out.m[3 * i + j] = mthMatElt(m, i, j);
        }
    }
    return 1;
}
