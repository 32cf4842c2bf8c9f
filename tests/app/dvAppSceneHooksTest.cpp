// The application scene's ways up, as the program wires them: the tool of the moment and the camera
// flight, the command handler's passes after a load, and the modelling kernel's mode and panoramas,
// all seen through the window the program makes.
#include "tests/app/appProgramFixture.h"

#include "app/dvkKernel.h"
#include "commands/dvCommandHandler.h"
#include "database/core/ztDatabase.h"
#include "database/core/ztDocumentPreferences.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "modelling/dvReferenceDistanceTool.h"
#include "preferences/ztPreferences.h"
#include "render/dvScene.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgScene.h"
#include "scenegraph/sgTexture.h"
#include "scenegraph/sgWorldSpace.h"
#include "tests/support/offscreenGl.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvFlyTo.h"
#include "ui/mainwindow/tools/dvToolController.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Vect = CztVect3<double>;

// Red, green, blue and yellow quadrants.
const CztColor kTopLeft{.blue = 30, .green = 30, .red = 220};
const CztColor kTopRight{.blue = 40, .green = 200, .red = 30};
const CztColor kBottomLeft{.blue = 220, .green = 60, .red = 40};
const CztColor kBottomRight{.blue = 30, .green = 210, .red = 230};

// A photo file of four coloured quadrants.
CztString WriteQuadrants(const QString& file, int width, int height) {
    CztImageT<CztColor> pixels(width, height);
    for (int r = 0; r < height; ++r) {
        CztColor* row = pixels.GetRow(r);
        for (int c = 0; c < width; ++c) {
            const bool top = r < height / 2, left = c < width / 2;
            row[c] = top ? (left ? kTopLeft : kTopRight) : (left ? kBottomLeft : kBottomRight);
        }
    }
    const CztString path(file.toStdU16String());
    EXPECT_TRUE(CztPNGSaver().Save(&pixels, path));
    return path;
}

struct Window : ZtAppWindow {
    Window() : ZtAppWindow(ZtWebDock::kWithout) { tools = app->ToolController(); }
    bool Ready() const {
        return document != nullptr && handler != nullptr && view != nullptr && scene != nullptr &&
               tools != nullptr;
    }
    CdvkDravikKernel& Modelling() const { return *document; }
    std::string CurrentTool() const { return tools->TypeOf(tools->GetCurrentTool()); }
    // The second frame: the first only records the dome.
    QImage Frame() const {
        QApplication::processEvents();
        (void)view->grabFramebuffer();
        return view->grabFramebuffer();
    }
    // Saves the document to the file and empties it.
    CztString Save(const QString& name, const QString& folder) {
        const CztString path((folder + name).toStdU16String());
        EXPECT_TRUE(Kernel().SaveAs(path, nullptr));
        Kernel().Empty();
        return path;
    }
    CztShot* AddShot(const CztString& image, int kind, int width, int height, const Vect& position) {
        auto* shot = new CztShot;
        EXPECT_TRUE(shot->SetImageFile(image, kind));
        CztCamParam params;
        ZtLensInit(params, CsgCamera::kDefaultLensCode, width, height);
        params.calibrated = true;
        params.position = position;
        shot->m_camera.Insert(0, params);
        EXPECT_GE(Db().AddShot(shot, false), 0);
        return shot;
    }
    CztLocator* AddPoint(const Vect& position) {
        auto* record = new CztLocator;
        record->m_bHasPosition = true;
        record->m_dPosition[0] = position.x;
        record->m_dPosition[1] = position.y;
        record->m_dPosition[2] = position.z;
        EXPECT_GE(Db().AddLocator(record, false), 0);
        return record;
    }
    // The scene node of a point record.
    CsgLocator* NodeOf(std::int32_t pointId) const {
        for (auto it = Db().GetEntities(); !it.IsDone(); it.Next()) {
            auto* node = dynamic_cast<CsgLocator*>(it.Current());
            if (node != nullptr && node->GetPointId() == pointId) {
                return node;
            }
        }
        return nullptr;
    }

    CdvToolController* tools = nullptr;
};

TEST(AppSceneHooks, TheSceneSeesTheNavigationToolOfEachCommandAndTheFlight) {
    Window w;
    ASSERT_TRUE(w.Ready());
    EXPECT_FALSE(w.scene->IsNavigating()) << "the default tool";
    struct Case {
        int command;
        const char* tool;
        bool navigating;
        bool orbiting;
    };
    const Case cases[] = {
        {kCmdPan, "CdvPanTool", true, false},    {kCmdOrbit, "CdvFreeOrbitTool", true, true},
        {kCmdZoom, "CdvZoomTool", true, false},  {kCmdDolly, "CdvDollyTool", true, false},
        {kCmdRoll, "CdvRollTool", false, false}, {0, "CdvOrbitTool", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        if (c.command != 0) {
            w.handler->Execute(c.command, -1);
        } else {
            // The orbit of Alt+drag, held as the gesture holds it.
            ASSERT_TRUE(w.tools->StartNavigationTool(c.tool));
        }
        ASSERT_EQ(w.CurrentTool(), c.tool);
        EXPECT_EQ(w.scene->IsNavigating(), c.navigating);
        EXPECT_EQ(w.scene->IsOrbiting(), c.orbiting);
        w.handler->Execute(kCmdExitNavigationTool, -1);
        EXPECT_FALSE(w.scene->IsNavigating());
    }

    // A flight counts as navigating whatever the tool, until it lands.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.view));
    ASSERT_TRUE(StartFlyToFit());
    EXPECT_TRUE(w.scene->IsNavigating());
    EXPECT_FALSE(w.scene->IsOrbiting());
    for (int wait = 0; wait < 200 && IsFlyToRunning(); ++wait) {
        QTest::qWait(10);
    }
    ASSERT_FALSE(IsFlyToRunning());
    EXPECT_FALSE(w.scene->IsNavigating());
}

// The scene's world-space refresh reaches the reference-distance tool, which takes the selected
// ruler; another tool with rulers of its own is left alone.
TEST(AppSceneHooks, TheWorldSpaceRefreshReachesOnlyTheWorldSpaceTools) {
    Window w;
    ASSERT_TRUE(w.Ready());
    auto* worldSpace = new CsgWorldSpace;
    ASSERT_GE(w.Db().AddEntity(worldSpace, false), 0);
    w.document->SetWorldSpace(worldSpace);
    auto* ruler = new CsgDistanceRuler;
    ASSERT_GE(w.Db().AddEntity(ruler, false), 0);
    for (const char* type : {"CdvRulerTool", "CdvReferenceDistanceTool"}) {
        SCOPED_TRACE(type);
        // Selected first: a selection change refreshes the current tool by itself.
        w.tools->SelectDefaultTool();
        w.Kernel().ClearSelection(4, true);
        w.Kernel().AddToSelection(ruler->m_nId);
        w.tools->SelectTool(type);
        auto* tool = dynamic_cast<CdvRulerTool*>(w.tools->GetCurrentTool());
        ASSERT_NE(tool, nullptr);
        ASSERT_EQ(w.CurrentTool(), type);
        EXPECT_NE(tool->GetDistanceRuler(), ruler);
        w.scene->RefreshWorldSpaceTool();
        const bool refreshed = std::string(type) == "CdvReferenceDistanceTool";
        EXPECT_EQ(tool->GetDistanceRuler() == ruler, refreshed);
    }
    w.tools->SelectDefaultTool();
    w.document->SetWorldSpace(nullptr);
}

// After a load every point has a colour: its record's, else its photo's under its marker, else the
// locator colour of the preferences.
TEST(AppSceneHooks, ALoadColoursThePointsFromTheirPhotos) {
    Window w;
    ASSERT_TRUE(w.Ready());
    const CztString photo = WriteQuadrants(w.env.TempFolder() + QStringLiteral("quadrants.png"), 64, 48);
    const CztShot* shot = w.AddShot(photo, CztShot::kKindPlanar, 64, 48, {0, 0, 2});
    const std::int32_t shotId = shot->m_nId;
    struct Case {
        const char* name;
        bool marker;
        double x, y;
        bool ownColour;
        CztColor expected;
    };
    const CztColor own{.blue = 1, .green = 2, .red = 3};
    const CztColor fallback = w.app->GetPreferences()->GetLocatorColor();
    const Case cases[] = {
        {"top left", true, 10, 10, false, kTopLeft},
        {"top right", true, 54, 10, false, kTopRight},
        {"bottom left", true, 10, 38, false, kBottomLeft},
        {"bottom right", true, 54, 38, false, kBottomRight},
        {"its own colour", true, 10, 10, true, own},
        {"no marker", false, 0, 0, false, fallback},
    };
    std::vector<std::int32_t> points;
    for (const Case& c : cases) {
        CztLocator* record = w.AddPoint({0, 0, 0});
        if (c.ownColour) {
            record->m_bHasColour = true;
            record->m_colour[0] = own.blue;
            record->m_colour[1] = own.green;
            record->m_colour[2] = own.red;
        }
        if (c.marker) {
            w.Db().AddMarker(CztMarker(c.x, c.y, 0), CztMarkerDatabase::kPlaneCode, 0, shotId, record->m_nId);
        }
        points.push_back(record->m_nId);
    }
    const CztString path = w.Save(QStringLiteral("coloured.3dp"), w.env.TempFolder());
    ASSERT_TRUE(w.Kernel().Load(path));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const CsgLocator* node = w.NodeOf(points[i]);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetColor(), CsgColor3(c.expected.red, c.expected.green, c.expected.blue));
        const CztLocator* record = w.Db().GetLocator(points[i]);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->m_bHasColour);
        EXPECT_EQ(record->m_colour[2], c.expected.red);
    }
}

// Opening a project converts its panorama into a cube shot with a cube camera in place of the old
// shot, and the view that remembered the panorama remembers the cube.
TEST(AppSceneHooks, AnOpenedPanoramaBecomesACubeAndItsViewFollows) {
    Window w;
    ASSERT_TRUE(w.Ready());
    const QString folder = w.env.TempFolder();
    const CztString sphere = WriteQuadrants(folder + QStringLiteral("hall.png"), 64, 32);
    const CztString plain = WriteQuadrants(folder + QStringLiteral("plain.png"), 64, 48);
    CztShot* hall = w.AddShot(sphere, CztShot::kKindSpherical, 64, 32, {0, 0, 0});
    hall->m_sName = CztString(u"Hall");
    const std::int32_t panorama = hall->m_nId;
    // Next to the panorama's id: the view's fallback for a stored shot without a camera.
    const std::int32_t photo = w.AddShot(plain, CztShot::kKindPlanar, 64, 48, {1, 0, 2})->m_nId;
    w.Db().GetDocumentPreferences().SetInt(CztString(u"DV-Viewport1_ShotId"), panorama);
    const CztString path = w.Save(QStringLiteral("panorama.3dp"), folder);

    w.handler->OpenProject(QString::fromStdU16String(path.Text()), true, false);
    EXPECT_EQ(w.Db().GetShot(panorama), nullptr) << "the panorama's shot went";
    ASSERT_NE(w.Db().GetShot(photo), nullptr);
    CztCubicShot* cube = nullptr;
    for (auto it = w.Db().GetShots(); !it.IsDone(); it.Next()) {
        cube = cube != nullptr ? cube : dynamic_cast<CztCubicShot*>(it.Current());
    }
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->m_sName, CztString(u"Hall"));
    auto* camera = dynamic_cast<CsgCubicCamera*>(CsgScene_Itf::FindCameraOfShot(cube->m_nId, w.Db()));
    ASSERT_NE(camera, nullptr);
    // The view shows a stored photo only when its camera is posed, which the cube camera is not yet
    // after a load: posed here, the view's state restored again goes to the cube, not to the photo
    // next to the panorama's old id.
    camera->SetCalibrated(true);
    w.view->LookThroughShot(nullptr);
    ASSERT_TRUE(w.handler->RestoreViewState(false));
    const CsgCamera* shown = w.view->GetShotCamera();
    EXPECT_EQ(shown, camera) << "shows shot " << (shown != nullptr ? shown->GetShotIndex() : -1);
    EXPECT_TRUE(w.view->IsPhotoLocked());
}

// The constraints are drawn while the modelling kernel calibrates, and only then.
TEST(AppSceneHooks, TheConstraintsAreDrawnInTheCalibratingStepOnly) {
    Window w;
    ASSERT_TRUE(w.Ready());
    const Vect corners[3] = {{-1.6, 1.4, 0.5}, {1.6, 1.4, 0.5}, {0.0, -1.6, 0.5}};
    auto* angle = new CztPointConstraint(CztPointConstraint::kRightAngle);
    for (const Vect& p : corners) {
        // A document holds the constraints of points that have scene nodes.
        const std::int32_t point = w.AddPoint(p)->m_nId;
        auto* node = new CsgLocator(&w.Db());
        node->SetPointId(point);
        ASSERT_GE(w.Db().AddEntity(node, false), 0);
        angle->AddLocatorId(point);
    }
    w.Db().AddGeometricConstraint(angle, false);
    const CztString path = w.Save(QStringLiteral("angle.3dp"), w.env.TempFolder());
    ASSERT_TRUE(w.Kernel().Load(path));

    const CztColor colour = w.app->GetPreferences()->GetConstraintColor();
    const CsgDrawContext& context = *w.view->GetDrawContext();
    // Pixels of the constraint's colour about the middle of its first side.
    const auto seen = [&](const QImage& picture) {
        const CztVect2<double> at = context.ProjectToPixel((corners[0] + corners[1]) * 0.5);
        const int x = static_cast<int>(at.x), y = picture.height() - 1 - static_cast<int>(at.y);
        EXPECT_TRUE(picture.rect().contains(x, y)) << x << "," << y;
        int count = 0;
        for (int dy = -3; dy <= 3; ++dy) {
            for (int dx = -3; dx <= 3; ++dx) {
                const QColor p = picture.pixelColor(x + dx, y + dy);
                count += std::abs(p.red() - colour.red) + std::abs(p.green() - colour.green) +
                                     std::abs(p.blue() - colour.blue) <
                                 30
                             ? 1
                             : 0;
            }
        }
        return count;
    };
    for (const int mode : {2, 5, 2}) {
        SCOPED_TRACE(mode);
        w.Modelling().SetMode(mode);
        const QImage picture = w.Frame();
        ASSERT_FALSE(picture.isNull());
        if (mode == 2) {
            ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("appSceneHooksConstraint.png")));
        }
        EXPECT_EQ(seen(picture) > 0, mode == 2);
    }
}

// The scene's texture reload is the command handler's: the selected file texture is read again, as
// one undoable step.
TEST(AppSceneHooks, TheScenesTextureReloadReadsTheSelectedFileTextureAgain) {
    Window w;
    ASSERT_TRUE(w.Ready());
    const QString file = w.env.TempFolder() + QStringLiteral("wall.png");
    const CztString path = WriteQuadrants(file, 8, 8);
    auto* texture = new CsgFileTexture;
    texture->SetPath(path);
    ASSERT_NE(texture->GetImage(), nullptr);
    ASSERT_GE(w.Db().AddEntity(texture, false), 0);
    auto* material = new CsgTexturableColorMaterial;
    material->SetTexture(texture);
    const std::int32_t id = w.Db().AddMaterial(material, false);
    ASSERT_GE(id, 0);
    w.Kernel().SelectElement(id);
    (void)WriteQuadrants(file, 16, 4);
    const int undo = w.Kernel().GetUndoCount();
    w.scene->ReloadSelectedTextures();
    EXPECT_EQ(w.Kernel().GetUndoCount(), undo + 1);
    ASSERT_NE(texture->GetImage(), nullptr);
    EXPECT_EQ(texture->GetImage()->GetWidth(), 16);
}

} // namespace
