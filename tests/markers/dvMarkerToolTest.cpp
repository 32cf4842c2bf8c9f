/*
 * Feeds made-up mouse and key events to the marker tool and checks their effect on locators,
 * markers and the host. UpdateMode decides from the pointer, the host's pick, the current locator
 * and the guides whether a click creates a locator, adds a marker or selects; press, drag and
 * release then act on that decision, and a placement is committed on release. The tests compare
 * locator counts, marker positions and recorded trace texts. Most of them share a fixture of four
 * photos without images, while the last two run real matching on a six-photo scene.
 */
#include "markers/dvMarkerTool.h"

#include "database/elements/ztMarkerDatabase.h"
#include "foundation/ztTrace.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "markers/dvMagnifier.h"
#include "tests/markers/markerToolTestSupport.h"
#include "tests/support/scene/ztSixPhotos.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace locatortest;
using namespace markertooltest;

// The list is created on first use and lives on across tests, so whoever records traces has to
// empty it first.
std::vector<std::string>& Traces() {
    static std::vector<std::string> traces;
    return traces;
}
// A plain function has no state of its own, which is why the texts go to a shared list.
void KeepTrace(const CztString& text) { Traces().push_back(text.ToUtf8()); }

double Length(const V3& v) { return std::sqrt(ztscene::Dot(v, v)); }

// The locator nodes of the document.
std::vector<CsgLocator*> LocatorNodes(CztDatabase& database) {
    // The iterator can return entities of other kinds too, and the cast keeps the locators. Tests
    // compare the count before and after an action, so locators already in the scene don't matter.
    std::vector<CsgLocator*> nodes;
    for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* node = dynamic_cast<CsgLocator*>(it.Current())) {
            nodes.push_back(node);
        }
    }
    return nodes;
}

// Empty when the locator has no marker in the photo, so a test can check for absence as well as
// for a position.
std::optional<V2> MarkerIn(const CsgLocator& node, int serial) {
    const CztMarker* marker = node.GetMarkerInShot(ShotId(serial));
    return marker ? std::optional<V2>(marker->GetPosition()) : std::nullopt;
}

// The four photos of the locator fixture, 640 x 480, with locators A and B marked in photos 1 and 2
// and a reconstructed locator R; the tool works in a view locked on photo 1.
class MarkerToolTest : public ::testing::Test {
public: // the case tables name the locators by member
    MarkerToolTest() {
        for (int serial = 1; serial <= 4; ++serial) {
            CztShot* shot = fixture.kernel.Database().GetShot(ShotId(serial));
            shot->SetImageSize(kWidth, kHeight);
            shot->SetKind(CztShot::kKindPlanar);
        }
        a = fixture.Node(fixture.AddLocator({0.2, 0.0, 0.5}, {1, 2}));
        b = fixture.Node(fixture.AddLocator({-0.4, 0.2, 0.9}, {1, 2}));
        // UpdateMode passes over R, unlike A and B, unless the view shows all locators.
        r = fixture.Node(fixture.AddLocator({0.5, -0.3, 0.2}, {1, 2}, 1));
        host.LockOn(1);
        host.preferences = &preferences;
        // Hooked up after the locators are added, with the list then emptied, so that a test sees
        // only the traces of its own actions.
        ZtSetTraceHook(&KeepTrace);
        Traces().clear();
    }
    ~MarkerToolTest() override {
        ZtSetTraceHook(nullptr);
        // A closed loupe may still wait for its deferred deletion, and no event loop runs here to
        // carry it out. Flushing in the destructor body destroys it while the tool and the host
        // still exist, as members are destroyed only after the body.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Null leaves the selection empty, so the tool ends up without a current locator.
    void MakeCurrent(CsgLocator* node) {
        host.DeselectEntities(host.SelectedEntities());
        if (node) {
            host.SelectEntity(node);
        }
        tool.ResetCurrentLocator();
    }
    QPoint MarkerPixel(CsgLocator* node, int serial) {
        // The marker must exist, since the optional is dereferenced unchecked. Its position is cut
        // to whole pixels, like that of a mouse event.
        const V2 p = *MarkerIn(*node, serial);
        return {int(p.x), int(p.y)};
    }

    LocatorFixture fixture;
    FakeHost host{fixture, fixture.kernel.Database()};
    CztSaverPreferences preferences;
    CdvMarkerTool tool{&host};
    CsgLocator* a = nullptr;
    CsgLocator* b = nullptr;
    CsgLocator* r = nullptr;
};

TEST_F(MarkerToolTest, UpdateModeDecidesWhatAClickDoes) {
    enum Decision { kNew, kAdd, kSelect, kNothing };
    struct Row {
        const char* what;
        bool ctrl;
        bool outside;
        CsgLocator* MarkerToolTest::*picked; // null member: nothing under the pointer
        CsgLocator* MarkerToolTest::*current;
        // When this is off, the pointer over a reconstructed locator counts as over empty image.
        bool showAll;
        bool guideSnaps;
        Decision decision;
        // 24 goes with creating a locator, 23 with adding a marker, and -1 with selecting or doing
        // nothing.
        int cursor;
    };
    // Ctrl wins over a pick. Otherwise a pick decides between adding (the current locator) and
    // selecting (another one); with nothing picked, a snapped guide adds a marker and anything
    // else creates a locator.
    const Row rows[] = {
        {"Ctrl held on a locator", true, false, &MarkerToolTest::b, &MarkerToolTest::a, false, false, kNew,
         24},
        {"on the current locator", false, false, &MarkerToolTest::a, &MarkerToolTest::a, false, false, kAdd,
         23},
        {"on another locator", false, false, &MarkerToolTest::b, &MarkerToolTest::a, false, false, kSelect,
         -1},
        {"near a guide of the current locator", false, false, nullptr, &MarkerToolTest::a, false, true, kAdd,
         23},
        {"away from the guides", false, false, nullptr, &MarkerToolTest::a, false, false, kNew, 24},
        {"empty image", false, false, nullptr, nullptr, false, false, kNew, 24},
        {"outside the image", false, true, nullptr, nullptr, false, false, kNothing, -1},
        {"reconstructed, all locators off", false, false, &MarkerToolTest::r, nullptr, false, false, kNew,
         24},
        {"reconstructed, all locators on", false, false, &MarkerToolTest::r, nullptr, true, false, kSelect,
         -1},
    };
    for (const Row& row : rows) {
        MakeCurrent(row.current ? this->*row.current : nullptr);
        host.picked = row.picked ? this->*row.picked : nullptr;
        host.context.SetShowAllLocators(row.showAll);
        host.snapsOnGuide = row.guideSnaps;
        // The host accumulates these records, so they are emptied to cover a single UpdateMode
        // call.
        host.guidesTried.clear();
        host.picks = 0;
        // 645 for a photo 640 pixels wide, just past the right edge.
        const int x = row.outside ? kWidth + 5 : 300;
        const CztToolEvent event = Hover(x, 200, row.ctrl ? CztToolEvent::kControl : 0);
        tool.UpdateMode(event);
        // Only both together mean that a click creates something, so the row outside the image
        // doesn't pin the value of IsNewLocator alone.
        EXPECT_EQ(tool.IsNewLocator() && tool.IsCursorInImage(), row.decision == kNew) << row.what;
        EXPECT_EQ(tool.IsAddMarker(), row.decision == kAdd) << row.what;
        // On the current locator adding and selecting are both set; near a guide nothing is
        // picked, so only adding is.
        EXPECT_EQ(tool.IsSelect(), row.decision == kSelect || (row.decision == kAdd && row.picked))
            << row.what;
        EXPECT_EQ(tool.IsCursorInImage(), !row.outside) << row.what;
        EXPECT_EQ(tool.GetCursor(event), row.cursor) << row.what;
        EXPECT_EQ(tool.IsSnappedOnGuide(), row.guideSnaps) << row.what;
        // Ctrl and a pointer outside the photo pick nothing; the pick is 12 pixels.
        EXPECT_EQ(host.picks, row.ctrl || row.outside ? 0 : 1) << row.what;
        if (host.picks) {
            EXPECT_EQ(host.lastPickSize, 12) << row.what;
        }
        EXPECT_EQ(host.hover, tool.GetHoverLocator()) << row.what;
        if (row.current && !row.picked) {
            // The current locator's one guide in another photo is tried: its marker's ray in photo 2.
            ASSERT_EQ(host.guidesTried.size(), 1u) << row.what;
            const CdvSnapLine& guide = host.guidesTried[0];
            EXPECT_NEAR(Length(guide.origin - fixture.cameras[2].position), 0.0, 1e-9) << row.what;
            const V3 toPoint = V3{0.2, 0.0, 0.5} - guide.origin;
            // For a unit direction the dot product reaches the full length only when the guide
            // points from the camera of photo 2 straight at A's position, so this checks the line
            // and its orientation at once.
            EXPECT_NEAR(ztscene::Dot(toPoint, guide.direction), Length(toPoint), 1e-6) << row.what;
        }
    }
}

TEST_F(MarkerToolTest, ASnappedGuideGivesThePointOfTheGuideNearestTheEyeRay) {
    MakeCurrent(a);
    host.snapsOnGuide = true;
    tool.UpdateMode(Hover(300, 200));
    ASSERT_TRUE(tool.IsSnappedOnGuide());
    // Refers into the host's list, so it must not be used after the list is cleared further down.
    const CdvSnapLine& guide = host.guidesTried.at(0);
    const V3 p = tool.GetGuidePoint();
    // On the guide line: no part of p - origin across the direction.
    const V3 d = p - guide.origin;
    // Takes away the part of d along the unit direction; what remains is the offset from the line,
    // which should vanish.
    const V3 across = d - ztscene::Dot(d, guide.direction) * guide.direction;
    EXPECT_LT(Length(across), 1e-9);
    EXPECT_NEAR(Length(tool.GetGuideDirection() - guide.direction), 0.0, 1e-12);
    // No guides are tried without guiding lines in the view.
    host.context.SetShowGuidingLines(false);
    host.guidesTried.clear();
    tool.UpdateMode(Hover(300, 200));
    EXPECT_TRUE(host.guidesTried.empty());
    EXPECT_FALSE(tool.IsSnappedOnGuide());
    // The same hover that added a marker on the guide now falls back to a new locator.
    EXPECT_TRUE(tool.IsNewLocator());
}

TEST_F(MarkerToolTest, PressDragAndReleaseCreateALocatorAtTheLoupesCrossHair) {
    // At zoom 2 the loupe moves half a photo pixel per pointer pixel. The drag of 10 pixels shifts
    // its centre in x from 100 to 105, the echo of the warp adds 0, and the drag of 3 pixels
    // shifts y from 120 to 121.5. Each offset counts from the press position, because the pointer
    // is set back there after a drag.
    preferences.m_nMagnifierZoom = 2;
    tool.Activate();
    const std::size_t before = LocatorNodes(fixture.kernel.Database()).size();
    tool.OnMousePress(Press(100, 120));
    ASSERT_TRUE(tool.HasMagnifier());
    EXPECT_EQ(tool.GetCursor(Hover(100, 120)), 25);
    tool.OnMouseDrag(Drag(110, 120, 100, 120));
    // The pointer goes back to the press position; its echo pans by nothing.
    EXPECT_EQ(host.warps.back(), QPoint(100, 120));
    tool.OnMouseDrag(Drag(100, 120, 100, 120));
    tool.OnMouseDrag(Drag(100, 123, 100, 120));
    const CztVect2<double> centre = tool.GetMagnifier()->GetCenter();
    EXPECT_EQ(centre, (CztVect2<double>{105.0, 121.5}));
    tool.OnMouseRelease(Release(100, 120, 100, 120));
    EXPECT_FALSE(tool.HasMagnifier());
    // Each wait begun during the click must have been ended again; another value would mean one
    // left open.
    EXPECT_EQ(host.waitDepth, 0);

    const std::vector<CsgLocator*> nodes = LocatorNodes(fixture.kernel.Database());
    ASSERT_EQ(nodes.size(), before + 1);
    CsgLocator* created = tool.GetCurrentLocator();
    ASSERT_NE(created, nullptr);
    // A single marker gives a ray but no depth, so the distance checked below has to come from the
    // camera.
    EXPECT_EQ(created->CountMarkers(), 1);
    const std::optional<V2> marker = MarkerIn(*created, 1);
    ASSERT_TRUE(marker);
    // Compared exactly: the marker takes the centre of the loupe with its fraction, not the whole
    // pixel of the release.
    EXPECT_EQ(marker->x, centre.x);
    EXPECT_EQ(marker->y, centre.y);
    // On the marker's ray at the camera's default image depth.
    const V3 point = created->GetTransform().GetTranslation();
    EXPECT_NEAR(Length(point - fixture.cameras[1].position), host.camera->GetDefaultImageDepth(), 1e-9);
    const V2 projected = fixture.Project(1, point);
    EXPECT_NEAR(projected.x, centre.x, 1e-6);
    EXPECT_NEAR(projected.y, centre.y, 1e-6);
    // The release moved the pointer onto the placed marker.
    EXPECT_EQ(host.warps.back(), QPoint(105, 121));
}

TEST_F(MarkerToolTest, WithoutTheMagnifierTheClickIsTheMarker) {
    preferences.m_bMagnifierEnable = false;
    tool.OnMousePress(Press(200, 210));
    EXPECT_FALSE(tool.HasMagnifier());
    tool.OnMouseRelease(Release(200, 210, 200, 210));
    CsgLocator* created = tool.GetCurrentLocator();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(MarkerIn(*created, 1), (std::optional<V2>{V2{200, 210}}));
    // The first text since the fixture emptied the list, so nothing else may be traced before the
    // clicked pixel.
    EXPECT_EQ(Traces().front(), "200 210\n");
}

TEST_F(MarkerToolTest, ADragOfMoreThanTwoPixelsFromAnotherLocatorOpensTheLoupeOnItsMarker) {
    struct Case {
        const char* what;
        CsgLocator* MarkerToolTest::*currentAtHover;
    };
    // In both cases the press makes B current. Only when another locator was current at the hover
    // does a longer drag move B's marker; with none, the drag changes nothing.
    for (const Case& c : {Case{"with a current locator", &MarkerToolTest::a}, Case{"with none", nullptr}}) {
        // Read anew in each pass, because the first pass moves B's marker.
        const QPoint onB = MarkerPixel(b, 1);
        const V2 old = *MarkerIn(*b, 1);
        MakeCurrent(c.currentAtHover ? this->*c.currentAtHover : nullptr);
        host.picked = b;
        // Sets the mode while the earlier locator is still current. The two cases differ only in
        // this state, so it decides whether the later drag may open the loupe.
        tool.OnMouseHover(Hover(onB.x(), onB.y()));
        tool.OnMousePress(Press(onB.x(), onB.y()));
        EXPECT_EQ(tool.GetCurrentLocator(), b) << c.what;
        EXPECT_FALSE(tool.HasMagnifier()) << c.what;
        // From here on the drag has to carry on with the pressed locator and not depend on a fresh
        // pick.
        host.picked = nullptr;
        tool.OnMouseDrag(Drag(onB.x() + 2, onB.y(), onB.x(), onB.y()));
        EXPECT_FALSE(tool.HasMagnifier()) << c.what << ": 2 pixels";
        tool.OnMouseDrag(Drag(onB.x() + 3, onB.y(), onB.x(), onB.y()));
        EXPECT_EQ(tool.HasMagnifier(), c.currentAtHover != nullptr) << c.what << ": 3 pixels";
        if (!tool.HasMagnifier()) {
            tool.OnMouseRelease(Release(onB.x() + 3, onB.y(), onB.x(), onB.y()));
            EXPECT_EQ(MarkerIn(*b, 1), (std::optional<V2>{old})) << c.what;
            continue;
        }
        EXPECT_TRUE(tool.IsMoveMarker());
        // The loupe starts at the stored marker position, fraction included, and not at the
        // truncated pixel that was pressed.
        EXPECT_EQ(tool.GetMagnifier()->GetCenter(), (CztVect2<double>{old.x, old.y}));
        // The drag of 3 pixels only opened the loupe, so these 7 are the whole pan: at half a
        // photo pixel each they give 3.5. Had the opening drag counted too, the shift would be 5.
        tool.OnMouseDrag(Drag(onB.x() + 7, onB.y(), onB.x(), onB.y()));
        tool.OnMouseRelease(Release(onB.x(), onB.y(), onB.x(), onB.y()));
        const V2 moved = *MarkerIn(*b, 1);
        EXPECT_DOUBLE_EQ(moved.x, old.x + 3.5);
        EXPECT_DOUBLE_EQ(moved.y, old.y);
        EXPECT_FALSE(tool.IsMoveMarker());
        // Two markers: the move is refined by the matcher and traced.
        EXPECT_NE(std::find(Traces().begin(), Traces().end(), "MDB_MoveMarker\n"), Traces().end());
    }
}

TEST_F(MarkerToolTest, EscapeInTheLoupeCancelsTheClick) {
    const std::size_t before = LocatorNodes(fixture.kernel.Database()).size();
    tool.OnMousePress(Press(100, 120));
    ASSERT_TRUE(tool.HasMagnifier());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers at once and doesn't take ownership, so an event on the stack will do and
    // the loupe has handled it when the call returns.
    QApplication::sendEvent(tool.GetMagnifier(), &escape);
    EXPECT_FALSE(tool.HasMagnifier());
    // The button is still down after Escape, and its release must find nothing left to commit.
    tool.OnMouseRelease(Release(100, 120, 100, 120));
    EXPECT_EQ(LocatorNodes(fixture.kernel.Database()).size(), before);
}

TEST_F(MarkerToolTest, AutomaticMatchingWithoutAMatchPlacesTheNewLocatorOnItsRay) {
    preferences.m_bMagnifierEnable = false;
    host.autoMatch = true;
    struct Case {
        const char* what;
        int serial;
        bool created;
    };
    // Without images matching can't succeed. On the calibrated photo the tool falls back to the
    // marker's ray and asks for a second image; without calibration there is no ray, so nothing is
    // created and no message appears.
    for (const Case& c : {Case{"calibrated photo", 1, true}, Case{"uncalibrated photo", 4, false}}) {
        host.LockOn(c.serial);
        host.messages.clear();
        // Counted again in each pass, since the first pass adds a locator.
        const std::size_t before = LocatorNodes(fixture.kernel.Database()).size();
        tool.OnMousePress(Press(50, 60));
        tool.OnMouseRelease(Release(50, 60, 50, 60));
        const std::vector<CsgLocator*> nodes = LocatorNodes(fixture.kernel.Database());
        ASSERT_EQ(nodes.size(), before + (c.created ? 1 : 0)) << c.what;
        EXPECT_EQ(host.messages.size(), c.created ? 1u : 0u) << c.what;
        if (!c.created) {
            continue;
        }
        EXPECT_EQ(host.messages[0], "Place point in another image.");
        CsgLocator* created = tool.GetCurrentLocator();
        ASSERT_NE(created, nullptr);
        const V3 point = created->GetTransform().GetTranslation();
        // Here the point is expected at distance 1 along the ray, whereas the click without
        // automatic matching is checked against the camera's default image depth.
        EXPECT_NEAR(Length(point - fixture.cameras[1].position), 1.0, 1e-9) << c.what;
        const V2 projected = fixture.Project(1, point);
        EXPECT_NEAR(projected.x, 50, 1e-6) << c.what;
        EXPECT_NEAR(projected.y, 60, 1e-6) << c.what;
    }
}

TEST_F(MarkerToolTest, BackspaceReplacesTheCurrentLocatorFromTheMarkersLeft) {
    // Losing the marker in photo 1 leaves this locator two, the least a triangulation needs, while
    // A is left with one.
    CsgLocator* three = fixture.Node(fixture.AddLocator({0.1, 0.1, 0.4}, {1, 2, 3}));
    struct Case {
        const char* what;
        CsgLocator* node;
        int markersLeft;
        bool triangulated;
    };
    for (const Case& c : {Case{"one marker left: matching", a, 1, false},
                          Case{"two markers left: triangulation", three, 2, true}}) {
        MakeCurrent(c.node);
        host.messages.clear();
        // The counter runs on through both cases, so it is compared with its value just before the
        // key press.
        const int triangulations = fixture.calibration.triangulations;
        CztToolEvent backspace(nullptr, 0, 0, 0);
        backspace.m_nKey = CdvTool::kKeyBackspace;
        tool.OnKeyPress(backspace);
        EXPECT_EQ(c.node->CountMarkers(), c.markersLeft) << c.what;
        // The marker removed is the one in the photo the view is locked on; those in other photos
        // stay.
        EXPECT_FALSE(MarkerIn(*c.node, 1)) << c.what;
        EXPECT_EQ(fixture.calibration.triangulations > triangulations, c.triangulated) << c.what;
        // Matching finds nothing in photos without images, so the locator goes onto its ray.
        EXPECT_EQ(host.messages.size(), c.triangulated ? 0u : 1u) << c.what;
        EXPECT_EQ(host.waitDepth, 0) << c.what;
    }
}

TEST_F(MarkerToolTest, DeactivationClosesTheLoupeAndCommitsNothing) {
    const std::size_t before = LocatorNodes(fixture.kernel.Database()).size();
    tool.OnMousePress(Press(100, 120));
    ASSERT_TRUE(tool.HasMagnifier());
    // Deactivating in the middle of a click drops the pending placement, so the later release has
    // nothing to commit.
    tool.Deactivate();
    EXPECT_FALSE(tool.HasMagnifier());
    tool.OnMouseRelease(Release(100, 120, 100, 120));
    EXPECT_EQ(LocatorNodes(fixture.kernel.Database()).size(), before);
}

TEST_F(MarkerToolTest, MovingAReconstructedLocatorsMarkerRunsTheProgressiveCalibration) {
    // The one check with the preference at its default: the kernel's calibration double records it.
    fixture.preferences.m_bProgressiveCalibration = true;
    preferences.m_bMagnifierEnable = false;
    // R is reconstructed, so the pick on it would be passed over if the view didn't show all
    // locators.
    host.context.SetShowAllLocators(true);
    MakeCurrent(r);
    host.picked = r;
    const QPoint onR = MarkerPixel(r, 1);
    tool.OnMousePress(Press(onR.x(), onR.y()));
    ASSERT_TRUE(tool.IsAddMarker());
    // Released two pixels to the right of the press: without the loupe the marker goes to where
    // the button is let go, not to where it was pressed.
    tool.OnMouseRelease(Release(onR.x() + 2, onR.y(), onR.x(), onR.y()));
    EXPECT_EQ(MarkerIn(*r, 1), (std::optional<V2>{V2{double(onR.x() + 2), double(onR.y())}}));
    EXPECT_GE(fixture.calibration.calibrations, 1);
    EXPECT_EQ(host.waitDepth, 0);
}

TEST(MarkerToolMatching, AClickOnAnUnmarkedSurfacePointCreatesOneLocatorMarkedOnlyThere) {
    LocatorFixture fixture(false);
    ztscene::SixPhotos project(&fixture.kernel.Database());
    fixture.kernel.Database().GetShot(ShotId(5))->SetKind(CztShot::kKindPlanar);
    FakeHost host(fixture, fixture.kernel.Database());
    host.LockOn(5);
    host.autoMatch = true;
    CztSaverPreferences preferences;
    preferences.m_bMagnifierEnable = false;
    host.preferences = &preferences;
    // Declared last, so it is destroyed before the host and the preferences it works with.
    CdvMarkerTool tool(&host);

    const V3 truth{0.25, 4, 1.05};
    V2 click;
    ASSERT_TRUE(project.Sees(project.photos[5].camera, truth, click, 20));
    const std::size_t before = LocatorNodes(fixture.kernel.Database()).size();
    // The whole click, matching included, has to add exactly one step to the undo history.
    const std::size_t history = fixture.UndoLabels().size();
    // Keeps text printed during the click out of the test's output. GetCapturedStdout ends the
    // capture, which must happen before another one can start.
    testing::internal::CaptureStdout();
    tool.OnMousePress(Press(int(click.x), int(click.y)));
    tool.OnMouseRelease(Release(int(click.x), int(click.y), int(click.x), int(click.y)));
    testing::internal::GetCapturedStdout();

    const std::vector<CsgLocator*> nodes = LocatorNodes(fixture.kernel.Database());
    ASSERT_EQ(nodes.size(), before + 1);
    EXPECT_EQ(fixture.UndoLabels().size(), history + 1);
    // When matching fails the tool asks for a point in another image, so an empty list shows that
    // a match was found.
    EXPECT_TRUE(host.messages.empty());
    CsgLocator* created = tool.GetCurrentLocator();
    ASSERT_NE(created, nullptr);
    // The other photos help to find the depth but get no markers of their own.
    EXPECT_EQ(created->CountMarkers(), 1);
    EXPECT_TRUE(MarkerIn(*created, 5));
    CztVect3<double> unused;
    ASSERT_TRUE(created->GetPositionOrOrigin(unused));
    const V3 point = created->LocalToWorldPoint({0.0, 0.0, 0.0});
    const V3 depth = truth - project.photos[5].camera.position;
    // The tolerance is 1 percent of the distance to the camera, for instance 0.05 at a distance of
    // 5. It has to absorb the error from cutting the click to whole pixels.
    EXPECT_LT(Length(point - truth), 0.01 * Length(depth));
}

} // namespace

namespace {

using namespace locatortest;
using namespace markertooltest;

TEST(MarkerToolMatching, MovingAMarkerOfALocatorSeenTwiceRefinesItsPointByMatching) {
    LocatorFixture fixture(false);
    ztscene::SixPhotos project(&fixture.kernel.Database());
    CztDatabase& db = fixture.kernel.Database();
    db.GetShot(ShotId(5))->SetKind(CztShot::kKindPlanar);
    // A located point whose markers all sit on its true projections, seen in photo 5 and others.
    std::int32_t chosen = -1;
    for (const auto& [serial, X] : project.points) {
        int seen = 0;
        // False from the start for a point without a marker in photo 5, because the marker moved
        // later is the one in that photo.
        bool exact = project.markers[5].count(serial) != 0;
        for (const auto& [shot, byLocator] : project.markers) {
            const auto it = byLocator.find(serial);
            if (it == byLocator.end()) {
                continue;
            }
            ++seen;
            const CztMarker& stored = db.GetMarkerDatabase().At(
                CztLocatorKernel::MarkerKeys(ShotId(shot), ZtMakeElementId(kKindLocator, serial)));
            const V2 d = stored.GetPosition() - it->second;
            // A single marker that is off by 2 pixels or more along either axis rules the point
            // out.
            exact = exact && std::abs(d.x) < 2 && std::abs(d.y) < 2;
        }
        // Asks for photo 5 and at least two others, so that other views remain for matching. The
        // first such point is taken.
        if (exact && seen >= 3) {
            chosen = serial;
            break;
        }
    }
    ASSERT_NE(chosen, -1);
    const V3 truth = project.points[chosen];
    // Its node starts away from the truth, so that the refinement shows.
    const V3 start = truth + V3{0.05, 0.0, 0.03};
    auto* node = new CsgLocator(&db);
    // Ties the node to a point the scene already has, with its markers, before the kernel receives
    // it. The node is not deleted here after being handed over.
    node->SetPointId(ZtMakeElementId(kKindLocator, chosen));
    node->GetTransform().SetTranslation(start);
    fixture.kernel.AddEntity(node, false, true, -1);

    FakeHost host(fixture, db);
    host.LockOn(5);
    host.DeselectEntities(host.SelectedEntities());
    host.SelectEntity(node);
    host.picked = node;
    host.context.SetShowAllLocators(true); // the located points are reconstructed
    CztSaverPreferences preferences;
    preferences.m_bMagnifierEnable = false;
    host.preferences = &preferences;
    // There is no fixture class to set the hook here, so the test does it by hand and empties what
    // earlier tests left in the list.
    ZtSetTraceHook(&KeepTrace);
    Traces().clear();
    CdvMarkerTool tool(&host);
    tool.ResetCurrentLocator();

    V2 click;
    ASSERT_TRUE(project.Sees(project.photos[5].camera, truth, click, 0));
    tool.OnMousePress(Press(int(click.x), int(click.y)));
    EXPECT_TRUE(tool.IsAddMarker());
    testing::internal::CaptureStdout();
    tool.OnMouseRelease(Release(int(click.x), int(click.y), int(click.x), int(click.y)));
    testing::internal::GetCapturedStdout();
    // Unhooked before the checks below, as a failing ASSERT leaves the test at once.
    ZtSetTraceHook(nullptr);

    const V3 point = node->GetTransform().GetTranslation();
    const V3 depth = truth - project.photos[5].camera.position;
    EXPECT_LT(Length(point - truth), 0.01 * Length(depth));
    // Shows that the check above can't pass with the point unmoved. The starting offset is
    // sqrt(0.05² + 0.03²), about 0.058, which exceeds 1 percent of the distance as long as the
    // camera is less than about 5.8 away.
    EXPECT_GT(Length(start - truth), 0.01 * Length(depth));
    const auto moved = std::find(Traces().begin(), Traces().end(), "MDB_MoveMarker\n");
    ASSERT_NE(moved, Traces().end());
    // Makes sure that another text follows before moved[1] is read.
    ASSERT_LT(moved + 1, Traces().end());
    // With position 0, rfind can match only at the very start, so a result of 0 means that the
    // text begins with this prefix.
    EXPECT_EQ(moved[1].rfind("old: ", 0), 0u);
}

} // namespace
