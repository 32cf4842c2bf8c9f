// The photo navigator on a real 3D view locked on a photo of a row of photos: the navigator file the
// build writes, its drawing in the lower right corner, the glyph picks, the highlight and the flights
// a click starts, chained when a flight runs.
#include "cameraTestSupport.h"
#include "mainWindowTestSupport.h"

#include "scenegraph/mesh/sgMesh.h"
#include "tests/support/offscreenGl.h"
#include "ui/mainwindow/tools/dvFlyTo.h"
#include "ui/mainwindow/tools/dvPhotoNavMaterial.h"
#include "ui/mainwindow/tools/dvPhotoNavTool.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/save/ztmlDocumentFile.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using V3 = CztVect3<double>;

constexpr int kMouse = CztToolEvent::kMouseEvent;
constexpr int kLeft = CztToolEvent::kLeftButton;
constexpr int kAlt = CztToolEvent::kAlt;
constexpr int kRight = 0;
constexpr int kLeftward = 1;

class PhotoNavigator : public testing::Test {
protected:
    PhotoNavigator() {
        host.scene = &scene;
        scene.photoNavMaterial = &material;
        host.Show();
        StopFlyTo();
        // Three photos in a row along x, all looking along +y: each one's right is +x.
        for (int k = 0; k < 3; ++k) {
            photos.push_back(MakePhotoCamera({4.0 * k, -10.0, 0.0}, {4.0 * k, 0.0, 0.0}, k + 1));
            scene.cameras.push_back(photos.back().get());
        }
        auto owned = std::make_unique<CdvPhotoNavTool>(CdvPhotoNavTool::DefaultNavigatorFile());
        tool = owned.get();
        host.controller->AddNavigationTool(owned.release(), CdvToolController::kPhotoNavTool);
    }
    ~PhotoNavigator() override {
        view.StopTimer(kFlyToTimer);
        StopFlyTo();
    }

    void LockOn(CsgCamera* photo) {
        view.LookThroughShot(photo);
        view.SetPhotoLock(true);
    }
    // Widget coordinates (origin top left) of a point inside the navigator.
    CztToolEvent At(int flags, int x, int y) { return CztToolEvent(&view, flags, x, y); }
    QImage Frame() {
        host.PaintFrame();
        return view.grabFramebuffer();
    }
    // The widget point amid those where the navigator's own pick hits the glyph (a pick takes a few
    // pixels round the point, so the first hit lies just outside); none when no point hits it.
    std::optional<QPoint> PointOver(int glyph, std::vector<int>* hitGlyphs = nullptr) {
        host.PaintFrame();
        view.MakeCurrent();
        CsgDrawContext& context = *view.GetDrawContext();
        const CztVect2<std::int32_t> centre = tool->Centre();
        int sumX = 0;
        int sumY = 0;
        int count = 0;
        for (int dy = -68; dy <= 68; dy += 2) {
            for (int dx = -68; dx <= 68; dx += 2) {
                if (!tool->PickGlyph({centre.x + dx, centre.y + dy}, context)) {
                    continue;
                }
                if (hitGlyphs) {
                    hitGlyphs->push_back(tool->HoveredGlyph());
                }
                if (tool->HoveredGlyph() == glyph) {
                    sumX += centre.x + dx;
                    sumY += centre.y + dy;
                    ++count;
                }
            }
        }
        if (count == 0) {
            return std::nullopt;
        }
        const CztVect2<std::int32_t> widget = context.ToWindowPoint({sumX / count, sumY / count});
        return QPoint(widget.x, widget.y);
    }
    void Tick(int times) {
        for (int i = 0; i < times; ++i) {
            view.OnTimer(kFlyToTimer);
        }
    }

    FakeViewHost host;
    FakeScene scene;
    CdvPhotoNavMaterial material;
    Cdv3DView& view = host.View();
    std::vector<std::unique_ptr<CsgCamera>> photos;
    CdvPhotoNavTool* tool = nullptr;
};

TEST_F(PhotoNavigator, OnlyTheGlyphOfANeighbourIsShadedAndHit) {
    ASSERT_TRUE(tool->HasGlyphs()) << "the build writes the navigator beside the program";
    ASSERT_TRUE(tool->HasOverlayCamera());
    LockOn(photos[0].get());
    tool->UpdateNeighbours();
    EXPECT_EQ(tool->Neighbour(kRight), photos[1].get());
    for (int direction = 1; direction < CdvPhotoNavTool::kGlyphs; ++direction) {
        EXPECT_EQ(tool->Neighbour(direction), nullptr) << direction;
    }

    std::vector<int> hits;
    const std::optional<QPoint> over = PointOver(kRight, &hits);
    ASSERT_TRUE(over.has_value());
    for (int hit : hits) {
        EXPECT_EQ(hit, kRight) << "a glyph without a neighbour cannot be hit";
    }
    // Lower right, above where a strip would be: the view has none here.
    EXPECT_EQ(tool->Centre().x, view.width() - 70);
    EXPECT_EQ(tool->Centre().y, 140);

    // A hover in a locked photo highlights nothing without Alt; with Alt the neighbour's camera.
    tool->OnMouseHover(At(kMouse, over->x(), over->y()));
    EXPECT_EQ(tool->HoveredGlyph(), kRight);
    EXPECT_TRUE(tool->MatchShortcut(At(kMouse, over->x(), over->y())));
    EXPECT_EQ(scene.highlighted, nullptr);
    tool->OnMouseHover(At(kMouse | kAlt, over->x(), over->y()));
    EXPECT_EQ(scene.highlighted, photos[1].get());

    const QImage hovered = Frame();
    ASSERT_TRUE(hovered.save(OffscreenGl::OutputPath("photoNavigatorHovered.png")));
    const QColor glyph = hovered.pixelColor(*over);
    EXPECT_GT(glyph.red(), glyph.blue() + 40) << "the hovered glyph is yellow";
    EXPECT_GT(glyph.green(), glyph.blue() + 40);

    // Away from the glyphs the tool lets go of the gesture.
    tool->OnMouseHover(At(kMouse, 5, 5));
    EXPECT_EQ(tool->HoveredGlyph(), -1);
    EXPECT_FALSE(tool->MatchShortcut(At(kMouse, 5, 5)));
}

TEST_F(PhotoNavigator, AClickFliesToTheNeighbourAndAClickInFlightChainsFromThere) {
    LockOn(photos[0].get());
    tool->UpdateNeighbours();
    const std::optional<QPoint> over = PointOver(kRight);
    ASSERT_TRUE(over.has_value());
    tool->OnMouseHover(At(kMouse, over->x(), over->y()));

    tool->OnMousePress(At(kMouse | kLeft, over->x(), over->y()));
    ASSERT_TRUE(IsFlyToRunning());
    EXPECT_EQ(FlyToState().target, photos[1].get());
    EXPECT_EQ(FlyToState().source, photos[0].get());
    Tick(6);
    const V3 interrupted = CameraPosition(*view.GetCurrentCamera());
    EXPECT_GT(interrupted.x, 0.5);
    EXPECT_LT(interrupted.x, 3.5);

    // The second click goes on from the photo the first flight was going to, and starts where it stood.
    tool->OnMousePress(At(kMouse | kLeft, over->x(), over->y()));
    ASSERT_TRUE(IsFlyToRunning());
    EXPECT_EQ(FlyToState().target, photos[2].get());
    EXPECT_EQ(FlyToState().source, nullptr);
    Tick(1);
    EXPECT_GT(CameraPosition(*view.GetCurrentCamera()).x, interrupted.x);
    EXPECT_LT(CameraPosition(*view.GetCurrentCamera()).x, interrupted.x + 1.0);
    Tick(30);
    EXPECT_FALSE(IsFlyToRunning());
    EXPECT_EQ(view.GetShotCamera(), photos[2].get());
    EXPECT_TRUE(view.IsPhotoLocked());
    // The end of the flight refreshed the navigator: from the last photo only the left one remains.
    EXPECT_EQ(tool->Neighbour(kRight), nullptr);
    EXPECT_EQ(tool->Neighbour(kLeftward), photos[1].get());
    const QImage arrived = Frame();
    ASSERT_TRUE(arrived.save(OffscreenGl::OutputPath("photoNavigatorArrived.png")));
}

TEST_F(PhotoNavigator, TheNavigatorIsDrawnOnlyOverACalibratedPhotoAndNotWhileAStitchIsSelected) {
    LockOn(photos[0].get());
    tool->UpdateNeighbours();
    const std::optional<QPoint> over = PointOver(kRight);
    ASSERT_TRUE(over.has_value());
    EXPECT_NE(Frame().pixelColor(*over), Frame().pixelColor(5, 5));

    scene.stitchSelected = true;
    const QImage hidden = Frame();
    EXPECT_EQ(hidden.pixelColor(*over), hidden.pixelColor(over->x(), 5));
    scene.stitchSelected = false;

    photos[0]->SetCalibrated(false);
    const QImage uncalibrated = Frame();
    EXPECT_EQ(uncalibrated.pixelColor(*over), uncalibrated.pixelColor(over->x(), 5));
}

// Navigator files written by the test: what the tool makes of each.
struct NavigatorFile {
    const char* name;
    int meshes;        // scene objects with a mesh element
    int withGeometry;  // of those, the first ones with a cube's lists
    bool camera;       // a camera frame with a field of view
    const char* bytes; // written as they are instead, when set
    int glyphs;        // glyphs the tool ends with
    int cubeVertices;  // vertices of the last glyph
};

void WriteNavigator(const QString& path, const NavigatorFile& file) {
    if (file.bytes) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file.bytes);
        return;
    }
    CztmlDocument document;
    CztmlProject* project = document.CreateProject();
    for (int i = 0; i < file.meshes; ++i) {
        CztmlMesh* mesh = project->AddSceneObject()->AddMesh();
        if (i >= file.withGeometry) {
            continue;
        }
        // A flat triangle: three vertices.
        for (const V3& p : {V3{0, 0, 0}, V3{1, 0, 0}, V3{0, 1, 0}}) {
            CztmlVertex* v = mesh->AddVertex();
            v->SetX(p.x);
            v->SetY(p.y);
            v->SetZ(p.z);
        }
        CztmlFace* face = mesh->AddFace();
        for (int n : {1, 2, 3}) {
            face->AddVertex(n);
        }
    }
    if (file.camera) {
        project->AddCameraFrame()->SetFovX(40.0);
    }
    ASSERT_TRUE(ZtWriteDocumentFile(document, CztString(path.toStdU16String()), false));
}

TEST(PhotoNavigatorFile, WhatEachFileGives) {
    const NavigatorFile files[] = {
        {"six triangles and a camera", 6, 6, true, nullptr, 6, 3},
        {"the last without geometry: a cube", 6, 5, true, nullptr, 6, 8},
        {"two meshes only", 2, 2, false, nullptr, 2, 3},
        {"eight meshes: six glyphs", 8, 8, true, nullptr, 6, 3},
        {"no mesh", 0, 0, true, nullptr, 0, 0},
        {"not a project", 0, 0, false, "<html><body>no</body></html>", 0, 0},
        {"cut off", 0, 0, false, "<?xml version=\"1.0\"?><ZTML v=\"1.4.10\"><SOBJ><MESH><V x=", 0, 0},
        {"empty", 0, 0, false, "", 0, 0},
    };
    QTemporaryDir dir;
    for (const NavigatorFile& file : files) {
        SCOPED_TRACE(file.name);
        const QString path = dir.filePath(QStringLiteral("PhotoNavigator.zti"));
        QFile::remove(path);
        WriteNavigator(path, file);
        CdvPhotoNavTool tool(path);
        EXPECT_EQ(tool.HasGlyphs(), file.glyphs > 0);
        int glyphs = 0;
        while (glyphs < CdvPhotoNavTool::kGlyphs && tool.Glyph(glyphs)) {
            ++glyphs;
        }
        EXPECT_EQ(glyphs, file.glyphs);
        if (glyphs > 0) {
            EXPECT_EQ(tool.Glyph(glyphs - 1)->GetTopoMesh().m_vertices.GetCount(), file.cubeVertices);
        }
        EXPECT_EQ(tool.HasOverlayCamera(), file.camera);
        EXPECT_FALSE(tool.MatchShortcut(CztToolEvent(nullptr, kMouse, 0, 0)));
    }
    CdvPhotoNavTool missing(dir.filePath(QStringLiteral("none.zti")));
    EXPECT_FALSE(missing.HasGlyphs());
    EXPECT_FALSE(missing.HasOverlayCamera());
}

} // namespace
