/*
 * Checks that a half-edge mesh is structurally sound and builds small sample meshes for tests. The
 * checker goes through the lists first, then edges with their twins, then each vertex's incoming
 * half-edges, then the face loops, since later passes dereference records and use sets gathered
 * earlier. It returns a fault as text, so a failed expectation prints the reason. The sample
 * meshes are made by passing loops of bare vertices to CztTopoMeshCreator.
 */
#pragma once

#include "foundation/ztString.h"
#include "scenegraph/mesh/ztBlockPool.h"
#include "scenegraph/mesh/ztTopoMesh.h"
#include "scenegraph/mesh/ztTopoMeshCreator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace meshtest {

// Each axis is compared on its own with an inclusive bound; a NaN coordinate is near nothing.
inline bool Near(const CztVect3<double>& a, const CztVect3<double>& b, double eps = 1e-12) {
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

// Only a build with ZT_POOL_ASAN can tell a released record; elsewhere every record counts as
// live, so the checks using this pass.
inline bool IsLive([[maybe_unused]] const void* record) {
#if defined(ZT_POOL_ASAN)
    return !__asan_address_is_poisoned(record);
#else
    return true;
#endif
}

// The elements of a collection or of a mesh's list.
template <typename List>
auto Items(const List& list) {
    using Element = std::remove_cvref_t<decltype(*list.begin())>;
    return std::vector<Element>(list.begin(), list.end());
}

// Checks every structural invariant of a half-edge mesh; returns the first fault found, empty when
// the mesh is sound. With uvListExact, the UV list must be exactly the UVs the corners use.
inline std::string CheckMesh(const CztTopoMesh& mesh, bool uvListExact = false) {
    auto once = [](const auto& list, const char* what) -> std::string {
        std::set<const void*> seen;
        for (const auto* e : list) {
            if (!e) {
                return std::string("null ") + what;
            }
            if (!IsLive(e)) {
                return std::string("released ") + what + " listed";
            }
            if (!seen.insert(e).second) {
                return std::string(what) + " listed twice";
            }
        }
        return {};
    };
    // Runs before any element is dereferenced, so the passes below meet no null entry in these
    // lists.
    for (std::string fault : {once(mesh.m_vertices, "vertex"), once(mesh.m_edges, "edge"),
                              once(mesh.m_faces, "face"), once(mesh.m_uvs, "uv")}) {
        if (!fault.empty()) {
            return fault;
        }
    }
    const std::set<const CztVertex*> vertices(mesh.m_vertices.begin(), mesh.m_vertices.end());
    const std::set<const CztFace*> faces(mesh.m_faces.begin(), mesh.m_faces.end());
    std::map<const CztVertex*, std::multiset<const CztHalfEdge*>> ending;
    for (const CztEdge* e : mesh.m_edges) {
        const CztHalfEdge* h = e->m_pFirstHalfEdge;
        // The order of the tests matters: each pointer is checked for null before it is followed.
        if (!h || !h->m_pTwin || h->m_pTwin->m_pTwin != h || h->m_pEdge != e || h->m_pTwin->m_pEdge != e) {
            return "twins do not pair up on their edge";
        }
        for (const CztHalfEdge* x : {h, static_cast<const CztHalfEdge*>(h->m_pTwin)}) {
            if (!vertices.count(x->m_pVertex)) {
                return "a half-edge ends at an unlisted vertex";
            }
            if (x->m_pFace && !faces.count(x->m_pFace)) {
                return "a half-edge belongs to an unlisted face";
            }
            // A border half-edge has no face and must therefore carry no next or previous link.
            if (!x->m_pFace && (x->m_pNext || x->m_pPrevious)) {
                return "a half-edge without face is linked";
            }
            ending[x->m_pVertex].insert(x);
        }
    }
    for (const CztVertex* v : mesh.m_vertices) {
        // A multiset keeps duplicates, so a half-edge listed twice at its vertex is a fault. A
        // vertex where no half-edge ends gets an empty set from ending[v] and must have an empty
        // list.
        const std::multiset<const CztHalfEdge*> listed(v->m_halfEdges.begin(), v->m_halfEdges.end());
        if (listed != ending[v]) {
            return "a vertex's half-edge list is not the half-edges ending at it";
        }
        const CztHalfEdge* expectedFirst = v->m_halfEdges.GetCount() > 0 ? v->m_halfEdges.At(0) : nullptr;
        if (v->m_pFirstHalfEdge != expectedFirst) {
            return "a vertex's first half-edge is not its list's first";
        }
    }
    std::set<const CztUV*> used;
    for (const CztFace* f : mesh.m_faces) {
        const CztHalfEdge* h = f->m_pFirstHalfEdge;
        // A face without a first half-edge is passed over, and its edge count is not checked.
        if (!h) {
            continue;
        }
        // The step limit ends the walk even if the links circle without coming back to the start.
        // With an edge count of 3, a sound loop closes at step 3, while any other walk stops by
        // step 4 and fails the test below.
        int steps = 0;
        do {
            if (h->m_pFace != f || !h->m_pNext || h->m_pNext->m_pPrevious != h) {
                return "a face loop is broken";
            }
            if (h->m_pUV) {
                used.insert(h->m_pUV);
            }
            h = h->m_pNext;
            ++steps;
        } while (h != f->m_pFirstHalfEdge && steps <= f->m_nEdgeCount);
        if (h != f->m_pFirstHalfEdge || steps != f->m_nEdgeCount) {
            return "a face loop does not close within its edge count";
        }
    }
    if (uvListExact) {
        const std::set<const CztUV*> listed(mesh.m_uvs.begin(), mesh.m_uvs.end());
        // Catches both a listed UV that no corner uses and a used UV that is not listed.
        if (listed != used) {
            return "the UV list is not the UVs the corners use";
        }
    }
    return {};
}

#define EXPECT_MESH_SOUND(mesh) EXPECT_EQ(meshtest::CheckMesh(mesh), "")

// Bare vertex records for the creator, which lists them in the mesh with their first edge.
inline CztVertex* Bare(double x, double y, double z = 0.0) { return new CztVertex(x, y, z); }

inline CztCollection<CztVertex*> Loop(std::initializer_list<CztVertex*> vertices) {
    CztCollection<CztVertex*> loop;
    for (CztVertex* v : vertices) {
        loop.Append(v);
    }
    return loop;
}

// Two triangles (a, b, c) and (a, c, d) over the unit square, sharing a-c.
struct TwoTriangles {
    CztTopoMesh mesh;
    CztVertex* a = Bare(0, 0);
    CztVertex* b = Bare(1, 0);
    CztVertex* c = Bare(1, 1);
    CztVertex* d = Bare(0, 1);
    CztFace* right = nullptr;
    CztFace* left = nullptr;
    TwoTriangles() {
        CztTopoMeshCreator creator(&mesh);
        // Both loops run counter-clockwise, so the shared edge is walked from c to a here and from
        // a to c in the next face, as twins require.
        right = creator.MakeFace(Loop({a, b, c}));
        left = creator.MakeFace(Loop({a, c, d}));
    }
};

// A fan of four quads round the centre of a 3 x 3 grid of vertices.
struct Fan {
    CztTopoMesh mesh;
    CztVertex* grid[3][3];
    CztFace* quads[4];
    Fan() {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // The first index is the row, hence y: grid[0][2] lies at (2, 0).
                grid[i][j] = Bare(j, i);
            }
        }
        CztTopoMeshCreator creator(&mesh);
        int q = 0;
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 2; ++j) {
                // Quads are numbered row by row from the origin, so quads[1] has its corners at
                // (1, 0), (2, 0), (2, 1) and (1, 1).
                quads[q++] =
                    creator.MakeFace(Loop({grid[i][j], grid[i][j + 1], grid[i + 1][j + 1], grid[i + 1][j]}));
            }
        }
    }
    CztVertex* Centre() const { return grid[1][1]; }
};

// Collects what the trace hook receives, for the creator's refusal messages.
struct TraceLog {
    static std::vector<std::u16string>& Lines() {
        // One list serves the whole program, so lines pile up across tests until a caller clears
        // it through the returned reference.
        static std::vector<std::u16string> lines;
        return lines;
    }
    static void Hook(const CztString& text) { Lines().push_back(text.Text()); }
};

} // namespace meshtest
