#pragma once

#include "numerics/camera/ztCameraInterface.h"
#include "numerics/geometry/ztVect.h"

// A fish-eye camera whose image is a circle: the ray angle θ from the axis grows with the distance
// from the circle's centre so that fieldOfView/2 lands on the circle, through the "234" polynomial k
// of the angle. rho = 0 is the equidistant model; otherwise the sine model (rho = 1/2 equisolid
// angle, rho = 1 orthographic).
class CztFishEye3Camera : public CztPlanarCameraInterface {
public:
    CztFishEye3Camera();
    CztFishEye3Camera(const CztFishEye3Camera&) = default;
    CztFishEye3Camera& operator=(const CztFishEye3Camera&) = default;

    CztMatrix34 GetCameraToWorld() const override;
    // A unit ray.
    CztVect3<double> PixelToCameraRay(const CztVect2<double>& pixel) const override;
    // A ray straight backwards has no pixel: its coordinates come out NaN.
    CztVect2<double> CameraRayToPixel(const CztVect3<double>& ray) const override;
    // The pose: a fish-eye has no linear projection.
    CztMatrix34 GetProjectionMatrix() const override;
    // Inside the image circle and with non-negative coordinates.
    bool IsPixelValid(const CztVect2<double>& pixel) const override;
    // For a unit direction: false outside the cone of the field of view and for a ray without a pixel.
    bool ProjectCameraPoint(const CztVect3<double>& direction, CztVect2<double>& pixel) const override;
    CztMatrix34 GetPose() const override;

    CztMatrix34 pose;                          // world to camera, [I | 0]
    CztVect2<double> centre;                   // of the image circle, pixels
    double radius = 200.0;                     // of the image circle, pixels
    double fieldOfView = 0.017453292519943295; // across the circle, radians
    CztVect3<double> k;                        // "234" coefficients of the angle polynomial
    mutable double cosLimit = 0.0;             // cosine of the largest ray angle
    mutable bool cosLimitDirty = true;         // set after changing fieldOfView or k
    double rho = 0.0;                          // 0 equidistant, otherwise the sine model
};
