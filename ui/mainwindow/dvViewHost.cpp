/*
 * Turns the toolkit's mouse, wheel and key events into tool events for the tool controller and
 * refreshes the cursor that the tools ask for. A press records its position and marks a button as
 * down; moves read that mark to become drags or hovers, and the release that ends the gesture
 * clears it. The last and press positions carry over into later events, and the last one also
 * places key events, which have no position of their own. Handlers ask for the controller on each
 * event and manage without one. The one instance lives in a slot that the constructor fills and
 * the destructor empties.
 */
#include "ui/mainwindow/dvViewHost.h"

#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/tools/ztToolController.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {

// Returned by reference so that the constructor and destructor can write the slot. As a local
// static it is ready on first use, whatever the initialisation order of other globals.
CdvViewHost*& TheHost() {
    static CdvViewHost* host = nullptr;
    return host;
}

// Tests the buttons held after the event, so on a release the button just let go is already absent
// from the flags.
int ButtonFlags(Qt::MouseButtons buttons) {
    int flags = 0;
    if (buttons & Qt::LeftButton) {
        flags |= CztToolEvent::kLeftButton;
    }
    if (buttons & Qt::RightButton) {
        flags |= CztToolEvent::kRightButton;
    }
    if (buttons & Qt::MiddleButton) {
        flags |= CztToolEvent::kMiddleButton;
    }
    return flags;
}

int ModifierFlags(Qt::KeyboardModifiers modifiers) {
    int flags = 0;
    if (modifiers & Qt::ControlModifier) {
        flags |= CztToolEvent::kControl;
    }
    if (modifiers & Qt::ShiftModifier) {
        flags |= CztToolEvent::kShift;
    }
    if (modifiers & Qt::AltModifier) {
        flags |= CztToolEvent::kAlt;
    }
    return flags;
}

// Rounds to the nearest whole pixel, relative to the widget that received the event: (10.6, 4.2)
// becomes (11, 4).
QPoint PositionOf(const QSinglePointEvent& event) { return event.position().toPoint(); }

} // namespace

int MouseEventFlags(const QMouseEvent& event) {
    return CztToolEvent::kMouseEvent | ButtonFlags(event.buttons()) | ModifierFlags(event.modifiers());
}

int WheelEventFlags(const QWheelEvent& event) {
    return ButtonFlags(event.buttons()) | ModifierFlags(event.modifiers());
}

int KeyEventFlags(const QKeyEvent& event) {
    int flags = ModifierFlags(event.modifiers());
    if (event.modifiers() & Qt::MetaModifier) {
        flags |= CztToolEvent::kMeta;
    }
    return flags;
}

// Runs before the derived main window's own members are built, so code called from that window's
// constructor already finds an instance.
CdvViewHost::CdvViewHost() { TheHost() = this; }

CdvViewHost::~CdvViewHost() {
    // Clears the slot only while it still names this object; a host constructed later has taken it
    // over and must keep it.
    if (TheHost() == this) {
        TheHost() = nullptr;
    }
}

CdvViewHost* CdvViewHost::Instance() { return TheHost(); }

CdvViewScene_Itf* CdvViewHost::Scene() {
    const CdvViewHost* host = Instance();
    return host ? host->GetViewScene() : nullptr;
}

Cdv3DView* CdvViewHost::Current3DView() {
    const CdvViewHost* host = Instance();
    const CdvViewSplitter* splitter = host ? host->GetViewSplitter() : nullptr;
    return splitter ? splitter->Current3DView() : nullptr;
}

CdvToolView* CdvViewHost::CurrentView() const {
    const CdvViewSplitter* splitter = GetViewSplitter();
    return splitter ? splitter->CurrentView() : nullptr;
}

// The coordinates count only on first use; an existing pair is returned unchanged. Callers that
// want a new position therefore assign through the returned reference.
CdvViewHost::Position& CdvViewHost::Seed(std::unique_ptr<Position>& position, std::int32_t x,
                                         std::int32_t y) {
    if (!position) {
        position = std::make_unique<Position>(x, y);
    }
    return *position;
}

void CdvViewHost::OnMousePress(QMouseEvent* event) {
    m_bContextMenuPress = false;
    // The held buttons include the one just pressed, so a right press during a left drag shows
    // both bits here.
    const Qt::MouseButtons buttons = event->buttons();
    // A second button while one is held: the gesture goes on as it began.
    if ((buttons & Qt::RightButton) && (buttons & Qt::LeftButton)) {
        m_bChordPress = true;
        return;
    }
    const QPoint p = PositionOf(*event);
    const bool modified = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    // Right with Ctrl, Alt or Shift goes to the tools like a left press; only an unmodified right
    // press falls through to the menu.
    if (modified || !(buttons & Qt::RightButton)) {
        m_bButtonDown = true;
        Seed(m_pLastMousePos, p.x(), p.y()) = {p.x(), p.y()};
        Seed(m_pPressPos, p.x(), p.y()) = {p.x(), p.y()};
        const CztToolEvent tool(CurrentView(), MouseEventFlags(*event), p.x(), p.y());
        if (CztToolController* controller = GetToolController()) {
            // The tool is selected for this event before the press is delivered, so the order of
            // these two calls matters.
            controller->SelectCurrentTool(tool);
            controller->OnMousePress(tool);
        }
        UpdateCursor(tool);
        return;
    }
    // A plain right press opens a menu and never reaches the tools: the strip's when the press
    // falls on the photo strip. The stopping of a camera-path playback comes with the animation tool.
    m_bContextMenuPress = true;
    CdvToolView* view = CurrentView();
    const auto* tools = dynamic_cast<CdvToolController*>(GetToolController());
    // A controller of another type fails the cast and counts as not on the strip, which leaves the
    // choice of menu to the view's type.
    const bool onStrip =
        tools != nullptr && tools->IsStripEvent(CztToolEvent(view, MouseEventFlags(*event), p.x(), p.y()));
    if (!dynamic_cast<Cdv3DView*>(view) || onStrip) {
        if (view) {
            view->repaint();
        }
        ShowContextMenu(*event, 3, -1);
    } else {
        ShowContextMenu(*event, 0, -1);
    }
}

void CdvViewHost::OnMouseRelease(QMouseEvent* event) {
    // The plain right press never set the mark, so its release ends here without a tool event.
    if (!m_bButtonDown) {
        m_bChordPress = false;
        m_bContextMenuPress = false;
        return;
    }
    m_bButtonDown = false;
    // The first release of a chord is swallowed; the second ends the gesture.
    if (m_bChordPress) {
        // Left down, right down, then either one up: the mark is set again so that moves remain
        // drags. The next release finds no chord and goes to the tools.
        m_bChordPress = false;
        m_bButtonDown = true;
        return;
    }
    if (!m_bContextMenuPress) {
        const QPoint p = PositionOf(*event);
        const Position& last = Seed(m_pLastMousePos, p.x(), p.y());
        const Position& press = Seed(m_pPressPos, p.x(), p.y());
        const CztToolEvent tool(CurrentView(), MouseEventFlags(*event), p.x(), p.y(), press.first,
                                press.second, last.first, last.second);
        if (CztToolController* controller = GetToolController()) {
            controller->OnMouseRelease(tool);
        }
        UpdateCursor(tool);
    }
    m_bContextMenuPress = false;
}

void CdvViewHost::OnMouseDoubleClick(QMouseEvent* event) {
    // The release the toolkit sends after a double click finds no button down and reaches no tool.
    m_bButtonDown = false;
    const QPoint p = PositionOf(*event);
    // Both positions restart here, so later events measure from the double click and not from an
    // earlier press.
    Seed(m_pLastMousePos, p.x(), p.y()) = {p.x(), p.y()};
    Seed(m_pPressPos, p.x(), p.y()) = {p.x(), p.y()};
    const CztToolEvent tool(CurrentView(), MouseEventFlags(*event), p.x(), p.y());
    if (CztToolController* controller = GetToolController()) {
        controller->SelectCurrentTool(tool);
        controller->OnDoubleClick(tool);
    }
    UpdateCursor(tool);
}

void CdvViewHost::OnMouseMove(QMouseEvent* event) {
    const QPoint p = PositionOf(*event);
    // A reference into the stored pair: the tool event must be built before the pair is
    // overwritten below. With the last position at (10, 10) and a move to (14, 12), the event
    // carries both points, and only then does (14, 12) become the last one.
    Position& last = Seed(m_pLastMousePos, p.x(), p.y());
    const Position& press = Seed(m_pPressPos, p.x(), p.y());
    const CztToolEvent tool(CurrentView(), MouseEventFlags(*event), p.x(), p.y(), press.first, press.second,
                            last.first, last.second);
    if (CztToolController* controller = GetToolController()) {
        // Follows the routed press, not the physical buttons: moves with the button still held
        // after a double click are hovers.
        if (m_bButtonDown) {
            controller->OnMouseDrag(tool);
        } else {
            controller->OnMouseHover(tool);
        }
    }
    last = {p.x(), p.y()};
    UpdateCursor(tool);
}

void CdvViewHost::OnWheel(QWheelEvent* event) {
    const QPoint p = PositionOf(*event);
    CztToolEvent tool(CurrentView(), WheelEventFlags(*event) | CztToolEvent::kWheel, p.x(), p.y());
    // The delta of the dominant direction, as the toolkit's one-axis wheel reported it.
    const QPoint angle = event->angleDelta();
    // The vertical angle wins unless it is zero: (30, -120) gives -120, while (120, 0) gives 120.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    // Keeps the low 16 bits and reads them as signed: -120 passes through 65416 and comes back as
    // -120.
    tool.m_nWheelDelta = static_cast<std::int16_t>(static_cast<std::uint16_t>(delta));
    // Only refreshes an existing position; the wheel neither creates the pair nor touches the
    // press position.
    if (m_pLastMousePos) {
        *m_pLastMousePos = {p.x(), p.y()};
    }
    if (CztToolController* controller = GetToolController()) {
        controller->OnMouseWheel(tool);
    }
    UpdateCursor(tool);
}

CztToolEvent CdvViewHost::KeyToolEvent(QKeyEvent& event) const {
    // The pointer's last routed position stands in for the key's; before the first mouse event it
    // is (0, 0). The press and last positions of a key event stay zero.
    const Position at = m_pLastMousePos ? *m_pLastMousePos : Position{0, 0};
    CztToolEvent tool(CurrentView(), KeyEventFlags(event), at.first, at.second, 0, 0, 0, 0);
    tool.m_nKey = event.key();
    return tool;
}

void CdvViewHost::OnKeyPress(QKeyEvent* event) {
    // Escape also closes the display drop-down of the floating menu bar; the key reaches the tools
    // all the same.
    if (event->key() == Qt::Key_Escape) {
        CloseMenuBarDropDown();
    }
    const CztToolEvent tool = KeyToolEvent(*event);
    if (CztToolController* controller = GetToolController()) {
        // The presses a held key repeats are its repeats, as the tools know them (a held arrow
        // key walks through the photos).
        if (event->isAutoRepeat()) {
            controller->HandleKeyRepeat(tool);
        } else {
            controller->HandleKeyPress(tool);
        }
    }
    UpdateCursor(tool);
    // Left unaccepted even when a tool used the key, so Qt goes on to offer it to the parent
    // widget.
    event->ignore();
}

void CdvViewHost::OnKeyRelease(QKeyEvent* event) {
    // The key is still held between its repeats.
    if (event->isAutoRepeat()) {
        event->ignore();
        return;
    }
    const CztToolEvent tool = KeyToolEvent(*event);
    // Asked for before the tools see the release, the reverse of a key press, so the cursor
    // reflects their state while the key still counts as down.
    UpdateCursor(tool);
    if (CztToolController* controller = GetToolController()) {
        controller->HandleKeyRelease(tool);
    }
    event->ignore();
}

// The mouse and key press handlers call this after the tools have run, so the cursor matches the
// state the event left behind.
void CdvViewHost::UpdateCursor(const CztToolEvent& event) {
    CztToolController* controller = GetToolController();
    NavigationCursor(controller ? controller->GetCursor(event) : -1);
}
