/*
 * Stresses one cache from several threads and checks that locked objects survive while others are
 * evicted around them. Workers insert, fetch, make room and remove at random, and objects they
 * obtain locked pass through a helper that marks them as held and then unlocks them. The objects
 * do their own bookkeeping in global atomics, which the test compares with the cache's figures
 * once the workers have joined.
 */
#include "foundation/ztCacheManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

std::atomic<long long> g_liveBytes{0};
std::atomic<int> g_deletedWhileHeld{0};

// An object that knows whether a worker holds it; deleting it while held is the fault to catch.
class Held : public CztCachedObject {
public:
    explicit Held(std::int32_t footprint) : m_footprint(footprint) { g_liveBytes += footprint; }
    ~Held() override {
        // A nonzero count here means the cache deleted an object between a worker's lock and its
        // unlock. It is recorded in a global because the object is about to vanish.
        if (holders.load() != 0) {
            ++g_deletedWhileHeld;
        }
        g_liveBytes -= m_footprint;
        canary = 0;
    }
    std::int32_t GetFootprint() const override { return m_footprint; }

    std::atomic<int> holders{0};
    std::atomic<std::uint32_t> canary{0xC0FFEE};

private:
    std::int32_t m_footprint;
};

std::uint64_t TenThousandBytes() { return 10000; }

// Uses an object the cache handed out locked, then gives the lock back.
void Use(CztCacheManager& cache, int id, CztCachedObject* object) {
    auto* held = static_cast<Held*>(object);
    // The count goes up after the lock was taken and comes down before it is released, so a
    // nonzero count implies a locked entry. Unlocking first would let another thread delete the
    // object while it still counts as held.
    ++held->holders;
    EXPECT_EQ(held->canary.load(), 0xC0FFEEu);
    EXPECT_TRUE(cache.IsIdLocked(id));
    std::this_thread::yield();
    --held->holders;
    cache.UnlockId(id);
}

TEST(CztCacheManagerThreads, WorkersInsertGetAndLockWithoutLosingHeldEntries) {
    g_deletedWhileHeld = 0;
    constexpr int kWorkers = 4;
    constexpr int kRounds = 1500;
    {
        // Locked entries alone stay within the budget: the pinned 100 plus at most one object of
        // up to 80 bytes for each of 4 workers makes 420.
        CztCacheManager cache(5, &TenThousandBytes); // 500 bytes: constant eviction
        // One entry stays locked by the test from start to end.
        auto* pinned = new Held(100);
        const int pinnedId = cache.InsertAndLock(pinned);
        std::atomic<int> highestId{pinnedId};

        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w) {
            workers.emplace_back([&cache, &highestId, w] {
                // A fixed seed per worker repeats the same random numbers on each run; the thread
                // interleaving still varies.
                std::mt19937 random(static_cast<unsigned>(w));
                std::uniform_int_distribution<int> footprint(10, 80);
                for (int i = 0; i < kRounds; ++i) {
                    switch (random() % 4) {
                    case 0: {
                        auto* object = new Held(footprint(random));
                        const int id = cache.InsertAndLock(object);
                        highestId = std::max(highestId.load(), id);
                        Use(cache, id, object);
                        break;
                    }
                    case 1: {
                        // The range runs from 0 to the highest id noted, so it includes entries
                        // already evicted or removed. For those the cache returns null and the
                        // round does nothing.
                        const int id = static_cast<int>(random() % (highestId.load() + 1));
                        if (CztCachedObject* object = cache.GetAndLock(id)) {
                            Use(cache, id, object);
                        }
                        break;
                    }
                    case 2:
                        cache.MakeRoom(-1);
                        break;
                    default: {
                        const int id = static_cast<int>(random() % (highestId.load() + 1));
                        // Another worker may lock the entry between this check and the removal.
                        // Remove leaves a locked entry in place, so the check need not be atomic
                        // with it.
                        if (!cache.IsIdLocked(id)) {
                            cache.Remove(id);
                        }
                        break;
                    }
                    }
                }
            });
        }
        for (std::thread& t : workers) {
            t.join();
        }
        EXPECT_EQ(cache.Get(pinnedId), pinned);
        EXPECT_EQ(pinned->canary.load(), 0xC0FFEEu);
        EXPECT_TRUE(cache.IsIdLocked(pinnedId));
        // Used stays the sum of the footprints of what is cached.
        EXPECT_EQ(static_cast<long long>(cache.GetUsed()), g_liveBytes.load());
        // With the last lock gone nothing is exempt from eviction, so trimming must bring the use
        // below the 500-byte budget.
        cache.UnlockId(pinnedId);
        cache.Trim();
        EXPECT_LT(cache.GetUsed(), 500.0);
    }
    // Checked after the inner scope because the cache's destructor deletes the remaining objects,
    // which brings the live bytes back to 0.
    EXPECT_EQ(g_deletedWhileHeld.load(), 0);
    EXPECT_EQ(g_liveBytes.load(), 0);
}

} // namespace
