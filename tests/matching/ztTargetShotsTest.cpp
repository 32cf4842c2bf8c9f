#include "matching/ztMarkerMatcher.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using V3 = CztVect3<double>;

CztCamParam At(V3 position) {
    CztCamParam c;
    c.position = position;
    return c;
}

TEST(TargetShots, ParallaxIsTheMedianAngleAndDecidedPairsAreCached) {
    PairParallaxCache().clear();
    CztMarkerTable markers;
    CztPointTable points;
    // Two shared points 10 m ahead of two cameras at one position.
    points[1] = {0, 10, 0};
    points[2] = {0, 10, 0};
    markers[1] = {{1, {0, 0}}, {2, {0, 0}}};
    markers[2] = {{1, {0, 0}}, {2, {0, 0}}};
    const CztCamParam a = At({0, 0, 0});
    const CztCamParam same = At({0, 0, 0});
    EXPECT_TRUE(CztMarkerMatcher::HasLowParallax(1, 2, a, same, markers, points));
    // Swapped serials read the cached verdict, whatever the cameras.
    EXPECT_TRUE(CztMarkerMatcher::HasLowParallax(2, 1, a, At({5, 0, 0}), markers, points));
    ASSERT_EQ(PairParallaxCache().size(), 1u);
    EXPECT_TRUE(PairParallaxCache().at({2, 1}));

    // Cameras 3° apart as seen from the points: enough parallax, also cached.
    const double d2 = 10 * std::tan(3.0 * M_PI / 180);
    CztMarkerTable pair{{3, markers[1]}, {4, markers[1]}};
    const CztCamParam c3 = At({0, 0, 0});
    CztPointTable ahead{{1, {0, 10, 0}}, {2, {0, 10, 0}}};
    EXPECT_FALSE(CztMarkerMatcher::HasLowParallax(3, 4, c3, At({d2, 0, 0}), pair, ahead));
    EXPECT_FALSE(PairParallaxCache().at({4, 3}));

    // No shared located point: not cached, decided again once there is one.
    CztMarkerTable unshared{{5, {{7, {0, 0}}}}, {6, {{7, {0, 0}}}}};
    EXPECT_FALSE(CztMarkerMatcher::HasLowParallax(5, 6, c3, c3, unshared, points));
    EXPECT_FALSE(PairParallaxCache().contains({6, 5}));
    points[7] = {0, 10, 0};
    EXPECT_TRUE(CztMarkerMatcher::HasLowParallax(5, 6, c3, c3, unshared, points));
}

TEST(TargetShots, MedianOfTwoAnglesIsTheLarger) {
    PairParallaxCache().clear();
    // Rays from the origin and from (1, 0, 0): the angle at a point depends on where it lies.
    const auto angleTo = [](const V3& p) {
        V3 u = p;
        V3 v = p - V3{1, 0, 0};
        CztVect3<double>::Normalize(u);
        CztVect3<double>::Normalize(v);
        return std::acos(u.x * v.x + u.y * v.y + u.z * v.z) * 180 / M_PI;
    };
    // A point far away (small angle) and one near (large angle).
    const V3 far{0.5, 200, 0};
    const V3 near{0.5, 1.0 / (2 * std::tan(1.5 * M_PI / 180)), 0};
    ASSERT_LT(angleTo(far), 0.5);
    ASSERT_NEAR(angleTo(near), 3.0, 1e-9);
    CztMarkerTable markers{{1, {{1, {0, 0}}, {2, {0, 0}}}}, {2, {{1, {0, 0}}, {2, {0, 0}}}}};
    CztPointTable points{{1, far}, {2, near}};
    EXPECT_FALSE(CztMarkerMatcher::HasLowParallax(1, 2, At({0, 0, 0}), At({1, 0, 0}), markers, points));
    // With a third far point the median is small.
    PairParallaxCache().clear();
    markers[1][3] = markers[2][3] = {0, 0};
    points[3] = far;
    EXPECT_TRUE(CztMarkerMatcher::HasLowParallax(1, 2, At({0, 0, 0}), At({1, 0, 0}), markers, points));
}

TEST(TargetShots, PhotosOfAnotherSizeAreSeenThroughTiles) {
    CztGrayImage twice(128, 96);
    CztGrayImage exact(64, 48);
    CztImageT<CztGrayT<std::uint16_t>> deep(128, 96);
    CztCamParam record;
    record.width = 64;
    record.height = 48;
    std::map<std::int32_t, CztShotView> views{
        {1, {&twice, record}}, {2, {&exact, record}}, {3, {&deep, record}}};
    std::vector<std::int32_t> tiled;
    CztMarkerMatcher::AttachCalibratedSizeTiles(views, tiled);
    ASSERT_EQ(tiled, std::vector<std::int32_t>{1});
    auto* tile = dynamic_cast<CztGrayTile*>(views[1].image);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->GetWidth(), 64);
    EXPECT_EQ(tile->GetHeight(), 48);
    EXPECT_EQ(tile->GetScaleX(), 2.0);
    EXPECT_EQ(tile->GetScaleY(), 2.0);
    EXPECT_EQ(views[2].image, &exact);
    EXPECT_EQ(views[3].image, &deep);
    CztMarkerMatcher().ReleaseShotViews(views, tiled);
    EXPECT_TRUE(tiled.empty());
    EXPECT_TRUE(views.empty());
}

} // namespace
