// The modelling tools in the program's own window: registered under their class names, reached from
// the tool controller and the command table, and working on a loaded project through the window's
// views, scene and document.
#include "app/dvStartUp.h"

#include "app/dvkKernel.h"
#include "database/core/ztDatabase.h"
#include "modelling/dvCreateLineTool.h"
#include "modelling/dvCreatePointsTool.h"
#include "modelling/dvCubicObjectPlacementTool.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/support/offscreenGl.h"
#include "tests/support/scene/ztBoxEdge.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/web/dvBrowser.h"
#include "ztml/elements/ztmlMesh.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Vect = CztVect3<double>;

// The window of the program over a saved and loaded project that holds one square mesh across the
// origin, which the first 3D view's free camera sees from above.
struct LoadedWindow {
    explicit LoadedWindow(const QString& folder) {
        QApplication::setQuitOnLastWindowClosed(false);
        char name[] = "orvexkilvo";
        char* argv[] = {name};
        app = ZtStartMainWindow(1, argv);
        document = dynamic_cast<CdvkKernel*>(app->GetDocument());
        view = app->GetViewSplitter()->Current3DView();
        CztKernel& kernel = document->GetKernel();
        CztmlMesh doc;
        for (const Vect& p : {Vect{-1, -1, 0}, Vect{1, -1, 0}, Vect{1, 1, 0}, Vect{-1, 1, 0}}) {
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
        EXPECT_TRUE(mesh->BuildFromLists(&doc));
        EXPECT_GE(kernel.GetDatabase()->AddEntity(mesh, false), 0);
        const CztString path = CztString(folder.toStdU16String()) + CztString(u"square.3dp");
        EXPECT_TRUE(kernel.SaveAs(path, nullptr));
        kernel.Empty();
        EXPECT_TRUE(kernel.Load(path));
        // The dock's start page loads beside the view and takes the pointer while it does: the clicks
        // come after it.
        if (auto* browser = dynamic_cast<dvBrowser*>(app->WebHost())) {
            QSignalSpy loaded(browser->View(), &QWebEngineView::loadFinished);
            (void)loaded.wait(8000);
        }
        Frame();
    }

    std::vector<CsgMesh*> Meshes() const {
        std::vector<CsgMesh*> meshes;
        for (auto it = document->GetKernel().GetDatabase()->GetEntities(); !it.IsDone(); it.Next()) {
            if (auto* mesh = dynamic_cast<CsgMesh*>(it.Current())) {
                meshes.push_back(mesh);
            }
        }
        return meshes;
    }
    // The second frame: the first only records the dome.
    QImage Frame() const {
        QApplication::processEvents();
        (void)view->grabFramebuffer();
        return view->grabFramebuffer();
    }
    // The widget point where a world point shows.
    QPoint WidgetPoint(const Vect& p) const {
        const CztVect2<double> window = view->GetDrawContext()->ProjectToPixel(p);
        return {static_cast<int>(window.x), view->height() - 1 - static_cast<int>(window.y)};
    }
    // A hover onto the point, then a click there.
    void ClickAt(const Vect& p, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        // The dock's web page may still be settling the layout: project with the view as it is now.
        Frame();
        const QPoint at = WidgetPoint(p);
        // A point outside the view would reach it only sometimes.
        EXPECT_TRUE(view->rect().contains(at)) << at.x() << "," << at.y();
        // QTest moves the X pointer for a move without buttons, and that move arrives whenever the
        // server sends it, at times after the click: the hover goes to the view at once instead.
        QMouseEvent hover(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          modifiers);
        QApplication::sendEvent(view, &hover);
        QTest::mouseClick(view, Qt::LeftButton, modifiers, at);
        QApplication::processEvents();
    }

    std::unique_ptr<CdvApp> app;
    CdvkKernel* document = nullptr;
    Cdv3DView* view = nullptr;
};

TEST(AppTools, TheModellingToolsAreRegisteredUnderTheirClassNames) {
    MainWindowEnvironment env;
    QApplication::setQuitOnLastWindowClosed(false);
    char name[] = "orvexkilvo";
    char* argv[] = {name};
    const std::unique_ptr<CdvApp> app = ZtStartMainWindow(1, argv);
    CdvToolController& controller = *app->ToolController();
    for (const char* type : {"CdvCreatePointsTool", "CdvCubicObjectPlacementTool", "CdvCreateLineTool"}) {
        CztTool* tool = controller.FindTool(type);
        ASSERT_NE(tool, nullptr) << type;
        EXPECT_EQ(controller.TypeOf(tool), type);
    }
    // The working plane tool is only the placement tool's base.
    EXPECT_EQ(controller.FindTool("CdvWorkingPlaneTool"), nullptr);
}

TEST(AppTools, APointClickedOnTheLoadedMeshLiesOnIt) {
    MainWindowEnvironment env;
    LoadedWindow w(env.TempFolder());
    ASSERT_EQ(w.Meshes().size(), 1u);
    CdvToolController& controller = *w.app->ToolController();
    controller.SelectTool("CdvCreatePointsTool");
    auto* tool = dynamic_cast<CdvCreatePointsTool*>(controller.FindTool("CdvCreatePointsTool"));
    ASSERT_NE(tool, nullptr);
    ASSERT_EQ(controller.TypeOf(controller.GetMainTool()), "CdvCreatePointsTool");

    // The view shows the tool's points along with the camera path.
    w.view->GetDrawContext()->SetShowAnimationPath(true);
    // Away from the square's corners and sides, so that the face is what snaps.
    w.ClickAt({0.3, 0.4, 0.0});
    ASSERT_EQ(tool->GetPoints().size(), 1u);
    const CztVect3<double> point = tool->GetPoints().front().m_point;
    EXPECT_NEAR(point.x, 0.3, 0.05);
    EXPECT_NEAR(point.y, 0.4, 0.05);
    EXPECT_NEAR(point.z, 0.0, 1e-9) << "on the mesh's face";
    const QImage picture = w.Frame();
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("appToolsPoint.png")));
    // The point's blue centre where it was clicked.
    const QColor centre = picture.pixelColor(w.WidgetPoint(point));
    EXPECT_GT(centre.blue(), 200);
    EXPECT_LT(centre.red(), 60);

    // A click off the mesh places nothing on it: the point goes on the working plane instead. The
    // dock beside the view leaves it narrow: just past the square's side stays in sight.
    w.ClickAt({-1.5, 0.5, 0.0});
    EXPECT_EQ(tool->GetPoints().size(), 2u);
}

TEST(AppTools, FourClicksOfTheCubeToolMakeOneCubeInOneUndoStep) {
    MainWindowEnvironment env;
    LoadedWindow w(env.TempFolder());
    ASSERT_EQ(w.Meshes().size(), 1u);
    // No menu entry starts the cube tool yet (the creation command keeps it disabled).
    CdvToolController& controller = *w.app->ToolController();
    controller.SelectTool("CdvCubicObjectPlacementTool");
    // What the tool's property panel does when the user picks the cube there.
    auto* tool =
        dynamic_cast<CdvCubicObjectPlacementTool*>(controller.FindTool("CdvCubicObjectPlacementTool"));
    ASSERT_NE(tool, nullptr);
    tool->BeginPlacement();
    ASSERT_EQ(controller.TypeOf(controller.GetMainTool()), "CdvCubicObjectPlacementTool");

    // The placement snaps to nothing until the user picks snap targets: Ctrl places the first corner
    // on the working plane, which faces the camera looking down through the origin. The length follows
    // on that plane.
    w.ClickAt({-0.5, -0.5, 0.0}, Qt::ControlModifier);
    w.ClickAt({0.5, -0.5, 0.0});
    ASSERT_EQ(tool->GetStep(), 2);
    // Width and height run along the view from above: the user turns the camera to see them.
    CsgCamera& camera = *w.view->GetCurrentCamera();
    camera.GetTransform().SetTranslation({3.1, -5.66, 6.27});
    camera.GetTransform().SetRotation({0.8, 0.0, 0.5});
    w.Frame();
    w.ClickAt({0.5, 0.5, 0.0});
    ASSERT_EQ(tool->GetStep(), 3);
    w.ClickAt({0.5, 0.5, 0.8});
    EXPECT_EQ(tool->GetStep(), -1) << "placed";
    const QImage picture = w.Frame();
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("appToolsCube.png")));
    const std::vector<CsgMesh*> meshes = w.Meshes();
    ASSERT_EQ(meshes.size(), 2u);
    CsgMesh* cube = meshes.front() == meshes.back() ? nullptr : meshes.back();
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetFaceCount(), 6);
    // One undo step takes the cube away.
    w.document->GetKernel().UndoSteps(1);
    EXPECT_EQ(w.Meshes().size(), 1u);
}

// The window over the rendered box of calibrated photos, its first 3D view locked on photo 1.
struct PhotoWindow {
    PhotoWindow() {
        QApplication::setQuitOnLastWindowClosed(false);
        char name[] = "orvexkilvo";
        char* argv[] = {name};
        app = ZtStartMainWindow(1, argv);
        document = dynamic_cast<CdvkKernel*>(app->GetDocument());
        view = app->GetViewSplitter()->Current3DView();
        CztDatabase& database = *document->GetKernel().GetDatabase();
        box = std::make_unique<ztscene::BoxEdge>(&database);
        if (auto* browser = dynamic_cast<dvBrowser*>(app->WebHost())) {
            QSignalSpy loaded(browser->View(), &QWebEngineView::loadFinished);
            (void)loaded.wait(8000);
        }
        CztShot* shot = database.GetShot(ZtMakeElementId(kKindShot, 1));
        auto* camera = new CsgCamera;
        CsgShotCamEditor(camera).FitFrustumToImage(*view->GetDrawContext(), *shot);
        camera->SetCalibrated(true);
        EXPECT_GE(database.AddEntity(camera, false), 0);
        view->LookThroughShot(camera);
        view->LockPhoto();
        Frame();
    }
    QImage Frame() const {
        QApplication::processEvents();
        (void)view->grabFramebuffer();
        return view->grabFramebuffer();
    }
    QPoint WidgetPoint(const Vect& p) const {
        const CztVect2<double> window = view->GetDrawContext()->ProjectToPixel(p);
        return {static_cast<int>(std::lround(window.x)),
                view->height() - static_cast<int>(std::lround(window.y))};
    }
    void ClickAt(const Vect& p) const {
        Frame();
        const QPoint at = WidgetPoint(p);
        EXPECT_TRUE(view->rect().contains(at)) << at.x() << "," << at.y();
        QMouseEvent hover(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &hover);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
        QApplication::processEvents();
    }

    std::unique_ptr<CdvApp> app;
    CdvkKernel* document = nullptr;
    Cdv3DView* view = nullptr;
    std::unique_ptr<ztscene::BoxEdge> box;
};

TEST(AppTools, TheLineToolFindsTheBoxEdgeDrawnInOnePhoto) {
    MainWindowEnvironment env;
    PhotoWindow w;
    ASSERT_TRUE(w.view->IsPhotoLocked());
    CdvToolController& controller = *w.app->ToolController();
    controller.SelectTool("CdvCreateLineTool");
    auto* tool = dynamic_cast<CdvCreateLineTool*>(controller.FindTool("CdvCreateLineTool"));
    ASSERT_NE(tool, nullptr);
    ASSERT_EQ(controller.TypeOf(controller.GetMainTool()), "CdvCreateLineTool");

    const Vect ends[2] = {{-0.4, 4, 1}, {0.45, 4, 1}};
    w.ClickAt(ends[0]);
    w.ClickAt(ends[1]);
    ASSERT_EQ(tool->GetPoints().size(), 2u);
    for (const CsgIntersectionElement& p : tool->GetPoints())
        EXPECT_EQ(p.m_markers.size(), 1u);
    const QImage drawn = w.Frame();
    ASSERT_TRUE(drawn.save(OffscreenGl::OutputPath("appToolsLineDrawn.png")));

    // Return searches the line in the neighbouring photos; the ends move onto the edge. The clicks
    // land within a tenth of a pixel of the true ends, and the matcher's fit moves by several per
    // cent of the depth for that much: the bound is looser than with exact positions.
    QTest::keyClick(w.view, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(tool->GetPoints().size(), 2u) << "found: the line stays in the tool";
    const CztCamParam& camera = w.box->photos.at(1).camera;
    for (int k = 0; k < 2; ++k) {
        const Vect p = tool->GetPoints()[static_cast<std::size_t>(k)].m_point;
        const double depth = Vect::Length(ends[k] - camera.position);
        EXPECT_LT(std::hypot(p.y - 4.0, p.z - 1.0), 0.1 * depth) << k;
        EXPECT_GE(tool->GetPoints()[static_cast<std::size_t>(k)].m_markers.size(), 2u) << k;
    }
    const QImage found = w.Frame();
    ASSERT_TRUE(found.save(OffscreenGl::OutputPath("appToolsLineFound.png")));

    // A click beside commits the line, one undo step.
    w.ClickAt({0.0, 4.5, 1.0});
    EXPECT_TRUE(tool->GetPoints().empty());
    int lines = 0;
    for (auto it = w.document->GetKernel().GetDatabase()->GetEntities(); !it.IsDone(); it.Next())
        lines += dynamic_cast<CsgLine*>(it.Current()) ? 1 : 0;
    EXPECT_EQ(lines, 1);
}

} // namespace
