/*
 * Builds a world space from locators with seven draggable handles: an origin, plus a tip and a
 * base for each letter. A press picks a handle, drag events move its drawn position and note a
 * drop candidate, and the release stores the candidate's id in the world space or removes the old
 * one. Once the ids differ from the last validated set and give two usable axes, the host
 * validates them. Dragging, committing and layout share the roles, which say what tip and base
 * belong to axis 1 and axis 2. The handlers do nothing with handles until Activate has fetched the
 * world space.
 */
#include "modelling/dvSnapWSTool.h"

#include "modelling/dvWorkingPlaneTool.h"
#include "numerics/ztQuaternion.h"
#include "scenegraph/oglPort.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgTransformed.h"
#include "scenegraph/sgWorldSpace.h"
#include "ui/mainwindow/dvToolView.h"
#include "ui/tools/ztToolEvent.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

using V3 = CztVect3<double>;

// Compared with squared lengths, so vectors shorter than 1e-5 count as zero. Applied to a cross
// product it also rejects parallel axes.
constexpr double kTiny = 1e-10;
// Axis length on screen; PixelSizeAt turns it into scene units at the origin handle, so the gizmo
// keeps its size while the view zooms.
constexpr double kGizmoPixels = 70.0;

double SquaredLength(const V3& v) { return V3::Dot(v, v); }

V3 Normalised(V3 v) {
    if (SquaredLength(v) > 0.0) {
        V3::Normalize(v);
    }
    return v;
}

V3 UnitAxis(int letter) {
    return {letter == 1 ? 1.0 : 0.0, letter == 2 ? 1.0 : 0.0, letter == 3 ? 1.0 : 0.0};
}

// Tips are handles 1 to 3 and bases 4 to 6. A tip's index is thus its letter and a base's is its
// letter plus 3: handle 5 is the base of Y.
bool IsTip(int handle) { return handle >= CdvSnapWSTool::kTipX && handle < CdvSnapWSTool::kBaseX; }
bool IsBase(int handle) { return handle >= CdvSnapWSTool::kBaseX && handle < CdvSnapWSTool::kBaseX + 3; }
// 1 X, 2 Y, 3 Z.
int LetterOf(int handle) { return IsTip(handle) ? handle : handle - 3; }

} // namespace

// The handles are placed before ResetHandles runs, because it copies the origin handle into both
// base records.
CdvSnapWSTool::CdvSnapWSTool(CdvWorldSpaceHost_Itf& host) : m_host(host) {
    SetKind(kKind);
    SetOption4(true);
    SetOption2(true);
    SetNeedsCalibratedCamera(false);
    m_SnapEvent.SetSnapMode(CdvSnapEvent::kSnapLocators);
    m_handles = {V3{0, 0, 0},    V3{1, 0, 0},    V3{0, 1, 0},   V3{0, 0, 1},
                 V3{0.25, 0, 0}, V3{0, 0.25, 0}, V3{0, 0, 0.25}};
    ResetHandles();
}

// Forgets roles, hover, drag and world space but leaves the handle positions alone. Activate
// therefore has to fetch the world space after this call, not before.
void CdvSnapWSTool::ResetHandles() {
    m_nFirstTip = kNone;
    m_nSecondTip = kNone;
    m_nFirstBase = kNone;
    m_nSecondBase = kNone;
    m_baseRecord1 = m_handles[kOrigin];
    m_baseRecord2 = m_handles[kOrigin];
    m_nHovered = kNone;
    m_nDragged = kNone;
    m_pWorldSpace = nullptr;
    m_bDropUsable = false;
    m_nDropId = -1;
}

CdvSnapWSTool::Ids CdvSnapWSTool::TakeIds() const {
    if (!m_pWorldSpace) {
        Ids none;
        none.fill(-1);
        return none;
    }
    const CsgWorldSpace::Axis& a = m_pWorldSpace->GetFirstAxis();
    const CsgWorldSpace::Axis& b = m_pWorldSpace->GetSecondAxis();
    return {m_pWorldSpace->GetOrigin(),
            m_pWorldSpace->GetFirstAxisCode(),
            m_pWorldSpace->GetSecondAxisCode(),
            a.to,
            a.from,
            a.third,
            b.to,
            b.from,
            b.third};
}

// An unset id, or one the host cannot resolve, gives the zero point, which looks just like a
// locator placed there. UsableAxes therefore asks the host directly about the origin and the tips.
V3 CdvSnapWSTool::PointPosition(std::int32_t id) const {
    V3 p;
    return id != -1 && m_host.LocatorPosition(id, p) ? p : V3{};
}

V3 CdvSnapWSTool::AxisStart(std::int32_t base) const {
    return base != -1 ? PointPosition(base) : PointPosition(m_pWorldSpace ? m_pWorldSpace->GetOrigin() : -1);
}

// Works on the ids stored in the world space, not on the handles. Both directions must be longer
// than the threshold and must not be parallel. From a common start at zero, tips at (1,0,0) and
// (2,0,0) have a zero cross product and fail, while (1,0,0) and (1,1,0) give (0,0,1) and pass.
bool CdvSnapWSTool::UsableAxes(const V3* secondTip) const {
    if (!m_pWorldSpace || m_pWorldSpace->GetOrigin() == -1) {
        return false;
    }
    V3 origin;
    if (!m_host.LocatorPosition(m_pWorldSpace->GetOrigin(), origin)) {
        return false;
    }
    const CsgWorldSpace::Axis& a = m_pWorldSpace->GetFirstAxis();
    const CsgWorldSpace::Axis& b = m_pWorldSpace->GetSecondAxis();
    V3 tip1;
    V3 tip2;
    if (!m_host.LocatorPosition(a.to, tip1)) {
        return false;
    }
    if (secondTip) {
        tip2 = *secondTip;
    } else if (!m_host.LocatorPosition(b.to, tip2)) {
        return false;
    }
    const V3 d1 = tip1 - AxisStart(a.from);
    const V3 d2 = tip2 - AxisStart(b.from);
    return SquaredLength(d1) > kTiny && SquaredLength(d2) > kTiny && SquaredLength(V3::Cross(d1, d2)) > kTiny;
}

// Without a current view nothing starts: the base class is not activated and no world space is
// fetched.
void CdvSnapWSTool::Activate() {
    V3 target;
    if (!m_host.CurrentView(target)) {
        return;
    }
    CdvTool::Activate();
    ResetHandles();
    m_pWorldSpace = m_host.WorldSpace(true);
    m_layoutIds.fill(-1);
    // Baseline for ApplyIfChanged: a drop that leaves the same nine ids triggers no validation.
    m_changeIds = TakeIds();
    // With no axis defined yet, both records have to sit on the origin handle, since the layout
    // measures axis directions from them.
    m_handles[kOrigin] = target;
    m_baseRecord1 = target;
    m_baseRecord2 = target;
}

void CdvSnapWSTool::Deactivate() {
    CdvTool::Deactivate();
    m_pWorldSpace = nullptr;
}

// Takes the first handle within tolerance in index order, not the nearest. Where handles overlap,
// the origin wins over a tip and a tip over a base. A miss leaves m_nHovered at kNone.
bool CdvSnapWSTool::HitTestHandle(const CdvSnapView_Itf& view, const CztVect2<std::int32_t>& at) {
    m_nHovered = kNone;
    for (int i = 0; i < static_cast<int>(m_handles.size()); ++i) {
        const CztVect2<std::int32_t> p = view.WorldToPixel(m_handles[static_cast<std::size_t>(i)]);
        const double dx = p.x - at.x;
        const double dy = p.y - at.y;
        if (std::sqrt(dx * dx + dy * dy) < view.GetSnappingTolerance()) {
            m_nHovered = i;
            return true;
        }
    }
    return false;
}

void CdvSnapWSTool::OnMouseHover(const CztToolEvent& event) {
    CdvTool::OnMouseHover(event);
    CdvSnapView_Itf* view = m_host.SnapViewOf(event.m_pView);
    if (!m_pWorldSpace || !view) {
        return;
    }
    HitTestHandle(*view, m_host.WindowPoint(event));
    m_host.Redraw();
}

void CdvSnapWSTool::OnMousePress(const CztToolEvent& event) {
    CdvSnapView_Itf* view = m_host.SnapViewOf(event.m_pView);
    if (!m_pWorldSpace || !view) {
        return;
    }
    // Tests again instead of relying on the last hover, so the press counts at its own position.
    // With kNone the drags and the release that follow leave the handles alone.
    m_nDragged = HitTestHandle(*view, m_host.WindowPoint(event)) ? m_nHovered : kNone;
}

void CdvSnapWSTool::OnMouseDrag(const CztToolEvent& event) {
    CdvSnapView_Itf* view = m_host.SnapViewOf(event.m_pView);
    if (m_nDragged == kNone || !m_pWorldSpace || !view) {
        return;
    }
    // A candidate holds for one event only: once the cursor moves off a locator, its id must not
    // be left for the release to commit.
    m_nDropId = -1;
    m_bDropUsable = false;
    SetSnapView(view);
    m_SnapEvent.ResetToViewPlane(*view);
    m_SnapEvent.SetPlanePoint(*view, m_handles[kOrigin]);
    m_SnapEvent.SetSnapMode(CdvSnapEvent::kSnapLocators);
    const CztVect2<std::int32_t> at = m_host.WindowPoint(event);
    V3 hit;
    const bool picked = m_SnapEvent.ComputeSnap(at, *view, hit, nullptr, nullptr, nullptr);
    const CdvSnapElement& element = m_SnapEvent.GetPickedElement();
    if (picked && element.kind == CdvSnapElement::kLocator &&
        m_host.IsUsableDropLocator(event.m_pView, element.entityId)) {
        m_dragPosition = m_SnapEvent.GetSnappedPoint();
        m_nDropId = element.entityId;
        m_bDropUsable = true;
    } else {
        // A locator the drop may not take: the handle follows the plane under the cursor instead.
        if (picked) {
            m_SnapEvent.IntersectWorkingPlane(*view, at);
        }
        m_dragPosition = m_SnapEvent.GetSnappedPoint();
    }
    MoveDraggedHandle(m_dragPosition);
    m_host.Redraw();
}

// Previews the drag without touching the stored ids. Roles follow the order of use, not the
// letter: the first tip moved defines axis 1, the next one axis 2. With X first and Y second,
// dragging Z returns at once and its handle stays put. Bases work the same way.
void CdvSnapWSTool::MoveDraggedHandle(const V3& position) {
    const int h = m_nDragged;
    if (h == kOrigin) {
        m_nFirstTip = kNone;
        m_nSecondTip = kNone;
        m_nFirstBase = kNone;
        m_nSecondBase = kNone;
        // An axis without a base starts at the origin: the records follow it to where it goes, or
        // the node would later be turned onto directions measured from the old place.
        m_handles[kOrigin] = position;
        m_baseRecord1 = position;
        m_baseRecord2 = position;
    } else if (IsTip(h)) {
        if (m_nFirstTip != kNone && m_nFirstTip != h) {
            if (m_nSecondTip != kNone && m_nSecondTip != h) {
                return;
            }
            // Axis 1 is read from the world space here, so a second tip follows the cursor only
            // after an origin and a first tip were dropped on locators.
            if (!UsableAxes(&position)) {
                return;
            }
            m_nSecondTip = h;
        } else {
            const std::int32_t base = m_pWorldSpace ? m_pWorldSpace->GetFirstAxis().from : -1;
            // A first tip lying on its own start gives no direction, so axis 1 has no tip until
            // the cursor moves away again.
            if (SquaredLength(position - AxisStart(base)) <= kTiny) {
                m_nFirstTip = kNone;
                return;
            }
            m_nFirstTip = h;
        }
        m_handles[static_cast<std::size_t>(h)] = position;
    } else if (IsBase(h)) {
        if (m_nFirstBase != kNone && m_nFirstBase != h) {
            if (m_nSecondBase != kNone && m_nSecondBase != h) {
                return;
            }
            m_handles[static_cast<std::size_t>(h)] = position;
            m_baseRecord2 = position;
            // The tip was measured from the old base, so its role goes. Its locator id stays in
            // the world space, and LayoutFromWorldSpace restores the role after a validated drop.
            m_nSecondTip = kNone;
            m_nSecondBase = h;
        } else {
            m_handles[static_cast<std::size_t>(h)] = position;
            m_baseRecord1 = position;
            // Axis 2 is laid out relative to axis 1, so a new first base drops the tip roles of
            // both.
            m_nFirstTip = kNone;
            m_nSecondTip = kNone;
            m_nSecondBase = kNone;
            m_nFirstBase = h;
        }
    }
}

// Needs a world space and a locator that OnMouseDrag accepted. The roles decide what axis receives
// the id: with X already first, dropping Y stores its locator as the tip of axis 2 and sets the
// codes to (1, 2). A third tip matches neither tip branch and changes nothing.
void CdvSnapWSTool::CommitDraggedHandle(int locatorId) {
    const int h = m_nDragged;
    CsgWorldSpace& ws = *m_pWorldSpace;
    const CsgWorldSpace::Axis none;
    if (h == kOrigin) {
        ws.SetFirstAxis(none);
        ws.SetSecondAxis(none);
        ws.SetOrigin(locatorId);
    } else if (IsTip(h)) {
        const int letter = LetterOf(h);
        // The locator's own position decides: a refused drag leaves the handle where the last
        // acceptable one put it, and that place says nothing about the locator dropped on.
        const V3 position = PointPosition(locatorId);
        if (m_nFirstTip != kNone && m_nFirstTip != h && (m_nSecondTip == kNone || m_nSecondTip == h)) {
            if (UsableAxes(&position)) {
                CsgWorldSpace::Axis second = ws.GetSecondAxis();
                second.to = locatorId;
                ws.SetSecondAxis(second);
                ws.SetAxisCodes(ws.GetFirstAxisCode(), letter);
            }
        } else if (m_nFirstTip == kNone || m_nFirstTip == h) {
            if (SquaredLength(position - AxisStart(ws.GetFirstAxis().from)) > kTiny) {
                CsgWorldSpace::Axis first = ws.GetFirstAxis();
                first.to = locatorId;
                ws.SetFirstAxis(first);
                ws.SetAxisCodes(letter, ws.GetSecondAxisCode());
                m_nFirstTip = h;
                // Axis 2 was accepted for its angle to the old axis 1, so after a new first tip it
                // has to be chosen again.
                m_nSecondTip = kNone;
                ws.SetSecondAxis(none);
            }
        }
    } else if (IsBase(h)) {
        // Only the start of the axis changes. The tip's id is kept, so a base can be dropped after
        // its tip.
        if (m_nFirstBase == kNone || m_nFirstBase == h) {
            CsgWorldSpace::Axis first = ws.GetFirstAxis();
            first.from = locatorId;
            ws.SetFirstAxis(first);
            m_nFirstBase = h;
        } else if (m_nSecondBase == kNone || m_nSecondBase == h) {
            CsgWorldSpace::Axis second = ws.GetSecondAxis();
            second.from = locatorId;
            ws.SetSecondAxis(second);
        }
    }
}

// Counterpart of CommitDraggedHandle for a release with no usable locator under it. Apart from the
// origin, the handle is matched with the roles, because its letter does not tell the axis: the Y
// tip may carry axis 1. A handle without a role changes nothing.
void CdvSnapWSTool::ClearDraggedPoint() {
    const int h = m_nDragged;
    CsgWorldSpace& ws = *m_pWorldSpace;
    const CsgWorldSpace::Axis none;
    CsgWorldSpace::Axis first = ws.GetFirstAxis();
    CsgWorldSpace::Axis second = ws.GetSecondAxis();
    if (h == kOrigin) {
        ws.SetFirstAxis(none);
        ws.SetSecondAxis(none);
        ws.SetOrigin(-1);
        m_handles[kOrigin] = {};
    } else if (h != kNone && h == m_nFirstTip) {
        first.to = -1;
        ws.SetFirstAxis(first);
        m_nFirstBase = kNone;
        m_nFirstTip = kNone;
        ws.SetSecondAxis(none);
    } else if (h != kNone && h == m_nSecondTip) {
        second.to = -1;
        ws.SetSecondAxis(second);
        m_nSecondTip = kNone;
        m_nSecondBase = kNone;
    } else if (h != kNone && h == m_nFirstBase) {
        first.from = -1;
        ws.SetFirstAxis(first);
        m_nFirstBase = kNone;
        m_nFirstTip = kNone;
    } else if (h != kNone && h == m_nSecondBase) {
        second.from = -1;
        ws.SetSecondAxis(second);
        m_nSecondTip = kNone;
        m_nSecondBase = kNone;
    }
}

// Holds validation back while the ids are unchanged or do not yet give a frame. An origin dropped
// alone is thus stored at once but validated only when later drops have completed both axes.
void CdvSnapWSTool::ApplyIfChanged() {
    if (!m_pWorldSpace || TakeIds() == m_changeIds || !UsableAxes(nullptr)) {
        return;
    }
    // The node's frame is what the validation applies: put it on the handles first.
    V3 target;
    if (CdvSnapView_Itf* view = m_host.CurrentView(target)) {
        LayoutHandles(view->PixelSizeAt(m_handles[kOrigin], kGizmoPixels));
    }
    m_host.ValidateWorldSpace();
    m_host.RefreshWorldSpaceWidgets();
    // Taken after the validation, so whatever ids it leaves become the new baseline.
    m_changeIds = TakeIds();
    m_layoutIds = m_changeIds;
    LayoutFromWorldSpace();
}

void CdvSnapWSTool::OnMouseRelease(const CztToolEvent& event) {
    CdvTool::OnMouseRelease(event);
    if (!m_pWorldSpace) {
        return;
    }
    if (m_host.SnapViewOf(event.m_pView) && m_nDragged != kNone) {
        // The candidate of the last drag event decides. Removing a point does not validate: the
        // ids change at once, and a later usable drop is compared with the last validated set.
        if (m_bDropUsable) {
            CommitDraggedHandle(m_nDropId);
            ApplyIfChanged();
        } else {
            ClearDraggedPoint();
        }
    }
    m_nDragged = kNone;
    m_bDropUsable = false;
    m_nDropId = -1;
    m_SnapEvent.Reset();
    m_host.RefreshWorldSpaceWidgets();
    m_host.Redraw();
}

// Rebuilds positions and roles from the stored ids. If either axis carries a third locator, the
// handles stay as they are.
void CdvSnapWSTool::LayoutFromWorldSpace() {
    V3 target;
    CdvSnapView_Itf* view = m_host.CurrentView(target);
    if (!m_pWorldSpace || !view || m_pWorldSpace->GetFirstAxis().third != -1 ||
        m_pWorldSpace->GetSecondAxis().third != -1) {
        return;
    }
    const CsgWorldSpace& ws = *m_pWorldSpace;
    m_handles[kOrigin] = PointPosition(ws.GetOrigin());
    const double f = view->PixelSizeAt(m_handles[kOrigin], kGizmoPixels);
    m_baseRecord1 = m_handles[kOrigin];
    m_baseRecord2 = m_handles[kOrigin];
    V3 d1 = Normalised(PointPosition(ws.GetFirstAxis().to) - AxisStart(ws.GetFirstAxis().from));
    V3 d2 = Normalised(PointPosition(ws.GetSecondAxis().to) - AxisStart(ws.GetSecondAxis().from));
    // Keeps only the part of d2 at right angles to d1. With d1 = (1,0,0) and d2 = (0.6,0.8,0) the
    // inner product is (0,0,-0.8) and the result (0,0.8,0). It is shorter than a unit vector,
    // which does no harm because LayoutHandles normalises the direction again.
    d2 = V3::Cross(d1, V3::Cross(d2, d1));
    d1 = d1 * f;
    d2 = d2 * f;
    const int letter1 = ws.GetFirstAxisCode();
    const int letter2 = ws.GetSecondAxisCode();
    // Other codes cannot index a tip handle. At this point the origin handle and both records have
    // already moved, while the roles and tips are still the old ones.
    if (letter1 < 1 || letter1 > 3 || letter2 < 1 || letter2 > 3) {
        return;
    }
    m_nFirstTip = letter1;
    m_nSecondTip = letter2;
    m_nFirstBase = kNone;
    m_nSecondBase = kNone;
    if (ws.GetFirstAxis().from != -1) {
        m_baseRecord1 = PointPosition(ws.GetFirstAxis().from);
        m_nFirstBase = kBaseX + letter1 - 1;
        m_handles[static_cast<std::size_t>(m_nFirstBase)] = m_baseRecord1;
    }
    if (ws.GetSecondAxis().from != -1) {
        m_baseRecord2 = PointPosition(ws.GetSecondAxis().from);
        m_nSecondBase = kBaseX + letter2 - 1;
        m_handles[static_cast<std::size_t>(m_nSecondBase)] = m_baseRecord2;
    }
    m_handles[static_cast<std::size_t>(m_nFirstTip)] = m_baseRecord1 + d1;
    m_handles[static_cast<std::size_t>(m_nSecondTip)] = m_baseRecord2 + d2;
    LayoutHandles(f);
}

// Places the handles that the roles leave free, for an axis length of f scene units, then turns
// the world space node. Draw calls it too, so once both tips have roles, drawing a view also
// rewrites the node's transform.
void CdvSnapWSTool::LayoutHandles(double f) {
    const V3 origin = m_handles[kOrigin];
    auto tip = [this](int letter) -> V3& {
        return m_handles[static_cast<std::size_t>(letter)];
    };
    if (m_nFirstTip == kNone) {
        for (int letter = 1; letter <= 3; ++letter) {
            tip(letter) = origin + f * UnitAxis(letter);
        }
    } else if (m_nSecondTip == kNone) {
        const V3 d1 = Normalised(tip(m_nFirstTip) - m_baseRecord1);
        // Parallel vectors have no usable cross product, so Y replaces Z as the helper when d1 is
        // close to Z. The length is the sine of the angle between them: 0.1 means within about 6
        // degrees.
        V3 u = V3::Cross(d1, {0.0, 0.0, 1.0});
        if (V3::Length(u) < 0.1) {
            u = V3::Cross(d1, {0.0, 1.0, 0.0});
        }
        const V3 v = Normalised(V3::Cross(u, d1));
        const V3 w = Normalised(V3::Cross(v, d1));
        tip(m_nFirstTip) = m_baseRecord1 + f * d1;
        // The other two letters follow in cyclic order: for a first tip Y they are 2 % 3 + 1 = 3
        // and 3 % 3 + 1 = 1.
        tip(m_nFirstTip % 3 + 1) = origin + f * v;
        tip((m_nFirstTip + 1) % 3 + 1) = origin + f * w;
    } else {
        const V3 d1 = Normalised(tip(m_nFirstTip) - m_baseRecord1);
        const V3 d2 = Normalised(tip(m_nSecondTip) - m_baseRecord2);
        const V3 v = Normalised(V3::Cross(d1, V3::Cross(d2, d1)));
        const V3 w = Normalised(V3::Cross(v, d1));
        tip(m_nSecondTip) = origin + f * v;
        // The three letters add up to 6, so X and Z leave 6 - 1 - 3 = 2, which is Y.
        const int remaining = 6 - m_nFirstTip - m_nSecondTip;
        const bool yThenX = m_nFirstTip == 2 && m_nSecondTip == 1;
        tip(remaining) = yThenX ? origin - f * w : origin + f * w;
    }
    for (int letter = 1; letter <= 3; ++letter) {
        const int base = kBaseX + letter - 1;
        // Bases without a role sit a third of the way to their tip; one with a role stays where it
        // was dropped.
        if (base != m_nFirstBase && base != m_nSecondBase) {
            m_handles[static_cast<std::size_t>(base)] =
                origin + (f * 0.3333333333333333) * Normalised(tip(letter) - origin);
        }
    }
    // Serves a base placed before its tip: the tip is drawn two thirds of f beyond it, away from
    // the origin. A base lying on the origin gives no direction, so the letter's own axis is used.
    const auto tipFromBase = [&](int base, int firstOrSecondTip) {
        if (base == kNone || firstOrSecondTip != kNone) {
            return;
        }
        const int letter = base - kBaseX + 1;
        V3 along = Normalised(m_handles[static_cast<std::size_t>(base)] - origin);
        if (SquaredLength(along) == 0.0) {
            along = UnitAxis(letter);
        }
        tip(letter) = m_handles[static_cast<std::size_t>(base)] + (f * 0.6666666666666666) * along;
    };
    tipFromBase(m_nFirstBase, m_nFirstTip);
    tipFromBase(m_nSecondBase, m_nSecondTip);
    OrientWorldSpaceNode();
}

// Needs both tips, since a single direction leaves the turn about itself open. The transform is
// reset first, so repeated layouts do not add up.
void CdvSnapWSTool::OrientWorldSpaceNode() {
    if (!m_pWorldSpace || m_nFirstTip == kNone || m_nSecondTip == kNone) {
        return;
    }
    CsgTransformValue& transform = m_pWorldSpace->GetTransform();
    transform.Reset();
    const V3 n1 = Normalised(m_handles[static_cast<std::size_t>(m_nFirstTip)] - m_baseRecord1);
    const V3 n2 = Normalised(m_handles[static_cast<std::size_t>(m_nSecondTip)] - m_baseRecord2);
    transform.Rotate(EulerFromQuaternion(ZtQuaternionFromTwoVectors(UnitAxis(m_nFirstTip), n1)));
    // The first turn carried the second letter's axis along, so the second turn starts from where
    // that axis is now. If image and n2 are both at right angles to n1 and not opposite, this turn
    // is about n1 and leaves axis 1 in place.
    const V3 image = transform.TransformVector(UnitAxis(m_nSecondTip));
    transform.Rotate(EulerFromQuaternion(ZtQuaternionFromTwoVectors(image, n2)));
    transform.SetTranslation(m_handles[kOrigin]);
}

std::string CdvSnapWSTool::TipLabel(int letter) const {
    std::string label(1, static_cast<char>('X' + letter - 1));
    if (m_nFirstTip == letter) {
        label += "(1)";
    } else if (m_nSecondTip == letter) {
        label += "(2)";
    }
    return label;
}

void CdvSnapWSTool::Draw(CztView* view) {
    CdvTool::Draw(view);
    CsgDrawContext* context = m_host.DrawContextOf(view);
    CdvSnapView_Itf* snap = m_host.SnapViewOf(view);
    if (!m_pWorldSpace || !context || !context->GetCamera() || !snap) {
        return;
    }
    const CsgManipulatorMaterial* material = m_host.ManipulatorMaterial();
    context->GetCamera()->PushGLMatrices();
    glPushAttrib(GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT | GL_LINE_BIT | GL_ENABLE_BIT | GL_POINT_BIT |
                 GL_POLYGON_STIPPLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(std::max(context->GetLineWidth(), 1.0f));
    glPointSize(4.0f);
    const CsgColor3 tool = CsgDrawContext::GetToolColor();
    glColor3ub(tool.red, tool.green, tool.blue);
    glEnable(GL_LINE_STIPPLE);
    // Repeated for each drawing, because the scene length that covers 70 pixels changes with the
    // view.
    LayoutHandles(snap->PixelSizeAt(m_handles[kOrigin], kGizmoPixels));
    DrawGizmo(*context, material ? *material : m_defaultMaterial);
    if (m_bDropUsable) {
        DrawDropCandidate(*context);
    }
    glPopAttrib();
    CsgCamera::PopGLMatrices();
}

void CdvSnapWSTool::DrawDropCandidate(CsgDrawContext& context) {
    glDisable(GL_LINE_STIPPLE);
    // The locator's own node is drawn at its translation alone; without a node, a point marks the
    // snapped position. The stipple switched off above comes back with Draw's glPopAttrib.
    if (CsgTransformed* node = m_host.LocatorNode(m_nDropId)) {
        glPushMatrix();
        const V3 t = node->GetTransform().GetTranslation();
        glTranslated(t.x, t.y, t.z);
        node->DrawSelected(context);
        glPopMatrix();
        return;
    }
    const CsgColor3 selected = CsgDrawContext::GetSelectionColor();
    glColor3ub(selected.red, selected.green, selected.blue);
    glPointSize(2.0f * context.GetPointSize() + 3.0f);
    glBegin(GL_POINTS);
    glVertex3d(m_dragPosition.x, m_dragPosition.y, m_dragPosition.z);
    glEnd();
}

void CdvSnapWSTool::DrawGizmo(CsgDrawContext& context, const CsgManipulatorMaterial& material) {
    const auto colour = [](const CsgColor3& c) {
        glColor3ub(c.red, c.green, c.blue);
    };
    const auto vertex = [](const V3& p) {
        glVertex3d(p.x, p.y, p.z);
    };
    const CsgColor3 axisColours[3] = {material.GetColor(), material.GetSecondColor(),
                                      material.GetThirdColor()};
    const auto axisColour = [&](int letter) -> const CsgColor3& {
        return axisColours[letter - 1];
    };
    // The passes below change depth test, stipple, widths and colour. Saving them here gives
    // DrawDropCandidate the state that Draw had set up.
    glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_LINE_BIT | GL_POINT_BIT | GL_POLYGON_STIPPLE_BIT |
                 GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glPointSize(8.0f);
    glLineStipple(1, CsgManipulatorMaterial::kLineStipple);
    glPolygonStipple(CsgManipulatorMaterial::GetPolygonStipple());
    // What the scene hides shows stippled and thin; what it leaves visible is drawn plainly over it.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0) {
            glDisable(GL_DEPTH_TEST);
            glEnable(GL_LINE_STIPPLE);
            glEnable(GL_POLYGON_STIPPLE);
            glLineWidth(material.GetSecondWidth());
        } else {
            glEnable(GL_DEPTH_TEST);
            glDisable(GL_LINE_STIPPLE);
            glDisable(GL_POLYGON_STIPPLE);
            glLineWidth(material.GetWidth());
        }
        glBegin(GL_LINES);
        for (int letter = 1; letter <= 3; ++letter) {
            colour(axisColour(letter));
            // The line starts at the base handle, not at the origin, so an axis with its own base
            // is drawn where it is measured.
            vertex(m_handles[static_cast<std::size_t>(kBaseX + letter - 1)]);
            vertex(m_handles[static_cast<std::size_t>(letter)]);
        }
        glEnd();
        glBegin(GL_POINTS);
        // The hovered handle gets its own colour here and is skipped in the loop, or its usual
        // colour would paint over the highlight.
        if (m_nHovered != kNone) {
            colour(material.GetFifthColor());
            vertex(m_handles[static_cast<std::size_t>(m_nHovered)]);
        }
        for (int i = 0; i < static_cast<int>(m_handles.size()); ++i) {
            if (i == m_nHovered) {
                continue;
            }
            colour(i == kOrigin ? material.GetFourthColor() : axisColour(LetterOf(i)));
            vertex(m_handles[static_cast<std::size_t>(i)]);
        }
        glEnd();
    }
    glDisable(GL_DEPTH_TEST);
    if (CoglPort* port = context.GetPort()) {
        for (int letter = 1; letter <= 3; ++letter) {
            colour(axisColour(letter));
            const V3& p = m_handles[static_cast<std::size_t>(letter)];
            port->DrawText3D(p.x, p.y, p.z, CztString(TipLabel(letter).c_str()));
        }
    }
    glPopAttrib();
}
