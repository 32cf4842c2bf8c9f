// The points tool: placing, hovering and dragging points, the working plane it snaps on and the
// references it hands to snapping.
#include "modelling/dvCreatePointsTool.h"

#include "tests/modelling/modellingTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace modeltest;
using snaptest::ExpectNear;

class PointsTool : public CdvCreatePointsTool {
public:
    using CdvCreatePointsTool::CdvCreatePointsTool;
    using CdvCreatePointsTool::m_points;
};

// A click: hover, press and release at a point of the plane z = 0.
void Click(CdvCreatePointsTool& tool, const V3& at) {
    tool.OnMouseHover(MouseAt(at));
    tool.OnMousePress(MouseAt(at));
    tool.OnMouseRelease(MouseAt(at));
}

TEST(PointsTool, ClicksAppendPointsAndAPressOnAPointDragsItInstead) {
    FakePointsHost host;
    PointsTool tool(host);
    tool.Activate();
    for (const V3& p : {V3{0, 0, 0}, V3{1, 0, 0}, V3{1, 1, 0}})
        Click(tool, p);
    ASSERT_EQ(tool.GetPoints().size(), 3u);
    ExpectNear(tool.GetPoints()[1].m_point, {1, 0, 0});
    EXPECT_EQ(tool.GetCurrentPoint(), 3);

    // Pressing on point 1 creates nothing; the drag moves it, and while it moves it is not hovered.
    tool.OnMouseHover(MouseAt({1, 0, 0}));
    EXPECT_EQ(tool.GetHoverPoint(), 1);
    EXPECT_EQ(host.highlighted.back(), 1);
    tool.OnMousePress(MouseAt({1, 0, 0}));
    EXPECT_EQ(tool.GetPoints().size(), 3u);
    tool.OnMouseDrag(MouseAt({2, -1, 0}));
    ExpectNear(tool.GetPoints()[1].m_point, {2, -1, 0});
    tool.HoverPoints(MouseAt({2, -1, 0}), host.view);
    EXPECT_EQ(tool.GetHoverPoint(), -1);
    tool.OnMouseRelease(MouseAt({2, -1, 0}));
    EXPECT_EQ(tool.GetPoints().size(), 3u);
    EXPECT_EQ(tool.GetCurrentPoint(), 3);
    EXPECT_FALSE(tool.IsDragging());

    // Deactivation drops every point.
    tool.Deactivate();
    EXPECT_TRUE(tool.GetPoints().empty());
}

TEST(PointsTool, WorkingPlanePassesThroughTheFirstPointThenTheLast) {
    // Points at heights 1 to 5; the plane faces the camera looking down z, so it is z = height.
    const struct {
        int count;
        double height;
    } cases[] = {{0, 0.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 4.0}, {5, 5.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        FakePointsHost host;
        PointsTool tool(host);
        tool.Activate();
        for (int i = 0; i < c.count; ++i)
            tool.AppendPoint(CsgIntersectionElement(V3{0.5 * i, 0.0, 1.0 + i}));
        tool.PlaceWorkingPlane(host.view);
        const CztVect4<double> plane = tool.GetSnapEvent().GetWorkingPlane();
        EXPECT_NEAR(V3::Dot({plane.x, plane.y, plane.z}, {0, 0, c.height}) + plane.w, 0.0, 1e-12);
        EXPECT_NEAR(std::abs(plane.z), 1.0, 1e-12);
    }
}

TEST(PointsTool, ASnapOnAVertexMovesTheReferenceAndTheNextPlane) {
    FakePointsHost host;
    PointsTool tool(host);
    tool.Activate();
    host.view.Hit(6, {0.5, 0.5, 2.0}, 4);
    tool.OnMouseHover(MouseAt({0.0, 0.0, 0.0}));
    tool.OnMousePress(MouseAt({0.0, 0.0, 0.0}));
    tool.OnMouseRelease(MouseAt({0.0, 0.0, 0.0}));
    ExpectNear(tool.GetPoints()[0].m_point, {0.5, 0.5, 2.0});
    ExpectNear(tool.GetReferencePoint(), {0.5, 0.5, 2.0});

    // Free space now lands on the plane through the first point.
    host.view.hits.clear();
    tool.OnMouseHover(Mouse(320, 240));
    tool.OnMousePress(Mouse(320, 240));
    ExpectNear(tool.GetPoints()[1].m_point, {0.0, 0.0, 2.0});
}

TEST(PointsTool, PointsSeenInOnePhotoOnlyNeverBecomeReferences) {
    FakePointsHost host;
    PointsTool tool(host);
    tool.Activate();
    const struct {
        int observations;
        bool reference;
    } cases[] = {{0, true}, {1, false}, {2, true}, {3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.observations);
        tool.m_points.clear();
        tool.AppendPoint(CsgIntersectionElement(V3{1, 2, 3}));
        for (int shot = 0; shot < c.observations; ++shot)
            tool.m_points[0].m_markers[shot] = {10.0, 10.0};
        for (bool replace : {true, false}) {
            tool.AddSnapReference(-1, true);
            const std::size_t before = tool.GetSnapReferences().size();
            tool.AddSnapReference(0, replace);
            const std::size_t expected = c.reference ? (replace ? 1 : before + 1) : before;
            ASSERT_EQ(tool.GetSnapReferences().size(), expected);
            if (c.reference)
                ExpectNear(tool.GetSnapReferences().back(), {1, 2, 3});
        }
    }
}

TEST(PointsTool, DraggingPointTwoOfFiveUsesItsNeighboursAsReferences) {
    FakePointsHost host;
    PointsTool tool(host);
    tool.Activate();
    for (int i = 0; i < 5; ++i)
        Click(tool, {static_cast<double>(i), 0.0, 0.0});
    tool.OnMouseHover(MouseAt({2, 0, 0}));
    tool.OnMousePress(MouseAt({2, 0, 0}));
    tool.OnMouseDrag(MouseAt({2, 1, 0}));
    // The reference point (the hovered point), then points 0, 1, 3 and the last.
    const std::vector<V3> expected{{2, 0, 0}, {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    ASSERT_EQ(tool.GetSnapReferences().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ExpectNear(tool.GetSnapReferences()[i], expected[i]);
}

} // namespace
