#include "markers/wqMsMagnifier.h"

#include "image/ztImage.h"
#include "image/ztPixel.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Pixel (x, y) has red x, green y (modulo 256) and blue 40.
std::unique_ptr<CztImage> Ramp(int width, int height) {
    auto image = std::make_unique<CztImageT<CztColor>>(width, height);
    for (int y = 0; y < height; ++y) {
        CztColor* row = image->GetRow(y);
        for (int x = 0; x < width; ++x) {
            row[x] = {40, static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x)};
        }
    }
    return image;
}

const QColor kBlack(0, 0, 0);
QColor RampColour(int x, int y) { return QColor(x % 256, y % 256, 40); }

// A square 100 x 100 loupe without help text: the checked pixels stay clear of the cross-hair, the
// zoom text at the top right and the frame.
struct Loupe {
    Loupe(int width, int height, int zoom) : loupe(nullptr, zoom, 100) {
        const std::unique_ptr<CztImage> image = Ramp(width, height);
        loupe.SetImage(image.get());
        loupe.SetRoundMask(false);
        loupe.SetShowHelp(false);
    }
    QImage Paint() { return loupe.grab().toImage(); }
    CwqMsMagnifier loupe;
};

TEST(MsMagnifier, ShowsTheCentreUnderTheCrossHair) {
    struct Case {
        const char* what;
        int width, height, zoom;
        double cx, cy;
        QPoint widget;
        QColor expected;
    };
    const Case cases[] = {
        // Zoom 1: one photo pixel per widget pixel.
        {"zoom 1", 300, 300, 1, 150, 150, {60, 70}, RampColour(160, 170)},
        {"zoom 1, next pixel", 300, 300, 1, 150, 150, {61, 70}, RampColour(161, 170)},
        {"zoom 4", 300, 300, 4, 150, 150, {59, 63}, RampColour(152, 153)},
        {"zoom 4, left of centre", 300, 300, 4, 150, 150, {41, 43}, RampColour(147, 148)},
        // Centre (0, 0): the photo's top-left corner at the cross-hair, black left and above.
        {"corner", 300, 300, 1, 0, 0, {55, 57}, RampColour(5, 7)},
        {"left of corner", 300, 300, 1, 0, 0, {45, 57}, kBlack},
        {"above corner", 300, 300, 1, 0, 0, {55, 45}, kBlack},
        // A photo narrower than W / z is centred: 10 x 10 at zoom 2 covers 40 … 59.
        {"narrow, inside", 10, 10, 2, 5, 5, {45, 45}, RampColour(2, 2)},
        {"narrow, left", 10, 10, 2, 5, 5, {35, 45}, kBlack},
        {"narrow, right", 10, 10, 2, 5, 5, {62, 45}, kBlack},
        {"narrow, any centre", 10, 10, 2, 0, 0, {45, 45}, RampColour(2, 2)},
    };
    for (const Case& c : cases) {
        Loupe l(c.width, c.height, c.zoom);
        l.loupe.SetCenter(c.cx, c.cy);
        EXPECT_EQ(l.Paint().pixelColor(c.widget), c.expected) << c.what;
    }
}

TEST(MsMagnifier, PanningMovesAtOneOverZoomAndStopsAtTheEdges) {
    struct Case {
        const char* what;
        double cx, cy;
        QPoint move; // global pointer movement
        double ex, ey;
    };
    // A 300 x 200 photo at zoom 2.
    const Case cases[] = {
        {"inside", 100, 100, {20, -40}, 110, 80},
        {"to the right edge", 290, 100, {100, 0}, 300, 100},
        {"to the left edge", 10, 100, {-100, 0}, 0, 100},
        {"to the bottom edge", 100, 190, {0, 100}, 100, 200},
        {"to the top edge", 100, 10, {0, -100}, 100, 0},
        {"on the edge already", 300, 200, {10, 10}, 300, 200},
    };
    for (const Case& c : cases) {
        Loupe l(300, 200, 2);
        l.loupe.SetCenter(c.cx, c.cy);
        l.loupe.SetLastMousePos(QPoint(500, 500));
        const QPointF to(500 + c.move.x(), 500 + c.move.y());
        QMouseEvent move(QEvent::MouseMove, QPointF(0, 0), to, Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        l.loupe.mouseMoveEvent(&move);
        EXPECT_DOUBLE_EQ(l.loupe.GetCenterX(), c.ex) << c.what;
        EXPECT_DOUBLE_EQ(l.loupe.GetCenterY(), c.ey) << c.what;
        // The opening position stays where SetCenter put it.
        EXPECT_EQ(l.loupe.GetOpeningPosition(), QPointF(std::trunc(c.cx), std::trunc(c.cy)));
    }
    // Without an image nothing moves.
    CwqMsMagnifier empty(nullptr, 2, 100);
    QMouseEvent move(QEvent::MouseMove, QPointF(0, 0), QPointF(50, 50), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    empty.mouseMoveEvent(&move);
    EXPECT_EQ(empty.GetCenterX(), 0.0);
}

TEST(MsMagnifier, ResizingKeepsTheMiddle) {
    CwqMsMagnifier loupe(nullptr, 2, 100);
    loupe.move(200, 200);
    loupe.SetSize(66);
    EXPECT_EQ(loupe.size(), QSize(66, 66));
    EXPECT_EQ(loupe.pos(), QPoint(217, 217));
    EXPECT_EQ(loupe.GetSize(), 66);
    loupe.SetSize(100);
    EXPECT_EQ(loupe.pos(), QPoint(200, 200));
}

// The pictures someone looks at: the round placement loupe and a square peek.
TEST(MsMagnifier, SavesItsPictures) {
    const QString folder = QStringLiteral(KILVO_TEST_OUTPUT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    Loupe round(300, 200, 3);
    round.loupe.SetRoundMask(true);
    round.loupe.SetShowHelp(true);
    round.loupe.SetSuggestion(true);
    round.loupe.SetCenter(20, 30);
    round.loupe.SetSize(256);
    ASSERT_TRUE(round.Paint().save(folder + QStringLiteral("/msMagnifierRound.png")));
    Loupe peek(300, 200, 2);
    peek.loupe.SetCenter(150, 100);
    ASSERT_TRUE(peek.Paint().save(folder + QStringLiteral("/msMagnifierPeek.png")));
}

} // namespace
