#pragma once

#include <cstdint>

// A millisecond stopwatch that accumulates several running intervals. It reads a monotonic clock,
// so intervals never run backwards or wrap.
class CztTickTimer {
public:
    using Clock = std::uint64_t (*)(); // milliseconds of a monotonic clock

    // Owners call Reset, then InitFrequency, before first use.
    bool InitFrequency();
    void Start();
    void Stop();
    void Reset();
    float GetElapsed() const;
    bool IsRunning() const { return m_bRunning; }

    // Replaces the clock of every stopwatch (for tests); returns the previous one. Null restores
    // the steady clock.
    static Clock SetClock(Clock clock);

private:
    std::int64_t m_nFrequency = 0;
    std::uint64_t m_nStart = 0;
    bool m_bRunning = false;
    float m_fTotal = 0.0f;
};

// Splits a non-negative count of seconds into days, hours, minutes and seconds. A negative count
// gives zeros.
void ZtSplitSeconds(int& days, int& hours, int& minutes, int& seconds, long long totalSeconds);
