// The geometry of the navigation gestures on synthetic cameras: wheel, pan, orbit, roll, photo zoom
// limits and the marker pivot.
#include "cameraTestSupport.h"

#include "ui/mainwindow/tools/dvCameraMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

constexpr double kPi = std::numbers::pi;

// A free camera at (0, 0, 10) looking down at the origin with +y up, a 4:3 view.
CsgCamera FreeCamera() {
    CsgCamera camera;
    camera.GetTransform().SetTranslation({0.0, 0.0, 10.0});
    camera.SetAspect(4.0 / 3.0);
    const double n = camera.GetNear();
    camera.SetFrustum(-0.4 * n, 0.4 * n, -0.3 * n, 0.3 * n, n, camera.GetFar());
    return camera;
}

void ExpectNear(const V3& actual, const V3& expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

double WindowWidth(const CsgCamera& camera) { return camera.GetRight() - camera.GetLeft(); }
double PhotoWidthOnNear(const CsgCamera& camera) {
    double xmin, xmax, ymin, ymax;
    camera.GetImageWindow(xmin, xmax, ymin, ymax);
    camera.ImageWindowToFrustum(xmin, xmax, ymin, ymax);
    return xmax - xmin;
}

TEST(CameraWheel, ANotchMovesTheFreeCameraBySixAndAQuarterPercentOfItsPivotDistance) {
    const struct {
        int delta;
        bool invert;
        double backwards; // fraction of the pivot distance
    } cases[] = {
        {120, false, 0.0625}, {120, true, -0.0625}, {-120, false, -0.0625},
        {240, false, 0.125},  {0, true, 0.0},
    };
    for (const auto& c : cases) {
        CsgCamera camera = FreeCamera();
        const V3 pivot{0.0, 0.0, 2.0}; // 8 ahead
        DollyAlongView(camera, pivot, WheelStep(c.delta, c.invert));
        ExpectNear(CameraPosition(camera), {0.0, 0.0, 10.0 + 8.0 * c.backwards}, 1e-12,
                   "along the view axis");
        EXPECT_NEAR(camera.GetTargetDistance(), 12.0, 1e-12) << "1.5 times the pivot distance";
    }
}

TEST(CameraPan, AFullWidthDragMovesAPointAtThePivotDepthOneViewWidth) {
    constexpr int kW = 640, kH = 480;
    const struct {
        int dx, dy; // cursor move in pixels, y down
    } drags[] = {{kW, 0}, {-kW, 0}, {0, kH}, {kW / 2, -kH / 4}, {13, 7}};
    for (const auto& d : drags) {
        CsgCamera camera = FreeCamera();
        const V3 pivot{0.0, 0.0, 3.0};
        const V3 marked{-1.0, 0.75, 3.0}; // another point at the pivot's depth
        const V2 before = ViewPixel(camera, marked, kW, kH);
        const int px = 100, py = 100, x = px + d.dx, y = py + d.dy;
        PanFreeCamera(camera, pivot, (px - x) * 2.0 / kW, (y - py) * 2.0 / kH);
        const V2 after = ViewPixel(camera, marked, kW, kH);
        EXPECT_NEAR(after.x - before.x, d.dx, 1e-6) << d.dx << "," << d.dy;
        EXPECT_NEAR(after.y - before.y, d.dy, 1e-6) << d.dx << "," << d.dy;
        EXPECT_NEAR(CameraPosition(camera).z, 10.0, 1e-12) << "a pan stays in the view plane";
    }
}

TEST(CameraOrbit, AFullViewWidthIsAFullTurnAboutTheUpAxis) {
    constexpr int kW = 800, kH = 600;
    CsgSetGlobalViewSetting(2); // +Z up
    const struct {
        int dx;
        double angle;
    } cases[] = {{kW, 2.0 * kPi}, {-kW, -2.0 * kPi}, {kW / 2, kPi}, {kW / 4, kPi / 2.0}};
    for (const auto& c : cases) {
        const V2 angles = OrbitAngles(400, 300, 400 - c.dx, 300, kW, kH);
        EXPECT_NEAR(angles.x, c.angle, 1e-12) << c.dx;
        EXPECT_NEAR(angles.y, 0.0, 1e-12);
    }
    EXPECT_NEAR(OrbitAngles(0, 0, 0, -kH, kW, kH).y, 2.0 * kPi, 1e-12) << "a full height pitches a full turn";

    // Around a pivot: a full turn comes back to the press pose, half a turn to the far side.
    auto camera = MakePhotoCamera({10.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, -1);
    const V3 start = CameraPosition(*camera);
    CsgFreeCamEditor editor(camera.get());
    editor.StoreStartCamera();
    editor.SetTargetPoint({0.0, 0.0, 0.0});
    editor.OrbitBy(2.0 * kPi, 0.0);
    ExpectNear(CameraPosition(*camera), start, 1e-9, "a full turn comes back");
    editor.OrbitBy(kPi, 0.0);
    ExpectNear(CameraPosition(*camera), {-10.0, 0.0, 0.0}, 1e-9, "half a turn goes round the pivot");
    CsgSetGlobalViewSetting(1);
}

TEST(CameraRoll, NothingNearTheCentreAndAtMostPointSevenEightPerStep) {
    const V2 centre{160.0, 120.0};
    const struct {
        V2 previous, current;
        double angle;
    } cases[] = {
        {{165.0, 120.0}, {160.0, 128.0}, 0.0},                        // both within 10 px
        {{170.0, 120.0}, {160.0, 129.0}, 0.0},                        // both exactly on or inside the circle
        {{200.0, 120.0}, {160.0, 80.0}, 0.78},                        // a quarter turn, capped
        {{200.0, 120.0}, {160.0, 160.0}, -0.78},                      // the other way
        {{200.0, 120.0}, {200.0, 120.0 - 40.0 * std::tan(0.3)}, 0.3}, // small step, exact
        {{200.0, 120.0}, {200.0, 120.0 + 40.0 * std::tan(0.3)}, -0.3},
        {{160.0, 120.0}, {200.0, 120.0}, 0.0}, // a zero vector turns nothing
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(RollAngle(c.previous, c.current, centre), c.angle, 1e-12)
            << c.current.x << "," << c.current.y;
    }
}

TEST(PhotoZoom, TheWheelZoomsAboutThePointWithinTheImageOverFortyAndFourTimesIt) {
    auto camera = MakePhotoCamera({0.0, -10.0, 0.0}, {0.0, 0.0, 0.0}, 7);
    const double photo = PhotoWidthOnNear(*camera);
    ASSERT_NEAR(WindowWidth(*camera), photo, 1e-12);

    // One notch about the centre: the window grows or shrinks by 15 % of its size.
    const V3 centre{0.0, 0.0, 0.0};
    ZoomPhotoAbout(*camera, centre, 15.0);
    EXPECT_NEAR(WindowWidth(*camera), 1.15 * photo, 1e-12);
    ZoomPhotoAbout(*camera, centre, -15.0);
    EXPECT_NEAR(WindowWidth(*camera), 1.15 * 0.85 * photo, 1e-12);

    // About a point off centre, the point stays where it shows.
    const V3 offCentre{1.0, 0.0, 0.5};
    const V2 before = ViewPixel(*camera, offCentre, 300, 200);
    ZoomPhotoAbout(*camera, offCentre, -15.0);
    const V2 after = ViewPixel(*camera, offCentre, 300, 200);
    EXPECT_NEAR(after.x, before.x, 1e-9);
    EXPECT_NEAR(after.y, before.y, 1e-9);

    // The widest steps (0.55 and 1.45 times) stop short of a fortieth of the photo and of four times it.
    for (int step = 0; step < 200; ++step) {
        ZoomPhotoAbout(*camera, centre, -45.0);
    }
    const double narrowest = WindowWidth(*camera);
    EXPECT_GE(narrowest, photo / 40.0);
    EXPECT_LT(0.55 * narrowest, photo / 40.0) << "one more step would pass the limit";
    for (int step = 0; step < 200; ++step) {
        ZoomPhotoAbout(*camera, centre, 45.0);
    }
    const double widest = WindowWidth(*camera);
    EXPECT_LE(widest, 4.0 * photo);
    EXPECT_GT(1.45 * widest, 4.0 * photo);
    // At the limit a step back in is still taken.
    ZoomPhotoAbout(*camera, centre, -15.0);
    EXPECT_NEAR(WindowWidth(*camera), 0.85 * widest, 1e-12);
}

TEST(PhotoZoom, ADragZoomStopsAtFortyTimesInAndFourTimesOut) {
    auto camera = MakePhotoCamera({0.0, -10.0, 0.0}, {0.0, 0.0, 0.0}, 7);
    const double photoHeight = PhotoWidthOnNear(*camera) / 1.5;
    for (int step = 0; step < 300; ++step) {
        ZoomByFrustum(*camera, -1.0, true); // clamped to the widest step in
    }
    const double height = camera->GetTop() - camera->GetBottom();
    EXPECT_GE(photoHeight / height, 40.0);
    EXPECT_LT(photoHeight / height, 40.0 / (1.0 - 0.5 * 0.31034482758620685) + 1e-9);
    for (int step = 0; step < 300; ++step) {
        ZoomByFrustum(*camera, 1.0, true);
    }
    const double width = WindowWidth(*camera);
    EXPECT_LE(width, 4.0 * PhotoWidthOnNear(*camera) * 1.0000001);
    EXPECT_GT(width, 4.0 * PhotoWidthOnNear(*camera) / 1.225);

    // A free camera's field of view has no limit.
    CsgCamera free = FreeCamera();
    const double start = WindowWidth(free);
    ZoomByFrustum(free, 0.45, false);
    EXPECT_NEAR(WindowWidth(free), start * (1.0 + 0.5 * 0.45), 1e-12);
}

TEST(PhotoPan, AMiddleDragMovesTheWindowByItsOwnFractions) {
    auto camera = MakePhotoCamera({0.0, -10.0, 0.0}, {0.0, 0.0, 0.0}, 7);
    const double l = camera->GetLeft(), r = camera->GetRight(), b = camera->GetBottom(), t = camera->GetTop();
    PanPhotoWindow(*camera, -2.0, 1.0);
    EXPECT_NEAR(camera->GetLeft(), l - (r - l), 1e-12) << "a full-width drag shifts a whole window";
    EXPECT_NEAR(camera->GetBottom(), b + 0.5 * (t - b), 1e-12);
    EXPECT_NEAR(camera->GetTop() - camera->GetBottom(), t - b, 1e-12) << "the zoom stays";
}

TEST(MarkerPivot, MarkersWeighByTheirDistanceToTheCursor) {
    const V2 q{100.0, 100.0};
    const double reach = 400.0;
    V3 mean;
    EXPECT_FALSE(WeighMarkers({}, q, reach, mean));

    // Weights: 1000 for d² under 10, 100/d² under the reach, 1/d² beyond.
    const struct {
        V2 near, far;
        double nearWeight, farWeight;
    } cases[] = {
        {{101.0, 101.0}, {110.0, 100.0}, 1000.0, 1.0},         // d² 2 and 100
        {{103.0, 100.0}, {130.0, 100.0}, 1000.0, 1.0 / 900.0}, // d² 9 and 900
        {{110.0, 110.0}, {100.0, 130.0}, 0.5, 1.0 / 900.0},    // d² 200 and 900
        {{100.0, 120.0}, {100.0, 90.0}, 1.0 / 400.0, 1.0},     // d² 400 is the reach: beyond
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::vector<CdvMarkerSample> markers = {{c.near, {1.0, 0.0, 0.0}}, {c.far, {0.0, 1.0, 0.0}}};
        ASSERT_TRUE(WeighMarkers(markers, q, reach, mean));
        const double total = c.nearWeight + c.farWeight;
        EXPECT_NEAR(mean.x, c.nearWeight / total, 1e-12) << i;
        EXPECT_NEAR(mean.y, c.farWeight / total, 1e-12) << i;
    }
    ExpectNear(ClosestPointOnLine({3.0, 4.0, 5.0}, {1.0, 1.0, 1.0}, {0.0, 1.0, 0.0}), {1.0, 4.0, 1.0}, 1e-12,
               "the point's foot on the line");
}

} // namespace
