// Document materials drawn through the renderer's GL port over black and read back: the colour that
// reaches the frame buffer through the port, and a texture scaled by the view's image brightness and
// the material's exposure level, or replaced by the plain colour when it cannot show.
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgTexture.h"
#include "tests/support/glTestPort.h"

#include <QColor>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>

namespace {

constexpr int kSize = 64;

bool Near(const QColor& pixel, int red, int green, int blue) {
    return std::abs(pixel.red() - red) <= 1 && std::abs(pixel.green() - green) <= 1 &&
           std::abs(pixel.blue() - blue) <= 1;
}

// One frame: the material over a square that fills the view, facing the eye, lit from the eye.
QColor DrawFrame(GlTestPort& port, CsgDrawContext& context, CsgMaterial& material) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_LIGHT0);
    material.Begin(context);
    material.ApplyTo(context);
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    material.End(context);
    return port.Gl().PixelAt(kSize / 2, kSize / 2);
}

struct MaterialView {
    MaterialView() {
        context.SetPort(&port);
        context.SetViewport(kSize, kSize);
        context.SetTransparencyEnabled(false);
        texture.SetPath(GreyPicture());
        material.SetTexture(&texture);
    }
    // A grey (100, 100, 100) picture saved as PNG in the folder.
    CztString GreyPicture() const {
        CztImageT<CztColor> image(8, 8);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                image.GetRow(y)[x] = {100, 100, 100};
            }
        }
        const CztString path(folder.filePath(QStringLiteral("grey.png")).toStdString());
        EXPECT_TRUE(CztPNGSaver().Save(&image, path));
        return path;
    }

    GlTestPort port{QSize(kSize, kSize)};
    CsgDrawContext context;
    QTemporaryDir folder;
    // Textured with the grey picture; the texture outlives the material.
    CsgFileTexture texture;
    CsgTexturableColorMaterial material;
};

TEST(MaterialPixels, TextureScaledByImageBrightnessAndExposureLevel) {
    MaterialView view;
    ASSERT_TRUE(view.port.IsReady());
    CsgTexturableColorMaterial& material = view.material;
    const struct {
        const char* what;
        float brightness;
        double level;
        int grey;
    } frames[] = {
        {"as saved", 1.0f, 0.0, 100},
        {"brightness 2: made again on the next frame", 2.0f, 0.0, 200},
        {"the material's level adds to it", 2.0f, 0.5, 250},
        {"back to 1", 1.0f, 0.0, 100},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.what);
        view.context.SetImageBrightness(f.brightness);
        material.SetExposureLevel(f.level);
        const QColor pixel = DrawFrame(view.port, view.context, material);
        EXPECT_TRUE(Near(pixel, f.grey, f.grey, f.grey))
            << pixel.red() << " " << pixel.green() << " " << pixel.blue();
    }
    // The scales of the upload do not stay behind.
    GLfloat red = 0.0f;
    glGetFloatv(GL_RED_SCALE, &red);
    EXPECT_EQ(red, 1.0f);
}

TEST(MaterialPixels, PlainColourWhereTheTextureCannotShow) {
    MaterialView view;
    ASSERT_TRUE(view.port.IsReady());
    CsgTexturableColorMaterial& material = view.material;
    material.GetTexturableColor().SetColor(0x102030);
    material.GetTexturableColor().SetTextured(true);

    // Textures hidden: lit, so the eye's light adds to the global ambient 0.2 of the colour.
    view.context.SetShowTextures(false);
    QColor pixel = DrawFrame(view.port, view.context, material);
    EXPECT_TRUE(Near(pixel, 19, 38, 58)) << pixel.red() << " " << pixel.green() << " " << pixel.blue();

    // A file that cannot be read: unlit, untextured, the colour as the port sent it.
    view.context.SetShowTextures(true);
    view.texture.SetPath(CztString(view.folder.filePath(QStringLiteral("missing.png")).toStdString()));
    view.texture.Unload();
    pixel = DrawFrame(view.port, view.context, material);
    EXPECT_TRUE(Near(pixel, 16, 32, 48)) << pixel.red() << " " << pixel.green() << " " << pixel.blue();
}

} // namespace
