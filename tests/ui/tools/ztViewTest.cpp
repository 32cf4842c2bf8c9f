/*
 * Checks a real view widget: its timer, its rectangle, its GL context and the way from a toolkit
 * mouse event to a tool. TestView turns a mouse event into a tool event and hands it to its
 * controller, which passes it to the current tool. After a move the view also asks the controller
 * for a cursor. The drag manager is shared by the whole process, so a drag started in a test is
 * also ended there.
 */
#include "ui/tools/ztView.h"
#include "ui/tools/ztDragManager.h"

#include "toolTestSupport.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A view as the application builds them: it turns the toolkit's mouse events into tool events for its
// controller and shows the cursor the controller asks for.
class TestView : public CztView {
public:
    // The controller is borrowed and may be null, as in the timer and rectangle tests. The mouse
    // handlers use it without a check, so a view built without one must not receive mouse events.
    explicit TestView(CztToolController* controller = nullptr, QWidget* parent = nullptr)
        : CztView(parent), m_pController(controller) {}

    void SetToolCursor(int cursorId) override { cursors.push_back(cursorId); }
    void OnTimer(int kind) override { ticks.push_back(kind); }

    std::vector<int> cursors;
    std::vector<int> ticks;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        const CztToolEvent event = Make(e);
        // Kept for the moves and the release that follow; Make copies the position into their
        // events.
        m_nPressX = event.m_nX;
        m_nPressY = event.m_nY;
        m_pController->SelectCurrentTool(event);
        m_pController->OnMousePress(event);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const CztToolEvent event = Make(e);
        // The toolkit has one move event for both cases; a held button makes it a drag.
        if (event.m_nFlags & CztToolEvent::kButtons) {
            m_pController->OnMouseDrag(event);
        } else {
            m_pController->OnMouseHover(event);
        }
        // Asked after the delivery, because a drag can change the current tool and the cursor
        // should be that of the tool current afterwards.
        SetToolCursor(m_pController->GetCursor(event));
    }
    void mouseReleaseEvent(QMouseEvent* e) override { m_pController->OnMouseRelease(Make(e)); }

private:
    CztToolEvent Make(QMouseEvent* e) {
        CztToolEvent event;
        event.m_pView = this;
        event.m_nX = e->position().toPoint().x();
        event.m_nY = e->position().toPoint().y();
        event.m_nPressX = m_nPressX;
        event.m_nPressY = m_nPressY;
        event.m_nFlags = CztToolEvent::kMouseEvent;
        // buttons() holds what is down after the event, not the button that caused it, so
        // releasing the last button gives an event without button flags.
        if (e->buttons() & Qt::LeftButton) {
            event.m_nFlags |= CztToolEvent::kLeftButton;
        }
        if (e->buttons() & Qt::RightButton) {
            event.m_nFlags |= CztToolEvent::kRightButton;
        }
        if (e->buttons() & Qt::MiddleButton) {
            event.m_nFlags |= CztToolEvent::kMiddleButton;
        }
        return event;
    }

    CztToolController* m_pController;
    int m_nPressX = 0;
    int m_nPressY = 0;
};

// A tool that reads the view's rectangle through the events it gets.
class RectTool : public LoggingTool {
public:
    using LoggingTool::LoggingTool;
    // Reads the rectangle during delivery and keeps it, so the test can compare it later. The base
    // handler is called first to keep the press in the log.
    void OnMousePress(const CztToolEvent& e) override {
        LoggingTool::OnMousePress(e);
        e.GetViewRect(rect);
        pressView = e.m_pView;
    }
    CztRect rect;
    CztView* pressView = nullptr;
};

// Delivery is synchronous, so the log can be read as soon as this returns. The first button
// argument is the one that caused the event, the second the set held afterwards: a drag passes
// NoButton with the held button, a release passes the button with an empty set.
void Send(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint at) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// The view runs one timer, and a new start replaces both kind and period: 99 at 10 ms followed by
// 1 at 40 ms leaves kind 1, so the ticks that arrive must all be 1.
TEST(View, TimerRunsOneKindAtATime) {
    TestView view;
    EXPECT_EQ(view.GetTimerKind(), 0);
    view.StartTimer(99, 10);
    view.StartTimer(1, 40);
    EXPECT_EQ(view.GetTimerKind(), 1);
    EXPECT_EQ(view.GetTimerPeriod(), 40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.ticks.size() >= 3; }, 5000));
    EXPECT_EQ(view.ticks, std::vector<int>(view.ticks.size(), 1));

    view.StartTimer(99, 10);
    view.StopTimer(11); // stops whatever kind runs
    EXPECT_FALSE(view.IsTimerActive());
    view.ticks.clear();
    // Four periods of the 10 ms timer; if it were still running, ticks would have arrived by now.
    QTest::qWait(40);
    EXPECT_TRUE(view.ticks.empty());
    // The timer is the view's own child and goes with it.
    EXPECT_EQ(view.findChildren<QTimer*>().size(), 1);
}

TEST(View, RectangleIgnoresThePositionInTheParent) {
    QWidget parent;
    TestView* view = new TestView(nullptr, &parent);
    view->setGeometry(100, 50, 640, 480);
    // Starts from values that differ from the expected ones, so a field left untouched would show.
    // The right and bottom edges are the width and height themselves, 640 and 480, not the last
    // pixel.
    CztRect r(9, 9, 9, 9);
    EXPECT_EQ(&view->GetViewRect(r), &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 480);
    EXPECT_EQ(view->ReservedViewHook(1, 2, 3), -1);
    // The cast and the class name go through the toolkit's meta-object, so both checks need
    // CztView to declare its own.
    EXPECT_NE(qobject_cast<CztView*>(static_cast<QObject*>(view)), nullptr);
    EXPECT_TRUE(view->inherits("CztView"));
}

TEST(View, GetsACompatibilityContextAndForwardsEventsToItsTools) {
    Log log;
    TestController controller;
    auto* select = new RectTool("Select", log);
    select->cursor = 3;
    auto* orbit = new LoggingTool("Orbit", log);
    orbit->AddShortcut(1, CztEventDescription(ZtShortcutButtons{CztToolEvent::kMiddleButton}, 0));
    orbit->cursor = 8;
    controller.AddTool(select, "SelectTool");
    controller.AddNavigationTool(orbit, "OrbitTool");
    controller.SetMainTool("SelectTool");
    controller.ReturnToIdle();
    log.clear();

    TestView view(&controller);
    view.resize(320, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The context is looked at after the window is exposed, since the toolkit creates it when the
    // widget is first shown.
    view.Refresh();
    ASSERT_NE(view.context(), nullptr);
    EXPECT_TRUE(view.context()->isValid());
    EXPECT_EQ(view.context()->format().profile(), QSurfaceFormat::CompatibilityProfile);

    Send(&view, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {10, 20});
    Send(&view, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {15, 25});
    Send(&view, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {15, 25});
    Send(&view, QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, {30, 30});
    Send(&view, QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, {40, 30});
    Send(&view, QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton, {40, 30});
    EXPECT_EQ(log, (Log{"Select:Press", "Select:Drag", "Select:Release", "Orbit:Press", "Orbit:Drag",
                        "Orbit:Release"}));
    // One cursor for each move: 3 from Select during the left drag, 8 from Orbit during the middle
    // drag. Presses and releases ask for none.
    EXPECT_EQ(view.cursors, (std::vector<int>{3, 8}));
    EXPECT_EQ(select->pressView, &view);
    EXPECT_EQ(select->rect.right, 320);
    EXPECT_EQ(select->rect.bottom, 200);
    // The view of the last gesture is kept even after its release.
    EXPECT_EQ(controller.GetGestureView(), &view);

    // A drag started during a gesture ends it; the drag tool follows the pointer over the view.
    auto payload = std::make_unique<CztDragPayload>();
    payload->m_cursorIds = {31, 30};
    CztDragManager::Instance().StartDrag(std::move(payload));
    log.clear();
    Send(&view, QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, {30, 30});
    Send(&view, QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, {50, 30});
    EXPECT_EQ(controller.GetState(), CztToolController::kIdle);
    EXPECT_EQ(controller.GetCurrentTool(), select);
    // Built by hand because the view feeds its controller and not the drag tool. The view pointer
    // makes the difference: with it the drag counts as moved, and the cursor changes from 30 to
    // 31.
    CztToolEvent moved;
    moved.m_pView = &view;
    moved.m_nFlags = CztToolEvent::kMiddleButton | CztToolEvent::kMouseEvent;
    CztDragTool* drag = CztDragManager::Instance().GetDragTool();
    EXPECT_EQ(drag->GetCursor(moved), 30);
    drag->OnMouseDrag(moved);
    EXPECT_EQ(drag->GetCursor(moved), 31);
    drag->OnMouseRelease(moved);
    EXPECT_FALSE(CztDragManager::Instance().IsDragging());
}

} // namespace
