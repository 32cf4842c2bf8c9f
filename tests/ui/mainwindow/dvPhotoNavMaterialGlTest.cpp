// The photo navigator's material in a compatibility-profile context: the GL state it sets for the
// glyphs, its colour per node, and everything given back at its end, the view's culling flag included.
#include "scenegraph/sgDrawContext.h"
#include "tests/support/offscreenGl.h"
#include "ui/mainwindow/tools/dvPhotoNavMaterial.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>

namespace {

struct GlState {
    bool lighting, light1, colourMaterial, depthTest, texture;
    GLint shadeModel;
    std::array<GLfloat, 4> colour;

    static GlState Read() {
        GlState s{};
        s.lighting = glIsEnabled(GL_LIGHTING);
        s.light1 = glIsEnabled(GL_LIGHT1);
        s.colourMaterial = glIsEnabled(GL_COLOR_MATERIAL);
        s.depthTest = glIsEnabled(GL_DEPTH_TEST);
        s.texture = glIsEnabled(GL_TEXTURE_2D);
        glGetIntegerv(GL_SHADE_MODEL, &s.shadeModel);
        glGetFloatv(GL_CURRENT_COLOR, s.colour.data());
        return s;
    }
    friend bool operator==(const GlState&, const GlState&) = default;
};

TEST(PhotoNavMaterialGl, BeginLightsTheGlyphsAndEndGivesEverythingBack) {
    OffscreenGl gl(QSize(64, 64));
    ASSERT_TRUE(gl.IsValid());
    CdvPhotoNavMaterial material;
    EXPECT_EQ(material.GetColor(), CsgColor3(228, 200, 200));
    EXPECT_FALSE(material.TestFlag(0)) << "the database never deletes a display material";
    EXPECT_FALSE(material.TestFlag(1));

    for (const bool culling : {false, true}) {
        CsgDrawContext context;
        context.SetCullFaces(culling);
        // The opposite of what the material sets, so that every change shows.
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT1);
        glDisable(GL_COLOR_MATERIAL);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        glShadeModel(GL_FLAT);
        glColor3ub(10, 20, 30);
        const GlState before = GlState::Read();

        material.Begin(context);
        const GlState during = GlState::Read();
        EXPECT_TRUE(during.lighting && during.light1 && during.colourMaterial);
        EXPECT_FALSE(during.depthTest);
        EXPECT_FALSE(during.texture);
        EXPECT_EQ(during.shadeModel, GL_SMOOTH);
        // Each node: the context's depth test, and the material's colour.
        material.ApplyTo(context);
        const GlState node = GlState::Read();
        EXPECT_EQ(node.depthTest, context.GetShadingMode() != 0);
        EXPECT_NEAR(node.colour[0], 228.0f / 255.0f, 1e-3f);
        EXPECT_NEAR(node.colour[1], 200.0f / 255.0f, 1e-3f);
        EXPECT_NEAR(node.colour[2], 200.0f / 255.0f, 1e-3f);
        GLint twoSided = 0;
        glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSided);
        EXPECT_EQ(twoSided, GL_TRUE);
        EXPECT_TRUE(context.IsCullFaces()) << "back faces of the glyphs are culled";

        material.End(context);
        EXPECT_TRUE(GlState::Read() == before) << "culling was " << culling;
        EXPECT_EQ(context.IsCullFaces(), culling);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

} // namespace
