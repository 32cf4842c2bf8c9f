#include "markers/wqMsWindow.h"

#include "database/elements/ztMarkerDatabase.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "tests/markers/msWindowTestSupport.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace stitchtest;

// A little over the extent of the photos and points of the arc scene.
constexpr double kSceneSize = 10.0;

std::vector<std::int32_t> Ids(const std::vector<int>& serials) {
    std::vector<std::int32_t> ids;
    for (int serial : serials) {
        ids.push_back(ShotId(serial));
    }
    return ids;
}

// Four points matched in photos 1 and 2 locate photo 6.
void MatchFour(StitchScene& s) {
    for (int i = 0; i < 4; ++i) {
        s.MatchPoint(6, 1 + i % 2, 3 + i % 2, ScenePoints()[static_cast<std::size_t>(i)]);
    }
}

TEST(MsWindow, TheFourthMatchedPointLocatesThePhoto) {
    StitchScene s;
    s.Start(Ids({1, 2, 3, 4, 5}), Ids({6}));
    for (int i = 0; i < 3; ++i) {
        s.MatchPoint(6, 1 + i % 2, 3 + i % 2, ScenePoints()[static_cast<std::size_t>(i)]);
        EXPECT_EQ(s.window.GetMatchedCount(), i + 1);
    }
    EXPECT_EQ(s.Flags(6), 0);
    s.fixture.kernel.Database().SetModified(false);
    s.MatchPoint(6, 2, 4, ScenePoints()[3]);
    EXPECT_EQ(s.window.GetMatchedCount(), 4);
    EXPECT_EQ(s.Flags(6), CwqMsWindow::kFlagManuallyLocated | CwqMsWindow::kFlagPlaced);
    EXPECT_LT(s.CentreError(6), 0.01 * kSceneSize);
    // Located by hand, not calibrated: the service validates it on the next submission.
    EXPECT_FALSE(s.Calibrated(6));
    EXPECT_EQ(s.Shot(6).m_nStatusFlags, 0);
    // The direct writes offer Save.
    EXPECT_TRUE(s.fixture.kernel.Database().IsModified());
    // The new points are manual points of state 3.
    for (const CsgLocator* node : s.window.GetPointList()) {
        EXPECT_EQ(node->GetPointRecord()->m_nKind, 3);
        EXPECT_EQ(node->GetPointRecord()->m_nOrigin, CwqMsWindow::kManualOrigin);
    }
    // Photo 6 was the last to place; "Continue" keeps the window going.
    EXPECT_EQ(s.box.ShownKeys(), std::vector<std::string>{"onTheFlyStitchCompleted"});
    EXPECT_EQ(s.host.submits, 0);
}

TEST(MsWindow, SubmitAfterAllImagesLocatedClosesTheWindow) {
    StitchScene s;
    s.box.answers = {{"onTheFlyStitchCompleted", true}, {"showContinueToStitch", true}};
    s.Start(Ids({1, 2, 3, 4, 5}), Ids({6}));
    s.window.show();
    MatchFour(s);
    EXPECT_EQ(s.box.ShownKeys(),
              (std::vector<std::string>{"onTheFlyStitchCompleted", "showContinueToStitch"}));
    EXPECT_EQ(s.host.submits, 1);
    EXPECT_FALSE(s.window.isVisible());
}

// With another photo left to place the user is told, unless the box was ticked before, which
// counts as accepted; either way the photo moves to the located list.
TEST(MsWindow, ImageLocatedMovesThePhotoToTheLocatedList) {
    for (const bool remembered : {false, true}) {
        SCOPED_TRACE(remembered);
        StitchScene s({6, 7}, 7);
        if (remembered) {
            s.box.remembered.insert("onTheFlyStitch");
        }
        s.Start(Ids({1, 2, 3, 4, 5}), Ids({6, 7}));
        MatchFour(s);
        EXPECT_EQ(s.Flags(6), 6);
        EXPECT_EQ(s.box.ShownKeys(),
                  remembered ? std::vector<std::string>{} : std::vector<std::string>{"onTheFlyStitch"});
        if (!remembered) {
            EXPECT_EQ(s.box.shown[0].kind, 2);
            EXPECT_EQ(s.box.shown[0].title, QStringLiteral("Image Located"));
        }
        EXPECT_EQ(s.window.GetLocatedList(), Ids({1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(s.window.GetToPlaceList(), Ids({7}));
        EXPECT_EQ(s.window.GetStartLocated().count(ShotId(6)), 1u);
    }
}

TEST(MsWindow, ACalibratedPhotoIsNeverResectedByAClick) {
    StitchScene s;
    s.Start(Ids({1, 2, 3, 4}), Ids({5}));
    const CztCamParam before = s.Camera(5);
    for (int i = 0; i < 5; ++i) {
        s.MatchPoint(5, 1, 2, ScenePoints()[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(s.window.GetMatchedCount(), 5);
    EXPECT_EQ(s.Flags(5), 0);
    EXPECT_EQ(s.Camera(5).position, before.position);
    EXPECT_TRUE(s.Calibrated(5));
}

// The text, Submit and the help panel's marks follow the matched points of the photo to place.
TEST(MsWindow, MatchedCountDrivesTextSubmitAndMarks) {
    StitchScene s;
    s.Start(Ids({1, 2, 3, 4, 5}), Ids({6}));
    CwqMsHelpUi& panel = *s.window.GetHelpUi();
    panel.resize(500, 30);
    struct Step {
        const char* text;
        bool submit;
        const char* marks;
    };
    const Step steps[] = {{"0 point matched", false, "----"},
                          {"1 point matched", true, "g---"},
                          {"2 points matched", true, "gg--"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            s.MatchPoint(6, 1, 2, ScenePoints()[static_cast<std::size_t>(i)]);
        }
        EXPECT_EQ(panel.GetText().toStdString(), steps[i].text);
        EXPECT_EQ(s.window.GetSubmitButton()->isEnabled(), steps[i].submit);
        EXPECT_EQ(MarkColours(panel), steps[i].marks);
    }
    // Placed and seen in one other photo only: yellow after the green marks.
    s.window.ClearSelection();
    s.Click(s.left, 6, ScenePoints()[5]);
    s.Click(s.top, 1, ScenePoints()[5]);
    EXPECT_EQ(panel.GetText().toStdString(), "2 points matched");
    EXPECT_EQ(MarkColours(panel), "ggy-");
}

// Each click on a reconstructed point runs the calibration once when the preference is on.
TEST(MsWindow, ProgressiveCalibrationRunsOncePerClickOnAPoint) {
    StitchScene s;
    s.fixture.preferences.m_bProgressiveCalibration = true;
    s.Start(Ids({1, 2, 3, 4, 5}), Ids({6}));
    const V3& X = ScenePoints()[0];
    s.Click(s.left, 6, X);
    std::vector<int> runs;
    for (const int serial : {1, 2, 2}) {
        const int before = s.fixture.calibration.calibrations;
        s.Click(serial == 1 ? s.top : s.bottom, serial, X);
        runs.push_back(s.fixture.calibration.calibrations - before);
    }
    // Added in photo 1, added in photo 2, moved in photo 2.
    EXPECT_EQ(runs, (std::vector<int>{1, 1, 1}));
}

// A point seen in two located photos is checked by intersecting the rays: an off marker puts both
// photos in doubt. With three the estimator singles out the off one. The report lists the photos
// in ascending id order, whatever the order of the clicks.
TEST(MsWindow, ConsistencyCheckReportsTheOffPhotos) {
    struct Case {
        const char* what;
        std::vector<int> clicks; // the last one is off by 20 pixels
        const char* listed;
    };
    const Case cases[] = {
        {"two located photos", {6, 3, 1}, "photo1 photo3 "},
        {"three located photos", {3, 1, 2}, "photo2 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StitchScene s;
        s.Start(Ids({1, 2, 3, 4, 5}), Ids({6}));
        const V3& X = ScenePoints()[1];
        for (std::size_t i = 0; i < c.clicks.size(); ++i) {
            const bool last = i + 1 == c.clicks.size();
            FakeView& view = c.clicks[i] == 6 ? s.left : (i % 2 == 0 ? s.top : s.bottom);
            s.Click(view, c.clicks[i], X, last ? V2{20, 0} : V2{0, 0});
        }
        ASSERT_EQ(s.box.ShownKeys(), std::vector<std::string>{"showWrongLocator"});
        EXPECT_EQ(s.box.shown[0].title, QStringLiteral("Possible Error Detected"));
        EXPECT_TRUE(s.box.shown[0].text.contains(QStringLiteral("Check the location of your point in ") +
                                                 QString::fromUtf8(c.listed) + QStringLiteral("If you are")))
            << s.box.shown[0].text.toStdString();
    }
}

// The threshold is 8/1000 of the width of the first located photo among the point's markers, so a
// 20-pixel miss passes when that photo is 4000 pixels wide and not when it is 640.
TEST(MsWindow, ConsistencyThresholdComesFromTheFirstLocatedPhoto) {
    struct Case {
        int wide;
        bool suspect;
    };
    for (const Case c : {Case{1, false}, Case{3, true}}) {
        SCOPED_TRACE(c.wide);
        StitchScene s;
        CztCamParam wide =
            ztscene::LookAt(s.truth[c.wide].position, {0, 0, 0.5}, 33, kFocal * 4000 / kWidth, 4000, 3000);
        s.truth[c.wide] = wide;
        s.Shot(c.wide).m_camera.SetFrameParams(wide, -1);
        s.Start(Ids({1, 2, 3, 4, 5}), Ids({6}));
        const V3& X = ScenePoints()[2];
        s.Click(s.top, 1, X);
        s.Click(s.bottom, 3, X);
        s.Click(s.top, 2, X, {20, 0});
        // Which photo takes the blame depends on the widths; that one is blamed does not.
        const std::int32_t point = s.window.GetPointList()[0]->GetPointId();
        int suspects = 0;
        for (const int serial : {1, 2, 3}) {
            suspects += s.window.IsSuspect(ShotId(serial), point) ? 1 : 0;
        }
        EXPECT_EQ(suspects, c.suspect ? 1 : 0);
        EXPECT_EQ(s.box.shown.size(), c.suspect ? 1u : 0u);
    }
}

TEST(MsWindow, ReclickingASuspectMarkerConfirmsIt) {
    StitchScene s;
    s.Start(Ids({1, 2, 3, 4, 5}), Ids({6}));
    const V3& X = ScenePoints()[1];
    s.Click(s.top, 1, X);
    s.Click(s.bottom, 2, X);
    s.Click(s.top, 3, X, {25, 0});
    const std::int32_t point = s.window.GetPointList()[0]->GetPointId();
    ASSERT_TRUE(s.window.IsSuspect(ShotId(3), point));
    ASSERT_EQ(s.box.shown.size(), 1u);
    // The user insists: the same place again.
    s.Click(s.top, 3, X, {25, 0});
    EXPECT_TRUE(s.window.IsConfirmed(ShotId(3), point));
    EXPECT_EQ(s.box.shown.size(), 1u);
    const CztMarker* marker = s.fixture.kernel.FindMarker(ShotId(3), s.window.GetPointList()[0]->m_nId);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->m_nReserved2, 1);
}

// A calibrated photo whose stored pose is off and in which four points are confirmed against the
// check is re-located from them when it can be; otherwise it keeps its camera under suspicion.
TEST(MsWindow, MisplacedPhotoIsRelocatedOrSuspected) {
    for (const bool relocatable : {true, false}) {
        SCOPED_TRACE(relocatable);
        StitchScene s;
        s.fixture.cameras = s.truth;
        CztCamParam off = s.truth[5];
        off.position = off.position + V3{0.6, 0.4, -0.3};
        s.Shot(5).m_camera.SetFrameParams(off, -1);
        CztDatabase& db = s.fixture.kernel.Database();
        std::vector<V2> marks;
        for (int i = 0; i < 4; ++i) {
            const V3& X = ScenePoints()[static_cast<std::size_t>(i)];
            const std::int32_t node = s.fixture.AddLocator(X, {1, 2, 3}, 3);
            // Where the photo truly sees the point, or places no pose explains.
            const V2 at =
                relocatable ? s.Project(5, X) : V2{100.0 + 150.0 * i, 60.0 + 300.0 * (i % 2) + 17.0 * i};
            // Placed by manual stitch earlier, so of status 0.
            CztMarker marker(at.x, at.y, 0.0);
            marker.m_nState = 0;
            db.GetMarkerDatabase().Add(
                marker, CztLocatorKernel::MarkerKeys(ShotId(5), s.fixture.Node(node)->GetPointId()));
            marks.push_back(at);
        }
        s.Start(Ids({1, 2, 3, 4, 5}), Ids({6}));
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(s.window.IsSuspect(ShotId(5), s.window.GetPointList()[i]->GetPointId())) << i;
        }
        for (int i = 0; i < 4; ++i) {
            s.Select(i);
            s.top.photo = ShotId(5);
            s.top.click = marks[static_cast<std::size_t>(i)];
            s.left.pointer = false;
            s.top.pointer = true;
            s.window.addManualPoint();
        }
        const std::vector<std::string> keys = s.box.ShownKeys();
        const bool told = std::find(keys.begin(), keys.end(), "showMisplacedImage") != keys.end();
        EXPECT_EQ(told, relocatable);
        if (relocatable) {
            EXPECT_EQ(s.Flags(5), CwqMsWindow::kFlagManuallyLocated | CwqMsWindow::kFlagPlaced);
            EXPECT_FALSE(s.Calibrated(5));
            EXPECT_LT(s.CentreError(5), 0.01 * kSceneSize);
        } else {
            EXPECT_EQ(s.Flags(5), CwqMsWindow::kFlagSuspectedMisplaced);
            EXPECT_TRUE(s.Calibrated(5));
            EXPECT_EQ(s.Camera(5).position, off.position);
        }
        // The photo to place and its count are back as they were.
        EXPECT_EQ(s.window.GetPhotoToPlace(), ShotId(6));
        EXPECT_EQ(s.window.GetMatchedCount(), 0);
    }
}

// Deleting one of the four points that carry a manually located photo takes its place away: the
// flag 2 goes, the pose goes back to the origin, the flag 4 stays.
TEST(MsWindow, DeletingSupportUnlocatesAManualPhoto) {
    StitchScene s({6, 7}, 7);
    s.box.remembered.insert("onTheFlyStitch");
    s.Start(Ids({1, 2, 3, 4, 5}), Ids({6, 7}));
    MatchFour(s);
    ASSERT_EQ(s.Flags(6), 6);
    const std::size_t steps = s.fixture.UndoLabels().size();
    s.Select(0);
    s.window.DeleteSelected();
    EXPECT_EQ(s.fixture.UndoLabels().size(), steps + 1);
    EXPECT_EQ(s.window.GetPointList().size(), 3u);
    EXPECT_EQ(s.window.GetSelectedPoint(), -1);
    EXPECT_EQ(s.Flags(6), CwqMsWindow::kFlagPlaced);
    EXPECT_EQ(s.Camera(6).position, (V3{0, 0, 0}));
}

// Backspace on a point's only marker deletes the point in every photo, as one undo step.
TEST(MsWindow, DeletingTheOnlyMarkerDeletesThePoint) {
    StitchScene s;
    s.Start(Ids({1, 2, 3, 4, 5}), Ids({6}));
    s.Click(s.left, 6, ScenePoints()[0]);
    s.MatchPoint(6, 1, 2, ScenePoints()[1]);
    ASSERT_EQ(s.window.GetPointList().size(), 2u);
    const std::int32_t lone = s.window.GetPointList()[0]->m_nId;
    const std::size_t steps = s.fixture.UndoLabels().size();
    s.Select(0);
    s.window.DeleteOneSelected();
    EXPECT_EQ(s.fixture.kernel.Database().GetEntity(lone), nullptr);
    ASSERT_EQ(s.window.GetPointList().size(), 1u);
    EXPECT_EQ(s.fixture.UndoLabels().size(), steps + 1);
    // A point with more markers loses only the one in the pointed photo (photo 2, bottom).
    s.Select(0);
    s.window.DeleteOneSelected();
    ASSERT_EQ(s.window.GetPointList().size(), 1u);
    const std::int32_t kept = s.window.GetPointList()[0]->m_nId;
    EXPECT_FALSE(s.fixture.kernel.FindMarker(ShotId(2), kept));
    EXPECT_TRUE(s.fixture.kernel.FindMarker(ShotId(1), kept));
    EXPECT_TRUE(s.fixture.kernel.FindMarker(ShotId(6), kept));
}

// A point counts as matched once two located photos besides the photo to place have its marker,
// whichever way the markers reached the marker database: clicked, written after its last search (an
// unsorted tail), or written again after being taken out.
TEST(MsWindow, BothLocatedPhotosOfAPointAreCounted) {
    StitchScene s;
    s.Start(Ids({1, 2, 3, 4, 5}), Ids({6}));
    s.MatchPoint(6, 1, 2, ScenePoints()[0]);
    ASSERT_EQ(s.window.GetPointList().size(), 1u);
    const std::int32_t point = s.window.GetPointList()[0]->GetPointId();
    CztMarkerDatabase& markers = s.fixture.kernel.Database().GetMarkerDatabase();
    const CztMarker second = markers.At(CztLocatorKernel::MarkerKeys(ShotId(2), point));
    struct Step {
        const char* what;
        std::vector<int> remove, add; // serials
        int matched;
    };
    const Step steps[] = {
        {"clicked in 1 and 2", {}, {}, 1},     {"2 taken out", {2}, {}, 0},
        {"2 written back", {}, {2}, 1},        {"1 and 2 out, 3 and 1 in", {1, 2}, {3, 1}, 1},
        {"3 out, 4 and 5 in", {3}, {5, 4}, 1}, {"only 5 left", {1, 4}, {}, 0},
    };
    for (const Step& step : steps) {
        for (const int serial : step.remove) {
            ASSERT_TRUE(markers.Remove(CztLocatorKernel::MarkerKeys(ShotId(serial), point))) << step.what;
        }
        for (const int serial : step.add) {
            ASSERT_TRUE(markers.Add(second, CztLocatorKernel::MarkerKeys(ShotId(serial), point)))
                << step.what;
        }
        s.window.updateMatchedCount();
        EXPECT_EQ(s.window.GetMatchedCount(), step.matched) << step.what;
    }
}

} // namespace
