/*
 * Implements the parts of the mesh node that need no drawing: selection, face deletion, normal
 * inversion, bounds and the measuring of faces. Edits go to the half-edge mesh first and then
 * through MarkGeometryChanged, which moves the geometry stamp and drops the cached drawers and
 * pick trees. Selection changes leave that stamp alone; for faces only the selected-faces drawer
 * is brought up to date. Measurements are computed from the mesh on each call, in local or world
 * coordinates depending on the method.
 */
#include "scenegraph/mesh/sgMesh.h"

#include "foundation/ztMessageServer.h"
#include "scenegraph/mesh/ztTopoMeshCreator.h"
#include "scenegraph/mesh/ztTopoMeshEditor.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

namespace {

constexpr int kMeshNameMessage = 15000003;

using V3 = CztVect3<double>;

// Scales v to unit length; false (v untouched) when it has none.
bool Unit(V3& v) {
    const double length = V3::Length(v);
    // The negated comparison also catches NaN, which fails every ordering test; an infinite length
    // would otherwise scale finite components to zero.
    if (!(length > 0.0) || !std::isfinite(length)) {
        return false;
    }
    v = (1.0 / length) * v;
    return true;
}

} // namespace

CsgMesh::CsgMesh() { m_sName = CztLabel::GetLabel(kMeshNameMessage); }

CsgMesh::~CsgMesh() = default;

void CsgMesh::Invalidate(int /*code*/) {
    m_allFaces.Reset();
    m_edges.Reset();
    m_pick.Reset();
    MarkGeometryChanged();
}

// The caller owns the returned node. The geometry is marked only after the mesh is assigned,
// because that call builds the selected-faces drawer from the clone's own faces.
CsgTransformed* CsgMesh::Clone() {
    auto clone = std::make_unique<CsgMesh>();
    clone->CopyFrom(*this);
    clone->m_mesh = m_mesh;
    clone->MarkGeometryChanged();
    return clone.release();
}

CsgBoundingBox CsgMesh::GetBoundingBox(bool withChildren) {
    // Starts inside out, so the first vertex sets both bounds. With x running from -1 to 3 the box
    // gets centre 1 and size 4; without vertices these extremes are never used.
    V3 lo{FLT_MAX, FLT_MAX, FLT_MAX};
    V3 hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const CztVertex* v : m_mesh.m_vertices) {
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], v->m_position[i]);
            hi[i] = std::max(hi[i], v->m_position[i]);
        }
    }
    CsgBoundingBox box;
    if (m_mesh.m_vertices.GetCount() > 0) {
        box = CsgBoundingBox(0.5 * (lo + hi),
                             {std::fabs(hi.x - lo.x), std::fabs(hi.y - lo.y), std::fabs(hi.z - lo.z)});
    }
    if (withChildren) {
        box.Unite(CsgGroup::GetBoundingBox(true));
    }
    return box;
}

void CsgMesh::BuildTopoMesh(CztTopoMeshCreator& creator) {
    const CsgBoundingBox box = GetBoundingBox(true);
    const V3& size = box.GetSize();
    creator.MakeBox(static_cast<float>(size.x), static_cast<float>(size.z), static_cast<float>(size.y));
    // Moves every vertex in the creator's mesh, so vertices that were there before the call would
    // be shifted too.
    for (CztVertex* v : creator.m_pMesh->m_vertices) {
        v->m_position += box.GetCentre();
    }
}

CztVertex* CsgMesh::GetVertex(int index) { return m_mesh.GetVertex(index); }
CztEdge* CsgMesh::GetEdge(int index) { return m_mesh.GetEdge(index); }
CztFace* CsgMesh::GetFace(int index) { return m_mesh.GetFace(index); }

bool CsgMesh::HasSelectedFaces() const {
    return std::any_of(m_mesh.m_faces.begin(), m_mesh.m_faces.end(),
                       [](const CztFace* f) { return f->m_bSelected; });
}

bool CsgMesh::HasSelectedEdges() const {
    return std::any_of(m_mesh.m_edges.begin(), m_mesh.m_edges.end(),
                       [](const CztEdge* e) { return e->m_bSelected; });
}

int CsgMesh::CollectFacesOfMappingGroup(std::int32_t group, CztCollection<CztFace*>& out) {
    m_mesh.CollectFacesOfMappingGroup(group, out);
    return out.GetCount();
}

void CsgMesh::SetVertexSelected(int index, std::uint8_t flag) {
    if (CztVertex* v = GetVertex(index)) {
        v->m_bSelected = flag != 0;
    }
}

void CsgMesh::SetEdgeSelected(int index, std::uint8_t flag) { m_mesh.SetEdgeSelected(index, flag != 0); }

void CsgMesh::SetFaceSelected(int index, std::uint8_t flag) {
    CztFace* face = GetFace(index);
    // The early return keeps a face that is already selected from being tesselated into the drawer
    // a second time.
    if (!face || face->m_bSelected == (flag != 0)) {
        return;
    }
    m_mesh.SetFaceSelected(index, flag != 0);
    if (flag) {
        m_selectedFaces.TesselateFace(face);
    } else {
        // Deselecting builds the drawer again from the faces still selected, so it costs more than
        // selecting, which only adds one face.
        RebuildSelectedFacesDrawer();
    }
}

void CsgMesh::ClearSelection() {
    m_mesh.ClearSelection();
    RebuildSelectedFacesDrawer();
}

void CsgMesh::SetFaceUVsSelected(int index, std::uint8_t flag) {
    if (CztFace* face = GetFace(index)) {
        face->ForEachHalfEdge([flag](CztHalfEdge* h) {
            if (h->m_pUV) {
                h->m_pUV->SetSelected(flag != 0);
            }
        });
    }
}

void CsgMesh::DeleteFace(int index) {
    CztFace* face = GetFace(index);
    if (!face) {
        return;
    }
    ++m_mesh.m_nVisitStamp;
    m_mesh.DeleteFace(face);
    MarkGeometryChanged();
}

// The selected faces are gathered into their own list first, since deleting changes the mesh's
// face list. Each index is looked up just before use because earlier deletions can shift
// positions. The flag is cleared on the mesh directly, so the drawer is rebuilt once at the end
// and not per face.
int CsgMesh::DeleteSelectedFaces() {
    CztCollection<CztFace*> selected;
    m_mesh.CollectSelectedFaces(selected);
    for (CztFace* face : selected) {
        m_mesh.SetFaceSelected(m_mesh.IndexOfFace(face), false);
        ++m_mesh.m_nVisitStamp;
        m_mesh.DeleteFace(face);
    }
    if (selected.GetCount() > 0) {
        MarkGeometryChanged();
    }
    return selected.GetCount();
}

void CsgMesh::InvertNormals(bool selectedOnly) {
    CztTopoMeshEditor editor(&m_mesh);
    if (selectedOnly) {
        editor.InvertSelectedComponents();
    } else {
        editor.InvertAll();
    }
    MarkGeometryChanged();
}

void CsgMesh::UpdateSharpEdges(double angleDegrees) {
    for (CztEdge* e : m_mesh.m_edges) {
        e->UpdateSharp(angleDegrees);
    }
    MarkGeometryChanged();
}

// Call this after the mesh has reached its final state: the selected-faces drawer is rebuilt from
// it at once, while the other drawers and the pick trees are only emptied or marked stale.
void CsgMesh::MarkGeometryChanged() {
    m_bGeometryChanged = true;
    ++m_nGeometryStamp;
    m_bPickTreeStale = true;
    for (CztMeshBoxTree& tree : m_boxTrees) {
        tree.Clear();
    }
    m_bMaterialsChanged = true;
    m_edges.Reset();
    m_allFaces.Reset();
    m_pick.Reset();
    RebuildSelectedFacesDrawer();
}

void CsgMesh::RebuildSelectedFacesDrawer() {
    m_selectedFaces.Reset();
    CztCollection<CztFace*> selected;
    m_mesh.CollectSelectedFaces(selected);
    m_selectedFaces.BuildFromFaces(selected, nullptr);
}

// Reading consumes the flag, so only the first caller after a change sees true.
bool CsgMesh::TakeMaterialsChanged() {
    const bool changed = m_bMaterialsChanged;
    m_bMaterialsChanged = false;
    return changed;
}

// Keeps each group once, in order of first appearance: faces in groups 4, 4, 1, 4 give the list 4,
// 1. HasMappingGroup searches this list and not the faces, so it is only as current as the last
// update.
void CsgMesh::UpdateMappingGroupList() {
    m_mappingGroups.Clear();
    for (const CztFace* f : m_mesh.m_faces) {
        if (!HasMappingGroup(f->m_nMappingGroup)) {
            m_mappingGroups.Append(f->m_nMappingGroup);
        }
    }
}

bool CsgMesh::HasMappingGroup(std::int32_t id) const {
    return std::find(m_mappingGroups.begin(), m_mappingGroups.end(), id) != m_mappingGroups.end();
}

// The plain mean of the vertices, not weighted by area, so densely divided regions pull it towards
// them.
V3 CsgMesh::ComputeCentroid() const {
    const int n = m_mesh.m_vertices.GetCount();
    if (n == 0) {
        return {};
    }
    const CsgMatrix4 world = GetWorldMatrix();
    V3 sum;
    for (const CztVertex* v : m_mesh.m_vertices) {
        sum += ZtTransformPoint(world, v->m_position);
    }
    return (1.0 / n) * sum;
}

V3 CsgMesh::ComputeLocalCentroid() const {
    const int n = m_mesh.m_vertices.GetCount();
    if (n == 0) {
        return {};
    }
    V3 sum;
    for (const CztVertex* v : m_mesh.m_vertices) {
        sum += v->m_position;
    }
    return (1.0 / n) * sum;
}

bool CsgMesh::GetFaceNormalScaled(const CztFace* face, V3& out) const {
    out = {};
    if (!face) {
        return false;
    }
    V3 n = face->Normal();
    const V3& s = GetTransform().GetScaling();
    for (int i = 0; i < 3; ++i) {
        // One division turns the normal correctly under the scale; the second cancels the scale
        // applied when the result is taken to world space. With scale (2, 1, 1), normal (0.6, 0.8,
        // 0) becomes (0.15, 0.8, 0), which scales to (0.3, 0.8, 0), the right direction. A zero
        // scale gives a non-finite value that Unit refuses.
        n[i] /= s[i] * s[i];
    }
    // An odd number of negative factors mirrors the face and reverses its winding; the flip keeps
    // the sign in step with GetFaceWorldNormal.
    if (s.x * s.y * s.z < 0.0) {
        n = -n;
    }
    if (!Unit(n)) {
        return false;
    }
    out = n;
    return true;
}

bool CsgMesh::GetFaceWorldNormal(const CztFace* face, V3& out) const {
    out = {};
    if (!face) {
        return false;
    }
    const CsgMatrix4 world = GetWorldMatrix();
    std::vector<V3> corners;
    face->ForEachHalfEdge(
        [&](const CztHalfEdge* h) { corners.push_back(ZtTransformPoint(world, h->m_pVertex->m_position)); });
    V3 n;
    // Sums the cross products of a triangle fan from corner 0. In a concave face the reversed
    // triangles subtract, so the sum still points the right way. Fewer than three corners leave it
    // zero, and Unit then fails.
    for (std::size_t i = 2; i < corners.size(); ++i) {
        n += V3::Cross(corners[i - 1] - corners[0], corners[i] - corners[0]);
    }
    if (!Unit(n)) {
        return false;
    }
    out = n;
    return true;
}

bool CsgMesh::IsFaceFrontFacing(const CztFace* face, const V3& eye) const {
    V3 n;
    if (!GetFaceWorldNormal(face, n)) {
        return false;
    }
    const V3 c = LocalToWorldPoint(face->Centroid());
    // With the eye at (0, 0, 10), a face at the origin with normal (0, 0, 1) gives -10 and is
    // front-facing. A face seen exactly edge-on gives 0 and counts as front-facing too.
    return V3::Dot(c - eye, n) <= 0.0;
}

void CsgMesh::CollectFrontFaces(CsgDrawContext& context, CztCollection<CztFace*>& out) const {
    const CsgCamera* camera = context.GetCamera();
    // Without a view camera there is no eye: every face counts as seen.
    const V3 eye = camera ? camera->LocalToWorldPoint({0.0, 0.0, 0.0}) : V3{};
    for (CztFace* f : m_mesh.m_faces) {
        if (!camera || IsFaceFrontFacing(f, eye)) {
            out.Append(f);
        }
    }
}

// Measures a copy of the face built from world-space corners in a scratch mesh, as uneven scaling
// has no single area factor: a unit square in the xy plane scaled by (2, 3, 1) measures 6.
double CsgMesh::GetFaceWorldArea(const CztFace* face) const {
    if (!face) {
        return 0.0;
    }
    const CsgMatrix4 world = GetWorldMatrix();
    CztTopoMesh scratch;
    CztTopoMeshCreator creator(&scratch);
    CztCollection<CztVertex*> corners;
    face->ForEachHalfEdge([&](const CztHalfEdge* h) {
        corners.Append(creator.MakeVertex(ZtTransformPoint(world, h->m_pVertex->m_position)));
    });
    const int n = corners.GetCount();
    if (n < 3) {
        return 0.0;
    }
    CztCollection<CztEdge*> loop;
    for (int i = 0; i < n; ++i) {
        // The modulo closes the loop: with four corners the last edge runs from corner 3 back to
        // corner 0.
        auto* edge = new CztEdge(corners.At(i), corners.At((i + 1) % n));
        scratch.AddEdge(edge);
        loop.Append(edge);
    }
    const CztFace* scratchFace = creator.AddFace(loop);
    return scratchFace ? scratchFace->GetArea() : 0.0;
}
