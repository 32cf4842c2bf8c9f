// The placement step machine driven through a fake snapping engine: releases, keys, double clicks and
// commits.
#include "modelling/dvObjectPlacementTool.h"

#include "scenegraph/mesh/sg3DPrimitive.h"
#include "tests/modelling/modellingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace modeltest;
using snaptest::ExpectNear;

// A placement of a unit cube that only follows the current point and commits under its own label.
class BoxTool : public CdvObjectPlacementTool {
public:
    BoxTool(FakeHost& host, FakeEngine& engine) : CdvObjectPlacementTool(host, &engine), m_host(host) {
        m_nPrimitiveKind = 1;
    }
    // The preview is built first, with preview true, so BuildPrimitive hands the cube back instead
    // of committing it. A restart through this method therefore begins with a new cube and not
    // with the old one moved.
    void BeginPlacement() override {
        m_preview = BuildPrimitive(nullptr, true);
        CdvObjectPlacementTool::BeginPlacement();
    }
    // A null mesh means a new cube with the current subdivision count; a mesh passed in is just
    // moved to the current point and keeps the count it was built with. With preview true the
    // caller gets the mesh back.
    std::unique_ptr<CsgMesh> BuildPrimitive(std::unique_ptr<CsgMesh> mesh, bool preview) override {
        if (!mesh)
            mesh = std::make_unique<CsgCube>(1.0f, m_nSubdivisions, m_nSubdivisions, m_nSubdivisions);
        mesh->GetTransform().SetTranslation(m_current);
        ++builds;
        if (preview)
            return mesh;
        // Ownership goes to the host here, so the null returned next leaves the caller without a
        // mesh to show.
        m_host.CommitObject("Cube Creation", std::move(mesh));
        return nullptr;
    }
    // Needs a live preview: call it between BeginPlacement and the commit, as the pointer is
    // dereferenced unchecked.
    void SetPreviewScale(const V3& s) { m_preview->GetTransform().SetScaling(s); }

    FakeHost& m_host;
    int builds = 0;
};

struct Bench {
    Bench() : tool(host, engine) {
        host.hasCurrentView = true;
        tool.Activate();
        tool.BeginPlacement();
        Hover({0, 0, 0});
    }
    // The fake engine gets its point before the event is sent, because the tool may ask for it
    // while handling the hover.
    void Hover(const V3& p) {
        engine.point = p;
        tool.OnMouseHover(MouseAt(p));
    }
    // The flags reach the press and the release but not the hover before them. That hover moves
    // the engine's point to p, so a click needs no separate Hover call.
    void Click(const V3& p, int flags = 0) {
        Hover(p);
        CztToolEvent event = MouseAt(p);
        event.m_nFlags |= flags;
        tool.OnMousePress(event);
        tool.OnMouseRelease(event);
    }
    void Press(int key, int flags = 0) {
        CztToolEvent event = Key(key);
        event.m_nFlags |= flags;
        tool.OnKeyPress(event);
    }

    // The host and the engine must stay declared before the tool: members are built in this order,
    // and the tool's constructor takes references to both.
    FakeHost host;
    FakeEngine engine;
    BoxTool tool;
};

// Steps run 0, 1, 2, 3, and the fourth release commits and leaves step -1. Each point differs from
// the one before it, since a repeated point would be refused.
TEST(PlacementTool, FourReleasesCommitTheShapeOnce) {
    Bench b;
    EXPECT_EQ(b.tool.GetStep(), 0);
    ASSERT_NE(b.tool.GetPreview(), nullptr);
    const V3 points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        b.Click(points[i]);
        // The fourth release ends the placement, so a step and a placed record are checked for the
        // first three alone.
        if (i < 3) {
            EXPECT_EQ(b.tool.GetStep(), i + 1);
            ExpectNear(b.tool.GetPlacedRecord(i).m_point, points[i]);
        }
    }
    ASSERT_EQ(b.host.committed.size(), 1u);
    EXPECT_EQ(b.host.committed[0].first, "Cube Creation");
    ExpectNear(b.host.committed[0].second->GetTransform().GetTranslation(), {1, 1, 1});
    EXPECT_EQ(b.tool.GetStep(), -1);
    EXPECT_EQ(b.tool.GetPreview(), nullptr);
    EXPECT_TRUE(b.tool.IsValid());
    EXPECT_EQ(b.tool.GetLastClick().x, CdvObjectPlacementTool::kNoClick);
}

TEST(PlacementTool, StepGuidanceFollowsThePlacedPoints) {
    Bench b;
    b.Click({0, 0, 0});
    b.Hover({2, 0, 0});
    ExpectNear(b.engine.planePoint, {0, 0, 0});
    b.Click({2, 0, 0});
    b.Hover({2, 3, 0});
    // Both halves read (2,0,0) because the second point and the unnormalised offset from the first
    // point to it have the same coordinates here.
    ExpectNear(b.engine.lockedPlane.first, {2, 0, 0});
    ExpectNear(b.engine.lockedPlane.second, {2, 0, 0});
    b.Click({2, 3, 0});
    b.Hover({2, 3, 5});
    EXPECT_EQ(b.engine.axisLabel, "Height");
    ExpectNear(b.engine.axis.first, {2, 3, 0});
    ExpectNear(b.engine.axis.second, {0, 0, 1});
}

// The placement tool replaces the release handling of its base; the snapping menu closes all the same.
TEST(PlacementTool, ReleaseAndDeactivationCloseTheSnappingMenu) {
    // The release comes without a press. It is used up by closing the menu, so the step stays at
    // 0.
    Bench b;
    b.tool.OpenSnappingMenu();
    b.tool.OnMouseRelease(MouseAt({1, 0, 0}));
    EXPECT_FALSE(b.tool.IsSnappingMenuOpen());
    EXPECT_EQ(b.tool.GetStep(), 0) << "a release on the menu places no point";
    b.tool.OpenSnappingMenu();
    b.tool.Deactivate();
    EXPECT_FALSE(b.tool.IsSnappingMenuOpen());
}

TEST(PlacementTool, AReleaseOnThePreviousPointIsRefused) {
    Bench b;
    b.Click({0, 0, 0});
    // The same point again would make a zero-length step: the count stays at 1 and the tool turns
    // invalid, which the cursor shows as 3 until it is re-armed.
    b.Click({0, 0, 0});
    EXPECT_EQ(b.tool.GetStep(), 1);
    EXPECT_FALSE(b.tool.IsValid());
    EXPECT_EQ(b.tool.GetCursor(MouseAt({0, 0, 0})), 3);
    // The double click that follows only re-arms the tool.
    b.tool.OnDoubleClick(MouseAt({0, 0, 0}));
    EXPECT_TRUE(b.tool.IsValid());
    EXPECT_EQ(b.tool.GetStep(), 1);
    EXPECT_TRUE(b.host.committed.empty());
    EXPECT_EQ(b.tool.GetCursor(MouseAt({0, 0, 0})), -1);
}

TEST(PlacementTool, FirstPointNeedsASnapOrCtrl) {
    Bench b;
    b.engine.snaps = false;
    b.Click({0, 0, 0});
    EXPECT_EQ(b.tool.GetStep(), 0);
    EXPECT_FALSE(b.tool.IsValid());
    // Ctrl lets the unsnapped point through, and the refusal just before does not block this
    // click.
    b.Click({0, 0, 0}, CztToolEvent::kControl);
    EXPECT_EQ(b.tool.GetStep(), 1);
    // Once a point is placed, free space is fine.
    b.Click({1, 0, 0});
    EXPECT_EQ(b.tool.GetStep(), 2);
}

TEST(PlacementTool, DoubleClickCommitsWithoutTheSecondClicksPoint) {
    Bench b;
    b.Click({0, 0, 0});
    b.Click({2, 0, 0});
    // Two of the four points are enough here. The tool is valid at this moment; after a refused
    // point the same double click would commit nothing.
    b.tool.OnDoubleClick(MouseAt({2, 0, 0}));
    ASSERT_EQ(b.host.committed.size(), 1u);
    EXPECT_EQ(b.tool.GetStep(), -1);
}

TEST(PlacementTool, BackspaceTakesBackOnePointAndItsPick) {
    Bench b;
    b.Click({0, 0, 0});
    b.Click({2, 0, 0});
    b.Press(CdvTool::kKeyBackspace);
    EXPECT_EQ(b.tool.GetStep(), 1);
    ExpectNear(b.engine.picked.m_point, {0, 0, 0});
    // The id is planted by hand so that the next Backspace can be seen to reset the pick to -1 as
    // it takes back the first point.
    b.engine.picked.m_nEntityId = 5;
    b.Press(CdvTool::kKeyBackspace);
    EXPECT_EQ(b.tool.GetStep(), 0);
    EXPECT_EQ(b.engine.picked.m_nEntityId, -1);
    // With no point left, a further Backspace must not push the step below 0.
    b.Press(CdvTool::kKeyBackspace);
    EXPECT_EQ(b.tool.GetStep(), 0);
}

TEST(PlacementTool, EscapeAndHomeClearALockElseRestart) {
    for (int key : {CdvTool::kKeyEscape, CdvObjectPlacementTool::kKeyHome}) {
        SCOPED_TRACE(key);
        Bench b;
        // Nothing placed, nothing locked: Escape goes to the controller.
        EXPECT_FALSE(b.tool.MatchShortcut(Key(CdvTool::kKeyEscape)));
        b.Click({0, 0, 0});
        b.Click({2, 0, 0});
        EXPECT_TRUE(b.tool.MatchShortcut(Key(CdvTool::kKeyEscape)));
        b.engine.constraint = true;
        // The clicks above may have cleared picks already, so the count is compared with its value
        // just before the key.
        const int clears = b.engine.pickClears;
        b.Press(key);
        EXPECT_EQ(b.tool.GetStep(), 2);
        EXPECT_EQ(b.engine.pickClears, clears + 1);
        // The lock is taken off by hand, so the same key now finds nothing to clear and restarts:
        // step 2 falls to 0 and a preview exists again.
        b.engine.constraint = false;
        b.Press(key);
        EXPECT_EQ(b.tool.GetStep(), 0);
        ASSERT_NE(b.tool.GetPreview(), nullptr);
    }
}

TEST(PlacementTool, PageKeysCycleThePlaneMode) {
    // Five modes, 0 to 4, wrap at both ends: Page Up counts down, so 0 goes to 4, and Page Down
    // counts up, so 4 goes to 0.
    const struct {
        int key;
        int from;
        int to;
    } cases[] = {
        {CdvObjectPlacementTool::kKeyPageUp, 0, 4},
        {CdvObjectPlacementTool::kKeyPageUp, 3, 2},
        {CdvObjectPlacementTool::kKeyPageDown, 4, 0},
        {CdvObjectPlacementTool::kKeyPageDown, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        Bench b;
        b.host.sets[4]->SetPlaneKind(c.from);
        b.Press(c.key);
        EXPECT_EQ(b.host.sets[4]->GetPlaneKind(), c.to);
        EXPECT_EQ(b.host.refreshed.back(), 4);
    }
}

TEST(PlacementTool, PlusAndMinusBoundTheSubdivisions) {
    // The set keeps its own initial value until a key changes the count.
    const struct {
        int key;
        int flags;
        int presses;
        int expected;
        int stored;
    } cases[] = {
        {'+', 0, 120, 100, 100},
        {'=', CztToolEvent::kShift, 3, 4, 4},
        {'=', 0, 3, 1, 16},
        {'-', 0, 5, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Bench b;
        for (int i = 0; i < c.presses; ++i)
            b.Press(c.key, c.flags);
        EXPECT_EQ(b.tool.GetSubdivisions(), c.expected);
        EXPECT_EQ(b.host.sets[4]->GetPrimitiveKind(), c.stored);
        // The count must also reach the mesh on show, not just the tool's own field and the
        // property set.
        const auto* cube = dynamic_cast<const Csg3DPrimitive*>(b.tool.GetPreview());
        ASSERT_NE(cube, nullptr);
        EXPECT_EQ(cube->GetSubdivisions(), c.expected);
    }
}

TEST(PlacementTool, ReturnCommitsTheUnmirroredPreviewAsObjectCreation) {
    Bench b;
    b.Click({0, 0, 0});
    b.Hover({2, 0, 0});
    // One negative factor makes the product 2 * -1 * 3 = -6, a mirrored shape; the committed scale
    // must have a positive product.
    b.tool.SetPreviewScale({2, -1, 3});
    b.Press(CdvTool::kKeyReturn);
    ASSERT_EQ(b.host.committed.size(), 1u);
    // The label differs from the one BuildPrimitive uses, which shows that Return commits the
    // preview by another path.
    EXPECT_EQ(b.host.committed[0].first, "Object Creation");
    const V3 s = b.host.committed[0].second->GetTransform().GetScaling();
    EXPECT_GT(s.x * s.y * s.z, 0.0);
    EXPECT_EQ(b.tool.GetStep(), -1);
    EXPECT_EQ(b.tool.GetPreview(), nullptr);

    // Return on a refused point commits nothing.
    Bench refused;
    refused.Click({0, 0, 0});
    refused.Click({0, 0, 0});
    refused.Press(CdvTool::kKeyReturn);
    EXPECT_TRUE(refused.host.committed.empty());
}

TEST(PlacementTool, ShiftAndTabLockThroughTheLastPoint) {
    Bench b;
    b.Click({0, 0, 0});
    // The pointer is a mere 0.05 from the last point, and Tab then passes (0,0,0); from 3 units
    // away it passes (3,0,0). Shift locks through the placed point in either case.
    b.Hover({0.05, 0, 0});
    b.Press(CdvTool::kKeyShift);
    b.Press(CdvTool::kKeyTab);
    b.Hover({3, 0, 0});
    b.Press(CdvTool::kKeyTab);
    ASSERT_EQ(b.engine.locks.size(), 1u);
    ExpectNear(b.engine.locks[0], {0, 0, 0});
    ASSERT_EQ(b.engine.cycles.size(), 2u);
    ExpectNear(b.engine.cycles[0], {0, 0, 0});
    ExpectNear(b.engine.cycles[1], {3, 0, 0});
}

} // namespace
