/*
 * Compares the processor count, pinning and priority helpers with what the kernel reports. Pinning
 * and lowering run in short-lived threads, so the test runner's own thread keeps its affinity and
 * priority.
 */
#include "platform/ztThreads.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace {

TEST(ZtThreads, CountsTheProcessorsThisProcessMayUse) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    EXPECT_EQ(ZtProcessorCount(), CPU_COUNT(&set));
}

TEST(ZtThreads, PinsAThreadToOneProcessor) {
    std::thread worker([] {
        // Any index is taken modulo the processors available.
        for (int k : {0, ZtProcessorCount() - 1, ZtProcessorCount() + 1}) {
            // The indices are computed before the first pin narrows the mask: with 4 processors
            // they are 0, 3 and 5, and 5 wraps to 1.
            ASSERT_TRUE(ZtPinCurrentThreadToProcessor(k));
            cpu_set_t set;
            CPU_ZERO(&set);
            ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(set), &set), 0);
            EXPECT_EQ(CPU_COUNT(&set), 1);
        }
    });
    worker.join();
}

TEST(ZtThreads, LowersOnlyTheCallingThread) {
    // Linux keeps nice values per thread, so getpriority is given a thread id.
    const auto mainTid = static_cast<id_t>(syscall(SYS_gettid));
    const int before = getpriority(PRIO_PROCESS, mainTid);
    int lowered = 0;
    std::thread worker([&] {
        const auto tid = static_cast<id_t>(syscall(SYS_gettid));
        const int own = getpriority(PRIO_PROCESS, tid);
        ASSERT_TRUE(ZtLowerCurrentThreadPriority());
        lowered = getpriority(PRIO_PROCESS, tid) - own;
    });
    worker.join();
    // 19 is the lowest priority, so a thread starting there cannot drop further.
    EXPECT_TRUE(lowered > 0 || before == 19);
    EXPECT_EQ(getpriority(PRIO_PROCESS, mainTid), before);
}

} // namespace
