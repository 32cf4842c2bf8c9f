/*
 * Exercises a keyed map that remembers one entry, and the iterators that walk it, a plain std::map
 * or a std::deque. Insert, a successful Seek and the iterator's moves set the remembered entry
 * that GetCached returns, so the order of calls decides what is read. Edits are replayed on a
 * std::map beside the map under test, and both must then give the same lookups, lowest key and
 * walk. IsIndexed tells whether seeks go through an id index or search the tree; the answers must
 * not differ.
 */
#include "database/core/ztMapIterator.h"
#include "database/core/ztCachedMap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

struct Item {
    int value;
};

} // namespace

// Insert makes the new entry the remembered one, and seeking -1 asks for the lowest key: with 20
// and then 10 inserted, it lands on 10. An empty map has no lowest key, so there the seek fails.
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
    // Erasing 20 while 10 is remembered must leave the memory alone; erasing 10 must drop it, or
    // GetCached would return an entry no longer in the map.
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

namespace {

enum class Op { Insert, Erase, Clear };

// One edit to replay on both maps. Clear ignores the key, though its neighbours still join the
// probes.
struct Step {
    Op op;
    std::int32_t key;
};

// Applies the steps to the map and to a plain map beside it, then checks that every key touched,
// its neighbours and the extremes are found (or not) alike, with the same value.
void ExpectSameAsPlainMap(const std::vector<Step>& steps, CztCachedMap<int>& map,
                          std::map<std::int32_t, int>& plain) {
    // Probes are 64-bit because INT_MAX + 1024 or INT_MIN - 1025 would overflow a 32-bit key;
    // values out of range are skipped before the lookup.
    std::set<std::int64_t> probes{0, 1, -2, INT_MIN, INT_MAX, 1023, 1024, -1024, -1025};
    int value = 0;
    for (const Step& step : steps) {
        // Counting steps gives two inserts of one key different values within a call, so a lookup
        // that returns the older one is caught.
        ++value;
        switch (step.op) {
        case Op::Insert:
            map.Insert(step.key, value);
            plain.insert_or_assign(step.key, value);
            break;
        case Op::Erase:
            map.Erase(step.key);
            plain.erase(step.key);
            break;
        case Op::Clear:
            map.Clear();
            plain.clear();
            break;
        }
        for (std::int64_t near : {-1025, -1024, -1, 0, 1, 1024}) {
            probes.insert(std::int64_t{step.key} + near);
        }
    }
    ASSERT_EQ(map.GetCount(), static_cast<int>(plain.size()));
    for (std::int64_t wide : probes) {
        // Seek reads -1 as a request for the lowest key, so it cannot be probed like the others.
        if (wide < INT_MIN || wide > INT_MAX || wide == -1) {
            continue;
        }
        const auto key = static_cast<std::int32_t>(wide);
        const auto it = plain.find(key);
        SCOPED_TRACE(key);
        EXPECT_EQ(map.Contains(key), it != plain.end());
        // Must hold before GetCached is read: a failed seek leaves an earlier entry remembered,
        // whose value would belong to another key.
        ASSERT_EQ(map.Seek(key), it != plain.end());
        if (it != plain.end()) {
            EXPECT_EQ(map.GetCached(), it->second);
        }
    }
    // Key -1 still means the lowest key, whether or not -1 itself is in the map.
    ASSERT_EQ(map.Seek(-1), !plain.empty());
    if (!plain.empty()) {
        EXPECT_EQ(map.GetCached(), plain.begin()->second);
    }
    // The walk stays ordered and complete.
    std::vector<std::int32_t> walked;
    for (CztMapIterator<int> it(&map); !it.IsDone(); it.Next()) {
        walked.push_back(it.CurrentId());
    }
    std::vector<std::int32_t> expected;
    for (const auto& entry : plain) {
        expected.push_back(entry.first);
    }
    EXPECT_EQ(walked, expected);
}

constexpr std::int32_t kId = 0x05000000; // first id of an element kind

} // namespace

TEST(CztCachedMap, IdIndexAgreesWithTheTree) {
    struct Case {
        std::string name;
        std::vector<Step> steps;
        // An index given up stays off even when the far key is erased again, as the case with
        // 500000000 shows; Clear brings it back.
        bool indexed; // whether seeks still go through the index afterwards
    };
    // kId + 1 and 0x06000001 lie 16777216 apart, enough to lose the index, while kId + 3 and kId +
    // 100000 keep it. The distance from INT_MIN to INT_MAX, 4294967295, does not fit in a 32-bit
    // int.
    const std::vector<Case> cases = {
        {"empty", {}, true},
        {"same page, replace and erase",
         {{Op::Insert, kId + 1},
          {Op::Insert, kId + 2},
          {Op::Insert, kId + 1},
          {Op::Erase, kId + 2},
          {Op::Erase, kId + 9}},
         true},
        {"erase empties a page and refills it",
         {{Op::Insert, kId + 5}, {Op::Erase, kId + 5}, {Op::Insert, kId + 6}, {Op::Insert, kId + 5000}},
         true},
        {"pages grow below the first one",
         {{Op::Insert, kId + 100000},
          {Op::Insert, kId + 50000},
          {Op::Insert, kId + 3},
          {Op::Insert, kId + 99999}},
         true},
        {"negative keys and -1 stored as a key",
         {{Op::Insert, -5}, {Op::Insert, -1}, {Op::Insert, -1024}, {Op::Insert, -1025}, {Op::Insert, 7}},
         true},
        {"lowest and highest keys", {{Op::Insert, INT_MIN}, {Op::Insert, INT_MAX}}, false},
        {"far apart keys of two kinds",
         {{Op::Insert, kId + 1}, {Op::Insert, 0x06000001}, {Op::Insert, kId + 2}},
         false},
        {"far apart keys, then erased and added again",
         {{Op::Insert, 3}, {Op::Insert, 500000000}, {Op::Erase, 500000000}, {Op::Insert, 4}},
         false},
        {"clear turns the index back on",
         {{Op::Insert, 1},
          {Op::Insert, 1 << 30},
          {Op::Clear, 0},
          {Op::Insert, kId + 1},
          {Op::Insert, kId + 2}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CztCachedMap<int> map;
        std::map<std::int32_t, int> plain;
        ExpectSameAsPlainMap(c.steps, map, plain);
        EXPECT_EQ(map.IsIndexed(), c.indexed);
    }
}

// Thinly spread keys would cost a page each: the index gives way to the tree rather than grow.
TEST(CztCachedMap, SparseKeysBoundTheIndex) {
    CztCachedMap<int> map;
    std::map<std::int32_t, int> plain;
    std::vector<Step> steps;
    // The keys run from kId to kId + 63 * 4096 = kId + 258048; lookups must stay right after the
    // index is dropped on the way.
    for (std::int32_t i = 0; i < 64; ++i) {
        steps.push_back({Op::Insert, kId + i * 4096});
    }
    ExpectSameAsPlainMap(steps, map, plain);
    EXPECT_FALSE(map.IsIndexed());
}

// A map made without the index (a camera's frames) never builds one, not even after Clear.
TEST(CztCachedMap, WithoutTheIdIndexSeeksSearchTheTree) {
    CztCachedMap<int> map(false);
    std::map<std::int32_t, int> plain;
    const std::vector<Step> steps = {{Op::Insert, kId + 1}, {Op::Insert, kId + 2}, {Op::Erase, kId + 1},
                                     {Op::Clear, 0},        {Op::Insert, 0},       {Op::Insert, 1}};
    ExpectSameAsPlainMap(steps, map, plain);
    EXPECT_FALSE(map.IsIndexed());
}

TEST(CztCachedMap, RandomEditsAgreeWithTheTree) {
    // The fixed seed repeats the same edits on each run. Both maps outlive the rounds, so a round
    // starts from what the previous one left.
    std::mt19937 random(7);
    CztCachedMap<int> map;
    std::map<std::int32_t, int> plain;
    for (int round = 0; round < 20; ++round) {
        std::vector<Step> steps;
        for (int i = 0; i < 500; ++i) {
            const auto serial = static_cast<std::int32_t>(random() % 6000);
            const unsigned pick = random() % 100;
            // Of 100 picks, 60 insert and 38 erase near kId, one inserts a key from the whole
            // 32-bit range and one clears. The rare far key can cost the map its index and Clear
            // restores it, so both ways of seeking get exercised.
            if (pick < 60) {
                steps.push_back({Op::Insert, kId + serial});
            } else if (pick < 98) {
                steps.push_back({Op::Erase, kId + serial});
            } else if (pick < 99) {
                steps.push_back({Op::Insert, static_cast<std::int32_t>(random())});
            } else {
                steps.push_back({Op::Clear, 0});
            }
        }
        ExpectSameAsPlainMap(steps, map, plain);
    }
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

// Keys ending in 9, 2, 5 must come out as 2, 5, 9, giving the values 1, 2, 3. Count is the size of
// the map, not what is left to walk: it is still 3 at the end.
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
    // Stepping back from the lowest key leaves the iterator done rather than on key 1; First makes
    // it usable again.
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
    // A failed Find gives up the position, whereas the deque iterator below keeps it.
    EXPECT_FALSE(it.Find(3));
    EXPECT_TRUE(it.IsDone());
}

TEST(CztMapIterator, CurrentIsTheStoredPointer) {
    CztCachedMap<Item*> map;
    Item a{1}, b{2};
    map.Insert(1, &a);
    CztMapIterator<Item*> it(&map);
    // Current gives a reference to the map's own slot, so assigning through it changes what a
    // later Seek finds.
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
    // Both neighbours of the current entry go. The iterator must hold on to neither: it still
    // stands on 2, and Next finds the end because 3 is gone.
    map.Erase(1);
    map.Erase(3);
    EXPECT_EQ(it.CurrentId(), 2);
    it.Next();
    EXPECT_TRUE(it.IsDone());
}

// A deque has no keys, so the walk follows storage order (30, 20, 10) and Find looks for a value.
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
    // The remembered entry has key -1 itself, so a shortcut comparing the sought key with the
    // remembered one would wrongly give b; the lowest key is -5.
    ASSERT_TRUE(map.Seek(-1));
    EXPECT_EQ(map.GetCached(), &a);
}
