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

} // namespace

// The cofactor inverse: the adjugate from the twelve 2 x 2 minors of the first and last two rows,
// times the reciprocal of the determinant (a fixed count of operations without a branch, where the
// elimination waits on four pivots in a row). Far from singular, it is an inverse as good as the
// elimination's. Partial pivoting at most doubles the largest value L per step, so three of the
// elimination's pivots multiply to at most 64 L^3: a determinant above 1e-12 L^3 leaves no pivot at
// or below 1e-15 to skip, and the term in L^4 covers the rounding of both roads. Other matrices,
// those with values that are not finite among them, take the elimination and its skipped pivots.
ZT_AVX2_CLONES CsgMatrix4& CsgMatrix4::Inverse(CsgMatrix4& out) const {
    const double* a = m;
    double largest = 0.0;
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        largest = std::max(largest, std::fabs(a[i]));
    }
    const double s0 = a[0] * a[5] - a[4] * a[1];
    const double s1 = a[0] * a[6] - a[4] * a[2];
    const double s2 = a[0] * a[7] - a[4] * a[3];
    const double s3 = a[1] * a[6] - a[5] * a[2];
    const double s4 = a[1] * a[7] - a[5] * a[3];
    const double s5 = a[2] * a[7] - a[6] * a[3];
    const double c5 = a[10] * a[15] - a[14] * a[11];
    const double c4 = a[9] * a[15] - a[13] * a[11];
    const double c3 = a[9] * a[14] - a[13] * a[10];
    const double c2 = a[8] * a[15] - a[12] * a[11];
    const double c1 = a[8] * a[14] - a[12] * a[10];
    const double c0 = a[8] * a[13] - a[12] * a[9];
    const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    const double cube = largest * largest * largest;
    if (__builtin_expect(!(std::fabs(det) > 1e-12 * cube + 1e-11 * cube * largest), 0)) {
        double inverse[16];
        EliminationInverse(m, inverse);
        __builtin_memcpy(out.m, inverse, sizeof(inverse));
        return out;
    }
    const double r = 1.0 / det;
    double b[16];
    b[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * r;
    b[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * r;
    b[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * r;
    b[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * r;
    b[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * r;
    b[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * r;
    b[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * r;
    b[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * r;
    b[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * r;
    b[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * r;
    b[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * r;
    b[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * r;
    b[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * r;
    b[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * r;
    b[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * r;
    b[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * r;
    __builtin_memcpy(out.m, b, sizeof(b));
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
