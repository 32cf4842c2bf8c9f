// The application scene's frame in the offscreen frame buffer: the sky dome built on the first frame
// and drawn from the second, the working-plane grid, and the logo of snapshot frames. Pictures go to
// the test output folder. The right-angle constraint overlay is probed too.
#include "database/core/ztProject.h"
#include "database/elements/ztGeometricConstraint.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "preferences/ztPreferencesNotifiers.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCameraEditor.h"
#include "tests/render/dvSceneTestSupport.h"
#include "tests/support/glTestPort.h"
#include "ztml/elements/ztmlMesh.h"

#include <QColor>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>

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
    EXPECT_DOUBLE_EQ(s.scene->GetWorkingPlane().gridSize, 2.0);
    EXPECT_TRUE(s.scene->GetWorkingPlane().computed);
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

// The photo view (shading 4) and the clean style of exported frames (render style 3) draw none of
// the constraints, the orientation triad, the world axes and the camera path that a plain frame lays
// over the scene.
TEST(DvSceneFrame, PhotoViewAndCleanStyleDrawNoOverlays) {
    const struct {
        const char* what;
        int shading;
        int style;
        bool overlays;
    } cases[] = {{"plain", 2, 2, true}, {"photo view", 4, 2, false}, {"clean style", 2, 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GlScene s;
        ASSERT_TRUE(s.port.IsReady());
        s.prefs.Set3DBackgroundColorTop(ZtPrefRgb(0, 0, 0));
        s.prefs.Set3DBackgroundColor(ZtPrefRgb(0, 0, 0));
        s.prefs.Set3DBackgroundColorBottom(ZtPrefRgb(0, 0, 0));
        s.prefs.SetDrawAxis(true);
        s.prefs.SetConstraintColor(ZtPrefRgb(255, 255, 255));
        s.modelling.mode = 2;
        s.context.SetShowLabels(false);
        s.context.SetShowLocators(false);
        s.context.SetShadingMode(c.shading, false);
        s.context.SetRenderStyle(c.style);
        s.view.GetTransform().SetTranslation({0, 0, 10});
        auto* constraint = new CztPointConstraint(CztPointConstraint::kRightAngle);
        for (const Vect& p : {Vect{-5, -3, 0}, Vect{5, -3, 0}, Vect{5, 2, 0}}) {
            constraint->AddLocatorId(s.AddLocatorNode(p)->m_nId);
        }
        s.Db().AddGeometricConstraint(constraint, false);
        // Two calibrated shot cameras, whose path runs along y = 4 in the camera colour.
        s.prefs.SetCameraColor(ZtPrefRgb(255, 255, 255));
        s.scene->CreateMaterials();
        for (const double x : {-4.0, 4.0}) {
            auto* camera = new CsgCamera;
            camera->GetTransform().SetTranslation({x, 4, 0});
            const double window[4] = {-0.05, 0.05, -0.05, 0.05};
            camera->SetImage(CztString(u"path.jpg"), window, 64, 64, s.AddShot({x, 4, 0})->m_nId, s.context);
            camera->SetCalibrated(true);
            s.Db().AddEntity(camera, false);
            s.scene->GetCameraDisplayMaterial()->AddEntity(camera);
        }
        s.Frame();
        s.Frame();
        s.port.Gl().SavePicture(QStringLiteral("dvscene-overlays-%1.png").arg(c.shading * 10 + c.style));

        // 12.8 pixels a unit at z = 0; the triad sits in the 64-pixel square at the bottom left.
        auto at = [&](double x, double y) {
            return s.port.Gl().PixelAt(static_cast<int>(kSize / 2 + x * 12.8),
                                       static_cast<int>(kSize / 2 + y * 12.8));
        };
        auto lit = [](const QColor& colour) {
            return std::max({colour.red(), colour.green(), colour.blue()}) > 100;
        };
        auto litNear = [&](int x, int y, auto&& test) {
            for (int dx = -1; dx <= 1; ++dx) {
                for (int dy = -1; dy <= 1; ++dy) {
                    if (test(s.port.Gl().PixelAt(x + dx, y + dy))) {
                        return true;
                    }
                }
            }
            return false;
        };
        const int centre = kSize / 2;
        EXPECT_EQ(litNear(centre - 32, static_cast<int>(centre - 3 * 12.8), lit), c.overlays)
            << "constraint strip";
        EXPECT_EQ(
            litNear(centre + 6, centre, [](const QColor& p) { return p.red() > 100 && p.green() < 80; }),
            c.overlays)
            << "world X axis: " << Rgb(at(0.5, 0));
        EXPECT_EQ(
            litNear(centre, centre + 6, [](const QColor& p) { return p.green() > 100 && p.red() < 80; }),
            c.overlays)
            << "world Y axis: " << Rgb(at(0, 0.5));
        EXPECT_EQ(litNear(32 + 8, 32, lit), c.overlays) << "triad X";
        EXPECT_EQ(litNear(32, 32 + 8, lit), c.overlays) << "triad Y";
        EXPECT_EQ(litNear(centre, static_cast<int>(centre + 4 * 12.8), lit), c.overlays) << "camera path";
        s.scene->DeleteMaterials();
    }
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

namespace {

// Records the texts drawn through it, with the GL colour current at the call.
class TextPort : public GlTestPort {
public:
    using GlTestPort::GlTestPort;
    struct Text {
        bool in3D;
        Vect at;
        std::u16string text;
        QColor colour;
    };
    void DrawText2D(double x, double y, const CztString& text) override { Record(false, {x, y, 0}, text); }
    void DrawText3D(double x, double y, double z, const CztString& text) override {
        Record(true, {x, y, z}, text);
    }
    std::vector<Text> texts;

private:
    void Record(bool in3D, const Vect& at, const CztString& text) {
        GLfloat c[4] = {0, 0, 0, 0};
        glGetFloatv(GL_CURRENT_COLOR, c);
        texts.push_back({in3D, at, text.Text(), QColor::fromRgbF(c[0], c[1], c[2], c[3])});
    }
};

// A point record without a position named "P", its node at the origin in the view's centre, listed
// in the locator material the pass draws from.
struct LocatorPass : SceneFixture {
    LocatorPass() {
        view.SetFrustum(-1, 1, -1, 1, 1, 100);
        view.GetTransform().SetTranslation({0, 0, 10});
        context.SetCamera(&view);
        context.SetSecondCamera(nullptr);
        context.SetPort(&port);
        context.SetViewport(kSize, kSize);
        context.SetPointSize(5.0f); // s = 5 * 1.2 + 3 = 9 pixels
        context.SetShowLocators(true);
        context.SetShowLinesAndRulers(true);
        context.SetShowLocatorNames(true);
        prefs.SetLocatorColor(ZtPrefRgb(255, 255, 255));
        CsgDrawContext::SetSelectionColor(CsgColor3(0, 255, 0));
        scene->CreateMaterials();
        node = new CsgLocator(&Db());
        node->SetPointId(AddPoint(nullptr));
        Db().GetLocator(node->GetPointId())->m_sName = CztString(u"P");
        Db().AddEntity(node, false);
        scene->GetLocatorDisplayMaterial()->AddEntity(node);
    }
    ~LocatorPass() { scene->DeleteMaterials(); }
    void Draw() {
        port.MakeCurrent();
        glViewport(0, 0, kSize, kSize);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        view.LoadGLMatrices();
        port.texts.clear();
        scene->DrawLocators(context, scene->GetLocatorDisplayMaterial());
    }
    // Lit pixels (any channel above 100) at a radius from the centre, on the four axis directions.
    int LitAtRadius(int radius) {
        int lit = 0;
        for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const QColor c = port.Gl().PixelAt(kSize / 2 + dx * radius, kSize / 2 + dy * radius);
            lit += std::max({c.red(), c.green(), c.blue()}) > 100 ? 1 : 0;
        }
        return lit;
    }

    TextPort port{QSize(kSize, kSize)};
    CsgCamera view;
    CsgLocator* node = nullptr;
};

// A locator without a position shows as a ring (inner radius 0.8 of the outer) instead of a point,
// and its name beside it: as 3D text in the plain view, as 2D text with a shadow over a photo.
TEST(DvSceneOverlays, LocatorsWithoutPositionShowRingsAndNames) {
    struct Case {
        const char* what;
        bool selected;
        bool photo;
        int radius;    // pixels: trunc(1.5 s) for a free locator, 2 s for a selected one
        QColor colour; // of the last name drawn
        int texts;     // names drawn: one per depth pass for a free locator, one when selected
        bool in3D;
    };
    const Case cases[] = {
        {"free, plain view", false, false, 13, QColor(255, 255, 255, 180), 2, true},
        {"free, over a photo", false, true, 13, QColor(255, 255, 255, 180), 4, false},
        {"selected", true, false, 18, QColor(0, 255, 0), 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocatorPass s;
        ASSERT_TRUE(s.port.IsReady());
        s.context.SetShowViewImage(c.photo);
        s.node->SetSelected(c.selected);
        s.Draw();
        s.port.Gl().SavePicture("dvscene-ring-" +
                                QString::fromUtf8(c.what).replace(' ', '-').replace(',', "") + ".png");
        // The ring between 0.8 and 1 of its radius; nothing in its middle, nothing outside it.
        EXPECT_EQ(s.LitAtRadius(c.radius - 1), 4);
        EXPECT_EQ(s.LitAtRadius(c.radius * 6 / 10), 0);
        EXPECT_EQ(s.LitAtRadius(c.radius + 3), 0);
        ASSERT_EQ(static_cast<int>(s.port.texts.size()), c.texts);
        for (const TextPort::Text& text : s.port.texts) {
            EXPECT_EQ(text.text, u"P");
            EXPECT_EQ(text.in3D, c.in3D);
        }
        const TextPort::Text& last = s.port.texts.back();
        EXPECT_TRUE(Near(last.colour, c.colour.red(), c.colour.green(), c.colour.blue(), 2))
            << Rgb(last.colour);
        EXPECT_NEAR(last.colour.alpha(), c.colour.alpha(), 2);
        if (c.in3D) {
            EXPECT_EQ(last.at, Vect(0, 0, 0));
        } else {
            // The shadow one pixel right and down of the name, both above right of the locator.
            const TextPort::Text& shadow = s.port.texts[s.port.texts.size() - 2];
            EXPECT_EQ(shadow.colour, QColor(0, 0, 0));
            EXPECT_EQ(shadow.at, Vect(kSize / 2 + 6, kSize / 2 - 4, 0));
            EXPECT_EQ(last.at, Vect(kSize / 2 + 5, kSize / 2 - 5, 0));
        }
    }
}

} // namespace

namespace {

CztImageT<CztColor> PlainPhoto(const CztColor& colour) {
    CztImageT<CztColor> photo(64, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            photo.GetRow(y)[x] = colour;
        }
    }
    return photo;
}

// A fly-to cross-fades the photos of its two cameras by its progress: the source with 1 - t, the
// target with t, drawn over each other without depth test. Both photos fill the view's centre.
TEST(DvSceneOverlays, FlyToBlendsSourceAndTargetPhotosByItsProgress) {
    GlScene s;
    ASSERT_TRUE(s.port.IsReady());
    s.scene->CreateMaterials();
    s.scene->RefreshMaterialCache();
    s.view.GetTransform().SetTranslation({0, 0, 2});
    CztCamParam lens;
    lens.Reset();
    lens.type = CsgCamera::kDefaultLensCode;
    lens.width = 64;
    lens.height = 32;
    lens.focal = 64;
    lens.cx = 32;
    lens.cy = 16;
    CsgCamera source;
    CsgCamera target;
    // Blue, green, red bytes: a red source and a blue target.
    CztImageT<CztColor> red = PlainPhoto(CztColor{0, 0, 255});
    CztImageT<CztColor> blue = PlainPhoto(CztColor{255, 0, 0});
    const double window[4] = {-2, 2, -1, 1};
    s.port.MakeCurrent();
    for (auto& [camera, photo, id] : {std::tuple{&source, &red, 1}, std::tuple{&target, &blue, 2}}) {
        camera->SetLensParams(lens);
        camera->SetImagePlaneDistance(5.0);
        camera->SetImage(CztString(u"photo.png"), window, 64, 32, id, s.context);
        camera->SetCalibrated(true);
        camera->SetDefaultImageDepth(5.0);
        camera->DrawImagePlane(s.context, photo); // the texture the frames reuse
    }
    s.tools.flyTo = true;
    s.tools.source = &source;
    s.tools.target = &target;

    struct Case {
        double t;
        int r, b;
    };
    // Over black: red at 1 - t, then blue at t over that.
    for (const Case& c : {Case{0.25, 143, 64}, Case{0.75, 16, 191}}) {
        s.tools.progress = c.t;
        s.port.MakeCurrent();
        glViewport(0, 0, kSize, kSize);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        s.view.LoadGLMatrices();
        s.scene->DrawCamerasNormal(s.context);
        EXPECT_TRUE(Near(s.Centre(), c.r, 0, c.b, 3)) << "t = " << c.t << ": " << Rgb(s.Centre());
    }
    s.port.Gl().SavePicture(QStringLiteral("dvscene-flyto.png"));

    // Without camera images the fly-to draws nothing.
    s.context.SetShowCameraImages(false);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    s.scene->DrawCamerasNormal(s.context);
    EXPECT_EQ(s.Centre(), QColor(0, 0, 0));
    source.ReleaseImageTexture(s.context);
    target.ReleaseImageTexture(s.context);
    s.scene->DeleteMaterials();
}

} // namespace

namespace {

// A square of side 2 in the plane z = 0 about (x, 0, 0), facing +z, into the database.
void AddSquare(CztDatabase& db, double x) {
    CztmlMesh doc;
    for (const Vect& p : {Vect{x - 1, -1, 0}, Vect{x + 1, -1, 0}, Vect{x + 1, 1, 0}, Vect{x - 1, 1, 0}}) {
        CztmlVertex* v = doc.AddVertex();
        v->SetX(p.x);
        v->SetY(p.y);
        v->SetZ(p.z);
    }
    CztmlFace* face = doc.AddFace();
    for (int k = 1; k <= 4; ++k) {
        face->AddVertex(k);
    }
    auto* mesh = new CsgMesh;
    ASSERT_TRUE(mesh->BuildFromLists(&doc));
    ASSERT_GE(db.AddEntity(mesh, false), 0);
}

// Each layer of the project is drawn in turn with the material refresh the frame was asked for, and
// the layer that was current before the frame is current after it.
TEST(DvSceneFrame, EveryLayerDrawnWithTheFramesRefreshAndTheCurrentLayerKept) {
    GlScene s;
    ASSERT_TRUE(s.port.IsReady());
    s.context.SetShowLabels(false);
    s.prefs.SetDrawAxis(false);
    s.view.GetTransform().SetTranslation({0, 0, 10});
    s.scene->CreateMaterials();
    CztProject& project = s.kernel.GetProject();
    CztDatabase* second = project.AddDatabase(1);
    ASSERT_NE(second, nullptr);
    AddSquare(s.Db(), -2.0);
    AddSquare(*second, 2.0);
    // A layer lists and draws its nodes through display materials of its own database; the scene's
    // are the first layer's.
    CsgDefaultMaterial layerDefault;
    CsgManipulatorMaterial layerManipulators;
    second->AddMaterial(&layerDefault, false);
    second->AddMaterial(&layerManipulators, false);
    project.SetCurrentDatabase(1);

    s.context.SetMaterialRefreshRequested(true);
    s.Frame();
    s.port.Gl().SavePicture(QStringLiteral("dvscene-layers.png"));
    EXPECT_EQ(project.GetCurrentIndex(), 1);
    EXPECT_FALSE(s.context.IsMaterialRefreshRequested());
    // 12.8 pixels a unit at z = 0: each square's middle, and the gap between them.
    const auto at = [&](double x) {
        return s.port.Gl().PixelAt(static_cast<int>(kSize / 2 + x * 12.8), kSize / 2);
    };
    for (const double x : {-2.0, 2.0}) {
        const QColor c = at(x);
        EXPECT_GT(c.red() + c.green() + c.blue(), 30) << "the square at x = " << x << ": " << Rgb(c);
    }
    EXPECT_EQ(at(0.0), QColor(0, 0, 0));

    project.SetCurrentDatabase(0);
    s.scene->DeleteMaterials();
    second->RemoveMaterial(layerDefault.m_nId, false);
    second->RemoveMaterial(layerManipulators.m_nId, false);
}

} // namespace
