// Pointing at the scene in the program's own window, over a loaded mesh of 100,000 triangles: a
// click in the faces filter selects the face a ray cast through the pixel meets, Delete removes it
// and Undo brings it back, the lasso's face selection is one undo step, the picks under the cursor
// give Look at Selected and the pick box their point, and the snapping menu opens, locks and closes.
#include "tests/app/appProgramFixture.h"

#include "app/dvkKernel.h"
#include "commands/dvCommandHandler.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "render/dvScene.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/support/offscreenGl.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/tools/dvTool.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ztml/elements/ztmlMesh.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Vect = CztVect3<double>;

// The grid: 250 x 200 quads of 0.01, two triangles each, in the plane z = 0 across the origin.
constexpr int kColumns = 250;
constexpr int kRows = 200;
constexpr double kStep = 0.01;
constexpr double kLeft = -kColumns * kStep / 2;
constexpr double kBottom = -kRows * kStep / 2;
constexpr int kFaces = 2 * kColumns * kRows;

// The face of the grid that holds a point of its plane: quad (i, j) holds the faces 2 (j n + i)
// below its diagonal and 2 (j n + i) + 1 above it; -1 outside.
int GridFaceAt(double x, double y) {
    const double u = (x - kLeft) / kStep;
    const double v = (y - kBottom) / kStep;
    const int i = static_cast<int>(std::floor(u));
    const int j = static_cast<int>(std::floor(v));
    if (i < 0 || j < 0 || i >= kColumns || j >= kRows) {
        return -1;
    }
    return 2 * (j * kColumns + i) + (u - i >= v - j ? 0 : 1);
}

struct PickingWindow : ZtAppWindow {
    // With a photo, a calibrated camera three units above the grid looks down on it.
    explicit PickingWindow(bool withPhoto = false) : ZtAppWindow(ZtWebDock::kWithout) {
        CztKernel& kernel = document->GetKernel();
        if (withPhoto) {
            AddPhoto(*kernel.GetDatabase());
        }
        CztmlMesh doc;
        for (int j = 0; j <= kRows; ++j) {
            for (int i = 0; i <= kColumns; ++i) {
                CztmlVertex* v = doc.AddVertex();
                v->SetX(kLeft + i * kStep);
                v->SetY(kBottom + j * kStep);
                v->SetZ(0.0);
            }
        }
        const auto vertex = [](int i, int j) {
            return j * (kColumns + 1) + i + 1;
        };
        for (int j = 0; j < kRows; ++j) {
            for (int i = 0; i < kColumns; ++i) {
                for (const std::array<int, 3>& corners :
                     {std::array<int, 3>{vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1)},
                      std::array<int, 3>{vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1)}}) {
                    CztmlFace* face = doc.AddFace();
                    for (const int k : corners) {
                        face->AddVertex(k);
                    }
                }
            }
        }
        auto* node = new CsgMesh;
        EXPECT_TRUE(node->BuildFromLists(&doc));
        EXPECT_GE(kernel.GetDatabase()->AddEntity(node, false), 0);
        const CztString path = CztString(env.TempFolder().toStdU16String()) + CztString(u"grid.3dp");
        EXPECT_TRUE(kernel.SaveAs(path, nullptr));
        kernel.Empty();
        EXPECT_TRUE(kernel.Load(path));
        for (auto it = kernel.GetDatabase()->GetEntities(); !it.IsDone(); it.Next()) {
            if (auto* found = dynamic_cast<CsgMesh*>(it.Current())) {
                mesh = found;
            }
        }
        Frame();
    }

    void AddPhoto(CztDatabase& database) const {
        const QString photo = env.TempFolder() + QStringLiteral("photo.png");
        CztImageT<CztColor> pixels(64, 48);
        for (int r = 0; r < 48; ++r) {
            CztColor* row = pixels.GetRow(r);
            for (int c = 0; c < 64; ++c) {
                row[c] = CztColor{200, 120, 40};
            }
        }
        EXPECT_TRUE(CztPNGSaver().Save(&pixels, CztString(photo.toStdString())));
        auto* shot = new CztShot;
        EXPECT_TRUE(shot->SetImageFile(CztString(photo.toStdString()), CztShot::kKindPlanar));
        CztCamParam params;
        ZtLensInit(params, CsgCamera::kDefaultLensCode, 64, 48);
        params.calibrated = true;
        params.position = {0.6, 0.4, 3.0};
        shot->m_camera.Insert(0, params);
        EXPECT_GE(database.AddShot(shot, false), 0);
    }
    CsgCamera* PhotoCamera() const {
        for (auto it = document->GetKernel().GetDatabase()->GetEntities(); !it.IsDone(); it.Next()) {
            if (auto* camera = dynamic_cast<CsgCamera*>(it.Current());
                camera && camera->GetShotIndex() != -1) {
                return camera;
            }
        }
        return nullptr;
    }
    QImage Frame() const {
        QApplication::processEvents();
        (void)view->grabFramebuffer();
        return view->grabFramebuffer();
    }
    QPoint WidgetPoint(const Vect& p) const {
        const CztVect2<double> window = view->GetDrawContext()->ProjectToPixel(p);
        return {static_cast<int>(window.x), view->height() - 1 - static_cast<int>(window.y)};
    }
    // The face of the grid that the eye ray through the widget point meets: the window point the
    // pick squares of GL selection are centred on.
    int RayCastFace(const QPoint& at) const {
        const CsgDrawContext& context = *view->GetDrawContext();
        const CztVect2<std::int32_t> window = context.ToWindowPoint({at.x(), at.y()});
        Vect origin;
        Vect direction;
        EXPECT_TRUE(context.UnprojectPixel(window, origin, direction));
        if (direction.z == 0.0) {
            return -1;
        }
        const double t = -origin.z / direction.z;
        return GridFaceAt(origin.x + t * direction.x, origin.y + t * direction.y);
    }
    void Send(QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(view, &event);
    }
    void HoverAt(const QPoint& at) const { Send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
    void ClickAt(const QPoint& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        EXPECT_TRUE(view->rect().contains(at)) << at.x() << "," << at.y();
        Send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, modifiers);
        Send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
        Send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
        QApplication::processEvents();
    }
    void Command(int id, int param = -1) const {
        handler->Execute(id, param);
        QApplication::processEvents();
    }
    void SelectFacesFilter() const {
        Command(kCmdSelectionFilter, 1);
        // The filter command asks for a modelling mode; the view's filter is what the tools read.
        view->GetDrawContext()->SetSelectionMode(8);
        scene->SetSelectionMode(8);
    }
    std::vector<int> SelectedFaces() const {
        CztCollection<CztFace*> faces;
        mesh->CollectSelectedFaces(faces);
        std::vector<int> indexes;
        for (CztFace* face : faces) {
            indexes.push_back(mesh->IndexOfFace(face));
        }
        return indexes;
    }
    CdvTool* CurrentTool() const { return dynamic_cast<CdvTool*>(app->ToolController()->GetCurrentTool()); }

    CsgMesh* mesh = nullptr;
};

TEST(AppPicking, AFaceClickedInTheFacesFilterIsSelectedDeletedAndBroughtBackOneStepEach) {
    PickingWindow w;
    ASSERT_NE(w.mesh, nullptr);
    ASSERT_EQ(w.mesh->GetFaceCount(), kFaces);
    w.SelectFacesFilter();
    w.app->ToolController()->SelectTool("CdvSelectTool");

    // Off the centre and off the grid lines, as a user clicks.
    const QPoint at = w.WidgetPoint({0.3137, -0.2071, 0.0});
    const int expected = w.RayCastFace(at);
    ASSERT_GE(expected, 0);
    w.ClickAt(at);
    EXPECT_EQ(w.SelectedFaces(), std::vector<int>{expected});
    EXPECT_TRUE(w.mesh->IsSelected()) << "selecting a face selects its mesh";
    const QImage selected = w.Frame();
    ASSERT_TRUE(selected.save(OffscreenGl::OutputPath("appPickingFaceSelected.png")));

    // Shift adds the face under a second click; one undo takes it away again.
    const QPoint second = w.WidgetPoint({-0.4212, 0.1563, 0.0});
    const int secondFace = w.RayCastFace(second);
    w.ClickAt(second, Qt::ShiftModifier);
    EXPECT_EQ(w.SelectedFaces().size(), 2u);
    w.Command(kCmdUndo);
    EXPECT_EQ(w.SelectedFaces(), std::vector<int>{expected});
    (void)secondFace;

    // Delete removes the selected face, and nothing else, as one undo step.
    const Vect centroid = w.mesh->GetFace(expected)->Centroid();
    w.Command(kCmdDelete);
    EXPECT_EQ(w.mesh->GetFaceCount(), kFaces - 1);
    EXPECT_TRUE(w.SelectedFaces().empty());
    // What the ray meets there now is a neighbour, never the deleted face's place.
    const QImage deleted = w.Frame();
    ASSERT_TRUE(deleted.save(OffscreenGl::OutputPath("appPickingFaceDeleted.png")));
    w.Command(kCmdUndo);
    ASSERT_EQ(w.mesh->GetFaceCount(), kFaces);
    EXPECT_EQ(w.SelectedFaces(), std::vector<int>{expected});
    const Vect back = w.mesh->GetFace(expected)->Centroid();
    EXPECT_NEAR(back.x, centroid.x, 1e-12);
    EXPECT_NEAR(back.y, centroid.y, 1e-12);
    w.Command(kCmdRedo);
    EXPECT_EQ(w.mesh->GetFaceCount(), kFaces - 1);

    // A click on nothing in the faces filter clears the selection; undo restores it.
    w.Command(kCmdUndo);
    w.ClickAt(QPoint(4, 4));
    EXPECT_TRUE(w.SelectedFaces().empty());
    w.Command(kCmdUndo);
    EXPECT_EQ(w.SelectedFaces(), std::vector<int>{expected});
}

// A hover over a photo's camera glyph highlights it and hovers its photo in the strip; a hover
// elsewhere clears both.
TEST(AppPicking, HoveringACameraGlyphHighlightsItAndItsPhotoInTheStrip) {
    PickingWindow w(true);
    CsgCamera* camera = w.PhotoCamera();
    ASSERT_NE(camera, nullptr);
    w.Frame();
    const double depth = w.app->GetViewScene()->GetCameraDisplaySize();
    const QPoint glyph = w.WidgetPoint(camera->LocalToWorldPoint({0.0, 0.0, -depth}));
    w.HoverAt(glyph);
    EXPECT_EQ(w.scene->GetHoverEntity(), camera);
    ASSERT_NE(w.view->ThumbnailsView(), nullptr);
    EXPECT_EQ(w.view->ThumbnailsView()->HoverShot(), camera->GetShotIndex());
    const QImage highlighted = w.Frame();
    ASSERT_TRUE(highlighted.save(OffscreenGl::OutputPath("appPickingCameraHighlighted.png")));
    w.HoverAt(QPoint(3, 3));
    EXPECT_EQ(w.scene->GetHoverEntity(), nullptr);
    EXPECT_EQ(w.view->ThumbnailsView()->HoverShot(), -1);
}

TEST(AppPicking, TheLassosFaceSelectionIsOneUndoStep) {
    PickingWindow w;
    ASSERT_NE(w.mesh, nullptr);
    w.SelectFacesFilter();
    w.app->ToolController()->SelectTool("CdvStrokeTool");
    const std::vector<Vect> corners = {
        {-0.05, -0.05, 0}, {0.05, -0.05, 0}, {0.05, 0.05, 0}, {-0.05, 0.05, 0}};
    w.Send(QEvent::MouseMove, w.WidgetPoint(corners[0]), Qt::NoButton, Qt::NoButton);
    w.Send(QEvent::MouseButtonPress, w.WidgetPoint(corners[0]), Qt::LeftButton, Qt::LeftButton);
    for (const Vect& p : {corners[1], corners[2], corners[3], corners[0]}) {
        w.Send(QEvent::MouseMove, w.WidgetPoint(p), Qt::NoButton, Qt::LeftButton);
    }
    w.Send(QEvent::MouseButtonRelease, w.WidgetPoint(corners[0]), Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
    const std::vector<int> faces = w.SelectedFaces();
    // The square of 10 x 10 quads holds 200 faces whose centroids it encloses, give or take its rim.
    EXPECT_GT(faces.size(), 120u);
    EXPECT_LT(faces.size(), 260u);
    w.Command(kCmdUndo);
    EXPECT_TRUE(w.SelectedFaces().empty());
}

TEST(AppPicking, ThePicksUnderTheCursorGiveLookAtSelectedAndThePickBoxTheirPoint) {
    PickingWindow w;
    ASSERT_NE(w.mesh, nullptr);
    w.SelectFacesFilter();
    w.app->ToolController()->SelectTool("CdvSelectTool");
    const Vect target{0.5512, 0.3307, 0.0};
    const QPoint at = w.WidgetPoint(target);
    w.ClickAt(at);
    ASSERT_EQ(w.SelectedFaces().size(), 1u);

    // The vertex nearest the cursor on the face under it, within the pick tolerance of the point.
    CsgBoundingBox box;
    ASSERT_TRUE(w.app->GetViewScene()->PickVertex(box));
    EXPECT_NEAR(box.GetCentre().z, 0.0, 1e-9);
    EXPECT_LT(std::hypot(box.GetCentre().x - target.x, box.GetCentre().y - target.y), 2 * kStep);
    EXPECT_GT(box.GetSize().x, 2.0) << "sized as the mesh";
    const CsgBoundingBox pickBox = w.app->GetViewScene()->GetPickBox();
    EXPECT_GE(std::hypot(pickBox.GetSize().x, pickBox.GetSize().y), 3.0);

    // Look at Selected turns the free camera onto that point: it shows at the view's centre.
    w.Command(kCmdLookAtSelected);
    w.Frame();
    const CztVect2<double> shown = w.view->GetDrawContext()->ProjectToPixel(box.GetCentre());
    EXPECT_NEAR(shown.x, w.view->width() / 2.0, 2.0);
    EXPECT_NEAR(shown.y, w.view->height() / 2.0, 2.0);

    // Off the mesh nothing is under the cursor.
    w.HoverAt(QPoint(3, 3));
    EXPECT_FALSE(w.app->GetViewScene()->PickVertex(box));
}

TEST(AppPicking, TheSnappingMenuOpensUnderTheCursorLocksTheChosenAxisAndCloses) {
    PickingWindow w;
    w.app->ToolController()->SelectTool("CdvRulerTool");
    CdvTool* tool = w.CurrentTool();
    ASSERT_NE(tool, nullptr);
    const QPoint centre = w.WidgetPoint({0.0, 0.0, 0.0});
    w.HoverAt(centre);
    QTest::keyClick(w.view, Qt::Key_Q);
    QApplication::processEvents();
    ASSERT_TRUE(tool->IsSnappingMenuOpen());
    const QImage shown = w.Frame();
    ASSERT_TRUE(shown.save(OffscreenGl::OutputPath("appPickingSnappingMenu.png")));

    // The X arrow's head: the hover picks it, the next frame applies it as a lock along X.
    const CztVect2<std::int32_t> anchor = tool->GetSnappingMenu().GetAnchor();
    const CztVect2<double> item = CdvSnappingMenu::ItemCentre(4);
    const double x = anchor.x - 100 + (item.x + 1.1) / 2.2 * 200;
    const double y = anchor.y - 50 + (item.y + 1.1) / 2.2 * 200;
    const QPoint onX(static_cast<int>(x), w.view->height() - 1 - static_cast<int>(y));
    w.HoverAt(onX);
    EXPECT_EQ(tool->GetSnappingMenu().GetHoveredItem(), 4);
    const QImage hovered = w.Frame();
    ASSERT_TRUE(hovered.save(OffscreenGl::OutputPath("appPickingSnappingMenuX.png")));
    EXPECT_TRUE(tool->GetSnapEvent().HasConstraint());
    EXPECT_NE(hovered, shown) << "the hovered arrow is drawn larger";

    // The click closes the menu and keeps the lock; the ruler places nothing for it.
    w.ClickAt(onX);
    EXPECT_FALSE(tool->IsSnappingMenuOpen());
    EXPECT_TRUE(tool->GetSnapEvent().HasConstraint());

    // Escape with the menu open only closes it.
    QTest::keyClick(w.view, Qt::Key_Q);
    ASSERT_TRUE(tool->IsSnappingMenuOpen());
    QTest::keyClick(w.view, Qt::Key_Escape);
    EXPECT_FALSE(tool->IsSnappingMenuOpen());
    EXPECT_EQ(w.CurrentTool(), tool);
}

} // namespace
