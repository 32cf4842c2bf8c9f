// The draw context's projections through a known view camera.
#include "database/elements/ztMarker.h"
#include "database/elements/ztShot.h"
#include "numerics/camera/ztCamParam.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/scenegraph/nodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using V3 = CztVect3<double>;

// A camera at (1, 2, 30) turned a little, with a 4:3 frustum of near plane 1.
void PlaceCamera(CsgCamera& camera) {
    // The 0.8 by 0.6 window has the same aspect as the 640 by 480 viewport the tests pair with
    // this camera, so a pixel is as wide as it is high.
    camera.SetFrustum(-0.4, 0.4, -0.3, 0.3, 1.0, 1000.0);
    camera.GetTransform().SetTranslation({1, 2, 30});
    camera.GetTransform().SetRotation({0.1, -0.2, 0.05});
}

// The length of the cross product is the distance only while direction has unit length, so callers
// check that first. It measures to the whole line, so a point behind the origin also gives a small
// value.
double DistanceToRay(const V3& point, const V3& origin, const V3& direction) {
    return V3::Length(V3::Cross(point - origin, direction));
}

TEST(CsgDrawContext, ProjectAndUnprojectAreInverse) {
    CsgCamera camera;
    PlaceCamera(camera);
    CsgDrawContext context(&camera);
    context.SetViewport(640, 480);
    EXPECT_EQ(context.GetReferenceCamera(), &camera);
    // Projection drops the depth, so the way back gives a ray and not a point. The inverse holds
    // when that ray passes through p again.
    for (const V3& p : {V3{0, 0, 0}, V3{3, -2, 5}, V3{-4, 6, -20}, V3{1, 2, 10}}) {
        const CztVect2<double> window = context.ProjectToPixel(p);
        V3 origin{0, 0, 0};
        V3 direction{0, 0, 0};
        ASSERT_TRUE(context.UnprojectWindowPoint(window, origin, direction));
        EXPECT_NEAR(V3::Length(direction), 1.0, 1e-12);
        // The tolerance grows with the distance from the origin, as a tiny error in the direction
        // moves the ray further off the point the further away it lies.
        EXPECT_LT(DistanceToRay(p, origin, direction), 1e-7 * (1.0 + V3::Length(p - origin)));
        // DistanceToRay cannot tell ahead from behind, so the sign of the dot product shows that
        // the ray runs towards the point.
        EXPECT_GT(V3::Dot(p - origin, direction), 0.0);
    }
    // The whole-number pixel is the floor of the exact one, not a cut towards zero. The two differ
    // left of or beyond the window's edge: -0.5 floors to -1 but would be cut to 0.
    const CztVect2<std::int32_t> floored = context.WorldToPixel({3, -2, 5, 1});
    const CztVect2<double> exact = context.ProjectToPixel({3, -2, 5});
    EXPECT_EQ(floored.x, static_cast<int>(std::floor(exact.x)));
    EXPECT_EQ(floored.y, static_cast<int>(std::floor(exact.y)));
}

TEST(CsgDrawContext, PixelSizeIsTheFrustumsPixelAtTheDepth) {
    CsgCamera camera;
    // Two units over 800 pixels and 1.5 units over 600 both give 0.0025 units per pixel on the
    // near plane, so width and height agree on the size.
    camera.SetFrustum(-1.0, 1.0, -0.75, 0.75, 1.0, 100.0);
    CsgDrawContext context(&camera);
    context.SetViewport(800, 600);
    // At depth 10 one pixel is 2 / 800 near-plane units, times 10.
    EXPECT_NEAR(context.PixelSizeAt({0, 0, -10}, 10.0), 10 * 2.0 / 800.0 * 10.0, 1e-9);
    // Size grows in step with both depth and pixel count: 4 * 0.0025 * 40 is 0.4, against 10 *
    // 0.0025 * 10 = 0.25 above.
    EXPECT_NEAR(context.PixelSizeAt({0, 0, -40}, 4.0), 4 * 2.0 / 800.0 * 40.0, 1e-9);
    // The pixel ratio multiplies the pixel count, so 10 pixels count as 20 and the 0.25 from above
    // becomes 0.5.
    context.SetPixelRatio(2.0);
    EXPECT_NEAR(context.PixelSizeAt({0, 0, -10}, 10.0), 20 * 2.0 / 800.0 * 10.0, 1e-9);

    // No viewport: no size, never NaN.
    context.SetViewport(0, 0);
    EXPECT_EQ(context.PixelSizeAt({0, 0, -10}, 10.0), 0.0);
    V3 origin{0, 0, 0};
    V3 direction{0, 0, 0};
    // Without a viewport there is no ray to give, which the call reports through its result.
    EXPECT_FALSE(context.UnprojectWindowPoint({1, 1}, origin, direction));
    CsgDrawContext cameraless;
    EXPECT_EQ(cameraless.PixelSizeAt({0, 0, -10}, 10.0), 0.0);
}

TEST(CsgDrawContext, WidgetPositionsMapToTheImagePlane) {
    CsgCamera camera;
    camera.SetFrustum(-1.0, 1.0, -0.75, 0.75, 1.0, 100.0);
    CsgDrawContext context(&camera);
    context.SetViewport(800, 600);
    // The widget's top-left corner is the near plane's top-left corner.
    const CztVect2<double> corner = context.WindowToImagePlane(CztVect2<std::int32_t>{0, 0});
    EXPECT_NEAR(corner.x, -1.0, 1e-9);
    // Widget y grows downwards and image plane y upwards, so row 0 lands on the top edge, +0.75,
    // and not on -0.75.
    EXPECT_NEAR(corner.y, 0.75, 1e-9);
    // The centre follows from the same 0.0025 units per pixel: -1 + 400 * 0.0025 and 0.75 - 300 *
    // 0.0025 are both 0.
    const CztVect2<double> centre = context.WindowToImagePlane(CztVect2<double>{400, 300});
    EXPECT_NEAR(centre.x, 0.0, 1e-9);
    EXPECT_NEAR(centre.y, 0.0, 1e-9);
}

TEST(CsgDrawContext, MarkerDirectionsAreViewRaysInTheSecondCamerasFrame) {
    CsgCamera view;
    PlaceCamera(view);
    CsgCamera second;
    second.SetFrustum(-0.5, 0.5, -0.5, 0.5, 1.0, 1000.0);
    second.GetTransform().SetTranslation({-3, 1, 12});
    second.GetTransform().SetRotation({-0.15, 0.4, 0});
    CsgDrawContext context(&view);
    context.SetViewport(640, 480);
    context.SetSecondCamera(&second);
    CztShot shot;
    // One pixel in the middle and two near opposite corners, so that a swapped or unflipped axis
    // shows up.
    for (const CztVect2<double> pixel : {CztVect2<double>{320, 240}, {10, 20}, {600, 470}}) {
        CztMarker marker;
        context.ProjectMarker(marker, pixel, shot);
        // The same ray through the unprojection, turned into the second camera's image frame.
        V3 origin{0, 0, 0};
        V3 direction{0, 0, 0};
        // The marker takes a widget pixel but the unprojection takes a window point with y counted
        // the other way, hence the conversion first.
        ASSERT_TRUE(context.UnprojectWindowPoint(context.ToWindowPointF(pixel), origin, direction));
        // A vector is turned without being moved, so the second camera's position has no part in
        // the expected marker.
        const V3 local = second.WorldToLocalVector(direction);
        // The camera looks along its negative z axis with y up, while the image frame has z ahead
        // and y down. The straight-ahead vector (0, 0, -1) thus becomes (0, 0, 1).
        const V3 expected{local.x, -local.y, -local.z};
        const V3 got = marker.GetCoordinates();
        EXPECT_NEAR(V3::Length(got), 1.0, 1e-12);
        EXPECT_LT(V3::Length(got - (1.0 / V3::Length(expected)) * expected), 1e-9)
            << pixel.x << " " << pixel.y;
    }
}

TEST(CsgDrawContext, MarkerLabelsSitOnTheSecondCamerasImagePlane) {
    CsgCamera camera;
    camera.SetFrustum(-1.0, 1.0, -0.75, 0.75, 1.0, 100.0);
    CsgDrawContext context(&camera);
    context.SetViewport(800, 600);
    // The image window equals the frustum's near window, so the 400 by 300 photo fills the 800 by
    // 600 viewport and one image pixel spans two window pixels.
    const double window[4] = {-1.0, 1.0, -0.75, 0.75};
    camera.SetImage(CztString("photo.jpg"), window, 400, 300, 3, context);
    camera.SetImagePlaneDistance(10.0);
    CztCamParam lens;
    lens.width = 400;
    lens.height = 300;
    lens.cx = 200.0;
    lens.cy = 150.0;
    // The lens has to agree with the frustum: half the width over the focal length is 200 / 200 =
    // 1, the same as 1.0 over the near distance 1.0.
    lens.focal = 200.0;
    camera.SetLensParams(lens);
    // The start value lies outside the window, so a call that left the position unwritten would be
    // noticed.
    CztVect2<double> position{-1, -1};
    // No second camera is set yet, so the label goes through the view camera's own image plane.
    // The principal point (200, 150) doubles to the window centre (400, 300).
    ASSERT_TRUE(context.ProjectMarkerLabel(CztMarker(200.0, 150.0, 0.0), position));
    EXPECT_NEAR(position.x, 400.0, 1e-6);
    EXPECT_NEAR(position.y, 300.0, 1e-6);
    // Off the centre the label and the image pixel projection agree.
    ASSERT_TRUE(context.ProjectMarkerLabel(CztMarker(30.0, 250.0, 0.0), position));
    const CztVect2<double> onWindow = context.WorldToWindow({30.0, 250.0});
    EXPECT_NEAR(position.x, onWindow.x, 1e-9);
    EXPECT_NEAR(position.y, onWindow.y, 1e-9);
    const CztVect2<std::int32_t> pixel = context.ImageToPixel({30.0, 250.0});
    EXPECT_EQ(pixel.x, static_cast<int>(std::floor(onWindow.x)));

    // A second camera looking the other way puts its image plane behind the view.
    CsgCamera behind(camera);
    // Half a turn about y makes this camera look along +z, so its plane, 10 units ahead of it,
    // lies at z = 10, behind the view camera.
    behind.GetTransform().SetRotation({0.0, std::numbers::pi, 0.0});
    context.SetSecondCamera(&behind);
    EXPECT_FALSE(context.ProjectMarkerLabel(CztMarker(200.0, 150.0, 0.0), position));
}

TEST(CsgDrawContext, LabelFrameHoldsTheCameraAxes) {
    CsgCamera camera;
    PlaceCamera(camera);
    CsgMatrix4 frame;
    CsgDrawContext::ComputeLabelFrame(frame, camera);
    V3 x = camera.LocalToWorldVector({1, 0, 0});
    V3 y = camera.LocalToWorldVector({0, 1, 0});
    EXPECT_NEAR(frame.m[0], x.x, 1e-12);
    // The axes are stored one after the other, four numbers each: x starts at m[0] and y at m[4],
    // so m[5] is the y part of the y axis.
    EXPECT_NEAR(frame.m[5], y.y, 1e-12);
    // The camera stands at x = 1, so a zero here shows that the frame takes its rotation and
    // leaves out its position.
    EXPECT_EQ(frame.m[12], 0.0);
    EXPECT_EQ(frame.m[15], 1.0);
    // Orthonormal.
    EXPECT_NEAR(frame.m[0] * frame.m[4] + frame.m[1] * frame.m[5] + frame.m[2] * frame.m[6], 0.0, 1e-12);
}

} // namespace
