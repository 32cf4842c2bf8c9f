/*
 * Small fixed-size matrix arithmetic on row-major doubles: products, determinant, inverses and a
 * plain copy. Both products run through one template that differs only in the column count of the
 * right factor. The 3x3 and 3x4 inverses share one cofactor routine, which leaves the determinant,
 * and any test of it, to its caller. No state is kept between calls.
 */
#include "numerics/geometry/ztMatrix33.h"

#include <algorithm>

void CztMatrix33::SetIdentity() {
    std::fill(std::begin(m), std::end(m), 0.0);
    m[0] = m[4] = m[8] = 1.0;
}

namespace {

// out := a x b for a 3x3 a and a 3 x Cols b, all row-major; out must be neither factor.
template <int Cols>
void MultiplyRows(const double a[9], const double* b, double* out) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < Cols; ++c) {
            // Cols is the row stride of b and out. With Cols = 4, column 3 combines b[3], b[7] and
            // b[11] like any other column, so a translation is only multiplied by a.
            out[Cols * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[Cols + c] + a[3 * r + 2] * b[2 * Cols + c];
        }
    }
}

} // namespace

CztMatrix33& CztMatrix33::Multiply(CztMatrix33& result, const CztMatrix33& other) const {
    CztMatrix33 product;
    MultiplyRows<3>(m, other.m, product.m);
    // Written only now, because result may be the same object as this or other.
    result = product;
    return result;
}

CztMatrix34& CztMatrix33::Multiply34(CztMatrix34& result, const CztMatrix34& other) const {
    CztMatrix34 product;
    MultiplyRows<4>(m, other.m, product.m);
    result = product;
    return result;
}

CztVect3<double> Matrix33TimesVector(const CztMatrix33& m, const CztVect3<double>& v) {
    const double* a = m.m;
    return {a[0] * v.x + a[1] * v.y + a[2] * v.z, a[3] * v.x + a[4] * v.y + a[5] * v.z,
            a[6] * v.x + a[7] * v.y + a[8] * v.z};
}

double ZtMatrix33Determinant(const CztMatrix33& m) {
    const double* a = m.m;
    return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
           a[2] * (a[3] * a[7] - a[4] * a[6]);
}

namespace {

// The adjugate of a 3x3 block given by nine row-major entries, each divided by det.
void InverseByCofactors(const double a[9], double det, double out[9]) {
    // The cofactors are stored transposed, hence out[1] comes from a[1], a[2], a[7] and a[8].
    // Entries of a are still read after out is first written, so the two must not overlap.
    const double inv = 1.0 / det;
    out[0] = (a[4] * a[8] - a[5] * a[7]) * inv;
    out[1] = (a[2] * a[7] - a[1] * a[8]) * inv;
    out[2] = (a[1] * a[5] - a[2] * a[4]) * inv;
    out[3] = (a[5] * a[6] - a[3] * a[8]) * inv;
    out[4] = (a[0] * a[8] - a[2] * a[6]) * inv;
    out[5] = (a[2] * a[3] - a[0] * a[5]) * inv;
    out[6] = (a[3] * a[7] - a[4] * a[6]) * inv;
    out[7] = (a[1] * a[6] - a[0] * a[7]) * inv;
    out[8] = (a[0] * a[4] - a[1] * a[3]) * inv;
}

} // namespace

bool ZtMatrix33Inverse(const CztMatrix33& m, CztMatrix33& out, double tolerance) {
    const double det = ZtMatrix33Determinant(m);
    // The bound is absolute: scaling all entries by 0.1 scales the determinant by 0.001.
    if (std::fabs(det) < tolerance) {
        return false;
    }
    double inverse[9];
    InverseByCofactors(m.m, det, inverse);
    std::copy(std::begin(inverse), std::end(inverse), out.m);
    return true;
}

void InvertAffine3x4(const CztMatrix34& in, CztMatrix34& out) {
    const double* p = in.m;
    // Block and translation are copied before out is written, so in and out may be the same
    // matrix.
    const double a[9] = {p[0], p[1], p[2], p[4], p[5], p[6], p[8], p[9], p[10]};
    const double t[3] = {p[3], p[7], p[11]};
    CztMatrix33 block;
    std::copy(std::begin(a), std::end(a), block.m);
    double inv[9];
    InverseByCofactors(a, ZtMatrix33Determinant(block), inv);
    for (int r = 0; r < 3; ++r) {
        out.m[4 * r] = inv[3 * r];
        out.m[4 * r + 1] = inv[3 * r + 1];
        out.m[4 * r + 2] = inv[3 * r + 2];
        out.m[4 * r + 3] = -(inv[3 * r] * t[0] + inv[3 * r + 1] * t[1] + inv[3 * r + 2] * t[2]);
    }
}

void InvertAffine2x3(const double in[6], double out[6]) {
    // All six are read first, so out may be in. For 2, 0, 6, 0, 4, 8 the determinant is 8 and the
    // result 0.5, 0, -3, 0, 0.25, -2.
    const double a = in[0], b = in[1], c = in[2], d = in[3], e = in[4], f = in[5];
    const double det = a * e - b * d;
    out[0] = e / det;
    out[1] = -b / det;
    out[2] = (b * f - e * c) / det;
    out[3] = -d / det;
    out[4] = a / det;
    out[5] = (d * c - a * f) / det;
}

void CopyMatrix4(double dst[16], const double src[16]) { std::copy(src, src + 16, dst); }
