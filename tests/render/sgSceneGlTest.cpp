// The renderer's scene drawing into the offscreen frame buffer: the material passes and their
// brackets, stale list entries, the pass flags of the draw context, the photo view clipped by the
// stencil, and the cameras-only view of an uncalibrated shot. Pictures go to the test output folder.
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"
#include "tests/render/sceneTestSupport.h"
#include "tests/support/glTestPort.h"

#include <QColor>
#include <QOpenGLFramebufferObject>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using scenetest::NewSquare;
using scenetest::SceneProjectOf;
using V3 = CztVect3<double>;

constexpr int kSize = 256;

// Counts the frame's slots and lets a test name the mesh-pass material.
class TestScene : public CsgScene {
public:
    using CsgScene::CsgScene;
    CsgMaterial* GetMeshPassMaterial() override { return meshPass; }
    void DrawCameras(CsgDrawContext& context) override {
        ++cameraSlots;
        CsgScene::DrawCameras(context);
    }
    CsgMaterial* meshPass = nullptr;
    int cameraSlots = 0;
};

// A mesh that remembers the material and the pass flags of every DrawSelf.
class ProbeMesh : public CsgMesh {
public:
    void DrawSelf(CsgDrawContext& context, CsgMaterial* material) override {
        draws.emplace_back(material, context.IsInMeshPass(), context.IsSelectionPass());
        CsgMesh::DrawSelf(context, material);
    }
    std::vector<std::tuple<CsgMaterial*, bool, bool>> draws;
};

// Counts its brackets and applications; one class per tag.
struct Counts {
    int begins = 0;
    int applies = 0;
    int ends = 0;
};
template <int Tag>
class CountingMaterial : public CsgTexturableColorMaterial {
public:
    explicit CountingMaterial(Counts& counts) : m_counts(counts) {}
    void Begin(CsgDrawContext& context) override {
        ++m_counts.begins;
        CsgTexturableColorMaterial::Begin(context);
    }
    void ApplyTo(CsgDrawContext& context) override {
        ++m_counts.applies;
        CsgTexturableColorMaterial::ApplyTo(context);
    }
    void End(CsgDrawContext& context) override {
        ++m_counts.ends;
        CsgTexturableColorMaterial::End(context);
    }

private:
    Counts& m_counts;
};

// A free camera at (0, 0, 5) looking down -z: the plane z = 0 shows 25.6 pixels a unit.
struct SceneView {
    SceneView() {
        view.SetFrustum(-1, 1, -1, 1, 1, 100);
        view.GetTransform().SetTranslation({0, 0, 5});
        context.SetCamera(&view);
        context.SetPort(&port);
        context.SetViewport(kSize, kSize);
        p.AddDisplayMaterials();
    }
    void Frame() {
        port.MakeCurrent();
        // The views switch the eye's light on once; the scene only places it.
        glEnable(GL_LIGHT0);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        p.scene.DrawScene(context);
    }
    // The pixel of a point of the plane z = 0.
    QColor At(double x, double y) {
        return port.Gl().PixelAt(static_cast<int>(kSize / 2 + x * 25.6),
                                 static_cast<int>(kSize / 2 + y * 25.6));
    }

    GlTestPort port{QSize(kSize, kSize)};
    CsgDrawContext context;
    CsgCamera view;
    SceneProjectOf<TestScene> p;
};

bool Dominant(const QColor& c, int channel) {
    const int v[3] = {c.red(), c.green(), c.blue()};
    return v[channel] > 100 && v[(channel + 1) % 3] < v[channel] / 2 && v[(channel + 2) % 3] < v[channel] / 2;
}

std::string Rgb(const QColor& c) {
    return std::to_string(c.red()) + " " + std::to_string(c.green()) + " " + std::to_string(c.blue());
}

TEST(SceneDraw, EachMaterialShowsItsColourOnItsEntities) {
    SceneView v;
    ASSERT_TRUE(v.port.IsReady());
    const CsgColor3 savedDefault = CsgDrawContext::GetDefaultObjectColor();
    CsgDrawContext::SetDefaultObjectColor(CsgColor3(0, 0, 255));
    CsgTexturableColorMaterial* red = v.p.AddColour(0xFF0000);
    // Face 0 (lower right) in the red group, face 1 (upper left) without a group: the default.
    CsgMesh* mesh = v.p.Add(NewSquare(0.0, 2.0));
    v.p.Group(*mesh, red, {0});
    auto* locator = v.p.Add(new CsgLocator(&v.p.Db()));
    locator->GetTransform().SetTranslation({3.5, 3.5, 0});
    locator->SetColor(CsgColor3(0, 255, 0));
    v.context.SetPointSize(9.0f);
    v.context.SetTransparencyEnabled(false);

    v.Frame();
    v.port.Gl().SavePicture(QStringLiteral("scene-materials.png"));
    EXPECT_TRUE(Dominant(v.At(1, -1), 0)) << Rgb(v.At(1, -1));
    EXPECT_TRUE(Dominant(v.At(-1, 1), 2)) << Rgb(v.At(-1, 1));
    EXPECT_TRUE(Dominant(v.At(3.5, 3.5), 1)) << Rgb(v.At(3.5, 3.5));
    EXPECT_EQ(v.At(-3.5, -3.5), QColor(0, 0, 0));

    // Locators hidden: the locator material is skipped and its point goes.
    v.context.SetShowLocators(false);
    v.Frame();
    EXPECT_EQ(v.At(3.5, 3.5), QColor(0, 0, 0)) << Rgb(v.At(3.5, 3.5));
    CsgDrawContext::SetDefaultObjectColor(savedDefault);
}

TEST(SceneDraw, NeighboursOfOneClassShareOneBracket) {
    SceneView v;
    ASSERT_TRUE(v.port.IsReady());
    Counts pair;
    Counts single;
    // Materials the database owns, in this map order after the display materials.
    v.p.Db().AddMaterial(new CountingMaterial<0>(pair), false);
    v.p.Db().AddMaterial(new CountingMaterial<0>(pair), false);
    v.p.Db().AddMaterial(new CountingMaterial<1>(single), false);
    v.Frame();
    EXPECT_EQ(pair.begins, 1);
    EXPECT_EQ(pair.applies, 2);
    // The second of the pair is the one ended, when the next class begins.
    EXPECT_EQ(pair.ends, 1);
    EXPECT_EQ(single.begins, 1);
    EXPECT_EQ(single.applies, 1);
    EXPECT_EQ(single.ends, 1);
}

TEST(SceneDraw, AnEntityGoneFromTheDatabaseLeavesItsListNextFrame) {
    SceneView v;
    ASSERT_TRUE(v.port.IsReady());
    CsgMesh* kept = v.p.Add(NewSquare());
    CsgMesh* gone = v.p.Add(NewSquare(0.0, 3.0));
    v.Frame();
    ASSERT_EQ(v.p.defaults.GetEntities().GetCount(), 2);
    // Removed without a notification: the list still names it, and its memory is freed.
    delete v.p.Db().RemoveEntity(gone->m_nId, false);
    v.Frame();
    EXPECT_EQ(scenetest::Listed(v.p.defaults), std::vector<CztEntity*>{kept});
    EXPECT_EQ(v.At(2.5, 2.5), QColor(0, 0, 0));
}

TEST(SceneDraw, PassFlagsAreSetAroundTheMeshPassOnly) {
    SceneView v;
    ASSERT_TRUE(v.port.IsReady());
    v.p.scene.meshPass = &v.p.selection;
    auto* probe = v.p.Add(new ProbeMesh);
    CztmlMesh element;
    meshnodetest::Fill(element, {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}}, {{{1, 2, 3}}});
    probe->BuildFromLists(&element);
    const std::tuple<CsgMaterial*, bool, bool> inMeshPass{&v.p.selection, true, true};
    const std::tuple<CsgMaterial*, bool, bool> inMaterialPass{&v.p.defaults, false, false};

    // Blending on: the mesh pass also runs before the cameras.
    v.context.SetTransparencyEnabled(true);
    v.Frame();
    EXPECT_EQ(probe->draws, (std::vector{inMeshPass, inMaterialPass, inMeshPass}));
    EXPECT_FALSE(v.context.IsInMeshPass());
    EXPECT_FALSE(v.context.IsSelectionPass());

    probe->draws.clear();
    v.context.SetTransparencyEnabled(false);
    v.Frame();
    EXPECT_EQ(probe->draws, (std::vector{inMaterialPass, inMeshPass}));

    // Without a mesh-pass material the selection material draws in the material pass instead.
    probe->draws.clear();
    v.p.scene.meshPass = nullptr;
    v.Frame();
    ASSERT_EQ(probe->draws.size(), 2u);
    EXPECT_EQ(std::get<0>(probe->draws[1]), &v.p.selection);
    EXPECT_FALSE(std::get<1>(probe->draws[1]));
}

TEST(SceneDraw, AMeshWithChangedMaterialsFlagsThemForRefresh) {
    SceneView v;
    ASSERT_TRUE(v.port.IsReady());
    CsgTexturableColorMaterial* red = v.p.AddColour(0xFF0000);
    CsgMesh* mesh = v.p.Add(NewSquare());
    v.p.Group(*mesh, red, {0, 1});
    v.Frame();
    const std::uint64_t settled = red->GetRefreshStamp();
    v.Frame();
    EXPECT_EQ(red->GetRefreshStamp(), settled);
    mesh->MarkGeometryChanged();
    v.Frame();
    EXPECT_NE(red->GetRefreshStamp(), settled);
    EXPECT_FALSE(mesh->TakeMaterialsChanged());
}

// The view looks through a shot camera at the origin down -z. Its image rectangle spans x in
// [-2.5, 2.5] and y in [-1.25, 1.25] at z = -5, where the view is 10 units wide: pixels 64 to 192
// across and 96 to 160 up. A square far larger than the view fills it at z = -10.
struct PhotoView : SceneView {
    PhotoView() {
        view.GetTransform().SetTranslation({0, 0, 0});
        view.SetImagePlaneDistance(5.0);
        const double window[4] = {-2.5, 2.5, -1.25, 1.25};
        view.SetImage(CztString("photo.png"), window, 64, 32, 7, context);
        view.SetCalibrated(true);
        // The photo view draws every face in its own flat colour.
        CsgMesh* mesh = p.Add(NewSquare(-10.0, 100.0));
        for (CztFace* face : mesh->GetFaces()) {
            face->m_nColour = 0xFFFFFFFF;
        }
        context.SetShadingMode(CsgScene::kPhotoShading, false);
    }
    ~PhotoView() { view.ReleaseImageTexture(context); }
    // The frame clears the colour itself: the grey must go everywhere.
    void PhotoFrame() {
        glClearColor(0.3f, 0.3f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        p.scene.DrawScene(context);
    }
    QColor Pixel(int x, int y) { return Opaque(port.Gl().PixelAt(x, y)); }
    static QColor Opaque(QColor c) {
        c.setAlpha(255);
        return c;
    }
};

TEST(SceneDraw, PhotoViewShowsMeshesOnlyInsideTheImageRectangle) {
    PhotoView v;
    ASSERT_TRUE(v.port.IsReady());
    const QColor white(255, 255, 255);
    const QColor cleared(0, 0, 0);
    v.PhotoFrame();
    // The frame clears to alpha 0: saved opaque, so that the viewer shows black there.
    v.port.Gl()
        .Image()
        .convertToFormat(QImage::Format_RGB32)
        .save(OffscreenGl::OutputPath(QStringLiteral("scene-photo-view-stencil.png")));
    const struct {
        int x;
        int y;
        bool inside;
    } probes[] = {
        {128, 128, true},  {70, 100, true},  {186, 155, true},  {58, 128, false},
        {198, 128, false}, {128, 90, false}, {128, 166, false}, {5, 5, false},
    };
    for (const auto& probe : probes) {
        SCOPED_TRACE(testing::Message() << probe.x << ", " << probe.y);
        EXPECT_EQ(v.Pixel(probe.x, probe.y), probe.inside ? white : cleared)
            << Rgb(v.Pixel(probe.x, probe.y));
    }

    // The scene's switch off: unclipped.
    v.p.scene.SetUseStencil(false);
    v.PhotoFrame();
    EXPECT_EQ(v.Pixel(5, 5), white);
}

TEST(SceneDraw, PhotoViewWithoutStencilBitsIsUnclipped) {
    PhotoView v;
    ASSERT_TRUE(v.port.IsReady());
    // A frame buffer with depth only.
    QOpenGLFramebufferObject depthOnly(kSize, kSize, QOpenGLFramebufferObject::Depth);
    ASSERT_TRUE(depthOnly.bind());
    GLint stencilBits = -1;
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    ASSERT_EQ(stencilBits, 0);
    glViewport(0, 0, kSize, kSize);
    v.PhotoFrame();
    const QImage picture = depthOnly.toImage();
    picture.convertToFormat(QImage::Format_RGB32)
        .save(OffscreenGl::OutputPath(QStringLiteral("scene-photo-view-no-stencil.png")));
    depthOnly.release();
    // Top rows first in the picture.
    EXPECT_EQ(PhotoView::Opaque(picture.pixel(5, kSize - 1 - 5)), QColor(255, 255, 255));
    EXPECT_EQ(PhotoView::Opaque(picture.pixel(128, 128)), QColor(255, 255, 255));
}

TEST(SceneDraw, AnUncalibratedShotViewDrawsOnlyCameras) {
    SceneView v;
    ASSERT_TRUE(v.port.IsReady());
    v.p.Add(NewSquare(0.0, 10.0));
    v.Frame();
    EXPECT_NE(v.At(0, 0), QColor(0, 0, 0));
    EXPECT_EQ(v.p.scene.cameraSlots, 1);

    const double window[4] = {-2.5, 2.5, -1.25, 1.25};
    v.view.SetImage(CztString("photo.png"), window, 64, 32, 7, v.context);
    v.view.SetCalibrated(false);
    v.Frame();
    EXPECT_EQ(v.At(0, 0), QColor(0, 0, 0));
    EXPECT_EQ(v.p.scene.cameraSlots, 2);
    v.view.ReleaseImageTexture(v.context);
}

} // namespace
