/*
 * Checks the distortion camera and the fish-eye camera mainly by turning pixels into rays and
 * back, which must return the starting pixel. The conversions between pixels and rays give a value
 * directly, while the Project calls also return whether the point is visible, so those are tried
 * on both sides of their limits. The distortion camera takes its pose and intrinsics through the
 * constructor; the fish-eye tests assign its fields directly.
 */
#include "cameraTestSupport.h"
#include "numerics/camera/ztDistoCamera.h"
#include "numerics/camera/ztFishEye3Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

using namespace cameratest;
using Camera3 = CztDistoCamera<CztDisto_3_Direct, double>;
using Camera234 = CztDistoCamera<CztDisto_234_Direct, CztVect3<double>>;
constexpr double kPi = std::numbers::pi;

TEST(DistoCamera, DefaultCameraIsTheIdentity) {
    const Camera3 camera;
    ExpectNear(camera.PixelToCameraRay({3, 4}), {3, 4, 1}, 0.0);
    ExpectNear(camera.CameraRayToPixel({3, 4, 1}), {3, 4}, 0.0);
    ExpectNear(camera.GetCentre(), {0, 0, 0}, 0.0);
    V2 pixel;
    EXPECT_FALSE(camera.ProjectCameraPoint({1, 1, 0}, pixel));
    EXPECT_FALSE(camera.ProjectCameraPoint({1, 1, -1}, pixel));
    EXPECT_FALSE(camera.ProjectCameraPoint({-1, 1, 1}, pixel)); // a negative pixel coordinate
    // Dividing by the depth of 2 gives (1, 0.5).
    ASSERT_TRUE(camera.ProjectCameraPoint({2, 1, 2}, pixel));
    ExpectNear(pixel, {1, 0.5}, 0.0);
}

TEST(DistoCamera, PoseAndRoundTrips) {
    std::mt19937 rng(4);
    const V3 centre{1, -2, 3};
    const CztMatrix33 rotation = RandomRotation(rng);
    const Camera234 camera(centre, rotation, 800, 1.1, 640, 480, {-0.08, 0.01, 0.002});
    ExpectNear(camera.GetCentre(), centre, 1e-12);
    const CztMatrix33 w = camera.GetWorldToCameraRotation();
    for (int i = 0; i < 9; ++i) {
        // Exact equality holds only if the camera hands back the world-to-camera rotation it was
        // given, with no rounding from a conversion.
        EXPECT_EQ(w.m[i], rotation.m[i]);
    }
    // Two rows of three: the second focal length is the first times the aspect ratio, 800 * 1.1 =
    // 880, and the third column is the principal point.
    const std::array<double, 6> intrinsics{800, 0, 640, 0, 880, 480};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(camera.GetIntrinsics()[i], intrinsics[i], 1e-12);
    }

    for (int i = 0; i < 100; ++i) {
        // The remainder and the integer quotient of i walk a 10 by 10 grid, from (3, 5) up to
        // (1155, 869).
        const V2 pixel{1280 * (i % 10) / 10.0 + 3, 960 * (i / 10) / 10.0 + 5};
        ExpectNear(camera.CameraRayToPixel(camera.PixelToCameraRay(pixel)), pixel, 1e-8);
        const V3 world = camera.PixelToWorldDirection(pixel);
        ExpectNear(camera.WorldDirectionToPixel(world), pixel, 1e-8);
        V2 projected;
        ASSERT_TRUE(camera.ProjectWorldDirection(world, projected));
        ExpectNear(projected, pixel, 1e-8);
    }

    // Without distortion the projection matrix maps world points to the same pixels.
    const Camera234 plain(centre, rotation, 800, 1.1, 640, 480, {});
    const CztMatrix34 p = plain.GetProjectionMatrix();
    // Rotating a camera-space offset into the world and adding the centre makes a point whose
    // camera coordinates are (0.2, -0.1, 1), so the matrix must send it to the pixel of that ray.
    const V3 point = centre + Matrix33TimesVector(plain.GetCameraToWorldRotation(), V3{0.2, -0.1, 1});
    const double hx = p.m[0] * point.x + p.m[1] * point.y + p.m[2] * point.z + p.m[3];
    const double hy = p.m[4] * point.x + p.m[5] * point.y + p.m[6] * point.z + p.m[7];
    const double hz = p.m[8] * point.x + p.m[9] * point.y + p.m[10] * point.z + p.m[11];
    ExpectNear(V2{hx / hz, hy / hz}, plain.CameraRayToPixel({0.2, -0.1, 1}), 1e-9);
}

TEST(DistoCamera, ThreeModelPolicyInvertsItself) {
    // Undistort followed by Distort must return the start to near rounding error, while the base
    // interface passes points through unchanged.
    CztDisto_3_Direct disto;
    disto.k = -0.1;
    const V2 ideal = disto.Undistort(0.3, -0.5);
    ExpectNear(disto.Distort(ideal.x, ideal.y), {0.3, -0.5}, 1e-14);
    const CztDistoInterface<double> none;
    ExpectNear(none.Distort(0.3, -0.5), {0.3, -0.5}, 0.0);
    ExpectNear(none.GetDistortionCentre(), {0, 0}, 0.0);
}

TEST(FishEyeCamera, DefaultCircle) {
    const CztFishEye3Camera camera;
    EXPECT_TRUE(camera.IsPixelValid({200, 0}));
    EXPECT_FALSE(camera.IsPixelValid({201, 0}));
    // This pixel is only 1 away from the centre at (0, 0), well within the radius of 200, but a
    // negative coordinate is refused.
    EXPECT_FALSE(camera.IsPixelValid({-1, 0}));
    const V3 ray = camera.PixelToCameraRay({200, 0});
    EXPECT_NEAR(V3::Length(ray), 1.0, 1e-15);
    // The field of view is the full angle, here one degree, so a pixel on the rim lies half a
    // degree off the axis.
    EXPECT_NEAR(std::acos(ray.z), kPi / 360, 1e-12);
    EXPECT_GT(ray.x, 0.0);
    ExpectNear(camera.PixelToCameraRay({0, 0}), {0, 0, 1}, 0.0);
    const CztFishEye3Camera copy(camera);
    EXPECT_EQ(copy.radius, 200.0);
    EXPECT_EQ(copy.fieldOfView, kPi / 180);
}

TEST(FishEyeCamera, RoundTripInsideTheCircleForBothModels) {
    for (const double rho : {0.0, 0.5, 1.0}) {
        for (const V3& k : {V3{0, 0, 0}, V3{-0.04, 0.02, 0.003}}) {
            CztFishEye3Camera camera;
            camera.centre = {600, 500};
            camera.radius = 450;
            camera.fieldOfView = kPi;
            camera.k = k;
            camera.rho = rho;
            for (int i = 0; i < 200; ++i) {
                const double a = 2 * kPi * i / 200.0;
                // Since 37 and 200 share no factor, the 200 steps visit 200 different radii in
                // scrambled order, from 0.5 to about 447.3, all inside the circle of 450.
                const double b = 449.0 * ((i * 37) % 200) / 200.0 + 0.5;
                const V2 pixel{600 + b * std::cos(a), 500 + b * std::sin(a)};
                ExpectNear(camera.CameraRayToPixel(camera.PixelToCameraRay(pixel)), pixel, 1e-8);
                // The cone of view is that of the equidistant angle polynomial, which the sine model
                // matches only without distortion.
                if (rho == 0.0 || k == V3{}) {
                    V2 projected;
                    EXPECT_TRUE(camera.ProjectCameraPoint(camera.PixelToCameraRay(pixel), projected));
                }
            }
        }
    }
}

TEST(FishEyeCamera, ConeOfTheFieldOfViewAndRaysStraightBack) {
    CztFishEye3Camera camera;
    camera.centre = {500, 500};
    camera.radius = 500;
    camera.fieldOfView = kPi;
    V2 pixel;
    // A field of view of pi puts the limit 90 degrees off the axis, so the sign of z alone decides
    // between these two rays.
    EXPECT_TRUE(camera.ProjectCameraPoint(Unit({1, 0, 0.01}), pixel));
    EXPECT_FALSE(camera.ProjectCameraPoint(Unit({1, 0, -0.01}), pixel));

    // A full sphere of view accepts rays from behind, except the one straight back, which has no pixel.
    camera.fieldOfView = 2 * kPi;
    // Earlier projections used the narrower cone, and assigning the field runs no code, so the
    // flag has to mark the cached limit as out of date.
    camera.cosLimitDirty = true;
    // This ray is about 117 degrees off the axis, within the new half angle of 180.
    EXPECT_TRUE(camera.ProjectCameraPoint(Unit({1, 0, -0.5}), pixel));
    EXPECT_FALSE(camera.ProjectCameraPoint({0, 0, -1}, pixel));
    // A ray straight back has no sideways part to give a direction in the image, so the unchecked
    // conversion yields NaN. The forward axis maps exactly to the centre, even for a ray of length
    // 3.
    EXPECT_TRUE(std::isnan(camera.CameraRayToPixel({0, 0, -1}).x));
    EXPECT_EQ(camera.CameraRayToPixel({0, 0, 3}), (V2{500, 500}));
}

} // namespace
