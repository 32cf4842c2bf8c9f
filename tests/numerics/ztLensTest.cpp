/*
 * Checks the lens models and the camera record against values worked out by hand and against their
 * own inverses. A numeric code selects the model; ZtLensInit or MakeCamera sets up a camera for
 * it, and rays are then projected to pixels and back. The single projections and the tabulated
 * curve are also tested directly, including their ends and the inputs they refuse. The later tests
 * cover defaults, initial focal lengths, fields of view and the agreement of the pose and
 * projection matrices with ProjectPoint.
 */
#include "numerics/camera/ztLens.h"
#include "cameraTestSupport.h"
#include "numerics/camera/ztCamParam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

using namespace cameratest;
constexpr double kPi = std::numbers::pi;
// The last angle of the table, 93 degrees in radians, so that lens sees 186 degrees across.
constexpr double kEnd = kZtLensTableEnd;

TEST(LensModels, EveryServedCodeRoundTripsRayToPixelToRay) {
    std::mt19937 rng(8);
    for (const int code : ServedCodes()) {
        if (code == 18) {
            continue; // defines no projection
        }
        const CztCamParam camera = MakeCamera(code);
        for (int i = 0; i < 200; ++i) {
            const V3 ray = RandomVisibleRay(rng, code);
            V2 pixel;
            ASSERT_TRUE(ZtLensProject(camera, ray, pixel)) << "code " << code;
            // Unprojecting fixes only a direction; a pinhole returns z = 1, for example, so the
            // result is scaled to unit length before comparing.
            ExpectNear(Unit(ZtLensUnproject(camera, pixel)), ray, 1e-9);
        }
    }
}

TEST(LensModels, DefaultCodeWithoutDistortionIsAnIdealPinhole) {
    CztCamParam camera;
    ZtLensInit(camera, 113, 3000, -1);
    const V3 ray{0.3, -0.2, 2.0};
    V2 pixel;
    ASSERT_TRUE(ZtLensProject(camera, ray, pixel));
    // The ray divided by its z is (0.15, -0.1). With a focal length of 3000 * 35 / 36, about
    // 2916.67, the pixel is near (1937.5, 708.33).
    EXPECT_NEAR(pixel.x, 1500.0 + camera.focal * 0.15, 1e-9);
    EXPECT_NEAR(pixel.y, 1000.0 - camera.focal * 0.1, 1e-9);
    ExpectNear(ZtLensUnproject(camera, pixel), {0.15, -0.1, 1.0}, 1e-12);
}

TEST(LensModels, RaysWithoutAnImageFail) {
    struct Case {
        int code;
        V3 ray;
    } cases[] = {
        {113, {0, 0, -1}}, {33, {0.2, 0.1, -3}}, // behind a pinhole
        {113, {1, 0, 0}},  {97, {0, 1, 0}},      // in the focal plane
        {72, {0, 0, 0}},   {25, {0, 0, 0}},      // zero rays
        {72, {0, 0, -5}},  {25, {0, 0, -5}},     // straight backwards through a fish-eye
        {19, {0, 0, 0}},   {20, {0, 7, 0}},      // zero ray, the cylinder's axis
        {18, {0, 0, 1}},                         // no projection defined
        {17, {0, 0, 1}},   {24, {0, 0, 1}},      // not served
    };
    for (const Case& c : cases) {
        CztCamParam camera;
        ZtLensInit(camera, c.code, 1000, -1);
        V2 pixel{-7, -7};
        EXPECT_FALSE(ZtLensProject(camera, c.ray, pixel)) << "code " << c.code;
    }
}

TEST(LensModels, FisheyeProjectionsOnTheAxis) {
    // Starting from (9, 9) shows that the axis case really writes the centre.
    V2 point{9, 9};
    ASSERT_TRUE(ZtProjectFisheye({0, 0, 5}, point));
    EXPECT_EQ(point, (V2{0, 0}));
    EXPECT_FALSE(ZtProjectFisheye({0, 0, -5}, point));
    EXPECT_FALSE(ZtProjectFisheye({0, 0, 0}, point));
    ASSERT_TRUE(ZtProjectTableFisheye({0, 0, 5}, point));
    EXPECT_EQ(point, (V2{0, 0}));
    // Just off the backward axis there is an image, near the circle of radius π.
    ASSERT_TRUE(ZtProjectFisheye({1e-4, 0, -1}, point));
    EXPECT_NEAR(point.x, kPi, 1e-3);

    // At radius π/2 the tangent is huge but finite, so z comes out near 1e-16 and not exactly 0.
    EXPECT_NEAR(ZtUnprojectFisheye({kPi / 2, 0}).z, 0.0, 1e-15);
    // A tolerance of 0 is possible because both ends of the axis are returned as constants, not
    // computed from a tangent.
    ExpectNear(ZtUnprojectFisheye({kPi, 0}), {0, 0, -1}, 0.0);
    ExpectNear(ZtUnprojectFisheye({0, 0}), {0, 0, 1}, 0.0);
    // Beyond π/2 the ray points backwards.
    EXPECT_LT(ZtUnprojectFisheye({2.0, 0}).z, 0.0);
}

TEST(LensModels, PanoramaProjections) {
    V2 point;
    // The horizontal angle is atan2(1, 0) = π/2, and the elevation above the xz plane is atan2(1,
    // 1) = π/4.
    ASSERT_TRUE(ZtProjectSpherical({1, 1, 0}, point));
    EXPECT_NEAR(point.x, kPi / 2, 1e-15);
    EXPECT_NEAR(point.y, kPi / 4, 1e-15);
    ExpectNear(Unit(ZtUnprojectSpherical(point)), Unit({1, 1, 0}), 1e-15);
    // Seen along the axis the ray points straight back, hence π; the height is y over the distance
    // from the axis, 2 / 1.
    ASSERT_TRUE(ZtProjectCylindrical({0, 2, -1}, point));
    EXPECT_NEAR(point.x, kPi, 1e-15);
    EXPECT_NEAR(point.y, 2.0, 1e-15);
    ExpectNear(ZtUnprojectCylindrical(point), {0, 2, -1}, 1e-15);
    point = {5, 5};
    EXPECT_FALSE(ZtProjectCylindrical({0, 3, 0}, point));
    // Unlike a point left alone on failure, this one is reset to the origin, which the starting
    // (5, 5) makes visible.
    EXPECT_EQ(point, (V2{0, 0}));
}

TEST(LensModels, TableCurveEndsAndExtension) {
    EXPECT_EQ(ZtLensTableForward(0.0), 0.0);
    EXPECT_NEAR(ZtLensTableForward(kEnd), kEnd, 1e-15);
    // Beyond the end the curve continues along the slope of its last two samples.
    const double slope = (kZtLensTableForward[93] - kZtLensTableForward[92]) * 93.0 / kEnd;
    for (const double beyond : {0.001, 0.02, 0.5}) {
        EXPECT_NEAR(ZtLensTableForward(kEnd + beyond), kEnd + beyond * slope, 1e-12);
    }
    double derivative = 0.0;
    // The slope is asked for at 0.3 past the end, where it must be that of the straight extension
    // and not of the last cubic.
    ZtLensTableLookup(kZtLensTableForward, kZtLensTableSize, 0.0, kEnd, kEnd + 0.3, &derivative);
    EXPECT_NEAR(derivative, slope, 1e-12);
    // One and zero samples.
    const double one[1] = {4.5};
    // The value -1 is a marker: with a single sample the constant is returned and the derivative
    // is not written.
    derivative = -1.0;
    EXPECT_EQ(ZtLensTableLookup(one, 1, 0.0, 1.0, 0.3, &derivative), 4.5);
    EXPECT_EQ(derivative, -1.0);
    // With no samples the result is 0, and the array is not consulted for a value.
    EXPECT_EQ(ZtLensTableLookup(one, 0, 0.0, 1.0, 0.3, &derivative), 0.0);
}

TEST(LensModels, TableSamplesAsStored) {
    // Spot checks of the transcription, at both ends and around entry 90 of the forward curve, which
    // breaks its neighbours' run (about 1.5984 would fit) and stays as stored calibrations know it.
    struct Case {
        int i;
        double forward;
        double inverse;
    } cases[] = {
        {0, 0.0, 0.0},
        {1, 0.021869327, 0.0139288},
        {45, 0.936303548, 0.648693},
        {89, 1.589444664, 1.48903},
        {90, 1.596653562, 1.51908},
        {91, 1.607033371, 1.5509},
        {93, 1.623156204, 1.623156204},
    };
    for (const Case& c : cases) {
        // Compared exactly, since the literals must be the very doubles stored; only the
        // interpolated value below needs a tolerance.
        EXPECT_EQ(kZtLensTableForward[c.i], c.forward) << c.i;
        EXPECT_EQ(kZtLensTableInverse[c.i], c.inverse) << c.i;
        // On a sample the interpolation gives the sample.
        EXPECT_NEAR(ZtLensTableForward(c.i * kEnd / 93.0), c.forward, 1e-12) << c.i;
    }
}

TEST(LensModels, TableBackwardInvertsTheForwardCurve) {
    for (double theta = 0.0; theta <= kEnd; theta += 0.01) {
        double back = -1.0;
        // The start value of -1 lies outside the angles tested, so an unwritten result could not
        // pass.
        EXPECT_TRUE(ZtLensTableBackward(ZtLensTableForward(theta), back)) << theta;
        EXPECT_NEAR(back, theta, 1e-12);
    }
    double back = 0.0;
    EXPECT_FALSE(ZtLensTableBackward(kEnd + 0.01, back));
    EXPECT_NEAR(ZtLensTableForward(back), kEnd + 0.01, 1e-12); // it still holds the last iterate
}

TEST(LensModels, UnsupportedCodesAndCode18) {
    // Two focal scales, then the principal point. All four differ, so a mix-up of axes would show.
    const CztVect4<double> K{100, 120, 50, 60};
    const double k[3] = {0.1, 0.0, 0.0};
    EXPECT_EQ(ZtLensUnprojectCode(17, K, k, {3, 4}), (V3{0, 0, 0}));
    // An unserved code gives a zero ray and the principal point, which sets it apart from code 18
    // with its forward ray and unchanged pixel.
    EXPECT_EQ(ZtLensUndistortCode(17, K, k, {3, 4}), (V2{50, 60}));
    EXPECT_EQ(ZtLensUnprojectCode(18, K, k, {3, 4}), (V3{0, 0, 1}));
    // The coefficient 0.1 must have no effect here, as these codes carry distortion 1, which has
    // no polynomial.
    for (const int code : {18, 19, 20, 25}) {
        EXPECT_EQ(ZtLensUndistortCode(code, K, k, {3, 4}), (V2{3, 4}));
    }
}

TEST(LensModels, UndistortionStraightensPinholePixels) {
    std::mt19937 rng(2);
    // These are projection 1 with distortions 2 to 7, since 33 = 2 * 16 + 1 and 113 = 7 * 16 + 1.
    for (const int code : {33, 49, 65, 81, 97, 113}) {
        const CztCamParam camera = MakeCamera(code);
        // The principal point stays where it is.
        ExpectNear(ZtLensDistort2D(camera, {camera.cx, camera.cy}), {camera.cx, camera.cy}, 1e-12);
        for (int i = 0; i < 50; ++i) {
            const V3 ray = RandomVisibleRay(rng, code);
            V2 pixel;
            ASSERT_TRUE(ZtLensProject(camera, ray, pixel));
            // Where an undistorted pinhole would image the ray. Correcting the distorted pixel
            // must lead back to this position.
            const V2 straight{camera.focal * ray.x / ray.z + camera.cx,
                              camera.focal * ray.y / ray.z + camera.cy};
            ExpectNear(ZtLensDistort2D(camera, pixel), straight, 1e-7);
        }
    }
    // The fish-eye codes with distortions 4 to 7 are checked only at the principal point, as their
    // images are not straightened into the simple x / z form used above.
    for (const int code : {72, 88, 104, 120}) {
        const CztCamParam camera = MakeCamera(code);
        ExpectNear(ZtLensDistort2D(camera, {camera.cx, camera.cy}), {camera.cx, camera.cy}, 1e-12);
    }
}

TEST(CameraRecord, ResetAndDefaults) {
    CztCamParam camera;
    // The fields are first moved away from their defaults, so that a field which Reset skips is
    // noticed.
    camera.calibrated = true;
    camera.type = 25;
    camera.position = {1, 2, 3};
    camera.rotation = CztMatrix33{{0, 1, 0, 1, 0, 0, 0, 0, 1}};
    camera.focal = 99;
    camera.cx = camera.cy = 5;
    camera.disto[1] = 0.3;
    camera.aspect = 2;
    camera.width = camera.height = 100;
    camera.fisheyeRadius = 42;
    camera.Reset();
    EXPECT_FALSE(camera.calibrated);
    EXPECT_EQ(camera.type, 113);
    EXPECT_EQ(camera.position, (V3{0, 0, 0}));
    // A sum of 3 over the diagonal is that of the identity, replacing the axis swap set above,
    // whose diagonal adds up to 1.
    EXPECT_EQ(camera.rotation.m[0] + camera.rotation.m[4] + camera.rotation.m[8], 3.0);
    EXPECT_EQ(camera.focal, 10.0);
    EXPECT_EQ(camera.disto[1], 0.0);
    EXPECT_EQ(camera.aspect, 1.0);
    EXPECT_EQ(camera.width + camera.height + camera.cx + camera.cy, 0.0);
    EXPECT_EQ(camera.fisheyeRadius, 42.0); // not touched
    EXPECT_EQ(camera.GetIntrinsics(), (CztVect4<double>{10, 10, 0, 0}));

    V2 pixel;
    ASSERT_TRUE(camera.ProjectPoint({0, 0, 5}, pixel));
    EXPECT_EQ(pixel, (V2{0, 0}));
    ASSERT_TRUE(camera.ProjectPoint({1, 0, 5}, pixel));
    // With focal length 10 and the principal point at 0, the pixel is 10 * 1 / 5 = 2.
    EXPECT_NEAR(pixel.x, 2.0, 1e-15);
    EXPECT_NEAR(pixel.y, 0.0, 1e-15);
}

TEST(CameraRecord, LensInitFromImageSize) {
    struct Case {
        int code, width, height;
        double expectHeight, focal, aspect, radius;
    } cases[] = {
        {113, 3000, -1, 2000, 3000 * 35.0 / 36.0, 1, 0},
        {113, 1000, -1, 667, 1000 * 35.0 / 36.0, 1, 0},
        {19, 4000, -1, 2000, 2000 / kPi, 1, 0},
        {19, 4000, 1000, 1000, 2000 / kPi, 0.5, 0},
        {20, 3000, -1, 1654, 1500 / kPi, 1654 / (std::sqrt(3.0) * 3000 / kPi), 0},
        {72, 1000, 800, 800, 200 / (kPi / 2), 1, 200},
        {120, 1000, 800, 800, 200 / (kPi / 2), 1, 200},
        {25, 1000, 800, 800, 200 / kEnd, 1, 200},
    };
    for (const Case& c : cases) {
        CztCamParam camera;
        // A leftover coefficient, which initialising has to clear.
        camera.disto[0] = 0.5;
        ZtLensInit(camera, c.code, c.width, c.height);
        EXPECT_EQ(camera.type, c.code);
        EXPECT_EQ(camera.width, c.width);
        EXPECT_EQ(camera.height, c.expectHeight) << c.code;
        EXPECT_EQ(camera.cx, c.width / 2.0);
        EXPECT_EQ(camera.cy, c.expectHeight / 2.0);
        EXPECT_NEAR(camera.focal, c.focal, 1e-7) << c.code;
        EXPECT_NEAR(camera.aspect, c.aspect, 1e-12) << c.code;
        EXPECT_EQ(camera.disto[0], 0.0);
        // A radius of 0 in the table means that the field is not checked for that code.
        if (c.radius > 0) {
            EXPECT_EQ(camera.fisheyeRadius, c.radius);
        }
    }
}

TEST(CameraRecord, FieldOfViewOfTheFisheyes) {
    CztCamParam camera;
    ZtLensInit(camera, 72, 1000, 800);
    // Twice the radius over the focal length: 400 / 127.32 is π, the full angle and not the half.
    EXPECT_NEAR(ZtLensFieldOfView(camera), kPi, 1e-12);
    ZtLensInit(camera, 25, 1000, 800);
    EXPECT_NEAR(ZtLensFieldOfView(camera), 186.0 * kPi / 180.0, 1e-9);
    // Fits a radius of 300 pixels to a full angle of 2 radians. The half angle of 1 lies within
    // the table, so the curve can be inverted when the field is read back.
    ZtLensFitFocal(camera, 300.0, 2.0);
    EXPECT_EQ(camera.fisheyeRadius, 300.0);
    EXPECT_NEAR(ZtLensFieldOfView(camera), 2.0, 1e-9);
}

TEST(CameraRecord, PoseAndProjectionMatrices) {
    std::mt19937 rng(5);
    CztCamParam camera = MakeCamera(113);
    // A 3x4 matrix cannot express radial distortion, so it must be zero for the matrix and
    // ProjectPoint to agree.
    std::fill(std::begin(camera.disto), std::end(camera.disto), 0.0);
    camera.aspect = 1.1;
    camera.rotation = RandomRotation(rng);
    camera.position = {1.5, -2.0, 0.5};

    const CztMatrix34 pose = camera.GetPoseMatrix();
    const CztMatrix34 projection = camera.GetCalibrationMatrix();
    // Multiplies by the point extended with 1. The matrix is stored row by row, with the
    // translation in entries 3, 7 and 11.
    const auto apply = [](const CztMatrix34& m, const V3& p) {
        return V3{m.m[0] * p.x + m.m[1] * p.y + m.m[2] * p.z + m.m[3],
                  m.m[4] * p.x + m.m[5] * p.y + m.m[6] * p.z + m.m[7],
                  m.m[8] * p.x + m.m[9] * p.y + m.m[10] * p.z + m.m[11]};
    };
    ExpectNear(apply(pose, camera.position), {0, 0, 0}, 1e-15);

    // The principal point looks along the third column of the rotation.
    const CztMatrix33& r = camera.rotation;
    ExpectNear(camera.PixelToWorldRay({camera.cx, camera.cy}), {r.m[2], r.m[5], r.m[8]}, 1e-15);

    for (int i = 0; i < 20; ++i) {
        const V3 ray = RandomVisibleRay(rng, 113);
        // The rotation takes camera directions to world directions, so this point lies 4 ray
        // lengths from the camera, and the pose matrix has to give back 4 * ray.
        const V3 world = camera.position + 4.0 * Matrix33TimesVector(r, ray);
        ExpectNear(apply(pose, world), 4.0 * ray, 1e-12);
        V2 pixel;
        ASSERT_TRUE(camera.ProjectPoint(world, pixel));
        const V3 h = apply(projection, world);
        // The projection matrix yields homogeneous coordinates; dividing by the third gives the
        // pixel.
        ExpectNear(V2{h.x / h.z, h.y / h.z}, pixel, 1e-9);
        // Visible pinhole rays have positive z, so the point is ahead along the viewing direction
        // and behind along its opposite.
        EXPECT_TRUE(camera.IsAhead(world, {r.m[2], r.m[5], r.m[8]}));
        EXPECT_FALSE(camera.IsAhead(world, {-r.m[2], -r.m[5], -r.m[8]}));
        // Through the pixel lies the world point.
        ExpectNear(Unit(camera.PixelToWorldRay(pixel)), Unit(world - camera.position), 1e-12);
    }
    const CztMatrix33 rt = TransposedRotation(camera);
    // Entry 1 is row 0, column 1 and entry 3 is row 1, column 0, so equality here means that rows
    // and columns are swapped.
    EXPECT_EQ(rt.m[1], r.m[3]);
    EXPECT_EQ(rt.m[5], r.m[7]);
}

} // namespace
