/*
 * Keeps one repeating QTimer per id in a map and routes its timeouts back to the owner's OnTimer
 * with that id. An entry is made on first use and stays until the owner is destroyed, so a stopped
 * timer can be started again and its clock still read. That clock is separate from the QTimer and
 * restarts whenever StartTimer really starts the timer.
 */
#include "foundation/ztTimersOwner.h"

CztQTimer::CztQTimer(CztTimersOwner* owner, int id) : QTimer(nullptr), m_pOwner(owner), m_nId(id) {
    setSingleShot(false);
    connect(this, &QTimer::timeout, this, &CztQTimer::onTimeOut);
}

void CztQTimer::onTimeOut() { m_pOwner->OnTimer(m_nId); }

CztTimersOwner::CztTimersOwner() = default;

CztTimersOwner::~CztTimersOwner() {
    for (auto& [id, entry] : m_timers) {
        entry.timer->stop();
    }
    m_timers.clear();
}

CztTimersOwner::Entry& CztTimersOwner::Create(int id) {
    Entry& entry = m_timers[id];
    entry.timer = std::make_unique<CztQTimer>(this, id);
    entry.started.start();
    return entry;
}

void CztTimersOwner::StartTimer(int id, int periodMs, bool restart) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) {
        Entry& entry = Create(id);
        entry.timer->start(periodMs);
    } else if (!it->second.timer->isActive() || restart) {
        it->second.started.start();
        it->second.timer->start(periodMs);
    }
    // Called even when a running timer was left as it was.
    OnTimerStarted(id);
}

void CztTimersOwner::StopTimer(int id) {
    const auto it = m_timers.find(id);
    if (it != m_timers.end() && it->second.timer->isActive()) {
        it->second.timer->stop();
    }
}

bool CztTimersOwner::HasTimer(int id) const {
    const auto it = m_timers.find(id);
    return it != m_timers.end() && it->second.timer->isActive();
}

void CztTimersOwner::ResetTimer(int id) {
    const auto it = m_timers.find(id);
    if (it == m_timers.end()) {
        // Makes an idle entry: its clock counts from here, though no tick comes until StartTimer.
        Create(id);
    } else if (it->second.timer->isActive()) {
        it->second.timer->stop();
    }
}

double CztTimersOwner::GetElapsed(int id) const {
    const auto it = m_timers.find(id);
    if (it == m_timers.end()) {
        return 0.0;
    }
    // Nanoseconds to milliseconds with the fraction kept: 1500000 gives 1.5.
    return static_cast<double>(it->second.started.nsecsElapsed()) / 1e6;
}
