// The upload road of file textures in a compatibility-profile context: when the GL texture is made
// again, and the pixel-transfer scales the port sees while it uploads.
#include "scenegraph/sgTexture.h"

#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "scenegraph/oglPort.h"
#include "tests/scenegraph/nodeTestSupport.h"
#include "tests/support/offscreenGl.h"

#include <QOpenGLContext>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <set>
#include <vector>

namespace {

std::array<GLfloat, 3> Scales() {
    std::array<GLfloat, 3> s{};
    glGetFloatv(GL_RED_SCALE, &s[0]);
    glGetFloatv(GL_GREEN_SCALE, &s[1]);
    glGetFloatv(GL_BLUE_SCALE, &s[2]);
    return s;
}

// Counts the textures it makes and records the pixel-transfer scales in force while it makes them.
class RecordingPort : public CoglPort {
public:
    void MakeCurrent() override {}
    bool IsTexture(std::uint32_t name) override { return live.count(name) != 0; }
    bool ReleaseTexture(std::uint32_t name) override {
        ++releases;
        return live.erase(name) != 0;
    }
    std::uint32_t CreateTextureFromFile(const CztString& file, std::uint32_t, std::uint8_t,
                                        std::int32_t) override {
        files.push_back(file);
        return Make();
    }
    std::uint32_t CreateTextureFromImage(CztImage* image, std::uint32_t, std::uint8_t,
                                         std::int32_t) override {
        images.push_back(image);
        return Make();
    }
    bool BindTexture(std::uint32_t name, std::int32_t hint, std::int32_t mode, std::int32_t,
                     std::int32_t) override {
        bound.push_back(name);
        hints.push_back(hint);
        modes.push_back(mode);
        return true;
    }
    void RegisterTexture(std::uint32_t, CztImage*, std::int32_t, std::uint8_t) override {}
    void ComputeTextureSize(std::int32_t, std::int32_t, std::int32_t, std::int32_t*, std::int32_t*) override {
    }
    QOpenGLContext* GetContext() override { return QOpenGLContext::currentContext(); }

    int Made() const { return static_cast<int>(files.size() + images.size()); }

    std::set<std::uint32_t> live;
    std::vector<CztString> files;
    std::vector<CztImage*> images;
    std::vector<std::array<GLfloat, 3>> scales;
    std::vector<std::uint32_t> bound;
    std::vector<std::int32_t> hints;
    std::vector<std::int32_t> modes;
    int releases = 0;

private:
    std::uint32_t Make() {
        scales.push_back(Scales());
        live.insert(++m_nNext);
        return m_nNext;
    }
    std::uint32_t m_nNext = 100;
};

TEST(CsgFileTexture, MakesTheGlTextureOncePerExposureWithTheScalesOfTheExposure) {
    OffscreenGl gl;
    ASSERT_TRUE(gl.IsValid());
    RecordingPort port;
    nodetest::PlanDrawContext context;
    context.SetPort(&port);
    CsgDrawContext::SetTextureScale(0.5);

    auto* image = new CztImageT<CztColor>(300, 120);
    CsgFileTexture texture(image);
    texture.SetPath(CztString("/work/textures/Wall.png"));
    texture.Bind(context, GL_REPEAT, GL_LINEAR);
    texture.Bind(context, GL_REPEAT, GL_LINEAR);
    // Made once, from the file: the exposure did not change.
    ASSERT_EQ(port.Made(), 1);
    EXPECT_EQ(port.files.at(0), CztString("/work/textures/Wall.png"));
    EXPECT_EQ(port.scales.at(0), (std::array<GLfloat, 3>{1, 1, 1}));
    EXPECT_EQ(port.bound, (std::vector<std::uint32_t>{101, 101}));
    EXPECT_EQ(port.hints.at(0), 150);
    EXPECT_EQ(port.modes.at(0), GL_MODULATE);
    EXPECT_EQ(texture.GetPort(), &port);

    // A new exposure makes it again from the image in memory, scaled; the scales come back after.
    context.SetImageBrightness(1.5f);
    texture.Bind(context, GL_REPEAT, GL_LINEAR);
    texture.Bind(context, GL_REPEAT, GL_LINEAR);
    ASSERT_EQ(port.Made(), 2);
    EXPECT_EQ(port.images.at(0), image);
    EXPECT_EQ(port.scales.at(1), (std::array<GLfloat, 3>{1.5f, 1.5f, 1.5f}));
    EXPECT_EQ(port.releases, 1);
    EXPECT_EQ(port.live, (std::set<std::uint32_t>{102}));
    EXPECT_EQ(Scales(), (std::array<GLfloat, 3>{1, 1, 1}));

    // The material's exposure level adds to the view's.
    texture.SetExposureOffset(0.25f);
    texture.Bind(context, GL_REPEAT, GL_LINEAR);
    ASSERT_EQ(port.Made(), 3);
    EXPECT_EQ(port.scales.at(2), (std::array<GLfloat, 3>{1.75f, 1.75f, 1.75f}));
    texture.Bind(context, GL_REPEAT, GL_LINEAR);
    EXPECT_EQ(port.Made(), 3);

    // A texture the port lost is made again.
    port.live.clear();
    texture.Bind(context, GL_REPEAT, GL_LINEAR);
    EXPECT_EQ(port.Made(), 4);

    // Released once, then forgotten.
    texture.ReleaseGLTexture(context);
    EXPECT_EQ(port.releases, 3);
    EXPECT_EQ(texture.GetTextureName(), 0u);
    EXPECT_EQ(texture.GetPort(), nullptr);
    CsgDrawContext::SetTextureScale(1.0);
}

TEST(CsgFileTexture, ATextureMadeFromItsFileIsNotBoundWithoutAnImage) {
    OffscreenGl gl;
    ASSERT_TRUE(gl.IsValid());
    RecordingPort port;
    nodetest::PlanDrawContext context;
    context.SetPort(&port);
    {
        CsgFileTexture texture;
        texture.SetPath(CztString("/nowhere/Wall.png"));
        texture.Bind(context, GL_CLAMP, GL_NEAREST);
        EXPECT_EQ(port.Made(), 1);
        EXPECT_TRUE(port.bound.empty());
        // The port that made it releases it when the texture goes.
    }
    EXPECT_EQ(port.releases, 1);
    EXPECT_TRUE(port.live.empty());
}

} // namespace
