/*
 * Delivers each notification synchronously to the subscribers of its type, through one queue that
 * nested sends share. Notify collects the subscribers, queues each one once, then drains the queue
 * until it is empty. A Notify made inside OnNotify drains the same queue, so it also completes the
 * outer sender's remaining deliveries before it returns.
 */
#include "foundation/ztNotify.h"

#include <algorithm>

CztSubscriber::~CztSubscriber() { CztDispatcher::Instance().Unsubscribe(this); }

bool CztSubscriber::Subscribe(int typeId, int subId) {
    CztDispatcher::Instance().Subscribe(this, typeId, subId);
    return true;
}

CztDispatcher& CztDispatcher::Instance() {
    // Never destroyed, so subscribers that outlive static destruction can still unsubscribe.
    static CztDispatcher* dispatcher = new CztDispatcher;
    return *dispatcher;
}

void CztDispatcher::Subscribe(CztSubscriber* subscriber, int typeId, int subId) {
    m_subscriptions[{typeId, subId}].push_back(subscriber);
}

void CztDispatcher::Unsubscribe(CztSubscriber* subscriber) {
    bool removed = false;
    for (auto& [key, list] : m_subscriptions) {
        const auto it = std::remove(list.begin(), list.end(), subscriber);
        removed = removed || it != list.end();
        list.erase(it, list.end());
    }
    // A subscriber enters the queue only by way of a subscription, so one found in no list has
    // nothing pending and the scan can be skipped.
    if (removed) {
        std::erase_if(m_pending, [subscriber](const Pending& p) { return p.first == subscriber; });
    }
}

void CztDispatcher::DropPendingOf(const CztNotifier* notifier) {
    std::erase_if(m_pending, [notifier](const Pending& p) { return p.second == notifier; });
}

bool CztDispatcher::Notify(CztNotifier& notifier) {
    if (notifier.GetTypeId() == -1) {
        return false;
    }
    // Each subscriber is delivered to once, at its last occurrence in the two lists taken one
    // after the other.
    const std::uint64_t stamp = ++m_nStamp;
    m_collected.clear();
    const Key keys[2] = {{notifier.GetTypeId(), -1}, {notifier.GetTypeId(), notifier.GetSubId()}};
    for (const Key& key : keys) {
        const auto found = m_subscriptions.find(key);
        if (found == m_subscriptions.end()) {
            continue;
        }
        for (CztSubscriber* s : found->second) {
            s->m_nCollectStamp = stamp;
            s->m_nLastOccurrence = m_collected.size();
            m_collected.push_back(s);
        }
    }
    // If A and B subscribe to (5, -1) and A also to (5, 3), the collected list is A, B, A; A's
    // last occurrence is 2, so B is queued first, then A.
    for (std::size_t i = 0; i < m_collected.size(); ++i) {
        if (m_collected[i]->m_nLastOccurrence == i) {
            m_pending.emplace_back(m_collected[i], &notifier);
        }
    }
    m_collected.clear();
    try {
        while (!m_pending.empty()) {
            const Pending next = m_pending.front();
            // Taken off before the call, because OnNotify may send again or destroy subscribers,
            // and both change the queue.
            m_pending.pop_front();
            next.first->OnNotify(*next.second);
        }
    } catch (...) {
        // The notifier is about to go away with the unwinding sender: none of its deliveries may stay.
        DropPendingOf(&notifier);
        throw;
    }
    return true;
}

bool CztNotify(CztNotifier& notifier) { return CztDispatcher::Instance().Notify(notifier); }
