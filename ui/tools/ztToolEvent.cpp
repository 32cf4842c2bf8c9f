/*
 * Decides whether a mouse, wheel or key event fits a shortcut. The constructors store a character,
 * a key or a set of buttons and spread the modifier mask over one bool each. Matches holds these
 * against the key and flag bits of an event, while Equals holds two descriptions against each
 * other. Button and modifier states must agree exactly, so an extra modifier defeats a match just
 * as a missing one does.
 */
#include "ui/tools/ztToolEvent.h"

#include "ui/tools/ztView.h"

namespace {

// Only the codes of a to z move: 0x61 becomes 0x41, while digits, accented letters and toolkit key
// codes pass through unchanged.
int FoldCase(int code) { return code >= 0x61 && code <= 0x7A ? code - 0x20 : code; }

bool IsReturnOrEnter(int key) { return key == CztToolEvent::kKeyReturn || key == CztToolEvent::kKeyEnter; }

} // namespace

bool CztToolEvent::MatchesKey(int code, bool caseSensitive) const {
    return caseSensitive ? m_nKey == code : FoldCase(m_nKey) == FoldCase(code);
}

void CztToolEvent::GetViewRect(CztRect& rect) const {
    if (m_pView) {
        m_pView->GetViewRect(rect);
    }
}

CztEventDescription::CztEventDescription(ZtShortcutCharacter character, int modifiers)
    : m_nCharacter(character.code) {
    SetModifiers(modifiers);
}

CztEventDescription::CztEventDescription(int key, int modifiers, bool returnIsEnter)
    : m_nKey(key), m_bReturnIsEnter(returnIsEnter) {
    SetModifiers(modifiers);
}

CztEventDescription::CztEventDescription(ZtShortcutButtons buttons, int modifiers)
    : m_bLeft(buttons.flags & CztToolEvent::kLeftButton),
      m_bMiddle(buttons.flags & CztToolEvent::kMiddleButton),
      m_bRight(buttons.flags & CztToolEvent::kRightButton), m_bWheel(buttons.flags & CztToolEvent::kWheel) {
    SetModifiers(modifiers);
}

void CztEventDescription::SetModifiers(int modifiers) {
    m_bAlt = modifiers & CztToolEvent::kAlt;
    m_bMeta = modifiers & CztToolEvent::kMeta;
    m_bControl = modifiers & CztToolEvent::kControl;
    m_bShift = modifiers & CztToolEvent::kShift;
}

bool CztEventDescription::SameStates(const CztEventDescription& o) const {
    return m_bLeft == o.m_bLeft && m_bMiddle == o.m_bMiddle && m_bRight == o.m_bRight &&
           m_bWheel == o.m_bWheel && m_bAlt == o.m_bAlt && m_bMeta == o.m_bMeta &&
           m_bControl == o.m_bControl && m_bShift == o.m_bShift;
}

bool CztEventDescription::Matches(const CztToolEvent& event) const {
    // Without this test an empty description would match every event that has no button, wheel or
    // modifier bit set.
    if (m_nCharacter == 0 && m_nKey == 0 && !m_bLeft && !m_bMiddle && !m_bRight && !m_bWheel) {
        return false;
    }
    // Folding the letter does not excuse Shift, which is still compared below: 'a' with no
    // modifiers rejects an event with Shift held.
    if (m_nCharacter != 0 && !event.MatchesKey(m_nCharacter, false)) {
        return false;
    }
    if (m_nKey != 0) {
        const bool keyMatches = m_bReturnIsEnter && IsReturnOrEnter(m_nKey) ? IsReturnOrEnter(event.m_nKey)
                                                                            : event.m_nKey == m_nKey;
        if (!keyMatches) {
            return false;
        }
    }
    // The mouse-event bit is not compared. Left button with Control accepts flags 49 (1 + 16 +
    // 32), but 113, with Shift's 64 added, fails.
    const int f = event.m_nFlags;
    auto bit = [f](int mask) {
        return (f & mask) != 0;
    };
    return m_bLeft == bit(CztToolEvent::kLeftButton) && m_bMiddle == bit(CztToolEvent::kMiddleButton) &&
           m_bRight == bit(CztToolEvent::kRightButton) && m_bWheel == bit(CztToolEvent::kWheel) &&
           m_bAlt == bit(CztToolEvent::kAlt) && m_bMeta == bit(CztToolEvent::kMeta) &&
           m_bControl == bit(CztToolEvent::kControl) && m_bShift == bit(CztToolEvent::kShift);
}

// The order of the operands matters: Return with return-is-enter set equals a plain Enter, but
// that plain Enter asked about the same Return answers false.
bool CztEventDescription::Equals(const CztEventDescription& other) const {
    const bool keysEqual =
        m_bReturnIsEnter && IsReturnOrEnter(m_nKey) ? IsReturnOrEnter(other.m_nKey) : m_nKey == other.m_nKey;
    return m_nCharacter == other.m_nCharacter && keysEqual && SameStates(other);
}
