#include "numerics/ztQuaternion.h"

#include <algorithm>
#include <cmath>
#include <limits>

CztQuaternion CztQuaternion::Multiply(const CztQuaternion& a, const CztQuaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

double CztQuaternion::Dot(const CztQuaternion& a, const CztQuaternion& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

CztMatrix33 CztQuaternion::ToMatrix(const CztQuaternion& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    return {{1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * z * w, 2 * x * z + 2 * y * w, //
             2 * x * y + 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * w, //
             2 * x * z - 2 * y * w, 2 * y * z + 2 * x * w, 1 - 2 * x * x - 2 * y * y}};
}

void CztQuaternion::ToAxisAngle(const CztQuaternion& q, CztVect3<double>& axis, double& angle) {
    // -q is the same rotation; with w >= 0 the angle stays within [0, pi].
    const CztQuaternion p = q.w < 0 ? CztQuaternion{-q.x, -q.y, -q.z, -q.w} : q;
    const CztVect3<double> v{p.x, p.y, p.z};
    const double s = CztVect3<double>::Length(v);
    // A vector part of length 0 has no direction of its own (the identity, or a quaternion that is no
    // rotation at all): the x axis stands in rather than a division by zero.
    axis = s != 0.0 ? (1.0 / s) * v : CztVect3<double>{1.0, 0.0, 0.0};
    if (p.w < 0.7) {
        // acos is well conditioned away from w = 1, asin near it.
        angle = 2.0 * std::acos(p.w);
    } else {
        angle = 2.0 * std::asin(s);
    }
}

CztQuaternion ZtMatrixToQuaternion(const CztMatrix33& matrix) {
    const double* m = matrix.m;
    const double m00 = m[0], m01 = m[1], m02 = m[2];
    const double m10 = m[3], m11 = m[4], m12 = m[5];
    const double m20 = m[6], m21 = m[7], m22 = m[8];
    const double trace = m00 + m11 + m22;
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0);
        const double f = 0.5 / s;
        return {(m21 - m12) * f, (m02 - m20) * f, (m10 - m01) * f, 0.5 * s};
    }
    if (std::max(m00, m11) < m22) {
        const double s = std::sqrt(m22 - m00 - m11 + 1.0);
        const double f = 0.5 / s;
        return {(m20 + m02) * f, (m21 + m12) * f, 0.5 * s, (m10 - m01) * f};
    }
    if (m00 < m11) {
        const double s = std::sqrt(m11 - m00 - m22 + 1.0);
        const double f = 0.5 / s;
        return {(m10 + m01) * f, 0.5 * s, (m21 + m12) * f, (m02 - m20) * f};
    }
    const double s = std::sqrt(m00 - m11 - m22 + 1.0);
    const double f = 0.5 / s;
    return {0.5 * s, (m10 + m01) * f, (m20 + m02) * f, (m21 - m12) * f};
}

CztVect3<double> ZtQuaternionToRotationVector(const CztQuaternion& q) {
    CztVect3<double> axis;
    double angle = 0.0;
    CztQuaternion::ToAxisAngle(q, axis, angle);
    return angle * axis;
}

CztQuaternion ZtQuaternionFromRotationVector(const CztVect3<double>& v) {
    const double theta = CztVect3<double>::Length(v);
    if (theta == 0.0) {
        return {0.0, 0.0, 0.0, 1.0};
    }
    const double k = std::sin(theta / 2) / theta;
    return {v.x * k, v.y * k, v.z * k, std::cos(theta / 2)};
}

CztQuaternion ZtQuaternionFromAxisAngle(const CztVect3<double>& axis, double angle) {
    const double k = std::sin(angle / 2) / CztVect3<double>::Length(axis);
    return {axis.x * k, axis.y * k, axis.z * k, std::cos(angle / 2)};
}

CztMatrix33 ZtRotationMatrixFromAxisAngle(const CztVect3<double>& axis, double angle) {
    return CztQuaternion::ToMatrix(ZtQuaternionFromAxisAngle(axis, angle));
}

namespace {

// The unit direction of v, scaled by its largest component first so that neither tiny nor huge
// vectors under- or overflow on the way; false for the zero vector (and one that is not finite).
bool UnitDirection(const CztVect3<double>& v, CztVect3<double>& out) {
    const double largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    if (!(largest > 0.0) || !std::isfinite(largest)) {
        return false;
    }
    out = {v.x / largest, v.y / largest, v.z / largest};
    CztVect3<double>::Normalize(out);
    return true;
}

} // namespace

CztQuaternion ZtQuaternionFromTwoVectors(const CztVect3<double>& a, const CztVect3<double>& b) {
    using V = CztVect3<double>;
    // On the unit directions every threshold below is relative: short and long vectors turn as
    // their directions do.
    V ua;
    V ub;
    if (!UnitDirection(a, ua) || !UnitDirection(b, ub)) {
        return {0.0, 0.0, 0.0, 1.0};
    }
    // The half vector h bisects the two directions and |h| = 2·cos(θ/2), so the rotation is
    // (ua × h, |h|²/2) / |h|. Taking w from |h| rather than from 1 + ua·ub keeps its digits near a
    // half turn, and ua × h stays exact to rounding near the identity: no angle needs a threshold.
    const V h = ua + ub;
    const double s = CztVect3<double>::Length(h);
    // Below a few rounding errors of the unit directions h has no direction left to bisect.
    if (s > 8.0 * std::numeric_limits<double>::epsilon()) {
        const V v = (1.0 / s) * V::Cross(ua, h);
        const double w = s / 2;
        const double norm = std::sqrt(V::Dot(v, v) + w * w);
        return {v.x / norm, v.y / norm, v.z / norm, w / norm};
    }
    // Opposite directions: a half turn about any axis perpendicular to a.
    const int i = ZtLargestAbsComponent(ua);
    const int j = (i + 1) % 3;
    V p;
    p[j] = -ua[i];
    p[i] = ua[j];
    V::Normalize(p);
    return {p.x, p.y, p.z, 0.0};
}
