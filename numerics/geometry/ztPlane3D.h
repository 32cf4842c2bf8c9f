#pragma once

#include "numerics/geometry/ztVect.h"

// The line origin + s * direction; the direction is not normalised.
struct CztLine3D {
    CztVect3<double> origin;
    CztVect3<double> direction;
};

// The plane a x + b y + c z + d = 0; the normal (a, b, c) is not normalised.
struct CztPlane3D {
    // The plane z = 0.
    CztPlane3D() = default;
    explicit CztPlane3D(const CztVect4<double>& abcd) : a(abcd.x), b(abcd.y), c(abcd.z), d(abcd.w) {}

    // The 3D line on this plane of segment i of the matcher's segment array (ztMatcherSegment.h): the
    // viewing rays through its two image ends cut with the plane, or its own 3D ends when it has no
    // camera. False when a ray runs parallel to the plane or a cut lies on or behind the camera.
    bool SegmentLine(int i, CztLine3D& out) const;

    double a = 0.0;
    double b = 0.0;
    double c = 1.0;
    double d = 0.0;
};

CztLine3D MakeRay(const CztVect3<double>& origin, const CztVect3<double>& direction);
CztPlane3D MakePlaneFromPointNormal(const CztVect3<double>& point, const CztVect3<double>& normal);
// The normal is u x v, in this order.
CztPlane3D MakePlaneFromPointAndDirections(const CztVect3<double>& point, const CztVect3<double>& u,
                                           const CztVect3<double>& v);
// The normal is (p1 - p0) x (p2 - p0).
CztPlane3D MakePlaneFromPoints(const CztVect3<double>& p0, const CztVect3<double>& p1,
                               const CztVect3<double>& p2);
// Intersects the whole line (the parameter may be negative) with the plane. False, and out untouched,
// when |normal . direction| < 1e-10.
bool IntersectRayPlane(const CztPlane3D& plane, const CztLine3D& line, CztVect3<double>& out);
// The point of line a closest to line b; a's origin when the lines are parallel.
CztVect3<double> ClosestPointOfLines(const CztLine3D& a, const CztLine3D& b);
// The projection of the point onto the line, whose direction has unit length.
CztVect3<double> ClosestPointOnLine(const CztLine3D& line, const CztVect3<double>& point);
