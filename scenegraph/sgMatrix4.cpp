#include "scenegraph/sgMatrix4.h"

#include "image/ztAvx2Clones.h"

#include <cmath>

namespace {

constexpr double kPivotEpsilon = 1e-15;

} // namespace

// Built for AVX2 as well (no FMA: every operation rounds as written), where the rows' four values
// are one register.
ZT_AVX2_CLONES CsgMatrix4& CsgMatrix4::Inverse(CsgMatrix4& out) const {
    // Row operations on A touch only the columns that later steps still read (from the pivot
    // column rightwards); every operation on the result is carried out in full. The loops are
    // unrolled so that the two matrices stay in registers: -O2 alone leaves them rolled, at twice
    // the time.
    double a[4][4];
    double o[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // Each pivot is divided into 1 once and its row multiplied by that (four divisions instead of
    // twenty-eight); a row keeps its pivot from its elimination step to its scaling.
    double reciprocal[4] = {1.0, 1.0, 1.0, 1.0};
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m[4 * i + j];
        }
    }
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        // The pivot is found and swapped in by selection rather than by branches: the rows of node
        // transforms come out in no predictable order, and a mispredicted swap costs more than the
        // selections. The first row with the largest square wins, as with a search.
        double best = a[k][k] * a[k][k];
        int pivot = k;
#pragma GCC unroll 4
        for (int r = k + 1; r < 4; ++r) {
            const double square = a[r][k] * a[r][k];
            const bool larger = square > best;
            best = larger ? square : best;
            pivot = larger ? r : pivot;
        }
#pragma GCC unroll 4
        for (int r = k + 1; r < 4; ++r) {
            const bool take = pivot == r;
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                const double aK = a[k][j];
                const double aR = a[r][j];
                const double oK = o[k][j];
                const double oR = o[r][j];
                a[k][j] = take ? aR : aK;
                a[r][j] = take ? aK : aR;
                o[k][j] = take ? oR : oK;
                o[r][j] = take ? oK : oR;
            }
        }
        if (std::fabs(a[k][k]) > kPivotEpsilon) {
            reciprocal[k] = 1.0 / a[k][k];
#pragma GCC unroll 4
            for (int i = k + 1; i < 4; ++i) {
                const double factor = a[i][k] * reciprocal[k];
#pragma GCC unroll 4
                for (int j = k + 1; j < 4; ++j) {
                    a[i][j] -= factor * a[k][j];
                }
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j) {
                    o[i][j] -= factor * o[k][j];
                }
                a[i][k] = 0.0;
            }
        }
    }
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        if (std::fabs(a[k][k]) > kPivotEpsilon) {
            const double d = reciprocal[k];
#pragma GCC unroll 4
            for (int j = k + 1; j < 4; ++j) {
                a[k][j] *= d;
            }
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                o[k][j] *= d;
            }
            a[k][k] = 1.0;
        }
    }
#pragma GCC unroll 4
    for (int j = 1; j < 4; ++j) {
#pragma GCC unroll 4
        for (int i = 0; i < j; ++i) {
            const double factor = a[i][j];
#pragma GCC unroll 4
            for (int c = j + 1; c < 4; ++c) {
                a[i][c] -= factor * a[j][c];
            }
#pragma GCC unroll 4
            for (int c = 0; c < 4; ++c) {
                o[i][c] -= factor * o[j][c];
            }
            a[i][j] = 0.0;
        }
    }
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            out.m[4 * i + j] = o[i][j];
        }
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
