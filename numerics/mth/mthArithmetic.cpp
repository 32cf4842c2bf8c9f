/*
 * Implements arithmetic on vector and matrix records in two forms: the Ref routines write into
 * storage the caller supplies, the others return a new record that the caller must free. Failures
 * are logged in most cases and reported through a 0, a null values pointer or an untouched result,
 * so callers have to check. Vector sums run through a copy followed by daxpy. Matrix sums go
 * element by element through the transposed flags, with a direct pass over the storage when both
 * flags agree.
 */
#include "numerics/mth/mthArithmetic.h"

#include "numerics/mth/mthDetail.h"
#include "numerics/numericsLog.h"

#include <cblas.h>

#include <algorithm>
#include <cstring>

namespace {

// Null storage counts as a mismatch too, so the Ref callers need no separate test.
bool SameLength(const mthVector& u, const mthVector& v, const mthVector& r) {
    // r must match too: the copy of u below writes u.n doubles into it.
    return u.n == v.n && r.n == u.n && u.values && v.values && r.values;
}

// Computes r = u + alpha * v. r may share u's storage, in which case the copy is skipped, but it
// must not share v's: the copy would overwrite v before daxpy reads it.
void AxpyInto(mthVector u, mthVector v, mthVector* r, double alpha) {
    if (r->values != u.values) {
        std::memmove(r->values, u.values, static_cast<std::size_t>(u.n) * sizeof(double));
    }
    cblas_daxpy(r->n, alpha, v.values, 1, r->values, 1);
}

} // namespace

void mthVectAddRef(mthVector u, mthVector v, mthVector* r) {
    if (!SameLength(u, v, *r)) {
        qCCritical(lcNumerics, "%s: vectors have different lengths", "mthVectAddRef");
        return;
    }
    AxpyInto(u, v, r, 1.0);
}

mthVector mthVectAdd(mthVector u, mthVector v) {
    if (u.n != v.n) {
        qCCritical(lcNumerics, "%s: vectors have different lengths", "mthVectAddRef");
        return MTH_VECT_NIL;
    }
    mthVector r = mthVectorAlloc(u.n, 0);
    if (!r.values) {
        mthReportVectNil("mthVectAdd");
        return r;
    }
    // r is already allocated here, so it has to be released before the failure is returned.
    if (!u.values || !v.values) {
        mthVectFree(&r);
        mthReportVectNil("mthVectAdd");
        return r;
    }
    AxpyInto(u, v, &r, 1.0);
    return r;
}

void mthVectSubRef(mthVector u, mthVector v, mthVector* r) {
    if (!SameLength(u, v, *r)) {
        qCCritical(lcNumerics, "%s: vectors have different lengths", "mthVectSubRef");
        return;
    }
    AxpyInto(u, v, r, -1.0);
}

mthVector mthVectSub(mthVector u, mthVector v) {
    if (u.n != v.n) {
        qCCritical(lcNumerics, "%s: vectors have different lengths", "mthVectSub");
        return MTH_VECT_NIL;
    }
    // r starts out with u's elements, so a single daxpy with -1 completes the difference.
    mthVector r = mthVectFromArray(u.values, u.n);
    if (!r.values || !v.values) {
        // Callers such as mthVectDist recognise failure by null values, so this relies on
        // mthVectFree leaving r that way.
        mthVectFree(&r);
        mthReportVectNil("mthVectSub");
        return r;
    }
    cblas_daxpy(r.n, -1.0, v.values, 1, r.values, 1);
    return r;
}

int mthVectScalMultRef(mthVector* v, double x) {
    if (!v->values) {
        mthReportVectNil("mthVectScalMultRef");
        return 0;
    }
    cblas_dscal(v->n, x, v->values, 1);
    return 1;
}

mthVector mthVectScalMult(mthVector v, double x) {
    mthVector r = mthVectFromArray(v.values, v.n);
    if (!r.values) {
        mthReportVectNil("mthVectScalMult");
        return r;
    }
    mthVectScalMultRef(&r, x);
    return r;
}

// Multiplies by the reciprocal, so the last bit can differ from a true division. x is not tested:
// 0 gives an infinite factor, which turns zero elements into NaN.
mthVector mthVectScalDiv(mthVector v, double x) { return mthVectScalMult(v, 1.0 / x); }

double mthVectNorm2(mthVector v) {
    if (!v.values) {
        return 0.0;
    }
    return cblas_dnrm2(v.n, v.values, 1);
}

int mthVectNormalizeRef(mthVector* v) {
    const double norm = mthVectNorm2(*v);
    // Also catches null storage, for which mthVectNorm2 returns 0, so that case ends here without
    // a log line.
    if (norm < 1e-20) {
        return 0;
    }
    return mthVectScalMultRef(v, 1.0 / norm);
}

mthVector mthVectNormalize(mthVector v) {
    mthVector r = mthVectFromArray(v.values, v.n);
    if (!r.values) {
        mthReportVectNil("mthVectNormalize");
        return r;
    }
    // A vector too short to have a direction yields a freed record instead of an unscaled copy.
    if (!mthVectNormalizeRef(&r)) {
        mthVectFree(&r);
    }
    return r;
}

double mthVectDist(mthVector u, mthVector v) {
    mthVector d = mthVectSub(u, v);
    if (!d.values) {
        mthReportVectNil("mthVectDist");
        // Equal vectors give 0 as well, so the value alone does not reveal a failure; the log
        // does.
        return 0.0;
    }
    const double dist = cblas_dnrm2(d.n, d.values, 1);
    mthVectFree(&d);
    return dist;
}

double mthDotProd(mthVector u, mthVector v) {
    // Different lengths are logged, whereas null storage below returns 0 silently.
    if (u.n != v.n) {
        qCCritical(lcNumerics, "mthDotProd: vectors have different lengths");
        return 0.0;
    }
    if (!u.values || !v.values) {
        return 0.0;
    }
    return cblas_ddot(u.n, u.values, 1, v.values, 1);
}

int mthCrossProdRef(mthVector u, mthVector v, mthVector* r) {
    const int n = u.n;
    // Lengths are checked as well as n, so that no caller's slip reads or writes past an array.
    if (n < 2 || v.n != n || r->n < n * (n - 1) / 2 || !u.values || !v.values || !r->values) {
        qCCritical(lcNumerics, "mthCrossProd: bad lengths ");
        return 0;
    }
    int out = 0;
    // For n = 3 the pairs (k, j) come as (2,1), (2,0), (1,0). The first has an odd difference, so
    // s = -1 and the result is u1*v2 - u2*v1, the x component; y and z follow in order. For n = 2
    // the single result is u0*v1 - u1*v0.
    for (int k = n - 1; k >= 1; --k) {
        for (int j = k - 1; j >= 0; --j) {
            const double s = (k - j) % 2 == 0 ? 1.0 : -1.0;
            r->values[out++] = s * (v.values[j] * u.values[k] - u.values[j] * v.values[k]);
        }
    }
    return 1;
}

mthVector mthCrossProd(mthVector u, mthVector v) {
    if (u.n != v.n) {
        qCCritical(lcNumerics, "%s: vectors have different lengths", "mthCrossProd");
        return MTH_VECT_NIL;
    }
    if (u.n < 2) {
        qCCritical(lcNumerics, "mthCrossProd: bad lengths ");
        return MTH_VECT_NIL;
    }
    // One element for each pair of indices: 3 for n = 3, 6 for n = 4.
    mthVector r = mthVectorAlloc(u.n * (u.n - 1) / 2, 0);
    if (!r.values) {
        mthReportVectNil("mthCrossProd");
        return r;
    }
    if (!mthCrossProdRef(u, v, &r)) {
        mthVectFree(&r);
    }
    return r;
}

int mthCrossProdMatRef(mthVector v, mthMatrix* A) {
    if (v.n != 3 || !v.values) {
        qCCritical(lcNumerics, "mthCrossProdMatRef: v is of dimensions %d instead of 3", v.n);
        return 0;
    }
    if (mthMatRows(*A) != 3 || mthMatCols(*A) != 3 || !A->values) {
        qCCritical(lcNumerics, "mthCrossProdMatRef: A is of dimensions %dx%d instead of 3x3", mthMatRows(*A),
                   mthMatCols(*A));
        return 0;
    }
    const double* p = v.values;
    // Only six elements are written; the diagonal keeps what A held, so the caller must have zeros
    // there for A to be the full cross product matrix.
    mthMatElt(*A, 0, 1) = -p[2];
    mthMatElt(*A, 0, 2) = p[1];
    mthMatElt(*A, 1, 0) = p[2];
    mthMatElt(*A, 1, 2) = -p[0];
    mthMatElt(*A, 2, 0) = -p[1];
    mthMatElt(*A, 2, 1) = p[0];
    return 1;
}

mthMatrix mthCrossProdMat(mthVector v) {
    // The diagonal is not written afterwards, so it stays as mthMatAlloc leaves it when its third
    // argument is 1.
    mthMatrix A = mthMatAlloc(3, 3, 1);
    if (!A.values) {
        mthReportMatNil("mthCrossProdMat");
        return A;
    }
    if (!mthCrossProdMatRef(v, &A)) {
        mthMatFree(&A);
    }
    return A;
}

namespace {

std::size_t StorageSize(const mthMatrix& m) {
    // Widened before multiplying, so the product is not formed in int.
    return static_cast<std::size_t>(m.nrows) * static_cast<std::size_t>(m.ncols);
}

void ScaleStorage(mthMatrix& m, double x) {
    double* p = m.values;
    const std::size_t count = StorageSize(m);
    // Multiplying would keep NaN and turn infinity into NaN, so a zero factor fills the storage
    // instead.
    if (x == 0.0) {
        std::fill_n(p, count, 0.0);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        p[i] *= x;
    }
}

// Compares logical dimensions: a 2x3 record matches one stored as 3x2 with its flag set.
bool SameShape(const mthMatrix& a, const mthMatrix& b) {
    return mthMatRows(a) == mthMatRows(b) && mthMatCols(a) == mthMatCols(b);
}

// R := α·A + β·B over logical elements, each record through its own flag.
void CombineLogical(double alpha, const mthMatrix& A, double beta, const mthMatrix& B, const mthMatrix& R) {
    const int rows = mthMatRows(A);
    const int cols = mthMatCols(A);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            // Both operands are read before R's element is written, so R may be A or B itself.
            // Sharing storage under a different flag would overwrite elements still to be read.
            mthMatElt(R, i, j) = alpha * mthMatElt(A, i, j) + beta * mthMatElt(B, i, j);
        }
    }
}

// Checks before writing, so R is unchanged whenever 0 is returned. R keeps its own flag, which may
// differ from those of A and B.
int CombineRef(double beta, mthMatrix A, mthMatrix B, mthMatrix* R, const char* routine) {
    if (!SameShape(A, B) || !SameShape(A, *R)) {
        qCCritical(lcNumerics, "%s: matrices have different lengths", routine);
        return 0;
    }
    if (!A.values || !B.values || !R->values) {
        mthReportMatNil(routine);
        return 0;
    }
    CombineLogical(1.0, A, beta, B, *R);
    return 1;
}

mthMatrix Combine(double alpha, mthMatrix A, double beta, mthMatrix B, const char* routine) {
    if (!SameShape(A, B)) {
        qCCritical(lcNumerics, "%s: matrices have different lengths", routine);
        return MTH_MAT_NIL;
    }
    if (!A.values || !B.values) {
        mthReportMatNil(routine);
        return MTH_MAT_NIL;
    }
    mthMatrix R = mthMatAlloc(A.nrows, A.ncols, 0);
    if (!R.values) {
        mthReportMatNil(routine);
        return R;
    }
    // R takes over A's stored dimensions and flag together; copying only one of them would change
    // its logical shape.
    R.transposed = A.transposed;
    // Equal flags and equal logical shapes mean equal storage layouts, so position i is the same
    // element in both. With different flags the layouts differ and the elements must be matched by
    // row and column.
    if (A.transposed == B.transposed) {
        const std::size_t count = StorageSize(A);
        for (std::size_t i = 0; i < count; ++i) {
            R.values[i] = alpha * A.values[i] + beta * B.values[i];
        }
    } else {
        CombineLogical(alpha, A, beta, B, R);
    }
    return R;
}

} // namespace

int mthMatScalMultRef(mthMatrix* M, double x) {
    if (!M->values) {
        mthReportMatNil("mthMatScalMultRef");
        return 0;
    }
    ScaleStorage(*M, x);
    return 1;
}

mthMatrix mthMatScalMult(mthMatrix M, double x) {
    if (!M.values) {
        mthReportMatNil("mthMatScalMult");
        // Unlike Combine, which returns MTH_MAT_NIL, this keeps M's dimensions and flag in the
        // empty result.
        return mthMatrix{M.nrows, M.ncols, M.transposed, nullptr};
    }
    mthMatrix R = mthMatAlloc(M.nrows, M.ncols, 0);
    if (!R.values) {
        mthReportMatNil("mthMatScalMult");
        return R;
    }
    std::memcpy(R.values, M.values, StorageSize(M) * sizeof(double));
    R.transposed = M.transposed;
    ScaleStorage(R, x);
    return R;
}

// An infinite x has the reciprocal 0 and so takes the zero fill in ScaleStorage.
int mthMatScalDivRef(mthMatrix* M, double x) { return mthMatScalMultRef(M, 1.0 / x); }

mthMatrix mthMatScalDiv(mthMatrix M, double x) { return mthMatScalMult(M, 1.0 / x); }

int mthMatAddRef(mthMatrix A, mthMatrix B, mthMatrix* R) { return CombineRef(1.0, A, B, R, "mthMatAddRef"); }

int mthMatSubRef(mthMatrix A, mthMatrix B, mthMatrix* R) { return CombineRef(-1.0, A, B, R, "mthMatSubRef"); }

mthMatrix mthMatAdd(mthMatrix A, mthMatrix B) { return Combine(1.0, A, 1.0, B, "mthMatAdd"); }

mthMatrix mthMatSub(mthMatrix A, mthMatrix B) { return Combine(1.0, A, -1.0, B, "mthMatSub"); }

mthMatrix mthMatComb(double alpha, mthMatrix A, double beta, mthMatrix B) {
    return Combine(alpha, A, beta, B, "mthMatComb");
}
