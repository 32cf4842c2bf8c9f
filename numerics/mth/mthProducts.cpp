/*
 * Multiplies, inverts and takes determinants of matrices by passing their storage straight to
 * column-major BLAS and LAPACK calls. Row-major storage looks transposed to those calls, so each
 * product picks its transposition codes from the operands' flags and gives ncols as the leading
 * dimension. The routines that write into a supplied record check shapes and storage first. Their
 * allocating counterparts create the result, delegate to them and free it if they fail, which
 * leaves a nil record to return. Determinant and inverse both rely on an LU factorisation, except
 * that determinants up to 4×4 are expanded directly.
 */
#include "numerics/mth/mthProducts.h"

#include "numerics/mth/mthDetail.h"
#include "numerics/numericsLog.h"

#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <cstring>

// Storage handed to the column-major routines: the row-major storage of an untransposed matrix M
// reads as Mᵀ with leading dimension ncols, that of a transposed one as M itself.

namespace {

// Chosen so that BLAS works with Mᵀ in both layouts: unflagged storage already reads as Mᵀ, while
// flagged storage reads as M and has to be transposed.
CBLAS_TRANSPOSE AsStored(int transposed) { return transposed ? CblasTrans : CblasNoTrans; }
// The opposite choice, which makes BLAS work with M itself in both layouts.
CBLAS_TRANSPOSE AsLogical(int transposed) { return transposed ? CblasNoTrans : CblasTrans; }

} // namespace

// R must not share storage with A or B, because dgemm writes the result while still reading its
// operands. R's flag is respected rather than changed, so the caller chooses the layout of the
// result.
int mthMatMultRef(mthMatrix A, mthMatrix B, mthMatrix* R) {
    if (mthMatCols(A) != mthMatRows(B)) {
        qCCritical(lcNumerics, "%s: matrices have incompatible dimensions for multiplication",
                   "mthMatMultRef");
        return 0;
    }
    if (!A.values || !B.values) {
        mthReportMatNil("mthMatMultRef");
        return 0;
    }
    // Logical shapes are compared, so a flagged R with swapped storage dimensions is accepted.
    if (mthMatRows(*R) != mthMatRows(A) || mthMatCols(*R) != mthMatCols(B)) {
        qCCritical(lcNumerics, "mthMatMultRef: result is of dimensions %dx%d instead of %dx%d",
                   mthMatRows(*R), mthMatCols(*R), mthMatRows(A), mthMatCols(B));
        return 0;
    }
    if (!R->values) {
        mthReportMatNil("mthMatMultRef");
        return 0;
    }
    // The factor 0.0 before the result makes dgemm ignore what R held, so its storage need not be
    // initialised. For A 2x3, B 3x4 and an unflagged R, BLAS sees a 4x2 result with leading
    // dimension 4, which is R's row length.
    if (!R->transposed) {
        // Rᵀ = Bᵀ·Aᵀ lands in R's storage row by row.
        cblas_dgemm(CblasColMajor, AsStored(B.transposed), AsStored(A.transposed), mthMatCols(B),
                    mthMatRows(A), mthMatCols(A), 1.0, B.values, B.ncols, A.values, A.ncols, 0.0, R->values,
                    R->ncols);
    } else {
        // A transposed result's storage is R itself in column-major order.
        cblas_dgemm(CblasColMajor, AsLogical(A.transposed), AsLogical(B.transposed), mthMatRows(A),
                    mthMatCols(B), mthMatCols(A), 1.0, A.values, A.ncols, B.values, B.ncols, 0.0, R->values,
                    R->ncols);
    }
    return 1;
}

mthMatrix mthMatMult(mthMatrix A, mthMatrix B) {
    // Checked before allocating, so mismatched operands cost no memory. The result is always
    // allocated unflagged.
    if (mthMatCols(A) != mthMatRows(B)) {
        qCCritical(lcNumerics, "%s: matrices have incompatible dimensions for multiplication",
                   "mthMatMultRef");
        return MTH_MAT_NIL;
    }
    mthMatrix R = mthMatAlloc(mthMatRows(A), mthMatCols(B), 1);
    if (!R.values) {
        mthReportMatNil("mthMatMult");
        return R;
    }
    if (!mthMatMultRef(A, B, &R)) {
        mthMatFree(&R);
    }
    return R;
}

// v and y must be separate storage, since dgemv reads v while writing y.
int mthMatVectMultRef(mthMatrix M, mthVector v, mthVector* y) {
    if (mthMatCols(M) != v.n) {
        qCCritical(lcNumerics, "mthMatVectMultRef: incompatible dimensions, ncols(M)=%d != dim(v)=%d",
                   mthMatCols(M), v.n);
        return 0;
    }
    if (mthMatRows(M) != y->n) {
        qCCritical(lcNumerics, "mthMatVectMultRef: incompatible dimensions, nrows(M)=%d != dim(result)=%d",
                   mthMatRows(M), y->n);
        return 0;
    }
    if (!M.values) {
        mthReportMatNil("mthMatVectMultRef");
        return 0;
    }
    if (!v.values || !y->values) {
        mthReportVectNil("mthMatVectMultRef");
        return 0;
    }
    // The sizes given to dgemv describe the storage before transposition, so ncols comes first. An
    // unflagged 2x3 matrix is passed as 3x2 and transposed, which takes v of length 3 to y of
    // length 2.
    cblas_dgemv(CblasColMajor, AsLogical(M.transposed), M.ncols, M.nrows, 1.0, M.values, M.ncols, v.values, 1,
                0.0, y->values, 1);
    return 1;
}

mthVector mthMatVectMult(mthMatrix M, mthVector v) {
    // Left uninitialised because dgemv with a zero factor for y sets every component without
    // reading it. A length mismatch with v is found only in the call below, after which y is freed
    // and becomes nil.
    mthVector y = mthVectorAlloc(mthMatRows(M), 0);
    if (!y.values) {
        mthReportVectNil("mthMatVectMult");
        return y;
    }
    if (!mthMatVectMultRef(M, v, &y)) {
        mthVectFree(&y);
    }
    return y;
}

int mthVectMatMultRef(mthVector v, mthMatrix M, mthVector* y) {
    if (mthMatRows(M) != v.n) {
        qCCritical(lcNumerics, "mthVectMatMultRef: incompatible dimensions, nrows(M)=%d != dim(v)=%d",
                   mthMatRows(M), v.n);
        return 0;
    }
    if (mthMatCols(M) != y->n) {
        qCCritical(lcNumerics, "mthVectMatMultRef: incompatible dimensions, ncols(M)=%d != dim(result)=%d",
                   mthMatCols(M), y->n);
        return 0;
    }
    if (!M.values) {
        mthReportMatNil("mthVectMatMultRef");
        return 0;
    }
    if (!v.values || !y->values) {
        mthReportVectNil("mthVectMatMultRef");
        return 0;
    }
    // The row vector vᵀ·M holds the same numbers as Mᵀ·v, so this is the call from
    // mthMatVectMultRef with the other transposition code.
    cblas_dgemv(CblasColMajor, AsStored(M.transposed), M.ncols, M.nrows, 1.0, M.values, M.ncols, v.values, 1,
                0.0, y->values, 1);
    return 1;
}

mthVector mthVectMatMult(mthVector v, mthMatrix M) {
    mthVector y = mthVectorAlloc(mthMatCols(M), 0);
    if (!y.values) {
        mthReportVectNil("mthVectMatMult");
        return y;
    }
    if (!mthVectMatMultRef(v, M, &y)) {
        mthVectFree(&y);
    }
    return y;
}

int mthAlphaMtMRef(mthMatrix M, double alpha, mthMatrix* R) {
    if (!M.values) {
        mthReportMatNil("mthAlphaMtMRef");
        return 0;
    }
    // The result is square with one row per column of M: a 5x2 matrix gives a 2x2 result.
    const int n = mthMatCols(M);
    if (mthMatRows(*R) != n || mthMatCols(*R) != n) {
        qCCritical(lcNumerics, "mthAlphaMtMRef: result is of dimensions %dx%d instead of %dx%d",
                   mthMatRows(*R), mthMatCols(*R), n, n);
        return 0;
    }
    if (!R->values) {
        mthReportMatNil("mthAlphaMtMRef");
        return 0;
    }
    double* r = R->values;
    // R is cleared before M is read, so R must not share M's storage or the input would be lost.
    std::fill_n(r, static_cast<std::size_t>(n) * n, 0.0);
    // The upper triangle in column-major terms is the lower one of the row-major storage; the
    // result is symmetric, so R's own flag does not matter.
    cblas_dsyrk(CblasColMajor, CblasUpper, AsStored(M.transposed), n, mthMatRows(M), alpha, M.values, M.ncols,
                0.0, r, n);
    // dsyrk fills one triangle only, and this loop copies it onto the other. With n = 3, i = 2 and
    // j = 0, offset 6 is copied to offset 2.
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        for (std::ptrdiff_t j = 0; j < i; ++j) {
            r[j * n + i] = r[i * n + j];
        }
    }
    return 1;
}

mthMatrix mthAlphaMtM(mthMatrix M, double alpha) {
    const int n = mthMatCols(M);
    mthMatrix R = mthMatAlloc(n, n, 1);
    if (!R.values) {
        mthReportMatNil("mthAlphaMtM");
        return R;
    }
    if (!mthAlphaMtMRef(M, alpha, &R)) {
        mthMatFree(&R);
    }
    return R;
}

namespace {

// 3×3 determinant of the block at a with row stride d, along its first row.
double Det3(const double* a, std::ptrdiff_t d) {
    const double* r0 = a;
    const double* r1 = a + d;
    const double* r2 = a + 2 * d;
    // The middle cofactor has its two products swapped, which supplies its minus sign, so all
    // three terms are added.
    return r0[0] * (r1[1] * r2[2] - r1[2] * r2[1]) + r0[1] * (r1[2] * r2[0] - r1[0] * r2[2]) +
           r0[2] * (r1[0] * r2[1] - r1[1] * r2[0]);
}

// The 3×3 minor of a 4×4 block that leaves out row 0 and column skip.
double Minor4(const double* a, std::ptrdiff_t d, int skip) {
    double m[9];
    for (int r = 0; r < 3; ++r) {
        // k counts the columns kept and restarts on each row. With skip = 1, columns 0, 2 and 3 go
        // to positions 0, 1 and 2, so the packed block has a row stride of 3.
        for (int c = 0, k = 0; c < 4; ++c) {
            if (c != skip) {
                m[3 * r + k++] = a[(r + 1) * d + c];
            }
        }
    }
    return Det3(m, 3);
}

} // namespace

// A result of 0.0 can mean a singular matrix or a failure; only the log tells them apart.
double mthMatDeterminant(mthMatrix M) {
    if (mthMatRows(M) != mthMatCols(M)) {
        qCCritical(lcNumerics, "%s : matrix is not square", "mthMatDeterminant");
        return 0.0;
    }
    if (!M.values) {
        mthReportMatNil("mthMatDeterminant");
        return 0.0;
    }
    // The storage is the matrix or its transpose; both have the same determinant.
    const double* a = M.values;
    const int n = M.ncols;
    switch (n) {
    case 1:
        return a[0];
    case 2:
        return a[0] * a[n + 1] - a[1] * a[n];
    case 3:
        return Det3(a, n);
    case 4:
        // Expansion along row 0 with alternating signs, each element times the minor without its
        // column.
        return a[0] * Minor4(a, n, 0) - a[1] * Minor4(a, n, 1) + a[2] * Minor4(a, n, 2) -
               a[3] * Minor4(a, n, 3);
    default:
        break;
    }
    mthScratch<int> ipiv(static_cast<std::size_t>(n));
    if (!ipiv) {
        qCWarning(lcNumerics, "mthMatDeterminant: ipiv is NULL (maybe memory allocation failed)");
        return 0.0;
    }
    const std::size_t count = static_cast<std::size_t>(n) * n;
    mthScratch<double> lu(count);
    if (!lu) {
        qCWarning(lcNumerics, "mthMatDeterminant: a is NULL (maybe memory allocation failed)");
        return 0.0;
    }
    // The factorisation overwrites its input, so it works on a copy and leaves M's storage
    // unchanged.
    std::memcpy(lu.get(), a, count * sizeof(double));
    // A singular factor has a zero on its diagonal, so its status adds nothing to the product.
    LAPACKE_dgetrf_work(LAPACK_COL_MAJOR, n, n, lu.get(), n, ipiv.get());
    double det = 1.0;
    for (int i = 0; i < n; ++i) {
        // The lower factor has a unit diagonal that is not stored, so the determinant is the
        // product of this diagonal, up to sign.
        det *= lu.get()[static_cast<std::size_t>(i) * n + i];
        // Pivots are 1-based, and an entry other than i + 1 records a row exchange, which flips
        // the sign. Pivots 2 2 3 4 5 mean a single exchange, so the product is negated once.
        if (ipiv.get()[i] != i + 1) {
            det = -det;
        }
    }
    return det;
}

int mthMatInverseRef(mthMatrix A, mthMatrix* R) {
    const int n = mthMatRows(A);
    if (n != mthMatCols(A)) {
        qCCritical(lcNumerics, "%s : matrix is not square", "mthMatInverseRef");
        return 0;
    }
    if (mthMatRows(*R) != n || mthMatCols(*R) != n) {
        qCCritical(lcNumerics, "mthMatInverseRef: result is of dimensions %dx%d instead of %dx%d",
                   mthMatRows(*R), mthMatCols(*R), n, n);
        return 0;
    }
    if (!R->values || !A.values) {
        mthReportMatNil("mthMatInverseRef");
        return 0;
    }
    mthScratch<int> ipiv(static_cast<std::size_t>(n));
    if (!ipiv) {
        qCWarning(lcNumerics, "mthMatInverseRef: ipiv is NULL (maybe memory allocation failed)");
        return 0;
    }
    // The factorisation and the inversion both run inside R's storage, so A is left as it was and
    // no second matrix is needed.
    std::memcpy(R->values, A.values, static_cast<std::size_t>(n) * n * sizeof(double));
    // The inverse of the storage read column-major is the storage of the inverse in A's layout.
    int info = LAPACKE_dgetrf_work(LAPACK_COL_MAJOR, n, n, R->values, n, ipiv.get());
    if (info == 0) {
        // dgetri needs at least n doubles of workspace, and a larger block lets it use its faster
        // blocked form.
        const int lwork = 100 * n;
        mthScratch<double> work(static_cast<std::size_t>(lwork));
        if (!work) {
            qCWarning(lcNumerics, "mthMatInverseRef: work is NULL (maybe memory allocation failed)");
            return 0;
        }
        // Needs both the factors left in R and the pivots from dgetrf, so ipiv has to stay alive
        // and unchanged between the two calls.
        info = LAPACKE_dgetri_work(LAPACK_COL_MAJOR, n, R->values, n, ipiv.get(), work.get(), lwork);
        if (info < 0) {
            qCCritical(lcNumerics, "mthMatInverse: %d argument illegal in dgetri", -info);
            return 0;
        }
    } else if (info < 0) {
        qCCritical(lcNumerics, "mthMatInverse: %d argument illegal in dgetrf", -info);
        return 0;
    }
    // A positive status from either call means an exact zero on the diagonal of the upper factor.
    // After a positive status from dgetrf the inversion step has been skipped.
    if (info > 0) {
        qCWarning(lcNumerics,
                  "mthMatInverse: The matrix is singular. Cannot invert matrices which are not of full "
                  "rank");
        return 0;
    }
    // Set only on success. R may have arrived with the other flag, but being square it keeps the
    // same logical shape.
    R->transposed = A.transposed;
    return 1;
}

mthMatrix mthMatInverse(mthMatrix A) {
    // The allocated layout is provisional, as mthMatInverseRef gives R the flag of A. A
    // rectangular A is rejected there too, and R is then freed.
    mthMatrix R = mthMatAlloc(mthMatRows(A), mthMatCols(A), 1);
    if (!R.values) {
        mthReportMatNil("mthMatInverse");
        return R;
    }
    if (!mthMatInverseRef(A, &R)) {
        mthMatFree(&R);
    }
    return R;
}

mthMatrix mthMatAdjoint(mthMatrix) {
    qCCritical(lcNumerics, "mthMatAdjoint: not yet implemented, are you volunteer ?");
    return MTH_MAT_NIL;
}
