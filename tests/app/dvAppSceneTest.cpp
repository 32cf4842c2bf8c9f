// The application scene inside the window the program makes: its display set-up and a loaded
// project drawn through the one 3D view.
#include "tests/app/appProgramFixture.h"

#include "app/dvkKernel.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztStitch.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "preferences/ztPreferences.h"
#include "render/dvScene.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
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
#include "ui/mainwindow/tools/dvPhotoNavMaterial.h"
#include "ui/tools/ztToolEvent.h"
#include "ztml/elements/ztmlMesh.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Vect = CztVect3<double>;

// Adds to the shared fixture what these tests need in common: the application's own preferences to
// compare with, and a frame that can be probed pixel by pixel. The fixture has to have made its
// application and view before either method is called, since both dereference the pointers
// unchecked.
struct Window : ZtAppWindow {
    Window() : ZtAppWindow(ZtWebDock::kWithout) {}
    const CztPreferences& Prefs() const { return *app->GetPreferences(); }
    // The second frame: the first only records the dome.
    QImage Frame() const {
        // Events still waiting, such as layout and resize, are handled before the grabs, so that
        // both grabs see the view at its final size.
        QApplication::processEvents();
        (void)view->grabFramebuffer();
        return view->grabFramebuffer();
    }
};

// Collects every display material through the scene's getters, checks that each is registered in
// the database under its own id, then compares the preferences with the values that reached the
// locator material and the draw context.
TEST(AppScene, TheWindowMakesTheDisplayMaterialsAndAppliesTheViewPreferences) {
    // The ids are noted while the document is still filled, so that the last check can look a
    // material up by number after the emptying.
    std::vector<std::int32_t> ids;
    Window w;
    ASSERT_NE(w.scene, nullptr);
    ASSERT_NE(w.view, nullptr);
    CdvScene& scene = *w.scene;
    // The locator material has to stay first in this list, because the last check takes
    // ids.front() to be its id.
    const std::vector<CsgMaterial*> materials = {scene.GetLocatorDisplayMaterial(),
                                                 scene.GetCameraDisplayMaterial(),
                                                 scene.GetManipulatorDisplayMaterial(),
                                                 scene.GetToolDisplayMaterial(),
                                                 scene.GetGuidingLinesDisplayMaterial(),
                                                 scene.GetMeshPassMaterial(),
                                                 scene.GetManipulatorPassMaterial(),
                                                 scene.GetOverlayMaterial(),
                                                 scene.GetPhotoNavMaterial()};
    // The navigator's material comes from the factory the window installs.
    const auto* navigator = dynamic_cast<const CdvPhotoNavMaterial*>(scene.GetPhotoNavMaterial());
    // The cast gives null both for a missing material and for one of another class. The test stops
    // here in either case, as the next line reads through the pointer.
    ASSERT_NE(navigator, nullptr);
    EXPECT_EQ(navigator->m_sName, CztString(u"PhotoNav Material"));
    for (CsgMaterial* material : materials) {
        ASSERT_NE(material, nullptr);
        // A database element that the document neither writes nor empties.
        EXPECT_EQ(w.Db().GetMaterial(material->m_nId), material);
        // Both flags have to be clear on each material; together they stand for the two promises
        // in the comment above.
        EXPECT_FALSE(material->TestFlag(0));
        EXPECT_FALSE(material->TestFlag(1));
        ids.push_back(material->m_nId);
    }
    // The preferences reached the materials and the view.
    const CztPreferences& prefs = w.Prefs();
    const CztColor locator = prefs.GetLocatorColor();
    const CsgColor3 first = scene.GetLocatorDisplayMaterial()->GetColor();
    // The expected colour is built from the preference's channels by the same colour type, so an
    // exact comparison is possible without a tolerance.
    EXPECT_EQ(first, CsgColor3(locator.red, locator.green, locator.blue));
    const CsgDrawContext& context = *w.view->GetDrawContext();
    EXPECT_EQ(context.IsSmoothLines(), prefs.GetAntiAliasing());
    EXPECT_EQ(context.GetLineWidth(), static_cast<float>(prefs.GetGLLineSize()));
    // The preference is a step and not a size: step 0 gives 1 << 8 = 256 texels, step 2 gives 1 <<
    // 10 = 1024.
    EXPECT_EQ(CsgDrawContext::GetImagePlaneTextureSize(), 1 << (prefs.GetImagePlaneSize() + 8));

    // Emptying the document does not take them.
    w.Kernel().Empty();
    // The id noted before the emptying must still lead to the very object the scene hands out, not
    // merely to an equal one.
    EXPECT_EQ(w.Db().GetMaterial(ids.front()), scene.GetLocatorDisplayMaterial());
}

// A small project: a square mesh across the origin, three located points in front of it and one
// calibrated photo of known size.
CztString WriteProject(CdvkKernel& document, const QString& folder) {
    // Everything is built in the window's own document, saved to a file and then emptied again, so
    // that a later load has to bring it all back from disk. The checks are EXPECT ones because
    // googletest's ASSERT macros need a function that returns void.
    CztKernel& kernel = document.GetKernel();
    CztDatabase& db = *kernel.GetDatabase();

    CztmlMesh doc;
    // The corners run counter-clockwise as seen from positive z, the side on which the points and
    // the photo's camera are placed.
    for (const Vect& p : {Vect{-1, -1, 0}, Vect{1, -1, 0}, Vect{1, 1, 0}, Vect{-1, 1, 0}}) {
        CztmlVertex* v = doc.AddVertex();
        v->SetX(p.x);
        v->SetY(p.y);
        v->SetZ(p.z);
    }
    CztmlFace* face = doc.AddFace();
    // A face names its corners by numbers that start at one, in the order the vertices were added,
    // so 1 to 4 are the four corners above.
    for (int k = 1; k <= 4; ++k) {
        face->AddVertex(k);
    }
    auto* mesh = new CsgMesh;
    EXPECT_TRUE(mesh->BuildFromLists(&doc));
    mesh->m_sName = CztString(u"Square");
    EXPECT_GE(db.AddEntity(mesh, true), 0);

    // These positions lie outside the square in y (1.4 and -1.6 against a reach of 1) and half a
    // unit in front of it. The drawing test repeats the same list for its probes, so the two have
    // to be changed together.
    for (const Vect& p : {Vect{-1.6, 1.4, 0.5}, Vect{1.6, 1.4, 0.5}, Vect{0.0, -1.6, 0.5}}) {
        auto* record = new CztLocator;
        record->m_bHasPosition = true;
        record->m_dPosition[0] = p.x;
        record->m_dPosition[1] = p.y;
        record->m_dPosition[2] = p.z;
        EXPECT_GE(db.AddLocator(record, false), 0);
    }

    // The file name is appended without a separator, so the folder passed in has to end with one.
    // The project path below relies on the same thing.
    const QString photo = folder + QStringLiteral("photo.png");
    // The 64 by 48 size is used again for the lens below and has to agree with it.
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
    // The lens is initialised first, for the photo's pixel size; the calibrated flag and the
    // position are then set on top of the result.
    ZtLensInit(params, CsgCamera::kDefaultLensCode, 64, 48);
    params.calibrated = true;
    params.position = {1.2, -1.0, 1.5};
    shot->m_camera.Insert(0, params);
    EXPECT_GE(db.AddShot(shot, false), 0);

    const CztString path = CztString(folder.toStdU16String()) + CztString(u"small.3dp");
    // Saving comes before emptying, and the caller gets back a document with nothing in it. That
    // is what lets it take a frame of the empty scene before loading.
    EXPECT_TRUE(kernel.SaveAs(path, nullptr));
    kernel.Empty();
    return path;
}

// Compares two frames of the same view, one before and one after the load, at the pixels where
// known world points are projected.
TEST(AppScene, ALoadedProjectIsDrawnThroughTheWindowsView) {
    Window w;
    ASSERT_NE(w.scene, nullptr);
    ASSERT_NE(w.view, nullptr);
    // The order matters: writing the project leaves the document empty, the reference frame is
    // taken then, and only after that is the file loaded.
    const CztString path = WriteProject(*w.document, w.env.TempFolder());
    const QImage empty = w.Frame();
    ASSERT_TRUE(w.Kernel().Load(path));

    // The load made a node for every point and a camera for the photo.
    int locators = 0;
    // The project was saved with the mesh as its only added entity, so the locator and camera
    // nodes counted here come from the load. The counts are compared exactly, so a node made twice
    // fails as well as one left out.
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
    // Both pictures are read at the same pixel coordinates below, which makes sense only if their
    // sizes agree.
    ASSERT_EQ(picture.size(), empty.size());

    // Probes at the widget pixels of world points: what the empty document showed there has changed.
    const CsgDrawContext& context = *w.view->GetDrawContext();
    // The projection counts rows from the bottom and QImage from the top, so the row is flipped:
    // in a picture 480 high, a window y of 100.7 is cut to 100 and becomes row 479 - 100 = 379.
    const auto pixel = [&](const Vect& p) {
        const CztVect2<double> window = context.ProjectToPixel(p);
        return QPoint(static_cast<int>(window.x), picture.height() - 1 - static_cast<int>(window.y));
    };
    // The measure is the sum of the three channel differences. With 4 in each channel the sum is
    // 12 and the colours still count as equal; one step more and they differ.
    const auto differs = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) >
               12;
    };
    // The mesh, away from the world axes drawn over it.
    for (const Vect& p : {Vect{-0.5, 0.5, 0}, Vect{0.5, -0.5, 0}, Vect{-0.5, -0.5, 0}}) {
        const QPoint at = pixel(p);
        // A probe outside the picture would read an invalid colour from both images, find no
        // difference and so fail, rather than pass unnoticed.
        EXPECT_TRUE(differs(picture.pixelColor(at), empty.pixelColor(at))) << at.x() << "," << at.y();
    }
    // Each point in the locator colour of the preferences.
    const CztColor locator = w.Prefs().GetLocatorColor();
    for (const Vect& p : {Vect{-1.6, 1.4, 0.5}, Vect{1.6, 1.4, 0.5}, Vect{0.0, -1.6, 0.5}}) {
        const QPoint at = pixel(p);
        const QColor seen = picture.pixelColor(at);
        // The test is the other way round here: the pixel has to match the preference's colour
        // within the tolerance, not just differ from the empty frame.
        EXPECT_FALSE(differs(seen, QColor(locator.red, locator.green, locator.blue)))
            << at.x() << "," << at.y() << ": " << seen.red() << " " << seen.green() << " " << seen.blue();
    }
    // The photo's camera: its glyph changes pixels within a few of its position, the empty document none.
    const QPoint camera = pixel({1.2, -1.0, 1.5});
    // The search covers 41 by 41 pixels, 1681 in all, around the projected position, and more than
    // 40 of them have to change. No single pixel is probed, so the glyph's exact shape does not
    // matter.
    int changed = 0;
    for (int y = camera.y() - 20; y <= camera.y() + 20; ++y) {
        for (int x = camera.x() - 20; x <= camera.x() + 20; ++x) {
            changed += differs(picture.pixelColor(x, y), empty.pixelColor(x, y)) ? 1 : 0;
        }
    }
    EXPECT_GT(changed, 40);
}

} // namespace

// The adapter's answers come from the scene's nodes in the window's document.
TEST(AppScene, TheViewsQuestionsAreAnsweredFromTheSceneNodes) {
    // Nothing is loaded here. The shot, the camera node and the locator nodes are added by hand,
    // so each answer can be traced to a known object.
    Window w;
    ASSERT_NE(w.scene, nullptr);
    CdvViewScene_Itf& answers = *w.app->GetViewScene();
    CztDatabase& db = w.Db();
    CsgDrawContext& context = *w.view->GetDrawContext();

    auto* shot = new CztShot;
    // The shot goes in first because the camera node and the marker both refer to it by the id
    // given here.
    const std::int32_t shotId = db.AddShot(shot, false);
    ASSERT_GE(shotId, 0);
    auto* camera = new CsgCamera;
    camera->GetTransform().SetTranslation({1, 2, 3});
    const double window[4] = {-1, 1, -1, 1};
    camera->SetImage(CztString(u"photo.jpg"), window, 640, 480, shotId, context);
    ASSERT_GE(db.AddEntity(camera, false), 0);
    // Makes a point record and its scene node, linked by the record's id. A position has to be
    // given to both, to the record's coordinates and to the node's transform; with a null pointer
    // the record stays without one and the transform is left alone.
    const auto addLocator = [&](const Vect* position, std::int32_t kind) {
        auto* record = new CztLocator;
        record->m_nKind = kind;
        if (position != nullptr) {
            record->m_bHasPosition = true;
            record->m_dPosition[0] = position->x;
            record->m_dPosition[1] = position->y;
            record->m_dPosition[2] = position->z;
        }
        auto* node = new CsgLocator(&db);
        node->SetPointId(db.AddLocator(record, false));
        if (position != nullptr) {
            node->GetTransform().SetTranslation(*position);
        }
        EXPECT_GE(db.AddEntity(node, false), 0);
        return node;
    };
    const Vect at{0.5, 0.5, 0.5};
    // The two locators are opposites: one has a position and kind 1, the other has neither. Their
    // order of creation is the order expected from CollectLocators below.
    CsgLocator* placed = addLocator(&at, 1);
    CsgLocator* free = addLocator(nullptr, 0);
    // Ties pixel (100, 200) of the photo to the free locator only. The placed one gets no marker,
    // so in the table below the position and marker columns are never both true.
    db.AddMarker(CztMarker(100, 200, 0), CztMarkerDatabase::kPlaneCode, 0, shotId, free->GetPointId());

    // Cameras and locators in map order, before any frame filled the materials' lists.
    CztCollection<CsgCamera*> cameras;
    answers.CollectCameras(cameras);
    ASSERT_EQ(cameras.GetCount(), 1);
    EXPECT_EQ(cameras.At(0), camera);
    CztCollection<CsgTransformed*> locators;
    answers.CollectLocators(locators);
    ASSERT_EQ(locators.GetCount(), 2);
    EXPECT_EQ(locators.At(0), placed);
    EXPECT_EQ(locators.At(1), free);
    EXPECT_TRUE(answers.IsLocator(*placed));
    EXPECT_FALSE(answers.IsLocator(*camera));

    // Per locator: reconstructed, position, marker in the photo's camera, ray and position seen
    // from the shot.
    struct Case {
        const char* name;
        CsgLocator* locator;
        bool reconstructed;
        bool positioned;
        bool marker;
    };
    for (const Case& c :
         {Case{"placed", placed, true, true, false}, Case{"free", free, false, false, true}}) {
        SCOPED_TRACE(c.name);
        Vect p;
        EXPECT_EQ(answers.IsReconstructed(*c.locator), c.reconstructed);
        EXPECT_EQ(answers.GetPositionOrOrigin(*c.locator, p), c.positioned);
        const CztMarker* marker = answers.GetMarkerInCamera(*c.locator, *camera);
        EXPECT_EQ(marker != nullptr, c.marker);
        EXPECT_EQ(answers.GetMarkerInCamera(*c.locator, *w.view->GetDrawContext()->GetCamera()), nullptr)
            << "the free view camera has no photo";
        Vect ray;
        EXPECT_EQ(answers.GetMarkerRay(*c.locator, *camera, ray), c.marker);
        if (c.marker) {
            // In the camera's own frame, as the guiding lines take it.
            const Vect expected = camera->WorldToLocalPoint(camera->PixelToImagePlane({100, 200}));
            EXPECT_NEAR(Vect::Length(ray - expected), 0.0, 1e-9);
        }
        // Both locators have to get a position from the shot, the placed one its own and the free
        // one a point derived from its marker.
        ASSERT_TRUE(answers.GetLocatorPositionInShot(*c.locator, *shot, p));
        if (c.positioned) {
            EXPECT_NEAR(Vect::Length(p - at), 0.0, 1e-9);
        } else {
            // One unit along the ray through the marker.
            EXPECT_NEAR(Vect::Length(p - Vect{1, 2, 3}), 1.0, 1e-9);
        }
    }
    // A shot without a camera node places nothing.
    CztShot bare;
    Vect p;
    EXPECT_FALSE(answers.GetLocatorPositionInShot(*free, bare, p));

    // The current locator follows the scene's current entity.
    w.scene->SetCurrent(free);
    EXPECT_EQ(answers.GetCurrentLocator(), free);
    w.scene->SetCurrent(camera);
    // A current entity that is not a locator gives null, not the locator that was current before.
    EXPECT_EQ(answers.GetCurrentLocator(), nullptr);
    w.scene->SetCurrent(nullptr);

    // The selection and the stitch selection of the database.
    CztCollection<CztEntity*> selected;
    CztCollection<CztEntity*> toSelect;
    toSelect.Append(placed);
    w.scene->SelectEntities(toSelect, false);
    answers.CollectSelectedEntities(selected);
    ASSERT_EQ(selected.GetCount(), 1);
    EXPECT_EQ(selected.At(0), placed);
    // An entity is selected at this point, which must not be taken for a selected stitch.
    EXPECT_FALSE(answers.IsStitchSelected());
    db.Select(db.AddStitch(new CztStitch, false));
    EXPECT_TRUE(answers.IsStitchSelected());
}

// A square mesh of two faces across the origin, in the window's document.
CsgMesh* AddSquare(CztDatabase& db, double z) {
    // Unlike the single four-cornered face of the project above, this square is split along the
    // diagonal from corner 1 to corner 3, so face 0 and face 1 can be selected apart. Callers use
    // the returned mesh but do not delete it.
    CztmlMesh doc;
    for (const Vect& p : {Vect{-1, -1, z}, Vect{1, -1, z}, Vect{1, 1, z}, Vect{-1, 1, z}}) {
        CztmlVertex* v = doc.AddVertex();
        v->SetX(p.x);
        v->SetY(p.y);
        v->SetZ(p.z);
    }
    for (const std::array<int, 3>& corners : {std::array<int, 3>{1, 2, 3}, std::array<int, 3>{1, 3, 4}}) {
        CztmlFace* face = doc.AddFace();
        for (const int k : corners) {
            face->AddVertex(k);
        }
    }
    auto* mesh = new CsgMesh;
    EXPECT_TRUE(mesh->BuildFromLists(&doc));
    EXPECT_GE(db.AddEntity(mesh, false), 0);
    return mesh;
}

TEST(AppScene, SelectedFaceByTheSelectionMode) {
    Window w;
    ASSERT_NE(w.scene, nullptr);
    CdvViewScene_Itf& answers = *w.app->GetViewScene();
    // The order of these two calls decides which mesh counts as the first one. The names fit only
    // the cases that hide the first mesh; in the others both are shown.
    CsgMesh* hidden = AddSquare(w.Db(), 0.0);
    CsgMesh* shown = AddSquare(w.Db(), 1.0);
    hidden->SetFaceSelected(0, 1);
    shown->SetFaceSelected(1, 1);

    // The mesh column is the expected answer, null where no face may be reported. In the third
    // case the hidden mesh still has its selected face, which must not be returned in place of the
    // missing one.
    struct Case {
        const char* name;
        int mode;
        bool hideFirst;
        bool selectOnShown;
        CsgMesh* mesh;
    };
    for (const Case& c : {
             Case{"face mode, first mesh shown", CsgScene::kFaceMode, false, true, hidden},
             Case{"face mode, first mesh hidden", CsgScene::kFaceMode, true, true, shown},
             Case{"face mode, first shown mesh without selected face", CsgScene::kFaceMode, true, false,
                  nullptr},
             Case{"object mode", CsgScene::kObjectMode, false, true, nullptr},
         }) {
        SCOPED_TRACE(c.name);
        // Each case sets the mode, the visibility and the selection anew, so none depends on what
        // the case before it left behind.
        w.scene->SetSelectionMode(c.mode);
        hidden->SetCanShowHide(true);
        hidden->SetShown(!c.hideFirst);
        shown->SetFaceSelected(1, c.selectOnShown ? 1 : 0);
        // Both results start as null and have to be null still when the answer is false.
        CsgMesh* mesh = nullptr;
        CztFace* face = nullptr;
        EXPECT_EQ(answers.GetSelectedFace(mesh, face), c.mesh != nullptr);
        EXPECT_EQ(mesh, c.mesh);
        if (c.mesh != nullptr) {
            CztCollection<CztFace*> faces;
            c.mesh->CollectSelectedFaces(faces);
            ASSERT_EQ(faces.GetCount(), 1);
            EXPECT_EQ(face, faces.At(0));
        } else {
            EXPECT_EQ(face, nullptr);
        }
    }
    // In material mode: the selected colour material's faces on the first mesh that carries it, or
    // those of the current mapping group.
    auto* colour = new CsgTexturableColorMaterial;
    w.Db().AddMaterial(colour, false);
    CztCollection<CztFace*> groupFaces;
    groupFaces.Append(shown->GetFace(0));
    // The group holds only face 0 of the second mesh. The returned value serves below as the
    // scene's current element index.
    const std::int32_t group =
        w.scene->CreateMappingGroupForFaces(*shown, colour, groupFaces, CztString(u"group"));
    CztCollection<CsgMaterial*> materials;
    materials.Append(colour);
    w.scene->SetSelectionMode(CsgScene::kMaterialMode);
    // With -1 no mapping group is current and the face has to be found through the material; with
    // the group's index it is found through the group. Both rounds must end at the same face.
    for (const std::int32_t current : {-1, group}) {
        SCOPED_TRACE(current);
        w.scene->SetCurrentElementIndex(current);
        CsgMesh* mesh = nullptr;
        CztFace* face = nullptr;
        EXPECT_FALSE(answers.GetSelectedFace(mesh, face)) << "no material selected";
        w.scene->SelectMaterials(materials, false);
        ASSERT_TRUE(answers.GetSelectedFace(mesh, face));
        // The first mesh is shown again by now, but it does not carry the material, so the search
        // has to pass over it.
        EXPECT_EQ(mesh, shown);
        EXPECT_EQ(face, shown->GetFace(0));
        // Undone at the end of each round, or the next one would fail its check that nothing is
        // found without a selected material.
        w.scene->DeselectMaterials(materials, false);
    }
}

TEST(AppScene, RectanglePickInTheScenesSelectionMode) {
    Window w;
    ASSERT_NE(w.scene, nullptr);
    CdvViewScene_Itf& answers = *w.app->GetViewScene();
    CsgMesh* square = AddSquare(w.Db(), 0.0);
    (void)w.Frame();
    CsgDrawContext& context = *w.view->GetDrawContext();
    // The rectangle spans the whole viewport, read after a frame has been drawn, so the square is
    // caught wherever the camera puts it.
    const CztRect everything{0, 0, context.GetViewportWidth(), context.GetViewportHeight()};

    // The views get each node once, whatever parts of it the scene reports.
    w.scene->SetSelectionMode(CsgScene::kFaceMode);
    CztCollection<CztEntity*> hits;
    EXPECT_TRUE(answers.PickInRect(everything, context, hits));
    // The square has two faces that could each give a hit, yet the list has to hold the mesh once.
    ASSERT_EQ(hits.GetCount(), 1);
    EXPECT_EQ(hits.At(0), square);

    // Vertex mode picks nothing here, and the list is emptied.
    w.scene->SetSelectionMode(CsgScene::kVertexMode);
    EXPECT_FALSE(answers.PickInRect(everything, context, hits));
    // The list still held the square from the pick before, so a count of zero shows that a failed
    // pick clears it.
    EXPECT_EQ(hits.GetCount(), 0);
}

// The tool controller's pick in a view that looks through a photo goes through the event's view.
TEST(AppScene, PickInShotViewThroughTheEventsView) {
    Window w;
    ASSERT_NE(w.scene, nullptr);
    // The pick is called on the concrete adapter class. A cast to a reference throws std::bad_cast
    // if the application holds another kind of scene, so no null check is needed.
    auto& adapter = dynamic_cast<CdvAppScene&>(*w.app->GetViewScene());
    auto* shot = new CztShot;
    const std::int32_t shotId = w.Db().AddShot(shot, false);
    ASSERT_GE(shotId, 0);
    shot->SetImageSize(640, 480);
    auto* camera = new CsgCamera;
    camera->GetTransform().SetTranslation({1, 2, 3});
    camera->SetImagePlaneDistance(1.0);
    // The window has the proportions of the picture: 2 wide and 1.5 high for 640 by 480 pixels.
    const double window[4] = {-1, 1, -0.75, 0.75};
    camera->SetImage(CztString(u"photo.jpg"), window, 640, 480, shotId, *w.view->GetDrawContext());
    camera->SetCalibrated(true);
    ASSERT_GE(w.Db().AddEntity(camera, false), 0);

    const CsgDrawContext& context = *w.view->GetDrawContext();
    // The event carries the view it happened in. The same event is used before and after the view
    // looks through the photo, so only the view's state can change the answer.
    const CztToolEvent centre(w.view, 0, context.GetViewportWidth() / 2, context.GetViewportHeight() / 2);
    Vect p;
    EXPECT_FALSE(adapter.PickInShotView(centre, p)) << "the view moves freely";
    w.view->LookThroughShot(camera);
    ASSERT_TRUE(adapter.PickInShotView(centre, p));
    // The picked point lies one unit from the camera, measured along the ray.
    EXPECT_NEAR(Vect::Length(p - Vect{1, 2, 3}), 1.0, 1e-9);
    // The middle pixel comes from an integer division, so its ray may miss the camera's axis by a
    // fraction of a pixel. The looser tolerance allows for that: a cosine of 0.999 is an angle of
    // about 2.6 degrees.
    EXPECT_NEAR(Vect::Dot(p - Vect{1, 2, 3}, camera->LocalToWorldVector({0, 0, -1})), 1.0, 1e-3);
    // The window's view still looks through the photo here, so the refusal comes from the event
    // having no view.
    EXPECT_FALSE(adapter.PickInShotView(CztToolEvent(nullptr, 0, 10, 10), p)) << "no view";
    // The view is set free again while the camera node still exists.
    w.view->LookThroughShot(nullptr);
}
