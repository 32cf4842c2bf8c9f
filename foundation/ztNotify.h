#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

// Synchronous notifications keyed by (type id, sub-id). Senders fill a notifier and hand it to
// CztNotify; the one dispatcher delivers it at once, on the calling (GUI) thread.

// Marks the classes that send notifications; it carries no state.
class CztPublisher {
public:
    virtual ~CztPublisher() = default;
};

class CztNotifier {
public:
    CztNotifier() = default;
    CztNotifier(int typeId, int subId) : m_nTypeId(typeId), m_nSubId(subId) {}
    virtual ~CztNotifier() = default;

    int GetTypeId() const { return m_nTypeId; }
    int GetSubId() const { return m_nSubId; }

protected:
    int m_nTypeId = -1;
    int m_nSubId = -1;
};

class CztSubscriber : public CztPublisher {
public:
    ~CztSubscriber() override; // unsubscribes everywhere, also from deliveries in progress

    // Receives (type, every sub-id) with the sub-id -1. Duplicates are not checked.
    bool Subscribe(int typeId, int subId);
    bool SubscribeAll(int typeId) { return Subscribe(typeId, -1); }

    // Subscribers may write a reply into the notifier (the file-not-found notifier carries one).
    virtual void OnNotify(CztNotifier& notifier) = 0;

private:
    friend class CztDispatcher;
    // Bookkeeping of the dispatcher's collection phase: where this subscriber last occurs.
    std::uint64_t m_nCollectStamp = 0;
    std::size_t m_nLastOccurrence = 0;
};

class CztDispatcher {
public:
    static CztDispatcher& Instance();

    virtual ~CztDispatcher() = default;

    bool Notify(CztNotifier& notifier);
    void Subscribe(CztSubscriber* subscriber, int typeId, int subId);
    void Unsubscribe(CztSubscriber* subscriber);

private:
    using Key = std::pair<int, int>;
    using Pending = std::pair<CztSubscriber*, CztNotifier*>;

    void DropPendingOf(const CztNotifier* notifier);

    std::map<Key, std::vector<CztSubscriber*>> m_subscriptions;
    std::deque<Pending> m_pending; // shared by every notification in progress
    std::vector<CztSubscriber*> m_collected;
    std::uint64_t m_nStamp = 0;
};

// Delivers to the subscribers of (type, -1), then of (type, sub-id), each once at its last place;
// false when the notifier has no type id.
bool CztNotify(CztNotifier& notifier);
