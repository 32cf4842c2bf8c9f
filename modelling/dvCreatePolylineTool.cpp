/*
 * Draws and edits polylines over locked photo views, keeping the vertices in one list that a scene
 * line mirrors while it is edited. Hover and drag events run the snapping engine first and then
 * move the current vertex to the snapped point; a release settles that vertex and, while drawing,
 * appends a rubber-band vertex that follows the pointer. A vertex gets its position from a scene
 * snap, from triangulating its photo observations, from matches of one observation or from the
 * plane of the other vertices. The creating flag, the current index and the edited line decide how
 * each event is read, so they have to change together. Drawing has to be ended before a line is
 * stored, otherwise the rubber-band vertex would be stored with it.
 */
#include "modelling/dvCreatePolylineTool.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztElement.h"
#include "database/elements/ztShot.h"
#include "database/modelling/ztToolProperties.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "markers/dvMagnifier.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "matching/fundMatrix.h"
#include "matching/ztMarkerMatcher.h"
#include "modelling/dvCreatePointsTool.h"
#include "modelling/dvLineToolCommon.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/mth/mthSolvers.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgPrimitives.h"
#include "ui/mainwindow/dvGuidingLines.h"
#include "ui/tools/ztToolEvent.h"

#include <GL/gl.h>
#include <QPoint>
#include <Qt>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;
using V4 = CztVect4<double>;

// Selects the property set that SnappingOn, ResetState and OnToolPropertiesChanged work on, so the
// same number has to reach SetKind.
constexpr int kPolylineKind = 1;
// These are bits to be joined with | for SetSnapMode; 0U asks for none of them, which leaves the
// free point under the cursor.
constexpr unsigned kVertices = CdvSnapEvent::kSnapVertices;
constexpr unsigned kEdges = CdvSnapEvent::kSnapEdges;
constexpr unsigned kFaces = CdvSnapEvent::kSnapFaces;
constexpr unsigned kLocators = CdvSnapEvent::kSnapLocators;
// Cursor ids of the application's table.
constexpr int kCursorOnVertex = 23;
constexpr int kCursorNewLine = 24;
constexpr int kCursorLoupe = 25;

// The order of the names has to match the type numbers of FillConstraintMenu: 0 to 2 are axes, 3
// to 5 planes, 6 no constraint. So type 4 gives "XZ-Plane", while the command numbers 7 and 8 fall
// through to "None".
const char* ConstraintName(int type) {
    static const char* const names[] = {"X-Axis",   "Y-Axis",   "Z-Axis", "XY-Plane",
                                        "XZ-Plane", "YZ-Plane", "None"};
    return type >= 0 && type <= 6 ? names[type] : "None";
}

// The 3×4 projection K·[R | t] of a camera record as an mth matrix over storage.
mthMatrix ProjectionOf(const CztCamParam& camera, double storage[12]) {
    // P is a local, so its twelve values are copied into the caller's array. The returned matrix
    // points there, which means the array has to outlive every use of the matrix.
    const CztMatrix34 P = camera.GetCalibrationMatrix();
    std::copy(std::begin(P.m), std::end(P.m), storage);
    return mthMatrix{3, 4, 0, storage};
}

} // namespace

// ResetState already calls the host for its property set and switches snapping on there, so the
// host has to be usable when the tool is constructed.
CdvCreatePolylineTool::CdvCreatePolylineTool(CdvCreatePolylineHost_Itf& host) : m_host(host) {
    SetOption4(true);
    SetOption2(true);
    m_SnapEvent.SetTooltipOption(true);
    m_SnapEvent.SetExtendedObjects(true);
    ResetState();
    SetKind(kPolylineKind);
}

// Frees a loupe that is still open. CloseLoupe nulls the pointer when it hands the widget to
// deleteLater, so a closed loupe is not freed a second time here.
CdvCreatePolylineTool::~CdvCreatePolylineTool() { delete m_pMagnifier; }

// The tests run left to right, so the host is not asked about a null view. The id is set to -1
// first, so a view that is null or not locked to a photo leaves -1 behind.
bool CdvCreatePolylineTool::PhotoView(CztView* view, std::int32_t& shotId) {
    shotId = -1;
    return view && m_host.IsPhotoLocked(view) && m_host.ViewShot(view, shotId);
}

bool CdvCreatePolylineTool::SnappingOn() { return SnappingSwitch(m_host, kPolylineKind); }

// Refuses negative ids before the database is asked, so the -1 of PhotoView or VotedShot can be
// passed in. The camera is reset in every case, so a missing or uncalibrated shot does not leave
// the values of an earlier call in it.
bool CdvCreatePolylineTool::ShotCamera(std::int32_t shotId, CztCamParam& camera) const {
    CztDatabase* database = m_host.Database();
    CztShot* shot = database && shotId >= 0 ? database->GetShot(shotId) : nullptr;
    camera.Reset();
    return shot && shot->m_camera.IsCalibrated() && shot->m_camera.GetFrameParams(camera, -1);
}

// Index 0 with an empty list is the state from which the next release starts a new polyline. The
// vertex list itself is not emptied here; Deactivate does that through ClearVertices. The snapping
// switch of the property set is turned on as a side effect.
void CdvCreatePolylineTool::ResetState() {
    m_SnapEvent.Reset();
    m_SnapEvent.ClearLocks();
    m_SnapEvent.ClearGuides();
    m_nConstraintIndex = 0;
    m_bBehindCamera = false;
    m_bOffEpipolar = false;
    m_bDragging = false;
    m_bCreating = false;
    m_nHoverVertex = -1;
    m_nLastEditedVertex = -1;
    m_nCurrentVertex = 0;
    m_pHoverLine = nullptr;
    m_pEditedLine = nullptr;
    if (CdvkToolProperties* set = m_host.GetToolProperties(kPolylineKind)) {
        set->SetSnapEnabled(true);
    }
}

// A left button counts only without Alt. Delete is taken even with an empty list, but Escape needs
// vertices, so with nothing drawn it is refused here.
bool CdvCreatePolylineTool::AcceptsEvent(const CztToolEvent& event) {
    if (!m_host.SnapViewOf(event.m_pView) || !m_host.IsPhotoLocked(event.m_pView)) {
        return false;
    }
    if ((event.m_nFlags & CztToolEvent::kLeftButton) && !(event.m_nFlags & CztToolEvent::kAlt)) {
        return true;
    }
    return event.IsKey(kKeyDelete) || (event.IsKey(kKeyEscape) && !m_vertices.empty());
}

// An open loupe is tested first, because its cursor applies whatever lies under the pointer. The
// result is -1 outside a photo view, off the image, behind the camera and over another line, where
// no id from the table is chosen.
int CdvCreatePolylineTool::GetCursor(const CztToolEvent& event) {
    if (m_pMagnifier && m_bMagnifierEnabled) {
        return kCursorLoupe;
    }
    std::int32_t shotId = -1;
    if (!PhotoView(event.m_pView, shotId) || !m_bCursorValid || m_bBehindCamera) {
        return -1;
    }
    if (IsValidIndex(m_nHoverVertex)) {
        return kCursorOnVertex;
    }
    return m_pHoverLine ? -1 : kCursorNewLine;
}

void CdvCreatePolylineTool::Activate() {
    CdvTool::Activate();
    m_bCursorValid = true;
    m_SnapEvent.SetSnapMode(SnappingOn() ? kVertices | kLocators : 0U);
    ResetState();
    m_bMagnifierEnabled = LoupePreferences().GetMagnifierEnable();
}

void CdvCreatePolylineTool::Deactivate() {
    CloseLoupe();
    // While drawing, the last entry is the rubber band and not a placed vertex. Nothing is stored
    // here: a polyline not yet finished by a double click or Validate is dropped, whereas an
    // edited line already got its changes through SetVertexPoint.
    if (m_bCreating && !m_vertices.empty()) {
        m_vertices.pop_back();
    }
    m_bCreating = false;
    m_host.ClearEntitySelection();
    ClearVertices();
    m_pEditedLine = nullptr;
    m_pHoverLine = nullptr;
    CdvTool::Deactivate();
}

void CdvCreatePolylineTool::OnToolPropertiesChanged() {
    ReloadSnapSettings(m_host, m_SnapEvent, kPolylineKind);
}

// Vertices.

void CdvCreatePolylineTool::AppendVertex(const CsgIntersectionElement& record) {
    m_vertices.push_back(record);
    OnVertexInserted(VertexCount() - 1);
    // A plane constraint keeps its pick, so the following vertices stay on the same plane. Without
    // one the pick is dropped, so the next vertex does not inherit the snap of this one.
    if (!m_SnapEvent.HasPlaneConstraint()) {
        ClearPick();
    }
}

void CdvCreatePolylineTool::InsertVertex(int index, const CsgIntersectionElement& record) {
    // An index equal to the count is allowed and appends: with 3 vertices, 0 to 3 are accepted and
    // 4 is ignored.
    if (index < 0 || index > VertexCount()) {
        return;
    }
    m_vertices.insert(m_vertices.begin() + index, record);
    OnVertexInserted(index);
    if (!m_SnapEvent.HasPlaneConstraint()) {
        ClearPick();
    }
}

void CdvCreatePolylineTool::ReplaceVertex(int index, const CsgIntersectionElement& record) {
    if (!IsValidIndex(index)) {
        return;
    }
    m_vertices[static_cast<std::size_t>(index)] = record;
    OnVertexChanged(index);
    // The pick is dropped when another vertex than last time changes. A run of updates to the same
    // vertex, as a drag produces, therefore keeps the pick it is following.
    if (index != m_nLastEditedVertex && !m_SnapEvent.HasPlaneConstraint()) {
        ClearPick();
    }
    m_nLastEditedVertex = index;
}

void CdvCreatePolylineTool::SetVertexPoint(int index, const V3& point) {
    if (!IsValidIndex(index)) {
        return;
    }
    // Changes the position alone; the observations, the snap kind and the located flag stay as
    // they were, so a caller that makes them obsolete has to clear them itself. An edited line is
    // written at once, which is why a drag shows in the scene while it goes on.
    m_vertices[static_cast<std::size_t>(index)].m_point = point;
    OnVertexChanged(index);
    if (m_pEditedLine) {
        dvline::StoreRecordsInLine(*m_pEditedLine, m_vertices);
    }
    if (index != m_nLastEditedVertex && !m_SnapEvent.HasPlaneConstraint()) {
        ClearPick();
    }
    m_nLastEditedVertex = index;
}

void CdvCreatePolylineTool::RemoveVertex(int index) {
    // Neither the current nor the hovered index is adjusted after the erase, so the caller has to
    // set them again, as the Backspace key does.
    if (IsValidIndex(index) && CanRemoveVertex(index)) {
        m_vertices.erase(m_vertices.begin() + index);
    }
}

// Both indices go with the list, since they would point past its end. m_pEditedLine is left alone
// and the scene line keeps its points; callers that stop editing null the pointer themselves.
void CdvCreatePolylineTool::ClearVertices() {
    m_vertices.clear();
    m_nCurrentVertex = 0;
    m_nHoverVertex = -1;
}

void CdvCreatePolylineTool::ClearObservations() {
    dvline::ClearObservationsOf(m_vertices, m_nHoverVertex);
    ClearPick();
    m_nConstraintIndex = 0;
    // With the axis state back at -1, Tab walks the plain cycle of all seven constraints instead
    // of a row made for one axis.
    m_nAxisState = -1;
}

bool CdvCreatePolylineTool::SnappedPoint(CztVect3<double>& point) const {
    if (ConstraintActive() || SomethingPicked()) {
        point = m_SnapEvent.GetSnappedPoint();
        return true;
    }
    // During drawing the last entry is the rubber band, so the vertex placed last is the one
    // before it: with [v0, v1, rubber] this returns v1.
    if (m_bCreating && VertexCount() >= 2) {
        point = m_vertices[m_vertices.size() - 2].m_point;
        return true;
    }
    if (IsValidIndex(m_nHoverVertex)) {
        point = m_vertices[static_cast<std::size_t>(m_nHoverVertex)].m_point;
        return true;
    }
    return GetFocusPoint(point);
}

bool CdvCreatePolylineTool::GetFocusPoint(V3& point) const {
    if (m_vertices.empty()) {
        return false;
    }
    if (m_bCreating && VertexCount() >= 2) {
        point = m_vertices[m_vertices.size() - 2].m_point;
        return true;
    }
    // Outside drawing, the mean of all vertices stands for the whole polyline.
    point = dvline::CentroidOf(m_vertices);
    return true;
}

// Cursor and picks.

V2 CdvCreatePolylineTool::ImagePosition(const CztToolEvent& event) {
    return dvline::PhotoPointAt(m_host, event.m_pView, m_host.WindowPoint(event));
}

void CdvCreatePolylineTool::UpdateCursorValid(const CztToolEvent& event) {
    std::int32_t shotId = -1;
    CztDatabase* database = m_host.Database();
    if (!PhotoView(event.m_pView, shotId) || !database) {
        return;
    }
    CztShot* shot = database->GetShot(shotId);
    if (!shot || shot->GetKind() != CztShot::kKindPlanar) {
        return;
    }
    // Both ranges are half open: in an image 4000 wide, x = 3999.9 is inside and x = 4000 is
    // outside. The early returns above leave the flag untouched, which is why OnMouseHover sets it
    // to true before calling.
    const V2 image = ImagePosition(event);
    m_bCursorValid = image.x >= 0.0 && image.x < shot->GetImageWidth() && image.y >= 0.0 &&
                     image.y < shot->GetImageHeight();
}

int CdvCreatePolylineTool::VertexAtPosition(CdvSnapView_Itf& view, int x, int y) const {
    return CdvCreatePointsTool::PointAtPosition(m_vertices, view, x, y);
}

CsgLine* CdvCreatePolylineTool::PickLineAt(const CztToolEvent& event) {
    CdvSnapView_Itf* view = SnapView(event.m_pView);
    if (!view) {
        return nullptr;
    }
    // The engine keeps this mode and the element it picked after the call. Press and hover rely on
    // that: they read the picked kind to tell a vertex hit from a hit on the line itself.
    m_SnapEvent.SetSnapMode(kVertices | kEdges | kFaces);
    return dvline::SnapLineAt(m_SnapEvent, *view, m_host.WindowPoint(event), m_host.Database(),
                              m_pEditedLine);
}

void CdvCreatePolylineTool::AddAxisReferences() {
    // One observation fixes a ray but no depth, so such a vertex makes a poor reference unless its
    // point was located from the photos. Records with no observation or with several are accepted.
    const auto usable = [](const CsgIntersectionElement& record) {
        return record.m_markers.size() != 1 || record.m_nValid == kLocatedFromPhotos;
    };
    const auto push = [&](int index) {
        if (IsValidIndex(index) && usable(m_vertices[static_cast<std::size_t>(index)])) {
            m_SnapEvent.SetGuideOrigin(m_vertices[static_cast<std::size_t>(index)].m_point);
        }
    };
    // While drawing, the first vertex becomes the picked element and the last snapped point a
    // guide origin. From current index 2 on, the vertex before the current one is added; at index
    // 1 that would be the first vertex again.
    if (m_bCreating) {
        CdvSnapElement element;
        if (!m_vertices.empty()) {
            if (usable(m_vertices.front())) {
                element.point = m_vertices.front().m_point;
                m_SnapEvent.SetPickedElement(element);
            }
            m_SnapEvent.SetGuideOrigin(m_lastSnapPoint);
        } else {
            element.point = m_lastSnapPoint;
            m_SnapEvent.SetPickedElement(element);
        }
        if (m_nCurrentVertex > 1) {
            push(m_nCurrentVertex - 1);
        }
    } else if (m_bDragging) {
        // A dragged vertex is aligned with its neighbours, and the ends wrap round. With 5
        // vertices and vertex 0 dragged, push(-1) is ignored and 1 and 4 are used; for vertex 4
        // they are 3 and 0.
        m_SnapEvent.ClearGuides();
        push(m_nCurrentVertex - 1);
        push(m_nCurrentVertex + 1);
        if (m_nCurrentVertex == 0 && VertexCount() >= 2) {
            push(VertexCount() - 1);
        }
        if (m_nCurrentVertex == VertexCount() - 1 && VertexCount() >= 2) {
            push(0);
        }
    }
}

void CdvCreatePolylineTool::PlaceWorkingPlane(CdvSnapView_Itf& view) {
    if (LocatedVertexCount() == 0) {
        return;
    }
    // The plane goes through the vertex placed last if that is located, otherwise through the last
    // entry, otherwise through the view's target point. With no located vertex at all the plane
    // stays where it was, so the first points do not shift it.
    V3 through;
    if (m_bCreating && VertexCount() >= 2 && IsVertexLocated(VertexCount() - 2)) {
        through = m_vertices[m_vertices.size() - 2].m_point;
    } else if (!m_vertices.empty() && IsVertexLocated(VertexCount() - 1)) {
        through = m_vertices.back().m_point;
    } else if (!m_host.ViewTarget(m_host.Current3DView(), through)) {
        return;
    }
    m_SnapEvent.SetPlanePoint(view, through);
}

void CdvCreatePolylineTool::SnapAtCursor(const CztToolEvent& event) {
    CdvSnapView_Itf* view = SnapView(event.m_pView);
    if (!view) {
        return;
    }
    SetSnapView(view);
    // Control suspends snapping for as long as it is held. Before the first vertex exists the snap
    // mode is left as it stands, so a polyline can still start on a picked element.
    if ((event.m_nFlags & CztToolEvent::kControl) || !SnappingOn()) {
        if (!m_vertices.empty()) {
            m_SnapEvent.SetSnapMode(0U);
        }
        m_SnapEvent.ClearConstraints();
        m_SnapEvent.ClearGuides();
    } else {
        if (!ConstraintActive()) {
            m_SnapEvent.ResetToViewPlane(*view);
            ClearPick();
        }
        m_SnapEvent.ClearGuides();
        m_SnapEvent.ClearConstraints();
        m_SnapEvent.SetSnapMode(kVertices | kEdges | kLocators);
        // Axis candidates need a vertex in motion. The references have to be set before
        // BuildAxisCandidates runs, and after ClearGuides, which would otherwise remove them
        // again.
        if (m_bSnapToAxis && (m_bCreating || m_bDragging)) {
            AddAxisReferences();
            m_SnapEvent.BuildAxisCandidates(*view, m_host.WindowPoint(event));
        }
    }
    PlaceWorkingPlane(*view);
    const CztVect2<std::int32_t> window = m_host.WindowPoint(event);
    V3 hit;
    if (m_SnapEvent.ComputeSnap(window, *view, hit, nullptr, m_pEditedLine, nullptr)) {
        // Vertex and locator hits are remembered as the guide origin that AddAxisReferences uses
        // later. A hit on an edge does not replace it.
        const int kind = m_SnapEvent.GetPickedElement().kind;
        if (kind == CdvSnapElement::kVertex || kind == CdvSnapElement::kLocator) {
            m_lastSnapPoint = m_SnapEvent.GetSnappedPoint();
        }
    } else if (!m_vertices.empty() && VertexAtPosition(*view, window.x, window.y) == 0 &&
               m_nCurrentVertex != 0 && !ConstraintActive()) {
        // Closes the polyline onto its first vertex.
        m_SnapEvent.SetSnappedPoint(m_vertices.front().m_point);
        dvline::MovePickTo(m_SnapEvent, m_vertices.front().m_point);
    }
    // The sign of the projection on the viewing direction tells whether the point lies ahead. With
    // the camera at the origin looking along (0, 0, 1), a point (1, 0, -2) gives -2 and is
    // rejected; 0 still counts as ahead. A release with this flag set places nothing.
    const V3 offset = m_SnapEvent.GetSnappedPoint() - view->GetCameraPosition();
    if (V3::Dot(offset, view->GetCameraDirection()) < 0.0) {
        m_bCursorValid = false;
        m_bBehindCamera = true;
    } else {
        m_bBehindCamera = false;
    }
}

// Events.

void CdvCreatePolylineTool::OnMousePress(const CztToolEvent& event) {
    std::int32_t shotId = -1;
    if (!AcceptsEvent(event) || !PhotoView(event.m_pView, shotId)) {
        return;
    }
    if (IsSnappingMenuOpen()) {
        Redraw();
        return;
    }
    CdvSnapView_Itf* view = SnapView(event.m_pView);
    const CztVect2<std::int32_t> window = m_host.WindowPoint(event);
    // Both are the same pointer position, once in widget and once in window coordinates. PanLoupe
    // measures movement from the first and puts the pointer back on the second.
    m_holdWidget = {event.m_nX, event.m_nY};
    m_holdWindow = window;
    const bool control = (event.m_nFlags & CztToolEvent::kControl) != 0;
    // During drawing or with Control held the press picks nothing, and the vertex is placed by the
    // release. Otherwise the press decides what is edited: a vertex under the pointer first, then
    // a line.
    if (!m_bCreating && !control) {
        m_nCurrentVertex = VertexAtPosition(*view, window.x, window.y);
        if (!m_pEditedLine || m_nCurrentVertex < 0) {
            CsgLine* line = PickLineAt(event);
            if (line && m_SnapEvent.GetPickedElement().kind != CdvSnapElement::kVertex) {
                // Another line is about to replace the vertex list, so the present vertices are
                // stored first. Pressing on the line already being edited just reloads its
                // records.
                if (line != m_pEditedLine) {
                    (void)FinishLine();
                }
                LoadLine(line);
                Redraw();
                return;
            }
        }
        // A press on empty space leaves the edited line and goes back to index 0 with an empty
        // list, which makes the following release start a new polyline.
        if (m_nCurrentVertex < 0) {
            if (m_pEditedLine) {
                m_host.SelectLine(m_pEditedLine, false);
            }
            ClearVertices();
            m_pEditedLine = nullptr;
            m_nCurrentVertex = 0;
        }
    }
    if (m_nCurrentVertex == -1) {
        m_nCurrentVertex = VertexCount();
    }
    Redraw();
}

void CdvCreatePolylineTool::OnMouseRelease(const CztToolEvent& event) {
    if (IsSnappingMenuOpen()) {
        CdvTool::OnMouseRelease(event);
        return;
    }
    // These flags are cleared before the early returns below, so a drag that ends off the photo
    // does not leave the tool in the dragging state.
    m_bOffEpipolar = false;
    m_bDragging = false;
    std::int32_t shotId = -1;
    if (!PhotoView(event.m_pView, shotId) || !SnapView(event.m_pView)) {
        CloseLoupe();
        Redraw();
        return;
    }
    UpdateCursorValid(event);
    if (!m_bCursorValid || m_bBehindCamera) {
        CloseLoupe();
        Redraw();
        return;
    }
    CdvSnapView_Itf& view = *SnapView(event.m_pView);
    CztDatabase* database = m_host.Database();
    // Under a loupe the point is its cross-hair, not the pointer.
    const bool loupe = m_pMagnifier != nullptr;
    const V2 P = loupe ? m_pMagnifier->GetCenter() : ImagePosition(event);
    const CztVect2<std::int32_t> window = m_host.WindowPoint(event);
    // Axis candidates count as a constraint too: the snapped point then lies on a guide, and the
    // record is marked with the constrained kind instead of that of a scene element.
    const bool constrained = ConstraintActive() || m_SnapEvent.HasAxisCandidates();
    const bool snapped = SomethingPicked() || constrained;
    // Under a loupe the user points at a detail in the photo, so a new vertex is worked out from
    // its observations and not from scene geometry.
    const bool fromScene = !loupe && snapped;

    if (!m_pEditedLine && m_nCurrentVertex == 0 && m_vertices.empty()) {
        m_bCreating = true;
        if (loupe) {
            SnapAtLoupeCentre(event.m_pView);
        }
        // The first record is appended here and then handled by the block below in the same
        // release. From an empty list one release gives [v0, rubber] with current index 1, the
        // next one [v0, v1, rubber] with index 2.
        CsgIntersectionElement record(m_SnapEvent.GetSnappedPoint());
        record.AddMarker(database, shotId, P);
        if (constrained) {
            record.m_nSnapKind = kConstrainedKind;
        }
        AppendVertex(record);
    }
    if (m_bCreating && IsValidIndex(m_nCurrentVertex)) {
        if (loupe && m_bMagnifierEnabled) {
            m_vertices[static_cast<std::size_t>(m_nCurrentVertex)].AddMarker(database, shotId, P);
        }
        const int overVertex = VertexAtPosition(view, window.x, window.y);
        if (overVertex == 0 && m_nCurrentVertex != 0 && m_vertices.front().m_nValid == kLocatedFromPhotos) {
            // A click on the first vertex closes the polyline by copying that record with its
            // observations. The copy keeps the located flag, so LocateFromObservations returns at
            // once and the two ends stay on the same point.
            CsgIntersectionElement copy = m_vertices.front();
            copy.m_nSnapKind = 0;
            ReplaceVertex(m_nCurrentVertex, copy);
        }
        if (fromScene) {
            const CdvSnapElement& picked = m_SnapEvent.GetPickedElement();
            // The point now comes from the scene, so its photo observations are dropped and the
            // entity, kind and index of the pick are recorded instead. Kind and index would no
            // longer match the point if the old record were kept.
            CsgIntersectionElement record = m_vertices[static_cast<std::size_t>(m_nCurrentVertex)];
            record.m_markers.clear();
            record.Set(m_SnapEvent.GetSnappedPoint(), picked.entityId,
                       constrained ? kConstrainedKind : picked.kind, picked.index);
            ReplaceVertex(m_nCurrentVertex, record);
        } else if (!LocateFromObservations(m_nCurrentVertex)) {
            (void)PlaceOnPlaneOfOthers(event, m_nCurrentVertex);
        }
        // This entry becomes the new rubber band, and hover moves it until the next release. The
        // index has to be raised after the append, so that it points at the new entry and not at
        // the vertex just placed.
        CsgIntersectionElement rubber(m_SnapEvent.GetSnappedPoint());
        AppendVertex(rubber);
        ++m_nCurrentVertex;
        m_vertices.back().AddMarker(database, shotId, P);
    } else if (!m_bCreating && IsValidIndex(m_nCurrentVertex)) {
        const int last = VertexCount() - 1;
        const int other = m_nCurrentVertex == 0 ? last : 0;
        // Dropping one end on the other closes a polyline when it has at least four vertices, so
        // three distinct corners remain. With 4 vertices and vertex 3 dragged, other is 0, and
        // vertex 3 takes the exact point of vertex 0.
        const bool closing = !loupe && VertexCount() >= 4 &&
                             (m_nCurrentVertex == 0 || m_nCurrentVertex == last) &&
                             VertexAtPosition(view, window.x, window.y) == other;
        if (snapped || closing) {
            // The vertex is about to take a snapped position or that of the other end.
            // Observations left in the record would describe the place it came from.
            m_vertices[static_cast<std::size_t>(m_nCurrentVertex)].m_markers.clear();
            SetVertexPoint(m_nCurrentVertex, closing ? m_vertices[static_cast<std::size_t>(other)].m_point
                                                     : m_SnapEvent.GetSnappedPoint());
            ClearPick();
            m_SnapEvent.ClearLocks();
            CloseLoupe();
            Redraw();
            return;
        }
        // The observation goes in before CheckEpipolar, which may reduce the record again if the
        // point disagrees with another photo. What is left then decides whether the vertex can be
        // triangulated.
        m_vertices[static_cast<std::size_t>(m_nCurrentVertex)].AddMarker(database, shotId, P);
        CheckEpipolar(m_nCurrentVertex, shotId, P);
        if (!LocateFromObservations(m_nCurrentVertex)) {
            (void)PlaceOnPlaneOfOthers(event, m_nCurrentVertex);
        }
    }
    if (loupe) {
        // The pointer ends where the loupe pointed.
        m_host.MoveCursorTo(event.m_pView, m_host.PhotoToWindow(event.m_pView, P));
        CloseLoupe();
    }
    Redraw();
}

// Tests the point in this photo against the epipolar line of each observation in other calibrated
// photos. With a tolerance of 10, a distance of 10 passes and 12.5 sets m_bOffEpipolar. The index
// is not checked here, so callers have to pass a valid one.
void CdvCreatePolylineTool::CheckEpipolar(int index, std::int32_t shotId, const V2& image) {
    CdvSnapView_Itf* view = SnapView(m_host.Current3DView());
    const double tolerance = view ? view->GetSnappingTolerance() : 10.0;
    CsgIntersectionElement& record = m_vertices[static_cast<std::size_t>(index)];
    CztCamParam here;
    if (!ShotCamera(shotId, here)) {
        return;
    }
    for (const auto& [otherShot, otherImage] : record.m_markers) {
        CztCamParam there;
        if (otherShot == shotId || !ShotCamera(otherShot, there)) {
            continue;
        }
        if (EpipolarDistance(there, here, otherImage, image) > tolerance) {
            // The return has to follow directly: this call changes the observation map that the
            // loop is walking.
            record.SetMarker(m_host.Database(), shotId, image);
            m_bOffEpipolar = true;
            return;
        }
    }
}

void CdvCreatePolylineTool::OnDoubleClick(const CztToolEvent& event) {
    if (!AcceptsEvent(event)) {
        return;
    }
    EndDrawing();
    // FinishLine nulls m_pEditedLine after storing an edited line, and the assignment puts the
    // line back, so its vertices can still be dragged. With fewer than two vertices the result is
    // null and nothing stays under edit.
    m_pEditedLine = FinishLine();
    Redraw();
}

void CdvCreatePolylineTool::EndDrawing() {
    // Removes the rubber band. The test of m_bCreating makes a second call harmless: without it,
    // Validate after a double click would remove a real vertex. The index then equals the count,
    // which means that no vertex is current.
    if (m_bCreating && !m_vertices.empty()) {
        m_vertices.pop_back();
        m_nCurrentVertex = VertexCount();
    }
    m_bCreating = false;
}

void CdvCreatePolylineTool::Validate() {
    EndDrawing();
    m_pEditedLine = FinishLine();
    // Matching comes after FinishLine, so m_pEditedLine is set by then and AutoMatch can write the
    // moved vertices into that line.
    if (m_bAutoMatch) {
        AutoMatch();
    }
    Redraw();
}

void CdvCreatePolylineTool::OnMouseHover(const CztToolEvent& event) {
    m_nHoverVertex = -1;
    m_bCursorValid = true;
    std::int32_t shotId = -1;
    CdvSnapView_Itf* view = SnapView(event.m_pView);
    if (!view || !PhotoView(event.m_pView, shotId)) {
        return;
    }
    m_bAxisDisplay = m_bCreating && m_bSnapToAxis;
    UpdateCursorValid(event);
    m_pHoverLine = nullptr;
    const CztVect2<std::int32_t> window = m_host.WindowPoint(event);
    // Vertices of the list win over lines, so an end lying on another line can still be grabbed. A
    // hit on a vertex of some other line does not highlight that line, in keeping with
    // OnMousePress, which does not load it either.
    if (!m_bCreating) {
        m_SnapEvent.ResetToViewPlane(*view);
        m_nHoverVertex = VertexAtPosition(*view, window.x, window.y);
        if (m_nHoverVertex < 0) {
            m_pHoverLine = PickLineAt(event);
            if (m_SnapEvent.GetPickedElement().kind == CdvSnapElement::kVertex) {
                m_pHoverLine = nullptr;
            }
        }
    } else if (IsValidIndex(m_nCurrentVertex)) {
        // The snap has to run first, because FollowCursorInPhoto moves the current vertex to the
        // point it leaves in the engine.
        SnapAtCursor(event);
        FollowCursorInPhoto(event);
    }
    // The hovered index stays -1 during drawing, so this runs then too, as a second snap after the
    // vertex has been moved. Outside drawing it prepares the point for the next press on empty
    // space.
    if (!m_pHoverLine && m_nHoverVertex < 0) {
        if (!ConstraintActive()) {
            m_SnapEvent.ResetToViewPlane(*view);
        }
        SnapAtCursor(event);
    }
    Redraw();
    CdvTool::OnMouseHover(event);
}

void CdvCreatePolylineTool::OnMouseDrag(const CztToolEvent& event) {
    std::int32_t shotId = -1;
    if (!AcceptsEvent(event) || !PhotoView(event.m_pView, shotId)) {
        return;
    }
    m_bOffEpipolar = false;
    m_bDragging = true;
    // No loupe while the point follows a constraint or an axis.
    m_bMagnifierEnabled = LoupePreferences().GetMagnifierEnable() && !ConstraintActive() &&
                          !m_SnapEvent.HasAxisCandidates() && !m_bSnapToAxis;
    if (IsValidIndex(m_nCurrentVertex)) {
        m_bAxisDisplay = m_bSnapToAxis;
    }
    // While drawing, a pointer off the photo stops the vertex. When editing an existing vertex it
    // may leave the image, but a point behind the camera is refused in both cases.
    if (m_bBehindCamera || (!m_bCursorValid && m_bCreating)) {
        return;
    }
    const bool loupeUsable = m_bMagnifierEnabled && m_bCursorValid;
    // The loupe serves an existing vertex or the first point of a new polyline. With a line under
    // edit and no vertex held, a drag has nothing to magnify.
    if (loupeUsable && (IsValidIndex(m_nCurrentVertex) || !m_pEditedLine)) {
        if (!m_pMagnifier) {
            ShowLoupe(event);
        }
        if (m_pMagnifier) {
            m_pMagnifier->SetGuideMode(2);
        }
    }
    const bool loupe = loupeUsable && m_pMagnifier;
    if (!m_bCreating && m_pEditedLine && IsValidIndex(m_nCurrentVertex)) {
        if (!loupe) {
            SnapAtCursor(event);
            SetVertexPoint(m_nCurrentVertex, m_SnapEvent.GetSnappedPoint());
            Redraw();
            return;
        }
        // The photo moves under the held pointer; the vertex is what the cross-hair shows.
        PanLoupe(event);
        // The centre has to be read after PanLoupe, since the pan is what moves the photo under
        // the cross-hair.
        const V2 P = m_pMagnifier->GetCenter();
        CsgIntersectionElement& vertex = m_vertices[static_cast<std::size_t>(m_nCurrentVertex)];
        V3 point = m_SnapEvent.GetSnappedPoint();
        if (m_host.ViewShot(event.m_pView, shotId) && !SomethingPicked()) {
            CheckEpipolar(m_nCurrentVertex, shotId, P);
            vertex.AddMarker(m_host.Database(), shotId, P);
            // At least two observations that agree give a triangulated point. In every other case
            // the vertex keeps the engine's point and the flag switches the loupe to guide mode 1;
            // that includes a vertex seen in just this one photo.
            V3 triangulated;
            if (vertex.m_markers.size() > 1 && !m_bOffEpipolar &&
                TriangulateVertex(triangulated, m_nCurrentVertex)) {
                point = triangulated;
            } else {
                m_bOffEpipolar = true;
            }
        }
        if (m_bOffEpipolar) {
            m_pMagnifier->SetGuideMode(1);
        }
        SetVertexPoint(m_nCurrentVertex, point);
        Redraw();
        m_pMagnifier->update();
        return;
    }
    if (!loupe) {
        if (!(m_bCreating && m_vertices.empty())) {
            SnapAtCursor(event);
            if (IsValidIndex(m_nCurrentVertex)) {
                FollowCursorInPhoto(event);
            }
        }
        Redraw();
        return;
    }
    PanLoupe(event);
    if (IsValidIndex(m_nCurrentVertex)) {
        // A vertex of an unfinished polyline takes the free point under the cross-hair while the
        // loupe moves. The release then works out its final position from the observations.
        SnapAtLoupeCentre(event.m_pView);
        SetVertexPoint(m_nCurrentVertex, m_SnapEvent.GetSnappedPoint());
    }
    Redraw();
    m_pMagnifier->update();
}

void CdvCreatePolylineTool::PanLoupe(const CztToolEvent& event) {
    // The pointer is put back after each step, so every event measures from the same spot and the
    // pan is not limited by the edge of the view. Held at (300, 200), an event at (304, 198) pans
    // by (4, -2). A loupe has to be open.
    m_pMagnifier->PanBy(event.m_nX - m_holdWidget.x, event.m_nY - m_holdWidget.y);
    m_host.MoveCursorTo(event.m_pView,
                        {static_cast<double>(m_holdWindow.x), static_cast<double>(m_holdWindow.y)});
}

void CdvCreatePolylineTool::SnapAtLoupeCentre(CztView* view) {
    CdvSnapView_Itf* snap = SnapView(view);
    if (!snap || !m_pMagnifier) {
        return;
    }
    // With mode 0 no vertex, edge or locator can pull the point away from the cross-hair. The
    // window position is rounded to whole pixels, 120.6 becoming 121. The result is read from the
    // engine afterwards, so hit is ignored.
    m_SnapEvent.SetSnapMode(0U);
    const V2 window = m_host.PhotoToWindow(view, m_pMagnifier->GetCenter());
    V3 hit;
    (void)m_SnapEvent.ComputeSnap(
        {static_cast<std::int32_t>(std::lround(window.x)), static_cast<std::int32_t>(std::lround(window.y))},
        *snap, hit, nullptr, nullptr, nullptr);
}

void CdvCreatePolylineTool::ShowLoupe(const CztToolEvent& event) {
    std::int32_t shotId = -1;
    CztDatabase* database = m_host.Database();
    // Without a photo view, a database or a shot no loupe opens, and an open one is left alone.
    // OnMouseDrag therefore tests the pointer again after this call.
    CztShot* shot = PhotoView(event.m_pView, shotId) && database ? database->GetShot(shotId) : nullptr;
    if (!shot) {
        return;
    }
    CloseLoupe();
    const CztPreferences_Itf& preferences = LoupePreferences();
    const int size = preferences.GetMagnifierSize();
    const V2 centre = ImagePosition(event);
    // The pointer is held here while the loupe is open.
    m_holdWidget = {event.m_nX, event.m_nY};
    m_holdWindow = m_host.WindowPoint(event);
    m_pMagnifier = new CdvMagnifier(nullptr, this, shot->GetImage(-1), shot, centre.x, centre.y,
                                    preferences.GetMagnifierZoom(), size, false);
    m_pMagnifier->SetGuides(LoupeGuides(event.m_pView, shotId), m_host.DrawContextOf(event.m_pView));
    m_pMagnifier->resize(size, size);
    // Half the size is taken off in both directions, so the loupe is centred on the pointer: for
    // an event at (300, 200) and size 160 the corner is (220, 120) in the widget, before
    // conversion to the screen.
    const CztVect2<std::int32_t> corner =
        m_host.GlobalPoint(event.m_pView, {event.m_nX - size / 2, event.m_nY - size / 2});
    m_pMagnifier->PlaceOnScreen(QPoint(corner.x, corner.y));
    m_pMagnifier->setWindowFlags(m_pMagnifier->windowFlags() | Qt::FramelessWindowHint |
                                 Qt::WindowStaysOnTopHint);
    // Changing the window flags hides a Qt widget, so show has to come after setWindowFlags.
    m_pMagnifier->show();
}

void CdvCreatePolylineTool::CloseLoupe() {
    if (!m_pMagnifier) {
        return;
    }
    // Escape reaches here from inside the loupe's own key handler: hide it now, free it later.
    m_pMagnifier->hide();
    m_pMagnifier->deleteLater();
    // The widget lives on until the event loop frees it. With the pointer nulled the tool treats
    // the loupe as closed, and the next drag opens a new one.
    m_pMagnifier = nullptr;
}

std::vector<CdvGuidingSegment> CdvCreatePolylineTool::LoupeGuides(CztView* view, std::int32_t shotId) {
    std::vector<CdvGuidingSegment> guides;
    const CsgDrawContext* context = m_host.DrawContextOf(view);
    const CsgCamera* viewCamera = context ? context->GetCamera() : nullptr;
    if (!viewCamera || !IsValidIndex(m_nCurrentVertex)) {
        return guides;
    }
    // Each observation in another photo gives a ray from that photo's camera, on which the vertex
    // has to lie. Drawn in this view's pixels, the rays show where to put the cross-hair.
    for (const dvline::PhotoRay& ray :
         dvline::OtherPhotoRays(m_host, m_vertices[static_cast<std::size_t>(m_nCurrentVertex)], shotId)) {
        if (!ray.camera->IsCalibrated()) {
            continue;
        }
        V3 ends[2] = {ray.centre, ray.onPlane};
        // A failed clip may leave its output unusable, so both ends are set again and the
        // unclipped stretch from the camera centre to its plane point is drawn.
        if (!CdvClipLineToShotView(*viewCamera, ray.centre, ray.onPlane - ray.centre, ends)) {
            ends[0] = ray.centre;
            ends[1] = ray.onPlane;
        }
        const V2 a = viewCamera->WorldToPixel(ends[0]);
        const V2 b = viewCamera->WorldToPixel(ends[1]);
        guides.push_back({a.x, a.y, b.x, b.y});
    }
    return guides;
}

void CdvCreatePolylineTool::OnKeyPress(const CztToolEvent& event) {
    // A branch that uses up its key sets this to false, and the base class then does not see the
    // key. Keys that leave it true, such as R, O and Backspace, act here and are passed on as
    // well.
    bool toBase = true;
    bool refresh = false;
    CdvSnapView_Itf* view = SnapView(event.m_pView);
    // Escape works in two steps: the first press releases a constraint and leaves the polyline
    // alone, the next one stores the polyline and closes it.
    if (event.IsKey(kKeyEscape) && ConstraintActive()) {
        ClearPick();
        m_SnapEvent.ClearLocks();
        m_nConstraintIndex = 0;
        m_nAxisState = -1;
        ShowConstraint(6, "None");
        toBase = false;
    } else if (event.IsKey(kKeyEscape) && !m_vertices.empty()) {
        // Validate has to come first, because it stores the vertices that are cleared below. The
        // line stays in the scene and is just deselected.
        Validate();
        if (m_pEditedLine) {
            m_host.SelectLine(m_pEditedLine, false);
        }
        ClearVertices();
        ClearObservations();
        m_bCreating = false;
        m_pEditedLine = nullptr;
        toBase = false;
    } else if (event.IsKey(kKeyTab)) {
        const bool back = (event.m_nFlags & CztToolEvent::kControl) != 0;
        // Adding 6 modulo 7 is a step back without a negative number: from 0, Tab gives 1 and
        // Control+Tab gives 6. In the plain cycle NextConstraint turns these into type 2, the Z
        // axis, and type 0, the X axis.
        m_nConstraintIndex = (m_nConstraintIndex + (back ? 6 : 1)) % 7;
        FillConstraintMenu(NextConstraint(m_nConstraintIndex), false);
        SnapAtCursor(event);
        if (m_bCreating && IsValidIndex(m_nCurrentVertex)) {
            SetVertexPoint(m_nCurrentVertex, m_SnapEvent.GetSnappedPoint());
        }
        toBase = false;
    } else if (event.IsKey(kKeyShift)) {
        FillConstraintMenu(8, false);
        SnapAtCursor(event);
        toBase = false;
    } else if (event.IsKey(kKeyDelete)) {
        if (m_pEditedLine) {
            dvline::DeleteEditedLine(m_host.SceneKernel(), m_pEditedLine, [this] { ClearVertices(); });
            refresh = true;
        } else {
            ClearVertices();
            toBase = false;
        }
    }
    if (dvline::IsKeyLetter(event, 'R')) {
        ClearObservations();
        if (view) {
            m_SnapEvent.ResetToViewPlane(*view);
        }
        refresh = true;
    } else if (dvline::IsKeyLetter(event, 'O')) {
        m_bObjectAxes = !m_bObjectAxes;
        m_SnapEvent.SetObjectAxes(m_bObjectAxes);
        refresh = true;
    } else if (event.IsKey(kKeyBackspace) && m_bCreating && VertexCount() >= 2) {
        // The last entry is the rubber band, so the one before it goes: [v0, v1, rubber] becomes
        // [v0, rubber] with current index 1, and a further press leaves [rubber] with index 0.
        RemoveVertex(VertexCount() - 2);
        m_nCurrentVertex = VertexCount() - 1;
        refresh = true;
    } else if (dvline::IsKeyLetter(event, 'N')) {
        if (m_vertices.empty()) {
            return;
        }
        m_nHoverVertex = dvline::CentreOnNextRecord(m_host, m_vertices, m_nHoverVertex);
        refresh = true;
    } else if (dvline::IsKeyLetter(event, 'V')) {
        return;
    } else if (dvline::IsKeyLetter(event, 'A')) {
        // The default key of the cursor-axis shortcut.
        m_SnapEvent.Reset();
        ClearPick();
        ToggleSnapToAxis();
        refresh = true;
        toBase = false;
    } else if (dvline::IsKeyLetter(event, 'K') && (event.m_nFlags & CztToolEvent::kControl) &&
               (event.m_nFlags & CztToolEvent::kShift)) {
        m_host.ToggleSnapping();
    }
    if (refresh) {
        Redraw();
    }
    if (toBase) {
        CdvTool::OnKeyPress(event);
    }
}

// Lines.

CsgLine* CdvCreatePolylineTool::FinishLine() {
    CsgLine* result = nullptr;
    // A single point makes no line, so null is returned and a line under edit is left as it was.
    // The rubber band has to be gone before this is called; Validate and the double click see to
    // that with EndDrawing.
    if (VertexCount() >= 2) {
        if (m_pEditedLine) {
            dvline::StoreRecordsInLine(*m_pEditedLine, m_vertices);
            result = m_pEditedLine;
            m_pEditedLine = nullptr;
        } else if (CsgKernel* kernel = m_host.SceneKernel()) {
            result = dvline::AddLineToScene(*kernel, m_vertices);
        }
    }
    ClearPick();
    return result;
}

void CdvCreatePolylineTool::LoadLine(CsgLine* line) {
    m_pEditedLine = line;
    (void)dvline::CopyLineRecords(*line, m_vertices);
    // The index lies one past the end, so no vertex is current. The release that follows the press
    // on the line therefore moves nothing.
    m_nCurrentVertex = VertexCount();
    m_host.SelectLine(line, true);
}

// Constraints.

int CdvCreatePolylineTool::NextConstraint(int index) const {
    // Each row serves one axis and starts with it, then come the two planes that contain it, the
    // two other axes, the remaining plane and no constraint. Row 0 reads X, XY, XZ, Y, Z, YZ,
    // None.
    static const int table[3][7] = {{0, 3, 4, 1, 2, 5, 6}, {1, 3, 5, 2, 0, 4, 6}, {2, 4, 5, 0, 1, 3, 6}};
    // An index above 6 starts the cycle afresh: -1 leads to type 0 in each of the three branches.
    const int i = index > 6 ? -1 : index;
    if (m_nAxisState >= 0 && m_nAxisState <= 2) {
        return i >= 0 ? table[m_nAxisState][i] : 0;
    }
    if (m_nAxisState == -1) {
        return ((i + 1) % 7 + 7) % 7;
    }
    return ((i + 1) % 6 + 6) % 6;
}

void CdvCreatePolylineTool::ShowConstraint(int type, const char* value) {
    m_nLastConstraintType = type;
    m_host.ShowViewMessage("Constrain to: ", value);
}

// Types 0 to 2 lock on an axis, 3 to 5 on a plane, and 6 removes the lock. Type 7 steps to the
// next constraint, and 8 releases an active constraint or takes one from the current pick.
void CdvCreatePolylineTool::FillConstraintMenu(int type, bool fromMenu) {
    if (type < 0 || type > 8) {
        return;
    }
    // An axis chosen from the menu selects its row in NextConstraint, so later Tab steps begin
    // with constraints related to it. A plane or None goes back to the plain cycle.
    if (fromMenu && type <= 6) {
        m_nAxisState = type >= 3 ? -1 : type;
        m_nConstraintIndex = 0;
    }
    V3 anchor;
    // The lock needs a point to pass through. With no vertices that has to be a picked or
    // line-constrained point, otherwise nothing happens. While drawing it is the vertex placed
    // last, while editing the hovered one, and failing that the last in the list.
    if (m_vertices.empty()) {
        if (!SomethingPicked() && !m_SnapEvent.HasLineConstraint()) {
            return;
        }
        anchor = m_SnapEvent.GetSnappedPoint();
    } else if (m_bCreating && VertexCount() >= 2) {
        anchor = m_vertices[m_vertices.size() - 2].m_point;
    } else if (!m_bCreating && VertexCount() >= 2 && IsValidIndex(m_nHoverVertex)) {
        anchor = m_vertices[static_cast<std::size_t>(m_nHoverVertex)].m_point;
    } else {
        anchor = m_vertices.back().m_point;
    }
    static const V3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The old pick and locks go first, so two constraints do not add up. The anchor then becomes
    // the picked element from which the new lock starts.
    const auto pickAnchor = [&] {
        ClearPick();
        m_SnapEvent.ClearLocks();
        CdvSnapElement element;
        element.point = anchor;
        m_SnapEvent.SetPickedElement(element);
    };
    CdvSnapView_Itf* view = SnapView(m_host.Current3DView());
    if (type <= 2) {
        pickAnchor();
        m_SnapEvent.LockOnLine(anchor, axes[type]);
        ShowConstraint(type, ConstraintName(type));
    } else if (type <= 5) {
        pickAnchor();
        // A plane is named by its axes but locked by its normal, so the order is reversed: type 3
        // (XY) takes axes[2], the Z direction, and type 5 (YZ) takes axes[0].
        const V3 normal = axes[5 - type];
        if (view) {
            m_SnapEvent.LockOnPlane(*view, anchor, normal);
        }
        ShowConstraint(type, ConstraintName(type));
    } else if (type == 6) {
        pickAnchor();
        ShowConstraint(type, "None");
    } else if (type == 7) {
        const int i = m_nConstraintIndex;
        // NextConstraint returns at most 6, so this call goes one level deep and cannot come back
        // to type 7.
        FillConstraintMenu(NextConstraint(i), false);
        m_nConstraintIndex = (i + 1) % 7;
    } else if (ConstraintActive()) {
        ClearPick();
        m_SnapEvent.ClearLocks();
        m_nConstraintIndex = 0;
        ShowConstraint(6, "None");
    } else {
        m_nConstraintIndex = 0;
        if (view) {
            m_SnapEvent.LockOnPick(*view, true);
        }
        if (m_SnapEvent.HasLineConstraint()) {
            // A direction equal to a unit axis is named after it and selects that axis's row: (0,
            // 1, 0) shows "Y-Axis", and the next Tab gives table[1][1], the XY plane. Other
            // directions are shown as "Line" and use row 0.
            const V3 d = m_SnapEvent.GetLineLocks().front().direction;
            if (d.x == 1.0) {
                m_nAxisState = 0;
                ShowConstraint(0, "X-Axis");
            } else if (d.y == 1.0) {
                m_nAxisState = 1;
                ShowConstraint(1, "Y-Axis");
            } else if (d.z == 1.0) {
                m_nAxisState = 2;
                ShowConstraint(2, "Z-Axis");
            } else {
                m_nAxisState = 0;
                m_nLastConstraintType = 8;
                m_host.ShowViewMessage("Constrain to: ", "Line");
            }
        }
    }
}

void CdvCreatePolylineTool::ToggleSnapToAxis() {
    m_bSnapToAxis = !m_bSnapToAxis;
    m_bAxisDisplay = !m_bAxisDisplay;
    m_host.ShowViewMessage("Snap to Axis Constraints: ", m_bSnapToAxis ? "On" : "Off");
}

// Vertices located from the photos.

bool CdvCreatePolylineTool::IsVertexLocated(int index) const {
    if (!IsValidIndex(index)) {
        return false;
    }
    const CsgIntersectionElement& record = m_vertices[static_cast<std::size_t>(index)];
    // One observation leaves the depth open, so it takes two, a snap or a successful location from
    // the photos. Working planes and the plane fit rely on this test to leave out points of
    // unknown depth.
    return record.m_markers.size() >= 2 || record.m_nSnapKind != 0 || record.m_nValid == kLocatedFromPhotos;
}

int CdvCreatePolylineTool::LocatedVertexCount() const {
    int count = 0;
    for (int i = 0; i < VertexCount(); ++i) {
        count += IsVertexLocated(i) ? 1 : 0;
    }
    return count;
}

bool CdvCreatePolylineTool::TriangulateVertex(V3& out, int index) const {
    CztDatabase* database = m_host.Database();
    if (!IsValidIndex(index) || !database) {
        return false;
    }
    V3 result;
    if (!dvline::TriangulateObservations(*database, m_vertices[static_cast<std::size_t>(index)].m_markers,
                                         0.1, result)) {
        return false;
    }
    V3 centre;
    V3 half;
    if (!m_host.SceneBounds(centre, half)) {
        return false;
    }
    // The point has to lie strictly inside the scene box on each axis: with centre 2 and half size
    // 5, from -3 to 7 without the ends. Nearly parallel rays can meet far away, and this rejects
    // such results; out is then left untouched.
    const auto inside = [](double p, double c, double s) {
        return c - s < p && p < c + s;
    };
    if (!inside(result.x, centre.x, half.x) || !inside(result.y, centre.y, half.y) ||
        !inside(result.z, centre.z, half.z)) {
        return false;
    }
    out = result;
    return true;
}

bool CdvCreatePolylineTool::LocateFromObservations(int index) {
    if (!IsValidIndex(index)) {
        return false;
    }
    const CsgIntersectionElement& record = m_vertices[static_cast<std::size_t>(index)];
    // A snapped or already located vertex counts as done and keeps its point, even if further
    // observations have been added.
    if (record.m_nValid == kLocatedFromPhotos || record.m_nSnapKind != 0) {
        return true;
    }
    if (record.m_markers.empty()) {
        return false;
    }
    V3 point;
    // Two or more observations are triangulated first. If there is just one, or if that fails, the
    // locator kernel looks for matches of the first observation, provided the cursor is on the
    // photo.
    bool found = record.m_markers.size() >= 2 && TriangulateVertex(point, index);
    if (!found) {
        if (!m_bCursorValid) {
            return false;
        }
        CztLocatorKernel* locators = m_host.Locators();
        const auto& [shotId, image] = *record.m_markers.begin();
        CztObservationMap matches;
        found = locators &&
                locators->SuggestMatches(ZtElementSerial(shotId), image.x, image.y, matches, point) &&
                !matches.empty();
        if (!found) {
            return false;
        }
    }
    SetVertexPoint(index, point);
    // From now on this flag ends later calls early and stops FollowCursorInPhoto from moving the
    // vertex during drawing.
    m_vertices[static_cast<std::size_t>(index)].m_nValid = kLocatedFromPhotos;
    return true;
}

bool CdvCreatePolylineTool::FitPlane(const std::vector<V3>& points, V4& plane) {
    if (points.size() < 3) {
        return false;
    }
    V3 m;
    for (const V3& p : points) {
        m = m + p;
    }
    // The least-squares plane passes through the mean of the points, so the scatter is taken about
    // it. Its eigenvector for the smallest eigenvalue is the direction of least spread, and
    // therefore the normal.
    m = m * (1.0 / static_cast<double>(points.size()));
    double scatter[9]{};
    for (const V3& p : points) {
        const double q[3] = {p.x - m.x, p.y - m.y, p.z - m.z};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                scatter[3 * i + j] += q[i] * q[j];
            }
        }
    }
    double values[3];
    double vectors[9];
    mthVector w{3, values};
    mthMatrix v{3, 3, 0, vectors};
    if (mthEigenSymmetric(mthMatrix{3, 3, 0, scatter}, &w, &v) != 0) {
        return false;
    }
    const int significant = static_cast<int>(std::count_if(
        std::begin(values), std::end(values), [](double value) { return std::fabs(value) > 1e-10; }));
    // Fewer than two eigenvalues above 1e-10 mean that the points coincide or lie on a line. The
    // second test asks for flatness: (0.1, 4, 90) passes since 1 is not above 4, while (0.5, 4,
    // 90) fails since 5 is.
    if (significant < 2 || 10.0 * values[0] > values[1]) {
        return false;
    }
    // Row 0 belongs to the smallest eigenvalue.
    plane = {vectors[0], vectors[1], vectors[2], -(vectors[0] * m.x + vectors[1] * m.y + vectors[2] * m.z)};
    return true;
}

bool CdvCreatePolylineTool::PlaceOnPlaneOfOthers(const CztToolEvent& event, int index) {
    CdvSnapView_Itf* view = SnapView(event.m_pView);
    std::int32_t shotId = -1;
    if (!IsValidIndex(index) || !view) {
        return false;
    }
    std::vector<V3> others;
    for (int i = 0; i < VertexCount(); ++i) {
        if (i != index && IsVertexLocated(i)) {
            others.push_back(m_vertices[static_cast<std::size_t>(i)].m_point);
        }
    }
    V4 plane;
    if (others.size() <= 2 || !FitPlane(others, plane)) {
        return false;
    }
    const V3 origin = view->GetCameraPosition();
    // The vertex slides along the ray from the camera through its present point, so it stays at
    // the same place in the photo and just its depth changes.
    const V3 u = m_vertices[static_cast<std::size_t>(index)].m_point - origin;
    const V3 n{plane.x, plane.y, plane.z};
    const double un = V3::Dot(u, n);
    // The first test asks for an angle of more than about 5.7 degrees between ray and plane, where
    // the sine is 0.1. At flatter angles a small pointer error would move the hit a long way.
    // Written with a negation, it also rejects NaN.
    if (!(un * un > 0.01 * V3::Dot(u, u) * V3::Dot(n, n)) || std::fabs(un) < 1e-10) {
        return false;
    }
    // Solves n·(origin + t·u) + w = 0. With the origin at 0, u = (0, 0, 2) and the plane z = 6, so
    // w = -6, un is 2 and t is 3, which gives the hit (0, 0, 6). A t of 0 or less lies behind the
    // camera and is refused below.
    const double t = -(V3::Dot(n, origin) + plane.w) / un;
    const V3 hit = origin + u * t;
    // Visible in the view's photo: ahead of its camera and inside its image.
    CztCamParam camera;
    CztDatabase* database = m_host.Database();
    CztShot* shot = PhotoView(event.m_pView, shotId) && database ? database->GetShot(shotId) : nullptr;
    V2 pixel;
    if (!shot || !shot->m_camera.GetFrameParams(camera, -1) || t <= 0.0 || !camera.ProjectPoint(hit, pixel) ||
        pixel.x < 0.0 || pixel.y < 0.0 || pixel.x >= shot->GetImageWidth() ||
        pixel.y >= shot->GetImageHeight()) {
        return false;
    }
    SetVertexPoint(index, hit);
    return true;
}

double CdvCreatePolylineTool::EpipolarDistance(const CztCamParam& a, const CztCamParam& b, const V2& xA,
                                               const V2& xB) {
    double storageA[12];
    double storageB[12];
    double f[9]{};
    mthMatrix F{3, 3, 0, f};
    (void)fundFromProjectionMatrices(F, ProjectionOf(a, storageA), ProjectionOf(b, storageB));
    const V2 pa = ZtLensDistort2D(a, xA);
    // F maps the point of camera a to a line in the image of camera b, and the distance of the
    // other point from it is the result. For a line (3, 4, -50) and the point (10, 10) that is |30
    // + 40 - 50| / 5 = 4.
    const double l0 = f[0] * pa.x + f[1] * pa.y + f[2];
    const double l1 = f[3] * pa.x + f[4] * pa.y + f[5];
    const double l2 = f[6] * pa.x + f[7] * pa.y + f[8];
    const V2 pb = ZtLensDistort2D(b, xB);
    const double norm = std::sqrt(l0 * l0 + l1 * l1);
    // Without a usable line there is nothing to measure. A result of 0 counts as agreement, so
    // CheckEpipolar keeps the observations.
    if (!(norm > 1e-10)) {
        return 0.0;
    }
    return std::fabs(l0 * pb.x + l1 * pb.y + l2) / norm;
}

int CdvCreatePolylineTool::VotedShot() const {
    std::map<std::int32_t, int> votes;
    for (const CsgIntersectionElement& record : m_vertices) {
        // A vote comes from vertices that depend on a single photo, since those are the ones that
        // matching may have to place. If there are none, the result is -1 and AutoMatch stops.
        if (record.m_nSnapKind == 0 && record.m_markers.size() == 1) {
            ++votes[record.m_markers.begin()->first];
        }
    }
    std::int32_t best = -1;
    int most = 0;
    for (const auto& [shotId, count] : votes) {
        // On a tie the lower serial wins. Every count is at least 1, so the first shot wins on its
        // count and the starting id -1 is not compared.
        if (count > most || (count == most && ZtElementSerial(shotId) < ZtElementSerial(best))) {
            best = shotId;
            most = count;
        }
    }
    return best;
}

void CdvCreatePolylineTool::AutoMatch() {
    if (VertexCount() < 3) {
        return;
    }
    const std::int32_t winner = VotedShot();
    CztCamParam camera;
    CztLocatorKernel* locators = m_host.Locators();
    if (winner < 0 || !locators || !ShotCamera(winner, camera)) {
        return;
    }
    // Has to be paired with EndWaitCursor, so no return may be put between the two; the checks
    // that can stop the matching come before it.
    m_host.BeginWaitCursor();
    std::vector<V2> images;
    std::vector<V3> positions;
    std::vector<std::int32_t> shots;
    std::vector<int> fixed;
    for (const CsgIntersectionElement& record : m_vertices) {
        const bool located =
            record.m_nSnapKind != 0 || record.m_markers.size() > 1 || record.m_markers.empty();
        // The lists run parallel to m_vertices, one entry per vertex. A located vertex goes in as
        // fixed, with its projection into the winning photo and shot -1; the others bring their
        // own observation and may be moved unless located before.
        if (located) {
            V2 pixel;
            (void)camera.ProjectPoint(record.m_point, pixel);
            images.push_back(pixel);
            shots.push_back(-1);
            fixed.push_back(1);
        } else {
            images.push_back(record.m_markers.begin()->second);
            shots.push_back(ZtElementSerial(record.m_markers.begin()->first));
            fixed.push_back(record.m_nValid == kLocatedFromPhotos ? 1 : 0);
        }
        positions.push_back(record.m_point);
    }
    const bool matched =
        locators->MatchPolylinePoints(ZtElementSerial(winner), images, positions, shots, fixed, 30, nullptr);
    m_host.EndWaitCursor();
    // A failed fit empties the list: then nothing moves.
    if (!matched || positions.size() != m_vertices.size()) {
        return;
    }
    for (int i = 0; i < VertexCount(); ++i) {
        // A fixed vertex keeps its point even when the plane fit moved its sample.
        if (m_vertices[static_cast<std::size_t>(i)].m_nSnapKind == 0 &&
            fixed[static_cast<std::size_t>(i)] == 0) {
            SetVertexPoint(i, positions[static_cast<std::size_t>(i)]);
            m_vertices[static_cast<std::size_t>(i)].m_nValid = kLocatedFromPhotos;
        }
    }
    // SetVertexPoint stored each point before its located flag was set, so the line is written
    // once more with the final records.
    if (m_pEditedLine) {
        dvline::StoreRecordsInLine(*m_pEditedLine, m_vertices);
    }
}

void CdvCreatePolylineTool::FollowCursorInPhoto(const CztToolEvent& event) {
    if (!IsValidIndex(m_nCurrentVertex)) {
        return;
    }
    CsgIntersectionElement& current = m_vertices[static_cast<std::size_t>(m_nCurrentVertex)];
    // During drawing, a vertex whose position was worked out from the photos is not overwritten by
    // the pointer.
    if (m_bCreating && current.m_nValid == kLocatedFromPhotos) {
        return;
    }
    const CztVect2<std::int32_t> window =
        dvline::TakeCursorWindow(m_PendingCursor, m_host.WindowPoint(event));
    std::int32_t shotId = -1;
    const bool photo = PhotoView(event.m_pView, shotId);
    CztDatabase* database = m_host.Database();
    const V3 snapped = m_SnapEvent.GetSnappedPoint();
    // With nothing picked, the pointer itself is the observation in this photo, and the vertex
    // takes the free point of the engine.
    if (photo && !SomethingPicked()) {
        const V2 P = dvline::PhotoPointAt(m_host, event.m_pView, window);
        if (m_bDragging) {
            current.AddMarker(database, shotId, P);
        } else {
            current.SetMarker(database, shotId, P);
        }
        SetVertexPoint(m_nCurrentVertex, snapped);
        return;
    }
    if (dvline::HeldBySnapping(m_SnapEvent)) {
        dvline::MovePickTo(m_SnapEvent, snapped);
        CdvSnapView_Itf* view = SnapView(event.m_pView);
        // A snapped vertex does not lie exactly under the pointer, so its observation is the
        // projection of the snapped point. Marker and 3D point then agree in this photo.
        if (photo && view) {
            current.AddMarker(database, shotId,
                              dvline::PhotoPointAt(m_host, event.m_pView, view->WorldToPixel(snapped)));
        }
    }
    SetVertexPoint(m_nCurrentVertex, snapped);
}

// Drawing.

void CdvCreatePolylineTool::Draw(CztView* view) {
    CsgDrawContext* context = m_host.DrawContextOf(view);
    if (!context || !context->GetCamera()) {
        return;
    }
    if (m_pHoverLine) {
        m_pHoverLine->DrawSelected(*context);
    } else {
        CdvTool::Draw(view);
    }
    if (m_vertices.empty()) {
        return;
    }
    std::int32_t shotId = -1;
    const bool photo = PhotoView(view, shotId);
    const CsgColor3 tool = CsgDrawContext::GetToolColor();
    // Saves the GL state changed below. There is no return between this and glPopAttrib, and an
    // added one would leave the stack and the matrices unbalanced.
    glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT | GL_LINE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    dvline::PushCameraMatrices(*context->GetCamera());
    glLineWidth(context->GetLineWidth());
    glColor3ub(tool.red, tool.green, tool.blue);
    // A vertex counts as unseen when it is not snapped and has no observation in the photo of this
    // view. Without a photo that holds for every vertex that is not snapped.
    const auto unseen = [&](const CsgIntersectionElement& record) {
        return record.m_nSnapKind == 0 && (!photo || record.m_markers.count(shotId) == 0);
    };
    const std::size_t count = m_vertices.size();
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const bool last = i + 2 == count;
        if (m_bCreating && last && !m_bCursorValid) {
            continue; // the rubber band leaves with the cursor
        }
        const CsgIntersectionElement& a = m_vertices[i];
        const CsgIntersectionElement& b = m_vertices[i + 1];
        // Dashes mark what is still uncertain during drawing: the rubber band, and segments
        // between two unsnapped vertices of which at least one has no observation here. A finished
        // line is drawn solid.
        const bool stippled =
            m_bCreating && (last || (a.m_nSnapKind == 0 && b.m_nSnapKind == 0 && (unseen(a) || unseen(b))));
        if (stippled) {
            glEnable(GL_LINE_STIPPLE);
            glLineStipple(1, 0xC3C3);
        } else {
            glDisable(GL_LINE_STIPPLE);
        }
        // GL does not allow the stipple state to change between glBegin and glEnd, so each segment
        // gets a pair of its own.
        glBegin(GL_LINES);
        glVertex3d(a.m_point.x, a.m_point.y, a.m_point.z);
        glVertex3d(b.m_point.x, b.m_point.y, b.m_point.z);
        glEnd();
    }
    glDisable(GL_LINE_STIPPLE);
    // The camera matrices are taken off before the markers, which are drawn in window pixels with
    // matrices of their own, and are put back for the dots.
    dvline::PopMatrices();
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    if (photo) {
        DrawObservationMarkers(view, shotId);
    }
    dvline::PushCameraMatrices(*context->GetCamera());
    glEnable(GL_POINT_SMOOTH);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const float s = 1.2f * context->GetPointSize() + 3.0f;
    const auto dots = [&](float size, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t alpha) {
        glPointSize(size);
        glColor4ub(r, g, b, alpha);
        glBegin(GL_POINTS);
        for (std::size_t i = 0; i < count; ++i) {
            // The rubber-band end gets no dot, because it is not placed yet. The hovered vertex is
            // left out during a drag, so its dot does not cover the spot being aimed at.
            if ((m_bDragging && static_cast<int>(i) == m_nHoverVertex) || (m_bCreating && i + 1 == count)) {
                continue;
            }
            glVertex3d(m_vertices[i].m_point.x, m_vertices[i].m_point.y, m_vertices[i].m_point.z);
        }
        glEnd();
    };
    // The larger black dot goes first and shows as a rim round the white one. With a point size of
    // 5, s is 9 and the two are 7.65 and 6.3 wide.
    dots(0.85f * s, 0, 0, 0, 255);
    dots(0.7f * s, 255, 255, 255, 180);
    if (IsValidIndex(m_nHoverVertex) && !m_bDragging) {
        const V3& p = m_vertices[static_cast<std::size_t>(m_nHoverVertex)].m_point;
        dvline::DrawDot(p, 1.1f * s, 0, 0, 0, 255);
        dvline::DrawDot(p, 0.8f * s, 125, 125, 255, 180);
    }
    glPointSize(1.0f);
    dvline::PopMatrices();
    glPopAttrib();
}

void CdvCreatePolylineTool::DrawObservationMarkers(CztView* view, std::int32_t shotId) {
    CsgDrawContext* context = m_host.DrawContextOf(view);
    if (!context) {
        return;
    }
    const int width = context->GetViewportWidth();
    const int height = context->GetViewportHeight();
    const CsgColor3 guide = m_host.GuidingLinesColour();
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_COLOR_BUFFER_BIT);
    dvline::PushWindowMatrices(width, height);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Leaves out the rubber band, whose observation is just the present pointer position.
    const std::size_t end = m_bCreating && !m_vertices.empty() ? m_vertices.size() - 1 : m_vertices.size();
    for (std::size_t i = 0; i < end; ++i) {
        if (static_cast<int>(i) == m_nHoverVertex) {
            continue;
        }
        const auto it = m_vertices[i].m_markers.find(shotId);
        if (it == m_vertices[i].m_markers.end()) {
            continue;
        }
        const V2 at = context->WorldToWindow(it->second);
        const auto symbol = [&](bool filled) {
            glPushMatrix();
            // GL applies the last of these first: the symbol is turned by 90 degrees, then
            // enlarged 16 times, then moved to its pixel. In another order the offset would be
            // scaled or turned as well.
            glTranslated(at.x, at.y, 0.0);
            glScaled(16.0, 16.0, 1.0);
            glRotated(90.0, 0.0, 0.0, 1.0);
            CsgDrawMarkerSymbol(filled);
            glPopMatrix();
        };
        // Green marks a vertex located from the photos; the others use the colour of the guiding
        // lines. The dark outline is drawn second, so that it stays visible on the filled symbol.
        if (m_vertices[i].m_nValid == kLocatedFromPhotos) {
            glColor4ub(0, 255, 0, 128);
        } else {
            glColor4ub(guide.red, guide.green, guide.blue, 128);
        }
        symbol(true);
        glColor4ub(0, 0, 0, 128);
        symbol(false);
    }
    dvline::PopMatrices();
    // While a vertex is dragged without the loupe, the rays of its other photos show where it may lie
    // in this one.
    if (m_bDragging && !m_pMagnifier && IsValidIndex(m_nCurrentVertex)) {
        if (m_bOffEpipolar) {
            glEnable(GL_BLEND);
        } else {
            glDisable(GL_BLEND);
        }
        glLineWidth(1.0f);
        glColor3ub(guide.red, guide.green, guide.blue);
        dvline::DrawOtherPhotoRays(m_host, *context->GetCamera(),
                                   m_vertices[static_cast<std::size_t>(m_nCurrentVertex)], shotId);
    }
    glPopAttrib();
}

void CdvCreatePolylineTool::DrawOverlay(double left, double top, double width, double height,
                                        double /*unitX*/, double /*unitY*/, CztShot& shot) {
    CztCamParam camera;
    // A shot without a calibrated camera cannot project the vertices, so its thumbnail gets no
    // overlay.
    if (m_vertices.empty() || !ShotCamera(shot.m_nId, camera)) {
        return;
    }
    const dvline::ThumbnailFrame frame(left, top, width, height, shot);
    if (!frame.HasImage()) {
        return;
    }
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glLineWidth(0.5f);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glColor3ub(0, 255, 0);
    glBegin(GL_LINE_STRIP);
    for (const CsgIntersectionElement& record : m_vertices) {
        V2 pixel;
        // A vertex that does not project is skipped, and the strip then joins its two neighbours
        // directly.
        if (camera.ProjectPoint(record.m_point, pixel)) {
            const V2 at = frame.At(pixel);
            glVertex2d(at.x, at.y);
        }
    }
    glEnd();
    glPopAttrib();
}

void CdvCreatePolylineTool::DrawThumbnailBadge(double left, double top, double /*width*/, double height,
                                               double /*unitX*/, double /*unitY*/, CztShot* shot) {
    CztCamParam camera;
    if (!shot || !ShotCamera(shot->m_nId, camera)) {
        return;
    }
    // One observation of any vertex in this shot is enough for the badge; snapped vertices whose
    // observations were cleared do not count.
    const bool observed =
        std::any_of(m_vertices.begin(), m_vertices.end(),
                    [&](const CsgIntersectionElement& r) { return r.m_markers.count(shot->m_nId) != 0; });
    if (!observed) {
        return;
    }
    CsgDrawThumbnailMarkerBadge(left, top, height);
}
