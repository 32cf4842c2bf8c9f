/*
 * Counts finished work units against two totals, the current step and the whole run, and turns
 * them into percentages, a remaining time and a cancel state that are read by data id. SetProgress
 * sets the totals and clears the counters, StartStep and EndStep bracket a step, and Advance feeds
 * both levels through AddPercent. The clock runs apart from the counters: a new run also needs
 * RestartTimer, since SetProgress leaves the timer and the last estimate alone.
 */
#include "database/kernels/ztProgressKernel.h"

#include "database/kernels/ztKernelNotifiers.h"

namespace {

constexpr int kRefreshAll = 31;
constexpr int kStepTotalId = 3000003;
constexpr int kStepDoneId = 3000004;
constexpr int kStepPercentId = 3000005;
constexpr int kTotalId = 3000006;
constexpr int kDoneId = 3000007;
constexpr int kPercentId = 3000008;
constexpr int kElapsedId = 3000009;
constexpr int kRemainingId = 3000010;
constexpr int kStepStartId = 3000011;
// Far above any real estimate, so the first one computed after RestartTimer is accepted.
constexpr double kNoEstimate = 1e50;

} // namespace

CztProgressKernel::CztProgressKernel() {
    m_timer.Reset();
    m_timer.InitFrequency();
}

void CztProgressKernel::RegisterCommands() {
    RegisterIds(3000000, 3000001, 3000002, 3000012, 3000013, 3000014);
}

void CztProgressKernel::GetValue(CztDataControl& request) {
    switch (request.GetId()) {
    case kStepTotalId:
        request.SetInt(m_nStepTotal);
        break;
    case kStepDoneId:
        request.SetInt(m_nStepDone);
        break;
    case kStepPercentId:
        request.SetInt(m_nStepPercent);
        break;
    case kTotalId:
        request.SetInt(m_nTotal);
        break;
    case kDoneId:
        request.SetInt(m_nDone);
        break;
    case kPercentId:
        request.SetInt(m_nPercent);
        break;
    case kElapsedId:
        request.SetDouble(m_timer.GetElapsed());
        break;
    case kRemainingId:
        request.SetDouble(GetRemainingTime());
        break;
    case kStepStartId:
        request.SetDouble(m_dStepStart);
        break;
    default:
        break;
    }
}

void CztProgressKernel::SetProgress(std::int32_t stepTotal, std::int32_t total, bool endStep) {
    m_bGoOn = true;
    m_nStepDone = m_nStepPercent = m_nDone = m_nPercent = m_nStepEnd = 0;
    m_nStepRemainder = m_nRemainder = 0;
    m_nStepTotal = stepTotal;
    // Units per percent, rounded down: 1000 gives 10, but a total under 100 gives 0, which makes
    // AddPercent divide the counts directly.
    m_nStepUnit = stepTotal / 100;
    m_nTotal = total;
    m_nUnit = total / 100;
    m_bEndStep = endStep;
    RefreshWidgets(kStepTotalId, kRefreshAll);
    RefreshWidgets(kTotalId, kRefreshAll);
    RefreshWidgets(kStepPercentId, kRefreshAll);
    RefreshWidgets(kPercentId, kRefreshAll);
}

void CztProgressKernel::SetCurrent(std::int32_t stepTotal, std::int32_t) {
    m_nStepTotal = stepTotal;
    m_nStepUnit = stepTotal / 100;
    RefreshWidgets(kStepTotalId, kRefreshAll);
    RefreshWidgets(kStepPercentId, kRefreshAll);
}

void CztProgressKernel::ResetStep() {
    // With the step total at 0, Advance returns at once, for the overall count too, until
    // SetCurrent or SetProgress gives a new total.
    m_nStepDone = m_nStepTotal = m_nStepPercent = m_nStepUnit = m_nStepRemainder = 0;
}

bool CztProgressKernel::ShouldContinue() {
    // After a cancel no further notification goes out; SetProgress or ResetCancel lifts it.
    if (m_bGoOn) {
        CztProgressNotifier notifier;
        CztNotify(notifier);
        m_bGoOn = notifier.m_nGoOn != 0;
    }
    return m_bGoOn;
}

void CztProgressKernel::AddPercent(std::int32_t units, std::int32_t done, std::int32_t total,
                                   std::int32_t unit, std::int32_t& remainder, std::int32_t& percent,
                                   int id) {
    if (unit != 0) {
        // With unit 10 and 25 units, the percentage rises by 2 and 5 units wait in the remainder.
        // Below a full unit no widget is refreshed.
        remainder += units;
        if (remainder < unit) {
            return;
        }
        percent += remainder / unit;
        remainder %= unit;
    } else {
        if (total == 0) {
            return;
        }
        const auto next = static_cast<std::int32_t>(static_cast<std::int64_t>(done) * 100 / total);
        if (next == percent) {
            return;
        }
        percent = next;
    }
    // Only the end of a step may show 100.
    if (percent >= 100) {
        percent = 99;
    }
    RefreshWidgets(id, kRefreshAll);
}

void CztProgressKernel::Advance(std::int32_t units) {
    if (m_nStepDone >= m_nStepTotal) {
        return;
    }
    m_nStepDone += units;
    // Taken before the addition, so the call that reaches the total still updates the overall
    // percentage.
    const bool overallMoved = m_nDone < m_nTotal;
    if (overallMoved) {
        m_nDone += units;
    }
    AddPercent(units, m_nStepDone, m_nStepTotal, m_nStepUnit, m_nStepRemainder, m_nStepPercent,
               kStepPercentId);
    if (overallMoved) {
        AddPercent(units, m_nDone, m_nTotal, m_nUnit, m_nRemainder, m_nPercent, kPercentId);
    }
}

void CztProgressKernel::StartStep(std::int32_t step) {
    m_nStepDone = m_nStepPercent = m_nStepRemainder = 0;
    m_dStepStart = m_timer.GetElapsed();
    // Steps count from 1 here: step 3 of 200 units each ends at 600. The step total must be set
    // before this.
    m_nStepEnd = step * m_nStepTotal;
    RefreshWidgets(kStepTotalId, kRefreshAll);
    RefreshWidgets(kStepPercentId, kRefreshAll);
}

void CztProgressKernel::EndStep() {
    if (!m_bEndStep) {
        return;
    }
    // The count only moves up: a step that skipped units is filled to its end, one that ran past
    // it stays.
    if (m_nDone < m_nStepEnd) {
        m_nDone = m_nStepEnd;
    }
    if (m_nTotal == 0) {
        return;
    }
    // The exact ratio, without the cap at 99. It is computed in 64 bits because done * 100 leaves
    // the 32-bit range above about 21 million.
    const auto next = static_cast<std::int32_t>(static_cast<std::int64_t>(m_nDone) * 100 / m_nTotal);
    if (next != m_nPercent) {
        m_nPercent = next;
        if (m_nUnit != 0) {
            // Lets AddPercent go on from the new count: 605 done with unit 10 leaves 5.
            m_nRemainder = m_nDone % m_nUnit;
        }
        RefreshWidgets(kPercentId, kRefreshAll);
    }
}

bool CztProgressKernel::SetEstimateAfterFirstStep(bool on) {
    const bool previous = m_bEstimateAfterFirstStep;
    m_bEstimateAfterFirstStep = on;
    return previous;
}

void CztProgressKernel::RestartTimer() {
    m_timer.Reset();
    m_timer.Start();
    m_dPreviousEstimate = kNoEstimate;
}

double CztProgressKernel::GetRemainingTime() {
    if (m_nDone < 2 || (m_bEstimateAfterFirstStep && m_nDone < m_nStepTotal)) {
        return -1.0;
    }
    // Assumes that the pace so far holds: 10000 ms for 250 of 1000 units leaves 10000 * (4 - 1) =
    // 30000 ms.
    double estimate = m_timer.GetElapsed() * (static_cast<double>(m_nTotal) / m_nDone - 1.0);
    // During the first two steps a fifth is added, so 30000 becomes about 36000.
    if (m_nDone < 2 * m_nStepTotal) {
        estimate *= static_cast<double>(1.2f);
    }
    // Keeps the returned value steady: after 30000, an estimate of 40000 still returns 30000,
    // while 46000 replaces it. Reading the value can therefore change the stored one.
    if (estimate < m_dPreviousEstimate ||
        (estimate > 1.5 * m_dPreviousEstimate && m_dPreviousEstimate > 10000.0)) {
        m_dPreviousEstimate = estimate;
        return estimate;
    }
    return m_dPreviousEstimate;
}
