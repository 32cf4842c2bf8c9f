/*
 * Builds lines and planes in 3D and computes where they meet or come closest. The plane builders
 * chain down to the point-normal form, so the winding of the inputs fixes the normal's sign.
 */
#include "numerics/geometry/ztPlane3D.h"

#include <cmath>

CztLine3D MakeRay(const CztVect3<double>& origin, const CztVect3<double>& direction) {
    return {origin, direction};
}

CztPlane3D MakePlaneFromPointNormal(const CztVect3<double>& point, const CztVect3<double>& normal) {
    return CztPlane3D({normal.x, normal.y, normal.z, -CztVect3<double>::Dot(normal, point)});
}

CztPlane3D MakePlaneFromPointAndDirections(const CztVect3<double>& point, const CztVect3<double>& u,
                                           const CztVect3<double>& v) {
    return MakePlaneFromPointNormal(point, CztVect3<double>::Cross(u, v));
}

CztPlane3D MakePlaneFromPoints(const CztVect3<double>& p0, const CztVect3<double>& p1,
                               const CztVect3<double>& p2) {
    return MakePlaneFromPointAndDirections(p0, p1 - p0, p2 - p0);
}

bool IntersectRayPlane(const CztPlane3D& plane, const CztLine3D& line, CztVect3<double>& out) {
    const CztVect3<double> n{plane.a, plane.b, plane.c};
    const double den = CztVect3<double>::Dot(n, line.direction);
    // The bound is absolute while den grows with the lengths of both vectors, so rescaling either
    // one shifts the cutoff.
    if (std::fabs(den) < 1e-10) {
        return false;
    }
    // Solves n . (origin + t * direction) + d = 0; for plane z = 0, origin z 5 and direction z -2,
    // t is 2.5.
    const double t = -(plane.d + CztVect3<double>::Dot(n, line.origin)) / den;
    out = line.origin + t * line.direction;
    return true;
}

CztVect3<double> ClosestPointOfLines(const CztLine3D& a, const CztLine3D& b) {
    using V = CztVect3<double>;
    const V w = a.origin - b.origin;
    const double aa = V::Dot(a.direction, a.direction);
    const double ab = V::Dot(a.direction, b.direction);
    const double bb = V::Dot(b.direction, b.direction);
    const double den = aa * bb - ab * ab;
    // Parallel (or degenerate) lines have no single closest point: every point of a is as close.
    if (!(std::fabs(den) > 1e-12 * aa * bb)) {
        // The bound scales with both squared lengths, so only the angle counts; the negated test
        // also catches zero directions and NaN.
        return a.origin;
    }
    const double s = (ab * V::Dot(b.direction, w) - bb * V::Dot(a.direction, w)) / den;
    return a.origin + s * a.direction;
}

CztVect3<double> ClosestPointOnLine(const CztLine3D& line, const CztVect3<double>& point) {
    // Nothing divides by the squared length: a direction of length 2 would move the point four
    // times too far.
    return line.origin + CztVect3<double>::Dot(point - line.origin, line.direction) * line.direction;
}
