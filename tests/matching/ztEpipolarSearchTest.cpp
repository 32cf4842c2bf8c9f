/*
 * Checks the marker search between two rendered views of a ground and wall scene, from gray
 * sampling and candidate choice up to the triangulated point. Known world points are projected
 * into both cameras; the projection in the first view is the input and the one in the second is
 * the expected answer. Noisy markers shared by both views give the matcher its local geometry.
 * Outputs are preset to values no correct result would have, which shows whether a call wrote
 * them.
 */
#include "matching/ztMarkerMatcher.h"
#include "tests/support/scene/ztSceneRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using ztscene::V2;
using ztscene::V3;

// Members are initialised in declaration order, so the scene and cameras must stay above the
// images rendered from them. Key 1 in the marker table means camera a and key 2 means camera b.
struct TwoViews {
    ztscene::Scene scene = ztscene::GroundAndWall();
    CztCamParam a = ztscene::LookAt({-0.8, 0, 1.5}, {0, 4, 1.2}, 113, 600, 640, 480);
    CztCamParam b = ztscene::LookAt({0.8, 0, 1.5}, {0, 4, 1.2}, 113, 600, 640, 480);
    std::unique_ptr<CztGrayImage> imageA = scene.RenderGray(a, 640, 480, 2.0, 1);
    std::unique_ptr<CztGrayImage> imageB = scene.RenderGray(b, 640, 480, 2.0, 2);
    CztMarkerTable markers;
    CztPointTable points;

    TwoViews() {
        // Most markers on the wall, where the searched points lie: the local homography follows them.
        const V3 located[] = {{-0.6, 4, 0.5}, {0.5, 4, 1.8},  {-0.2, 4, 2.0}, {0.7, 4, 0.4},
                              {-0.9, 4, 1.6}, {0.9, 4, 1.1},  {0.1, 4, 0.7},  {-0.3, 4, 1.2},
                              {0.0, 3, 0},    {-0.5, 2.5, 0}, {0.6, 2.8, 0}};
        std::mt19937 random(5);
        std::normal_distribution<double> noise(0.0, 0.3);
        int serial = 1;
        for (const V3& p : located) {
            V2 pa;
            V2 pb;
            EXPECT_TRUE(a.ProjectPoint(p, pa));
            EXPECT_TRUE(b.ProjectPoint(p, pb));
            // The same serial in both photos and in points is what ties two pixels to one world
            // point. The fixed seed repeats the noise on each run.
            markers[1][serial] = {pa.x + noise(random), pa.y + noise(random)};
            markers[2][serial] = {pb.x + noise(random), pb.y + noise(random)};
            points[serial] = p;
            ++serial;
        }
    }

    // X is the estimated world position of the source pixel and may be slightly off. A given
    // sourceImage replaces only the pixels of view a; its camera and markers stay the same.
    bool Search(const V3& X, const V2& source, const double covariance[4], double found[2],
                const CztImage* sourceImage = nullptr) const {
        return CztMarkerMatcher().SearchAlongEpipolar(source.x, source.y, 1, 2,
                                                      sourceImage ? *sourceImage : *imageA, *imageB, a, b,
                                                      markers, points, covariance, X, found);
    }
};

TEST(EpipolarSearch, FindsAWallPointFromAnUncertainDepth) {
    TwoViews views;
    const double isotropic[4] = {100, 0, 0, 100};
    for (const V3 truth : {V3{0.3, 4, 1.0}, V3{-0.4, 4, 1.4}, V3{0.6, 4, 1.5}}) {
        V2 source;
        V2 expected;
        ASSERT_TRUE(views.a.ProjectPoint(truth, source));
        ASSERT_TRUE(views.b.ProjectPoint(truth, expected));
        // The point 1 cm too far along the source ray.
        const V3 ray = truth - views.a.position;
        const double n = std::sqrt(ztscene::Dot(ray, ray));
        // Moving along the ray leaves the pixel in view a unchanged, while the projection in view
        // b slides along the epipolar line, so only the depth is wrong.
        const V3 X{truth.x + 0.01 * ray.x / n, truth.y + 0.01 * ray.y / n, truth.z + 0.01 * ray.z / n};
        double found[2] = {-1, -1};
        EXPECT_TRUE(views.Search(X, source, isotropic, found));
        EXPECT_NEAR(found[0], expected.x, 1.0) << truth.x << "," << truth.y;
        EXPECT_NEAR(found[1], expected.y, 1.0) << truth.x << "," << truth.y;
    }
}

TEST(EpipolarSearch, FailuresGiveFalse) {
    TwoViews views;
    const V3 truth{0.3, 4, 1.0};
    V2 source;
    ASSERT_TRUE(views.a.ProjectPoint(truth, source));
    const double isotropic[4] = {100, 0, 0, 100};
    double found[2] = {-1, -1};

    // No shared marker, although X projects well inside the target.
    TwoViews unshared;
    // Serial 99 is neither in photo 1, whose serials run from 1 to 11, nor in points. The erase
    // below then covers a photo with no entry in the table at all.
    unshared.markers[2] = {{99, {10, 10}}};
    EXPECT_FALSE(unshared.Search(truth, source, isotropic, found));
    unshared.markers.erase(2);
    EXPECT_FALSE(unshared.Search(truth, source, isotropic, found));

    // A point behind the target camera has no projection to search around.
    EXPECT_FALSE(views.Search({0, -5, 1.5}, source, isotropic, found));
    // Ordered comparisons with NaN are false, so a size limit alone need not stop such a
    // covariance.
    const double nan[4] = {NAN, 0, 0, NAN};
    EXPECT_FALSE(views.Search(truth, source, nan, found));

    // Eigenvalues 2500 and 0: a = 153 is clamped to 100, and the foci lie outside that radius.
    const double needle[4] = {2500, 0, 0, 0};
    // The capture spans just this call because the text is compared whole, and googletest allows
    // one stdout capture at a time.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(views.Search(truth, source, needle, found));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "clamp dMaxiDist to 100\n");

    // 3 pixels from the left edge of a small source whose warped template leaves it: the unwarped
    // refill starts 5 pixels outside.
    CztGrayImage small(20, 20);
    EXPECT_FALSE(views.Search(truth, {3, 10}, isotropic, found, &small));
}

TEST(EpipolarSearch, FlatTargetTiesGiveTheIntegerCentre) {
    TwoViews views;
    CztGrayImage flat(640, 480);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            flat.GetRow(y)[x].value = 90;
        }
    }
    const V3 truth{0.3, 4, 1.0};
    V2 source;
    ASSERT_TRUE(views.a.ProjectPoint(truth, source));
    const double isotropic[4] = {1, 0, 0, 1};
    // The fractional start shows that the search writes a position even when it returns false:
    // left untouched, 0.25 would differ from its truncation 0.
    double found[2] = {0.25, 0.25};
    EXPECT_FALSE(CztMarkerMatcher().SearchAlongEpipolar(source.x, source.y, 1, 2, *views.imageA, flat,
                                                        views.a, views.b, views.markers, views.points,
                                                        isotropic, truth, found));
    EXPECT_EQ(found[0], std::trunc(found[0]));
    EXPECT_EQ(found[1], std::trunc(found[1]));
}

// Valid coordinates run from 0 up to but not including the size: in a width of 4, x = 3.5 reads
// column 3 and x = 4.0 fails. The check must come before conversion to an integer, which would
// turn −0.01 into column 0. A failed call leaves the output at 7.
TEST(SampleImageGray, BoundsAndKinds) {
    CztGrayImage gray(4, 3);
    gray.GetRow(0)[3].value = 200;
    CztColorImage colour(4, 3);
    colour.GetRow(0)[0] = CztColor{255, 255, 255};
    struct Case {
        const CztImage* image;
        double x, y;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {&gray, 3.5, 0, true, 200}, {&gray, 4.0, 0, false, 7}, {&gray, -0.01, 0, false, 7},
        {&gray, NAN, 0, false, 7},  {&gray, 0, 3.0, false, 7}, {&colour, 0, 0, true, 255},
        {&colour, 1, 0, true, 0},
    };
    for (const Case& c : cases) {
        std::uint8_t v = 7;
        EXPECT_EQ(SampleImageGray(*c.image, c.x, c.y, v), c.ok) << c.x << "," << c.y;
        EXPECT_EQ(v, c.value) << c.x << "," << c.y;
    }
    CztImageT<CztRGBA> rgba(4, 3);
    std::uint8_t v = 7;
    // For an RGBA image the call returns true within bounds but leaves v as it was, so true alone
    // does not mean that a value was written.
    EXPECT_TRUE(SampleImageGray(rgba, 1, 1, v));
    EXPECT_EQ(v, 7);
}

} // namespace

namespace {

// Only the first head entries count, the squared distance must be below radius2, and the lowest
// score wins. From (10, 10) with head 3, the entry at (12, 10) has squared distance 4 and drops
// out, and the two scores of 0.2 tie. Head 5 also admits the score 0.01 at (10, 10), while 0.05 at
// (40, 40) is too far. Without a match, out keeps its −7.
TEST(MatchSuggestions, BestCandidateNear) {
    const CztPatchCandidateList list{
        {0.3, 12, 10}, {0.2, 11, 10}, {0.2, 10, 11}, {0.05, 40, 40}, {0.01, 10, 10}};
    struct Case {
        V2 point;
        int head;
        double radius2;
        bool found;
        int x, y;
    };
    const Case cases[] = {
        {{10, 10}, 3, 4.0, true, 11, 10},  // equal scores: the earlier entry
        {{10, 10}, 5, 4.0, true, 10, 10},  // the whole head
        {{14, 10}, 3, 4.0, false, -7, -7}, // exactly 2 pixels away is out
        {{13.9, 10}, 3, 4.0, true, 12, 10}, {{10, 10}, 0, 4.0, false, -7, -7},
    };
    for (const Case& c : cases) {
        CztPatchCandidate out{9, -7, -7};
        EXPECT_EQ(CztMarkerMatcher::BestCandidateNear(c.point, list, c.head, c.radius2, out), c.found);
        EXPECT_EQ(out.x, c.x);
        EXPECT_EQ(out.y, c.y);
    }
}

TEST(MatchSuggestions, ConfirmedCandidateAndTriangulatedPoint) {
    TwoViews views;
    // The views borrow the images through raw pointers; TwoViews keeps ownership and has to
    // outlive this map.
    const std::map<std::int32_t, CztShotView> shotViews{{1, {views.imageA.get(), views.a}},
                                                        {2, {views.imageB.get(), views.b}}};
    for (const V3 truth : {V3{0.3, 4, 1.0}, V3{-0.4, 4, 1.4}}) {
        V2 marker;
        V2 expected;
        ASSERT_TRUE(views.a.ProjectPoint(truth, marker));
        ASSERT_TRUE(views.b.ProjectPoint(truth, expected));
        // Rounding moves the marker by up to half a pixel on each axis, so the match in the other
        // photo is compared with a tolerance of 1.5 pixels.
        marker = {std::round(marker.x), std::round(marker.y)};
        CztObservationMap observations;
        V3 point;
        EXPECT_TRUE(CztMarkerMatcher().RankAndConfirmCandidates(1, marker, shotViews, observations,
                                                                views.markers, views.points, point));
        // The source photo gets no observation of its own, so photo 2 is the single entry.
        // Stopping here on a wrong count keeps at(2) from throwing on an empty map.
        ASSERT_EQ(observations.size(), 1u);
        EXPECT_NEAR(observations.at(2).x, expected.x, 1.5);
        EXPECT_NEAR(observations.at(2).y, expected.y, 1.5);
        // The wall lies at y = 4, so y is mostly depth, the coordinate that reacts most strongly
        // to a matching error.
        EXPECT_NEAR(point.y, truth.y, 0.05);

        // Without markers of the target photo there is no search and no suggestion.
        CztMarkerTable sourceOnly{{1, views.markers.at(1)}};
        CztObservationMap none;
        V3 untouched{7, 7, 7};
        EXPECT_FALSE(CztMarkerMatcher().RankAndConfirmCandidates(1, marker, shotViews, none, sourceOnly,
                                                                 views.points, untouched));
        EXPECT_TRUE(none.empty());
        EXPECT_EQ(untouched.x, 7.0);
    }
}

} // namespace
