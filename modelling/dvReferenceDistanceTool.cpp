/*
 * Lets the user pick two locators and enter the real distance between them, which becomes the unit
 * scale of the scene's world space. Hover and drag leave a snapped locator in the snap event; the
 * release turns it into a reference id, measures the pair and asks for the distance. The next
 * point counter carries the progress: 0 waits for the first locator, 1 for the second, 2 means a
 * loaded or completed pair whose ends can be dragged. The world space keeps the last stored pair,
 * so a missed click or cancelled input can fall back on it. Activate must fetch the world space
 * before a release can change the reference.
 */
#include "modelling/dvReferenceDistanceTool.h"

#include "scenegraph/oglPort.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgWorldSpace.h"
#include "ui/mainwindow/dvToolView.h"
#include "ui/tools/ztToolEvent.h"

#include <QCoreApplication>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

// Two different locators can sit at the same spot; a pair closer than this has no usable length
// and MeasureReference refuses it.
constexpr double kCoincident = 1e-10;

std::string Tr(const char* text) { return QCoreApplication::translate("DVUI", text).toStdString(); }

} // namespace

CdvReferenceDistanceTool::CdvReferenceDistanceTool(CdvReferenceHost_Itf& host)
    : CdvRulerTool(host), m_refHost(host) {
    // The reference is kept as locator ids, so snapping is limited to locators from the start.
    SetKind(kKind);
    m_SnapEvent.SetSnapMode(CdvSnapEvent::kSnapLocators);
}

// Clears the tool's own picking state only. The pair in the world space and the measured length
// stay, so a caller that wants the stored pair gone must clear it there too.
void CdvReferenceDistanceTool::ResetReference() {
    m_nReferenceIds = {-1, -1};
    m_nNextPoint = 0;
    m_nPickedHandle = -1;
    m_nHoverHandle = -1;
}

// The result tells whether there is a world space, not whether a pair was loaded: without a stored
// pair it still returns true, with length 1 and the next point at 0.
bool CdvReferenceDistanceTool::LoadReference() {
    m_nReferenceIds = {-1, -1};
    m_pWorldSpace = m_refHost.WorldSpace(false);
    if (!m_pWorldSpace) {
        return false;
    }
    std::int32_t a = -1;
    std::int32_t b = -1;
    if (!m_pWorldSpace->GetReferenceIds(a, b)) {
        m_referenceLength = 1.0;
        m_nNextPoint = 0;
        return true;
    }
    V3 pa;
    V3 pb;
    // Both locators must still resolve. Two that lie 2.5 apart give a length of 2.5 and next point
    // 2; if either is gone, the stale pair is also removed from the world space and the length
    // falls back to 1.
    if (m_refHost.LocatorPosition(a, pa) && m_refHost.LocatorPosition(b, pb)) {
        m_nReferenceIds = {a, b};
        m_referenceLength = V3::Length(pb - pa);
        m_nNextPoint = 2;
    } else {
        m_pWorldSpace->SetReferenceIds(-1, -1);
        m_nNextPoint = 0;
        m_referenceLength = 1.0;
    }
    m_pWorldSpace->SetReferenceDistance(m_referenceLength);
    m_pWorldSpace->SetUnitScale(m_referenceLength);
    return true;
}

// Writes the pair and its measured length to the world space only after both checks pass, so a
// failure leaves the stored values alone. The unit scale is not touched here; AskReferenceDistance
// sets it.
bool CdvReferenceDistanceTool::MeasureReference() {
    V3 pa;
    V3 pb;
    if (!m_refHost.LocatorPosition(m_nReferenceIds[0], pa) ||
        !m_refHost.LocatorPosition(m_nReferenceIds[1], pb)) {
        m_referenceLength = 1.0;
        return false;
    }
    m_referenceLength = V3::Length(pb - pa);
    if (m_referenceLength < kCoincident || !m_pWorldSpace) {
        return false;
    }
    m_pWorldSpace->SetReferenceIds(m_nReferenceIds[0], m_nReferenceIds[1]);
    m_pWorldSpace->SetReferenceDistance(m_referenceLength);
    return true;
}

bool CdvReferenceDistanceTool::ConfirmRedefineScale() {
    m_pWorldSpace = m_refHost.WorldSpace(false);
    if (m_pWorldSpace && m_pWorldSpace->HasReferencePair()) {
        const bool ok = m_refHost.AskRemembered(
            "ResetRefDistance", Tr("Redefine Scale"),
            Tr("This photo scene already has a reference distance defined. Creating a new reference distance "
               "will redefine the scale for the entire photo scene. Are you sure you want to proceed?"));
        if (!ok) {
            // Declining leaves the stored pair and scale as they were and gives up the tool.
            m_refHost.ReturnToDefaultTool();
            return false;
        }
    }
    if (m_pWorldSpace) {
        // With the stored ids at -1, a complete pair picked next differs from them and so leads to
        // the distance question in the release.
        m_pWorldSpace->SetReferenceIds(-1, -1);
        m_refHost.MarkModified();
    }
    ResetReference();
    return true;
}

bool CdvReferenceDistanceTool::AskReferenceDistance() {
    if (!m_pWorldSpace || m_nReferenceIds[0] == -1 || m_nReferenceIds[1] == -1) {
        return false;
    }
    // The limits apply to the number in the user's unit, before it is converted to metres: 1500 is
    // refused whatever the unit. The measured length, converted to that unit, is the starting
    // value.
    const std::optional<double> value =
        m_refHost.AskDouble(Tr("Reference Distance"), Tr("Enter Distance ") + m_refHost.UnitName(),
                            m_refHost.MetersToUnit(m_referenceLength), kMinimum, kMaximum, 2);
    // The input keeps to its range; a value from anywhere else is refused all the same.
    if (!value || !std::isfinite(*value) || *value < kMinimum || *value > kMaximum) {
        return false;
    }
    m_referenceLength = m_refHost.UnitToMeters(*value);
    // The world space gets the new scale before ApplyScale and the refresh run, so both come after
    // the value they depend on.
    m_pWorldSpace->SetUnitScale(m_referenceLength);
    m_refHost.MarkModified();
    m_refHost.ApplyScale();
    m_refHost.RefreshScene();
    return true;
}

void CdvReferenceDistanceTool::Activate() {
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): the reference steps stand in for the ruler's own.
    CdvTool::Activate();
    m_SnapEvent.SetSnapMode(CdvSnapEvent::kSnapLocators);
    m_pWorldSpace = m_refHost.WorldSpace(true);
    m_refHost.RefreshWorldSpaceData({kLengthData});
    m_refHost.RefreshToolWidgets(GetKind());
    m_referenceLength = 1.0;
    m_nNextPoint = 0;
    m_nPickedHandle = -1;
    m_nHoverHandle = -1;
    // Runs last because it replaces the defaults above when a pair is stored; without a world
    // space they remain.
    LoadReference();
}

void CdvReferenceDistanceTool::Deactivate() {
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): the reference steps stand in for the ruler's own.
    CdvTool::Deactivate();
    m_pWorldSpace = nullptr;
}

bool CdvReferenceDistanceTool::SnappedPoint(CztVect3<double>& point) const {
    V3 pa;
    V3 pb;
    const bool hasA = m_nReferenceIds[0] != -1 && m_refHost.LocatorPosition(m_nReferenceIds[0], pa);
    const bool hasB = m_nReferenceIds[1] != -1 && m_refHost.LocatorPosition(m_nReferenceIds[1], pb);
    if (!m_pWorldSpace || !hasA) {
        return false;
    }
    // A full pair gives its middle, so ends at x 0 and x 2 give x 1; a lone first point gives
    // itself.
    point = hasB ? (pa + pb) * 0.5 : pa;
    return true;
}

// Gives the slot, 0 or 1, of the reference end under the cursor, or -1. The distance is in window
// pixels and must be strictly below the tolerance; where both ends qualify, the first wins.
int CdvReferenceDistanceTool::HandleUnder(const CztToolEvent& event) {
    CdvSnapView_Itf* view = m_refHost.SnapViewOf(event.m_pView);
    if (!view) {
        return -1;
    }
    const CztVect2<std::int32_t> at = m_refHost.WindowPoint(event);
    for (int i = 0; i < 2; ++i) {
        V3 p;
        if (!m_refHost.LocatorPosition(m_nReferenceIds[static_cast<std::size_t>(i)], p)) {
            continue;
        }
        const CztVect2<std::int32_t> pixel = view->WorldToPixel(p);
        const double dx = pixel.x - at.x;
        const double dy = pixel.y - at.y;
        if (std::sqrt(dx * dx + dy * dy) < view->GetSnappingTolerance()) {
            return i;
        }
    }
    return -1;
}

void CdvReferenceDistanceTool::OnMouseHover(const CztToolEvent& event) {
    if (!m_refHost.SnapViewOf(event.m_pView)) {
        return;
    }
    // While points are still missing, the snap made here is what the release will use. With a full
    // pair there is no snap, only a test for an end under the cursor.
    if (m_nNextPoint < 2) {
        m_SnapEvent.SetSnapMode(CdvSnapEvent::kSnapLocators);
        SnapAt(event, nullptr);
        m_dragPoint = m_SnapEvent.GetSnappedPoint();
    } else {
        m_nHoverHandle = HandleUnder(event);
    }
    m_refHost.Redraw();
}

void CdvReferenceDistanceTool::OnMousePress(const CztToolEvent& event) {
    m_bDragging = false;
    // Ends can be grabbed only once the pair is complete; before that a click places a point.
    if (m_nNextPoint == 2) {
        m_nHoverHandle = HandleUnder(event);
        if (m_nHoverHandle != -1) {
            m_nPickedHandle = m_nHoverHandle;
        }
    }
}

void CdvReferenceDistanceTool::OnMouseDrag(const CztToolEvent& event) {
    m_bDragging = true;
    if (m_nPickedHandle == -1) {
        return;
    }
    m_SnapEvent.SetSnapMode(CdvSnapEvent::kSnapLocators);
    if (!SnapAt(event, nullptr)) {
        return;
    }
    const CdvSnapElement& picked = m_SnapEvent.GetPickedElement();
    if (m_SnapEvent.IsPickHit() && picked.kind == CdvSnapElement::kLocator &&
        m_refHost.IsHiddenReconstructed(event.m_pView, picked.entityId)) {
        // A point the view does not show is no place to drop on: the release keeps the old pair.
        m_SnapEvent.Reset();
        return;
    }
    m_dragPoint = m_SnapEvent.GetSnappedPoint();
    // The ids stay unchanged during the drag; the release writes the new one, or reloads the
    // stored pair when there is no locator to drop on.
    m_nNextPoint = m_nPickedHandle;
    m_refHost.Redraw();
}

void CdvReferenceDistanceTool::OnMouseRelease(const CztToolEvent& event) {
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): the reference steps stand in for the ruler's own.
    CdvTool::OnMouseRelease(event);
    if (!m_pWorldSpace || !m_refHost.SnapViewOf(event.m_pView)) {
        return;
    }
    // No snap is made here: the pick left by the last hover or drag decides.
    const CdvSnapElement& picked = m_SnapEvent.GetPickedElement();
    const bool onLocator = m_SnapEvent.IsPickHit() && picked.kind == CdvSnapElement::kLocator &&
                           m_refHost.IsLocator(picked.entityId);
    if (onLocator) {
        if (m_nPickedHandle == -1) {
            // The counter can be 2, but there are just two slots; the cap keeps the index valid
            // and replaces the second point.
            const int slot = std::min(m_nNextPoint, 1);
            m_nReferenceIds[static_cast<std::size_t>(slot)] = picked.entityId;
            if (slot == 1 && m_nReferenceIds[0] == m_nReferenceIds[1]) {
                // The same locator twice is no pair: the first point stays alone.
                m_nReferenceIds[1] = -1;
                m_nNextPoint = 1;
                m_SnapEvent.Reset();
                return;
            }
            m_nNextPoint = slot + 1;
        } else {
            m_nReferenceIds[static_cast<std::size_t>(m_nPickedHandle)] = picked.entityId;
            m_nNextPoint = m_nPickedHandle + 1;
            m_nPickedHandle = -1;
            // Dropping one end on the other leaves a single point: with ids 5 and 9, dragging the
            // first onto 9 gives 9 and 9, then 9 and -1, waiting for a second point.
            if (m_nReferenceIds[0] == m_nReferenceIds[1]) {
                m_nReferenceIds[1] = -1;
                m_nNextPoint = 1;
            }
        }
        std::int32_t storedA = -1;
        std::int32_t storedB = -1;
        m_pWorldSpace->GetReferenceIds(storedA, storedB);
        // The question comes only for a complete pair that differs from the stored one, so
        // dropping an end back on its own locator does not ask again. Order counts: 9 and 5 differ
        // from 5 and 9.
        if (m_nReferenceIds[0] != -1 && m_nReferenceIds[1] != -1 &&
            (m_nReferenceIds[0] != storedA || m_nReferenceIds[1] != storedB)) {
            // Must be read before MeasureReference, which overwrites it.
            const double storedDistance = m_pWorldSpace->GetReferenceDistance();
            if (!MeasureReference() || !AskReferenceDistance()) {
                // A refused pair or a cancelled input leaves the world space as it was: its pair
                // must keep agreeing with the scale it holds.
                m_pWorldSpace->SetReferenceIds(storedA, storedB);
                m_pWorldSpace->SetReferenceDistance(storedDistance);
                ResetReference();
            }
        }
    } else {
        std::int32_t a = -1;
        std::int32_t b = -1;
        // A release off any locator brings back the stored pair. With none stored, a first point
        // already placed is kept.
        if (m_pWorldSpace->GetReferenceIds(a, b)) {
            m_nReferenceIds = {a, b};
            m_nNextPoint = 2;
        }
        m_nPickedHandle = -1;
    }
    m_bDragging = false;
    // Clears the used pick so that the next release cannot take it again.
    m_SnapEvent.Reset();
    m_refHost.RefreshWorldSpaceData({kSecondPointData, kFirstPointData, kLengthData});
    m_refHost.RefreshToolWidgets(GetKind());
    m_refHost.Redraw();
    UpdateState();
}

void CdvReferenceDistanceTool::OnKeyPress(const CztToolEvent& event) {
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): the reference steps stand in for the ruler's own.
    CdvTool::OnKeyPress(event);
    if (!m_refHost.SnapViewOf(event.m_pView)) {
        return;
    }
    if (event.IsKey(kKeyBackspace)) {
        // Steps back one point: 2 becomes 1 and clears the second id, 1 becomes 0 and clears the
        // first, and below 0 the reset restores the counter to 0. The world space keeps its pair.
        --m_nNextPoint;
        if (m_nNextPoint < 0) {
            ResetReference();
        } else {
            m_nReferenceIds[static_cast<std::size_t>(m_nNextPoint)] = -1;
        }
        UpdateState();
        m_refHost.Redraw();
    } else if (event.IsKey(kKeyReturn) && m_pWorldSpace && m_pWorldSpace->HasReferencePair()) {
        m_refHost.RefreshScene();
        m_refHost.RefreshWorldSpaceData({kSecondPointData, kFirstPointData});
    }
}

void CdvReferenceDistanceTool::Draw(CztView* view) {
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): the reference steps stand in for the ruler's own.
    CdvTool::Draw(view);
    auto* toolView = dynamic_cast<CdvToolView*>(view);
    CsgDrawContext* context = toolView ? toolView->GetDrawContext() : nullptr;
    V3 a;
    if (!context || !context->GetCamera() || !m_refHost.LocatorPosition(m_nReferenceIds[0], a)) {
        return;
    }
    // Until a second locator resolves, the line ends at the last snapped point; this relies on
    // LocatorPosition leaving its output alone when it fails.
    V3 b = m_dragPoint;
    const bool complete = m_refHost.LocatorPosition(m_nReferenceIds[1], b);
    // Saves the state changed below; the attribute and matrix pushes must each be matched by the
    // pops at the end, so no return may come in between.
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT | GL_POINT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    context->GetCamera()->PushGLMatrices();
    glLineWidth(static_cast<float>(context->GetLineWidth()));
    const CsgColor3 colour = CsgDrawContext::GetToolColor();
    glColor3ub(colour.red, colour.green, colour.blue);
    context->DrawDimensionLine(a, b, 12.0, 3.0, true, true);
    glPointSize(8.0f);
    glBegin(GL_POINTS);
    glVertex3d(a.x, a.y, a.z);
    glVertex3d(b.x, b.y, b.z);
    glEnd();
    if (complete) {
        const V3 middle = (a + b) * 0.5;
        // Shows the length held by the tool, which after an accepted input is the entered distance
        // in metres, rather than measuring the two ends again.
        const CztString text(FormatDistance(m_referenceLength).c_str());
        CsgDistanceRuler::DrawLabelBox(*context, middle, middle, text);
        glColor3ub(colour.red, colour.green, colour.blue);
        if (CoglPort* port = context->GetPort()) {
            port->DrawText3D(middle.x, middle.y, middle.z, text);
        }
    }
    CsgCamera::PopGLMatrices();
    glPopAttrib();
}
