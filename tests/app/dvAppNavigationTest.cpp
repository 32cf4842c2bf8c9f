// Navigation in the window the program makes: an Alt-click on a photo's camera glyph flies into the
// photo, and the view then shows the photo the right way round.
#include "app/dvStartUp.h"

#include "app/dvkKernel.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgImageLoader.h"
#include "tests/support/offscreenGl.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvFlyTo.h"
#include "ui/mainwindow/tools/dvPhotoNavTool.h"
#include "ui/mainwindow/tools/dvToolController.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace {

// Red, green, blue and yellow quadrants.
const CztColor kTopLeft{.blue = 30, .green = 30, .red = 220};
const CztColor kTopRight{.blue = 40, .green = 200, .red = 30};
const CztColor kBottomLeft{.blue = 220, .green = 60, .red = 40};
const CztColor kBottomRight{.blue = 30, .green = 210, .red = 230};

constexpr int kW = 64, kH = 48;

CztImageT<CztColor> QuadrantImage() {
    CztImageT<CztColor> pixels(kW, kH);
    for (int r = 0; r < kH; ++r) {
        CztColor* row = pixels.GetRow(r);
        for (int c = 0; c < kW; ++c) {
            const bool top = r < kH / 2, left = c < kW / 2;
            row[c] = top ? (left ? kTopLeft : kTopRight) : (left ? kBottomLeft : kBottomRight);
        }
    }
    return pixels;
}

// A project of calibrated photos of four coloured quadrants, their cameras at the positions (by
// default one, two units above the origin) looking along +z; the free view starts at (0, 0, 10) and
// sees the glyphs from above.
CztString WriteQuadrantProject(CztKernel& kernel, const QString& folder,
                               std::initializer_list<CztVect3<double>> positions = {{0.0, 0.0, 2.0}}) {
    CztImageT<CztColor> pixels = QuadrantImage();
    const QString photo = folder + QStringLiteral("quadrants.png");
    EXPECT_TRUE(CztPNGSaver().Save(&pixels, CztString(photo.toStdString())));
    for (const CztVect3<double>& position : positions) {
        auto* shot = new CztShot;
        EXPECT_TRUE(shot->SetImageFile(CztString(photo.toStdString()), CztShot::kKindPlanar));
        CztCamParam params;
        ZtLensInit(params, CsgCamera::kDefaultLensCode, kW, kH);
        params.calibrated = true;
        params.position = position;
        shot->m_camera.Insert(0, params);
        EXPECT_GE(kernel.GetDatabase()->AddShot(shot, false), 0);
    }
    const CztString path = CztString(folder.toStdU16String()) + CztString(u"quadrants.3dp");
    EXPECT_TRUE(kernel.SaveAs(path, nullptr));
    kernel.Empty();
    return path;
}

bool Near(const QColor& seen, const CztColor& expected) {
    return std::abs(seen.red() - expected.red) + std::abs(seen.green() - expected.green) +
               std::abs(seen.blue() - expected.blue) <
           40;
}

TEST(AppNavigation, AltClickOnACameraGlyphFliesIntoItsPhoto) {
    MainWindowEnvironment env;
    QApplication::setQuitOnLastWindowClosed(false);
    char name[] = "orvexkilvo";
    char* argv[] = {name};
    std::unique_ptr<CdvApp> app = ZtStartMainWindow(1, argv);
    auto* document = dynamic_cast<CdvkKernel*>(app->GetDocument());
    ASSERT_NE(document, nullptr);
    Cdv3DView* view = app->GetViewSplitter()->Current3DView();
    ASSERT_NE(view, nullptr);
    const CztString path = WriteQuadrantProject(document->GetKernel(), env.TempFolder());
    ASSERT_TRUE(document->GetKernel().Load(path));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QApplication::processEvents();
    (void)view->grabFramebuffer();

    CsgCamera* photo = nullptr;
    CztDatabase& db = *document->GetKernel().GetDatabase();
    for (auto it = db.GetEntities(); !it.IsDone(); it.Next()) {
        photo = photo ? photo : dynamic_cast<CsgCamera*>(it.Current());
    }
    ASSERT_NE(photo, nullptr);
    // A photo plane shows the photo strip's small texture until the photo itself is up; the strip is
    // not in this window yet, so the test hands the loader that texture as the strip would.
    view->MakeCurrent();
    CztImageT<CztColor> small = QuadrantImage();
    const std::uint32_t texture = view->CreateTextureFromImage(&small, 0, 1, 0);
    ASSERT_NE(texture, 0u);
    CsgImageLoader::Instance().SetThumbnailTexture(static_cast<std::uint32_t>(photo->GetShotIndex()),
                                                   texture);
    const CztVect2<double> window = view->GetDrawContext()->ProjectToPixel({0.0, 0.0, 2.0});
    const QPoint glyph(static_cast<int>(window.x), view->height() - 1 - static_cast<int>(window.y));
    ASSERT_TRUE(view->rect().contains(glyph)) << glyph.x() << "," << glyph.y();

    QTest::mousePress(view, Qt::LeftButton, Qt::AltModifier, glyph);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::AltModifier, glyph);
    EXPECT_TRUE(IsFlyToRunning()) << "the click reached the camera";
    for (int wait = 0; wait < 100 && IsFlyToRunning(); ++wait) {
        QTest::qWait(20);
    }
    ASSERT_FALSE(IsFlyToRunning());
    EXPECT_TRUE(view->IsPhotoLocked());
    EXPECT_EQ(view->GetShotCamera(), photo);

    QApplication::processEvents();
    (void)view->grab();
    const QImage picture = view->grab().toImage();
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("appNavigationQuadrants.png")));
    const int w = picture.width(), h = picture.height();
    const struct {
        QPoint at;
        CztColor colour;
        const char* where;
    } probes[] = {
        {{w * 35 / 100, h * 35 / 100}, kTopLeft, "top left"},
        {{w * 65 / 100, h * 35 / 100}, kTopRight, "top right"},
        {{w * 35 / 100, h * 65 / 100}, kBottomLeft, "bottom left"},
        {{w * 65 / 100, h * 65 / 100}, kBottomRight, "bottom right"},
    };
    for (const auto& probe : probes) {
        const QColor seen = picture.pixelColor(probe.at);
        EXPECT_TRUE(Near(seen, probe.colour))
            << probe.where << ": " << seen.red() << " " << seen.green() << " " << seen.blue();
    }
}

// The photo navigator in the program's window: locked on one of two photos side by side, the glyph
// towards the other is shaded, and a click on it flies there.
TEST(AppNavigation, ThePhotoNavigatorFliesToTheNeighbouringPhoto) {
    MainWindowEnvironment env;
    QApplication::setQuitOnLastWindowClosed(false);
    char name[] = "orvexkilvo";
    char* argv[] = {name};
    std::unique_ptr<CdvApp> app = ZtStartMainWindow(1, argv);
    auto* document = dynamic_cast<CdvkKernel*>(app->GetDocument());
    ASSERT_NE(document, nullptr);
    Cdv3DView* view = app->GetViewSplitter()->Current3DView();
    ASSERT_NE(view, nullptr);
    auto* navigator =
        dynamic_cast<CdvPhotoNavTool*>(app->GetToolController()->FindTool(CdvToolController::kPhotoNavTool));
    ASSERT_NE(navigator, nullptr);
    ASSERT_TRUE(navigator->HasGlyphs()) << "the navigator's scene lies beside the program";
    const CztString path =
        WriteQuadrantProject(document->GetKernel(), env.TempFolder(), {{0.0, 0.0, 2.0}, {0.5, 0.0, 2.0}});
    ASSERT_TRUE(document->GetKernel().Load(path));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QApplication::processEvents();

    std::vector<CsgCamera*> photos;
    CztDatabase& db = *document->GetKernel().GetDatabase();
    for (auto it = db.GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* camera = dynamic_cast<CsgCamera*>(it.Current())) {
            photos.push_back(camera);
        }
    }
    ASSERT_EQ(photos.size(), 2U);
    view->LookThroughShot(photos[0]);
    view->SetPhotoLock(true);
    navigator->UpdateNeighbours();
    int towards = -1;
    for (int direction = 0; direction < CdvPhotoNavTool::kGlyphs; ++direction) {
        if (navigator->Neighbour(direction)) {
            EXPECT_EQ(towards, -1) << "one neighbour, one shaded glyph";
            EXPECT_EQ(navigator->Neighbour(direction), photos[1]);
            towards = direction;
        }
    }
    ASSERT_GE(towards, 0);

    // The middle of the points where the navigator's pick finds that glyph.
    (void)view->grabFramebuffer();
    view->MakeCurrent();
    CsgDrawContext& context = *view->GetDrawContext();
    const CztVect2<std::int32_t> centre = navigator->Centre();
    int sumX = 0, sumY = 0, count = 0;
    for (int dy = -68; dy <= 68; dy += 2) {
        for (int dx = -68; dx <= 68; dx += 2) {
            if (navigator->PickGlyph({centre.x + dx, centre.y + dy}, context)) {
                EXPECT_EQ(navigator->HoveredGlyph(), towards);
                sumX += centre.x + dx;
                sumY += centre.y + dy;
                ++count;
            }
        }
    }
    ASSERT_GT(count, 0);
    const CztVect2<std::int32_t> widget = context.ToWindowPoint({sumX / count, sumY / count});
    const QPoint over(widget.x, widget.y);
    ASSERT_TRUE(view->rect().contains(over));

    QMouseEvent hover(QEvent::MouseMove, QPointF(over), view->mapToGlobal(QPointF(over)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &hover);
    EXPECT_EQ(navigator->HoveredGlyph(), towards);
    QApplication::processEvents();
    const QImage before = view->grabFramebuffer();
    ASSERT_TRUE(before.save(OffscreenGl::OutputPath("appPhotoNavigator.png")));
    const QColor glyph = before.pixelColor(over);
    EXPECT_GT(glyph.red(), glyph.blue() + 40) << "the hovered glyph is yellow";

    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, over);
    EXPECT_TRUE(IsFlyToRunning()) << "the click reached the navigator";
    for (int wait = 0; wait < 100 && IsFlyToRunning(); ++wait) {
        QTest::qWait(20);
    }
    ASSERT_FALSE(IsFlyToRunning());
    EXPECT_TRUE(view->IsPhotoLocked());
    EXPECT_EQ(view->GetShotCamera(), photos[1]);
    const QImage after = view->grabFramebuffer();
    ASSERT_TRUE(after.save(OffscreenGl::OutputPath("appPhotoNavigatorArrived.png")));
}

} // namespace
