// The compact mesh drawn from its arrays in a compatibility-profile context: a textured two-group cube
// seen from above at 45 degrees, with a texture the test writes as PNG, probed with glReadPixels.
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/oglPort.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgColor3.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/foundation/ztTestFiles.h"
#include "tests/scenegraph/objTestSupport.h"
#include "tests/support/offscreenGl.h"

#include <QImage>

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <vector>

#include <sys/stat.h>

namespace {

using V3 = CztVect3<double>;

constexpr int kSize = 256;
const QColor kTexture(200, 40, 20);
const QColor kBackground(0, 0, 255);

// A port that uploads 8-bit BGR images as they are and binds them with the asked mode.
class UploadPort : public CoglPort {
public:
    void MakeCurrent() override {}
    void SetColor(const CsgColor3& colour) override { glColor3ub(colour.red, colour.green, colour.blue); }
    bool IsTexture(std::uint32_t name) override { return name != 0 && glIsTexture(name) == GL_TRUE; }
    std::uint32_t CreateTextureFromImage(CztImage* image, std::uint32_t /*old*/, std::uint8_t /*flag*/,
                                         std::int32_t /*limit*/) override {
        const auto* rgb = dynamic_cast<const CztImageT<CztColor>*>(image);
        if (rgb == nullptr) {
            return 0;
        }
        std::vector<CztColor> pixels;
        for (int y = 0; y < rgb->GetHeight(); ++y) {
            pixels.insert(pixels.end(), rgb->GetRow(y), rgb->GetRow(y) + rgb->GetWidth());
        }
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, rgb->GetWidth(), rgb->GetHeight(), 0, GL_BGR,
                     GL_UNSIGNED_BYTE, pixels.data());
        ++made;
        return name;
    }
    bool BindTexture(std::uint32_t name, std::int32_t, std::int32_t mode, std::int32_t wrap,
                     std::int32_t filter) override {
        glBindTexture(GL_TEXTURE_2D, name);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        return true;
    }
    bool ReleaseTexture(std::uint32_t name) override {
        glDeleteTextures(1, &name);
        return true;
    }
    void RegisterTexture(std::uint32_t, CztImage*, std::int32_t, std::uint8_t) override {}
    void ComputeTextureSize(std::int32_t w, std::int32_t h, std::int32_t, std::int32_t* tw,
                            std::int32_t* th) override {
        *tw = w;
        *th = h;
    }
    QOpenGLContext* GetContext() override { return nullptr; }

    int made = 0;
};

// The cube of objtest seen from (0.5, -3, 4), looking down at 45 degrees towards its centre: the top
// (group "photo", textured) and the side y = 0 (group "paint", no texture) both face the camera.
struct Scene {
    Scene() {
        camera.SetFrustum(-0.5, 0.5, -0.5, 0.5, 1, 100);
        camera.GetTransform().SetTranslation({0.5, -3, 4});
        camera.GetTransform().SetRotation({std::numbers::pi / 4, 0, 0});
        context.SetCamera(&camera);
        context.SetViewport(kSize, kSize);
        context.SetPort(&port);
        context.SetDraftMeshDisplay(false);
        context.SetSmoothLines(false);
    }
    void Draw(CsgCompactMesh& mesh) {
        glClearColor(kBackground.redF(), kBackground.greenF(), kBackground.blueF(), 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.LoadGLMatrices();
        mesh.DrawSelf(context, nullptr);
        glFinish();
    }
    QColor At(OffscreenGl& gl, const V3& p) const {
        const CztVect2<double> pixel = context.ProjectToPixel(p);
        return gl.PixelAt(static_cast<int>(std::floor(pixel.x)), static_cast<int>(std::floor(pixel.y)));
    }
    // The brightest pixel of the 3 x 3 block around the point: lines are thin.
    int BrightestAround(OffscreenGl& gl, const V3& p) const {
        const CztVect2<double> pixel = context.ProjectToPixel(p);
        int best = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const QColor c = gl.PixelAt(static_cast<int>(std::floor(pixel.x)) + dx,
                                            static_cast<int>(std::floor(pixel.y)) + dy);
                best = std::max(best, std::min({c.red(), c.green(), c.blue()}));
            }
        }
        return best;
    }

    UploadPort port;
    CsgCamera camera;
    CsgDrawContext context;
};

bool Near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string Text(const QColor& c) {
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}

// Points inside one triangle each, away from every edge.
const V3 kOnTop{0.3, 0.7, 1.0};       // "photo" triangle 1 (5, 7, 8)
const V3 kOnSide{0.7, 0.0, 0.3};      // "paint" triangle 2 (1, 2, 6)
const V3 kTopDiagonal{0.5, 0.5, 1.0}; // on the edge 5-7 of the top

void WriteCube(const ZtTestFolder& dir) {
    ASSERT_TRUE(ZtTestWrite(dir / u"cube.obj", objtest::CubeObj()));
    ASSERT_TRUE(ZtTestWrite(dir / u"cube.mtl", objtest::CubeMtl()));
    QImage texture(4, 4, QImage::Format_RGB888);
    texture.fill(kTexture);
    ASSERT_TRUE(texture.save(QString::fromStdString(dir.Native(u"photo.png")), "PNG"));
}

TEST(CsgCompactMeshGl, DrawsTexturedAndGreyGroupsSelectionAndOverlays) {
    OffscreenGl gl(QSize(kSize, kSize));
    ASSERT_TRUE(gl.IsValid());
    ZtTestFolder dir;
    WriteCube(dir);
    Scene scene;
    CsgCompactMesh mesh;
    ASSERT_TRUE(mesh.Load(dir / u"cube.obj"));

    // Opacity 100 without draft: the texture as it is (no blending with the blue background), the
    // untextured group grey at half alpha over the background.
    scene.Draw(mesh);
    ASSERT_TRUE(gl.SavePicture(QStringLiteral("compact_mesh_cube.png")));
    EXPECT_EQ(scene.port.made, 1);
    EXPECT_TRUE(Near(scene.At(gl, kOnTop), kTexture)) << Text(scene.At(gl, kOnTop));
    EXPECT_TRUE(Near(scene.At(gl, kOnSide), QColor(64, 64, 191))) << Text(scene.At(gl, kOnSide));
    EXPECT_TRUE(Near(scene.At(gl, V3{0.5, 3, 0}), kBackground));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    // Half opacity and the draft display both blend the texture with the background.
    scene.context.SetMeshOpacity(50);
    scene.Draw(mesh);
    EXPECT_TRUE(Near(scene.At(gl, kOnTop), QColor(100, 20, 137))) << Text(scene.At(gl, kOnTop));
    scene.context.SetMeshOpacity(100);
    scene.context.SetDraftMeshDisplay(true);
    scene.Draw(mesh);
    EXPECT_TRUE(Near(scene.At(gl, kOnTop), QColor(100, 20, 137))) << Text(scene.At(gl, kOnTop));
    scene.context.SetDraftMeshDisplay(false);

    // Shading mode 3 draws the light wire over the faces.
    scene.Draw(mesh);
    EXPECT_LT(scene.BrightestAround(gl, kTopDiagonal), 100);
    scene.context.SetShadingMode(3, false);
    scene.Draw(mesh);
    ASSERT_TRUE(gl.SavePicture(QStringLiteral("compact_mesh_cube_wire.png")));
    EXPECT_GT(scene.BrightestAround(gl, kTopDiagonal), 200);
    EXPECT_TRUE(Near(scene.At(gl, kOnTop), kTexture));
    scene.context.SetShadingMode(2, false);

    // Selected triangles in the selection colour, the others as before.
    const CsgColor3 saved = CsgDrawContext::GetSelectionColor();
    CsgColor3 green;
    green.green = 255;
    CsgDrawContext::SetSelectionColor(green);
    mesh.GetModel().GetGroup("photo").selected = {1};
    mesh.GetModel().GetGroup("paint").selected = {2};
    scene.Draw(mesh);
    ASSERT_TRUE(gl.SavePicture(QStringLiteral("compact_mesh_cube_selected.png")));
    CsgDrawContext::SetSelectionColor(saved);
    EXPECT_TRUE(Near(scene.At(gl, kOnTop), QColor(0, 255, 0))) << Text(scene.At(gl, kOnTop));
    EXPECT_TRUE(Near(scene.At(gl, kOnSide), QColor(0, 255, 0))) << Text(scene.At(gl, kOnSide));
    EXPECT_TRUE(Near(scene.At(gl, V3{0.7, 0.3, 1.0}), kTexture)); // photo triangle 0

    // Hidden meshes draw nothing.
    scene.context.SetShowMeshes(false);
    scene.Draw(mesh);
    EXPECT_TRUE(Near(scene.At(gl, kOnTop), kBackground));
}

TEST(CsgCompactMeshGl, DrawsNothingUntilTheWorkerHasLoaded) {
    OffscreenGl gl(QSize(kSize, kSize));
    ASSERT_TRUE(gl.IsValid());
    ZtTestFolder dir;
    WriteCube(dir);
    ASSERT_EQ(std::remove(dir.Native(u"cube.obj").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.Native(u"cube.obj").c_str(), 0600), 0);
    Scene scene;
    CsgCompactMesh mesh;
    ASSERT_TRUE(mesh.StartLoad(dir / u"cube.obj"));
    scene.Draw(mesh);
    EXPECT_TRUE(Near(scene.At(gl, kOnTop), kBackground));
    {
        std::ofstream feed(dir.Native(u"cube.obj"), std::ios::binary);
        feed << objtest::CubeObj();
    }
    mesh.WaitForLoad();
    scene.Draw(mesh);
    EXPECT_TRUE(Near(scene.At(gl, kOnTop), kTexture)) << Text(scene.At(gl, kOnTop));
}

} // namespace
