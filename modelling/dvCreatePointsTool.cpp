/*
 * Lets the user place a list of 3D points by clicking in a view, move them by dragging, and see
 * them drawn over the scene. Hovering looks up the point under the cursor, and a press there
 * leaves the list as it is, while a press elsewhere snaps the cursor and appends a point. Either
 * way m_nCurrentPoint names the point that a following drag moves, until the release sets it one
 * past the end. The snap event carries the snapped position between these handlers, and the
 * current point and its neighbours supply the snap references.
 */
#include "modelling/dvCreatePointsTool.h"

#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "ui/mainwindow/dvToolView.h"
#include "ui/tools/ztToolEvent.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr unsigned kAllTargets = CdvSnapEvent::kSnapVertices | CdvSnapEvent::kSnapEdges |
                                 CdvSnapEvent::kSnapFaces | CdvSnapEvent::kSnapLocators;

} // namespace

CdvCreatePointsTool::CdvCreatePointsTool(CdvCreatePointsHost_Itf& host) : m_host(host) {}

void CdvCreatePointsTool::Activate() {
    CdvTool::Activate();
    m_SnapEvent.SetSnapMode(kAllTargets);
    m_SnapEvent.Reset();
    m_nHoverPoint = -1;
    // Deactivate empties the list, so 0 is also the index the first appended point will get.
    m_nCurrentPoint = 0;
    m_nSelectedPoint = -1;
}

void CdvCreatePointsTool::Deactivate() {
    m_points.clear();
    m_snapReferences.clear();
    CdvTool::Deactivate();
}

void CdvCreatePointsTool::Draw(CztView* view) {
    CdvTool::Draw(view);
    auto* toolView = dynamic_cast<CdvToolView*>(view);
    CsgDrawContext* context = toolView ? toolView->GetDrawContext() : nullptr;
    if (!context || !context->GetCamera() || !context->IsShowAnimationPath() || m_points.empty())
        return;
    // Saves the state changed below, so that depth test, lighting, sizes and colour return to the
    // caller's values at the matching pop.
    glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    // Points behind scene geometry stay visible, and dots drawn later cover earlier ones.
    glDisable(GL_DEPTH_TEST);
    glLineWidth(context->GetLineWidth() / 2.0f);
    context->GetCamera()->PushGLMatrices();
    const auto dot = [](const V3& p, float size, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        // The size has to be set before glBegin, as GL does not accept glPointSize inside a
        // begin/end pair.
        glPointSize(size);
        glColor3ub(r, g, b);
        glBegin(GL_POINTS);
        glVertex3d(p.x, p.y, p.z);
        glEnd();
    };
    // A dark ring with a blue centre; white around the hovered point, cyan around the selected one.
    if (IsValidIndex(m_nHoverPoint))
        dot(m_points[static_cast<std::size_t>(m_nHoverPoint)].m_point, 16.0f, 255, 255, 255);
    for (int i = 0; i < static_cast<int>(m_points.size()); ++i) {
        const V3& p = m_points[static_cast<std::size_t>(i)].m_point;
        // The hovered point gets no dark ring here, as that would paint over the white dot of the
        // same size drawn before the loop.
        if (i != m_nHoverPoint) {
            dot(p, 16.0f, 2, 2, 50);
            if (i == m_nSelectedPoint)
                dot(p, 16.0f, 0, 203, 203);
        }
        // A 12 pixel centre over a 16 pixel dot leaves a ring about 2 pixels wide.
        dot(p, 12.0f, 2, 2, 244);
    }
    CsgCamera::PopGLMatrices();
    glPopAttrib();
}

// Only the position is taken from the record. The new point becomes current, so a drag after the
// press moves it.
void CdvCreatePointsTool::AppendPoint(const CsgIntersectionElement& record) {
    m_points.emplace_back(record.m_point);
    m_nCurrentPoint = static_cast<int>(m_points.size()) - 1;
}

// The plane passes through the first point while there are one to three points and through the
// last one from four on. A fourth click, made with three points placed, therefore still uses the
// plane of the first point.
void CdvCreatePointsTool::PlaceWorkingPlane(const CdvSnapView_Itf& view) {
    const std::size_t n = m_points.size();
    const V3 through = n == 0   ? m_referencePoint
                       : n <= 3 ? m_points.front().m_point
                                : m_points.back().m_point;
    m_SnapEvent.SetPlanePoint(view, through);
}

int CdvCreatePointsTool::PointAtPosition(const CdvSnapView_Itf& view, int x, int y) const {
    return PointAtPosition(m_points, view, x, y);
}

int CdvCreatePointsTool::PointAtPosition(const std::vector<CsgIntersectionElement>& points,
                                         const CdvSnapView_Itf& view, int x, int y) {
    const double radius = view.GetSnappingTolerance();
    // The first point in list order within the radius wins, even if a later one is nearer. With a
    // tolerance of 8, an offset of (3, 4) is 5 pixels away and hits, while (6, 8) is 10 away and
    // misses.
    for (std::size_t i = 0; i < points.size(); ++i) {
        const CztVect2<std::int32_t> p = view.WorldToPixel(points[i].m_point);
        const double dx = p.x - x;
        const double dy = p.y - y;
        if (std::sqrt(dx * dx + dy * dy) < radius)
            return static_cast<int>(i);
    }
    return -1;
}

void CdvCreatePointsTool::HoverPoints(const CztToolEvent& event, CdvSnapView_Itf& view) {
    m_SnapEvent.ResetToViewPlane(view);
    const CztVect2<std::int32_t> window = m_host.WindowPoint(event);
    m_nHoverPoint = -1;
    const int hit = PointAtPosition(view, window.x, window.y);
    if (hit < 0 || (m_bDragging && hit == m_nCurrentPoint))
        return;
    m_nHoverPoint = hit;
    m_referencePoint = m_points[hit].m_point;
}

void CdvCreatePointsTool::SetSnapReferences(const std::vector<V3>& references) {
    m_snapReferences = references;
    // Only the front entry is handed to the snap event, so the order of the list matters.
    if (!m_snapReferences.empty())
        m_SnapEvent.SetReferencePoint(m_snapReferences.front());
}

void CdvCreatePointsTool::AddSnapReference(int index, bool replace) {
    if (!IsValidIndex(index) || m_points[index].m_markers.size() == 1)
        return;
    if (replace)
        SetSnapReferences({m_points[index].m_point});
    else
        m_snapReferences.push_back(m_points[index].m_point);
}

void CdvCreatePointsTool::SnapAtCursor(const CztToolEvent& event, CdvSnapView_Itf& view) {
    SetSnapView(&view);
    // With Control held the point is placed without snap targets; references and working plane are
    // left as they were.
    if (event.m_nFlags & CztToolEvent::kControl) {
        m_SnapEvent.SetSnapMode(0);
        m_SnapEvent.ClearGuides();
    } else {
        // An active constraint is kept, since resetting to the view plane is meant for
        // unconstrained snapping only.
        if (!m_SnapEvent.HasConstraint())
            m_SnapEvent.ResetToViewPlane(view);
        m_SnapEvent.LoadSnapSettings(m_host.GetToolProperties(m_nKind), view);
        // Starts a fresh list with the reference point in front; the calls below append to it.
        // With n = 5 and c = 2 they add points 0, 1, 3 and 4.
        SetSnapReferences({m_referencePoint});
        const int n = static_cast<int>(m_points.size());
        const int c = m_nCurrentPoint;
        if (c > 0 && c < n)
            AddSnapReference(0, false);
        if (c > 1)
            AddSnapReference(c - 1, false);
        if (c < n - 1 && n > 3)
            AddSnapReference(c + 1, false);
        // Adds the last point unless it is the current one. With no points the index is -1, so
        // this relies on the index check in AddSnapReference.
        if (n != c + 1)
            AddSnapReference(n - 1, false);
        PlaceWorkingPlane(view);
    }
    V3 hit;
    if (m_SnapEvent.ComputeSnap(m_host.WindowPoint(event), view, hit, nullptr, nullptr, nullptr)) {
        const int kind = m_SnapEvent.GetPickedElement().kind;
        // A vertex or locator hit becomes the front reference of the next snap; edge and face hits
        // leave it unchanged.
        if (kind == CdvSnapElement::kVertex || kind == CdvSnapElement::kLocator)
            m_referencePoint = m_SnapEvent.GetSnappedPoint();
    }
}

void CdvCreatePointsTool::OnMousePress(const CztToolEvent& event) {
    // The hover has already made this point current, so a drag will move it and nothing is
    // appended.
    if (m_nHoverPoint != -1)
        return;
    // The hover only looks for points; the new point goes where snapping puts the cursor now.
    if (CdvSnapView_Itf* view = m_host.SnapViewOf(event.m_pView))
        SnapAtCursor(event, *view);
    const V3 snapped = m_SnapEvent.GetSnappedPoint();
    AppendPoint(CsgIntersectionElement(snapped));
    if (m_nCurrentPoint == 0)
        m_referencePoint = snapped;
}

void CdvCreatePointsTool::OnMouseHover(const CztToolEvent& event) {
    m_bDragging = false;
    // Clears the highlight first, so it disappears when the cursor is over no point. The key frame
    // index is the point's index in the list.
    m_host.HighlightKeyFrame(-1);
    if (CdvSnapView_Itf* view = m_host.SnapViewOf(event.m_pView)) {
        HoverPoints(event, *view);
        if (m_nHoverPoint != -1) {
            m_nCurrentPoint = m_nHoverPoint;
            m_host.HighlightKeyFrame(m_nHoverPoint);
        }
        m_host.Redraw();
    }
    CdvTool::OnMouseHover(event);
}

void CdvCreatePointsTool::OnMouseDrag(const CztToolEvent& event) {
    m_bDragging = true;
    CdvSnapView_Itf* view = m_host.SnapViewOf(event.m_pView);
    if (!view || !IsValidIndex(m_nCurrentPoint))
        return;
    SnapAtCursor(event, *view);
    m_points[m_nCurrentPoint].m_point = m_SnapEvent.GetSnappedPoint();
    m_host.Redraw();
}

void CdvCreatePointsTool::OnMouseRelease(const CztToolEvent& event) {
    m_bDragging = false;
    if (IsValidIndex(m_nCurrentPoint)) {
        m_points[m_nCurrentPoint].m_point = m_SnapEvent.GetSnappedPoint();
        SetSnapReferences({m_points[m_nCurrentPoint].m_point});
    }
    // One past the end is not a valid index, so drags change nothing until a hover or a press
    // picks a current point again.
    m_nCurrentPoint = static_cast<int>(m_points.size());
    CdvTool::OnMouseRelease(event);
}
