/*
 * Tries the mesh editor on sets of faces: splitting them into connected groups, merging and
 * splitting UVs, and turning faces over. Rows of separate cubes without UVs test connectivity, and
 * a pair of quads with one UV per corner tests how UVs are shared. Inversion is checked from
 * outside: normals flip while every UV stays at its vertex and the mesh stays sound.
 */
#include "scenegraph/mesh/ztTopoMeshEditor.h"

#include "tests/scenegraph/meshTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using meshtest::Bare;
using meshtest::Loop;
using meshtest::Near;

// Cubes side by side along x, each of side 1.
void MakeCubes(CztTopoMesh& mesh, int count) {
    for (int i = 0; i < count; ++i) {
        CztTopoMesh cube;
        CztTopoMeshCreator(&cube).MakeCube(1.0f, 1, 1, 1);
        // Move the cube's records into the mesh, shifted along x.
        for (CztVertex* v : cube.m_vertices) {
            // Cubes of side 1 stand 3 apart, so the second spans x = 2.5 to 3.5 and touches
            // nothing.
            v->m_position.x += 3.0 * i;
            mesh.m_vertices.Append(v);
        }
        for (CztEdge* e : cube.m_edges) {
            mesh.m_edges.Append(e);
        }
        for (CztFace* f : cube.m_faces) {
            mesh.m_faces.Append(f);
        }
        // The records now belong to the target mesh. Letting go of them here keeps the temporary
        // cube's destructor from freeing them.
        cube.DetachAll();
    }
}

TEST(MeshEditor, ConnectedGroups) {
    struct Case {
        const char* name;
        int cubes;
        bool topAndBottomOnly;
        int groups;
    };
    // In the third case the two faces belong to one cube but share no edge with each other, so
    // they count as two groups.
    for (const Case& c : {Case{"one cube", 1, false, 1}, Case{"two cubes", 2, false, 2},
                          Case{"top and bottom only", 1, true, 2}}) {
        SCOPED_TRACE(c.name);
        CztTopoMesh mesh;
        MakeCubes(mesh, c.cubes);
        CztCollection<CztFace*> faces;
        for (CztFace* f : mesh.m_faces) {
            const double ny = f->Normal().y;
            // The top and bottom normals have y = 1 or -1 and the side faces 0, so 0.5 separates
            // them despite rounding.
            if (!c.topAndBottomOnly || std::fabs(ny) > 0.5) {
                faces.Append(f);
            }
        }
        CztCollection<CztCollection<CztFace*>> groups;
        CztTopoMeshEditor editor(&mesh);
        EXPECT_TRUE(editor.SplitIntoConnectedGroups(faces, groups));
        EXPECT_EQ(groups.GetCount(), c.groups);
        int total = 0;
        for (const auto& g : groups) {
            total += g.GetCount();
        }
        // Together with the group count this shows that no face was lost or listed twice.
        EXPECT_EQ(total, faces.GetCount());
        if (c.cubes == 2) {
            EXPECT_EQ(groups.At(0).At(0), mesh.m_faces.At(0)); // in the order of their first faces
        }
        for (const CztFace* f : mesh.m_faces) {
            // Holds for faces left out of the list too, as the third case shows, so the tags
            // cannot tell afterwards which faces were asked for.
            EXPECT_EQ(f->m_nTag, mesh.m_nVisitStamp);
        }
    }
    // A bow-tie: two triangles sharing one vertex only.
    CztTopoMesh bowTie;
    CztTopoMeshCreator creator(&bowTie);
    CztVertex* centre = Bare(0, 0);
    creator.MakeFace(Loop({centre, Bare(1, -1), Bare(1, 1)}));
    creator.MakeFace(Loop({centre, Bare(-1, 1), Bare(-1, -1)}));
    CztCollection<CztCollection<CztFace*>> groups;
    CztTopoMeshEditor(&bowTie).SplitIntoConnectedGroups(bowTie.m_faces, groups);
    // Touching at a vertex does not connect faces; they need a common edge.
    EXPECT_EQ(groups.GetCount(), 2);
}

// Two quads side by side sharing the edge p-q, each corner with a UV of its own.
struct UVQuads {
    CztTopoMesh mesh;
    CztVertex* p = Bare(1, 0);
    CztVertex* q = Bare(1, 1);
    CztFace* left = nullptr;
    CztFace* right = nullptr;
    // The offset moves the right quad's UVs in u only, which sets how far apart the two UVs at p,
    // and the two at q, lie.
    UVQuads(double offset) {
        CztTopoMeshCreator creator(&mesh);
        auto uvsFor = [this](std::initializer_list<CztVertex*> corners, double shift) {
            CztCollection<CztUV*> uvs;
            for (CztVertex* v : corners) {
                // u is half of x plus the shift: at p the left quad gets 0.5 and the right one 0.5
                // + offset. Eight corners give eight UVs on six vertices.
                auto* uv = new CztUV({v->m_position.x / 2 + shift, v->m_position.y, 0});
                mesh.m_uvs.Append(uv);
                uvs.Append(uv);
            }
            return uvs;
        };
        CztVertex* a = Bare(0, 0);
        CztVertex* d = Bare(0, 1);
        CztVertex* b = Bare(2, 0);
        CztVertex* c = Bare(2, 1);
        // The left quad runs p to q and the right one q to p, so both fit on one edge.
        left = creator.MakeFace(Loop({a, p, q, d}), uvsFor({a, p, q, d}, 0.0));
        right = creator.MakeFace(Loop({p, b, c, q}), uvsFor({p, b, c, q}, offset));
    }
};

TEST(MeshEditor, MergeWithinTolerance) {
    struct Case {
        double offset;
        int uvsAfter;
    };
    // The tolerance lies between 1e-11 and 1e-9. Within it the pairs at p and at q become one
    // record each, so 8 UVs fall to 6.
    for (const Case& c : {Case{1e-11, 6}, Case{1e-9, 8}, Case{0.0, 6}}) {
        SCOPED_TRACE(c.offset);
        UVQuads quads(c.offset);
        CztTopoMeshEditor editor(&quads.mesh);
        editor.MergeUVs(quads.mesh.m_faces);
        EXPECT_EQ(quads.mesh.m_uvs.GetCount(), c.uvsAfter);
        const bool merged = c.uvsAfter == 6;
        // Compares pointers, because merging means that both corners use the same record and not
        // just equal values.
        EXPECT_EQ(quads.left->FindHalfEdgeTo(quads.p)->GetUV() ==
                      quads.right->FindHalfEdgeTo(quads.p)->GetUV(),
                  merged);
        EXPECT_EQ(meshtest::CheckMesh(quads.mesh, true), "");
    }
}

TEST(MeshEditor, SplitGivesTheListedFaceItsOwnCorner) {
    UVQuads quads(0.0);
    CztTopoMeshEditor editor(&quads.mesh);
    editor.MergeUVs(quads.mesh.m_faces);
    CztUV* shared = quads.left->FindHalfEdgeTo(quads.p)->GetUV();
    ASSERT_EQ(shared, quads.right->FindHalfEdgeTo(quads.p)->GetUV());
    CztCollection<CztFace*> onlyRight;
    onlyRight.Append(quads.right);
    // Only the right quad is listed. Its corners at p and q each get a copy of the shared UV,
    // which takes the list from 6 back to 8.
    editor.SplitUVs(onlyRight);
    EXPECT_EQ(quads.left->FindHalfEdgeTo(quads.p)->GetUV(), shared); // the last user keeps it
    CztUV* own = quads.right->FindHalfEdgeTo(quads.p)->GetUV();
    EXPECT_NE(own, shared);
    EXPECT_TRUE(Near(own->m_coordinates, shared->m_coordinates));
    EXPECT_EQ(quads.mesh.m_uvs.GetCount(), 8);
    EXPECT_EQ(meshtest::CheckMesh(quads.mesh, true), "");
}

TEST(MeshEditor, InvertAllReversesEveryFace) {
    UVQuads quads(0.5);
    // Remember each corner's UV by (vertex position, face centroid).
    auto cornerUVs = [](const CztTopoMesh& mesh) {
        std::map<std::pair<double, double>, std::vector<double>> uvs;
        for (const CztFace* f : mesh.m_faces) {
            const CztVect3<double> c = f->Centroid();
            f->ForEachHalfEdge([&](CztHalfEdge* h) {
                // The key tells corners at one vertex apart by their face. The centroids lie at x
                // = 0.5 and 1.5, so p gives 1 + 5 = 6 in the left quad and 1 + 15 = 16 in the
                // right. Turning a face over moves neither its vertices nor its centroid, so the
                // keys stay comparable.
                uvs[{h->m_pVertex->m_position.x + 10 * c.x, h->m_pVertex->m_position.y}] = {
                    h->m_pUV->m_coordinates.x, h->m_pUV->m_coordinates.y};
            });
        }
        return uvs;
    };
    const auto before = cornerUVs(quads.mesh);
    std::vector<CztVect3<double>> normals;
    for (const CztFace* f : quads.mesh.m_faces) {
        normals.push_back(f->Normal());
    }
    // Inversion makes new half-edge records, so an unchanged count of live ones shows that as many
    // were given back.
    const int live = ZtRecordPool<CztHalfEdge>().GetLiveCount();
    CztTopoMeshEditor(&quads.mesh).InvertAll();
    EXPECT_EQ(ZtRecordPool<CztHalfEdge>().GetLiveCount(), live); // the old records are gone
    ASSERT_EQ(quads.mesh.m_faces.GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        // Compared by index, so the faces must also keep their order in the list.
        EXPECT_TRUE(Near(quads.mesh.m_faces.At(i)->Normal(), -normals[static_cast<std::size_t>(i)]));
    }
    EXPECT_EQ(quads.mesh.m_vertices.GetCount(), 6);
    EXPECT_EQ(quads.mesh.m_edges.GetCount(), 7);
    EXPECT_EQ(quads.mesh.m_uvs.GetCount(), 8);
    EXPECT_EQ(cornerUVs(quads.mesh), before);
    // The old entry half-edge no longer exists after the inversion, so the entry must be set anew.
    EXPECT_EQ(quads.mesh.m_pEntryHalfEdge, quads.mesh.m_faces.At(0)->m_pFirstHalfEdge);
    EXPECT_EQ(meshtest::CheckMesh(quads.mesh, true), "");

    CztTopoMeshEditor(nullptr).InvertAll(); // no mesh: nothing
}

// One selected face turns its whole connected component: faces 0 to 5 of the first cube flip, and
// 6 to 11 of the second stay.
TEST(MeshEditor, InvertSelectedComponentsTurnsOneCube) {
    CztTopoMesh mesh;
    MakeCubes(mesh, 2);
    mesh.m_faces.At(3)->m_bSelected = true; // a face of the first cube
    std::vector<CztVect3<double>> normals;
    for (const CztFace* f : mesh.m_faces) {
        normals.push_back(f->Normal());
    }
    // Taken before the call, because the mesh's own stamp has moved on by the time the tags are
    // compared.
    const std::int32_t stamp = mesh.m_nVisitStamp;
    CztTopoMeshEditor(&mesh).InvertSelectedComponents();
    for (int i = 0; i < mesh.m_faces.GetCount(); ++i) {
        const CztVect3<double> expected =
            i < 6 ? -normals[static_cast<std::size_t>(i)] : normals[static_cast<std::size_t>(i)];
        EXPECT_TRUE(Near(mesh.m_faces.At(i)->Normal(), expected)) << i;
    }
    EXPECT_MESH_SOUND(mesh);
    for (const CztFace* f : mesh.m_faces) {
        EXPECT_EQ(f->m_nTag, stamp); // the UV list's rebuild raises the stamp afterwards
    }
}

TEST(MeshEditor, InvertSelectedKeepsUVsAtTheirVertices) {
    UVQuads quads(0.25);
    quads.left->m_bSelected = true;
    // Collects UV pointers by vertex; p and q get two each, one from either quad. Pointers show
    // that the records themselves stay in place and are not replaced by copies.
    std::map<const CztVertex*, std::vector<const CztUV*>> before;
    for (const CztFace* f : quads.mesh.m_faces) {
        f->ForEachHalfEdge([&](CztHalfEdge* h) { before[h->m_pVertex].push_back(h->m_pUV); });
    }
    CztTopoMeshEditor(&quads.mesh).InvertSelectedComponents();
    std::map<const CztVertex*, std::vector<const CztUV*>> after;
    for (const CztFace* f : quads.mesh.m_faces) {
        f->ForEachHalfEdge([&](CztHalfEdge* h) { after[h->m_pVertex].push_back(h->m_pUV); });
    }
    for (auto& [v, uvs] : before) {
        // Inversion may change the order in which corners are visited, so both lists are sorted
        // and only their contents count.
        std::sort(uvs.begin(), uvs.end());
        std::sort(after[v].begin(), after[v].end());
        EXPECT_EQ(after[v], uvs);
    }
    EXPECT_TRUE(Near(quads.left->Normal(), {0, 0, -1}));
    EXPECT_EQ(meshtest::CheckMesh(quads.mesh, true), "");
}

} // namespace
