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

#include <QApplication>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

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

// A project of one calibrated photo of four coloured quadrants, its camera two units above the origin
// looking along +z; the free view starts at (0, 0, 10) and sees the glyph from above.
CztString WriteQuadrantProject(CztKernel& kernel, const QString& folder) {
    CztImageT<CztColor> pixels = QuadrantImage();
    const QString photo = folder + QStringLiteral("quadrants.png");
    EXPECT_TRUE(CztPNGSaver().Save(&pixels, CztString(photo.toStdString())));
    auto* shot = new CztShot;
    EXPECT_TRUE(shot->SetImageFile(CztString(photo.toStdString()), CztShot::kKindPlanar));
    CztCamParam params;
    ZtLensInit(params, CsgCamera::kDefaultLensCode, kW, kH);
    params.calibrated = true;
    params.position = {0.0, 0.0, 2.0};
    shot->m_camera.Insert(0, params);
    EXPECT_GE(kernel.GetDatabase()->AddShot(shot, false), 0);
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

} // namespace
