/*
 * Draws the marker tool's output into an offscreen OpenGL buffer and reads pixels back to check
 * colours and extents. Two fixtures drive the tool through a fake host: one draws 256 x 256
 * thumbnails in a flat projection, the other draws the 3D view through the camera of the locked
 * photo. The current locator is selected first, then the buffer is cleared, the tool draws, and
 * single pixels are compared at positions the test computes itself. Each test also saves its
 * picture, but no assertion reads those files.
 */
#include "markers/dvMarkerTool.h"

#include "database/elements/ztLocator.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "numerics/camera/ztCamParam.h"
#include "tests/markers/markerToolTestSupport.h"
#include "tests/support/offscreenGl.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace locatortest;
using namespace markertooltest;

// Has to equal the clear colour in Clear() and Draw() exactly, because the tests take any other
// value as something drawn.
const QColor kBackground(40, 40, 40);
const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kGrey(150, 150, 150);

// A 256 x 256 thumbnail filling the frame buffer: strip coordinates are window pixels.
class MarkerToolDrawTest : public ::testing::Test {
protected:
    MarkerToolDrawTest() : gl(QSize(256, 256)) {
        for (int serial = 1; serial <= 4; ++serial) {
            CztShot* shot = fixture.kernel.Database().GetShot(ShotId(serial));
            shot->SetImageSize(kWidth, kHeight);
            shot->SetKind(CztShot::kKindPlanar);
        }
        a = fixture.Node(fixture.AddLocator({0.2, 0.0, 0.5}, {1, 2}));
        b = fixture.Node(fixture.AddLocator({-0.4, 0.2, 0.9}, {1, 2}));
        host.LockOn(1);
        host.preferences = &preferences;
    }

    // One unit per pixel with y growing upwards, so the rectangle 0, 0, 256, 256 given to the tool
    // covers the whole buffer.
    void Clear() {
        gl.MakeCurrent();
        glViewport(0, 0, 256, 256);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 256, 0, 256, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(40 / 255.0f, 40 / 255.0f, 40 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    CztShot& Shot(int serial) { return *fixture.kernel.Database().GetShot(ShotId(serial)); }
    // The selection is replaced before the reset, because the tool takes its current locator from
    // the host's selection at that moment.
    void MakeCurrent(CsgLocator* node) {
        host.DeselectEntities(host.SelectedEntities());
        host.SelectEntity(node);
        tool.ResetCurrentLocator();
    }
    // Where the thumbnail of the photo shows the locator, in window pixels.
    QPoint DotOf(CsgLocator* node, int serial) {
        // Photo y grows downwards and window y upwards, hence the flip. In a 640 x 480 photo a
        // projection at (320, 120) gives x = 256 * 320 / 640 = 128 and y = 256 * (480 - 120) / 480
        // = 192; fractions are cut off.
        const V2 p = fixture.Project(serial, node->GetTransform().GetTranslation());
        return {int(256 * p.x / kWidth), int(256 * (kHeight - p.y) / kHeight)};
    }

    OffscreenGl gl;
    LocatorFixture fixture;
    // The host refers to the fixture and the tool to the host, so the declaration order matters:
    // members are built from top to bottom and destroyed in reverse.
    FakeHost host{fixture, fixture.kernel.Database()};
    CztSaverPreferences preferences;
    CdvMarkerTool tool{&host};
    CsgLocator* a = nullptr;
    CsgLocator* b = nullptr;
};

TEST_F(MarkerToolDrawTest, ThumbnailDotsTakeTheResidualColour) {
    ASSERT_TRUE(gl.IsValid());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        int serial;
        double residual; // of A's marker in the photo
        QColor colour;
    };
    // The limits are 1 and 3, and yellow includes both: 0.5 is green, 1.0 and 3.0 are yellow, and
    // the next double above 3.0 is already red. NaN fails every ordered comparison, so the colour
    // choice has to end in red for it, not in green.
    const Case cases[] = {
        {"below LowResidual", 1, 0.5, kGreen},
        {"at LowResidual", 1, 1.0, kYellow},
        {"at HighResidual", 1, 3.0, kYellow},
        {"just above HighResidual", 1, std::nextafter(3.0, 4.0), kRed},
        {"not a number", 1, nan, kRed},
        {"no marker on a calibrated photo", 3, 0.0, kGreen},
        {"uncalibrated photo", 4, 0.0, kBackground},
    };
    MakeCurrent(a);
    for (const Case& c : cases) {
        // A is marked in photos 1 and 2 only, so the residual in the rows for photos 3 and 4 goes
        // unused.
        if (CztMarker* marker = a->GetMarkerInShot(ShotId(c.serial))) {
            marker->m_dResidual = c.residual;
        }
        Clear();
        tool.DrawOverlay(0, 0, 256, 256, 1, 1, Shot(c.serial));
        tool.DrawThumbnailBadge(0, 0, 256, 256, 1, 1, &Shot(c.serial));
        const QPoint dot = DotOf(a, c.serial);
        EXPECT_EQ(gl.PixelAt(dot.x(), dot.y()), c.colour) << c.what;
        if (c.colour != kBackground) {
            EXPECT_EQ(gl.PixelAt(dot.x() + 2, dot.y()), QColor(0, 0, 0)) << c.what << ": the black ring";
        }
        // The loop variable is a reference into the array, so this pointer difference is the row's
        // index, 0 to 6. Iterating by value would break it.
        gl.SavePicture(QString::fromStdString(std::string("markerToolThumbnail-") +
                                              std::to_string(&c - cases) + ".png"));
    }
}

TEST_F(MarkerToolDrawTest, TheLocatorUnderThePointerWinsOverTheCurrentOne) {
    ASSERT_TRUE(gl.IsValid());
    MakeCurrent(a);
    host.picked = b;
    // UpdateMode asks the host what lies under the pointer and keeps B as the hover locator, which
    // DrawOverlay then shows in place of the selected A.
    tool.UpdateMode(Hover(10, 10));
    ASSERT_EQ(tool.GetHoverLocator(), b);
    Clear();
    tool.DrawOverlay(0, 0, 256, 256, 1, 1, Shot(1));
    EXPECT_EQ(gl.PixelAt(DotOf(b, 1).x(), DotOf(b, 1).y()), kGreen);
    EXPECT_EQ(gl.PixelAt(DotOf(a, 1).x(), DotOf(a, 1).y()), kBackground);
    gl.SavePicture("markerToolHover.png");
}

TEST_F(MarkerToolDrawTest, PanoramaCrossesShowUnplacedLocatorsGrey) {
    ASSERT_TRUE(gl.IsValid());
    CztShot& panorama = Shot(2);
    panorama.SetKind(CztShot::kKindSpherical);
    MakeCurrent(a);
    // Straight ahead of an equirectangular picture: the middle of the thumbnail.
    CztMarker* marker = a->GetMarkerInShot(ShotId(2));
    *marker = CztMarker(0.0, 0.0, 1.0, 0.0);
    // Computed through the lens instead of typed in. A pixel at (1000, 500) of the 2000 x 1000
    // picture maps to 256 * 1000 / 2000 = 128 and 256 * (1000 - 500) / 1000 = 128.
    QPoint centre;
    {
        CztCamParam lens;
        ZtLensInit(lens, 19, 2000, -1);
        lens.cx = 1000.0;
        lens.cy = 500.0;
        CztVect2<double> pixel;
        ASSERT_TRUE(ZtLensProject(lens, {0.0, 0.0, 1.0}, pixel));
        centre = {int(256 * pixel.x / 2000), int(256 * (1000 - pixel.y) / 1000)};
    }
    struct Case {
        const char* what;
        bool placed;
        QColor colour;
    };
    for (const Case& c : {Case{"placed", true, kGreen}, Case{"not placed", false, kGrey}}) {
        // Only this flag changes between the two passes, so the grey comes from the missing
        // position alone.
        a->GetPointRecord()->m_bHasPosition = c.placed;
        Clear();
        tool.DrawOverlay(0, 0, 256, 256, 1, 1, panorama);
        EXPECT_EQ(gl.PixelAt(centre.x(), centre.y()), c.colour) << c.what;
        gl.SavePicture(QStringLiteral("markerToolPanoramaCross-%1.png").arg(c.placed));
        // The wider black cross shows around the coloured one, within its 5-unit half size.
        int black = 0;
        // Counts black pixels in a 13 x 13 block. The bound of 10 is loose enough to allow for
        // differences in line rasterisation, yet a missing outline fails.
        for (int dy = -6; dy <= 6; ++dy) {
            for (int dx = -6; dx <= 6; ++dx) {
                black += gl.PixelAt(centre.x() + dx, centre.y() + dy) == QColor(0, 0, 0);
            }
        }
        EXPECT_GT(black, 10) << c.what;
        EXPECT_EQ(gl.PixelAt(centre.x() + 8, centre.y() + 8), kBackground) << c.what;
    }
    // A locator without a marker in the panorama draws nothing there.
    MakeCurrent(fixture.Node(fixture.AddLocator({0.0, 0.1, 0.3}, {1})));
    Clear();
    tool.DrawOverlay(0, 0, 256, 256, 1, 1, panorama);
    EXPECT_EQ(gl.Image().pixelColor(128, 128), kBackground);
}

} // namespace

namespace {

// The view locked on photo 1, drawn through its camera into a frame buffer four times the photo's
// size, wide enough for 1000 window pixels on each side of a point.
constexpr int kScale = 4;
constexpr int kViewWidth = kWidth * kScale;
constexpr int kViewHeight = kHeight * kScale;

class MarkerToolViewDrawTest : public ::testing::Test {
protected:
    MarkerToolViewDrawTest() : gl(QSize(kViewWidth, kViewHeight)) {
        for (int serial = 1; serial <= 3; ++serial) {
            CztShot* shot = fixture.kernel.Database().GetShot(ShotId(serial));
            shot->SetImageSize(kWidth, kHeight);
            shot->SetKind(CztShot::kKindPlanar);
        }
        a = fixture.Node(fixture.AddLocator({0.2, 0.0, 0.5}, {1, 2}));
        host.LockOn(1);
        // Has to match the buffer's size, or the window positions from ProjectToPixel would miss
        // what was drawn.
        host.context.SetViewport(kViewWidth, kViewHeight);
        host.DeselectEntities(host.SelectedEntities());
        host.SelectEntity(a);
        tool.ResetCurrentLocator();
        host.preferences = &preferences;
    }

    void Draw() {
        gl.MakeCurrent();
        glViewport(0, 0, kViewWidth, kViewHeight);
        glClearColor(40 / 255.0f, 40 / 255.0f, 40 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        host.camera->LoadGLMatrices();
        tool.Draw(nullptr);
    }
    // Whether the frame buffer shows something other than the background at or beside the pixel.
    bool Lit(const CztVect2<double>& window) { return LitColour(window) != kBackground; }
    // The first colour other than the background at or beside the pixel.
    QColor LitColour(const CztVect2<double>& window) {
        // The 3 x 3 search absorbs one pixel of difference between the truncated position and the
        // rasterised line.
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const QColor c = gl.PixelAt(int(window.x) + dx, int(window.y) + dy);
                if (c != kBackground) {
                    return c;
                }
            }
        }
        return kBackground;
    }
    // The margin of two keeps the 3 x 3 search of LitColour within the buffer: at x = 2 it reads
    // columns 1 to 3.
    static bool Inside(const CztVect2<double>& window) {
        return window.x >= 2 && window.y >= 2 && window.x < kViewWidth - 2 && window.y < kViewHeight - 2;
    }

    OffscreenGl gl;
    LocatorFixture fixture;
    FakeHost host{fixture, fixture.kernel.Database()};
    CztSaverPreferences preferences;
    CdvMarkerTool tool{&host};
    CsgLocator* a = nullptr;
};

TEST_F(MarkerToolViewDrawTest, TheCurrentMarkersSightLineEndsAtItsPoint) {
    ASSERT_TRUE(gl.IsValid());
    // A marker 40 photo pixels right of the point's projection: seen through its photo the sight
    // line runs from the marker to the point's picture.
    CztMarker* marker = a->GetMarkerInShot(ShotId(1));
    marker->m_dX += 40.0;
    Draw();
    gl.SavePicture("markerToolSightLine.png");
    const CztVect2<double> point = host.context.ProjectToPixel(a->GetTransform().GetTranslation());
    // The marker's pixel is lifted to a point on the image plane and projected from there, which
    // gives its place in window pixels. At kScale the 40 photo pixels become about 160, well above
    // the bound of 40 below.
    const CztVect2<double> start =
        host.context.ProjectToPixel(host.camera->PixelToImagePlane(marker->GetPosition()));
    EXPECT_GT(start.x - point.x, 40.0);
    const CsgColor3 wire = CsgDrawContext::GetWireframeColor();
    EXPECT_EQ(LitColour(0.5 * (point + start)), QColor(wire.red, wire.green, wire.blue));
    // Ten photo pixels, or 40 window pixels, past either end must be empty: the line may run on
    // neither behind the point nor beyond the marker.
    EXPECT_FALSE(Lit(point + CztVect2<double>{-10.0 * kScale, 0.0}));
    EXPECT_FALSE(Lit(start + CztVect2<double>{10.0 * kScale, 0.0}));
}

TEST_F(MarkerToolViewDrawTest, ASnappedGuideIsDrawnAThousandPixelsToEachSide) {
    ASSERT_TRUE(gl.IsValid());
    host.snapsOnGuide = true;
    tool.UpdateMode(Hover(300, 200));
    ASSERT_TRUE(tool.IsSnappedOnGuide());
    Draw();
    gl.SavePicture("markerToolGuide.png");
    const CztVect3<double> o = tool.GetGuidePoint();
    const CztVect3<double> d = tool.GetGuideDirection();
    // The world length that covers 1000 pixels at o. Zero would put all the probes on o itself,
    // hence the assertion.
    const double m = host.context.PixelSizeAt(o, 1000.0);
    ASSERT_GT(m, 0.0);
    EXPECT_TRUE(Lit(host.context.ProjectToPixel(o)));
    int endsSeen = 0;
    for (const double side : {-1.0, 1.0}) {
        // The probes at 95 and 105 percent of the half length bracket the place where the line has
        // to end.
        const CztVect2<double> inside = host.context.ProjectToPixel(o + (0.95 * side * m) * d);
        const CztVect2<double> beyond = host.context.ProjectToPixel(o + (1.05 * side * m) * d);
        if (Inside(inside)) {
            EXPECT_TRUE(Lit(inside)) << side;
        }
        if (Inside(beyond)) {
            // Probes outside the buffer are skipped, so this count makes sure that the end of the
            // line was really tested on at least one side.
            ++endsSeen;
            EXPECT_FALSE(Lit(beyond)) << side;
        }
    }
    EXPECT_GE(endsSeen, 1);
}

} // namespace
