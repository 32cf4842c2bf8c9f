/*
 * Gives the modelling tools their common snapping behaviour: keys, a pop-up menu and drawing steer
 * the locks held in m_SnapEvent. A tool is asked through MatchShortcut whether it wants an event,
 * and its handlers then work from the point last snapped. Releasing the mouse merely closes the
 * menu: hovering picks an item, the repaint that follows runs Draw, and Draw hands the tool to the
 * menu so that the choice takes effect. Effects on the views go out through one set of callbacks
 * shared by the tools. The last function stands apart and turns a rotation matrix into angles.
 */
#include "ui/mainwindow/tools/dvTool.h"

#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/tools/ztToolEvent.h"

#include <QGuiApplication>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

using V3 = CztVect3<double>;

// Answers that nothing is there: locks that need a picked element's geometry take none.
class NoSnapView : public CdvSnapView_Itf {
public:
    int GetSnappingTolerance() const override { return 0; }
    void SetSnappingTolerance(int) override {}
    CztVect2<std::int32_t> WorldToPixel(const V3&) const override { return {0, 0}; }
    bool CursorRay(const CztVect2<std::int32_t>&, V3&, V3&) const override { return false; }
    V3 GetCameraPosition() const override { return {}; }
    V3 GetCameraDirection() const override { return {0.0, 0.0, -1.0}; }
    bool Pick(const CztVect2<std::int32_t>&, unsigned, CsgTransformed*,
              const std::set<const CsgTransformed*>&, CdvSnapElement&) override {
        return false;
    }
    bool IsMesh(const CsgTransformed*) const override { return false; }
    bool GetEdge(const CsgTransformed*, int, V3&, V3&) const override { return false; }
    bool GetFace(const CsgTransformed*, int, V3&, V3&) const override { return false; }
    V3 LocalToWorldVector(const CsgTransformed*, const V3& v) const override { return v; }
    bool GetWorldScale(double&) const override { return false; }
};

// Stands in wherever m_pSnapView is null, so the locking calls can take a reference without a test
// of their own. It has no state, so one constant instance serves every tool.
const NoSnapView g_noView;

// Built on first use, so it exists whenever SetViewActions runs, even during static
// initialisation. Until then its functions are empty, and calling an empty std::function throws,
// hence the test before each call.
CdvTool::ViewActions& Actions() {
    static CdvTool::ViewActions actions;
    return actions;
}

constexpr int kModifiers = CztToolEvent::kControl | CztToolEvent::kShift | CztToolEvent::kAlt;

} // namespace

void CdvTool::SetViewActions(ViewActions actions) { Actions() = std::move(actions); }

CdvTool::CdvTool() {
    int id = 1;
    for (const int key :
         {kKeyTab, kKeyBackspace, kKeyDelete, kKeyReturn, kKeyEscape, kKeySpace, kKeyShift, kKeyQ})
        AddShortcut(id++, CztEventDescription(key, 0, false));
    // The loop used ids 1 to 8 for the keys, so the left button gets 9.
    AddShortcut(id, CztEventDescription(ZtShortcutButtons{CztToolEvent::kLeftButton}, 0));
}

bool CdvTool::MatchShortcut(const CztToolEvent& event) {
    if (event.m_nFlags & CztToolEvent::kAlt)
        return false;
    // Refusing Escape here is what lets the controller end a temporary tool or return to the
    // default tool. With a lock or the menu open, the tool keeps the key for itself.
    if (event.IsKey(kKeyEscape) && !m_SnapEvent.HasConstraint() && !IsSnappingMenuOpen())
        return false;
    return CztTool::MatchShortcut(event);
}

void CdvTool::OnMouseRelease(const CztToolEvent& /*event*/) { CloseSnappingMenu(); }

void CdvTool::OnMouseHover(const CztToolEvent& event) {
    if (!IsSnappingMenuOpen())
        return;
    auto* view = dynamic_cast<Cdv3DView*>(event.m_pView);
    CsgDrawContext* context = view ? view->GetDrawContext() : nullptr;
    if (!context)
        return;
    // The menu picks through GL selection in the view's own context.
    view->makeCurrent();
    // The callback only asks for a repaint; the picked item is applied later, in Draw.
    m_SnappingMenu.PickAt(*context, {event.m_nX, event.m_nY}, [view] { view->update(); });
}

// The menu is opened a quarter of its size below the wanted centre: if kSize were 200, a centre at
// (300, 400) would open it at (300, 350).
void CdvTool::OpenSnappingMenu(const CztVect2<std::int32_t>& centre) {
    m_SnappingMenu.Open(centre.x, centre.y - CdvSnappingMenu::kSize / 4);
}

// Only the current snapping is reset. m_PreviousSnapEvent survives, so CurrentPoint can still fall
// back on the last placed point after a restart of the tool.
void CdvTool::Deactivate() {
    m_SnapEvent.Reset();
    CloseSnappingMenu();
    // Subclasses set a cursor of their own while they work.
    if (qGuiApp)
        QGuiApplication::restoreOverrideCursor();
}

// Both matrix stacks are pushed before the camera's matrices are loaded and popped at the end, so
// whatever is drawn next finds its own matrices. The early return comes before the first push,
// which keeps the stacks balanced.
void CdvTool::Draw(CztView* view) {
    auto* view3d = dynamic_cast<Cdv3DView*>(view);
    CsgDrawContext* context = view3d ? view3d->GetDrawContext() : nullptr;
    if (!context || !context->GetCamera())
        return;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    context->GetCamera()->LoadGLMatrices();
    // The menu goes before the feedback because ApplyTo can change the locks through the tool; the
    // feedback then shows the new lock in the same frame.
    if (IsSnappingMenuOpen()) {
        m_SnappingMenu.SetupOrtho(*context);
        m_SnappingMenu.ApplyTo(*this);
    }
    m_SnapEvent.DrawFeedback(*context, 60);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void CdvTool::Reset() {
    Deactivate();
    Activate();
}

// The point is written even when the answer is false. CentreOnPoint relies on this: it ignores the
// answer and centres on whatever was snapped last.
bool CdvTool::SnappedPoint(V3& point) const {
    point = m_SnapEvent.GetSnappedPoint();
    return m_SnapEvent.HasConstraint() || m_SnapEvent.IsOriginHit();
}

V3 CdvTool::SnappedPointAt(const CztVect2<std::int32_t>& window, CdvSnapView_Itf& view) const {
    CdvSnapEvent snap = m_SnapEvent;
    snap.SetTooltipOption(false);
    V3 hit;
    (void)snap.ComputeSnap(window, view, hit, nullptr, nullptr, nullptr);
    return snap.GetSnappedPoint();
}

V3 CdvTool::CurrentPoint() const {
    const auto& origins = m_SnapEvent.GetGuideOrigins();
    return origins.empty() ? m_PreviousSnapEvent.GetSnappedPoint() : origins.front();
}

void CdvTool::LockOnPickAt(const V3& point) {
    m_SnapEvent.LockOnPickAt(m_pSnapView ? *m_pSnapView : g_noView, true, point);
}

void CdvTool::OnKeyPress(const CztToolEvent& event) {
    const CdvSnapView_Itf& view = m_pSnapView ? *m_pSnapView : g_noView;
    // Taken before any branch touches the locks, so that a cleared or cycled lock is still placed
    // at the point the user saw.
    const V3 snapped = m_SnapEvent.GetSnappedPoint();
    const int modifiers = event.m_nFlags & kModifiers;
    const ViewActions& actions = Actions();
    const auto matches = [&](int entry) {
        return actions.matchesShortcut && actions.matchesShortcut(event, entry);
    };
    // The shortcut table is asked before the fixed keys, so a key bound there to one of these two
    // entries loses its fixed meaning in this chain.
    if (matches(kQuickZoomEntry)) {
        V3 point;
        const bool found = PointForEvent(point);
        if (actions.quickZoom)
            actions.quickZoom(point, found);
    } else if (matches(kCameraPathEntry)) {
        if (actions.toggleCameraPath)
            actions.toggleCameraPath();
    } else if (event.IsKey(kKeyC)) {
        CentreOnPoint();
    } else if (event.IsKey(kKeyReturn)) {
        Validate();
    } else if (event.IsKey(kKeyQ) && modifiers == 0) {
        if (auto* view = dynamic_cast<Cdv3DView*>(event.m_pView))
            OpenSnappingMenu(view->GetDrawContext()->ToWindowPoint({event.m_nX, event.m_nY}));
    } else if (event.IsKey(kKeyEscape)) {
        // One press undoes one thing: an open menu closes first and the lock stays, and a second
        // press clears the lock.
        if (IsSnappingMenuOpen())
            CloseSnappingMenu();
        else if (m_SnapEvent.HasConstraint())
            m_SnapEvent.ClearLocks();
    } else if (event.IsKey(kKeyTab) && (modifiers & CztToolEvent::kControl)) {
        if (m_SnapEvent.HasConstraint() || m_SnapEvent.HasAxisCandidates())
            m_SnapEvent.CyclePlaneConstraint(view, true, snapped);
    } else if (event.IsKey(kKeyTab)) {
        m_SnapEvent.CycleAxisConstraint(snapped);
    }

    // Shift pressed by itself: the first press on a new pick locks on it, and later presses cycle
    // the plane while the pick is not new.
    if (event.IsKey(kKeyShift) && !(modifiers & (CztToolEvent::kControl | CztToolEvent::kAlt))) {
        if (!m_SnapEvent.IsNewPick()) {
            m_SnapEvent.CyclePlaneConstraint(view, true, snapped);
        } else {
            m_SnapEvent.ClearLocks();
            LockOnPickAt(snapped);
        }
        // Without this return, the block below would run for the Shift key too, as its flag may
        // already be set, and would clear the lock just made.
        return;
    }
    if (modifiers & CztToolEvent::kShift) {
        m_SnapEvent.ClearLocks();
        m_SnapEvent.LockOnPick(view, true);
    }
}

void CdvTool::CentreOnPoint() {
    V3 point;
    SnappedPoint(point);
    const ViewActions& actions = Actions();
    const std::int64_t now = actions.clock ? actions.clock() : 0;
    const std::int64_t since = now - m_nLastCentrePress;
    // With presses at 1000 and 1300 ms, the second centres the other views and the time goes back
    // to -1, so a third at 1500 starts a new pair. At 1000 and 1600 both centre the current view.
    // Without a clock the difference stays 0, and each press centres the current view.
    if (m_nLastCentrePress >= 0 && since > 0 && since < 500) {
        if (actions.centreOtherViews)
            actions.centreOtherViews(point);
        m_nLastCentrePress = -1;
        return;
    }
    m_nLastCentrePress = now;
    if (actions.centreCurrentView)
        actions.centreCurrentView(point);
}

void CdvTool::ApplySnapSettings(const CztToolEvent& event, const CdvkToolProperties* properties) {
    // Ctrl suspends snapping without touching the stored properties: the next call without it
    // loads them again, which brings back the mode and the distance step.
    if (event.m_nFlags & CztToolEvent::kControl) {
        m_SnapEvent.SetSnapMode(0);
        m_SnapEvent.SetDistanceStep(false, m_SnapEvent.GetDistanceStep());
        m_SnapEvent.ClearGuideLines();
        return;
    }
    m_SnapEvent.LoadSnapSettings(properties, m_pSnapView ? *m_pSnapView : g_noView);
    m_SnapEvent.SetActive(true);
}

void CdvTool::ApplyMenuEntry(int code) {
    const CdvSnapView_Itf& view = m_pSnapView ? *m_pSnapView : g_noView;
    const V3 snapped = m_SnapEvent.GetSnappedPoint();
    static const V3 axes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    switch (code) {
    case 1:
        m_SnapEvent.ClearLocks();
        LockOnPickAt(m_PreviousSnapEvent.GetSnappedPoint());
        break;
    case 2:
        m_SnapEvent.ClearLocks();
        LockOnPickAt(CurrentPoint());
        break;
    case 3:
        if (m_SnapEvent.HasConstraint() || m_SnapEvent.HasAxisCandidates())
            m_SnapEvent.CyclePlaneConstraint(view, true, snapped);
        break;
    case 4:
    case 5:
    case 6:
        m_SnapEvent.ClearLocks();
        m_SnapEvent.SetGuideOrigin(snapped);
        // Codes 4, 5 and 6 give axes 0, 1 and 2, that is X, Y and Z. CurrentPoint is asked after
        // the guide origin is set, since the base version reads the first guide origin.
        m_SnapEvent.LockOnLine(CurrentPoint(), axes[code - 4]);
        break;
    case 7:
    case 8:
    case 9: {
        // The XY, XZ and YZ planes.
        m_SnapEvent.ClearLocks();
        const V3 point = CurrentPoint();
        m_SnapEvent.SetGuideOrigin(point);
        // The index runs backwards because a plane is given by its normal: code 7 takes axes[2],
        // so Z for XY, code 8 takes Y for XZ and code 9 takes X for YZ.
        m_SnapEvent.LockOnPlane(view, point, axes[9 - code]);
        break;
    }
    case -1:
        m_SnapEvent.ClearLocks();
        break;
    default:
        break;
    }
}

std::string CdvTool::StatusText() const {
    const V3 p = m_SnapEvent.GetSnappedPoint();
    char position[128];
    std::snprintf(position, sizeof position, "%6.g \t %6.g \t %6.g", p.x, p.y, p.z);
    std::string text = std::string(" [Pos : ") + position + "] ";
    if (m_SnapEvent.HasConstraint())
        text += m_SnapEvent.HasPlaneConstraint() ? "- [Locked On Plane] " : "- [Locked On Line] ";
    else if (m_SnapEvent.HasAxisCandidates())
        text += "- [Axis Activated] ";
    const int kind = m_SnapEvent.GetPickedElement().kind;
    if (kind != 0) {
        const char* name = kind == CdvSnapElement::kVertex    ? "vertex"
                           : kind == CdvSnapElement::kEdge    ? "edge"
                           : kind == CdvSnapElement::kFace    ? "face"
                           : kind == CdvSnapElement::kLocator ? "locator"
                                                              : "space";
        text += std::string("- [Element : ") + name + "] ";
    }
    return text;
}

// The angles belong to the product Rz * Ry * Rx. A quarter turn about Z has r[1][0] = 1 and
// r[0][0] = 0, so z is atan2(1, 0), half of pi, and x and y are 0.
CztVect3<double> MatrixToAngles(const double r[3][3]) {
    constexpr double pi = std::numbers::pi;
    constexpr double limit = 3.141592653489793;
    const double s = std::sqrt(r[0][0] * r[0][0] + r[1][0] * r[1][0]);
    // s is the absolute cosine of the Y angle. Near zero, X and Z turn about the same axis and
    // cannot be told apart, so Z is set to 0 and X takes the whole turn. The negated test also
    // catches a NaN.
    if (!(s > 1e-10))
        return {std::atan2(-r[1][2], r[1][1]), std::atan2(-r[2][0], s), 0.0};
    const V3 first{std::atan2(r[2][1], r[2][2]), std::atan2(-r[2][0], s), std::atan2(r[1][0], r[0][0])};
    const auto flip = [&](double a) {
        return a <= limit ? a + pi : a - pi;
    };
    const V3 second{flip(first.x), first.y < -limit ? -pi - first.y : pi - first.y, flip(first.z)};
    const auto size = [](const V3& a) {
        return std::abs(a.x) + std::abs(a.y) + std::abs(a.z);
    };
    return size(second) < size(first) ? second : first;
}
