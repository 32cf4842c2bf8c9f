/*
 * Checks the two limits of the counting semaphore: a release at the maximum is refused, and an
 * acquire at zero needs a release from another thread.
 */
#include "platform/ztSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(CztSemaphore, ReleaseBeyondTheMaximumIsRefused) {
    CztSemaphore semaphore(1, 1);
    EXPECT_FALSE(semaphore.Release());
    semaphore.Acquire();
    EXPECT_TRUE(semaphore.Release());
    EXPECT_FALSE(semaphore.Release());
}

TEST(CztSemaphore, AcquireWaitsForARelease) {
    CztSemaphore semaphore(0, 1);
    std::atomic<bool> passed{false};
    std::thread waiter([&] {
        semaphore.Acquire();
        passed = true;
    });
    // The release may come before or after the waiter reaches Acquire; either order lets it
    // through.
    EXPECT_TRUE(semaphore.Release());
    waiter.join();
    EXPECT_TRUE(passed.load());
}

} // namespace
