/*
 * Checks that an owner's timers, each known by an integer id, start, restart, stop and tick
 * independently. Owner records the callbacks. Ticks arrive through Qt's event loop, so a test that
 * expects them has to process events, while a period of 100000 ms is long enough that no tick
 * falls due during a test.
 */
#include "foundation/ztTimersOwner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

class Owner : public CztTimersOwner {
public:
    void OnTimer(int id) override { ++ticks[id]; }
    void OnTimerStarted(int id) override { started.push_back(id); }

    std::map<int, int> ticks;
    std::vector<int> started;
};

// Runs the event loop until the condition holds or the deadline passes.
template <typename F>
bool SpinUntil(F condition, int deadlineMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < deadlineMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Asked once more, so that a condition met by the last events still counts after the deadline.
    return condition();
}

TEST(CztTimersOwner, StartWithoutRestartKeepsTheRunningTimer) {
    Owner owner;
    owner.StartTimer(7, 100000, false);
    EXPECT_TRUE(owner.HasTimer(7));
    const double before = owner.GetElapsed(7);
    QElapsedTimer pause;
    pause.start();
    // Waits without processing events: time passes but no tick can be delivered.
    while (pause.elapsed() < 5) {
    }
    owner.StartTimer(7, 10, false); // neither restarts nor changes the period
    // The bound of 4 rather than 5 leaves room for rounding between the two clocks.
    EXPECT_GE(owner.GetElapsed(7), before + 4.0);
    EXPECT_EQ(owner.started, (std::vector<int>{7, 7}));

    owner.StartTimer(7, 100000, true); // restarts the interval and the elapsed time
    EXPECT_LT(owner.GetElapsed(7), 4.0);
}

TEST(CztTimersOwner, StoppedAndUnknownTimers) {
    Owner owner;
    EXPECT_EQ(owner.GetElapsed(3), 0.0);
    EXPECT_FALSE(owner.HasTimer(3));
    owner.StopTimer(3); // unknown id: nothing
    // Creates the timer for an id not seen before, without starting it.
    owner.ResetTimer(3);
    EXPECT_FALSE(owner.HasTimer(3)); // exists but not started
    EXPECT_GE(owner.GetElapsed(3), 0.0);
    owner.StartTimer(3, 100000, false);
    owner.StopTimer(3);
    EXPECT_FALSE(owner.HasTimer(3));
    owner.StartTimer(3, 100000, false);
    owner.ResetTimer(3);
    EXPECT_FALSE(owner.HasTimer(3));
}

TEST(CztTimersOwner, TimersTickIndependently) {
    Owner owner;
    owner.StartTimer(1, 1, false);
    owner.StartTimer(3, 100000, false);
    ASSERT_TRUE(SpinUntil([&] { return owner.ticks[1] >= 3; }));
    EXPECT_EQ(owner.ticks[3], 0);
    owner.StopTimer(1);
    const int stopped = owner.ticks[1];
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(owner.ticks[1], stopped);
}

TEST(CztTimersOwner, DestroyingTheOwnerDropsPendingTicks) {
    auto* owner = new Owner;
    // A period of 0 is due at once, so a tick can be waiting when the owner goes.
    owner->StartTimer(1, 0, false);
    delete owner;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20); // ASan reports a use after free otherwise
    SUCCEED();
}

} // namespace
