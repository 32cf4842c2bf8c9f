#pragma once

#include "numerics/geometry/ztVect.h"

// A 4x4 matrix of doubles. The routines read it in storage order: element (i, j) is value 4i + j.
// The nodes store their transforms in OpenGL order (translation in values 12 to 14), where a group of
// four values is a column; Multiply(result, a, b) is then the product b·a of column vectors.
struct CsgMatrix4 {
    double m[16];

    // The identity.
    CsgMatrix4() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

    double& operator[](int i) { return m[i]; }
    double operator[](int i) const { return m[i]; }

    // The cofactor inverse, or for a matrix near singular Gauss-Jordan with partial pivoting, which
    // skips vanishing pivots: out is then no inverse, and nothing is reported. out may be this
    // matrix.
    CsgMatrix4& Inverse(CsgMatrix4& out) const;
    // result(i, j) = sum over k of a(i, k) b(k, j); result may be a or b.
    static CsgMatrix4& Multiply(CsgMatrix4& result, const CsgMatrix4& a, const CsgMatrix4& b);
    // out may be this matrix.
    CsgMatrix4& Transpose(CsgMatrix4& out) const;
    // The column-major product M·p: out[i] = x M[i] + y M[i+4] + z M[i+8] + w M[i+12].
    static CztVect4<double> Transform(const CsgMatrix4& matrix, const CztVect4<double>& p);
};
