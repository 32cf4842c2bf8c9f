/*
 * Drives the tick timer with a replaceable clock so that intervals are exact, then checks it once
 * on its default clock, and checks the splitting of seconds into days, hours, minutes and seconds.
 * The fixture's clock returns a global counter that the tests move by hand.
 */
#include "foundation/ztTickTimer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

std::uint64_t g_now = 0;
std::uint64_t FakeClock() { return g_now; }

class TickTimerTest : public testing::Test {
protected:
    void SetUp() override {
        g_now = 1000;
        // The clock is set for the class, not for one timer, so the old one is kept for TearDown;
        // otherwise later tests would read the frozen counter.
        previous = CztTickTimer::SetClock(&FakeClock);
        timer.Reset();
        timer.InitFrequency();
    }
    void TearDown() override { CztTickTimer::SetClock(previous); }

    CztTickTimer timer;
    CztTickTimer::Clock previous = nullptr;
};

TEST_F(TickTimerTest, AccumulatesRunningIntervals) {
    EXPECT_EQ(timer.GetElapsed(), 0.0f);
    timer.Start();
    g_now += 100;
    EXPECT_FLOAT_EQ(timer.GetElapsed(), 100.0f);
    timer.Stop();
    g_now += 1000; // stopped: not counted
    timer.Stop();  // not running: nothing changes
    timer.Start();
    g_now += 50;
    timer.Stop();
    EXPECT_FLOAT_EQ(timer.GetElapsed(), 150.0f);
    timer.Reset();
    EXPECT_EQ(timer.GetElapsed(), 0.0f);
    EXPECT_FALSE(timer.IsRunning());
}

TEST_F(TickTimerTest, LongUptimesDoNotWrap) {
    g_now = (std::uint64_t{1} << 32) - 20; // where a 32-bit millisecond count would wrap
    timer.Start();
    // The count ends at 2^32 + 20; cut to 32 bits it would be 20, far below the start.
    g_now += 40;
    EXPECT_FLOAT_EQ(timer.GetElapsed(), 40.0f);
}

TEST(CztTickTimerRealClock, NeverRunsBackwards) {
    CztTickTimer timer;
    timer.Reset();
    EXPECT_TRUE(timer.InitFrequency());
    timer.Start();
    float last = 0.0f;
    for (int i = 0; i < 1000; ++i) {
        const float now = timer.GetElapsed();
        EXPECT_GE(now, last);
        last = now;
    }
}

TEST(ZtSplitSeconds, SplitsIntoDaysHoursMinutesSeconds) {
    struct Case {
        long long total;
        int d, h, m, s;
    };
    // 90061 is 86400 + 3600 + 60 + 1, one of each unit; a negative total gives four zeros.
    for (const Case& c : {Case{90061, 1, 1, 1, 1}, Case{59, 0, 0, 0, 59}, Case{86400, 1, 0, 0, 0},
                          Case{3599, 0, 0, 59, 59}, Case{-5, 0, 0, 0, 0}}) {
        int d = -1, h = -1, m = -1, s = -1;
        ZtSplitSeconds(d, h, m, s, c.total);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(s, c.s);
    }
}

} // namespace
