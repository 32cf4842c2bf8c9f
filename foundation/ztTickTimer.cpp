/*
 * Adds up clock time over start and stop spans, read from one replaceable clock shared by all
 * timers, and splits second counts into calendar-style parts.
 */
#include "foundation/ztTickTimer.h"

#include <atomic>
#include <chrono>

namespace {

std::uint64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::atomic<CztTickTimer::Clock>& CurrentClock() {
    // Built on first use, so a timer used during static initialization still finds a clock.
    static std::atomic<CztTickTimer::Clock> clock{&SteadyMilliseconds};
    return clock;
}

std::uint64_t Now() { return CurrentClock().load()(); }

} // namespace

CztTickTimer::Clock CztTickTimer::SetClock(Clock clock) {
    // Null restores the steady clock; the previous one is returned so that a caller can put it
    // back.
    return CurrentClock().exchange(clock ? clock : &SteadyMilliseconds);
}

bool CztTickTimer::InitFrequency() {
    using Period = std::chrono::steady_clock::period;
    m_nFrequency = static_cast<std::int64_t>(Period::den / Period::num);
    return std::chrono::steady_clock::is_steady;
}

void CztTickTimer::Start() {
    m_bRunning = true;
    // Starting again while running drops the span not yet added to the total.
    m_nStart = Now();
}

void CztTickTimer::Stop() {
    if (m_bRunning) {
        m_bRunning = false;
        m_fTotal += static_cast<float>(Now() - m_nStart);
    }
}

void CztTickTimer::Reset() {
    Stop();
    m_bRunning = false;
    m_fTotal = 0.0f;
}

float CztTickTimer::GetElapsed() const {
    return m_bRunning ? m_fTotal + static_cast<float>(Now() - m_nStart) : m_fTotal;
}

void ZtSplitSeconds(int& days, int& hours, int& minutes, int& seconds, long long totalSeconds) {
    if (totalSeconds < 0) {
        totalSeconds = 0;
    }
    // For example, 90061 seconds gives 1 day, 1 hour, 1 minute and 1 second.
    seconds = static_cast<int>(totalSeconds % 60);
    minutes = static_cast<int>((totalSeconds / 60) % 60);
    hours = static_cast<int>((totalSeconds / 3600) % 24);
    days = static_cast<int>(totalSeconds / 86400);
}
