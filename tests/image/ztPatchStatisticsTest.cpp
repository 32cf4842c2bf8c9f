/*
 * Checks patch normalisation and the distance built on it with small patches whose results can be
 * worked out by hand. Normalised and Distance wrap the iterator calls, and the tests feed the
 * output of the first into the second. A normalised patch has sum 0 and squared length 1, or is
 * all zeros if its input is flat.
 */
#include "image/ztPatchStatistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<double> Normalised(const std::vector<double>& patch) {
    std::vector<double> out(patch.size());
    NormalizePatchForCorrelation(patch.begin(), patch.end(), out.begin());
    return out;
}

double Distance(const std::vector<double>& a, const std::vector<double>& b) {
    double d = -1.0;
    PatchCorrelationDistance(a.begin(), a.end(), b.begin(), d);
    return d;
}

TEST(ZtPatchStatistics, TwoValuePatch) {
    const std::vector<double> patch{0, 255};
    float mean = 0, variance = 0;
    ZtMeanVariance(patch.begin(), patch.end(), mean, variance);
    EXPECT_EQ(mean, 127.5f);
    EXPECT_EQ(variance, 16256.25f);
    const std::vector<double> a = Normalised(patch);
    // The mean leaves -127.5 and 127.5; their squares sum to 32512.5, whose root is 180.31, and
    // 127.5 / 180.31 = 0.7071.
    EXPECT_NEAR(a[0], -0.70710679, 1e-7);
    EXPECT_NEAR(a[1], 0.70710679, 1e-7);
    EXPECT_NEAR(Distance(a, a), 0.0, 1e-7);
    // Swapping the two values negates the normalised patch: the correlation is -1 and the distance
    // 1 - (-1) = 2.
    EXPECT_NEAR(Distance(a, Normalised({255, 0})), 2.0, 1e-7);
}

TEST(ZtPatchStatistics, FlatPatchesScoreOne) {
    const std::vector<double> flat = Normalised({7, 7, 7, 7});
    EXPECT_EQ(flat, (std::vector<double>{0, 0, 0, 0}));
    // Zeros correlate 0 with every patch, hence exactly 1.
    EXPECT_EQ(Distance(flat, Normalised({1, 9, 3, 4})), 1.0);
    EXPECT_EQ(Normalised({42}), std::vector<double>{0});
}

TEST(ZtPatchStatistics, GainAndOffsetDoNotMatter) {
    const std::vector<double> patch{12, 80, 33, 250, 7, 99, 140, 61, 18};
    std::vector<double> brighter;
    for (double v : patch) {
        brighter.push_back(2 * v + 5);
    }
    const std::vector<double> a = Normalised(patch);
    EXPECT_NEAR(Distance(a, Normalised(brighter)), 0.0, 2e-7);
    double squares = 0.0, sum = 0.0;
    for (double v : a) {
        squares += v * v;
        sum += v;
    }
    EXPECT_NEAR(squares, 1.0, 1e-6);
    EXPECT_NEAR(sum, 0.0, 1e-6);
}

TEST(ZtPatchStatistics, DistanceReadsOnlyTheFirstPatchsCount) {
    const std::vector<double> a = Normalised({1, 2, 3});
    std::vector<double> b = a;
    b.push_back(1000.0);
    EXPECT_NEAR(Distance(a, b), 0.0, 1e-6);
}

} // namespace
