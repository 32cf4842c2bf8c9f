// Camera nodes drawn and picked through the renderer's GL port: the photo on the lens-corrected image
// plane, the frozen plane, the cube faces, the thumbnail that stands in until the full photo is up,
// and the glyph's picks.
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "render/ztGLTexture.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgImageLoader.h"
#include "tests/support/glTestPort.h"

#include <QColor>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using V3 = CztVect3<double>;

constexpr int kSize = 256;
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);

// A photo of width x height, red on its left half and blue on its right.
CztImageT<CztColor>* RedBluePhoto(int width, int height) {
    auto* photo = new CztImageT<CztColor>(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            photo->GetRow(y)[x] = x < width / 2 ? CztColor{0, 0, 255} : CztColor{255, 0, 0};
        }
    }
    return photo;
}

CztImageT<CztColor>* PlainPhoto(int width, int height, const CztColor& colour) {
    auto* photo = new CztImageT<CztColor>(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            photo->GetRow(y)[x] = colour;
        }
    }
    return photo;
}

// A pinhole lens of the photo's size, with the first radial term given.
CztCamParam Lens(int width, int height, double k1) {
    CztCamParam lens;
    lens.Reset();
    lens.type = CsgCamera::kDefaultLensCode;
    lens.width = width;
    lens.height = height;
    lens.focal = width;
    lens.cx = width / 2.0;
    lens.cy = height / 2.0;
    lens.disto[0] = k1;
    return lens;
}

// A view from (0, 0, 2) down -z: at the image plane z = -5 one world unit is 128 / 7 pixels.
struct CameraView {
    CameraView() {
        view.SetFrustum(-1, 1, -1, 1, 1, 100);
        view.GetTransform().SetTranslation({0, 0, 2});
        context.SetCamera(&view);
        context.SetPort(&port);
        context.SetViewport(kSize, kSize);
        context.SetPickTolerance(5);
        shot.SetImagePlaneDistance(5.0);
    }
    ~CameraView() { shot.ReleaseImageTexture(context); }

    // A 64 x 32 photo on a 4 x 2 window of the plane z = -5.
    void SetPhoto(std::int32_t shotId, const CztString& path = CztString("photo.png"), int width = 64,
                  int height = 32) {
        const double window[4] = {-2, 2, -1, 1};
        shot.SetLensParams(Lens(width, height, 0.0));
        shot.SetImage(path, window, width, height, shotId, context);
        shot.SetCalibrated(true);
    }

    void Clear() {
        port.MakeCurrent();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        view.LoadGLMatrices();
    }

    void DrawPlane(CztImage* image) {
        Clear();
        glPushMatrix();
        glMultMatrixd(shot.GetWorldMatrix().m);
        shot.DrawImagePlane(context, image);
        glPopMatrix();
    }

    // The pixel where the world point shows.
    QColor At(const V3& p) {
        const double scale = kSize / 2.0 / (2.0 - p.z);
        return port.Gl().PixelAt(static_cast<int>(kSize / 2 + p.x * scale),
                                 static_cast<int>(kSize / 2 + p.y * scale));
    }

    GlTestPort port{QSize(kSize, kSize)};
    CsgCamera view;
    CsgCamera shot;
    CsgDrawContext context;
};

TEST(CameraDraw, ThePhotoLiesOnTheImagePlaneAndAFrozenPlaneStays) {
    CameraView v;
    ASSERT_TRUE(v.port.IsReady());
    std::unique_ptr<CztImage> photo(RedBluePhoto(64, 32));
    v.SetPhoto(-1);
    v.DrawPlane(photo.get());
    EXPECT_EQ(v.At({-1, 0, -5}), kRed);
    EXPECT_EQ(v.At({1, 0, -5}), kBlue);
    EXPECT_EQ(v.At({-1.7, 0, -5}), kRed);
    EXPECT_EQ(v.At({0, 1.5, -5}), kBlack);
    EXPECT_TRUE(v.port.Gl().SavePicture(QStringLiteral("camera-image-plane.png")));

    // Moved one unit right: a free plane goes with the camera, a frozen one stays.
    v.shot.GetTransform().SetTranslation({1, 0, 0});
    v.DrawPlane(photo.get());
    EXPECT_EQ(v.At({-1.5, 0, -5}), kBlack);
    v.shot.GetTransform().SetTranslation({0, 0, 0});
    v.shot.FreezeImagePlane();
    v.shot.GetTransform().SetTranslation({1, 0, 0});
    v.DrawPlane(photo.get());
    EXPECT_EQ(v.At({-1.5, 0, -5}), kRed);
    EXPECT_EQ(v.At({1.5, 0, -5}), kBlue);

    // The pixel-transfer scales of the upload do not stay behind.
    GLfloat scale = 0.0f;
    glGetFloatv(GL_RED_SCALE, &scale);
    EXPECT_EQ(scale, 1.0f);

    // A photo without a side draws no plane.
    v.SetPhoto(-1, CztString("photo.png"), 0, 32);
    v.DrawPlane(photo.get());
    EXPECT_EQ(v.At({1.5, 0, -5}), kBlack);
}

// The border's vertices, read back through GL feedback.
std::vector<V3> BorderVertices(CsgCamera& camera) {
    std::vector<GLfloat> buffer(4096);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    camera.DrawImageBorder(2, -2, 1, -1, -5);
    const GLint count = glRenderMode(GL_RENDER);
    std::vector<V3> points;
    for (GLint i = 0; i < count;) {
        const auto token = static_cast<GLint>(buffer[static_cast<std::size_t>(i)]);
        if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            for (int k = 0; k < 2; ++k) {
                const std::size_t at = static_cast<std::size_t>(i) + 1 + 3 * static_cast<std::size_t>(k);
                points.push_back({buffer[at], buffer[at + 1], buffer[at + 2]});
            }
            i += 7;
        } else {
            ++i;
        }
    }
    return points;
}

TEST(CameraDraw, LensDistortionBendsTheBorder) {
    CameraView v;
    ASSERT_TRUE(v.port.IsReady());
    v.SetPhoto(-1);
    const struct {
        const char* what;
        double k1;
        double focal;
        bool bent;
    } cases[] = {{"pinhole", 0.0, 64.0, false},
                 {"k1", -0.2, 64.0, true},
                 {"a lens that gives no pixel", 0.0, 0.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CztCamParam lens = Lens(64, 32, c.k1);
        lens.focal = c.focal;
        v.shot.SetLensParams(lens);
        if (c.focal == 0.0) {
            CztVect2<double> pixel{10.0, 10.0};
            v.shot.UndistortPixel(pixel);
            EXPECT_FALSE(std::isfinite(pixel.x) && std::isfinite(pixel.y)) << "the case needs such a lens";
        }
        v.Clear();
        const std::vector<V3> points = BorderVertices(v.shot);
        // 16 segments; the bottom edge runs from the start of segment 0 through the start of segment
        // 2 (its middle) to the start of segment 4.
        ASSERT_EQ(points.size(), 32u);
        for (const V3& p : points) {
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << "the raw pixel stands in";
        }
        const V3 a = points[0];
        const V3 middle = points[4];
        const V3 b = points[8];
        const double offLine = std::fabs((b.x - a.x) * (middle.y - a.y) - (b.y - a.y) * (middle.x - a.x)) /
                               std::hypot(b.x - a.x, b.y - a.y);
        EXPECT_EQ(offLine > 0.5, c.bent) << offLine;
    }
}

TEST(CameraDraw, CubeFacesLookAlongTheirSides) {
    CameraView v;
    ASSERT_TRUE(v.port.IsReady());
    // Face i's photo in its own colour; the view looks through the cube's centre from the inside.
    const CztColor colours[6] = {{0, 0, 255},   {0, 255, 0},   {255, 0, 0},
                                 {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
    QTemporaryDir folder;
    CztCubicShot shot;
    std::vector<std::unique_ptr<CztShot>> faces;
    CsgCubicCamera cube;
    cube.CreateFaceCameras();
    cube.SetCubicShot(&shot);
    for (int i = 0; i < 6; ++i) {
        const CztString file(
            folder.filePath(QStringLiteral("face-%1.jpg").arg(QChar(u'a' + i))).toStdString());
        std::unique_ptr<CztImage> photo(PlainPhoto(8, 8, colours[i]));
        CztJPGSaver jpeg;
        jpeg.m_nQuality = 100;
        ASSERT_TRUE(jpeg.Save(photo.get(), file));
        faces.push_back(std::make_unique<CztShot>());
        ASSERT_TRUE(faces.back()->SetImageFile(file, CztShot::kKindPlanar));
        ASSERT_NE(faces.back()->GetImage(-1), nullptr);
        shot.SetFace(i, faces.back().get());
        CsgCamera* camera = cube.GetFaceCamera(i);
        camera->SetImagePlaneDistance(1.0);
        const double window[4] = {-1, 1, -1, 1};
        camera->SetLensParams(Lens(8, 8, 0.0));
        camera->SetImage(CztString("face.png"), window, 8, 8, -1, v.context);
    }
    const struct {
        const char* what;
        V3 rotation;
        int face;
    } views[] = {
        {"-z", {0, 0, 0}, 0},
        {"+x", {0, -std::numbers::pi / 2, 0}, 1},
        {"+z", {0, std::numbers::pi, 0}, 2},
        {"-x", {0, std::numbers::pi / 2, 0}, 3},
        {"+y", {std::numbers::pi / 2, 0, 0}, 4},
        {"-y", {-std::numbers::pi / 2, 0, 0}, 5},
    };
    for (const auto& c : views) {
        SCOPED_TRACE(c.what);
        v.view.GetTransform().SetTranslation({0, 0, 0});
        v.view.GetTransform().SetRotation(c.rotation);
        v.view.SetFrustum(-0.5, 0.5, -0.5, 0.5, 0.1, 10);
        v.Clear();
        cube.DrawImagePlanes(v.context);
        const QColor pixel = v.port.Gl().PixelAt(kSize / 2, kSize / 2);
        const CztColor& want = colours[c.face];
        // JPEG faces: near their colour.
        EXPECT_LE(std::abs(pixel.red() - want.red) + std::abs(pixel.green() - want.green) +
                      std::abs(pixel.blue() - want.blue),
                  24)
            << pixel.red() << " " << pixel.green() << " " << pixel.blue();
    }
    for (int i = 0; i < 6; ++i) {
        cube.GetFaceCamera(i)->ReleaseImageTexture(v.context);
    }
}

TEST(CameraDraw, TheThumbnailStandsInUntilThePhotoIsUpInBands) {
    CameraView v;
    ASSERT_TRUE(v.port.IsReady());
    QTemporaryDir folder;
    const CztString path(folder.filePath(QStringLiteral("wide.png")).toStdString());
    std::unique_ptr<CztImage> photo(RedBluePhoto(2048, 64));
    ASSERT_TRUE(CztPNGSaver().Save(photo.get(), path));
    const std::int32_t shotId = 0x01000007;
    CsgImageLoader& loader = CsgImageLoader::Instance();
    std::unique_ptr<CztImage> thumbnailPhoto(PlainPhoto(8, 8, {0, 255, 0}));
    const std::uint32_t thumbnail = v.port.CreateTextureFromImage(thumbnailPhoto.get(), 0, 1, 0);
    loader.SetThumbnailTexture(static_cast<std::uint32_t>(shotId), thumbnail);
    CsgDrawContext::SetImagePlaneTextureSize(2048);
    v.SetPhoto(shotId, path, 2048, 64);

    const QColor green(0, 255, 0);
    v.DrawPlane(nullptr);
    EXPECT_EQ(v.At({-1, 0, -5}), green) << "the thumbnail at once";
    EXPECT_EQ(v.shot.GetImageTextureId(), thumbnail);
    for (int wait = 0; wait < 500 && !loader.IsImageReady(static_cast<std::uint32_t>(shotId)); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(loader.IsImageReady(static_cast<std::uint32_t>(shotId)));

    // The photo goes up in 8 bands, one per frame, and shows once all are up.
    CztGLTexture& uploads = CztGLTexture::Instance();
    v.DrawPlane(nullptr);
    EXPECT_TRUE(v.shot.IsTexturePending());
    ASSERT_TRUE(uploads.HasEntry(shotId));
    for (int band = 0; band < 8; ++band) {
        EXPECT_EQ(v.At({-1, 0, -5}), green) << band;
        EXPECT_FALSE(uploads.IsComplete(shotId)) << band;
        uploads.UploadNextSlice();
        v.DrawPlane(nullptr);
    }
    EXPECT_FALSE(v.shot.IsTexturePending());
    EXPECT_FALSE(uploads.HasEntry(shotId));
    EXPECT_EQ(v.At({-1, 0, -5}), kRed);
    EXPECT_EQ(v.At({1, 0, -5}), kBlue);
    EXPECT_FALSE(v.shot.IsImageTextureStale(v.context));

    // A new image brightness makes the photo again: the thumbnail stands in once more.
    v.context.SetImageBrightness(2.0f);
    EXPECT_TRUE(v.shot.IsImageTextureStale(v.context));
    v.DrawPlane(nullptr);
    EXPECT_EQ(v.shot.GetImageTextureId(), thumbnail);

    v.shot.ReleaseImageTexture(v.context);
    v.port.ReleaseTexture(thumbnail);
    loader.Shutdown();
    uploads.Clear();
    CsgDrawContext::SetImagePlaneTextureSize(1024);
}

TEST(CameraDraw, GlyphPicksAndWhichCamerasShow) {
    CameraView v;
    ASSERT_TRUE(v.port.IsReady());
    v.view.GetTransform().SetTranslation({0, 0, 10});
    CsgCameraMaterial material;
    const CztVect2<std::int32_t> centre{kSize / 2, kSize / 2};
    const CztVect2<std::int32_t> away{kSize / 2 + 80, kSize / 2};
    CztVect3<double> hit;
    const auto draws = [&](CsgCamera& camera) {
        v.Clear();
        material.Begin(v.context);
        material.ApplyTo(v.context);
        camera.DrawSelf(v.context, &material);
        material.End(v.context);
        return v.port.Gl().PixelAt(centre.x, centre.y) == kRed;
    };

    // A free camera: drawn in the material's colour, picked at its centre, not 80 pixels away.
    EXPECT_TRUE(draws(v.shot));
    EXPECT_TRUE(v.shot.PickAtPoint(centre, v.context, hit, nullptr, nullptr));
    EXPECT_FALSE(v.shot.PickAtPoint(away, v.context, hit, nullptr, nullptr));
    EXPECT_TRUE(v.shot.PickInRect(CztRect(centre.x - 2, centre.y - 2, centre.x + 2, centre.y + 2), v.context,
                                  nullptr, nullptr));

    // An uncalibrated shot camera and the view's own camera are neither drawn nor picked.
    v.SetPhoto(0x01000002);
    v.shot.SetCalibrated(false);
    EXPECT_FALSE(draws(v.shot));
    EXPECT_FALSE(v.shot.PickAtPoint(centre, v.context, hit, nullptr, nullptr));
    v.shot.SetCalibrated(true);
    EXPECT_TRUE(draws(v.shot));
    v.context.SetCamera(&v.shot);
    EXPECT_FALSE(v.shot.PickAtPoint(centre, v.context, hit, nullptr, nullptr));
    EXPECT_FALSE(v.shot.PickInRect(CztRect(0, 0, kSize, kSize), v.context, nullptr, nullptr));
    v.context.SetCamera(&v.view);
    // The picking flag does not stay behind: drawn again, the glyph's boxes are outlines.
    v.Clear();
    material.Begin(v.context);
    material.ApplyTo(v.context);
    v.shot.DrawSelf(v.context, &material);
    material.End(v.context);
    EXPECT_NE(v.port.Gl().PixelAt(kSize / 2 - 10, kSize / 2 + 3), kRed);
    EXPECT_TRUE(v.port.Gl().SavePicture(QStringLiteral("camera-glyph.png")));
}

} // namespace
