#pragma once

#include "numerics/geometry/ztRect.h"

#include <cstdint>

class CztView;

// One mouse, wheel or key event as the tools see it. The views build it from the toolkit's event and
// hand it to the tool controller; tools get it by reference and never keep it.
class CztToolEvent {
public:
    // Flag bits: buttons held and modifiers.
    static constexpr int kLeftButton = 1;
    static constexpr int kRightButton = 2;
    static constexpr int kMiddleButton = 4;
    static constexpr int kWheel = 8;       // wheel events, always
    static constexpr int kMouseEvent = 16; // press, release, double click and move, always
    static constexpr int kControl = 32;
    static constexpr int kShift = 64;
    static constexpr int kAlt = 128;
    static constexpr int kMeta = 256; // key events only
    static constexpr int kButtons = kLeftButton | kRightButton | kMiddleButton;

    // Toolkit key codes the framework compares with.
    static constexpr int kKeyReturn = 0x01000004;
    static constexpr int kKeyEnter = 0x01000005;

    CztToolEvent() = default;
    CztToolEvent(CztView* view, int flags, int x, int y, int pressX, int pressY, int prevX, int prevY)
        : m_pView(view), m_nX(x), m_nY(y), m_nPrevX(prevX), m_nPrevY(prevY), m_nPressX(pressX),
          m_nPressY(pressY), m_nFlags(flags) {}
    // Previous and press positions at (x, y).
    CztToolEvent(CztView* view, int flags, int x, int y) : CztToolEvent(view, flags, x, y, x, y, x, y) {}
    CztToolEvent(const CztToolEvent&) = default;
    CztToolEvent& operator=(const CztToolEvent&) = default;
    virtual ~CztToolEvent() = default;

    // Case sensitive: the event key equals code; otherwise both are compared with 'a'..'z' folded
    // to upper case.
    bool MatchesKey(int code, bool caseSensitive) const;
    bool IsKey(int code) const { return m_nKey == code; }
    // Fills the rectangle with the view's rectangle; leaves it unchanged when there is no view.
    void GetViewRect(CztRect& rect) const;

    CztView* m_pView = nullptr;
    std::int32_t m_nX = 0; // pointer position in view pixels (for keys the last known one)
    std::int32_t m_nY = 0;
    std::int32_t m_nPrevX = 0; // position of the previous mouse event
    std::int32_t m_nPrevY = 0;
    std::int32_t m_nPressX = 0; // position of the last button press in this view
    std::int32_t m_nPressY = 0;
    std::int32_t m_nKey = 0;        // toolkit key code of a key event
    std::int16_t m_nWheelDelta = 0; // multiples of 120 per notch
    std::int32_t m_nFlags = 0;
};

// Marks the character form of a shortcut description.
struct ZtShortcutCharacter {
    std::uint8_t code;
};
// Marks the button form of a shortcut description: event flag bits 0 to 3.
struct ZtShortcutButtons {
    int flags;
};

// A shortcut: a character, a key or mouse buttons, each with the exact modifiers required. Modifier
// flags use the event's flag layout.
class CztEventDescription {
public:
    CztEventDescription(ZtShortcutCharacter character, int modifiers);
    CztEventDescription(int key, int modifiers, bool returnIsEnter);
    CztEventDescription(ZtShortcutButtons buttons, int modifiers);
    CztEventDescription(const CztEventDescription&) = default;
    CztEventDescription& operator=(const CztEventDescription&) = default;
    virtual ~CztEventDescription() = default;

    // True when the event is described; an empty description (no character, key or button) matches
    // nothing.
    bool Matches(const CztToolEvent& event) const;
    // True when both describe the same shortcut; this description's return-is-enter widens its key to
    // both Return and Enter, the other's is not looked at.
    bool Equals(const CztEventDescription& other) const;

    std::uint8_t m_nCharacter = 0; // compared without regard to letter case
    std::int32_t m_nKey = 0;
    bool m_bReturnIsEnter = false; // Return and Enter both match a Return or Enter key
    bool m_bLeft = false;
    bool m_bMiddle = false;
    bool m_bRight = false;
    bool m_bWheel = false;
    bool m_bAlt = false;
    bool m_bMeta = false;
    bool m_bControl = false;
    bool m_bShift = false;

private:
    void SetModifiers(int modifiers);
    bool SameStates(const CztEventDescription& other) const;
};
