#pragma once

#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgBoundingBox.h"

#include <cstdint>
#include <memory>

class CsgCamera;
class CsgDrawContext;
class CztShot;

// The node rotation (Euler angles) of a shot record's rotation: the record looks along +z with y
// down, the node along -z with y up. Pass the transpose of the record's camera-to-world rotation.
CztVect3<double> CsgCameraRotationToEuler(const CztMatrix33& m);

// The scene's up axis: 0 +X, 1 +Y, 2 +Z, 3 -X, 4 -Y, 5 -Z. The application scene copies it from the
// preferences; GUI thread only.
int CsgGetGlobalViewSetting();
void CsgSetGlobalViewSetting(int value);

// Sets a camera up from a shot's calibrated camera record and frames the view inside the photo.
// Frustum values are in near-plane units; the photo's extent is the image window in those units.
class CsgShotCamEditor {
public:
    explicit CsgShotCamEditor(CsgCamera* camera) : m_pCamera(camera) {}
    virtual ~CsgShotCamEditor() = default;

    std::int32_t GetShotIndex() const;
    bool HasImage() const;

    // Pose, field of view, image window, calibrated flag, lens records and name from the shot's
    // first camera record.
    void UpdateFromShot(CztShot& shot);
    // The same with the pose and field of view of one frame; the lens stays the first frame's.
    void UpdateFromShotFrame(CztShot& shot, int frame);
    // UpdateFromShot, then the shot's photo on the camera.
    void FitFrustumToImage(CsgDrawContext& context, CztShot& shot);
    // Sets the image window from the shot's size and focal length and returns the vertical field of
    // view in degrees; 45 with the window unchanged when the size or the focal length is unknown.
    double ComputeImageWindow(CztShot& shot);
    double ComputeImageWindowForFrame(CztShot& shot, int frame);

    // Adapts the request to the view aspect and keeps it inside the photo.
    void SetFrustumInPhoto(double left, double right, double bottom, double top);
    void SetFrustumInPhotoLTRB(double left, double top, double right, double bottom) {
        SetFrustumInPhoto(left, right, bottom, top);
    }
    // Applies the request unchanged, or not at all when it zooms out beyond limit times the photo or
    // the photo and view aspects differ by more than the limit.
    void PanZoomWindow(double left, double right, double bottom, double top, double limit);
    void SetFrustumWithZoomLimits(double left, double right, double bottom, double top, double maxOut,
                                  double maxIn);
    void ResetImageWindow();
    void SetAspect(double aspect);
    // Recentres the frustum on an image-plane point, keeping its size.
    void CenterImageWindowAt(const CztVect2<double>& point);
    // Shows the photo width / factor on each side of the point.
    void ZoomAt(const CztVect3<double>& worldPoint, double factor);
    void FrameBox(const CsgBoundingBox& box);

    double GetFocalLength(double filmHeight) const;
    void SetFocalLength(double focal, double filmHeight);

private:
    double ComputeWindow(CztShot& shot, const CztCamParam& record);
    void UpdateFromRecords(CztShot& shot, const CztCamParam& pose, const CztCamParam& lens, double degrees);
    // The photo's extent in near-plane units.
    void GetPhotoExtent(double& xmin, double& xmax, double& ymin, double& ymax) const;

    CsgCamera* m_pCamera;
};

// Navigates a free camera. Orbit and dolly work relative to the start camera, stored at the start of
// a drag; the pivot is a point in the camera's local frame, the target point at construction.
class CsgFreeCamEditor {
public:
    explicit CsgFreeCamEditor(CsgCamera* camera);
    virtual ~CsgFreeCamEditor();
    CsgFreeCamEditor(const CsgFreeCamEditor&) = delete;
    CsgFreeCamEditor& operator=(const CsgFreeCamEditor&) = delete;

    void StoreStartCamera();
    const CsgCamera& GetStartCamera() const { return *m_pStart; }
    void SetTargetPoint(const CztVect3<double>& worldPoint);
    const CztVect3<double>& GetPivot() const { return m_pivot; }

    void SetVerticalFieldOfView(double degrees);
    double GetFocalLength(double filmHeight) const;
    void SetFocalLength(double focal, double filmHeight);
    void SetAspect(double aspect);
    // The record's position and rotation (first frame), the rotation taken as stored.
    void SetPoseFromCamera(const CztCamParam& record);

    // Tilt by b about the start camera's right axis, then turn by a about the scene's up axis
    // (radians, relative to the start camera), around the pivot.
    void OrbitBy(double a, double b);
    // Rotates about the pivot so that the ball point under previous moves toward current.
    void Trackball(const CztVect2<double>& current, const CztVect2<double>& previous, double radius);
    // Moves along the view by factor times the start camera's target depth; the target stays.
    void Dolly(double factor);
    void Pan(double dx, double dy);
    void Roll(double angle);
    // Turns the camera toward the target; a zero up keeps the camera's own up.
    void LookAt(const CztVect3<double>& target, const CztVect3<double>& up);
    void AimAlong(const CztVect3<double>& target, const CztVect3<double>& direction,
                  const CztVect3<double>& up);
    // Moves along the view so that a region of that size fills the view around the target.
    void FitSize(double width, double height);
    void FrameBox(const CsgBoundingBox& box);
    // The length at the near plane of that many pixels of a viewport that many pixels high.
    double PixelsToWorldAtDistance(double pixels, int viewportHeight) const;
    // A frustum of the camera aspect, symmetric about the viewing axis, in which that many pixels of a
    // viewport that high span that world size at the near plane.
    void SetOrthoExtent(double worldSize, double pixels, int viewportHeight);
    // Moves the frustum, its size kept, so that it is centred on the point's projection.
    void CentreWindowAt(const CztVect3<double>& worldPoint);

private:
    CsgCamera* m_pCamera;
    std::unique_ptr<CsgCamera> m_pStart;
    CztVect3<double> m_pivot;
};
