#pragma once

#include "numerics/geometry/ztPlane3D.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>

struct CztCamParam;

// A segment of the marker matcher: two end points in one photo and, where known, the 3D points
// behind them. The matcher owns the records and fills every field.
struct CztMatcherSegment {
    std::int32_t index = -1;
    // The ids behind the two ends (−1 = that end has none).
    std::int32_t firstEndId = -1;
    std::int32_t secondEndId = -1;
    // The current 3D ends.
    CztVect3<double> start;
    CztVect3<double> end;
    // The ends in the photo, pixels.
    CztVect2<double> imageStart;
    CztVect2<double> imageEnd;
    // The camera records of the photos of the two ends, null when a photo is not calibrated; the
    // segment's 3D line is built from the first.
    const CztCamParam* firstEndCamera = nullptr;
    const CztCamParam* secondEndCamera = nullptr;

    bool HasFirstPoint() const { return firstEndId != -1; }
    bool HasSecondPoint() const { return secondEndId != -1; }
    CztVect2<double> Direction2D() const { return imageEnd - imageStart; }
    CztVect3<double> Direction3D() const { return end - start; }
};

// The matcher's context, one per process and unguarded: the matcher sets it on the GUI thread before
// a fit, and the fit's parallel passes only read it.

// The two axes r0 = axes[0..2] and r1 = axes[3..5] on which plane normals are measured.
void ZtMatcherSetAxes(const double axes[6]);
// The two axes as set, r0 then r1; for measuring offsets on a plane along them.
void ZtMatcherAxes(CztVect3<double>& r0, CztVect3<double>& r1);
// The matcher's segment array; it stays the matcher's and must outlive its use here.
void ZtMatcherSetSegments(const CztMatcherSegment* segments);
// The i-th record of that array; no bound check.
const CztMatcherSegment& ZtMatcherSegmentAt(int i);
// Stores (|r0·v|, |r1·v|), which ZtMatcherProjected returns.
void ZtMatcherProjectAbs(const CztVect3<double>& v);
CztVect2<double> ZtMatcherProjected();
