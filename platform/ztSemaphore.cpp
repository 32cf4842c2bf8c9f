#include "platform/ztSemaphore.h"

CztSemaphore::CztSemaphore(int initial, int maximum)
    : m_nCount(initial < 0 ? 0 : initial), m_nMaximum(maximum < 1 ? 1 : maximum) {
    if (m_nCount > m_nMaximum) {
        m_nCount = m_nMaximum;
    }
}

void CztSemaphore::Acquire() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_nCount > 0; });
    --m_nCount;
}

bool CztSemaphore::Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nCount >= m_nMaximum) {
        return false;
    }
    ++m_nCount;
    // Notified under the lock, so the semaphore may be destroyed as soon as a waiter returns.
    m_changed.notify_one();
    return true;
}
