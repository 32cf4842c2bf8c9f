/*
 * Tests the splitting of planar polygons in space into triangles by clipping ears, that is,
 * cutting off one corner at a time. Corners go in through AddVertex in ring order, Tessellate runs
 * the clipping, and results arrive through the virtual EmitTriangle and EmitConvex, which
 * Collector records as corner indices. Some tests check the triangles by geometry, comparing
 * orientation, position and total area with the polygon. Others compare exact output, including
 * its order, either with fixed lists or with RecordClipper, a plain version of the same loop run
 * on random outlines.
 */
#include "numerics/geometry/ztTesselator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Triangle = std::array<int, 3>;

// Records what the tessellator emits. When EmitConvex returns false, the offer is refused and
// clipping goes on to produce triangles; when it returns true, the whole ring counts as handled
// and the run ends. Refusal is the default, so that tests see triangles, and refused offers are
// counted too.
class Collector : public CztTesselator {
public:
    void EmitTriangle(int a, int b, int c) override { triangles.push_back({a, b, c}); }
    bool EmitConvex(const int* ring, int count) override {
        ++convexOffers;
        if (!acceptConvex) {
            return false;
        }
        convexRing.assign(ring, ring + count);
        return true;
    }
    std::vector<Triangle> triangles;
    std::vector<int> convexRing;
    int convexOffers = 0;
    bool acceptConvex = false;
};

struct P2 {
    double x, y;
};

// Signed area in the plane z = 0 (counter-clockwise positive).
double SignedArea(const std::vector<P2>& poly) {
    double a = 0;
    // Sums the cross products of successive corners, closing the ring through the modulo. For the
    // unit square the terms are 0, 1, 1 and 0, so the area is 1; the reversed square gives −1.
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const P2& p = poly[i];
        const P2& q = poly[(i + 1) % poly.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2;
}

// Counts the edges crossed by a ray from q towards +x; an odd number means inside. Both ends use
// the same strict comparison, so a corner at the height of q is not counted twice when the outline
// passes through it. Horizontal edges fail the first test, which keeps the division away from
// zero. Points exactly on an edge can go either way.
bool Inside(const std::vector<P2>& poly, P2 q) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        if ((poly[i].y > q.y) != (poly[j].y > q.y) &&
            q.x < (poly[j].x - poly[i].x) * (q.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x) {
            in = !in;
        }
    }
    return in;
}

// Tessellates the polygon laid into a tilted plane and checks, in the polygon's own coordinates, that
// every triangle has the polygon's orientation, lies inside it, and that together they cover its area.
void ExpectCover(const std::vector<P2>& poly) {
    // Embed (x, y) as x * e1 + y * e2 + offset, with e1, e2 orthonormal.
    const double c = std::cos(0.7), s = std::sin(0.7);
    const double e1[3] = {c, 0, s}, e2[3] = {0, 1, 0};
    Collector t;
    for (const P2& p : poly) {
        t.AddVertex(p.x * e1[0] + p.y * e2[0] + 1, p.x * e1[1] + p.y * e2[1] - 2,
                    p.x * e1[2] + p.y * e2[2] + 3);
    }
    ASSERT_TRUE(t.Tessellate());
    const double area = SignedArea(poly);
    // A reversed polygon has a negative area. Multiplying by this sign lets one comparison require
    // that a triangle turns the same way as the polygon.
    const double sign = area > 0 ? 1 : -1;
    double sum = 0;
    for (const Triangle& tri : t.triangles) {
        const std::vector<P2> corners = {poly[tri[0]], poly[tri[1]], poly[tri[2]]};
        const double a = SignedArea(corners);
        EXPECT_GE(a * sign, -1e-9) << tri[0] << ' ' << tri[1] << ' ' << tri[2];
        sum += a;
        // Collinear or repeated corners give flat triangles. Their centroid can lie on the
        // outline, where Inside has no definite answer.
        if (std::fabs(a) > 1e-9) {
            const P2 centroid{(corners[0].x + corners[1].x + corners[2].x) / 3,
                              (corners[0].y + corners[1].y + corners[2].y) / 3};
            EXPECT_TRUE(Inside(poly, centroid)) << tri[0] << ' ' << tri[1] << ' ' << tri[2];
        }
    }
    // Since the triangles turn the same way and lie inside, a matching sum also rules out overlaps
    // and gaps.
    EXPECT_NEAR(sum, area, 1e-9 * std::fabs(area));
    // Clipping n corners down to the last triangle gives n − 2 triangles, flat ones included.
    EXPECT_EQ(t.triangles.size(), poly.size() - 2);
}

std::vector<P2> Reversed(std::vector<P2> p) { return {p.rbegin(), p.rend()}; }

std::vector<P2> Star(int points) {
    std::vector<P2> star;
    for (int i = 0; i < 2 * points; ++i) {
        // Odd corners are pulled in to radius 0.4 and become reflex, so Star(5) has ten corners,
        // five of them reflex.
        const double r = i % 2 ? 0.4 : 1.0;
        const double a = std::numbers::pi * i / points;
        star.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return star;
}

TEST(Tesselator, TriangleAndSquare) {
    Collector tri;
    tri.AddVertex(0, 0, 0);
    tri.AddVertex(1, 0, 0);
    tri.AddVertex(0, 1, 0);
    ASSERT_TRUE(tri.Tessellate());
    EXPECT_EQ(tri.triangles, (std::vector<Triangle>{{0, 1, 2}}));

    // All four corners have the state 8388607; the lowest ring position wins.
    Collector square;
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
        square.AddVertex(x, y, 0);
    }
    ASSERT_TRUE(square.Tessellate());
    // Clipping corner 0 emits it between its neighbours as (3, 0, 1). The ring left over, {1, 2,
    // 3}, is emitted as it stands.
    EXPECT_EQ(square.triangles, (std::vector<Triangle>{{3, 0, 1}, {1, 2, 3}}));
    EXPECT_EQ(square.GetVertex(2).state, 8388607u);
    EXPECT_EQ(square.convexOffers, 1); // three corners left after the first ear
}

TEST(Tesselator, PolygonsWithoutAreaFail) {
    Collector two;
    two.AddVertex(0, 0, 0);
    two.AddVertex(1, 0, 0);
    EXPECT_FALSE(two.Tessellate());
    Collector line;
    for (int i = 0; i < 4; ++i) {
        // The points lie on one line, so the polygon has corners enough but no area and no normal.
        line.AddVertex(i, 2 * i, -i);
    }
    EXPECT_FALSE(line.Tessellate());
    EXPECT_TRUE(line.triangles.empty());
    EXPECT_TRUE(two.triangles.empty());
}

TEST(Tesselator, CoversPolygonsWithTheirOrientation) {
    const std::vector<P2> lShape = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    const std::vector<P2> comb = {{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1},
                                  {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
    // Collinear corners along the edges of a square.
    const std::vector<P2> collinear = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
    const std::vector<std::vector<P2>> polygons = {lShape, Star(5), Star(12), comb, collinear};
    for (const auto& poly : polygons) {
        SCOPED_TRACE(poly.size());
        ExpectCover(poly);
        // The same outline clockwise: the triangles must turn with it.
        ExpectCover(Reversed(poly));
    }
}

TEST(Tesselator, LShapeLeavesTheNotchUncovered) {
    // The reflex corner (1, 1): no triangle may contain the notch point (1.5, 1.5).
    const std::vector<P2> lShape = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    Collector t;
    for (const P2& p : lShape) {
        t.AddVertex(p.x, p.y, 0);
    }
    ASSERT_TRUE(t.Tessellate());
    ASSERT_EQ(t.triangles.size(), 4u);
    for (const Triangle& tri : t.triangles) {
        EXPECT_FALSE(Inside({lShape[tri[0]], lShape[tri[1]], lShape[tri[2]]}, {1.5, 1.5}));
    }
}

TEST(Tesselator, RepeatedCornerIsClippedFirst) {
    // Corner 2 repeats corner 1: it is degenerate and clipped at once, then the square remains.
    Collector t;
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}) {
        t.AddVertex(x, y, 0);
    }
    ASSERT_TRUE(t.Tessellate());
    ASSERT_EQ(t.triangles.size(), 3u);
    // The first triangle has no area, as two of its corners coincide. It is still emitted, which
    // keeps the count at n − 2 = 3.
    EXPECT_EQ(t.triangles[0], (Triangle{1, 2, 3}));
}

TEST(Tesselator, ConvexOutlineCanBeTakenWhole) {
    Collector t;
    t.acceptConvex = true;
    for (int i = 0; i < 6; ++i) {
        // The angles run from 0 to 5 rad, less than a full turn, so the corners follow the circle
        // in order and form a convex ring.
        t.AddVertex(std::cos(i), std::sin(i), 1);
    }
    ASSERT_TRUE(t.Tessellate());
    EXPECT_TRUE(t.triangles.empty());
    EXPECT_EQ(t.convexRing, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// The clipping loop as it reads straight off the corner records, one ring position at a time: the
// tessellator's own loop must give the same triangles, in the same order, and the same answer.
class RecordClipper : public Collector {
public:
    // Repeats the clipping for the corners already added and replaces the recorded triangles and
    // offer count. The return value has the meaning of Tessellate's. `k` carries the count
    // obtained from ClassifyVertices: it must be zero for the ring to be offered as convex, and at
    // zero the search for blocking corners is skipped.
    bool ClipFromRecords() {
        // A first run leaves every corner's plane coordinates in its record.
        Tessellate();
        triangles.clear();
        convexOffers = 0;
        const int n = GetVertexCount();
        if (n < 3) {
            return false;
        }
        if (n == 3) {
            EmitTriangle(0, 1, 2);
            return true;
        }
        double nx = 0, ny = 0, nz = 0;
        // Newell's sums give the polygon's normal, for concave outlines as well. The length of
        // this vector is twice the area, so the limit below and `area` are in doubled units,
        // matching doubleArea in the records.
        for (int i = 0; i < n; ++i) {
            const double* p = m_vertices[static_cast<std::size_t>(i)].position;
            const double* q = m_vertices[static_cast<std::size_t>((i + 1) % n)].position;
            nx += (p[1] - q[1]) * (p[2] + q[2]);
            ny += (p[2] - q[2]) * (p[0] + q[0]);
            nz += (p[0] - q[0]) * (p[1] + q[1]);
        }
        double area = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (area < 1e-10) {
            return false;
        }
        m_ring.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            m_ring[static_cast<std::size_t>(i)] = i;
        }
        int k = ClassifyVertices(0, n, area);
        auto at = [this](int pos) -> Vertex& {
            return m_vertices[static_cast<std::size_t>(m_ring[static_cast<std::size_t>(pos)])];
        };
        while (true) {
            const int size = static_cast<int>(m_ring.size());
            if (k == 0 && EmitConvex(m_ring.data(), size)) {
                return true;
            }
            int ear = -1;
            bool degenerate = false;
            std::uint32_t best = 0x10000000;
            // Runs from the last position down and accepts equal states, so the lowest position
            // wins a tie. A degenerate corner ends the search at once, so the one nearest the end
            // of the ring is taken. States of 0x10000000 and above cannot become ears by rank.
            for (int pos = size - 1; pos >= 0; --pos) {
                const std::uint32_t state = at(pos).state;
                if (state == kDegenerate) {
                    ear = pos;
                    degenerate = true;
                    --k;
                    break;
                }
                if (state <= best && state < 0x10000000) {
                    best = state;
                    ear = pos;
                }
            }
            if (ear < 0) {
                return false;
            }
            const int p = (ear + size - 1) % size;
            const int x = (ear + 1) % size;
            if (!degenerate && k > 0) {
                const double* a = at(p).projected;
                const double* b = at(ear).projected;
                const double* c = at(x).projected;
                bool blocked = false;
                // Walks the rest of the ring, leaving out the three corners of the candidate
                // triangle.
                for (int pos = (x + 1) % size; pos != p && !blocked; pos = (pos + 1) % size) {
                    const double* q = at(pos).projected;
                    const double d0 = (b[0] - a[0]) * (q[1] - a[1]) - (b[1] - a[1]) * (q[0] - a[0]);
                    const double d1 = (c[0] - b[0]) * (q[1] - b[1]) - (c[1] - b[1]) * (q[0] - b[0]);
                    const double d2 = (a[0] - c[0]) * (q[1] - c[1]) - (a[1] - c[1]) * (q[0] - c[0]);
                    // Three edge products of one sign put q inside the triangle, whichever way it
                    // turns. Zeros are accepted, so a corner on the border blocks as well.
                    blocked = (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
                }
                if (blocked) {
                    // The search repeats on the unchanged ring, so the corner has to be marked or
                    // it would be picked again. Clipping one of its neighbours classifies it anew.
                    at(ear).state = kRejected;
                    continue;
                }
            }
            EmitTriangle(m_ring[static_cast<std::size_t>(p)], m_ring[static_cast<std::size_t>(ear)],
                         m_ring[static_cast<std::size_t>(x)]);
            area -= at(ear).doubleArea;
            // Has to be read before the erase, which shifts the positions p and x, and before
            // ClassifyVertices writes new states for these two corners.
            const int wasReflex = (at(p).state == kReflex ? 1 : 0) + (at(x).state == kReflex ? 1 : 0);
            m_ring.erase(m_ring.begin() + ear);
            // The start is the previous corner's position in the shortened ring. With size 5, ear
            // 2 gives 5 % 4 = 1 and ear 0 gives 3 % 4 = 3, the last one. The two corners beside
            // the gap are the ones whose angle changed.
            k += ClassifyVertices((ear + size - 2) % (size - 1), 2, area) - wasReflex;
            if (m_ring.size() == 3) {
                break;
            }
        }
        EmitTriangle(m_ring[0], m_ring[1], m_ring[2]);
        return true;
    }
};

// Outlines round the origin at sorted random angles and radii, so most are simple with many
// reflex corners; some get repeated corners, corners along their edges or crossing edges.
std::vector<P2> RandomOutline(std::mt19937& rng, int corners, int twist) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> angles(static_cast<std::size_t>(corners));
    for (double& a : angles) {
        a = 2 * std::numbers::pi * unit(rng);
    }
    std::sort(angles.begin(), angles.end());
    std::vector<P2> outline;
    for (double a : angles) {
        const double r = 0.2 + unit(rng);
        outline.push_back({r * std::cos(a), r * std::sin(a)});
        // The twist is tested before a number is drawn, so the kinds use up the generator at
        // different rates. Reordering these conditions would change the later outlines of a run.
        if (twist == 1 && unit(rng) < 0.1) {
            outline.push_back(outline.back()); // a repeated corner
        } else if (twist == 2 && outline.size() > 1 && unit(rng) < 0.2) {
            // Moves the newest corner q to the middle of its edge and appends q again, so A, Q
            // becomes A, M, Q with M on the line between them.
            const P2 p = outline[outline.size() - 2], q = outline.back();
            outline.back() = {(p.x + q.x) / 2, (p.y + q.y) / 2}; // midway along the edge
            outline.push_back(q);
        }
    }
    if (twist == 3 && outline.size() > 4) {
        std::swap(outline[1], outline[outline.size() / 2]); // crossing edges
    }
    return outline;
}

TEST(Tesselator, RingOrderedSearchesGiveTheTrianglesOfTheRecordWalk) {
    std::mt19937 rng(17);
    int compared = 0;
    for (int trial = 0; trial < 240; ++trial) {
        // One trial in three uses steps of 40 and reaches 4 + 6 · 40 = 244 corners; the others
        // stay at 22 or fewer before repeated or midway corners are added.
        const int corners = 4 + trial % 7 * (trial % 3 == 0 ? 40 : 3);
        std::vector<P2> outline = RandomOutline(rng, corners, trial % 4);
        if (trial % 5 == 0) {
            outline = Reversed(outline);
        }
        Collector ours;
        RecordClipper reference;
        for (const P2& p : outline) {
            // A tilted plane, so that the projection is not the identity.
            ours.AddVertex(p.x, 0.3 * p.x + p.y, 0.5 * p.y + 2);
            reference.AddVertex(p.x, 0.3 * p.x + p.y, 0.5 * p.y + 2);
        }
        const bool done = ours.Tessellate();
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << outline.size() << " corners");
        // Outlines with crossing edges may fail to tessellate, so the two answers only have to
        // agree.
        EXPECT_EQ(reference.ClipFromRecords(), done);
        EXPECT_EQ(reference.triangles, ours.triangles);
        EXPECT_EQ(reference.convexOffers, ours.convexOffers);
        compared += static_cast<int>(ours.triangles.size());
    }
    // Guards against a comparison that passes because hardly any triangles were produced.
    EXPECT_GT(compared, 5000);
}

TEST(Tesselator, ClearStartsAnewPolygon) {
    Collector t;
    t.AddVertex(0, 0, 0);
    t.Clear();
    EXPECT_EQ(t.GetVertexCount(), 0);
    t.Reserve(3);
    // Numbering restarts at 0 after Clear, and Reserve adds no corners of its own.
    EXPECT_EQ(t.AddVertex(0, 0, 0), 0);
    EXPECT_EQ(t.AddVertex(0, 0, 1), 1);
    EXPECT_EQ(t.AddVertex(0, 1, 1), 2);
    EXPECT_TRUE(t.Tessellate());
}

} // namespace
