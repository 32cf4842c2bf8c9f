// The navigation tools on a real 3D view over a synthetic scene: the pivot of a press, the Alt-click
// flight into a photo and its ticks, stepping through photos, and the arrow keys.
#include "cameraTestSupport.h"
#include "mainWindowTestSupport.h"

#include "ui/mainwindow/tools/dvCameraMath.h"
#include "ui/mainwindow/tools/dvCameraTool.h"
#include "ui/mainwindow/tools/dvFlyTo.h"
#include "ui/mainwindow/tools/dvToolController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

namespace {

using V3 = CztVect3<double>;

// These aliases are joined with | into the flags of a CztToolEvent. A press carries kLeft, and the
// matching release is the same set with kLeft taken out.
constexpr int kLeft = CztToolEvent::kLeftButton;
constexpr int kMouse = CztToolEvent::kMouseEvent;
constexpr int kCtrl = CztToolEvent::kControl;
constexpr int kShift = CztToolEvent::kShift;
constexpr int kAlt = CztToolEvent::kAlt;
constexpr int kWheel = CztToolEvent::kWheel;
constexpr double kDegree = std::numbers::pi / 180.0;

// A modelling tool whose snapped and selected points the test sets.
class PointTool : public CdvTool {
public:
    // With nothing set the caller's point is left as it was and the result is false, so a caller
    // has to look at the result before it reads the point. SelectedElementPoint works the same
    // way.
    bool SnappedPoint(CztVect3<double>& point) const override {
        if (snapped) {
            point = *snapped;
        }
        return snapped.has_value();
    }
    bool SelectedElementPoint(CztVect3<double>& point) const override {
        if (selected) {
            point = *selected;
        }
        return selected.has_value();
    }
    // Both start empty, so a new tool stands for a modelling tool that has no point to offer until
    // a test assigns one.
    std::optional<V3> snapped;
    std::optional<V3> selected;
};

// The tolerance bounds the error of each axis separately, not the distance between the points. A
// tolerance of 0.0 demands equal values.
void ExpectNear(const V3& actual, const V3& expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Host, scene and photos are built anew for each test. The running flight and the navigation pivot
// are reached through free functions and are not members here, so the fixture stops the flight on
// both ends, and a test that depends on the pivot assigns it first.
class CameraTools : public testing::Test {
protected:
    CameraTools() {
        host.scene = &scene;
        host.Show();
        view.LookThroughShot(nullptr);
        StopFlyTo();
        // Photos every 30 degrees round the origin at radius 10, looking at it.
        for (int k = 0; k < 12; ++k) {
            // For k = 3 the angle is 90 degrees, so photos[3] stands at (0, 10, 0) and is made
            // with the number 4. photos[6] stands opposite photos[0], at (-10, 0, 0).
            const double a = k * 30.0 * kDegree;
            photos.push_back(
                MakePhotoCamera({10.0 * std::cos(a), 10.0 * std::sin(a), 0.0}, {0.0, 0.0, 0.0}, k + 1));
            // The scene takes plain pointers, while the unique_ptrs in photos keep ownership. A
            // camera must stay in photos as long as the scene lists it.
            scene.cameras.push_back(photos.back().get());
        }
    }
    ~CameraTools() override {
        view.StopTimer(kFlyToTimer);
        StopFlyTo();
    }

    CztToolEvent At(int flags, int x = 160, int y = 120) { return CztToolEvent(&view, flags, x, y); }
    // A tool event of a gesture from the press through the previous to the current position.
    CztToolEvent Drag(int flags, int pressX, int pressY, int x, int y) {
        // The press position is passed for the previous position too, so the whole way from the
        // press counts as the latest movement.
        return CztToolEvent(&view, flags, x, y, pressX, pressY, pressX, pressY);
    }
    PointTool& UsePointTool() {
        // The tool is handed to the controller and not deleted here. The returned reference lets a
        // test change the points while the tool is already the main one.
        auto* tool = new PointTool;
        host.controller->AddTool(tool, "CdvPointTool");
        // SetMainTool finds the tool by its name, so it has to come after AddTool with the same
        // string.
        host.controller->SetMainTool("CdvPointTool");
        return *tool;
    }
    void LockOn(CsgCamera* photo) {
        view.LookThroughShot(photo);
        view.SetPhotoLock(true);
    }
    // Calls the timer handler directly, so a flight advances by an exact number of ticks and the
    // test does not wait for real time.
    void Tick(int times) {
        for (int i = 0; i < times; ++i) {
            view.OnTimer(kFlyToTimer);
        }
    }

    FakeViewHost host;
    FakeScene scene;
    // A reference into host, which therefore has to be declared above it: members are initialised
    // in the order of their declaration.
    Cdv3DView& view = host.View();
    std::vector<std::unique_ptr<CsgCamera>> photos;
};

TEST_F(CameraTools, APressChoosesThePivot) {
    CdvCameraTool tool;
    const V3 camera = CameraPosition(*view.GetCurrentCamera());

    // The start value is away from the origin, so a pivot that stays can be told from one that was
    // reset to the origin.
    NavigationPivot() = {1.0, 2.0, 3.0};
    tool.OnMousePress(At(kMouse | kAlt | kLeft));
    ExpectNear(NavigationPivot(), {1.0, 2.0, 3.0}, 0.0, "nothing picked and no modelling tool: it stays");

    scene.pickBox = CsgBoundingBox({4.0, 5.0, 6.0}, {1.0, 1.0, 1.0});
    tool.OnMousePress(At(kMouse | kAlt | kLeft));
    ExpectNear(NavigationPivot(), {4.0, 5.0, 6.0}, 0.0, "the picked point's centre");

    // The picked box is now centred on the camera itself, and a pivot there would leave no
    // distance to turn or move by. The expected 1.5 is half of the cursor box's size of 3; half of
    // the picked box would give 0.5.
    scene.pickBox = CsgBoundingBox(camera, {1.0, 1.0, 1.0});
    scene.cursorBox = CsgBoundingBox({0.0, 0.0, 0.0}, {3.0, 3.0, 3.0});
    tool.OnMousePress(At(kMouse | kAlt | kLeft));
    ExpectNear(NavigationPivot(), camera + 1.5 * CameraView(*view.GetCurrentCamera()), 1e-12,
               "standing on the picked point: half the box ahead");

    // An empty box takes the pick away again. The pivot still stands ahead of the camera from the
    // step before, so the origin expected next is a real change.
    scene.pickBox = CsgBoundingBox();
    PointTool& modelling = UsePointTool();
    tool.OnMousePress(At(kMouse | kAlt | kLeft));
    ExpectNear(NavigationPivot(), {0.0, 0.0, 0.0}, 0.0, "a modelling tool without a point: the origin");
    modelling.snapped = V3{-1.0, 0.5, 2.0};
    // Pick and snapped point are both present here and lie apart, which makes the order of
    // preference visible.
    scene.pickBox = CsgBoundingBox({4.0, 5.0, 6.0}, {1.0, 1.0, 1.0});
    tool.OnMousePress(At(kMouse | kAlt | kLeft));
    ExpectNear(NavigationPivot(), {-1.0, 0.5, 2.0}, 0.0, "the modelling tool's lock goes before the pick");
}

TEST_F(CameraTools, InALockedPhotoItsMarkersPutThePivotOnTheCursorsRay) {
    CdvCameraTool tool;
    LockOn(photos[0].get());
    host.PaintFrame();
    NavigationPivot() = {5.0, 5.0, 5.0};
    // The press is away from the photo's centre on purpose. The photo looks at the origin, so a
    // ray through its centre would pass through the origin and the pivot expected below would
    // coincide with the marker's point.
    tool.OnMousePress(At(kMouse | kAlt | kLeft, 100, 80));
    ExpectNear(NavigationPivot(), {5.0, 5.0, 5.0}, 0.0, "no marker: the pivot stays");

    // One marker whose point lies at the origin: the pivot is that point's foot on the cursor's ray.
    CsgTransformed point;
    // The point's address links the two entries: the scene lists the locator, and the marker map
    // is keyed by the same pointer.
    scene.locators = {&point};
    scene.markers[&point] = CztMarker(1400.0, 900.0, 0.0);
    tool.OnMousePress(At(kMouse | kAlt | kLeft, 100, 80));
    const V3 pivot = NavigationPivot();
    const CztVect2<double> cursor = view.GetDrawContext()->PixelToImagePlane(CztVect2<double>{100.0, 80.0});
    // Projecting the pivot back into the photo and meeting the cursor shows that it lies on the
    // ray, but not where along it. The dot product below settles that.
    const CztVect2<double> seen = photos[0]->WorldToPixel(pivot);
    EXPECT_NEAR(seen.x, cursor.x, 1e-6) << "on the ray through the cursor";
    EXPECT_NEAR(seen.y, cursor.y, 1e-6);
    // With the marker's point at the origin, pivot is also the vector from that point to the
    // pivot. It must be perpendicular to the ray, whose direction is the pivot minus the camera,
    // so the product is 0.
    EXPECT_NEAR(V3::Dot(pivot, pivot - CameraPosition(*photos[0])), 0.0, 1e-9) << "the point's foot";
    // A pivot at the origin would also give a product of 0, so this excludes that trivial answer.
    EXPECT_GT(V3::Length(pivot), 0.1) << "the cursor is off the photo's centre";
}

TEST_F(CameraTools, TheWheelMovesTheFreeCameraAlongItsView) {
    CdvDollyTool tool;
    NavigationPivot() = {0.0, 0.0, 2.0}; // 8 ahead of the free camera at (0, 0, 10)
    // The preference turns the direction round, so it is read here and not assumed.
    const bool invert = host.preferences.GetPreferences().GetInvertZoomWheel();
    CztToolEvent wheel = At(kWheel);
    wheel.m_nWheelDelta = 120;
    tool.OnMouseWheel(wheel);
    // The step is 0.5, a sixteenth of the 8 units to the pivot. From z = 10 the camera comes to
    // 9.5 when the wheel is inverted and to 10.5 otherwise.
    EXPECT_NEAR(CameraPosition(*view.GetCurrentCamera()).z, invert ? 9.5 : 10.5, 1e-12);
}

TEST_F(CameraTools, AltClickOnACameraFliesIntoItsPhotoInTwentyOneTicks) {
    CdvOrbitTool tool;
    scene.cameraUnderCursor = photos[3].get();
    tool.OnMousePress(At(kMouse | kAlt | kLeft));
    // The flight begins on the release, and nothing moved between press and release.
    tool.OnMouseRelease(At(kMouse | kAlt));
    ASSERT_TRUE(IsFlyToRunning());
    EXPECT_EQ(FlyToState().view, &view);
    EXPECT_EQ(FlyToState().target, photos[3].get());
    EXPECT_TRUE(view.IsTimerActive());
    EXPECT_EQ(view.GetTimerKind(), kFlyToTimer);
    EXPECT_EQ(view.GetTimerPeriod(), kFlyToPeriodMs);

    // Stopping one tick short tests both sides of the end: the flight still counts as running and
    // the photo is not yet locked. The next tick locks the photo and stops the timer.
    Tick(20);
    EXPECT_TRUE(IsFlyToRunning()) << "the twentieth tick reaches t = 1 within tolerance";
    EXPECT_FALSE(view.IsPhotoLocked());
    Tick(1);
    EXPECT_FALSE(IsFlyToRunning());
    EXPECT_FALSE(view.IsTimerActive());
    EXPECT_TRUE(view.IsPhotoLocked());
    EXPECT_EQ(view.GetShotCamera(), photos[3].get());
    const CsgCamera& camera = *view.GetCurrentCamera();
    ExpectNear(CameraPosition(camera), CameraPosition(*photos[3]), 1e-9, "the photo's position");
    ExpectNear(CameraView(camera), CameraView(*photos[3]), 1e-9, "the photo's direction");
    // The left and top bounds of the camera have to arrive as well; position and direction alone
    // would not give the photo's framing.
    EXPECT_NEAR(camera.GetLeft(), photos[3]->GetLeft(), 1e-12);
    EXPECT_NEAR(camera.GetTop(), photos[3]->GetTop(), 1e-12);
    EXPECT_EQ(FlyToState().target, nullptr);
}

TEST_F(CameraTools, OnlyAStillAltClickWithoutCtrlFlies) {
    scene.cameraUnderCursor = photos[3].get();
    const struct {
        const char* what;
        int flags;
        bool drag;
        bool flies;
    } cases[] = {
        {"Alt-click", kMouse | kAlt | kLeft, false, true},
        {"after a drag", kMouse | kAlt | kLeft, true, false},
        {"with Ctrl", kMouse | kCtrl | kAlt | kLeft, false, false},
        {"without Alt", kMouse | kLeft, false, false},
    };
    // The release is built at 160, 120 even after the drag to 170, 120. Press and release
    // therefore coincide in every case, and it is the drag event in between that rules the flight
    // out.
    for (const auto& c : cases) {
        // The first case leaves a flight running, which would make the next one look as if it had
        // started its own. The tool is new in each pass too, so a drag is not carried over.
        StopFlyTo();
        CdvPanTool tool;
        tool.OnMousePress(At(c.flags));
        if (c.drag) {
            tool.OnMouseDrag(Drag(c.flags, 160, 120, 170, 120));
        }
        tool.OnMouseRelease(At(c.flags & ~kLeft));
        EXPECT_EQ(IsFlyToRunning(), c.flies) << c.what;
        view.StopTimer(kFlyToTimer);
    }
    StopFlyTo();
    scene.cameraUnderCursor = nullptr;
    CdvPanTool tool;
    tool.OnMousePress(At(kMouse | kAlt | kLeft));
    tool.OnMouseRelease(At(kMouse | kAlt));
    EXPECT_FALSE(IsFlyToRunning()) << "no camera under the cursor";
}

TEST_F(CameraTools, AFlightInterruptedByAPressChainsFromWhereItStood) {
    CdvOrbitTool tool;
    scene.cameraUnderCursor = photos[3].get();
    tool.OnMousePress(At(kMouse | kAlt | kLeft));
    tool.OnMouseRelease(At(kMouse | kAlt));
    // Eight of the twenty-one ticks leave the camera on its way, with the flight still running.
    Tick(8);
    // The controller's interruption: the timer stops, the lock goes, the flight is forgotten.
    view.StopTimer(kFlyToTimer);
    view.SetPhotoLock(false);
    StopFlyTo();
    const V3 interrupted = CameraPosition(*view.GetCurrentCamera());
    // The flight began at (0, 0, 10) and photos[3] is at (0, 10, 0), about 14.1 away. More than
    // 1.0 left shows that the camera had not arrived.
    EXPECT_GT(V3::Length(interrupted - CameraPosition(*photos[3])), 1.0) << "stopped halfway";

    scene.cameraUnderCursor = photos[6].get();
    tool.OnMousePress(At(kMouse | kAlt | kLeft));
    tool.OnMouseRelease(At(kMouse | kAlt));
    ASSERT_TRUE(IsFlyToRunning());
    // The flight is evaluated on a copy, so looking at its pose for t = 0 does not move the view's
    // own camera.
    CsgCamera probe(*view.GetCurrentCamera());
    ASSERT_TRUE(EvaluateFlyTo(probe, 0.0));
    ExpectNear(CameraPosition(probe), interrupted, 1e-9, "the new flight starts at the interrupted pose");
    Tick(21);
    EXPECT_EQ(view.GetShotCamera(), photos[6].get());
    ExpectNear(CameraPosition(*view.GetCurrentCamera()), CameraPosition(*photos[6]), 1e-9,
               "and ends on the photo");
}

// A plain TEST without the fixture, so no host and no view are set up here. StartFlyTo returns
// nothing and is judged by IsFlyToRunning, while StartFlyToFit reports by its result.
TEST(CameraFlight, WithoutA3DViewNothingFlies) {
    StopFlyTo();
    const auto photo = MakePhotoCamera({1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 1);
    StartFlyTo(*photo);
    EXPECT_FALSE(IsFlyToRunning());
    EXPECT_FALSE(StartFlyToFit());
}

TEST_F(CameraTools, ADoubleClickFliesOutOfAPhotoOnly) {
    CdvCameraTool tool;
    scene.framing = CsgBoundingBox({0.0, 0.0, 0.0}, {2.0, 2.0, 2.0});
    tool.OnDoubleClick(At(kMouse | kLeft));
    EXPECT_FALSE(IsFlyToRunning()) << "a free view";
    LockOn(photos[0].get());
    // Photo lock and framing box are already in place, so the stitch is the one thing that holds
    // the flight back. Clearing the flag lets the same double click fly.
    scene.stitchSelected = true;
    tool.OnDoubleClick(At(kMouse | kLeft));
    EXPECT_FALSE(IsFlyToRunning()) << "a stitch is selected";
    scene.stitchSelected = false;
    tool.OnDoubleClick(At(kMouse | kLeft));
    ASSERT_TRUE(IsFlyToRunning());
    // The flight goes to a framing of the box and not to a photo, so there is no target to lock on
    // when it ends.
    EXPECT_EQ(FlyToState().target, nullptr);
    Tick(21);
    EXPECT_FALSE(view.IsPhotoLocked()) << "a free framing ends unlocked";
    // The unit vector from the camera to the box's centre must agree with the view direction. The
    // dot product is the cosine of the angle between them, and 1 means straight at the centre.
    const V3 toBox = V3{0.0, 0.0, 0.0} - CameraPosition(*view.GetCurrentCamera());
    EXPECT_NEAR(V3::Dot(CameraView(*view.GetCurrentCamera()), (1.0 / V3::Length(toBox)) * toBox), 1.0, 1e-6);
}

TEST_F(CameraTools, StepPhotoKeepsTheSelectedPointInView) {
    CdvSnapOrbitTool tool;
    PointTool& modelling = UsePointTool();
    LockOn(photos[0].get());
    CztToolEvent step = At(kWheel | kCtrl);
    step.m_nWheelDelta = 120;

    tool.OnMouseWheel(step);
    EXPECT_EQ(view.GetCurrentCamera()->GetShotIndex(), photos[1]->GetShotIndex())
        << "no point: the next photo";

    // A point just outside the ring behind photo 1: the photos up to 5 look away from it, photo 6
    // across the ring is the first to show it.
    modelling.selected = V3{11.0 * std::cos(30.0 * kDegree), 11.0 * std::sin(30.0 * kDegree), 0.0};
    // The step before moved on to photos[1], so the start is set again before the wheel turns with
    // a point selected.
    LockOn(photos[0].get());
    tool.OnMouseWheel(step);
    EXPECT_EQ(view.GetCurrentCamera()->GetShotIndex(), photos[6]->GetShotIndex());

    // A point no photo shows: the step comes back to the photo it started from.
    modelling.selected = V3{0.0, 0.0, 500.0};
    LockOn(photos[4].get());
    tool.OnMouseWheel(step);
    EXPECT_EQ(view.GetCurrentCamera()->GetShotIndex(), photos[4]->GetShotIndex());
    EXPECT_TRUE(view.IsPhotoLocked());
}

TEST_F(CameraTools, AfterAFailedJumpTheWheelStillSteps) {
    CdvSnapOrbitTool tool;
    LockOn(photos[0].get());
    const V3 before = CameraPosition(*view.GetCurrentCamera());
    // photos[0] stands at x = 10 and looks towards the origin. Behind it means a greater x, where
    // the ring has no photo, so the jump must leave the camera untouched.
    tool.JumpAlongAxis(At(kMouse), 3, false);
    ExpectNear(CameraPosition(*view.GetCurrentCamera()), before, 0.0, "no photo stands behind one of a ring");
    CztToolEvent step = At(kWheel | kCtrl);
    // A negative delta steps backwards, and from photos[0] the step wraps round to photos[11].
    step.m_nWheelDelta = -120;
    tool.OnMouseWheel(step);
    EXPECT_EQ(view.GetCurrentCamera()->GetShotIndex(), photos[11]->GetShotIndex())
        << "backwards round the ring";

    tool.JumpAlongAxis(At(kMouse), 0, false);
    EXPECT_EQ(view.GetShotCamera(), photos[0].get()) << "to the right of photo 11 stands photo 0";
}

TEST_F(CameraTools, TheSnapOrbitWheelScalesTheCameraGlyphsOncePerNotch) {
    CdvSnapOrbitTool tool;
    std::vector<std::unique_ptr<CsgCamera>> many;
    // With the twelve of the ring the scene holds 512 cameras. Their numbers start at 100 and so
    // do not collide with the ring's 1 to 12.
    for (int k = 0; k < 500; ++k) {
        many.push_back(MakePhotoCamera({double(k), 20.0, 0.0}, {double(k), 0.0, 0.0}, 100 + k));
        scene.cameras.push_back(many.back().get());
    }
    scene.cameraDisplaySize = 2.0;
    // The same event steps through photos in the locked tests above. Here the view is free and it
    // changes the glyph size.
    CztToolEvent wheel = At(kWheel | kCtrl);
    wheel.m_nWheelDelta = 120;
    tool.OnMouseWheel(wheel);
    // One application gives 2.048. If the notch were applied twice the size would be about 2.097,
    // far outside the tolerance.
    EXPECT_NEAR(scene.cameraDisplaySize, 2.0 * 1.024, 1e-12);
}

TEST_F(CameraTools, ArrowKeysMoveThroughPhotosOrTheFreeView) {
    // Free view: Up steps a fiftieth of the pivot distance, Left turns 0.05, Shift does nothing.
    NavigationPivot() = {0.0, 0.0, -15.0}; // 25 ahead
    CsgCamera& camera = *view.GetCurrentCamera();
    JumpToNeighbourPhoto(view, 2, kShift);
    ExpectNear(CameraPosition(camera), {0.0, 0.0, 10.0}, 0.0, "Shift+Up does nothing");
    // The pivot is 25 ahead, so a fiftieth is 0.5 and the camera goes from z = 10 to 9.5. The
    // directions used in this test are 0 for Left, 1 for Right and 2 for Up.
    JumpToNeighbourPhoto(view, 2, 0);
    ExpectNear(CameraPosition(camera), {0.0, 0.0, 9.5}, 1e-12, "Up");
    const V3 before = CameraView(camera);
    JumpToNeighbourPhoto(view, 0, 0);
    // Both view directions have unit length, so the arc cosine of their dot product is the angle
    // turned. It gives the size of the turn but not its side.
    EXPECT_NEAR(std::acos(V3::Dot(before, CameraView(*view.GetCurrentCamera()))), 0.05, 1e-9) << "Left";

    // Photo-locked: to the neighbouring photo.
    LockOn(photos[0].get());
    JumpToNeighbourPhoto(view, 1, 0);
    EXPECT_EQ(view.GetShotCamera(), photos[1].get()) << "Right goes round the ring";
    JumpToNeighbourPhoto(view, 0, kShift);
    EXPECT_EQ(view.GetShotCamera(), photos[0].get()) << "any modifier in a photo";
}

} // namespace
