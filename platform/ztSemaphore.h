#pragma once

#include <condition_variable>
#include <mutex>

// A counting semaphore with a maximum count: a release that would pass the maximum is refused and
// changes nothing, as Windows semaphores behave (std::counting_semaphore makes that undefined).
class CztSemaphore {
public:
    CztSemaphore(int initial, int maximum);
    CztSemaphore(const CztSemaphore&) = delete;
    CztSemaphore& operator=(const CztSemaphore&) = delete;

    // Blocks until the count is above 0, then takes one.
    void Acquire();
    // Adds one; false when the count is already at the maximum.
    bool Release();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_nCount;
    int m_nMaximum;
};
