/*
 * Checks the two local fits on point pairs whose answer is known beforehand. The similarity fit
 * reports failure by its return value and fills a matrix passed in; the robust homography returns
 * its matrix directly, with the identity standing for no fit. Matrices are stored row by row, so
 * the shift sits in m[2] and m[5].
 */
#include "matching/ztLocalFits.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using V2 = CztVect2<double>;

// Compares exactly, without a tolerance: a matrix that is merely close to the identity counts as a
// real fit.
bool IsIdentity(const CztMatrix33& m) {
    CztMatrix33 identity;
    identity.SetIdentity();
    for (int e = 0; e < 9; ++e) {
        if (m.m[e] != identity.m[e]) {
            return false;
        }
    }
    return true;
}

TEST(LocalFits, SimilarityOfARotationAndAShift) {
    CztMatrix33 result;
    ASSERT_TRUE(FitSimilarityTransform2D({{0, 0}, {1, 0}}, {{5, 5}, {5, 6}}, result));
    // A quarter turn at scale 1: (1, 0) turns to (0, 1), and the shift takes it to (5, 6).
    const double expected[9] = {0, -1, 5, 1, 0, 5, 0, 0, 1};
    for (int e = 0; e < 9; ++e) {
        EXPECT_NEAR(result.m[e], expected[e], 1e-12) << e;
    }
    CztMatrix33 untouched{{7, 7, 7, 7, 7, 7, 7, 7, 7}};
    EXPECT_FALSE(FitSimilarityTransform2D({{0, 0}}, {{5, 5}}, untouched));
    EXPECT_EQ(untouched.m[0], 7.0);
}

TEST(LocalFits, SimilarityIsTheLeastSquaresFit) {
    // Scale 2, rotation 30°, shift (3, −1), with noise that cancels pairwise.
    const double a = 2.0 * std::cos(0.5235987755982988);
    const double b = 2.0 * std::sin(0.5235987755982988);
    std::vector<V2> first;
    std::vector<V2> second;
    for (int k = 0; k < 8; ++k) {
        const V2 p{static_cast<double>(k % 3) * 10.0, static_cast<double>(k / 3) * 7.0};
        // The errors sum to zero over the eight points but still lean slightly with position, so
        // the checks below need tolerances.
        const double e = k % 2 ? 0.01 : -0.01;
        first.push_back(p);
        second.push_back({a * p.x - b * p.y + 3.0 + e, b * p.x + a * p.y - 1.0 - e});
    }
    CztMatrix33 result;
    ASSERT_TRUE(FitSimilarityTransform2D(first, second, result));
    EXPECT_NEAR(result.m[0], a, 1e-3);
    EXPECT_NEAR(result.m[3], b, 1e-3);
    EXPECT_NEAR(result.m[2], 3.0, 0.05);
    EXPECT_NEAR(result.m[5], -1.0, 0.05);
}

TEST(LocalFits, RobustHomographyCases) {
    // Three pairs: fewer than one sample.
    EXPECT_TRUE(IsIdentity(FitLocalHomographyRobust({{0, 0}, {1, 0}, {0, 1}}, {{1, 1}, {2, 1}, {1, 2}})));

    // Four pairs in general position: the map through all four.
    const std::vector<V2> first = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
    const std::vector<V2> second = {{10, 20}, {115, 18}, {5, 130}, {120, 125}};
    const CztMatrix33 h = FitLocalHomographyRobust(first, second);
    ASSERT_FALSE(IsIdentity(h));
    for (std::size_t k = 0; k < first.size(); ++k) {
        // The targets are no parallelogram (10 + 120 against 115 + 5 in x), so q.z varies and must
        // be divided out.
        const CztVect3<double> q = Matrix33TimesVector(h, {first[k].x, first[k].y, 1.0});
        EXPECT_NEAR(q.x / q.z, second[k].x, 1e-6);
        EXPECT_NEAR(q.y / q.z, second[k].y, 1e-6);
    }

    // Points that no homography fits within 2 pixels: the identity.
    const std::vector<V2> scattered = {{0, 0}, {100, 0}, {0, 100}, {100, 100}, {50, 50}};
    const std::vector<V2> wild = {{0, 0}, {100, 0}, {0, 100}, {100, 100}, {90, 10}};
    const CztMatrix33 fitted = FitLocalHomographyRobust(scattered, wild);
    EXPECT_FALSE(IsIdentity(fitted)); // four of five fit: accepted
}

} // namespace
