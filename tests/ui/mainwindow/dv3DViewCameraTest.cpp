// The 3D view's camera modes and guiding lines on synthetic scenes with known cameras.
#include "mainWindowTestSupport.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "foundation/ztDataServer.h"
#include "foundation/ztNotify.h"
#include "numerics/camera/ztCamParam.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCameraEditor.h"
#include "tests/scenegraph/meshNodeTestSupport.h"
#include "tests/support/offscreenGl.h"
#include "ui/mainwindow/dvGuidingLines.h"
#include "ui/mainwindow/dvThumbnailCache.h"
#include "ui/mainwindow/dvThumbnailsView.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

// PhotoCamera gives these sizes to the image and the lens, and ClipInPhoto uses them as the
// borders of the photo, so pixel coordinates run from 0 to 3000 across and 0 to 2000 down. The
// ratio 3000 / 2000 = 1.5 has to match the image window in PhotoCamera, 2500 wide by 1666.7 high.
// The cameras built from them are handed to the host's view, and the tests compare the view's own
// camera, strip or segments with values worked out by hand.
constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

// A located photo of 3000 x 2000 pixels with a focal length of 3000 pixels, standing at the position
// and looking at the target, +z up.
template <typename Camera = CsgCamera>
std::unique_ptr<Camera> PhotoCamera(const V3& position, const V3& target, std::int32_t shotId) {
    auto camera = std::make_unique<Camera>();
    // The position comes before the aim, because the direction to the target depends on where the
    // camera stands.
    camera->GetTransform().SetTranslation(position);
    CsgFreeCamEditor(camera.get()).LookAt(target, {0.0, 0.0, 1.0});
    // Image plane at 2500: half a width of 0.5 W / f times that distance.
    const double window[4] = {-1250.0, 1250.0, -2500.0 / 3.0, 2500.0 / 3.0};
    CsgDrawContext noPort;
    camera->SetImage(CztString(), window, kWidth, kHeight, shotId, noPort);
    CztCamParam lens;
    ZtLensInit(lens, CsgCamera::kDefaultLensCode, kWidth, kHeight);
    // The focal length is set after ZtLensInit, which fills the whole lens and could otherwise
    // overwrite it. With 3000 pixels across and a focal length of 3000, half the width subtends a
    // slope of 1500 / 3000 = 0.5.
    lens.focal = 3000.0;
    camera->SetLensParams(lens);
    // By similar triangles, the window on the image plane shrinks by near / distance to give the
    // frustum on the near plane. With the plane at 2500 and a near distance n, the left side
    // becomes -1250 * n / 2500 = -0.5 n, so the frustum frames exactly the photo.
    const double k = camera->GetNear() / camera->GetImagePlaneDistance();
    camera->SetFrustum(window[0] * k, window[1] * k, window[2] * k, window[3] * k, camera->GetNear(),
                       camera->GetFar());
    camera->SetCalibrated(true);
    return camera;
}

V3 Translation(const CsgCamera& camera) { return camera.GetTransform().GetTranslation(); }
// A camera looks along its local -z axis, with local +y as up, so both directions are these axes
// turned into world space.
V3 ViewDirection(const CsgCamera& camera) { return camera.LocalToWorldVector({0.0, 0.0, -1.0}); }
V3 UpDirection(const CsgCamera& camera) { return camera.LocalToWorldVector({0.0, 1.0, 0.0}); }

// The tolerance holds for each component separately, not for the distance between the vectors. A
// tolerance of 0.0 asks for exact equality.
void ExpectNear(const V3& actual, const V3& expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Fixture for tests on one view. Members are destroyed in reverse order of declaration, so the
// host and its view go before the thumbnail cache, and the cache before the folder that holds its
// files.
class CameraModes : public testing::Test {
protected:
    // For the tests that give the views a photo strip; it goes after the host, whose view keeps it.
    QTemporaryDir folder;
    // The initialiser already asks the folder for a path, so the folder has to be declared above
    // this member.
    CdvThumbnailCache thumbnails{folder.filePath(QStringLiteral("thumbs"))};
    FakeViewHost host;
    FakeScene scene;
    // A reference into the host, bound when the fixture is built; the host must therefore be
    // declared first.
    Cdv3DView& view = host.View();
};

// The distance is the length of the camera's position: (3, 4, 0) gives 5. At the origin, or as
// near to it as 1e-12, that length is useless as a target distance and 1 is expected instead.
TEST(CameraTargets, ResetTargetDistanceMeasuresFromTheWorldOrigin) {
    const struct {
        V3 position;
        double distance;
    } cases[] = {
        {{0.0, 0.0, 0.0}, 1.0}, {{0.0, 0.0, 5.0}, 5.0}, {{3.0, 4.0, 0.0}, 5.0}, {{1e-12, 0.0, 0.0}, 1.0}};
    FakeViewHost host;
    for (const auto& c : cases) {
        CsgCamera camera;
        camera.GetTransform().SetTranslation(c.position);
        host.View().ResetTargetDistance(camera);
        EXPECT_NEAR(camera.GetTargetDistance(), c.distance, 1e-12) << c.position.x << " " << c.position.z;
    }
}

// Walks one view through three states in turn: a cube shot, a plain photo and no shot. The view's
// camera is an object of its own, while the shot's camera stays the reference camera, so the
// checks keep the two apart.
TEST_F(CameraModes, ACubePanoramaSwapsInACubeCameraAndAPhotoAPlainOne) {
    const auto cube = PhotoCamera<CsgCubicCamera>({1.0, 2.0, 3.0}, {0.0, 0.0, 0.0}, 0x01000001);
    cube->CreateFaceCameras();
    view.LookThroughShot(cube.get());
    const CsgCamera* viewCamera = view.GetCurrentCamera();
    // The class of the view's camera tells the two modes apart. A failed cast ends the test here,
    // before the pointer is dereferenced below.
    ASSERT_NE(dynamic_cast<const CsgCubicCamera*>(viewCamera), nullptr);
    EXPECT_EQ(view.GetDrawContext()->GetCamera(), viewCamera);
    EXPECT_EQ(view.GetDrawContext()->GetReferenceCamera(), cube.get());
    EXPECT_EQ(view.GetShotCamera(), cube.get());
    EXPECT_TRUE(view.IsLookingThroughShot());
    ExpectNear(Translation(*viewCamera), {1.0, 2.0, 3.0}, 1e-12,
               "the cube camera stands where the shot does");
    // sqrt(1 + 4 + 9) = sqrt(14), the length of the position (1, 2, 3). The change is made on the
    // shot's own camera, not just on the view's.
    EXPECT_NEAR(cube->GetTargetDistance(), std::sqrt(14.0), 1e-9) << "the shot camera aims at the origin";

    const auto photo = PhotoCamera({4.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, 0x01000002);
    view.LookThroughShot(photo.get());
    // The camera is fetched again because a plain camera cannot be the same object as the cube
    // camera; the earlier pointer must not be used after the switch.
    viewCamera = view.GetCurrentCamera();
    EXPECT_EQ(dynamic_cast<const CsgCubicCamera*>(viewCamera), nullptr);
    EXPECT_EQ(view.GetDrawContext()->GetCamera(), viewCamera);
    EXPECT_EQ(viewCamera->GetShotIndex(), 0x01000002);
    ExpectNear(Translation(*viewCamera), {4.0, 0.0, 1.0}, 1e-12, "a copy of the photo's camera");

    view.LockPhoto();
    EXPECT_TRUE(view.IsPhotoLocked());
    EXPECT_TRUE(view.GetDrawContext()->IsShowViewImage());
    // A null shot means the free view. Besides the camera, this has to drop the photo lock and the
    // view image switched on just above.
    view.LookThroughShot(nullptr);
    viewCamera = view.GetCurrentCamera();
    EXPECT_EQ(viewCamera->GetShotIndex(), -1);
    ExpectNear(Translation(*viewCamera), {0.0, 0.0, 10.0}, 0.0, "the free camera starts over");
    EXPECT_TRUE(viewCamera->m_sName.IsEmpty());
    EXPECT_EQ(view.GetDrawContext()->GetCamera(), viewCamera);
    EXPECT_EQ(view.GetShotCamera(), nullptr);
    EXPECT_FALSE(view.IsPhotoLocked());
    EXPECT_FALSE(view.GetDrawContext()->IsShowViewImage());
    EXPECT_FALSE(view.IsLookingThroughShot());
}

// The view learns of the emptied document through the notification alone; no method of the view is
// called after the lock. The photo's camera is still alive at that point, so it is the message
// that makes the view let go of it.
TEST_F(CameraModes, AnEmptiedDocumentReturnsTheViewToTheFreeCamera) {
    const auto photo = PhotoCamera({4.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, 0x01000002);
    view.LookThroughShot(photo.get());
    view.LockPhoto();
    CztNotifier emptied(1000000, 1);
    CztNotify(emptied);
    EXPECT_EQ(view.GetShotCamera(), nullptr);
    EXPECT_FALSE(view.IsPhotoLocked());
    EXPECT_EQ(view.GetCurrentCamera()->GetShotIndex(), -1);
}

TEST_F(CameraModes, PhotoLockNeedsAShotCameraAndClearsTheHint) {
    host.scene = &scene;
    // A value other than zero, so that the refused lock can be seen to leave it alone and the
    // successful one to reset it.
    scene.fadeLevel = 150;
    view.LockPhoto();
    EXPECT_FALSE(view.IsPhotoLocked()) << "a free view has no photo to lock";
    EXPECT_EQ(scene.fadeLevel, 150);
    const auto photo = PhotoCamera({0.0, -10.0, 0.0}, {0.0, 0.0, 0.0}, 0x01000003);
    view.LookThroughShot(photo.get());
    view.LockPhoto();
    EXPECT_TRUE(view.IsPhotoLocked());
    EXPECT_EQ(scene.fadeLevel, 0);
    view.UnlockPhoto();
    EXPECT_FALSE(view.IsPhotoLocked());
}

// A document of two photos, one planar and one panorama, each with its located camera, and the view
// locked on the planar one.
class PhotoDocument : public CameraModes {
protected:
    // Order matters here: the kernel is attached before the host gets it, and the view looks
    // through the photo before LockPhoto, which does nothing in a free view. The closing frame
    // lets the tests start from a painted view.
    void SetUp() override {
        kernel.Attach(&kernel, &server, &host.preferences.GetPreferences());
        host.kernel = &kernel;
        host.scene = &scene;
        auto* planar = new CztShot;
        planar->SetKind(1);
        auto* panorama = new CztShot;
        panorama->SetKind(2);
        // The number returned by AddShot becomes the shot index of the camera, which ties the
        // located camera to its shot in the database.
        photo = PhotoCamera({0.0, -10.0, 0.0}, {0.0, 0.0, 0.0}, kernel.GetDatabase()->AddShot(planar, false));
        sphere =
            PhotoCamera({0.0, 10.0, 0.0}, {0.0, 0.0, 0.0}, kernel.GetDatabase()->AddShot(panorama, false));
        host.Show();
        view.LookThroughShot(photo.get());
        view.LockPhoto();
        host.PaintFrame();
    }
    // The kernel belongs to this class and is destroyed before the host in the base class, so the
    // host's pointer to it is cleared first.
    void TearDown() override { host.kernel = nullptr; }

    // Declared before the kernel, which is attached to it, so that it is destroyed after the
    // kernel.
    CztDataServer server;
    CztKernel kernel;
    std::unique_ptr<CsgCamera> photo;
    std::unique_ptr<CsgCamera> sphere;
};

TEST_F(PhotoDocument, AimingTurnsTheShotCameraOntoThePointAndKeepsItUpright) {
    view.AimAtPoint(5.0, 0.0, 3.0);
    const CsgCamera& camera = *view.GetCurrentCamera();
    ExpectNear(camera.LocalToWorldPoint({0.0, 0.0, 0.0}), {0.0, -10.0, 0.0}, 1e-9,
               "it stays where the photo was taken");
    // The target (5, 0, 3) minus the camera position (0, -10, 0).
    V3 toPoint{5.0, 10.0, 3.0};
    V3::Normalize(toPoint);
    ExpectNear(ViewDirection(camera), toPoint, 1e-9, "it faces the point");
    const V3 up = UpDirection(camera);
    // The cross product of the view direction and +z is the horizontal direction to the right. An
    // up vector perpendicular to it has no roll, and a positive z rules out the upside-down case,
    // which would pass this check too.
    EXPECT_NEAR(V3::Dot(up, V3::Cross(toPoint, {0.0, 0.0, 1.0})), 0.0, 1e-9) << "no roll";
    EXPECT_GT(up.z, 0.0);
}

TEST_F(PhotoDocument, LookingAtASelectedPointCentresThePhotoOnItsMarker) {
    CsgTransformed locator;
    locator.SetSelected(true);
    scene.selected = {&locator};
    scene.markerRays[&locator] = {};
    scene.markers[&locator] = CztMarker(2400.0, 500.0, 0.0);
    const CsgDrawContext& context = *view.GetDrawContext();
    const V2 before = context.WorldToWindow({2400.0, 500.0});
    // Makes sure the marker starts well away from the centre of the view at (160, 120); otherwise
    // the checks below could pass without any movement.
    EXPECT_GT(std::hypot(before.x - 160.0, before.y - 120.0), 50.0);
    view.LookAtSelection();
    const V2 after = context.WorldToWindow({2400.0, 500.0});
    EXPECT_NEAR(after.x, 160.0, 1e-6);
    EXPECT_NEAR(after.y, 120.0, 1e-6);
}

TEST_F(PhotoDocument, LookingAtASelectionInTheFreeViewFacesThePickedPoint) {
    view.LookThroughShot(nullptr);
    CsgTransformed node;
    scene.selected = {&node};
    scene.pickBox = CsgBoundingBox({3.0, 4.0, 0.0}, {1.0, 1.0, 1.0});
    view.LookAtSelection();
    // The free camera starts at (0, 0, 10) and the box is centred on (3, 4, 0), so the difference
    // is (3, 4, -10).
    V3 expected{3.0, 4.0, -10.0};
    V3::Normalize(expected);
    const CsgCamera& camera = *view.GetCurrentCamera();
    ExpectNear(ViewDirection(camera), expected, 1e-9, "towards the picked point");
    EXPECT_NEAR(camera.GetTop(), -camera.GetBottom(), 1e-12) << "a centred frustum";
}

TEST_F(PhotoDocument, FittingShowsAPanoramaWideAndAPhotoWhole) {
    view.LookThroughShot(sphere.get());
    view.FitShot();
    EXPECT_NEAR(CsgShotCamEditor(view.GetCurrentCamera()).GetFocalLength(32.0), 16.0, 1e-9);
    view.LookThroughShot(photo.get());
    // Zooming in first leaves FitShot something to undo; an already fitted view would prove
    // nothing.
    CsgShotCamEditor(view.GetCurrentCamera()).ZoomAt({0.0, 0.0, 0.0}, 4.0);
    view.FitShot();
    double frustum[6];
    const CsgCamera& camera = *view.GetCurrentCamera();
    camera.GetFrustum(frustum[0], frustum[1], frustum[2], frustum[3], frustum[4], frustum[5]);
    double window[4];
    camera.GetImageWindow(window[0], window[1], window[2], window[3]);
    // The call rewrites the four values in place, from the image plane to the near plane, where
    // they can be compared with the frustum.
    camera.ImageWindowToFrustum(window[0], window[1], window[2], window[3]);
    // The view is narrower than the photo: the photo's whole width shows, and so all of it.
    EXPECT_NEAR(frustum[0], window[0], 1e-12);
    EXPECT_NEAR(frustum[1], window[1], 1e-12);
    // The view is 320 x 240, a ratio of 1.33 against the photo's 1.5. At equal widths the frustum
    // is therefore taller than the photo: for a half width of 1250 its half height is 937.5
    // against 833.3.
    EXPECT_LE(frustum[2], window[2]);
    EXPECT_GE(frustum[3], window[3]);
}

// A single pane centres the photo strip on the photo the view looks through; the free view leaves the
// strip where it is.
TEST_F(PhotoDocument, ASinglePaneCentresTheStripOnTheViewsPhoto) {
    host.thumbnails = &thumbnails;
    // Twelve more shots besides the two of the fixture make the row wider than the view. Without
    // scrolling, every strip position would be the same and the comparisons below would be empty.
    for (int i = 0; i < 12; ++i) {
        auto* shot = new CztShot;
        shot->SetImageSize(kWidth, kHeight);
        kernel.GetDatabase()->AddShot(shot, false);
    }
    CdvThumbnailsView* strip = view.ThumbnailsView();
    ASSERT_NE(strip, nullptr);
    host.PaintFrame();
    ASSERT_GT(strip->ContentWidth(), view.width()) << "a row that scrolls";

    // The row's far end.
    strip->ScrollTo(-100000);
    // Read back instead of assumed, because the strip limits the huge offset to its own range.
    const int away = strip->Scroll();
    host.splitter->SetSplit(false);
    const int centred = strip->Scroll();
    EXPECT_NE(centred, away);
    // The strip is moved away again and centred directly on the shot, which gives an independent
    // value for where the single pane should have put it.
    strip->ScrollTo(away);
    strip->CenterOnShot(photo->GetShotIndex());
    EXPECT_EQ(strip->Scroll(), centred) << "centred on the view's photo";

    view.LookThroughShot(nullptr);
    strip->ScrollTo(away);
    host.splitter->SetSplit(false);
    EXPECT_EQ(strip->Scroll(), away);
}

// A new calibration moves the photo: the locked view follows it and keeps its zoom.
TEST_F(PhotoDocument, ALockedViewFollowsItsPhotoAfterACalibration) {
    // The zoom makes the frustum differ from a freshly copied photo camera, so a view that simply
    // copied the camera again would fail the check on the top side.
    CsgShotCamEditor(view.GetCurrentCamera()).ZoomAt({0.0, 0.0, 0.0}, 4.0);
    const double zoomedTop = view.GetCurrentCamera()->GetTop();
    // This moves the shot's own camera. The view has its own camera and has to take over the new
    // position when the notification arrives.
    photo->GetTransform().SetTranslation({1.0, -12.0, 0.5});
    CztNotifier calibrated(15000000, 6);
    CztNotify(calibrated);
    const CsgCamera& camera = *view.GetCurrentCamera();
    ExpectNear(Translation(camera), {1.0, -12.0, 0.5}, 1e-12, "the view stands where the photo now is");
    EXPECT_DOUBLE_EQ(camera.GetTop(), zoomedTop);
    EXPECT_TRUE(view.IsPhotoLocked());
    // The target distance is measured afresh from the world origin: the length of (1, -12, 0.5),
    // about 12.05.
    EXPECT_NEAR(photo->GetTargetDistance(), std::sqrt(1.0 + 144.0 + 0.25), 1e-9);
    EXPECT_EQ(scene.prepared, 1);
}

// Counts the pixels that are not exactly the given colour. QRect's right and bottom are inclusive,
// hence the <=, so a 12 x 12 area checks 144 pixels. A position outside the image yields an
// invalid colour and counts as different, so areas should lie inside the picture.
int CountDifferent(const QImage& image, const QRect& area, const QColor& colour) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += image.pixelColor(x, y) != colour;
        }
    }
    return count;
}

// A selected point that is not reconstructed shows its symbol at its marker, pointing at it from the
// upper left; a point that is not selected shows none.
TEST_F(PhotoDocument, MarkerSymbolsMarkTheSelectedPointsInTheLockedPhoto) {
    CsgTransformed selected;
    selected.SetSelected(true);
    CsgTransformed other;
    scene.locators = {&selected, &other};
    scene.markers[&selected] = CztMarker(1500.0, 1000.0, 0.0);
    scene.markers[&other] = CztMarker(600.0, 400.0, 0.0);
    host.PaintFrame();
    const QImage picture = view.grabFramebuffer();
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("view3DMarkerSymbols.png")));
    const QColor background(74, 137, 193);
    const CsgDrawContext& context = *view.GetDrawContext();
    // Window y runs upwards and image y downwards, hence the flip by the picture's height. The box
    // ends two pixels short of the marker: for a marker at (160, 120) in a picture 240 high it
    // covers x 146 to 157 and y 106 to 117.
    auto upperLeftOf = [&](const V2& pixel) {
        const V2 window = context.WorldToWindow(pixel);
        return QRect(int(window.x) - 14, picture.height() - int(window.y) - 14, 12, 12);
    };
    EXPECT_GT(CountDifferent(picture, upperLeftOf({1500.0, 1000.0}), background), 20);
    EXPECT_EQ(CountDifferent(picture, upperLeftOf({600.0, 400.0}), background), 0);
    const V2 centre = context.WorldToWindow({1500.0, 1000.0});
    EXPECT_EQ(CountDifferent(picture, QRect(int(centre.x) + 3, picture.height() - int(centre.y) + 3, 20, 20),
                             background),
              0)
        << "nothing to the lower right of the marker";
}

// A one-triangle mesh of the given corners; its only face is the selected one.
struct SelectedFace {
    // The corner indices of the face count from 1. A mesh that fails to build, or that does not
    // end up with exactly one face, leaves built false for the test to assert on.
    explicit SelectedFace(std::initializer_list<std::array<double, 3>> corners) {
        CztmlMesh doc;
        meshnodetest::Fill(doc, corners, {meshnodetest::Face{{1, 2, 3}}});
        built = mesh.BuildFromLists(&doc) && mesh.GetFaceCount() == 1;
    }
    CsgMesh mesh;
    bool built = false;
};

TEST_F(CameraModes, AFaceAlongTheUpAxisIsSeenUprightWithAnotherAxis) {
    host.scene = &scene;
    // The last case needs it: edges (1, 0, 0) and (0, 1, 1) have the cross product (0, -1, 1), of
    // unit length (0, -r, r). Taking the part along that normal away from +z leaves (0, 0.5, 0.5),
    // which normalises to (0, r, r).
    const double r = std::sqrt(0.5);
    const struct {
        int upAxis;
        std::initializer_list<std::array<double, 3>> corners;
        V3 normal;
        V3 up;
    } cases[] = {
        // The normal along the preferred up: X takes its place.
        {2, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}, {1, 0, 0}},
        // Along X as well: Z.
        {0, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 0, 0}, {0, 0, 1}},
        // Otherwise the preferred up, made perpendicular to the normal.
        {2, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, -1, 0}, {0, 0, 1}},
        {2, {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}, {0, -r, r}, {0, r, r}},
    };
    for (const auto& c : cases) {
        // The mesh lives for one turn of the loop, so the scene's mesh and face pointers are both
        // set again before the view uses them.
        SelectedFace face(c.corners);
        ASSERT_TRUE(face.built);
        scene.faceMesh = &face.mesh;
        scene.selectedFace = face.mesh.GetFace(0);
        host.preferences.GetPreferences().SetUpAxis(c.upAxis);
        view.LookAtSelectedFace();
        const CsgCamera& camera = *view.GetCurrentCamera();
        // The camera looks against the normal, from the side the normal points to.
        ExpectNear(ViewDirection(camera), -c.normal, 1e-9, "the camera faces the face");
        ExpectNear(UpDirection(camera), c.up, 1e-9, "up");
    }
}

// The picture of the line through a and b in a photo, clipped to the photo: computed in photo pixels,
// apart from the view's three-dimensional clip.
bool ClipInPhoto(const CsgCamera& photo, const V3& a, const V3& b, V2 ends[2]) {
    // A straight line in space stays straight in the photo, so its picture is p + t * d. The clip
    // treats it as endless in both directions, which is why a may even lie behind the photo's
    // camera, as long as it is not level with the camera's centre, where the projection has no
    // finite value.
    const V2 p = photo.WorldToPixel(a);
    const V2 d = photo.WorldToPixel(b) - p;
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
    for (const auto& [start, step, limit] :
         {std::tuple{p.x, d.x, double(kWidth)}, {p.y, d.y, double(kHeight)}}) {
        // The line runs parallel to this pair of sides and never crosses them, so the division
        // below is skipped. It either lies between them and sets no limit, or misses the photo
        // altogether.
        if (std::fabs(step) < 1e-12) {
            if (start < 0.0 || start > limit) {
                return false;
            }
            continue;
        }
        // The values of t at the two opposite sides. For a start of 600 and a step of 1200 across
        // 3000 pixels they are -0.5 and 2; a negative step swaps their order, which the min and
        // max below absorb.
        const double t1 = -start / step;
        const double t2 = (limit - start) / step;
        low = std::max(low, std::min(t1, t2));
        high = std::min(high, std::max(t1, t2));
    }
    // The ranges inside the two pairs of sides do not overlap, or touch in a single point such as
    // a corner. The ends are left unset in that case.
    if (low >= high) {
        return false;
    }
    ends[0] = p + low * d;
    ends[1] = p + high * d;
    return true;
}

// Compares segments regardless of direction: the end closer to the segment's first point is paired
// with it, and the other end with the second.
void ExpectSameSegment(const CdvGuidingSegment& segment, const V2& a, const V2& b) {
    const bool straight =
        std::hypot(segment.x1 - a.x, segment.y1 - a.y) < std::hypot(segment.x1 - b.x, segment.y1 - b.y);
    const V2 first = straight ? a : b;
    const V2 second = straight ? b : a;
    EXPECT_NEAR(segment.x1, first.x, 1e-6);
    EXPECT_NEAR(segment.y1, first.y, 1e-6);
    EXPECT_NEAR(segment.x2, second.x, 1e-6);
    EXPECT_NEAR(segment.y2, second.y, 1e-6);
}

// The photo camera stands at (0, -10, 0) looking along +y. The first line aims straight at its
// centre, so its picture is one pixel and there is no segment to draw.
TEST(GuidingLineClip, LinesThroughTheCentreOrBesideThePhotoHaveNoPart) {
    const auto photo = PhotoCamera({0.0, -10.0, 0.0}, {0.0, 0.0, 0.0}, 1);
    V3 ends[2];
    EXPECT_FALSE(
        CdvClipLineToShotView(*photo, {5.0, -3.0, 1.0}, V3{0.0, -10.0, 0.0} - V3{5.0, -3.0, 1.0}, ends));
    // High above the view: its picture runs above the photo.
    EXPECT_FALSE(CdvClipLineToShotView(*photo, {0.0, 0.0, 100.0}, {1.0, 0.0, 0.0}, ends));
    // Along the view beside the camera: a line through the photo's centre, whose far half lies behind.
    EXPECT_TRUE(CdvClipLineToShotView(*photo, {100.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, ends));
    // Across the view in front of the camera: the line meets the left and right sides.
    ASSERT_TRUE(CdvClipLineToShotView(*photo, {-50.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, ends));
    // The order of the two ends is not part of the contract, so the smaller and larger x are
    // compared. Ten units in front of the camera the view is 10 wide, so the line is cut at x = -5
    // and x = 5, pixels 0 and 3000, though its given point lies at -50.
    const double xs[] = {photo->WorldToPixel(ends[0]).x, photo->WorldToPixel(ends[1]).x};
    EXPECT_NEAR(std::min(xs[0], xs[1]), 0.0, 1e-6);
    EXPECT_NEAR(std::max(xs[0], xs[1]), kWidth, 1e-6);
}

// The rays of a point's markers in two other photos, clipped to the locked photo, equal their clip in
// photo pixels; one camera stands behind the photo, so that part of its ray lies behind it. A frame
// keeps only its own segments.
TEST_F(CameraModes, GuidingSegmentsAreTheRaysClippedToThePhoto) {
    host.scene = &scene;
    // The guiding lines are drawn just while the marker tool is the main tool, as the end of this
    // test shows.
    host.controller->AddTool(new CztTool(), "CdvMarkerTool");
    ASSERT_TRUE(host.controller->SetMainTool("CdvMarkerTool"));
    const V3 point{0.5, 0.2, 0.3};
    const auto photo = PhotoCamera({0.0, -10.0, 0.0}, {0.0, 0.0, 0.0}, 1);
    const auto beside = PhotoCamera({8.0, -6.0, 1.0}, {0.0, 0.0, 0.0}, 2);
    const auto behind = PhotoCamera({-3.0, -20.0, 2.0}, {0.0, 0.0, 0.0}, 3);
    CsgTransformed locator;
    locator.SetSelected(true);
    scene.selected = {&locator};
    scene.cameras = {photo.get(), beside.get(), behind.get()};
    scene.pickBox = CsgBoundingBox({0.0, 0.0, 0.0}, {4.0, 4.0, 4.0});
    for (const CsgCamera* camera : scene.cameras) {
        // A marker ray is kept in the coordinates of its own camera, where the centre is the
        // origin, so the local position of the point is also the ray's direction. All three rays
        // meet in the one point.
        scene.markerRays[&locator][camera] = camera->WorldToLocalPoint(point);
    }
    host.Show();
    view.LookThroughShot(photo.get());
    view.LockPhoto();
    host.PaintFrame();

    const CsgDrawContext& context = *view.GetDrawContext();
    // Builds the expected segment from the other camera's centre and the common point, clips it in
    // photo pixels and converts the ends to window coordinates, the units of the view's segments.
    auto expected = [&](const CsgCamera& other, V2 ends[2]) {
        V2 pixels[2];
        const bool crosses = ClipInPhoto(*photo, other.LocalToWorldPoint({0.0, 0.0, 0.0}), point, pixels);
        ends[0] = context.WorldToWindow(pixels[0]);
        ends[1] = context.WorldToWindow(pixels[1]);
        return crosses;
    };
    V2 besideEnds[2];
    V2 behindEnds[2];
    ASSERT_TRUE(expected(*beside, besideEnds));
    ASSERT_TRUE(expected(*behind, behindEnds));
    std::vector<CdvGuidingSegment> segments = view.GetGuidingSegments();
    // Three rays are stored but two segments come out: the locked photo's own ray passes through
    // its centre and has no line to show. The order follows the scene's list of cameras.
    ASSERT_EQ(segments.size(), 2u);
    ExpectSameSegment(segments[0], besideEnds[0], besideEnds[1]);
    ExpectSameSegment(segments[1], behindEnds[0], behindEnds[1]);

    // The result must shrink to one segment after the next frame, which shows that a frame
    // replaces the list instead of adding to it.
    scene.markerRays[&locator].erase(beside.get());
    host.PaintFrame();
    segments = view.GetGuidingSegments();
    ASSERT_EQ(segments.size(), 1u);
    ExpectSameSegment(segments[0], behindEnds[0], behindEnds[1]);

    // Without the marker tool the pass draws nothing and leaves the last segments.
    host.controller->AddTool(new CztTool(), "CdvSelectTool");
    ASSERT_TRUE(host.controller->SetMainTool("CdvSelectTool"));
    // With the last foreign ray gone, a pass that still ran would empty the list. The one
    // remaining segment proves that the pass was skipped.
    scene.markerRays[&locator].erase(behind.get());
    host.PaintFrame();
    EXPECT_EQ(view.GetGuidingSegments().size(), 1u);
}

} // namespace
