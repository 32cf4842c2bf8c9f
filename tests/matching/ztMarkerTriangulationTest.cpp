/*
 * Checks marker triangulation against geometry that can be worked out by hand. A known point is
 * projected into ideal cameras, recovered from those pixels, and given a covariance that is then
 * projected into a third view. The remaining tests cover refused inputs, which must leave the
 * outputs as they were, and the two algebra helpers for eigenvectors and equation rows.
 */
#include "matching/ztMarkerTriangulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

// A pinhole camera at the position looking along +z.
CztCamParam Camera(V3 position) {
    CztCamParam c;
    c.calibrated = true;
    c.type = 113;
    c.focal = 800.0;
    c.cx = 320.0;
    c.cy = 240.0;
    c.width = 640.0;
    c.height = 480.0;
    c.position = position;
    return c;
}

TEST(MarkerTriangulation, ParallelAxesOneMetreApart) {
    const std::vector<CztCamParam> cameras = {Camera({0, 0, 0}), Camera({1, 0, 0})};
    const V3 truth{0.3, -0.2, 10.0};
    std::map<int, V2> points;
    std::set<int> indices;
    for (int k = 0; k < 2; ++k) {
        // The map key is the index into cameras. With focal length 800, baseline 1 and depth 10,
        // the two projections lie 800 · 1 / 10 = 80 pixels apart.
        ASSERT_TRUE(cameras[k].ProjectPoint(truth, points[k]));
        indices.insert(k);
    }
    V3 X;
    ASSERT_TRUE(TriangulateMarkerLinear(cameras, points, indices, X));
    EXPECT_NEAR(X.x, truth.x, 1e-9);
    EXPECT_NEAR(X.y, truth.y, 1e-9);
    EXPECT_NEAR(X.z, truth.z, 1e-8);

    CztMatrix33 covariance;
    // Here observations are matched to cameras by position in the vector, not by key.
    std::vector<V2> observed = {points[0], points[1]};
    ASSERT_TRUE(EstimatePointCovariance(cameras, observed, X, covariance));
    // Depth is the least known direction.
    EXPECT_GT(covariance.m[8], covariance.m[0]);
    EXPECT_GT(covariance.m[0], 0.0);
    double image[4];
    ProjectPointCovariance(Camera({0.5, 0, 0}), X, covariance, image);
    EXPECT_GT(image[0], image[3]); // elongated along the baseline, the epipolar direction
}

TEST(MarkerTriangulation, TooFewOrMismatchedObservations) {
    const std::vector<CztCamParam> one = {Camera({0, 0, 0})};
    V3 X{7, 7, 7};
    // One view gives two equations for three unknowns, so the depth stays open.
    EXPECT_FALSE(TriangulateMarkerLinear(one, {{0, {320, 240}}}, {0}, X));
    const std::vector<CztCamParam> two = {Camera({0, 0, 0}), Camera({1, 0, 0})};
    EXPECT_FALSE(
        TriangulateMarkerLinear(two, {{0, {320, 240}}, {1, {300, 240}}, {2, {310, 240}}}, {0, 1, 2}, X));
    EXPECT_EQ(X.x, 7.0);
    EXPECT_EQ(X.z, 7.0);
    CztMatrix33 covariance{{5, 5, 5, 5, 5, 5, 5, 5, 5}};
    EXPECT_FALSE(EstimatePointCovariance(two, {{320, 240}}, X, covariance));
    EXPECT_FALSE(EstimatePointCovariance(one, {{320, 240}}, X, covariance)); // singular normal matrix
    EXPECT_EQ(covariance.m[0], 5.0);
}

TEST(MarkerTriangulation, EigenSymmetric2x2) {
    struct Case {
        double m[4];
        double l1, l2;
        V2 e1, e2;
    };
    const double s = std::sqrt(0.5);
    // The larger eigenvalue comes first. An eigenvector may be negated and stay valid, but the
    // checks compare signs too, so these cases also fix the sign convention.
    const Case cases[] = {
        {{4, 0, 0, 1}, 4, 1, {1, 0}, {0, 1}},
        {{1, 0, 0, 4}, 4, 1, {0, 1}, {1, 0}},
        {{2, 1, 1, 2}, 3, 1, {s, s}, {-s, s}},
        {{3, 0, 0, 3}, 3, 3, {1, 0}, {0, 1}},
    };
    for (const Case& c : cases) {
        double l1 = 0;
        double l2 = 0;
        V2 e1;
        V2 e2;
        EigenSymmetric2x2(c.m, l1, l2, e1, e2);
        EXPECT_NEAR(l1, c.l1, 1e-12);
        EXPECT_NEAR(l2, c.l2, 1e-12);
        EXPECT_NEAR(e1.x, c.e1.x, 1e-12);
        EXPECT_NEAR(e1.y, c.e1.y, 1e-12);
        EXPECT_NEAR(e2.x, c.e2.x, 1e-12);
        EXPECT_NEAR(e2.y, c.e2.y, 1e-12);
    }
}

TEST(MarkerTriangulation, RowsAreTheCrossProduct) {
    CztMatrix34 P;
    for (int e = 0; e < 12; ++e) {
        // Rows of P become 1 to 4, 5 to 8 and 9 to 12, so each product below shows which entry was
        // used.
        P.m[e] = e + 1;
    }
    mthMatrix A = MTH_MAT_NIL;
    ASSERT_TRUE(BuildTriangulationRows({P}, {{0, {2, 3, 1}}}, {0}, A));
    ASSERT_EQ(mthMatRows(A), 2);
    // y·P2j − w·P1j and w·P0j − x·P2j.
    EXPECT_EQ(A.values[0], 3 * 9 - 5);
    // Index 4 starts the second row of four: with x = 2 and w = 1 this is 1 − 18 = −17.
    EXPECT_EQ(A.values[4], 1 - 2 * 9);
    // The caller owns the rows, and A has to be released before it is passed in again.
    mthMatFree(&A);
    EXPECT_FALSE(BuildTriangulationRows({P}, {}, {}, A));
}

} // namespace
