// Splats drawn into the offscreen frame buffer from a view above two layers of points, each layer
// textured by the plain photo of its own camera: the nearer layer covers the farther one, and the
// round mask leaves a splat's corner to the background while its centre shows the photo.
#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "render/sgSplatDraw.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/ztOpenGLExtention.h"
#include "tests/support/glTestPort.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using V3 = CztVect3<double>;

constexpr int kSize = 256;
constexpr int kPhotoWidth = 64;
constexpr int kPhotoHeight = 48;

struct SplatView {
    SplatView() {
        view.SetFrustum(-1, 1, -1, 1, 1, 100);
        view.GetTransform().SetTranslation({0, 0, 10});
        context.SetCamera(&view);
        context.SetPort(&port);
        context.SetViewport(kSize, kSize);
    }
    ~SplatView() {
        for (CsgCamera* camera : cameras) {
            camera->ReleaseImageTexture(context);
        }
        view.ReleaseImageTexture(context);
    }

    // A camera above the origin looking down, whose photo is plain colour, marking the points of
    // the layer at height z on a grid over [-2, 2]².
    void AddLayer(double z, const CztColor& colour, std::int32_t shot) {
        auto* photo = new CztImageT<CztColor>(kPhotoWidth, kPhotoHeight);
        for (int y = 0; y < kPhotoHeight; ++y) {
            for (int x = 0; x < kPhotoWidth; ++x) {
                photo->GetRow(y)[x] = colour;
            }
        }
        photos.emplace_back(photo);
        auto* camera = new CsgCamera;
        camera->GetTransform().SetTranslation({0, 0, 10});
        camera->SetImagePlaneDistance(kPhotoWidth);
        CztCamParam lens;
        lens.Reset();
        lens.type = CsgCamera::kDefaultLensCode;
        lens.width = kPhotoWidth;
        lens.height = kPhotoHeight;
        lens.focal = kPhotoWidth;
        lens.cx = kPhotoWidth / 2.0;
        lens.cy = kPhotoHeight / 2.0;
        camera->SetLensParams(lens);
        const double window[4] = {-kPhotoWidth / 2.0, kPhotoWidth / 2.0, -kPhotoHeight / 2.0,
                                  kPhotoHeight / 2.0};
        camera->SetImage(CztString("photo.png"), window, kPhotoWidth, kPhotoHeight, shot, context);
        camera->SetHasImage(true);
        camera->SetCalibrated(true);
        db.AddEntity(camera, false);
        camera->BindImageTexture(context, photo);
        cameras.push_back(camera);
        for (int i = 0; i < 15; ++i) {
            for (int j = 0; j < 15; ++j) {
                auto* record = new CztLocator;
                record->m_bHasPosition = true;
                const std::int32_t point = db.AddLocator(record, false);
                auto* node = new CsgLocator(&db);
                node->SetPointId(point);
                node->GetTransform().SetTranslation({-2.0 + i * 4.0 / 14, -2.0 + j * 4.0 / 14, z});
                db.AddEntity(node, false);
                db.AddMarker(CztMarker(0.0, 0.0, 0.0), CztMarkerDatabase::kPlaneCode, 0, shot, point);
            }
        }
    }
    bool Extract() {
        draw.SetCameraFromNeighbours(false);
        draw.SetAlphaFromWeight(false);
        draw.Start(true);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!draw.IsReady() && std::chrono::steady_clock::now() < limit) {
            draw.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return draw.IsReady();
    }
    void Frame() {
        port.MakeCurrent();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        view.LoadGLMatrices();
        draw.Draw(context);
    }
    QColor At(const V3& world) {
        const CztVect2<double> pixel = context.ProjectToPixel(world);
        return port.Gl().PixelAt(static_cast<int>(pixel.x), static_cast<int>(pixel.y));
    }

    GlTestPort port{QSize(kSize, kSize)};
    CsgDrawContext context;
    CsgCamera view;
    CztDatabase db{false};
    std::vector<std::unique_ptr<CztImage>> photos;
    std::vector<CsgCamera*> cameras;
    CsgSplatDraw draw{&db};
};

std::string Rgb(const QColor& c) {
    return std::to_string(c.red()) + " " + std::to_string(c.green()) + " " + std::to_string(c.blue());
}

TEST(SplatDrawGl, TheNearerLayerShowsOnTop) {
    SplatView v;
    ASSERT_TRUE(v.port.IsReady());
    // Red nearer the view, blue below; the nearer layer is listed first, so only the sort puts it
    // over the other. Colours are blue, green, red.
    v.AddLayer(1.0, {0, 0, 255}, 301);
    v.AddLayer(0.0, {255, 0, 0}, 302);
    ASSERT_TRUE(v.Extract());
    v.Frame();
    v.port.Gl().SavePicture(QStringLiteral("splats-two-layers.png"));
    const QColor centre = v.At({0.0, 0.0, 1.0});
    EXPECT_GT(centre.red(), 150) << Rgb(centre);
    EXPECT_LT(centre.blue(), centre.red() / 4) << Rgb(centre);
}

TEST(SplatDrawGl, TheMaskLeavesTheCornerToTheBackground) {
    SplatView v;
    ASSERT_TRUE(v.port.IsReady());
    ASSERT_TRUE(CztOpenGLExtention::Instance().HasMultitexture());
    v.AddLayer(0.0, {0, 200, 0}, 303);
    ASSERT_TRUE(v.Extract());
    v.Frame();
    v.port.Gl().SavePicture(QStringLiteral("splats-mask.png"));
    const QColor centre = v.At({0.0, 0.0, 0.0});
    EXPECT_GT(centre.green(), 150) << Rgb(centre);
    // The outer corner of the splat of the grid's corner point, which no other splat reaches.
    const CsgSplat* corner = nullptr;
    for (const auto& splat : v.draw.GetSplats()) {
        if (splat->position.x > 1.99 && splat->position.y > 1.99) {
            corner = splat.get();
        }
    }
    ASSERT_NE(corner, nullptr);
    const double reach = v.draw.GetQuadScale() * v.draw.GetSplatSize() * 0.92;
    V3 outer = corner->position;
    for (const V3& side : {corner->d1, corner->d2, corner->d1 * -1.0, corner->d2 * -1.0}) {
        if (side.x > 0 && side.y > 0) {
            outer = corner->position + side * reach;
        }
    }
    ASSERT_GT(outer.x, 2.0);
    const QColor edge = v.At(outer);
    EXPECT_LT(edge.green(), 25) << Rgb(edge);
}

TEST(SplatDrawGl, NoSplatUnderAPhotoThatCoversTheView) {
    SplatView v;
    ASSERT_TRUE(v.port.IsReady());
    v.AddLayer(0.0, {0, 200, 0}, 304);
    ASSERT_TRUE(v.Extract());
    // The view looks through a shot of its own; its image plane at distance 10 spans the frustum's
    // [-10, 10] there when its window does.
    auto* shot = new CztShot;
    shot->SetImageSize(64, 64);
    const std::int32_t shotId = ZtMakeElementId(kKindShot, 3);
    ASSERT_TRUE(v.db.AddShotWithId(shot, shotId, false));
    v.view.SetImagePlaneDistance(10.0);
    v.view.SetHasImage(true);
    v.context.SetShowViewImage(true);
    const struct {
        const char* what;
        double half;
        bool drawn;
    } cases[] = {
        {"the photo overhangs the view", 12.0, false},
        {"the photo fills half the view", 5.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double window[4] = {-c.half, c.half, -c.half, c.half};
        v.view.SetImage(CztString("view.png"), window, 64, 64, shotId, v.context);
        v.view.SetHasImage(true);
        v.Frame();
        EXPECT_EQ(v.At({0.0, 0.0, 0.0}).green() > 150, c.drawn) << Rgb(v.At({0.0, 0.0, 0.0}));
    }
}

// The buffered road must draw what the quad-by-quad road draws: after the splats change, after the
// view moves, and after it turns past the re-sort threshold.
TEST(SplatDrawGl, BufferedFramesMatchQuadByQuadFrames) {
    SplatView v;
    ASSERT_TRUE(v.port.IsReady());
    v.AddLayer(0.6, {0, 0, 255}, 305);
    v.AddLayer(0.0, {255, 0, 0}, 306);
    v.AddLayer(0.3, {0, 220, 60}, 307);
    ASSERT_TRUE(v.Extract());
    // Overlapping translucent quads, so that both the order and the per-splat alpha show; set
    // before any frame, so no buffer holds the old weights.
    v.draw.SetQuadScale(0.9f);
    v.draw.SetAlphaFromWeight(true);
    for (const auto& splat : v.draw.GetSplats()) {
        splat->weight = 0.35f + 0.6f * static_cast<float>(splat->locator % 5) / 4.0f;
    }
    v.view.SetCalibrated(true);
    const auto compare = [&v](const char* what) {
        SCOPED_TRACE(what);
        v.draw.SetVertexBuffers(false);
        v.Frame();
        v.Frame();
        const QImage quads = v.port.Gl().Image();
        v.draw.SetVertexBuffers(true);
        v.Frame();
        const QImage buffered = v.port.Gl().Image();
        ASSERT_EQ(quads.size(), buffered.size());
        int differing = 0;
        int lit = 0;
        for (int y = 0; y < quads.height(); ++y) {
            for (int x = 0; x < quads.width(); ++x) {
                // The picture, not the frame buffer's alpha, which nothing shows.
                differing += (quads.pixel(x, y) & 0xffffffu) != (buffered.pixel(x, y) & 0xffffffu) ? 1 : 0;
                lit += (quads.pixel(x, y) & 0xffffffu) != 0 ? 1 : 0;
            }
        }
        if (differing != 0) {
            quads.save(OffscreenGl::OutputPath(QStringLiteral("splats-quads.png")));
            buffered.save(OffscreenGl::OutputPath(QStringLiteral("splats-buffered.png")));
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(lit, 1000);
    };
    for (const bool perCamera : {false, true}) {
        SCOPED_TRACE(perCamera ? "camera by camera" : "sorted");
        v.draw.SetPerCameraMode(perCamera);
        v.view.GetTransform().SetTranslation({0, 0, 10});
        v.view.GetTransform().SetRotation({0, 0, 0});
        compare("as extracted");
        // A buffered frame from here, then the view moves without turning.
        v.view.GetTransform().SetTranslation({0.7, -0.4, 9});
        compare("moved");
        v.view.GetTransform().SetRotation({25, 0, 10});
        v.view.GetTransform().SetTranslation({0.5, -4.5, 9});
        compare("turned");
        const std::int32_t gone = v.draw.GetSplats().front()->locator;
        ASSERT_TRUE(v.draw.RemoveSplatOfLocator(gone));
        v.draw.SetQuadScale(0.8f);
        compare("a splat removed and the quads smaller");
        v.draw.SetQuadScale(0.9f);
    }
}

} // namespace
