// The locator pass drawn from the locator cloud's vertex buffer against the same pass sent point by
// point: the same pixels and the same colour left current, frame after frame while the locators
// move, change colour, group and list, and while the user navigates a cloud large enough to thin.
#include "database/elements/ztLocator.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "tests/render/dvSceneTestSupport.h"
#include "tests/support/glTestPort.h"

#include <QImage>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

using dvscenetest::SceneFixture;
using dvscenetest::Vect;

// Draws one locator material in two ways and compares the results pixel by pixel across a chain of
// scene edits. A fixture fills the scene with coloured locators and draws a frame from the same
// cleared state with buffers off or on, and two helpers count differing and lit pixels. The test
// applies an edit, draws both ways, then reads the cloud's rebuild and rewrite counters to see how
// the buffered frame got its data. Edits carry over from one step to the next, so their order
// matters.
constexpr int kSize = 256;
// Above the sparse limit, so that navigation thins the cloud.
constexpr int kPoints = CdvScene::kSparseLocatorLimit + 2000;

struct CloudPass : SceneFixture {
    CloudPass() {
        // The frustum is 1 unit either side at distance 1, so from z = 10 the plane z = 0 shows 10
        // units either side, 12.8 pixels a unit. Locators placed within 9 units of the centre
        // therefore all fall inside the picture.
        view.SetFrustum(-1, 1, -1, 1, 1, 100);
        view.GetTransform().SetTranslation({0, 0, 10});
        context.SetCamera(&view);
        context.SetSecondCamera(nullptr);
        context.SetPort(&port);
        context.SetViewport(kSize, kSize);
        context.SetPointSize(2.0f);
        context.SetShowLocators(true);
        context.SetShowLinesAndRulers(true);
        context.SetShowAllLocators(true);
        prefs.SetLocatorColor(ZtPrefRgb(255, 255, 255));
        CsgDrawContext::SetSelectionColor(CsgColor3(0, 255, 0));
        scene->CreateMaterials();
        // Points crowded enough that many share a pixel, so that the order they are drawn in shows.
        std::mt19937 random(11);
        std::uniform_real_distribution<double> across(-9.0, 9.0);
        // No channel goes below 30, so a locator in its own colour stands out from the black
        // background.
        std::uniform_int_distribution<int> byte(30, 255);
        for (int i = 0; i < kPoints; ++i) {
            CsgLocator* node = AddLocatorNode({across(random), across(random), 0.01 * (i % 7)}, 1);
            node->SetColor(CsgColor3(static_cast<std::uint8_t>(byte(random)),
                                     static_cast<std::uint8_t>(byte(random)),
                                     static_cast<std::uint8_t>(byte(random))));
            nodes.push_back(node);
            Material().AddEntity(node);
        }
    }
    // Runs before the members are destroyed, so the port still exists while the materials go.
    ~CloudPass() { scene->DeleteMaterials(); }
    CsgMaterial& Material() { return *scene->GetLocatorDisplayMaterial(); }
    struct Frame {
        QImage picture;
        std::array<GLfloat, 4> colour;
    };
    Frame Draw(bool buffers) {
        port.MakeCurrent();
        glViewport(0, 0, kSize, kSize);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Gives both frames the same known current colour. Otherwise the second would start with
        // what the first left, and a pass that sets no colour could still match.
        glColor3ub(1, 2, 3);
        view.LoadGLMatrices();
        scene->SetLocatorBuffers(buffers);
        scene->DrawLocators(context, &Material());
        Frame frame{port.Gl().Image(), {}};
        glGetFloatv(GL_CURRENT_COLOR, frame.colour.data());
        return frame;
    }

    GlTestPort port{QSize(kSize, kSize)};
    CsgCamera view;
    std::vector<CsgLocator*> nodes;
};

// Alpha is masked off, so 0xff102030 and 0x80102030 count as equal. The second image must be at
// least as large as the first.
int Differing(const QImage& a, const QImage& b) {
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            differing += (a.pixel(x, y) & 0xffffffu) != (b.pixel(x, y) & 0xffffffu) ? 1 : 0;
        }
    }
    return differing;
}

// Guards the comparison against two black pictures, which would match without showing anything.
int Lit(const QImage& a) {
    int lit = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            lit += (a.pixel(x, y) & 0xffffffu) != 0 ? 1 : 0;
        }
    }
    return lit;
}

TEST(DvLocatorCloud, BufferedFramesMatchPointByPointFrames) {
    CloudPass s;
    ASSERT_TRUE(s.port.IsReady());
    // Owns the node taken out in the removal step. It stays alive for the later frames and, being
    // declared after the fixture, is freed before it.
    std::unique_ptr<CztEntity> removed;
    // What the buffered frame may do to the counters: kKept moves neither, kRewritten moves only
    // the rewrites, kWalked moves only the rebuilds.
    enum class Cloud { kKept, kRewritten, kWalked };
    struct Step {
        const char* what;
        std::function<void()> change;
        Cloud cloud;
    };
    const std::vector<Step> steps = {
        {"first frame", [] {}, Cloud::kWalked},
        {"nothing changed", [] {}, Cloud::kKept},
        {"a locator moved",
         [&] {
             s.nodes[10]->GetTransform().SetTranslation({0.5, 0.5, 0.5});
         },
         Cloud::kRewritten},
        {"two locators far apart recoloured",
         [&] {
             // Indices 3 and kPoints - 4 lie near opposite ends of the cloud, so one frame has to
             // pick up changes at both.
             s.nodes[3]->SetColor(CsgColor3(255, 0, 255));
             s.nodes[kPoints - 4]->SetColor(CsgColor3(0, 255, 255));
         },
         Cloud::kRewritten},
        {"a locator selected", [&] { s.Db().Select(s.nodes[20]->m_nId); }, Cloud::kWalked},
        {"a point no longer reconstructed", [&] { s.nodes[30]->GetPointRecord()->m_nKind = 0; },
         Cloud::kWalked},
        {"a point without its position", [&] { s.nodes[40]->GetPointRecord()->m_bHasPosition = false; },
         Cloud::kWalked},
        {"a locator pointed at another record", [&] { s.nodes[50]->SetPointId(s.nodes[51]->GetPointId()); },
         Cloud::kWalked},
        {"a locator removed from the database",
         [&] { removed.reset(s.Db().RemoveEntity(s.nodes[60]->m_nId, false)); }, Cloud::kWalked},
        {"the list made again in another order",
         [&] {
             // The pointers are copied out first because clearing empties the list they come from.
             std::vector<CztEntity*> listed;
             for (const CsgMaterial::ListedEntity& entry : s.Material().GetEntities()) {
                 listed.push_back(entry.entity);
             }
             s.Material().ClearEntities();
             std::reverse(listed.begin(), listed.end());
             for (CztEntity* entity : listed) {
                 s.Material().AddEntity(entity);
             }
         },
         Cloud::kWalked},
        {"navigating thins the cloud", [&] { s.tools.tool = CdvSceneTools_Itf::Tool::kOrbit; }, Cloud::kKept},
        // Position 2 is not looked at while navigating: the move shows only once the user stops.
        {"a locator out of the thinned ones moved",
         [&] {
             // After the reversal above, node i stands at kPoints - 1 - i, so node kPoints - 3 is
             // at position 2.
             s.nodes[kPoints - 3]->GetTransform().SetTranslation({-0.5, -0.5, 0.0});
         },
         Cloud::kKept},
        {"navigation ends", [&] { s.tools.tool = CdvSceneTools_Itf::Tool::kOther; }, Cloud::kRewritten},
        {"reconstructed locators hidden", [&] { s.context.SetShowAllLocators(false); }, Cloud::kWalked},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const CloudPass::Frame sent = s.Draw(false);
        // Read after the point-by-point frame and before the buffered one, so that any change in
        // the counters comes from the buffered draw alone.
        const std::size_t walks = s.scene->GetLocatorCloud().GetRebuilds();
        const std::size_t rewrites = s.scene->GetLocatorCloud().GetRewrites();
        const CloudPass::Frame buffered = s.Draw(true);
        const int differing = Differing(sent.picture, buffered.picture);
        // The file names are the same for each step, so the pictures left are those of the last
        // step that differed.
        if (differing != 0) {
            sent.picture.save(OffscreenGl::OutputPath(QStringLiteral("locators-sent.png")));
            buffered.picture.save(OffscreenGl::OutputPath(QStringLiteral("locators-buffered.png")));
        }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(sent.colour, buffered.colour);
        // Skipped once the reconstructed locators are hidden, when few or no pixels may be lit.
        if (s.context.IsShowAllLocators()) {
            EXPECT_GT(Lit(buffered.picture), 1000);
        }
        EXPECT_EQ(s.scene->GetLocatorCloud().GetRebuilds() != walks, step.cloud == Cloud::kWalked);
        EXPECT_EQ(s.scene->GetLocatorCloud().GetRewrites() != rewrites, step.cloud == Cloud::kRewritten);
    }
}

} // namespace
