/*
 * Flies the 3D view's camera from its present pose to another by interpolating between two stored
 * keys. StartFlyTo writes the keys and starts the view's timer; each FlyToTick then advances the
 * time, poses the camera and redraws, until the time leaves the range and the flight is wound up.
 * State and curves are single static objects, so a new flight overwrites the keys of the previous
 * one. Target and source are plain pointers the caller sets, and they must stay valid while the
 * flight runs.
 */
#include "ui/mainwindow/tools/dvFlyTo.h"

#include "foundation/ztApplication.h"
#include "numerics/ztQuaternion.h"
#include "numerics/ztRotation.h"
#include "numerics/ztSpline.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvViewHost.h"
#include "ui/mainwindow/dvViewScene.h"
#include "ui/mainwindow/tools/dvPhotoNavTool.h"
#include "ui/mainwindow/tools/dvToolController.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;
using V4 = CztVect4<double>;

constexpr double kTick = 0.05;
constexpr double kNarrowestFit = 30.0;
constexpr double kFitFieldOfView = 45.0;

// The four curves of a flight; with two keys their automatic tangents are the chord, so each runs
// linearly in t.
struct FlightCurves {
    CztSplineLinear<V3> position;
    CztSpline<CztQuaternion, V3, CztSplineQuaternionDelta> orientation;
    CztSplineLinear<V4> window;
    CztSplineLinear<V2> clipping;
};

CdvFlyToState& State() {
    static CdvFlyToState state;
    return state;
}

FlightCurves& Curves() {
    static FlightCurves curves;
    return curves;
}

template <typename Curve, typename Value>
void Key(Curve& curve, double time, const Value& value) {
    typename Curve::Key key;
    key.value = value;
    curve.SetKey(time, key);
}

// Twice the angle whose tangent is half the window height over the near distance, in degrees: top
// 1, bottom -1 and near 1 give 2 * atan(1) = 90.
double VerticalFieldOfView(const CsgCamera& camera) {
    return 2.0 * std::atan((camera.GetTop() - camera.GetBottom()) / 2.0 / camera.GetNear()) * 180.0 /
           std::numbers::pi;
}

} // namespace

const CdvFlyToState& FlyToState() { return State(); }

void SetFlyToTarget(CsgCamera* target) { State().target = target; }
void SetFlyToSource(CsgCamera* source) { State().source = source; }

// Store time 0 before time 1: the second key's quaternion is compared with the first, and a stale
// first key would settle its sign wrongly.
void SetFlyToKey(double time, const CsgCamera& camera) {
    FlightCurves& curves = Curves();
    Key(curves.position, time, camera.LocalToWorldPoint({0.0, 0.0, 0.0}));
    const V3& angles = camera.GetTransform().GetRotation();
    CztMatrix33 rotation;
    ZtEulerToMatrix(rotation.m, angles.x, angles.y, angles.z);
    CztQuaternion orientation = ZtMatrixToQuaternion(rotation);
    // q and -q turn alike; the flight takes the shorter way from the first key.
    CztSpline<CztQuaternion, V3, CztSplineQuaternionDelta>::Key first;
    if (time != 0.0 && curves.orientation.GetKey(0.0, first) &&
        CztQuaternion::Dot(first.value, orientation) < 0.0) {
        orientation = {-orientation.x, -orientation.y, -orientation.z, -orientation.w};
    }
    Key(curves.orientation, time, orientation);
    Key(curves.window, time, V4{camera.GetLeft(), camera.GetRight(), camera.GetBottom(), camera.GetTop()});
    Key(curves.clipping, time, V2{camera.GetNear(), camera.GetFar()});
}

// The steps add up with rounding, so a sum just short of 1 is snapped to it. Going forward from 0,
// the 20th tick lands on the target and the 21st gives 1.05, which EvaluateFlyTo refuses; that
// refusal ends the flight.
double FlyToStep() {
    CdvFlyToState& state = State();
    state.t += state.forward ? kTick : -kTick;
    if (state.t > 0.9999999999 && state.t < 1.0) {
        state.t = 1.0;
    }
    return state.t;
}

// The camera is left untouched when t is out of range. The small margins let a sum that rounding
// pushed slightly past 1 still count as the last frame.
bool EvaluateFlyTo(CsgCamera& camera, double t) {
    if (t < -1e-10 || t > 1.0000000001) {
        return false;
    }
    const FlightCurves& curves = Curves();
    const V3 position = curves.position.Evaluate(t);
    const CztQuaternion orientation = curves.orientation.Evaluate(t);
    const CztMatrix33 rotation = CztQuaternion::ToMatrix(orientation);
    V3 angles;
    ZtMatrixToEuler(rotation.m, angles.x, angles.y, angles.z);
    // Starting from a reset value drops any scaling or pivots the camera's transform had; only the
    // interpolated translation and rotation remain.
    CsgTransformValue transform;
    transform.Reset();
    transform.SetTranslation(position);
    transform.SetRotation(angles);
    camera.GetTransform() = transform;
    const V4 window = curves.window.Evaluate(t);
    const V2 clipping = curves.clipping.Evaluate(t);
    camera.SetFrustum(window.x, window.y, window.z, window.w, clipping.x, clipping.y);
    return true;
}

// The curves keep their keys, so EvaluateFlyTo still works after this. Read the target beforehand
// if it is still needed.
void StopFlyTo() {
    CdvFlyToState& state = State();
    state.t = 0.0;
    state.view = nullptr;
    state.target = nullptr;
    state.source = nullptr;
    state.running = false;
}

bool IsFlyToRunning() { return State().running; }

// Both poses are copied into the keys, so the target camera itself may go away once this returns.
// It does not set the target photo, which FlyToTick reads at the end.
void StartFlyTo(const CsgCamera& target) {
    Cdv3DView* view = CdvViewHost::Current3DView();
    if (view == nullptr) {
        return;
    }
    CdvFlyToState& state = State();
    state.view = view;
    SetFlyToKey(0.0, *view->GetCurrentCamera());
    SetFlyToKey(1.0, target);
    state.t = 0.0;
    state.forward = true;
    view->StartTimer(kFlyToTimer, kFlyToPeriodMs);
    state.running = true;
}

void FitFlightTarget(CsgCamera& camera, const CsgBoundingBox& box, double aspect) {
    CsgFreeCamEditor editor(&camera);
    // Widening comes before framing, because the distance FrameBox needs depends on the field of
    // view.
    if (VerticalFieldOfView(camera) < kNarrowestFit) {
        editor.SetVerticalFieldOfView(kFitFieldOfView);
    }
    const V3& size = box.GetSize();
    // A box of 2 by 4 by 6 has mean 4, so the camera moves back 12 along its view direction and up
    // 6. The directions are normalised first so that these lengths hold.
    const double mean = (size.x + size.y + size.z) / 3.0;
    V3 view = camera.LocalToWorldVector({0.0, 0.0, -1.0});
    V3 up = camera.LocalToWorldVector({0.0, 1.0, 0.0});
    V3::Normalize(view);
    V3::Normalize(up);
    camera.GetTransform().Translate(-3.0 * mean * view + 1.5 * mean * up);
    editor.FrameBox(box);
    editor.SetAspect(aspect);
}

bool StartFlyToFit() {
    CdvViewScene_Itf* scene = CdvViewHost::Scene();
    if (scene && scene->IsStitchSelected()) {
        return false;
    }
    State().target = nullptr;
    Cdv3DView* view = CdvViewHost::Current3DView();
    if (view == nullptr) {
        return false;
    }
    const CsgBoundingBox box = scene ? scene->FrameSelection() : CsgBoundingBox();
    // A copy, so that framing does not move the view's own camera before the flight starts.
    CsgCamera flight(*view->GetCurrentCamera());
    FitFlightTarget(flight, box, view->AspectRatio());
    CsgCamera* shot = view->GetShotCamera();
    // A shot camera without a parent is not taken as the photo to fade out.
    State().source = shot && shot->GetParent() ? shot : nullptr;
    StartFlyTo(flight);
    return true;
}

// While the flight lasts this only redraws. At the end it locks onto the target photo, if there is
// one; a free framing has none and just stays where it arrived.
void FlyToTick(Cdv3DView& view) {
    CdvFlyToState& state = State();
    if (EvaluateFlyTo(*view.GetCurrentCamera(), FlyToStep())) {
        view.Refresh();
        return;
    }
    view.SetPhotoLock(false);
    if (CsgCamera* target = state.target) {
        view.LookThroughShot(target);
        // The time has already run past the end, so the final pose is evaluated at exactly 1 after
        // the view has switched to the photo.
        EvaluateFlyTo(*view.GetCurrentCamera(), 1.0);
        view.SetPhotoLock(true);
    }
    if (CztApplication* application = CztApplication::Instance()) {
        application->RestartIdleTimer();
    }
    // Clears the running flag before the navigator is refreshed, so IsFlyToRunning already answers
    // false there.
    StopFlyTo();
    ZtRefreshShownPhotoNavigator();
    view.StopTimer(kFlyToTimer);
    view.Refresh();
}
