/*
 * Drives the thumbnail strip's tool with made-up mouse events and checks the marks, messages, item
 * size and key times that result. Two fake hosts stand in for the window: one feeds the strip from
 * an in-memory database, the other feeds the tool and answers each pick with a name the test has
 * chosen, so no GL is needed. Both read the located states from one map. A test adds photos, has
 * the strip list them, sends events through the tool and then looks at the tool, the strip and
 * what the fake host recorded.
 */
#include "ui/mainwindow/tools/dvThumbnailTool.h"
#include "tests/export/animation/animationTestSupport.h"
#include "ui/mainwindow/dvThumbnailCache.h"
#include "ui/mainwindow/dvThumbnailsView.h"

#include "database/elements/ztShot.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace {

// The strip over an in-memory database (no GL: the tool's test picks by script).
class ToolStripHost : public CdvThumbnailsHost_Itf {
public:
    CztDatabase* Database() override { return &bench.Database(); }
    int CameraState(const CztShot& shot) override {
        const auto it = located.find(shot.m_nId);
        // A shot that was not added through AddPhoto has no entry and answers -1, apart from the
        // states 1 (located) and 0 (not located) used here.
        return it == located.end() ? -1 : it->second;
    }
    CztAnimationKernel* Animation() override { return &bench.animation; }
    bool IsOpeningProject() override { return false; }
    bool IsPointSelected() override { return false; }
    bool SelectedPointHasMarker(const CztShot& /*shot*/) override { return true; }
    int ViewWidth() override { return 1; }
    bool IsPhotoLocked() override { return false; }
    CztQglPort* GlPort() override { return nullptr; }
    void DrawShotOverlay(int /*x*/, int /*y*/, int /*width*/, int /*height*/, CztShot& /*shot*/) override {}
    bool HasPixelBuffers() override { return true; }
    bool RenderKeyFrame(CztKeyFrame& /*key*/, int /*width*/, int /*height*/) override { return false; }
    void LookThroughShot(CztShot& /*shot*/) override {}
    std::int32_t ViewShotId() override { return -1; }
    void Repaint() override {}
    void SelectAnimationTool() override {}
    void SelectDefaultTool() override {}

    std::int32_t AddPhoto(int state) {
        auto* shot = new CztShot;
        shot->SetImageSize(300, 200);
        // The id is read after this call, once the shot is in the database, and the test does not
        // delete the shot itself.
        bench.Database().AddShot(shot, false);
        located[shot->m_nId] = state;
        return shot->m_nId;
    }

    AnimationBench bench;
    std::map<std::int32_t, int> located;
};

// The tool's window: the pick answers the name the test puts under the pointer.
class FakeToolHost : public CdvThumbnailToolHost_Itf {
public:
    // Keeps references only, so the strip and its host must outlive this object.
    explicit FakeToolHost(CdvThumbnailsView& strip, ToolStripHost& stripHost)
        : m_strip(strip), m_stripHost(stripHost) {}

    CdvThumbnailsView* Strip() override { return &m_strip; }
    // The event's position is ignored. Coordinates therefore matter only for the distance between
    // press and release.
    std::int32_t PickStrip(const CztToolEvent&) override { return under; }
    // Looks in the strip host's map, so that the tool and the strip agree on which photos are
    // located.
    int CameraState(std::int32_t shotId) override {
        const auto it = m_stripHost.located.find(shotId);
        return it == m_stripHost.located.end() ? -1 : it->second;
    }
    bool IsPhotoLocked() override { return false; }
    void Repaint() override {}
    void SwitchViewToShot(std::int32_t shotId) override { switchedTo.push_back(shotId); }
    CztAnimationKernel* Animation() override { return &m_stripHost.bench.animation; }
    void HighlightCamera(std::int32_t shotId) override { highlighted = shotId; }
    bool IsImageFound(std::int32_t shotId) override { return shotId != missingImage; }
    QString ImageBaseName(std::int32_t shotId) override {
        // Keeps the low 24 bits of the id, so the first photo a test adds reads P1, the second P2
        // and so on.
        return QStringLiteral("P%1").arg(shotId & 0xFFFFFF);
    }
    void StopFadeAndClearHighlight() override {}
    void LookThroughAndFit(std::int32_t) override {}
    bool CanShowImage(std::int32_t) override { return false; }
    void StartManualStitch(std::int32_t) override {}
    bool IsManualStitchToolCurrent() override { return false; }
    bool IsStitchSelected() override { return false; }
    void UnlockPhoto() override {}
    void ShowStripMenu(const CztToolEvent&) override {}
    bool HasPixelBuffers() override { return true; }
    void WarningBox(const QString&, const QString&) override {}
    QWidget* DialogParent() override { return nullptr; }
    bool HasAnimationTool() override { return false; }
    bool IsPlaying() override { return false; }
    void TogglePlayback() override {}
    void InsertKeyFromView() override {}
    void DeleteKeyAtTime(double) override {}
    void UpdateKeyFromView() override {}
    void AddKeyFromCamera(std::int32_t) override {}
    std::vector<std::int32_t> LocatedCameraShots() override { return {}; }
    void PlaceCameraAtTime(double) override {}
    void SetCurrentKeyIndex(int) override {}
    void SetHighlightedKey(int) override {}
    int MatchKeyEntry(const CztToolEvent&) override { return -1; }

    // The name under the pointer, answered to each pick; 0 means nothing is there.
    std::int32_t under = 0;
    // Starts at 0 so that a -1 found later proves that the tool made a call to clear the
    // highlight.
    std::int32_t highlighted = 0;
    // The one shot whose image counts as not found; with -1 the images of the test's photos are
    // all found.
    std::int32_t missingImage = -1;
    std::vector<std::int32_t> switchedTo;

private:
    CdvThumbnailsView& m_strip;
    ToolStripHost& m_stripHost;
};

class ThumbnailToolTest : public ::testing::Test {
protected:
    ThumbnailToolTest()
        : m_cache(m_dir.filePath("thumbs")), m_strip(m_stripHost, m_cache), m_host(m_strip, m_stripHost),
          m_tool(m_host) {}

    // Press at (100, 100), release at (100 + dx, 100 + dy) over the name.
    void ClickAt(std::int32_t name, int flags = 0, int dx = 0, int dy = 0) {
        // Set before the events are sent, because the tool picks while it handles them.
        m_host.under = name;
        const CztToolEvent press(nullptr, CztToolEvent::kLeftButton | flags, 100, 100);
        m_tool.ClaimsEvent(press);
        m_tool.OnMousePress(press);
        // The button is up at the release but the modifier flags are still held, which Ctrl and
        // Shift clicks need.
        const CztToolEvent release(nullptr, flags, 100 + dx, 100 + dy, 100, 100, 100 + dx, 100 + dy);
        m_tool.OnMouseRelease(release);
    }

    // Members are built in this order and each takes references to earlier ones: the cache needs
    // the folder, the strip its host and the cache, the tool its host. Moving one up would hand
    // out an object not yet built.
    QTemporaryDir m_dir;
    ToolStripHost m_stripHost;
    CdvThumbnailCache m_cache;
    CdvThumbnailsView m_strip;
    FakeToolHost m_host;
    CdvThumbnailTool m_tool;
};

// The limit is a straight-line distance: (2, 2) is 2.83 away, truncated to 2, and still a click,
// while (2, 3) is 3.61 away, truncated to 3, and not.
TEST_F(ThumbnailToolTest, ReleaseNearItsPressIsAClick) {
    struct Case {
        int dx, dy;
        bool click;
    };
    // The distance is truncated before it is compared with 3.
    const Case cases[] = {{0, 0, true},  {2, 0, true},  {0, -2, true}, {2, 2, true},
                          {3, 0, false}, {0, 3, false}, {2, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        // A case that clicked leaves the strip expanded, so it is folded again to let each case
        // start from the same state.
        if (m_strip.IsExpanded()) {
            m_strip.ToggleExpanded();
        }
        // A click on the bar of a collapsed strip expands it.
        ClickAt(CdvThumbnailsView::kBar, 0, c.dx, c.dy);
        EXPECT_EQ(m_strip.IsExpanded(), c.click);
    }
}

TEST_F(ThumbnailToolTest, CtrlMarksKeepOneKind) {
    const std::int32_t located = m_stripHost.AddPhoto(1);
    const std::int32_t first = m_stripHost.AddPhoto(0);
    const std::int32_t second = m_stripHost.AddPhoto(0);
    // The result is dropped. Nothing is drawn here, so the test asks for the list itself to have
    // the strip take in the new photos before the clicks.
    m_strip.VisibleShots();
    ClickAt(first, CztToolEvent::kControl);
    ClickAt(second, CztToolEvent::kControl);
    EXPECT_EQ(m_tool.MarkedShots(), (std::vector<std::int32_t>{first, second}));
    EXPECT_FALSE(m_tool.IsMarkedLocated());

    // The marks hold photos that are not located, so this one is refused: they stay as they were
    // and the strip says why.
    ClickAt(located, CztToolEvent::kControl);
    EXPECT_EQ(m_tool.MarkedShots(), (std::vector<std::int32_t>{first, second}));
    EXPECT_EQ(m_strip.MessageText(),
              QStringLiteral("You can not select calibrated and uncalibrated shots at the same time."));
    EXPECT_EQ(m_strip.MarkedShots(), m_tool.MarkedShots()) << "the strip shows the marks after each release";

    // A second Ctrl-click takes a mark away; Shift with Ctrl behaves as Ctrl.
    ClickAt(first, CztToolEvent::kControl | CztToolEvent::kShift);
    // Had Shift won, a range would have been marked; instead the first photo alone loses its mark.
    EXPECT_EQ(m_tool.MarkedShots(), (std::vector<std::int32_t>{second}));
    // A plain click on a located photo looks through it and marks it alone.
    ClickAt(located);
    // One entry in the list also shows that the Ctrl-clicks before did not switch the view.
    EXPECT_EQ(m_host.switchedTo, (std::vector<std::int32_t>{located}));
    EXPECT_EQ(m_tool.MarkedShots(), (std::vector<std::int32_t>{located}));
    EXPECT_TRUE(m_tool.IsMarkedLocated());
    EXPECT_EQ(m_tool.AnchorShot(), located);
}

TEST_F(ThumbnailToolTest, ShiftMarksARangeOfTheAnchorsKind) {
    const std::int32_t a = m_stripHost.AddPhoto(0);
    const std::int32_t b = m_stripHost.AddPhoto(1);
    const std::int32_t c = m_stripHost.AddPhoto(0);
    const std::int32_t d = m_stripHost.AddPhoto(0);
    m_strip.VisibleShots();
    // A plain click sets the anchor from which the next Shift-click measures its range.
    ClickAt(d);
    EXPECT_EQ(m_tool.AnchorShot(), d);
    // The clicked photo lies before the anchor, so the range has to work backwards too. It covers
    // all four, and the anchor is not located, which drops b.
    ClickAt(a, CztToolEvent::kShift);
    EXPECT_EQ(m_tool.MarkedShots(), (std::vector<std::int32_t>{a, c, d})) << "the located one is left out";
    (void)b;

    // Listing located photos only, the range's smaller end (the anchor a) is not listed: no marks.
    ClickAt(a);
    m_strip.SetFilter(1);
    m_strip.VisibleShots();
    // The filter leaves b as the only listed photo.
    ClickAt(b, CztToolEvent::kShift);
    EXPECT_TRUE(m_tool.MarkedShots().empty());
}

// The hint depends on the photo: stitching is offered when it is not located, modifying once it
// has a stitch state, and neither when its image is not found. A located photo highlights its
// camera and does not become the hovered shot.
TEST_F(ThumbnailToolTest, HoverNamesThePhotoAndHighlightsItsCamera) {
    const std::int32_t located = m_stripHost.AddPhoto(1);
    const std::int32_t loose = m_stripHost.AddPhoto(0);
    const std::int32_t tied = m_stripHost.AddPhoto(0);
    const std::int32_t lost = m_stripHost.AddPhoto(0);
    m_strip.SetStitchStates({{tied, 2}});
    m_host.missingImage = lost;
    m_strip.VisibleShots();
    struct Case {
        std::int32_t shot;
        QString message;
        std::int32_t highlighted;
        std::int32_t hovered;
    };
    const Case cases[] = {
        {loose, "P2: Double-click to stitch", -1, loose},
        {located, "P1", located, -1},
        {tied, "P3: Double-click to modify stitching", -1, tied},
        {lost, "P4", -1, lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Moves the pointer off the photos first, so that each case enters its photo anew and
        // leftovers of the case before do not count.
        m_host.under = 0;
        m_strip.ClearHover();
        m_tool.OnMouseHover(CztToolEvent(nullptr, 0, 10, 10));
        m_host.under = c.shot;
        m_tool.OnMouseHover(CztToolEvent(nullptr, 0, 10, 10));
        EXPECT_EQ(m_strip.MessageText(), c.message);
        EXPECT_EQ(m_host.highlighted, c.highlighted);
        EXPECT_EQ(m_strip.HoverShot(), c.hovered);
    }
}

// A wheel delta of 120 is one notch and changes the size by 10. From 55, eleven notches reach 165
// and the last two change nothing; downwards eleven reach 55 again and the twelfth is held there.
TEST_F(ThumbnailToolTest, CtrlWheelStepsTheItemSize) {
    m_host.under = m_stripHost.AddPhoto(1);
    m_strip.VisibleShots();
    CztToolEvent wheel(nullptr, CztToolEvent::kWheel | CztToolEvent::kControl, 10, 10);
    std::vector<int> sizes;
    wheel.m_nWheelDelta = 120;
    for (int i = 0; i < 13; ++i) {
        m_tool.OnMouseWheel(wheel);
        sizes.push_back(m_strip.ItemSize());
    }
    EXPECT_EQ(sizes, (std::vector<int>{65, 75, 85, 95, 105, 115, 125, 135, 145, 155, 165, 165, 165}));
    wheel.m_nWheelDelta = -120;
    for (int i = 0; i < 12; ++i) {
        m_tool.OnMouseWheel(wheel);
    }
    EXPECT_EQ(m_strip.ItemSize(), 55);
}

TEST_F(ThumbnailToolTest, DurationDialogMovesTheNextKey) {
    // Times are in milliseconds, and a key's duration is the gap to the key after it: 4000 to 6000
    // gives 2000.
    m_stripHost.bench.AddKeys({0, 4000, 6000, 8000});
    m_strip.ShowAnimationRow();
    std::vector<double> durations;
    std::int32_t box = 0;
    for (const auto& item : m_strip.KeyItems()) {
        durations.push_back(item.durationMs);
        if (item.key->m_dTime == 4000) {
            // The number of the key's duration box, which serves as the name under the pointer in
            // the clicks below.
            box = static_cast<std::int32_t>(item.duration);
        }
    }
    EXPECT_EQ(durations, (std::vector<double>{4000, 2000, 2000, 0})) << "the last key has none";
    ASSERT_TRUE(m_strip.IsDurationItem(box));
    EXPECT_EQ(m_strip.KeyTimeOfItem(box), 4000);
    EXPECT_EQ(m_strip.KeyDurationOfItem(box), 2000);

    double shown = 0;
    // Queued before the click, because the dialog is modal and ClickAt does not return until it
    // closes. The timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&shown] {
        auto* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        auto* spin = dialog->findChild<QDoubleSpinBox*>("doubleSpinBox");
        ASSERT_NE(spin, nullptr);
        shown = spin->value();
        // The dialog counts in seconds. Going from 2.0 to 2.5 moves the later keys by 500 ms, 6000
        // to 6500 and 8000 to 8500, and the key at 4000 stays.
        spin->setValue(2.5);
        dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    ClickAt(box);
    EXPECT_DOUBLE_EQ(shown, 2.0);
    EXPECT_EQ(m_stripHost.bench.Times(), (std::vector<double>{0, 4000, 6500, 8500}));
    EXPECT_EQ(m_strip.KeyDurationOfItem(box), 2500) << "the row is rebuilt";

    // Cancel changes nothing.
    QTimer::singleShot(0, [] {
        auto* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        // The value is typed but given up with Cancel, so the key times must equal those after the
        // first dialog.
        dialog->findChild<QDoubleSpinBox*>("doubleSpinBox")->setValue(9);
        dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    });
    ClickAt(box);
    EXPECT_EQ(m_stripHost.bench.Times(), (std::vector<double>{0, 4000, 6500, 8500}));
}

} // namespace
