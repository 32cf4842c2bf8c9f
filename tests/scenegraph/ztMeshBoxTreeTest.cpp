// The box trees against plain loops: every vertex, edge and face in a narrow view region is found,
// and little else, for regions through a bumpy grid seen from a slant.
#include "scenegraph/mesh/ztMeshBoxTree.h"
#include "scenegraph/mesh/sgMesh.h"
#include "tests/scenegraph/meshNodeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

using V3 = CztVect3<double>;
using Kind = CztMeshBoxTree::Kind;

constexpr int kGrid = 30;

// A column-major matrix product a b.
std::vector<double> Multiply(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> m(16, 0.0);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            for (int k = 0; k < 4; ++k) {
                m[4 * c + r] += a[4 * k + r] * b[4 * c + k];
            }
        }
    }
    return m;
}

// glFrustum's matrix of a small window of the near plane centred at (cx, cy), times a view from
// (0, -20, 25) looking down at the grid's centre at a slant (a turn of 0.7 about x).
std::vector<double> PickClip(double cx, double cy, double half) {
    const double l = cx - half, r = cx + half, b = cy - half, t = cy + half, n = 1.0, f = 100.0;
    const std::vector<double> projection = {2 * n / (r - l),
                                            0,
                                            0,
                                            0,
                                            0,
                                            2 * n / (t - b),
                                            0,
                                            0,
                                            (r + l) / (r - l),
                                            (t + b) / (t - b),
                                            -(f + n) / (f - n),
                                            -1,
                                            0,
                                            0,
                                            -2 * f * n / (f - n),
                                            0};
    const double c = std::cos(0.7), s = std::sin(0.7);
    // The inverse of the camera pose: rotate by -0.7 about x, after moving the eye to the origin.
    const std::vector<double> turn = {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1};
    const std::vector<double> move = {1,   0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -kGrid / 2.0, 20 - kGrid / 2.0,
                                      -25, 1};
    return Multiply(projection, Multiply(turn, move));
}

double Side(const double plane[4], const V3& p) {
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

bool Inside(const CztMeshBoxTree::Region& region, const V3& p) {
    return std::all_of(std::begin(region.planes), std::end(region.planes),
                       [&p](const double* plane) { return Side(plane, p) >= 0.0; });
}

// The segment meets the region: what is left of it after clipping by each plane.
bool Meets(const CztMeshBoxTree::Region& region, const V3& a, const V3& b) {
    double t0 = 0.0, t1 = 1.0;
    for (const auto& plane : region.planes) {
        const double sa = Side(plane, a), sb = Side(plane, b);
        if (sa < 0.0 && sb < 0.0) {
            return false;
        }
        if (sa < 0.0) {
            t0 = std::max(t0, sa / (sa - sb));
        } else if (sb < 0.0) {
            t1 = std::min(t1, sa / (sa - sb));
        }
    }
    return t0 <= t1;
}

TEST(CztMeshBoxTree, FindsEverythingInNarrowRegionsAndLittleElse) {
    CztmlMesh doc;
    meshnodetest::FillGrid(doc, kGrid, kGrid);
    CsgMesh node;
    ASSERT_TRUE(node.BuildFromLists(&doc));
    CztTopoMesh& mesh = node.GetTopoMesh();
    for (CztVertex* v : mesh.m_vertices) {
        v->m_position.z = 1.5 * std::sin(0.7 * v->m_position.x) * std::cos(0.5 * v->m_position.y);
    }
    CztMeshBoxTree trees[3];
    for (const Kind kind : {Kind::Vertices, Kind::Edges, Kind::Faces}) {
        trees[static_cast<int>(kind)].Build(mesh, kind);
    }

    int regionsWithHits = 0;
    for (const double cx : {-0.3, -0.05, 0.0, 0.12, 0.31}) {
        for (const double cy : {-0.25, 0.0, 0.07, 0.2}) {
            const CztMeshBoxTree::Region region = CztMeshBoxTree::ClipRegion(PickClip(cx, cy, 0.02).data());
            std::vector<int> found[3];
            for (int k = 0; k < 3; ++k) {
                trees[k].Query(region, found[k]);
                EXPECT_TRUE(std::is_sorted(found[k].begin(), found[k].end()));
                EXPECT_EQ(std::adjacent_find(found[k].begin(), found[k].end()), found[k].end());
            }
            const std::set<int> vertices(found[0].begin(), found[0].end());
            const std::set<int> edges(found[1].begin(), found[1].end());
            const std::set<int> faces(found[2].begin(), found[2].end());
            int inside = 0;
            for (int i = 0; i < mesh.m_vertices.GetCount(); ++i) {
                if (Inside(region, mesh.m_vertices.At(i)->m_position)) {
                    ++inside;
                    EXPECT_EQ(vertices.count(i), 1u) << "vertex " << i << " at " << cx << ", " << cy;
                }
            }
            for (int i = 0; i < mesh.m_edges.GetCount(); ++i) {
                CztVertex* a = nullptr;
                CztVertex* b = nullptr;
                mesh.m_edges.At(i)->GetEnds(a, b);
                if (Meets(region, a->m_position, b->m_position)) {
                    ++inside;
                    EXPECT_EQ(edges.count(i), 1u) << "edge " << i << " at " << cx << ", " << cy;
                    CztFace* first = nullptr;
                    CztFace* second = nullptr;
                    mesh.m_edges.At(i)->GetFaces(first, second);
                    for (const CztFace* f : {first, second}) {
                        if (f) {
                            EXPECT_EQ(faces.count(mesh.IndexOfFace(f)), 1u) << "a face of edge " << i;
                        }
                    }
                }
            }
            regionsWithHits += inside > 0 ? 1 : 0;
            // Narrow regions list a small share of the mesh.
            EXPECT_LT(found[0].size(), static_cast<std::size_t>(mesh.m_vertices.GetCount() / 10));
            EXPECT_LT(found[1].size(), static_cast<std::size_t>(mesh.m_edges.GetCount() / 10));
            EXPECT_LT(found[2].size(), static_cast<std::size_t>(mesh.m_faces.GetCount() / 10));
        }
    }
    EXPECT_GT(regionsWithHits, 10) << "the regions look at the grid";

    // An empty mesh gives an empty tree; a cleared one finds nothing until it is built again.
    CztTopoMesh empty;
    CztMeshBoxTree tree;
    tree.Build(empty, Kind::Faces);
    EXPECT_TRUE(tree.IsBuilt());
    std::vector<int> out{7};
    tree.Query(CztMeshBoxTree::ClipRegion(PickClip(0, 0, 1).data()), out);
    EXPECT_TRUE(out.empty());
    trees[0].Clear();
    EXPECT_FALSE(trees[0].IsBuilt());
}

} // namespace
