#include "numerics/mth/mthSolvers.h"

#include "numerics/mth/mthDetail.h"
#include "numerics/mth/mthProducts.h"
#include "numerics/numericsLog.h"

#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace {

std::size_t Square(int n) { return static_cast<std::size_t>(n) * static_cast<std::size_t>(n); }

// A supplied output vector must have room for n values; one without storage is allocated later.
bool FitsVector(const mthVector& v, int n) { return !v.values || v.n == n; }

bool FitsSquare(const mthMatrix* m, int n) {
    return !m || !m->values || (mthMatRows(*m) == n && mthMatCols(*m) == n);
}

// Hands n computed values to an output vector: copied into its storage, or the block itself
// installed when it has none.
void InstallVector(mthScratch<double>& values, int n, mthVector* out) {
    if (out->values) {
        std::memcpy(out->values, values.get(), static_cast<std::size_t>(n) * sizeof(double));
    } else {
        *out = mthVector{n, values.release()};
    }
}

void InstallSquare(mthScratch<double>& values, int n, mthMatrix* out) {
    if (out->values) {
        std::memcpy(out->values, values.get(), Square(n) * sizeof(double));
    } else {
        out->values = values.release();
        out->nrows = n;
        out->ncols = n;
    }
}

// Column-major copy of the logical square matrix m.
void CopyColumnMajor(const mthMatrix& m, int n, double* out) {
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            out[static_cast<std::size_t>(j) * n + i] = mthMatElt(m, i, j);
        }
    }
}

} // namespace

namespace {

// Tall systems (many more rows than columns, as in calibration) go through a Householder QR of
// their own first: LAPACK's unblocked QR on a few columns spends its time in the calls to the
// level-2 BLAS. The reflectors are stored as LAPACK stores them (v below the diagonal with
// v_j = 1, τ apart), so that LAPACK routines may apply them.
// Four doubles side by side (GCC and Clang vector extensions): one AVX register or two SSE ones, as
// the clone is built. Eight took two AVX registers each, and the sums of four columns with their
// loads no longer fitted in sixteen: the loops spilled to the stack.
constexpr int kMthLanes = 4;
using MthDoubles = double __attribute__((vector_size(4 * sizeof(double))));

// Built three times, with AVX-512, with fused multiply-adds (and the AVX they imply) and for any
// x86-64, one picked when the program loads. Clang 14 cannot link such clones, nor can the thread
// sanitizer run their resolver: there the plain function is built.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define MTH_FMA_CLONES __attribute__((target_clones("avx512f", "fma", "default")))
#else
#define MTH_FMA_CLONES
#endif

[[gnu::always_inline]] inline double Sum(const MthDoubles& v) { return (v[0] + v[1]) + (v[2] + v[3]); }

[[gnu::always_inline]] inline double Dot(const double* x, const double* y, int n) {
    MthDoubles s0 = {};
    MthDoubles s1 = {};
    int i = 0;
    for (; i + 2 * kMthLanes <= n; i += 2 * kMthLanes) {
        MthDoubles a0;
        MthDoubles a1;
        MthDoubles b0;
        MthDoubles b1;
        std::memcpy(&a0, x + i, sizeof a0);
        std::memcpy(&a1, x + i + kMthLanes, sizeof a1);
        std::memcpy(&b0, y + i, sizeof b0);
        std::memcpy(&b1, y + i + kMthLanes, sizeof b1);
        s0 += a0 * b0;
        s1 += a1 * b1;
    }
    double total = Sum(s0 + s1);
    for (; i < n; ++i) {
        total += x[i] * y[i];
    }
    return total;
}

// c_k := H_j·c_k for K columns c_k = c + k·m, H_j the reflector of column j of the m-row
// column-major a: the reflector is read once for all K, in both passes.
template <int K>
[[gnu::always_inline]] inline void ApplyReflectorTo(const double* a, int m, int j, double tau, double* c) {
    const double* v = a + static_cast<std::size_t>(j) * m;
    const std::size_t step = static_cast<std::size_t>(m);
    // Two sets of sums, so that the additions of one column do not wait on each other.
    MthDoubles sum[K] = {};
    MthDoubles other[K] = {};
    int i = j + 1;
    for (; i + 2 * kMthLanes <= m; i += 2 * kMthLanes) {
        MthDoubles v0;
        MthDoubles v1;
        std::memcpy(&v0, v + i, sizeof v0);
        std::memcpy(&v1, v + i + kMthLanes, sizeof v1);
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) {
            MthDoubles c0;
            MthDoubles c1;
            std::memcpy(&c0, c + k * step + i, sizeof c0);
            std::memcpy(&c1, c + k * step + i + kMthLanes, sizeof c1);
            sum[k] += v0 * c0;
            other[k] += v1 * c1;
        }
    }
    double t[K];
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) {
        double w = c[k * step + j] + Sum(sum[k] + other[k]);
        for (int r = i; r < m; ++r) {
            w += v[r] * c[k * step + r];
        }
        t[k] = -tau * w;
        c[k * step + j] += t[k];
    }
    i = j + 1;
    for (; i + kMthLanes <= m; i += kMthLanes) {
        MthDoubles vv;
        std::memcpy(&vv, v + i, sizeof vv);
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) {
            MthDoubles cv;
            std::memcpy(&cv, c + k * step + i, sizeof cv);
            cv += t[k] * vv;
            std::memcpy(c + k * step + i, &cv, sizeof cv);
        }
    }
    for (; i < m; ++i) {
        for (int k = 0; k < K; ++k) {
            c[k * step + i] += t[k] * v[i];
        }
    }
}

// H_j applied to the columns c … c + count − 1, four at a time.
[[gnu::always_inline]] inline void ApplyReflector(const double* a, int m, int j, double tau, double* c,
                                                  int count) {
    if (tau == 0.0) {
        return;
    }
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        ApplyReflectorTo<4>(a, m, j, tau, c + static_cast<std::size_t>(k) * m);
    }
    double* rest = c + static_cast<std::size_t>(k) * m;
    switch (count - k) {
    case 3:
        ApplyReflectorTo<3>(a, m, j, tau, rest);
        break;
    case 2:
        ApplyReflectorTo<2>(a, m, j, tau, rest);
        break;
    case 1:
        ApplyReflectorTo<1>(a, m, j, tau, rest);
        break;
    default:
        break;
    }
}

// The QR decomposition of the first n columns of the column-major m-row a (m ≥ n) in place, as
// DGEQRF leaves it, with Qᵀ applied to the columns after them up to `columns`. False (a then
// spoilt) for a column whose squares overflow or underflow, which LAPACK's scaled norms are left
// to handle.
// H_{j+1}·H_j applied to K columns c_k = c + k·m in one pass for the dot products and one for the
// update: with s1 = v1ᵀc and s2 = v2ᵀc, H_j leaves v2ᵀc at s2 − τ1·s1·(v2ᵀv1).
template <int K>
[[gnu::always_inline]] inline void ApplyPairTo(const double* a, int m, int j, double tau1, double tau2,
                                               double cross, double* c) {
    const double* v1 = a + static_cast<std::size_t>(j) * m;
    const double* v2 = v1 + m;
    const std::size_t step = static_cast<std::size_t>(m);
    MthDoubles sum1[K] = {};
    MthDoubles sum2[K] = {};
    int i = j + 2;
    for (; i + kMthLanes <= m; i += kMthLanes) {
        MthDoubles x1;
        MthDoubles x2;
        std::memcpy(&x1, v1 + i, sizeof x1);
        std::memcpy(&x2, v2 + i, sizeof x2);
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) {
            MthDoubles cv;
            std::memcpy(&cv, c + k * step + i, sizeof cv);
            sum1[k] += x1 * cv;
            sum2[k] += x2 * cv;
        }
    }
    double t1[K];
    double t2[K];
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) {
        const double* ck = c + k * step;
        double s1 = ck[j] + v1[j + 1] * ck[j + 1] + Sum(sum1[k]);
        double s2 = ck[j + 1] + Sum(sum2[k]);
        for (int r = i; r < m; ++r) {
            s1 += v1[r] * ck[r];
            s2 += v2[r] * ck[r];
        }
        t1[k] = -tau1 * s1;
        t2[k] = -tau2 * (s2 + t1[k] * cross);
        double* cw = c + k * step;
        cw[j] += t1[k];
        cw[j + 1] += t1[k] * v1[j + 1] + t2[k];
    }
    i = j + 2;
    for (; i + kMthLanes <= m; i += kMthLanes) {
        MthDoubles x1;
        MthDoubles x2;
        std::memcpy(&x1, v1 + i, sizeof x1);
        std::memcpy(&x2, v2 + i, sizeof x2);
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) {
            MthDoubles cv;
            std::memcpy(&cv, c + k * step + i, sizeof cv);
            cv += t1[k] * x1 + t2[k] * x2;
            std::memcpy(c + k * step + i, &cv, sizeof cv);
        }
    }
    for (; i < m; ++i) {
        for (int k = 0; k < K; ++k) {
            c[k * step + i] += t1[k] * v1[i] + t2[k] * v2[i];
        }
    }
}

[[gnu::always_inline]] inline void ApplyPair(const double* a, int m, int j, const double* tau, double cross,
                                             double* c, int count) {
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        ApplyPairTo<4>(a, m, j, tau[j], tau[j + 1], cross, c + static_cast<std::size_t>(k) * m);
    }
    double* rest = c + static_cast<std::size_t>(k) * m;
    switch (count - k) {
    case 3:
        ApplyPairTo<3>(a, m, j, tau[j], tau[j + 1], cross, rest);
        break;
    case 2:
        ApplyPairTo<2>(a, m, j, tau[j], tau[j + 1], cross, rest);
        break;
    case 1:
        ApplyPairTo<1>(a, m, j, tau[j], tau[j + 1], cross, rest);
        break;
    default:
        break;
    }
}

// The reflector of column j of the column-major m-row a, as DLARFG makes it: v below the
// diagonal (v_j = 1 implied), β on it, τ returned through tau. False for squares that overflow or
// underflow.
[[gnu::always_inline]] inline bool MakeReflector(double* a, int m, int j, double& tau) {
    constexpr double kTiny = 1e-280;
    double* col = a + static_cast<std::size_t>(j) * m;
    const int below = m - j - 1;
    const double squares = Dot(col + j + 1, col + j + 1, below);
    const double alpha = col[j];
    if (!std::isfinite(squares) || !std::isfinite(alpha)) {
        return false;
    }
    if (squares < kTiny) {
        for (int i = j + 1; i < m; ++i) {
            if (col[i] != 0.0) {
                return false;
            }
        }
        // Nothing below the diagonal: H = I.
        tau = 0.0;
        return true;
    }
    const double beta = -std::copysign(std::sqrt(alpha * alpha + squares), alpha);
    tau = (beta - alpha) / beta;
    const double scale = 1.0 / (alpha - beta);
    int i = j + 1;
    for (; i + kMthLanes <= m; i += kMthLanes) {
        MthDoubles x;
        std::memcpy(&x, col + i, sizeof x);
        x *= scale;
        std::memcpy(col + i, &x, sizeof x);
    }
    for (; i < m; ++i) {
        col[i] *= scale;
    }
    col[j] = beta;
    return true;
}

// The QR decomposition of the first n columns of the column-major m-row a (m ≥ n) in place, as
// DGEQRF leaves it, with Qᵀ applied to the columns after them up to `columns`. Reflectors go in
// pairs over the columns right of them, so that those are read twice per pair, not per reflector.
// False (a then spoilt) for a column whose squares overflow or underflow, which LAPACK's scaled
// norms are left to handle.
MTH_FMA_CLONES bool HouseholderQr(double* a, int m, int n, int columns, double* tau) {
    int j = 0;
    for (; j + 1 < n; j += 2) {
        double* col = a + static_cast<std::size_t>(j) * m;
        if (!MakeReflector(a, m, j, tau[j])) {
            return false;
        }
        ApplyReflector(a, m, j, tau[j], col + m, 1);
        if (!MakeReflector(a, m, j + 1, tau[j + 1])) {
            return false;
        }
        // v2ᵀ·v1 over rows j + 1 on (v2 is 0 above them, 1 at j + 1).
        const double* v1 = col;
        const double* v2 = col + m;
        const double cross = v1[j + 1] + Dot(v2 + j + 2, v1 + j + 2, m - j - 2);
        ApplyPair(a, m, j, tau, cross, col + 2 * static_cast<std::size_t>(m), columns - j - 2);
    }
    if (j < n) {
        if (!MakeReflector(a, m, j, tau[j])) {
            return false;
        }
        ApplyReflector(a, m, j, tau[j], a + static_cast<std::size_t>(j + 1) * m, columns - j - 1);
    }
    return true;
}

// u := Q·u for the columns of the column-major m-row u.
MTH_FMA_CLONES void ApplyQ(const double* a, int m, int n, const double* tau, double* u, int columns) {
    for (int j = n - 1; j >= 0; --j) {
        ApplyReflector(a, m, j, tau[j], u, columns);
    }
}

// Column-major copy of the logical m×n A.
void CopyToColumnMajor(const mthMatrix& A, int m, int n, double* out) {
    if (A.transposed) {
        std::memcpy(out, A.values, static_cast<std::size_t>(m) * n * sizeof(double));
        return;
    }
    for (int i = 0; i < m; ++i) {
        const double* row = A.values + static_cast<std::size_t>(i) * n;
        for (int j = 0; j < n; ++j) {
            out[static_cast<std::size_t>(j) * m + i] = row[j];
        }
    }
}

// Singular values (descending) and, when asked, the factors of the n×n upper triangle R held in
// the column-major a (leading dimension lda): ur and vt column-major n×n, or null.
bool SvdOfTriangle(const double* a, int lda, int n, double* s, double* ur, double* vt) {
    // The decomposition of Rᵀ = V·S·Uᵀ, as LAPACK's own road through an LQ decomposition takes it:
    // on columns of very different scales (pixel coordinates and their products) it keeps the
    // small singular directions that R's own bidiagonalisation blurs.
    mthScratch<double> r(Square(n));
    mthScratch<double> left(ur || vt ? Square(n) : 1);
    mthScratch<double> right(ur || vt ? Square(n) : 1);
    if (!r || !left || !right) {
        return false;
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            r.get()[static_cast<std::size_t>(j) * n + i] =
                j <= i ? a[static_cast<std::size_t>(i) * lda + j] : 0.0;
        }
    }
    const char jobU = vt ? 'A' : 'N';
    const char jobVt = ur ? 'A' : 'N';
    // Room for DGEBRD's blocks of up to 64 on both sides of a square matrix, more than the
    // optimum that a query would return, and no second call to ask for it.
    const int lwork = 5 * n + 128 * n + 64;
    mthScratch<double> work(static_cast<std::size_t>(lwork));
    if (!work) {
        return false;
    }
    const int info = LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, jobU, jobVt, n, n, r.get(), n, s, left.get(), n,
                                         right.get(), n, work.get(), lwork);
    if (info != 0) {
        return false;
    }
    // U_R = (Vᵀ of Rᵀ)ᵀ and V_Rᵀ = (U of Rᵀ)ᵀ.
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            if (ur) {
                ur[static_cast<std::size_t>(j) * n + i] = right.get()[static_cast<std::size_t>(i) * n + j];
            }
            if (vt) {
                vt[static_cast<std::size_t>(j) * n + i] = left.get()[static_cast<std::size_t>(i) * n + j];
            }
        }
    }
    return true;
}

// Rows to columns from which the QR road pays.
constexpr int kTallRatio = 2;

} // namespace

int mthEigenSymmetric(mthMatrix M, mthVector* w, mthMatrix* V) {
    const int n = mthMatRows(M);
    if (n != mthMatCols(M)) {
        qCCritical(lcNumerics, "mthEigenSymmetric: Input matrix should be symmetric!");
        return -1;
    }
    if (!M.values) {
        mthReportMatNil("mthEigenSymmetric");
        return -1;
    }
    if (!w) {
        mthReportVectNil("mthEigenSymmetric");
        return -1;
    }
    if (!FitsVector(*w, n)) {
        qCCritical(lcNumerics, "mthEigenSymmetric: *w is of length %d instead of %d", w->n, n);
        return -1;
    }
    if (!FitsSquare(V, n)) {
        qCCritical(lcNumerics, "mthEigenSymmetric: *V is of dimensions %dx%d instead of %dx%d",
                   mthMatRows(*V), mthMatCols(*V), n, n);
        return -1;
    }
    // Everything is computed in blocks of our own and handed over only on success, so that a
    // failure leaves the caller's records as they were.
    mthScratch<double> a(Square(n));
    mthScratch<double> eigenvalues(static_cast<std::size_t>(n));
    const int lwork = 10 * n;
    mthScratch<double> work(static_cast<std::size_t>(lwork));
    if (!a || !eigenvalues || !work) {
        qCWarning(lcNumerics, "mthEigenSymmetric: Memory allocation error");
        return -1;
    }
    std::memcpy(a.get(), M.values, Square(n) * sizeof(double));
    const int info = LAPACKE_dsyev_work(LAPACK_COL_MAJOR, V ? 'V' : 'N', 'U', n, a.get(), n,
                                        eigenvalues.get(), work.get(), lwork);
    if (info < 0) {
        qCCritical(lcNumerics, "mthEigenSymmetric: argument %d incorrect in dsyev_n", -info);
        return -1;
    }
    if (info > 0) {
        qCWarning(lcNumerics,
                  "mthEigenSymmetric: the algorithm failed to converge; %d off-diagonal elements of an "
                  "intermediate tridiagonal form did not converge to zero.",
                  info);
        return -1;
    }
    InstallVector(eigenvalues, n, w);
    if (V) {
        // Column k of the column-major result is stored row k: the eigenvector of w[k].
        InstallSquare(a, n, V);
    }
    return 0;
}

int mthEigenGeneralized(mthMatrix A, mthMatrix B, mthVector* alphar, mthVector* alphai, mthVector* beta,
                        mthMatrix* VL, mthMatrix* VR) {
    const int n = mthMatRows(A);
    if (n != mthMatCols(A)) {
        qCCritical(lcNumerics, "mthEigenGeneralized: Input matrix A should be square!");
        return -1;
    }
    if (mthMatRows(B) != mthMatCols(B)) {
        qCCritical(lcNumerics, "mthEigenGeneralized: Input matrix B should be square!");
        return -1;
    }
    // B is read as n×n: one of another size would be read out of its storage.
    if (mthMatRows(B) != n) {
        qCCritical(lcNumerics,
                   "mthEigenGeneralized: Input matrices A and B should have the same dimensions!");
        return -1;
    }
    if (!A.values || !B.values) {
        mthReportMatNil("mthEigenGeneralized");
        return -1;
    }
    if (!alphar || !alphai || !beta) {
        mthReportVectNil("mthEigenGeneralized");
        return -1;
    }
    if (!FitsVector(*alphar, n) || !FitsVector(*alphai, n) || !FitsVector(*beta, n)) {
        qCCritical(lcNumerics, "mthEigenGeneralized: eigenvalue vectors should be of length %d", n);
        return -1;
    }
    if (!FitsSquare(VL, n) || !FitsSquare(VR, n)) {
        qCCritical(lcNumerics, "mthEigenGeneralized: eigenvector matrices should be of dimensions %dx%d", n,
                   n);
        return -1;
    }
    const std::size_t nn = Square(n);
    const std::size_t count = static_cast<std::size_t>(n);
    mthScratch<double> a(nn);
    mthScratch<double> b(nn);
    mthScratch<double> ar(count);
    mthScratch<double> ai(count);
    mthScratch<double> be(count);
    mthScratch<double> vl(VL ? nn : 1);
    mthScratch<double> vr(VR ? nn : 1);
    const int lwork = 10 * n;
    mthScratch<double> work(static_cast<std::size_t>(lwork));
    if (!a || !b || !ar || !ai || !be || !vl || !vr || !work) {
        qCWarning(lcNumerics, "mthEigenGeneralized: Memory allocation error");
        return -1;
    }
    CopyColumnMajor(A, n, a.get());
    CopyColumnMajor(B, n, b.get());
    // DGEGV has left LAPACK; DGGEV computes the same eigenvalues and eigenvectors, scaled alike.
    const int info = LAPACKE_dggev_work(LAPACK_COL_MAJOR, VL ? 'V' : 'N', VR ? 'V' : 'N', n, a.get(), n,
                                        b.get(), n, ar.get(), ai.get(), be.get(), vl.get(), VL ? n : 1,
                                        vr.get(), VR ? n : 1, work.get(), lwork);
    if (info < 0) {
        qCCritical(lcNumerics, "mthEigenGeneralized: argument %d incorrect in dggev_", -info);
        return -1;
    }
    if (info > 0) {
        qCWarning(lcNumerics, "mthEigenGeneralized: the algorithm failed to converge: %d.", info);
        return -1;
    }
    InstallVector(ar, n, alphar);
    InstallVector(ai, n, alphai);
    InstallVector(be, n, beta);
    // The eigenvectors are the columns of the column-major blocks: toggling the flag makes column
    // k of an untransposed record eigenvector k.
    if (VL) {
        InstallSquare(vl, n, VL);
        mthMatFlagTranspose(VL);
    }
    if (VR) {
        InstallSquare(vr, n, VR);
        mthMatFlagTranspose(VR);
    }
    return 0;
}

namespace {

// |λ2/λ1| for the smallest eigenvalue λ1 of the normal matrix and the smallest λ2 of the others: 1
// when both are 0, infinite when only λ1 is.
double SeparationRatio(double first, double second) {
    if (first != 0.0) {
        return std::fabs(second / first);
    }
    return second == 0.0 ? 1.0 : std::numeric_limits<double>::infinity();
}

// The normal matrix AᵀA given by the caller: its eigenvector of the eigenvalue of least magnitude.
double NullVectorOfNormalMatrix(const mthMatrix& A, int n, double* x) {
    mthScratch<double> eigenvalues(static_cast<std::size_t>(n));
    if (!eigenvalues) {
        qCWarning(lcNumerics, "mthSolveAxEqualsZero: eigenvalues is NULL (maybe memory allocation failed)");
        return -1.0;
    }
    mthScratch<double> eigenvectors(Square(n));
    if (!eigenvectors) {
        qCWarning(lcNumerics, "mthSolveAxEqualsZero: eigenvectors is NULL (maybe memory allocation failed)");
        return -1.0;
    }
    double* v = eigenvectors.get();
    std::memcpy(v, A.values, Square(n) * sizeof(double));
    const int lwork = 10 * n;
    mthScratch<double> work(static_cast<std::size_t>(lwork));
    if (!work) {
        qCWarning(lcNumerics, "mthSolveAxEqualsZero: work is NULL (maybe memory allocation failed)");
        return -1.0;
    }
    const int info =
        LAPACKE_dsyev_work(LAPACK_COL_MAJOR, 'V', 'U', n, v, n, eigenvalues.get(), work.get(), lwork);
    if (info < 0) {
        qCCritical(lcNumerics, "mthSolveAxEqualsZero: argument %d incorrect in dsyev_", -info);
        return -1.0;
    }
    if (info > 0) {
        qCWarning(lcNumerics,
                  "mthSolveAxEqualsZero: the algorithm failed to converge; %d off-diagonal elements of an "
                  "intermediate tridiagonal form did not converge to zero.",
                  info);
        return -1.0;
    }
    const double* lambda = eigenvalues.get();
    int l = 0;
    for (int i = 1; i < n; ++i) {
        if (std::fabs(lambda[i]) <= std::fabs(lambda[l])) {
            l = i;
        }
    }
    double second = std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
        if (i != l && lambda[i] < second) {
            second = lambda[i];
        }
    }
    std::memcpy(x, v + static_cast<std::size_t>(l) * n, static_cast<std::size_t>(n) * sizeof(double));
    return SeparationRatio(lambda[l], second);
}

// The right singular vector of A's smallest singular value, from the decomposition of A itself:
// forming AᵀA would square the condition number and lose the null vector of an ill-conditioned A.
// The ratio is that of the eigenvalues of AᵀA, the squared singular values (0 past the rank).
double NullVectorBySvd(const mthMatrix& A, int n, double* x) {
    const int m = mthMatRows(A);
    const int k = std::min(m, n);
    // LAPACK reads the storage column-major: a transposed record is A (m×n), an untransposed one
    // Aᵀ (n×m), whose left singular vectors are A's right ones.
    const bool asTranspose = !A.transposed;
    const int rows = asTranspose ? n : m;
    const int cols = asTranspose ? m : n;
    mthScratch<double> a(std::max<std::size_t>(static_cast<std::size_t>(m) * n, 1));
    mthScratch<double> s(static_cast<std::size_t>(std::max(k, 1)));
    mthScratch<double> vectors(Square(n)); // n×n column-major: U of Aᵀ, or Vᵀ of A
    if (!a || !s || !vectors) {
        qCWarning(lcNumerics, "mthSolveAxEqualsZero: work is NULL (maybe memory allocation failed)");
        return -1.0;
    }
    std::memcpy(a.get(), A.values, static_cast<std::size_t>(m) * n * sizeof(double));
    // An A without rows leaves LAPACK nothing to do: every direction is null, the last one is taken.
    std::fill_n(vectors.get(), Square(n), 0.0);
    for (int i = 0; i < n; ++i) {
        vectors.get()[static_cast<std::size_t>(i) * n + i] = 1.0;
    }
    const char jobU = asTranspose ? 'A' : 'N';
    const char jobVt = asTranspose ? 'N' : 'A';
    double* u = asTranspose ? vectors.get() : nullptr;
    double* vt = asTranspose ? nullptr : vectors.get();
    const int ldu = asTranspose ? n : 1;
    const int ldvt = asTranspose ? 1 : n;
    double query = 0.0;
    int info = LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, jobU, jobVt, rows, cols, a.get(), std::max(rows, 1),
                                   s.get(), u, ldu, vt, ldvt, &query, -1);
    const int lwork = std::max(static_cast<int>(query), 5 * std::max(k, 1) + std::max(rows, cols));
    mthScratch<double> work(static_cast<std::size_t>(lwork));
    if (info == 0) {
        if (!work) {
            qCWarning(lcNumerics, "mthSolveAxEqualsZero: work is NULL (maybe memory allocation failed)");
            return -1.0;
        }
        info = LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, jobU, jobVt, rows, cols, a.get(), std::max(rows, 1),
                                   s.get(), u, ldu, vt, ldvt, work.get(), lwork);
    }
    if (info < 0) {
        qCCritical(lcNumerics, "mthSolveAxEqualsZero: argument %d incorrect in dgesvd_", -info);
        return -1.0;
    }
    if (info > 0) {
        qCWarning(lcNumerics,
                  "mthSolveAxEqualsZero: the algorithm failed to converge; %d superdiagonals of an "
                  "intermediate bidiagonal form did not converge to zero.",
                  info);
        return -1.0;
    }
    // The last singular direction: column n − 1 of U, or row n − 1 of Vᵀ.
    for (int j = 0; j < n; ++j) {
        x[j] = asTranspose ? u[static_cast<std::size_t>(n - 1) * n + j]
                           : vt[static_cast<std::size_t>(j) * n + n - 1];
    }
    const auto sigma = [&](int i) {
        return i < k ? s.get()[i] : 0.0;
    }; // descending, 0 past k
    if (n == 1) {
        return SeparationRatio(sigma(0) * sigma(0), std::numeric_limits<double>::infinity());
    }
    const double smallest = sigma(n - 1);
    const double next = sigma(n - 2);
    if (smallest == 0.0) {
        return next == 0.0 ? 1.0 : std::numeric_limits<double>::infinity();
    }
    const double ratio = next / smallest;
    return ratio * ratio;
}

} // namespace

double mthSolveAxEqualsZero(mthMatrix A, mthVector* x, char symmetric) {
    const int n = x->n;
    if (n != mthMatCols(A)) {
        qCCritical(lcNumerics, "mthSolveAxEqualsZero: bad sizes ");
        return -1.0;
    }
    if (!A.values) {
        mthReportMatNil("mthSolveAxEqualsZero");
        return -1.0;
    }
    if (!x->values) {
        mthReportVectNil("mthSolveAxEqualsZero");
        return -1.0;
    }
    if (symmetric) {
        if (mthMatRows(A) != n) {
            qCCritical(lcNumerics, "mthSolveAxEqualsZero: bad sizes for symmetric matrix");
            return -1.0;
        }
        return NullVectorOfNormalMatrix(A, n, x->values);
    }
    return NullVectorBySvd(A, n, x->values);
}

namespace {

// The integer result of the unconstrained case: the ratio truncated, an infinite (or any too
// large) ratio as the largest int, a failure as -1.
int TruncateRatio(double ratio) {
    if (!(ratio >= 0.0)) {
        return -1;
    }
    if (ratio >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(ratio);
}

// Dependent unmarked columns: reported in the words of the inversion of A1ᵀA1 that finds them.
void ReportDependentColumns() {
    qCWarning(lcNumerics,
              "mthMatInverse: The matrix is singular. Cannot invert matrices which are not of full rank");
}

// Frees the matrices and vectors of one solve on every way out.
class Temporaries {
public:
    Temporaries(std::initializer_list<mthMatrix*> matrices, std::initializer_list<mthVector*> vectors) {
        for (mthMatrix* m : matrices) {
            m_matrices[m_matrixCount++] = m;
        }
        for (mthVector* v : vectors) {
            m_vectors[m_vectorCount++] = v;
        }
    }
    Temporaries(const Temporaries&) = delete;
    Temporaries& operator=(const Temporaries&) = delete;
    ~Temporaries() {
        for (int i = 0; i < m_matrixCount; ++i) {
            mthMatFree(m_matrices[i]);
        }
        for (int i = 0; i < m_vectorCount; ++i) {
            mthVectFree(m_vectors[i]);
        }
    }

private:
    mthMatrix* m_matrices[12] = {};
    int m_matrixCount = 0;
    mthVector* m_vectors[4] = {};
    int m_vectorCount = 0;
};

} // namespace

int mthSolveAxEqualsZeroNormalized(mthMatrix A, mthVector* x) {
    const int n = mthMatCols(A);
    const int m = mthMatRows(A);
    if (x->n != n) {
        qCCritical(lcNumerics, "mthSolveAxEqualsZeroNormalized: bad sizes ");
        return -1;
    }
    if (!A.values) {
        mthReportMatNil("mthSolveAxEqualsZeroNormalized");
        return -1;
    }
    if (!x->values) {
        mthReportVectNil("mthSolveAxEqualsZeroNormalized");
        return -1;
    }
    int s = 0;
    for (int i = 0; i < n; ++i) {
        if (x->values[i] != 0.0) {
            ++s;
        }
    }
    if (s == 0) {
        qCCritical(lcNumerics, "mthSolveAxEqualsZeroNormalized: normalization subvector should have nonzero "
                               "dimension");
        return -1;
    }
    if (s == n) {
        std::printf("WARNING: mthSolveAxEqualsZeroNormalized calling mthSolveAxEqualsZero\n");
        return TruncateRatio(mthSolveAxEqualsZero(A, x, 0));
    }

    // y = −A1⁺·A2·z leaves the residual (I − A1·A1⁺)·A2·z to minimise over unit z. Both come from the
    // QR decomposition of A1: with Qᵀ·A2 = [C1; C2], z is the null vector of C2 and R·y = −C1·z.
    // Forming A1ᵀA1 instead would square the condition number and lose half the digits.
    const int u = n - s;
    const std::size_t cells = static_cast<std::size_t>(m) * n;
    mthScratch<double> a1(std::max<std::size_t>(static_cast<std::size_t>(m) * u, 1)); // column-major m×u
    mthScratch<double> a2(std::max<std::size_t>(static_cast<std::size_t>(m) * s, 1)); // column-major m×s
    mthScratch<double> tau(static_cast<std::size_t>(std::max(u, 1)));
    if (!a1 || !a2 || !tau || cells == 0) {
        mthReportMatNil("mthSolveAxEqualsZeroNormalized");
        return -1;
    }
    for (int j = 0, j1 = 0, j2 = 0; j < n; ++j) {
        const bool marked = x->values[j] != 0.0;
        double* column = marked ? a2.get() + static_cast<std::size_t>(j2++) * m
                                : a1.get() + static_cast<std::size_t>(j1++) * m;
        for (int i = 0; i < m; ++i) {
            column[i] = mthMatElt(A, i, j);
        }
    }
    // Dependent unmarked columns (or more of them than rows) leave the unmarked unknowns undetermined.
    if (m < u) {
        ReportDependentColumns();
        return -1;
    }
    if (LAPACKE_dgeqrf(LAPACK_COL_MAJOR, m, u, a1.get(), m, tau.get()) != 0) {
        qCWarning(lcNumerics,
                  "mthSolveAxEqualsZeroNormalized: work is NULL (maybe memory allocation failed)");
        return -1;
    }
    double largest = 0.0;
    for (int i = 0; i < u; ++i) {
        largest = std::max(largest, std::fabs(a1.get()[static_cast<std::size_t>(i) * m + i]));
    }
    const double floor = largest * std::numeric_limits<double>::epsilon() * std::max(m, n);
    for (int i = 0; i < u; ++i) {
        if (!(std::fabs(a1.get()[static_cast<std::size_t>(i) * m + i]) > floor)) {
            ReportDependentColumns();
            return -1;
        }
    }
    if (LAPACKE_dormqr(LAPACK_COL_MAJOR, 'L', 'T', m, s, u, a1.get(), m, tau.get(), a2.get(), m) != 0) {
        qCWarning(lcNumerics,
                  "mthSolveAxEqualsZeroNormalized: work is NULL (maybe memory allocation failed)");
        return -1;
    }
    // C2, the rows of Qᵀ·A2 below u, row-major for the null-space solve; without rows every z is
    // as good, and a zero row says so.
    const int rows = std::max(m - u, 1);
    mthScratch<double> c2(static_cast<std::size_t>(rows) * s);
    mthScratch<double> z(static_cast<std::size_t>(s));
    if (!c2 || !z) {
        mthReportMatNil("mthSolveAxEqualsZeroNormalized");
        return -1;
    }
    std::fill_n(c2.get(), static_cast<std::size_t>(rows) * s, 0.0);
    for (int i = u; i < m; ++i) {
        for (int j = 0; j < s; ++j) {
            c2.get()[static_cast<std::size_t>(i - u) * s + j] = a2.get()[static_cast<std::size_t>(j) * m + i];
        }
    }
    mthVector zv = mthVectMake(z.get(), s);
    if (mthSolveAxEqualsZero(mthMatInit(c2.get(), rows, s), &zv, 0) < 0.0) {
        return -1;
    }
    // y = −R⁻¹·C1·z.
    mthScratch<double> y(static_cast<std::size_t>(std::max(u, 1)));
    if (!y) {
        mthReportMatNil("mthSolveAxEqualsZeroNormalized");
        return -1;
    }
    for (int i = 0; i < u; ++i) {
        double sum = 0.0;
        for (int j = 0; j < s; ++j) {
            sum += a2.get()[static_cast<std::size_t>(j) * m + i] * z.get()[j];
        }
        y.get()[i] = -sum;
    }
    if (LAPACKE_dtrtrs(LAPACK_COL_MAJOR, 'U', 'N', 'N', u, 1, a1.get(), m, y.get(), std::max(u, 1)) != 0) {
        ReportDependentColumns();
        return -1;
    }
    for (int j = 0, j1 = 0, j2 = 0; j < n; ++j) {
        x->values[j] = x->values[j] != 0.0 ? z.get()[j2++] : y.get()[j1++];
    }
    return 0;
}

namespace {

// The least-squares solution of a tall A of full rank through its QR decomposition, returning
// σ1/σn from the singular values of R (those of A); negative where it does not apply: a rank below
// n by DGELSS's threshold (whose minimum-norm answer DGELSS gives), or a failure.
double SolveTallByQr(const mthMatrix& A, int m, int n, const mthVector& b, mthVector* x, double rcond) {
    // [A b]: the factorisation carries Qᵀ·b along in its last column.
    mthScratch<double> a(static_cast<std::size_t>(m) * (n + 1));
    mthScratch<double> tau(static_cast<std::size_t>(n));
    mthScratch<double> s(static_cast<std::size_t>(n));
    if (!a || !tau || !s) {
        return -1.0;
    }
    CopyToColumnMajor(A, m, n, a.get());
    double* rhs = a.get() + static_cast<std::size_t>(m) * n;
    std::memcpy(rhs, b.values, static_cast<std::size_t>(m) * sizeof(double));
    if (!HouseholderQr(a.get(), m, n, n + 1, tau.get()) ||
        !SvdOfTriangle(a.get(), m, n, s.get(), nullptr, nullptr)) {
        return -1.0;
    }
    const double largest = s.get()[0];
    const double smallest = s.get()[n - 1];
    if (!(smallest > rcond * largest)) {
        return -1.0;
    }
    if (LAPACKE_dtrtrs_work(LAPACK_COL_MAJOR, 'U', 'N', 'N', n, 1, a.get(), m, rhs, m) != 0) {
        return -1.0;
    }
    std::memcpy(x->values, rhs, static_cast<std::size_t>(n) * sizeof(double));
    return largest / smallest;
}

// A = Q·R, R = U_R·S·V_Rᵀ, so that A = (Q·U_R)·S·V_Rᵀ: the thin decomposition of a tall A (U m×n,
// V n×n, either null when not wanted). Returns 0, or -1 with nothing written to U and V.
int SvdTallByQr(const mthMatrix& A, int m, int n, double* s, mthMatrix* U, mthMatrix* V) {
    mthScratch<double> a(static_cast<std::size_t>(m) * n);
    mthScratch<double> tau(static_cast<std::size_t>(n));
    mthScratch<double> ur(U ? Square(n) : 1);
    mthScratch<double> vt(V ? Square(n) : 1);
    if (!a || !tau || !ur || !vt) {
        return -1;
    }
    CopyToColumnMajor(A, m, n, a.get());
    if (!HouseholderQr(a.get(), m, n, n, tau.get()) ||
        !SvdOfTriangle(a.get(), m, n, s, U ? ur.get() : nullptr, V ? vt.get() : nullptr)) {
        return -1;
    }
    if (U) {
        // Column-major storage takes Q·[U_R; 0] in place; row-major storage a copy of it.
        const bool inPlace = U->transposed != 0;
        mthScratch<double> scratch(inPlace ? 1 : static_cast<std::size_t>(m) * n);
        if (!scratch) {
            return -1;
        }
        double* u = inPlace ? U->values : scratch.get();
        for (int j = 0; j < n; ++j) {
            double* column = u + static_cast<std::size_t>(j) * m;
            std::memcpy(column, ur.get() + static_cast<std::size_t>(j) * n,
                        static_cast<std::size_t>(n) * sizeof(double));
            std::fill(column + n, column + m, 0.0);
        }
        ApplyQ(a.get(), m, n, tau.get(), u, n);
        if (!inPlace) {
            for (int i = 0; i < m; ++i) {
                double* row = U->values + static_cast<std::size_t>(i) * n;
                for (int j = 0; j < n; ++j) {
                    row[j] = u[static_cast<std::size_t>(j) * m + i];
                }
            }
        }
    }
    if (V) {
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                mthMatElt(*V, i, j) = vt.get()[static_cast<std::size_t>(i) * n + j];
            }
        }
    }
    return 0;
}

} // namespace

double mthSolveAxEqualsB(mthMatrix A, mthVector* x, mthVector b) {
    const int m = mthMatRows(A);
    const int n = mthMatCols(A);
    if (b.n != m || x->n != n) {
        qCCritical(lcNumerics, "mthSolveAxEqualsB: Improper dimensions");
        return -1.0;
    }
    if (!x->values || !b.values) {
        mthReportVectNil("mthSolveAxEqualsB");
        return -1.0;
    }
    if (!A.values) {
        mthReportMatNil("mthSolveAxEqualsB");
        return -1.0;
    }
    const double rcond = 1e-10;
    if (n >= 1 && m >= kTallRatio * n) {
        const double ratio = SolveTallByQr(A, m, n, b, x, rcond);
        if (ratio >= 0.0) {
            return ratio;
        }
    }
    // Column-major copy of A: a transposed storage already is one.
    mthMatrix a = MTH_MAT_NIL;
    if (A.transposed) {
        a = mthMatAlloc(A.nrows, A.ncols, 0);
        if (!a.values) {
            qCWarning(lcNumerics, "mthSolveAxEqualsB: a is NULL (maybe memory allocation failed)");
            return -1.0;
        }
        std::memcpy(a.values, A.values, static_cast<std::size_t>(m) * n * sizeof(double));
    } else {
        a = mthMatForceTranspose(A);
        if (!a.values) {
            mthReportMatNil("mthSolveAxEqualsB");
            return -1.0;
        }
    }
    Temporaries temporaries({&a}, {});
    const int ldb = std::max(m, n);
    const int k = std::min(m, n);
    mthScratch<double> rhs(static_cast<std::size_t>(ldb));
    if (!rhs) {
        qCWarning(lcNumerics, "mthSolveAxEqualsB: bLapack is NULL (maybe memory allocation failed)");
        return -1.0;
    }
    std::fill_n(rhs.get(), ldb, 0.0);
    std::memcpy(rhs.get(), b.values, static_cast<std::size_t>(m) * sizeof(double));
    mthScratch<double> s(static_cast<std::size_t>(k));
    if (!s) {
        qCWarning(lcNumerics, "mthSolveAxEqualsB: s is NULL (maybe memory allocation failed)");
        return -1.0;
    }
    // A workspace query instead of a fixed 1000·m·n doubles, which reaches gigabytes on large
    // calibration systems; DGELSS takes the same path with the optimal size, so results agree.
    int rank = 0;
    double optimal = 0.0;
    int info = LAPACKE_dgelss_work(LAPACK_COL_MAJOR, m, n, 1, a.values, m, rhs.get(), ldb, s.get(), rcond,
                                   &rank, &optimal, -1);
    const int lwork = info == 0 ? std::max(static_cast<int>(optimal), 1) : 0;
    mthScratch<double> work(static_cast<std::size_t>(std::max(lwork, 1)));
    if (info != 0 || !work) {
        qCWarning(lcNumerics, "mthSolveAxEqualsB: work is NULL (maybe memory allocation failed)");
        return -1.0;
    }
    info = LAPACKE_dgelss_work(LAPACK_COL_MAJOR, m, n, 1, a.values, m, rhs.get(), ldb, s.get(), rcond, &rank,
                               work.get(), lwork);
    if (info < 0) {
        qCCritical(lcNumerics, "mthSolveAxEqualsB: The %d argument is illegal in dgelss", -info);
        return -1.0;
    }
    if (info > 0) {
        qCWarning(lcNumerics,
                  "mthSolveAxEqualsB: the algorithm for computing the SVDfailed to converge; %d off-diagonal "
                  "elements of an intermediate bidiagonalform  did not converge to zero.",
                  info);
        return -1.0;
    }
    std::memcpy(x->values, rhs.get(), static_cast<std::size_t>(n) * sizeof(double));
    const double smallest = s.get()[k - 1];
    return smallest == 0.0 ? std::numeric_limits<double>::infinity() : s.get()[0] / smallest;
}

namespace {

char SvdJobChar(int job) { return job == MTH_SVD_ALL ? 'A' : job == MTH_SVD_SINGULAR ? 'S' : 'N'; }

// One factor of the decomposition as the caller handed it over: its record is kept so that a
// failure can put it back as it was.
struct SvdFactor {
    mthMatrix* record;
    mthMatrix saved;
    int job;
    int rows; // the logical shape the job asks for
    int cols;
    bool allocated = false;

    SvdFactor(mthMatrix* r, int j, int m, int k)
        : record(r), saved(r ? *r : MTH_MAT_NIL), job(j), rows(m), cols(j == MTH_SVD_ALL ? m : k) {}

    bool Wanted() const { return job != MTH_SVD_NONE; }
    bool HasShape() const {
        return !Wanted() || !record || !record->values ||
               (mthMatRows(*record) == rows && mthMatCols(*record) == cols);
    }
    bool Allocate() {
        if (!Wanted() || record->values) {
            return true;
        }
        *record = mthMatAlloc(rows, cols, 0);
        allocated = record->values != nullptr;
        return allocated;
    }
    // LAPACK's U is column-major: the record becomes transposed storage of its logical shape.
    void AsColumnMajor() {
        if (Wanted() && !record->transposed) {
            std::swap(record->nrows, record->ncols);
            record->transposed = 1;
        }
    }
    // LAPACK's Vᵀ, column-major, reads row by row as V itself.
    void AsRowMajor() {
        if (Wanted() && record->transposed) {
            std::swap(record->nrows, record->ncols);
            record->transposed = 0;
        }
    }
    void Restore() {
        if (!record) {
            return;
        }
        if (allocated) {
            mthMatFree(record);
        }
        *record = saved;
    }
};

} // namespace

int mthSVD(int jobU, int jobV, mthMatrix A, mthVector* S, mthMatrix* U, mthMatrix* V) {
    const int m = mthMatRows(A);
    const int n = mthMatCols(A);
    const int k = std::min(m, n);
    if (!A.values) {
        mthReportMatNil("mthSVD");
        return -1;
    }
    const std::size_t size = static_cast<std::size_t>(m) * n;
    mthScratch<double> a(size);
    if (!a) {
        qCWarning(lcNumerics, "mthSVD: a is NULL (maybe memory allocation failed)");
        return -1;
    }
    std::memcpy(a.get(), A.values, size * sizeof(double));
    if (!S) {
        qCWarning(lcNumerics, "mthSVD: S is NULL (maybe memory allocation failed)");
        return -1;
    }
    if (S->values && S->n != k) {
        qCCritical(lcNumerics, "mthSVD: *S is of length %d instead of %d", S->n, k);
        return -1;
    }
    const int lwork = A.ncols + 5 * A.nrows;
    mthScratch<double> work(static_cast<std::size_t>(lwork));
    if (!work) {
        qCWarning(lcNumerics, "mthSVD: work is NULL (maybe memory allocation failed)");
        return -1;
    }
    if (jobU < MTH_SVD_NONE || jobU > MTH_SVD_ALL) {
        qCCritical(lcNumerics, "mthSVD: jobU must be one of MTH_SVD_NONE MTH_SVD_SINGULAR MTH_SVD_ALL");
        return -1;
    }
    if (jobV < MTH_SVD_NONE || jobV > MTH_SVD_ALL) {
        qCCritical(lcNumerics, "mthSVD: jobV must be one of MTH_SVD_NONE MTH_SVD_SINGULAR MTH_SVD_ALL");
        return -1;
    }
    SvdFactor u(U, jobU, m, k);
    SvdFactor v(V, jobV, n, k);
    if ((u.Wanted() && !U) || (v.Wanted() && !V)) {
        mthReportMatNil("mthSVD");
        return -1;
    }
    if (!u.HasShape()) {
        qCCritical(lcNumerics, "mthSVD: *U is of dimensions %dx%d instead of %dx%d", mthMatRows(*U),
                   mthMatCols(*U), u.rows, u.cols);
        return -1;
    }
    if (!v.HasShape()) {
        qCCritical(lcNumerics, "mthSVD: *V is of dimensions %dx%d instead of %dx%d", mthMatRows(*V),
                   mthMatCols(*V), v.rows, v.cols);
        return -1;
    }
    const mthVector savedS = *S;
    if (!S->values) {
        *S = mthVectorAlloc(k, 0);
    }
    if (!S->values || !u.Allocate() || !v.Allocate()) {
        u.Restore();
        v.Restore();
        if (!savedS.values) {
            mthVectFree(S);
        }
        mthReportMatNil("mthSVD");
        return -1;
    }
    if (n >= 1 && m >= kTallRatio * n && u.job != MTH_SVD_ALL) {
        // A U of our own is column-major, which the QR road fills in place.
        if (u.allocated) {
            u.AsColumnMajor();
        }
        if (SvdTallByQr(A, m, n, S->values, u.Wanted() ? U : nullptr, v.Wanted() ? V : nullptr) == 0) {
            return 0;
        }
    }
    // The storage read column-major is A itself when A is transposed, Aᵀ otherwise; for Aᵀ the
    // roles of the two factors swap.
    SvdFactor& lapackU = A.transposed ? u : v;
    SvdFactor& lapackVt = A.transposed ? v : u;
    lapackU.AsColumnMajor();
    lapackVt.AsRowMajor();
    const int ldvt = lapackVt.job == MTH_SVD_ALL ? A.nrows : lapackVt.job == MTH_SVD_SINGULAR ? k : 1;
    double dummy = 0.0;
    double* uValues = lapackU.Wanted() ? lapackU.record->values : &dummy;
    double* vtValues = lapackVt.Wanted() ? lapackVt.record->values : &dummy;
    const int info = LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, SvdJobChar(lapackU.job), SvdJobChar(lapackVt.job),
                                         A.ncols, A.nrows, a.get(), A.ncols, S->values, uValues, A.ncols,
                                         vtValues, ldvt, work.get(), lwork);
    if (info != 0) {
        // Reported as a failure: the factors hold no decomposition.
        qCWarning(lcNumerics, "mthSVD: LAPACK routine DGESVD returned error IERR=%d", info);
        u.Restore();
        v.Restore();
        if (!savedS.values) {
            mthVectFree(S);
        }
        return -1;
    }
    return 0;
}

int mthPseudoInverse(mthMatrix A, mthMatrix* P, mthMatrix* U, mthMatrix* V, mthVector* S) {
    const int m = mthMatRows(A);
    const int n = mthMatCols(A);
    const int k = std::min(m, n);
    if (!A.values || !P) {
        mthReportMatNil("mthPseudoInverse");
        return -1;
    }
    mthMatrix u = mthMatAlloc(m, k, 0);
    mthMatrix v = mthMatAlloc(n, k, 0);
    mthVector s = mthVectorAlloc(k, 0);
    Temporaries temporaries({&u, &v}, {&s});
    if (!u.values || !v.values || !s.values) {
        mthReportMatNil("mthPseudoInverse");
        return -1;
    }
    if (mthSVD(MTH_SVD_SINGULAR, MTH_SVD_SINGULAR, A, &s, &u, &v) != 0) {
        return -1;
    }
    mthMatrix p = mthMatAlloc(n, m, 1);
    if (!p.values) {
        mthReportMatNil("mthPseudoInverse");
        return -1;
    }
    // Machine epsilon of doubles, 2⁻⁵², relative to the largest singular value.
    const double tolerance = std::numeric_limits<double>::epsilon() * s.values[0];
    int rank = 0;
    while (rank < k && s.values[rank] > tolerance) {
        const double sigma = s.values[rank];
        for (int r = 0; r < n; ++r) {
            const double vr = mthMatElt(v, r, rank);
            for (int c = 0; c < m; ++c) {
                mthMatElt(p, r, c) += vr * mthMatElt(u, c, rank) / sigma;
            }
        }
        ++rank;
    }
    *P = p;
    // Ownership of the factors the caller asked for passes to it; the others are freed.
    if (U) {
        *U = u;
        u = MTH_MAT_NIL;
    }
    if (V) {
        *V = v;
        v = MTH_MAT_NIL;
    }
    if (S) {
        *S = s;
        s = MTH_VECT_NIL;
    }
    return rank;
}
