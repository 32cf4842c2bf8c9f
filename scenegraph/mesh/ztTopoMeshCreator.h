#pragma once

#include "foundation/ztCollection.h"
#include "scenegraph/mesh/ztTopoMesh.h"

// The common base of the mesh creator and editor: a short-lived object bound to one mesh for one
// operation or one load.
class CztTopoMeshAPI {
public:
    explicit CztTopoMeshAPI(CztTopoMesh* mesh) : m_pMesh(mesh) {}
    CztTopoMeshAPI(const CztTopoMeshAPI&) = delete;
    CztTopoMeshAPI& operator=(const CztTopoMeshAPI&) = delete;
    virtual ~CztTopoMeshAPI() = default;

    // A new vertex, listed in the mesh at once (the builders' way; never hand it to MakeEdge).
    CztVertex* MakeVertex(double x, double y, double z);
    // A face on an edge loop whose consecutive edges share a vertex and whose needed half-edges are
    // free; null when the loop already bounds a face.
    CztFace* AddFace(const CztCollection<CztEdge*>& edges);

    CztTopoMesh* m_pMesh;
    // The vertices MakeEdge listed in the mesh because they had no half-edge yet.
    CztCollection<CztVertex*> m_attachedVertices;
};

// Builds meshes from polygons given as vertex lists, and the plane, cube and box primitives.
// Polygons take bare vertex records (made with new CztVertex, in no list), which join the mesh with
// their first edge. Refusals go to the debug trace.
class CztTopoMeshCreator : public CztTopoMeshAPI {
public:
    using CztTopoMeshAPI::CztTopoMeshAPI;
    ~CztTopoMeshCreator() override = default;

    using CztTopoMeshAPI::MakeVertex;
    CztVertex* MakeVertex(const CztVect3<double>& point) { return MakeVertex(point.x, point.y, point.z); }
    // The edge whose half-edge ending at b a face side from a to b can use: a new one, or an existing
    // one whose needed half-edge is free; null when that direction is taken (unless the mesh allows
    // non-manifold edges, which gives a second edge).
    CztEdge* MakeEdge(CztVertex* a, CztVertex* b);
    // A face running v0 -> v1 -> ... -> v0, the k-th UV on the corner at vk; null when an edge
    // direction is taken or the loop already bounds a face (what it added then stays).
    CztFace* MakeFace(const CztCollection<CztVertex*>& vertices, const CztCollection<CztUV*>& uvs);
    // The same without UVs; when an edge direction is taken it takes back the edges it made and the
    // vertices it listed, so the caller can try the vertex records again.
    CztFace* MakeFace(const CztCollection<CztVertex*>& vertices);

    // A square of side size in z = 0, centred on the origin, facing +z, in nx by ny quads.
    bool MakePlane(float size, int nx, int ny);
    // An axis-aligned cube of side size centred on the origin, faces outwards, nx by ny by nz cells.
    bool MakeCube(float size, int nx, int ny, int nz);
    // A box of extents (x, y, z) = (xExtent, yExtent, zExtent) centred on the origin: eight vertices,
    // twelve sharp edges, six outward quads. The arguments come in the order X, Z, Y.
    bool MakeBox(float xExtent, float zExtent, float yExtent);

private:
    CztEdge* MakeEdge(CztVertex* a, CztVertex* b, bool& created);
    CztFace* MakeFaceOnVertices(const CztCollection<CztVertex*>& vertices, const CztCollection<CztUV*>* uvs);
    CztEdge* FindOrMakeEdge(CztVertex* p, CztVertex* q);

    // A face's edges and those of them it made, kept between faces so that a large build does not
    // allocate two lists per face.
    CztCollection<CztEdge*> m_faceEdges;
    CztCollection<CztEdge*> m_madeEdges;
};

// The face already lying on the edge loop, judged pair by pair from the first edge (the closing pair
// is not examined); null when there is none.
CztFace* FindFaceOnEdgeLoop(const CztCollection<CztEdge*>& edges);
