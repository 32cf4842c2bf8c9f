#pragma once

#include "numerics/geometry/ztMatrix33.h"
#include "numerics/geometry/ztVect.h"

#include <array>

// The interfaces of the polymorphic camera objects. A camera maps pixels to rays and back, knows its
// pose (world to camera, [Rw | t]) and says whether a pixel or a ray is visible. Pixels are in
// pixels, rays in camera coordinates with the camera looking along +z.

class CztCentralCameraInterface {
public:
    virtual ~CztCentralCameraInterface() = default;
    // The camera centre in world coordinates.
    virtual CztVect3<double> GetCentre() const = 0;
    // The world direction of the ray through a pixel.
    virtual CztVect3<double> PixelToWorldDirection(const CztVect2<double>& pixel) const = 0;
    // The pixel of a world direction, without a visibility test.
    virtual CztVect2<double> WorldDirectionToPixel(const CztVect3<double>& direction) const = 0;
};

// Slots 1-3 here and ProjectWorldDirection and the two rotations are written once in terms of the
// others.
class CztPlanarCameraInterface : public CztCentralCameraInterface {
public:
    CztVect3<double> GetCentre() const override;
    CztVect3<double> PixelToWorldDirection(const CztVect2<double>& pixel) const override;
    CztVect2<double> WorldDirectionToPixel(const CztVect3<double>& direction) const override;

    // [Rwᵀ | −Rwᵀ t], the inverse of the pose.
    virtual CztMatrix34 GetCameraToWorld() const = 0;
    virtual CztVect3<double> PixelToCameraRay(const CztVect2<double>& pixel) const = 0;
    // The pixel of a camera-space ray, without a visibility test.
    virtual CztVect2<double> CameraRayToPixel(const CztVect3<double>& ray) const = 0;
    // Homogeneous world points to homogeneous pixels (a camera without one gives its pose).
    virtual CztMatrix34 GetProjectionMatrix() const = 0;
    virtual bool IsPixelValid(const CztVect2<double>& pixel) const = 0;
    // CameraRayToPixel with the visibility tests of the ray and of the pixel.
    virtual bool ProjectCameraPoint(const CztVect3<double>& point, CztVect2<double>& pixel) const = 0;
    // ProjectCameraPoint of a world direction.
    virtual bool ProjectWorldDirection(const CztVect3<double>& direction, CztVect2<double>& pixel) const;
    virtual CztMatrix33 GetCameraToWorldRotation() const;
    virtual CztMatrix33 GetWorldToCameraRotation() const;
    virtual CztMatrix34 GetPose() const = 0;
};

class CztLinearCameraInterface : public CztPlanarCameraInterface {
public:
    // The two affine rows of K: (fx, s, cx) and (0, fy, cy).
    virtual std::array<double, 6> GetIntrinsics() const = 0;
};
