/*
 * Keeps one process-wide context for the matcher and rebuilds a segment's 3D line on a given
 * plane. The axes must be set before ZtMatcherProjectAbs measures a vector, and the segment array
 * before SegmentLine looks up a record by index.
 */
#include "numerics/camera/ztMatcherSegment.h"

#include "numerics/camera/ztCamParam.h"

#include <cmath>

namespace {

struct MatcherContext {
    const CztMatcherSegment* segments = nullptr;
    CztVect3<double> r0;
    CztVect3<double> r1;
    CztVect2<double> projected;
};

MatcherContext& Context() {
    static MatcherContext context;
    return context;
}

// A zero ray stays zero, so that the plane cut below refuses it.
CztVect3<double> Unit(CztVect3<double> v) {
    if (CztVect3<double>::Length(v) > 0.0) {
        CztVect3<double>::Normalize(v);
    }
    return v;
}

} // namespace

void ZtMatcherSetAxes(const double axes[6]) {
    Context().r0 = {axes[0], axes[1], axes[2]};
    Context().r1 = {axes[3], axes[4], axes[5]};
}

void ZtMatcherAxes(CztVect3<double>& r0, CztVect3<double>& r1) {
    r0 = Context().r0;
    r1 = Context().r1;
}

void ZtMatcherSetSegments(const CztMatcherSegment* segments) { Context().segments = segments; }

const CztMatcherSegment& ZtMatcherSegmentAt(int i) { return Context().segments[i]; }

// Each call overwrites the one shared result, so read it through ZtMatcherProjected before the
// next call.
void ZtMatcherProjectAbs(const CztVect3<double>& v) {
    MatcherContext& c = Context();
    c.projected = {std::fabs(CztVect3<double>::Dot(c.r0, v)), std::fabs(CztVect3<double>::Dot(c.r1, v))};
}

CztVect2<double> ZtMatcherProjected() { return Context().projected; }

// Without a first camera the stored 3D ends give the line and the plane plays no part. Otherwise
// both image ends are cast from that one camera onto this plane; out is left alone on failure.
bool CztPlane3D::SegmentLine(int i, CztLine3D& out) const {
    const CztMatcherSegment& s = ZtMatcherSegmentAt(i);
    const CztCamParam* camera = s.firstEndCamera;
    if (!camera) {
        out = MakeRay(s.start, s.end - s.start);
        return true;
    }
    const CztVect3<double>& centre = camera->position;
    CztVect3<double> hit1;
    CztVect3<double> hit2;
    if (!IntersectRayPlane(*this, MakeRay(centre, Unit(camera->PixelToWorldRay(s.imageStart))), hit1) ||
        !IntersectRayPlane(*this, MakeRay(centre, Unit(camera->PixelToWorldRay(s.imageEnd))), hit2)) {
        return false;
    }
    const CztMatrix33& r = camera->rotation;
    const CztVect3<double> axis{r.m[2], r.m[5], r.m[8]};
    // Both hits must lie strictly ahead of the centre along the axis: a dot product of 0 or -2 at
    // either end rejects the whole segment.
    if (CztVect3<double>::Dot(hit1 - centre, axis) <= 0.0 ||
        CztVect3<double>::Dot(hit2 - centre, axis) <= 0.0) {
        return false;
    }
    // Running from the first hit to the second keeps the line's direction in step with the image
    // segment.
    out = MakeRay(hit1, hit2 - hit1);
    return true;
}
