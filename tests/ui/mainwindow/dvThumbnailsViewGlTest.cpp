/*
 * Lays out, picks and draws the thumbnail strip in a GL port of 640 by 480 and checks the result
 * through item positions, picked names and pixel colours. One call, DrawOrPick, serves both
 * purposes: a pick names what lies under a point, a draw paints, and either one lays out the row.
 * So tests that need positions pick once before they ask for them. The fake host supplies photos
 * from an in-memory database and counts camera queries and overlays, which tells how many items a
 * draw touched.
 */
#include "tests/support/glTestPort.h"
#include "tests/ui/mainwindow/thumbnailTestSupport.h"
#include "ui/mainwindow/dvThumbnailCache.h"
#include "ui/mainwindow/dvThumbnailsView.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarker.h"
#include "foundation/ztCacheManager.h"
#include "scenegraph/sgLocator.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

using namespace thumbnailtest;

namespace {

// The expected scroll limits, bar positions and sample points are computed from this size, and the
// port is made with it.
constexpr int kViewWidth = 640;
constexpr int kViewHeight = 480;

// The strip's window over an in-memory database whose photos' located states the test sets.
class FakeStripHost : public CdvThumbnailsHost_Itf {
public:
    // Keeps the pointer only, so the port has to outlive the host.
    explicit FakeStripHost(CztQglPort* port) : m_port(port) {}

    CztDatabase* Database() override { return &m_database; }
    int CameraState(const CztShot& shot) override {
        // Counted because the strip asks for this state while it draws a photo, so the count
        // bounds the number of photos drawn.
        ++m_nCameraQueries;
        const auto it = m_located.find(shot.m_nId);
        return it == m_located.end() ? -1 : it->second;
    }
    int ViewWidth() override { return kViewWidth; }
    CztQglPort* GlPort() override { return m_port; }
    void DrawShotOverlay(int, int, int, int, CztShot&) override { ++m_nOverlays; }
    bool IsOpeningProject() override { return false; }
    bool IsPointSelected() override { return false; }
    bool SelectedPointHasMarker(const CztShot& /*shot*/) override { return true; }
    bool IsPhotoLocked() override { return false; }
    CztAnimationKernel* Animation() override { return nullptr; }
    bool HasPixelBuffers() override { return true; }
    bool RenderKeyFrame(CztKeyFrame& /*key*/, int /*width*/, int /*height*/) override { return false; }
    void LookThroughShot(CztShot& /*shot*/) override {}
    std::int32_t ViewShotId() override { return -1; }
    void Repaint() override {}
    void SelectAnimationTool() override {}
    void SelectDefaultTool() override {}

    // A photo of the size without a file (its thumbnail is the placeholder); located 1, 0 or -1.
    std::int32_t AddPhoto(int width, int height, int located, const QString& file = QString()) {
        auto* shot = new CztShot;
        // With a file the width and height passed in are ignored, and callers give 0 for both.
        if (!file.isEmpty()) {
            shot->SetImageFile(ToZt(file), CztShot::kKindPlanar);
        } else {
            shot->SetImageSize(width, height);
        }
        m_database.AddShot(shot, false);
        // The id is read after AddShot, once the shot is in the database.
        m_located[shot->m_nId] = located;
        return shot->m_nId;
    }

    CztDatabase m_database{false};
    std::map<std::int32_t, int> m_located;
    CztQglPort* m_port;
    int m_nCameraQueries = 0;
    int m_nOverlays = 0;
};

class ThumbnailsViewTest : public ::testing::Test {
protected:
    ThumbnailsViewTest()
        : m_port(QSize(kViewWidth, kViewHeight)), m_host(&m_port), m_cache(m_dir.filePath("thumbs")),
          m_strip(m_host, m_cache) {}

    // Without a working GL context neither Pick nor Draw can run, so the test stops here.
    void SetUp() override { ASSERT_TRUE(m_port.IsReady()); }

    // Takes y from the bottom, as GL and the pixel reads do, while DrawOrPick wants it from the
    // top: 40 is passed on as 440.
    std::int32_t Pick(int x, int glY) {
        m_port.MakeCurrent();
        return m_strip.DrawOrPick(kViewWidth, kViewHeight, x, kViewHeight - glY, nullptr, true);
    }
    void Draw() {
        m_port.MakeCurrent();
        glViewport(0, 0, kViewWidth, kViewHeight);
        // Black behind the strip makes the band's blended grey computable.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        m_strip.DrawOrPick(kViewWidth, kViewHeight, 0, 0, nullptr, false);
        // Waits until GL has carried out the drawing, ahead of the pixel reads.
        glFinish();
    }

    // Built in this order: the host takes the port's address, and the strip takes the host and the
    // cache.
    QTemporaryDir m_dir;
    GlTestPort m_port;
    FakeStripHost m_host;
    CdvThumbnailCache m_cache;
    CdvThumbnailsView m_strip;
};

TEST_F(ThumbnailsViewTest, PictureWidthFollowsAspectAndItemSize) {
    struct Case {
        int width, height, itemSize, pictureWidth;
    };
    // The width is the item size times the photo's aspect, truncated. The row adds 9 pixels to
    // each picture, so 82 gives a content width of 91.
    const Case cases[] = {
        {3000, 2000, 55, 82},   // 82.5 truncated
        {3000, 2000, 165, 247}, // 247.5
        {2000, 3000, 55, 36},   // 36.67
        {1000, 1000, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.itemSize);
        // A host and a strip of its own for each case keep the row at a single photo; the port and
        // the cache are shared.
        FakeStripHost host(&m_port);
        CdvThumbnailsView strip(host, m_cache);
        const std::int32_t id = host.AddPhoto(c.width, c.height, 1);
        strip.SetItemSize(c.itemSize);
        m_port.MakeCurrent();
        // The pick's answer is not used: the call is made to lay the row out, so that sizes can be
        // asked for.
        strip.DrawOrPick(kViewWidth, kViewHeight, 0, 0, nullptr, true);
        EXPECT_EQ(strip.ItemPictureSize(id), (std::pair<double, double>(c.pictureWidth, c.itemSize)));
        EXPECT_EQ(strip.ContentWidth(), c.pictureWidth + 9);
    }
}

TEST_F(ThumbnailsViewTest, ItemSizeAndHoverLimits) {
    // Sizes are held within 55 and 165, ends included. The strip is 44 pixels higher than its
    // items, 99 for an item size of 55.
    const std::pair<int, int> sizes[] = {{54, 55}, {55, 55}, {100, 100}, {165, 165}, {166, 165}, {-3, 55}};
    for (const auto& [asked, kept] : sizes) {
        m_strip.SetItemSize(asked);
        EXPECT_EQ(m_strip.ItemSize(), kept) << asked;
        EXPECT_EQ(m_strip.StripHeight(), kept + 44);
    }
    // Names up to 10020 do not count as photos and read back as -1. 10021 is accepted although no
    // photo was added, so the number alone decides.
    const std::pair<std::int32_t, std::int32_t> hovers[] = {
        {10019, -1}, {10020, -1}, {10021, 10021}, {0, -1}};
    for (const auto& [name, hovered] : hovers) {
        m_strip.SetHoverId(name);
        EXPECT_EQ(m_strip.HoverShot(), hovered) << name;
    }
}

TEST_F(ThumbnailsViewTest, ScrollClampsOnlyAListedRow) {
    // No photo: the offset stays wherever it was put.
    Pick(1, 1);
    m_strip.ScrollTo(500);
    EXPECT_EQ(m_strip.Scroll(), 500);
    // One narrow photo starts at x 16 whatever the scroll.
    const std::int32_t id = m_host.AddPhoto(100, 200, 1);
    // Sent after photos were added to a strip that has already been laid out without them.
    m_strip.OnNotify(*std::make_unique<CztNotifier>(4000000, 0));
    // The photo is 27 wide and takes 36 with its margin, far less than the view, so there is
    // nothing to scroll.
    for (int to : {-300, 0, 16, 900}) {
        m_strip.ScrollTo(to);
        Pick(1, 1);
        EXPECT_EQ(m_strip.ItemX(id), 16) << to;
    }
    // A row wider than the view scrolls between its two ends.
    for (int i = 0; i < 20; ++i) {
        m_host.AddPhoto(3000, 2000, 1);
    }
    m_strip.OnNotify(*std::make_unique<CztNotifier>(4000000, 0));
    Pick(1, 1);
    // Twenty photos of 91 pixels and the narrow one of 36 make 1856.
    const int content = m_strip.ContentWidth();
    ASSERT_GT(content, kViewWidth);
    m_strip.ScrollTo(100);
    // The right-hand limit is 16, the place where the first item starts in an unscrolled row.
    EXPECT_EQ(m_strip.Scroll(), 16);
    m_strip.ScrollTo(-100000);
    // At the other end the row stops 15 pixels short of the view's right edge: 640 - (1856 + 15) =
    // -1231.
    EXPECT_EQ(m_strip.Scroll(), kViewWidth - (content + 15));
}

// Centring on a photo puts its middle at the middle of the view. Once the row's layout is forgotten,
// centring lays the row out anew instead, and a row wider than the view keeps its place.
TEST_F(ThumbnailsViewTest, CentringOnAPhotoAndOnAForgottenRow) {
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 20; ++i) {
        ids.push_back(m_host.AddPhoto(3000, 2000, 1));
    }
    Pick(1, 1);
    const int content = m_strip.ContentWidth();
    ASSERT_GT(content, kViewWidth);
    const double width = m_strip.ItemPictureSize(ids[5]).first;
    ASSERT_GT(width, 0.0);
    m_strip.CenterOnShot(ids[5]);
    // The scroll is where the first item starts. Five items of 91 lie before the photo and half
    // its picture is 41, so 320 - 455 - 41 = -176, well inside the scroll limits.
    const int centred = static_cast<int>(kViewWidth / 2 - 5 * static_cast<int>(width + 9) - width / 2);
    EXPECT_EQ(m_strip.Scroll(), centred);

    // Differs from the centred -176, so a scroll left alone can be told from one that was centred.
    m_strip.ScrollTo(-200);
    const int scroll = m_strip.Scroll();
    m_strip.ForgetRowLayout();
    EXPECT_EQ(m_strip.ContentWidth(), 0);
    // With the layout gone there are no item widths to centre by; this call restores them and
    // leaves the scroll at -200.
    m_strip.CenterOnShot(ids[5]);
    EXPECT_EQ(m_strip.ContentWidth(), content) << "laid out anew";
    EXPECT_EQ(m_strip.Scroll(), scroll);
    m_strip.CenterOnShot(ids[5]);
    EXPECT_EQ(m_strip.Scroll(), centred) << "the next centring finds the layout";
}

// A photo's ring counts the reconstructed points, not locked, that it marks and that more than two
// photos mark in all: 4 or more give state 2, 1 to 3 state 1.
TEST_F(ThumbnailsViewTest, StitchStatesCountTheReconstructedPointsOfThreePhotosOrMore) {
    CztDatabase& db = m_host.m_database;
    std::vector<std::int32_t> shots;
    for (int i = 0; i < 5; ++i) {
        shots.push_back(m_host.AddPhoto(320, 240, 1));
    }
    // Adds one point in three steps that depend on each other: the record gives the id, the scene
    // node carries it, and the markers are filed under it for each photo.
    const auto addPoint = [&db](int kind, int origin, const std::vector<std::int32_t>& markedIn) {
        auto* record = new CztLocator;
        record->m_nKind = kind;
        record->m_nOrigin = origin;
        // Set for every point, so that only kind, origin and the number of photos decide what
        // counts.
        record->m_bHasPosition = true;
        auto* node = new CsgLocator(&db);
        node->SetPointId(db.AddLocator(record, false));
        db.AddEntity(node, false);
        for (const std::int32_t shot : markedIn) {
            db.GetMarkerDatabase().Add(CztMarker(10.0, 10.0, 0.3),
                                       {CztMarkerDatabase::kPlaneCode, 0, shot, node->GetPointId()});
        }
    };
    const std::int32_t a = shots[0], b = shots[1], c = shots[2], d = shots[3];
    // Four is the least number of points for state 2, and c has just these: its fifth point is
    // marked in two photos and does not count.
    for (int k = 0; k < 4; ++k) {
        addPoint(3, 2, {a, b, c});
    }
    addPoint(1, 2, {d, a, b});
    addPoint(3, 1, {d, a, b}); // locked
    addPoint(2, 2, {d, a, b}); // not reconstructed
    addPoint(3, 2, {d, c});    // two photos only
    m_strip.RebuildStitchStates();
    // Photos a and b reach 5 with the point shared with d. For d that point is the only one of its
    // four that counts, hence state 1. The fifth photo marks nothing.
    const std::map<std::int32_t, int> expected{{a, 2}, {b, 2}, {c, 2}, {d, 1}, {shots[4], 0}};
    for (const auto& [shot, state] : expected) {
        EXPECT_EQ(m_strip.StitchState(shot), state) << shot;
    }
    m_strip.ClearStitchStates();
    EXPECT_EQ(m_strip.StitchState(a), 0);
}

TEST_F(ThumbnailsViewTest, PicksNameTheElementsAtComputedPoints) {
    const std::int32_t first = m_host.AddPhoto(3000, 2000, 1);
    const std::int32_t second = m_host.AddPhoto(2000, 2000, 0);
    Pick(1, 1);
    ASSERT_EQ(m_strip.ItemX(first), 16);
    // Item i's pick rectangle: x from its item x over picture width + 9, y 10 to 10 + height + 8.
    const int secondX = m_strip.ItemX(second);
    // The first picture is 82 wide and 9 follows, so the second item starts at 107.
    EXPECT_EQ(secondX, 16 + 82 + 9);
    const int top = 12 + 2 + 8 + 55 + 1; // the photo row's top
    // The row ends at 78, which puts this line at 89, in the middle of the 22 pixel high bar.
    const int barY = top + 1 + 10;
    struct Case {
        int x, y;
        std::int32_t name;
    };
    // With y counted from the bottom, the lowest line at 7 hits the scroll thumb under the photos.
    // 16 + 41 is the middle of the first picture, x 540 is past both photos, and 118 is above the
    // strip, where nothing answers.
    const Case cases[] = {
        {5, 5, CdvThumbnailsView::kScrollLeft},
        {kViewWidth - 5, 40, CdvThumbnailsView::kScrollRight},
        {300, barY, CdvThumbnailsView::kBar},
        {kViewWidth - 7, barY, CdvThumbnailsView::kMenuButton},
        {5, barY, CdvThumbnailsView::kAnimationLabel},
        {16 + 41, 40, first},
        {secondX + 30, 20, second},
        {kViewWidth - 100, 40, CdvThumbnailsView::kBand},
        {300, 7, CdvThumbnailsView::kThumb},
        {300, top + 40, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pick(c.x, c.y), c.name) << c.x << "," << c.y;
    }
    std::vector<std::int32_t> hits;
    m_port.MakeCurrent();
    // With a list passed in, the pick collects each name under the point, the band first and then
    // the photo lying on it. The plain pick at this point returned the photo.
    m_strip.DrawOrPick(kViewWidth, kViewHeight, 16 + 41, kViewHeight - 40, &hits, true);
    EXPECT_EQ(hits, (std::vector<std::int32_t>{CdvThumbnailsView::kBand, first}));

    // Collapsed, only the bar is left, and it is 22 pixels high.
    m_strip.ToggleExpanded();
    EXPECT_EQ(m_strip.StripHeight(), CdvThumbnailsView::kCollapsedHeight);
    // Points that hit the left arrow or a photo while the strip was open now give the bar or
    // nothing.
    for (const Case& c : {Case{300, 10, CdvThumbnailsView::kBar}, Case{5, 5, CdvThumbnailsView::kBar},
                          Case{kViewWidth - 5, 10, CdvThumbnailsView::kBar}, Case{300, 40, 0}}) {
        EXPECT_EQ(Pick(c.x, c.y), c.name) << c.x << "," << c.y;
    }
}

TEST_F(ThumbnailsViewTest, DrawsOnlyPhotosInTheView) {
    for (int i = 0; i < 300; ++i) {
        m_host.AddPhoto(3000, 2000, 1);
    }
    Draw();
    // 91 pixels an item: at most 8 fit in 640 pixels, with one cut at each end.
    EXPECT_GT(m_host.m_nCameraQueries, 0);
    // The count stays this low with 300 photos in the row, so photos outside the view are skipped
    // before their state is asked for.
    EXPECT_LE(m_host.m_nCameraQueries, 9);
    // Scrolled to the end, the last photo is drawn and named.
    m_strip.ScrollTo(-1000000);
    // Reset so that the next check counts the second draw alone.
    m_host.m_nCameraQueries = 0;
    Draw();
    EXPECT_LE(m_host.m_nCameraQueries, 9);
    // The highest id belongs to the photo added last, which stands at the end of the row.
    std::int32_t last = 0;
    for (const auto& [id, state] : m_host.m_located) {
        last = std::max(last, id);
    }
    // 40 pixels into an 82 pixel wide picture is near its middle.
    EXPECT_EQ(Pick(m_strip.ItemX(last) + 40, 40), last);
}

// The band's vertical gradient at opacity 240 over black, and a quadrant photo's colours in place.
TEST_F(ThumbnailsViewTest, ScreenshotShowsBandAndThumbnail) {
    const QString photo = m_dir.filePath("quadrants.png");
    ASSERT_TRUE(WriteQuadrantPng(photo, 600, 400));
    const std::int32_t id = m_host.AddPhoto(0, 0, 1, photo);
    Draw();
    m_port.Gl().SavePicture(QStringLiteral("thumbnail_strip.png"));

    // Comes to 79. The grey runs from 50 at the bottom to 10 at this height: at y 40 it is 50 - 40
    // * 40.5 / 79 = 29.5, and opacity 240 over black brings that to 27.8.
    const int top = 12 + 2 + 8 + 55 + 1 + 1; // the band ends under the bar
    for (int y : {16, 40, 70}) {
        // x 580 is to the right of the only photo, so the band shows there uncovered.
        const QColor pixel = m_port.Gl().PixelAt(kViewWidth - 60, y);
        const double level = (50.0 + (10.0 - 50.0) * (y + 0.5) / top) * 240.0 / 255.0;
        EXPECT_NEAR(pixel.red(), level, 3.0) << y;
        EXPECT_EQ(pixel.red(), pixel.green());
        EXPECT_EQ(pixel.green(), pixel.blue());
    }
    const auto [w, h] = m_strip.ItemPictureSize(id);
    ASSERT_EQ(w, 82);
    // The picture lies 4 pixels inside its item, and the item starts at y 10, which gives 14
    // below.
    const int px = m_strip.ItemX(id) + 4;
    const int py = 14;
    struct Quadrant {
        double fx, fy; // from the picture's bottom left
        QColor colour;
    };
    // Pixels are read from the bottom, so the photo's upper quadrants are at 0.75. The first
    // sample is at x 20 + 20 and y 14 + 41.
    const Quadrant quadrants[] = {{0.25, 0.75, QColor(255, 0, 0)},
                                  {0.75, 0.75, QColor(0, 255, 0)},
                                  {0.25, 0.25, QColor(0, 0, 255)},
                                  {0.75, 0.25, QColor(255, 255, 255)}};
    for (const Quadrant& q : quadrants) {
        const QColor pixel =
            m_port.Gl().PixelAt(px + static_cast<int>(w * q.fx), py + static_cast<int>(h * q.fy));
        // Compared exactly, unlike the band: the samples lie well inside each quadrant, where
        // scaling does not mix colours.
        EXPECT_EQ(pixel.rgb(), q.colour.rgb()) << q.fx << "," << q.fy;
    }
    EXPECT_EQ(m_host.m_nOverlays, 1) << "the tool draws its overlay on a real thumbnail";
    // Drawing alone has made the thumbnail and written its PNG; the test never asked the cache for
    // it.
    EXPECT_TRUE(QFileInfo::exists(m_cache.ThumbnailFileName(*m_host.m_database.GetShot(id))));
}

// Photos unreadable by the time the strip draws show the placeholder and are not decoded again on
// every frame; once the textures go (the document changed, or the textures preference), they are
// tried again.
TEST_F(ThumbnailsViewTest, UnreadablePhotosAreNotTriedOnEveryFrame) {
    std::vector<QString> photos;
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 3; ++i) {
        photos.push_back(m_dir.filePath(QStringLiteral("photo%1.png").arg(i)));
        ASSERT_TRUE(WriteQuadrantPng(photos.back(), 600, 400));
        // Added while the file is still a readable picture, since no size is passed. The files are
        // broken only afterwards, before the first draw.
        ids.push_back(m_host.AddPhoto(0, 0, 1, photos.back()));
    }
    auto breakPhoto = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(2048, 'x'));
    };
    breakPhoto(photos[1]);
    breakPhoto(photos[2]);
    auto hasThumbnail = [&](std::int32_t id) {
        // Asks the cache and not the strip, so the answer does not start another decoding of the
        // photo.
        CztImageT<CztColor>* thumbnail = m_cache.GetThumbnail(*m_host.m_database.GetShot(id));
        if (thumbnail != nullptr) {
            // GetThumbnail hands the picture out locked. After the unlock the pointer is only
            // compared with null, not followed.
            m_cache.MemoryCache().UnlockObject(thumbnail);
        }
        return thumbnail != nullptr;
    };
    // The picture's right edge at mid height: the placeholder's grey, or the photo's green.
    auto edge = [&](std::int32_t id) {
        const auto [w, h] = m_strip.ItemPictureSize(id);
        // Three pixels in from the right edge and, for a height of 55, at y 14 + 41. That is in
        // the upper right quadrant, which is green in the test photo.
        return m_port.Gl().PixelAt(m_strip.ItemX(id) + 4 + static_cast<int>(w) - 3,
                                   14 + static_cast<int>(h) * 3 / 4);
    };
    Draw();
    m_port.Gl().SavePicture(QStringLiteral("thumbnail_strip_unreadable.png"));
    EXPECT_TRUE(hasThumbnail(ids[0]));
    EXPECT_EQ(edge(ids[0]).rgb(), QColor(0, 255, 0).rgb());
    for (int i : {1, 2}) {
        EXPECT_FALSE(hasThumbnail(ids[i])) << i;
        EXPECT_EQ(edge(ids[i]).rgb(), QColor(60, 60, 60).rgb()) << i;
    }
    // The photo is readable again, yet the next draw must keep the placeholder: the failed attempt
    // is remembered for as long as the textures are.
    ASSERT_TRUE(WriteQuadrantPng(photos[1], 600, 400));
    Draw();
    EXPECT_FALSE(hasThumbnail(ids[1])) << "not decoded again on the next frame";
    EXPECT_EQ(edge(ids[1]).rgb(), QColor(60, 60, 60).rgb());
    m_strip.ReleaseTextures();
    Draw();
    EXPECT_TRUE(hasThumbnail(ids[1]));
    EXPECT_EQ(edge(ids[1]).rgb(), QColor(0, 255, 0).rgb());
    // The third photo is still broken, so its new attempt fails as the first did.
    EXPECT_FALSE(hasThumbnail(ids[2]));
}

TEST_F(ThumbnailsViewTest, MessageShowsThenFades) {
    // The alpha falls in a straight line from 255 to 0 over 500 ms and is truncated: 250 gives
    // 127.5, so 127. It is not held at 0 later on, and 600 gives -51.
    const std::pair<double, int> fades[] = {{0, 255}, {250, 127}, {499, 0}, {500, 0}, {600, -51}};
    for (const auto& [elapsed, alpha] : fades) {
        EXPECT_EQ(CdvThumbnailsView::FadeAlpha(elapsed), alpha) << elapsed;
    }
    QElapsedTimer clock;
    // Started before the message, so the clock never shows less than the message's age.
    clock.start();
    m_strip.ShowMessage("a", "b", true, 500);
    EXPECT_EQ(m_strip.MessageText(), QStringLiteral("a b"));
    EXPECT_EQ(m_strip.MessageAlpha(), 255);
    // A 500 ms period still shows the message for 1500 ms, then it fades over 500 ms.
    QTest::qWait(1300);
    // Nothing repaints the strip here, so the test asks for the fade's update itself.
    m_strip.UpdateMessageFade();
    // On a busy machine the wait can run well over 1300 ms. Full opacity is demanded only while
    // the 1500 ms of showing are surely not over.
    if (clock.elapsed() < 1450) {
        EXPECT_EQ(m_strip.MessageAlpha(), 255);
    }
    QTest::qWait(1200);
    // The waits add up to 2500 ms, past the 2000 ms of showing and fading. The loop handles events
    // while it waits and allows 2000 ms more for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_strip.MessageAlpha() == 0; }, 2000));
    EXPECT_GE(clock.elapsed(), 1900);
}

} // namespace
