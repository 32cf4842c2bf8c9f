// The application scene's frame in the offscreen frame buffer: the sky dome built on the first frame
// and drawn from the second, the working-plane grid, and the logo of snapshot frames. Pictures go to
// the test output folder. The right-angle constraint overlay is probed too.
#include "database/elements/ztGeometricConstraint.h"
#include "preferences/ztPreferencesNotifiers.h"
#include "scenegraph/sgCameraEditor.h"
#include "tests/render/dvSceneTestSupport.h"
#include "tests/support/glTestPort.h"

#include <QColor>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <string>

namespace {

using dvscenetest::SceneFixture;
using dvscenetest::Vect;

constexpr int kSize = 256;

std::string Rgb(const QColor& c) {
    return std::to_string(c.red()) + " " + std::to_string(c.green()) + " " + std::to_string(c.blue());
}

bool Near(const QColor& c, int r, int g, int b, int tolerance = 12) {
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
           std::abs(c.blue() - b) <= tolerance;
}

struct GlScene : SceneFixture {
    GlScene() {
        view.SetFrustum(-1, 1, -1, 1, 1, 100);
        context.SetCamera(&view);
        context.SetSecondCamera(nullptr);
        context.SetPort(&port);
        context.SetViewport(kSize, kSize);
        prefs.Set3DBackgroundColorTop(ZtPrefRgb(250, 0, 0));
        prefs.Set3DBackgroundColor(ZtPrefRgb(0, 250, 0));
        prefs.Set3DBackgroundColorBottom(ZtPrefRgb(0, 0, 250));
        prefs.SetGridColor(ZtPrefRgb(255, 255, 255));
    }
    void Frame() {
        port.MakeCurrent();
        glViewport(0, 0, kSize, kSize);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene->Draw(context);
    }
    QColor Centre() { return port.Gl().PixelAt(kSize / 2, kSize / 2); }
    void LookAlong(const Vect& direction, const Vect& up) { CsgFreeCamEditor(&view).LookAt(direction, up); }

    GlTestPort port{QSize(kSize, kSize)};
    CsgCamera view;
};

TEST(DvSceneFrame, DomeFromTheSecondFrameWithItsThreeColours) {
    GlScene s;
    ASSERT_TRUE(s.port.IsReady());
    s.context.SetShowLabels(false);
    s.LookAlong({0, 0, 1}, {0, 1, 0});
    s.Frame();
    EXPECT_EQ(s.Centre(), QColor(0, 0, 0)) << "the first frame only builds the dome";
    EXPECT_TRUE(s.scene->HasBackgroundList());

    struct Case {
        const char* what;
        Vect direction;
        Vect up;
        int r, g, b;
    };
    const Case cases[] = {
        {"looking along +z: the top colour", {0, 0, 1}, {0, 1, 0}, 250, 0, 0},
        {"looking along -z: the bottom colour", {0, 0, -1}, {0, 1, 0}, 0, 0, 250},
        {"looking level: the horizon colour", {1, 0, 0}, {0, 0, 1}, 0, 250, 0},
    };
    for (const Case& c : cases) {
        s.LookAlong(c.direction, c.up);
        s.Frame();
        EXPECT_TRUE(Near(s.Centre(), c.r, c.g, c.b)) << c.what << ": " << Rgb(s.Centre());
    }
    s.port.Gl().SavePicture(QStringLiteral("dvscene-dome.png"));

    // New 3D preferences drop the dome for one frame.
    Czt3DPrefsChangeNotifier changed;
    CztNotify(changed);
    EXPECT_FALSE(s.scene->HasBackgroundList());
    s.Frame();
    EXPECT_EQ(s.Centre(), QColor(0, 0, 0));
    s.Frame();
    EXPECT_TRUE(Near(s.Centre(), 0, 250, 0)) << Rgb(s.Centre());
}

TEST(DvSceneFrame, GridOfAUnitSceneHasTwentyOneLinesEachWay) {
    GlScene s;
    ASSERT_TRUE(s.port.IsReady());
    // One locator: a unit box, so a half extent of 2 and a step of 0.2.
    s.AddLocatorNode({0, 0, 0});
    s.context.SetShowLocators(false);
    s.prefs.SetDrawAxis(false);
    s.view.GetTransform().SetTranslation({0, 0, 3});
    s.Frame();
    s.port.Gl().SavePicture(QStringLiteral("dvscene-grid.png"));
    EXPECT_DOUBLE_EQ(s.scene->GetWorkingPlane().m_dHalfExtent, 2.0);
    EXPECT_TRUE(s.scene->GetWorkingPlane().m_bGridCurrent);
    // At z = 0 the view shows 3 units each side of the centre; count the lit runs of a row and a
    // column that fall between the grid lines across.
    const double pixelsPerUnit = kSize / 2.0 / 3.0;
    const int between = static_cast<int>(kSize / 2 + 0.5 * pixelsPerUnit);
    auto runs = [&](bool row) {
        int count = 0;
        bool lit = false;
        for (int i = 0; i < kSize; ++i) {
            const QColor c = row ? s.port.Gl().PixelAt(i, between) : s.port.Gl().PixelAt(between, i);
            const bool now = c.red() > 60 && c.green() > 60 && c.blue() > 60;
            count += now && !lit ? 1 : 0;
            lit = now;
        }
        return count;
    };
    EXPECT_EQ(runs(true), 21);
    EXPECT_EQ(runs(false), 21);
}

TEST(DvSceneFrame, LogoOnlyInSnapshotFrames) {
    for (const bool snapshot : {false, true}) {
        GlScene s;
        ASSERT_TRUE(s.port.IsReady());
        s.context.SetShowLabels(false);
        s.context.SetSnapshotMode(snapshot);
        s.Frame();
        s.port.Gl().SavePicture(snapshot ? QStringLiteral("dvscene-logo.png")
                                         : QStringLiteral("dvscene-nologo.png"));
        // The white bar of the logo, whose 128 x 32 image sits 10 pixels from the bottom right.
        const QColor bar = s.port.Gl().PixelAt(kSize - 138 + 70, 10 + 16);
        if (snapshot) {
            EXPECT_TRUE(Near(bar, 255, 255, 255)) << Rgb(bar);
        } else {
            EXPECT_EQ(bar, QColor(0, 0, 0)) << Rgb(bar);
        }
    }
}

} // namespace

namespace {

TEST(DvSceneOverlays, RightAngleMarkOnlyWithItsThreeLocators) {
    for (const bool third : {true, false}) {
        GlScene s;
        ASSERT_TRUE(s.port.IsReady());
        s.modelling.mode = 2;
        s.prefs.SetConstraintColor(ZtPrefRgb(255, 255, 255));
        s.view.GetTransform().SetTranslation({0, 0, 10});
        auto* constraint = new CztPointConstraint(CztPointConstraint::kRightAngle);
        constraint->AddLocatorId(s.AddLocatorNode({-5, 0, 0})->m_nId);
        constraint->AddLocatorId(s.AddLocatorNode({5, 0, 0})->m_nId);
        constraint->AddLocatorId(third ? s.AddLocatorNode({5, 5, 0})->m_nId : 99999);
        s.Db().AddGeometricConstraint(constraint, false);
        s.port.MakeCurrent();
        glViewport(0, 0, kSize, kSize);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        s.view.LoadGLMatrices();
        s.scene->DrawConstraints(s.context);
        // 12.8 pixels a unit at z = 0: the strip along y = 0, the mark's side at x = 2.5 up to 1.25.
        auto litNear = [&](double x, double y) {
            for (int dx = -1; dx <= 1; ++dx) {
                for (int dy = -1; dy <= 1; ++dy) {
                    const QColor c = s.port.Gl().PixelAt(static_cast<int>(kSize / 2 + x * 12.8) + dx,
                                                         static_cast<int>(kSize / 2 + y * 12.8) + dy);
                    if (c.red() > 100) {
                        return true;
                    }
                }
            }
            return false;
        };
        EXPECT_TRUE(litNear(0, 0)) << "the strip, third locator " << third;
        EXPECT_EQ(litNear(2.5, 0.6), third) << "the mark, third locator " << third;
    }
}

} // namespace
