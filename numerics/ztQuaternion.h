#pragma once

#include "numerics/geometry/ztMatrix33.h"
#include "numerics/geometry/ztVect.h"

// Rotation quaternion with the scalar part last. Rotations are unit quaternions; q and -q are the
// same rotation. The matrix of a quaternion maps a column vector v to R v.
struct CztQuaternion {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 0.0;

    // The Hamilton product a (x) b.
    static CztQuaternion Multiply(const CztQuaternion& a, const CztQuaternion& b);
    static double Dot(const CztQuaternion& a, const CztQuaternion& b);
    // The rotation matrix (row-major), without normalising the quaternion first.
    static CztMatrix33 ToMatrix(const CztQuaternion& q);
    // Unit axis and angle in [0, pi]; the identity gives the axis (1, 0, 0) and the angle 0.
    static void ToAxisAngle(const CztQuaternion& q, CztVect3<double>& axis, double& angle);

    friend bool operator==(const CztQuaternion&, const CztQuaternion&) = default;
};

// The unit quaternion of a rotation matrix by the trace method, with the largest-diagonal fallback.
CztQuaternion ZtMatrixToQuaternion(const CztMatrix33& m);
// The rotation vector (axis times angle, angle in [0, pi]).
CztVect3<double> ZtQuaternionToRotationVector(const CztQuaternion& q);
// The zero vector gives exactly (0, 0, 0, 1).
CztQuaternion ZtQuaternionFromRotationVector(const CztVect3<double>& v);
// The axis need not be unit but must not be zero.
CztQuaternion ZtQuaternionFromAxisAngle(const CztVect3<double>& axis, double angle);
CztMatrix33 ZtRotationMatrixFromAxisAngle(const CztVect3<double>& axis, double angle);
// The rotation that turns the direction of a onto the direction of b, whatever their lengths; the
// identity when either is zero, a half turn about a perpendicular axis when they are opposite.
CztQuaternion ZtQuaternionFromTwoVectors(const CztVect3<double>& a, const CztVect3<double>& b);
