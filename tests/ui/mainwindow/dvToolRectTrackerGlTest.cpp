// The rubber band drawn over a real view: a dotted white rectangle while the drag runs, nothing once
// it is released; the release repaints the view at once with the tracker's option 3 set.
#include "mainWindowTestSupport.h"

#include "tests/support/offscreenGl.h"
#include "ui/mainwindow/tools/dvToolRectTracker.h"
#include "ui/tools/ztToolEvent.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

namespace {

int WhitePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == QColor(255, 255, 255) ? 1 : 0;
    return count;
}

TEST(RectTrackerGl, DrawsTheDottedBandWhileDraggingAndNothingAfterTheRelease) {
    FakeViewHost host;
    FakeScene scene;
    host.scene = &scene;
    host.Show();
    Cdv3DView& view = host.View();

    CdvToolRectTracker tracker;
    std::vector<bool> optionWhilePainting;
    scene.onDraw = [&](CsgDrawContext&) {
        optionWhilePainting.push_back(tracker.GetOption3());
    };

    const int flags =
        CztToolEvent::kLeftButton | CztToolEvent::kAlt | CztToolEvent::kShift | CztToolEvent::kMouseEvent;
    tracker.OnMousePress(CztToolEvent(&view, flags, 20, 30, 20, 30, 20, 30));
    tracker.OnMouseDrag(CztToolEvent(&view, flags, 120, 90, 20, 30, 20, 30));
    EXPECT_EQ(tracker.GetViewRect().right, view.width());

    OffscreenGl gl(QSize(view.width(), view.height()));
    ASSERT_TRUE(gl.IsValid());
    const auto frame = [&] {
        gl.MakeCurrent();
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        tracker.Draw(&view);
        glFinish();
        return gl.Image();
    };
    const QImage dragging = frame();
    EXPECT_TRUE(gl.SavePicture(QStringLiteral("rectTracker_dragging.png")));
    // Every other pixel of the 100 x 60 outline.
    const int white = WhitePixels(dragging);
    EXPECT_GT(white, 120);
    EXPECT_LT(white, 200);
    // Widget rows count from the top: the top edge is row 30 of the picture.
    EXPECT_GT(WhitePixels(dragging.copy(0, 29, dragging.width(), 3)), 30);

    optionWhilePainting.clear();
    tracker.OnMouseRelease(CztToolEvent(&view, CztToolEvent::kMouseEvent, 120, 90, 20, 30, 120, 90));
    EXPECT_EQ(optionWhilePainting, std::vector<bool>{true});
    EXPECT_FALSE(tracker.GetOption3());
    EXPECT_EQ(WhitePixels(frame()), 0);
}

} // namespace
