/*
 * Exercises the magnifier loupe on synthetic photos, most of whose pixels encode their own
 * coordinates, so a colour read from the loupe tells which photo pixel it came from. Tests read
 * the loupe's crop image directly or grab the painted widget. A fake tool stands in as the loupe's
 * owner: it hands over the preferences and the view context and is called back on Escape. The
 * fixture delivers keys and wheel steps as Qt events, and a QApplication has to exist before the
 * loupes, which are widgets, are created.
 */
#include "markers/dvMagnifier.h"

#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "numerics/camera/ztCamParam.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "ui/mainwindow/tools/dvTool.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Pixel (x, y) has red x, green y (both modulo 256) and blue 40; alpha, where there is one, 255.
template <typename P>
std::unique_ptr<CztImageT<P>> Ramp(int width, int height) {
    auto image = std::make_unique<CztImageT<P>>(width, height);
    for (int y = 0; y < height; ++y) {
        P* row = image->GetRow(y);
        for (int x = 0; x < width; ++x) {
            if constexpr (std::is_same_v<P, CztColor>) {
                // The pixel types are initialised blue first, so the x value comes third and ends
                // up in red.
                row[x] = {40, static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x)};
            } else if constexpr (std::is_same_v<P, CztRGBA>) {
                row[x] = {40, static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x), 255};
            } else {
                // Half a level up, so that truncating back to bytes gives the ramp again.
                row[x] = {40.5f / 255.0f, (y % 256 + 0.5f) / 255.0f, (x % 256 + 0.5f) / 255.0f, 1.0f};
            }
        }
    }
    return image;
}

QColor LoupePixel(const CdvMagnifier& loupe, int i, int j) { return loupe.GetLoupeImage().pixelColor(i, j); }

// A tool that opens loupes: it counts Escapes and closes the loupe the way the tools do, hidden at
// once and deleted later; its view context carries the exposure.
class FakeLoupeTool : public CdvTool, public CdvLoupeOwner_Itf {
public:
    void OnLoupeEscape() override {
        ++escapes;
        if (loupe) {
            loupe->hide();
            // Escape arrives while the loupe is still inside its own key handling, so deleting it
            // here at once would destroy the object under a running call.
            loupe->deleteLater();
        }
    }
    CsgDrawContext* LoupeViewContext() const override { return context.get(); }
    bool RendersLoupe() const override { return false; }
    QWidget* LoupeViewWidget() const override { return nullptr; }
    std::unique_ptr<CztImage> RenderLoupeImage(CsgDrawContext&, double, const CztVect3<double>&) override {
        return nullptr;
    }
    void ComputeLoupeGuides(std::vector<CdvLoupeSegment3D>&, std::vector<CdvGuidingSegment>&) override {}
    void SetPressPosition(const CztVect2<double>&) override {}
    void SetVirtualCursor(const CztVect2<double>&) override {}
    bool IsSceneInManualStitch() const override { return false; }
    // Falls back to the tool's own record, so the returned reference is valid even when no test
    // record was set.
    CztPreferences_Itf& LoupePreferences() override { return preferences != nullptr ? *preferences : own; }

    int escapes = 0;
    // The record the loupe reads and writes; the tool's own unless a test gives one.
    CztPreferences_Itf* preferences = nullptr;
    CztSaverPreferences own;
    // QPointer turns null when the widget is destroyed, which lets a test observe the deferred
    // deletion.
    QPointer<CdvMagnifier> loupe;
    std::unique_ptr<CsgDrawContext> context = std::make_unique<CsgDrawContext>();
};

class MagnifierTest : public ::testing::Test {
protected:
    // Loupes owned by this tool share the fixture's record, so a test can set a preference and
    // read back what the loupe wrote. GoogleTest builds a new fixture for each test, so no change
    // carries over to the next.
    MagnifierTest() { owner.preferences = &preferences; }

    // Qt reports Shift held for the press of Shift itself.
    void Key(CdvMagnifier& loupe, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // sendEvent delivers before it returns, so the loupe's state can be checked on the next
        // line.
        QApplication::sendEvent(&loupe, &press);
    }
    void KeyUp(CdvMagnifier& loupe, int key) {
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(&loupe, &release);
    }
    // One notch; positive deltas turn the wheel away from the user.
    void Wheel(CdvMagnifier& loupe, int delta) {
        // The turn travels in the angle delta, where 120 is one notch; the pixel delta stays null.
        QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&loupe, &wheel);
    }

    CztSaverPreferences preferences;
    // The tool of the loupes that need no tool of their own: it hands them the test's record.
    FakeLoupeTool owner;
};

TEST_F(MagnifierTest, ImageModeLoupeImageHoldsSizeOverZoomPlusOnePixels) {
    const auto photo = Ramp<CztColor>(300, 200);
    // The division drops its remainder before the extra pixel is added: 256 / 3 is 85, giving 86,
    // and 256 / 20 is 12, giving 13.
    for (const auto& [zoom, side] : {std::pair{1, 257}, {2, 129}, {3, 86}, {20, 13}}) {
        CdvMagnifier loupe(nullptr, &owner, photo.get(), nullptr, 150, 100, zoom, 256, false);
        EXPECT_EQ(loupe.GetLoupeImage().size(), QSize(side, side)) << "zoom " << zoom;
    }
}

TEST_F(MagnifierTest, ZoomStopsAtItsLimitsAndEveryWheelStepRewritesThePreference) {
    const auto photo = Ramp<CztColor>(64, 64);
    struct Case {
        const char* what;
        int start;
        bool invertWheel;
        int key;   // 0: a wheel step instead
        int delta; // wheel delta
        int zoom;
        int preference; // written back, or the 7 set before the step
    };
    const Case cases[] = {
        {"] zooms in", 4, false, Qt::Key_BracketRight, 0, 5, 5},
        {"[ zooms out", 4, false, Qt::Key_BracketLeft, 0, 3, 3},
        {"] at 20 is blocked", 20, false, Qt::Key_BracketRight, 0, 20, 7},
        {"[ at 1 is blocked", 1, false, Qt::Key_BracketLeft, 0, 1, 7},
        // By default the wheel turned away from the user zooms out.
        {"wheel away zooms out", 4, false, 0, 120, 3, 3},
        {"wheel towards zooms in", 4, false, 0, -120, 5, 5},
        {"inverted wheel away zooms in", 4, true, 0, 120, 5, 5},
        {"wheel blocked at 20 still writes", 20, false, 0, -120, 20, 20},
        {"wheel blocked at 1 still writes", 1, false, 0, 120, 1, 1},
    };
    for (const Case& c : cases) {
        preferences.m_bInvertZoomWheel = c.invertWheel;
        CdvMagnifier loupe(nullptr, &owner, photo.get(), nullptr, 32, 32, c.start, 256, false);
        // A marker that no case expects as a zoom. It is set after construction, so a 7 found
        // later means that the step itself wrote nothing: a blocked key leaves it, while a blocked
        // wheel step replaces it with the unchanged zoom.
        preferences.m_nMagnifierZoom = 7;
        if (c.key) {
            Key(loupe, c.key);
        } else {
            Wheel(loupe, c.delta);
        }
        EXPECT_EQ(loupe.GetZoom(), c.zoom) << c.what;
        EXPECT_EQ(preferences.m_nMagnifierZoom, c.preference) << c.what;
        // The crop has to be rebuilt along with the zoom: going from 4 to 5 shrinks its side from
        // 65 to 52 pixels.
        const int side = static_cast<int>(256 / loupe.GetZoom() + 1);
        EXPECT_EQ(loupe.GetLoupeImage().width(), side) << c.what;
    }
}

TEST_F(MagnifierTest, CornerCentreShowsThePhotoCornerWithTheOutsideColourOfItsKind) {
    const auto rgb = Ramp<CztColor>(50, 40);
    const auto rgba = Ramp<CztRGBA>(50, 40);
    const auto rgbaFloat = Ramp<CztRGBA32>(50, 40);
    const QColor black(0, 0, 0);
    const QColor green(0, 255, 0);
    struct Case {
        const char* what;
        CztImage* image;
        QColor outside;
    };
    for (const Case& c : {Case{"8-bit RGB", rgb.get(), black}, Case{"8-bit RGBA", rgba.get(), green},
                          Case{"float RGBA", rgbaFloat.get(), green}}) {
        // Centred on photo pixel (0, 0), so the loupe's left and upper halves fall outside the
        // photo.
        CdvMagnifier loupe(nullptr, &owner, c.image, nullptr, 0, 0, 2, 256, false);
        const int middle = (loupe.GetLoupeImage().width() - 1) / 2; // 64
        EXPECT_EQ(LoupePixel(loupe, middle, middle), QColor(0, 0, 40)) << c.what;
        // The crop holds one image pixel per photo pixel whatever the zoom, so an offset of (5, 3)
        // reads photo pixel (5, 3).
        EXPECT_EQ(LoupePixel(loupe, middle + 5, middle + 3), QColor(5, 3, 40)) << c.what;
        EXPECT_EQ(LoupePixel(loupe, middle - 1, middle), c.outside) << c.what << " left";
        EXPECT_EQ(LoupePixel(loupe, middle, middle - 1), c.outside) << c.what << " above";
        // Column 50 is the first one past the 50-pixel-wide photo, so this catches an off-by-one
        // at the right edge.
        EXPECT_EQ(LoupePixel(loupe, middle + 50, middle), c.outside) << c.what << " right of the photo";

        // Painted: the same colours reach the window, zoom x zoom widget pixels per photo pixel.
        loupe.resize(256, 256);
        loupe.SetRoundMask(false);
        const QImage painted = loupe.grab().toImage();
        // Widget column 118 is 10 left of the centre at 128, which at zoom 2 means five photo
        // pixels outside the left edge.
        EXPECT_EQ(painted.pixelColor(118, 100), c.outside) << c.what << " painted outside";
        // Offsets 11 and 21 are odd, so they hit the second widget pixel of each doubled photo
        // pixel: halved and truncated they give photo pixel (5, 10).
        EXPECT_EQ(painted.pixelColor(128 + 11, 128 + 21), QColor(5, 10, 40)) << c.what << " painted inside";
    }
}

TEST_F(MagnifierTest, CropReadsAReducedImageAtPhotoScaleAndAppliesTheViewExposure) {
    // The source is the photo at half size: photo pixel (x, y) reads source pixel (x / 2, y / 2).
    const auto reduced = Ramp<CztColor>(100, 80);
    CztShot shot;
    // The shot carries the photo's size, 200 x 160, against a source of 100 x 80. Coordinates
    // given to the loupe are photo pixels, and the ratio of the two sizes leads to the source.
    shot.SetImageSize(200, 160);
    FakeLoupeTool tool;
    tool.preferences = &preferences;
    // Set before the loupe is built, because its first crop is already expected to show the
    // exposure.
    tool.context->SetImageBrightness(2.0f);
    CdvMagnifier loupe(nullptr, &tool, reduced.get(), &shot, 100, 60, 1, 256, false);
    // Zoom 1: loupe pixel 128 is the centre.
    // Red 50 and green 30 doubled; blue 40 doubled too.
    EXPECT_EQ(LoupePixel(loupe, 128, 128), QColor(100, 60, 80));
    // Red 150 at photo x 300 is off the photo (200 wide); at photo x 190 it is red 95, doubled.
    EXPECT_EQ(LoupePixel(loupe, 128 + 90, 128), QColor(190, 60, 80));
    // Photo column 100 + 100 = 200 is one past the last column, 199, and shows the outside colour.
    EXPECT_EQ(LoupePixel(loupe, 128 + 100, 128), QColor(0, 0, 0));
    // The photo centre clamps to the far edge, not the source's.
    CdvMagnifier clamped(nullptr, &tool, reduced.get(), &shot, 500, -3, 2, 256, false);
    // The upper limit is the photo's width itself, 200 and not 199; the negative y stops at 0.
    EXPECT_EQ(clamped.GetCenter(), (CztVect2<double>{200, 0}));
    // A channel past 255 after the exposure is capped.
    tool.context->SetImageBrightness(3.0f);
    // The new brightness is in the context only; this call rebuilds the crop with it. Source red
    // 50 becomes 150, while 95 x 3 = 285 exceeds a byte and must stop at 255 instead of wrapping.
    loupe.RefreshCrop();
    EXPECT_EQ(LoupePixel(loupe, 128, 128), QColor(150, 90, 120));
    EXPECT_EQ(LoupePixel(loupe, 128 + 90, 128), QColor(255, 90, 120));
}

TEST_F(MagnifierTest, CropPixelsAreTheImageSamplersBilinearValues) {
    // Noise at half the photo's size: odd photo pixels fall between source pixels.
    auto reduced = std::make_unique<CztImageT<CztColor>>(90, 70);
    std::uint32_t seed = 81;
    for (int y = 0; y < 70; ++y) {
        for (int x = 0; x < 90; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same noise on
            // each run. The channels skip the lowest eight bits, which repeat with short periods
            // in a generator of this kind.
            seed = seed * 1664525u + 1013904223u;
            reduced->GetRow(y)[x] = {std::uint8_t(seed >> 8), std::uint8_t(seed >> 16),
                                     std::uint8_t(seed >> 24)};
        }
    }
    CztShot shot;
    shot.SetImageSize(180, 140);
    for (const double zoom : {1.0, 3.0}) {
        CdvMagnifier loupe(nullptr, &owner, reduced.get(), &shot, 95.6, 70.2, int(zoom), 120, false);
        const QImage& image = loupe.GetLoupeImage();
        // The centre (95.6, 70.2) is expected to be cut to the whole pixel (95, 70) before
        // cropping. At zoom 1 the crop is 121 pixels wide and starts at 95 - 60 = 35; at zoom 3 it
        // is 41 wide and starts at 75.
        const double x0 = 95 - (image.width() - 1) / 2.0;
        const double y0 = 70 - (image.height() - 1) / 2.0;
        int compared = 0;
        for (int j = 0; j < image.height(); ++j) {
            for (int i = 0; i < image.width(); ++i) {
                const int x = int(i + x0);
                const int y = int(j + y0);
                if (x < 0 || y < 0 || x >= 180 || y >= 140) {
                    continue;
                }
                CztColor expected;
                // The expected value comes from the image's own sampler at half the photo
                // coordinates, so the loupe must match its rounding exactly, with no tolerance.
                reduced->SampleBilinear(expected, x * 0.5, y * 0.5);
                ASSERT_EQ(image.pixelColor(i, j), QColor(expected.red, expected.green, expected.blue))
                    << "zoom " << zoom << " at " << x << ", " << y;
                ++compared;
            }
        }
        // Guards against a loop that skips its way to success. Both crops lie wholly inside the
        // photo, so 121 x 121 = 14641 and 41 x 41 = 1681 pixels are compared.
        EXPECT_GT(compared, 1000) << zoom;
    }
}

TEST_F(MagnifierTest, PanByMovesAtOneOverZoomAndZeroChangesNothing) {
    const auto photo = Ramp<CztColor>(300, 200);
    CdvMagnifier loupe(nullptr, &owner, photo.get(), nullptr, 10.5, 20.25, 2, 256, false);
    // A deep copy, so that nothing the loupe later does to its image can change the reference.
    const QImage before = loupe.GetLoupeImage().copy();
    loupe.PanBy(0, 0);
    EXPECT_EQ(loupe.GetCenter(), (CztVect2<double>{10.5, 20.25}));
    EXPECT_EQ(loupe.GetLoupeImage(), before);

    loupe.PanBy(5, -6);
    // Widget distances are divided by the zoom of 2: 10.5 + 5 / 2 = 13 and 20.25 - 6 / 2 = 17.25.
    // The fraction stays in the centre, while the crop below shows whole pixel (13, 17).
    EXPECT_EQ(loupe.GetCenter(), (CztVect2<double>{13.0, 17.25}));
    EXPECT_EQ(LoupePixel(loupe, 64, 64), QColor(13, 17, 40));
    loupe.PanBy(-100, 0); // clamped at the left edge
    // 13 - 100 / 2 would be -37, so x stops at 0 and y keeps its fraction.
    EXPECT_EQ(loupe.GetCenter(), (CztVect2<double>{0.0, 17.25}));
}

// A loupe that would leave the screen is pulled back inside. A secondary loupe in that case is
// placed relative to its primary instead, on the side away from the edge that was crossed, with a
// 10-pixel gap.
TEST_F(MagnifierTest, PlaceOnScreenKeepsTheLoupeOnAFixedScreen) {
    const QRect screen(0, 0, 1280, 1024); // right 1279, bottom 1023
    struct Case {
        const char* what;
        QPoint corner;
        QPoint primary;
        QPoint secondary;
    };
    const Case cases[] = {
        {"inside", {300, 200}, {300, 200}, {300, 200}},
        {"left of the screen", {-40, 200}, {0, 200}, {500 + 256 + 10, 200}},
        {"above the screen", {300, -5}, {300, 0}, {300, 400 + 256 + 10}},
        {"past the right edge", {1100, 200}, {1279 - 256 - 10, 200}, {500 - 256 - 10, 200}},
        {"past the bottom edge", {300, 900}, {300, 1023 - 256 - 10}, {300, 400 - 256 - 10}},
    };
    CdvMagnifier primary(nullptr, nullptr, nullptr, nullptr, 0, 0, 2, 256, true);
    // The secondary's expected corners are worked out from this position: past the left edge it
    // goes to 500 + 256 + 10 = 766, past the right edge to 500 - 256 - 10 = 234. The coordinate
    // along the edge stays the requested one.
    primary.move(500, 400);
    for (const Case& c : cases) {
        CdvMagnifier loupe(nullptr, &owner, nullptr, nullptr, 0, 0, 2, 256, true);
        // Passing the screen rectangle in keeps the result independent of the display the test
        // runs on. QRect's right and bottom are the last pixels inside, hence 1279 and 1023 in the
        // expected values.
        loupe.PlaceOnScreen(c.corner, screen);
        EXPECT_EQ(loupe.pos(), c.primary) << c.what;
        CdvMagnifier secondary(nullptr, nullptr, nullptr, nullptr, 0, 0, 2, 256, true);
        secondary.MakeSecondary(&primary);
        secondary.PlaceOnScreen(c.corner, screen);
        EXPECT_EQ(secondary.pos(), c.secondary) << c.what;
    }
}

TEST_F(MagnifierTest, ShiftSnapsToTheNearestGuideWhoseFootLiesOnIt) {
    const auto photo = Ramp<CztColor>(300, 200);
    struct Case {
        const char* what;
        std::vector<CdvGuidingSegment> guides;
        int guide; // -1: the centre stays
        CztVect2<double> centre;
    };
    const Case cases[] = {
        {"nearer guide wins", {{40, 0, 40, 100}, {53, 0, 53, 100}}, 1, {53, 50}},
        {"a tie keeps the first", {{40, 0, 40, 100}, {60, 0, 60, 100}}, 0, {40, 50}},
        {"a tie keeps the first, reversed", {{60, 0, 60, 100}, {40, 0, 40, 100}}, 0, {60, 50}},
        // The first guide is nearer as a line, but its foot falls past its end.
        {"foot off the segment is never chosen", {{45, 60, 45, 100}, {70, 0, 70, 100}}, 1, {70, 50}},
        {"no foot on any guide", {{45, 60, 45, 100}}, -1, {50, 50}},
        {"no guides", {}, -1, {50, 50}},
    };
    for (const Case& c : cases) {
        // The centre (50, 50) sets the distances: in the first case the guides are 10 and 3 away,
        // so the second wins, and in the tie cases both are 10 away.
        CdvMagnifier loupe(nullptr, &owner, photo.get(), nullptr, 50, 50, 2, 256, false);
        loupe.SetGuides(c.guides, nullptr);
        EXPECT_EQ(loupe.HasGuides(), !c.guides.empty()) << c.what;
        // Pressing Shift alone makes the jump, with no pan needed. When no guide qualifies,
        // snapping is still on but the current guide is -1 and the centre keeps its place.
        Key(loupe, Qt::Key_Shift);
        EXPECT_TRUE(loupe.IsSnapping()) << c.what;
        EXPECT_EQ(loupe.GetCurrentGuide(), c.guide) << c.what;
        EXPECT_EQ(loupe.GetCenter(), c.centre) << c.what;
        KeyUp(loupe, Qt::Key_Shift);
        EXPECT_FALSE(loupe.IsSnapping()) << c.what;
    }
}

TEST_F(MagnifierTest, PanningWhileSnappingSlidesAlongTheGuide) {
    const auto photo = Ramp<CztColor>(300, 200);
    CdvMagnifier loupe(nullptr, &owner, photo.get(), nullptr, 50, 50, 2, 256, false);
    // The diagonal runs through the centre (50, 50), so the Shift press moves nothing and the
    // later shift comes from the pan alone.
    loupe.SetGuides({{0, 0, 200, 200}}, nullptr); // the diagonal
    Key(loupe, Qt::Key_Shift);
    EXPECT_EQ(loupe.GetCenter(), (CztVect2<double>{50, 50}));
    loupe.PanBy(20, 0); // to (60, 50), back onto the diagonal at (55, 55)
    // Projecting onto a slanted guide can round, so the result is compared with a tolerance,
    // unlike the exact values elsewhere.
    EXPECT_NEAR(loupe.GetCenter().x, 55.0, 1e-9);
    EXPECT_NEAR(loupe.GetCenter().y, 55.0, 1e-9);
    // An empty list drops the guides.
    loupe.SetGuides({}, nullptr);
    EXPECT_FALSE(loupe.HasGuides());
}

TEST_F(MagnifierTest, EscapeAsksTheToolToCloseAndTheLoupeGoesLater) {
    const auto photo = Ramp<CztColor>(64, 64);
    FakeLoupeTool tool;
    // Created with new because the tool disposes of it through deleteLater; a loupe on the stack
    // would be destroyed twice.
    tool.loupe = new CdvMagnifier(nullptr, &tool, photo.get(), nullptr, 32, 32, 2, 256, false);
    tool.loupe->show();
    Key(*tool.loupe, Qt::Key_Escape);
    EXPECT_EQ(tool.escapes, 1);
    // The widget must outlive the key event that asked for its closing, so it is hidden here but
    // not yet gone.
    ASSERT_FALSE(tool.loupe.isNull());
    EXPECT_FALSE(tool.loupe->isVisible());
    // No event loop runs in the test, so the pending deletion has to be carried out by naming its
    // event type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tool.loupe.isNull());
}

TEST_F(MagnifierTest, SecondaryLoupeForwardsItsKeysToThePrimary) {
    const auto photo = Ramp<CztColor>(64, 64);
    // Neither loupe has a tool, so zooming and snapping here must work without an owner.
    CdvMagnifier primary(nullptr, nullptr, photo.get(), nullptr, 32, 32, 2, 256, false);
    CdvMagnifier secondary(nullptr, nullptr, photo.get(), nullptr, 32, 32, 2, 256, false);
    secondary.MakeSecondary(&primary);
    Key(secondary, Qt::Key_BracketRight);
    EXPECT_EQ(primary.GetZoom(), 3);
    // The key acts on the primary only: its zoom goes from 2 to 3, and the secondary does not zoom
    // as well.
    EXPECT_EQ(secondary.GetZoom(), 2);
    Key(secondary, Qt::Key_Shift);
    EXPECT_TRUE(primary.IsSnapping());
    KeyUp(secondary, Qt::Key_Shift);
    EXPECT_FALSE(primary.IsSnapping());
}

TEST_F(MagnifierTest, RenderedModeTakesTheToolsImageRowForRow) {
    preferences.m_nMagnifierSize = 200;
    CdvMagnifier loupe(nullptr, &owner, nullptr, nullptr, 0, 0, 4, 200, true);
    // Before the first image arrives, the loupe holds a picture of the full widget size, not yet
    // divided by the zoom.
    EXPECT_EQ(loupe.GetLoupeImage().size(), QSize(200, 200));
    const auto rendered = Ramp<CztRGBA>(60, 60);
    loupe.SetImage(rendered.get());
    // 200 / 4 = 50, without the extra pixel that image mode adds.
    ASSERT_EQ(loupe.GetLoupeImage().size(), QSize(50, 50)); // MagnifierSize / zoom
    // The 60 x 60 source is larger than the crop, yet pixel (7, 9) still shows source (7, 9): the
    // image is taken from its top left corner, neither scaled nor flipped.
    EXPECT_EQ(LoupePixel(loupe, 7, 9), QColor(7, 9, 40));
    // Without an image only the size follows.
    loupe.SetImage(nullptr);
    // The earlier pixels survive a null image, since the zoom and with it the size are unchanged.
    EXPECT_EQ(LoupePixel(loupe, 7, 9), QColor(7, 9, 40));
    // Panning in rendered mode leaves the centre to the tool.
    loupe.PanBy(10, 10);
    EXPECT_EQ(loupe.GetCenter(), (CztVect2<double>{0, 0}));
}

} // namespace

namespace {

// The polyline tool shows the guides in full colour, and dimmed when the point leaves them.
TEST_F(MagnifierTest, DimmedGuidesArePaintedAtHalfTheirAlpha) {
    // On a black photo the red found in the painted widget comes from what is drawn over it, so it
    // measures the guide's opacity.
    CztImageT<CztColor> black(640, 480);
    for (int y = 0; y < 480; ++y) {
        CztColor* row = black.GetRow(y);
        for (int x = 0; x < 640; ++x) {
            row[x] = {0, 0, 0};
        }
    }
    CsgCamera camera;
    CztCamParam lens;
    // The lens, window and photo agree: a focal length of 640 at plane distance 1 makes 640 pixels
    // one unit wide and 480 pixels 0.75 high, which are the window's -0.5 to 0.5 and -0.375 to
    // 0.375.
    lens.width = 640;
    lens.height = 480;
    lens.cx = 320;
    lens.cy = 240;
    lens.focal = 640;
    camera.SetLensParams(lens);
    camera.SetImagePlaneDistance(1.0);
    const double window[4] = {-0.5, 0.5, -0.375, 0.375};
    CsgDrawContext noPort;
    camera.SetImage(CztString(), window, 640, 480, 1, noPort);
    camera.SetCalibrated(true);
    CsgDrawContext context;
    // The context is given the camera's address; declared after the camera, it is destroyed first.
    context.SetCamera(&camera);

    CdvMagnifier loupe(nullptr, &owner, &black, nullptr, 320, 240, 2, 256, false);
    loupe.resize(256, 256);
    loupe.SetRoundMask(false);
    // A row 10 photo pixels below the centre: 20 widget pixels below the cross-hair.
    loupe.SetGuides({{0, 250, 639, 250}}, &context);
    ASSERT_TRUE(loupe.HasGuides());
    const CztColor guide = preferences.GetGuidingLinesColor();
    const auto brightest = [&] {
        const QImage painted = loupe.grab().toImage();
        int best = 0;
        // The guide is expected near widget row 128 + 20 = 148. Taking the brightest of 16 rows
        // tolerates its thickness and soft edges, and column 60 stays well away from the
        // cross-hair's centre.
        for (int y = 140; y < 156; ++y) {
            best = std::max(best, painted.pixelColor(60, y).red());
        }
        return best;
    };
    // Mode 2, the full-colour one, is in force without having been set.
    EXPECT_EQ(loupe.GetGuideMode(), 2);
    EXPECT_GE(brightest(), guide.red - 2);
    loupe.SetGuideMode(1);
    const int dimmed = brightest();
    // Half the alpha over black leaves about half the guide's red; the margin of 8 absorbs
    // rounding and edge smoothing. The upper bound below is what fails if the mode change has no
    // effect on a bright guide colour.
    EXPECT_GE(dimmed, guide.red / 2 - 8);
    EXPECT_LE(dimmed, guide.red / 2 + 8);
}

} // namespace
