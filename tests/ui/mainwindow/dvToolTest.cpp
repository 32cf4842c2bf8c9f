// The modelling tool base: snapping keys, menu choices, the status text, centring and angles.
#include "ui/mainwindow/tools/dvTool.h"

#include "database/modelling/ztToolProperties.h"
#include "tests/ui/mainwindow/snapTestSupport.h"
#include "ui/tools/ztToolEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace snaptest;

// Drives a modelling tool with keys, menu codes and snap settings and reads the outcome from the
// snap event it holds: line and plane locks, guide origins and the snapped point. The tool keeps a
// second snap event for the previous pick, which this subclass makes public so that tests can fill
// it. Where geometry matters, a fake view answers the picks. View actions are set on the class and
// not on a tool, so they outlive each tool and every test that sets them clears them again. The
// last test checks the conversion from a matrix to angles on its own.
class TestTool : public CdvTool {
public:
    using CdvTool::m_PreviousSnapEvent;
};

// The modifiers become the whole flag word, so the event has no mouse or wheel bit, and it sits at
// 0, 0 with no view.
CztToolEvent Key(int key, int modifiers = 0) {
    CztToolEvent e(nullptr, modifiers, 0, 0);
    e.m_nKey = key;
    return e;
}

TEST(ModellingTool, EscapeClosesTheMenuThenClearsTheLockThenIsRefused) {
    TestTool tool;
    // The lock and the open menu are both in place before the first Escape, so the order in which
    // they go can be seen: the menu closes first and the lock survives until the second press.
    tool.GetSnapEvent().LockOnLine({0, 0, 0}, {1, 0, 0});
    tool.OpenSnappingMenu();
    const CztToolEvent escape = Key(CdvTool::kKeyEscape);

    ASSERT_TRUE(tool.MatchShortcut(escape));
    tool.OnKeyPress(escape);
    EXPECT_FALSE(tool.IsSnappingMenuOpen());
    EXPECT_TRUE(tool.GetSnapEvent().HasConstraint());

    ASSERT_TRUE(tool.MatchShortcut(escape));
    tool.OnKeyPress(escape);
    EXPECT_FALSE(tool.GetSnapEvent().HasConstraint());

    // With no menu and no lock left, Escape has nothing to undo and the tool declines it.
    EXPECT_FALSE(tool.MatchShortcut(escape));
}

TEST(ModellingTool, AcceptsItsKeysButNothingWithAlt) {
    TestTool tool;
    for (const int key : {CdvTool::kKeyTab, CdvTool::kKeyReturn, CdvTool::kKeySpace, CdvTool::kKeyShift}) {
        EXPECT_TRUE(tool.MatchShortcut(Key(key))) << key;
        // The same key differs only by the Alt flag here, so the refusal is due to Alt alone.
        EXPECT_FALSE(tool.MatchShortcut(Key(key, CztToolEvent::kAlt))) << key;
    }
    EXPECT_FALSE(tool.MatchShortcut(Key(0x41)));
}

TEST(ModellingTool, TabAndCtrlTabCycleTheLocks) {
    TestTool tool;
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        tool.OnKeyPress(Key(CdvTool::kKeyTab));
        // Reading front() relies on each Tab leaving a line lock behind; the changing name shows
        // that the new axis takes the place of the old one.
        names.push_back(tool.GetSnapEvent().GetLineLocks().front().name.ToUtf8());
    }
    // The fourth press wraps round to the first axis.
    EXPECT_EQ(names, (std::vector<std::string>{"X axis", "Y axis", "Z axis", "X axis"}));
    // Ctrl turns the same key from line locks to plane locks. The assertion that follows protects
    // the front() call from an empty list.
    tool.OnKeyPress(Key(CdvTool::kKeyTab, CztToolEvent::kControl));
    ASSERT_TRUE(tool.GetSnapEvent().HasPlaneConstraint());
    EXPECT_EQ(tool.GetSnapEvent().GetPlaneLocks().front().GetOrientation(), 3);
}

TEST(ModellingTool, MenuEntriesLockAsTheirCodesSay) {
    const V3 snapped{1, 2, 3};
    const V3 previous{4, 5, 6};
    // Without guide origins the current point is the last placed point; 4 to 6 first make the
    // snapped point the guide origin, so their lines pass through it.
    const struct {
        int code;
        int lines;
        int planes;
        // The direction of a line lock, or the normal of a plane lock, which is compared with the
        // first three plane coefficients.
        V3 direction;
        // The origin of a line lock. For a plane lock it is the guide origin, as the plane's
        // fourth coefficient is not compared.
        V3 through;
    } cases[] = {
        {4, 1, 0, {1, 0, 0}, snapped},
        {5, 1, 0, {0, 1, 0}, snapped},
        {6, 1, 0, {0, 0, 1}, snapped},
        {7, 0, 1, {0, 0, 1}, previous},
        {8, 0, 1, {0, 1, 0}, previous},
        {9, 0, 1, {1, 0, 0}, previous},
        {-1, 0, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // A new tool for each code, so that no lock or guide origin carries over from the case
        // before.
        TestTool tool;
        CdvSnapElement element;
        element.point = snapped;
        tool.GetSnapEvent().SetPickedElement(element);
        // The two picks differ in every coordinate, so using the wrong one shows up in the origin:
        // code 4 must give 1, 2, 3 and code 7 must give 4, 5, 6.
        element.point = previous;
        tool.m_PreviousSnapEvent.SetPickedElement(element);
        tool.ApplyMenuEntry(c.code);
        const CdvSnapEvent& snap = tool.GetSnapEvent();
        EXPECT_EQ(snap.GetLineLocks().size(), static_cast<std::size_t>(c.lines));
        EXPECT_EQ(snap.GetPlaneLocks().size(), static_cast<std::size_t>(c.planes));
        if (c.lines) {
            EXPECT_EQ(snap.GetLineLocks().front().direction, c.direction);
            EXPECT_EQ(snap.GetLineLocks().front().origin, c.through);
        }
        if (c.planes) {
            const CztVect4<double>& plane = snap.GetPlaneLocks().front().plane;
            EXPECT_EQ((V3{plane.x, plane.y, plane.z}), c.direction);
            EXPECT_EQ(snap.GetGuideOrigins().front(), c.through);
        }
    }
}

TEST(ModellingTool, MenuEntriesOneToThreeUseThePickAndTheLock) {
    FakeView view;
    // The edge runs along Y with length 2 and the pick below lies at its middle. Entry 1 must lock
    // on the unit direction 0, 1, 0, not on the raw difference 0, 2, 0.
    view.edges[3] = {V3{0, 0, 0}, V3{0, 2, 0}};
    TestTool tool;
    tool.SetSnapView(&view);
    CdvSnapElement element;
    element.point = {0, 1, 0};
    element.entityId = 7;
    // This is the key under which the fake view holds the edge.
    element.index = 3;
    element.kind = CdvSnapElement::kEdge;
    element.node = &view.mesh;
    tool.GetSnapEvent().SetPickedElement(element);
    tool.m_PreviousSnapEvent.SetPickedElement(element);

    tool.ApplyMenuEntry(1);
    ASSERT_TRUE(tool.GetSnapEvent().HasLineConstraint());
    EXPECT_EQ(tool.GetSnapEvent().GetLineLocks().front().direction, (V3{0, 1, 0}));
    // Entry 3 follows entry 1 directly, so it finds a line lock to turn into a plane.
    tool.ApplyMenuEntry(3);
    EXPECT_TRUE(tool.GetSnapEvent().HasPlaneConstraint());
    // Once -1 has been applied there is no line lock to start from, so the entry that gave a plane
    // above now leaves no constraint.
    tool.ApplyMenuEntry(-1);
    tool.ApplyMenuEntry(3);
    EXPECT_FALSE(tool.GetSnapEvent().HasConstraint());
    tool.ApplyMenuEntry(2);
    EXPECT_TRUE(tool.GetSnapEvent().HasLineConstraint());
}

TEST(ModellingTool, CtrlWhileHoveringSnapsToNothing) {
    FakeView view;
    view.Hit(6, {0, 0, 0}, 1);
    TestTool tool;
    tool.SetSnapView(&view);
    CdvkToolProperties properties(CdvkToolSnapDefaults{true, true, true, true, true, false, false, false});
    // One guide origin yields three guide lines when snapping is on, which gives the Ctrl case
    // something to suppress besides the pick.
    tool.GetSnapEvent().SetGuideOrigin({5, 5, 0});

    CztToolEvent hover(nullptr, CztToolEvent::kMouseEvent | CztToolEvent::kControl, 320, 240);
    // The settings have to be applied before the snap is computed, since this is the step that
    // takes the Ctrl flag into account.
    tool.ApplySnapSettings(hover, &properties);
    V3 hit;
    EXPECT_FALSE(tool.GetSnapEvent().ComputeSnap({320, 240}, view, hit, nullptr, nullptr, nullptr));
    // The view is not even asked for a pick, so Ctrl stops the search itself and does not merely
    // discard its result.
    EXPECT_TRUE(view.picked.empty());
    EXPECT_TRUE(tool.GetSnapEvent().GetGuideLines().empty());

    // The same event without Ctrl snaps again, so the suppression lasts only until settings are
    // applied for the next event.
    hover.m_nFlags = CztToolEvent::kMouseEvent;
    tool.ApplySnapSettings(hover, &properties);
    EXPECT_TRUE(tool.GetSnapEvent().ComputeSnap({320, 240}, view, hit, nullptr, nullptr, nullptr));
    EXPECT_EQ(tool.GetSnapEvent().GetGuideLines().size(), 3u);
}

// What the magnifier lens asks: the snapped point at a window point, the tool's own snapping and
// its floating text left as they were.
TEST(ModellingTool, SnappedPointAtACursorLeavesTheToolsSnappingAlone) {
    const struct {
        const char* name;
        bool vertex;    // a vertex under the cursor, snapped to
        bool planeLock; // else the cursor on the plane z = 0
        V3 expected;
    } cases[] = {
        {"vertex", true, false, {0.25, 0.5, 0.0}},
        {"plane lock", false, true, {1.5, -0.5, 0.0}},
    };
    for (const auto& c : cases) {
        FakeView view;
        view.toolType = "CdvCreatePointsTool";
        if (c.vertex)
            view.Hit(6, {0.25, 0.5, 0.0}, 3);
        TestTool tool;
        CdvSnapEvent& snap = tool.GetSnapEvent();
        snap.SetSnapMode(CdvSnapEvent::kSnapVertices);
        snap.SetTooltipOption(true);
        // Nothing is hit in this case, so the point has to come from the cursor's position on the
        // locked plane.
        if (c.planeLock)
            snap.LockOnPlane(view, {0, 0, 0}, {0, 0, 1});
        // A value far from both expected points, so that a query which overwrote the tool's
        // snapped point would be noticed.
        const V3 kept{7, 8, 9};
        snap.SetSnappedPoint(kept);

        // The cursor is worked out backwards from the expected point, which has z = 0 in both
        // cases, and the query must lead back to it within rounding.
        ExpectNear(tool.SnappedPointAt(PixelOf(c.expected.x, c.expected.y), view), c.expected, 1e-6);
        ExpectNear(snap.GetSnappedPoint(), kept);
        // From here on, each check covers one thing the query could leave behind: the picked
        // element, the hit flag, a shown tooltip and the view's pick tolerance, which must read 10
        // afterwards.
        EXPECT_EQ(snap.GetPickedElement().kind, 0) << c.name;
        EXPECT_FALSE(snap.IsPickHit()) << c.name;
        EXPECT_TRUE(view.shown.empty()) << c.name;
        EXPECT_EQ(view.tolerance, 10) << c.name;
    }
}

TEST(ModellingTool, StatusTextNamesTheLockAndTheElement) {
    TestTool tool;
    CdvSnapElement face;
    face.point = {1.5, -2, 0};
    face.kind = CdvSnapElement::kFace;
    tool.GetSnapEvent().SetPickedElement(face);
    const std::string text = tool.StatusText();
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(text.rfind(" [Pos : ", 0), 0u);
    EXPECT_NE(text.find(" \t "), std::string::npos);
    const std::string tail = "- [Element : face] ";
    // Without this check a text shorter than the tail would make the unsigned subtraction below
    // wrap round.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.find("Locked"), std::string::npos);

    tool.GetSnapEvent().LockOnLine({0, 0, 0}, {1, 0, 0});
    EXPECT_NE(tool.StatusText().find("- [Locked On Line] "), std::string::npos);
}

TEST(ModellingTool, CentreKeyTwiceQuicklyCentresTheOtherViews) {
    const struct {
        // Clock time between the two presses. They come at 1000 and 1300 in the first case, which
        // counts as quick, and at 1000 and 1600 in the second, which centres the current view
        // again.
        std::int64_t gap;
        std::vector<std::string> calls;
    } cases[] = {{300, {"current", "others"}}, {600, {"current", "current"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        std::int64_t now = 1000;
        std::vector<std::string> calls;
        // The actions capture this iteration's locals by reference, so advancing now changes the
        // time the tool reads.
        CdvTool::SetViewActions({[&](const V3&) { calls.push_back("current"); },
                                 [&](const V3&) { calls.push_back("others"); },
                                 [&] {
                                     return now;
                                 }});
        TestTool tool;
        tool.OnKeyPress(Key(CdvTool::kKeyC));
        now += c.gap;
        tool.OnKeyPress(Key(CdvTool::kKeyC));
        EXPECT_EQ(calls, c.calls);
        // The captured locals die with this iteration, so the actions must go first. An ASSERT
        // above would return early and leave them set.
        CdvTool::SetViewActions({});
    }
}

// The table's quick-zoom and camera-path entries come before the tool's own keys, so a "c" bound to
// quick zoom zooms and does not centre; the zoom gets the tool's point and whether it had one.
TEST(ModellingTool, ShortcutEntriesComeBeforeTheToolsOwnKeys) {
    const struct {
        // With 0 neither of the two entries claims the key, and the tool's own centring runs.
        int boundEntry;
        std::vector<std::string> calls;
    } cases[] = {{CdvTool::kQuickZoomEntry, {"zoom 2 locked"}},
                 {CdvTool::kCameraPathEntry, {"path"}},
                 {0, {"centre"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boundEntry);
        std::vector<std::string> calls;
        CdvTool::ViewActions actions;
        actions.centreCurrentView = [&](const V3&) {
            calls.push_back("centre");
        };
        actions.clock = [] {
            return std::int64_t{0};
        };
        actions.matchesShortcut = [&](const CztToolEvent& event, int entry) {
            return event.IsKey(CdvTool::kKeyC) && entry == c.boundEntry;
        };
        actions.quickZoom = [&](const V3& point, bool found) {
            // The cast keeps the text short: the lock origin's x of 2.0 becomes "2", where
            // to_string on the double would give "2.000000".
            calls.push_back("zoom " + std::to_string(static_cast<int>(point.x)) +
                            (found ? " locked" : " free"));
        };
        actions.toggleCameraPath = [&] {
            calls.push_back("path");
        };
        CdvTool::SetViewActions(actions);
        TestTool tool;
        // The lock gives the tool a point to hand on, which is why the zoom reports x = 2 and
        // "locked".
        tool.GetSnapEvent().LockOnLine({2, 0, 0}, {1, 0, 0});
        tool.OnKeyPress(Key(CdvTool::kKeyC));
        EXPECT_EQ(calls, c.calls);
        CdvTool::SetViewActions({});
    }
}

// R = Rz(z) Ry(y) Rx(x), row-major.
void Rotation(const V3& a, double r[3][3]) {
    const double cx = std::cos(a.x), sx = std::sin(a.x), cy = std::cos(a.y), sy = std::sin(a.y);
    const double cz = std::cos(a.z), sz = std::sin(a.z);
    const double m[3][3] = {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
                            {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
                            {-sy, cy * sx, cy * cx}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = m[i][j];
}

TEST(ModellingTool, MatrixToAnglesRoundTrips) {
    std::mt19937 random(68);
    // The second angle is halved below, which keeps it within 1.55 and so just inside a quarter
    // turn of about 1.5708. The random seeds therefore stay clear of gimbal lock, which is covered
    // by the two seeds added by hand.
    std::uniform_real_distribution<double> angle(-3.1, 3.1);
    std::vector<V3> seeds;
    for (int i = 0; i < 50; ++i)
        seeds.push_back({angle(random), angle(random) / 2.0, angle(random)});
    // Gimbal lock: s is zero.
    seeds.push_back({0.3, std::numbers::pi / 2, 0.0});
    // At a quarter turn about Y the cosine vanishes and the matrix depends only on x - z, or on x
    // + z for the negative turn, so the separate angles cannot be recovered.
    seeds.push_back({-0.7, -std::numbers::pi / 2, 0.0});
    for (const V3& seed : seeds) {
        double r[3][3];
        Rotation(seed, r);
        double back[3][3];
        // Matrices are compared instead of angles because different angle triples can describe the
        // same rotation.
        Rotation(MatrixToAngles(r), back);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(back[i][j], r[i][j], 1e-9) << seed.x << " " << seed.y << " " << seed.z;
    }
}

} // namespace
