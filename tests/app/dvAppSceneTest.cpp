// The application scene inside the window the program makes: its display set-up and a loaded
// project drawn through the one 3D view.
#include "app/dvStartUp.h"

#include "app/dvkKernel.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "preferences/ztPreferences.h"
#include "render/dvScene.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"
#include "tests/support/offscreenGl.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ztml/elements/ztmlMesh.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Vect = CztVect3<double>;

struct Window {
    Window() {
        QApplication::setQuitOnLastWindowClosed(false);
        char name[] = "orvexkilvo";
        char* argv[] = {name};
        app = ZtStartMainWindow(1, argv);
        auto* adapter = dynamic_cast<CdvAppScene*>(app->GetViewScene());
        document = dynamic_cast<CdvkKernel*>(app->GetDocument());
        view = app->GetViewSplitter()->Current3DView();
        if (adapter != nullptr) {
            scene = &adapter->GetScene();
        }
    }
    CztKernel& Kernel() const { return document->GetKernel(); }
    CztDatabase& Db() const { return *Kernel().GetDatabase(); }
    const CztPreferences& Prefs() const { return *app->GetPreferences(); }
    // The second frame: the first only records the dome.
    QImage Frame() const {
        QApplication::processEvents();
        (void)view->grabFramebuffer();
        return view->grabFramebuffer();
    }

    std::unique_ptr<CdvApp> app;
    CdvkKernel* document = nullptr;
    CdvScene* scene = nullptr;
    Cdv3DView* view = nullptr;
};

TEST(AppScene, TheWindowMakesTheDisplayMaterialsAndAppliesTheViewPreferences) {
    MainWindowEnvironment env;
    std::vector<std::int32_t> ids;
    Window w;
    ASSERT_NE(w.scene, nullptr);
    ASSERT_NE(w.view, nullptr);
    CdvScene& scene = *w.scene;
    const std::vector<CsgMaterial*> materials = {
        scene.GetLocatorDisplayMaterial(),      scene.GetCameraDisplayMaterial(),
        scene.GetManipulatorDisplayMaterial(),  scene.GetToolDisplayMaterial(),
        scene.GetGuidingLinesDisplayMaterial(), scene.GetMeshPassMaterial(),
        scene.GetManipulatorPassMaterial(),     scene.GetOverlayMaterial()};
    for (CsgMaterial* material : materials) {
        ASSERT_NE(material, nullptr);
        // A database element that the document neither writes nor empties.
        EXPECT_EQ(w.Db().GetMaterial(material->m_nId), material);
        EXPECT_FALSE(material->TestFlag(0));
        EXPECT_FALSE(material->TestFlag(1));
        ids.push_back(material->m_nId);
    }
    // The preferences reached the materials and the view.
    const CztPreferences& prefs = w.Prefs();
    const CztColor locator = prefs.GetLocatorColor();
    const CsgColor3 first = scene.GetLocatorDisplayMaterial()->GetColor();
    EXPECT_EQ(first, CsgColor3(locator.red, locator.green, locator.blue));
    const CsgDrawContext& context = *w.view->GetDrawContext();
    EXPECT_EQ(context.IsSmoothLines(), prefs.GetAntiAliasing());
    EXPECT_EQ(context.GetLineWidth(), static_cast<float>(prefs.GetGLLineSize()));
    EXPECT_EQ(CsgDrawContext::GetImagePlaneTextureSize(), 1 << (prefs.GetImagePlaneSize() + 8));

    // Emptying the document does not take them.
    w.Kernel().Empty();
    EXPECT_EQ(w.Db().GetMaterial(ids.front()), scene.GetLocatorDisplayMaterial());
}

// A small project: a square mesh across the origin, three located points in front of it and one
// calibrated photo of known size.
CztString WriteProject(CdvkKernel& document, const QString& folder) {
    CztKernel& kernel = document.GetKernel();
    CztDatabase& db = *kernel.GetDatabase();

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
    mesh->m_sName = CztString(u"Square");
    EXPECT_GE(db.AddEntity(mesh, true), 0);

    for (const Vect& p : {Vect{-1.6, 1.4, 0.5}, Vect{1.6, 1.4, 0.5}, Vect{0.0, -1.6, 0.5}}) {
        auto* record = new CztLocator;
        record->m_bHasPosition = true;
        record->m_dPosition[0] = p.x;
        record->m_dPosition[1] = p.y;
        record->m_dPosition[2] = p.z;
        EXPECT_GE(db.AddLocator(record, false), 0);
    }

    const QString photo = folder + QStringLiteral("photo.png");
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
    params.position = {1.2, -1.0, 1.5};
    shot->m_camera.Insert(0, params);
    EXPECT_GE(db.AddShot(shot, false), 0);

    const CztString path = CztString(folder.toStdU16String()) + CztString(u"small.3dp");
    EXPECT_TRUE(kernel.SaveAs(path, nullptr));
    kernel.Empty();
    return path;
}

TEST(AppScene, ALoadedProjectIsDrawnThroughTheWindowsView) {
    MainWindowEnvironment env;
    Window w;
    ASSERT_NE(w.scene, nullptr);
    ASSERT_NE(w.view, nullptr);
    const CztString path = WriteProject(*w.document, env.TempFolder());
    const QImage empty = w.Frame();
    ASSERT_TRUE(w.Kernel().Load(path));

    // The load made a node for every point and a camera for the photo.
    int locators = 0;
    int cameras = 0;
    int meshes = 0;
    for (auto it = w.Db().GetEntities(); !it.IsDone(); it.Next()) {
        locators += dynamic_cast<CsgLocator*>(it.Current()) != nullptr ? 1 : 0;
        cameras += dynamic_cast<CsgCamera*>(it.Current()) != nullptr ? 1 : 0;
        meshes += dynamic_cast<CsgMesh*>(it.Current()) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(locators, 3);
    EXPECT_EQ(cameras, 1);
    EXPECT_EQ(meshes, 1);

    const QImage picture = w.Frame();
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("appSceneLoadedProject.png")));
    ASSERT_EQ(picture.size(), empty.size());

    // Probes at the widget pixels of world points: what the empty document showed there has changed.
    const CsgDrawContext& context = *w.view->GetDrawContext();
    const auto pixel = [&](const Vect& p) {
        const CztVect2<double> window = context.ProjectToPixel(p);
        return QPoint(static_cast<int>(window.x), picture.height() - 1 - static_cast<int>(window.y));
    };
    const auto differs = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) >
               12;
    };
    // The mesh, away from the world axes drawn over it.
    for (const Vect& p : {Vect{-0.5, 0.5, 0}, Vect{0.5, -0.5, 0}, Vect{-0.5, -0.5, 0}}) {
        const QPoint at = pixel(p);
        EXPECT_TRUE(differs(picture.pixelColor(at), empty.pixelColor(at))) << at.x() << "," << at.y();
    }
    // Each point in the locator colour of the preferences.
    const CztColor locator = w.Prefs().GetLocatorColor();
    for (const Vect& p : {Vect{-1.6, 1.4, 0.5}, Vect{1.6, 1.4, 0.5}, Vect{0.0, -1.6, 0.5}}) {
        const QPoint at = pixel(p);
        const QColor seen = picture.pixelColor(at);
        EXPECT_FALSE(differs(seen, QColor(locator.red, locator.green, locator.blue)))
            << at.x() << "," << at.y() << ": " << seen.red() << " " << seen.green() << " " << seen.blue();
    }
    // The photo's camera: its glyph changes pixels within a few of its position, the empty document none.
    const QPoint camera = pixel({1.2, -1.0, 1.5});
    int changed = 0;
    for (int y = camera.y() - 20; y <= camera.y() + 20; ++y) {
        for (int x = camera.x() - 20; x <= camera.x() + 20; ++x) {
            changed += differs(picture.pixelColor(x, y), empty.pixelColor(x, y)) ? 1 : 0;
        }
    }
    EXPECT_GT(changed, 40);
}

} // namespace
