#pragma once

#include "foundation/ztCollection.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <functional>
#include <vector>

class CsgCamera;

// The choice of a neighbouring photo among the calibrated photo cameras of the scene: the one to the
// right, further forward, the one that looks most like the current view, or the one that best shows
// the navigation pivot. Every call walks the cameras once.

// The calibrated photo cameras in scene order, and the position among them of the camera of the
// reference camera's photo (0 when it is not among them).
struct CdvShotCameras {
    std::vector<CsgCamera*> cameras;
    std::size_t current = 0;
};
CdvShotCameras CollectShotCameras(const CztCollection<CsgCamera*>& sceneCameras, const CsgCamera& reference);

// What the test of a point in a photo reads of the photo: its kind (1 a planar photo) and size.
struct CdvShotImage {
    int kind = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};
// False when the camera's photo is not found.
using CdvShotImageLookup = std::function<bool(const CsgCamera& camera, CdvShotImage& image)>;

// Whether the world point shows in the camera's planar photo, in front of the camera, with the image
// grown by margin - 1 of its size on every side (1.1 keeps a 10 % margin, 1 is the image itself).
bool IsPointInShotImage(const CsgCamera* camera, const CztVect3<double>& point, double margin,
                        const CdvShotImageLookup& lookup);

// The photo whose camera looks most straight at the reference camera's target along its view;
// null when none faces that way or it is the current photo.
CsgCamera* BestAlignedCamera(const CsgCamera& reference, const CdvShotCameras& shots);

// Axis codes of NextCameraAlongAxis: the reference camera's own directions, and the best aligned.
enum CdvCameraAxis {
    kAxisRight,
    kAxisLeft,
    kAxisForward,
    kAxisBackward,
    kAxisUp,
    kAxisDown,
    kAxisBestAligned
};

// The nearest photo within 45 degrees of the axis from the reference camera that looks within 45
// degrees of the same way; on equal distances the one that looks further away. Never the current
// photo; null when none qualifies or the reference camera is not calibrated.
CsgCamera* NextCameraAlongAxis(const CsgCamera& reference, int axis, const CdvShotCameras& shots);

// The photo that shows the pivot and looks most straight at the reference camera's target; null when
// there is none or it is the current photo, and the view stays on its own.
CsgCamera* BestPhotoForPivot(const CsgCamera& reference, const CdvShotCameras& shots,
                             const CztVect3<double>& pivot, const CdvShotImageLookup& lookup);

// The free view's arrow keys: a step of 1/50 of the pivot distance along the view, and a turn of 0.05
// radian about the camera's up.
void StepAlongView(CsgCamera& camera, const CztVect3<double>& pivot, bool forward);
void TurnAboutUp(CsgCamera& camera, bool left);
