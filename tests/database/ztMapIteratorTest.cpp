#include "database/core/ztMapIterator.h"
#include "database/core/ztCachedMap.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace {

struct Item {
    int value;
};

} // namespace

TEST(CztCachedMap, SeekRemembersTheEntryUntilItIsErased) {
    CztCachedMap<Item*> map;
    Item a{1}, b{2};
    EXPECT_FALSE(map.Seek(-1));
    EXPECT_EQ(map.GetCached(), nullptr);
    map.Insert(20, &b);
    EXPECT_EQ(map.GetCached(), &b);
    map.Insert(10, &a);
    EXPECT_TRUE(map.Seek(-1));
    EXPECT_EQ(map.GetCached(), &a);
    // A failed seek keeps the remembered entry.
    EXPECT_FALSE(map.Seek(30));
    EXPECT_EQ(map.GetCached(), &a);
    map.Erase(20);
    EXPECT_EQ(map.GetCached(), &a);
    map.Erase(10);
    EXPECT_EQ(map.GetCached(), nullptr);
    EXPECT_EQ(map.GetCount(), 0);
}

TEST(CztCachedMap, InsertReplacesAndClearForgets) {
    CztCachedMap<Item*> map;
    Item a{1}, b{2};
    map.Insert(5, &a);
    map.Insert(5, &b);
    EXPECT_EQ(map.GetCount(), 1);
    ASSERT_TRUE(map.Seek(5));
    EXPECT_EQ(map.GetCached(), &b);
    map.Clear();
    EXPECT_EQ(map.GetCached(), nullptr);
    EXPECT_FALSE(map.Seek(5));
}

TEST(CztMapIterator, EmptyOrMissingMapIsAlwaysDone) {
    CztCachedMap<Item*> map;
    CztMapIterator<Item*> it(&map);
    EXPECT_TRUE(it.IsDone());
    EXPECT_EQ(it.Count(), 0);
    it.First();
    it.Next();
    it.Previous();
    EXPECT_TRUE(it.IsDone());
    CztMapIterator<Item*> none;
    EXPECT_TRUE(none.IsDone());
    EXPECT_EQ(none.Count(), 0);
    EXPECT_FALSE(none.Find(1));
}

TEST(CztMapIterator, WalksInKeyOrderAndTheMapFollows) {
    CztCachedMap<Item*> map;
    Item a{1}, b{2}, c{3};
    map.Insert(0x01000009, &c);
    map.Insert(0x01000002, &a);
    map.Insert(0x01000005, &b);
    CztMapIterator<Item*> it(&map);
    std::vector<int> values;
    for (; !it.IsDone(); it.Next()) {
        values.push_back(it.Current()->value);
        // The remembered entry is the iterator's current one.
        EXPECT_EQ(map.GetCached(), it.Current());
    }
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(it.Count(), 3);
}

TEST(CztMapIterator, PreviousOnTheFirstEntryEndsTheWalk) {
    CztCachedMap<Item*> map;
    Item a{1}, b{2};
    map.Insert(1, &a);
    map.Insert(2, &b);
    CztMapIterator<Item*> it(&map);
    it.Next();
    it.Previous();
    EXPECT_EQ(it.CurrentId(), 1);
    it.Previous();
    EXPECT_TRUE(it.IsDone());
    it.First();
    EXPECT_EQ(it.CurrentId(), 1);
}

TEST(CztMapIterator, FindPositionsOrEnds) {
    CztCachedMap<Item*> map;
    Item a{1}, b{2};
    map.Insert(1, &a);
    map.Insert(2, &b);
    CztMapIterator<Item*> it(&map);
    EXPECT_TRUE(it.Find(2));
    EXPECT_EQ(it.CurrentId(), 2);
    EXPECT_EQ(map.GetCached(), &b);
    EXPECT_FALSE(it.Find(3));
    EXPECT_TRUE(it.IsDone());
}

TEST(CztMapIterator, CurrentIsTheStoredPointer) {
    CztCachedMap<Item*> map;
    Item a{1}, b{2};
    map.Insert(1, &a);
    CztMapIterator<Item*> it(&map);
    it.Current() = &b;
    ASSERT_TRUE(map.Seek(1));
    EXPECT_EQ(map.GetCached(), &b);
}

TEST(CztMapIterator, WalksAPlainMap) {
    std::map<std::int32_t, Item*> plain;
    Item a{1}, b{2};
    plain[7] = &b;
    plain[3] = &a;
    CztMapIterator<Item*> it(&plain);
    EXPECT_EQ(it.Count(), 2);
    EXPECT_EQ(it.CurrentId(), 3);
    it.Next();
    EXPECT_EQ(it.Current(), &b);
    it.Next();
    EXPECT_TRUE(it.IsDone());
}

TEST(CztMapIterator, SurvivesErasingAnotherEntry) {
    CztCachedMap<Item*> map;
    Item a{1}, b{2}, c{3};
    map.Insert(1, &a);
    map.Insert(2, &b);
    map.Insert(3, &c);
    CztMapIterator<Item*> it(&map);
    it.Next();
    map.Erase(1);
    map.Erase(3);
    EXPECT_EQ(it.CurrentId(), 2);
    it.Next();
    EXPECT_TRUE(it.IsDone());
}

TEST(CztDequeIterator, WalksFrontToBackAndFindKeepsPositionWhenAbsent) {
    std::deque<int> list{30, 20, 10};
    CztDequeIterator<int> it(&list);
    EXPECT_EQ(it.Count(), 3);
    EXPECT_EQ(it.Current(), 30);
    it.Next();
    EXPECT_EQ(it.Current(), 20);
    EXPECT_FALSE(it.Find(99));
    EXPECT_EQ(it.Current(), 20);
    EXPECT_TRUE(it.Find(10));
    EXPECT_EQ(it.Current(), 10);
    it.Next();
    EXPECT_TRUE(it.IsDone());
    it.Next();
    EXPECT_TRUE(it.IsDone());
    it.First();
    EXPECT_EQ(it.Current(), 30);
}

TEST(CztCachedMap, MinusOneIsTheLowestKeyEvenWhenTheMapHoldsMinusOne) {
    CztCachedMap<Item*> map;
    Item a{1}, b{2};
    map.Insert(-5, &a);
    map.Insert(-1, &b); // remembered
    ASSERT_TRUE(map.Seek(-1));
    EXPECT_EQ(map.GetCached(), &a);
}
