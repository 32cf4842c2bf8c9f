/*
 * Checks the scene-graph camera against hand-worked numbers or a second route to the same result.
 * A camera starts from its defaults, gets a frustum, photo, lens or pose, and then points go
 * through its projections: local to world, then to the image plane, a pixel or normalized device
 * space, and in several tests back again. Some cameras hang under a scaled parent, so a scale
 * factor that is lost or applied twice changes the result. The other tests cover sharing: copies
 * refer to the maker's texture without owning it, and a cubic camera and its copy use one set of
 * faces.
 */
#include "scenegraph/sgCamera.h"

#include "scenegraph/oglPort.h"
#include "tests/scenegraph/nodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

using nodetest::Near;
using Vect = CztVect3<double>;
constexpr double kDegree = std::numbers::pi / 180.0;

// A port whose textures are live until released; counts the releases.
class CountingPort : public CoglPort {
public:
    void MakeCurrent() override {}
    void SetColor(const CsgColor3&) override {}
    // Name 0 is never a live texture, as in GL. Just the latest released name is remembered, so an
    // earlier one would count as live again after a second release.
    bool IsTexture(std::uint32_t name) override { return name != 0 && name != released; }
    bool ReleaseTexture(std::uint32_t name) override {
        ++releases;
        released = name;
        return true;
    }
    void RegisterTexture(std::uint32_t, CztImage*, std::int32_t, std::uint8_t) override {}
    void ComputeTextureSize(std::int32_t, std::int32_t, std::int32_t, std::int32_t*, std::int32_t*) override {
    }
    QOpenGLContext* GetContext() override { return nullptr; }
    int releases = 0;
    std::uint32_t released = 0;
};

TEST(CsgCamera, DefaultsAndFrustumRescaling) {
    CsgCamera camera;
    // The field of view is the full horizontal angle of a 4:3 frame, so half of 46.9732 degrees
    // goes into the tangent and 0.75 turns half the width into half the height. The near distance
    // 0.01 scales the result to the near plane.
    const double top = 0.01 * 0.75 * std::tan(23.4866 * kDegree);
    EXPECT_EQ(camera.GetShotIndex(), -1);
    EXPECT_EQ(camera.m_nId, -1);
    EXPECT_DOUBLE_EQ(camera.GetNear(), 0.01);
    EXPECT_DOUBLE_EQ(camera.GetFar(), 5000.0);
    EXPECT_DOUBLE_EQ(camera.GetAspect(), 1.0);
    EXPECT_DOUBLE_EQ(camera.GetFieldOfView(), 46.9732);
    EXPECT_DOUBLE_EQ(camera.GetTop(), top);
    EXPECT_DOUBLE_EQ(camera.GetBottom(), -top);
    // With the default aspect of 1.0 the half width equals the half height, although the angle
    // itself is defined on a 4:3 frame.
    EXPECT_DOUBLE_EQ(camera.GetRight(), top);
    EXPECT_DOUBLE_EQ(camera.GetLeft(), -top);
    EXPECT_EQ(camera.GetShotLens().type, CsgCamera::kDefaultLensCode);
    EXPECT_EQ(camera.GetIdealLens().type, CsgCamera::kDefaultLensCode);
    EXPECT_TRUE(camera.IsFreeOrCalibrated());

    // The height 1.5 widened by 4/3 gives 2, so half the width is 1 at near distance 1, and twice
    // atan(1) is 90 degrees.
    camera.SetFrustum(-1, 1, -0.75, 0.75, 1, 100);
    EXPECT_NEAR(camera.GetFieldOfView(), 90.0, 1e-12);

    camera.SetFrustum(-0.02, 0.04, -0.01, 0.03, 0.01, 50);
    // Moving the near plane must keep the viewing rays, so the four edges scale with it: 0.1 /
    // 0.01 = 10 turns -0.02 into -0.2 and 0.03 into 0.3. The far plane has no part in that factor.
    camera.SetClipPlanes(0.1, 200);
    EXPECT_NEAR(camera.GetLeft(), -0.2, 1e-15);
    EXPECT_NEAR(camera.GetRight(), 0.4, 1e-15);
    EXPECT_NEAR(camera.GetBottom(), -0.1, 1e-15);
    EXPECT_NEAR(camera.GetTop(), 0.3, 1e-15);
    EXPECT_DOUBLE_EQ(camera.GetFar(), 200.0);

    camera.SetImageWindow(-250, 500, -100, 75);
    // The window scales with the distance of its plane. The default distance is 2500, so the
    // factor is 100 / 2500 = 0.04, which turns -250 into -10 and 75 into 3.
    camera.SetImagePlaneDistance(100);
    double w[4];
    camera.GetImageWindow(w[0], w[1], w[2], w[3]);
    EXPECT_DOUBLE_EQ(w[0], -10.0);
    EXPECT_DOUBLE_EQ(w[1], 20.0);
    EXPECT_DOUBLE_EQ(w[2], -4.0);
    EXPECT_DOUBLE_EQ(w[3], 3.0);

    // The angle is the horizontal one of a 4:3 frame, around the kept vertical centre.
    camera.SetFrustum(-1, 1, 1, 3, 1, 10);
    camera.SetAspect(2.0);
    camera.SetFieldOfView(90.0);
    // Half the height is 1 * 0.75 * tan(45 degrees) = 0.75, set around the old centre (1 + 3) / 2
    // = 2.
    EXPECT_NEAR(camera.GetTop(), 2.75, 1e-12);
    EXPECT_NEAR(camera.GetBottom(), 1.25, 1e-12);
    // The horizontal edges are the vertical ones times the aspect, 1.25 * 2 and 2.75 * 2. The
    // horizontal centre therefore moves from 0 to 4 instead of being kept.
    EXPECT_NEAR(camera.GetLeft(), 2.5, 1e-12);
    EXPECT_NEAR(camera.GetRight(), 5.5, 1e-12);
}

TEST(CsgCamera, ImagePlaneScalings) {
    CsgCamera camera;
    // A depth of zero cannot be divided by, so x and y are just multiplied by -2500 and z stays 0.
    EXPECT_TRUE(Near(camera.ProjectToImagePlane({2, 3, 0}), Vect{-5000, -7500, 0}));
    // The factor is -2500 / -4 = 625, which puts the point at z = -2500 on the same ray through
    // the eye.
    EXPECT_TRUE(Near(camera.ProjectToImagePlane({2, 3, -4}), Vect{1250, 1875, -2500}));
    // The same ray is cut at the near plane: 0.01 / 4 = 0.0025, so 2 becomes 0.005 and z becomes
    // -0.01.
    EXPECT_TRUE(Near(camera.ImagePlaneToNear({2, 3, -4}), Vect{0.005, 0.0075, -0.01}, 1e-15));
    camera.GetTransform().SetTranslation({1, 2, 3});
    // Image space has y and z pointing the other way, so (1, 2, 3) becomes (1, -2, -3) before the
    // translation (1, 2, 3) is added.
    EXPECT_TRUE(Near(camera.ImageSpaceToWorld({1, 2, 3}), Vect{2, 0, 0}));
}

// A posed camera under a scaled, moved parent.
void Pose(CsgGroup& parent, CsgCamera& camera) {
    parent.GetTransform().SetScaling({2, 2, 2});
    parent.GetTransform().SetTranslation({5, -1, 2});
    camera.SetParent(&parent);
    camera.GetTransform().SetTranslation({1, 2, 3});
    camera.GetTransform().SetRotation({0.3, -0.5, 1.1});
}

// Runs pixels out to the image plane and back, with the lens, an off-centre window and the
// parent's scale all in play. A pinhole lens must return within 1e-9 pixel, while the distorted
// one is allowed 1e-6.
TEST(CsgCamera, PixelAndImagePlaneInvertEachOther) {
    struct Case {
        const char* name;
        double disto[3];
        double cx, cy;
        double tolerance;
    };
    const Case cases[] = {
        {"pinhole", {0, 0, 0}, 200, 150, 1e-9},
        {"distorted, off-centre principal point", {-0.08, 0.02, 0.004}, 214.5, 139.25, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CsgGroup parent;
        CsgCamera camera;
        Pose(parent, camera);
        CztCamParam lens;
        lens.Reset();
        lens.type = CsgCamera::kDefaultLensCode;
        lens.width = 400;
        lens.height = 300;
        lens.focal = 380;
        lens.cx = c.cx;
        lens.cy = c.cy;
        for (int i = 0; i < 3; ++i) {
            lens.disto[i] = c.disto[i];
        }
        camera.SetLensParams(lens);
        // The image size comes with the photo.
        nodetest::PlanDrawContext context;
        const double window[4] = {-900, 1300, -700, 950};
        camera.SetImage(CztString("p.jpg"), window, 400, 300, 3, context);
        // The ideal lens has its principal point in the middle of the 400-pixel width and no
        // distortion, whatever the shot lens says.
        EXPECT_EQ(camera.GetIdealLens().cx, 200);
        EXPECT_EQ(camera.GetIdealLens().disto[0], 0);
        for (const CztVect2<double> p : {CztVect2<double>{0, 0}, {399, 299}, {123.5, 17.25}, {310, 200}}) {
            const Vect world = camera.PixelToImagePlane(p);
            // The point lies on the image plane.
            EXPECT_NEAR(camera.WorldToLocalPoint(world).z, -2500, 1e-6);
            const CztVect2<double> back = camera.WorldToPixel(world);
            EXPECT_NEAR(back.x, p.x, c.tolerance);
            EXPECT_NEAR(back.y, p.y, c.tolerance);
            // Any point on the same ray gives the same pixel.
            const Vect origin = camera.LocalToWorldPoint({0, 0, 0});
            // The point is 3.5 times as far from the eye as the image plane, at local z = -8750,
            // so depth must cancel out in the projection.
            const CztVect2<double> far = camera.WorldToPixel(origin + 3.5 * (world - origin));
            EXPECT_NEAR(far.x, p.x, c.tolerance);
            EXPECT_NEAR(far.y, p.y, c.tolerance);
        }
    }
}

TEST(CsgCamera, WorldToImageMatchesWorldToPixelForACentredWindow) {
    CsgCamera camera;
    nodetest::PlanDrawContext context;
    // 2000 by 1500 units over 400 by 300 pixels is 5 units per pixel on both axes, with the middle
    // of the window on the optical axis.
    const double window[4] = {-1000, 1000, -750, 750};
    camera.SetImage(CztString("p.jpg"), window, 400, 300, 3, context);
    for (const Vect p : {Vect{0.1, 0.2, -1}, Vect{-0.3, 0.05, -2}}) {
        const CztVect2<double> a = camera.WorldToPixel(p);
        const CztVect2<double> b = camera.WorldToImage(p);
        EXPECT_NEAR(a.x, b.x, 1e-9);
        EXPECT_NEAR(a.y, b.y, 1e-9);
    }
}

// Compares the exported camera record with a projection written out from the frustum edges. The
// generator has a fixed seed, so a failing round comes back on the next run.
TEST(CsgCamera, CamParamProjectsLikeTheFrustum) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int round = 0; round < 20; ++round) {
        CsgCamera camera;
        camera.GetTransform().SetTranslation({unit(random) * 10, unit(random) * 10, unit(random) * 10});
        camera.GetTransform().SetRotation({angle(random), angle(random) / 2, angle(random)});
        camera.SetFrustum(-0.4 + 0.1 * unit(random), 0.45, -0.3, 0.35 + 0.1 * unit(random), 0.5, 100);
        CztCamParam record;
        record.Reset();
        const double h = 600;
        camera.ComputeCamParam(record, h);
        EXPECT_EQ(record.aspect, 1.0);
        // Depths run from 2 to 3, so with near distance 0.5 the near-plane coordinates stay within
        // 0.25 of the axis. That keeps the points in front of the eye and inside even the
        // narrowest frustum drawn above.
        const Vect local{unit(random), unit(random), -2.0 - std::fabs(unit(random))};
        const Vect world = camera.LocalToWorldPoint(local);
        CztVect2<double> pixel;
        ASSERT_TRUE(record.ProjectPoint(world, pixel));
        // One scale serves both axes, which is why the record's aspect must be 1. A frustum height
        // of 0.65 gives about 923 pixels per near-plane unit.
        const double scale = h / (camera.GetTop() - camera.GetBottom());
        const double n = camera.GetNear();
        EXPECT_NEAR(pixel.x, (n * local.x / -local.z - camera.GetLeft()) * scale, 1e-8);
        // Rows count downwards, so y is measured from the top edge, while x is measured from the
        // left edge.
        EXPECT_NEAR(pixel.y, (camera.GetTop() - n * local.y / -local.z) * scale, 1e-8);
    }
}

TEST(CsgCamera, NormalizedDeviceRoundTripAndFrustumCorners) {
    CsgCamera camera;
    camera.SetFrustum(-0.2, 0.6, -0.3, 0.1, 0.5, 40);
    camera.GetTransform().SetTranslation({3, -2, 7});
    camera.GetTransform().SetRotation({0.2, 0.4, -0.9});
    const Vect corner = camera.LocalToWorldPoint({-0.2, -0.3, -0.5});
    const CztVect4<double> ndc = camera.ProjectToNormalizedDevice({corner.x, corner.y, corner.z, 1});
    EXPECT_NEAR(ndc.x, -1, 1e-9);
    EXPECT_NEAR(ndc.y, -1, 1e-9);
    EXPECT_NEAR(ndc.z, -1, 1e-9);
    // Frustum edges are given at the near plane, so at the far plane they grow by 40 / 0.5 = 80.
    const Vect farCorner = camera.LocalToWorldPoint({0.6 * 80, 0.1 * 80, -40});
    const CztVect4<double> ndcFar =
        camera.ProjectToNormalizedDevice({farCorner.x, farCorner.y, farCorner.z, 1});
    EXPECT_NEAR(ndcFar.x, 1, 1e-9);
    EXPECT_NEAR(ndcFar.y, 1, 1e-9);
    EXPECT_NEAR(ndcFar.z, 1, 1e-9);
    const CztVect4<double> back = camera.UnprojectFromNormalizedDevice({0.3, -0.2, 0.5, 1});
    const CztVect4<double> again = camera.ProjectToNormalizedDevice(back);
    EXPECT_NEAR(again.x, 0.3, 1e-9);
    EXPECT_NEAR(again.y, -0.2, 1e-9);
    EXPECT_NEAR(again.z, 0.5, 1e-9);
    EXPECT_EQ(again.w, 1.0);
}

// The setter takes a world distance but the getter returns it in the camera's own units, 20 / 4 =
// 5 under this parent. The target depth and the target point are again in world units.
TEST(CsgCamera, TargetDistanceIsWorldDistanceUnderAScaledParent) {
    CsgGroup parent;
    parent.GetTransform().SetScaling({4, 4, 4});
    CsgCamera camera;
    camera.SetParent(&parent);
    camera.GetTransform().SetRotation({0.5, 0.2, 0.1});
    camera.SetTargetDistance(20);
    EXPECT_NEAR(camera.GetTargetDistance(), 5, 1e-12);
    EXPECT_NEAR(camera.GetTargetDepth(), 20, 1e-12);
    const Vect dir = camera.LocalToWorldVector({0, 0, -1});
    // Dividing by the length of the direction makes the step exactly 20 world units, whatever
    // scale the parent put into the vector.
    const Vect expected = camera.LocalToWorldPoint({0, 0, 0}) + (20.0 / CztVect3<double>::Length(dir)) * dir;
    EXPECT_TRUE(Near(camera.GetTargetPoint(), expected, 1e-9));
}

TEST(CsgCamera, CopiesShareTheTextureButOnlyTheMakerReleasesIt) {
    CountingPort port;
    nodetest::PlanDrawContext context;
    context.SetPort(&port);
    CsgCamera original;
    const double window[4] = {-1, 1, -1, 1};
    // Without a GL context the port names no texture: the drawing makes it later.
    original.SetImage(CztString("a.jpg"), window, 10, 10, 4, context);
    EXPECT_TRUE(original.HasImage());
    EXPECT_EQ(original.GetShotIndex(), 4);

    CsgCamera copy(original);
    EXPECT_EQ(copy.GetImageTextureId(), original.GetImageTextureId());
    EXPECT_FALSE(copy.OwnsImageTexture());
    // On a copy this clears the copy's own id and leaves the port alone, so the maker can still
    // use its texture.
    copy.ReleaseImageTexture(context);
    EXPECT_EQ(port.releases, 0);
    EXPECT_EQ(copy.GetImageTextureId(), 0u);

    CsgCamera assigned;
    assigned = original;
    EXPECT_FALSE(assigned.OwnsImageTexture());
    EXPECT_EQ(assigned.GetImagePath(), CztString("a.jpg"));
    EXPECT_EQ(assigned.GetImageWidth(), 10);
}

TEST(CsgCamera, DocumentCameraValueRoundTrip) {
    CsgCamera a;
    a.GetTransform().SetTranslation({1, -2, 3});
    a.GetTransform().SetRotation({0.4, -0.7, 2.0});
    a.SetFrustum(-0.1, 0.2, -0.15, 0.05, 0.1, 300);
    const CztCameraValue value = a.GetCameraValue();
    // The frustum values are passed on unchanged, so they compare exactly, whereas the matrix goes
    // through a transform and gets a tolerance.
    EXPECT_EQ(value.left, -0.1);
    EXPECT_EQ(value.farPlane, 300);
    CsgCamera b;
    b.SetTransformMatrix(value.matrix);
    EXPECT_TRUE(Near(b.GetLocalMatrix(), a.GetLocalMatrix(), 1e-12));
    // The document's own rotation form gives the same matrix.
    CztCameraValue fromAngles;
    fromAngles.SetRotation(0.4, -0.7, 2.0);
    fromAngles.SetTranslation(1, -2, 3);
    for (int i = 0; i < 16; ++i) {
        // Comparing all 16 entries fixes the angle order, the signs and the place of the
        // translation in the document's matrix.
        EXPECT_NEAR(fromAngles.matrix[static_cast<std::size_t>(i)], value.matrix[static_cast<std::size_t>(i)],
                    1e-12);
    }
}

TEST(CsgCubicCamera, FacesAreOwnedOnceAndFaceZeroTakesATransform) {
    CsgCubicCamera cubic;
    cubic.CreateFaceCameras();
    ASSERT_EQ(cubic.GetFaceCount(), 6);
    CsgCamera* first = cubic.GetFaceCamera(0);
    // A second call replaces the six faces instead of adding six more, so face pointers fetched
    // earlier must not be used afterwards.
    cubic.CreateFaceCameras();
    EXPECT_EQ(cubic.GetFaceCount(), 6);
    (void)first; // deleted: ASan reports a use

    CsgTransformed node;
    node.GetTransform().SetTranslation({4, 5, 6});
    cubic.SetFirstFaceTransform(node);
    EXPECT_EQ(cubic.GetFaceCamera(0)->GetTransform().GetTranslation(), (Vect{4, 5, 6}));
    EXPECT_EQ(cubic.GetCurrentFace(), 0);
    {
        // The copy shares the faces; each face is deleted once.
        CsgCubicCamera copy;
        copy = cubic;
        EXPECT_EQ(copy.GetFaceCamera(3), cubic.GetFaceCamera(3));
    }
    // Read after the copy is gone: its destruction must leave the shared faces alive for the other
    // holder.
    EXPECT_EQ(cubic.GetFaceCamera(0)->GetTransform().GetTranslation(), (Vect{4, 5, 6}));
    CsgCameraKey key(cubic);
    EXPECT_EQ(key.m_nFlagA, 0);
}

} // namespace
