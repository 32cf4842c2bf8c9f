/*
 * Builds half-edge meshes along two paths. Polygons go through MakeFace, which asks MakeEdge for
 * one edge per side, and a bare vertex is listed in the mesh when its first edge is made. The
 * plane and cube list their vertices at once through MakeVertex, share sides through
 * FindOrMakeEdge and close each quad with AddFace, while the box links its edges and faces
 * straight from tables. The order of the edges handed to a face decides which way it runs, and so
 * which way it faces.
 */
#include "scenegraph/mesh/ztTopoMeshCreator.h"

#include "foundation/ztTrace.h"
#include "scenegraph/scenegraphLog.h"

#include <algorithm>
#include <vector>

namespace {

constexpr const char16_t* kOrientationTaken = u"MakeEdge:: orientation pb !!!! \n";
constexpr const char16_t* kSecondEdge = u"MakeEdge:: more than 3 edge share 2 vertices \n";
constexpr const char16_t* kEdgeExists = u"MakeFace:: edge probably exist in this orientation !! \n";
constexpr const char16_t* kFaceExists = u"MakeFace:: face probably exist in the inverse orientation !! \n";
constexpr const char16_t* kVertexTwice = u"MakeFace:: a vertex is listed twice !! \n";

// Compares pointers, not coordinates, so two records at the same point pass. With 16 vertices the
// pairwise search makes at most 120 comparisons.
bool ListsAVertexTwice(const CztCollection<CztVertex*>& vertices) {
    const int n = vertices.GetCount();
    if (n <= 16) { // the usual polygon: no allocation
        for (int i = 1; i < n; ++i) {
            for (int j = 0; j < i; ++j) {
                if (vertices.At(i) == vertices.At(j)) {
                    return true;
                }
            }
        }
        return false;
    }
    // The sort works on a copy because the order of the caller's list is the direction of the
    // face.
    std::vector<const CztVertex*> seen(vertices.begin(), vertices.end());
    std::sort(seen.begin(), seen.end());
    return std::adjacent_find(seen.begin(), seen.end()) != seen.end();
}

} // namespace

// The vertex has no half-edge yet, which MakeEdge takes as the sign of an unlisted record; it
// would append this one to the mesh a second time.
CztVertex* CztTopoMeshAPI::MakeVertex(double x, double y, double z) {
    auto* v = new CztVertex(x, y, z);
    m_pMesh->m_vertices.Append(v);
    return v;
}

// A refusal undoes nothing: the edges passed in stay in the mesh as they were.
CztFace* CztTopoMeshAPI::AddFace(const CztCollection<CztEdge*>& edges) {
    if (FindFaceOnEdgeLoop(edges)) {
        ZtTrace(lcScenegraph, kFaceExists);
        return nullptr;
    }
    auto* face = new CztFace(edges);
    m_pMesh->m_faces.Append(face);
    return face;
}

CztEdge* CztTopoMeshCreator::MakeEdge(CztVertex* a, CztVertex* b) {
    bool created = false;
    return MakeEdge(a, b, created);
}

// Tells the caller through created whether the edge is new, so that MakeFaceOnVertices takes back
// its own edges and leaves those of neighbouring faces alone.
CztEdge* CztTopoMeshCreator::MakeEdge(CztVertex* a, CztVertex* b, bool& created) {
    created = false;
    if (!a || !b || a == b) {
        ZtTrace(lcScenegraph, kOrientationTaken); // an edge needs two vertices
        return nullptr;
    }
    auto attach = [this](CztVertex* v) {
        m_pMesh->m_vertices.Append(v);
        m_attachedVertices.Append(v);
    };
    auto makeNew = [this, a, b, &created]() {
        auto* e = new CztEdge(a, b);
        m_pMesh->m_edges.Append(e);
        created = true;
        return e;
    };
    // A vertex without a half-edge cannot have an edge to the other one, so the search is needed
    // only when both ends are already in use.
    if (!a->m_pFirstHalfEdge) {
        attach(a);
        if (!b->m_pFirstHalfEdge) {
            attach(b);
        }
        return makeNew();
    }
    if (!b->m_pFirstHalfEdge) {
        attach(b);
        return makeNew();
    }
    CztEdge* existing = FindEdge(a, b);
    if (!existing) {
        return makeNew();
    }
    // The half-edge ending at b is the side from a to b. If a face already runs a to b, a
    // neighbour calling MakeEdge(b, a) asks for the half-edge ending at a, finds it free and
    // shares the edge.
    if (!existing->GetHalfEdgeTo(b)->m_pFace) {
        return existing; // shared with the face that runs the other way
    }
    if (!m_pMesh->m_bNonManifoldEdges) {
        ZtTrace(lcScenegraph, kOrientationTaken);
        return nullptr;
    }
    ZtTrace(lcScenegraph, kSecondEdge);
    return makeNew();
}

CztFace* CztTopoMeshCreator::MakeFace(const CztCollection<CztVertex*>& vertices,
                                      const CztCollection<CztUV*>& uvs) {
    return MakeFaceOnVertices(vertices, &uvs);
}

CztFace* CztTopoMeshCreator::MakeFace(const CztCollection<CztVertex*>& vertices) {
    return MakeFaceOnVertices(vertices, nullptr);
}

// Gathers all the sides first and builds the face last, so a refused side never leaves a
// half-linked face. A null uvs also selects the undo of a failed call.
CztFace* CztTopoMeshCreator::MakeFaceOnVertices(const CztCollection<CztVertex*>& vertices,
                                                const CztCollection<CztUV*>* uvs) {
    const int n = vertices.GetCount();
    if (n < 3) {
        return nullptr;
    }
    // A vertex listed twice would give a self-edge or a loop that never closes.
    if (ListsAVertexTwice(vertices)) {
        ZtTrace(lcScenegraph, kVertexTwice);
        return nullptr;
    }
    // Earlier calls to MakeEdge, or to the form with UVs, may have left entries here; the undo
    // below must unlist only the vertices of this call.
    if (!uvs) {
        m_attachedVertices.Clear();
    }
    CztCollection<CztEdge*>& edges = m_faceEdges;
    CztCollection<CztEdge*>& made = m_madeEdges;
    // Both lists still hold the edges of the call before, and after an undo m_madeEdges points to
    // deleted ones.
    edges.Clear();
    made.Clear();
    edges.Reserve(n);
    for (int i = 1; i <= n; ++i) {
        bool created = false;
        // The remainder closes the loop: for n = 4 the pairs are (0,1), (1,2), (2,3) and (3,0).
        CztEdge* e = MakeEdge(vertices.At(i - 1), vertices.At(i % n), created);
        if (!e) {
            ZtTrace(lcScenegraph, kEdgeExists);
            if (!uvs) {
                // Take back what this call added; the vertex records stay the caller's.
                for (CztEdge* m : made) {
                    m_pMesh->RemoveEdge(m);
                    // Both half-edges must leave their end vertices before the edge is deleted, or
                    // the surviving vertices would keep pointers into freed memory.
                    m->m_pFirstHalfEdge->m_pVertex->RemoveHalfEdge(m->m_pFirstHalfEdge);
                    m->m_pFirstHalfEdge->m_pTwin->m_pVertex->RemoveHalfEdge(m->m_pFirstHalfEdge->m_pTwin);
                    delete m;
                }
                // A vertex attached by this call has no edges but those just deleted, so it is
                // bare again. It is unlisted but not deleted.
                for (CztVertex* v : m_attachedVertices) {
                    m_pMesh->RemoveVertex(v);
                }
                m_attachedVertices.Clear();
            }
            return nullptr;
        }
        edges.Append(e);
        if (created) {
            made.Append(e);
        }
    }
    // A hit means that every edge of the loop already borders the found face, so this call made
    // none of them and has nothing to take back.
    if (FindFaceOnEdgeLoop(edges)) {
        ZtTrace(lcScenegraph, kFaceExists);
        return nullptr;
    }
    auto* face = new CztFace(edges);
    m_pMesh->m_faces.Append(face);
    if (uvs && face->m_pFirstHalfEdge) {
        // UV k belongs to the corner at vk; the half-edge before the first ends at v0.
        CztHalfEdge* h = face->m_pFirstHalfEdge->m_pPrevious;
        // Surplus UVs are ignored, and with too few the remaining corners keep what their
        // half-edges had.
        for (int k = 0; k < n && k < uvs->GetCount() && h; ++k) {
            h->m_pUV = uvs->At(k);
            h = h->m_pNext;
        }
        // Must come after the loop, since the face's corner lists are taken from the UVs on its
        // half-edges.
        face->UpdateCornerUVs();
    }
    return face;
}

CztFace* FindFaceOnEdgeLoop(const CztCollection<CztEdge*>& edges) {
    CztFace* common = nullptr;
    for (int i = 1; i < edges.GetCount(); ++i) {
        CztFace *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
        edges.At(i - 1)->GetFaces(a, b);
        edges.At(i)->GetFaces(c, d);
        // Past this test each edge has at most one face, so matches on successive pairs can only
        // be the same face all along the loop.
        if ((a && b) || (c && d)) {
            return nullptr;
        }
        // Only a face met on both edges counts: two open sides do not make a common face.
        if (c && (c == a || c == b)) {
            common = c;
        } else if (d && (d == a || d == b)) {
            common = d;
        } else {
            common = nullptr;
        }
        if (!common) {
            return nullptr;
        }
    }
    return common;
}

// Unlike MakeEdge it neither lists vertices nor checks which direction is free, so both ends must
// already be in the mesh. In a plane of 2 by 1 quads the first quad makes four edges and the
// second three, as it finds their common side.
CztEdge* CztTopoMeshCreator::FindOrMakeEdge(CztVertex* p, CztVertex* q) {
    if (CztEdge* e = FindEdge(p, q)) {
        return e;
    }
    auto* e = new CztEdge(p, q);
    m_pMesh->m_edges.Append(e);
    return e;
}

bool CztTopoMeshCreator::MakePlane(float size, int nx, int ny) {
    if (nx < 1 || ny < 1) {
        return true;
    }
    const double s = size;
    // Sizes and indices in size_t: the vertex count may pass the int range.
    const std::size_t columns = static_cast<std::size_t>(nx) + 1;
    std::vector<CztVertex*> grid(columns * (static_cast<std::size_t>(ny) + 1));
    auto g = [&grid, columns](int j, int i) -> CztVertex*& {
        return grid[static_cast<std::size_t>(i) * columns + static_cast<std::size_t>(j)];
    };
    for (int i = 0; i <= ny; ++i) {
        for (int j = 0; j <= nx; ++j) {
            // Rows run from top to bottom. With size 2, nx = 2 and ny = 1, x takes -1, 0, 1 and y
            // takes 1, -1.
            g(j, i) = MakeVertex(j * (s / nx) - s / 2, s / 2 - (s / ny) * i, 0.0);
        }
    }
    for (int i = 0; i < ny; ++i) {
        for (int j = 0; j < nx; ++j) {
            CztVertex* tl = g(j, i);
            CztVertex* tr = g(j + 1, i);
            CztVertex* bl = g(j, i + 1);
            CztVertex* br = g(j + 1, i + 1);
            // The first two sides meet at tl, so the face runs tr, tl, bl, br, which is
            // counterclockwise seen from +z. Another order of the sides could turn the quad over.
            CztCollection<CztEdge*> sides;
            sides.Append(FindOrMakeEdge(tl, tr));
            sides.Append(FindOrMakeEdge(tl, bl));
            sides.Append(FindOrMakeEdge(bl, br));
            sides.Append(FindOrMakeEdge(br, tr));
            AddFace(sides);
            if (i == 0 && j == 0) {
                // The top side of the first quad lies on the border, and only its half-edge ending
                // at tl has a face.
                m_pMesh->m_pEntryHalfEdge = sides.At(0)->GetHalfEdgeTo(tl);
            }
        }
    }
    return true;
}

bool CztTopoMeshCreator::MakeCube(float size, int nx, int ny, int nz) {
    if (nx < 1 || ny < 1 || nz < 1) {
        return true;
    }
    const double s = size;
    const double h = s / 2;
    // Sizes and indices in size_t: the vertex count may pass the int range.
    const std::size_t columns = static_cast<std::size_t>(nx) + 1;
    const std::size_t rows = static_cast<std::size_t>(ny) + 1;
    // One slot for each lattice point, though only surface points get a vertex: a cube of 2 by 2
    // by 2 cells has 27 slots and 26 vertices, and the centre stays null.
    std::vector<CztVertex*> grid(columns * rows * (static_cast<std::size_t>(nz) + 1), nullptr);
    auto g = [&grid, columns, rows](int j, int i, int k) -> CztVertex*& {
        return grid[(static_cast<std::size_t>(k) * rows + static_cast<std::size_t>(i)) * columns +
                    static_cast<std::size_t>(j)];
    };
    auto x = [&](int j) {
        return j * (s / nx) - h;
    };
    auto y = [&](int i) {
        return h - i * (s / ny);
    };
    auto z = [&](int k) {
        return h - k * (s / nz);
    };
    // The passes below overlap along the cube's edges and corners. The first to reach a slot sets
    // the position and later ones leave it, so adjoining sides share one vertex.
    auto make = [this, &g](int j, int i, int k, double px, double py, double pz) {
        if (!g(j, i, k)) {
            g(j, i, k) = MakeVertex(px, py, pz);
        }
    };
    for (int i = 0; i <= ny; ++i) {
        for (int j = 0; j <= nx; ++j) {
            make(j, i, 0, x(j), y(i), h);
            make(j, i, nz, x(j), y(i), -h);
        }
    }
    for (int k = 0; k <= nz; ++k) {
        for (int j = 0; j <= nx; ++j) {
            make(j, 0, k, x(j), h, z(k));
            make(j, ny, k, x(j), -h, z(k));
        }
    }
    for (int k = 0; k <= nz; ++k) {
        for (int i = 0; i <= ny; ++i) {
            make(0, i, k, -h, y(i), z(k));
            make(nx, i, k, h, y(i), z(k));
        }
    }
    bool first = true;
    // A quad on the loop p0 -> p1 -> p2 -> p3, given as its four sides in that order.
    auto quad = [this, &first](CztVertex* p0, CztVertex* p1, CztVertex* p2, CztVertex* p3) {
        CztCollection<CztEdge*> sides;
        sides.Append(FindOrMakeEdge(p0, p1));
        sides.Append(FindOrMakeEdge(p1, p2));
        sides.Append(FindOrMakeEdge(p2, p3));
        sides.Append(FindOrMakeEdge(p3, p0));
        CztFace* face = AddFace(sides);
        // AddFace may return null, so the entry half-edge comes from the first quad that really
        // became a face.
        if (first && face) {
            m_pMesh->m_pEntryHalfEdge = face->m_pFirstHalfEdge;
            first = false;
        }
    };
    for (int i = 0; i < ny; ++i) {
        for (int j = 0; j < nx; ++j) {
            // Neighbouring quads must run their common edge in opposite directions, as each
            // half-edge serves one face. At the front's left border this quad goes down from g(0,
            // i, 0) to g(0, i + 1, 0), and the left quad comes back up.
            quad(g(j + 1, i, 0), g(j, i, 0), g(j, i + 1, 0), g(j + 1, i + 1, 0));     // front, +z
            quad(g(j, i, nz), g(j + 1, i, nz), g(j + 1, i + 1, nz), g(j, i + 1, nz)); // back, -z
        }
    }
    for (int j = 0; j < nx; ++j) {
        for (int k = 0; k < nz; ++k) {
            quad(g(j + 1, ny, k), g(j, ny, k), g(j, ny, k + 1), g(j + 1, ny, k + 1)); // bottom, -y
            quad(g(j, 0, k), g(j + 1, 0, k), g(j + 1, 0, k + 1), g(j, 0, k + 1));     // top, +y
        }
    }
    for (int i = 0; i < ny; ++i) {
        for (int k = 0; k < nz; ++k) {
            quad(g(nx, i, k + 1), g(nx, i, k), g(nx, i + 1, k), g(nx, i + 1, k + 1)); // right, +x
            quad(g(0, i, k), g(0, i, k + 1), g(0, i + 1, k + 1), g(0, i + 1, k));     // left, -x
        }
    }
    return true;
}

bool CztTopoMeshCreator::MakeBox(float xExtent, float zExtent, float yExtent) {
    // The second argument sets z and the third y: MakeBox(2, 4, 6) puts v[0] at (-1, -3, -2).
    const double a = xExtent / 2.0, b = zExtent / 2.0, c = yExtent / 2.0;
    CztVertex* v[8] = {MakeVertex(-a, -c, -b), MakeVertex(-a, c, -b), MakeVertex(a, c, -b),
                       MakeVertex(a, -c, -b),  MakeVertex(-a, -c, b), MakeVertex(-a, c, b),
                       MakeVertex(a, c, b),    MakeVertex(a, -c, b)};
    // Edges 0 to 3 ring the side at z = -b, 4 to 7 the side at z = +b, and 8 to 11 join vertex i
    // to vertex i + 4.
    static constexpr int kEnds[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                         {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    // Each row lists edges so that neighbours share a vertex, which fixes the direction. In {7, 6,
    // 5, 4} edges 7 and 6 meet at v[7], so the face runs 4, 7, 6, 5 and looks towards +z. Every
    // edge occurs in two rows, once in each direction.
    static constexpr int kFaces[6][4] = {{0, 1, 2, 3},  {3, 11, 7, 8},  {7, 6, 5, 4},
                                         {1, 9, 5, 10}, {2, 10, 6, 11}, {0, 8, 4, 9}};
    CztEdge* e[12];
    for (int i = 0; i < 12; ++i) {
        e[i] = new CztEdge(v[kEnds[i][0]], v[kEnds[i][1]]);
        e[i]->m_bSharp = true;
    }
    for (const auto& sides : kFaces) {
        CztCollection<CztEdge*> loop;
        for (int s : sides) {
            loop.Append(e[s]);
        }
        m_pMesh->m_faces.Append(new CztFace(loop));
    }
    for (CztEdge* edge : e) {
        m_pMesh->m_edges.Append(edge);
    }
    m_pMesh->m_pEntryHalfEdge = e[0]->m_pFirstHalfEdge;
    return true;
}
