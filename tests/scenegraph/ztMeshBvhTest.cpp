// The pick tree against a plain loop over its triangles, on a scene of a flat grid of quads, a
// concave face above it and a closed cube beside it.
#include "scenegraph/mesh/ztMeshBvh.h"
#include "scenegraph/mesh/sgMesh.h"
#include "tests/scenegraph/meshNodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

namespace {

using V3 = CztVect3<double>;
using Sides = CztMeshBvh::Sides;

constexpr int kGrid = 10;              // quads 0 .. 99: quad (i, j) covers [i, i + 1] x [j, j + 1] at z = 0
constexpr int kLFace = kGrid * kGrid;  // the L above the grid at z = 2
constexpr int kCubeFirst = kLFace + 1; // six faces of the cube [19, 21] x [-1, 1] x [-1, 1], outwards

// Up-facing quads of the grid, the concave L (an arm over x in [1, 3], one over y in [1, 3]) and the
// cube, every face counter-clockwise seen from outside.
void FillScene(CsgMesh& node) {
    CztmlMesh doc;
    const auto vertex = [&doc](double x, double y, double z) {
        CztmlVertex* v = doc.AddVertex();
        v->SetX(x);
        v->SetY(y);
        v->SetZ(z);
    };
    const auto face = [&doc](std::vector<int> corners) {
        CztmlFace* f = doc.AddFace();
        for (const int k : corners) {
            f->AddVertex(k + 1);
        }
    };
    for (int j = 0; j <= kGrid; ++j) {
        for (int i = 0; i <= kGrid; ++i) {
            vertex(i, j, 0);
        }
    }
    for (int j = 0; j < kGrid; ++j) {
        for (int i = 0; i < kGrid; ++i) {
            const int a = j * (kGrid + 1) + i;
            face({a, a + 1, a + kGrid + 2, a + kGrid + 1});
        }
    }
    int base = (kGrid + 1) * (kGrid + 1);
    for (const auto& p : {V3{1, 1, 2}, V3{5, 1, 2}, V3{5, 3, 2}, V3{3, 3, 2}, V3{3, 5, 2}, V3{1, 5, 2}}) {
        vertex(p.x, p.y, p.z);
    }
    face({base, base + 1, base + 2, base + 3, base + 4, base + 5});
    base += 6;
    for (int k = 0; k < 8; ++k) {
        vertex(k & 1 ? 21 : 19, k & 2 ? 1 : -1, k & 4 ? 1 : -1);
    }
    const int b = base;
    face({b + 0, b + 2, b + 3, b + 1}); // z = -1, facing -z
    face({b + 4, b + 5, b + 7, b + 6}); // z = +1
    face({b + 0, b + 1, b + 5, b + 4}); // y = -1
    face({b + 2, b + 6, b + 7, b + 3}); // y = +1
    face({b + 0, b + 4, b + 6, b + 2}); // x = 19
    face({b + 1, b + 3, b + 7, b + 5}); // x = 21
    ASSERT_TRUE(node.BuildFromLists(&doc));
    ASSERT_EQ(node.GetFaceCount(), kCubeFirst + 6);
}

// What a loop over every triangle of the tree answers, with the tree's own rule for ties.
bool BruteForce(const CztMeshBvh& tree, const V3& origin, const V3& direction, double tMax, bool nearest,
                Sides sides, CztMeshBvh::Hit& hit) {
    int best = -1;
    double bestT = 0.0;
    for (int i = 0; i < tree.GetTriangleCount(); ++i) {
        double t = 0.0;
        if (!tree.IntersectTriangle(i, origin, direction, sides, t) || t < 0.0 || t > tMax) {
            continue;
        }
        const bool better = best < 0 || (t != bestT ? (nearest ? t < bestT : t > bestT)
                                                    : tree.GetTriangleFace(i) < tree.GetTriangleFace(best));
        if (better) {
            best = i;
            bestT = t;
        }
    }
    if (best < 0) {
        return false;
    }
    hit.triangle = best;
    hit.face = tree.GetTriangleFace(best);
    hit.t = bestT;
    hit.point = origin + bestT * direction;
    return true;
}

struct RayCase {
    const char* what;
    V3 origin;
    V3 direction;
    Sides sides;
    bool nearest;
    int face; // -1: no hit
    double t;
};

class MeshBvh : public testing::Test {
protected:
    void SetUp() override {
        FillScene(node);
        tree.Build(node.GetTopoMesh());
    }

    // The tree's hit equals the loop's: same triangle, t and point, bit for bit.
    void ExpectSameAsLoop(const V3& origin, const V3& direction, double tMax, bool nearest, Sides sides) {
        CztMeshBvh::Hit fromTree;
        CztMeshBvh::Hit fromLoop;
        const bool treeHits = tree.Intersect(origin, direction, tMax, nearest, sides, fromTree);
        ASSERT_EQ(treeHits, BruteForce(tree, origin, direction, tMax, nearest, sides, fromLoop));
        if (treeHits) {
            EXPECT_EQ(fromTree.triangle, fromLoop.triangle);
            EXPECT_EQ(fromTree.face, fromLoop.face);
            EXPECT_EQ(fromTree.t, fromLoop.t);
            EXPECT_EQ(fromTree.point, fromLoop.point);
        }
    }

    CsgMesh node;
    CztMeshBvh tree;
};

} // namespace

// Rays whose answer is known: through faces, along edges and corners (the lowest face sharing them
// wins), parallel to faces, from inside the cube, culled by side, the farthest hit, beyond the end.
TEST_F(MeshBvh, KnownRays) {
    const V3 down{0, 0, -1};
    const RayCase cases[] = {
        {"quad centre", {7.5, 8.5, 5}, down, Sides::Both, true, 8 * kGrid + 7, 5.0},
        {"L over the grid", {1.5, 4.5, 5}, down, Sides::Both, true, kLFace, 3.0},
        {"notch of the L", {4.5, 4.5, 5}, down, Sides::Both, true, 4 * kGrid + 4, 5.0},
        {"farthest under the L", {1.5, 4.5, 5}, down, Sides::Both, false, 4 * kGrid + 1, 5.0},
        {"edge between two quads", {3, 6.5, 1}, down, Sides::Both, true, 6 * kGrid + 2, 1.0},
        {"corner of four quads", {3, 6, 1}, down, Sides::Both, true, 5 * kGrid + 2, 1.0},
        {"grid's outer corner", {10, 10, 1}, down, Sides::Both, true, 9 * kGrid + 9, 1.0},
        {"just outside the grid", {10.000001, 5, 1}, down, Sides::Both, true, -1, 0.0},
        {"in the grid's plane", {-5, 5.5, 0}, {1, 0, 0}, Sides::Both, true, -1, 0.0},
        {"parallel above the grid", {-5, 5.5, 1}, {1, 0, 0}, Sides::Both, true, -1, 0.0},
        {"up from below: back of the grid", {2.5, 2.5, -1}, {0, 0, 1}, Sides::Both, true, 2 * kGrid + 2, 1.0},
        {"up from below, fronts only", {2.5, 2.5, -1}, {0, 0, 1}, Sides::Front, true, -1, 0.0},
        {"up from below, backs only", {2.5, 2.5, -1}, {0, 0, 1}, Sides::Back, true, 2 * kGrid + 2, 1.0},
        {"into the cube's side", {15, 0.5, 0.25}, {1, 0, 0}, Sides::Front, true, kCubeFirst + 4, 4.0},
        {"through the cube, farthest", {15, 0.5, 0.25}, {1, 0, 0}, Sides::Both, false, kCubeFirst + 5, 6.0},
        {"from inside the cube", {20, 0, 0}, {0, 0, 2}, Sides::Both, true, kCubeFirst + 1, 0.5},
        {"from inside, fronts only", {20, 0, 0}, {0, 0, 2}, Sides::Front, true, -1, 0.0},
        {"from inside, backs only", {20, 0, 0}, {0, 2, 0}, Sides::Back, true, kCubeFirst + 3, 0.5},
        {"starting on a face", {7.5, 8.5, 0}, down, Sides::Both, true, 8 * kGrid + 7, 0.0},
        {"pointing away", {7.5, 8.5, 1}, {0, 0, 1}, Sides::Both, true, -1, 0.0},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.what);
        CztMeshBvh::Hit hit;
        const bool hits = tree.Intersect(c.origin, c.direction, 100.0, c.nearest, c.sides, hit);
        ASSERT_EQ(hits, c.face >= 0);
        if (hits) {
            EXPECT_EQ(hit.face, c.face);
            EXPECT_EQ(tree.GetTriangleFace(hit.triangle), c.face);
            EXPECT_EQ(hit.t, c.t);
            EXPECT_EQ(hit.point, c.origin + c.t * c.direction);
        }
        ExpectSameAsLoop(c.origin, c.direction, 100.0, c.nearest, c.sides);
    }
    // The segment ends before the grid.
    CztMeshBvh::Hit hit;
    EXPECT_FALSE(tree.Intersect({7.5, 8.5, 5}, down, 4.999, true, Sides::Both, hit));
    EXPECT_TRUE(tree.Intersect({7.5, 8.5, 5}, down, 5.0, true, Sides::Both, hit));
}

// Rays of every direction from around and inside the scene, through each side rule and both ends.
TEST_F(MeshBvh, SameAnswersAsALoopOverEveryTriangle) {
    std::uint32_t seed = 7;
    const auto next = [&seed](double lo, double hi) {
        seed = seed * 1664525U + 1013904223U;
        return lo + (hi - lo) * static_cast<double>(seed >> 8) / static_cast<double>(1U << 24);
    };
    int hits = 0;
    for (int i = 0; i < 600; ++i) {
        const V3 origin{next(-3, 24), next(-3, 13), next(-3, 4)};
        const V3 target{next(-1, 22), next(-1, 11), next(-1, 3)};
        const Sides sides = i % 3 == 0 ? Sides::Both : (i % 3 == 1 ? Sides::Front : Sides::Back);
        const bool nearest = i % 2 == 0;
        SCOPED_TRACE(testing::Message() << "ray " << i);
        ExpectSameAsLoop(origin, target - origin, 1.0 + (i % 5) * 0.5, nearest, sides);
        CztMeshBvh::Hit hit;
        hits += tree.Intersect(origin, target - origin, 3.0, nearest, Sides::Both, hit) ? 1 : 0;
    }
    EXPECT_GT(hits, 150); // most rays meet something: the comparison is not of misses only
}

// An empty mesh has no triangles and no hits; a tree built again sees the mesh as it is now.
TEST_F(MeshBvh, EmptyMeshAndRebuildAfterAnEdit) {
    CsgMesh empty;
    CztMeshBvh none;
    none.Build(empty.GetTopoMesh());
    EXPECT_EQ(none.GetTriangleCount(), 0);
    CztMeshBvh::Hit hit;
    EXPECT_FALSE(none.Intersect({0, 0, 5}, {0, 0, -1}, 100.0, true, Sides::Both, hit));

    // 100 quads, an L of four triangles, six cube faces of two.
    EXPECT_EQ(tree.GetTriangleCount(), 2 * kGrid * kGrid + 4 + 12);
    // The L lifted by 1 and a quad under its arm taken away.
    for (CztHalfEdge* h = node.GetFace(kLFace)->m_pFirstHalfEdge; h->m_pVertex->m_position.z != 3.0;
         h = h->m_pNext) {
        h->m_pVertex->m_position.z = 3.0;
    }
    node.DeleteFace(4 * kGrid + 4);
    tree.Build(node.GetTopoMesh());
    ASSERT_TRUE(tree.Intersect({1.5, 4.5, 5}, {0, 0, -1}, 100.0, true, Sides::Both, hit));
    EXPECT_EQ(hit.t, 2.0);
    // Faces after the deleted one moved down by one position.
    EXPECT_EQ(hit.face, kLFace - 1);
    EXPECT_FALSE(tree.Intersect({4.5, 4.5, 5}, {0, 0, -1}, 100.0, true, Sides::Both, hit));
    ExpectSameAsLoop({4.5, 4.5, 5}, {0, 0, -1}, 100.0, true, Sides::Both);
}

// A tree large enough to be built on threads gives the loop's answers too.
TEST(MeshBvhLarge, ThreadedBuildGivesTheLoopsAnswers) {
    CztmlMesh doc;
    meshnodetest::FillGrid(doc, 300, 300);
    CsgMesh node;
    ASSERT_TRUE(node.BuildFromLists(&doc));
    CztMeshBvh tree;
    tree.Build(node.GetTopoMesh());
    ASSERT_EQ(tree.GetTriangleCount(), 2 * 300 * 300);
    std::uint32_t seed = 11;
    const auto next = [&seed](double lo, double hi) {
        seed = seed * 1664525U + 1013904223U;
        return lo + (hi - lo) * static_cast<double>(seed >> 8) / static_cast<double>(1U << 24);
    };
    for (int i = 0; i < 40; ++i) {
        const V3 origin{next(-10, 310), next(-10, 310), next(1, 50)};
        const V3 direction = V3{next(0, 300), next(0, 300), -1} - origin;
        SCOPED_TRACE(testing::Message() << "ray " << i);
        CztMeshBvh::Hit fromTree;
        CztMeshBvh::Hit fromLoop;
        ASSERT_TRUE(tree.Intersect(origin, direction, 2.0, true, Sides::Both, fromTree));
        ASSERT_TRUE(BruteForce(tree, origin, direction, 2.0, true, Sides::Both, fromLoop));
        EXPECT_EQ(fromTree.triangle, fromLoop.triangle);
        EXPECT_EQ(fromTree.point, fromLoop.point);
    }
}

// Far from the origin, where floats are coarser than the triangles, the search's boxes still hold
// every triangle: rays through the corners and edges of a fine grid hit what the loop hits.
TEST(MeshBvhLarge, BoxesHoldTheirTrianglesFarFromTheOrigin) {
    constexpr int kQuads = 40;
    constexpr double kOffset = 123456.7;
    constexpr double kStep = 0.0007; // a tenth of the float spacing there
    CztmlMesh doc;
    for (int j = 0; j <= kQuads; ++j) {
        for (int i = 0; i <= kQuads; ++i) {
            CztmlVertex* v = doc.AddVertex();
            v->SetX(kOffset + i * kStep);
            v->SetY(-kOffset + j * kStep);
            v->SetZ(kOffset + 0.0001 * ((i + j) % 3));
        }
    }
    for (int j = 0; j < kQuads; ++j) {
        for (int i = 0; i < kQuads; ++i) {
            const int a = j * (kQuads + 1) + i + 1;
            CztmlFace* f = doc.AddFace();
            for (const int k : {a, a + 1, a + kQuads + 2}) {
                f->AddVertex(k);
            }
            f = doc.AddFace();
            for (const int k : {a, a + kQuads + 2, a + kQuads + 1}) {
                f->AddVertex(k);
            }
        }
    }
    CsgMesh node;
    ASSERT_TRUE(node.BuildFromLists(&doc));
    CztMeshBvh tree;
    tree.Build(node.GetTopoMesh());
    int hits = 0;
    for (int j = 0; j <= kQuads; j += 3) {
        for (int i = 0; i <= kQuads; i += 3) {
            // Straight down onto a corner, and slanted through the middle of an edge.
            for (const auto& [x, y, d] :
                 {std::tuple{i * kStep, j * kStep, V3{0, 0, -1}},
                  std::tuple{(i + 0.5) * kStep, j * kStep, V3{0.0003, -0.0002, -1}}}) {
                const V3 origin{kOffset + x, -kOffset + y, kOffset + 1.0};
                SCOPED_TRACE(testing::Message() << "quad " << i << "," << j);
                CztMeshBvh::Hit fromTree;
                CztMeshBvh::Hit fromLoop;
                const bool treeHits = tree.Intersect(origin, d, 2.0, true, Sides::Both, fromTree);
                ASSERT_EQ(treeHits, BruteForce(tree, origin, d, 2.0, true, Sides::Both, fromLoop));
                if (treeHits) {
                    ++hits;
                    EXPECT_EQ(fromTree.triangle, fromLoop.triangle);
                    EXPECT_EQ(fromTree.t, fromLoop.t);
                }
            }
        }
    }
    EXPECT_GT(hits, 150);
}
