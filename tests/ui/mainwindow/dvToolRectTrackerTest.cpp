// The rubber-band tracker: which gestures it takes and what a release leaves.
#include "ui/mainwindow/tools/dvToolRectTracker.h"

#include "ui/tools/ztToolEvent.h"

#include <gtest/gtest.h>

namespace {

// Feeds the rubber-band tracker hand-built events without a view: one test asks which flag
// combinations it accepts, the other reads its rectangle after a press, a drag and a release.
constexpr int kLeft = CztToolEvent::kLeftButton;
constexpr int kAlt = CztToolEvent::kAlt;
constexpr int kShift = CztToolEvent::kShift;
constexpr int kCtrl = CztToolEvent::kControl;

TEST(RectTracker, TakesLeftDragsWithAltAndShiftOnly) {
    const struct {
        int flags;
        bool taken;
    } cases[] = {
        {kLeft | kAlt | kShift, true},
        {kLeft | kAlt | kShift | kCtrl, false},
        {kLeft | kAlt, false},
        {kLeft | kShift, false},
        {CztToolEvent::kRightButton | kAlt | kShift, false},
    };
    CztToolRectTracker tracker;
    for (const auto& c : cases) {
        const CztToolEvent event(nullptr, c.flags | CztToolEvent::kMouseEvent, 5, 5);
        EXPECT_EQ(tracker.MatchShortcut(event), c.taken) << c.flags;
    }
}

TEST(RectTracker, FollowsTheDragAndIsGoneAfterTheRelease) {
    CdvToolRectTracker tracker;
    const int flags = kLeft | kAlt | kShift | CztToolEvent::kMouseEvent;
    tracker.OnMousePress(CztToolEvent(nullptr, flags, 10, 20, 10, 20, 10, 20));
    // A press alone gives no rectangle; the first drag spans it from the press at 10, 20 to the
    // cursor.
    EXPECT_TRUE(tracker.GetRect().IsNull());
    tracker.OnMouseDrag(CztToolEvent(nullptr, flags, 40, 60, 10, 20, 10, 20));
    const CztRect& rect = tracker.GetRect();
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 40);
    EXPECT_EQ(rect.bottom, 60);
    // The button is already up, so this event carries no button or modifier flags, and the tracker
    // must still end the drag.
    tracker.OnMouseRelease(CztToolEvent(nullptr, CztToolEvent::kMouseEvent, 40, 60, 10, 20, 40, 60));
    EXPECT_TRUE(tracker.GetRect().IsNull());
    // The corner itself goes back from 10 to 0, not just the extent.
    EXPECT_EQ(tracker.GetRect().left, 0);
    EXPECT_TRUE(tracker.IsXorMode());
}

} // namespace
