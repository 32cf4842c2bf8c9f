#pragma once

#include "numerics/geometry/ztVect.h"

// 3x4 matrix [A | t] of twelve doubles in row-major order: m[4 * row + col], A in columns 0-2 and the
// translation t in column 3.
struct CztMatrix34 {
    double m[12]{};
};

// 3x3 matrix of nine doubles in row-major order: m[3 * row + col]. A plain value record.
struct CztMatrix33 {
    double m[9]{};

    void SetIdentity();
    // result := this x other, each entry the sum of three products; returns result. The result may
    // be one of the factors: the product is formed before it is written.
    CztMatrix33& Multiply(CztMatrix33& result, const CztMatrix33& other) const;
    // result := this x other for a 3x4 other, as in K [R | t]; returns result. The result may be other.
    CztMatrix34& Multiply34(CztMatrix34& result, const CztMatrix34& other) const;
};

CztVect3<double> Matrix33TimesVector(const CztMatrix33& m, const CztVect3<double>& v);
double ZtMatrix33Determinant(const CztMatrix33& m);
// Writes the inverse into out and returns true, unless |det| < tolerance: then false, out untouched.
bool ZtMatrix33Inverse(const CztMatrix33& m, CztMatrix33& out, double tolerance);
// [A | t] -> [A^-1 | -A^-1 t]. No singularity test: callers pass invertible blocks (rigid poses).
void InvertAffine3x4(const CztMatrix34& in, CztMatrix34& out);
// The affine map (u, v) -> (a u + b v + c, d u + e v + f), stored as a, b, c, d, e, f, inverted in the
// same layout. No singularity test.
void InvertAffine2x3(const double in[6], double out[6]);
// Copies the sixteen doubles of a 4x4 matrix.
void CopyMatrix4(double dst[16], const double src[16]);
