/*
 * Checks the point alignment routines against answers known in advance: a set of vectors is
 * turned, or scaled and shifted, by a chosen transform, and the routine must recover that
 * transform to 1e-12. Inputs that determine no answer must make it return false instead.
 */
#include "calibration/engine/ztPointAlignment.h"
#include "numerics/ztQuaternion.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using V3 = CztVect3<double>;

// A fixed seed gives the same points on each run. Braced lists are evaluated left to right, so the
// three draws always land in x, y, z order.
ZtPointDeque RandomPoints(int n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> box(-2.0, 2.0);
    ZtPointDeque points;
    for (int i = 0; i < n; ++i) {
        points.push_back({box(random), box(random), box(random)});
    }
    return points;
}

TEST(ZtRotationFromVectorPairs, TurnsEachFirstVectorIntoItsPartner) {
    const CztMatrix33 truth = ZtRotationMatrixFromAxisAngle({0.3, -1.0, 0.5}, 0.7);
    const ZtPointDeque a = RandomPoints(5, 3);
    ZtPointDeque b;
    ZtPointDeque longer;
    for (const V3& v : a) {
        b.push_back(Matrix33TimesVector(truth, v));
        // Three times the turned vector keeps its direction, so ZtRotationFromRayPairs must still
        // find the same rotation.
        longer.push_back(3.0 * b.back());
    }
    CztMatrix33 R;
    ASSERT_TRUE(ZtRotationFromVectorPairs(a, b, R));
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(R.m[k], truth.m[k], 1e-12);
    }
    // Rays count by their direction only.
    ASSERT_TRUE(ZtRotationFromRayPairs(a, longer, R));
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(R.m[k], truth.m[k], 1e-12);
    }
}

TEST(ZtRotationFromVectorPairs, FailsOnCollinearOrTooFewVectors) {
    // The second and third vectors are -2 and 0.5 times the first, so a turn about that line would
    // stay undetermined.
    const ZtPointDeque line{{1, 2, 3}, {-2, -4, -6}, {0.5, 1, 1.5}};
    const ZtPointDeque other{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    CztMatrix33 R;
    EXPECT_FALSE(ZtRotationFromVectorPairs(line, other, R));
    EXPECT_FALSE(ZtRotationFromVectorPairs({{1, 0, 0}}, {{0, 1, 0}}, R));
    EXPECT_FALSE(ZtRotationFromVectorPairs({}, {}, R));
}

TEST(ZtSimilarityFromPointPairs, ScaledAndShiftedSet) {
    const ZtPointDeque p = RandomPoints(6, 5);
    ZtPointDeque q;
    const V3 shift{1.5, -2.0, 0.25};
    for (const V3& v : p) {
        q.push_back(2.0 * v + shift);
    }
    double T[16];
    ASSERT_TRUE(ZtSimilarityFromPointPairs(p, q, T));
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(T[4 * r + c], r == c ? 2.0 : 0.0, 1e-12);
        }
        // T is a row-major 4 x 4 matrix: the shift sits at indices 3, 7 and 11, and the bottom row
        // at 12 to 15.
        EXPECT_NEAR(T[4 * r + 3], shift[r], 1e-12);
        EXPECT_EQ(T[12 + r], 0.0);
    }
    EXPECT_EQ(T[15], 1.0);
    EXPECT_FALSE(ZtSimilarityFromPointPairs({}, q, T));

    V3 centroid;
    int count = 0;
    ASSERT_TRUE(ZtCentroid({{1, 2, 3}, {3, 2, 1}}, centroid, count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(centroid, (V3{2, 2, 2}));
    EXPECT_FALSE(ZtCentroid({}, centroid, count));
}

} // namespace
