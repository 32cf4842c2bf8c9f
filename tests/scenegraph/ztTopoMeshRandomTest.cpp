/*
 * Drives a topology mesh through seeded random edits and checks its structure after each one. A
 * run owns one mesh, one random generator and a list of vertices that belong to no mesh list. Each
 * step draws an operation, applies it to the mesh, drops from that list the vertices the mesh has
 * taken over, then validates. The test repeats this for several seeds, stops at the first broken
 * step, and finally requires that the mesh once reached a useful size.
 */
#include "scenegraph/mesh/ztTopoMeshEditor.h"

#include "tests/scenegraph/meshTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Random polygons over a few vertices, deletions, copies, inversions and UV merges and splits; the
// mesh must stay sound after every step.
class RandomMeshRun {
public:
    // The seed fixes the generator's raw sequence, but the distributions and the shuffle may map
    // it differently in another standard library, so a failing step number need not carry over
    // between platforms.
    explicit RandomMeshRun(unsigned seed) : m_random(seed) {}
    ~RandomMeshRun() {
        for (CztVertex* v : m_bare) {
            delete v;
        }
    }

    void Step(int step) {
        // Growth more often than the other steps, so the surface gets large enough to edit.
        const int op = Pick(14);
        // Draws 0 to 5 grow at the boundary (5 gives 5 - 4 = 1), six chances in 14. Draws 6 to 13
        // map to cases 2 to 9, one chance each.
        switch (op < 5 ? 1 : op - 4) {
        case 1:
            GrowAtBoundary(Pick(2) == 0);
            break;
        case 2:
            AddPolygon(Pick(2) == 0);
            break;
        case 3:
            ++m_mesh.m_nVisitStamp;
            // With no faces left RandomOf yields null, so the deletions are also exercised with a
            // null argument.
            m_mesh.DeleteFace(RandomOf(m_mesh.m_faces));
            break;
        case 4:
            ++m_mesh.m_nVisitStamp;
            m_mesh.DeleteEdge(RandomOf(m_mesh.m_edges));
            break;
        case 5:
            ++m_mesh.m_nVisitStamp;
            m_mesh.DeleteVertex(RandomOf(m_mesh.m_vertices));
            break;
        case 6: {
            CztTopoMesh copy;
            copy = m_mesh;
            ASSERT_EQ(meshtest::CheckMesh(copy, true), "") << "copy at step " << step;
            ASSERT_EQ(copy.m_faces.GetCount(), m_mesh.m_faces.GetCount());
            // Assigning back makes the run continue on copied records, so later edits also test
            // that a copy can be edited.
            m_mesh = copy;
            break;
        }
        case 7:
            CztTopoMeshEditor(&m_mesh).InvertAll();
            break;
        case 8:
            if (CztFace* f = RandomOf(m_mesh.m_faces)) {
                f->m_bSelected = true;
            }
            CztTopoMeshEditor(&m_mesh).InvertSelectedComponents();
            m_mesh.ClearSelection();
            break;
        case 9: {
            CztTopoMeshEditor editor(&m_mesh);
            if (Pick(2) == 0) {
                editor.MergeUVs(m_mesh.m_faces);
            } else {
                CztCollection<CztFace*> some;
                for (CztFace* f : m_mesh.m_faces) {
                    if (Pick(2) == 0) {
                        some.Append(f);
                    }
                }
                editor.SplitUVs(some);
            }
            m_mesh.RebuildUVList();
            break;
        }
        }
        // Vertices the mesh freed are gone from its list; the bare ones stay ours.
        m_bare.erase(std::remove_if(m_bare.begin(), m_bare.end(),
                                    [this](CztVertex* v) { return m_mesh.IndexOfVertex(v) >= 0; }),
                     m_bare.end());
        ASSERT_EQ(meshtest::CheckMesh(m_mesh), "") << "after step " << step;
        m_mostFaces = std::max(m_mostFaces, m_mesh.m_faces.GetCount());
    }

    int MostFaces() const { return m_mostFaces; }

    const CztTopoMesh& Mesh() const { return m_mesh; }

private:
    // Uniform over 0 to n - 1, both ends included, so n must be at least 1. Every draw advances
    // the shared generator: adding or reordering one changes the rest of the run.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    template <typename T>
    T* RandomOf(const CztElementList<T>& list) {
        return list.GetCount() == 0 ? nullptr : list.At(Pick(list.GetCount()));
    }

    // A triangle on the open side of a boundary half-edge, to a new or an existing vertex: the mesh
    // grows as a connected surface.
    void GrowAtBoundary(bool withUVs) {
        std::vector<CztHalfEdge*> open;
        for (CztEdge* e : m_mesh.m_edges) {
            // Either side of an edge may be the open one, so both half-edges are tested.
            for (CztHalfEdge* h : {e->m_pFirstHalfEdge, e->m_pFirstHalfEdge->m_pTwin}) {
                if (!h->m_pFace) {
                    open.push_back(h);
                }
            }
        }
        if (open.empty()) {
            AddPolygon(withUVs);
            return;
        }
        CztHalfEdge* h = open[static_cast<std::size_t>(Pick(static_cast<int>(open.size())))];
        CztVertex* third = nullptr;
        // The existing vertex may be an end of h itself, which gives a loop with a repeated
        // vertex. The result of MakeFace is ignored; only the mesh's soundness counts.
        if (Pick(3) == 0 && m_mesh.m_vertices.GetCount() > 0) {
            third = RandomOf(m_mesh.m_vertices);
        } else {
            m_bare.push_back(new CztVertex(Pick(8), Pick(8), Pick(3)));
            third = m_bare.back();
        }
        CztCollection<CztVertex*> loop;
        // A half-edge's m_pVertex is its end, so the twin's is its start. Listing start, then end,
        // makes the new face run along h, the side without a face.
        loop.Append(h->m_pTwin->m_pVertex);
        loop.Append(h->m_pVertex);
        loop.Append(third);
        MakeFace(loop, withUVs);
    }

    void MakeFace(const CztCollection<CztVertex*>& loop, bool withUVs) {
        CztTopoMeshCreator creator(&m_mesh);
        if (withUVs) {
            CztCollection<CztUV*> uvs;
            for (int i = 0; i < loop.GetCount(); ++i) {
                // Coordinates come only from 0, 0.5 and 1, so equal UVs are frequent and merging
                // has something to merge.
                auto* uv = new CztUV({Pick(3) * 0.5, Pick(3) * 0.5, 0.0});
                m_mesh.m_uvs.Append(uv);
                uvs.Append(uv);
            }
            creator.MakeFace(loop, uvs);
        } else {
            creator.MakeFace(loop);
        }
        // A loop vertex that the mesh does not list after the call needs an owner here. The search
        // of m_bare prevents a second entry, which the destructor would delete twice.
        for (CztVertex* v : loop) {
            if (m_mesh.IndexOfVertex(v) < 0 && std::find(m_bare.begin(), m_bare.end(), v) == m_bare.end()) {
                m_bare.push_back(v);
            }
        }
    }

    void AddPolygon(bool withUVs) {
        std::vector<CztVertex*> candidates(m_mesh.m_vertices.begin(), m_mesh.m_vertices.end());
        candidates.insert(candidates.end(), m_bare.begin(), m_bare.end());
        // Six candidates cover the longest loop, 3 + 2 = 5 vertices. The mesh's list and m_bare
        // share no vertex at this point, so the first n after the shuffle are distinct.
        while (candidates.size() < 6) {
            m_bare.push_back(new CztVertex(Pick(4), Pick(4), Pick(2)));
            candidates.push_back(m_bare.back());
        }
        std::shuffle(candidates.begin(), candidates.end(), m_random);
        const int n = 3 + Pick(3);
        CztCollection<CztVertex*> loop;
        for (int i = 0; i < n; ++i) {
            loop.Append(candidates[static_cast<std::size_t>(i)]);
        }
        if (Pick(8) == 0) {
            loop.Append(loop.At(0)); // a vertex listed twice must be refused
        }
        MakeFace(loop, withUVs);
    }

    std::mt19937 m_random;
    CztTopoMesh m_mesh;
    std::vector<CztVertex*> m_bare; // vertex records in no mesh list, ours to free
    int m_mostFaces = 0;
};

TEST(MeshRandom, StaysSoundThroughEveryOperation) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        RandomMeshRun run(seed);
        for (int step = 0; step < 300; ++step) {
            run.Step(step);
            // A failed ASSERT inside Step returns only from Step; without this test the loop would
            // go on editing a broken mesh.
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
        EXPECT_GE(run.MostFaces(), 15); // the run built something worth editing
    }
}

} // namespace
