// Rulers under a camera looking down -z: what shows and picks with the world space shown or hidden,
// and the label box of a one-character label.
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/oglPort.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgPrimitives.h"
#include "scenegraph/sgRuler.h"
#include "tests/scenegraph/nodeTestSupport.h"
#include "tests/support/offscreenGl.h"

#include <QImage>
#include <QOpenGLContext>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdint>

namespace {

using V3 = CztVect3<double>;

// Viewport, image and pixel arithmetic all use this one size, so one pixel in the image is one
// pixel of the viewport.
constexpr int kSize = 256;

// Stands in for the application's OpenGL port: it owns no textures and supplies just the current
// context and a fixed font size of 12, which the expected label size depends on.
class FontPort : public CoglPort {
public:
    void MakeCurrent() override {}
    void SetColor(const CsgColor3&) override {}
    bool IsTexture(std::uint32_t) override { return false; }
    bool ReleaseTexture(std::uint32_t) override { return true; }
    void RegisterTexture(std::uint32_t, CztImage*, std::int32_t, std::uint8_t) override {}
    void ComputeTextureSize(std::int32_t, std::int32_t, std::int32_t, std::int32_t*, std::int32_t*) override {
    }
    QOpenGLContext* GetContext() override { return QOpenGLContext::currentContext(); }
    double GetFontSize() override { return 12.0; }
};

// The frustum spans -1 to 1 at distance 1 and the camera stands at z = 10, so the plane z = 0
// shows -10 to 10 in x and y across the 256 pixels.
struct RulerScene : ::testing::Test {
    RulerScene() {
        camera.SetFrustum(-1, 1, -1, 1, 1, 100);
        camera.GetTransform().SetTranslation({0, 0, 10});
        context.SetCamera(&camera);
        context.SetViewport(kSize, kSize);
        context.SetPickTolerance(4);
        context.SetPort(&port);
        // Lists of another test's context mean nothing in this one.
        CsgDeletePrimitiveLists();
    }
    // This body runs before the members are destroyed, so the lists are deleted while their GL
    // context still exists.
    ~RulerScene() override {
        CsgDeletePrimitiveLists();
        context.SetPort(nullptr);
    }

    // Maps a point of the plane z = 0 to a viewport pixel with y counted upwards. At 256 / 20 =
    // 12.8 pixels a unit, (5, -5) becomes (128 + 64, 128 - 64) = (192, 64).
    static CztVect2<std::int32_t> Pixel(double x, double y) {
        const double scale = kSize / 20.0;
        return {static_cast<std::int32_t>(std::floor(kSize / 2 + x * scale)),
                static_cast<std::int32_t>(std::floor(kSize / 2 + y * scale))};
    }
    // Pixels not black after drawing through the camera.
    int Lit(const std::function<void()>& draw) {
        glViewport(0, 0, kSize, kSize);
        // Without depth testing the count depends only on what was drawn, not on the order in
        // depth.
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.LoadGLMatrices();
        draw();
        glFinish();
        const QImage image = gl.Image();
        int lit = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // The mask drops the alpha byte, which would make even the black background count.
                lit += (image.pixel(x, y) & 0xFFFFFF) != 0 ? 1 : 0;
            }
        }
        return lit;
    }

    // Declared first, so the GL context exists before the other members are built and outlives
    // them.
    OffscreenGl gl{QSize(kSize, kSize)};
    FontPort port;
    CsgCamera camera;
    nodetest::PlanDrawContext context;
    CsgLocatorMaterial material;
};

TEST_F(RulerScene, AHiddenWorldSpaceHidesRulers) {
    ASSERT_TRUE(gl.IsValid());
    CsgDistanceRuler distance({-5, -5, 0}, {5, -5, 0});
    CsgAngleRuler angle({-5, 5, 0}, {5, 5, 0}, {-5, 8, 0});
    struct Case {
        CsgRuler* ruler;
        CztVect2<std::int32_t> vertex;
        int index;
    };
    // Each ruler is picked at the last point given to its constructor, which is vertex 1 of the
    // distance ruler and vertex 3 of the angle ruler.
    for (const Case& c : {Case{&distance, Pixel(5, -5), 1}, Case{&angle, Pixel(-5, 8), 3}}) {
        SCOPED_TRACE(c.ruler->GetRulerKind());
        for (const bool shown : {false, true}) {
            context.SetShowWorldSpace(shown);
            EXPECT_EQ(Lit([&] { c.ruler->Draw(context, &material); }) > 0, shown);
            V3 hit;
            // Starts at an index no vertex has, so a pick that reports success without setting it
            // fails the check below.
            int index = -1;
            unsigned kind = 6;
            EXPECT_EQ(c.ruler->PickAtPoint(c.vertex, context, hit, &kind, &index), shown);
            EXPECT_EQ(c.ruler->PickInRect(CztRect(0, 0, kSize, kSize), context, nullptr, nullptr), shown);
            if (shown) {
                EXPECT_EQ(index, c.index);
                EXPECT_TRUE(
                    nodetest::Near(hit, c.ruler->LocalToWorldPoint(c.ruler->GetVertex(c.index)->m_position)));
            }
        }
    }
    context.SetShowWorldSpace(true);
    EXPECT_TRUE(gl.SavePicture(QStringLiteral("rulers.png")));
}

TEST_F(RulerScene, AOneCharacterLabelDrawsAFiniteBox) {
    ASSERT_TRUE(gl.IsValid());
    // Sizes through the camera's own projection.
    CsgDrawContext view(&camera);
    view.SetViewport(kSize, kSize);
    view.SetPort(&port);
    const V3 anchor{0, 0, 0};
    auto box = [&](const char* text) {
        return Lit([&] {
            // The box is compiled at the first call and drawn from the second.
            CsgDistanceRuler::DrawLabelBox(view, anchor, anchor, text);
            CsgDistanceRuler::DrawLabelBox(view, anchor, anchor, text);
        });
    };
    const int one = box("5");
    const int three = box("5.0");
    // Twelve pixels wide: about 11 x 16 pixels; three characters two spans wide, half as high.
    EXPECT_GT(one, 100);
    // The bounds leave room around the estimate of 11 x 16 = 176 pixels. They catch both a box
    // that vanished and one that fills the view.
    EXPECT_LT(one, 400);
    EXPECT_GT(three, one);
    EXPECT_TRUE(gl.SavePicture(QStringLiteral("ruler_label_box.png")));
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    // One character leaves no span between characters, and a division by that zero would appear
    // here as infinity or NaN if it reached the matrix.
    for (const GLdouble v : m) {
        EXPECT_TRUE(std::isfinite(v));
    }
}

} // namespace
