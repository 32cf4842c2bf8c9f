// The photo a camera-path playback shows over the view at a photo key, drawn through a real GL
// context: blended at the key's opacity, in front of the scene, at the depth the camera keeps for its
// photo, and leaving the GL state as it found it.
#include "modelling/dvAnimationPathTool.h"

#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/support/glTestPort.h"

#include <QColor>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <memory>

namespace {

constexpr int kSize = 64;

CztCamParam Lens(int width, int height) {
    CztCamParam lens;
    lens.Reset();
    lens.type = CsgCamera::kDefaultLensCode;
    lens.width = width;
    lens.height = height;
    lens.focal = width;
    lens.cx = width / 2.0;
    lens.cy = height / 2.0;
    return lens;
}

// The eye at (0, 0, 2) looks down -z; the photo's camera stands at the origin with a plain red photo
// whose window spans the whole view at its default depth.
struct PhotoView {
    PhotoView() {
        eye.SetFrustum(-1, 1, -1, 1, 1, 100);
        eye.GetTransform().SetTranslation({0, 0, 2});
        context.SetCamera(&eye);
        context.SetPort(&port);
        context.SetViewport(kSize, kSize);
        // The window is given at the default depth.
        photo.SetImagePlaneDistance(photo.GetDefaultImageDepth());
        const double window[4] = {-4, 4, -4, 4};
        photo.SetLensParams(Lens(16, 16));
        photo.SetImage(CztString("photo.png"), window, 16, 16, -1, context);
        photo.SetCalibrated(true);
        // The photo's texture goes up once; the playback then draws the node's own.
        auto red = std::make_unique<CztImageT<CztColor>>(16, 16);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                red->GetRow(y)[x] = CztColor{0, 0, 255};
            }
        }
        port.MakeCurrent();
        photo.DrawImagePlane(context, red.get());
    }
    ~PhotoView() { photo.ReleaseImageTexture(context); }

    // A black frame whose depth buffer says something lies right in front of the eye.
    void ClearToNearSurface() {
        port.MakeCurrent();
        glClearColor(0, 0, 0, 1);
        glClearDepth(0.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearDepth(1.0);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
    }

    GlTestPort port{QSize(kSize, kSize)};
    CsgCamera eye;
    CsgCamera photo;
    CsgDrawContext context;
};

TEST(AnimationPathPhoto, ThePhotoKeyIsBlendedOverTheSceneAtItsOpacity) {
    PhotoView v;
    ASSERT_TRUE(v.port.IsReady());
    v.photo.SetImagePlaneDistance(50.0);
    const struct {
        double opacity;
        int red;
    } cases[] = {{1.0, 255}, {0.5, 128}, {0.25, 64}, {0.0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opacity);
        v.ClearToNearSurface();
        ZtDrawCameraPhoto(v.context, v.photo, c.opacity);
        const QColor centre = v.port.Gl().PixelAt(kSize / 2, kSize / 2);
        EXPECT_NEAR(centre.red(), c.red, 2);
        EXPECT_EQ(centre.green(), 0);
        EXPECT_EQ(centre.blue(), 0);
        // The plane went to the photo's own depth, and the frame's GL state is back.
        EXPECT_DOUBLE_EQ(v.photo.GetImagePlaneDistance(), v.photo.GetDefaultImageDepth());
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        v.photo.SetImagePlaneDistance(50.0);
    }
}

} // namespace
