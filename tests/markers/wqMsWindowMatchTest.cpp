#include "markers/wqMsWindow.h"

#include "markers/wqMsMagnifier.h"
#include "markers/wqMsView.h"
#include "tests/markers/msWindowTestSupport.h"
#include "tests/support/scene/ztSixPhotos.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>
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

// The seeded scene in a shown window with its own views: real presses and releases place a point in
// the photo to place (left) and then in the right top photo. The marker lands in the clicked photo;
// the other right view turns, when it must, to a photo with a suggestion and draws it where the photo
// truly sees the point.
TEST(MsWindowMatching, AClickThroughTheWindowIsSuggestedInTheOtherRightView) {
    locatortest::LocatorFixture fixture(false);
    ztscene::SixPhotos project(&fixture.kernel.Database());
    FakeMessageBox box;
    FakeHost host;
    CwqMsWindow window;
    window.SetKernel(&fixture.kernel);
    window.SetMessageBox(&box);
    window.SetHost(&host);
    window.SetLocatedCandidates({ShotId(3), ShotId(2), ShotId(4), ShotId(5), ShotId(6)}, 0);
    window.SetToPlaceCandidates({ShotId(1)}, 0);
    window.BuildStitchState();
    window.resize(1026, 722);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* left = window.findChild<CwqMsView*>(QStringLiteral("m_pLeftView"));
    auto* top = window.findChild<CwqMsView*>(QStringLiteral("m_pRightTopView"));
    auto* bottom = window.findChild<CwqMsView*>(QStringLiteral("m_pRightBottomView"));
    const V3 truth{0.25, 4, 1.05};
    const std::int32_t points = static_cast<std::int32_t>(window.GetPointList().size());

    // A press and release on the photo's true projection of the point, with the pointer in the view.
    const auto click = [&](CwqMsView& view, CwqMsView& from) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&from, &leave);
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&view, &enter);
        view.grab(); // painted once: the letterbox is known
        V2 p;
        EXPECT_TRUE(project.Sees(project.photos[view.GetPhoto() & 0xFFFFFF].camera, truth, p, 0));
        const QPoint at = view.ShotToWidget(p.x, p.y);
        testing::internal::CaptureStdout();
        QTest::mousePress(&view, Qt::LeftButton, {}, at);
        EXPECT_TRUE(view.GetMagnifier()->isVisible());
        QTest::mouseRelease(&view, Qt::LeftButton, {}, at);
        testing::internal::GetCapturedStdout();
        return p;
    };
    click(*left, *bottom);
    ASSERT_EQ(static_cast<std::int32_t>(window.GetPointList().size()), points + 1);
    const std::int32_t node =
        window.GetPointList().at(static_cast<std::size_t>(window.GetSelectedPoint()))->m_nId;
    const std::int32_t clicked = top->GetPhoto();
    const std::int32_t before = bottom->GetPhoto();
    const V2 p = click(*top, *left);

    // The marker is in the clicked photo, where the click was (whole pixels of the displayed photo).
    const CztMarker* marker = fixture.kernel.FindMarker(clicked, node);
    ASSERT_NE(marker, nullptr);
    EXPECT_LE(std::abs(marker->m_dX - p.x), 1.5);
    EXPECT_LE(std::abs(marker->m_dY - p.y), 1.5);
    // Photo 2 gets no suggestion (the matcher finds nothing there): the view turns away from it.
    EXPECT_EQ(before, ShotId(2));
    EXPECT_NE(bottom->GetPhoto(), before);
    EXPECT_EQ(window.GetBottomPhoto(), bottom->GetPhoto());
    const auto found = window.GetSuggestions().find(node);
    ASSERT_NE(found, window.GetSuggestions().end());
    const auto suggestion = found->second.find(bottom->GetPhoto());
    ASSERT_NE(suggestion, found->second.end());
    V2 expected;
    ASSERT_TRUE(project.Sees(project.photos[bottom->GetPhoto() & 0xFFFFFF].camera, truth, expected, 0));
    EXPECT_LE(std::abs(suggestion->second.x - expected.x), 1.0);
    EXPECT_LE(std::abs(suggestion->second.y - expected.y), 1.0);
    // The view draws the suggestion's yellow ring around it.
    const QImage picture = bottom->grab().toImage();
    const QPoint ring = bottom->ShotToWidget(expected.x, expected.y) + QPoint(11, 0);
    const QColor colour = picture.pixelColor(ring);
    EXPECT_GT(colour.red(), 180);
    EXPECT_GT(colour.green(), 180);
    EXPECT_LT(colour.blue(), 120);
    window.close();
}

} // namespace
