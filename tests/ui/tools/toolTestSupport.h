/*
 * Provides a tool that records its calls, a controller with its settings opened up, and builders
 * for hand-made events. A test makes one log, gives it to several tools and feeds events to the
 * controller; the log then shows which tool got what, and in which order across all of them. The
 * public fields of a tool set its answers to the controller's questions, and those questions are
 * not logged.
 */
#pragma once

#include "ui/tools/ztToolController.h"

#include <string>
#include <vector>

using Log = std::vector<std::string>;

// Tools and events for the tool-framework tests: every tool writes what it receives into one shared
// log as "name:Handler".
class LoggingTool : public CztTool {
public:
    // The log is held by reference and written to even by the destructor, so it has to outlive
    // every tool.
    LoggingTool(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    // Makes the moment of deletion visible among the other entries, for tests of who deletes a
    // tool and when.
    ~LoggingTool() override { m_log.push_back(m_name + ":Deleted"); }

    int GetCursor(const CztToolEvent&) override { return cursor; }
    void OnMousePress(const CztToolEvent&) override { Log("Press"); }
    void OnMouseRelease(const CztToolEvent&) override { Log("Release"); }
    void OnDoubleClick(const CztToolEvent&) override { Log("DoubleClick"); }
    void OnMouseHover(const CztToolEvent&) override { Log("Hover"); }
    void OnMouseDrag(const CztToolEvent&) override { Log("Drag"); }
    void OnMouseWheel(const CztToolEvent&) override { Log("Wheel"); }
    void OnKeyPress(const CztToolEvent&) override { Log("KeyPress"); }
    void OnKeyRepeat(const CztToolEvent&) override { Log("KeyRepeat"); }
    void OnKeyRelease(const CztToolEvent&) override { Log("KeyRelease"); }
    void Activate() override { Log("Activate"); }
    void Deactivate() override { Log("Deactivate"); }
    bool CanDeactivate() override { return canDeactivate; }
    bool KeepAfterKeyRelease(int) override { return keepAfterKeyRelease; }

    int cursor = -1;
    bool canDeactivate = true;
    bool keepAfterKeyRelease = false;

private:
    // Inside the class this name hides the Log alias, which is why the vector type is written out
    // in full here. A tool named "a" that gets a press logs "a:Press".
    void Log(const char* what) { m_log.push_back(m_name + ":" + what); }
    std::string m_name;
    std::vector<std::string>& m_log;
};

// A controller whose protected switches and groups the tests may set.
class TestController : public CztToolController {
public:
    using CztToolController::AddShortcutTool;
    using CztToolController::SetDefaultTool;
    void SetCursorProbe(bool on) { m_bCursorProbe = on; }
    void SetRestoreShortcutTool(bool on) { m_bRestoreShortcutTool = on; }
};

// Buttons, modifiers and the mouse mark share one flag word, so they are combined with OR.
inline CztToolEvent MouseEvent(int buttons, int modifiers = 0, CztView* view = nullptr) {
    CztToolEvent e;
    e.m_pView = view;
    e.m_nFlags = buttons | modifiers | CztToolEvent::kMouseEvent;
    return e;
}

// Carries neither the mouse nor the wheel mark.
inline CztToolEvent KeyEvent(int key, int modifiers = 0) {
    CztToolEvent e;
    e.m_nKey = key;
    e.m_nFlags = modifiers;
    return e;
}

inline CztToolEvent WheelEvent(int buttons, int delta) {
    CztToolEvent e;
    e.m_nFlags = buttons | CztToolEvent::kWheel;
    // The field has 16 bits: a usual step of 120 fits, but a delta beyond -32768 to 32767 would
    // not keep its value.
    e.m_nWheelDelta = static_cast<std::int16_t>(delta);
    return e;
}
