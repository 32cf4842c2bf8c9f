// The modelling tools in the program's own window: registered under their class names, reached from
// the tool controller and the command table, and working on a loaded project through the window's
// views, scene and document.
#include "tests/app/appProgramFixture.h"

#include "app/dvkKernel.h"
#include "app/hosts/dvAppStripHost.h"
#include "commands/dvCommandHandler.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/modelling/ztToolProperties.h"
#include "export/animation/ztAnimationKernel.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "modelling/dvAnimationPathTool.h"
#include "modelling/dvCreateLineTool.h"
#include "modelling/dvCreatePointsTool.h"
#include "modelling/dvCreatePolylineTool.h"
#include "modelling/dvCubicObjectPlacementTool.h"
#include "modelling/dvReferenceDistanceTool.h"
#include "modelling/dvRulerTool.h"
#include "modelling/dvSelectTool.h"
#include "modelling/dvSnapWSTool.h"
#include "modelling/dvStrokeTool.h"
#include "preferences/ztPreferencesKernel.h"
#include "render/dvScene.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgWorldSpace.h"
#include "tests/support/offscreenGl.h"
#include "tests/support/scene/ztBoxEdge.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvCameraMath.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/web/dvBrowser.h"
#include "ztml/elements/ztmlMesh.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEnterEvent>
#include <QImage>
#include <QInputDialog>
#include <QMouseEvent>
#include <QRect>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Vect = CztVect3<double>;

// The window of the program over a saved and loaded project that holds one square mesh across the
// origin, which the first 3D view's free camera sees from above.
struct LoadedWindow : ZtAppWindow {
    LoadedWindow() {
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
        const CztString path = CztString(env.TempFolder().toStdU16String()) + CztString(u"square.3dp");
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

    // A locator of the scene with its point record at p, as the marker tool leaves one; its id.
    int AddLocator(const Vect& p) const {
        CztDatabase& database = *document->GetKernel().GetDatabase();
        auto* record = new CztLocator;
        record->m_bHasPosition = true;
        record->m_dPosition[0] = p.x;
        record->m_dPosition[1] = p.y;
        record->m_dPosition[2] = p.z;
        auto* node = new CsgLocator(&database);
        node->SetPointId(database.AddLocator(record, false));
        node->GetTransform().SetTranslation(p);
        const int id = document->CsgKernel::AddEntity(node, false, false, -1);
        EXPECT_GE(id, 0);
        return id;
    }
    Vect LocatorAt(int id) const {
        return CsgWorldSpace::GetLocatorPosition(*document->GetKernel().GetDatabase(), id);
    }
    void Command(int id, int param = -1) const {
        ASSERT_NE(handler, nullptr);
        handler->Execute(id, param);
        QApplication::processEvents();
    }
    // A left-button drag through the view's events, from one world point to another.
    void DragFromTo(const Vect& from, const Vect& to,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        Frame();
        DragPixels(WidgetPoint(from), WidgetPoint(to), modifiers);
    }
    void DragPixels(const QPoint& a, const QPoint& b,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        EXPECT_TRUE(view->rect().contains(a)) << a.x() << "," << a.y();
        EXPECT_TRUE(view->rect().contains(b)) << b.x() << "," << b.y();
        Send(QEvent::MouseMove, a, Qt::NoButton, Qt::NoButton, modifiers);
        Send(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton, modifiers);
        for (int step = 1; step <= 4; ++step) {
            const QPoint at = a + (b - a) * step / 4;
            Send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, modifiers);
        }
        Send(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton, modifiers);
        QApplication::processEvents();
    }
    void Send(QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(view, &event);
    }
    std::vector<int> SelectedIds() const {
        std::vector<int> ids;
        for (auto it = document->GetKernel().GetDatabase()->GetSelection(4); !it.IsDone(); it.Next()) {
            ids.push_back(it.Current());
        }
        return ids;
    }
};

// Answers the next modal dialog of the type when it opens; counts the dialogs answered.
template <typename Dialog>
class DialogAnswer {
public:
    explicit DialogAnswer(std::function<void(Dialog&)> answer) : m_answer(std::move(answer)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget())) {
                ++answered;
                m_answer(*dialog);
            }
        });
        m_timer.start(20);
    }
    int answered = 0;

private:
    std::function<void(Dialog&)> m_answer;
    QTimer m_timer;
};

TEST(AppTools, TheModellingToolsAreRegisteredUnderTheirClassNames) {
    const ZtAppWindow w;
    CdvToolController& controller = *w.app->ToolController();
    for (const char* type :
         {"CdvCreatePointsTool", "CdvCubicObjectPlacementTool", "CdvCreateLineTool", "CdvCreatePolylineTool",
          "CdvStrokeTool", "CdvRulerTool", "CdvReferenceDistanceTool", "CdvSelectTool", "CdvSnapWSTool"}) {
        CztTool* tool = controller.FindTool(type);
        ASSERT_NE(tool, nullptr) << type;
        EXPECT_EQ(controller.TypeOf(tool), type);
    }
    // The working plane tool is only the placement tool's base.
    EXPECT_EQ(controller.FindTool("CdvWorkingPlaneTool"), nullptr);
}

// The photo strip's tool reaches the program's animation-path tool while it is current: the strip's
// key-row operations make the camera path's keys, play it and stop it.
TEST(AppTools, TheStripsKeyRowWorksThePathToolWhileItIsCurrent) {
    LoadedWindow w;
    CdvToolController& controller = *w.app->ToolController();
    CdvAppStripHost host(w.program->Objects());
    CztAnimationKernel* animation = host.Animation();
    ASSERT_NE(animation, nullptr);
    EXPECT_FALSE(host.HasAnimationTool()) << "the selection tool is current";
    host.AddKeyFromCamera(-1);
    EXPECT_EQ(animation->KeyFrameCount(), 0);

    controller.SelectTool("CdvAnimationPathTool");
    ASSERT_TRUE(host.HasAnimationTool());
    host.AddKeyFromCamera(-1);
    host.AddKeyFromCamera(-1);
    EXPECT_EQ(animation->KeyFrameCount(), 2);
    auto* tool = dynamic_cast<CdvAnimationPathTool*>(controller.GetCurrentTool());
    ASSERT_NE(tool, nullptr);
    host.SetCurrentKeyIndex(1);
    EXPECT_EQ(tool->SelectedPoint(), 1);
    host.TogglePlayback();
    EXPECT_TRUE(host.IsPlaying());
    host.TogglePlayback();
    EXPECT_FALSE(host.IsPlaying());
}

// The menus' key-frame commands work the selected path tool: a key from the view, an update and a
// delete of the strip's current key, and all of them at once. Exit Tool leaves the world-space tool
// for the default tool; Validate waits for a defined world space.
TEST(AppTools, TheKeyFrameAndExitCommandsWorkTheSelectedTools) {
    LoadedWindow w;
    CdvToolController& controller = *w.app->ToolController();
    CztAnimationKernel* animation = CdvAppStripHost(w.program->Objects()).Animation();
    ASSERT_NE(animation, nullptr);
    w.Command(kCmdCreateNewKeyframe);
    EXPECT_EQ(animation->KeyFrameCount(), 0) << "the path tool is not selected";

    controller.SelectTool("CdvAnimationPathTool");
    ASSERT_TRUE(w.handler->UpdateCommand(kCmdCreateNewKeyframe, -1));
    w.Command(kCmdCreateNewKeyframe);
    w.Command(kCmdCreateNewKeyframe);
    ASSERT_EQ(animation->KeyFrameCount(), 2);
    EXPECT_FALSE(w.handler->UpdateCommand(kCmdDeleteSelectedKeyframe, -1)) << "no current key";
    CdvThumbnailsView* strip = w.view->ThumbnailsView();
    ASSERT_NE(strip, nullptr);
    strip->ShowAnimationRow();
    strip->SetCurrentKeyFrame(animation->FindKeyFrameAtTime(animation->KeyTime(1)));
    ASSERT_NE(strip->CurrentItem(), nullptr);
    ASSERT_TRUE(w.handler->UpdateCommand(kCmdUpdateSelectedKeyframe, -1));
    w.view->GetCurrentCamera()->GetTransform().SetTranslation({0.25, 0.5, 7.0});
    w.Command(kCmdUpdateSelectedKeyframe);
    EXPECT_NEAR(animation->PositionAtTime(animation->KeyTime(1)).x, 0.25, 1e-9);
    w.Command(kCmdDeleteSelectedKeyframe);
    EXPECT_EQ(animation->KeyFrameCount(), 1);
    w.Command(kCmdCreateNewKeyframe);
    w.Command(kCmdDeleteAllKeyframes);
    EXPECT_EQ(animation->KeyFrameCount(), 0);

    controller.SelectTool("CdvSnapWSTool");
    EXPECT_FALSE(w.handler->UpdateCommand(kCmdValidate, -1)) << "no world space is defined";
    ASSERT_TRUE(w.handler->UpdateCommand(kCmdExitTool, -1));
    w.Command(kCmdExitTool);
    EXPECT_EQ(controller.GetMainTool(), controller.FindTool("CdvSelectTool"));
}

// While the path plays, the controller shows no cursor of its own, and a navigation tool stops the
// playback before it takes over.
TEST(AppTools, ANavigationToolStopsThePlaybackOfThePath) {
    LoadedWindow w;
    CdvToolController& controller = *w.app->ToolController();
    controller.SelectTool("CdvAnimationPathTool");
    auto* tool = dynamic_cast<CdvAnimationPathTool*>(controller.GetMainTool());
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(tool->AddKeyFromCamera(nullptr));
    ASSERT_TRUE(tool->AddKeyFromCamera(nullptr));
    CztToolEvent hover;
    hover.m_pView = w.view;
    hover.m_nX = w.view->width() / 2;
    hover.m_nY = w.view->height() / 3;
    tool->TogglePlayback(false);
    ASSERT_TRUE(tool->IsPlaying());
    EXPECT_EQ(controller.GetCursor(hover), -1);
    controller.StartNavigationTool("CdvOrbitTool");
    EXPECT_FALSE(tool->IsPlaying());
    EXPECT_TRUE(controller.IsTemporaryToolActive());
}

TEST(AppTools, APointClickedOnTheLoadedMeshLiesOnIt) {
    LoadedWindow w;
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

// The round lens of the snapping tools over the hovered point of the free view, at a corner of the
// square: its disc is cleared to black where the magnified view leaves the square, a colour the frame
// has nowhere else. The lens snaps for itself and leaves the tool's snapping alone; it moves to the
// other corner with the hover. None with the preference off, and none with the selection tool.
TEST(AppTools, TheMagnifierLensFollowsTheHoverOfASnappingTool) {
    LoadedWindow w;
    CdvToolController& controller = *w.app->ToolController();
    CztPreferences& prefs = w.app->GetPreferencesKernel()->GetPreferences();
    const auto hoverAndDraw = [&](const char* tool, bool enabled, const Vect& point) {
        controller.SelectTool(tool);
        prefs.SetMagnifierEnable(enabled);
        w.Frame();
        const QPoint at = w.WidgetPoint(point);
        EXPECT_TRUE(w.view->rect().contains(at)) << at.x() << "," << at.y();
        // Straight to the view: the X pointer stays where it is.
        QEnterEvent enter(at, at, w.view->mapToGlobal(at));
        QApplication::sendEvent(w.view, &enter);
        QMouseEvent hover(QEvent::MouseMove, at, w.view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(w.view, &hover);
        return w.Frame();
    };
    // The lens's radius: the lens is a third of the view across.
    const int r = std::min(w.view->width(), w.view->height()) / 6;
    // The black pixels within the lens's reach of the corner.
    const auto blackNear = [&](const QImage& picture, const Vect& cornerPoint) {
        const QPoint corner = w.WidgetPoint(cornerPoint);
        int count = 0;
        for (int y = std::max(0, corner.y() - r); y < std::min(picture.height(), corner.y() + r); ++y) {
            for (int x = std::max(0, corner.x() - r); x < std::min(picture.width(), corner.x() + r); ++x) {
                const QColor c = picture.pixelColor(x, y);
                count += c.red() + c.green() + c.blue() < 8 ? 1 : 0;
            }
        }
        return count;
    };
    const Vect upper{1.0, 1.0, 0.0};
    const Vect lower{-1.0, -1.0, 0.0};

    // The points tool snaps on a press in a free view, not on a hover: its snapping stays where the
    // lens found it.
    auto* points = dynamic_cast<CdvCreatePointsTool*>(controller.FindTool("CdvCreatePointsTool"));
    ASSERT_NE(points, nullptr);
    const Vect before = points->GetSnapEvent().GetSnappedPoint();
    const QImage lens = hoverAndDraw("CdvCreatePointsTool", true, upper);
    ASSERT_TRUE(lens.save(OffscreenGl::OutputPath("appToolsMagnifier.png")));
    // Three quarters of its disc lie off the square.
    EXPECT_GT(blackNear(lens, upper), r * r);
    EXPECT_LT(blackNear(lens, lower), r);
    EXPECT_EQ(points->GetSnapEvent().GetSnappedPoint(), before);

    const QImage moved = hoverAndDraw("CdvCreatePointsTool", true, lower);
    ASSERT_TRUE(moved.save(OffscreenGl::OutputPath("appToolsMagnifierMoved.png")));
    EXPECT_GT(blackNear(moved, lower), r * r);
    EXPECT_LT(blackNear(moved, upper), r);

    const QImage off = hoverAndDraw("CdvCreatePointsTool", false, upper);
    ASSERT_TRUE(off.save(OffscreenGl::OutputPath("appToolsMagnifierOff.png")));
    EXPECT_LT(blackNear(off, upper), r);

    const QImage select = hoverAndDraw("CdvSelectTool", true, upper);
    ASSERT_TRUE(select.save(OffscreenGl::OutputPath("appToolsMagnifierSelect.png")));
    EXPECT_LT(blackNear(select, upper), r);
}

TEST(AppTools, FourClicksOfTheCubeToolMakeOneCubeInOneUndoStep) {
    LoadedWindow w;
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
    // The cube comes selected and textured by the projection, all in the one step.
    EXPECT_TRUE(cube->IsSelected());
    for (CztFace* face : cube->GetFaces())
        EXPECT_FALSE(face->HasNoMappingGroup());
    std::vector<CztString> labels;
    w.document->GetKernel().GetActionManager().GetUndoLabels(labels, 1);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0], CztString("Cube Creation"));
    // One undo step takes the cube away.
    w.document->GetKernel().UndoSteps(1);
    EXPECT_EQ(w.Meshes().size(), 1u);
}

// The window over the rendered box of calibrated photos, its first 3D view locked on photo 1.
struct PhotoWindow : ZtAppWindow {
    PhotoWindow() {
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

    std::unique_ptr<ztscene::BoxEdge> box;
};

// Whether the picture shows a green cross mark (the line tool's mark of an observation) near the
// point of a photo in that photo's thumbnail of the strip.
bool StripShowsMarkAt(const PhotoWindow& w, const QImage& picture, int serial,
                      const CztVect2<double>& photo) {
    CdvThumbnailsView* strip = w.view->ThumbnailsView();
    const std::int32_t id = ZtMakeElementId(kKindShot, serial);
    const auto [width, height] = strip->ItemPictureSize(id);
    EXPECT_GT(width, 0.0) << serial;
    // The picture of an item sits 4 pixels in from its frame, 14 above the view's bottom, in whole
    // pixels.
    const double left = strip->ItemX(id) + 4;
    const double x = left + static_cast<int>(width) * photo.x / ztscene::BoxEdge::kWidth;
    const double y =
        14 + static_cast<int>(height) * (ztscene::BoxEdge::kHeight - photo.y) / ztscene::BoxEdge::kHeight;
    const int column = static_cast<int>(std::lround(x));
    const int row = picture.height() - 1 - static_cast<int>(std::lround(y));
    int green = 0;
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            if (!picture.valid(column + dx, row + dy))
                continue;
            const QColor c = picture.pixelColor(column + dx, row + dy);
            green += c.green() > 200 && c.red() < 90 && c.blue() < 90;
        }
    }
    return green >= 3;
}

TEST(AppTools, TheLineToolFindsTheBoxEdgeDrawnInOnePhoto) {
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
    // Each click is marked below itself in the guiding lines' colour while one photo holds it.
    const CztPreferences_Itf* preferences = w.document->CsgKernel::GetPreferences();
    ASSERT_NE(preferences, nullptr);
    const CztColor guide = preferences->GetGuidingLinesColor();
    for (const Vect& end : ends) {
        const QColor mark = drawn.pixelColor(w.WidgetPoint(end) + QPoint(0, 10));
        EXPECT_EQ(mark, QColor(guide.red, guide.green, guide.blue)) << mark.name().toStdString();
    }
    // The clicks are marked on photo 1's thumbnail, and nowhere yet on photo 2's.
    for (int k = 0; k < 2; ++k) {
        const CztVect2<double> observed =
            tool->GetPoints()[static_cast<std::size_t>(k)].m_markers.begin()->second;
        EXPECT_TRUE(StripShowsMarkAt(w, drawn, 1, observed)) << k;
        CztVect2<double> seen;
        ASSERT_TRUE(w.box->photos.at(2).camera.ProjectPoint(ends[k], seen));
        EXPECT_FALSE(StripShowsMarkAt(w, drawn, 2, seen)) << k;
    }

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
    // The observations the search added are marked on the neighbouring photo's thumbnail.
    for (int k = 0; k < 2; ++k) {
        const auto& markers = tool->GetPoints()[static_cast<std::size_t>(k)].m_markers;
        const auto second = markers.find(ZtMakeElementId(kKindShot, 2));
        ASSERT_NE(second, markers.end()) << k;
        EXPECT_TRUE(StripShowsMarkAt(w, found, 2, second->second)) << k;
    }

    // Holding the button on a point draws the rays of its other photos that have a camera node:
    // photo 2's passes the point.
    CztDatabase& database = *w.document->GetKernel().GetDatabase();
    auto* secondCamera = new CsgCamera;
    CsgShotCamEditor(secondCamera)
        .FitFrustumToImage(*w.view->GetDrawContext(), *database.GetShot(ZtMakeElementId(kKindShot, 2)));
    secondCamera->SetCalibrated(true);
    ASSERT_GE(database.AddEntity(secondCamera, false), 0);
    const auto onRay = [&](const QImage& picture) {
        const CztVect2<double> observed = tool->GetPoints()[0].m_markers.at(ZtMakeElementId(kKindShot, 2));
        const CsgCamera* second = Cdv3DView::FindCameraOfShot(ZtMakeElementId(kKindShot, 2));
        EXPECT_NE(second, nullptr);
        if (second == nullptr) {
            return std::pair{0, 0};
        }
        const Vect centre = second->LocalToWorldPoint({0, 0, 0});
        const Vect direction = second->PixelToImagePlane(observed) - centre;
        const Vect p = tool->GetPoints()[0].m_point;
        const double t0 = Vect::Dot(p - centre, direction) / Vect::Dot(direction, direction);
        const QPoint mark = w.WidgetPoint(p);
        int probes = 0;
        int shown = 0;
        for (double t = 0.5 * t0; t < 1.5 * t0; t += 0.01 * t0) {
            const QPoint at = w.WidgetPoint(centre + direction * t);
            const QPoint off = at - mark;
            const int distance = off.manhattanLength();
            if (distance < 30 || distance > 150 || !w.view->rect().adjusted(2, 2, -2, -2).contains(at)) {
                continue;
            }
            ++probes;
            bool seen = false;
            for (int dy = -1; dy <= 1 && !seen; ++dy) {
                for (int dx = -1; dx <= 1 && !seen; ++dx) {
                    const QColor c = picture.pixelColor(at + QPoint(dx, dy));
                    seen = std::abs(c.red() - guide.red) + std::abs(c.green() - guide.green) +
                               std::abs(c.blue() - guide.blue) <=
                           30;
                }
            }
            shown += seen ? 1 : 0;
        }
        return std::pair{probes, shown};
    };
    const auto [idleProbes, idleShown] = onRay(found);
    EXPECT_GE(idleProbes, 5);
    EXPECT_LE(idleShown, idleProbes / 5) << "no ray while no point is current";
    const QPoint held = w.WidgetPoint(tool->GetPoints()[0].m_point);
    QTest::mousePress(w.view, Qt::LeftButton, Qt::NoModifier, held);
    QApplication::processEvents();
    ASSERT_EQ(tool->GetCurrentPoint(), 0);
    const QImage rays = w.Frame();
    ASSERT_TRUE(rays.save(OffscreenGl::OutputPath("appToolsLineRays.png")));
    const auto [probes, shown] = onRay(rays);
    EXPECT_GE(probes, 5);
    EXPECT_GE(shown, probes * 4 / 5);
    QTest::mouseRelease(w.view, Qt::LeftButton, Qt::NoModifier, held);
    QApplication::processEvents();

    // A click beside commits the line, one undo step.
    w.ClickAt({0.0, 4.5, 1.0});
    EXPECT_TRUE(tool->GetPoints().empty());
    std::vector<CsgLine*> lines;
    for (auto it = w.document->GetKernel().GetDatabase()->GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* line = dynamic_cast<CsgLine*>(it.Current()))
            lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1u);

    // Hovering the line makes it the scene's current object and draws it in the selection colour.
    CsgLine* line = lines[0];
    ASSERT_EQ(line->GetVertices().GetCount(), 2);
    const Vect a = line->LocalToWorldPoint(line->GetVertices().At(0)->m_position);
    const Vect b = line->LocalToWorldPoint(line->GetVertices().At(1)->m_position);
    w.Frame();
    const QPoint middle = w.WidgetPoint((a + b) * 0.5);
    ASSERT_TRUE(w.view->rect().contains(middle));
    QMouseEvent hover(QEvent::MouseMove, middle, w.view->mapToGlobal(middle), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w.view, &hover);
    QApplication::processEvents();
    EXPECT_EQ(tool->GetHoverLine(), line);
    ASSERT_NE(w.scene, nullptr);
    EXPECT_EQ(w.scene->GetCurrent(), line);
    const QImage hovered = w.Frame();
    ASSERT_TRUE(hovered.save(OffscreenGl::OutputPath("appToolsLineHovered.png")));
    // A quarter of the way along, clear of the cursor's snapping mark.
    const QPoint quarter = w.WidgetPoint(a * 0.75 + b * 0.25);
    const CsgColor3 selection = CsgDrawContext::GetSelectionColor();
    const QColor seen = hovered.pixelColor(quarter);
    EXPECT_LE(std::abs(seen.red() - selection.red) + std::abs(seen.green() - selection.green) +
                  std::abs(seen.blue() - selection.blue),
              30)
        << seen.name().toStdString();
}

TEST(AppTools, APolylineClickedInAPhotoIsCommittedByReturnAndLassoed) {
    PhotoWindow w;
    ASSERT_TRUE(w.view->IsPhotoLocked());
    CdvCommandHandler* handler = w.handler;
    ASSERT_NE(handler, nullptr);
    handler->Execute(kCmdCreateReferenceLine, -1);
    QApplication::processEvents();
    CdvToolController& controller = *w.app->ToolController();
    ASSERT_EQ(controller.TypeOf(controller.GetMainTool()), "CdvCreatePolylineTool");
    auto* tool = dynamic_cast<CdvCreatePolylineTool*>(controller.FindTool("CdvCreatePolylineTool"));
    ASSERT_NE(tool, nullptr);

    const Vect corners[] = {{-0.6, 4, 0.3}, {-0.2, 4, 0.8}, {0.3, 4, 0.8}, {0.6, 4, 0.3}};
    for (const Vect& p : corners)
        w.ClickAt(p);
    ASSERT_TRUE(tool->IsCreating());
    ASSERT_EQ(tool->GetVertices().size(), 5u) << "four vertices and the rubber band";
    const QImage drawn = w.Frame();
    ASSERT_TRUE(drawn.save(OffscreenGl::OutputPath("appToolsPolylineDrawn.png")));

    const int undos = w.document->GetKernel().GetUndoCount();
    QTest::keyClick(w.view, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(tool->IsCreating());
    std::vector<CsgLine*> lines;
    for (auto it = w.document->GetKernel().GetDatabase()->GetEntities(); !it.IsDone(); it.Next())
        if (auto* line = dynamic_cast<CsgLine*>(it.Current()))
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->GetIntersections().GetCount(), 4);
    EXPECT_EQ(w.document->GetKernel().GetUndoCount(), undos + 1);
    const QImage committed = w.Frame();
    ASSERT_TRUE(committed.save(OffscreenGl::OutputPath("appToolsPolylineCommitted.png")));

    // The lasso: a stroke around the line selects it.
    handler->Execute(kCmdLassoSelection, -1);
    QApplication::processEvents();
    ASSERT_EQ(controller.TypeOf(controller.GetMainTool()), "CdvStrokeTool");
    EXPECT_FALSE(controller.IsDefaultRect());
    // The selection filter of the lines.
    handler->Execute(kCmdSelectionFilter, 8);
    w.view->GetDrawContext()->SetShowLinesAndRulers(true);
    w.Frame();
    // A rectangle 15 pixels around the line's vertices.
    QRect around;
    for (const Vect& p : corners)
        around |= QRect(w.WidgetPoint(p), QSize(1, 1));
    around.adjust(-15, -15, 15, 15);
    around &= w.view->rect().adjusted(1, 1, -1, -1);
    const QPoint a = around.topLeft();
    const QPoint b = around.bottomRight();
    const QPoint path[] = {a, {b.x(), a.y()}, b, {a.x(), b.y()}, a};
    auto send = [&](QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        EXPECT_TRUE(w.view->rect().contains(at)) << at.x() << "," << at.y();
        QMouseEvent event(type, at, w.view->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w.view, &event);
    };
    send(QEvent::MouseButtonPress, path[0], Qt::LeftButton, Qt::LeftButton);
    for (int k = 1; k < 5; ++k) {
        for (int step = 1; step <= 8; ++step) {
            const QPoint at = path[k - 1] + (path[k] - path[k - 1]) * step / 8;
            send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
            if (k == 4 && step == 4) {
                auto* lasso = dynamic_cast<CdvStrokeTool*>(controller.FindTool("CdvStrokeTool"));
                ASSERT_NE(lasso, nullptr);
                EXPECT_GT(lasso->GetStrokePoints().size(), 10u);
                const QImage stroke = w.Frame();
                ASSERT_TRUE(stroke.save(OffscreenGl::OutputPath("appToolsLasso.png")));
            }
        }
    }
    send(QEvent::MouseButtonRelease, path[4], Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
    EXPECT_TRUE(lines[0]->IsSelected());
}

TEST(AppTools, AReferenceDistanceTypedInTheDialogScalesTheSceneInOneUndoStep) {
    LoadedWindow w;
    const int a = w.AddLocator({-0.5, 0.3, 0.0});
    const int b = w.AddLocator({0.5, 0.3, 0.0});
    ASSERT_EQ(w.document->GetWorldSpace(), nullptr);
    const int undoBefore = w.document->GetKernel().GetUndoCount();
    w.Command(kCmdCreationTool, kToolDefineReferenceDistance);
    CdvToolController& controller = *w.app->ToolController();
    ASSERT_EQ(controller.TypeOf(controller.GetMainTool()), "CdvReferenceDistanceTool");
    CsgWorldSpace* worldSpace = w.document->GetWorldSpace();
    ASSERT_NE(worldSpace, nullptr) << "the tool made one";
    EXPECT_EQ(w.document->GetKernel().GetUndoCount(), undoBefore) << "outside the undo history";

    double proposed = 0.0;
    QString label;
    DialogAnswer<QInputDialog> answer([&](QInputDialog& dialog) {
        proposed = dialog.doubleValue();
        label = dialog.labelText();
        // The input keeps to its range.
        dialog.setDoubleValue(5000.0);
        EXPECT_DOUBLE_EQ(dialog.doubleValue(), 1000.0);
        dialog.setDoubleValue(2.5);
        dialog.accept();
    });
    w.ClickAt({-0.5, 0.3, 0.0});
    w.ClickAt({0.5, 0.3, 0.0});
    ASSERT_EQ(answer.answered, 1);
    EXPECT_NEAR(proposed, 1.0, 1e-9) << "the scene distance in metres";
    EXPECT_EQ(label, QStringLiteral("Enter Distance m"));
    std::int32_t first = -1;
    std::int32_t second = -1;
    ASSERT_TRUE(worldSpace->GetReferenceIds(first, second));
    EXPECT_EQ(first, a);
    EXPECT_EQ(second, b);
    EXPECT_NEAR(worldSpace->GetUnitScale(), 2.5, 1e-9);
    // The scene took the real length, in one undo step.
    EXPECT_NEAR(w.LocatorAt(b).x - w.LocatorAt(a).x, 2.5, 1e-9);
    EXPECT_EQ(w.document->GetKernel().GetUndoCount(), undoBefore + 1);
    const QImage picture = w.Frame();
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("appToolsReferenceDistance.png")));
    // "Set Distance Value..." proposes the length now held; the same answer keeps the scale.
    w.Command(kCmdSetDistanceValue);
    ASSERT_EQ(answer.answered, 2);
    EXPECT_NEAR(proposed, 2.5, 1e-9);
    EXPECT_NEAR(worldSpace->GetUnitScale(), 2.5, 1e-9);
    EXPECT_NEAR(w.LocatorAt(b).x - w.LocatorAt(a).x, 2.5, 1e-9);
    w.document->GetKernel().UndoSteps(w.document->GetKernel().GetUndoCount() - undoBefore);
    EXPECT_NEAR(w.LocatorAt(b).x, 0.5, 1e-9);
    EXPECT_EQ(w.document->GetWorldSpace(), worldSpace) << "the world space made at activation stays";
    // "Reset Reference Distance" forgets the points the tool holds.
    auto* tool = dynamic_cast<CdvReferenceDistanceTool*>(controller.GetMainTool());
    ASSERT_NE(tool, nullptr);
    w.Command(kCmdReset);
    EXPECT_EQ(tool->GetNextPoint(), 0);
    EXPECT_EQ(tool->GetReferenceIds(), (std::array<int, 2>{-1, -1}));
}

TEST(AppTools, ADistanceRulerClickedBetweenTwoMarkersIsOneUndoStepAndItsEndsDragInPlace) {
    LoadedWindow w;
    (void)w.AddLocator({-0.5, 0.3, 0.0});
    (void)w.AddLocator({0.5, 0.3, 0.0});
    const auto rulers = [&] {
        std::vector<CsgDistanceRuler*> found;
        for (auto it = w.document->GetKernel().GetDatabase()->GetEntities(); !it.IsDone(); it.Next()) {
            if (auto* ruler = dynamic_cast<CsgDistanceRuler*>(it.Current())) {
                found.push_back(ruler);
            }
        }
        return found;
    };
    w.Command(kCmdCreationTool, kToolCreateDistanceMeasure);
    CdvToolController& controller = *w.app->ToolController();
    auto* tool = dynamic_cast<CdvRulerTool*>(controller.GetMainTool());
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->GetMode(), 1);
    // Markers only and no axis guides, as the tool's panel may ask: the ends sit on them exactly.
    CdvkToolProperties* panel = w.document->GetToolProperties(12);
    ASSERT_NE(panel, nullptr);
    panel->SetSnapTarget1(false);
    panel->SetSnapTarget2(false);
    panel->SetSnapTarget4(false);
    panel->SetSnapTarget8(true);
    panel->SetSnapImmediate(false);
    const int undoBefore = w.document->GetKernel().GetUndoCount();
    // A first click beside the mesh, on nothing, places no point.
    w.ClickAt({0.0, -1.5, 0.0});
    w.ClickAt({-0.5, 0.3, 0.0});
    EXPECT_TRUE(rulers().empty());
    w.ClickAt({0.5, 0.3, 0.0});
    ASSERT_EQ(rulers().size(), 1u) << "the second click commits";
    CsgDistanceRuler& ruler = *rulers().front();
    EXPECT_NE(&ruler, tool->GetDistanceRuler()) << "the scene holds a copy";
    EXPECT_NEAR(ruler.ComputeDistance(), 1.0, 1e-6);
    EXPECT_EQ(w.document->GetKernel().GetUndoCount(), undoBefore + 1);
    const QImage picture = w.Frame();
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("appToolsRuler.png")));

    // "Select a Distance Measure": a press on its end B picks the ruler, and B follows the drag
    // straight away, outside the undo history.
    w.Command(kCmdSelectDistanceMeasure);
    EXPECT_EQ(tool->GetMode(), 0);
    EXPECT_EQ(tool->GetDistanceRuler(), nullptr);
    w.DragFromTo(ruler.LocalToWorldPoint(ruler.GetPointB()), {0.5, -0.5, 0.0});
    EXPECT_EQ(tool->GetDistanceRuler(), &ruler);
    EXPECT_EQ(w.SelectedIds(), std::vector<int>{ruler.m_nId});
    EXPECT_NEAR(ruler.ComputeDistance(), std::sqrt(1.0 + 0.64), 0.02);
    EXPECT_EQ(w.document->GetKernel().GetUndoCount(), undoBefore + 1);
    EXPECT_TRUE(w.document->GetKernel().GetDatabase()->IsModified());
    const QImage edited = w.Frame();
    ASSERT_TRUE(edited.save(OffscreenGl::OutputPath("appToolsRulerEdited.png")));
    w.document->GetKernel().UndoSteps(1);
    EXPECT_TRUE(rulers().empty());
}

TEST(AppTools, RedefiningTheScaleAsksUntilAnAcceptingAnswerIsRemembered) {
    LoadedWindow w;
    const int a = w.AddLocator({-0.5, 0.3, 0.0});
    const int b = w.AddLocator({0.5, 0.3, 0.0});
    w.Command(kCmdCreationTool, kToolDefineReferenceDistance);
    CsgWorldSpace* worldSpace = w.document->GetWorldSpace();
    ASSERT_NE(worldSpace, nullptr);
    worldSpace->SetReferenceIds(a, b);
    const auto ask = [&](bool accept, bool tick) {
        DialogAnswer<QDialog> answer([&](QDialog& dialog) {
            if (dynamic_cast<QInputDialog*>(&dialog)) {
                return;
            }
            if (auto* box = dialog.findChild<QCheckBox*>()) {
                box->setChecked(tick);
            }
            accept ? dialog.accept() : dialog.reject();
        });
        w.Command(kCmdCreationTool, kToolDefineReferenceDistance);
        return answer.answered;
    };
    // Declined with the box ticked: the pair stays, the default tool returns, and the next time asks
    // again.
    EXPECT_EQ(ask(false, true), 1);
    EXPECT_TRUE(worldSpace->HasReferencePair());
    EXPECT_NE(w.app->ToolController()->TypeOf(w.app->ToolController()->GetMainTool()),
              "CdvReferenceDistanceTool");
    EXPECT_EQ(ask(true, true), 1);
    EXPECT_FALSE(worldSpace->HasReferencePair());
    // Accepted with the box ticked: remembered, not asked again.
    worldSpace->SetReferenceIds(a, b);
    EXPECT_EQ(ask(true, true), 0);
    EXPECT_FALSE(worldSpace->HasReferencePair());
}

TEST(AppTools, TheWorldSpaceIsDefinedByDroppingTheGizmoOnMarkers) {
    LoadedWindow w;
    const int origin = w.AddLocator({0.2, 0.1, 0.0});
    const int onX = w.AddLocator({0.8, 0.1, 0.0});
    const int onY = w.AddLocator({0.2, 0.7, 0.0});
    const int alongY = w.AddLocator({0.2, -0.5, 0.0});
    w.Command(kCmdCreationTool, kToolDefineWorldCoordinateSystem);
    CdvToolController& controller = *w.app->ToolController();
    auto* tool = dynamic_cast<CdvSnapWSTool*>(controller.GetMainTool());
    ASSERT_NE(tool, nullptr);
    CsgWorldSpace* worldSpace = w.document->GetWorldSpace();
    ASSERT_NE(worldSpace, nullptr) << "activation made one and made it current";
    EXPECT_EQ(tool->GetWorldSpace(), worldSpace);
    const int undoBefore = w.document->GetKernel().GetUndoCount();

    w.Frame();
    w.DragFromTo(tool->GetHandle(0), w.LocatorAt(origin));
    EXPECT_EQ(worldSpace->GetOrigin(), origin);
    w.Frame();
    w.DragFromTo(tool->GetHandle(2), w.LocatorAt(onY));
    EXPECT_EQ(worldSpace->GetFirstAxis().to, onY);
    EXPECT_EQ(tool->TipLabel(2), "Y(1)");
    const QImage oneAxis = w.Frame();
    ASSERT_TRUE(oneAxis.save(OffscreenGl::OutputPath("appToolsWorldSpaceY.png")));
    // A second axis along the first, or onto the origin marker (zero length), is refused.
    for (const int refused : {alongY, origin}) {
        w.DragFromTo(tool->GetHandle(1), w.LocatorAt(refused));
        EXPECT_EQ(tool->GetHoveredHandle(), 1) << "the press took the X tip";
        EXPECT_EQ(worldSpace->GetSecondAxis().to, -1) << refused;
        EXPECT_EQ(w.document->GetKernel().GetUndoCount(), undoBefore) << refused;
    }
    EXPECT_EQ(worldSpace->GetFirstAxis().to, onY);
    w.DragFromTo(tool->GetHandle(1), w.LocatorAt(onX));
    EXPECT_EQ(worldSpace->GetSecondAxis().to, onX);
    EXPECT_EQ(tool->TipLabel(1), "X(2)");
    EXPECT_EQ(w.document->GetKernel().GetUndoCount(), undoBefore + 1) << "one validation step";
    // The scene now has its origin on the marker and its Y axis through the Y marker.
    EXPECT_NEAR(Vect::Length(w.LocatorAt(origin)), 0.0, 1e-9);
    EXPECT_NEAR(w.LocatorAt(onY).x, 0.0, 1e-9);
    EXPECT_GT(w.LocatorAt(onY).y, 0.0);
    const QImage picture = w.Frame();
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("appToolsWorldSpace.png")));

    // Dropping the origin on another marker clears both axes.
    w.DragFromTo(tool->GetHandle(0), w.LocatorAt(onX));
    EXPECT_EQ(worldSpace->GetOrigin(), onX);
    EXPECT_EQ(worldSpace->GetFirstAxis().to, -1);
    EXPECT_EQ(worldSpace->GetSecondAxis().to, -1);
    w.document->GetKernel().UndoSteps(1);
    EXPECT_NEAR(w.LocatorAt(origin).x, 0.2, 1e-9) << "undo takes the scene back";
}

TEST(AppTools, ClicksAndRectanglesOfTheSelectionToolSelectMarkers) {
    LoadedWindow w;
    const int a = w.AddLocator({-0.5, 0.3, 0.0});
    const int b = w.AddLocator({0.5, 0.3, 0.0});
    w.Command(kCmdRectangularSelection);
    CdvToolController& controller = *w.app->ToolController();
    ASSERT_EQ(controller.TypeOf(controller.GetMainTool()), "CdvSelectTool");
    EXPECT_TRUE(controller.IsDefaultRect());
    w.view->GetDrawContext()->SetSelectionMode(32);

    w.ClickAt({-0.5, 0.3, 0.0});
    EXPECT_EQ(w.SelectedIds(), std::vector<int>{a});
    w.ClickAt({0.5, 0.3, 0.0}, Qt::ShiftModifier);
    std::vector<int> both = w.SelectedIds();
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<int>{std::min(a, b), std::max(a, b)}));
    // Undo takes the last selection change back in one step.
    w.document->GetKernel().UndoSteps(1);
    EXPECT_EQ(w.SelectedIds(), std::vector<int>{a});
    // A rectangle around both replaces the selection in one unlabelled step, which undo takes back.
    const int undoBefore = w.document->GetKernel().GetUndoCount();
    w.DragFromTo({-0.8, 0.0, 0.0}, {0.8, 0.6, 0.0});
    EXPECT_EQ(w.SelectedIds().size(), 2u);
    ASSERT_EQ(w.document->GetKernel().GetUndoCount(), undoBefore + 1);
    // The group has no label of its own: the step shows its one action's.
    std::vector<CztString> labels;
    w.document->GetKernel().GetActionManager().GetUndoLabels(labels, -1);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.back().ToUtf8(), "New objects selection");
    w.document->GetKernel().UndoSteps(1);
    EXPECT_EQ(w.SelectedIds(), std::vector<int>{a});
    w.document->GetKernel().RedoSteps(1);
    EXPECT_EQ(w.SelectedIds().size(), 2u);
    // One around nothing with Shift leaves it.
    const QImage picture = w.Frame();
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("appToolsSelect.png")));
    w.Frame();
    const QPoint p = w.WidgetPoint({-0.8, -0.7, 0.0});
    const QPoint q = w.WidgetPoint({-0.3, -0.3, 0.0});
    w.Send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    w.Send(QEvent::MouseMove, q, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    w.Send(QEvent::MouseButtonRelease, q, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(w.SelectedIds().size(), 2u);
    // Backspace in a free view deletes no marker.
    QTest::keyClick(w.view, Qt::Key_Backspace);
    EXPECT_NE(w.document->GetKernel().GetDatabase()->GetEntity(a), nullptr);
    // A click on nothing clears even with Shift.
    w.ClickAt({-0.5, -0.6, 0.0}, Qt::ShiftModifier);
    EXPECT_TRUE(w.SelectedIds().empty());
}

TEST(AppTools, AnOrbitFromTheSelectionToolTurnsAboutTheSelectedElseTheSnappedMarker) {
    LoadedWindow w;
    const int a = w.AddLocator({-0.5, 0.3, 0.0});
    const int b = w.AddLocator({0.5, -0.4, 0.0});
    w.Command(kCmdRectangularSelection);
    w.view->GetDrawContext()->SetSelectionMode(32);
    w.ClickAt({-0.5, 0.3, 0.0});
    ASSERT_EQ(w.SelectedIds(), std::vector<int>{a});
    // An Alt drag (the orbit) that starts away from every marker turns about the selected one.
    const auto orbitFrom = [&](const Vect& p) {
        NavigationPivot() = {9.0, 9.0, 9.0};
        w.Frame();
        const QPoint at = w.WidgetPoint(p);
        w.DragPixels(at, at + QPoint(12, 7), Qt::AltModifier);
        return NavigationPivot();
    };
    const Vect aboutSelected = orbitFrom({0.4, 0.6, 0.0});
    EXPECT_NEAR(Vect::Length(aboutSelected - Vect{-0.5, 0.3, 0.0}), 0.0, 1e-9);
    // Nothing selected, cameras alone in the filter so no marker is hovered: the marker under the
    // pointer snaps.
    w.document->ResetObjectsSelection();
    ASSERT_TRUE(w.SelectedIds().empty());
    // The scene gives its filter to the view's context at every frame.
    ASSERT_NE(w.scene, nullptr);
    w.scene->SetSelectionMode(512);
    auto* select = dynamic_cast<CdvSelectTool*>(w.app->ToolController()->GetMainTool());
    ASSERT_NE(select, nullptr);
    const Vect aboutSnapped = orbitFrom(w.LocatorAt(b));
    EXPECT_EQ(select->GetHovered(), nullptr);
    EXPECT_NEAR(Vect::Length(aboutSnapped - w.LocatorAt(b)), 0.0, 1e-6);
}

TEST(AppTools, TheWorldSpaceGizmoShowsItsHandlesInTheManipulatorColours) {
    LoadedWindow w;
    const int marker = w.AddLocator({0.3, -0.2, 0.0});
    w.Command(kCmdCreationTool, kToolDefineWorldCoordinateSystem);
    auto* tool = dynamic_cast<CdvSnapWSTool*>(w.app->ToolController()->GetMainTool());
    ASSERT_NE(tool, nullptr);
    w.Frame();
    const auto colourAt = [&](const QImage& picture, const Vect& p) {
        const QPoint at = w.WidgetPoint(p);
        EXPECT_TRUE(picture.rect().contains(at));
        return picture.pixelColor(at);
    };
    // Hovering the X tip: it takes the highlight colour, Y keeps its axis colour.
    const QPoint xTip = w.WidgetPoint(tool->GetHandle(1));
    w.Send(QEvent::MouseMove, xTip, Qt::NoButton, Qt::NoButton);
    ASSERT_EQ(tool->GetHoveredHandle(), 1);
    const QImage hovered = w.Frame();
    ASSERT_TRUE(hovered.save(OffscreenGl::OutputPath("appToolsWorldSpaceGizmo.png")));
    EXPECT_EQ(colourAt(hovered, tool->GetHandle(1)), QColor(255, 255, 0)) << "the fifth colour";
    EXPECT_EQ(colourAt(hovered, tool->GetHandle(2)), QColor(0, 255, 0)) << "the second colour";
    w.Send(QEvent::MouseMove, xTip + QPoint(40, 40), Qt::NoButton, Qt::NoButton);
    const QImage plain = w.Frame();
    EXPECT_EQ(colourAt(plain, tool->GetHandle(1)), QColor(255, 0, 0)) << "the first colour";

    // While the X tip is dragged over a marker, the marker shows in its selected form.
    const QPoint onMarker = w.WidgetPoint(w.LocatorAt(marker));
    w.Send(QEvent::MouseMove, xTip, Qt::NoButton, Qt::NoButton);
    w.Send(QEvent::MouseButtonPress, xTip, Qt::LeftButton, Qt::LeftButton);
    w.Send(QEvent::MouseMove, onMarker, Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(tool->GetDropCandidate(), marker);
    const QImage dropping = w.Frame();
    ASSERT_TRUE(dropping.save(OffscreenGl::OutputPath("appToolsWorldSpaceDrop.png")));
    // The selected form's black ring shows round the point.
    const QPoint ring = onMarker + QPoint(static_cast<int>(w.view->GetDrawContext()->GetPointSize()) + 2, 0);
    EXPECT_EQ(dropping.pixelColor(ring), QColor(0, 0, 0));
    w.Send(QEvent::MouseButtonRelease, onMarker, Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
}

TEST(AppTools, AShiftAltRectangleZoomsTheFreeViewOntoTheMarkersInside) {
    LoadedWindow w;
    (void)w.AddLocator({0.4, 0.4, 0.0});
    (void)w.AddLocator({0.6, 0.5, 0.0});
    CsgCamera& camera = *w.view->GetCurrentCamera();
    const Vect before = camera.GetTransform().GetTranslation();
    const Qt::KeyboardModifiers zoom = Qt::ShiftModifier | Qt::AltModifier;
    // A diagonal of 5 pixels zooms nothing.
    w.Frame();
    const QPoint start = w.WidgetPoint({0.3, 0.3, 0.0});
    w.DragPixels(start, start + QPoint(3, -4), zoom);
    EXPECT_TRUE(camera.GetTransform().GetTranslation() == before);
    // A rectangle around both markers frames them: their middle comes to the view's centre.
    w.DragFromTo({0.3, 0.3, 0.0}, {0.7, 0.6, 0.0}, zoom);
    EXPECT_FALSE(camera.GetTransform().GetTranslation() == before);
    const QPoint middle = w.WidgetPoint({0.5, 0.45, 0.0});
    EXPECT_NEAR(middle.x(), w.view->width() / 2, 3);
    EXPECT_NEAR(middle.y(), w.view->height() / 2, 3);
    const QImage picture = w.Frame();
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("appToolsZoomRectangle.png")));
}

} // namespace
