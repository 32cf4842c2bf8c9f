#include "platform/ztParallelFor.h"

#include "platform/ztThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

// Every index is handed out exactly once, to a worker within the setting, whatever the thread
// setting, count and chunk size; a loop inside a loop runs on its caller's thread.
TEST(ZtParallelFor, EveryIndexOnceOnAWorkerWithinTheSetting) {
    struct Case {
        int threads;
        int count;
        int grain;
    };
    const Case cases[] = {{1, 1000, 16}, {3, 0, 8},       {3, 1, 8},       {3, 7, 1},
                          {8, 4097, 64}, {8, 1000, 1024}, {8, 100000, 256}};
    for (const Case& c : cases) {
        ZtSetParallelWorkers(c.threads);
        std::vector<int> visits(static_cast<std::size_t>(c.count), 0);
        std::atomic<bool> workerInRange{true};
        std::atomic<bool> nestedInline{true};
        ZtParallelFor(c.count, c.grain, true, [&](int begin, int end, int worker) {
            workerInRange = workerInRange && worker >= 0 && worker < c.threads;
            for (int i = begin; i < end; ++i) {
                ++visits[static_cast<std::size_t>(i)];
            }
            ZtParallelFor(4, 1, true, [&](int b, int e, int w) {
                nestedInline = nestedInline && b == 0 && e == 4 && w == 0;
            });
        });
        EXPECT_EQ(visits, std::vector<int>(static_cast<std::size_t>(c.count), 1))
            << c.threads << " " << c.count;
        EXPECT_TRUE(workerInRange) << c.threads;
        EXPECT_TRUE(nestedInline) << c.threads;
    }
    ZtSetParallelWorkers(0);
}

// Many short loops in a row, as a minimisation makes them: none is lost or left waiting.
TEST(ZtParallelFor, ShortLoopsInARowAllComplete) {
    ZtSetParallelWorkers(8);
    long long total = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<long long> sums(8, 0);
        ZtParallelFor(64, 4, true, [&](int begin, int end, int worker) {
            for (int i = begin; i < end; ++i) {
                sums[static_cast<std::size_t>(worker)] += i;
            }
        });
        for (long long s : sums) {
            total += s;
        }
    }
    EXPECT_EQ(total, 2000LL * (63 * 64 / 2));
    ZtSetParallelWorkers(0);
}

// Loops started from several threads at once: one has the pool, the others run on their own
// threads, and each still sees every index exactly once.
TEST(ZtParallelFor, LoopsFromSeveralThreadsAtOnce) {
    ZtSetParallelWorkers(4);
    constexpr int kCallers = 4;
    constexpr int kCount = 5000;
    std::vector<std::vector<int>> visits(kCallers, std::vector<int>(kCount, 0));
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([&visits, t] {
            for (int round = 0; round < 50; ++round) {
                ZtParallelFor(kCount, 7, true, [&](int begin, int end, int) {
                    for (int i = begin; i < end; ++i) {
                        ++visits[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)];
                    }
                });
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    for (int t = 0; t < kCallers; ++t) {
        EXPECT_EQ(visits[static_cast<std::size_t>(t)], std::vector<int>(kCount, 50)) << t;
    }
    ZtSetParallelWorkers(0);
}

// Left unset (and without OMP_NUM_THREADS), the setting is the number of processors the process
// may use.
TEST(ZtParallelFor, WorkersDefaultToTheProcessors) {
    ZtSetParallelWorkers(3);
    EXPECT_EQ(ZtParallelWorkers(), 3);
    if (std::getenv("OMP_NUM_THREADS") != nullptr) {
        GTEST_SKIP() << "OMP_NUM_THREADS is set";
    }
    ZtSetParallelWorkers(0);
    EXPECT_EQ(ZtParallelWorkers(), ZtProcessorCount());
    ZtSetParallelWorkers(-2);
    EXPECT_EQ(ZtParallelWorkers(), ZtProcessorCount());
}
