#include "scenegraph/sgMatrix4.h"

#include <cmath>
#include <utility>

namespace {

constexpr double kPivotEpsilon = 1e-15;

double& At(CsgMatrix4& a, int i, int j) { return a.m[4 * i + j]; }

void SwapRows(CsgMatrix4& a, int r, int s) {
    for (int j = 0; j < 4; ++j) {
        std::swap(At(a, r, j), At(a, s, j));
    }
}

// row r -= factor · row s
void SubtractRow(CsgMatrix4& a, int r, int s, double factor) {
    for (int j = 0; j < 4; ++j) {
        At(a, r, j) -= factor * At(a, s, j);
    }
}

} // namespace

CsgMatrix4& CsgMatrix4::Inverse(CsgMatrix4& out) const {
    CsgMatrix4 a = *this;
    out = CsgMatrix4();
    for (int k = 0; k < 4; ++k) {
        int pivot = k;
        for (int r = k + 1; r < 4; ++r) {
            if (At(a, r, k) * At(a, r, k) > At(a, pivot, k) * At(a, pivot, k)) {
                pivot = r;
            }
        }
        if (pivot != k) {
            SwapRows(a, k, pivot);
            SwapRows(out, k, pivot);
        }
        if (std::fabs(At(a, k, k)) > kPivotEpsilon) {
            for (int i = k + 1; i < 4; ++i) {
                const double factor = At(a, i, k) / At(a, k, k);
                SubtractRow(a, i, k, factor);
                SubtractRow(out, i, k, factor);
                At(a, i, k) = 0.0;
            }
        }
    }
    for (int k = 0; k < 4; ++k) {
        const double d = At(a, k, k);
        if (std::fabs(d) > kPivotEpsilon) {
            for (int j = 0; j < 4; ++j) {
                At(a, k, j) /= d;
                At(out, k, j) /= d;
            }
            At(a, k, k) = 1.0;
        }
    }
    for (int j = 1; j < 4; ++j) {
        for (int i = 0; i < j; ++i) {
            const double factor = At(a, i, j);
            SubtractRow(a, i, j, factor);
            SubtractRow(out, i, j, factor);
            At(a, i, j) = 0.0;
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
