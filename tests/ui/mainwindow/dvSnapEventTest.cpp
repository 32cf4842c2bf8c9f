// Snapping state, locks and the snapping decision, against a known pinhole camera and fake picks.
#include "ui/mainwindow/tools/dvSnapEvent.h"

#include "database/modelling/ztToolProperties.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/mesh/ztTopoMeshCreator.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgTransformed.h"
#include "tests/ui/mainwindow/snapTestSupport.h"
#include "ui/mainwindow/tools/dvSnapSceneView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace snaptest;

// Each call replaces the lock, so the list stays at one entry, and the fourth call wraps from Z
// back to X. The guide origins also stay at a single point, although the same point is passed in
// four times. The lock names have a small "axis", while the guides are named "X Axis" and so on;
// the tooltip tests compare both spellings letter by letter.
TEST(SnapLocks, TabCyclesTheAxesWithTheirColours) {
    CdvSnapEvent snap;
    const V3 point{1.0, 2.0, 3.0};
    const struct {
        const char* name;
        V3 direction;
        CsgColor3 colour;
    } cycle[] = {{"X axis", {1, 0, 0}, kRed},
                 {"Y axis", {0, 1, 0}, kGreen},
                 {"Z axis", {0, 0, 1}, kBlue},
                 {"X axis", {1, 0, 0}, kRed}};
    for (const auto& step : cycle) {
        SCOPED_TRACE(step.name);
        snap.CycleAxisConstraint(point);
        ASSERT_EQ(snap.GetLineLocks().size(), 1u);
        const CdvSnapLine& lock = snap.GetLineLocks().front();
        EXPECT_EQ(lock.name.ToUtf8(), step.name);
        EXPECT_EQ(lock.direction, step.direction);
        EXPECT_EQ(lock.origin, point);
        EXPECT_EQ(lock.colour, step.colour);
        EXPECT_EQ(snap.GetLockColour(), step.colour);
        EXPECT_EQ(snap.GetGuideOrigins(), std::vector<V3>{point});
        EXPECT_FALSE(snap.HasPlaneConstraint());
    }
}

// One lock is turned back and forth: the line's direction becomes the plane's normal, and the next
// call makes the normal a line again. Only one of the two kinds is held after each step.
TEST(SnapLocks, CtrlTabTurnsALineLockIntoItsPlaneAndBack) {
    FakeView view;
    CdvSnapEvent snap;
    const V3 point{1.0, 2.0, 3.0};
    snap.CycleAxisConstraint(point);
    snap.CyclePlaneConstraint(view, true, point);
    ASSERT_TRUE(snap.HasPlaneConstraint());
    EXPECT_FALSE(snap.HasLineConstraint());
    const CdvSnapPlane& plane = snap.GetPlaneLocks().front();
    // The four numbers are the normal and the offset d of n·p + d = 0. For the normal (1, 0, 0)
    // through (1, 2, 3), d is -1.
    EXPECT_EQ(plane.plane, (CztVect4<double>{1.0, 0.0, 0.0, -1.0}));
    EXPECT_EQ(plane.GetOrientation(), 3);
    EXPECT_EQ(plane.colour, kRed);
    // The grid is centred where the lock was made.
    EXPECT_EQ(plane.point, point);
    EXPECT_EQ(snap.GetPlaneLockOrigin(), point);

    snap.CyclePlaneConstraint(view, true, point);
    ASSERT_TRUE(snap.HasLineConstraint());
    EXPECT_FALSE(snap.HasPlaneConstraint());
    // The name is compared exactly as the lock stores it, so the spelling here and in the lock has
    // to change together.
    EXPECT_EQ(snap.GetLineLocks().front().name.ToUtf8(), "plane nomal");
    EXPECT_EQ(snap.GetLineLocks().front().direction, (V3{1, 0, 0}));

    // With false the call makes no further turn: the line lock held at this point is dropped and
    // nothing takes its place.
    snap.CyclePlaneConstraint(view, false, point);
    EXPECT_FALSE(snap.HasConstraint());
}

// The orientation ignores the sign of the normal (1 for z, 2 for y, 3 for x, 0 for a slanted one),
// but the axis colour is given to the positive direction only. So (0, 0, 1) and (0, 0, -1) both
// have orientation 1, and only the first is blue.
TEST(SnapLocks, PlaneOrientationAndColourFollowTheNormal) {
    FakeView view;
    const struct {
        V3 normal;
        int orientation;
        CsgColor3 colour;
    } cases[] = {
        {{0, 0, 1}, 1, kBlue},
        {{0, 0, -1}, 1, CdvSnapEvent::GetConstraintColour()},
        {{0, -1, 0}, 2, CdvSnapEvent::GetConstraintColour()},
        {{0, 1, 0}, 2, kGreen},
        {{-1, 0, 0}, 3, CdvSnapEvent::GetConstraintColour()},
        {{0, 0.6, 0.8}, 0, CdvSnapEvent::GetConstraintColour()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.normal.x << " " << c.normal.y << " " << c.normal.z);
        CdvSnapEvent snap;
        snap.LockOnPlane(view, {0, 0, 0}, c.normal);
        ASSERT_TRUE(snap.HasPlaneConstraint());
        EXPECT_EQ(snap.GetPlaneLocks().front().GetOrientation(), c.orientation);
        EXPECT_EQ(snap.GetPlaneLocks().front().colour, c.colour);
    }
}

// The last argument of Hit is the element's index, and the lock looks its geometry up under that
// index: 3 finds the edge, 5 the face. The lock is therefore built from the whole element, not
// from the spot that was hit.
TEST(SnapLocks, LockOnPickTakesTheEdgeOrFaceUnderTheCursor) {
    FakeView view;
    view.edges[3] = {V3{1, 1, 0}, V3{1, 4, 0}};
    view.faces[5] = {V3{2, 2, 0}, V3{0, 0, 1}};

    // Without an earlier ComputeSnap there is no picked element, and asking for a lock leaves the
    // event unconstrained.
    CdvSnapEvent nothing;
    nothing.LockOnPick(view, true);
    EXPECT_FALSE(nothing.HasConstraint());

    CdvSnapEvent edge;
    edge.SetSnapMode(CdvSnapEvent::kSnapEdges);
    view.Hit(5, {1, 2, 0}, 3);
    V3 hit;
    ASSERT_TRUE(edge.ComputeSnap(PixelOf(1, 2), view, hit, nullptr, nullptr, nullptr));
    edge.LockOnPick(view, true);
    ASSERT_TRUE(edge.HasLineConstraint());
    // The lock starts at the edge's first end, not at the hit (1, 2, 0), and its direction is
    // brought to unit length: (1, 4, 0) - (1, 1, 0) = (0, 3, 0) becomes (0, 1, 0). That is the Y
    // axis, hence green. The snapped point stays where the cursor hit.
    EXPECT_EQ(edge.GetLineLocks().front().origin, (V3{1, 1, 0}));
    EXPECT_EQ(edge.GetLineLocks().front().direction, (V3{0, 1, 0}));
    EXPECT_EQ(edge.GetLockColour(), kGreen);
    EXPECT_EQ(edge.GetSnappedPoint(), (V3{1, 2, 0}));
    // The same element again is no new pick while the lock holds.
    EXPECT_FALSE(edge.IsNewPick());
    // Passing false releases the lock, and the same element then counts as a new pick again, so it
    // can be locked a second time.
    edge.LockOnPick(view, false);
    EXPECT_FALSE(edge.HasConstraint());
    EXPECT_TRUE(edge.IsNewPick());

    CdvSnapEvent face;
    face.SetSnapMode(CdvSnapEvent::kSnapFaces);
    view.hits.clear();
    view.Hit(4, {2.5, 2, 0}, 5);
    ASSERT_TRUE(face.ComputeSnap(PixelOf(2.5, 2), view, hit, nullptr, nullptr, nullptr));
    face.LockOnPick(view, true);
    ASSERT_TRUE(face.HasPlaneConstraint());
    EXPECT_EQ(face.GetPlaneLocks().front().plane, (CztVect4<double>{0, 0, 1, 0}));
    // The plane passes through the face's own point (2, 2, 0), not through the hit at (2.5, 2, 0).
    EXPECT_EQ(face.GetPlaneLockOrigin(), (V3{2, 2, 0}));
}

// The point is read from the strongest source present, and the weaker ones are kept underneath: a
// lock covers the pick without erasing it.
TEST(SnapLocks, SnappedPointPrefersLockThenCandidateThenPick) {
    CdvSnapEvent snap;
    CdvSnapElement element;
    element.point = {1, 2, 3};
    element.kind = CdvSnapElement::kVertex;
    snap.SetPickedElement(element);
    EXPECT_EQ(snap.GetSnappedPoint(), (V3{1, 2, 3}));
    EXPECT_TRUE(snap.IsSnapping());

    snap.LockOnLine({5, 0, 0}, {0, 1, 0});
    // A fresh line lock answers with its own origin until a point is set on it.
    EXPECT_EQ(snap.GetSnappedPoint(), (V3{5, 0, 0}));
    // While a lock holds, setting the point moves the locked point only. The picked element keeps
    // (1, 2, 3), which the check below relies on.
    snap.SetSnappedPoint({5, 1, 0});
    EXPECT_EQ(snap.GetLockedPoint(), (V3{5, 1, 0}));
    EXPECT_EQ(snap.GetPickedElement().point, (V3{1, 2, 3}));

    snap.ClearState();
    snap.ClearLocks();
    EXPECT_FALSE(snap.IsSnapping());
}

TEST(SnapLocks, LoadSnapSettingsReadsTheToolsSet) {
    FakeView view;
    CdvSnapEvent snap;
    snap.SetSnapMode(CdvSnapEvent::kSnapFaces);
    // Without a property set the mode chosen before stays in force.
    snap.LoadSnapSettings(nullptr, view);
    EXPECT_EQ(snap.GetSnapMode(), CdvSnapEvent::kSnapFaces);

    // Vertices and locators, steps of 0.5, axis guides from the origin.
    CdvkToolProperties properties(CdvkToolSnapDefaults{false, false, true, true, true, false, false, false});
    properties.SetSnapToDistance(true);
    properties.SetSnapDistanceStep(0.5);
    // The guide origin is set before loading because the load builds the three axis guides, and
    // they start from that origin.
    snap.SetGuideOrigin({0, 0, 0});
    snap.LoadSnapSettings(&properties, view);
    EXPECT_EQ(snap.GetSnapMode(), CdvSnapEvent::kSnapVertices | CdvSnapEvent::kSnapLocators);
    EXPECT_EQ(snap.GetGuideLines().size(), 3u);
    // The point is 2.04 from the origin and the nearest multiple of 0.5 is 2.0. The gap of 0.04 is
    // 0.08 of a step, close enough to be pulled in.
    V3 point{2.04, 0, 0};
    CdvSnapLine line;
    line.direction = {1, 0, 0};
    snap.StepAlongLine(point, line);
    ExpectNear(point, {2, 0, 0});
}

// Looking along +y, so that the Z guide lies across the view: an X lock through the origin and guides
// from (1, 0, 0).
class SnapTooltip : public testing::Test {
protected:
    // The camera stands 10 units in front of the plane y = 0. The X lock is made first and the
    // guide origin moved afterwards, so the lock runs through (0, 0, 0) while the Z guide runs
    // through x = 1. The two can then be told apart in the text.
    void SetUp() override {
        view.position = {0, -10, 0};
        view.direction = {0, 1, 0};
        snap.SetTooltipOption(true);
        snap.CycleAxisConstraint({0, 0, 0});
        snap.SetGuideOrigin({1, 0, 0});
        snap.BuildAxisGuides(view, nullptr);
    }
    // The pixel of a point of the plane y = 0.
    static Pixel At(double x, double z) {
        // At a distance of 10 one unit covers 100 pixels, and the view's centre is (320, 240). The
        // point (1.05, 0.5) falls on pixel (425, 290).
        return {static_cast<std::int32_t>(std::lround(320.0 + 100.0 * x)),
                static_cast<std::int32_t>(std::lround(240.0 + 100.0 * z))};
    }

    FakeView view;
    CdvSnapEvent snap;
    V3 hit;
};

TEST_F(SnapTooltip, NamesTheLockThenTheElementThenTheCandidate) {
    // The cursor is 5 pixels beside the Z guide at x = 1, inside the tolerance of 10, so the guide
    // becomes the candidate while the X lock holds.
    snap.ComputeSnap(At(1.05, 0.5), view, hit, nullptr, nullptr, nullptr);
    ASSERT_TRUE(snap.HasAxisCandidates());
    EXPECT_EQ(snap.TooltipText(""), "Locked on X axis & Z Axis");

    snap.SetSnapMode(CdvSnapEvent::kSnapEdges);
    view.Hit(5, {1.03, 0, 0.3}, 2);
    snap.ComputeSnap(At(1.03, 0.3), view, hit, nullptr, nullptr, nullptr);
    // The two blanks after "&" are intended by the comparison: the joining text ends with a blank
    // and the element's word brings its own blank on either side.
    EXPECT_EQ(snap.TooltipText(""), "Locked on X axis &  [edge] Z Axis");
}

// The view records each text it is told to show. A second snap with an unchanged text sends
// nothing, so one entry remains and it keeps the first cursor position, shifted by (10, 30): pixel
// (425, 290) gives (435, 320).
TEST_F(SnapTooltip, TheSameTextKeepsTheFade) {
    snap.ComputeSnap(At(1.05, 0.5), view, hit, nullptr, nullptr, nullptr);
    snap.ComputeSnap(At(1.06, 0.6), view, hit, nullptr, nullptr, nullptr);
    ASSERT_EQ(view.shown.size(), 1u);
    EXPECT_EQ(view.shown[0].first, "Locked on X axis & Z Axis");
    EXPECT_EQ(view.shown[0].second, (Pixel{At(1.05, 0.5).x + 10, At(1.05, 0.5).y + 30}));
    // Free of every lock and guide the text goes.
    snap.ClearLocks();
    snap.ClearGuides();
    snap.ComputeSnap(At(3, 3), view, hit, nullptr, nullptr, nullptr);
    ASSERT_EQ(view.shown.size(), 2u);
    // An empty text is how the tooltip is taken away, and it is sent as a change like any other.
    EXPECT_EQ(view.shown[1].first, "");
}

// The word depends on the tool's class name as well as on the element. A locator is a "point" to
// the ruler and polyline tools but a "locator" to the select tool. A snapKind of 2 adds "(center)"
// to an edge, yet the polyline tool says "line" either way. Renaming a tool class would change its
// tooltip.
TEST(SnapFeedback, TooltipWordsTheElementForTheTool) {
    const struct {
        const char* tool;
        int kind;
        int snapKind;
        const char* text;
    } cases[] = {
        {"CdvRulerTool", 1, 0, " [point] "},          {"CdvReferenceDistanceTool", 4, 0, " [edge] "},
        {"CdvRulerTool", 8, 0, " [point] "},          {"CdvRulerTool", 16, 0, " [] "},
        {"CdvCreatePolylineTool", 2, 0, " [line] "},  {"CdvCreatePolylineTool", 4, 0, " [line] "},
        {"CdvCreatePolylineTool", 8, 0, " [point] "}, {"CdvSelectTool", 1, 0, " [vertex] "},
        {"CdvSelectTool", 4, 0, " [face] "},          {"CdvSelectTool", 8, 0, " [locator] "},
        {"CdvSelectTool", 16, 0, " [space] "},        {"CdvSelectTool", 2, 2, " [edge(center)] "},
        {"CdvCreatePolylineTool", 2, 2, " [line] "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tool << " " << c.kind);
        CdvSnapEvent snap;
        CdvSnapElement element;
        element.kind = c.kind;
        element.snapKind = c.snapKind;
        snap.SetPickedElement(element);
        EXPECT_EQ(snap.TooltipText(c.tool), c.text);
    }

    // A plane lock with a pick.
    FakeView view;
    CdvSnapEvent snap;
    CdvSnapElement vertex;
    vertex.kind = CdvSnapElement::kVertex;
    snap.SetPickedElement(vertex);
    snap.LockOnPlane(view, {0, 0, 0}, {0, 0, 1});
    // A pick under a plane lock is joined with "^", where a line lock and its guide are joined
    // with "&". An empty tool name gives the general wording.
    EXPECT_EQ(snap.TooltipText(""), "Locked on Plane  ^  [vertex] ");
}

TEST(SnapFeedback, PlaneGridIsAPowerOfTenKeptUnderZoom) {
    // Sizes between two powers go up to the higher one: 5 gives 10 and 1234 gives 10000. Exact
    // powers are the edge cases to watch: 1.0 stays 1.0, while 0.1 gives 1.0.
    const struct {
        double worldSize;
        double grid;
    } cases[] = {{5.0, 10.0}, {0.5, 1.0}, {0.05, 0.1}, {1234.0, 10000.0}, {0.1, 1.0}, {1.0, 1.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CdvSnapEvent::GridSizeFor(c.worldSize), c.grid) << c.worldSize;

    FakeView view;
    CdvSnapEvent snap;
    // Centred where the lock was made: 10 units ahead of the camera, 500 pixels are 5 units.
    snap.LockOnPlane(view, {3, 4, 0}, {0, 0, 1});
    snap.ComputePlaneSizes(view);
    EXPECT_DOUBLE_EQ(snap.GetPlaneLocks().front().gridSize, 10.0);
    EXPECT_DOUBLE_EQ(snap.GetPlaneLocks().front().markerSize, 0.5);
    // From 1000 units away 500 pixels span 500 units, which would call for a much larger grid. The
    // size found at the first computation is kept, so the grid does not jump while zooming.
    view.position = {0, 0, 1000};
    snap.ComputePlaneSizes(view);
    EXPECT_DOUBLE_EQ(snap.GetPlaneLocks().front().gridSize, 10.0);
}

// Mode 15 switches on all four kinds, and each is picked in its own pass as a pair of pick code
// and tolerance. Starting from the view's 10 pixels, vertices get 20 and faces 2, which favours
// the small targets over the large ones. The view's own tolerance must be back at 10 afterwards,
// or later picks would use the last pass's value.
TEST(SnapDecision, PicksEachKindWithItsToleranceAndRestoresIt) {
    FakeView view;
    CsgGroup ruler;
    CsgGroup part;
    ruler.AddChild(&part);
    CdvSnapEvent snap;
    snap.SetSnapMode(15);
    V3 hit;
    EXPECT_FALSE(snap.ComputeSnap(PixelOf(0, 0), view, hit, nullptr, &ruler, nullptr));
    const std::vector<std::pair<unsigned, int>> expected = {{6, 20}, {5, 10}, {4, 2}, {10, 10}};
    EXPECT_EQ(view.picked, expected);
    EXPECT_EQ(view.tolerance, 10);
    // Excluding a node excludes its children too, so a tool cannot snap to the parts of its own
    // drawing.
    EXPECT_EQ(view.lastExcluded, (std::set<const CsgTransformed*>{&ruler, &part}));

    view.picked.clear();
    snap.SetExtendedObjects(true);
    snap.SetSnapMode(CdvSnapEvent::kSnapLocators);
    snap.ComputeSnap(PixelOf(0, 0), view, hit, nullptr, nullptr, nullptr);
    // With extended objects on, the locator pass uses pick code 12 in place of 10, at the same
    // tolerance.
    EXPECT_EQ(view.picked, (std::vector<std::pair<unsigned, int>>{{12, 10}}));
    // The part is declared after the ruler and so destroyed before it. Detaching it here keeps the
    // ruler from ending with a child that no longer exists.
    ruler.RemoveAllChildren();
}

TEST(SnapDecision, VertexBeatsEdgeUnlessTheEdgeIsNearerByMoreThanAFiftiethOfT) {
    // T = 10, so the edge must be nearer to the camera by more than 0.2 to win.
    const struct {
        double edgeZ;
        int kind;
    } cases[] = {{0.0, CdvSnapElement::kVertex},
                 {0.15, CdvSnapElement::kVertex},
                 {0.25, CdvSnapElement::kEdge},
                 {-1.0, CdvSnapElement::kVertex}};
    // The camera is at z = 10, so a positive edgeZ brings the edge closer. At 0.15 the lead is
    // below 0.2 and the vertex wins; at 0.25 the edge does.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edgeZ);
        FakeView view;
        view.Hit(6, {0, 0, 0}, 1);
        view.Hit(5, {0, 0, c.edgeZ}, 2);
        CdvSnapEvent snap;
        snap.SetSnapMode(CdvSnapEvent::kSnapVertices | CdvSnapEvent::kSnapEdges);
        V3 hit;
        EXPECT_TRUE(snap.ComputeSnap(PixelOf(0, 0), view, hit, nullptr, nullptr, nullptr));
        EXPECT_EQ(snap.GetPickedElement().kind, c.kind);
        EXPECT_EQ(snap.GetPickedNode(), &view.mesh);
    }
}

TEST(SnapDecision, EmptySpaceFallsOnTheWorkingPlaneOrOneUnitAhead) {
    FakeView view;
    CdvSnapEvent snap;
    V3 hit;
    // The result is false because nothing was picked, but the snapped point is set all the same.
    // The ray from (0, 0, 10) through (1, 0, 0) has moved a tenth of the way after one unit of
    // depth, which gives (0.1, 0, 9).
    EXPECT_FALSE(snap.ComputeSnap(PixelOf(1, 0), view, hit, nullptr, nullptr, nullptr));
    ExpectNear(snap.GetSnappedPoint(), {0.1, 0, 9});
    EXPECT_FALSE(snap.IsSnapping());

    snap.SetWorkingPlane({0, 0, 1, 0}, {0, 0, 0});
    snap.ComputeSnap(PixelOf(1, -2), view, hit, nullptr, nullptr, nullptr);
    ExpectNear(snap.GetSnappedPoint(), {1, -2, 0});
    ExpectNear(hit, {1, -2, 0});

    // A plane seen edge-on leaves the point where it was.
    snap.SetWorkingPlane({1, 0, 0, 0}, {0, 0, 0});
    EXPECT_FALSE(snap.IntersectWorkingPlane(view, PixelOf(0, 0)));
    ExpectNear(snap.GetSnappedPoint(), {1, -2, 0});
}

// With nothing under the cursor the point follows the pointer along the lock; with a pick, the
// picked point is dropped perpendicularly onto it. So (2, 5, 0) becomes (2, 1, 0): y comes from
// the lock and x from the pick.
TEST(SnapDecision, XLockSlidesWithTheCursor) {
    FakeView view;
    CdvSnapEvent snap;
    snap.LockOnLine({0, 1, 0}, {1, 0, 0});
    V3 hit;
    for (const double x : {-2.0, 0.5, 3.0}) {
        snap.ComputeSnap(PixelOf(x, 1), view, hit, nullptr, nullptr, nullptr);
        ExpectNear(snap.GetSnappedPoint(), {x, 1, 0}, 1e-6);
    }
    // A pick is projected onto the lock instead.
    view.Hit(6, {2, 5, 0}, 1);
    snap.SetSnapMode(CdvSnapEvent::kSnapVertices);
    snap.ComputeSnap(PixelOf(2, 5), view, hit, nullptr, nullptr, nullptr);
    EXPECT_EQ(snap.GetSnappedPoint(), (V3{2, 1, 0}));
}

TEST(SnapDecision, GuideAlongXBecomesTheCandidate) {
    FakeView view;
    CdvSnapEvent snap;
    snap.SetGuideOrigin({0, 0, 0});
    snap.BuildAxisGuides(view, nullptr);
    ASSERT_EQ(snap.GetGuideLines().size(), 3u);
    V3 hit;
    // The cursor is 4 pixels off the X guide, within the tolerance. The snapped point lies on the
    // guide itself, so y and z are exactly 0 and only x depends on the pointer.
    snap.ComputeSnap(PixelOf(2, 0.04), view, hit, nullptr, nullptr, nullptr);
    ASSERT_EQ(snap.GetAxisCandidates().size(), 1u);
    EXPECT_EQ(snap.GetAxisCandidates().front().name.ToUtf8(), "X Axis");
    EXPECT_EQ(snap.GetAxisCandidates().front().colour, kRed);
    const V3 point = snap.GetSnappedPoint();
    EXPECT_NEAR(point.x, 2.0, 1e-2);
    EXPECT_EQ(point.y, 0.0);
    EXPECT_EQ(point.z, 0.0);

    // Far from every guide: no candidate, the point is on the plane ahead.
    snap.ComputeSnap(PixelOf(2, 1), view, hit, nullptr, nullptr, nullptr);
    EXPECT_FALSE(snap.HasAxisCandidates());

    // On the origin itself: the origin is the point.
    snap.ComputeSnap(PixelOf(0.03, 0.02), view, hit, nullptr, nullptr, nullptr);
    EXPECT_TRUE(snap.IsOriginHit());
    EXPECT_EQ(snap.GetSnappedPoint(), (V3{0, 0, 0}));
    EXPECT_EQ(snap.GetPickedElement().snapKind, 1);
}

// A guide running along the view ray shows as a single point, so the pointer could not tell one
// position on it from another. Which axis is left out follows the camera: Z when looking down, X
// when looking along x.
TEST(SnapDecision, GuideAlongTheViewRayIsNeverACandidate) {
    FakeView view;
    CdvSnapEvent snap;
    snap.SetGuideOrigin({0, 0, 0});
    snap.BuildAxisGuides(view, nullptr);
    std::vector<std::string> names;
    for (const CdvSnapLine& line : snap.OrderGuideCandidates(view, {0, 0, 0}))
        names.push_back(line.name.ToUtf8());
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Z Axis"), 0);

    // Looking along X instead drops the X guide.
    view.position = {10, 0, 0};
    view.direction = {-1, 0, 0};
    names.clear();
    for (const CdvSnapLine& line : snap.OrderGuideCandidates(view, {0, 0, 0}))
        names.push_back(line.name.ToUtf8());
    EXPECT_EQ(std::count(names.begin(), names.end(), "X Axis"), 0);
    EXPECT_EQ(names.size(), 2u);
}

// A line snaps when its point nearest the eye ray shows within the tolerance, ahead of the camera;
// only a snap makes it the line lock.
TEST(SnapDecision, SnapToLineTakesTheLineNearThePointerAhead) {
    // One unit is 100 pixels here, so the line y = 1 shows at pixel row 340. Row 331 is 9 pixels
    // away and snaps, row 329 is 11 away and does not. In the last case the pointer is exactly on
    // the line's origin, so the zero direction alone makes it fail.
    const struct {
        const char* name;
        CdvSnapLine line;
        Pixel cursor;
        bool snaps;
        V3 point;
    } cases[] = {
        {"nine pixels off", {{0, 1, 0}, {1, 0, 0}}, {520, 331}, true, {2, 1, 0}},
        {"eleven pixels off", {{0, 1, 0}, {1, 0, 0}}, {520, 329}, false, {}},
        {"running into the view", {{0.5, 0.5, 0}, {0, 0, 1}}, {370, 290}, true, {0.5, 0.5, 0}},
        // The eye ray met backwards: the mirrored projection lands on the pointer.
        {"behind the camera", {{0, -1, 20}, {1, 0, 0}}, {320, 340}, false, {}},
        {"no direction", {{0, 1, 0}, {0, 0, 0}}, {320, 340}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeView view;
        CdvSnapEvent snap;
        // A value that no case can produce, so that a failed snap is seen to leave the caller's
        // point untouched.
        V3 point{7, 7, 7};
        EXPECT_EQ(snap.SnapToLine(view, c.cursor, c.line, point), c.snaps);
        if (c.snaps) {
            ExpectNear(point, c.point, 0.01);
            ASSERT_EQ(snap.GetLineLocks().size(), 1u);
            EXPECT_EQ(snap.GetLineLocks().front().direction, c.line.direction);
            ExpectNear(snap.GetSnappedPoint(), point);
        } else {
            EXPECT_EQ(point, (V3{7, 7, 7}));
            EXPECT_FALSE(snap.HasLineConstraint());
        }
    }
}

// One constraint of each sort is set up through a different call: the candidate by ComputeSnap,
// the line lock by SnapToLine and the plane lock by LockOnPlane. The plane has to outlive the
// clearing.
TEST(SnapDecision, ClearConstraintsDropsLineLocksAndCandidatesOnly) {
    FakeView view;
    CdvSnapEvent snap;
    snap.SetGuideOrigin({0, 0, 0});
    snap.BuildAxisGuides(view, nullptr);
    V3 hit;
    snap.ComputeSnap(PixelOf(2, 0.04), view, hit, nullptr, nullptr, nullptr);
    ASSERT_TRUE(snap.HasAxisCandidates());
    V3 point;
    ASSERT_TRUE(snap.SnapToLine(view, PixelOf(2, 1), {{0, 1, 0}, {1, 0, 0}}, point));
    snap.LockOnPlane(view, {0, 0, 0}, {0, 0, 1});
    snap.ClearConstraints();
    EXPECT_FALSE(snap.HasAxisCandidates());
    EXPECT_FALSE(snap.HasLineConstraint());
    EXPECT_TRUE(snap.HasPlaneConstraint());
}

TEST(SnapDecision, DistanceStepsOnAnXLock) {
    FakeView view;
    const struct {
        double x;
        double expected;
    } cases[] = {{3.05, 3.0}, {3.2, 3.2}, {0.8, 0.8}, {-2.04, -2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        CdvSnapEvent snap;
        snap.SetDistanceStep(true, 1.0);
        snap.SetReferencePoint({0, 0, 0});
        EXPECT_TRUE(snap.IsDistanceTextShown());
        snap.LockOnLine({0, 0, 0}, {1, 0, 0});
        V3 hit;
        snap.ComputeSnap(PixelOf(c.x, 0), view, hit, nullptr, nullptr, nullptr);
        ExpectNear(snap.GetSnappedPoint(), {c.expected, 0, 0}, 1e-9);
    }
}

// The distance is the straight one from the reference point, not the one along the line. For (0.2,
// 5, 0) it is about 5.004, and the line reaches distance 5 at (0, 5, 0). The line y = 5.05 is
// never closer than 5.05, so no point on it is 5 away and the point stays.
TEST(SnapDecision, DistanceStepToleranceIsAFractionOfTheStep) {
    // The step's size does not change which points snap; a line that never comes n steps near the
    // reference point leaves the point alone.
    const struct {
        double step;
        V3 point;
        V3 lineOrigin;
        V3 expected;
    } cases[] = {
        {100.0, {305, 0, 0}, {0, 0, 0}, {300, 0, 0}},        {100.0, {320, 0, 0}, {0, 0, 0}, {320, 0, 0}},
        {0.01, {0.0305, 0, 0}, {0, 0, 0}, {0.03, 0, 0}},     {1.0, {0.2, 5, 0}, {0, 5, 0}, {0, 5, 0}},
        {1.0, {0.3, 5.05, 0}, {0, 5.05, 0}, {0.3, 5.05, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step << " " << c.point.x << " " << c.point.y);
        CdvSnapEvent snap;
        snap.SetDistanceStep(true, c.step);
        CdvSnapLine line;
        line.origin = c.lineOrigin;
        line.direction = {1, 0, 0};
        V3 point = c.point;
        snap.StepAlongLine(point, line);
        ExpectNear(point, c.expected, 1e-9);
    }
}

// Inside a plane the point keeps its direction from the reference point and only its distance is
// rounded: 2.04 becomes 2.
TEST(SnapDecision, DistanceStepWithinAPlane) {
    CdvSnapEvent snap;
    snap.SetDistanceStep(true, 1.0);
    V3 point{0, 2.04, 0};
    snap.StepInPlane(point, {0, 0, 1, 0});
    ExpectNear(point, {0, 2, 0});
    // Off: nothing moves.
    snap.SetDistanceStep(false, 1.0);
    point = {0, 2.04, 0};
    snap.StepInPlane(point, {0, 0, 1, 0});
    EXPECT_EQ(point, (V3{0, 2.04, 0}));
}

// The edge's midpoint is (1, 0, 0). A hit at 1.05 is 5 pixels from it and jumps there with
// snapKind 2; a hit at 1.5 is 50 pixels away and stays an ordinary edge hit with snapKind 0.
TEST(SnapDecision, CentreOptionSnapsToTheEdgeMidpointNearby) {
    FakeView view;
    view.edges[3] = {V3{0, 0, 0}, V3{2, 0, 0}};
    const struct {
        double x;
        double expected;
        int snapKind;
    } cases[] = {{1.05, 1.0, 2}, {1.5, 1.5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        view.Hit(5, {c.x, 0, 0}, 3);
        CdvSnapEvent snap;
        snap.SetCentreOption(true);
        snap.SetSnapMode(CdvSnapEvent::kSnapEdges);
        V3 hit;
        snap.ComputeSnap(PixelOf(c.x, 0), view, hit, nullptr, nullptr, nullptr);
        EXPECT_EQ(snap.GetSnappedPoint(), (V3{c.expected, 0, 0}));
        EXPECT_EQ(snap.GetPickedElement().snapKind, c.snapKind);
    }
}

// The hit is 3 pixels above the X guide. The answer has to lie on both lines, so the edge gives x
// = 2 and the guide gives y = 0 and z = 0.
TEST(SnapDecision, GuideMeetsThePickedEdgeAtTheirCrossing) {
    FakeView view;
    // An edge along y through x = 2; the X guide from the origin crosses it at (2, 0, 0).
    view.edges[3] = {V3{2, -1, 0}, V3{2, 1, 0}};
    view.Hit(5, {2, 0.03, 0}, 3);
    CdvSnapEvent snap;
    snap.SetSnapMode(CdvSnapEvent::kSnapEdges);
    snap.SetGuideOrigin({0, 0, 0});
    snap.BuildAxisGuides(view, nullptr);
    V3 hit;
    ASSERT_TRUE(snap.ComputeSnap(PixelOf(2, 0.03), view, hit, nullptr, nullptr, nullptr));
    ASSERT_EQ(snap.GetAxisCandidates().size(), 1u);
    EXPECT_EQ(snap.GetAxisCandidates().front().name.ToUtf8(), "X Axis");
    ExpectNear(snap.GetSnappedPoint(), {2, 0, 0});
}

} // namespace

namespace {

// The scene view reads edges and faces of real nodes in world coordinates.
TEST(SnapSceneView, ElementGeometryIsInWorldCoordinates) {
    // The square spans 0 to 2 in the mesh's own coordinates and the mesh is moved by 10 along x. A
    // result left in local coordinates would show at once: the centroid would be (1, 1, 0) instead
    // of (11, 1, 0).
    CsgMesh mesh;
    mesh.GetTransform().SetTranslation({10, 0, 0});
    CztTopoMeshCreator creator(&mesh.GetTopoMesh());
    CztCollection<CztVertex*> loop;
    for (const V3& p : {V3{0, 0, 0}, V3{2, 0, 0}, V3{2, 2, 0}, V3{0, 2, 0}})
        loop.Append(new CztVertex(p.x, p.y, p.z));
    ASSERT_TRUE(creator.MakeFace(loop));

    CsgCamera camera;
    CsgDrawContext context(&camera);
    context.SetSnappingTolerance(10);
    CdvSnapSceneView view(context, nullptr);
    EXPECT_TRUE(view.IsMesh(&mesh));
    CsgGroup group;
    EXPECT_FALSE(view.IsMesh(&group));
    EXPECT_EQ(view.GetCameraDirection(), (V3{0, 0, -1}));

    V3 centroid, normal;
    ASSERT_TRUE(view.GetFace(&mesh, 0, centroid, normal));
    ExpectNear(centroid, {11, 1, 0});
    // Only the axis of the normal is checked, as either sign is accepted.
    EXPECT_NEAR(std::abs(normal.z), 1.0, 1e-12);
    // An index past the single face and a node that is not a mesh are both answered with false, so
    // callers have to test the result before using the geometry.
    EXPECT_FALSE(view.GetFace(&mesh, 1, centroid, normal));
    EXPECT_FALSE(view.GetFace(&group, 0, centroid, normal));

    V3 a, b;
    ASSERT_TRUE(view.GetEdge(&mesh, 0, a, b));
    // Which side of the square has index 0 is left open: all four sides have length 2, and both
    // ends of each lie at x of 10 or more once moved.
    EXPECT_TRUE(a.x >= 10.0 && b.x >= 10.0);
    EXPECT_NEAR(V3::Length(b - a), 2.0, 1e-12);
    EXPECT_FALSE(view.GetEdge(&group, 0, a, b));

    // No scene: nothing is picked.
    CdvSnapElement hit;
    EXPECT_FALSE(view.Pick({0, 0}, 6, nullptr, {}, hit));
}

} // namespace
