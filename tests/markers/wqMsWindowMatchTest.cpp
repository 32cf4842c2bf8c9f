#include "markers/wqMsWindow.h"

#include "tests/markers/msWindowTestSupport.h"
#include "tests/support/scene/ztSixPhotos.h"

#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

using namespace stitchtest;

// The matcher's seeded scene in the document kernel's database, the window over it with Suggest
// Points on.
struct MatchingWindow {
    MatchingWindow() : fixture(false), project(&fixture.kernel.Database()) {
        window.SetKernel(&fixture.kernel);
        window.SetViews(&left, &top, &bottom);
        window.SetMessageBox(&box);
        window.SetHost(&host);
        std::vector<std::int32_t> located;
        for (int serial = 1; serial <= 6; ++serial) {
            located.push_back(ShotId(serial));
        }
        window.SetLocatedCandidates(located, 4);
        window.BuildStitchState();
        window.GetAutoMatchButton()->setChecked(true);
    }

    // A click in the right top view on the photo; gives the new point's entity id.
    std::int32_t ClickTop(int serial, const V2& at) {
        top.pointer = true;
        top.photo = ShotId(serial);
        top.click = at;
        testing::internal::CaptureStdout();
        window.addManualPoint();
        testing::internal::GetCapturedStdout();
        return window.GetPointList().at(static_cast<std::size_t>(window.GetSelectedPoint()))->m_nId;
    }

    locatortest::LocatorFixture fixture;
    ztscene::SixPhotos project;
    FakeView left;
    FakeView top;
    FakeView bottom;
    FakeMessageBox box;
    FakeHost host;
    CwqMsWindow window;
};

// A click on a feature of a located photo is suggested in the other located photos, each where the
// photo truly sees the point (on the pixel grid: the stored pixel is the true one or a neighbour).
TEST(MsWindowMatching, AClickOnAFeatureIsSuggestedInTheOtherPhotos) {
    MatchingWindow s;
    const V3 truth{0.25, 4, 1.05};
    V2 click;
    ASSERT_TRUE(s.project.Sees(s.project.photos[5].camera, truth, click, 20));
    const std::int32_t node = s.ClickTop(5, click);
    const auto found = s.window.GetSuggestions().find(node);
    ASSERT_NE(found, s.window.GetSuggestions().end());
    ASSERT_FALSE(found->second.empty());
    for (const auto& [photo, at] : found->second) {
        EXPECT_NE(photo, ShotId(5));
        V2 expected;
        ASSERT_TRUE(s.project.Sees(s.project.photos[photo & 0xFFFFFF].camera, truth, expected, 0)) << photo;
        EXPECT_LE(std::abs(at.x - std::floor(expected.x)), 1.0) << photo;
        EXPECT_LE(std::abs(at.y - std::floor(expected.y)), 1.0) << photo;
    }
}

// A click the matcher cannot place suggests nothing: the point has its one marker and no more.
TEST(MsWindowMatching, AClickTheMatcherCannotPlaceSuggestsNothing) {
    MatchingWindow s;
    const std::int32_t node = s.ClickTop(5, {-500.0, 100.0});
    const auto found = s.window.GetSuggestions().find(node);
    EXPECT_TRUE(found == s.window.GetSuggestions().end() || found->second.empty());
    const CsgLocator* locator = s.fixture.Node(node);
    ASSERT_NE(locator, nullptr);
    EXPECT_EQ(locator->CountMarkers(), 1);
}

} // namespace
