// The 3D view and the view splitter in a shown window: the picture, the fade of the hint, the
// notifications, drops and the deferred redraw.
#include "mainWindowTestSupport.h"

#include "foundation/ztNotify.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/support/offscreenGl.h"
#include "ui/mainwindow/tools/dvSnapEvent.h"
#include "ui/mainwindow/tools/dvSnapSceneView.h"
#include "ui/mainwindow/tools/dvTool.h"

#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QOpenGLContext>
#include <QUrl>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

namespace {

class View3D : public testing::Test {
protected:
    void SetUp() override {
        host.scene = &scene;
        host.Show();
    }

    void Notify(int type, int code) {
        CztNotifier notifier(type, code);
        CztNotify(notifier);
    }

    FakeViewHost host;
    FakeScene scene;
};

QColor CentreOf(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

TEST(View3DAlone, AspectIsOneBeforeTheFirstResize) {
    Cdv3DView view;
    EXPECT_EQ(view.AspectRatio(), 1.0);
    EXPECT_FALSE(view.IsFrameDone());
    EXPECT_FALSE(view.IsLookingThroughShot());
}

TEST(View3DAlone, WithoutASceneTheViewShowsThePreferenceBackground) {
    FakeViewHost host;
    host.Show();
    const QImage picture = host.View().grab().toImage();
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("view3DBackground.png")));
    EXPECT_EQ(CentreOf(picture), QColor(74, 137, 193));
    EXPECT_EQ(picture.pixelColor(1, 1), QColor(74, 137, 193));
    EXPECT_TRUE(host.View().IsFrameDone());
}

// The scene draws through the view's camera: a red square at the origin, in front of the free camera
// at (0, 0, 10), lands in the middle of the picture, the background around it.
TEST_F(View3D, TheSceneDrawsThroughTheViewCamera) {
    scene.onDraw = [](CsgDrawContext& context) {
        context.GetCamera()->LoadGLMatrices();
        glDisable(GL_LIGHTING);
        glColor3ub(220, 30, 30);
        glBegin(GL_QUADS);
        glVertex3d(-1.0, -1.0, 0.0);
        glVertex3d(1.0, -1.0, 0.0);
        glVertex3d(1.0, 1.0, 0.0);
        glVertex3d(-1.0, 1.0, 0.0);
        glEnd();
    };
    const QImage picture = host.View().grab().toImage();
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("view3DScene.png")));
    EXPECT_GT(scene.frames, 0);
    EXPECT_EQ(CentreOf(picture), QColor(220, 30, 30));
    EXPECT_EQ(picture.pixelColor(2, 2), QColor(74, 137, 193));
}

// A tool that writes in white each time it draws into a view: a word at a widget point, and one at the
// world origin, which the view's free camera sees in the middle.
class WritingTool : public CztTool {
public:
    void Draw(CztView* view) override {
        views.push_back(view);
        auto* toolView = static_cast<CdvToolView*>(view);
        glColor3f(1.0f, 1.0f, 1.0f);
        toolView->DrawText2D(20.0, 40.0, CztString(u"Kilvo"));
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        toolView->GetDrawContext()->GetCamera()->LoadGLMatrices();
        toolView->DrawText3D(0.0, 0.0, 0.0, CztString(u"Origin"));
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    std::vector<CztView*> views;
};

int WhitePixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 200 && c.green() > 200 && c.blue() > 200;
        }
    }
    return count;
}

// The tool that handles gestures draws its overlay into the frame, and its text lands over the GL
// passes with its baseline at the point asked, in the GL colour of the moment.
TEST_F(View3D, ToolsDrawTheirOverlaysAndTextsOverTheFrame) {
    auto* tool = new WritingTool();
    host.controller->AddTool(tool, "CdvSelectTool");
    ASSERT_TRUE(host.controller->SetMainTool("CdvSelectTool"));
    // The frame as the window shows it: a grab of the widget leaves out what a painter draws on the
    // frame, since it redirects the view's painters into the grab.
    host.PaintFrame();
    const QImage picture = host.View().grabFramebuffer();
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("view3DToolText.png")));
    ASSERT_FALSE(tool->views.empty());
    EXPECT_EQ(tool->views.back(), &host.View());
    EXPECT_GT(WhitePixels(picture, QRect(20, 25, 60, 16)), 20) << "the word above its baseline";
    EXPECT_GT(WhitePixels(picture, QRect(160, 105, 60, 16)), 20) << "the world word from the middle";
    EXPECT_EQ(WhitePixels(picture, QRect(0, 45, 158, 195)), 0) << "nothing left of it or below the first";
    EXPECT_EQ(WhitePixels(picture, QRect(0, 124, 320, 116)), 0) << "nothing below the world word";

    host.View().SetHideText(true);
    FakeViewHost::Settle();
    host.PaintFrame();
    const QImage hidden = host.View().grabFramebuffer();
    EXPECT_EQ(WhitePixels(hidden, hidden.rect()), 0) << "the video renderer hides texts";
}

TEST_F(View3D, DisplaySwitchesAndBackgroundFollowThePreferences) {
    CztPreferences& preferences = host.preferences.GetPreferences();
    CsgDrawContext& context = *host.View().GetDrawContext();
    for (const bool on : {false, true}) {
        preferences.SetDisplayCameras(on);
        preferences.SetDisplayGrid(!on);
        preferences.SetDisplaySplat(on);
        preferences.SetDisplayPoints(!on);
        host.View().ApplyDisplayPreferences();
        EXPECT_EQ(context.IsShowCameras(), on);
        EXPECT_EQ(context.IsShowLabels(), !on) << "the grid switch shows the labels";
        EXPECT_EQ(context.IsShowSplats(), on);
        EXPECT_EQ(context.IsShowAllLocators(), !on) << "the points switch shows every locator";
    }

    preferences.Set3DBackgroundColor(ZtPrefRgb(20, 90, 40));
    EXPECT_EQ(CentreOf(host.View().grab().toImage()), QColor(74, 137, 193)) << "until the preferences say so";
    Notify(1000001, 4);
    const QImage picture = host.View().grab().toImage();
    EXPECT_EQ(CentreOf(picture), QColor(20, 90, 40));
    const std::array<float, 4> shared = Cdv3DView::GetBackgroundColor();
    EXPECT_FLOAT_EQ(shared[0], 20.0f / 255.0f) << "red from the third byte";
    EXPECT_FLOAT_EQ(shared[2], 40.0f / 255.0f);
    // The colour is shared by all 3D views: put it back for the others.
    preferences.Set3DBackgroundColor(ZtPrefRgb(74, 137, 193));
    Notify(1000001, 4);
}

TEST_F(View3D, TheFadeTimerLowersTheHintByFiveAndStopsBelowOne) {
    scene.fadeLevel = 12;
    host.View().StartTimer(Cdv3DView::kFadeTimer, 60);
    std::vector<int> levels;
    for (int tick = 0; tick < 3; ++tick) {
        host.View().OnTimer(Cdv3DView::kFadeTimer);
        levels.push_back(scene.fadeLevel);
        EXPECT_TRUE(host.View().IsTimerActive());
    }
    EXPECT_EQ(levels, (std::vector<int>{7, 2, -3}));
    host.View().OnTimer(Cdv3DView::kFadeTimer);
    EXPECT_EQ(scene.fadeLevel, -3);
    EXPECT_FALSE(host.View().IsTimerActive());
}

// The snapping text reaches the scene at full strength and fades on the view's timer; an empty text
// takes it away at once. Through the snapping record, the same text twice keeps the fade running.
TEST_F(View3D, SnapTooltipReachesTheSceneAndFades) {
    Cdv3DView& view = host.View();
    view.ShowSnapTooltip("Locked on X axis", {50, 60});
    EXPECT_EQ(scene.tooltip, "Locked on X axis");
    EXPECT_EQ(scene.tooltipAt.x, 50.0);
    EXPECT_EQ(scene.tooltipAt.y, 60.0);
    EXPECT_EQ(scene.fadeLevel, 255);
    EXPECT_TRUE(view.IsTimerActive());
    EXPECT_EQ(view.GetTimerKind(), Cdv3DView::kFadeTimer);
    EXPECT_EQ(view.GetTimerPeriod(), 60);
    view.OnTimer(Cdv3DView::kFadeTimer);
    EXPECT_EQ(scene.fadeLevel, 250);

    CsgDrawContext context(view.GetCurrentCamera());
    CdvSnapSceneView snapView(context, nullptr);
    snapView.SetTooltipView(&view);
    CdvSnapEvent snap;
    snap.SetTooltipOption(true);
    snap.LockOnLine({0, 0, 0}, {1, 0, 0});
    snap.UpdateTooltip(snapView, {100, 100});
    EXPECT_EQ(scene.tooltip, "Locked on Line");
    EXPECT_EQ(scene.tooltipAt.x, 110.0) << "10 pixels right";
    EXPECT_EQ(scene.tooltipAt.y, 130.0) << "30 pixels up";
    view.OnTimer(Cdv3DView::kFadeTimer);
    snap.UpdateTooltip(snapView, {120, 100});
    EXPECT_EQ(scene.fadeLevel, 250) << "an unchanged text keeps fading";
    EXPECT_EQ(scene.tooltipAt.x, 110.0);

    snap.ClearLocks();
    snap.UpdateTooltip(snapView, {120, 100});
    EXPECT_EQ(scene.fadeLevel, 0);
    EXPECT_FALSE(view.IsTimerActive());
}

// Quick zoom narrows the free view about the point and faces it; the second zoom restores the
// extent. The pointer follows the point while it shows inside the view, and only then.
TEST_F(View3D, QuickZoomTwiceRestoresTheViewAndThePointerFollowsThePoint) {
    Cdv3DView& view = host.View();
    std::vector<QPoint> moves;
    Cdv3DView::SetPointerMover([&](const QPoint& global) { moves.push_back(global); });
    CsgCamera& camera = *view.GetCurrentCamera();
    double before[6];
    camera.GetFrustum(before[0], before[1], before[2], before[3], before[4], before[5]);

    const CztVect3<double> point{0.5, 0.2, 0.0};
    view.QuickZoom(point, 4.0);
    EXPECT_TRUE(view.IsQuickZoomed());
    double zoomed[6];
    camera.GetFrustum(zoomed[0], zoomed[1], zoomed[2], zoomed[3], zoomed[4], zoomed[5]);
    EXPECT_NEAR(zoomed[3] - zoomed[2], (before[3] - before[2]) / 4.0, 1e-12);
    // The camera faces the point: it projects onto the view's centre.
    const CztVect2<double> centre = view.GetDrawContext()->ProjectToPixel(point);
    EXPECT_NEAR(centre.x, view.width() / 2.0, 1.0);
    EXPECT_NEAR(centre.y, view.height() / 2.0, 1.0);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NEAR(moves[0].x(), view.mapToGlobal(QPoint(view.width() / 2, view.height() / 2)).x(), 1);

    view.QuickZoom(point, 4.0);
    EXPECT_FALSE(view.IsQuickZoomed());
    double after[6];
    camera.GetFrustum(after[0], after[1], after[2], after[3], after[4], after[5]);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(after[i], before[i], 1e-12) << i;
    EXPECT_EQ(moves.size(), 2u);

    moves.clear();
    view.MovePointerTo({0, 10});
    view.MovePointerTo({10, view.height()});
    EXPECT_TRUE(moves.empty()) << "points on the border are not strictly inside";
    Cdv3DView::SetPointerMover({});

    EXPECT_FALSE(view.GetDrawContext()->IsShowAnimationPath());
    view.ToggleCameraPath();
    EXPECT_TRUE(view.GetDrawContext()->IsShowAnimationPath());
    view.ToggleCameraPath();
    EXPECT_FALSE(view.GetDrawContext()->IsShowAnimationPath());
}

// The current modelling tool draws its snapping feedback over the view: an X lock reddens a line of
// pixels (at alpha 60 over the background).
TEST_F(View3D, TheCurrentModellingToolDrawsItsSnapFeedback) {
    auto* tool = new CdvTool;
    ASSERT_TRUE(host.controller->AddTool(tool, "CdvRulerTool"));
    ASSERT_TRUE(host.controller->SetMainTool("CdvRulerTool"));
    const QImage before = host.View().grab().toImage();
    tool->GetSnapEvent().LockOnLine({0, 0, 0}, {1, 0, 0});
    const QImage after = host.View().grab().toImage();
    ASSERT_EQ(after.size(), before.size());
    int reddened = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            reddened += after.pixelColor(x, y).red() > before.pixelColor(x, y).red() + 20 ? 1 : 0;
    EXPECT_GT(reddened, host.View().width() / 2);
}

TEST_F(View3D, ABatchOfChangesRepaintsOnceAtItsEnd) {
    // Each notification, then whatever repaint it asked for.
    auto frameAfter = [this](int type, int code) {
        const int before = scene.frames;
        Notify(type, code);
        FakeViewHost::Settle();
        return scene.frames - before;
    };
    FakeViewHost::Settle();
    EXPECT_EQ(frameAfter(15000000, 0), 1) << "an added entity repaints";
    EXPECT_EQ(frameAfter(1000028, 0), 0);
    EXPECT_TRUE(host.View().IsNotifyRepaintsSuspended());
    EXPECT_EQ(frameAfter(15000000, 0), 0);
    EXPECT_EQ(frameAfter(15000000, 2), 0);
    EXPECT_EQ(frameAfter(1000001, 4), 0);
    EXPECT_EQ(frameAfter(1000028, 1), 1) << "the end of the batch repaints once";
    EXPECT_FALSE(host.View().IsNotifyRepaintsSuspended());
    EXPECT_EQ(frameAfter(1000028, 1), 0) << "an end without a begin repaints nothing";
    EXPECT_EQ(frameAfter(15000000, 7), 0) << "a transform change waits for the next paint";
    EXPECT_EQ(frameAfter(15000000, 6), 1);
    EXPECT_EQ(scene.prepared, 1) << "a calibration readies the next frame";
}

TEST_F(View3D, SplatComputationRedrawsContinuouslyUntilItEnds) {
    Notify(15000000, 20);
    QTest::qWait(100);
    const int during = scene.frames;
    EXPECT_GE(during, 3);
    Notify(15000000, 21);
    QTest::qWait(50);
    const int after = scene.frames;
    QTest::qWait(100);
    EXPECT_EQ(scene.frames, after);
}

struct DropCase {
    const char* url;
    bool accepted;
};

TEST_F(View3D, OnlyALocalProjectFileIsTakenByDragAndDrop) {
    const DropCase cases[] = {
        {"file:///home/user/captures/hall.3dp", true}, {"file:///home/user/captures/hall.zti", true},
        {"file:///home/user/photos/a.jpg", false},     {"file:///home/user/notes.txt", false},
        {"http://example.com/hall.3dp", false},        {"file:///home/user/captures/hall.3DP", false},
    };
    for (const DropCase& c : cases) {
        QMimeData data;
        data.setUrls({QUrl(c.url)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host.View(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted) << c.url;
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host.View(), &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted) << c.url;
    }
    EXPECT_EQ(host.opened,
              (std::vector<QString>{"/home/user/captures/hall.3dp", "/home/user/captures/hall.zti"}));

    QMimeData text;
    text.setText("/home/user/captures/hall.3dp");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&host.View(), &enter);
    EXPECT_FALSE(enter.isAccepted()) << "a drag without addresses";
}

// The snapping state the view shows starts over after a drop.
TEST_F(View3D, ADropStartsTheCurrentToolsSnappingOver) {
    auto* tool = new CdvTool;
    ASSERT_TRUE(host.controller->AddTool(tool, "CdvRulerTool"));
    ASSERT_TRUE(host.controller->SetMainTool("CdvRulerTool"));
    const CztVect3<double> axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const char* url : {"file:///home/user/captures/hall.3dp", "file:///home/user/captures/hall.zti"}) {
        CdvSnapEvent& snap = tool->GetSnapEvent();
        snap.SetGuideOrigin({1, 2, 3});
        snap.AddGuideLines(axes);
        ASSERT_EQ(snap.GetGuideLines().size(), 3u);
        QMimeData data;
        data.setUrls({QUrl(url)});
        // The toolkit delivers a drop only to the widget that took the drag.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host.View(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host.View(), &drop);
        ASSERT_TRUE(drop.isAccepted()) << url;
        EXPECT_TRUE(snap.GetGuideLines().empty()) << url;
    }
}

// A redraw asked while a frame is drawn waits for the frame's end, and then comes once.
TEST_F(View3D, ARedrawAskedDuringAFrameComesOnceAfterIt) {
    bool asked = false;
    bool timerWaited = false;
    scene.onDraw = [&](CsgDrawContext&) {
        if (asked) {
            return;
        }
        asked = true;
        host.splitter->ScheduleRedrawOf(&host.View());
        // A tick of the deferred redraw inside the frame repaints nothing and tries again later.
        const int frames = scene.frames;
        host.splitter->OnTimer(0);
        timerWaited = host.splitter->HasTimer(0) && scene.frames == frames;
    };
    FakeViewHost::Settle();
    const int before = scene.frames;
    host.PaintFrame();
    EXPECT_TRUE(timerWaited);
    for (int wait = 0; wait < 200 && scene.frames < before + 2; ++wait) {
        QTest::qWait(10);
    }
    FakeViewHost::Settle();
    EXPECT_EQ(scene.frames, before + 2);
    EXPECT_FALSE(host.splitter->HasTimer(0));
}

TEST_F(View3D, TheSplitterHoldsOneViewportWithTheOne3DView) {
    CdvViewSplitter& splitter = *host.splitter;
    EXPECT_EQ(splitter.CurrentView(), splitter.FirstView());
    EXPECT_EQ(splitter.Current3DView(), &host.View());
    Cdv3DView other;
    CztCollection<CdvToolView*> views;
    views.Append(&other);
    views.Append(&other);
    EXPECT_EQ(splitter.GetViews(views), 1);
    ASSERT_EQ(views.GetCount(), 1);
    EXPECT_EQ(views.At(0), &host.View());

    EXPECT_TRUE(splitter.IsViewportVisible());
    splitter.SetSplit(false);
    EXPECT_TRUE(splitter.IsViewportVisible()) << "the current viewport never hides";
    EXPECT_EQ(splitter.handleWidth(), 1);
    splitter.ShowSinglePane();
    splitter.ShowSplitVertically();
    EXPECT_TRUE(splitter.IsViewportVisible());
}

// The application scene reaches the views only through these hooks of the splitter.
TEST_F(View3D, TheSplitterAnswersTheScenesViewHooks) {
    CdvSceneViews_Itf& hooks = *host.splitter;
    CsgDrawContext* context = host.View().GetDrawContext();
    EXPECT_EQ(hooks.GetCurrentContext(), context);
    EXPECT_EQ(hooks.GetViewContexts(), std::vector<CsgDrawContext*>{context});

    host.View().doneCurrent();
    ASSERT_TRUE(hooks.MakeCurrent());
    EXPECT_EQ(QOpenGLContext::currentContext(), host.View().context());

    // Both redraws end in a frame of the scene.
    for (const bool all : {true, false}) {
        FakeViewHost::Settle();
        const int before = scene.frames;
        if (all) {
            hooks.RedrawAll();
        } else {
            hooks.UpdateCurrentView();
        }
        for (int wait = 0; wait < 200 && scene.frames == before; ++wait) {
            QTest::qWait(10);
        }
        EXPECT_GT(scene.frames, before) << (all ? "redraw all" : "update current");
    }

    EXPECT_EQ(hooks.TextWidth(CztString()), 0);
    const int one = hooks.TextWidth(CztString(u"W"));
    EXPECT_GT(one, 0);
    EXPECT_GT(hooks.TextWidth(CztString(u"WW")), one);
    EXPECT_EQ(hooks.GetStripHeight(), 0);
}

} // namespace
