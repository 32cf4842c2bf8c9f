/*
 * Checks how CztDataControl records which of its fields were given and whether it has been
 * answered. Setters raise bits in the set flags, and those that carry a value also clear the
 * unhandled mark, so an answered record can be told from an untouched one. The tests start from
 * the default state, go through Init, the setters and the readers, and end with copying and
 * clearing. Expected flags are written as literal hex masks, so renumbering a bit breaks the
 * comparisons here.
 */
#include "foundation/ztDataControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(CztDataControl, NewRecordIsUnansweredWithDefaults) {
    const CztDataControl c;
    EXPECT_EQ(c.GetId(), -1);
    EXPECT_EQ(c.GetSourceId(), -1);
    EXPECT_EQ(c.GetParam(), -1);
    EXPECT_EQ(c.GetExtra(), -1);
    EXPECT_TRUE(c.GetEnabled());
    EXPECT_TRUE(c.GetVisible());
    EXPECT_TRUE(c.GetUnhandled());
    EXPECT_EQ(c.GetSetFlags(), 0u);
    EXPECT_EQ(c.GetRequestFlags(), 0);
    EXPECT_FALSE(c.HasRange());
    EXPECT_TRUE(c.GetNamedValues().empty());
}

TEST(CztDataControl, InitSetsBitsOnlyForGivenFields) {
    struct Case {
        int id, source, param, extra;
        std::uint32_t flags;
    };
    // Id and param raise 0x1 and 0x4 in each case, even when param is -1. A source of 0 counts as
    // given, and so does an extra of -2; only -1 leaves their bits down. {5, 0, -1, -1} therefore
    // gives 0x7.
    const Case cases[] = {
        {5, -1, 3, -1, 0x1 | 0x4},
        {5, 7, 3, 9, 0x1 | 0x2 | 0x4 | 0x2000000},
        {5, 0, -1, -1, 0x1 | 0x2 | 0x4},
        {5, -1, 3, -2, 0x1 | 0x4 | 0x2000000},
    };
    for (const Case& k : cases) {
        CztDataControl c;
        // Leftovers placed before Init show that it resets the record: text bit 0x80 and
        // named-value bit 0x100000 must be gone from the flags, and the unhandled mark that
        // SetText cleared must be back.
        c.SetText(u"stale");
        c.AddNamedValue(1, 1);
        c.Init(k.id, k.source, k.param, k.extra);
        EXPECT_EQ(c.GetSetFlags(), k.flags) << k.source << " " << k.extra;
        EXPECT_EQ(c.GetId(), k.id);
        EXPECT_EQ(c.GetParam(), k.param);
        EXPECT_EQ(c.GetSourceId(), k.source >= 0 ? k.source : -1);
        EXPECT_EQ(c.GetExtra(), k.extra);
        EXPECT_TRUE(c.GetUnhandled());
        EXPECT_TRUE(c.GetText().IsEmpty());
        EXPECT_TRUE(c.GetNamedValues().empty());
    }
}

TEST(CztDataControl, EveryValueSetterAnswersButStatesDoNot) {
    CztDataControl states;
    // Enabled and visible are states, not answers: they raise 0x8 and 0x1000000 but leave the
    // record unhandled.
    states.SetEnabled(false);
    states.SetVisible(false);
    EXPECT_TRUE(states.GetUnhandled());
    EXPECT_EQ(states.GetSetFlags(), 0x8u | 0x1000000u);

    const std::uint8_t color[3] = {1, 2, 3};
    struct Setter {
        const char* name;
        std::function<void(CztDataControl&)> set;
        std::uint32_t bits;
    };
    // False, zero and null still count as answers, because a bit records the call and not the
    // value. SetObject raises the pointer bit 0x400000 besides 0x1000, so code that asks only for
    // a pointer finds an object too.
    const std::vector<Setter> setters = {
        {"text", [](CztDataControl& c) { c.SetText(u"x"); }, 0x80},
        {"int", [](CztDataControl& c) { c.SetInt(0); }, 0x100},
        {"double", [](CztDataControl& c) { c.SetDouble(0.0); }, 0x200},
        {"color", [&](CztDataControl& c) { c.SetColor(color); }, 0x400},
        {"bool", [](CztDataControl& c) { c.SetBool(false); }, 0x800},
        {"pointer", [](CztDataControl& c) { c.SetPointer(nullptr); }, 0x400000},
        {"object", [](CztDataControl& c) { c.SetObject(nullptr); }, 0x1000 | 0x400000},
        {"checked", [](CztDataControl& c) { c.SetChecked(false); }, 0x10},
        {"checked2", [](CztDataControl& c) { c.SetChecked2(false); }, 0x20},
        {"range", [](CztDataControl& c) { c.SetRange(0, 1); }, 0x10000},
        {"int range", [](CztDataControl& c) { c.SetIntRange(0, 1); }, 0x80000},
        {"named values", [](CztDataControl& c) { c.SetNamedValues(); }, 0x100000},
        {"named string", [](CztDataControl& c) { c.AddNamedString(1, u"a"); }, 0x100000},
        {"named value", [](CztDataControl& c) { c.AddNamedValue(1, 2); }, 0x100000},
        {"item", [](CztDataControl& c) { c.AddItem(4); }, 0x800000},
    };
    for (const Setter& s : setters) {
        CztDataControl c;
        s.set(c);
        EXPECT_FALSE(c.GetUnhandled()) << s.name;
        // Compares the whole mask on a fresh record, so a setter that raises one bit too many
        // fails as well.
        EXPECT_EQ(c.GetSetFlags(), s.bits) << s.name;
        c.SetUnhandled(true);
        EXPECT_TRUE(c.GetUnhandled()) << s.name;
    }
}

TEST(CztDataControl, TypedValuesReadBack) {
    CztDataControl c;
    c.SetInt(-7);
    EXPECT_TRUE(c.HasInt());
    EXPECT_EQ(c.GetInt(), -7);
    int target = 0;
    c.SetObject(&target);
    EXPECT_TRUE(c.HasPointer());
    EXPECT_EQ(c.GetPointer(), &target);
    c.SetDouble(0.1);
    // Exact equality holds only while the value stays a double; a trip through float would return
    // about 0.1000000015.
    EXPECT_EQ(c.GetDouble(), 0.1);
    const std::uint8_t color[3] = {10, 20, 30};
    c.SetColor(color);
    EXPECT_EQ(c.GetColor()[0], 10);
    EXPECT_EQ(c.GetColor()[2], 30);
    c.SetIntRange(-3, 8);
    int first = 0, second = 0;
    EXPECT_TRUE(c.GetIntRange(first, second));
    EXPECT_EQ(first, -3);
    EXPECT_EQ(second, 8);
    // SetRange was not called on this record, so an integer range alone satisfies HasRange.
    EXPECT_TRUE(c.HasRange());

    // 31 is 0x1F, the five lowest bits, and none of them asks for a range; 0x40 does.
    c.SetRequestFlags(31);
    EXPECT_FALSE(c.WantsRange());
    c.SetRequestFlags(0x40);
    EXPECT_TRUE(c.WantsRange());
}

TEST(CztDataControl, NamedValuesKeepOneValuePerKeyInKeyOrder) {
    CztDataControl c;
    c.AddNamedString(7, u"first");
    c.AddNamedString(7, u"second");
    c.AddNamedValue(-2, -15);
    ASSERT_EQ(c.GetNamedValues().size(), 2u);
    auto it = c.GetNamedValues().begin();
    EXPECT_EQ(it->first, -2);
    // Numbers are kept as decimal text, so -15 reads back as "-15", and key -2 sorts before 7
    // although it was added last.
    EXPECT_EQ(it->second->GetText(), u"-15");
    ++it;
    EXPECT_EQ(it->first, 7);
    EXPECT_EQ(it->second->GetText(), u"second");

    // Called without arguments this empties the map but leaves its bit up: an empty set of named
    // values is still an answer.
    c.SetNamedValues();
    EXPECT_TRUE(c.GetNamedValues().empty());
    EXPECT_NE(c.GetSetFlags() & 0x100000u, 0u);
}

TEST(CztDataControl, CopiesOwnTheirKeyedValues) {
    auto source = std::make_unique<CztDataControl>();
    source->Init(3, 4, 5, 6);
    source->SetRequestFlags(9);
    source->AddNamedString(1, u"one");
    source->AddItem(42);
    CztDataControl copy(*source);
    CztDataControl assigned;
    assigned = *source;
    // The source dies before the copies are read, so a copy that merely shared its keyed values
    // would now point at freed memory.
    source.reset();
    for (const CztDataControl* c : {&copy, &assigned}) {
        EXPECT_EQ(c->GetId(), 3);
        EXPECT_EQ(c->GetSourceId(), 4);
        EXPECT_EQ(c->GetRequestFlags(), 9);
        EXPECT_EQ(c->GetSetFlags(), 0x1u | 0x2 | 0x4 | 0x2000000 | 0x100000 | 0x800000);
        ASSERT_EQ(c->GetNamedValues().size(), 1u);
        EXPECT_EQ(c->GetNamedValues().at(1)->GetText(), u"one");
        EXPECT_EQ(c->GetItems(), std::vector<int>{42});
    }
    copy.AddNamedString(1, u"changed");
    EXPECT_EQ(assigned.GetNamedValues().at(1)->GetText(), u"one");
}

TEST(CztDataControl, ClearItemsClearsOnlyTheItemBit) {
    CztDataControl c;
    c.Init(1, -1, 0, -1);
    c.SetText(u"t");
    c.AddItem(1);
    c.AddItem(2);
    // Init gives 0x1 and 0x4, the text 0x80 and the items 0x800000, so this is 0x800085 and must
    // drop to 0x85. The record stays answered even though its items are gone.
    const std::uint32_t before = c.GetSetFlags();
    c.ClearItems();
    EXPECT_FALSE(c.HasItems());
    EXPECT_TRUE(c.GetItems().empty());
    EXPECT_EQ(c.GetSetFlags(), before & ~0x800000u);
    EXPECT_FALSE(c.GetUnhandled());
}

} // namespace
