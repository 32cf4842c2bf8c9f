#include "matching/ztMarkerMatcher.h"
#include "tests/support/scene/ztSceneProject.h"
#include "tests/support/scene/ztSixPhotos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

namespace {

using ztscene::PinCount;
using ztscene::V2;
using ztscene::V3;

// Small photos of the wall: 1 the source; 5 from the same centre as 1; 6 not calibrated; 7
// without an image; 2 loaded at twice its calibrated size. Photo k marks the first count[k] of
// ten located points, so that the partners of 1 come in the order 6, 5, 2, 7, 4, 3.
struct TenPoints : ztscene::Project {
    TenPoints() {
        PairParallaxCache().clear();
        const std::map<int, V3> centres{{1, {-0.6, 0, 1.4}},   {2, {0.6, 0, 1.5}},  {3, {0, -0.4, 1.2}},
                                        {4, {-0.2, 0.5, 1.8}}, {5, {-0.6, 0, 1.4}}, {6, {0.3, 0.2, 1.3}},
                                        {7, {0.9, 0.1, 1.4}}};
        const std::map<int, int> count{{1, 10}, {2, 8}, {3, 6}, {4, 6}, {5, 9}, {6, 10}, {7, 7}};
        for (const auto& [serial, centre] : centres) {
            CztCamParam camera = ztscene::LookAt(centre, {serial == 5 ? 0.4 : 0.0, 4, 1.1}, 113, 80, 96, 72);
            camera.calibrated = serial != 6;
            const int scale = serial == 2 ? 2 : 1;
            AddPhoto(serial, camera, 96 * scale, 72 * scale, false, serial != 7, 2.0);
        }
        for (int l = 1; l <= 10; ++l) {
            const V3 X{-0.8 + 0.17 * l, 4, 0.6 + 0.09 * l};
            points[l] = X;
            auto* locator = new CztLocator;
            locator->m_nKind = 1;
            locator->m_bHasPosition = true;
            locator->m_dPosition[0] = X.x;
            locator->m_dPosition[1] = X.y;
            locator->m_dPosition[2] = X.z;
            EXPECT_TRUE(database.AddLocatorWithId(locator, ZtMakeElementId(kKindLocator, l), false));
            for (const auto& [serial, n] : count) {
                V2 p;
                if (l <= n && photos[serial].camera.ProjectPoint(X, p)) {
                    AddMarker(serial, l, p);
                }
            }
        }
        UpdateCaches();
    }

    std::set<std::int32_t> Select(std::int32_t source, int maximum, std::string* printed = nullptr) {
        CztMarkerTable table;
        CztPointTable located;
        CztMarkerMatcher matcher;
        matcher.SetSource(&database).CollectLocatorMarkers(table, located);
        std::map<std::int32_t, CztShotView> views;
        testing::internal::CaptureStdout();
        matcher.SelectTargetShots(source, views, table, located, maximum);
        const std::string out = testing::internal::GetCapturedStdout();
        if (printed) {
            *printed = out;
        }
        std::set<std::int32_t> serials;
        for (const auto& [serial, view] : views) {
            serials.insert(serial);
            // Pinned once more than by the image source, until released.
            EXPECT_EQ(PinCount(view.image), 2) << serial;
            EXPECT_EQ(view.camera.position.x, photos[serial].camera.position.x);
        }
        std::vector<std::int32_t> tiled;
        CztMarkerMatcher::AttachCalibratedSizeTiles(views, tiled);
        EXPECT_EQ(tiled, serials.contains(2) ? std::vector<std::int32_t>{2} : std::vector<std::int32_t>{});
        matcher.ReleaseShotViews(views, tiled);
        for (const auto& [serial, photo] : photos) {
            if (photo.image) {
                EXPECT_EQ(PinCount(photo.image), 1) << serial;
            }
        }
        return serials;
    }
};

TEST(MarkerScene, TargetPhotosFromTheDatabase) {
    TenPoints project;
    std::string printed;
    EXPECT_EQ(project.Select(1, 3, &printed), (std::set<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(printed, "parralax detected 1 5\n");
    EXPECT_TRUE(PairParallaxCache().at({5, 1}));
    // The cached verdict skips the partner again, with the line.
    EXPECT_EQ(project.Select(1, 2, &printed), (std::set<std::int32_t>{1, 2, 4}));
    EXPECT_EQ(printed, "parralax detected 1 5\n");
    EXPECT_EQ(project.Select(1, 0), (std::set<std::int32_t>{1, 2, 3, 4}));
    // A source without an image is not entered, its partners are; an uncalibrated one gives none.
    EXPECT_EQ(project.Select(7, 0), (std::set<std::int32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(project.Select(6, 0).empty());
    EXPECT_TRUE(project.Select(99, 0).empty());
}

void* NoPixels(std::size_t, bool) { return nullptr; }

TEST(MarkerScene, SuggestionsReleaseTheirPinsAndTilesAlsoWhenATemplateCannotBeAllocated) {
    TenPoints project;
    V2 marker;
    ASSERT_TRUE(project.photos[1].camera.ProjectPoint({-0.1, 4, 1.0}, marker));
    for (const bool failing : {false, true}) {
        CztObservationMap observations;
        V3 point;
        const CztMarkerMatcher matcher = CztMarkerMatcher().SetSource(&project.database);
        testing::internal::CaptureStdout();
        if (failing) {
            const ZtPixelHeapAllocate previous = ZtSetPixelHeapAllocate(&NoPixels);
            EXPECT_THROW(matcher.SuggestMatches(1, marker, observations, point), CztImage::EException);
            ZtSetPixelHeapAllocate(previous);
        } else {
            matcher.SuggestMatches(1, marker, observations, point);
        }
        testing::internal::GetCapturedStdout();
        // Every pin given back, the tile of photo 2 deleted (the leak check would see it).
        for (const auto& [serial, photo] : project.photos) {
            if (photo.image) {
                EXPECT_EQ(PinCount(photo.image), 1) << serial << (failing ? " failing" : "");
            }
        }
    }
}

} // namespace

namespace {

using ztscene::SixPhotos;

TEST(MarkerScene, SuggestionsAndNewMarkersFindUnmarkedPointsInEveryPhoto) {
    SixPhotos project;
    const V3 clicked[] = {{0.25, 4, 1.05}, {-0.35, 4, 1.3}, {0.1, 4, 0.75}};
    for (const V3& truth : clicked) {
        V2 click;
        ASSERT_TRUE(project.Sees(project.photos[5].camera, truth, click, 20));
        CztObservationMap observations;
        V3 point;
        const CztMarkerMatcher matcher = CztMarkerMatcher().SetSource(&project.database);
        testing::internal::CaptureStdout();
        const bool written = matcher.SuggestMatches(5, click, observations, point);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("parralax detected 5 6\n"), std::string::npos) << printed;
        ASSERT_FALSE(observations.empty()) << truth.x << "," << truth.z;
        EXPECT_TRUE(written);
        EXPECT_FALSE(observations.contains(6));

        observations[5] = {0.0, static_cast<int>(click.x), static_cast<int>(click.y)};
        matcher.MatchNewMarker(point, observations);
        for (const auto& [serial, photo] : project.photos) {
            V2 expected;
            if (!project.Sees(photo.camera, truth, expected, 20)) {
                continue;
            }
            ASSERT_TRUE(observations.contains(serial)) << serial << " " << truth.x << "," << truth.z;
            // On the pixel grid: the stored pixel is the true one or its neighbour.
            EXPECT_LE(std::abs(observations.at(serial).x - std::floor(expected.x)), 1)
                << serial << " " << expected.x;
            EXPECT_LE(std::abs(observations.at(serial).y - std::floor(expected.y)), 1)
                << serial << " " << expected.y;
        }
        // 0.5 % of the depth for 640 pixels across; the suggestions are whole pixels, so the
        // bound grows as the photos shrink.
        const double bound = 0.005 * 640.0 / SixPhotos::kWidth;
        const V3 ray = truth - project.photos[5].camera.position;
        const V3 error = point - truth;
        EXPECT_LT(std::sqrt(ztscene::Dot(error, error)), bound * std::sqrt(ztscene::Dot(ray, ray)))
            << point.x << "," << point.y << "," << point.z;
    }

    // New markers alone, from two photos that observe the point (at its projections): the photo
    // loaded at twice its calibrated size is searched through its tile too, and its marker is in
    // calibrated pixels.
    const V3 truth{-0.15, 4, 1.2};
    V3 X = truth;
    CztObservationMap observations{{1, {}}, {2, {}}};
    CztMarkerMatcher().SetSource(&project.database).MatchNewMarker(X, observations);
    V2 expected;
    ASSERT_TRUE(project.Sees(project.photos[4].camera, truth, expected, 20));
    ASSERT_TRUE(observations.contains(4));
    EXPECT_LE(std::abs(observations.at(4).x - std::floor(expected.x)), 1) << expected.x;
    EXPECT_LE(std::abs(observations.at(4).y - std::floor(expected.y)), 1) << expected.y;
}

} // namespace
