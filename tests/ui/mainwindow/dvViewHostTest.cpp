// The routing of the views' mouse, wheel and key events to the tools, driven through the 3D view as
// the toolkit delivers them.
#include "mainWindowTestSupport.h"
#include "tests/support/activeWindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Sends Qt mouse, wheel, key and enter events straight to a real 3D view and checks what comes out
// at the other end: the calls recorded by the tool controller, and the menus and cursors noted by
// the fake host. Delivery is synchronous, so results can be read right after each event. The view
// remembers earlier events, such as the press and the last position, so the order of events within
// a test matters, and the records add up until the test ends.
constexpr int kMouse = CztToolEvent::kMouseEvent;
constexpr int kLeft = CztToolEvent::kLeftButton;
constexpr int kRight = CztToolEvent::kRightButton;

class ViewRouting : public testing::Test {
protected:
    // If the window is not exposed in time, Show fails fatally and gtest skips the test body.
    void SetUp() override { host.Show(); }

    // A mouse event of the type at (x, y) with the buttons held after it, sent to the view.
    bool Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPointF at(x, y);
        QMouseEvent event(type, at, host.View().mapToGlobal(at), button, held, modifiers);
        QCoreApplication::sendEvent(&host.View(), &event);
        // The result is the event's accept flag as the view left it, which tells whether the view
        // claimed the event.
        return event.isAccepted();
    }
    bool Key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(type, key, modifiers);
        QCoreApplication::sendEvent(&host.View(), &event);
        return event.isAccepted();
    }
    static std::pair<int, int> At(const CztToolEvent& e) { return {e.m_nX, e.m_nY}; }
    static std::pair<int, int> Prev(const CztToolEvent& e) { return {e.m_nPrevX, e.m_nPrevY}; }
    static std::pair<int, int> Press(const CztToolEvent& e) { return {e.m_nPressX, e.m_nPressY}; }

    FakeViewHost host;
    // Bound to the controller that the host owns, so host has to be declared first.
    RecordingController& tools = *host.controller;
};

TEST_F(ViewRouting, PressDragReleaseCarryThePreviousMoveAndThePress) {
    Mouse(QEvent::MouseButtonPress, 10, 20, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, 15, 25, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, 18, 30, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, 19, 31, Qt::LeftButton, Qt::NoButton);

    // Selecting the tool comes once, ahead of the press; drags and the release go on without a new
    // selection. The assertion also protects the indexing below.
    ASSERT_EQ(tools.Names(), (Names{"Select", "Press", "Drag", "Drag", "Release"}));
    const std::vector<ToolCall>& c = tools.calls;
    EXPECT_EQ(c[0].event.m_pView, &host.View()) << "events name the splitter's current view";
    EXPECT_EQ(c[1].event.m_nFlags, kMouse | kLeft);
    // With no earlier mouse event, the press counts as its own previous position.
    EXPECT_EQ(Prev(c[1].event), std::make_pair(10, 20));
    EXPECT_EQ(At(c[2].event), std::make_pair(15, 25));
    EXPECT_EQ(Prev(c[2].event), std::make_pair(10, 20));
    // The previous position moves along with each event, here to 15, 25 from the first drag, while
    // the press position stays at 10, 20 until the release.
    EXPECT_EQ(Prev(c[3].event), std::make_pair(15, 25));
    EXPECT_EQ(Press(c[3].event), std::make_pair(10, 20));
    // A release reports the buttons still held after it.
    EXPECT_EQ(c[4].event.m_nFlags, kMouse);
    EXPECT_EQ(At(c[4].event), std::make_pair(19, 31));
    EXPECT_EQ(Prev(c[4].event), std::make_pair(18, 30));
    EXPECT_EQ(Press(c[4].event), std::make_pair(10, 20));
}

TEST_F(ViewRouting, PlainRightClickOpensTheViewMenuAndNoToolSeesIt) {
    // The controller answers 8 to each cursor request, so any cursor update made through the tools
    // shows up as an 8 in the host's list.
    tools.cursor = 8;
    Mouse(QEvent::MouseButtonPress, 5, 5, Qt::RightButton, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, 5, 5, Qt::RightButton, Qt::NoButton);
    EXPECT_TRUE(tools.calls.empty());
    EXPECT_EQ(host.menus, (std::vector<std::pair<int, int>>{{0, -1}}));
    EXPECT_TRUE(host.cursors.empty()) << "the menu path updates no cursor";

    // With Shift the right button is the tools' like any other.
    Mouse(QEvent::MouseButtonPress, 6, 7, Qt::RightButton, Qt::RightButton, Qt::ShiftModifier);
    Mouse(QEvent::MouseButtonRelease, 6, 7, Qt::RightButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(tools.Names(), (Names{"Select", "Press", "Release"}));
    EXPECT_EQ(tools.calls[1].event.m_nFlags, kMouse | kRight | CztToolEvent::kShift);
    // Still the one menu from the plain click, so the click with Shift opened none.
    EXPECT_EQ(host.menus.size(), 1u);
    EXPECT_EQ(host.cursors, (std::vector<int>{8, 8})) << "after the press and after the release";
}

TEST_F(ViewRouting, AChordGivesOnePressAndItsSecondRelease) {
    Mouse(QEvent::MouseButtonPress, 1, 1, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonPress, 2, 2, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    // The left button is still held, so this release is kept from the tools; they get theirs when
    // the last button goes up at 4, 4.
    Mouse(QEvent::MouseButtonRelease, 3, 3, Qt::RightButton, Qt::LeftButton);
    EXPECT_EQ(tools.Names(), (Names{"Select", "Press"}));
    Mouse(QEvent::MouseButtonRelease, 4, 4, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(tools.Names(), (Names{"Select", "Press", "Release"}));
    EXPECT_EQ(At(tools.calls[2].event), std::make_pair(4, 4));
    // A right press that joins a held left button opens no menu, unlike a plain right click.
    EXPECT_TRUE(host.menus.empty());
}

TEST_F(ViewRouting, TheReleaseAfterADoubleClickReachesNoTool) {
    Mouse(QEvent::MouseButtonPress, 9, 9, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, 9, 9, Qt::LeftButton, Qt::NoButton);
    // Qt delivers the second press of a double click as this event type and still sends a release
    // after it. The tools therefore see DoubleClick without a matching Release.
    Mouse(QEvent::MouseButtonDblClick, 9, 9, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, 9, 9, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(tools.Names(), (Names{"Select", "Press", "Release", "Select", "DoubleClick"}));
    // The next move is a hover again.
    Mouse(QEvent::MouseMove, 12, 9, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(tools.Names().back(), "Hover");
}

TEST_F(ViewRouting, FlagWordsOfWheelsMovesAndKeys) {
    // The pixel delta is left empty and only the angle delta is set, so the -120 checked below
    // must come from the angle's y.
    QWheelEvent wheel(QPointF(30, 40), host.View().mapToGlobal(QPointF(30, 40)), QPoint(), QPoint(0, -120),
                      Qt::MiddleButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&host.View(), &wheel);
    Mouse(QEvent::MouseMove, 31, 41, Qt::NoButton, Qt::NoButton, Qt::AltModifier);
    Key(QEvent::KeyPress, Qt::Key_A, Qt::MetaModifier | Qt::ShiftModifier);

    // Wheel, hover and key events arrive without a tool selection before them.
    ASSERT_EQ(tools.Names(), (Names{"Wheel", "Hover", "KeyPress"}));
    const CztToolEvent& w = tools.calls[0].event;
    EXPECT_EQ(w.m_nFlags, CztToolEvent::kWheel | CztToolEvent::kMiddleButton | CztToolEvent::kControl);
    EXPECT_EQ(w.m_nWheelDelta, -120);
    EXPECT_EQ(At(w), std::make_pair(30, 40));
    EXPECT_EQ(tools.calls[1].event.m_nFlags, kMouse | CztToolEvent::kAlt);
    const CztToolEvent& k = tools.calls[2].event;
    EXPECT_EQ(k.m_nFlags, CztToolEvent::kMeta | CztToolEvent::kShift) << "keys carry Meta, never bit 3 or 4";
    EXPECT_EQ(k.m_nKey, Qt::Key_A);
    // A key event has no position of its own. It takes 31, 41 from the move, which came after the
    // wheel at 30, 40.
    EXPECT_EQ(At(k), std::make_pair(31, 41)) << "keys take the last mouse position";
}

TEST_F(ViewRouting, KeysBeforeAnyMouseEventAreAtTheOriginAndStayUnaccepted) {
    EXPECT_FALSE(Key(QEvent::KeyPress, Qt::Key_Escape));
    EXPECT_FALSE(Key(QEvent::KeyRelease, Qt::Key_Escape));
    ASSERT_EQ(tools.Names(), (Names{"KeyPress", "KeyRelease"}));
    // Qt's key code is passed on unchanged, so the number that tools compare against is Qt's own.
    EXPECT_EQ(tools.calls[0].event.m_nKey, 0x01000000) << "Escape reaches the tools";
    EXPECT_EQ(At(tools.calls[0].event), std::make_pair(0, 0));
    EXPECT_EQ(Press(tools.calls[0].event), std::make_pair(0, 0));
    // Press and release events stay unaccepted too, so that the main window sees them.
    EXPECT_FALSE(Mouse(QEvent::MouseButtonPress, 1, 1, Qt::LeftButton, Qt::LeftButton));
    EXPECT_FALSE(Mouse(QEvent::MouseButtonRelease, 1, 1, Qt::LeftButton, Qt::NoButton));
}

TEST_F(ViewRouting, TabReachesTheToolsAndTheFocusStays) {
    // A widget has the keyboard focus only while its window is active, so activation must come
    // before setFocus.
    ASSERT_TRUE(ZtTestActivateWindow(host.splitter.get()));
    host.View().setFocus();
    ASSERT_TRUE(host.View().hasFocus());
    // Qt widgets normally use Tab to move the focus to the next widget, so both the recorded key
    // and the kept focus show that the view takes it first.
    QTest::keyClick(&host.View(), Qt::Key_Tab);
    ASSERT_EQ(tools.Names(), (Names{"KeyPress", "KeyRelease"}));
    EXPECT_EQ(tools.calls[0].event.m_nKey, 0x01000001);
    EXPECT_TRUE(host.View().hasFocus());
}

TEST_F(ViewRouting, EnteringAViewTakesTheFocusAndDropsTheNavigationCursor) {
    // Built and sent by hand, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), host.View().mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(&host.View(), &enter);
    EXPECT_TRUE(host.View().IsMouseInside());
    // Entering asks the host for cursor 34 exactly once.
    EXPECT_EQ(host.cursors, (std::vector<int>{34}));
    // A plain event is enough because leaving carries no position; it only has to reset the inside
    // flag.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&host.View(), &leave);
    EXPECT_FALSE(host.View().IsMouseInside());
}

} // namespace
