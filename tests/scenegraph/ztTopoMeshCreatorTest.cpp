/*
 * Builds half-edge meshes face by face and through the plane, cube and box builders, then checks
 * counts, trace texts and soundness. The fixture offers four loose vertices at the corners of a
 * unit square and records traces. A loose vertex joins the mesh only when a face that uses it
 * succeeds; until then it belongs to the test, which deletes any left over. Each direction along
 * an edge can serve one face, and most refusals tested here follow from that.
 */
#include "scenegraph/mesh/ztTopoMeshCreator.h"

#include "foundation/ztTrace.h"
#include "tests/scenegraph/meshTestSupport.h"

#include <gtest/gtest.h>

namespace {

using meshtest::Bare;
using meshtest::Loop;
using meshtest::Near;
using meshtest::TraceLog;

class CreatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is static and shared between tests, so lines left by an earlier one must go
        // before the hook is set.
        TraceLog::Lines().clear();
        ZtSetTraceHook(&TraceLog::Hook);
    }
    // Unhooks the log so that code run after this test does not write into it.
    void TearDown() override { ZtSetTraceHook(nullptr); }

    std::vector<std::u16string>& Traces() { return TraceLog::Lines(); }

    CztTopoMesh mesh;
    CztTopoMeshCreator creator{&mesh};
    // Corners of the unit square, counter-clockwise as a, b, e, f. They are plain heap records
    // that the mesh does not know yet.
    CztVertex* a = Bare(0, 0);
    CztVertex* b = Bare(1, 0);
    CztVertex* e = Bare(1, 1);
    CztVertex* f = Bare(0, 1);
};

// The first triangle runs e to a along the diagonal, the second a to e, so they fit on one edge: 3
// + 3 - 1 = 5 edges. MakeEdge called for the free direction must return the existing edge.
TEST_F(CreatorTest, SharedEdgeIsReusedFromTheOtherSide) {
    ASSERT_NE(creator.MakeFace(Loop({a, b, e})), nullptr);
    CztEdge* ae = FindEdge(a, e);
    EXPECT_EQ(creator.MakeEdge(a, e), ae);
    ASSERT_NE(creator.MakeFace(Loop({a, e, f})), nullptr);
    EXPECT_EQ(mesh.m_edges.GetCount(), 5);
    EXPECT_EQ(mesh.m_vertices.GetCount(), 4);
    EXPECT_FALSE(ae->IsBoundary());
    EXPECT_TRUE(Traces().empty());
    EXPECT_MESH_SOUND(mesh);
}

// Both loops run a to b, a direction that holds one face. With m_bNonManifoldEdges set the second
// face is accepted on a parallel edge instead: 3 edges plus a second a-b, b-f and f-a make 6.
TEST_F(CreatorTest, TakenDirectionIsRefusedUnlessNonManifold) {
    ASSERT_NE(creator.MakeFace(Loop({a, b, e})), nullptr);
    EXPECT_EQ(creator.MakeFace(Loop({a, b, f})), nullptr);
    ASSERT_GE(Traces().size(), 2u);
    EXPECT_EQ(Traces()[0], u"MakeEdge:: orientation pb !!!! \n");
    EXPECT_EQ(Traces()[1], u"MakeFace:: edge probably exist in this orientation !! \n");
    // The refused vertices-only face took back f, which it never used, and made nothing.
    EXPECT_EQ(mesh.m_vertices.GetCount(), 3);
    EXPECT_EQ(mesh.m_edges.GetCount(), 3);
    EXPECT_MESH_SOUND(mesh);

    Traces().clear();
    mesh.m_bNonManifoldEdges = true;
    ASSERT_NE(creator.MakeFace(Loop({a, b, f})), nullptr);
    EXPECT_EQ(Traces(), std::vector<std::u16string>{u"MakeEdge:: more than 3 edge share 2 vertices \n"});
    EXPECT_EQ(mesh.m_edges.GetCount(), 6); // a second a-b edge
    EXPECT_MESH_SOUND(mesh);
}

// The reversed loop uses the free side of all three edges, so no direction is taken and the edge
// check alone would let it pass. It is recognised as the same face turned over and has its own
// trace.
TEST_F(CreatorTest, FaceOnTheInverseLoopIsRefused) {
    ASSERT_NE(creator.MakeFace(Loop({a, b, e})), nullptr);
    EXPECT_EQ(creator.MakeFace(Loop({e, b, a})), nullptr);
    EXPECT_EQ(Traces(), std::vector<std::u16string>{
                            u"MakeFace:: face probably exist in the inverse orientation !! \n"});
    EXPECT_EQ(mesh.m_faces.GetCount(), 1);
    EXPECT_EQ(mesh.m_edges.GetCount(), 3);
    EXPECT_MESH_SOUND(mesh);
    delete f; // never used
}

TEST_F(CreatorTest, RefusedFaceLeavesTheListsAndVerticesReusable) {
    ASSERT_NE(creator.MakeFace(Loop({a, b, e})), nullptr);
    CztVertex* g = Bare(2, 0);
    CztVertex* h = Bare(2, 1);
    // (g, h, a, b) needs a -> b, which the first face runs already: refused after making g-h and h-a.
    EXPECT_EQ(creator.MakeFace(Loop({g, h, a, b})), nullptr);
    EXPECT_EQ(mesh.m_vertices.GetCount(), 3);
    EXPECT_EQ(mesh.m_edges.GetCount(), 3);
    EXPECT_EQ(mesh.m_faces.GetCount(), 1);
    // A refused face must unhook what it had already made: g and h end without half-edges, and a
    // keeps just the two from the first face.
    EXPECT_EQ(g->m_pFirstHalfEdge, nullptr);
    EXPECT_EQ(h->m_pFirstHalfEdge, nullptr);
    EXPECT_EQ(a->m_halfEdges.GetCount(), 2);
    EXPECT_MESH_SOUND(mesh);
    // The same records go into the next polygon.
    ASSERT_NE(creator.MakeFace(Loop({b, a, g})), nullptr);
    ASSERT_NE(creator.MakeFace(Loop({g, a, h})), nullptr);
    EXPECT_EQ(mesh.m_vertices.GetCount(), 5);
    EXPECT_MESH_SOUND(mesh);
    delete f;
}

// Covers a repeat with another vertex between and one directly after itself. Each leaves one
// trace, so the two-vertex loop adds nothing to the count of 2.
TEST_F(CreatorTest, VertexListedTwiceIsRefused) {
    EXPECT_EQ(creator.MakeFace(Loop({a, b, a, e})), nullptr);
    EXPECT_EQ(creator.MakeFace(Loop({a, b, b})), nullptr);
    EXPECT_EQ(creator.MakeFace(Loop({a, b})), nullptr); // too few: no trace
    EXPECT_EQ(Traces().size(), 2u);
    EXPECT_EQ(mesh.m_vertices.GetCount(), 0);
    EXPECT_EQ(mesh.m_edges.GetCount(), 0);
    EXPECT_EQ(creator.MakeEdge(a, a), nullptr);
    // No face was made, so all four vertices still belong to the test.
    for (CztVertex* v : {a, b, e, f}) {
        delete v;
    }
}

// UV number i belongs to vertex number i of the loop. The first half-edge runs to the second
// vertex, b, so the stored corner list starts there and reads u1, u2, u0.
TEST_F(CreatorTest, CornerUVsFollowTheirVertices) {
    auto* u0 = new CztUV({0, 0, 0});
    auto* u1 = new CztUV({1, 0, 0});
    auto* u2 = new CztUV({1, 1, 0});
    CztCollection<CztUV*> uvs;
    for (CztUV* uv : {u0, u1, u2}) {
        uvs.Append(uv);
        mesh.m_uvs.Append(uv);
    }
    CztFace* face = creator.MakeFace(Loop({a, b, e}), uvs);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->m_pFirstHalfEdge->m_pVertex, b);
    EXPECT_EQ(face->FindHalfEdgeTo(a)->GetUV(), u0);
    EXPECT_EQ(face->FindHalfEdgeTo(b)->GetUV(), u1);
    EXPECT_EQ(face->FindHalfEdgeTo(e)->GetUV(), u2);
    ASSERT_EQ(face->m_cornerUVs.GetCount(), 3);
    EXPECT_TRUE(Near(face->m_cornerUVs.At(0), u1->m_coordinates));
    EXPECT_TRUE(Near(face->m_cornerUVs.At(1), u2->m_coordinates));
    EXPECT_TRUE(Near(face->m_cornerUVs.At(2), u0->m_coordinates));
    EXPECT_EQ(meshtest::CheckMesh(mesh, true), "");
    delete f;
}

// Every edge of a closed mesh is used by two faces running along it in opposite directions, and
// every face points away from the centre.
void ExpectClosedOutward(const CztTopoMesh& mesh) {
    for (const CztEdge* edge : mesh.m_edges) {
        CztFace *p = nullptr, *q = nullptr;
        edge->GetFaces(p, q);
        // Both sides must be filled, and by different faces.
        EXPECT_TRUE(p && q && p != q);
    }
    for (const CztFace* face : mesh.m_faces) {
        // The builders centre their solids on the origin, so the centroid also serves as the
        // direction outwards. A box face at y = 3 with normal (0, 1, 0) gives 3; turned inwards it
        // would give -3.
        EXPECT_GT(CztVect3<double>::Dot(face->Normal(), face->Centroid()), 0.0);
    }
}

TEST(MeshBuilders, PlaneCubeAndBox) {
    struct Case {
        const char* name;
        int vertices, edges, faces;
        bool closed;
    };
    // Picks the builder by the case's name. A name not listed here builds nothing, so add new
    // cases in both places.
    auto build = [](const char* name, CztTopoMesh& mesh) {
        CztTopoMeshCreator creator(&mesh);
        const std::string n = name;
        if (n == "plane 2 x 1") {
            creator.MakePlane(2.0f, 2, 1);
        } else if (n == "cube 1") {
            creator.MakeCube(1.0f, 1, 1, 1);
        } else if (n == "cube 2,1,1") {
            creator.MakeCube(1.0f, 2, 1, 1);
        } else if (n == "cube 3,2,4") {
            creator.MakeCube(2.0f, 3, 2, 4);
        } else if (n == "box") {
            creator.MakeBox(2.0f, 4.0f, 6.0f);
        }
    };
    // The closed cases can be worked out by hand. Segments 3,2,4 give 2 * (3*2 + 2*4 + 3*4) = 52
    // faces, 52 * 4 / 2 = 104 edges since two faces share each, and by Euler's formula 104 - 52 +
    // 2 = 54 vertices.
    const Case cases[] = {
        {"plane 2 x 1", 6, 7, 2, false},   {"cube 1", 8, 12, 6, true}, {"cube 2,1,1", 12, 20, 10, true},
        {"cube 3,2,4", 54, 104, 52, true}, {"box", 8, 12, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CztTopoMesh mesh;
        build(c.name, mesh);
        EXPECT_EQ(mesh.m_vertices.GetCount(), c.vertices);
        EXPECT_EQ(mesh.m_edges.GetCount(), c.edges);
        EXPECT_EQ(mesh.m_faces.GetCount(), c.faces);
        EXPECT_NE(mesh.m_pEntryHalfEdge, nullptr);
        EXPECT_MESH_SOUND(mesh);
        if (c.closed) {
            ExpectClosedOutward(mesh);
        } else {
            for (const CztFace* face : mesh.m_faces) {
                EXPECT_TRUE(Near(face->Normal(), {0, 0, 1}));
            }
        }
    }
}

TEST(MeshBuilders, PlacesAndExtents) {
    CztTopoMesh plane;
    CztTopoMeshCreator(&plane).MakePlane(2.0f, 2, 1);
    const double xs[] = {-1, 0, 1};
    for (int i = 0; i < 6; ++i) {
        // Vertices are listed row by row from the top, left to right: i = 4 gives x = xs[1] = 0
        // and y = -1.
        EXPECT_TRUE(Near(plane.m_vertices.At(i)->m_position, {xs[i % 3], i < 3 ? 1.0 : -1.0, 0}));
    }
    EXPECT_EQ(plane.m_pEntryHalfEdge->m_pVertex, plane.m_vertices.At(0));
    EXPECT_EQ(plane.m_pEntryHalfEdge->m_pFace, plane.m_faces.At(0));

    CztTopoMesh box;
    CztTopoMeshCreator(&box).MakeBox(2.0f, 4.0f, 6.0f);
    // Starts with the limits swapped, so the first vertex replaces them all.
    CztVect3<double> lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
    for (const CztVertex* v : box.m_vertices) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v->m_position[k]);
            hi[k] = std::max(hi[k], v->m_position[k]);
        }
    }
    // The arguments 2, 4, 6 come out as 2 along x, 6 along y and 4 along z: the second is the
    // depth and the third the height.
    EXPECT_TRUE(Near(lo, {-1, -3, -2}));
    EXPECT_TRUE(Near(hi, {1, 3, 2}));
    for (const CztEdge* edge : box.m_edges) {
        EXPECT_TRUE(edge->m_bSharp);
    }
    EXPECT_EQ(box.m_pEntryHalfEdge->m_pVertex, box.m_vertices.At(0));
    // The box enters through its last face, unlike the plane, which enters through its first.
    EXPECT_EQ(box.m_pEntryHalfEdge->m_pFace, box.m_faces.At(5));

    // Counts below one build nothing.
    CztTopoMesh empty;
    CztTopoMeshCreator creator(&empty);
    // A count below one still returns true, so callers cannot take the result as proof that faces
    // exist.
    EXPECT_TRUE(creator.MakePlane(1.0f, 0, 3));
    EXPECT_TRUE(creator.MakeCube(1.0f, 1, -1, 1));
    EXPECT_EQ(empty.m_vertices.GetCount(), 0);
    EXPECT_EQ(empty.m_pEntryHalfEdge, nullptr);
}

} // namespace
