#include "markers/wqMsView.h"
#include "markers/wqMsMagnifier.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztMarkerDatabase.h"
#include "foundation/ztCacheManager.h"
#include "image/ztImage.h"
#include "image/ztImageToQImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "markers/kernel/ztLocatorKernel.h"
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
#include <cmath>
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

// The displayed copy is turned and converted in one pass for 8-bit colour: the same pixels as the
// image core's turned copy converted, for every transform code, and for other pixel kinds too.
TEST(MsView, OrientedPictureMatchesTheTurnedCopy) {
    CztImageT<CztColor> colour(5, 3);
    CztImageT<CztRGBA> withAlpha(5, 3);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 5; ++c) {
            colour.GetRow(r)[c] =
                CztColor{static_cast<std::uint8_t>(10 * c), static_cast<std::uint8_t>(50 * r),
                         static_cast<std::uint8_t>(200 - 7 * (r * 5 + c))};
            withAlpha.GetRow(r)[c] = CztRGBA{static_cast<std::uint8_t>(16 * (r * 5 + c)), 7, 9, 128};
        }
    }
    for (const CztImage* image :
         {static_cast<const CztImage*>(&colour), static_cast<const CztImage*>(&withAlpha)}) {
        for (int code = -1; code <= 8; ++code) {
            const std::unique_ptr<CztImage> turned(image->Transform(code));
            const QImage expected = ZtImageToQImage(*turned);
            const QImage shown = CwqMsView::OrientedPicture(*image, code);
            ASSERT_EQ(shown.size(), expected.size()) << code;
            EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), expected) << code;
        }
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

V3 Normalised(const V3& v) {
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / n, v.y / n, v.z / n};
}

// The direction turned by the angle away from itself, in the plane with the vertical.
V3 Turned(const V3& d, double degrees) {
    const V3 up{0, 0, 1};
    const double dot = d.x * up.x + d.y * up.y + d.z * up.z;
    const V3 side = Normalised({up.x - dot * d.x, up.y - dot * d.y, up.z - dot * d.z});
    const double a = degrees * M_PI / 180.0;
    return {std::cos(a) * d.x + std::sin(a) * side.x, std::cos(a) * d.y + std::sin(a) * side.y,
            std::cos(a) * d.z + std::sin(a) * side.z};
}

// A point's marker is green once the rays of two located photos meet at 3 degrees or more, yellow
// below; a marker seen in one located photo only is yellow.
TEST(MsView, MarkerColourFollowsTheAngleBetweenRays) {
    struct Case {
        double degrees; // between the rays of photos 1 and 2; 0: the marker in photo 2 removed
        bool green;
    };
    const Case cases[] = {{2.0, false}, {3.05, true}, {20.0, true}};
    for (const Case& c : cases) {
        ViewScene s;
        s.scene.Start({ShotId(1), ShotId(2), ShotId(3)}, {ShotId(6)});
        const V3 X = ScenePoints()[0];
        s.scene.MatchPoint(6, 1, 2, X);
        ASSERT_EQ(s.scene.window.GetPointList().size(), 1u);
        const std::int32_t point = s.scene.window.GetPointList()[0]->GetPointId();
        // Photo 2's marker moved so that its ray leaves photo 1's at the angle.
        const CztCamParam one = s.scene.Camera(1);
        const CztCamParam two = s.scene.Camera(2);
        const V3 d = Turned(Normalised(one.PixelToWorldRay(s.scene.Project(1, X))), c.degrees);
        V2 pixel;
        two.ProjectPoint({two.position.x + 5 * d.x, two.position.y + 5 * d.y, two.position.z + 5 * d.z},
                         pixel);
        CztDatabase& db = s.scene.fixture.kernel.Database();
        db.GetMarkerDatabase().At(CztLocatorKernel::MarkerKeys(ShotId(2), point)).SetXY(pixel.x, pixel.y);
        s.scene.window.ClearSelection();
        s.scene.window.SetHoveredPoint(-1);

        s.view.SetShot(ShotId(1));
        s.Paint();
        const V2 m = s.scene.Project(1, X);
        const QPoint ring = s.view.ShotToWidget(m.x, m.y) + QPoint(10, 0);
        const QColor colour = s.Paint().pixelColor(ring);
        EXPECT_GT(colour.green(), 180) << c.degrees;
        EXPECT_EQ(colour.red() < 120, c.green) << c.degrees << " " << colour.name().toStdString();
    }
}

// The pictures someone looks at: the view with a matched point and its suggestion.
TEST(MsView, SavesItsPicture) {
    ViewScene s;
    s.scene.Start({ShotId(1), ShotId(2), ShotId(3)}, {ShotId(6)});
    s.scene.MatchPoint(6, 2, 3, ScenePoints()[0]);
    s.scene.MatchPoint(6, 1, 2, ScenePoints()[1]);
    s.view.SetShot(ShotId(1));
    s.view.resize(640, 400);
    s.Paint();
    const QString folder = QStringLiteral(KILVO_TEST_OUTPUT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(s.Paint().save(folder + QStringLiteral("/msView.png")));
}

void SendKey(QWidget& widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

void SendMouse(QWidget& widget, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void SendEnter(QWidget& widget) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&widget, &enter);
}

// The photo to place in the real left view: a press opens the loupe, the release places a point
// there; Escape in between closes the loupe and places nothing.
TEST(MsView, EscapeClosesTheLoupeWithoutAddingAPoint) {
    for (const bool escape : {false, true}) {
        ViewScene s;
        s.scene.Shot(6).SetImageFile(SavePhoto(s.folder, kWidth, kHeight), CztShot::kKindPlanar);
        s.scene.window.SetViews(&s.view, &s.scene.top, &s.scene.bottom);
        s.scene.Start({ShotId(1), ShotId(2), ShotId(3)}, {ShotId(6)});
        s.view.SetLeftView(true);
        s.view.SetShot(ShotId(6));
        s.Paint();
        SendEnter(s.view);
        const QPoint at(250, 150);
        SendMouse(s.view, QEvent::MouseButtonPress, at, Qt::LeftButton);
        ASSERT_TRUE(s.view.GetMagnifier()->isVisible());
        EXPECT_TRUE(s.view.IsPlacing());
        if (escape) {
            SendKey(s.view, Qt::Key_Escape);
        }
        SendMouse(s.view, QEvent::MouseButtonRelease, at, Qt::NoButton);
        EXPECT_FALSE(s.view.GetMagnifier()->isVisible());
        EXPECT_FALSE(s.view.IsPlacing());
        EXPECT_EQ(s.scene.window.GetPointList().size(), escape ? 0u : 1u) << escape;
        // Either way the pointer's photo position is the loupe's centre, the pressed pixel.
        const QPointF pressed = s.view.WidgetToImage(at, false);
        EXPECT_EQ(s.view.GetImagePosition(), QPoint(int(pressed.x()), int(pressed.y())));
    }
}

// In a right view, a press right on the selected point's marker starts no loupe; dragging more
// than 5 pixels (manhattan) does.
TEST(MsView, APressOnAMarkerWaitsForAMoveOfMoreThan5Pixels) {
    ViewScene s;
    s.scene.Start({ShotId(1), ShotId(2), ShotId(3)}, {ShotId(6)});
    const V3 X = ScenePoints()[0];
    s.scene.MatchPoint(6, 1, 2, X); // through the fake views, then the real one takes the top
    s.scene.window.SetViews(&s.scene.left, &s.view, &s.scene.bottom);
    s.scene.Select(0);
    s.view.SetShot(ShotId(1));
    s.Paint();
    SendEnter(s.view);
    const CztMarker* placed = s.scene.window.GetPointList()[0]->GetMarkerInShot(ShotId(1));
    ASSERT_NE(placed, nullptr);
    const V2 m{placed->m_dX, placed->m_dY};
    const QPoint marker = s.view.ShotToWidget(m.x, m.y);
    SendMouse(s.view, QEvent::MouseMove, marker, Qt::NoButton);
    ASSERT_TRUE(s.view.IsNearMarker());
    SendMouse(s.view, QEvent::MouseButtonPress, marker, Qt::LeftButton);
    EXPECT_FALSE(s.view.GetMagnifier()->isVisible());
    SendMouse(s.view, QEvent::MouseMove, marker + QPoint(3, 2), Qt::LeftButton);
    EXPECT_FALSE(s.view.GetMagnifier()->isVisible());
    SendMouse(s.view, QEvent::MouseMove, marker + QPoint(3, 3), Qt::LeftButton);
    EXPECT_TRUE(s.view.GetMagnifier()->isVisible());
    // The loupe opens on the marker, not under the pointer.
    EXPECT_NEAR(s.view.GetMagnifier()->GetCenterX(), m.x, 1e-9);
    EXPECT_NEAR(s.view.GetMagnifier()->GetCenterY(), m.y, 1e-9);
    SendKey(s.view, Qt::Key_Escape);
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
