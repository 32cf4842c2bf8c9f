/*
 * Exercises the mesh's record pool, its lookups and its geometric queries with GoogleTest, on
 * meshes small enough to work out the expected numbers by hand. Meshes come either from a creator
 * bound to a mesh, which adds vertices and faces to it, or from the ready-made TwoTriangles and
 * Fan fixtures. Each test builds its own objects, but the vertex pool is shared by the whole
 * process, so its live count is only meaningful as a difference. Several tests change positions,
 * flags or the starting half-edge directly and then query again, so the order of statements within
 * them matters.
 */
#include "scenegraph/mesh/ztTopoMesh.h"

#include "scenegraph/mesh/ztBlockPool.h"
#include "scenegraph/mesh/ztTopoMeshCreator.h"
#include "tests/scenegraph/meshTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using meshtest::Bare;
using meshtest::Fan;
using meshtest::Loop;
using meshtest::Near;
using meshtest::TwoTriangles;

struct Probe {
    double values[2];
};

TEST(CztBlockPool, BlocksOfAThousandComeAndGo) {
    CztBlockPool<Probe> pool;
    std::vector<void*> records;
    // One more than a block holds: 1000 records fill the first block and record 1000 opens the
    // second.
    for (int i = 0; i < 1001; ++i) {
        records.push_back(pool.Allocate());
    }
    EXPECT_EQ(pool.GetBlockCount(), 2);
    EXPECT_EQ(pool.GetLiveCount(), 1001);
    // Records are handed out in address order within a block.
    EXPECT_LT(records[0], records[1]);
    // The second block holds one record: releasing it frees that block at once.
    pool.Release(records[1000]);
    EXPECT_EQ(pool.GetBlockCount(), 1);
    // A released record of the first block is the next one handed out.
    pool.Release(records[500]);
    // Taking records[500] back makes the first thousand all live again, so the loop below releases
    // each of them exactly once. The last of those releases empties the block and brings the count
    // to 0.
    EXPECT_EQ(pool.Allocate(), records[500]);
    for (int i = 0; i < 1000; ++i) {
        pool.Release(records[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(pool.GetBlockCount(), 0);
    pool.Release(nullptr); // nothing
}

TEST(CztBlockPool, ReleasedRecordsArePoisoned) {
#if defined(ZT_POOL_ASAN)
    CztBlockPool<Probe> pool;
    void* a = pool.Allocate();
    void* b = pool.Allocate();
    EXPECT_FALSE(__asan_address_is_poisoned(a));
    // Records go out in ascending addresses, so the one right after b is the third, which no
    // Allocate has reached yet.
    EXPECT_TRUE(__asan_address_is_poisoned(static_cast<char*>(b) + sizeof(Probe))); // still free
    pool.Release(a);
    EXPECT_TRUE(__asan_address_is_poisoned(a));
    pool.Release(b);
#else
    GTEST_SKIP() << "only the AddressSanitizer build poisons free records";
#endif
}

TEST(CztTopoMesh, RecordsComeFromThePools) {
    // The pool is global and may already hold vertices of other meshes, so the test compares
    // against this reading instead of zero. The inner scope makes the mesh's destructor run before
    // the last reading. A cube with one segment each way shares its corners between faces, hence 8
    // vertices and not 24.
    const int before = ZtRecordPool<CztVertex>().GetLiveCount();
    {
        CztTopoMesh mesh;
        CztTopoMeshCreator creator(&mesh);
        creator.MakeCube(1.0f, 1, 1, 1);
        EXPECT_EQ(ZtRecordPool<CztVertex>().GetLiveCount(), before + 8);
    }
    EXPECT_EQ(ZtRecordPool<CztVertex>().GetLiveCount(), before);
}

TEST(CztFace, TwoEdgesMakeNoLoop) {
    CztTopoMesh mesh;
    CztTopoMeshCreator creator(&mesh);
    CztVertex* a = creator.MakeVertex(0, 0, 0);
    CztVertex* b = creator.MakeVertex(1, 0, 0);
    auto* e = new CztEdge(a, b);
    auto* f = new CztEdge(b, a);
    mesh.AddEdge(e);
    mesh.AddEdge(f);
    CztCollection<CztEdge*> edges;
    edges.Append(e);
    edges.Append(f);
    // The face is a local that is never added to the mesh. Two edges running a to b and back
    // enclose nothing, so no half-edge is made although the edge count is kept. The queries below
    // must therefore cope with a null first half-edge and answer zero.
    CztFace face(edges);
    EXPECT_EQ(face.m_pFirstHalfEdge, nullptr);
    EXPECT_EQ(face.m_nEdgeCount, 2);
    EXPECT_TRUE(Near(face.Normal(), {}));
    EXPECT_TRUE(Near(face.Centroid(), {}));
    EXPECT_EQ(face.GetArea(), 0.0);
}

TEST(CztTopoMesh, LookupByIndexMovesTheCursor) {
    CztTopoMesh mesh;
    CztTopoMeshCreator creator(&mesh);
    creator.MakePlane(2.0f, 2, 1);
    ASSERT_EQ(mesh.m_vertices.GetCount(), 6);
    // Parks the cursor away from both ends so that each lookup below shows whether it moved. A
    // negative index leaves it at 2, while 6, one past the last vertex, returns null yet moves it
    // to 6. Code that walks m_vertices by its cursor loses its place if it calls GetVertex on the
    // way.
    mesh.m_vertices.SetCounter(2);
    EXPECT_EQ(mesh.GetVertex(-1), nullptr);
    EXPECT_EQ(mesh.m_vertices.GetCounter(), 2);
    EXPECT_EQ(mesh.GetVertex(6), nullptr);
    EXPECT_EQ(mesh.m_vertices.GetCounter(), 6);
    EXPECT_EQ(mesh.GetVertex(3), mesh.m_vertices.At(3));
    EXPECT_EQ(mesh.m_vertices.GetCounter(), 3);
    EXPECT_EQ(mesh.GetFace(-7), nullptr);
    EXPECT_EQ(mesh.IndexOfFace(mesh.m_faces.At(1)), 1);
    EXPECT_EQ(mesh.IndexOfEdge(nullptr), -1);
}

TEST(CztEdge, FacesEndsAndBoundaries) {
    TwoTriangles t;
    ASSERT_NE(t.left, nullptr);
    CztEdge* diagonal = FindEdge(t.a, t.c);
    ASSERT_NE(diagonal, nullptr);
    EXPECT_FALSE(diagonal->IsBoundary());
    EXPECT_EQ(diagonal->GetOtherFace(t.left), t.right);
    EXPECT_EQ(diagonal->GetOtherFace(t.right), t.left);
    EXPECT_TRUE(Near(diagonal->GetMidpoint(), {0.5, 0.5, 0}));
    EXPECT_TRUE(Near(diagonal->GetNormal(), {0, 0, 1}));
    CztEdge* bottom = FindEdge(t.a, t.b);
    EXPECT_TRUE(bottom->IsBoundary());
    EXPECT_EQ(bottom->GetOtherFace(t.right), nullptr); // its only face given
    EXPECT_EQ(FindEdge(t.b, t.d), nullptr);
    EXPECT_EQ(CommonVertex(bottom, diagonal), t.a);
    // c is not an end of the bottom edge, so there is no half-edge to find.
    EXPECT_EQ(FindHalfEdgeOfEdge(bottom, t.c), nullptr);
    EXPECT_TRUE(Near(t.a->GetNormal(), {0, 0, 1}));
    // The mean of the corners: (0,0), (1,0) and (1,1) give x = 2/3 and y = 1/3.
    EXPECT_TRUE(Near(t.right->Centroid(), {2.0 / 3, 1.0 / 3, 0}));
    EXPECT_MESH_SOUND(t.mesh);
}

TEST(CztEdge, UpdateSharpByAngle) {
    struct Case {
        CztVect3<double> far; // the far corner of the second face
        double threshold;
        bool sharp;
    };
    // The first face lies in z = 0 with the shared edge on y = 0. A far corner 1 away from that
    // edge and tan(29°) high tilts the second face by 29 degrees, which the thresholds 28.5 and
    // 29.5 bracket.
    const double tilt29 = std::tan(29.0 * M_PI / 180.0);
    const Case cases[] = {
        {{0.5, -1, 0}, 30.0, false},      // coplanar
        {{0.5, 0, 1}, 30.0, true},        // upright: 90 degrees
        {{0.5, -1, tilt29}, 30.0, false}, // 29 degrees
        {{0.5, -1, tilt29}, 29.5, false}, {{0.5, -1, tilt29}, 28.5, true},
    };
    for (const Case& c : cases) {
        CztTopoMesh mesh;
        CztTopoMeshCreator creator(&mesh);
        CztVertex* a = Bare(0, 0);
        CztVertex* b = Bare(1, 0);
        ASSERT_NE(creator.MakeFace(Loop({a, b, Bare(0.5, 1)})), nullptr);
        // The shared edge is run from b to a here, against the first face, so that coplanar faces
        // have normals on the same side. Run the same way in both, the flat case would have
        // opposite normals, 180 degrees apart.
        ASSERT_NE(creator.MakeFace(Loop({b, a, Bare(c.far.x, c.far.y, c.far.z)})), nullptr);
        CztEdge* shared = FindEdge(a, b);
        // Starts from the wrong answer, so a case passes only if UpdateSharp really writes the
        // flag, be it true or false.
        shared->m_bSharp = !c.sharp;
        shared->UpdateSharp(c.threshold);
        EXPECT_EQ(shared->m_bSharp, c.sharp) << c.far.z << " " << c.threshold;
    }
    // A boundary edge keeps its flag.
    TwoTriangles t;
    CztEdge* bottom = FindEdge(t.a, t.b);
    bottom->m_bSharp = true;
    bottom->UpdateSharp(30.0);
    EXPECT_TRUE(bottom->m_bSharp);
}

TEST(CztVertex, EdgesAroundInRotationOrder) {
    Fan fan;
    EXPECT_MESH_SOUND(fan.mesh);
    // The inner vertex: every edge once, each next to the one before round the vertex.
    CztCollection<CztEdge*> around;
    fan.Centre()->CollectEdgesAround(around);
    ASSERT_EQ(around.GetCount(), 4);
    // The set drops repeats, so a size of 4 shows that no edge was collected twice.
    std::set<CztEdge*> distinct(around.begin(), around.end());
    EXPECT_EQ(distinct.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        CztVertex *p0, *p1, *q0, *q1;
        around.At(i)->GetEnds(p0, p1);
        around.At((i + 1) % 4)->GetEnds(q0, q1);
        // GetEnds may give the centre as either end, so the far end is picked by comparison.
        CztVertex* far0 = p0 == fan.Centre() ? p1 : p0;
        CztVertex* far1 = q0 == fan.Centre() ? q1 : q0;
        EXPECT_EQ(std::fabs(far0->m_position.x - far1->m_position.x) +
                      std::fabs(far0->m_position.y - far1->m_position.y),
                  2.0)
            << "consecutive edges of the rotation lie a quarter turn apart";
    }
    // A boundary vertex of the fan: from one boundary edge to the other.
    CztVertex* side = fan.grid[0][1];
    around.Clear();
    side->CollectEdgesAround(around);
    ASSERT_EQ(around.GetCount(), 3);
    EXPECT_TRUE(around.At(0)->IsBoundary());
    EXPECT_FALSE(around.At(1)->IsBoundary());
    EXPECT_TRUE(around.At(2)->IsBoundary());
    // Whichever half-edge the vertex starts from.
    for (int start = 0; start < side->m_halfEdges.GetCount(); ++start) {
        // The walk must find its way back to a boundary edge from any start; beginning in the
        // middle would otherwise put the inner edge first or miss one.
        side->m_pFirstHalfEdge = side->m_halfEdges.At(start);
        CztCollection<CztEdge*> again;
        side->CollectEdgesAround(again);
        EXPECT_EQ(again.GetCount(), 3) << start;
        EXPECT_TRUE(again.At(0)->IsBoundary() && again.At(2)->IsBoundary()) << start;
    }
    side->m_pFirstHalfEdge = side->m_halfEdges.At(0);
}

TEST(GetCornerNormal, SmoothUpToSharpEdges) {
    Fan fan;
    // Bend the fan: lift one corner so that the faces differ.
    fan.grid[2][2]->m_position.z = 1.0;
    const CztVertex* centre = fan.Centre();
    CztVect3<double> all;
    for (CztFace* q : fan.quads) {
        all += q->Normal();
    }
    // The expected value is the plain sum of the four face normals, neither averaged nor scaled to
    // unit length.
    EXPECT_TRUE(Near(GetCornerNormal(centre, fan.quads[0]), all, 1e-12));
    // Both edges of quad 0 at the centre are sharp: its own normal only.
    CztHalfEdge* s = fan.quads[0]->FindHalfEdgeTo(centre);
    // The half-edge arriving at the centre and the one after it, which leaves it, carry the two
    // edges of the quad that meet there. Both are needed: round an inner vertex, one sharp edge
    // alone still leaves a way to the other faces from the opposite side.
    s->m_pEdge->m_bSharp = true;
    s->m_pNext->m_pEdge->m_bSharp = true;
    EXPECT_TRUE(Near(GetCornerNormal(centre, fan.quads[0]), fan.quads[0]->Normal(), 1e-12));
    // A vertex the face does not pass.
    EXPECT_TRUE(Near(GetCornerNormal(fan.grid[2][2], fan.quads[0]), {}));
}

TEST(CztFace, AreaAndInside) {
    CztTopoMesh mesh;
    CztTopoMeshCreator creator(&mesh);
    creator.MakePlane(1.0f, 1, 1);
    EXPECT_NEAR(mesh.m_faces.At(0)->GetArea(), 1.0, 1e-12);
    CztFace* triangle = creator.MakeFace(Loop({Bare(0, 0, 5), Bare(3, 0, 5), Bare(0, 4, 5)}));
    ASSERT_NE(triangle, nullptr);
    EXPECT_NEAR(triangle->GetArea(), 6.0, 1e-12);
    // An L-shaped hexagon needs the tessellator.
    CztFace* ell = creator.MakeFace(
        Loop({Bare(0, 0, 9), Bare(2, 0, 9), Bare(2, 1, 9), Bare(1, 1, 9), Bare(1, 2, 9), Bare(0, 2, 9)}));
    // A 2 by 2 square less its 1 by 1 notch. The point (1.5, 1.5) tested below falls in that
    // notch, inside the bounding square but outside the face.
    EXPECT_NEAR(ell->GetArea(), 3.0, 1e-12);
    EXPECT_TRUE(IsPointInFace({0.5, 1.5, 9}, ell));
    EXPECT_FALSE(IsPointInFace({1.5, 1.5, 9}, ell));

    // A face in the plane x = 0 is judged in (y, z).
    CztFace* wall = creator.MakeFace(Loop({Bare(0, 0, 0), Bare(0, 2, 0), Bare(0, 2, 2), Bare(0, 0, 2)}));
    ASSERT_NE(wall, nullptr);
    // The sign depends on the winding, so either is accepted. Dropping z instead of x would
    // flatten this wall to a line with no inside.
    EXPECT_TRUE(Near(wall->Normal(), {1, 0, 0}) || Near(wall->Normal(), {-1, 0, 0}));
    EXPECT_TRUE(IsPointInFace(wall->Centroid(), wall));
    // Only y and z count, so x = 7 makes no difference. A caller that needs the point to lie on
    // the face must check its distance from the plane separately.
    EXPECT_TRUE(IsPointInFace({7, 0.5, 1.5}, wall)); // off the plane, inside its outline
    EXPECT_FALSE(IsPointInFace({0, 3, 1}, wall));
    EXPECT_FALSE(IsPointInFace({0, 0, 0}, wall)); // a corner
    EXPECT_MESH_SOUND(mesh);
}

TEST(CztFace, MappingGroupOperations) {
    CztTopoMesh mesh;
    CztTopoMeshCreator creator(&mesh);
    creator.MakePlane(1.0f, 2, 1);
    CztFace* f = mesh.m_faces.At(0);
    EXPECT_TRUE(f->HasNoMappingGroup());
    f->SetMappingGroup(4);
    EXPECT_TRUE(f->IsInMappingGroup(4));
    // Asking to leave a group the face is not in returns false and keeps its present group, as the
    // collection below still finds it under 4.
    EXPECT_FALSE(f->LeaveMappingGroup(3));
    CztCollection<CztFace*> inGroup;
    mesh.CollectFacesOfMappingGroup(4, inGroup);
    EXPECT_EQ(inGroup.GetCount(), 1);
    EXPECT_TRUE(f->LeaveMappingGroup(4));
    EXPECT_TRUE(f->HasNoMappingGroup());
}

TEST(CztTopoMesh, VerticesAndEdgesOfFacesOnceInMeshOrder) {
    Fan fan;
    CztCollection<CztFace*> faces;
    // Appended in reverse so that the result can be told apart from the order of the input.
    faces.Append(fan.quads[3]);
    faces.Append(fan.quads[0]);
    CztCollection<CztVertex*> vertices;
    fan.mesh.CollectVerticesOfFaces(faces, vertices);
    // The two quads touch only at the centre: 4 + 4 corners less the shared one make 7, while
    // their 4 + 4 edges are all different.
    EXPECT_EQ(vertices.GetCount(), 7);
    for (int i = 1; i < vertices.GetCount(); ++i) {
        // Strictly rising indices prove the mesh order and rule out duplicates at the same time.
        EXPECT_LT(fan.mesh.IndexOfVertex(vertices.At(i - 1)), fan.mesh.IndexOfVertex(vertices.At(i)));
    }
    CztCollection<CztEdge*> edges;
    fan.mesh.CollectEdgesOfFaces(faces, edges);
    EXPECT_EQ(edges.GetCount(), 8);
}

} // namespace
