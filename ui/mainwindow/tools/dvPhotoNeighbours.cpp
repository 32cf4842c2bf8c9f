/*
 * Chooses which calibrated photo a 3D view should go to next, and moves a free view by small
 * steps. CollectShotCameras gathers the usable cameras and marks the current one; the choosers
 * then walk that list once, drop candidates by cosine tests and keep the best so far. They finish
 * in UnlessCurrent, which turns a win of the current photo into null. Nothing is stored between
 * calls, so the list has to be collected again once the scene's cameras change.
 */
#include "ui/mainwindow/tools/dvPhotoNeighbours.h"

#include "scenegraph/sgCamera.h"

#include <cmath>
#include <limits>

namespace {

using V3 = CztVect3<double>;

constexpr double kTie = 1e-10;
// About 45 degrees: the cosine the view and axis tests ask for.
constexpr double kWithin45 = 0.707;
// Starting scores that the first accepted candidate beats; they lie so far from a cosine or a real
// distance that the kTie comparison cannot match them.
constexpr double kLowest = -std::numeric_limits<float>::max();
constexpr double kHighest = std::numeric_limits<float>::max();
constexpr int kPlanarShot = 1;

V3 Unit(V3 v) {
    V3::Normalize(v);
    return v;
}

V3 Position(const CsgCamera& camera) { return camera.LocalToWorldPoint({0.0, 0.0, 0.0}); }
V3 Direction(const CsgCamera& camera) { return camera.LocalToWorldVector({0.0, 0.0, -1.0}); }
// The view direction towards the camera's target point.
V3 TargetDirection(const CsgCamera& camera) { return Unit(camera.GetTargetPoint() - Position(camera)); }

bool IsPhotoCamera(const CsgCamera& camera) {
    const std::int32_t shot = camera.GetShotIndex();
    return shot != -1 && shot != 0 && camera.IsCalibrated();
}

CsgCamera* UnlessCurrent(CsgCamera* best, const CdvShotCameras& shots) {
    if (best == nullptr || (shots.current < shots.cameras.size() && shots.cameras[shots.current] == best)) {
        return nullptr;
    }
    return best;
}

} // namespace

CdvShotCameras CollectShotCameras(const CztCollection<CsgCamera*>& sceneCameras, const CsgCamera& reference) {
    CdvShotCameras shots;
    for (CsgCamera* camera : sceneCameras) {
        if (camera == nullptr || !IsPhotoCamera(*camera)) {
            continue;
        }
        // When several cameras share the reference's shot index, the last one in scene order sets
        // current. The size is read before the push, so it is the index this camera is about to
        // get.
        if (camera->GetShotIndex() == reference.GetShotIndex()) {
            shots.current = shots.cameras.size();
        }
        shots.cameras.push_back(camera);
    }
    return shots;
}

bool IsPointInShotImage(const CsgCamera* camera, const CztVect3<double>& point, double margin,
                        const CdvShotImageLookup& lookup) {
    CdvShotImage image;
    // An empty lookup counts as a failed one, because calling an empty std::function throws.
    if (camera == nullptr || !camera->IsCalibrated() || !lookup || !lookup(*camera, image)) {
        return false;
    }
    // A point behind the camera can still project to a pixel inside the image, so it is ruled out
    // before the projection. Only the sign counts here, so the direction need not have unit
    // length.
    if (V3::Dot(point - Position(*camera), Direction(*camera)) < 0.0) {
        return false; // behind the camera
    }
    if (image.kind != kPlanarShot) {
        return false;
    }
    const CztVect2<double> pixel = camera->WorldToPixel(point);
    // With margin 1.1 and a width of 4000, grow is about 0.1 and x may run from -400 to 4400.
    const double w = image.width, h = image.height, grow = margin - 1.0;
    return pixel.x >= -w * grow && pixel.x <= w + w * grow && pixel.y >= -h * grow && pixel.y <= h + h * grow;
}

CsgCamera* BestAlignedCamera(const CsgCamera& reference, const CdvShotCameras& shots) {
    if (!reference.IsCalibrated()) {
        return nullptr;
    }
    const V3 view = TargetDirection(reference);
    const V3 target = reference.GetTargetPoint();
    CsgCamera* best = nullptr;
    double bestV = kLowest, bestL = kLowest;
    for (CsgCamera* candidate : shots.cameras) {
        const double l = V3::Dot(Unit(Direction(*candidate)), view);
        if (l < 0.0) {
            continue;
        }
        // The main score is the cosine between the view and the candidate's line to the target.
        // Distance plays no part: a camera anywhere on the sight line before the target scores 1.
        // The candidate's own look direction, l, only settles ties.
        const double v = V3::Dot(Unit(target - Position(*candidate)), view);
        if (v > bestV || (std::fabs(v - bestV) <= kTie && l > bestL)) {
            best = candidate;
            bestV = v;
            bestL = l;
        }
    }
    return UnlessCurrent(best, shots);
}

CsgCamera* NextCameraAlongAxis(const CsgCamera& reference, int axis, const CdvShotCameras& shots) {
    if (axis == kAxisBestAligned) {
        return BestAlignedCamera(reference, shots);
    }
    if (!reference.IsCalibrated() || axis < 0 || axis > kAxisBestAligned) {
        return nullptr;
    }
    // Indexed by CdvCameraAxis, so the order must follow that enum; the camera looks along its
    // local -z, which makes -z forward.
    static const V3 kAxes[] = {{1.0, 0.0, 0.0}, {-1.0, 0.0, 0.0}, {0.0, 0.0, -1.0},
                               {0.0, 0.0, 1.0}, {0.0, 1.0, 0.0},  {0.0, -1.0, 0.0}};
    const V3 along = Unit(reference.LocalToWorldVector(kAxes[axis]));
    const V3 view = TargetDirection(reference);
    const V3 origin = Position(reference);
    CsgCamera* best = nullptr;
    double bestDistance = kHighest, bestV = kHighest;
    for (std::size_t i = 0; i < shots.cameras.size(); ++i) {
        CsgCamera* candidate = shots.cameras[i];
        if (i == shots.current) {
            continue;
        }
        const double v = V3::Dot(Unit(Direction(*candidate)), view);
        if (v < kWithin45) {
            continue;
        }
        const V3 w = Position(*candidate) - origin;
        const double distance = V3::Length(w);
        // A photo 3 to the right and 1 forward has cosine 0.949 to the right axis and passes; one
        // 1 to the right and 2 forward has 0.447 and fails, but passes for forward with 0.894. An
        // exact diagonal, 0.7071, passes for both.
        if (V3::Dot(Unit(w), along) < kWithin45) {
            continue;
        }
        if (distance < bestDistance || (std::fabs(distance - bestDistance) <= kTie && v < bestV)) {
            best = candidate;
            bestDistance = distance;
            bestV = v;
        }
    }
    return UnlessCurrent(best, shots);
}

CsgCamera* BestPhotoForPivot(const CsgCamera& reference, const CdvShotCameras& shots,
                             const CztVect3<double>& pivot, const CdvShotImageLookup& lookup) {
    if (!reference.IsCalibrated()) {
        return nullptr;
    }
    const V3 view = TargetDirection(reference);
    const V3 target = reference.GetTargetPoint();
    CsgCamera* best = nullptr;
    double bestH = kLowest, bestF = kLowest;
    for (CsgCamera* candidate : shots.cameras) {
        const double f = V3::Dot(Direction(*candidate), view);
        // The cheap direction test comes first, so the lookup and projection run only for cameras
        // facing the same way.
        if (f < 0.0 || !IsPointInShotImage(candidate, pivot, 1.0, lookup)) {
            continue;
        }
        const double h = V3::Dot(Unit(target - Position(*candidate)), view);
        if (h > bestH || (std::fabs(h - bestH) <= kTie && f > bestF)) {
            best = candidate;
            bestH = h;
            bestF = f;
        }
    }
    return UnlessCurrent(best, shots);
}

void StepAlongView(CsgCamera& camera, const CztVect3<double>& pivot, bool forward) {
    // The step shrinks with the distance: looking straight at a pivot 100 away, the first step
    // forward is 2 and the next 1.96. At the pivot itself the step is zero.
    const double d = V3::Length(Position(camera) - pivot);
    camera.GetTransform().Translate(
        camera.GetTransform().TransformVector({0.0, 0.0, forward ? -d / 50.0 : d / 50.0}));
}

void TurnAboutUp(CsgCamera& camera, bool left) {
    CsgTransformValue& transform = camera.GetTransform();
    transform.SetRotationPivot({0.0, 0.0, 0.0});
    transform.Rotate(transform.TransformVector({0.0, left ? 0.05 : -0.05, 0.0}));
}
