#include "numerics/geometry/ztGeometry.h"
#include "cameraTestSupport.h"
#include "numerics/geometry/ztPlane3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace cameratest;

TEST(GeometryRoutines, ProductWithA3x4MatrixAndTranspose) {
    const CztMatrix33 k{{2, 0, 3, 0, 4, 5, 0, 0, 1}};
    CztMatrix34 pose{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    CztMatrix34 out;
    k.Multiply34(out, pose);
    const CztMatrix34 expected{
        {2 + 27, 4 + 30, 6 + 33, 8 + 36, 20 + 45, 24 + 50, 28 + 55, 32 + 60, 9, 10, 11, 12}};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(out.m[i], expected.m[i]) << i;
    }
    // The result may be the right factor.
    k.Multiply34(pose, pose);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(pose.m[i], expected.m[i]) << i;
    }

    CztMatrix33 m{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    CztMatrix33 t;
    TransposeMatrix33(t, m);
    EXPECT_EQ(t.m[1], 4);
    EXPECT_EQ(t.m[6], 3);
    TransposeMatrix33(m, m);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(m.m[i], t.m[i]);
    }
}

TEST(GeometryRoutines, SubPixelPeak) {
    float dx = 9, dy = 9;
    const float symmetric[9] = {1, 2, 1, 2, 5, 2, 1, 2, 1};
    ZtSubPixelPeak(symmetric, dx, dy);
    EXPECT_EQ(dx, 0.0f);
    EXPECT_EQ(dy, 0.0f);
    // Samples of −((x − 0.25)² + y²), row by row from (−1, −1).
    float scores[9];
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const double x = col - 1 - 0.25;
            const double y = row - 1;
            scores[3 * row + col] = static_cast<float>(-(x * x + y * y));
        }
    }
    ZtSubPixelPeak(scores, dx, dy);
    EXPECT_FLOAT_EQ(dx, 0.25f);
    EXPECT_FLOAT_EQ(dy, 0.0f);
}

TEST(GeometryRoutines, PointInTriangleReportsEdgeContacts) {
    const V2 t[3] = {{0, 0}, {4, 0}, {0, 4}};
    struct Case {
        V2 q;
        bool inside;
        int flags;
    } cases[] = {
        {{1, 1}, true, 0},   {{2, 0}, true, 1},  // on the edge p0 p1
        {{2, 2}, true, 2},                       // on the edge p1 p2
        {{0, 2}, true, 4},                       // on the edge p2 p0
        {{0, 0}, true, 5},                       // on the vertex p0
        {{3, 3}, false, 0},                      // beyond p1 p2, on no edge line
        {{-1, 2}, false, 0}, {{6, 0}, false, 1}, // on the line of p0 p1, beyond p1: fails at the second edge
    };
    for (const Case& c : cases) {
        int flags = -1;
        EXPECT_EQ(ZtPointInTriangle(t, c.q, flags), c.inside) << c.q.x << ' ' << c.q.y;
        EXPECT_EQ(flags, c.flags) << c.q.x << ' ' << c.q.y;
    }
}

TEST(GeometryRoutines, RotationFromDirection) {
    CztMatrix33 r;
    ZtRotationFromDirection(r, {0, 1, 0});
    const CztMatrix33 identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(r.m[i], identity.m[i]);
    }
    ZtRotationFromDirection(r, {1, 0, 0});
    const CztMatrix33 expected{{0, 1, 0, 0, 0, 1, 1, 0, 0}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(r.m[i] + 0.0, expected.m[i]) << i;
    }
    std::mt19937 rng(3);
    std::normal_distribution<double> n;
    for (int i = 0; i < 20; ++i) {
        const V3 v = Unit({n(rng), n(rng), n(rng)});
        ZtRotationFromDirection(r, v);
        ExpectNear(V3{r.m[1], r.m[4], r.m[7]}, v, 1e-15);
        EXPECT_EQ(r.m[3], 0.0); // the first column is horizontal
        EXPECT_NEAR(ZtMatrix33Determinant(r), 1.0, 1e-12);
        CztMatrix33 rt, product;
        TransposeMatrix33(rt, r);
        r.Multiply(product, rt);
        for (int j = 0; j < 9; ++j) {
            EXPECT_NEAR(product.m[j], identity.m[j], 1e-12);
        }
    }
}

TEST(GeometryRoutines, PointFromObservations) {
    const V3 x{1, 2, 3};
    const std::vector<V3> origins = {{0, 0, 0}, {5, 0, 0}, {0, -4, 9}};
    std::vector<V3> directions;
    for (const V3& o : origins) {
        directions.push_back(2.5 * (x - o)); // directions need not be unit
    }
    V3 point{7, 7, 7};
    double value = 0;
    ASSERT_TRUE(ZtSolvePointFromObservations(origins, directions, point, &value));
    ExpectNear(point, x, 1e-12);
    EXPECT_EQ(value, -1.0);

    // Parallel rays leave the point undetermined; one ray is too few; a zero direction fixes nothing.
    point = {7, 7, 7};
    EXPECT_FALSE(ZtSolvePointFromObservations({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1}, {0, 0, 2}}, point));
    EXPECT_FALSE(ZtSolvePointFromObservations({{0, 0, 0}}, {{0, 0, 1}}, point));
    EXPECT_FALSE(ZtSolvePointFromObservations({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1}, {0, 0, 0}}, point));
    EXPECT_EQ(point, (V3{7, 7, 7}));
}

// The gradient of Σ |(I − d̂d̂ᵀ)(X − c)|² in the free coordinates vanishes at a constrained optimum.
V3 Gradient(const std::vector<V3>& origins, const std::vector<V3>& directions, const V3& x) {
    V3 g;
    for (std::size_t k = 0; k < origins.size(); ++k) {
        const V3 d = Unit(directions[k]);
        const V3 e = x - origins[k];
        g += e - V3::Dot(d, e) * d;
    }
    return g;
}

TEST(GeometryRoutines, ConstrainedPointSolvesOnlyTheFreeCoordinates) {
    double storage[4] = {9, 9, 9, 9};
    const mthVector out = mthVectMake(storage, 4);
    const V3 known{10, 20, 30};

    const bool all[3] = {true, true, true};
    ASSERT_TRUE(ZtSolveConstrainedPoint({}, {}, out, all, known));
    EXPECT_EQ((V3{storage[0], storage[1], storage[2]}), known);

    // Three skew rays; each set of known coordinates is held, the others minimise the distances.
    const std::vector<V3> origins = {{0, 0, 0}, {4, 0, 1}, {0, 5, -1}};
    const std::vector<V3> directions = {{1, 1, 1}, {-1, 0.5, 1}, {0.3, -1, 1}};
    const bool flagSets[][3] = {{false, false, true}, {true, false, false}, {false, true, false},
                                {true, true, false},  {false, true, true},  {false, false, false}};
    for (const auto& flags : flagSets) {
        double value = 0;
        ASSERT_TRUE(ZtSolveConstrainedPoint(origins, directions, out, flags, known, &value));
        EXPECT_EQ(value, -1.0);
        const V3 solution{storage[0], storage[1], storage[2]};
        const V3 g = Gradient(origins, directions, solution);
        for (int i = 0; i < 3; ++i) {
            if (flags[i]) {
                EXPECT_EQ(solution[i], known[i]);
            } else {
                EXPECT_NEAR(g[i], 0.0, 1e-9) << i;
            }
        }
    }

    // Rays that meet at a point whose known coordinate agrees give that point.
    const V3 x{1, 2, 3};
    const bool zKnown[3] = {false, false, true};
    ASSERT_TRUE(
        ZtSolveConstrainedPoint({{0, 0, 0}, {4, 0, 0}}, {x, x - V3{4, 0, 0}}, out, zKnown, {0, 0, 3}));
    ExpectNear({storage[0], storage[1], storage[2]}, x, 1e-12);

    // Rays along the only free axis cannot fix it.
    const bool xyKnown[3] = {true, true, false};
    EXPECT_FALSE(
        ZtSolveConstrainedPoint({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1}, {0, 0, -1}}, out, xyKnown, known));
    // Too few rays, and an output without room for the point.
    EXPECT_FALSE(ZtSolveConstrainedPoint({{0, 0, 0}}, {{0, 0, 1}}, out, zKnown, known));
    EXPECT_FALSE(ZtSolveConstrainedPoint(origins, directions, mthVectMake(storage, 2), zKnown, known));
}

} // namespace

TEST(GeometryRoutines, ClosestPointsOfLines) {
    using V = CztVect3<double>;
    auto near = [](const V& a, const V& b) {
        return V::Length(a - b) < 1e-12;
    };
    // Skew lines: a along x at z = 0, b along y at (2, ., 3): a's closest point is (2, 0, 0).
    const CztLine3D a = MakeRay({-1, 0, 0}, {2, 0, 0});
    const CztLine3D b = MakeRay({2, 5, 3}, {0, -1, 0});
    EXPECT_TRUE(near(ClosestPointOfLines(a, b), V{2, 0, 0}));
    EXPECT_TRUE(near(ClosestPointOfLines(b, a), V{2, 0, 3}));
    // Crossing lines meet at their crossing; parallel ones give a's origin.
    EXPECT_TRUE(
        near(ClosestPointOfLines(MakeRay({0, 0, 0}, {1, 1, 0}), MakeRay({4, 0, 0}, {0, 1, 0})), V{4, 4, 0}));
    EXPECT_TRUE(near(ClosestPointOfLines(a, MakeRay({0, 1, 1}, {-3, 0, 0})), a.origin));

    const CztLine3D unit = MakeRay({1, 1, 1}, {0, 0, 1});
    EXPECT_TRUE(near(ClosestPointOnLine(unit, {4, -2, 7}), V{1, 1, 7}));
    EXPECT_TRUE(near(ClosestPointOnLine(unit, {1, 1, -3}), V{1, 1, -3}));
}
