/*
 * Derives the centre, rotations and world-direction conversions from the pose, its inverse and the
 * camera-space mappings a concrete camera supplies; directions are rotated but never translated.
 */
#include "numerics/camera/ztCameraInterface.h"

#include "numerics/geometry/ztGeometry.h"

CztVect3<double> CztPlanarCameraInterface::GetCentre() const {
    const CztMatrix34 toWorld = GetCameraToWorld();
    return {toWorld.m[3], toWorld.m[7], toWorld.m[11]};
}

CztVect3<double> CztPlanarCameraInterface::PixelToWorldDirection(const CztVect2<double>& pixel) const {
    return Matrix33TimesVector(GetCameraToWorldRotation(), PixelToCameraRay(pixel));
}

CztVect2<double> CztPlanarCameraInterface::WorldDirectionToPixel(const CztVect3<double>& direction) const {
    CztMatrix33 toCamera;
    TransposeMatrix33(toCamera, GetCameraToWorldRotation());
    return CameraRayToPixel(Matrix33TimesVector(toCamera, direction));
}

bool CztPlanarCameraInterface::ProjectWorldDirection(const CztVect3<double>& direction,
                                                     CztVect2<double>& pixel) const {
    CztMatrix33 toCamera;
    TransposeMatrix33(toCamera, GetCameraToWorldRotation());
    // A false result may still leave pixel overwritten: CztDistoCamera stores it before testing
    // its coordinates.
    return ProjectCameraPoint(Matrix33TimesVector(toCamera, direction), pixel);
}

CztMatrix33 CztPlanarCameraInterface::GetCameraToWorldRotation() const {
    CztMatrix33 out;
    // The transpose equals the inverse only while the pose's 3x3 part is orthonormal.
    TransposeMatrix33(out, GetWorldToCameraRotation());
    return out;
}

CztMatrix33 CztPlanarCameraInterface::GetWorldToCameraRotation() const {
    const CztMatrix34 pose = GetPose();
    // Skips entries 3, 7 and 11, the translation.
    return CztMatrix33{
        {pose.m[0], pose.m[1], pose.m[2], pose.m[4], pose.m[5], pose.m[6], pose.m[8], pose.m[9], pose.m[10]}};
}
