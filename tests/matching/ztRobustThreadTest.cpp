#include "platform/ztParallelFor.h"
#include "robustTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
extern "C" void openblas_set_num_threads(int);
#endif

namespace {

using namespace robusttest;

bool SamePlane(const PlaneOutcome& a, const PlaneOutcome& b) {
    return a.result == b.result && a.inliers == b.inliers && a.model.a == b.model.a &&
           a.model.b == b.model.b && a.model.c == b.model.c && a.model.d == b.model.d;
}

bool SameHomography(const HomographyOutcome& a, const HomographyOutcome& b) {
    if (a.result != b.result || a.inliers != b.inliers) {
        return false;
    }
    for (int e = 0; e < 9; ++e) {
        if (a.model.m[e] != b.model.m[e]) {
            return false;
        }
    }
    return true;
}

// Each estimation reseeds its own thread's generator: four workers fitting planes and the main
// thread fitting homographies at the same time get exactly what each gets alone.
TEST(RobustThreads, ConcurrentEstimationsMatchTheirSingleThreadResults) {
#if defined(__SANITIZE_THREAD__)
    // OpenBLAS is not instrumented, so ThreadSanitizer cannot see the barriers of its thread pool:
    // the solves stay on their calling threads in that build.
    openblas_set_num_threads(1);
#endif
    const std::vector<V3> points = MakePlanePoints();
    const std::vector<Pair33> pairs = MakeHomographyPairs(120);
    const PlaneOutcome planeAlone = FitPlane(points);
    const HomographyOutcome homographyAlone = FitHomography(pairs);
    ASSERT_EQ(planeAlone.result, 1);
    ASSERT_EQ(homographyAlone.result, 1);

    std::atomic<int> planeMismatches{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            for (int run = 0; run < 25; ++run) {
                if (!SamePlane(FitPlane(points), planeAlone)) {
                    ++planeMismatches;
                }
            }
        });
    }
    int homographyMismatches = 0;
    for (int run = 0; run < 10; ++run) {
        if (!SameHomography(FitHomography(pairs), homographyAlone)) {
            ++homographyMismatches;
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(planeMismatches.load(), 0);
    EXPECT_EQ(homographyMismatches, 0);
}

// A pass long enough to be shared among threads scores exactly as the calling thread alone does.
TEST(RobustThreads, LongResidualPassesMatchTheSingleThreadResult) {
    const std::vector<Pair33> pairs = MakeHomographyPairs(6000);
    const int threads = ZtParallelWorkers();
    ZtSetParallelWorkers(1);
    const HomographyOutcome alone = FitHomography(pairs);
    ZtSetParallelWorkers(threads < 4 ? 4 : threads);
    const HomographyOutcome shared = FitHomography(pairs);
    ZtSetParallelWorkers(threads);
    ASSERT_EQ(alone.result, 1);
    EXPECT_TRUE(SameHomography(shared, alone));
}

} // namespace
