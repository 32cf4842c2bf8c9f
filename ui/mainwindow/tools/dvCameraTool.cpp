/*
 * Turns mouse, wheel and key events into camera moves: orbit, pan, dolly, zoom and roll, and steps
 * from one photo to another. NavigationToolAccepts decides from a tool's type name, the state of
 * the view and the shortcut entries whether the tool takes an event. The base press handler picks
 * the shared NavigationPivot, and the moves that follow turn about it or scale by it. An orbit
 * lives between BeginOrbit and EndOrbit, which create and drop the editor that OrbitDrag uses. In
 * the base class, panning and the wheel act on the photo in a locked view and on the camera's
 * position in an unlocked one.
 */
#include "ui/mainwindow/tools/dvCameraTool.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "preferences/ztPreferences.h"
#include "preferences/ztPreferencesKernel.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvViewHost.h"
#include "ui/mainwindow/dvViewScene.h"
#include "ui/mainwindow/tools/dvCameraMath.h"
#include "ui/mainwindow/tools/dvFlyTo.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/widgets/ztShortcutManager.h"

#include <GL/gl.h>

#include <cmath>
#include <numbers>

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

constexpr int kModifiers = CztToolEvent::kControl | CztToolEvent::kShift | CztToolEvent::kAlt;
constexpr int kPlanarShot = 1;
constexpr double kTrackballRadius = 0.7;
constexpr double kSelectionMargin = 1.1;
// The widgets bound to the view camera: field of view, rotation about X, Y and Z, target depth.
constexpr int kFieldOfViewId = 15000622;
constexpr int kCameraIds[] = {15000626, 15000627, 15000628, 15000629};
constexpr int kTargetDepthId = 15000629;
constexpr int kRefreshAll = 31;

const CztPreferences& Preferences() {
    static const CztPreferences defaults;
    const CdvViewHost* host = CdvViewHost::Instance();
    const CztPreferencesKernel* kernel = host ? host->GetPreferencesKernel() : nullptr;
    return kernel ? kernel->GetPreferences() : defaults;
}

Cdv3DView* As3D(const CztToolEvent& event) { return dynamic_cast<Cdv3DView*>(event.m_pView); }

bool IsStitchSelected() {
    const CdvViewScene_Itf* scene = CdvViewHost::Scene();
    return scene && scene->IsStitchSelected();
}

int WorkflowStep() {
    const CdvViewHost* host = CdvViewHost::Instance();
    return host ? host->GetWorkflowStep() : 0;
}

void RefreshId(int id) {
    const CdvViewHost* host = CdvViewHost::Instance();
    if (CztKernel* kernel = host ? host->GetMainKernel() : nullptr) {
        kernel->RefreshWidgets(id, kRefreshAll);
    }
}

// A collapsed view counts as one pixel each way, because the callers divide by these numbers.
V2 ViewSize(const CztToolEvent& event) {
    CztRect rect;
    event.GetViewRect(rect);
    return {static_cast<double>(std::max(1, rect.Width())), static_cast<double>(std::max(1, rect.Height()))};
}

V3 Position(const CsgCamera& camera) { return camera.LocalToWorldPoint({0.0, 0.0, 0.0}); }

// The photo window of a photo-locked view pans; a panorama turns instead.
void PanViewPhoto(Cdv3DView& view, double ax, double ay) {
    CsgCamera& camera = *view.GetCurrentCamera();
    if (dynamic_cast<CsgCubicCamera*>(&camera) != nullptr) {
        const CsgCamera* shot = view.GetShotCamera();
        // The vertical comes from the photo's camera when there is one: the view camera's own Y
        // axis tilts with the pitch, and yawing about that would let the horizon lean.
        TurnPanoramaCamera(camera, (shot ? *shot : camera).LocalToWorldVector({0.0, 1.0, 0.0}), ax, ay);
        return;
    }
    // The stitch view turns about the stitch's own camera, which the manual stitch keeps.
    if (IsStitchSelected() && view.CurrentToolType() != "CdvManualStitchTool") {
        return;
    }
    PanPhotoWindow(camera, ax, ay);
}

// The target keeps the view camera's zoom: a window of the same size, centred.
void KeepZoom(CsgCamera& target, const CsgCamera& viewCamera) {
    // A window from -1 to 3 becomes -2 to 2: the size stays, the shift is dropped. Near and far
    // remain the target's own.
    const double halfWidth = (viewCamera.GetRight() - viewCamera.GetLeft()) / 2.0;
    const double halfHeight = (viewCamera.GetTop() - viewCamera.GetBottom()) / 2.0;
    target.SetFrustum(-halfWidth, halfWidth, -halfHeight, halfHeight, target.GetNear(), target.GetFar());
}

void CentreWindowOn(CsgCamera& camera, const V3& point) {
    const V3 onPlane = camera.ProjectToImagePlane(camera.WorldToLocalPoint(point));
    CsgShotCamEditor(&camera).CenterImageWindowAt({onPlane.x, onPlane.y});
}

bool SelectedPoint(const CdvTool* tool, V3& point) { return tool && tool->SelectedElementPoint(point); }

} // namespace

// The type is compared as text, and a name not listed here ends at false, as CdvFreeOrbitTool
// does. The function itself changes nothing, so whatever must happen to the view before the answer
// is the business of the MatchShortcut methods.
bool NavigationToolAccepts(const std::string& type, const CdvNavigationView& view, const CztToolEvent& event,
                           const CdvEntryMatcher& entries) {
    const int flags = event.m_nFlags;
    const int modifiers = flags & kModifiers;
    const int buttons = flags & CztToolEvent::kButtons;
    const bool wheel = (flags & CztToolEvent::kWheel) != 0;
    const bool bareWheel = wheel && modifiers == 0;
    const bool bareMiddle = buttons == CztToolEvent::kMiddleButton && modifiers == 0;
    auto entry = [&](int index) {
        return entries && entries(event, index);
    };
    // The tools that navigate a free camera unlock a view locked on one.
    const bool lockedOnPhoto = view.is3D && view.photoLocked && view.onPhoto;
    // A photo that is not calibrated cannot be orbited in workflow steps 2 and 3; in other steps,
    // or once calibrated, it can. A selected stitch rules the orbit out altogether.
    if (type == "CdvOrbitTool") {
        if (!view.is3D || view.stitchSelected ||
            (lockedOnPhoto && !view.calibrated && (view.mode == 2 || view.mode == 3))) {
            return false;
        }
        return entry(kOrbitEntry) || entry(kRotateWithWheelEntry);
    }
    if (type == "CdvPanTool") {
        // This tests photoLocked itself, not lockedOnPhoto: a view locked on a camera without
        // photo is refused until the lock is off. Cdv2DpanTool asks for lockedOnPhoto, so the two
        // share kPanEntry without both taking the same event.
        return view.is3D && !view.photoLocked && !view.flying &&
               (bareWheel || bareMiddle || entry(kPanEntry));
    }
    if (type == "Cdv2DpanTool") {
        const bool middle = buttons == CztToolEvent::kMiddleButton &&
                            (flags & (CztToolEvent::kControl | CztToolEvent::kShift)) == 0;
        return lockedOnPhoto && !view.flying && (middle || entry(kPanEntry));
    }
    if (type == "CdvZoomTool") {
        // On a photo the dolly shortcut zooms, since the camera's place is given by the photo.
        // CdvDollyTool below refuses exactly that case, so kDollyEntry goes to at most one of the
        // two.
        return lockedOnPhoto ? bareWheel || entry(kDollyEntry) || entry(kZoomEntry) : entry(kZoomEntry);
    }
    if (type == "CdvDollyTool") {
        return view.is3D && !lockedOnPhoto && (bareWheel || entry(kDollyEntry));
    }
    if (type == "CdvRollTool") {
        return view.is3D && (!lockedOnPhoto || view.cubic || view.stitchSelected) && entry(kRollEntry);
    }
    if (type == "CdvSnapOrbitTool") {
        return view.is3D && view.photoLocked && wheel &&
               (flags & (CztToolEvent::kControl | CztToolEvent::kAlt)) != 0;
    }
    return false;
}

CdvCameraTool::CdvCameraTool(const CztShortcutManager* shortcuts) : m_pShortcuts(shortcuts) { StopFlyTo(); }

CdvCameraTool::~CdvCameraTool() = default;

CdvNavigationView CdvCameraTool::ViewState(const CztToolEvent& event) {
    CdvNavigationView state;
    state.stitchSelected = IsStitchSelected();
    state.flying = IsFlyToRunning();
    state.mode = WorkflowStep();
    const Cdv3DView* view = As3D(event);
    if (view == nullptr) {
        return state;
    }
    const CsgCamera* camera = view->GetCurrentCamera();
    state.is3D = true;
    state.photoLocked = view->IsPhotoLocked();
    // Index -1 marks a camera that belongs to no photo; UnlockFreeCamera and StepPhoto rely on the
    // same value.
    state.onPhoto = camera->GetShotIndex() != -1;
    state.calibrated = camera->IsFreeOrCalibrated();
    state.cubic = dynamic_cast<const CsgCubicCamera*>(camera) != nullptr;
    return state;
}

bool MatchesNavigationEntry(const CztShortcutManager* shortcuts, const CztToolEvent& event, int entry) {
    const CztShortcut* shortcut = shortcuts ? shortcuts->FindShortcut(entry) : nullptr;
    return shortcut && !shortcut->GetKeyText().isEmpty() && shortcuts->MatchesShortcut(event, entry);
}

bool CdvCameraTool::MatchesEntry(const CztToolEvent& event, int entry) const {
    return MatchesNavigationEntry(m_pShortcuts, event, entry);
}

void CdvCameraTool::UnlockFreeCamera(const CztToolEvent& event) {
    Cdv3DView* view = As3D(event);
    if (view && view->IsPhotoLocked() && view->GetCurrentCamera()->GetShotIndex() == -1) {
        view->UnlockPhoto();
    }
}

void CdvCameraTool::RefreshCameraIds() {
    for (int id : kCameraIds) {
        RefreshId(id);
    }
}

bool CdvCameraTool::MatchShortcut(const CztToolEvent& event) {
    const std::string& type = GetToolType();
    // Unlocking a view that is locked on a camera without photo lets the later handlers take their
    // free camera branches. It happens before the answer is known, so the view may be unlocked
    // even when the event is then refused.
    if (type == "CdvOrbitTool" || type == "CdvDollyTool") {
        UnlockFreeCamera(event);
    }
    return NavigationToolAccepts(type, ViewState(event), event,
                                 [this](const CztToolEvent& e, int entry) { return MatchesEntry(e, entry); });
}

// The controller's main tool, asked for its snapped or selected point while a navigation tool is
// at work. Null without a host or controller and for a main tool that is not a CdvTool.
CdvTool* CdvCameraTool::PreviousTool() const {
    const CdvViewHost* host = CdvViewHost::Instance();
    const CztToolController* controller = host ? host->GetToolController() : nullptr;
    return controller ? dynamic_cast<CdvTool*>(controller->GetMainTool()) : nullptr;
}

bool CdvCameraTool::SnappedPointAt(const CztToolEvent& event, CztVect3<double>& point) {
    Cdv3DView* view = As3D(event);
    if (view == nullptr) {
        return false;
    }
    CsgBoundingBox box;
    if (CdvViewScene_Itf* scene = CdvViewHost::Scene();
        scene && scene->PickVertex(box) && box.GetSize().x > 0.0) {
        point = box.GetCentre();
        return true;
    }
    // Nothing to snap to: a point of the cursor's eye ray shows where the cursor is.
    const CsgDrawContext& context = *view->GetDrawContext();
    V3 origin, direction;
    if (!context.UnprojectWindowPoint(context.ToWindowPointF({double(event.m_nX), double(event.m_nY)}),
                                      origin, direction)) {
        return false;
    }
    // Any depth on the ray will do: ZoomPhotoAbout projects the point back towards the same eye,
    // so it lands under the cursor.
    point = origin + direction;
    return true;
}

// Tries the sources in turn: the main tool's snap, its snapped point, the vertex under the cursor,
// the photo's markers, and last the world origin. Without a main tool the origin is not used and
// the pivot of the previous gesture stays. This must run before an editor or a distance is derived
// from NavigationPivot.
void CdvCameraTool::ChoosePivot(const CztToolEvent& event) {
    V3& pivot = NavigationPivot();
    CdvTool* previous = PreviousTool();
    if (previous) {
        CdvSnapEvent& snap = previous->GetSnapEvent();
        if (snap.IsSnapping() || snap.HasConstraint() || snap.HasAxisCandidates()) {
            pivot = snap.GetSnappedPoint();
            return;
        }
        V3 point;
        if (previous->SnappedPoint(point)) {
            pivot = point;
            return;
        }
    }
    const Cdv3DView* view = As3D(event);
    CdvViewScene_Itf* scene = CdvViewHost::Scene();
    CsgBoundingBox box;
    if (view && scene && scene->PickVertex(box) && box.GetSize().x > 0.0) {
        pivot = box.GetCentre();
        const CsgCamera& camera = *view->GetCurrentCamera();
        // Standing on the picked point, the camera would orbit about itself: the pivot goes ahead.
        if (V3::Length(Position(camera) - pivot) <= 1e-10) {
            CsgBoundingBox ahead;
            scene->PickAtCursor(ahead);
            V3 forward = camera.LocalToWorldVector({0.0, 0.0, -1.0});
            V3::Normalize(forward);
            pivot = pivot + (0.5 * ahead.GetSize().x) * forward;
        }
        return;
    }
    if (PivotFromMarkers(event) || !previous) {
        return;
    }
    V3 point;
    pivot = previous->SnappedPoint(point) ? point : V3{0.0, 0.0, 0.0};
}

// True means that a photo is shown and the markers have been consulted, not that the pivot moved:
// with no marker to weigh it stays as it was, and ChoosePivot still stops there instead of going
// to the origin.
bool CdvCameraTool::PivotFromMarkers(const CztToolEvent& event) {
    const Cdv3DView* view = As3D(event);
    const CsgDrawContext* context = view ? view->GetDrawContext() : nullptr;
    CsgCamera* photo = view ? view->GetShotCamera() : nullptr;
    CdvViewScene_Itf* scene = CdvViewHost::Scene();
    if (!context || !context->IsShowViewImage() || !photo || !scene) {
        return false;
    }
    const V2 size = ViewSize(event);
    const V2 q = context->PixelToImagePlane(V2{double(event.m_nX), double(event.m_nY)});
    const V2 edge = context->PixelToImagePlane(V2{size.x, size.y / 2.0});
    const double reach = V2::Length(q - edge);
    std::vector<CdvMarkerSample> samples;
    CztCollection<CsgTransformed*> locators;
    scene->CollectLocators(locators);
    for (const CsgTransformed* locator : locators) {
        const CztMarker* marker = locator ? scene->GetMarkerInCamera(*locator, *photo) : nullptr;
        V3 position;
        if (marker && scene->GetPositionOrOrigin(*locator, position)) {
            samples.push_back({marker->GetPosition(), position});
        }
    }
    V3 mean;
    if (WeighMarkers(samples, q, reach, mean)) {
        // The markers give the depth, the cursor the direction: the weighted mean is dropped onto
        // the line from the photo's centre through the cursor's image point. ClosestPointOnLine
        // needs the direction at unit length.
        const V3 origin = Position(*photo);
        V3 direction = photo->PixelToImagePlane(q) - origin;
        V3::Normalize(direction);
        NavigationPivot() = ClosestPointOnLine(mean, origin, direction);
    }
    return true;
}

void CdvCameraTool::OnMousePress(const CztToolEvent& event) {
    ChoosePivot(event);
    // Cleared here and set by a drag, so that the release can tell a click from a drag.
    m_bMoved = false;
}

void CdvCameraTool::OnMouseDrag(const CztToolEvent& event) {
    m_bMoved = true;
    Cdv3DView* view = As3D(event);
    if (view == nullptr) {
        return;
    }
    const V2 size = ViewSize(event);
    // The moves are fractions of half the view since the previous event: 40 pixels to the left in
    // a view 800 wide give ax = 0.1. The y difference is taken the other way round because window
    // y grows downwards.
    const double ax = (event.m_nPrevX - event.m_nX) * 2.0 / size.x;
    const double ay = (event.m_nY - event.m_nPrevY) * 2.0 / size.y;
    if (view->IsPhotoLocked()) {
        PanViewPhoto(*view, ax, ay);
    } else {
        StopFlyTo();
        PanFreeCamera(*view->GetCurrentCamera(), NavigationPivot(), ax, ay);
    }
    view->Refresh();
}

void CdvCameraTool::OnMouseWheel(const CztToolEvent& event) {
    Cdv3DView* view = As3D(event);
    if (view == nullptr) {
        return;
    }
    const double step = WheelStep(event.m_nWheelDelta, Preferences().GetInvertZoomWheel());
    if (view->IsPhotoLocked()) {
        ZoomPhotoAtCursor(event, step, *view);
        view->Refresh();
        RefreshId(kFieldOfViewId);
    } else {
        DollyAlongView(*view->GetCurrentCamera(), NavigationPivot(), step);
        view->Refresh();
    }
}

void CdvCameraTool::ZoomPhotoAtCursor(const CztToolEvent& event, double step, Cdv3DView& view) {
    V3 point;
    if (SnappedPointAt(event, point)) {
        ZoomPhotoAbout(*view.GetCurrentCamera(), point, step);
    }
}

void CdvCameraTool::OnMouseRelease(const CztToolEvent& event) {
    const int flags = event.m_nFlags;
    // An Alt click that was not a drag, with Control up, picks the camera drawn under the cursor
    // and flies to it. The flight runs in the current 3D view, which need not be the one clicked.
    if (!m_bMoved && (flags & CztToolEvent::kAlt) && !(flags & CztToolEvent::kControl)) {
        Cdv3DView* view = As3D(event);
        CdvViewScene_Itf* scene = CdvViewHost::Scene();
        // The camera pick draws the glyphs in the view's GL context.
        if (view) {
            view->MakeCurrent();
        }
        CsgCamera* target =
            view && scene ? scene->PickCameraAt(*view->GetDrawContext(), {event.m_nX, event.m_nY}) : nullptr;
        Cdv3DView* flying = target ? CdvViewHost::Current3DView() : nullptr;
        if (flying) {
            flying->SetPhotoLock(false);
            SetFlyToTarget(nullptr);
            // Still locked here only when the click came from another view than the current one.
            if (view->GetDrawContext()->IsShowViewImage()) {
                SetFlyToSource(flying->GetShotCamera());
            }
            FrameTargetShot(event, *target);
            StartFlyTo(*target);
            SetFlyToTarget(target);
        }
    }
    m_bMoved = false;
}

void CdvCameraTool::OnDoubleClick(const CztToolEvent& event) {
    const Cdv3DView* view = As3D(event);
    if (!view || !view->IsPhotoLocked() || IsStitchSelected()) {
        return;
    }
    const CsgCamera* shot = view->GetShotCamera();
    if (!shot || shot->IsCalibrated()) {
        StartFlyToFit();
    }
}

// Keeps one editor for the whole drag, with the camera as it was at the press, because OrbitDrag
// hands OrbitBy angles measured from the press point. The pivot is read once here, so it must be
// chosen before.
void CdvCameraTool::BeginOrbit(const CztToolEvent& event) {
    Cdv3DView* view = As3D(event);
    if (view == nullptr) {
        return;
    }
    m_pOrbitEditor = std::make_unique<CsgFreeCamEditor>(view->GetCurrentCamera());
    m_pOrbitEditor->StoreStartCamera();
    m_pOrbitEditor->SetTargetPoint(NavigationPivot());
}

void CdvCameraTool::OrbitDrag(const CztToolEvent& event) {
    Cdv3DView* view = As3D(event);
    if (view == nullptr) {
        return;
    }
    if (m_pOrbitEditor) {
        const V2 size = ViewSize(event);
        if (Preferences().GetFreeOrbit()) {
            const double hw = size.x / 2.0, hh = size.y / 2.0;
            // Trackball positions run from -1 to 1 with y upwards: in a view of 800 by 600 the
            // pixel (600, 150) becomes (0.5, 0.5). This branch passes the step since the previous
            // event, the other one the whole turn since the press.
            const V2 previous{(event.m_nPrevX - hw) / hw, -(event.m_nPrevY - hh) / hh};
            const V2 current{(event.m_nX - hw) / hw, -(event.m_nY - hh) / hh};
            m_pOrbitEditor->Trackball(current, previous, kTrackballRadius);
        } else {
            const V2 angles = OrbitAngles(event.m_nPressX, event.m_nPressY, event.m_nX, event.m_nY,
                                          static_cast<int>(size.x), static_cast<int>(size.y));
            m_pOrbitEditor->OrbitBy(angles.x, angles.y);
        }
    }
    CsgCamera& camera = *view->GetCurrentCamera();
    if (view->IsPhotoLocked() && !IsStitchSelected() && camera.IsCalibrated() &&
        Preferences().GetLockAtNearestCam()) {
        // Shows during the drag which photo is aligned best with the view, or the view's own shot
        // camera when none is found. The release chooses anew in SnapToBestPhoto, which also takes
        // the pivot into account.
        CsgCamera* best = BestAlignedCamera(camera, SceneShotCameras(camera));
        if (!best) {
            best = view->GetShotCamera();
        }
        if (CdvViewScene_Itf* scene = CdvViewHost::Scene(); scene && best) {
            scene->HighlightCamera(best);
        }
    }
    view->Refresh();
}

// Settles what the view shows after the turn. A locked, calibrated view goes to the best photo or,
// when the preference is off, becomes a free view; one that is not calibrated goes back through
// LockPhoto. A locked view that had no editor snaps too, and an unlocked one is just repainted.
// The editor is dropped at the end, as the next press makes its own.
void CdvCameraTool::EndOrbit(const CztToolEvent& event) {
    Cdv3DView* view = As3D(event);
    if (view == nullptr) {
        return;
    }
    if (view->IsPhotoLocked() && m_pOrbitEditor) {
        if (view->GetCurrentCamera()->IsCalibrated()) {
            if (Preferences().GetLockAtNearestCam()) {
                SnapToBestPhoto(event);
            } else {
                view->SetPhotoLock(false);
                view->Refresh();
            }
        } else {
            view->LockPhoto();
            view->Refresh();
        }
    } else if (view->IsPhotoLocked()) {
        SnapToBestPhoto(event);
    } else {
        view->repaint();
    }
    m_pOrbitEditor.reset();
    RefreshCameraIds();
}

// The family.

int CdvOrbitTool::GetCursor(const CztToolEvent& event) {
    const bool bareMiddle =
        (event.m_nFlags & (CztToolEvent::kButtons | kModifiers)) == CztToolEvent::kMiddleButton;
    return bareMiddle ? 1 : 8;
}

namespace {

// The middle button alone, without modifiers. The drag handlers that test it pan instead of doing
// their own move.
bool IsBareMiddle(const CztToolEvent& event) {
    return (event.m_nFlags & (CztToolEvent::kButtons | kModifiers)) == CztToolEvent::kMiddleButton;
}

// The pivot as a point of 8 pixels.
void DrawPivot(CztView* view) {
    auto* view3d = dynamic_cast<Cdv3DView*>(view);
    if (!view3d) {
        return;
    }
    const V3& pivot = NavigationPivot();
    glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glLineWidth(view3d->GetDrawContext()->GetLineWidth() / 2.0f);
    glPointSize(8.0f);
    glBegin(GL_POINTS);
    glVertex3d(pivot.x, pivot.y, pivot.z);
    glEnd();
    glPopAttrib();
}

} // namespace

void CdvOrbitTool::OnMousePress(const CztToolEvent& event) {
    // The base handler chooses the pivot, which BeginOrbit then gives to the editor, so the order
    // matters.
    CdvCameraTool::OnMousePress(event);
    BeginOrbit(event);
}

void CdvOrbitTool::OnMouseDrag(const CztToolEvent& event) {
    if (IsBareMiddle(event)) {
        CdvCameraTool::OnMouseDrag(event);
        return;
    }
    StopFlyTo();
    // The base drag handler is not run on this path, so the flag is set here; otherwise releasing
    // an Alt drag would count as a click and could start a flight.
    m_bMoved = true;
    OrbitDrag(event);
}

void CdvOrbitTool::OnMouseRelease(const CztToolEvent& event) {
    // The orbit is closed first, as the base handler may start a flight to a clicked camera.
    EndOrbit(event);
    CdvCameraTool::OnMouseRelease(event);
}

void CdvOrbitTool::Draw(CztView* view) { DrawPivot(view); }

// The circle's radius is a quarter of the shorter side, 150 pixels in a view of 800 by 600, and a
// point on the edge is inside. Draw works out the same radius for the ring, and the two must
// agree.
bool CdvFreeOrbitTool::IsInside(const CztToolEvent& event) {
    CztRect rect;
    event.GetViewRect(rect);
    const int width = rect.Width(), height = rect.Height();
    m_dRadius = std::min(width, height) * 0.5 * 0.5;
    // NOLINTNEXTLINE(bugprone-integer-division): whole pixels, as the view lays them out
    const double dx = event.m_nX - width / 2, dy = event.m_nY - height / 2;
    return std::sqrt(dx * dx + dy * dy) <= m_dRadius;
}

int CdvFreeOrbitTool::GetCursor(const CztToolEvent& event) {
    if (IsBareMiddle(event)) {
        return 1;
    }
    if (!m_bOutside) {
        return 8;
    }
    const Cdv3DView* view = CdvViewHost::Current3DView();
    return view && !view->IsPhotoLocked() ? 9 : -1;
}

void CdvFreeOrbitTool::OnMouseHover(const CztToolEvent& event) {
    // With a button down the state is left alone, so cursor and pivot mark do not flip when a drag
    // crosses the circle.
    if ((event.m_nFlags & CztToolEvent::kButtons) == 0) {
        m_bOutside = !IsInside(event);
    }
}

void CdvFreeOrbitTool::OnMousePress(const CztToolEvent& event) {
    CdvCameraTool::OnMousePress(event);
    // Fixed at the press: a drag begun inside keeps orbiting and one begun outside keeps rolling,
    // wherever the cursor goes.
    m_bOrbiting = IsInside(event);
    if (m_bOrbiting) {
        BeginOrbit(event);
    }
}

void CdvFreeOrbitTool::OnMouseDrag(const CztToolEvent& event) {
    if (IsBareMiddle(event)) {
        CdvCameraTool::OnMouseDrag(event);
        return;
    }
    StopFlyTo();
    if (m_bOrbiting) {
        OrbitDrag(event);
        return;
    }
    Cdv3DView* view = As3D(event);
    if (view && !view->IsPhotoLocked()) {
        CztRect rect;
        event.GetViewRect(rect);
        // NOLINTNEXTLINE(bugprone-integer-division): whole pixels, as the view lays them out
        const V2 centre{double(rect.Width() / 2), double(rect.Height() / 2)};
        CsgFreeCamEditor(view->GetCurrentCamera())
            .Roll(RollAngle({double(event.m_nPrevX), double(event.m_nPrevY)},
                            {double(event.m_nX), double(event.m_nY)}, centre));
        view->Refresh();
    }
}

// The base handler is not called, so an Alt click starts no flight from this tool.
void CdvFreeOrbitTool::OnMouseRelease(const CztToolEvent& event) {
    if (m_bOrbiting) {
        EndOrbit(event);
    }
    m_bOrbiting = false;
}

void CdvFreeOrbitTool::Draw(CztView* view) {
    auto* view3d = dynamic_cast<Cdv3DView*>(view);
    if (!view3d) {
        return;
    }
    if (!m_bOutside) {
        // Drawn before the matrices are replaced, because the pivot is in world coordinates and
        // the ring in pixels.
        DrawPivot(view);
    }
    const int width = view3d->width(), height = view3d->height();
    m_dRadius = std::min(width, height) * 0.5 * 0.5;
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(1.0f);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is one pixel, with the origin at the lower left. The depth range 0 to 2 looks down
    // negative z, so the ring at z = -1 lies in its middle.
    glOrtho(0.0, width, 0.0, height, 0.0, 2.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const struct {
        double offset;
        int grey;
    } rings[] = {{-1.0, 30}, {0.0, 250}, {1.0, 0}};
    for (const auto& ring : rings) {
        glColor3ub(static_cast<GLubyte>(ring.grey), static_cast<GLubyte>(ring.grey),
                   static_cast<GLubyte>(ring.grey));
        glBegin(GL_LINE_STRIP);
        // 60 segments of 6 degrees; the point at 360 repeats the first, since a line strip does
        // not close itself.
        for (int degrees = 0; degrees <= 360; degrees += 6) {
            const double a = degrees * std::numbers::pi / 180.0;
            const double r = m_dRadius + ring.offset;
            // NOLINTNEXTLINE(bugprone-integer-division): whole pixels, as the view lays them out
            glVertex3d(width / 2 + r * std::cos(a), height / 2 + r * std::sin(a), -1.0);
        }
        glEnd();
    }
    // glPushAttrib above does not save the matrix mode or the matrices, so both stacks are popped
    // by hand, the modelview first while it is still selected, and the mode is left on modelview.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

void CdvPanTool::OnMouseRelease(const CztToolEvent& event) {
    CdvCameraTool::OnMouseRelease(event);
    if (Cdv3DView* view = As3D(event)) {
        view->repaint();
    }
    RefreshCameraIds();
}

int CdvZoomTool::GetCursor(const CztToolEvent& event) { return IsBareMiddle(event) ? 1 : 20; }

void CdvZoomTool::OnMouseDrag(const CztToolEvent& event) {
    Cdv3DView* view = As3D(event);
    if (view == nullptr) {
        return;
    }
    const V2 size = ViewSize(event);
    if (IsBareMiddle(event)) {
        if (view->IsPhotoLocked()) {
            PanViewPhoto(*view, (event.m_nPrevX - event.m_nX) * 2.0 / size.x,
                         (event.m_nY - event.m_nPrevY) * 2.0 / size.y);
            view->Refresh();
        }
        return;
    }
    StopFlyTo();
    const CsgCamera& camera = *view->GetCurrentCamera();
    // Dragging down widens: 30 pixels in a view 600 high give a = 0.1, and each side moves out by
    // a quarter of that, so the window grows by 5 percent. The zoom limits apply when the view is
    // locked on a real photo.
    ZoomByFrustum(*view->GetCurrentCamera(), (event.m_nY - event.m_nPrevY) * 2.0 / size.y,
                  view->IsPhotoLocked() && camera.GetShotIndex() != -1);
    view->Refresh();
    RefreshId(kFieldOfViewId);
}

void CdvZoomTool::OnMouseWheel(const CztToolEvent& event) {
    Cdv3DView* view = As3D(event);
    if (view == nullptr) {
        return;
    }
    const double step = WheelStep(event.m_nWheelDelta, Preferences().GetInvertZoomWheel());
    if (view->IsPhotoLocked()) {
        ZoomPhotoAtCursor(event, step, *view);
    } else {
        ZoomByFrustum(*view->GetCurrentCamera(), step, false);
    }
    view->Refresh();
    RefreshId(kFieldOfViewId);
}

CdvDollyTool::~CdvDollyTool() = default;

int CdvDollyTool::GetCursor(const CztToolEvent& event) { return IsBareMiddle(event) ? 1 : 5; }

void CdvDollyTool::OnMousePress(const CztToolEvent& event) {
    CdvCameraTool::OnMousePress(event);
    Cdv3DView* view = As3D(event);
    if (IsBareMiddle(event) || view == nullptr) {
        return;
    }
    CsgCamera& camera = *view->GetCurrentCamera();
    // The same 1.5 times the pivot distance as in DollyAlongView, set before the editor stores its
    // start camera. A bare middle press has returned above without an editor, as its drag pans.
    camera.SetTargetDistance(1.5 * V3::Length(Position(camera) - NavigationPivot()));
    m_pDollyEditor = std::make_unique<CsgFreeCamEditor>(&camera);
    m_pDollyEditor->StoreStartCamera();
}

void CdvDollyTool::OnMouseDrag(const CztToolEvent& event) {
    if (IsBareMiddle(event)) {
        CdvCameraTool::OnMouseDrag(event);
        return;
    }
    Cdv3DView* view = As3D(event);
    if (!m_pDollyEditor || view == nullptr) {
        return;
    }
    // Measured from the press point, not from the previous event. The root makes short drags
    // count: a quarter of the view's height gives 0.5 and the full height 1. The sign is put back
    // separately, as the root is taken of the magnitude.
    const double d = (event.m_nPressY - event.m_nY) / ViewSize(event).y;
    const double move = std::sqrt(std::fabs(d));
    m_pDollyEditor->Dolly(d > 0.0 ? -move : (d < 0.0 ? move : 0.0));
    view->Refresh();
}

void CdvDollyTool::OnMouseRelease(const CztToolEvent& event) {
    if (As3D(event) != nullptr) {
        m_pDollyEditor.reset();
    }
    RefreshId(kTargetDepthId);
}

bool CdvRollTool::MatchShortcut(const CztToolEvent& event) {
    CdvCameraTool::UnlockFreeCamera(event);
    return NavigationToolAccepts(
        "CdvRollTool", CdvCameraTool::ViewState(event), event,
        [this](const CztToolEvent& e, int entry) { return MatchesNavigationEntry(m_pShortcuts, e, entry); });
}

void CdvRollTool::OnMouseDrag(const CztToolEvent& event) {
    Cdv3DView* view = As3D(event);
    if (view == nullptr) {
        return;
    }
    StopFlyTo();
    CztRect rect;
    event.GetViewRect(rect);
    // NOLINTNEXTLINE(bugprone-integer-division): whole pixels, as the view lays them out
    const V2 centre{double(rect.Width() / 2), double(rect.Height() / 2)};
    const double angle = RollAngle({double(event.m_nPrevX), double(event.m_nPrevY)},
                                   {double(event.m_nX), double(event.m_nY)}, centre);
    if (angle != 0.0) {
        CsgFreeCamEditor(view->GetCurrentCamera()).Roll(angle);
    }
    view->Refresh();
}

void CdvRollTool::OnMouseRelease(const CztToolEvent& /*event*/) { CdvCameraTool::RefreshCameraIds(); }

// The snap orbit tool.

void CdvSnapOrbitTool::OnMousePress(const CztToolEvent& /*event*/) {}

void CdvSnapOrbitTool::OnMouseDrag(const CztToolEvent& event) {
    Cdv3DView* view = As3D(event);
    if (view == nullptr || view->IsPhotoLocked()) {
        return;
    }
    const V2 size = ViewSize(event);
    CsgFreeCamEditor editor(view->GetCurrentCamera());
    // A new editor for this event starts from the camera as it is now, so the angles are those
    // since the previous event. OrbitDrag differs: it keeps one editor and can count from the
    // press.
    editor.StoreStartCamera();
    constexpr double kTurn = 2.0 * std::numbers::pi;
    editor.OrbitBy((event.m_nX - event.m_nPrevX) / size.x * kTurn,
                   (event.m_nY - event.m_nPrevY) / size.y * kTurn);
    view->Refresh();
}

void CdvSnapOrbitTool::OnMouseRelease(const CztToolEvent& event) { StepPhoto(event); }

void CdvSnapOrbitTool::OnMouseWheel(const CztToolEvent& event) {
    Cdv3DView* view = As3D(event);
    if (view == nullptr) {
        return;
    }
    if (view->IsPhotoLocked()) {
        // StepPhoto holds the flag while it runs, so wheel events that arrive meanwhile are
        // dropped rather than started inside it.
        if (!m_bBusy) {
            m_bForward = event.m_nWheelDelta >= 0;
            StepPhoto(event);
        }
        return;
    }
    // One factor per wheel event: applied once per calibrated camera it would grow with the project.
    if (CdvViewScene_Itf* scene = CdvViewHost::Scene()) {
        // A notch of 120 makes the factor 1.024, and one the other way 0.976.
        scene->SetCameraDisplaySize(scene->GetCameraDisplaySize() * (1.0 + event.m_nWheelDelta / 5000.0));
    }
    view->Refresh();
}

void CdvSnapOrbitTool::OnKeyPress(const CztToolEvent& event) {
    const bool ctrl = (event.m_nFlags & CztToolEvent::kControl) != 0;
    // Control with Left or Right steps through the photos, and the first press shares the path of
    // the repeats. Control with Up or Down goes on to the jumps along an axis below.
    if (ctrl && (event.IsKey(CdvToolController::kKeyRight) || event.IsKey(CdvToolController::kKeyLeft))) {
        OnKeyRepeat(event);
        return;
    }
    Cdv3DView* view = As3D(event);
    if (view == nullptr) {
        return;
    }
    const struct {
        int key;
        int axis;
    } keys[] = {{CdvToolController::kKeyRight, kAxisRight},
                {CdvToolController::kKeyLeft, kAxisLeft},
                {CdvToolController::kKeyUp, kAxisForward},
                {CdvToolController::kKeyDown, kAxisBackward}};
    for (const auto& key : keys) {
        if (!event.IsKey(key.key)) {
            continue;
        }
        const CsgCamera reference(*view->GetCurrentCamera());
        if (CsgCamera* found = NextCameraAlongAxis(reference, key.axis, SceneShotCameras(reference))) {
            view->LookThroughShot(found);
            view->Refresh();
        }
    }
}

void CdvSnapOrbitTool::OnKeyRepeat(const CztToolEvent& event) {
    if (!(event.m_nFlags & CztToolEvent::kControl)) {
        return;
    }
    if (event.IsKey(CdvToolController::kKeyRight)) {
        m_bForward = true;
        StepPhoto(event);
    } else if (event.IsKey(CdvToolController::kKeyLeft)) {
        m_bForward = false;
        StepPhoto(event);
    }
}

void CdvSnapOrbitTool::NextPhoto(const CztToolEvent& event) {
    m_bForward = true;
    if (const Cdv3DView* view = As3D(event); view && view->IsPhotoLocked()) {
        StepPhoto(event);
    }
}

void CdvSnapOrbitTool::PreviousPhoto(const CztToolEvent& event) {
    m_bForward = false;
    if (const Cdv3DView* view = As3D(event); view && view->IsPhotoLocked()) {
        StepPhoto(event);
    }
}

// Walks through the photos in the scene's order, round the end, to the next one that qualifies:
// calibrated in workflow steps 5 and 6, and showing the selected point if there is one. When none
// does, the walk ends at the photo it began with. Every way out must clear m_bBusy, or the wheel
// would take no more steps.
void CdvSnapOrbitTool::StepPhoto(const CztToolEvent& event) {
    m_bBusy = true;
    Cdv3DView* view = As3D(event);
    CdvViewScene_Itf* scene = CdvViewHost::Scene();
    if (!view || !scene || !view->IsPhotoLocked()) {
        m_bBusy = false;
        return;
    }
    CztCollection<CsgCamera*> all;
    scene->CollectCameras(all);
    std::vector<CsgCamera*> photos;
    std::size_t current = 0;
    const std::int32_t own = view->GetCurrentCamera()->GetShotIndex();
    for (CsgCamera* camera : all) {
        if (camera && camera->GetShotIndex() != -1) {
            if (camera->GetShotIndex() == own) {
                current = photos.size();
            }
            photos.push_back(camera);
        }
    }
    if (photos.empty()) {
        m_bBusy = false;
        return;
    }
    const int mode = WorkflowStep();
    const bool calibratedOnly = mode == 5 || mode == 6;
    CdvTool* previous = PreviousTool();
    V3 selected;
    const bool keepSelected = SelectedPoint(previous, selected);
    const std::size_t n = photos.size();
    std::size_t index = current;
    do {
        // The index is unsigned, so n is added before 1 is taken off: with 5 photos, one back from
        // 0 is (0 + 5 - 1) % 5 = 4.
        index = m_bForward ? (index + 1) % n : (index + n - 1) % n;
        const CsgCamera* candidate = photos[index];
        if (calibratedOnly && !candidate->IsCalibrated()) {
            // In a do loop continue goes to the condition, so the check for the full round still
            // ends the search.
            continue;
        }
        if (keepSelected && !IsPointInShotImage(candidate, selected, 1.0, LookUpShotImage)) {
            continue;
        }
        break;
    } while (index != current);
    CsgCamera& chosen = *photos[index];
    // Set before the switch, while the view still has the camera whose zoom is to be kept.
    KeepZoom(chosen, *view->GetCurrentCamera());
    view->LookThroughShot(&chosen);
    V3 point;
    // The snapped point is preferred to the selected one. The image is tested again below because
    // a full round may have ended on a photo that does not show the point. keepSelected implies a
    // main tool, so previous is not null here.
    if (keepSelected && previous->SnappedPoint(point)) {
        CentreViewOnPoint(*view, point);
    } else if (keepSelected && IsPointInShotImage(&chosen, selected, 1.0, LookUpShotImage)) {
        CentreWindowOn(*view->GetCurrentCamera(), selected);
    }
    view->Refresh();
    m_bBusy = false;
}

// Goes to the nearest photo in one direction: code 0 is right, 1 left, 2 ahead and 3 back, and
// other values are clamped to these. Ahead is towards the camera's target point, and right is the
// cross product of that direction with the camera's Y axis.
void CdvSnapOrbitTool::JumpAlongAxis(const CztToolEvent& event, int code, bool keepPoint) {
    m_bBusy = true;
    Cdv3DView* view = As3D(event);
    if (!view || !view->IsPhotoLocked()) {
        m_bBusy = false;
        return;
    }
    const CsgCamera& reference = *view->GetCurrentCamera();
    const V3 origin = Position(reference);
    V3 c = reference.GetTargetPoint() - origin;
    V3::Normalize(c);
    V3 right = V3::Cross(c, reference.LocalToWorldVector({0.0, 1.0, 0.0}));
    V3::Normalize(right);
    const V3 axes[] = {right, -right, c, -c};
    const V3 axis = axes[std::clamp(code, 0, 3)];
    CsgCamera* best = nullptr;
    double bestJ = 99999999.0;
    for (CsgCamera* candidate : SceneShotCameras(reference).cameras) {
        // Cameras looking against the present direction are passed over, so the jump does not turn
        // the user round.
        if (V3::Dot(candidate->LocalToWorldVector({0.0, 0.0, -1.0}), c) < 0.0) {
            continue;
        }
        // The distance along the axis alone, whatever the offset sideways. With candidates at -2,
        // 3 and 5 the one at 3 wins; a camera at the same place is at 0 and drops out.
        const double j = V3::Dot(Position(*candidate) - origin, axis);
        if (j > 0.0 && j < bestJ) {
            best = candidate;
            bestJ = j;
        }
    }
    if (best) {
        // The whole window is copied, its shift included, unlike KeepZoom, which centres it.
        // reference is the view's live camera, so this must come before the switch.
        best->SetFrustum(reference.GetLeft(), reference.GetRight(), reference.GetBottom(), reference.GetTop(),
                         best->GetNear(), best->GetFar());
        view->LookThroughShot(best);
        V3 point;
        CdvTool* previous = PreviousTool();
        if (keepPoint && previous && previous->SnappedPoint(point)) {
            CentreViewOnPoint(*view, point);
        }
        view->SyncWithShotCamera(true);
        view->Refresh();
    }
    m_bBusy = false;
}

// Shared operations.

bool LookUpShotImage(const CsgCamera& camera, CdvShotImage& image) {
    const CdvViewHost* host = CdvViewHost::Instance();
    CztKernel* kernel = host ? host->GetMainKernel() : nullptr;
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    CztShot* shot = database ? CsgCamera::GetShot(camera, *database) : nullptr;
    if (shot == nullptr) {
        // Without a document the camera's own photo size stands in, as a planar photo.
        if (camera.GetImageWidth() <= 0 || database != nullptr) {
            return false;
        }
        image = {kPlanarShot, camera.GetImageWidth(), camera.GetImageHeight()};
        return true;
    }
    image = {shot->GetKind(), shot->GetImageWidth(), shot->GetImageHeight()};
    return true;
}

CdvShotCameras SceneShotCameras(const CsgCamera& reference) {
    CztCollection<CsgCamera*> cameras;
    if (CdvViewScene_Itf* scene = CdvViewHost::Scene()) {
        scene->CollectCameras(cameras);
    }
    return CollectShotCameras(cameras, reference);
}

// Gives the target the window it will be seen with in the event's view: around the selected point
// at the present zoom if the photo shows it, otherwise reset.
void FrameTargetShot(const CztToolEvent& event, CsgCamera& target) {
    const Cdv3DView* view = As3D(event);
    if (view == nullptr) {
        return;
    }
    V3 point;
    const CdvViewHost* host = CdvViewHost::Instance();
    const CztToolController* controller = host ? host->GetToolController() : nullptr;
    const auto* previous = controller ? dynamic_cast<const CdvTool*>(controller->GetMainTool()) : nullptr;
    CsgShotCamEditor editor(&target);
    editor.SetAspect(view->AspectRatio());
    if (SelectedPoint(previous, point) &&
        IsPointInShotImage(&target, point, kSelectionMargin, LookUpShotImage)) {
        // KeepZoom centres the window, so it must come before the shift to the point, which it
        // would undo.
        KeepZoom(target, *view->GetCurrentCamera());
        CentreWindowOn(target, point);
    } else {
        editor.ResetImageWindow();
    }
}

void SwitchViewToShot(Cdv3DView& view, CsgCamera& target, bool keepFrustum) {
    if (keepFrustum) {
        double frustum[6];
        view.GetCurrentCamera()->GetFrustum(frustum[0], frustum[1], frustum[2], frustum[3], frustum[4],
                                            frustum[5]);
        target.SetFrustum(frustum[0], frustum[1], frustum[2], frustum[3], frustum[4], frustum[5]);
    }
    V3 point;
    const CdvViewHost* host = CdvViewHost::Instance();
    const CztToolController* controller = host ? host->GetToolController() : nullptr;
    const auto* previous = controller ? dynamic_cast<const CdvTool*>(controller->GetMainTool()) : nullptr;
    const bool showsPoint = SelectedPoint(previous, point) &&
                            IsPointInShotImage(&target, point, kSelectionMargin, LookUpShotImage);
    view.LookThroughShot(&target);
    // CentreViewOnPoint takes the photo branch for a locked view, so the lock is set first;
    // otherwise it would turn the camera to look at the point.
    view.SetPhotoLock(true);
    if (showsPoint) {
        CentreViewOnPoint(view, point);
        view.Refresh();
    } else {
        view.FitShot();
    }
}

// Dolly and pan of a free camera are not accepted on a photo, so a current one gives way to its
// counterpart for the photo window. Other tools stay.
void SwitchToolsToPhotoView() {
    const CdvViewHost* host = CdvViewHost::Instance();
    auto* controller = host ? dynamic_cast<CdvToolController*>(host->GetToolController()) : nullptr;
    if (controller == nullptr) {
        return;
    }
    const CztTool* current = controller->GetCurrentTool();
    if (dynamic_cast<const CdvDollyTool*>(current) != nullptr) {
        controller->StartNavigationTool("CdvZoomTool");
    } else if (dynamic_cast<const CdvPanTool*>(current) != nullptr) {
        controller->StartNavigationTool("Cdv2DpanTool");
    }
}

// An unlocked camera is turned to look at the point. In a flat photo the window shifts instead; in
// another kind, or when the image cannot be looked up, the view is aimed.
void CentreViewOnPoint(Cdv3DView& view, const CztVect3<double>& point) {
    CsgCamera& camera = *view.GetCurrentCamera();
    if (!view.IsPhotoLocked()) {
        CsgFreeCamEditor(&camera).LookAt(point, {0.0, 0.0, 0.0});
        return;
    }
    CdvShotImage image;
    if (LookUpShotImage(camera, image) && image.kind == kPlanarShot) {
        CentreWindowOn(camera, point);
    } else {
        view.AimAtPoint(point.x, point.y, point.z);
    }
}

// Switches the current 3D view to the photo that suits its camera and the pivot best; without a
// match the view is locked through LockPhoto. A camera that is not calibrated is left alone.
void SnapToBestPhoto(const CztToolEvent& event) {
    Cdv3DView* view = CdvViewHost::Current3DView();
    if (view == nullptr) {
        return;
    }
    const CsgCamera reference(*view->GetCurrentCamera());
    if (!reference.IsCalibrated()) {
        return;
    }
    CsgCamera* best =
        BestPhotoForPivot(reference, SceneShotCameras(reference), NavigationPivot(), LookUpShotImage);
    if (best == nullptr) {
        view->LockPhoto();
    } else {
        FrameTargetShot(event, *best);
        double frustum[6];
        // The window framed above is set aside before the switch and put on the view's camera
        // after it, so it holds whatever window the switch leaves.
        best->GetFrustum(frustum[0], frustum[1], frustum[2], frustum[3], frustum[4], frustum[5]);
        view->LookThroughShot(best);
        view->GetCurrentCamera()->SetFrustum(frustum[0], frustum[1], frustum[2], frustum[3], frustum[4],
                                             frustum[5]);
        view->SetPhotoLock(true);
    }
    view->Refresh();
}

// direction indexes kAxes and must be 0 to 3: left, right, forward, backward. A locked view jumps
// to the next photo that way. A free camera turns for 0 and 1 and steps along its view for 2 and
// 3, and does nothing with Shift or Control held.
void JumpToNeighbourPhoto(Cdv3DView& view, int direction, int flags) {
    CsgCamera& camera = *view.GetCurrentCamera();
    if (view.IsPhotoLocked()) {
        static const int kAxes[] = {kAxisLeft, kAxisRight, kAxisForward, kAxisBackward};
        const CsgCamera reference(camera);
        if (CsgCamera* found =
                NextCameraAlongAxis(reference, kAxes[direction], SceneShotCameras(reference))) {
            view.LookThroughShot(found);
            view.Refresh();
        }
        return;
    }
    if (flags & (CztToolEvent::kShift | CztToolEvent::kControl)) {
        return;
    }
    if (direction >= 2) {
        CsgBoundingBox box;
        if (CdvViewScene_Itf* scene = CdvViewHost::Scene();
            scene && scene->PickVertex(box) && box.GetSize().x > 0.0) {
            NavigationPivot() = box.GetCentre();
        }
        StepAlongView(camera, NavigationPivot(), direction == 2);
    } else {
        TurnAboutUp(camera, direction == 0);
    }
    view.Refresh();
}

void RegisterCameraTools(CdvToolController& controller, CztShortcutManager* shortcuts) {
    auto add = [&](CztTool* tool, const char* type, std::initializer_list<int> entries) {
        controller.AddNavigationTool(tool, type);
        if (shortcuts == nullptr) {
            return;
        }
        for (int entry : entries) {
            tool->AddShortcut(entry, shortcuts->DescriptionOf(entry));
            shortcuts->AddToolRegistration(entry, tool);
        }
    };
    add(new CdvOrbitTool(shortcuts), "CdvOrbitTool", {kOrbitEntry, kRotateWithWheelEntry});
    add(new CdvFreeOrbitTool(shortcuts), "CdvFreeOrbitTool", {});
    // kPanEntry and kDollyEntry are each registered for two tools; the lock state in
    // NavigationToolAccepts decides which of the two takes the event.
    add(new CdvPanTool(shortcuts), "CdvPanTool", {kPanEntry});
    add(new Cdv2DpanTool(shortcuts), "Cdv2DpanTool", {kPanEntry});
    add(new CdvZoomTool(shortcuts), "CdvZoomTool", {kZoomEntry, kDollyEntry});
    add(new CdvDollyTool(shortcuts), "CdvDollyTool", {kDollyEntry});
    add(new CdvRollTool(shortcuts), "CdvRollTool", {kRollEntry});
    add(new CdvSnapOrbitTool(shortcuts), "CdvSnapOrbitTool", {});
    controller.AddTool(new CdvEmptyTool, "CdvEmptyTool");
}
