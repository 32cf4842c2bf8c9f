/*
 * Generates plane and cube meshes from a size and subdivision counts and regenerates them when one
 * of those properties changes. The constructors store the values, build the mesh and register the
 * properties. Later edits arrive at Invalidate with the property's id; it notes which way the old
 * faces point, lets the base class empty the mesh, builds anew and restores the orientation. The
 * old mesh therefore has to be examined before the base call.
 */
#include "scenegraph/mesh/sg3DPrimitive.h"

#include "foundation/ztMessageServer.h"
#include "scenegraph/mesh/ztTopoMeshCreator.h"

#include <algorithm>

namespace {

constexpr int kPlaneNameMessage = 15000004;
constexpr int kCubeNameMessage = 15000005;
// Faces meeting at this angle or more (the cube's right angles) get a sharp edge.
constexpr double kSharpAngle = 30.0;

// An empty mesh gives the zero vector, whose dot product with any normal is 0, so it does not
// count as flipped.
CztVect3<double> FirstFaceNormal(const CztTopoMesh& mesh) {
    return mesh.m_faces.GetCount() > 0 ? mesh.m_faces.At(0)->Normal() : CztVect3<double>{};
}

double Dot(const CztVect3<double>& a, const CztVect3<double>& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The builders divide by the size's cells: a size that is not positive (or not a number) would
// give a degenerate or NaN mesh.
bool IsBuildableSize(double size) { return size > 0.0; }

} // namespace

Csg3DPrimitive::Csg3DPrimitive(std::int32_t nx, std::int32_t ny, std::int32_t nz)
    : m_xSubdivisions(CztString("X-Subdivisions")), m_ySubdivisions(CztString("Y-Subdivisions")),
      m_zSubdivisions(CztString("Z-Subdivisions")) {
    m_xSubdivisions.m_nValue = nx;
    m_ySubdivisions.m_nValue = ny;
    m_zSubdivisions.m_nValue = nz;
    AppendProperty(kXSubdivisionsId, &m_xSubdivisions);
    AppendProperty(kYSubdivisionsId, &m_ySubdivisions);
    AppendProperty(kZSubdivisionsId, &m_zSubdivisions);
}

Csg3DPrimitive::~Csg3DPrimitive() = default;

void Csg3DPrimitive::Invalidate(int code) {
    CsgMesh::Invalidate(code);
    // The base runs for the transform too, but moving the node leaves the generated geometry
    // valid, so the mesh is kept then.
    if (code != kTransformId) {
        GetTopoMesh().DeleteAll();
        GetTopoMesh().DetachAll();
    }
}

int Csg3DPrimitive::BuildX() const { return std::max(1, GetSubdivisions()); }
int Csg3DPrimitive::BuildY() const { return std::max(1, GetYSubdivisions()); }
int Csg3DPrimitive::BuildZ() const { return std::max(1, GetZSubdivisions()); }

CsgPlane::CsgPlane(float size, std::int32_t nx, std::int32_t ny, std::int32_t nz)
    : Csg3DPrimitive(nx, ny, nz), m_size(CztString("PlaneSize")) {
    m_size.m_dValue = size;
    // A size that cannot be built leaves the new node with an empty mesh; a later edit to a
    // positive size builds it.
    if (IsBuildableSize(m_size.m_dValue)) {
        CztTopoMeshCreator creator(&GetTopoMesh());
        creator.MakePlane(size, BuildX(), BuildY());
    }
    m_sName = CztLabel::GetLabel(kPlaneNameMessage);
    AppendProperty(kSizeId, &m_size);
}

CsgPlane::~CsgPlane() = default;

void CsgPlane::Invalidate(int code) {
    if ((code != kXSubdivisionsId && code != kYSubdivisionsId && code != kSizeId) ||
        !IsBuildableSize(m_size.m_dValue)) {
        return;
    }
    const CztVect3<double> before = FirstFaceNormal(GetTopoMesh());
    Csg3DPrimitive::Invalidate(code);
    CztTopoMeshCreator creator(&GetTopoMesh());
    creator.MakePlane(static_cast<float>(m_size.m_dValue), BuildX(), BuildY());
    // If the old normal was (0, 0, -1) and the new one is (0, 0, 1), the product is -1 and the
    // fresh plane is flipped to match.
    if (Dot(FirstFaceNormal(GetTopoMesh()), before) < 0.0) {
        InvertNormals(false);
    }
}

CsgCube::CsgCube(float size, std::int32_t nx, std::int32_t ny, std::int32_t nz)
    : Csg3DPrimitive(nx, ny, nz), m_size(CztString("CubeSize")) {
    m_size.m_dValue = size;
    if (IsBuildableSize(m_size.m_dValue)) {
        CztTopoMeshCreator creator(&GetTopoMesh());
        creator.MakeCube(size, BuildX(), BuildY(), BuildZ());
        UpdateSharpEdges(kSharpAngle);
    }
    m_sName = CztLabel::GetLabel(kCubeNameMessage);
    AppendProperty(kSizeId, &m_size);
}

CsgCube::~CsgCube() = default;

void CsgCube::Invalidate(int code) {
    // The count and size ids are consecutive, so one range test covers them and leaves out the
    // transform's id just below.
    if (code < kXSubdivisionsId || code > kSizeId || !IsBuildableSize(m_size.m_dValue)) {
        return;
    }
    bool inverted = false;
    if (GetTopoMesh().m_faces.GetCount() > 0) {
        const CztFace* face = GetTopoMesh().m_faces.At(0);
        // An outward normal points away from the centre. For edge 2, a face centred at (1, 0, 0)
        // with normal (-1, 0, 0) gives -1, so the cube is inside out.
        inverted = Dot(face->Centroid() - ComputeLocalCentroid(), face->Normal()) < 0.0;
    }
    Csg3DPrimitive::Invalidate(code);
    CztTopoMeshCreator creator(&GetTopoMesh());
    creator.MakeCube(static_cast<float>(m_size.m_dValue), BuildX(), BuildY(), BuildZ());
    if (inverted) {
        InvertNormals(false);
    }
    // The rebuild replaced the edges, so their sharp marks have to be worked out again.
    UpdateSharpEdges(kSharpAngle);
}
