/*
 * Checks how a controller routes mouse, wheel and key events among its main, navigation, shortcut,
 * temporary and default tools, and how a single tool matches shortcuts. The tests feed made-up
 * events to the controller and compare a shared log, which holds "name:event" entries in the order
 * of delivery. A mouse press takes two calls: SelectCurrentTool picks the tool, then OnMousePress
 * delivers to it. The release leads back to idle, where the main tool is current again. Main,
 * navigation and default tools belong to the controller once added, so the tests create them with
 * new and keep plain pointers.
 */
#include "ui/tools/ztToolController.h"
#include "foundation/ztTrace.h"
#include "ui/tools/ztDragManager.h"

#include "toolTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kLeft = CztToolEvent::kLeftButton;
constexpr int kRight = CztToolEvent::kRightButton;
constexpr int kMiddle = CztToolEvent::kMiddleButton;

// The trace hooks capture nothing, so they need a place to write that outlives any one test. The
// vector keeps its content between tests; a test that installs a hook has to clear it before it
// acts.
std::vector<std::string>& Traces() {
    static std::vector<std::string> traces;
    return traces;
}

// A controller with a main tool "Select" (current, no shortcut) and a navigation tool "Orbit" taken by
// the middle button. The views call SelectCurrentTool before a press, as the application's do.
class Routing : public ::testing::Test {
protected:
    // Ends with Select current and the log empty, so that what the tools logged while being set up
    // does not appear in a test's expected log.
    void SetUp() override {
        select = new LoggingTool("Select", log);
        orbit = new LoggingTool("Orbit", log);
        orbit->AddShortcut(1, CztEventDescription(ZtShortcutButtons{kMiddle}, 0));
        ASSERT_TRUE(controller.AddTool(select, "SelectTool"));
        ASSERT_TRUE(controller.AddNavigationTool(orbit, "OrbitTool"));
        ASSERT_TRUE(controller.SetMainTool("SelectTool"));
        controller.ReturnToIdle();
        log.clear();
    }
    // The order matters: the selection makes a tool current and the press is then delivered to
    // that tool. Keys have no such first step here; OnKeyPress does the selection itself, as the
    // shortcut tests show.
    void Press(const CztToolEvent& e) {
        controller.SelectCurrentTool(e);
        controller.OnMousePress(e);
    }
    void KeyPress(const CztToolEvent& e) { controller.OnKeyPress(e); }

    // Declared before the controller and therefore destroyed after it: the tools the controller
    // deletes still write their "Deleted" entries here.
    Log log;
    TestController controller;
    // Borrowed pointers; the controller owns both tools from their registration in SetUp and
    // deletes them.
    LoggingTool* select = nullptr;
    LoggingTool* orbit = nullptr;
};

// With nothing registered the events are accepted and lead nowhere. The controller answers with
// its own fallbacks: -1 as cursor, 200 for setting A and false for option 0, although a plain tool
// has option 0 on.
TEST(ToolController, WithoutToolsEveryEventIsSwallowed) {
    TestController controller;
    // With the probe on and no current tool, GetCursor below also runs its trial selection, which
    // has to end in -1 when there is nothing to select.
    controller.SetCursorProbe(true);
    const CztToolEvent press = MouseEvent(kLeft);
    controller.SelectCurrentTool(press);
    EXPECT_EQ(controller.GetCurrentTool(), nullptr);
    controller.OnMousePress(press);
    controller.OnMouseDrag(press);
    controller.OnMouseRelease(press);
    controller.OnMouseWheel(WheelEvent(0, 120));
    controller.OnKeyPress(KeyEvent('A'));
    controller.OnKeyRelease(KeyEvent('A'));
    EXPECT_EQ(controller.GetState(), CztToolController::kIdle);
    EXPECT_EQ(controller.GetCursor(MouseEvent(0)), -1);
    EXPECT_FALSE(controller.MatchShortcut(press));
    EXPECT_EQ(controller.GetDrawnTool(nullptr), nullptr);
    EXPECT_FALSE(controller.GetOption0());
    EXPECT_EQ(controller.GetSettingA(), 200);
}

// Orbit is current for the length of one middle gesture: the press selects it, kButtonGesture
// lasts until the release, and the release puts Select back.
TEST_F(Routing, MiddleDragGoesToTheNavigationToolAndBack) {
    Press(MouseEvent(kLeft));
    EXPECT_EQ(controller.GetCurrentTool(), select);
    // At the release the button is already up, so the event carries no button flag. The receiver
    // follows from the gesture in progress; that is how the second release below still reaches
    // Orbit.
    controller.OnMouseRelease(MouseEvent(0));

    const CztToolEvent middle = MouseEvent(kMiddle);
    Press(middle);
    EXPECT_EQ(controller.GetCurrentTool(), orbit);
    EXPECT_EQ(controller.GetNavigationTool(), orbit);
    EXPECT_EQ(controller.GetState(), CztToolController::kButtonGesture);
    controller.OnMouseDrag(middle);
    // A second button during the gesture does not take the gesture away from the navigation tool.
    Press(MouseEvent(kMiddle | kLeft));
    // Middle and left together do not match Orbit's shortcut, which is middle alone. It was the
    // running gesture that kept Orbit current for the second press.
    controller.OnMouseRelease(MouseEvent(0));
    EXPECT_EQ(controller.GetCurrentTool(), select);
    EXPECT_EQ(controller.GetState(), CztToolController::kIdle);
    EXPECT_EQ(log, (Log{"Select:Press", "Select:Release", "Orbit:Press", "Orbit:Drag", "Orbit:Press",
                        "Orbit:Release"}));
}

// The wheel events name no button, so the first one can reach Orbit only through the press that is
// still in progress. The second has no press behind it and falls to Select.
TEST_F(Routing, WheelDuringANavigationPressStaysWithIt) {
    Press(MouseEvent(kMiddle));
    controller.OnMouseWheel(WheelEvent(0, -120));
    EXPECT_EQ(log, (Log{"Orbit:Press", "Orbit:Wheel"}));
    // The wheel ends its own delivery with a return to idle.
    EXPECT_EQ(controller.GetCurrentTool(), select);
    // An ordinary wheel goes to the main tool.
    log.clear();
    controller.OnMouseWheel(WheelEvent(0, 120));
    EXPECT_EQ(log, (Log{"Select:Wheel"}));
}

// The controller remembers the key it took, here 'K', and passes on repeats and releases of that
// key alone. The repeat and the release of 'J' leave no log entry, and the state stays kKeyHeld
// until 'K' comes up. A pressed key of 0 means that none is held.
TEST_F(Routing, KeyStaysHeldUntilItsOwnRelease) {
    KeyPress(KeyEvent('K'));
    EXPECT_EQ(controller.GetState(), CztToolController::kKeyHeld);
    EXPECT_EQ(controller.GetPressedKey(), 'K');
    controller.OnKeyRepeat(KeyEvent('K'));
    controller.OnKeyRepeat(KeyEvent('J'));
    controller.OnKeyRelease(KeyEvent('J'));
    EXPECT_EQ(controller.GetState(), CztToolController::kKeyHeld);
    controller.OnKeyRelease(KeyEvent('K'));
    EXPECT_EQ(controller.GetState(), CztToolController::kIdle);
    EXPECT_EQ(controller.GetPressedKey(), 0);
    EXPECT_EQ(log, (Log{"Select:KeyPress", "Select:KeyRepeat", "Select:KeyRelease"}));
    // A key pressed while the navigation tool holds a button gesture is not taken.
    Press(MouseEvent(kMiddle));
    log.clear();
    KeyPress(KeyEvent('K'));
    EXPECT_TRUE(log.empty());
    // A refused key is not remembered either, so the controller does not count a key as held that
    // no tool has received.
    EXPECT_EQ(controller.GetPressedKey(), 0);
}

// A key that matches a registered shortcut tool makes it current until the release. A shortcut
// tool set separately is put aside for that time and comes back with the release, unless
// SetRestoreShortcutTool(false) has turned this off; then the key's own tool stays as the shortcut
// tool.
TEST_F(Routing, ShortcutToolTakesAKeyAndTheSavedOneComesBack) {
    auto* zoom = new LoggingTool("Zoom", log);
    zoom->AddShortcut(7, CztEventDescription(ZtShortcutCharacter{'z'}, 0));
    ASSERT_TRUE(controller.AddShortcutTool(zoom, "ZoomTool"));
    EXPECT_TRUE(controller.HasShortcutTool("ZoomTool"));
    // SetShortcutTool takes the pointer without ownership, which is why an object on the stack
    // will do. It ends with the test body, before the fixture's controller.
    LoggingTool fixed("Fixed", log);
    controller.SetShortcutTool(&fixed);

    // The shortcut is the character 'z' and the event carries 'Z' without Shift. Letters match
    // regardless of case, so this is the plain Z key.
    KeyPress(KeyEvent('Z'));
    EXPECT_EQ(controller.GetCurrentTool(), zoom);
    EXPECT_EQ(controller.GetShortcutTool(), zoom);
    // Matching stores the id given to AddShortcut, which lets a tool with several shortcuts tell
    // which one selected it.
    EXPECT_EQ(zoom->GetLastShortcutId(), 7);
    controller.OnKeyRelease(KeyEvent('Z'));
    EXPECT_EQ(controller.GetCurrentTool(), select);
    // Cleared by the press's selection, restored by the release.
    EXPECT_EQ(controller.GetShortcutTool(), &fixed);

    controller.SetRestoreShortcutTool(false);
    KeyPress(KeyEvent('Z'));
    controller.OnKeyRelease(KeyEvent('Z'));
    EXPECT_EQ(controller.GetShortcutTool(), zoom);
    // The result tells whether there was a tool to clear: true for zoom, then false because
    // nothing is left.
    EXPECT_TRUE(controller.ClearShortcutTool());
    EXPECT_FALSE(controller.ClearShortcutTool());
    EXPECT_EQ(log, (Log{"Zoom:KeyPress", "Zoom:KeyRelease", "Zoom:KeyPress", "Zoom:KeyRelease"}));
}

// With keepAfterKeyRelease set, the release ends the held key but not the selection. The
// controller is then idle with zoom current, so an idle state does not imply that the main tool is
// current.
TEST_F(Routing, KeepAfterKeyReleaseKeepsTheKeyTool) {
    auto* zoom = new LoggingTool("Zoom", log);
    zoom->AddShortcut(7, CztEventDescription(ZtShortcutCharacter{'z'}, 0));
    zoom->keepAfterKeyRelease = true;
    ASSERT_TRUE(controller.AddShortcutTool(zoom, "ZoomTool"));
    KeyPress(KeyEvent('Z'));
    EXPECT_TRUE(controller.KeepAfterKeyRelease(0));
    controller.OnKeyRelease(KeyEvent('Z'));
    EXPECT_EQ(controller.GetCurrentTool(), zoom);
    EXPECT_EQ(controller.GetState(), CztToolController::kIdle);
}

// A change of main tool takes the current tool along if the old main tool was current; the old one
// is deactivated before the new one is activated. Both kinds of failure return false, but they
// leave different states behind.
TEST_F(Routing, MainToolChanges) {
    auto* line = new LoggingTool("Line", log);
    ASSERT_TRUE(controller.AddTool(line, "LineTool"));
    EXPECT_TRUE(controller.SetMainTool("LineTool"));
    EXPECT_EQ(controller.GetMainTool(), line);
    EXPECT_EQ(controller.GetCurrentTool(), line); // the old main tool was current
    EXPECT_TRUE(controller.IsCurrentTool("LineTool"));
    EXPECT_EQ(log, (Log{"Select:Deactivate", "Line:Activate"}));

    // A main tool that refuses to go keeps its place.
    line->canDeactivate = false;
    log.clear();
    // The refusal comes before any side effect: Line stays the main tool, and neither tool logs a
    // call.
    EXPECT_FALSE(controller.SetMainTool("SelectTool"));
    EXPECT_EQ(controller.GetMainTool(), line);
    EXPECT_TRUE(log.empty());

    // A type that is only a navigation tool clears the main tool.
    EXPECT_FALSE(controller.SetMainTool("OrbitTool"));
    // Line still has canDeactivate false at this point, yet the main tool is cleared. The veto
    // holds against a change to a known main tool, not against a type that is missing among the
    // main tools.
    EXPECT_EQ(controller.GetMainTool(), nullptr);
    // FindTool also searches the navigation tools, so a type it finds is not necessarily one that
    // SetMainTool accepts.
    EXPECT_EQ(controller.FindTool("OrbitTool"), orbit);
    EXPECT_TRUE(controller.IsNavigationTool(orbit));
    EXPECT_FALSE(controller.IsNavigationTool(line));
    EXPECT_FALSE(controller.ReleaseMainTool());
}

// While a temporary tool is active no other tool is selected, not even by a press that matches a
// shortcut. A mouse or key release does not end this state; EndTemporaryTool does.
TEST_F(Routing, TemporaryToolHoldsEveryEventUntilItEnds) {
    auto* measure = new LoggingTool("Measure", log);
    ASSERT_TRUE(controller.AddTool(measure, "MeasureTool"));
    // An unknown type is refused and leaves nothing active, so the next activation can succeed.
    EXPECT_FALSE(controller.ActivateTemporaryTool("NoSuchTool"));
    ASSERT_TRUE(controller.ActivateTemporaryTool("MeasureTool"));
    EXPECT_TRUE(controller.IsTemporaryToolActive());

    Press(MouseEvent(kMiddle)); // would select the navigation tool
    controller.OnMouseDrag(MouseEvent(kMiddle));
    controller.OnMouseDrag(MouseEvent(kLeft));
    controller.OnMouseHover(MouseEvent(0));
    controller.OnMouseWheel(WheelEvent(0, 120));
    controller.OnDoubleClick(MouseEvent(kLeft));
    controller.OnKeyPress(KeyEvent('A'));
    controller.OnKeyRelease(KeyEvent('A'));
    controller.OnMouseRelease(MouseEvent(0));
    EXPECT_EQ(controller.GetCurrentTool(), measure);
    EXPECT_EQ(controller.GetState(), CztToolController::kTemporaryTool);
    // Holding the events does not mean passing on each of them: the two drags give one Drag entry,
    // and the double click and the key events give none.
    EXPECT_EQ(log,
              (Log{"Measure:Press", "Measure:Drag", "Measure:Hover", "Measure:Wheel", "Measure:Release"}));

    // Returns true once and brings back Select in the idle state. The second call finds no
    // temporary tool and returns false.
    EXPECT_TRUE(controller.EndTemporaryTool());
    EXPECT_FALSE(controller.EndTemporaryTool());
    EXPECT_EQ(controller.GetCurrentTool(), select);
    EXPECT_EQ(controller.GetState(), CztToolController::kIdle);
}

// True means that there is no clash. While Pan alone claims the left button nothing is traced;
// once Bank claims it too, the check returns false and traces a heading and then one line for each
// tool. The lines follow the type names, so Bank comes first although it was added last.
TEST_F(Routing, ShortcutClashesAreReported) {
    ZtSetTraceHook([](const CztString& text) { Traces().push_back(text.ToUtf8()); });
    Traces().clear();
    auto* pan = new LoggingTool("Pan", log);
    pan->AddShortcut(2, CztEventDescription(ZtShortcutButtons{kLeft}, 0));
    ASSERT_TRUE(controller.AddNavigationTool(pan, "PanTool"));
    EXPECT_TRUE(controller.CheckShortcutClash(MouseEvent(kLeft)));
    EXPECT_TRUE(Traces().empty());

    auto* bank = new LoggingTool("Bank", log);
    bank->AddShortcut(2, CztEventDescription(ZtShortcutButtons{kLeft}, 0));
    ASSERT_TRUE(controller.AddNavigationTool(bank, "BankTool"));
    EXPECT_FALSE(controller.CheckShortcutClash(MouseEvent(kLeft)));
    // The hook is global. Taking it out before the checks keeps later traces, from other tests
    // too, out of the shared vector.
    ZtSetTraceHook(nullptr);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"Warning : same shorcut used by the following tools :\n",
                                                  "\t+ BankTool \n", "\t+ PanTool \n"}));
    // Map order by type name: BankTool is picked.
    Press(MouseEvent(kLeft));
    // A clash is reported but does not block the press; one of the claiming tools is still
    // selected.
    EXPECT_EQ(controller.GetCurrentTool(), bank);
}

// A type name may occur once within a group, and a tool that is already registered cannot be added
// again under another name. The groups are separate, so "SelectTool" can name a main tool and a
// navigation tool at once.
TEST_F(Routing, RegistrationIsRefusedOncePerTypeAndTool) {
    auto* other = new LoggingTool("Other", log);
    EXPECT_FALSE(controller.AddTool(other, "SelectTool"));
    // A refused tool has no owner, so it still belongs to the caller, who can register it
    // elsewhere, as happens below.
    EXPECT_EQ(other->GetOwner(), nullptr);
    EXPECT_FALSE(controller.AddNavigationTool(select, "Elsewhere"));
    EXPECT_TRUE(controller.AddNavigationTool(other, "SelectTool")); // another group
    EXPECT_EQ(other->GetOwner(), &controller);
    EXPECT_EQ(other->GetToolType(), "SelectTool");
    EXPECT_EQ(controller.FindTool("SelectTool"), select); // main tools come before navigation tools
    EXPECT_TRUE(controller.HasNavigationTool("SelectTool"));
}

// Without a current tool, the probe lets a hover pass for a left press, selects as that press
// would, asks the chosen tool for its cursor and returns to idle. Pan claims the left button, so
// its 9 is the answer.
TEST_F(Routing, CursorProbeAsksTheToolALeftPressWouldSelect) {
    select->cursor = 5;
    controller.SetCursorProbe(true);
    controller.ReleaseMainTool(); // no current tool: the probe runs
    EXPECT_EQ(controller.GetCurrentTool(), nullptr);
    auto* pan = new LoggingTool("Pan", log);
    pan->AddShortcut(1, CztEventDescription(ZtShortcutButtons{kLeft}, 0));
    pan->cursor = 9;
    ASSERT_TRUE(controller.AddNavigationTool(pan, "PanTool"));
    EXPECT_EQ(controller.GetCursor(MouseEvent(0)), 9);
    EXPECT_EQ(controller.GetCurrentTool(), nullptr); // back to idle after the probe
    // With a current tool the probe is skipped.
    controller.SetMainTool("SelectTool");
    // The return to idle makes the main tool current. GetCursor then asks Select directly and gets
    // 5, although Pan still claims a left press.
    controller.ReturnToIdle();
    EXPECT_EQ(controller.GetCursor(MouseEvent(0)), 5);
}

// A drag started through the drag manager takes precedence over a tool gesture: the next
// OnMouseDrag drops Orbit and returns the controller to idle. From there on the test drives the
// drag tool itself.
TEST_F(Routing, DragInProgressEndsTheGesture) {
    Press(MouseEvent(kMiddle));
    auto payload = std::make_unique<CztDragPayload>();
    // The second id, 20, is the cursor until the drag has moved over a view; after that the first,
    // 21, would be used.
    payload->m_cursorIds = {21, 20};
    // There is one manager for the whole process, so a drag left running here would reach into the
    // tests that follow.
    CztDragManager& drag = CztDragManager::Instance();
    drag.StartDrag(std::move(payload));
    controller.OnMouseDrag(MouseEvent(kMiddle));
    EXPECT_EQ(controller.GetState(), CztToolController::kIdle);
    EXPECT_EQ(controller.GetCurrentTool(), select);

    CztDragTool* tool = drag.GetDragTool();
    EXPECT_EQ(tool->GetCursor(MouseEvent(kLeft)), 20); // not moved yet
    tool->OnMouseDrag(MouseEvent(kLeft));              // no view: nothing moves
    EXPECT_EQ(tool->GetCursor(MouseEvent(kLeft)), 20);
    // The release ends the drag and drops the payload, and without a payload the tool has no
    // cursor to offer and answers -1.
    tool->OnMouseRelease(MouseEvent(0));
    EXPECT_FALSE(drag.IsDragging());
    EXPECT_EQ(drag.GetPayload(), nullptr);
    EXPECT_EQ(tool->GetCursor(MouseEvent(0)), -1);
    drag.EndDrag(); // nothing to end: only the flag
    EXPECT_FALSE(drag.IsDragging());
}

// The inner scope ends the controller while the log lives on, so the deletions done by its
// destructor can be read afterwards.
TEST(ToolController, DefaultToolAndOwnership) {
    Log log;
    {
        TestController controller;
        auto* fallback = new LoggingTool("Default", log);
        fallback->AddShortcut(1, CztEventDescription(ZtShortcutButtons{kRight}, 0));
        controller.SetDefaultTool(fallback, "DefaultTool");
        EXPECT_EQ(controller.FindTool("DefaultTool"), fallback);
        // The default tool takes only the events it claims.
        controller.SelectCurrentTool(MouseEvent(kLeft));
        EXPECT_EQ(controller.GetCurrentTool(), nullptr);
        controller.SelectCurrentTool(MouseEvent(kRight));
        EXPECT_EQ(controller.GetCurrentTool(), fallback);
        EXPECT_TRUE(controller.MatchShortcut(MouseEvent(kRight)));
        // Dropping it leaves nothing pointing at it.
        EXPECT_TRUE(controller.DropDefaultTool());
        EXPECT_FALSE(controller.DropDefaultTool());
        // The dropped tool was also the current one, so that pointer is cleared together with the
        // deletion. The local fallback dangles from here on.
        EXPECT_EQ(controller.GetCurrentTool(), nullptr);
        EXPECT_EQ(log, (Log{"Default:Deleted"}));

        // A second default tool replaces the first, which goes with nothing left pointing at it.
        auto* replaced = new LoggingTool("Replaced", log);
        replaced->AddShortcut(1, CztEventDescription(ZtShortcutButtons{kRight}, 0));
        controller.SetDefaultTool(replaced, "DefaultTool");
        controller.SelectCurrentTool(MouseEvent(kRight));
        EXPECT_EQ(controller.GetCurrentTool(), replaced);
        // Setting the same pointer again must not delete it as a replaced tool would be, or the
        // controller would hold a dead tool. The log shows no new deletion.
        controller.SetDefaultTool(replaced, "DefaultTool"); // the same tool again stays
        EXPECT_EQ(log, (Log{"Default:Deleted"}));
        controller.SetDefaultTool(new LoggingTool("Default2", log), "DefaultTool");
        EXPECT_EQ(log, (Log{"Default:Deleted", "Replaced:Deleted"}));
        EXPECT_EQ(controller.GetCurrentTool(), nullptr);
        controller.AddTool(new LoggingTool("Main", log), "MainTool");
        controller.AddNavigationTool(new LoggingTool("Nav", log), "NavTool");
        log.clear();
        // Reset deactivates the main, navigation and default tools in this order and keeps them.
        // They are deleted when the controller ends, and then the default tool goes first.
        controller.Reset();
        EXPECT_EQ(log, (Log{"Main:Deactivate", "Nav:Deactivate", "Default2:Deactivate"}));
        log.clear();
    }
    EXPECT_EQ(log, (Log{"Default2:Deleted", "Main:Deleted", "Nav:Deleted"}));
}

// Settings asked of the controller come from the current tool: with Nav selected they are Nav's 7
// and false, while Main keeps its defaults. Nav is then the drawn tool, and Main, with option 4
// set, becomes the second one.
TEST(ToolController, DrawnToolsAndForwardedSettings) {
    Log log;
    TestController controller;
    auto* main = new LoggingTool("Main", log);
    auto* nav = new LoggingTool("Nav", log);
    nav->AddShortcut(1, CztEventDescription(ZtShortcutButtons{kMiddle}, 0));
    nav->SetSettingA(7);
    nav->SetOption0(false);
    controller.AddTool(main, "MainTool");
    controller.AddNavigationTool(nav, "NavTool");
    controller.SetMainTool("MainTool");
    controller.ReturnToIdle();
    EXPECT_EQ(controller.GetSecondDrawnTool(nullptr), nullptr);
    main->SetOption4(true);
    EXPECT_EQ(controller.GetSecondDrawnTool(nullptr), nullptr); // it is the drawn tool itself
    controller.SelectCurrentTool(MouseEvent(kMiddle));
    EXPECT_EQ(controller.GetDrawnTool(nullptr), nav);
    EXPECT_EQ(controller.GetSecondDrawnTool(nullptr), main);
    EXPECT_EQ(controller.GetSettingA(), 7);
    EXPECT_FALSE(controller.GetOption0());
    EXPECT_TRUE(main->GetOption0());
    EXPECT_TRUE(main->GetOption3());
    EXPECT_FALSE(main->GetOption1());
}

// A shortcut pairs an id with a description, and one id may cover several: 5 stands for left and
// for right. A failed match sets the last id to -1, so the id of an earlier match does not survive
// it.
TEST(Tool, Shortcuts) {
    Log log;
    LoggingTool tool("T", log);
    const CztEventDescription a(ZtShortcutCharacter{'a'}, 0);
    const CztEventDescription left(ZtShortcutButtons{kLeft}, 0);
    const CztEventDescription right(ZtShortcutButtons{kRight}, 0);
    tool.AddShortcut(5, left);
    tool.AddShortcut(3, a);
    tool.AddShortcut(5, right);
    EXPECT_TRUE(tool.MatchShortcut(MouseEvent(kRight)));
    EXPECT_EQ(tool.GetLastShortcutId(), 5);
    EXPECT_TRUE(tool.MatchShortcut(KeyEvent('A')));
    EXPECT_EQ(tool.GetLastShortcutId(), 3);
    EXPECT_FALSE(tool.MatchShortcut(MouseEvent(kMiddle)));
    EXPECT_EQ(tool.GetLastShortcutId(), -1);

    // Replacing by id takes the first description under it (left), in insertion order.
    const CztEventDescription middle(ZtShortcutButtons{kMiddle}, 0);
    // Given an id, the call does not search for the description passed with it. Id 5 holds left
    // and then right; left turns into middle although right was passed, so right still matches
    // afterwards.
    EXPECT_EQ(tool.ReplaceShortcut(5, right, middle), 5);
    EXPECT_FALSE(tool.MatchShortcut(MouseEvent(kLeft)));
    EXPECT_TRUE(tool.MatchShortcut(MouseEvent(kRight)));
    // Replacing by equal description.
    EXPECT_EQ(tool.ReplaceShortcut(-1, a, CztEventDescription(ZtShortcutCharacter{'b'}, 0)), 3);
    EXPECT_TRUE(tool.MatchShortcut(KeyEvent('B')));
    // An id of -1 selects by description. The description 'a' has just become 'b', so nothing
    // equals it any more, and the result -1 says that nothing was replaced.
    EXPECT_EQ(tool.ReplaceShortcut(-1, a, middle), -1);
    EXPECT_FALSE(tool.MatchShortcut(KeyEvent('A')));
    EXPECT_EQ(tool.ReplaceShortcut(4, a, middle), -1);
}

// Covers what the base class does without a subclass: default settings, no owner, and a
// SelectCurrentTool that just leaves a trace.
TEST(Tool, DefaultsAndHooks) {
    Log log;
    CztTool tool;
    EXPECT_EQ(tool.GetSettingA(), 200);
    EXPECT_EQ(tool.GetSettingB(), 50);
    EXPECT_TRUE(tool.GetOption0());
    EXPECT_TRUE(tool.GetOption3());
    EXPECT_FALSE(tool.GetOption4());
    // Two options are set to opposite values and read back after both calls, so a setter that
    // disturbed the other option would show.
    tool.SetOption4(true);
    tool.SetOption0(false);
    EXPECT_TRUE(tool.GetOption4());
    EXPECT_FALSE(tool.GetOption0());
    EXPECT_EQ(tool.GetStatusMessageId(), -1);
    EXPECT_TRUE(tool.CanDeactivate());
    EXPECT_EQ(tool.GetOwner(), nullptr);

    ZtSetTraceHook([](const CztString& text) { Traces().push_back(text.ToUtf8()); });
    Traces().clear();
    // The number passed in does not appear in the traced text.
    tool.ReportFailure(3);
    tool.SelectCurrentTool(KeyEvent('A'));
    ZtSetTraceHook(nullptr);
    EXPECT_EQ(Traces(),
              (std::vector<std::string>{"you failed! (ztTool)\n", "SelectCurrentTool in CztTool\n"}));

    // The key entry points reach the key handlers.
    LoggingTool keys("K", log);
    // The calls go straight to the tool with no controller in between. Reset arrives as
    // Deactivate, as it does when the controller resets its tools.
    keys.HandleKeyPress(KeyEvent('A'));
    keys.HandleKeyRepeat(KeyEvent('A'));
    keys.HandleKeyRelease(KeyEvent('A'));
    keys.Reset();
    EXPECT_EQ(log, (Log{"K:KeyPress", "K:KeyRepeat", "K:KeyRelease", "K:Deactivate"}));
}

} // namespace
