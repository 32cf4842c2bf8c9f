/*
 * Checks the two value types behind tool input: the event, and the description that a shortcut is
 * matched by. A description is built from a character, a key code or a set of buttons, each with
 * modifiers. Matches compares it with an event and Equals with another description, and the two
 * differ in how they treat letters. The last tests cover the key comparison of events and the
 * order of their constructor arguments.
 */
#include "ui/tools/ztToolEvent.h"

#include "toolTestSupport.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

constexpr int kLeft = CztToolEvent::kLeftButton;
constexpr int kRight = CztToolEvent::kRightButton;
constexpr int kMiddle = CztToolEvent::kMiddleButton;
constexpr int kControl = CztToolEvent::kControl;
constexpr int kShift = CztToolEvent::kShift;
constexpr int kAlt = CztToolEvent::kAlt;
constexpr int kMeta = CztToolEvent::kMeta;
constexpr int kReturn = CztToolEvent::kKeyReturn;
constexpr int kEnter = CztToolEvent::kKeyEnter;

// The modifier word gives modifiers alone: kControl | kShift | kLeft turns on control and shift
// and leaves the left button off. The button word also accepts the wheel.
TEST(EventDescription, ConstructorsSplitTheFlagWords) {
    const CztEventDescription c(ZtShortcutCharacter{'a'}, kControl | kShift | kLeft);
    EXPECT_EQ(c.m_nCharacter, 'a');
    EXPECT_TRUE(c.m_bControl && c.m_bShift);
    EXPECT_FALSE(c.m_bAlt || c.m_bMeta || c.m_bLeft); // buttons in the modifier word are ignored

    const CztEventDescription k(kReturn, kAlt | kMeta, true);
    EXPECT_EQ(k.m_nKey, kReturn);
    EXPECT_TRUE(k.m_bReturnIsEnter && k.m_bAlt && k.m_bMeta);
    // Key code and character are alternatives; a description made from a key code leaves the
    // character at 0.
    EXPECT_EQ(k.m_nCharacter, 0);

    const CztEventDescription b(ZtShortcutButtons{kMiddle | CztToolEvent::kWheel}, 0);
    EXPECT_TRUE(b.m_bMiddle && b.m_bWheel);
    EXPECT_FALSE(b.m_bLeft || b.m_bRight);
    const CztEventDescription copy(b);
    EXPECT_TRUE(copy.Equals(b));
}

// Buttons and modifiers have to agree exactly, so left does not match left with right, nor left
// with Control, nor a wheel turned while left is held. Letters match in either case, but Shift
// counts as a modifier of its own.
TEST(EventDescription, Matches) {
    const CztEventDescription a(ZtShortcutCharacter{'a'}, 0);
    const CztEventDescription ret(kReturn, 0, true);
    const CztEventDescription retOnly(kReturn, 0, false);
    const CztEventDescription left(ZtShortcutButtons{kLeft}, 0);
    const CztEventDescription ctrlLeft(ZtShortcutButtons{kLeft}, kControl);
    // A modifier with no button or key. The two "empty" rows show that it matches nothing, even
    // when Control is down.
    const CztEventDescription empty(ZtShortcutButtons{0}, kControl);
    const CztEventDescription metaDelete(0x01000007, kMeta, false);

    struct Case {
        const char* what;
        const CztEventDescription& d;
        CztToolEvent e;
        bool matches;
    } cases[] = {
        {"'a' vs A", a, KeyEvent(0x41), true},
        {"'a' vs a", a, KeyEvent(0x61), true},
        {"'a' vs Shift+A", a, KeyEvent(0x41, kShift), false},
        {"'a' vs B", a, KeyEvent(0x42), false},
        {"Return(either) vs Return", ret, KeyEvent(kReturn), true},
        {"Return(either) vs Enter", ret, KeyEvent(kEnter), true},
        {"Return vs Return", retOnly, KeyEvent(kReturn), true},
        {"Return vs Enter", retOnly, KeyEvent(kEnter), false},
        {"left vs left", left, MouseEvent(kLeft), true},
        {"left vs left+right", left, MouseEvent(kLeft | kRight), false},
        {"left vs Ctrl+left", left, MouseEvent(kLeft, kControl), false},
        {"Ctrl+left vs Ctrl+left", ctrlLeft, MouseEvent(kLeft, kControl), true},
        {"left vs hover", left, MouseEvent(0), false},
        {"left vs wheel with left", left, WheelEvent(kLeft, 120), false},
        {"empty vs Ctrl", empty, MouseEvent(0, kControl), false},
        {"empty vs key", empty, KeyEvent(0x41, kControl), false},
        {"Meta+Delete", metaDelete, KeyEvent(0x01000007, kMeta), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.d.Matches(c.e), c.matches) << c.what;
    }

    // The controller's cursor probe sets the left button on a hover for the time of the probe.
    CztToolEvent probe = MouseEvent(0);
    // The same hover fails against left in the table above; the added button bit is enough to make
    // it match.
    probe.m_nFlags |= kLeft;
    EXPECT_TRUE(left.Matches(probe));
}

// Equals is not symmetric: the flag of the description it is called on widens the comparison, the
// flag of its argument does not. Modifiers must still agree, and characters are compared with
// their case, unlike in Matches.
TEST(EventDescription, EqualsWidensOnlyItsOwnReturnKey) {
    const CztEventDescription returnEither(kReturn, 0, true);
    const CztEventDescription enterOnly(kEnter, 0, false);
    EXPECT_TRUE(returnEither.Equals(enterOnly));
    EXPECT_FALSE(enterOnly.Equals(returnEither));
    EXPECT_FALSE(returnEither.Equals(CztEventDescription(kReturn, kShift, true)));
    EXPECT_FALSE(CztEventDescription(ZtShortcutCharacter{'a'}, 0)
                     .Equals(CztEventDescription(ZtShortcutCharacter{'A'}, 0)));
}

TEST(ToolEvent, KeyTests) {
    const CztToolEvent b = KeyEvent(0x42);
    // The second argument asks for an exact comparison. 0x42 is 'B' and 0x62 is 'b', so they
    // differ with true and agree with false.
    EXPECT_FALSE(b.MatchesKey(0x62, true));
    EXPECT_TRUE(b.MatchesKey(0x62, false));
    EXPECT_TRUE(b.IsKey(0x42));
    // These two codes are 0x20 apart, just like 'B' and 'b', so the case folding has to be limited
    // to letters.
    EXPECT_FALSE(KeyEvent(0x5B).MatchesKey(0x7B, false)); // '[' and '{' are no letters
    // Without a view the rectangle stays as it was.
    CztRect r(1, 2, 3, 4);
    b.GetViewRect(r);
    EXPECT_EQ(r.right, 3);
}

// The long constructor takes the press position before the previous one, the reverse of the fields.
TEST(ToolEvent, ConstructorsPlacePressAndPreviousPositions) {
    const CztToolEvent e(nullptr, 0x11, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(e.m_nFlags, 0x11);
    EXPECT_EQ(std::make_pair(e.m_nX, e.m_nY), std::make_pair(1, 2));
    EXPECT_EQ(std::make_pair(e.m_nPressX, e.m_nPressY), std::make_pair(3, 4));
    EXPECT_EQ(std::make_pair(e.m_nPrevX, e.m_nPrevY), std::make_pair(5, 6));
    EXPECT_EQ(e.m_nKey, 0);
    EXPECT_EQ(e.m_nWheelDelta, 0);
    // The short form has one position to give and uses it for press and previous as well, so the
    // event starts with no distance travelled.
    const CztToolEvent s(nullptr, 0x10, 7, 8);
    EXPECT_EQ(std::make_pair(s.m_nPressX, s.m_nPressY), std::make_pair(7, 8));
    EXPECT_EQ(std::make_pair(s.m_nPrevX, s.m_nPrevY), std::make_pair(7, 8));
}

} // namespace
