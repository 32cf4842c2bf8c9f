/*
 * Drives CztProgressKernel on a clock moved by hand and compares its percents, counts and
 * remaining time with worked values. The fixture attaches it beside a main kernel, so a value can
 * be read by getter or by id through the main server. SetProgress starts the counts afresh,
 * Advance adds units, and RestartTimer sets the start for the estimates. Further tests cover the
 * cancel question put to subscribers and the texts for rejected data.
 */
#include "database/kernels/ztProgressKernel.h"
#include "foundation/ztMessageServer.h"
#include "foundation/ztTickTimer.h"
#include "kernelTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Milliseconds, shared by the kernel's clock and the tests; the fixture sets it back to 1000 for
// each test.
std::uint64_t g_now = 0;
std::uint64_t FakeNow() { return g_now; }

// A progress kernel attached beside a main kernel, on a clock the test moves.
class ProgressTest : public ::testing::Test {
protected:
    ProgressTest() : m_previousClock(CztTickTimer::SetClock(&FakeNow)) {
        g_now = 1000;
        progress.Attach(&main.kernel, &main.server, &main.preferences);
    }
    // Runs before the members are destroyed, so both kernels go down on the previous clock, the
    // one they were also constructed on because m_previousClock is declared last.
    ~ProgressTest() override { CztTickTimer::SetClock(m_previousClock); }

    double Read(int id) {
        CztDataControl request;
        request.Init(id, -1, 0, -1);
        main.server.GetValue(request, 0);
        return request.HasDouble() ? request.GetDouble() : request.GetInt();
    }

    AttachedKernel main;
    CztProgressKernel progress;

private:
    CztTickTimer::Clock m_previousClock;
};

} // namespace

TEST_F(ProgressTest, PercentsCountWholeHundredthsAndStopAt99) {
    struct Case {
        int stepTotal, total, advances, units;
        int stepPercent, percent;
    };
    // A hundredth is a whole number of units: for 150 it is 150 / 100 = 1, so 99 units show 99 and
    // not 66, while 99 / (300 / 100) gives 33. Totals below 100 work too: 9 of 10 shows 90. A full
    // 50 of 50 stays at 99.
    const Case cases[] = {
        {200, 1000, 1, 1, 0, 0}, {200, 1000, 2, 1, 1, 0}, {50, 50, 1, 50, 99, 99}, {150, 300, 99, 1, 99, 33},
        {10, 10, 3, 3, 90, 90},  {0, 100, 5, 1, 0, 0},    {100, 0, 5, 1, 5, 0},
    };
    for (const Case& c : cases) {
        progress.SetProgress(c.stepTotal, c.total, false);
        for (int i = 0; i < c.advances; ++i) {
            progress.Advance(c.units);
        }
        EXPECT_EQ(progress.GetStepPercent(), c.stepPercent) << c.stepTotal << "/" << c.total;
        EXPECT_EQ(progress.GetPercent(), c.percent) << c.stepTotal << "/" << c.total;
        EXPECT_EQ(Read(3000005), c.stepPercent);
        EXPECT_EQ(Read(3000008), c.percent);
    }
    // Units past the step total are ignored, and the overall count stops at its total.
    progress.SetProgress(10, 12, false);
    progress.Advance(10);
    // The step is already full, so these five change neither count, although the overall total of
    // 12 has room.
    progress.Advance(5);
    EXPECT_EQ(progress.GetStepDone(), 10);
    EXPECT_EQ(progress.GetDone(), 10);
}

TEST_F(ProgressTest, EndingAStepMovesToItsEndAndMayShow100) {
    progress.SetProgress(10, 30, true);
    progress.StartStep(3);
    // With 10 units a step, the third ends at 3 * 10 = 30, even though no unit was advanced.
    progress.EndStep();
    EXPECT_EQ(progress.GetDone(), 30);
    EXPECT_EQ(progress.GetPercent(), 100);

    progress.SetProgress(10, 30, false); // without the flag the step end changes nothing
    progress.StartStep(3);
    progress.EndStep();
    EXPECT_EQ(progress.GetDone(), 0);

    progress.SetProgress(10, 0, true); // no total divides nothing
    progress.StartStep(1);
    progress.EndStep();
    EXPECT_EQ(progress.GetPercent(), 0);
}

TEST_F(ProgressTest, RemainingTimeFallsFreelyAndRisesOnlyByJumps) {
    // Widened from float because 1.2f differs from 1.2 by more than EXPECT_DOUBLE_EQ tolerates.
    const double slack = static_cast<double>(1.2f); // below two steps done
    progress.SetProgress(100, 100, false);
    progress.RestartTimer();
    progress.Advance(1);
    EXPECT_EQ(Read(3000010), -1.0); // one unit done
    g_now += 1000;
    progress.Advance(1); // 2 of 100 after 1000 ms: the first estimate is always taken
    // Elapsed time * (total / done - 1) * slack: 1000 * (100 / 2 - 1) * 1.2 is about 58800 ms.
    EXPECT_DOUBLE_EQ(Read(3000010), 1000.0 * 49.0 * slack);
    EXPECT_DOUBLE_EQ(Read(3000009), 1000.0);
    g_now += 100; // a little slower: kept
    // The new estimate, 1100 * 49 * 1.2 = 64680, is less than half again above 58800, so the old
    // one stands.
    EXPECT_DOUBLE_EQ(progress.GetRemainingTime(), 1000.0 * 49.0 * slack);
    g_now += 99000; // more than half again, above ten seconds: taken
    EXPECT_DOUBLE_EQ(progress.GetRemainingTime(), 100100.0 * 49.0 * slack);
    progress.Advance(96); // falls freely
    // Now 98 of 100 units are done, which leaves about 2451 ms.
    EXPECT_DOUBLE_EQ(progress.GetRemainingTime(), 100100.0 * (100.0 / 98.0 - 1.0) * slack);

    // Under ten seconds an estimate never rises.
    progress.SetProgress(100, 4, false);
    progress.RestartTimer();
    g_now += 1000;
    progress.Advance(2);
    EXPECT_DOUBLE_EQ(progress.GetRemainingTime(), 1000.0 * slack);
    g_now += 4000;
    // 5000 * (4 / 2 - 1) * 1.2 = 6000 is five times the old 1200, but still under ten seconds.
    EXPECT_DOUBLE_EQ(progress.GetRemainingTime(), 1000.0 * slack);

    // After the first step only.
    progress.SetProgress(10, 100, false);
    EXPECT_FALSE(progress.SetEstimateAfterFirstStep(true));
    // Five of ten units leave the first step open, so there is no estimate yet.
    progress.Advance(5);
    EXPECT_EQ(progress.GetRemainingTime(), -1.0);
}

TEST_F(ProgressTest, ACancelledComputationIsNotAskedAgain) {
    struct Canceller : CztSubscriber {
        Canceller() { Subscribe(kProgressNotification, 0); }
        void OnNotify(CztNotifier& n) override {
            ++asked;
            // The cast relies on this subscriber being registered for kProgressNotification alone.
            static_cast<CztProgressNotifier&>(n).m_nGoOn = 0;
        }
        int asked = 0;
    } canceller;
    EXPECT_FALSE(progress.ShouldContinue());
    // The refusal is remembered: this call answers without notifying, until ResetCancel makes the
    // kernel ask again.
    EXPECT_FALSE(progress.ShouldContinue());
    EXPECT_EQ(canceller.asked, 1);
    progress.ResetCancel();
    EXPECT_FALSE(progress.ShouldContinue());
    EXPECT_EQ(canceller.asked, 2);
}

TEST(CztDataRejectedNotifier, TextsFormatNamesAndBounds) {
    CztMessageServer& messages = CztMessageServer::Instance();
    // FormatIntBetween takes its pattern from 1000004 and FormatBetween from 1000005. Both are set
    // on the shared instance, so they outlast this test.
    messages.SetMessage(1000004, u"%s must be an integer between %d and %d.");
    messages.SetMessage(1000005, u"%s must be between %g and %g.");
    CztDataControl request;
    request.Init(42, 7, 2, -1);
    CztDataRejectedNotifier notifier(request);
    EXPECT_EQ(notifier.m_nId, 42);
    EXPECT_EQ(notifier.m_nSubIndex, 7);
    EXPECT_EQ(notifier.m_nIndex, 2);
    notifier.FormatBetween(u"Focal", 1, 1000);
    EXPECT_EQ(notifier.m_sText, CztString(u"Focal must be between 1 and 1000."));
    notifier.FormatIntBetween(u"Count", -3, 5);
    EXPECT_EQ(notifier.m_sText, CztString(u"Count must be an integer between -3 and 5."));
}
