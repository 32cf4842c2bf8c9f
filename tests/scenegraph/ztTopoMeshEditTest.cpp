/*
 * Checks what the half-edge mesh does to itself: deleting, selecting, copying and resetting tags.
 * Deletion rests on a visit stamp: the caller raises m_nVisitStamp first, and an element already
 * tagged with the current value is refused. Deleting an element takes along the edges and vertices
 * that no face uses any more, and selection spreads from faces to edges to vertices in a similar
 * way.
 */
#include "scenegraph/mesh/ztTopoMesh.h"

#include "tests/scenegraph/meshTestSupport.h"

#include <gtest/gtest.h>

namespace {

using meshtest::Bare;
using meshtest::Fan;
using meshtest::Loop;
using meshtest::Near;
using meshtest::TwoTriangles;

// Both triangles use a-c, so deleting that edge removes both faces, and then nothing is left to
// hold the other edges and vertices.
TEST(MeshDeletion, SharedEdgeTakesEverything) {
    TwoTriangles t;
    ++t.mesh.m_nVisitStamp;
    EXPECT_TRUE(t.mesh.DeleteEdge(FindEdge(t.a, t.c)));
    EXPECT_EQ(t.mesh.m_faces.GetCount(), 0);
    EXPECT_EQ(t.mesh.m_edges.GetCount(), 0);
    EXPECT_EQ(t.mesh.m_vertices.GetCount(), 0);
}

// Of 4 vertices and 5 edges the left triangle keeps 3 and 3: b goes together with a-b and b-c,
// while a-c survives because one side is still in use.
TEST(MeshDeletion, OneTriangleLeavesTheOther) {
    TwoTriangles t;
    ++t.mesh.m_nVisitStamp;
    CztEdge* shared = FindEdge(t.a, t.c);
    EXPECT_TRUE(t.mesh.DeleteFace(t.right));
    EXPECT_EQ(t.mesh.m_faces.GetCount(), 1);
    EXPECT_EQ(t.mesh.m_edges.GetCount(), 3);
    EXPECT_EQ(t.mesh.m_vertices.GetCount(), 3);
    EXPECT_EQ(t.mesh.IndexOfVertex(t.b), -1);
    const CztHalfEdge* open = shared->GetHalfEdgeTo(t.a); // the deleted face ran c -> a
    // The freed side stays on the edge but belongs to no loop, so its face and both links must be
    // null.
    EXPECT_EQ(open->m_pFace, nullptr);
    EXPECT_EQ(open->m_pNext, nullptr);
    EXPECT_EQ(open->m_pPrevious, nullptr);
    EXPECT_MESH_SOUND(t.mesh);
    EXPECT_FALSE(t.mesh.DeleteFace(nullptr));
    EXPECT_FALSE(t.mesh.DeleteEdge(nullptr));
    EXPECT_FALSE(t.mesh.DeleteVertex(nullptr));
}

TEST(MeshDeletion, SecondDeleteUnderOneStampIsRefused) {
    TwoTriangles t;
    ++t.mesh.m_nVisitStamp;
    // Sets by hand the mark that a visit would leave. Raising the stamp once more makes the mark
    // stale, so nothing has to be cleared between deletions.
    t.right->m_nTag = t.mesh.m_nVisitStamp; // visited already
    EXPECT_FALSE(t.mesh.DeleteFace(t.right));
    EXPECT_EQ(t.mesh.m_faces.GetCount(), 2);
    ++t.mesh.m_nVisitStamp;
    EXPECT_TRUE(t.mesh.DeleteFace(t.right));
    EXPECT_MESH_SOUND(t.mesh);
}

TEST(MeshDeletion, FanCentreTakesItsFaces) {
    Fan fan;
    ++fan.mesh.m_nVisitStamp;
    // The centre vertex belongs to every face of the fan, so its deletion empties the mesh.
    EXPECT_TRUE(fan.mesh.DeleteVertex(fan.grid[1][1]));
    // Every face went, and with them every edge and vertex no face uses.
    EXPECT_EQ(fan.mesh.m_faces.GetCount(), 0);
    EXPECT_EQ(fan.mesh.m_edges.GetCount(), 0);
    EXPECT_EQ(fan.mesh.m_vertices.GetCount(), 0);
}

TEST(MeshDeletion, BareVertexAndUnlistedElements) {
    CztTopoMesh mesh;
    CztTopoMeshCreator creator(&mesh);
    // A vertex without edges can be deleted too; there are no neighbours to follow.
    CztVertex* lone = creator.MakeVertex(1, 2, 3);
    ++mesh.m_nVisitStamp;
    EXPECT_TRUE(mesh.DeleteVertex(lone));
    EXPECT_EQ(mesh.m_vertices.GetCount(), 0);
}

// After face 0 is deselected, a-c, a and c stay selected because face 1 still holds them. The
// edges a-b and b-c and the vertex b belonged to face 0 alone and lose their mark.
TEST(MeshSelection, FaceSelectionCarriesToEdgesAndVertices) {
    TwoTriangles t;
    t.mesh.SetFaceSelected(0, true);
    t.mesh.SetFaceSelected(1, true);
    for (const CztEdge* e : t.mesh.m_edges) {
        EXPECT_TRUE(e->m_bSelected);
    }
    t.mesh.SetFaceSelected(0, false); // the right triangle
    EXPECT_FALSE(t.right->m_bSelected);
    EXPECT_TRUE(FindEdge(t.a, t.c)->m_bSelected);
    EXPECT_FALSE(FindEdge(t.a, t.b)->m_bSelected);
    EXPECT_FALSE(FindEdge(t.b, t.c)->m_bSelected);
    EXPECT_TRUE(t.a->m_bSelected);
    EXPECT_TRUE(t.c->m_bSelected);
    EXPECT_FALSE(t.b->m_bSelected);
    // Valid indices are 0 and 1 here, so both calls must be ignored without touching the
    // selection.
    t.mesh.SetFaceSelected(-1, true);
    t.mesh.SetFaceSelected(2, true);
    EXPECT_FALSE(t.right->m_bSelected);

    CztCollection<CztFace*> faces;
    t.mesh.CollectSelectedFaces(faces);
    EXPECT_EQ(faces.GetCount(), 1);
    t.mesh.ClearSelection();
    CztCollection<CztVertex*> vertices;
    t.mesh.CollectSelectedVertices(vertices);
    EXPECT_EQ(vertices.GetCount(), 0);
}

// A vertex stays selected as long as one selected edge meets it: dropping a-b frees a, while b is
// still held by b-c.
TEST(MeshSelection, EdgeSelectionCarriesToEnds) {
    TwoTriangles t;
    const int ab = t.mesh.IndexOfEdge(FindEdge(t.a, t.b));
    const int bc = t.mesh.IndexOfEdge(FindEdge(t.b, t.c));
    t.mesh.SetEdgeSelected(ab, true);
    t.mesh.SetEdgeSelected(bc, true);
    EXPECT_TRUE(t.a->m_bSelected && t.b->m_bSelected && t.c->m_bSelected);
    t.mesh.SetEdgeSelected(ab, false);
    EXPECT_TRUE(t.b->m_bSelected); // b-c still meets there
    EXPECT_FALSE(t.a->m_bSelected);
    CztCollection<CztEdge*> edges;
    t.mesh.CollectSelectedEdges(edges);
    EXPECT_EQ(edges.GetCount(), 1);
}

TEST(MeshCopy, CopiesTopologyAndDropsUnusedUVs) {
    TwoTriangles t;
    auto* used = new CztUV({0.25, 0.5, 0});
    auto* unused = new CztUV({9, 9, 9});
    t.mesh.m_uvs.Append(used);
    t.mesh.m_uvs.Append(unused);
    // Only the corner at b gets a UV, which is why the copied face is expected to list one corner
    // UV and not three.
    t.right->FindHalfEdgeTo(t.b)->SetUV(used);
    t.right->UpdateCornerUVs();
    t.right->m_bSelected = true;
    t.right->m_nMappingGroup = 3;
    FindEdge(t.a, t.c)->m_bSharp = true;

    CztTopoMesh copy;
    // Assignment works on the source as well, by dropping UVs that no corner uses, so code that
    // holds a pointer to such a UV must not use it afterwards.
    copy = t.mesh;
    EXPECT_EQ(t.mesh.m_uvs.GetCount(), 1); // the source lost its unused UV too
    ASSERT_EQ(copy.m_uvs.GetCount(), 1);
    EXPECT_TRUE(Near(copy.m_uvs.At(0)->m_coordinates, used->m_coordinates));
    EXPECT_EQ(copy.m_vertices.GetCount(), 4);
    EXPECT_EQ(copy.m_edges.GetCount(), 5);
    ASSERT_EQ(copy.m_faces.GetCount(), 2);
    CztFace* right = copy.m_faces.At(0);
    EXPECT_TRUE(right->m_bSelected);
    EXPECT_EQ(right->m_nMappingGroup, 3);
    EXPECT_TRUE(Near(right->Normal(), t.right->Normal()));
    ASSERT_EQ(right->m_cornerUVs.GetCount(), 1);
    // The entry must lead into the copy's own records, not back into the source.
    EXPECT_EQ(copy.m_pEntryHalfEdge, right->m_pFirstHalfEdge);
    int sharp = 0;
    for (const CztEdge* e : copy.m_edges) {
        sharp += e->m_bSharp;
    }
    EXPECT_EQ(sharp, 1);
    EXPECT_EQ(meshtest::CheckMesh(copy, true), "");
    EXPECT_EQ(meshtest::CheckMesh(t.mesh, true), "");
    // Self-assignment must return before anything is cleared, or the mesh would lose its own
    // faces.
    copy = copy; // itself: nothing
    EXPECT_EQ(copy.m_faces.GetCount(), 2);
}

TEST(MeshTags, RebuildAndReset) {
    TwoTriangles t;
    auto* shared = new CztUV({1, 1, 0});
    t.mesh.m_uvs.Append(shared);
    // Two corners share one UV record; the rebuild must list it once, not once for each corner.
    t.right->FindHalfEdgeTo(t.a)->SetUV(shared);
    t.left->FindHalfEdgeTo(t.a)->SetUV(shared);
    EXPECT_TRUE(t.mesh.RebuildUVList());
    EXPECT_EQ(t.mesh.m_uvs.GetCount(), 1);
    // Stamp and tags return to 0 together. Tags then equal the stamp, so it has to be raised
    // before the next deletion.
    t.mesh.ResetTags();
    EXPECT_EQ(t.mesh.m_nVisitStamp, 0);
    EXPECT_EQ(t.a->m_nTag, 0);
    EXPECT_EQ(shared->m_nTag, 0);
}

} // namespace
