/*
 * Turns a mesh's faces and edges into interleaved float arrays for OpenGL, or into immediate-mode
 * calls for picking. A face's corners become tessellator vertices, the tessellator hands back
 * triangles as vertex indices, and the virtual EmitVertex writes their corners in the drawer's own
 * layout. That layout, the GL format and the floats per vertex have to agree, since drawing
 * derives the vertex count from them. The array drawers append to what they already hold, so a
 * rebuild needs a Reset first. Filters pick faces by material before anything is tessellated.
 */
#include "scenegraph/mesh/glDrawer.h"

#include "scenegraph/material/sgMaterial.h"
#include "scenegraph/material/sgMaterialMgr.h"

#include <GL/gl.h>

#include <cstring>

// Copies before it looks at the capacity, relying on the room the previous call left. So k has to
// stay the same for one array and be at most kInitialCapacity. With k = 8 the fourth entry brings
// the count to 32; 32 + 8 exceeds 32, so the block grows to 64 ahead of the fifth.
void CglFloatArray::Append(const float* values, int k) {
    std::memcpy(m_pValues.get() + m_nCount, values, static_cast<std::size_t>(k) * sizeof(float));
    m_nCount += k;
    if (m_nCapacity < m_nCount + k) {
        const int capacity = 2 * m_nCapacity;
        auto grown = std::make_unique<float[]>(static_cast<std::size_t>(capacity));
        std::memcpy(grown.get(), m_pValues.get(), static_cast<std::size_t>(m_nCount) * sizeof(float));
        m_pValues = std::move(grown);
        m_nCapacity = capacity;
    }
}

namespace {

// Draws count / floatsPerVertex vertices of the interleaved array as triangles or lines; leaves the
// client array state as it found it, so no later draw reads through a stale pointer.
bool DrawInterleaved(const CglFloatArray& array, GLenum format, int floatsPerVertex, GLenum mode) {
    if (array.GetCount() == 0) {
        return false;
    }
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    // Stride 0 means tightly packed entries. The call switches client arrays on and off to suit
    // the format, which is what the push and pop undo.
    glInterleavedArrays(format, 0, array.Data());
    // 48 floats at 8 per vertex are 6 vertices, hence two triangles.
    glDrawArrays(mode, 0, array.GetCount() / floatsPerVertex);
    glPopClientAttrib();
    return true;
}

} // namespace

// The filter's Begin runs before the first Accept and its End after the last, so a filter may
// prepare data for one build.
bool CglFaceDrawer::Build(CztTopoMesh& mesh, CglSubDrawer* filter) {
    if (filter) {
        filter->Begin(mesh);
    }
    const bool accepted = BuildFromFaces(mesh.m_faces, filter);
    if (filter) {
        filter->End(mesh);
    }
    return accepted;
}

bool CglFaceDrawer::BuildFromFaces(const CztCollection<CztFace*>& faces, CglSubDrawer* filter) {
    bool accepted = false;
    if (filter) {
        for (CztFace* face : faces) {
            if (filter->Accept(face)) {
                TesselateFace(face);
                accepted = true;
            }
        }
    } else {
        for (CztFace* face : faces) {
            TesselateFace(face);
        }
        accepted = true;
    }
    // Valid even if the filter took no face: the empty result counts as built, and drawing it just
    // returns false.
    Validate();
    return accepted;
}

bool CglFaceDrawer::DrawArrays() {
    return DrawInterleaved(m_array, GetInterleavedFormat(), GetFloatsPerVertex(), GL_TRIANGLES);
}

bool CglFaceDrawer::TesselateFace(CztFace* face) {
    Clear();
    Reserve(face->m_nEdgeCount);
    face->ForEachHalfEdge([&](CztHalfEdge* h) { AddFaceVertex(face, h); });
    // Tessellate calls back into EmitTriangle, so per-face data such as the flat drawer's colour
    // must be set before it starts.
    BeginFace(face);
    return Tessellate();
}

// Without emptying the array, the next Build would append the faces behind the old ones and draw
// both.
void CglFaceDrawer::Reset() {
    CglDrawer::Reset();
    m_array.Clear();
}

void CglFaceDrawer::EmitTriangle(int a, int b, int c) {
    EmitVertex(a);
    EmitVertex(b);
    EmitVertex(c);
}

void CglFaceDrawer::AddFaceVertex(CztFace* /*face*/, CztHalfEdge* halfEdge) {
    AddVertex(halfEdge->m_pVertex->m_position);
}

void CglFaceDrawer::EmitVertex(int index) {
    const double* p = GetVertex(index).position;
    const float entry[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    m_array.Append(entry, 3);
}

unsigned CglFaceDrawer::GetInterleavedFormat() const { return GL_V3F; }

void CglFlatDrawer::EmitVertex(int index) {
    const double* p = GetVertex(index).position;
    float entry[4] = {0.0f, static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    // The colour's four bytes are copied unchanged into the first float slot, because GL_C4UB_V3F
    // reads them as bytes; a numeric conversion to float would change them.
    std::memcpy(&entry[0], &m_nColour, sizeof(float));
    m_array.Append(entry, 4);
}

unsigned CglFlatDrawer::GetInterleavedFormat() const { return GL_C4UB_V3F; }

void CglSmoothDrawer::AddFaceVertex(CztFace* face, CztHalfEdge* halfEdge) {
    const int i = AddVertex(halfEdge->m_pVertex->m_position);
    // The normal is looked up by vertex and face, so one vertex can have different normals in
    // neighbouring faces.
    const CztVect3<double> n = GetCornerNormal(halfEdge->m_pVertex, face);
    SetNormal(i, n.x, n.y, n.z);
    CztVect3<double> uvw;
    if (halfEdge->GetUVCoordinates(uvw)) {
        SetTexture(i, uvw.x, uvw.y, uvw.z, 1.0);
    }
}

void CglSmoothDrawer::EmitVertex(int index) {
    const Vertex& v = GetVertex(index);
    const float entry[8] = {static_cast<float>(v.texture[0]),  static_cast<float>(v.texture[1]),
                            static_cast<float>(v.normal[0]),   static_cast<float>(v.normal[1]),
                            static_cast<float>(v.normal[2]),   static_cast<float>(v.position[0]),
                            static_cast<float>(v.position[1]), static_cast<float>(v.position[2])};
    m_array.Append(entry, 8);
}

unsigned CglSmoothDrawer::GetInterleavedFormat() const { return GL_T2F_N3F_V3F; }

// The name pushed is the face's index, so a hit record leads straight back to the mesh's face
// list. Validate is not called, so an owner that checks IsValid builds again for the next pick.
bool CglSelectBuffer::Build(CztTopoMesh& mesh, CglSubDrawer* /*filter*/) {
    for (int i = 0; i < mesh.m_faces.GetCount(); ++i) {
        glPushName(static_cast<GLuint>(i));
        TesselateFace(mesh.m_faces.At(i));
        glPopName();
    }
    return false;
}

void CglSelectBuffer::BuildFaces(CztTopoMesh& mesh, const std::vector<int>& faces) {
    for (const int i : faces) {
        glPushName(static_cast<GLuint>(i));
        TesselateFace(mesh.m_faces.At(i));
        glPopName();
    }
}

void CglSelectBuffer::EmitTriangle(int a, int b, int c) {
    // Begin and end enclose a single triangle because GL does not accept name stack calls between
    // them.
    glBegin(GL_TRIANGLES);
    for (const int i : {a, b, c}) {
        glVertex3dv(GetVertex(i).position);
    }
    glEnd();
}

bool CglSelectBuffer::EmitConvex(const int* ring, int count) {
    glBegin(GL_POLYGON);
    for (int i = 0; i < count; ++i) {
        glVertex3dv(GetVertex(ring[i]).position);
    }
    glEnd();
    return true;
}

bool CglLineDrawer::Build(CztTopoMesh& mesh, CglSubDrawer* filter) {
    bool added = false;
    for (const CztEdge* edge : mesh.m_edges) {
        if (filter) {
            CztFace* first = nullptr;
            CztFace* second = nullptr;
            edge->GetFaces(first, second);
            // A missing side is passed over and not shown to the filter, so a border edge depends
            // on its one face.
            if (!(first && filter->Accept(first)) && !(second && filter->Accept(second))) {
                continue;
            }
        }
        AddEdge(edge);
        added = true;
    }
    Validate();
    return added || !filter;
}

bool CglLineDrawer::Draw() { return DrawInterleaved(m_array, GL_V3F, 3, GL_LINES); }

// Adds 6 floats, two vertices of GL_LINES; an edge that lacks an end adds nothing.
void CglLineDrawer::AddEdge(const CztEdge* edge) {
    CztVertex* a = nullptr;
    CztVertex* b = nullptr;
    edge->GetEnds(a, b);
    if (!a || !b) {
        return;
    }
    const float entry[6] = {static_cast<float>(a->m_position.x), static_cast<float>(a->m_position.y),
                            static_cast<float>(a->m_position.z), static_cast<float>(b->m_position.x),
                            static_cast<float>(b->m_position.y), static_cast<float>(b->m_position.z)};
    m_array.Append(entry, 6);
}

void CglLineDrawer::Reset() {
    CglDrawer::Reset();
    m_array.Clear();
}

bool CglMaterialSubDrawer::Accept(const CztFace* face) {
    return m_pMaterial != nullptr && m_pMaterialManager != nullptr &&
           m_pMaterialManager->FaceUsesMaterial(*m_pMaterial, *face);
}

// Without a manager, a face counts as unclaimed when its mapping group is -1; with one, the
// group's material id decides.
bool CglDefaultSubDrawer::Accept(const CztFace* face) {
    if (m_pMaterialManager == nullptr) {
        return face->m_nMappingGroup == -1;
    }
    return m_pMaterialManager->GetMaterialIdOfMappingGroup(face->m_nMappingGroup) == -1;
}
