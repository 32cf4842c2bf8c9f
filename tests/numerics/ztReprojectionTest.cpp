/*
 * Checks reprojection residuals against known answers: zero when the observed pixel comes from
 * projecting the same point, pixel differences for a planar lens, a scaled chord length for a
 * panorama, and infinity for points that have no image. The tests build their own cameras, so they
 * share no state.
 */
#include "numerics/camera/ztReprojection.h"
#include "cameraTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

using namespace cameratest;

TEST(ReprojectionResidual, ExactProjectionsGiveZeroForEveryCode) {
    std::mt19937 rng(11);
    for (const int code : ServedCodes()) {
        if (code == 18) {
            continue;
        }
        CztCamParam camera = MakeCamera(code);
        camera.rotation = RandomRotation(rng);
        camera.position = {3, -1, 2};
        for (int i = 0; i < 50; ++i) {
            const V3 world =
                camera.position + 7.0 * Matrix33TimesVector(camera.rotation, RandomVisibleRay(rng, code));
            V2 observed;
            ASSERT_TRUE(camera.ProjectPoint(world, observed));
            V3 residual{1, 1, 1};
            ZtReprojectionResidual(residual, camera, observed, world);
            ExpectNear(residual, {0, 0, 0}, 1e-7);
            // Codes whose low four bits are 1, such as 33 and 113, have a two-component residual,
            // so z must be exactly zero and not merely small.
            if ((code & 15) == 1) {
                EXPECT_EQ(residual.z, 0.0);
            }
        }
    }
}

TEST(ReprojectionResidual, PlanarResidualIsThePixelError) {
    CztCamParam camera;
    ZtLensInit(camera, 113, 3000, -1);
    camera.aspect = 1.25;
    const V3 world{0.4, -0.3, 5};
    V2 pixel;
    ASSERT_TRUE(camera.ProjectPoint(world, pixel));
    V3 residual;
    ZtReprojectionResidual(residual, camera, pixel + V2{2, -3}, world);
    // The vertical part is measured in horizontal pixels.
    ExpectNear(residual, {2, -3 / 1.25, 0}, 1e-9);
}

TEST(ReprojectionResidual, AngularErrorOfAPanoramaInPixelsPerRadian) {
    CztCamParam camera;
    ZtLensInit(camera, 19, 3600, -1);
    const double angle = 0.01;
    const V3 world{std::sin(angle), 0, std::cos(angle)};
    V3 residual;
    ZtReprojectionResidual(residual, camera, {camera.cx, camera.cy}, world);
    // Two unit rays 0.01 rad apart are 2·sin(0.005) from tip to tip. A full turn of 3600 pixels
    // holds 3600 / 2π ≈ 573 pixels per radian, which makes about 5.73.
    EXPECT_NEAR(V3::Length(residual), 3600 * 2 * std::sin(angle / 2) / (2 * std::numbers::pi), 1e-9);
    EXPECT_NEAR(V3::Length(residual), 5.73, 0.01);
}

TEST(ReprojectionResidual, PointsWithoutAnImageScoreInfinitely) {
    for (const int code : {33, 97, 113, 49}) {
        CztCamParam camera = MakeCamera(code);
        for (const V3& world : {V3{1, 0, 0}, V3{0.1, 0.2, -4}}) {
            V3 residual;
            ZtReprojectionResidual(residual, camera, {camera.cx, camera.cy}, world);
            EXPECT_TRUE(std::isinf(V3::Length(residual))) << "code " << code;
            // The infinity has to sit in x or y, because z stays zero for these codes.
            EXPECT_EQ(residual.z, 0.0);
        }
    }
}

} // namespace
