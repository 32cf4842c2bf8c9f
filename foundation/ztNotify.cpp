#include "foundation/ztNotify.h"

#include <algorithm>
#include <unordered_set>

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
    std::unordered_set<CztSubscriber*> seen;
    const Key keys[2] = {{notifier.GetTypeId(), -1}, {notifier.GetTypeId(), notifier.GetSubId()}};
    for (const Key& key : keys) {
        const auto found = m_subscriptions.find(key);
        if (found == m_subscriptions.end()) {
            continue;
        }
        for (CztSubscriber* s : found->second) {
            if (!seen.insert(s).second) {
                // Already queued: it moves to its last occurrence.
                const auto it = std::find(m_pending.begin(), m_pending.end(), Pending(s, &notifier));
                if (it != m_pending.end()) {
                    m_pending.erase(it);
                }
            }
            m_pending.emplace_back(s, &notifier);
        }
    }
    try {
        while (!m_pending.empty()) {
            const Pending next = m_pending.front();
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
