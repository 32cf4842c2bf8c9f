#pragma once

#include "numerics/geometry/ztMatrix33.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>

// The geometry of one photo at one frame: where the camera stood, how it was turned and which lens
// model (ztLens.h) it saw through. A plain value record, copied whole by its owners.
//
// `rotation` R is camera-to-world: a camera point c lies at R c + position in the world, and the
// third column of R is the viewing direction. The intrinsics are K = (focal, focal·aspect, cx, cy).
struct CztCamParam {
    bool calibrated = false;
    std::int32_t type = 113;
    CztVect3<double> position;
    CztMatrix33 rotation{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    double focal = 10.0;
    double cx = 0.0;
    double cy = 0.0;
    double disto[3]{};
    double aspect = 1.0;
    double width = 0.0;
    double height = 0.0;
    // For projections 8 and 9: the image radius in pixels that half the field of view reaches.
    double fisheyeRadius = 0.0;

    // The values above, except that fisheyeRadius is left as it is.
    void Reset();
    CztVect4<double> GetIntrinsics() const;

    // The pixel of a world direction; false when the lens model gives it none.
    bool ProjectDirection(const CztVect3<double>& direction, CztVect2<double>& pixel) const;
    bool ProjectPoint(const CztVect3<double>& point, CztVect2<double>& pixel) const;
    // The world direction of the ray through a pixel, from the camera centre, not normalised.
    CztVect3<double> PixelToWorldRay(const CztVect2<double>& pixel) const;
    // True when (point − position) · direction > 0.
    bool IsAhead(const CztVect3<double>& point, const CztVect3<double>& direction) const;

    // [Rᵀ | −Rᵀ·position], world to camera.
    CztMatrix34 GetPoseMatrix() const;
    // K3 · pose with K3 = [[focal, 0, cx], [0, focal·aspect, cy], [0, 0, 1]]: the pinhole part only.
    CztMatrix34 GetCalibrationMatrix() const;
};

// Sets type, size, principal point, focal length and aspect for an image of that size with zero
// distortion; a negative height asks for the default height of the projection. Pose and
// `calibrated` are not touched.
void ZtLensInit(CztCamParam& record, int code, std::int32_t width, std::int32_t height);
// Sets fisheyeRadius and the focal length that puts a ray at fieldOfView/2 from the axis at that
// radius from the principal point.
void ZtLensFitFocal(CztCamParam& record, double radius, double fieldOfView);

bool ZtLensProject(const CztCamParam& record, const CztVect3<double>& ray, CztVect2<double>& pixel);
// The camera-space ray of a pixel, not normalised.
CztVect3<double> ZtLensUnproject(const CztCamParam& record, const CztVect2<double>& pixel);
// Where the pixel would lie in an image of the same intrinsics without radial distortion.
CztVect2<double> ZtLensDistort2D(const CztCamParam& record, const CztVect2<double>& pixel);
// The full field of view along the image x axis at fisheyeRadius, in radians.
double ZtLensFieldOfView(const CztCamParam& record);

CztMatrix33 TransposedRotation(const CztCamParam& record);
