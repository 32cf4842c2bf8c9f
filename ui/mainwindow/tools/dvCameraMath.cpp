/*
 * Does the arithmetic of the navigation gestures: cursor and wheel moves become camera
 * translations, rotations or changes of the frustum window. The functions keep no state apart from
 * the shared pivot, and a caller passes the camera it wants changed. Free camera moves are scaled
 * by the distance to the pivot, photo pans by the size of the window, so a gesture acts in
 * proportion to what is seen.
 */
#include "ui/mainwindow/tools/dvCameraMath.h"

#include "numerics/ztQuaternion.h"
#include "numerics/ztRotation.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

// The wheel turns 0.125 of a step per delta unit: 15 per notch of 120.
constexpr double kWheelScale = 0.125;
constexpr double kRollDeadZone = 10.0;
constexpr double kMaxRoll = 0.78;
// The widest zoom-in step of a drag, so that a step in and the same step out come back.
constexpr double kMinFrustumStep = -0.31034482758620685;
constexpr double kMaxFrustumStep = 0.45;

V3 Euler(const V3& axis, double angle) {
    const CztMatrix33 m = ZtRotationMatrixFromAxisAngle(axis, angle);
    V3 angles;
    ZtMatrixToEuler(m.m, angles.x, angles.y, angles.z);
    return angles;
}

V3 CameraPosition(const CsgCamera& camera) { return camera.LocalToWorldPoint({0.0, 0.0, 0.0}); }

// The photo's extent on the near plane.
void PhotoOnNear(const CsgCamera& camera, double& xmin, double& xmax, double& ymin, double& ymax) {
    camera.GetImageWindow(xmin, xmax, ymin, ymax);
    camera.ImageWindowToFrustum(xmin, xmax, ymin, ymax);
}

} // namespace

CztVect3<double>& NavigationPivot() {
    static CztVect3<double> pivot{0.0, 0.0, 0.0};
    return pivot;
}

double WheelStep(int wheelDelta, bool invert) {
    const double step = wheelDelta * kWheelScale;
    return invert ? -step : step;
}

// With the pivot 10 away the distance is 15, and a notch of 15 moves the camera 15 / 360 · 15 =
// 0.625 back. The step shrinks as the camera nears the pivot.
void DollyAlongView(CsgCamera& camera, const CztVect3<double>& pivot, double step) {
    const double distance = 1.5 * V3::Length(CameraPosition(camera) - pivot);
    camera.SetTargetDistance(distance);
    V3 forward = camera.LocalToWorldVector({0.0, 0.0, -1.0});
    V3::Normalize(forward);
    camera.GetTransform().SetTranslation(camera.GetTransform().GetTranslation() -
                                         (step / 360.0 * distance) * forward);
}

void PanFreeCamera(CsgCamera& camera, const CztVect3<double>& pivot, double ax, double ay) {
    const double distance = V3::Length(CameraPosition(camera) - pivot);
    const double n = camera.GetNear();
    // (right - left) / near · distance is the view's width at the pivot's depth, and ax counts
    // half views, hence the 0.5. For a window from -1 to 1, near 1 and distance 10, ax = 0.1 gives
    // 1.
    const double dx = (camera.GetRight() - camera.GetLeft()) / n * distance * 0.5 * ax;
    const double dy = (camera.GetTop() - camera.GetBottom()) / n * distance * 0.5 * ay;
    CsgFreeCamEditor(&camera).Pan(dx, dy);
}

void ZoomPhotoAbout(CsgCamera& camera, const CztVect3<double>& worldPoint, double step) {
    const V3 onNear = camera.ImagePlaneToNear(camera.WorldToLocalPoint(worldPoint));
    double xmin, xmax, ymin, ymax;
    PhotoOnNear(camera, xmin, xmax, ymin, ymax);
    // A point far outside the photo would throw the window away: it is kept within twice the photo.
    const double x = std::clamp(onNear.x, 2.0 * xmin, 2.0 * xmax);
    const double y = std::clamp(onNear.y, 2.0 * ymin, 2.0 * ymax);
    const double g = std::clamp(step / 100.0, -0.45, 0.45);
    const double l = camera.GetLeft(), r = camera.GetRight(), b = camera.GetBottom(), t = camera.GetTop();
    // The edges move in proportion to their distance from x, which keeps x in place on screen:
    // with l = -1, r = 1, x = 0.5 and g = 0.15 the window becomes -1.225 to 1.075, and x stays at
    // three quarters of the width.
    CsgShotCamEditor(&camera).SetFrustumWithZoomLimits(l - g * (x - l), r + g * (r - x), b - g * (y - b),
                                                       t + g * (t - y), kPhotoZoomOutLimit,
                                                       kPhotoZoomInLimit);
}

void ZoomByFrustum(CsgCamera& camera, double a, bool photoWindow) {
    a = std::clamp(a, kMinFrustumStep, kMaxFrustumStep);
    double l, r, b, t, n, f;
    camera.GetFrustum(l, r, b, t, n, f);
    const double dx = a * 0.25 * (r - l);
    const double dy = a * 0.25 * (t - b);
    if (!photoWindow) {
        camera.SetFrustum(l - dx, r + dx, b - dy, t + dy, n, f);
        return;
    }
    double xmin, xmax, ymin, ymax;
    PhotoOnNear(camera, xmin, xmax, ymin, ymax);
    // Narrowing is refused once the photo is 40 times as high as the window; widening is left to
    // the limit given to PanZoomWindow.
    if (dx > 0.0 || (ymax - ymin) / (t - b) < kPhotoZoomInLimit) {
        CsgShotCamEditor(&camera).PanZoomWindow(l - dx, r + dx, b - dy, t + dy, kPhotoZoomOutLimit);
    }
}

void PanPhotoWindow(CsgCamera& camera, double ax, double ay) {
    double l, r, b, t, n, f;
    camera.GetFrustum(l, r, b, t, n, f);
    const double dx = (r - l) * ax * 0.5;
    const double dy = (t - b) * ay * 0.5;
    camera.SetFrustum(l + dx, r + dx, b + dy, t + dy, n, f);
}

void TurnPanoramaCamera(CsgCamera& camera, const CztVect3<double>& up, double ax, double ay) {
    const double n = camera.GetNear();
    const double dx = (camera.GetRight() - camera.GetLeft()) * ax * 0.5;
    const double dy = (camera.GetTop() - camera.GetBottom()) * ay * 0.5;
    CsgTransformValue& transform = camera.GetTransform();
    transform.SetRotationPivot({0.0, 0.0, 0.0});
    transform.Rotate(Euler(up, -std::atan(dx / n)));
    // The X axis is read after the first turn, so the pitch acts on the camera as already turned.
    transform.Rotate(Euler(camera.LocalToWorldVector({1.0, 0.0, 0.0}), std::atan(dy / n)));
}

CztVect2<double> OrbitAngles(int pressX, int pressY, int x, int y, int width, int height) {
    constexpr double kTurn = 2.0 * std::numbers::pi;
    return {static_cast<double>(pressX - x) / width * kTurn,
            static_cast<double>(pressY - y) / height * kTurn};
}

double RollAngle(const CztVect2<double>& previous, const CztVect2<double>& current,
                 const CztVect2<double>& centre) {
    const V2 a = previous - centre;
    const V2 b = current - centre;
    const double la = V2::Length(a);
    const double lb = V2::Length(b);
    // Besides the dead zone, a zero length is refused because the cosine divides by both.
    if ((la <= kRollDeadZone && lb <= kRollDeadZone) || la == 0.0 || lb == 0.0) {
        return 0.0;
    }
    // Rounding can push the cosine just past 1, where acos gives no number.
    const double cosine = std::clamp((a.x * b.x + a.y * b.y) / (la * lb), -1.0, 1.0);
    const double angle = std::min(std::acos(cosine), kMaxRoll);
    // The cross product's sign gives the sense. Window y grows downwards, so from (100, 0) to (0,
    // 100) off the centre is clockwise: turn is 10000, and the angle of 1.57 is cut to 0.78 and
    // returned as -0.78.
    const double turn =
        (current.y - centre.y) * (previous.x - centre.x) - (previous.y - centre.y) * (current.x - centre.x);
    return turn < 0.0 ? angle : -angle;
}

CztVect3<double> ClosestPointOnLine(const CztVect3<double>& point, const CztVect3<double>& origin,
                                    const CztVect3<double>& direction) {
    return origin + V3::Dot(point - origin, direction) * direction;
}

bool WeighMarkers(const std::vector<CdvMarkerSample>& markers, const CztVect2<double>& q, double reach,
                  CztVect3<double>& mean) {
    V3 sum{0.0, 0.0, 0.0};
    double weights = 0.0;
    for (const CdvMarkerSample& marker : markers) {
        const V2 d = marker.image - q;
        const double d2 = d.x * d.x + d.y * d.y;
        // The fixed weight close by avoids dividing by zero at the marker itself and lets it
        // dominate: d² of 4 against 100 gives 1000 against 1 at most.
        const double weight = d2 < 10.0 ? 1000.0 : (d2 < reach ? 100.0 / d2 : 1.0 / d2);
        sum += weight * marker.position;
        weights += weight;
    }
    if (weights <= 0.0) {
        return false;
    }
    mean = (1.0 / weights) * sum;
    return true;
}
