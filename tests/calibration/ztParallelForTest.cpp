#include "calibration/minimiser/ztParallelFor.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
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
        omp_set_num_threads(c.threads);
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
    omp_set_num_threads(omp_get_num_procs());
}

// Many short loops in a row, as a minimisation makes them: none is lost or left waiting.
TEST(ZtParallelFor, ShortLoopsInARowAllComplete) {
    omp_set_num_threads(8);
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
    omp_set_num_threads(omp_get_num_procs());
}
