/*
 * Selects scene entities and mesh elements in a 3D view, by a click or by dragging a rectangle. A
 * press stores the start point, a drag grows the rectangle and decides whether the gesture still
 * counts as a click, and the release runs the matching half. Hovering remembers the locator or
 * line under the cursor, and a click takes that node without picking again. Ctrl and Shift turn a
 * replaced selection into a removal or an addition. The last pointer position and view are also
 * kept, so that SnappedPoint can answer between events.
 */
#include "modelling/dvSelectTool.h"

#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "ui/mainwindow/dvToolView.h"
#include "ui/tools/ztToolEvent.h"

#include <GL/gl.h>

namespace {

bool Has(int filter, int bit) { return (filter & bit) != 0; }

} // namespace

// Every enabled kind is asked, with no stop at the first hit: a filter of 10, that is 2 and 8,
// asks for faces and then vertices and passes over edges.
bool CdvSelectTool::SelectMeshElements(CztView* view, const CztRect& rect, int flags) {
    const int filter = m_host.SelectionFilter(view);
    bool hit = false;
    for (const int bit :
         {CdvSelectHost_Itf::kFaces, CdvSelectHost_Itf::kEdges, CdvSelectHost_Itf::kVertices}) {
        if (Has(filter, bit) && m_host.SelectMeshElements(view, bit, rect, flags)) {
            hit = true;
        }
    }
    return hit;
}

CdvSelectTool::CdvSelectTool(CdvSelectHost_Itf& host) : m_host(host) {
    // Drawn plainly with every frame of the view.
    m_bXorMode = false;
    SetOption3(true);
    SetNeedsCalibratedCamera(false);
    m_SnapEvent.SetSnapMode(CdvSnapEvent::kSnapLocators);
}

bool CdvSelectTool::MatchShortcut(const CztToolEvent& event) {
    if (!m_host.Is3DView(event.m_pView)) {
        return false;
    }
    if (event.IsKey(kKeyEscape)) {
        return true;
    }
    return CdvTool::MatchShortcut(event);
}

void CdvSelectTool::Activate() {
    m_host.SetDefaultIsRect();
    CdvTool::Activate();
}

void CdvSelectTool::Deactivate() {
    // The tool owns neither the node nor the view, so it does not hold on to them while inactive,
    // when either could go away unnoticed.
    m_pHovered = nullptr;
    m_pPointerView = nullptr;
    CdvTool::Deactivate();
}

void CdvSelectTool::OnMousePress(const CztToolEvent& event) {
    m_pressPoint = m_host.WindowPoint(event);
    m_bMoved = false;
    m_pPointerView = event.m_pView;
    m_pointer = m_pressPoint;
}

void CdvSelectTool::OnMouseDrag(const CztToolEvent& event) {
    const CztVect2<std::int32_t> at = m_host.WindowPoint(event);
    m_pPointerView = event.m_pView;
    m_pointer = at;
    // A drag along a pure horizontal or vertical line stays a click.
    if (at.x != m_pressPoint.x && at.y != m_pressPoint.y) {
        // Both coordinates must differ: from (100, 100) a drag to (180, 100) is still a click, one
        // to (180, 101) is a rectangle. Once set, the flag stays for the rest of the drag, even if
        // the cursor comes back to the start.
        m_bMoved = true;
    }
    m_host.TrackRectangle(*this, event);
}

void CdvSelectTool::OnMouseHover(const CztToolEvent& event) {
    m_SnapEvent.Reset();
    m_SnapEvent.SetPickedElement({});
    if (!m_host.Is3DView(event.m_pView)) {
        return;
    }
    const CztVect2<std::int32_t> at = m_host.WindowPoint(event);
    m_pPointerView = event.m_pView;
    m_pointer = at;
    // The old node is kept only to compare: a repaint is asked for when the hovered node changes,
    // not on each mouse move.
    CsgTransformed* previous = m_pHovered;
    m_pHovered = nullptr;
    const int filter = m_host.SelectionFilter(event.m_pView);
    if (Has(filter, CdvSelectHost_Itf::kLocators)) {
        m_pHovered = dynamic_cast<CsgLocator*>(m_host.HoverPointPick(event.m_pView, at));
    }
    // A locator wins over a line, which is picked only when no locator was found. Cameras and
    // rulers never become hovered here; a click finds them by its own picks.
    if (!m_pHovered && Has(filter, CdvSelectHost_Itf::kLines)) {
        const int id = m_host.LinePick(event.m_pView, at);
        if (id != -1) {
            m_pHovered = dynamic_cast<CsgLine*>(m_host.Entity(id));
        }
    }
    if (m_pHovered != previous) {
        m_host.ScheduleRedraw();
    }
}

void CdvSelectTool::ApplyList(const std::vector<CztEntity*>& list, int flags) {
    m_host.BeginGroup();
    // Ctrl is tested before Shift, so with both held the list is removed. An empty list with
    // neither key still reaches NewSelection.
    if (flags & CztToolEvent::kControl) {
        m_host.RemoveFromSelection(list);
    } else if (flags & CztToolEvent::kShift) {
        m_host.AddToSelection(list);
    } else {
        m_host.NewSelection(list);
    }
    m_host.EndGroup();
    m_host.Redraw();
}

void CdvSelectTool::OnMouseRelease(const CztToolEvent& event) {
    if (m_host.Is3DView(event.m_pView)) {
        if (m_bMoved) {
            ReleaseAfterDrag(event);
        } else {
            ReleaseAfterClick(event);
        }
    }
    m_bMoved = false;
    CdvTool::OnMouseRelease(event);
    IztToolRectTracker::Reset();
}

void CdvSelectTool::ReleaseAfterDrag(const CztToolEvent& event) {
    const CztVect2<std::int32_t> r = m_host.WindowPoint(event);
    CztRect rect(m_pressPoint.x, m_pressPoint.y, r.x, r.y);
    // The drag may run up or to the left, so the corners are put in order before the picks use
    // them.
    rect.Normalize();
    const int filter = m_host.SelectionFilter(event.m_pView);
    std::vector<CztEntity*> locators;
    std::vector<CztEntity*> cameras;
    std::vector<CztEntity*> lines;
    std::vector<CztEntity*> rulers;
    const auto pick = [&](int bit, std::vector<CztEntity*>& into) {
        if (Has(filter, bit)) {
            into = m_host.PickInRect(event.m_pView, bit, rect);
        }
    };
    pick(CdvSelectHost_Itf::kLocators, locators);
    pick(CdvSelectHost_Itf::kCameras, cameras);
    pick(CdvSelectHost_Itf::kLines, lines);
    pick(CdvSelectHost_Itf::kRulers, rulers);
    const bool shift = (event.m_nFlags & CztToolEvent::kShift) != 0;
    const bool ctrl = (event.m_nFlags & CztToolEvent::kControl) != 0;
    if (Has(filter, CdvSelectHost_Itf::kFaces)) {
        (void)m_host.SelectCompactMesh(rect, shift, ctrl);
    }
    const bool elements = SelectMeshElements(event.m_pView, rect, event.m_nFlags);
    // With no entity in the rectangle, a mesh hit only needs a repaint. A complete miss clears the
    // selection only without Shift and Ctrl, so a failed attempt to extend it loses nothing.
    if (locators.empty() && cameras.empty() && lines.empty() && rulers.empty()) {
        if (elements) {
            m_host.Redraw();
        } else if (!shift && !ctrl) {
            m_host.ResetSelection();
        }
        m_pHovered = nullptr;
        return;
    }
    m_pHovered = nullptr;
    std::vector<CztEntity*> list;
    for (CztEntity* e : locators) {
        if (dynamic_cast<CsgLocator*>(e)) {
            list.push_back(e);
        }
    }
    for (const auto* group : {&cameras, &lines, &rulers}) {
        for (CztEntity* e : *group) {
            if (e) {
                list.push_back(e);
            }
        }
    }
    ApplyList(list, event.m_nFlags);
}

void CdvSelectTool::ReleaseAfterClick(const CztToolEvent& event) {
    // The hovered node is the one Draw shows highlighted, so the click acts on it directly: no new
    // pick is made and the mesh is not asked.
    if (m_pHovered) {
        if (event.m_nFlags & CztToolEvent::kShift) {
            m_host.AddToSelection({m_pHovered});
        } else if (event.m_nFlags & CztToolEvent::kControl) {
            m_host.RemoveFromSelection({m_pHovered});
        } else {
            m_host.SelectOnly(m_pHovered);
        }
        m_host.Redraw();
        return;
    }
    const CztVect2<std::int32_t> p = m_host.WindowPoint(event);
    const int filter = m_host.SelectionFilter(event.m_pView);
    // One id for every pick: the last pick that hits wins.
    int id = -1;
    const auto pick = [&](int bit) {
        return Has(filter, bit) && m_host.PickAt(event.m_pView, bit, p, id);
    };
    // All four picks run, so several flags may be true while the id names only the last hit.
    const bool point = pick(CdvSelectHost_Itf::kLocators);
    const bool camera = pick(CdvSelectHost_Itf::kCameras);
    const bool line = pick(CdvSelectHost_Itf::kLines);
    const bool ruler = pick(CdvSelectHost_Itf::kRulers);
    if (Has(filter, CdvSelectHost_Itf::kFaces)) {
        (void)m_host.SelectCompactMesh(CztRect(p.x, p.y, p.x, p.y),
                                       (event.m_nFlags & CztToolEvent::kShift) != 0,
                                       (event.m_nFlags & CztToolEvent::kControl) != 0);
    }
    m_pHovered = nullptr;
    // A mesh element under the click is the selection's, and clears nothing else.
    if (!point && !camera && !line && !ruler &&
        SelectMeshElements(event.m_pView, CztRect(p.x, p.y, p.x, p.y), event.m_nFlags)) {
        // Unlike a rectangle, a click asks for mesh elements only after all four entity picks have
        // missed.
        m_host.Redraw();
        return;
    }
    if (!point && !camera && !line && !ruler) {
        // A click on nothing clears the selection whatever keys are held.
        m_host.ResetSelection();
        m_host.Redraw();
        return;
    }
    CztEntity* e = m_host.Entity(id);
    std::vector<CztEntity*> list;
    if (e) {
        if (camera ? dynamic_cast<CsgCamera*>(e) != nullptr : dynamic_cast<CsgLocator*>(e) != nullptr) {
            list.push_back(e);
        }
        if (line && dynamic_cast<CsgLine*>(e)) {
            list.push_back(e);
        }
        if (ruler && dynamic_cast<CsgRuler*>(e)) {
            list.push_back(e);
        }
    }
    ApplyList(list, event.m_nFlags);
}

void CdvSelectTool::OnKeyPress(const CztToolEvent& event) {
    // Backspace ends here and does not reach the base class, while Escape goes on to it after
    // clearing.
    if (event.IsKey(kKeyBackspace)) {
        m_host.DeleteSelectedMarkersInViewPhoto();
        return;
    }
    if (event.IsKey(kKeyEscape)) {
        m_host.ResetSelection();
        m_pHovered = nullptr;
        m_host.ClearCompactMeshSelection();
    }
    CdvTool::OnKeyPress(event);
}

bool CdvSelectTool::SelectedElementPoint(CztVect3<double>& point) const {
    CztEntity* first = m_host.FirstSelected();
    if (auto* locator = dynamic_cast<CsgLocator*>(first)) {
        CztVect3<double> unused;
        // The position is only tested, not used: a locator without one gives no point, and
        // otherwise its local origin is mapped to world coordinates.
        if (locator->GetPositionOrOrigin(unused)) {
            point = locator->LocalToWorldPoint({});
            return true;
        }
    } else if (auto* ruler = dynamic_cast<CsgRuler*>(first)) {
        point = ruler->ComputeCentroid();
        return true;
    } else if (auto* line = dynamic_cast<CsgLine*>(first)) {
        point = line->ComputeCentroid();
        return true;
    }
    return false;
}

// The selection comes before the hovered node. On false the point is left untouched.
bool CdvSelectTool::GetFocusPoint(CztVect3<double>& point) const {
    if (SelectedElementPoint(point)) {
        return true;
    }
    if (m_pHovered) {
        point = m_pHovered->GetTransform().GetTranslation();
        return true;
    }
    return false;
}

bool CdvSelectTool::SnappedPoint(CztVect3<double>& point) const {
    if (GetFocusPoint(point)) {
        return true;
    }
    // The last pointer position serves only when neither the selection nor the hovered node gives
    // a point, and only while its view is a 3D one.
    CdvSnapView_Itf* view =
        m_pPointerView && m_host.Is3DView(m_pPointerView) ? m_host.SnapViewOf(m_pPointerView) : nullptr;
    if (!view) {
        return false;
    }
    // A snap of its own: the hover keeps the tool's snapping state empty.
    CdvSnapEvent snap;
    snap.SetSnapMode(CdvSnapEvent::kSnapLocators);
    CztVect3<double> hit;
    if (!snap.ComputeSnap(m_pointer, *view, hit, nullptr, nullptr, nullptr)) {
        return false;
    }
    point = snap.GetSnappedPoint();
    return true;
}

void CdvSelectTool::Draw(CztView* view) {
    CdvTool::Draw(view);
    IztToolRectTracker::Draw(view);
    auto* toolView = dynamic_cast<CdvToolView*>(view);
    CsgDrawContext* context = toolView ? toolView->GetDrawContext() : nullptr;
    if (!m_pHovered || !context || !context->GetCamera()) {
        return;
    }
    context->GetCamera()->PushGLMatrices();
    if (auto* locator = dynamic_cast<CsgLocator*>(m_pHovered)) {
        CztVect3<double> unused;
        if (locator->GetPositionOrOrigin(unused)) {
            const CztVect3<double> t = locator->GetTransform().GetTranslation();
            glTranslated(t.x, t.y, t.z);
            locator->DrawSelected(*context);
        }
    } else {
        m_pHovered->DrawSelected(*context);
    }
    CsgCamera::PopGLMatrices();
}
