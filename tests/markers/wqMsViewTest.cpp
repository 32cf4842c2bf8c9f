#include "markers/wqMsView.h"
#include "markers/wqMsMagnifier.h"

#include "foundation/ztCacheManager.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "tests/markers/msWindowTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using namespace stitchtest;

// A photo file of the size, in a folder that lives as long as the test.
CztString SavePhoto(const QTemporaryDir& folder, int width, int height) {
    CztImageT<CztColor> picture(width, height);
    for (int y = 0; y < height; ++y) {
        std::fill_n(picture.GetRow(y), width, CztColor{150, 120, 90});
    }
    const CztString path(folder.filePath(QStringLiteral("p%1x%2.jpg").arg(width).arg(height)).toStdString());
    CztJPGSaver saver;
    EXPECT_TRUE(saver.Save(&picture, path));
    return path;
}

// The stitch scene with one real view on the window, photo 1 shown from a file.
struct ViewScene {
    explicit ViewScene(int width = kWidth, int height = kHeight) {
        scene.Shot(1).SetImageFile(SavePhoto(folder, width, height), CztShot::kKindPlanar);
        view.SetWindow(&scene.window);
        view.resize(500, 300);
    }
    // Paints once, so that the letterbox margins and scales are known.
    QImage Paint() { return view.grab().toImage(); }

    QTemporaryDir folder;
    StitchScene scene;
    CwqMsView view;
};

TEST(MsView, ReducesLargePhotosTo800PixelsOnTheLongerSide) {
    struct Case {
        int width, height;
        int shownWidth, shownHeight;
        double scale;
    };
    const Case cases[] = {
        {4000, 3000, 800, 600, 0.2}, {3000, 4000, 600, 800, 0.2}, {640, 480, 640, 480, 1.0},
        {800, 800, 800, 800, 1.0},   {1000, 333, 800, 266, 0.8}, // 800 / 3.003 + 0.5 truncates to 266
    };
    for (const Case& c : cases) {
        ViewScene s(c.width, c.height);
        s.view.SetShot(ShotId(1));
        EXPECT_EQ(s.view.GetPixmap().width(), c.shownWidth) << c.width << "x" << c.height;
        EXPECT_EQ(s.view.GetPixmap().height(), c.shownHeight) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(s.view.GetDisplayScale(), c.scale) << c.width << "x" << c.height;
        EXPECT_EQ(s.view.GetImageWidth(), c.width);
        // The loupe works on the photo at full resolution.
        EXPECT_EQ(s.view.GetMagnifier()->GetImage().width(), c.width);
    }
}

TEST(MsView, ShotAndWidgetPositionsRoundTrip) {
    for (const auto& [width, height] : {std::pair{4000, 3000}, std::pair{640, 480}}) {
        ViewScene s(width, height);
        s.view.SetShot(ShotId(1));
        s.Paint();
        // The shot's size is the file's: one image pixel per shot pixel.
        const double tolerance = width / 500.0 + 1; // one widget pixel, in image pixels
        for (const V2 p : {V2{0, 0}, V2{width * 0.5, height * 0.25}, V2{width - 1.0, height - 1.0}}) {
            const QPoint w = s.view.ShotToWidget(p.x, p.y);
            const QPointF back = s.view.WidgetToImage(w, true);
            EXPECT_NEAR(back.x(), p.x, tolerance) << width;
            EXPECT_NEAR(back.y(), p.y, tolerance) << width;
            EXPECT_TRUE(s.view.rect().contains(w));
        }
        // A 4:3 photo in 500 x 300 is letterboxed left and right: outside it clamps onto the edges.
        EXPECT_EQ(s.view.WidgetToImage(QPoint(0, 0), false), QPointF(0, 0));
        EXPECT_EQ(s.view.WidgetToImage(QPoint(700, 400), false), QPointF(width - 1, height - 1));
        EXPECT_LT(s.view.WidgetToImage(QPoint(0, 0), true).x(), 0.0);
        EXPECT_FALSE(s.view.IsInsideImage(width, 0));
        EXPECT_TRUE(s.view.IsInsideImage(width - 1, height - 1));
    }
}

TEST(MsView, APhotoGoneOrWithoutImageLeavesTheViewEmpty) {
    ViewScene s;
    s.view.SetShot(ShotId(1));
    ASSERT_FALSE(s.view.GetPixmap().isNull());
    for (const std::int32_t missing : {ShotId(2), std::int32_t{987654}}) { // photo 2 has no file
        s.view.SetShot(missing);
        EXPECT_TRUE(s.view.GetPixmap().isNull());
        EXPECT_EQ(s.view.GetPhoto(), missing);
        EXPECT_EQ(s.view.WidgetToImage(QPoint(250, 150), false), QPointF(0, 0));
        EXPECT_FALSE(s.view.IsInsideImage(0, 0));
        s.Paint(); // the empty frame, nothing stale
    }
}

TEST(MsView, HeldPicturesAreCountedOnceAndGivenBack) {
    CztCacheManager& cache = CztCacheManager::Instance();
    // Both the view's copy and the loupe's full-size image: 640 x 480 x 4 each.
    const double photo = 2.0 * kWidth * kHeight * 4;
    QTemporaryDir folder;
    StitchScene scene;
    scene.Shot(1).SetImageFile(SavePhoto(folder, kWidth, kHeight), CztShot::kKindPlanar);
    scene.Shot(2).SetImageFile(SavePhoto(folder, kWidth, kHeight), CztShot::kKindPlanar);
    auto view = std::make_unique<CwqMsView>();
    view->SetWindow(&scene.window);
    view->SetShot(ShotId(1));
    view->SetShot(ShotId(2));
    const double used = cache.GetUsed(); // the photos' own images are cached by now
    for (int i = 0; i < 50; ++i) {
        view->SetShot(ShotId(1 + i % 2));
    }
    EXPECT_NEAR(cache.GetUsed(), used, 1);
    view->SetShot(ShotId(3)); // no file: the view's picture is given back, the loupe keeps its own
    EXPECT_NEAR(cache.GetUsed(), used - photo / 2, 1);
    view->SetShot(ShotId(1));
    EXPECT_NEAR(cache.GetUsed(), used, 1);
    view.reset();
    EXPECT_NEAR(cache.GetUsed(), used - photo, 1);
}

void SendKey(QWidget& widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

// Straight to the handler: the application's wheel routing is not what is tested here.
void SendWheel(QWidget& widget, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    if (auto* view = qobject_cast<CwqMsView*>(&widget)) {
        view->wheelEvent(&wheel);
    } else {
        QApplication::sendEvent(&widget, &wheel);
    }
}

TEST(MsView, LoupeZoomStopsAt50ByKeys20ByTheWheelAnd1) {
    struct Case {
        const char* what;
        int start;
        int key;   // 0: the wheel
        int delta; // wheel delta
        int expected;
    };
    const Case cases[] = {
        {"] at 50", 50, Qt::Key_BracketRight, 0, 50},
        {"] at 49", 49, Qt::Key_BracketRight, 0, 50},
        {"] past 20", 20, Qt::Key_BracketRight, 0, 21},
        {"[ at 1", 1, Qt::Key_BracketLeft, 0, 1},
        {"[ at 2", 2, Qt::Key_BracketLeft, 0, 1},
        {"wheel up at 20", 20, 0, 120, 20},
        {"wheel up at 19", 19, 0, 120, 20},
        {"wheel up at 30", 30, 0, 120, 30},
        {"wheel down at 1", 1, 0, -120, 1},
        {"wheel down at 30", 30, 0, -120, 29},
        {"other key", 5, Qt::Key_A, 0, 5},
    };
    ViewScene s;
    s.view.SetShot(ShotId(1));
    CwqMsMagnifier& loupe = *s.view.GetMagnifier();
    loupe.show();
    for (const Case& c : cases) {
        loupe.SetZoom(c.start);
        if (c.key != 0) {
            SendKey(s.view, c.key);
        } else {
            SendWheel(s.view, c.delta);
        }
        EXPECT_EQ(loupe.GetZoom(), c.expected) << c.what;
    }
    // The wheel over the loupe zooms as over the view; not with Shift.
    loupe.SetZoom(5);
    SendWheel(loupe, 120);
    EXPECT_EQ(loupe.GetZoom(), 6);
    SendWheel(s.view, 120, Qt::ShiftModifier);
    EXPECT_EQ(loupe.GetZoom(), 6);
    // Without the inverted wheel, up lowers the zoom.
    s.view.SetInvertZoomWheel(false);
    SendWheel(s.view, 120);
    EXPECT_EQ(loupe.GetZoom(), 5);
    // No loupe, no wheel zoom (the window routes keys to the view only while its loupe is open).
    loupe.hide();
    SendWheel(s.view, 120);
    SendWheel(s.view, -120);
    EXPECT_EQ(loupe.GetZoom(), 5);
}

} // namespace
