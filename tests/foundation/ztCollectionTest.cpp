/*
 * Exercises a list with a built-in cursor: walking it, removing at the cursor, copying it and
 * storing raw pointers. The cursor is part of the collection's state, so the order of calls on one
 * object matters.
 */
#include "foundation/ztCollection.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

CztCollection<int> Make(std::initializer_list<int> values) {
    CztCollection<int> c;
    for (int v : values) {
        c.Append(v);
    }
    return c;
}

TEST(CztCollection, WalkWithTheCursor) {
    CztCollection<int> empty;
    EXPECT_EQ(empty.GetCount(), 0);
    EXPECT_FALSE(empty.HasCurrent());
    EXPECT_FALSE(empty.RemoveCurrent());

    auto c = Make({1, 2, 3});
    c.InsertAt(0, 0);
    c.InsertAt(4, 4);
    int sum = 0;
    for (c.ResetCounter(); c.HasCurrent(); c.AdvanceCounter()) {
        // Appends each element as a decimal digit, so the order shows as well as the content: 0,
        // 1, 12, 123, 1234.
        sum = sum * 10 + c.Current();
    }
    EXPECT_EQ(sum, 1234);
    c.AdvanceCounter(); // a finished walk stays finished
    EXPECT_EQ(c.GetCounter(), c.GetCount());
    EXPECT_FALSE(c.HasCurrent());
}

TEST(CztCollection, RemoveCurrentPutsTheCursorBackAtZero) {
    auto c = Make({10, 20, 30});
    c.AdvanceCounter();
    c.AdvanceCounter();
    // Two advances put the cursor on index 2, so 30 goes and 10, 20 remain.
    ASSERT_TRUE(c.RemoveCurrent());
    EXPECT_EQ(c.GetCount(), 2);
    EXPECT_EQ(c.GetCounter(), 0);
    EXPECT_EQ(c.At(1), 20);
    c.Clear();
    EXPECT_EQ(c.GetCount(), 0);
    EXPECT_FALSE(c.RemoveCurrent());
}

TEST(CztCollection, CopyContinuesTheWalk) {
    auto c = Make({1, 2, 3});
    c.AdvanceCounter();
    CztCollection<int> copy(c);
    EXPECT_EQ(copy.Current(), 2);
}

// Both ways of dropping elements are covered: Clear, and destruction with a pointer still stored.
TEST(CztCollection, PointersAreNotOwned) {
    auto owned = std::make_shared<int>(7);
    {
        CztCollection<int*> pointers;
        pointers.Append(owned.get());
        pointers.Clear();
        pointers.Append(owned.get());
    }
    EXPECT_EQ(*owned, 7); // still alive; ASan would report a double free otherwise
}

} // namespace
