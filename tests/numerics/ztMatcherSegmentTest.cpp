/*
 * Checks the 3D line records a matcher works on: their ends and directions, the axes and segment
 * table that free functions keep between calls, and the line a segment gives on a plane. The
 * setters store shared state that later reads depend on, so a test must set the axes or the table
 * before it projects or looks up a segment.
 */
#include "numerics/camera/ztMatcherSegment.h"
#include "cameraTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace cameratest;

// A camera 10 units above the ground plane z = 0, looking straight down.
CztCamParam CameraAbove() {
    CztCamParam camera;
    ZtLensInit(camera, 113, 1000, -1);
    camera.position = {0, 0, 10};
    // A point at height z gets depth 10 - z: the ground lies at 10, while z = 20 gives -10, behind
    // the camera.
    camera.rotation = CztMatrix33{{1, 0, 0, 0, -1, 0, 0, 0, -1}};
    return camera;
}

TEST(MatcherSegments, RecordAccessors) {
    CztMatcherSegment s;
    EXPECT_FALSE(s.HasFirstPoint());
    EXPECT_FALSE(s.HasSecondPoint());
    // Id 0 already counts as a present end, so the unset value has to be something else.
    s.firstEndId = 0;
    s.start = {1, 2, 3};
    s.end = {2, 4, 8};
    s.imageStart = {10, 20};
    s.imageEnd = {15, 10};
    EXPECT_TRUE(s.HasFirstPoint());
    EXPECT_FALSE(s.HasSecondPoint());
    EXPECT_EQ(s.Direction3D(), (V3{1, 2, 5}));
    EXPECT_EQ(s.Direction2D(), (V2{5, -10}));
}

TEST(MatcherSegments, ContextAxesAndSegments) {
    const double axes[6] = {0, 1, 0, -1, 0, 0};
    ZtMatcherSetAxes(axes);
    // Rows (0, 1, 0) and (-1, 0, 0) give dot products -2 and -1; their absolute values make (2,
    // 1).
    ZtMatcherProjectAbs({1, -2, 3});
    EXPECT_EQ(ZtMatcherProjected(), (V2{2, 1}));

    std::vector<CztMatcherSegment> segments(3);
    segments[2].index = 2;
    ZtMatcherSetSegments(segments.data());
    // Equal addresses show that the table is not copied, so the vector must outlive its use.
    EXPECT_EQ(&ZtMatcherSegmentAt(2), &segments[2]);
    EXPECT_EQ(ZtMatcherSegmentAt(2).index, 2);
}

TEST(MatcherSegments, LineOnAPlane) {
    const CztCamParam camera = CameraAbove();
    std::vector<CztMatcherSegment> segments(2);
    // Without a camera: the segment's own 3D ends, whatever the plane.
    segments[0].start = {1, 1, 1};
    segments[0].end = {4, 5, 1};
    // With a camera: its image ends seen on the plane.
    segments[1].firstEndCamera = &camera;
    V2 a, b;
    ASSERT_TRUE(camera.ProjectPoint({1, 2, 0}, a));
    ASSERT_TRUE(camera.ProjectPoint({-3, 0.5, 0}, b));
    segments[1].imageStart = a;
    segments[1].imageEnd = b;
    ZtMatcherSetSegments(segments.data());

    const CztPlane3D ground;
    const CztPlane3D tilted = MakePlaneFromPointNormal({0, 0, 2}, {0.3, 0, 1});
    CztLine3D line;
    for (const CztPlane3D& plane : {ground, tilted}) {
        ASSERT_TRUE(plane.SegmentLine(0, line));
        EXPECT_EQ(line.origin, (V3{1, 1, 1}));
        EXPECT_EQ(line.direction, (V3{3, 4, 0}));
    }
    ASSERT_TRUE(ground.SegmentLine(1, line));
    ExpectNear(line.origin, {1, 2, 0}, 1e-12);
    ExpectNear(line.direction, {-4, -1.5, 0}, 1e-12);

    // A plane behind the camera, and one that the viewing rays run along.
    const CztPlane3D above = MakePlaneFromPointNormal({0, 0, 20}, {0, 0, 1});
    EXPECT_FALSE(above.SegmentLine(1, line));
    // Both pixels share x = cx, so their rays stay in the plane x = 0 and have no single crossing
    // with it.
    segments[1].imageStart = {camera.cx, camera.cy};
    segments[1].imageEnd = {camera.cx, camera.cy + 1};
    const CztPlane3D edgeOn = MakePlaneFromPointNormal({0, 0, 0}, {1, 0, 0});
    EXPECT_FALSE(edgeOn.SegmentLine(1, line));
}

} // namespace
