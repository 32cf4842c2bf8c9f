#include "scenegraph/sgMatrix4.h"

#include "image/ztAvx2Clones.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kPivotEpsilon = 1e-15;

// Four doubles, one row of the result; with AVX2 one register.
using Lanes = double __attribute__((vector_size(32)));

// Rows K and R of A (the columns from K on) and of the result trade places.
template <int K, int R>
[[gnu::always_inline]] inline void SwapRows(double (&a)[4][4], Lanes (&o)[4]) {
    if constexpr (R != K) {
#pragma GCC unroll 4
        for (int j = K; j < 4; ++j) {
            std::swap(a[K][j], a[R][j]);
        }
        std::swap(o[K], o[R]);
    }
}

// Column K of the elimination: the pivot row is sought and swapped in, then the rows below lose
// their column K. A vanishing pivot returns false (the caller starts over on the plain road).
template <int K>
[[gnu::always_inline]] inline bool EliminateColumn(double (&a)[4][4], Lanes (&o)[4],
                                                   double (&reciprocal)[4]) {
    // The first row with the largest square wins, as with a search.
    int pivot = K;
    double best = a[K][K] * a[K][K];
#pragma GCC unroll 4
    for (int r = K + 1; r < 4; ++r) {
        const double square = a[r][K] * a[r][K];
        if (square > best) {
            best = square;
            pivot = r;
        }
    }
    // Each swap is its own road, so that the rows stay in registers and only trade names. The
    // branches are guessed ahead, which keeps the search off the chain of dependent steps (pivot,
    // reciprocal, factors, next column); blends in their place lengthen that chain.
    if (pivot == K + 1) {
        SwapRows<K, (K + 1 < 4 ? K + 1 : K)>(a, o);
    } else if (pivot == K + 2) {
        SwapRows<K, (K + 2 < 4 ? K + 2 : K)>(a, o);
    } else if (pivot == K + 3) {
        SwapRows<K, (K + 3 < 4 ? K + 3 : K)>(a, o);
    }
    if (!(std::fabs(a[K][K]) > kPivotEpsilon)) {
        return false;
    }
    reciprocal[K] = 1.0 / a[K][K];
#pragma GCC unroll 4
    for (int i = K + 1; i < 4; ++i) {
        const double factor = a[i][K] * reciprocal[K];
#pragma GCC unroll 4
        for (int j = K + 1; j < 4; ++j) {
            a[i][j] -= factor * a[K][j];
        }
        o[i] -= factor * o[K];
    }
    return true;
}

// The elimination written out, skipping vanishing pivots: the road of singular matrices.
void PlainInverse(const double* m, double* out) {
    double a[4][4];
    double o[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    double reciprocal[4] = {1.0, 1.0, 1.0, 1.0};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m[4 * i + j];
        }
    }
    for (int k = 0; k < 4; ++k) {
        int pivot = k;
        for (int r = k + 1; r < 4; ++r) {
            if (a[r][k] * a[r][k] > a[pivot][k] * a[pivot][k]) {
                pivot = r;
            }
        }
        for (int j = 0; j < 4; ++j) {
            std::swap(a[k][j], a[pivot][j]);
            std::swap(o[k][j], o[pivot][j]);
        }
        if (std::fabs(a[k][k]) > kPivotEpsilon) {
            reciprocal[k] = 1.0 / a[k][k];
            for (int i = k + 1; i < 4; ++i) {
                const double factor = a[i][k] * reciprocal[k];
                for (int j = k + 1; j < 4; ++j) {
                    a[i][j] -= factor * a[k][j];
                }
                for (int j = 0; j < 4; ++j) {
                    o[i][j] -= factor * o[k][j];
                }
            }
        }
    }
    for (int k = 0; k < 4; ++k) {
        if (std::fabs(a[k][k]) > kPivotEpsilon) {
            for (int j = k + 1; j < 4; ++j) {
                a[k][j] *= reciprocal[k];
            }
            for (int j = 0; j < 4; ++j) {
                o[k][j] *= reciprocal[k];
            }
        }
    }
    for (int j = 1; j < 4; ++j) {
        for (int i = 0; i < j; ++i) {
            const double factor = a[i][j];
            for (int c = j + 1; c < 4; ++c) {
                a[i][c] -= factor * a[j][c];
            }
            for (int c = 0; c < 4; ++c) {
                o[i][c] -= factor * o[j][c];
            }
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out[4 * i + j] = o[i][j];
        }
    }
}

// The elimination, built for AVX2 as well (no FMA: every operation rounds as written), where a row
// of the result is one register. The whole elimination stays in registers; only the values of A
// that later steps read are worked out. A matrix with a vanishing pivot is done again on the plain
// road.
ZT_AVX2_CLONES void EliminationInverse(const double* m, double* out) {
    double a[4][4];
    Lanes o[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    double reciprocal[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m[4 * i + j];
        }
    }
    if (__builtin_expect(!EliminateColumn<0>(a, o, reciprocal) || !EliminateColumn<1>(a, o, reciprocal) ||
                             !EliminateColumn<2>(a, o, reciprocal) || !EliminateColumn<3>(a, o, reciprocal),
                         0)) {
        PlainInverse(m, out);
        return;
    }
    // Each row divided by its pivot; the back substitution's factors (row i's values right of the
    // diagonal) worked out in the order in which the rows above lose their columns.
    const double s01 = a[0][1] * reciprocal[0];
    const double s02 = a[0][2] * reciprocal[0];
    const double s03 = a[0][3] * reciprocal[0];
    const double s12 = a[1][2] * reciprocal[1];
    const double s13 = a[1][3] * reciprocal[1];
    const double s23 = a[2][3] * reciprocal[2];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        o[k] *= reciprocal[k];
    }
    const double f02 = s02 - s01 * s12;
    const double f03 = (s03 - s01 * s13) - f02 * s23;
    const double f13 = s13 - s12 * s23;
    o[0] -= s01 * o[1];
    o[0] -= f02 * o[2];
    o[1] -= s12 * o[2];
    o[0] -= f03 * o[3];
    o[1] -= f13 * o[3];
    o[2] -= s23 * o[3];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        __builtin_memcpy(out + 4 * i, &o[i], sizeof(Lanes));
    }
}

// The three orders of a row's values that the minors and the adjugate's columns take.
[[gnu::always_inline]] inline void Spread(const Lanes& r, Lanes& p1, Lanes& p2, Lanes& p3) {
    p1 = __builtin_shufflevector(r, r, 1, 0, 0, 0);
    p2 = __builtin_shufflevector(r, r, 2, 2, 1, 1);
    p3 = __builtin_shufflevector(r, r, 3, 3, 3, 2);
}

} // namespace

// The cofactor inverse: the adjugate from the twelve 2 x 2 minors of the first and last two rows,
// times the reciprocal of the determinant (a fixed count of operations without a branch, where the
// elimination waits on four pivots in a row). Far from singular, it is an inverse as good as the
// elimination's. Partial pivoting at most doubles the largest value L per step, so three of the
// elimination's pivots multiply to at most 64 L^3: a determinant above 1e-12 L^3 leaves no pivot at
// or below 1e-15 to skip, and a term in L^4 covers the rounding of both roads. The test reads L
// through the sum of squares q >= L^2, as 2e-11 max(q, q^2) >= 1e-12 L^3 + 1e-11 L^4. Other
// matrices, those with values that are not finite among them, take the elimination and its
// skipped pivots.
ZT_AVX2_CLONES CsgMatrix4& CsgMatrix4::Inverse(CsgMatrix4& out) const {
    Lanes r[4];
    Lanes p1[4];
    Lanes p2[4];
    Lanes p3[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        __builtin_memcpy(&r[i], m + 4 * i, sizeof(Lanes));
        Spread(r[i], p1[i], p2[i], p3[i]);
    }
    // The minors of rows 0 and 1 (s) and of rows 2 and 3 (c), lane by lane over the column pairs
    // the adjugate takes them in: (2 3, 2 3, 1 3, 1 2) in s1 and c1, (1 3, 0 3, 0 3, 0 2) in s2 and
    // c2, (1 2, 0 2, 0 1, 0 1) in s3 and c3.
    const Lanes s1 = p2[0] * p3[1] - p2[1] * p3[0];
    const Lanes s2 = p1[0] * p3[1] - p1[1] * p3[0];
    const Lanes s3 = p1[0] * p2[1] - p1[1] * p2[0];
    const Lanes c1 = p2[2] * p3[3] - p2[3] * p3[2];
    const Lanes c2 = p1[2] * p3[3] - p1[3] * p3[2];
    const Lanes c3 = p1[2] * p2[3] - p1[3] * p2[2];
    // The columns of the adjugate, each from one row and the minors of the other pair.
    const Lanes sign = {1.0, -1.0, 1.0, -1.0};
    const Lanes k0 = ((p1[1] * c1 - p2[1] * c2) + p3[1] * c3) * sign;
    const Lanes k1 = ((p1[0] * c1 - p2[0] * c2) + p3[0] * c3) * -sign;
    const Lanes k2 = ((p1[3] * s1 - p2[3] * s2) + p3[3] * s3) * sign;
    const Lanes k3 = ((p1[2] * s1 - p2[2] * s2) + p3[2] * s3) * -sign;
    // The determinant (row 0 times the adjugate's column 0) and q, summed in one vector.
    const Lanes terms = r[0] * k0;
    const Lanes squares = (r[0] * r[0] + r[1] * r[1]) + (r[2] * r[2] + r[3] * r[3]);
    const Lanes halves = __builtin_shufflevector(terms, squares, 0, 1, 4, 5) +
                         __builtin_shufflevector(terms, squares, 2, 3, 6, 7);
    const double det = halves[0] + halves[1];
    const double q = halves[2] + halves[3];
    if (__builtin_expect(!(std::fabs(det) > 2e-11 * std::max(q, q * q)), 0)) {
        double inverse[16];
        EliminationInverse(m, inverse);
        __builtin_memcpy(out.m, inverse, sizeof(inverse));
        return out;
    }
    const double reciprocal = 1.0 / det;
    const Lanes b0 = k0 * reciprocal;
    const Lanes b1 = k1 * reciprocal;
    const Lanes b2 = k2 * reciprocal;
    const Lanes b3 = k3 * reciprocal;
    // The columns become the rows of out.
    const Lanes t0 = __builtin_shufflevector(b0, b1, 0, 4, 2, 6);
    const Lanes t1 = __builtin_shufflevector(b0, b1, 1, 5, 3, 7);
    const Lanes t2 = __builtin_shufflevector(b2, b3, 0, 4, 2, 6);
    const Lanes t3 = __builtin_shufflevector(b2, b3, 1, 5, 3, 7);
    const Lanes rows[4] = {
        __builtin_shufflevector(t0, t2, 0, 1, 4, 5), __builtin_shufflevector(t1, t3, 0, 1, 4, 5),
        __builtin_shufflevector(t0, t2, 2, 3, 6, 7), __builtin_shufflevector(t1, t3, 2, 3, 6, 7)};
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        __builtin_memcpy(out.m + 4 * i, &rows[i], sizeof(Lanes));
    }
    return out;
}

CsgMatrix4& CsgMatrix4::Multiply(CsgMatrix4& result, const CsgMatrix4& a, const CsgMatrix4& b) {
    CsgMatrix4 product;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            product.m[4 * i + j] = a.m[4 * i] * b.m[j] + a.m[4 * i + 1] * b.m[4 + j] +
                                   a.m[4 * i + 2] * b.m[8 + j] + a.m[4 * i + 3] * b.m[12 + j];
        }
    }
    result = product;
    return result;
}

CsgMatrix4& CsgMatrix4::Transpose(CsgMatrix4& out) const {
    CsgMatrix4 t;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            t.m[4 * j + i] = m[4 * i + j];
        }
    }
    out = t;
    return out;
}

CztVect4<double> CsgMatrix4::Transform(const CsgMatrix4& matrix, const CztVect4<double>& p) {
    CztVect4<double> out;
    for (int i = 0; i < 4; ++i) {
        out[i] = p.x * matrix.m[i] + p.y * matrix.m[i + 4] + p.z * matrix.m[i + 8] + p.w * matrix.m[i + 12];
    }
    return out;
}
