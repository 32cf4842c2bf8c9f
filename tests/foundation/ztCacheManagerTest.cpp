#include "foundation/ztCacheManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

// An object of a given footprint that logs its tag when deleted.
class Blob : public CztCachedObject {
public:
    Blob(std::int32_t footprint, int tag, std::vector<int>& deleted)
        : m_footprint(footprint), m_tag(tag), m_deleted(deleted) {}
    ~Blob() override { m_deleted.push_back(m_tag); }
    std::int32_t GetFootprint() const override { return m_footprint; }

private:
    std::int32_t m_footprint;
    int m_tag;
    std::vector<int>& m_deleted;
};

std::uint64_t g_memory = 100;
std::uint64_t FakeMemory() { return g_memory; }

// A cache over 100 bytes of "memory" at 100 percent: a budget of 100 bytes.
class CacheTest : public testing::Test {
protected:
    void SetUp() override { g_memory = 100; }
    Blob* Make(std::int32_t footprint, int tag) { return new Blob(footprint, tag, deleted); }

    std::vector<int> deleted; // declared first: outlives the cache, which deletes into it
    CztCacheManager cache{100, &FakeMemory};
};

TEST_F(CacheTest, InsertGivesIdsInOrderAndNeverReusesThem) {
    EXPECT_EQ(cache.Insert(nullptr), -1);
    EXPECT_EQ(cache.GetCount(), 0);
    Blob* a = Make(10, 0);
    EXPECT_EQ(cache.Insert(a), 0);
    EXPECT_EQ(cache.Insert(Make(10, 1)), 1);
    EXPECT_EQ(cache.Insert(a), 0); // same object, same id, footprint not counted twice
    EXPECT_EQ(cache.GetUsed(), 20.0);
    EXPECT_TRUE(cache.Remove(1));
    EXPECT_EQ(cache.Insert(Make(10, 2)), 2);
    EXPECT_EQ(cache.Get(1), nullptr);
    EXPECT_EQ(cache.Get(-1), nullptr);
    EXPECT_EQ(cache.Get(0), a);
    EXPECT_EQ(deleted, std::vector<int>{1});
}

TEST_F(CacheTest, EvictsFromTheMostRecentlyUsedEnd) {
    // The third insertion raises used to 120; the third is locked while it is inserted, so the
    // walk evicts the second (used 80, below the budget) and stops.
    cache.Insert(Make(40, 0));
    cache.Insert(Make(40, 1));
    cache.Insert(Make(40, 2));
    EXPECT_EQ(deleted, std::vector<int>{1});
    EXPECT_EQ(cache.GetUsed(), 80.0);
    EXPECT_NE(cache.Get(0), nullptr);
    EXPECT_NE(cache.Get(2), nullptr);
}

TEST_F(CacheTest, InsertingACachedObjectOrGettingItMakesItTheMostRecent) {
    cache.Insert(Make(40, 0));
    Blob* b = Make(40, 1);
    cache.Insert(b);
    cache.Get(0); // order now 1, 0
    cache.Insert(Make(40, 2));
    EXPECT_EQ(deleted, std::vector<int>{0});

    deleted.clear();
    EXPECT_EQ(cache.Insert(b), 1); // re-inserting touches: order 2, 1
    cache.Insert(Make(40, 3));     // walk: 3 (locked), then 1
    EXPECT_EQ(deleted, std::vector<int>{1});
}

TEST_F(CacheTest, LockedEntriesAreNeverEvictedNorPurgedNorRemoved) {
    const int a = cache.Insert(Make(40, 0));
    const int b = cache.Insert(Make(40, 1));
    EXPECT_TRUE(cache.LockId(a));
    EXPECT_TRUE(cache.LockObject(cache.Get(b)));
    cache.Insert(Make(40, 2)); // every other entry locked: stays above the budget
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(cache.GetUsed(), 120.0);

    EXPECT_TRUE(cache.Remove(a)); // locked: true, nothing removed
    EXPECT_NE(cache.Get(a), nullptr);
    EXPECT_TRUE(cache.Purge());
    EXPECT_EQ(deleted, std::vector<int>{2});
    EXPECT_EQ(cache.GetUsed(), 80.0);

    // Purge with every entry locked changes nothing.
    EXPECT_TRUE(cache.Purge());
    EXPECT_EQ(cache.GetCount(), 2);
}

TEST_F(CacheTest, LockCounts) {
    const int a = cache.Insert(Make(10, 0));
    EXPECT_FALSE(cache.LockId(7));
    EXPECT_FALSE(cache.UnlockId(7));
    EXPECT_FALSE(cache.IsIdLocked(7));
    EXPECT_TRUE(cache.UnlockId(a)); // not locked: stays unlocked
    EXPECT_FALSE(cache.IsIdLocked(a));
    EXPECT_TRUE(cache.LockId(a));
    EXPECT_TRUE(cache.LockId(a));
    EXPECT_TRUE(cache.UnlockId(a));
    EXPECT_TRUE(cache.IsIdLocked(a));
    EXPECT_TRUE(cache.UnlockId(a));
    EXPECT_FALSE(cache.IsIdLocked(a));

    std::vector<int> unused;
    Blob outside(10, 99, unused);
    EXPECT_FALSE(cache.LockObject(nullptr));
    EXPECT_FALSE(cache.LockObject(&outside));
    EXPECT_FALSE(cache.UnlockObject(&outside));
    EXPECT_FALSE(cache.IsObjectLocked(&outside));
    EXPECT_FALSE(cache.IsCached(&outside));
    EXPECT_FALSE(cache.IsCached(nullptr));
    EXPECT_TRUE(cache.IsCached(cache.Get(a)));
}

TEST_F(CacheTest, RemoveDeletesAnUnlockedEntry) {
    const int a = cache.Insert(Make(30, 0));
    EXPECT_FALSE(cache.Remove(5));
    EXPECT_TRUE(cache.Remove(a));
    EXPECT_EQ(deleted, std::vector<int>{0});
    EXPECT_EQ(cache.GetUsed(), 0.0);
    EXPECT_FALSE(cache.Remove(a));
}

TEST_F(CacheTest, MakeRoomEvictsAsIfTheAmountWereCachedAndKeepsNothing) {
    EXPECT_TRUE(cache.MakeRoom(-1)); // nothing ever inserted: reserves 0
    EXPECT_FALSE(cache.MakeRoom(150));
    EXPECT_EQ(cache.GetUsed(), 0.0);

    cache.Insert(Make(40, 0));
    cache.Insert(Make(40, 1));
    EXPECT_EQ(cache.GetLargestFootprint(), 40.0);
    // 80 + 60: the walk evicts 1 (100, not below the budget), then 0 (60).
    EXPECT_TRUE(cache.MakeRoom(60));
    EXPECT_EQ(deleted, (std::vector<int>{1, 0}));
    EXPECT_EQ(cache.GetUsed(), 0.0);

    const int locked = cache.Insert(Make(70, 2));
    cache.LockId(locked);
    EXPECT_FALSE(cache.MakeRoom(-1)); // the largest footprint, 70, does not fit beside 70 locked
    EXPECT_EQ(cache.GetUsed(), 70.0);
}

TEST_F(CacheTest, HeldBytesShareTheBudgetUntilSubtracted) {
    cache.Insert(Make(40, 0));
    cache.Insert(Make(40, 1));
    // 80 + 30 held is over the budget: the walk evicts 1 and stops at 70.
    cache.AddHeldBytes(30);
    EXPECT_EQ(deleted, (std::vector<int>{1}));
    EXPECT_EQ(cache.GetUsed(), 70.0);

    // Replacing a held copy by one of the same size leaves the count where it was.
    for (int i = 0; i < 5; ++i) {
        cache.SubtractHeldBytes(30);
        cache.AddHeldBytes(30);
    }
    EXPECT_EQ(cache.GetUsed(), 70.0);
    EXPECT_EQ(deleted, (std::vector<int>{1}));

    cache.SubtractHeldBytes(30);
    EXPECT_EQ(cache.GetUsed(), 40.0);
    cache.Insert(Make(50, 2)); // fits beside 0 once the held bytes are gone
    EXPECT_EQ(deleted, (std::vector<int>{1}));
}

TEST_F(CacheTest, BudgetFollowsThePercent) {
    cache.Insert(Make(30, 0));
    cache.Insert(Make(30, 1));
    cache.Insert(Make(30, 2));
    EXPECT_TRUE(cache.SetBudgetPercent(200)); // raising evicts nothing
    EXPECT_EQ(cache.GetBudget(), 200u);
    EXPECT_TRUE(deleted.empty());
    EXPECT_TRUE(cache.SetBudgetPercent(50)); // lowering evicts at once, newest first
    EXPECT_EQ(cache.GetBudgetPercent(), 50);
    EXPECT_EQ(deleted, (std::vector<int>{2, 1}));
    EXPECT_EQ(cache.GetUsed(), 30.0);
}

TEST_F(CacheTest, MemoryBaseIsCappedAtTwoGigabytes) {
    struct Case {
        std::uint64_t memory;
        int percent;
        std::uint32_t budget;
    };
    const Case cases[] = {
        {8ull << 30, 40, 858993459u},   // more than 2 GB: the base is 2^31
        {1ull << 31, 40, 858993459u},   // exactly 2 GB
        {1ull << 30, 40, 429496729u},   // less: the memory itself
        {1ull << 31, 300, 4294967295u}, // past 32 bits: held at the maximum
        {1ull << 31, -5, 0u},           // below 0: held at 0
    };
    for (const Case& c : cases) {
        g_memory = c.memory;
        cache.SetBudgetPercent(c.percent);
        EXPECT_EQ(cache.GetBudget(), c.budget) << c.memory << " " << c.percent;
    }
}

TEST_F(CacheTest, GetAndLockAndInsertAndLockReturnLockedEntries) {
    Blob* a = Make(40, 0);
    const int id = cache.InsertAndLock(a);
    EXPECT_TRUE(cache.IsIdLocked(id));
    EXPECT_EQ(cache.InsertAndLock(nullptr), -1);
    EXPECT_EQ(cache.GetAndLock(id), a);
    EXPECT_EQ(cache.GetAndLock(42), nullptr);
    cache.UnlockId(id);
    EXPECT_TRUE(cache.IsIdLocked(id));
    cache.UnlockId(id);
    EXPECT_FALSE(cache.IsIdLocked(id));
    EXPECT_EQ(cache.InsertAndLock(a), id); // already cached: locked again, same id
    EXPECT_TRUE(cache.IsObjectLocked(a));
}

TEST_F(CacheTest, DestructionDeletesLockedAndUnlockedObjects) {
    std::vector<int> gone;
    {
        CztCacheManager local(100, &FakeMemory);
        local.LockId(local.Insert(new Blob(10, 0, gone)));
        local.Insert(new Blob(10, 1, gone));
    }
    EXPECT_EQ(gone.size(), 2u);
}

TEST(CztCacheManagerInstance, StartsAtFortyPercent) {
    EXPECT_EQ(CztCacheManager::Instance().GetBudgetPercent(), 40);
    EXPECT_EQ(&CztCacheManager::Instance(), &CztCacheManager::Instance());
}

} // namespace
