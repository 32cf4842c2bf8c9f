/*
 * Records a freehand stroke as scene points and, on release, uses its outline in window pixels to
 * select scene entities and mesh faces. The press starts the point list, drags extend it through
 * SnapAtCursor, and the release projects it to a polygon, collects the candidates and passes them
 * to the scene kernel in one action group. Selection works on m_strokePoints; the inherited
 * polyline vertices are a thinned copy that Simplify makes and the release empties. A compact mesh
 * selects its own triangles through the host.
 */
#include "modelling/dvStrokeTool.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztContour.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/mesh/ztTopoMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "ui/tools/ztToolEvent.h"

#include <GL/gl.h>

#include <cmath>
#include <set>
#include <utility>

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

constexpr int kStrokeKind = 1;
constexpr double kSampleStep = 2.0; // pixels between stroke points

// The element kinds a selection filter looks at.
struct Kinds {
    // KindsOfFilter fills these fields by position, so their order has to match its initialisers.
    bool meshes = false;
    bool locators = false;
    bool cameras = false;
    bool lines = false;
    bool rulers = false;
};

// A filter with exactly one of the listed values gives one kind. The sum 8 + 32 + 1024 = 1064,
// without 512, leaves out only the cameras, while another mix such as 8 + 32 = 40 ends at all five
// kinds.
Kinds KindsOfFilter(int filter) {
    switch (filter) {
    case 8:
        return {true, false, false, false, false};
    case 32:
        return {false, true, false, false, false};
    case 512:
        return {false, false, true, false, false};
    case 1024:
        return {false, false, false, true, false};
    case 2048:
        return {false, false, false, false, true};
    default:
        break;
    }
    if ((filter & 32) && (filter & 8) && (filter & 1024) && !(filter & 512)) {
        return {true, true, false, true, true};
    }
    return {true, true, true, true, true};
}

} // namespace

CdvStrokeTool::CdvStrokeTool(CdvStrokeHost_Itf& host) : CdvCreatePolylineTool(host), m_strokeHost(host) {
    SetOption4(true);
    SetOption2(true);
    SetKind(kStrokeKind);
}

// Escape is let through whatever the polyline tool accepts, because OnKeyPress uses it to clear
// the selection.
bool CdvStrokeTool::AcceptsEvent(const CztToolEvent& event) {
    return event.IsKey(kKeyEscape) || CdvCreatePolylineTool::AcceptsEvent(event);
}

void CdvStrokeTool::Activate() { m_strokeHost.MakeLassoDefault(); }

void CdvStrokeTool::Deactivate() { m_strokePoints.clear(); }

// Gives the stroke its depth by putting the plane through the locators' median. The sign of the
// dot product tells the side of the camera: zero or less is not in front. If the host has no
// target either, the median is kept.
void CdvStrokeTool::PlaceWorkingPlane(CdvSnapView_Itf& view) {
    V3 through = m_strokeHost.LocatorMedian();
    // A median behind the camera (or a scene without locators) would put the stroke behind it, where
    // it is neither seen nor projected back under the cursor: the camera's target serves then.
    V3 target;
    if (V3::Dot(through - view.GetCameraPosition(), view.GetCameraDirection()) <= 0.0 &&
        m_strokeHost.ViewTarget(m_strokeHost.Current3DView(), target)) {
        through = target;
    }
    m_SnapEvent.SetPlanePoint(view, through);
}

// The result stays in m_SnapEvent, where the press and drag handlers read it with GetSnappedPoint.
// The plane must be placed after the reset and before ComputeSnap. Without a snap view the
// previous result is left there.
void CdvStrokeTool::SnapAtCursor(const CztToolEvent& event) {
    CdvSnapView_Itf* view = SnapView(event.m_pView);
    if (!view) {
        return;
    }
    m_SnapEvent.ResetToViewPlane(*view);
    m_SnapEvent.ClearGuides();
    ClearPick();
    m_SnapEvent.SetSnapMode(0U);
    PlaceWorkingPlane(*view);
    V3 hit;
    if (m_SnapEvent.ComputeSnap(m_strokeHost.WindowPoint(event), *view, hit, nullptr, nullptr, nullptr)) {
        const int kind = m_SnapEvent.GetPickedElement().kind;
        if (kind == CdvSnapElement::kVertex || kind == CdvSnapElement::kLocator) {
            m_lastSnapPoint = m_SnapEvent.GetSnappedPoint();
        }
    }
}

void CdvStrokeTool::OnMousePress(const CztToolEvent& event) {
    if (!m_strokeHost.SnapViewOf(event.m_pView)) {
        return;
    }
    // Points left over from a stroke that got no release would otherwise become part of the new
    // outline.
    if (!m_strokePoints.empty()) {
        m_strokePoints.clear();
        ClearVertices();
    }
    SnapAtCursor(event);
    m_strokePoints.push_back(m_SnapEvent.GetSnappedPoint());
}

void CdvStrokeTool::OnMouseDrag(const CztToolEvent& event) {
    m_bStroking = true;
    CdvSnapView_Itf* view = SnapView(event.m_pView);
    if (!view || m_strokePoints.empty()) {
        return;
    }
    SnapAtCursor(event);
    const V3 p = m_SnapEvent.GetSnappedPoint();
    // Two pixels expressed in scene units at this point. The distance counts from the last stored
    // point, so slow moves add up: at 1, 2 and 3 pixels from it, only the third passes the strict
    // comparison.
    const double step = view->PixelSizeAt(p, kSampleStep);
    if (V3::Length(p - m_strokePoints.back()) > step) {
        m_strokePoints.push_back(p);
    }
    Redraw();
}

// Makes vertices of the first point and of those interior points that precede a long segment or
// sit on a turn. The loop judges point i - 1 between its two neighbours, so a stroke of one or two
// points yields only the first vertex.
void CdvStrokeTool::Simplify() {
    if (m_strokePoints.empty()) {
        return;
    }
    ClearVertices();
    AppendVertex(CsgIntersectionElement(m_strokePoints.front()));
    for (std::size_t i = 2; i < m_strokePoints.size(); ++i) {
        const V3& c = m_strokePoints[i];
        const V3& p = m_strokePoints[i - 1];
        const V3& q = m_strokePoints[i - 2];
        bool keep = V3::Length(p - c) > kKeepDistance;
        if (!keep) {
            // Dividing by the lengths makes the dot product the cosine of the turn: 1 for straight
            // on, 0 for a right angle. Sharper turns give smaller values and fall below kKeepTurn.
            const double a = V3::Length(p - q);
            const double b = V3::Length(c - p);
            // Repeated points make no direction: they turn nothing.
            keep = a > 0.0 && b > 0.0 && V3::Dot((p - q) * (1.0 / a), (c - p) * (1.0 / b)) < kKeepTurn;
        }
        if (keep) {
            AppendVertex(CsgIntersectionElement(p));
        }
    }
}

namespace {

// Appends every face already selected in a mesh that holds faces of the lists, once.
void AddSelectedFaces(CztCollection<CsgMesh*>& meshes, CztCollection<int>& faces) {
    // The two lists run in parallel: entry i of both describes one face. The set of pairs keeps a
    // face that is already listed from being appended again.
    std::set<std::pair<CsgMesh*, int>> listed;
    std::set<CsgMesh*> owners;
    for (int i = 0; i < meshes.GetCount(); ++i) {
        listed.emplace(meshes.At(i), faces.At(i));
        owners.insert(meshes.At(i));
    }
    for (CsgMesh* mesh : owners) {
        CztCollection<CztFace*> selected;
        mesh->CollectSelectedFaces(selected);
        for (CztFace* face : selected) {
            const int index = mesh->IndexOfFace(face);
            if (listed.emplace(mesh, index).second) {
                meshes.Append(mesh);
                faces.Append(index);
            }
        }
    }
}

} // namespace

void CdvStrokeTool::CollectInPolygon(CsgDrawContext& context, CztPolygon2D& polygon, bool shift,
                                     CztCollection<CztEntity*>& selection,
                                     CztCollection<CsgMesh*>& faceMeshes, CztCollection<int>& faces) {
    CztDatabase* database = m_strokeHost.Database();
    if (!database) {
        return;
    }
    const Kinds kinds = KindsOfFilter(context.GetSelectionMode());
    // Only window pixels are compared, with no depth, so something hidden behind other geometry
    // can be taken too.
    const auto inside = [&](const V3& world) {
        return polygon.Contains(context.ProjectToPixel(world));
    };
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        CztEntity* entity = it.Current();
        const bool flagged = entity->IsSelected();
        if (shift && flagged) {
            continue;
        }
        if (auto* ruler = dynamic_cast<CsgRuler*>(entity)) {
            if (!kinds.rulers || !context.IsShowWorldSpace()) {
                continue;
            }
            // One vertex inside is enough, and the break keeps the ruler from being listed once
            // per vertex.
            for (CztVertex* vertex : ruler->GetVertices()) {
                if (vertex && inside(ruler->LocalToWorldPoint(vertex->m_position))) {
                    selection.Append(ruler);
                    break;
                }
            }
        } else if (auto* mesh = dynamic_cast<CsgMesh*>(entity)) {
            if (!kinds.meshes || !context.IsShowMeshes()) {
                continue;
            }
            selection.Append(mesh);
            // The centroid decides: a face that the outline crosses is left out when its centre
            // lies outside. Both lists grow together so that they stay parallel.
            for (int i = 0; i < mesh->GetFaceCount(); ++i) {
                CztFace* face = mesh->GetFace(i);
                if (face && inside(mesh->LocalToWorldPoint(face->Centroid()))) {
                    faceMeshes.Append(mesh);
                    faces.Append(i);
                }
            }
        } else if (auto* locator = dynamic_cast<CsgLocator*>(entity)) {
            if (!kinds.locators) {
                continue;
            }
            // Reconstructed locators and the others have separate display switches; one whose
            // switch is off is not selected.
            const bool reconstructed = locator->IsReconstructed();
            if ((reconstructed && !context.IsShowAllLocators()) ||
                (!reconstructed && !context.IsShowLinesAndRulers())) {
                continue;
            }
            if (inside(locator->LocalToWorldPoint(V3()))) {
                selection.Append(locator);
            }
        } else if (auto* camera = dynamic_cast<CsgCamera*>(entity)) {
            if (kinds.cameras && context.IsShowCameras() && inside(camera->LocalToWorldPoint(V3()))) {
                selection.Append(camera);
            }
        } else if (auto* line = dynamic_cast<CsgLine*>(entity)) {
            if (!kinds.lines || !context.IsShowLinesAndRulersCopy()) {
                continue;
            }
            // These points are projected as they are, without the local to world step used for the
            // other kinds.
            for (const CsgIntersectionElement& record : line->GetIntersections()) {
                if (inside(record.m_point)) {
                    selection.Append(line);
                    break;
                }
            }
        }
    }
}

void CdvStrokeTool::OnMouseRelease(const CztToolEvent& event) {
    m_bStroking = false;
    Simplify();
    CsgDrawContext* context = m_strokeHost.DrawContextOf(event.m_pView);
    if (context && !m_strokePoints.empty()) {
        const bool shift = (event.m_nFlags & CztToolEvent::kShift) != 0;
        const bool control = (event.m_nFlags & CztToolEvent::kControl) != 0;
        CztPolygon2D polygon;
        if (m_strokePoints.size() == 1) {
            // A click: an outline around the point for the entities, the point for the compact mesh.
            const V2 at = context->ProjectToPixel(m_strokePoints.front());
            // A single node encloses no area, so a click gets four nodes one or two pixels away:
            // for (100, 50) they are (99, 50), (102, 50), (100, 51) and (100, 48).
            polygon.AddNode(at.x - 1.0, at.y);
            polygon.AddNode(at.x + 2.0, at.y);
            polygon.AddNode(at.x, at.y + 1.0);
            polygon.AddNode(at.x, at.y - 2.0);
        } else {
            for (const V3& point : m_strokePoints) {
                const V2 at = context->ProjectToPixel(point);
                polygon.AddNode(at.x, at.y);
            }
        }
        CztCollection<CztEntity*> selection;
        CztCollection<CsgMesh*> faceMeshes;
        CztCollection<int> faces;
        CollectInPolygon(*context, polygon, shift, selection, faceMeshes, faces);
        // The compact mesh has a triangle selection of its own, so it receives the polygon
        // directly, before the action group opens, and only if the filter includes the mesh bit 8.
        if (m_strokeHost.HasCompactMesh() && (context->GetSelectionMode() & 8) != 0) {
            if (m_strokePoints.size() == 1) {
                CztPolygon2D point;
                const V2 at = context->ProjectToPixel(m_strokePoints.front());
                point.AddNode(at.x, at.y);
                m_strokeHost.SelectCompactMesh(event.m_pView, point, shift, control);
            } else {
                m_strokeHost.SelectCompactMesh(event.m_pView, polygon, shift, control);
            }
        }
        if (CsgKernel* kernel = m_strokeHost.SceneKernel()) {
            kernel->BeginActionGroup("");
            // Shift wins when both keys are held. With neither, the list is passed on even when it
            // is empty.
            if (shift) {
                kernel->AddObjectsToSelection(selection);
            } else if (control) {
                kernel->RemoveObjectsFromSelection(selection);
            } else {
                kernel->NewObjectsSelection(selection);
            }
            // The faces inside join those selected before, in the same undo step.
            if (faces.GetCount() > 0) {
                AddSelectedFaces(faceMeshes, faces);
                kernel->NewFacesSelection(faceMeshes, faces);
            }
            kernel->EndActionGroup();
        }
    }
    // Emptied even when there was no context to select in, so Draw has no stroke left to show.
    m_strokePoints.clear();
    ClearVertices();
    Redraw();
}

// In a 3D view, Tab and the page keys repaint and skip Simplify. Escape clears the object
// selection and, separately, the compact mesh's own, but leaves the points of a running stroke
// alone.
void CdvStrokeTool::OnKeyPress(const CztToolEvent& event) {
    const bool viewKey = event.IsKey(kKeyTab) || event.IsKey(kKeyPageUp) || event.IsKey(kKeyPageDown);
    const bool view3D = m_strokeHost.SnapViewOf(event.m_pView) != nullptr;
    if (view3D && viewKey) {
        Redraw();
    } else if (view3D && event.IsKey(kKeyEscape)) {
        if (CsgKernel* kernel = m_strokeHost.SceneKernel()) {
            kernel->ResetObjectsSelection();
        }
        if (m_strokeHost.HasCompactMesh()) {
            m_strokeHost.ClearCompactMeshSelection();
        }
    }
    if (!(view3D && viewKey)) {
        Simplify();
    }
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): the polyline tool's own keys do not apply.
    CdvTool::OnKeyPress(event);
}

void CdvStrokeTool::Draw(CztView* view) {
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): the polyline's vertices are not drawn.
    CdvTool::Draw(view);
    CsgDrawContext* context = m_strokeHost.DrawContextOf(view);
    if (!context || !context->GetCamera() || m_strokePoints.empty()) {
        return;
    }
    const CsgColor3 tool = CsgDrawContext::GetToolColor();
    // GL_COLOR_BUFFER_BIT is needed for the blend function set below, which GL_ENABLE_BIT alone
    // would not restore.
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_POINT_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    context->GetCamera()->PushGLMatrices();
    glLineWidth(3.0f * context->GetLineWidth());
    glColor4ub(tool.red, tool.green, tool.blue, 100);
    glBegin(m_bStroking ? GL_LINE_STRIP : GL_LINE_LOOP);
    for (const V3& p : m_strokePoints) {
        glVertex3d(p.x, p.y, p.z);
    }
    glEnd();
    // The dashed line previews the edge that closes the outline. With only two points it would
    // repeat the segment already drawn.
    if (m_strokePoints.size() > 2) {
        glLineWidth(context->GetLineWidth());
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, 0xC3C3);
        glBegin(GL_LINES);
        glVertex3d(m_strokePoints.front().x, m_strokePoints.front().y, m_strokePoints.front().z);
        glVertex3d(m_strokePoints.back().x, m_strokePoints.back().y, m_strokePoints.back().z);
        glEnd();
    }
    CsgCamera::PopGLMatrices();
    glPopAttrib();
}
