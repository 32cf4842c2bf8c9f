/*
 * Tests the editors that move and frame a CsgCamera, along with the cubic camera and the scene's
 * lookup between shots and cameras. The shot editor takes pose, lens and image window from a
 * CztShot and then fits the view frustum within limits set by the photo. The free editor moves the
 * camera around its target point; Dolly and OrbitBy measure from the pose kept by
 * StoreStartCamera, so that call has to come first. Expected values are worked out by hand or by a
 * second route, such as projecting a point through the shot's own record.
 */
#include "scenegraph/sgCameraEditor.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "numerics/ztQuaternion.h"
#include "numerics/ztRotation.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgScene.h"
#include "tests/scenegraph/nodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

using nodetest::Near;
using Vect = CztVect3<double>;
constexpr double kDegree = std::numbers::pi / 180.0;

CztMatrix33 RotationOf(const Vect& angles) {
    CztMatrix33 m;
    ZtEulerToMatrix(m.m, angles.x, angles.y, angles.z);
    return m;
}

// For a rotation the transpose is also the inverse, which is how the tests go from a record's
// rotation back to the camera's.
CztMatrix33 Transposed(const CztMatrix33& m) {
    CztMatrix33 t;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            t.m[3 * r + c] = m.m[3 * c + r];
        }
    }
    return t;
}

bool NearMatrix(const CztMatrix33& a, const CztMatrix33& b, double eps) {
    for (int i = 0; i < 9; ++i) {
        if (std::fabs(a.m[i] - b.m[i]) > eps) {
            return false;
        }
    }
    return true;
}

// A shot of the given size whose first record has the focal length and pose.
void MakeShot(CztShot& shot, int width, int height, double focal) {
    // The principal point is put 11 pixels right of and 7 above or below the image centre, by the
    // sign of the y axis, and the distortion is not zero, so that a lens taken from the record can
    // be told from an ideal one. For 3000 x 2000 this gives cx = 1511 and cy = 993. The name is a
    // full path with an extension, which the camera name is expected to lose.
    shot.SetImageSize(width, height);
    shot.m_sName = CztString("/photos/IMG_0042.JPG");
    CztCamParam record;
    record.Reset();
    record.focal = focal;
    record.width = width;
    record.height = height;
    record.cx = width / 2.0 + 11;
    record.cy = height / 2.0 - 7;
    record.disto[0] = -0.05;
    record.calibrated = true;
    record.position = {1, 2, 3};
    double r[9];
    ZtEulerToMatrix(r, 0.3, -0.2, 1.2);
    for (int i = 0; i < 9; ++i) {
        record.rotation.m[i] = r[i];
    }
    shot.m_camera.Insert(0, record);
}

TEST(CsgCameraRotationToEuler, InvertsTheCameraRecordRotation) {
    // The fixed seed gives the same poses on every run, so a failing round can be repeated.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> angle(-3.1, 3.1);
    for (int round = 0; round < 50; ++round) {
        CsgCamera camera;
        // Halving keeps the middle angle within 1.55, just short of a quarter turn (about 1.571),
        // where the other two angles could no longer be told apart.
        const Vect pose{angle(random), angle(random) / 2.0, angle(random)};
        camera.GetTransform().SetRotation(pose);
        camera.GetTransform().SetTranslation({angle(random), angle(random), angle(random)});
        CztCamParam record;
        record.Reset();
        camera.ComputeCamParam(record, 480);
        const Vect back = CsgCameraRotationToEuler(Transposed(record.rotation));
        // Matrices are compared instead of angles, because different Euler triples can describe
        // the same rotation.
        EXPECT_TRUE(NearMatrix(RotationOf(back), RotationOf(pose), 1e-12));
        // And the shot road back gives the same pose and record.
        CsgCamera again;
        again.GetTransform().SetRotation(back);
        again.GetTransform().SetTranslation(record.position);
        EXPECT_TRUE(Near(again.GetLocalMatrix(), camera.GetLocalMatrix(), 1e-12));
        CztCamParam second;
        second.Reset();
        again.ComputeCamParam(second, 480);
        EXPECT_TRUE(NearMatrix(second.rotation, record.rotation, 1e-12));
    }
}

TEST(CsgShotCamEditor, ImageWindowFromTheShotAndUnknownSizes) {
    CsgCamera camera;
    CztShot shot;
    MakeShot(shot, 3000, 2000, 3000);
    CsgShotCamEditor editor(&camera);
    // The result is the vertical field of view in degrees: 2 x atan(1000 / 3000) = 36.8699, from
    // half the image height over the focal length.
    EXPECT_NEAR(editor.ComputeImageWindow(shot), 36.8699, 1e-4);
    double w[4];
    camera.GetImageWindow(w[0], w[1], w[2], w[3]);
    // The window is the half image size over the focal length, times 2500: 1500 / 3000 x 2500 =
    // 1250 across and 1000 / 3000 x 2500 = 833.3333 up.
    EXPECT_NEAR(w[0], -1250, 1e-9);
    EXPECT_NEAR(w[1], 1250, 1e-9);
    EXPECT_NEAR(w[2], -833.3333, 1e-4);
    EXPECT_NEAR(w[3], 833.3333, 1e-4);

    // Unknown sizes and unusable focal lengths keep the window.
    struct Case {
        const char* name;
        int width, height;
        double focal;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c :
         {Case{"no width", 0, 2000, 3000}, Case{"unknown", -1, -1, 3000}, Case{"zero focal", 30, 20, 0},
          Case{"negative focal", 30, 20, -5}, Case{"NaN focal", 30, 20, nan},
          Case{"infinite focal", 30, 20, std::numeric_limits<double>::infinity()}}) {
        SCOPED_TRACE(c.name);
        CztShot other;
        MakeShot(other, c.width, c.height, c.focal);
        // 45 is the answer when no angle can be worked out. The window still holds the values of
        // the first shot, compared exactly because nothing may have been written to it.
        EXPECT_EQ(editor.ComputeImageWindow(other), 45.0);
        double v[4];
        camera.GetImageWindow(v[0], v[1], v[2], v[3]);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(v[i], w[i]);
        }
    }
}

TEST(CsgShotCamEditor, UpdateFromShotSetsPoseLensAndName) {
    CsgCamera camera;
    CztShot shot;
    MakeShot(shot, 3000, 2000, 3000);
    shot.m_nId = ZtMakeElementId(kKindShot, 4);
    CsgShotCamEditor(&camera).UpdateFromShot(shot);
    EXPECT_EQ(camera.m_sName, CztString("IMG_0042"));
    EXPECT_TRUE(camera.IsCalibrated());
    EXPECT_TRUE(Near(camera.GetTransform().GetTranslation(), Vect{1, 2, 3}));
    // Half the height over the focal length, 1000 / 3000, scaled to the near plane.
    EXPECT_NEAR(camera.GetTop(), camera.GetNear() / 3.0, 1e-15);
    // The width follows the aspect of the view, not of the 3:2 photo, so it equals the height
    // here.
    EXPECT_NEAR(camera.GetRight(), camera.GetNear() / 3.0, 1e-15); // aspect 1 of a new camera
    EXPECT_EQ(camera.GetShotLens().cx, 1511);
    // The ideal lens has its principal point at the middle of the image, 3000 / 2, and no
    // distortion, whereas the shot lens keeps the record's 1511.
    EXPECT_EQ(camera.GetIdealLens().cx, 1500);
    EXPECT_EQ(camera.GetIdealLens().disto[0], 0);

    // The camera reproduces the record: a world point projects to the same pixel.
    nodetest::PlanDrawContext context;
    CsgShotCamEditor(&camera).FitFrustumToImage(context, shot);
    EXPECT_EQ(camera.GetShotIndex(), shot.m_nId);
    EXPECT_TRUE(camera.HasImage());
    CztCamParam record;
    shot.m_camera.GetFrameParams(record, -1);
    // The camera looks down its own -z, so a local z of -5 puts the point in front of it.
    const Vect world = camera.LocalToWorldPoint({0.4, -0.3, -5});
    CztVect2<double> expected;
    ASSERT_TRUE(record.ProjectPoint(world, expected));
    const CztVect2<double> pixel = camera.WorldToPixel(world);
    // The two pixels come by separate routes, one through the shot's record and one through the
    // camera, so they agree only if both pose and lens were carried over.
    EXPECT_NEAR(pixel.x, expected.x, 1e-6);
    EXPECT_NEAR(pixel.y, expected.y, 1e-6);

    shot.SetImageValid(false);
    // The second fit has to drop the image that the first one gave the camera.
    CsgShotCamEditor(&camera).FitFrustumToImage(context, shot);
    EXPECT_FALSE(camera.HasImage());
}

// A camera showing a 4:3 photo: extent (-4, 4, -3, 3) in near-plane units.
void PhotoCamera(CsgCamera& camera, double aspect) {
    // With the near plane at 1, a window value divided by 2500 is a near-plane coordinate, so 4 x
    // 2500 stands for 4. The starting frustum is a square of side 2 inside the 8 x 6 photo.
    camera.SetFrustum(-1, 1, -1, 1, 1, 100);
    camera.SetImageWindow(-4 * 2500, 4 * 2500, -3 * 2500, 3 * 2500);
    camera.SetAspect(aspect);
}

void ExpectFrustum(const CsgCamera& camera, double l, double r, double b, double t) {
    EXPECT_NEAR(camera.GetLeft(), l, 1e-12);
    EXPECT_NEAR(camera.GetRight(), r, 1e-12);
    EXPECT_NEAR(camera.GetBottom(), b, 1e-12);
    EXPECT_NEAR(camera.GetTop(), t, 1e-12);
    // Framing moves only the four side planes; near and far have to come through unchanged.
    EXPECT_EQ(camera.GetNear(), 1);
    EXPECT_EQ(camera.GetFar(), 100);
}

TEST(CsgShotCamEditor, FramingInsideThePhoto) {
    CsgCamera camera;
    CsgShotCamEditor editor(&camera);
    {
        SCOPED_TRACE("sticking out on the left by 0.1 shifts right, keeping the width");
        PhotoCamera(camera, 1.0);
        editor.SetFrustumInPhoto(-4.1, -2.1, -1, 1);
        ExpectFrustum(camera, -4, -2, -1, 1);
    }
    {
        SCOPED_TRACE("sticking out on the right shifts left");
        PhotoCamera(camera, 1.0);
        // The right edge is 0.5 beyond 4, so both edges move by 0.5: 3 to 4.5 becomes 2.5 to 4.
        editor.SetFrustumInPhoto(3, 4.5, 0, 1.5);
        ExpectFrustum(camera, 2.5, 4, 0, 1.5);
    }
    {
        SCOPED_TRACE("the height follows the view aspect and stays inside");
        PhotoCamera(camera, 1.0);
        // At aspect 1 a width of 2 needs a height of 2. About the requested centre 3 that is 2 to
        // 4, which passes the photo's top at 3 and so moves down to 1 to 3.
        editor.SetFrustumInPhoto(-1, 1, 2.5, 3.5);
        ExpectFrustum(camera, -1, 1, 1, 3);
    }
    {
        SCOPED_TRACE("a view wider than the photo stretches the request about its centre");
        PhotoCamera(camera, 2.0);
        // Aspect 2 is more than the photo's 4 / 3, so the height of 2 is kept and the width grows
        // to 4, from -2 to 2.
        editor.SetFrustumInPhoto(-1, 1, -1, 1);
        ExpectFrustum(camera, -2, 2, -1, 1);
    }
    {
        SCOPED_TRACE("reset shows the whole photo");
        PhotoCamera(camera, 4.0 / 3.0);
        editor.ResetImageWindow();
        ExpectFrustum(camera, -4, 4, -3, 3);
    }
    {
        SCOPED_TRACE("zoom by 2 shows half the photo width each side of the point");
        PhotoCamera(camera, 1.0);
        // The point is given at depth 2, so its near-plane position is half its local x and y.
        editor.ZoomAt(camera.LocalToWorldPoint({0.5, 0.25, -2}), 2.0);
        // q = (0.25, 0.125); s = 4: (-3.75, 4.25) sticks out by 0.25 and is clamped to the photo; the
        // square view is then higher than the photo and centred on it.
        ExpectFrustum(camera, -4, 4, -4, 4);
    }
    {
        SCOPED_TRACE("recentring keeps the size");
        PhotoCamera(camera, 1.0);
        // The window point is (2500 / 2500, -5000 / 2500) = (1, -2) on the near plane, and the
        // half size of 1 goes either side of it.
        editor.CenterImageWindowAt({2500, -5000});
        ExpectFrustum(camera, 0, 2, -3, -1);
    }
}

TEST(CsgShotCamEditor, ZoomLimitsAndFocalLength) {
    CsgCamera camera;
    CsgShotCamEditor editor(&camera);
    PhotoCamera(camera, 4.0 / 3.0);
    // Photo width 8; zooming out beyond 2 x 8 = 16 is refused, zooming in is taken.
    editor.PanZoomWindow(-9, 9, -7, 7, 2.0);
    // The requested width of 18 is over 16, so the frustum set up by PhotoCamera is still there.
    ExpectFrustum(camera, -1, 1, -1, 1);
    editor.PanZoomWindow(-7, 7, -5, 5, 2.0);
    // A width of 14 is within the limit. The edges are taken as given, without being fitted to the
    // view aspect as SetFrustumInPhoto does.
    ExpectFrustum(camera, -7, 7, -5, 5);
    editor.SetFrustumWithZoomLimits(-0.1, 0.1, -0.1, 0.1, 2.0, 10.0); // 8 > 10 x 0.2: too far in
    ExpectFrustum(camera, -7, 7, -5, 5);
    // Width 1 passes the inner limit, since 8 is not more than 10 x 1.
    editor.SetFrustumWithZoomLimits(-0.5, 0.5, -0.5, 0.5, 2.0, 10.0);
    ExpectFrustum(camera, -0.5, 0.5, -0.5, 0.5);
    // A view aspect far from the photo's: nothing.
    camera.SetAspect(10.0);
    editor.PanZoomWindow(-1, 1, -1, 1, 2.0);
    // The width of 2 would be within the limits, so the refusal comes from the aspect of 10
    // against the photo's 4 / 3.
    ExpectFrustum(camera, -0.5, 0.5, -0.5, 0.5);

    camera.SetAspect(1.5);
    editor.SetFocalLength(50, 24);
    EXPECT_NEAR(editor.GetFocalLength(24), 50, 1e-12);
    // Half the film height over the focal length, 12 / 50 = 0.24 at a near distance of 1; the
    // aspect of 1.5 then gives 0.36 for the width.
    EXPECT_NEAR(camera.GetTop(), 0.24, 1e-12);
    EXPECT_NEAR(camera.GetRight(), 0.36, 1e-12);
}

TEST(CsgShotCamEditor, FrameBoxFitsTheProjectedBox) {
    CsgCamera camera;
    PhotoCamera(camera, 1.0);
    // The box centre, 0.5 aside at depth 10, lands at 0.05 on the near plane, and the box's 2
    // along y gives 2 / 10 = 0.2. The horizontal edges are therefore 0.05 - 0.2 = -0.15 and 0.05 +
    // 0.2 = 0.25.
    CsgShotCamEditor(&camera).FrameBox(CsgBoundingBox({0.5, 0, -10}, {1, 2, 1}));
    // Centre (0.05, 0) on the near plane, farthest point 0.2 away.
    ExpectFrustum(camera, -0.15, 0.25, -0.2, 0.2);
}

TEST(CsgFreeCamEditor, DollyPanRollAndFieldOfView) {
    CsgCamera camera;
    camera.GetTransform().SetTranslation({1, 2, 3});
    camera.GetTransform().SetRotation({0.2, 0.5, -0.3});
    camera.SetTargetDistance(8);
    CsgFreeCamEditor editor(&camera);
    // Read before any move, as the fixed point that both dolly steps are measured against.
    const Vect target = camera.GetTargetPoint();
    editor.StoreStartCamera();
    editor.Dolly(0.5);
    // The distance grows by the given fraction of the start distance: 8 x (1 + 0.5) = 12.
    EXPECT_NEAR(camera.GetTargetDepth(), 12, 1e-12);
    EXPECT_TRUE(Near(camera.GetTargetPoint(), target, 1e-12));
    // Zero brings the camera back to the stored start, not to where the last dolly left it,
    // because the amounts do not add up between calls.
    editor.Dolly(0);
    EXPECT_TRUE(Near(camera.GetTransform().GetTranslation(), Vect{1, 2, 3}, 1e-12));
    EXPECT_TRUE(Near(camera.GetTargetPoint(), target, 1e-12));

    editor.Pan(1, 0);
    EXPECT_TRUE(
        Near(camera.GetTransform().GetTranslation(), Vect{1, 2, 3} + camera.LocalToWorldVector({1, 0, 0})));
    // Rolling turns the camera about its view direction, so this vector must be the same before
    // and after.
    const Vect view = camera.LocalToWorldVector({0, 0, -1});
    editor.Roll(0.7);
    EXPECT_TRUE(Near(camera.LocalToWorldVector({0, 0, -1}), view, 1e-12));

    camera.SetAspect(2);
    editor.SetVerticalFieldOfView(90);
    // Half of 90 degrees has a tangent of 1, so the top equals the near distance, and aspect 2
    // doubles that for the sides.
    EXPECT_NEAR(camera.GetTop(), camera.GetNear(), 1e-15);
    EXPECT_NEAR(camera.GetLeft(), -2 * camera.GetNear(), 1e-15);
    editor.SetAspect(1);
    // A new aspect keeps the height and changes the width, here from twice the near distance to
    // once.
    EXPECT_NEAR(camera.GetRight(), camera.GetNear(), 1e-15);
}

TEST(CsgFreeCamEditor, LookAtAimAlongAndFrameBox) {
    CsgCamera camera;
    CsgFreeCamEditor editor(&camera);
    // At its own position the camera first steps aside.
    editor.LookAt({0, 0, 0}, {0, 1, 0});
    EXPECT_TRUE(Near(camera.GetTransform().GetTranslation(), Vect{5, 5, 5}));
    EXPECT_TRUE(Near(camera.GetTargetPoint(), Vect{0, 0, 0}, 1e-12));

    struct Case {
        const char* name;
        Vect target, up;
    };
    // A zero up vector asks for the camera's own up. In the last case the view from (5, 5, 5) to
    // (5, 5, -5) runs along z like the up vector, so that up cannot fix the roll and another
    // direction has to stand in for it.
    for (const Case& c : {Case{"up given", {3, -1, 2}, {0, 0, 1}}, Case{"own up", {-4, 2, 9}, {0, 0, 0}},
                          Case{"up along the view", {5, 5, -5}, {0, 0, 3}}}) {
        SCOPED_TRACE(c.name);
        editor.LookAt(c.target, c.up);
        const Vect local = camera.WorldToLocalPoint(c.target);
        EXPECT_NEAR(local.x, 0, 1e-9);
        EXPECT_NEAR(local.y, 0, 1e-9);
        // A target behind the camera would also have local x and y of 0; the sign of z tells the
        // two apart.
        EXPECT_LT(local.z, 0);
        for (int i = 0; i < 3; ++i) {
            // Parallel view and up vectors have a zero cross product, and normalising it would put
            // NaN into the angles.
            EXPECT_TRUE(std::isfinite(camera.GetTransform().GetRotation()[i]));
        }
        EXPECT_TRUE(Near(camera.GetTargetPoint(), c.target, 1e-9));
    }

    // The first up is at right angles to the view along x and can be met exactly. The second is
    // the view direction itself, so only a right angle between the camera's up and its view can be
    // asked for.
    for (const Vect up : {Vect{0, 1, 0}, Vect{1, 0, 0}}) {
        editor.AimAlong({1, 1, 1}, {1, 0, 0}, up);
        const Vect look = camera.LocalToWorldVector({0, 0, -1});
        EXPECT_TRUE(Near(look, Vect{1, 0, 0}, 1e-9));
        EXPECT_TRUE(Near(camera.GetTargetPoint(), Vect{1, 1, 1}, 1e-9));
        const Vect ownUp = camera.LocalToWorldVector({0, 1, 0});
        EXPECT_NEAR(Vect::Dot(ownUp, look), 0, 1e-9);
        if (up.y == 1) {
            EXPECT_TRUE(Near(ownUp, up, 1e-9));
        }
    }

    // The half height is 0.25 at distance 1, so a half size of 1.3 fits at 1.3 / 0.25 = 5.2. The
    // view is twice as wide as high, so the height decides.
    camera.SetFrustum(-0.5, 0.5, -0.25, 0.25, 1, 100);
    editor.FrameBox(CsgBoundingBox({2, -1, 4}, {2, 2, 2}));
    EXPECT_TRUE(Near(camera.GetTargetPoint(), Vect{2, -1, 4}, 1e-9));
    // A 2.6 square fills the view: its half height 1.3 meets the half angle of the frustum.
    EXPECT_NEAR(camera.GetTargetDepth(), 1.3 / 0.25, 1e-9);
}

TEST(CsgFreeCamEditor, TrackballIgnoresTinyMovesAndTurnsAboutThePivot) {
    CsgCamera camera;
    camera.GetTransform().SetTranslation({0, 0, 10});
    camera.SetTargetDistance(10);
    CsgFreeCamEditor editor(&camera);
    const CsgMatrix4 before = camera.GetLocalMatrix();
    editor.Trackball({0.30005, 0.2}, {0.3, 0.2}, 1.0);
    // The drag of 0.00005 is below the smallest move taken. The tolerance of 0 means the matrix
    // may not change at all, not even by rounding.
    EXPECT_TRUE(Near(camera.GetLocalMatrix(), before, 0));
    editor.Trackball({0.3, 0.0}, {0.0, 0.0}, 1.0);
    // The target (the pivot) stays, the camera turned about the up axis.
    EXPECT_TRUE(Near(camera.GetTargetPoint(), Vect{0, 0, 0}, 1e-9));
    EXPECT_FALSE(Near(camera.GetLocalMatrix(), before, 1e-6));
    // A horizontal drag turns about y, which leaves the camera's up vector where it was.
    EXPECT_NEAR(camera.LocalToWorldVector({0, 1, 0}).y, 1, 1e-12);
}

TEST(CsgFreeCamEditor, OrbitTiltsBeforeTurningForEveryUpAxis) {
    // A setting out of range turns about +Z, as the preferences' up vector does.
    const struct {
        int setting;
        Vect axis;
    } cases[] = {{0, {1, 0, 0}},  {1, {0, 1, 0}},  {2, {0, 0, 1}},  {3, {-1, 0, 0}},
                 {4, {0, -1, 0}}, {5, {0, 0, -1}}, {-1, {0, 0, 1}}, {6, {0, 0, 1}}};
    // The view setting is global, so it is put back at the end for the tests that follow. The
    // checks inside the loop are EXPECT and not ASSERT, which lets the function reach that line
    // after a failure.
    const int saved = CsgGetGlobalViewSetting();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        CsgSetGlobalViewSetting(c.setting);
        CsgCamera camera;
        camera.GetTransform().SetTranslation({2, -3, 6});
        camera.GetTransform().SetRotation({0.4, 0.3, -0.2});
        camera.SetTargetDistance(7);
        const Vect pivot = camera.GetTargetPoint();
        CsgFreeCamEditor editor(&camera);
        editor.StoreStartCamera();
        const double a = 0.6;
        const double b = -0.35;
        // The start rotation and the tilt axis are read before the orbit, since OrbitBy changes
        // the pose they come from.
        const CztMatrix33 start = RotationOf(camera.GetTransform().GetRotation());
        // The tilt is about the camera's own x axis as it lies in the world, whereas the turn is
        // about the fixed up axis of the setting.
        const CztMatrix33 tilt = ZtRotationMatrixFromAxisAngle(camera.LocalToWorldVector({1, 0, 0}), b);
        const CztMatrix33 turn = ZtRotationMatrixFromAxisAngle(c.axis, a);
        editor.OrbitBy(0.2, 0.1); // orbit is relative to the start camera
        // The result must be the start pose turned by 0.6 and tilted by -0.35, not by the sums 0.8
        // and -0.25.
        editor.OrbitBy(a, b);
        CztMatrix33 expected;
        CztMatrix33 step;
        // The product is turn x tilt x start, in which the factor nearest the start pose acts
        // first.
        turn.Multiply(step, tilt);
        step.Multiply(expected, start);
        EXPECT_TRUE(NearMatrix(RotationOf(camera.GetTransform().GetRotation()), expected, 1e-9));
        EXPECT_TRUE(Near(camera.GetTargetPoint(), pivot, 1e-9));
        // Turning before tilting gives another pose.
        CztMatrix33 other;
        tilt.Multiply(step, turn);
        step.Multiply(other, start);
        // Shows that the chosen angles make the order matter; if both products were equal, the
        // check above could not tell one order from the other.
        EXPECT_FALSE(NearMatrix(other, expected, 1e-6));
    }
    CsgSetGlobalViewSetting(saved);
}

TEST(CsgCubicCamera, SetShotFitsSixFaceCameras) {
    CztCubicShot cubic;
    MakeShot(cubic, 600, 600, 300);
    cubic.m_nId = ZtMakeElementId(kKindShot, 9);
    CztShot faces[6];
    for (int i = 0; i < 6; ++i) {
        // Half the width over the focal length is 100 / 100 = 1, so each face sees 2 x 45 = 90
        // degrees, and six such views cover all directions.
        MakeShot(faces[i], 200, 200, 100);
        faces[i].m_nId = ZtMakeElementId(kKindShot, 20 + i);
        cubic.SetFace(i, &faces[i]);
    }
    // Declared after the shots, the camera is destroyed before them, so the shot it points to
    // lives as long as it does.
    CsgCubicCamera camera;
    nodetest::PlanDrawContext context;
    camera.SetShot(context, cubic);
    EXPECT_EQ(camera.GetCubicShot(), &cubic);
    EXPECT_EQ(camera.GetShotIndex(), cubic.m_nId);
    // ASSERT ends the test here if a face camera is absent, before the loop uses the pointers.
    ASSERT_EQ(camera.GetFaceCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(camera.GetFaceCamera(i)->GetShotIndex(), faces[i].m_nId);
        EXPECT_EQ(camera.GetFaceCamera(i)->GetImageWidth(), 200);
        EXPECT_NEAR(camera.GetFaceCamera(i)->GetFieldOfView(), 90.0, 1e-9);
    }
}

} // namespace

namespace {

TEST(CsgScene, FindCameraOfShotAndGetShot) {
    CztDatabase database(false);
    auto* shot = new CztShot();
    MakeShot(*shot, 30, 20, 30);
    // The shot gets its id before the fits below, because fitting copies the id into the camera,
    // and the lookup compares by it.
    ASSERT_TRUE(database.AddShotWithId(shot, ZtMakeElementId(kKindShot, 3), false));
    auto* free = new CsgCamera();
    auto* first = new CsgCamera();
    auto* second = new CsgCamera();
    nodetest::PlanDrawContext context;
    CsgShotCamEditor(first).FitFrustumToImage(context, *shot);
    CsgShotCamEditor(second).FitFrustumToImage(context, *shot);
    // The order of adding matters: two cameras show the same shot, and the search has to return
    // the one added earlier. The unattached camera goes in first to show that it is passed over.
    for (CsgCamera* camera : {free, first, second}) {
        database.AddEntity(camera, false);
    }
    EXPECT_EQ(CsgScene_Itf::FindCameraOfShot(shot->m_nId, database), first);
    // Id 4 belongs to no shot in the database and to no camera, so the search ends with null.
    EXPECT_EQ(CsgScene_Itf::FindCameraOfShot(ZtMakeElementId(kKindShot, 4), database), nullptr);
    EXPECT_EQ(CsgCamera::GetShot(*first, database), shot);
    // A free camera has no shot, although the database has one.
    EXPECT_EQ(CsgCamera::GetShot(*free, database), nullptr);
}

} // namespace
