// How a mesh node draws itself for the renderer and answers picks through the GL selection buffer.
#include "numerics/geometry/ztPlane3D.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/mesh/ztTesselator2.h"
#include "scenegraph/mesh/ztTopoMeshCreator.h"
#include "scenegraph/oglPort.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"

#include <GL/gl.h>

#include <memory>

namespace {

using V3 = CztVect3<double>;

// Written into m_nTag of faces, edges and vertices for the length of one drawing or pick. Whoever
// sets it must put the tags back before returning.
constexpr std::int32_t kVisibleTag = -3;
constexpr unsigned kEdgePick = 5;
constexpr unsigned kVertexPick = 6;

bool IsFacePick(unsigned kind) { return kind == 0 || kind == 3 || kind == 4 || kind == 7; }

void SetColour(CsgDrawContext& context, const CsgColor3& colour) {
    if (CoglPort* port = context.GetPort()) {
        port->SetColor(colour);
    } else {
        glColor3ub(colour.red, colour.green, colour.blue);
    }
}

void Vertex(const CztVertex* v) { glVertex3d(v->m_position.x, v->m_position.y, v->m_position.z); }

// GL_LINES takes vertices in pairs, so an edge lacking an end emits nothing; a single vertex would
// shift the pairing of the segments after it.
void Segment(const CztEdge* e) {
    CztVertex* a = nullptr;
    CztVertex* b = nullptr;
    e->GetEnds(a, b);
    if (a && b) {
        Vertex(a);
        Vertex(b);
    }
}

// The edges that pass, in one GL_LINES primitive, or with smart styling each on its own: interior
// smooth edges dotted, boundary edges twice as wide, sharp edges solid.
template <typename Pass>
void DrawEdgeSet(const CztCollection<CztEdge*>& edges, bool smart, Pass pass) {
    if (!smart) {
        glBegin(GL_LINES);
        for (const CztEdge* e : edges) {
            if (pass(e)) {
                Segment(e);
            }
        }
        glEnd();
        return;
    }
    // Line width and stippling cannot change between glBegin and glEnd, so a styled edge needs a
    // primitive of its own. The stipple pattern itself is set by the caller.
    for (const CztEdge* e : edges) {
        if (!pass(e)) {
            continue;
        }
        GLfloat width = 1.0f;
        glGetFloatv(GL_LINE_WIDTH, &width);
        const bool boundary = e->IsBoundary();
        // The boundary test comes first, so a boundary edge is drawn wide and undotted whether or
        // not it is sharp.
        if (boundary) {
            glLineWidth(2.0f * width);
        } else if (!e->m_bSharp) {
            glEnable(GL_LINE_STIPPLE);
        }
        glBegin(GL_LINES);
        Segment(e);
        glEnd();
        if (boundary) {
            // Without this the next boundary edge would read the doubled width and double it
            // again: 1, 2, 4 and so on.
            glLineWidth(width);
        } else if (!e->m_bSharp) {
            glDisable(GL_LINE_STIPPLE);
        }
    }
}

// Gives the camera's origin in world coordinates. Without a camera it returns false and leaves eye
// as it was.
bool EyePosition(const CsgDrawContext& context, V3& eye) {
    const CsgCamera* camera = context.GetCamera();
    if (!camera) {
        return false;
    }
    eye = camera->LocalToWorldPoint({0.0, 0.0, 0.0});
    return true;
}

} // namespace

// Chooses between faces and overlay. No material means plain faces, a selection material means the
// overlay, and other materials draw faces when the shading mode is not 0. In mode 0 a wireframe
// material with culling still lays down depth, and the remaining cases draw nothing. Culling and
// polygon offset are set up first for all these paths and undone by the attribute stack.
void CsgMesh::DrawSelf(CsgDrawContext& context, CsgMaterial* material) {
    glPushAttrib(GL_POLYGON_BIT | GL_ENABLE_BIT);
    if (context.IsCullFaces()) {
        glEnable(GL_CULL_FACE);
    } else {
        glDisable(GL_CULL_FACE);
    }
    V3 eye;
    const double distance = EyePosition(context, eye)
                                ? V3::Length(eye - LocalToWorldPoint(GetTransform().GetPivotPosition()))
                                : 0.0;
    // The offset shifts filled polygons in depth, so that edges lying in the same planes do not
    // fight with them. Its size depends on the distance from the eye to the pivot, taken as 0 when
    // there is no camera.
    const float offset = context.GetPolygonOffset(distance);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(offset, offset);
    const bool wireframe = dynamic_cast<CsgWireframeMaterial*>(material) != nullptr;
    if (material == nullptr) {
        DrawFaces(context, nullptr, true, false);
    } else if (dynamic_cast<CsgSelectionMaterial*>(material) != nullptr) {
        DrawSelectionOverlay(context);
    } else if (context.GetShadingMode() != 0) {
        DrawFaces(context, material, wireframe, false);
    } else if (wireframe && context.IsCullFaces()) {
        // Hidden faces fill the depth buffer, so that the wireframe shows only what is in front.
        DrawFaces(context, nullptr, true, false);
    }
    glPopAttrib();
}

// Cached arrays are replayed when the drawer is valid, the context reports IsRedrawNeeded and the
// geometry flag is clear. A false IsRedrawNeeded therefore leads to a rebuild.
bool CsgMesh::IsCached(const CglDrawer& drawer, const CsgDrawContext& context) const {
    return drawer.IsValid() && context.IsRedrawNeeded() && !m_bGeometryChanged;
}

// Sends the default material and other materials to their own caches, and draws everything else
// from m_allFaces. The default test comes first, so plain has no effect on a default material.
void CsgMesh::DrawFaces(CsgDrawContext& context, CsgMaterial* material, bool plain, bool retried) {
    const bool isDefault = dynamic_cast<CsgDefaultMaterial*>(material) != nullptr;
    if (isDefault) {
        DrawDefaultFaces(context, *material);
    } else if (plain || material == nullptr) {
        if (IsCached(m_allFaces, context)) {
            if (!m_allFaces.DrawArrays()) {
                m_allFaces.Reset();
                m_edges.Reset();
                // A cached drawer that fails is reset and tried once more; retried ends the
                // recursion if the second round fails as well.
                if (!retried) {
                    DrawFaces(context, material, plain, true);
                }
            }
        } else {
            // Faces and edges are judged by the same m_bGeometryChanged flag, so this branch
            // renews both before the flag is cleared.
            m_allFaces.Reset();
            m_edges.Reset();
            m_allFaces.Build(m_mesh, nullptr);
            m_edges.Build(m_mesh, nullptr);
            m_allFaces.DrawArrays();
        }
    } else {
        DrawMaterialFaces(context, *material);
    }
    m_bGeometryChanged = false;
}

void CsgMesh::DrawDefaultFaces(CsgDrawContext& context, CsgMaterial& material) {
    // This cache compares stamps instead of the shared flag, so it notices a geometry change even
    // after another drawing path has cleared that flag.
    if (m_defaultFaces.IsValid() && context.IsRedrawNeeded() && m_nDefaultFacesStamp == m_nGeometryStamp) {
        m_defaultFaces.DrawArrays();
        return;
    }
    m_defaultFaces.Reset();
    m_defaultFilter.SetMaterialManager(context.GetMaterialManager());
    if (m_defaultFaces.Build(m_mesh, &m_defaultFilter)) {
        m_defaultFaces.DrawArrays();
    }
    m_nDefaultFacesStamp = m_nGeometryStamp;
    material.SetNeedsRefresh(false);
}

// Keeps a drawer for each material, found by the material's address, and rebuilds it when either
// the geometry stamp or the material's refresh stamp differs from the one it was built with.
void CsgMesh::DrawMaterialFaces(CsgDrawContext& context, CsgMaterial& material) {
    // One drawer per material and mesh: a material shared by meshes draws each mesh's own faces.
    std::unique_ptr<MaterialFaces>& faces = m_materialFaces[&material];
    if (!faces) {
        faces = std::make_unique<MaterialFaces>();
    }
    // The refresh stamp is compared because the material's refresh flag is cleared by the first
    // mesh that rebuilds. If two meshes hold stamp 6 and the material moves to 7, the second still
    // sees 6 against 7 and rebuilds too.
    if (faces->drawer.IsValid() && context.IsRedrawNeeded() && faces->geometryStamp == m_nGeometryStamp &&
        faces->refreshStamp == material.GetRefreshStamp()) {
        faces->drawer.DrawArrays();
        return;
    }
    faces->drawer.Reset();
    m_materialFilter.SetMaterial(&material);
    m_materialFilter.SetMaterialManager(context.GetMaterialManager());
    if (faces->drawer.Build(m_mesh, &m_materialFilter)) {
        faces->drawer.DrawArrays();
    }
    // The filter is a member shared by all materials of this mesh, so it is emptied after the
    // build and keeps no pointer to a material that may go away.
    m_materialFilter.SetMaterial(nullptr);
    faces->geometryStamp = m_nGeometryStamp;
    faces->refreshStamp = material.GetRefreshStamp();
    material.SetNeedsRefresh(false);
}

bool CsgMesh::DrawEdges(CsgDrawContext& context) {
    // A cached drawer that draws nothing is rebuilt at once, as an uncached one is.
    bool drawn = IsCached(m_edges, context) && m_edges.Draw();
    if (!drawn) {
        m_edges.Reset();
        // The flag cleared below also vouches for m_allFaces, so that drawer is dropped here and
        // must be built anew before its next use.
        m_allFaces.Reset();
        m_edges.Build(m_mesh, nullptr);
        drawn = m_edges.Draw();
    }
    m_bGeometryChanged = false;
    return drawn;
}

// Sets the line width and leaves it set for the caller. With visibleOnly it marks and restores the
// tags itself, so it must not be called that way while outer marks are still needed.
void CsgMesh::DrawStyledEdges(CsgDrawContext& context, bool visibleOnly, CsgMaterial* /*material*/,
                              bool smart) {
    glLineWidth(context.GetLineWidth());
    if (visibleOnly) {
        MarkVisibleElements(context);
    }
    DrawEdgeSet(m_mesh.m_edges, smart,
                [visibleOnly](const CztEdge* e) { return !visibleOnly || e->m_nTag == kVisibleTag; });
    if (visibleOnly) {
        RestoreElementTags(context);
    }
}

// Draws the edges whose selection flag matches: any nonzero value asks for the selected ones, 0
// for the others. With visibleOnly the caller must already have called MarkVisibleElements, since
// nothing is marked here.
void CsgMesh::DrawFlaggedEdges(std::uint8_t selected, bool visibleOnly, bool smart) {
    DrawEdgeSet(m_mesh.m_edges, smart, [selected, visibleOnly](const CztEdge* e) {
        return e->m_bSelected == (selected != 0) && (!visibleOnly || e->m_nTag == kVisibleTag);
    });
}

void CsgMesh::DrawFlaggedVertices(std::uint8_t selected, bool visibleOnly) {
    glBegin(GL_POINTS);
    for (const CztVertex* v : m_mesh.m_vertices) {
        if (v->m_bSelected == (selected != 0) && (!visibleOnly || v->m_nTag == kVisibleTag)) {
            Vertex(v);
        }
    }
    glEnd();
}

void CsgMesh::DrawVertexPoints(bool visibleOnly) {
    glBegin(GL_POINTS);
    for (const CztVertex* v : m_mesh.m_vertices) {
        if (!visibleOnly || v->m_nTag == kVisibleTag) {
            Vertex(v);
        }
    }
    glEnd();
}

// Visible here means belonging to at least one front face, so an edge between a front and a back
// face counts. Faces hiding one another are not considered. RestoreElementTags must follow.
void CsgMesh::MarkVisibleElements(CsgDrawContext& context) {
    CztCollection<CztFace*> front;
    CollectFrontFaces(context, front);
    for (CztFace* f : front) {
        f->m_nTag = kVisibleTag;
        f->ForEachHalfEdge([](CztHalfEdge* h) {
            h->m_pEdge->m_nTag = kVisibleTag;
            h->m_pVertex->m_nTag = kVisibleTag;
        });
    }
}

// The earlier tags are not brought back; the marked elements receive the mesh's current visit
// stamp. Walking the marked faces is enough to reach them, because MarkVisibleElements marks edges
// and vertices through their faces, and it leaves the face mark in place as the guide.
void CsgMesh::RestoreElementTags(CsgDrawContext& /*context*/) {
    const std::int32_t stamp = m_mesh.m_nVisitStamp;
    for (CztFace* f : m_mesh.m_faces) {
        if (f->m_nTag != kVisibleTag) {
            continue;
        }
        f->m_nTag = stamp;
        f->ForEachHalfEdge([stamp](CztHalfEdge* h) {
            h->m_pEdge->m_nTag = stamp;
            h->m_pVertex->m_nTag = stamp;
        });
    }
}

void CsgMesh::DrawFaceNormals(CsgDrawContext& context) {
    const bool cull = context.IsCullFaces();
    if (cull) {
        MarkVisibleElements(context);
    }
    // Lighting would shade these lines and points by whatever normal is current, so it is switched
    // off, and its state is read before glBegin, where such queries are not allowed.
    const GLboolean lighting = glIsEnabled(GL_LIGHTING);
    glDisable(GL_LIGHTING);
    std::vector<V3> centroids;
    glBegin(GL_LINES);
    for (const CztFace* f : m_mesh.m_faces) {
        if (cull && f->m_nTag != kVisibleTag) {
            continue;
        }
        const V3 c = f->Centroid();
        V3 n;
        GetFaceNormalScaled(f, n);
        // The line is a fifth of the length of the normal GetFaceNormalScaled gives: from a
        // centroid (1, 1, 0) with the normal (0, 0, 5) it ends at (1, 1, 1).
        const V3 tip = c + 0.2 * n;
        glVertex3d(c.x, c.y, c.z);
        glVertex3d(tip.x, tip.y, tip.z);
        // Points need a primitive of their own, so the centroids are kept until the lines are
        // finished rather than computed twice.
        centroids.push_back(c);
    }
    glEnd();
    glBegin(GL_POINTS);
    for (const V3& c : centroids) {
        glVertex3d(c.x, c.y, c.z);
    }
    glEnd();
    if (lighting) {
        glEnable(GL_LIGHTING);
    }
    if (cull) {
        RestoreElementTags(context);
    }
}

// Draws face centroids and edge midpoints as one set of points. With culling, faces and edges are
// filtered by the same marks, so a midpoint shows when either neighbouring face is in front.
void CsgMesh::DrawCentroids(CsgDrawContext& context) {
    const bool cull = context.IsCullFaces();
    if (cull) {
        MarkVisibleElements(context);
    }
    glBegin(GL_POINTS);
    for (const CztFace* f : m_mesh.m_faces) {
        if (!cull || f->m_nTag == kVisibleTag) {
            const V3 c = f->Centroid();
            glVertex3d(c.x, c.y, c.z);
        }
    }
    for (const CztEdge* e : m_mesh.m_edges) {
        if (!cull || e->m_nTag == kVisibleTag) {
            const V3 m = e->GetMidpoint();
            glVertex3d(m.x, m.y, m.z);
        }
    }
    glEnd();
    if (cull) {
        RestoreElementTags(context);
    }
}

void CsgMesh::DrawFrontFacesFlat(CsgDrawContext& context) {
    // The drawer is local and is built anew on each call, so the front faces always match the
    // present eye and no stamp is needed.
    CglFlatDrawer flat;
    flat.Reset();
    if (context.IsCullFaces()) {
        CztCollection<CztFace*> front;
        CollectFrontFaces(context, front);
        flat.BuildFromFaces(front, nullptr);
    } else {
        flat.Build(m_mesh, nullptr);
    }
    flat.DrawArrays();
}

bool CsgMesh::IsSelectedInTree() const {
    // The root itself is tested before the walk ends, so selecting any ancestor counts as
    // selecting this mesh.
    for (const CsgTransformed* node = this; node; node = node->IsRoot() ? nullptr : node->GetParent()) {
        if (node->IsSelected()) {
            return true;
        }
    }
    return false;
}

// Draws in two stages: the wireframe when the shading mode is 0, then, in a selection pass, the
// flagged elements for the current selection mode. The marks are set once before the second stage
// and restored after it, so the calls in between must leave them alone.
void CsgMesh::DrawSelectionOverlay(CsgDrawContext& context) {
    glPushAttrib(GL_CURRENT_BIT | GL_LINE_BIT | GL_POINT_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT);
    glEnable(GL_DEPTH_TEST);
    const bool smart = context.IsDrawSmartEdges();
    if (smart) {
        glLineStipple(1, 0x0F0F);
    }
    const bool selected = IsSelectedInTree();
    const int shading = context.GetShadingMode();
    const int mode = context.GetSelectionMode();
    if (shading == 0) {
        const CsgColor3 colour = selected && mode == 16 ? CsgDrawContext::GetSelectionColor()
                                                        : CsgDrawContext::GetWireframeColor();
        glColor3ub(colour.red, colour.green, colour.blue);
        if (smart) {
            DrawStyledEdges(context, false, nullptr, true);
        } else {
            DrawEdges(context);
        }
    }
    if (context.IsSelectionPass()) {
        const bool visibleOnly = context.IsCullFaces();
        if (visibleOnly) {
            MarkVisibleElements(context);
        }
        if (selected && shading != 0) {
            if (smart) {
                // Passing false for visibleOnly matters here: true would restore the tags at its
                // end and wipe the marks that the flagged drawing below relies on.
                DrawStyledEdges(context, false, nullptr, true);
            } else {
                glLineWidth(context.GetLineWidth());
                DrawEdges(context);
            }
        }
        switch (mode) {
        case 2: {
            GLfloat width = 1.0f;
            glGetFloatv(GL_LINE_WIDTH, &width);
            if (selected) {
                // Unselected points are drawn first and the selected ones after them. Their size
                // grows with the line width in force, so they stand out from the edges: point size
                // 3 and width 1 give 5.
                glPointSize(context.GetPointSize() + 2.0f * width);
                SetColour(context, CsgDrawContext::GetToolColor());
                DrawFlaggedVertices(0, visibleOnly);
            }
            glPointSize(context.GetLargePointSize());
            SetColour(context, CsgDrawContext::GetSelectionColor());
            DrawFlaggedVertices(1, visibleOnly);
            break;
        }
        case 4:
            // A selected mesh has its edges from the step above, and shading mode 0 has drawn them
            // already. Only an unselected shaded mesh still lacks them.
            if (!selected && shading != 0) {
                SetColour(context, CsgDrawContext::GetWireframeColor());
                glLineWidth(context.GetLineWidth());
                DrawEdges(context);
            }
            SetColour(context, CsgDrawContext::GetSelectionColor());
            glLineWidth(context.GetThickLineWidth());
            DrawFlaggedEdges(1, visibleOnly, smart);
            glPointSize(context.GetLargePointSize());
            DrawFlaggedVertices(1, visibleOnly);
            break;
        case 8: {
            glLineWidth(context.GetThickLineWidth());
            const CsgColor3 colour = CsgDrawContext::GetSelectionColor();
            // The alpha needs a direct GL call, since SetColour takes three components. The fill
            // is more transparent on a shaded mesh, 100 of 255, than on a wireframe, 200 of 255.
            glColor4ub(colour.red, colour.green, colour.blue, shading != 0 ? 100 : 200);
            // The selected faces are drawn as the drawer was last built; this method does not
            // refresh it.
            m_selectedFaces.DrawArrays();
            DrawFlaggedEdges(1, visibleOnly, smart);
            break;
        }
        case CsgDrawContext::kPivotSelectionMode:
            // NOLINTNEXTLINE(bugprone-parent-virtual-call): the pivot as any node draws it.
            CsgTransformed::DrawSelf(context, nullptr);
            break;
        default:
            break;
        }
        if (visibleOnly) {
            RestoreElementTags(context);
        }
    }
    glPopAttrib();
}

// Runs one GL selection pass and returns the hit count, or 0 without a camera. Either rect or
// point must be given: point is dereferenced when rect is null. drawNamed may be called several
// times, once for each enlargement of the buffer, so it must leave no state behind that a repeat
// would count twice.
int CsgMesh::RunPick(CsgDrawContext& context, const CztRect* rect, const CztVect2<std::int32_t>* point,
                     const std::function<void()>& drawNamed) {
    const CsgCamera* camera = context.GetCamera();
    if (!camera) {
        return 0;
    }
    const CsgMatrix4 world = GetWorldMatrix();
    for (;;) {
        // The matrices are loaded afresh in each round, because the pick matrix of the previous
        // round would otherwise still be in place.
        camera->LoadGLMatrices();
        if (rect) {
            camera->LoadPickMatrixForRect(context, *rect);
        } else {
            camera->LoadPickMatrixAt(context, *point, context.GetPickTolerance());
        }
        glShadeModel(GL_FLAT);
        // GL demands the buffer before selection mode is entered, and after growing it the new
        // address and capacity must be handed over again.
        glSelectBuffer(static_cast<GLsizei>(context.GetSelectBufferCapacity()), context.GetSelectBuffer());
        glRenderMode(GL_SELECT);
        glInitNames();
        glPushMatrix();
        glMultMatrixd(world.m);
        // The region GL keeps, in the mesh's own coordinates: projection times model-view.
        double projection[16];
        double modelView[16];
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
        double clip[16];
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                double sum = 0.0;
                for (int k = 0; k < 4; ++k) {
                    // GL stores matrices by columns, so element 4 * c + r is column c, row r;
                    // index 13 is column 3, row 1. The sum is row r of the projection times column
                    // c of the model-view, which already includes the world matrix.
                    sum += projection[4 * k + r] * modelView[4 * c + k];
                }
                clip[4 * c + r] = sum;
            }
        }
        // The region must be set before drawNamed runs, since FindPickCandidates queries the box
        // trees with it.
        m_pickRegion = CztMeshBoxTree::ClipRegion(clip);
        drawNamed();
        glPopMatrix();
        const GLint hits = glRenderMode(GL_RENDER);
        // An overflowing buffer reports -1: more hits than it holds, not none.
        if (hits >= 0) {
            return hits;
        }
        // A grown buffer means the whole pass is repeated. When it cannot grow any more, the pick
        // ends with no hits.
        if (!context.GrowSelectBuffer()) {
            return 0;
        }
    }
}

// Builds the box tree of this kind on first use and queries it with the region RunPick left in
// m_pickRegion. The result is a reference to a shared list that the next call refills, so a caller
// must finish with it before asking for another kind.
const std::vector<int>& CsgMesh::FindPickCandidates(CztMeshBoxTree::Kind kind) {
    CztMeshBoxTree& tree = m_boxTrees[static_cast<int>(kind)];
    if (!tree.IsBuilt()) {
        tree.Build(m_mesh, kind);
    }
    tree.Query(m_pickRegion, m_pickCandidates);
    return m_pickCandidates;
}

void CsgMesh::DrawNamedFaces(bool cull) {
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT);
    // Filled polygons are hit anywhere in their interior; in line or point mode a click inside a
    // face would miss it.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (cull) {
        glEnable(GL_CULL_FACE);
    } else {
        glDisable(GL_CULL_FACE);
    }
    m_pick.Reset();
    m_pick.BuildFaces(m_mesh, FindPickCandidates(CztMeshBoxTree::Kind::Faces));
    glPopAttrib();
}

// Draws the candidates of one kind, each under its index in the mesh's list, which is the number
// the hit records return. Kinds other than face, edge and vertex draw nothing. With culling and
// markVisible false, the caller must have marked the mesh beforehand.
void CsgMesh::DrawNamedElements(CsgDrawContext& context, unsigned kind, bool markVisible) {
    const bool cull = context.IsCullFaces();
    if (IsFacePick(kind)) {
        DrawNamedFaces(cull);
        return;
    }
    if (kind != kEdgePick && kind != kVertexPick) {
        return;
    }
    // A vertex or edge in the region lies in each of its faces' boxes, so the front faces among
    // the candidates tag every element that can be hit as the whole mesh's tagging would.
    std::vector<CztFace*> front;
    if (cull && markVisible) {
        V3 eye;
        const bool hasEye = EyePosition(context, eye);
        for (const int i : FindPickCandidates(CztMeshBoxTree::Kind::Faces)) {
            CztFace* f = m_mesh.m_faces.At(i);
            // Without an eye position no face can be ruled out, so all candidates count as front
            // faces.
            if (!hasEye || IsFaceFrontFacing(f, eye)) {
                front.push_back(f);
            }
        }
        for (CztFace* f : front) {
            f->m_nTag = kVisibleTag;
            f->ForEachHalfEdge([](CztHalfEdge* h) {
                h->m_pEdge->m_nTag = kVisibleTag;
                h->m_pVertex->m_nTag = kVisibleTag;
            });
        }
    }
    if (kind == kEdgePick) {
        for (const int i : FindPickCandidates(CztMeshBoxTree::Kind::Edges)) {
            const CztEdge* e = m_mesh.m_edges.At(i);
            if (!cull || e->m_nTag == kVisibleTag) {
                // Names cannot change between glBegin and glEnd, so an edge or vertex that needs
                // its own name also needs its own primitive.
                glPushName(static_cast<GLuint>(i));
                glBegin(GL_LINES);
                Segment(e);
                glEnd();
                glPopName();
            }
        }
    } else {
        for (const int i : FindPickCandidates(CztMeshBoxTree::Kind::Vertices)) {
            const CztVertex* v = m_mesh.m_vertices.At(i);
            if (!cull || v->m_nTag == kVisibleTag) {
                glPushName(static_cast<GLuint>(i));
                glBegin(GL_POINTS);
                Vertex(v);
                glEnd();
                glPopName();
            }
        }
    }
    const std::int32_t stamp = m_mesh.m_nVisitStamp;
    // Undoing the marks here keeps a repeated pass from seeing old ones. When the caller did the
    // marking, front is empty and the caller's marks survive.
    for (CztFace* f : front) {
        f->m_nTag = stamp;
        f->ForEachHalfEdge([stamp](CztHalfEdge* h) {
            h->m_pEdge->m_nTag = stamp;
            h->m_pVertex->m_nTag = stamp;
        });
    }
}

bool CsgMesh::EyeSegment(CsgDrawContext& context, const CztVect2<std::int32_t>& point, V3& nearPoint,
                         V3& farPoint) const {
    const CsgCamera* camera = context.GetCamera();
    // The viewport is the view's, as the pick matrices read it: its context first.
    if (CoglPort* port = context.GetPort()) {
        port->MakeCurrent();
    }
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (!camera || viewport[2] <= 0 || viewport[3] <= 0) {
        return false;
    }
    // Through the pixel's centre, as the pick square is.
    const double x = 2.0 * (point.x - viewport[0]) / viewport[2] - 1.0;
    // Maps the viewport's height to -1 to 1: with an origin of 0 and a height of 400, y = 100
    // gives -0.5.
    const double y = 2.0 * (point.y - viewport[1]) / viewport[3] - 1.0;
    // Both ends as CsgCamera::UnprojectFromNormalizedDevice gives them, from one inverse: a click
    // asks for this ray twice, and the inversions were a good part of its pick.
    CsgMatrix4 inverse;
    camera->GetProjectionMatrix().Inverse(inverse);
    const CsgMatrix4 world = camera->GetWorldMatrix();
    // Goes from normalised device coordinates through the inverse projection to camera space, then
    // to the world. Under a perspective projection w is not 1, and the division by it yields the
    // actual position.
    const auto unproject = [&](double z) {
        CztVect4<double> q = CsgMatrix4::Transform(world, CsgMatrix4::Transform(inverse, {x, y, z, 1.0}));
        if (q.w != 1.0) {
            q.x /= q.w;
            q.y /= q.w;
            q.z /= q.w;
        }
        return V3{q.x, q.y, q.z};
    };
    // In GL's device coordinates -1 is the near plane and 1 the far plane.
    nearPoint = unproject(-1.0);
    farPoint = unproject(1.0);
    return true;
}

bool CsgMesh::EyeRay(CsgDrawContext& context, const CztVect2<std::int32_t>& point, V3& origin,
                     V3& direction) const {
    V3 farPoint;
    if (!EyeSegment(context, point, origin, farPoint)) {
        return false;
    }
    direction = farPoint - origin;
    const double length = V3::Length(direction);
    // Written as a negation so that a NaN length is refused along with zero.
    if (!(length > 0.0)) {
        return false;
    }
    direction = (1.0 / length) * direction;
    return true;
}

// Answers a face pick from the tree without GL selection. The tree is rebuilt when stale, the eye
// segment is taken into local coordinates, and the last answer is reused for an identical
// question. On a miss hitPoint and face stay as they were. bothSides ignores the context's
// culling.
bool CsgMesh::PickFaceByRay(CsgDrawContext& context, const CztVect2<std::int32_t>& point, V3& hitPoint,
                            int& face, bool bothSides) {
    V3 nearPoint;
    V3 farPoint;
    if (!EyeSegment(context, point, nearPoint, farPoint)) {
        return false;
    }
    if (m_bPickTreeStale) {
        m_pickTree.Build(m_mesh);
        m_bPickTreeStale = false;
    }
    // The tree holds local positions: the segment goes there, t from 0 at the near plane to 1 at the
    // far one, as GL clips.
    const V3 origin = WorldToLocalPoint(nearPoint);
    // The direction is deliberately not normalised: its full length reaches the far plane, which
    // is what the limit 1.0 passed to Intersect means.
    const V3 direction = WorldToLocalPoint(farPoint) - origin;
    CztMeshBvh::Sides sides = CztMeshBvh::Sides::Both;
    if (context.IsCullFaces() && !bothSides) {
        // A mirroring world matrix turns the corners' order on the screen, and GL culls by that order.
        const CsgMatrix4 world = GetWorldMatrix();
        const double* m = world.m;
        // The determinant of the matrix's upper 3x3 part, read by columns. A scale of (-1, 1, 1)
        // gives -1, so the faces to accept are those that are back faces in local coordinates.
        const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) +
                           m[8] * (m[1] * m[6] - m[2] * m[5]);
        sides = det < 0.0 ? CztMeshBvh::Sides::Back : CztMeshBvh::Sides::Front;
    }
    const bool nearest = CsgDrawContext::IsPickNearest();
    LastRay& last = m_lastRay;
    // Moving the mesh or camera changes the local segment and editing the mesh changes the stamp,
    // so either one leads to a new search. The comparison is exact, which suits its use: repeated
    // questions about one click. Misses are remembered too.
    if (!last.valid || last.stamp != m_nGeometryStamp || last.sides != sides || last.nearest != nearest ||
        !(last.origin == origin) || !(last.direction == direction)) {
        last.origin = origin;
        last.direction = direction;
        last.stamp = m_nGeometryStamp;
        last.sides = sides;
        last.nearest = nearest;
        last.found = m_pickTree.Intersect(origin, direction, 1.0, nearest, sides, last.hit);
        last.valid = true;
    }
    if (!last.found) {
        return false;
    }
    face = last.hit.face;
    // The cached hit is local and is converted on each call, so the result follows the current
    // world matrix.
    hitPoint = LocalToWorldPoint(last.hit.point);
    return true;
}

// Finds the point where the edge's line and the eye ray come closest, working in world
// coordinates. If an end of the edge is missing or there is no ray, the edge's midpoint is
// returned instead.
V3 CsgMesh::EdgePickPoint(CsgDrawContext& context, const CztVect2<std::int32_t>& point,
                          const CztEdge* edge) const {
    CztVertex* a = nullptr;
    CztVertex* b = nullptr;
    edge->GetEnds(a, b);
    const V3 midpoint = LocalToWorldPoint(edge->GetMidpoint());
    V3 origin;
    V3 direction;
    if (!a || !b || !EyeRay(context, point, origin, direction)) {
        return midpoint;
    }
    const V3 along = LocalToWorldVector(b->m_position - a->m_position);
    return ClosestPointOfLines(MakeRay(midpoint, along), MakeRay(origin, direction));
}

V3 CsgMesh::FacePickPoint(CsgDrawContext& context, const CztVect2<std::int32_t>& point,
                          const CztFace* face) const {
    V3 out;
    V3 origin;
    V3 direction;
    if (!EyeRay(context, point, origin, direction)) {
        return out;
    }
    const CztLine3D ray = MakeRay(origin, direction);
    CztTesselator2 tesselator;
    tesselator.Reserve(100);
    face->ForEachHalfEdge([&](const CztHalfEdge* h) {
        const int i = tesselator.AddVertex(h->m_pVertex->m_position);
        // Tying each tessellator index to its vertex lets the triangles below be turned back into
        // local positions.
        tesselator.SetSourceVertex(i, h->m_pVertex);
    });
    if (!tesselator.Tessellate()) {
        return out;
    }
    // Each triangle becomes a scratch face of its own, so that the hit is tested against the
    // triangle actually under the cursor, also on a concave face.
    for (int t = tesselator.GetTriangleCount() - 1; t >= 0; --t) {
        const std::array<int, 3>& triangle = tesselator.GetTriangle(t);
        CztTopoMesh scratch;
        CztTopoMeshCreator creator(&scratch);
        CztCollection<CztVertex*> corners;
        for (const int i : triangle) {
            const V3& p = tesselator.GetSourceVertex(i)->m_position;
            corners.Append(new CztVertex(p.x, p.y, p.z));
        }
        const CztFace* scratchFace = creator.MakeFace(corners);
        if (!scratchFace) {
            for (CztVertex* v : corners) {
                // After a refused face, some corners may already be listed in the scratch mesh.
                // Those are left to it, and the rest are deleted here so that none leaks or is
                // freed twice.
                if (ZtIndexInList(scratch.m_vertices, v) < 0) {
                    delete v;
                }
            }
            continue;
        }
        const V3 c = LocalToWorldPoint(scratchFace->Centroid());
        V3 n;
        GetFaceNormalScaled(scratchFace, n);
        n = LocalToWorldVector(n);
        const CztPlane3D plane = MakePlaneFromPointNormal(c, n);
        // The ray meets the plane in world coordinates, whereas the inside test needs the point in
        // the face's local ones.
        if (IntersectRayPlane(plane, ray, out) && IsPointInFace(WorldToLocalPoint(out), scratchFace)) {
            break;
        }
    }
    return out;
}

// Object picks go to the base class. Face picks ask the ray first and use GL selection when it
// misses, since the pick square also reaches faces beside the exact pixel; edges and vertices go
// straight to GL. Success fills hitPoint in world coordinates and, if asked for, the element's
// index. A null pickKind or an unknown kind returns false.
bool CsgMesh::PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, V3& hitPoint,
                          unsigned* pickKind, int* hitIndex) {
    if (!pickKind) {
        return false;
    }
    const unsigned kind = *pickKind;
    if (kind == kObjectPick) {
        // NOLINTNEXTLINE(bugprone-parent-virtual-call): the pivot as any node picks it.
        return CsgTransformed::PickAtPoint(point, context, hitPoint, pickKind, hitIndex);
    }
    if (!IsFacePick(kind) && kind != kEdgePick && kind != kVertexPick) {
        return false;
    }
    if (IsFacePick(kind)) {
        int face = -1;
        if (PickFaceByRay(context, point, hitPoint, face)) {
            if (hitIndex) {
                *hitIndex = face;
            }
            return true;
        }
    }
    const int hits = RunPick(context, nullptr, &point, [&] { DrawNamedElements(context, kind, true); });
    if (hits <= 0) {
        return false;
    }
    std::uint32_t names[2] = {0, 0};
    context.FindPickedHit(hits, names);
    // This is the name pushed in DrawNamedElements, that is, the index in the list of the kind
    // being picked.
    const int h = static_cast<int>(names[1]);
    if (IsFacePick(kind)) {
        const CztFace* face = GetFace(h);
        if (!face) {
            return false;
        }
        hitPoint = FacePickPoint(context, point, face);
    } else if (kind == kEdgePick) {
        const CztEdge* edge = GetEdge(h);
        if (!edge) {
            return false;
        }
        hitPoint = EdgePickPoint(context, point, edge);
    } else {
        const CztVertex* vertex = GetVertex(h);
        if (!vertex) {
            return false;
        }
        hitPoint = LocalToWorldPoint(vertex->m_position);
    }
    if (hitIndex) {
        *hitIndex = h;
    }
    return true;
}

bool CsgMesh::PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned* pickKind, void* extra) {
    if (!pickKind) {
        return false;
    }
    const unsigned kind = *pickKind;
    if (kind == kObjectPick) {
        return CsgTransformed::PickInRect(rect, context, pickKind, extra);
    }
    // For sub-element picks extra must point to a CztCollection of int, or be null when the
    // indices are not wanted; the cast cannot check this. Hits are appended to what the collection
    // already holds.
    auto* out = static_cast<CztCollection<int>*>(extra);
    const bool cull = context.IsCullFaces();
    if (cull) {
        // The whole mesh is marked once, outside RunPick, so passes repeated for a larger buffer
        // reuse the marks. That is why the drawing below is told not to mark.
        MarkVisibleElements(context);
    }
    const int hits = RunPick(context, &rect, nullptr, [&] { DrawNamedElements(context, kind, false); });
    if (cull) {
        RestoreElementTags(context);
    }
    if (hits <= 0) {
        return false;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    pairs.reserve(static_cast<std::size_t>(hits));
    context.GetHitNames(hits, pairs);
    if (out) {
        for (const auto& pair : pairs) {
            out->Append(static_cast<int>(pair.second));
        }
    }
    return true;
}

bool CsgMesh::HitTest(const CztVect2<std::int32_t>& point, CsgDrawContext& context) {
    // A face under the pixel's centre is inside the pick square: the tree answers without drawing a
    // million faces into the selection buffer. Only a miss there asks the square itself.
    V3 hit;
    int face = -1;
    // Both sides are accepted whatever the culling, and the fallback turns culling off as well, so
    // the two tests agree that a back face counts as a hit.
    if (PickFaceByRay(context, point, hit, face, true)) {
        return true;
    }
    return RunPick(context, nullptr, &point, [this] { DrawNamedFaces(false); }) > 0;
}

// Picks among the edges or vertices of the given faces, without culling or box trees. The index
// returned counts within the collections gathered here, not within the mesh, so a caller must
// gather them from the same faces to interpret it. A kind other than edge or vertex, or a null
// pickKind, draws nothing and returns false.
bool CsgMesh::PickSubElement(const CztVect2<std::int32_t>& point, CsgDrawContext& context,
                             const CztCollection<CztFace*>& faces, V3& hitPoint, unsigned* pickKind,
                             int* hitIndex) {
    const unsigned kind = pickKind ? *pickKind : 0;
    CztCollection<CztVertex*> vertices;
    CztCollection<CztEdge*> edges;
    CollectVerticesOfFaces(faces, vertices);
    CollectEdgesOfFaces(faces, edges);
    const int hits = RunPick(context, nullptr, &point, [&] {
        if (kind == kEdgePick) {
            for (int i = 0; i < edges.GetCount(); ++i) {
                glPushName(static_cast<GLuint>(i));
                glBegin(GL_LINES);
                Segment(edges.At(i));
                glEnd();
                glPopName();
            }
        } else if (kind == kVertexPick) {
            for (int i = 0; i < vertices.GetCount(); ++i) {
                glPushName(static_cast<GLuint>(i));
                glBegin(GL_POINTS);
                Vertex(vertices.At(i));
                glEnd();
                glPopName();
            }
        }
    });
    if (hits <= 0) {
        return false;
    }
    std::uint32_t names[2] = {0, 0};
    context.FindPickedHit(hits, names);
    const int h = static_cast<int>(names[1]);
    // The index is checked against the gathered list before At is used, and a number outside it
    // ends in the false return below.
    if (kind == kEdgePick && h < edges.GetCount()) {
        hitPoint = EdgePickPoint(context, point, edges.At(h));
    } else if (kind == kVertexPick && h < vertices.GetCount()) {
        hitPoint = LocalToWorldPoint(vertices.At(h)->m_position);
    } else {
        return false;
    }
    if (hitIndex) {
        *hitIndex = h;
    }
    return true;
}
