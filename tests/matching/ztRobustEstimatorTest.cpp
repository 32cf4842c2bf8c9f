/*
 * Checks the robust fitting code bottom up: drawing sets of data keys, working out how many draws
 * are enough, scoring residuals, and keeping the best model. Residuals carry integer keys, and
 * each scorer turns them into a result with inlier keys, a score and a secondary value, where
 * lower is better. The estimator tests then run the chain from added data to a plane. Small
 * helpers build keys, results and residuals by position, so an expected inlier key is also an
 * index into the test's input list.
 */
#include "matching/ztRobustEstimator.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <set>
#include <vector>

namespace {

using V3 = CztVect3<double>;
using PlaneMSAC = CztRobustEstimator<CztModelPlane, CztGenericRANSAC<CztScoring_MSAC>>;

std::set<int> Keys(int n) {
    std::set<int> keys;
    for (int i = 0; i < n; ++i) {
        keys.insert(i);
    }
    return keys;
}

// Six keys hold only 20 different triples, so a request for 81 is cut to 20 through the count
// argument. Putting the samples in a set proves that none is repeated.
TEST(KeySamples, AllTriplesOfSixWhenMoreAreWanted) {
    std::vector<CztRobustSample> samples;
    int count = 81;
    ASSERT_TRUE(ZtDrawKeySamples(count, 3, Keys(6), samples, {}, true));
    EXPECT_EQ(count, 20);
    EXPECT_EQ(samples.size(), 20u);
    EXPECT_EQ(std::set<CztRobustSample>(samples.begin(), samples.end()).size(), 20u);

    // The estimator lowers its maximum the same way.
    PlaneMSAC estimator(81, false);
    for (int i = 0; i < 6; ++i) {
        estimator.AddData(i, V3{static_cast<double>(i), static_cast<double>(i * i % 5), 1.0 + i % 3}, false);
    }
    estimator.Run();
    EXPECT_EQ(estimator.MaxSamples(), 20);
}

TEST(KeySamples, MandatoryKeys) {
    struct Case {
        const char* name;
        std::set<int> mandatory;
        int wanted;
        int expectedCount;
    };
    // With one mandatory key, three places are left for 11 keys, which gives 165 choices, enough
    // for all 30 draws. With four, no place is left, so a single sample exists.
    const Case cases[] = {
        {"one mandatory key", {4}, 30, 30},           // 3-subsets of the other 11 keys
        {"four mandatory keys", {1, 3, 5, 7}, 30, 1}, // only the mandatory keys themselves
        {"all mandatory", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 30, 30},
    };
    std::vector<CztRobustSample> none;
    int noneCount = 30;
    ASSERT_TRUE(ZtDrawKeySamples(noneCount, 4, Keys(12), none, {}, true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CztRobustSample> samples;
        int count = c.wanted;
        ASSERT_TRUE(ZtDrawKeySamples(count, 4, Keys(12), samples, c.mandatory, true));
        EXPECT_EQ(count, c.expectedCount);
        ASSERT_EQ(static_cast<int>(samples.size()), c.expectedCount);
        for (const CztRobustSample& sample : samples) {
            EXPECT_EQ(sample.size(), 4u);
            // The argument 4 is the mandatory key of the first case, not the sample size, although
            // both are 4 here.
            if (c.mandatory.size() < 4) {
                EXPECT_TRUE(sample.count(4));
            } else if (c.mandatory.size() == 4) {
                EXPECT_EQ(sample, c.mandatory);
            }
        }
        // Twelve mandatory keys cannot fit in a sample of four, so the draw must behave as if none
        // were given. Comparing whole vectors also needs two calls with equal input to yield the
        // same samples in the same order.
        if (c.mandatory.size() == 12) {
            EXPECT_EQ(samples, none);
        }
    }
    std::vector<CztRobustSample> samples;
    int count = 10;
    EXPECT_FALSE(ZtDrawKeySamples(count, 4, Keys(3), samples, {0}, true)); // two keys for a draw of three
    EXPECT_EQ(count, 10);
    EXPECT_TRUE(samples.empty());
}

TEST(AdaptiveSampleCount, Examples) {
    // The results agree with ln(0.01) / ln(1 - εˢ) rounded up, where ε is the inlier share and s
    // the sample size. For 50 of 100 and s = 4, εˢ is 0.0625 and the quotient about 71.4, hence
    // 72.
    EXPECT_EQ(ZtAdaptiveSampleCount(50, 100, 4), 72);
    EXPECT_EQ(ZtAdaptiveSampleCount(80, 100, 3), 7);
    EXPECT_EQ(ZtAdaptiveSampleCount(50, 100, 2), 17);
    EXPECT_EQ(ZtAdaptiveSampleCount(100, 100, 4), 0);  // every datum an inlier
    EXPECT_EQ(ZtAdaptiveSampleCount(1, 100000, 7), 0); // εˢ lost against 1
    EXPECT_EQ(ZtAdaptiveSampleCount(1, 2000, 3), 0);   // beyond int
    EXPECT_EQ(ZtAdaptiveSampleCount(0, 0, 3), 0);
}

// The single inlier matters: a result without inliers would be passed over by UpdateBest, and the
// scores would not be compared.
CztRobustResult Result(double score, double secondary) {
    CztRobustResult r;
    r.score = score;
    r.secondary = secondary;
    r.inliers = {0};
    return r;
}

TEST(UpdateBest, TiesKeepTheFirstUnlessTheSecondaryIsLower) {
    PlaneMSAC estimator(10, false);
    const CztPlane3D models[3] = {CztPlane3D(CztVect4<double>{1, 0, 0, 0}),
                                  CztPlane3D(CztVect4<double>{0, 1, 0, 0}),
                                  CztPlane3D(CztVect4<double>{0, 0, 2, 0})};
    CztRobustResult empty;
    empty.score = 0.0; // no inliers: never kept, whatever the score
    const CztRobustResult results[3] = {Result(0.5, 1.0), empty, Result(0.5, 1.0)};
    EXPECT_TRUE(estimator.UpdateBest(results, models, 3));
    EXPECT_EQ(estimator.GetModel(0).a, 1.0);
    // The tie rule also holds against the best of an earlier call, so the return value tells
    // whether the kept model was replaced.
    EXPECT_FALSE(estimator.UpdateBest(results + 2, models + 2, 1));
    EXPECT_EQ(estimator.GetModel(0).a, 1.0);
    const CztRobustResult lower = Result(0.5, 0.9);
    EXPECT_TRUE(estimator.UpdateBest(&lower, models + 2, 1));
    EXPECT_EQ(estimator.GetModel(0).c, 2.0);
    EXPECT_EQ(estimator.GetModel(1).c, 1.0); // only index 0 is kept
    EXPECT_FALSE(estimator.UpdateBest(results, models, 0));
}

std::vector<CztRobustResidual> Residuals(const std::vector<double>& values) {
    std::vector<CztRobustResidual> out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        out.push_back({static_cast<int>(i), values[i]});
    }
    return out;
}

TEST(RansacScoring, StrictThresholdAndMinimumInliers) {
    CztScoring_RANSAC ransac;
    // Nine below 3.0 and one exactly at it: nine inliers, rejected by the minimum of ten.
    ransac.m_working.residuals = Residuals({0, 1, 2, 0.5, 1.5, 2.5, 0.1, 0.2, 0.3, 3.0});
    CztRobustResult r = ransac.Score();
    EXPECT_TRUE(r.inliers.empty());
    // Scoring uses up the working residuals even when it rejects them, so they must be filled
    // again before the next call.
    EXPECT_TRUE(ransac.m_working.residuals.empty());

    ransac.m_working.residuals = Residuals({0, 1, 2, 0.5, 1.5, 2.5, 0.1, 0.2, 0.3, 2.9, 7.0});
    r = ransac.Score();
    EXPECT_EQ(r.inliers.size(), 10u);
    EXPECT_FALSE(r.inliers.count(10));
    // The score is the reciprocal of the ten inliers, so more inliers give a lower score. The
    // residual 7.0 is no inlier but still appears in the returned residuals.
    EXPECT_DOUBLE_EQ(r.score, 0.1);
    EXPECT_DOUBLE_EQ(r.secondary, 11.0 / 10.0);
    EXPECT_FALSE(r.stop);
    EXPECT_EQ(r.residuals.size(), 11u);
}

TEST(MsacScoring, QuantileThresholdAndStop) {
    CztScoring_MSAC msac;
    const std::vector<double> values = {9, 1, 8, 2, 7, 3, 6, 4, 5, 0.5};
    const double q = CztScoring_MSAC::QuantileResidual(Residuals(values), 30.0);
    EXPECT_EQ(q, 3.0); // index 3 of ten: the fourth smallest

    msac.m_nMinInliers = 1;
    // The 7 is the ten residuals less the 3 passed to Score, and 3.0 is the quantile found above.
    // The threshold is about 14.9, so all ten values are inliers and the score is 45.5 / 10.
    const double threshold = (1.0 + 5.0 / 7.0) * 1.4826 * 3.0 * 1.96;
    CztRobustResult r = msac.Score(Residuals(values), 3);
    double cost = 0.0;
    std::size_t inliers = 0;
    for (double v : values) {
        cost += v <= threshold ? v : threshold;
        inliers += v <= threshold ? 1 : 0;
    }
    EXPECT_EQ(r.inliers.size(), inliers);
    EXPECT_DOUBLE_EQ(r.score, cost / 10.0);

    // A residual equal to the threshold is an inlier: the cap makes it exact.
    msac.m_dThresholdCap = 2.0;
    r = msac.Score(Residuals({2.0, 1.0, 2.5, 0.5, 1.5}), 3);
    EXPECT_EQ(r.inliers, (std::set<int>{0, 1, 3, 4}));
    // The third term is the outlier 2.5, which is charged the threshold 2.0 instead of its own
    // residual.
    EXPECT_DOUBLE_EQ(r.score, (2.0 + 1.0 + 2.0 + 0.5 + 1.5) / 5.0);
    EXPECT_DOUBLE_EQ(r.secondary, 5.0 / 4.0);

    // Values that are not numbers sort last and never count as inliers.
    EXPECT_EQ(CztScoring_MSAC::QuantileResidual(Residuals({NAN, 2.0, NAN, 1.0}), 30.0), 2.0);
}

TEST(MsacScoring, StopFlagAndMinimumInliers) {
    CztScoring_MSAC msac;
    // Ten equal residuals make every quantile the same, so the two calls bracket the stop limit:
    // 2.9 stops and 3.0 does not. With a limit of zero even a perfect fit does not stop, because
    // the comparison is strict.
    EXPECT_TRUE(msac.Score(Residuals(std::vector<double>(10, 2.9)), 3).stop);
    EXPECT_FALSE(msac.Score(Residuals(std::vector<double>(10, 3.0)), 3).stop);
    msac.m_dStopThreshold = 0.0;
    EXPECT_FALSE(msac.Score(Residuals(std::vector<double>(10, 0.0)), 3).stop);
    const CztRobustResult few = msac.Score(Residuals(std::vector<double>(9, 1.0)), 3);
    EXPECT_TRUE(few.inliers.empty());
    // The largest double makes a rejected result lose to any real score.
    EXPECT_EQ(few.score, DBL_MAX);
}

// Points of consecutive segments: (segment, residual) in key order.
struct PlaneSacCase {
    std::map<int, CztPointRobust> points;
    std::vector<CztRobustResidual> residuals;
    void Add(int segment, double residual, bool flag = false) {
        // The size is read before the insertion, so keys run from 0 without gaps and match the
        // positions in residuals.
        const int key = static_cast<int>(points.size());
        points[key] = CztPointRobust{0, 0, 0, segment, flag};
        residuals.push_back({key, residual});
    }
    // Ten points of a segment with inliers at the given positions.
    void Segment(int segment, int firstInlier, int lastInlier) {
        for (int p = 0; p < 10; ++p) {
            Add(segment, p >= firstInlier && p <= lastInlier ? 1.0 : 1e9);
        }
    }
};

TEST(PlaneSacScoring, SegmentSpanRule) {
    CztPlaneSAC sac;
    sac.m_candidateSegments = {0, 1};
    PlaneSacCase notGood;
    // The span is the last inlier position less the first: 6 - 2 = 4 fails, while 7 - 2 = 5 passes
    // below.
    notGood.Segment(0, 2, 6); // span 4 of 10
    notGood.Segment(1, 0, 9);
    CztRobustResult r = sac.ScoreResiduals(notGood.points.begin(), notGood.points.end(), notGood.residuals);
    EXPECT_TRUE(r.inliers.empty()); // only one good candidate segment

    PlaneSacCase good;
    good.Segment(0, 2, 7); // span 5
    good.Segment(1, 0, 9);
    r = sac.ScoreResiduals(good.points.begin(), good.points.end(), good.residuals);
    // A good segment j is reported among the inliers as -1 - j, which keeps it apart from the
    // point keys, which start at 0.
    EXPECT_TRUE(r.inliers.count(-1));
    EXPECT_TRUE(r.inliers.count(-2));
    EXPECT_DOUBLE_EQ(r.score, 0.5);

    PlaneSacCase twoInliers;
    twoInliers.Segment(0, 0, 1);
    twoInliers.Segment(1, 0, 9);
    r = sac.ScoreResiduals(twoInliers.points.begin(), twoInliers.points.end(), twoInliers.residuals);
    EXPECT_TRUE(r.inliers.empty());
}

TEST(PlaneSacScoring, LongestRunOfGoodSegments) {
    CztPlaneSAC sac;
    sac.m_candidateSegments = {0, 1, 2, 3, 4, 5};
    PlaneSacCase c;
    for (int j = 0; j < 6; ++j) {
        // Segment 2 has only two inliers and splits the good ones into runs of two and three. The
        // longer run sets the score to 1/3, yet the good segments of both runs are reported.
        if (j == 2) {
            c.Segment(j, 0, 1);
        } else {
            c.Segment(j, 0, 9);
        }
    }
    const CztRobustResult r = sac.ScoreResiduals(c.points.begin(), c.points.end(), c.residuals);
    EXPECT_DOUBLE_EQ(r.score, 1.0 / 3.0);
    for (int j : {0, 1, 3, 4, 5}) {
        EXPECT_TRUE(r.inliers.count(-1 - j)) << j;
    }
    EXPECT_FALSE(r.inliers.count(-3));
    EXPECT_FALSE(r.stop);
    EXPECT_TRUE(r.residuals.empty());
    // Inlier points keep their keys; the cost counts the threshold for every other point.
    EXPECT_TRUE(r.inliers.count(0));
    EXPECT_FALSE(r.inliers.count(22));
    // The two inliers of the failed segment 2 still cost their own residual, and its other eight
    // points cost the threshold 6.0: 52 + 48 = 100 over 60 points.
    const double cost = (5 * 10 + 2) * 1.0 + 8 * 6.0;
    EXPECT_DOUBLE_EQ(r.secondary, cost / 60.0);
}

TEST(Estimator, FewerDataThanASampleFails) {
    PlaneMSAC estimator(20, false);
    estimator.AddData(0, V3{0, 0, 0}, true);
    estimator.AddData(1, V3{1, 0, 0}, false);
    EXPECT_EQ(estimator.Run(), 0);
    // After a failed run the model is still the default plane z = 0, and GetInliers empties the
    // caller's set instead of leaving the 7 in it.
    const CztPlane3D model = estimator.GetModel(0);
    EXPECT_EQ(model.c, 1.0);
    EXPECT_EQ(model.d, 0.0);
    std::set<int> inliers = {7};
    estimator.GetInliers(inliers, 0);
    EXPECT_TRUE(inliers.empty());
}

TEST(Estimator, SuppliedSamplesAreTriedInOrder) {
    PlaneMSAC estimator(20, false);
    estimator.Scoring().m_nMinInliers = 3;
    for (int i = 0; i < 12; ++i) {
        estimator.AddData(i, V3{static_cast<double>(i % 4), static_cast<double>(i / 4), 0.0}, false);
    }
    estimator.SetGenerateSamples(false);
    EXPECT_EQ(estimator.Run(), 0); // no samples supplied
    // Points 0, 1 and 5 are (0,0), (1,0) and (1,1) on the grid, not on one line, so they define
    // the plane z = 0. The data added before the failed run are still there, and the maximum falls
    // from 20 to the one supplied sample.
    estimator.SetSamples({{0, 1, 5}});
    EXPECT_EQ(estimator.Run(), 1);
    EXPECT_EQ(estimator.MaxSamples(), 1);
    const CztPlane3D plane = estimator.GetModel(0);
    EXPECT_EQ(plane.a, 0.0);
    EXPECT_EQ(plane.b, 0.0);
}

} // namespace
