#pragma once

#include "numerics/geometry/ztVect.h"

class CsgCamera;

// The part of a guiding line that lies inside a photo: the window positions of its two ends.
struct CdvGuidingSegment {
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
};

// The part of the line through origin along direction (world) that the shot camera sees inside its
// photo: its ends lie on the side planes of the camera's view through the photo's corners. An end
// behind the camera is mirrored through the camera's centre, so that the part is the line's whole
// picture in the photo. False when the line misses the photo, passes through the camera's centre or
// the camera has no image size.
bool CdvClipLineToShotView(const CsgCamera& shot, const CztVect3<double>& origin,
                           const CztVect3<double>& direction, CztVect3<double> ends[2]);
