/*
 * Checks how CztNotify hands a notifier to the subscribers of its type and sub id: who receives
 * it, in which order, and what happens when a reaction sends, subscribes, destroys a subscriber or
 * throws. Recorders write to a log local to the test, so one comparison covers both recipients and
 * order. Subscriptions are shared by the whole process and the tests reuse the same two type ids,
 * so they rely on a subscription ending when its subscriber is destroyed.
 */
#include "foundation/ztNotify.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records every delivery as "name:type/sub" in a shared log; an optional reaction runs after it.
class Recorder : public CztSubscriber {
public:
    Recorder(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}

    void OnNotify(CztNotifier& n) override {
        m_log.push_back(m_name + ":" + std::to_string(n.GetTypeId()) + "/" + std::to_string(n.GetSubId()));
        if (reaction) {
            reaction(n);
        }
    }

    std::function<void(CztNotifier&)> reaction;

private:
    std::string m_name;
    // Held by reference, so the log must outlive the recorder; the tests declare it first.
    std::vector<std::string>& m_log;
};

// Type ids of these tests lie far from the kernels' blocks.
constexpr int T = 900000;
constexpr int U = 900001;

TEST(CztNotify, RefusesANotifierWithoutType) {
    std::vector<std::string> log;
    Recorder a("a", log);
    a.SubscribeAll(-1);
    // Even with a subscriber registered for -1, a default-constructed notifier is refused and
    // reaches nobody.
    CztNotifier unset;
    EXPECT_FALSE(CztNotify(unset));
    EXPECT_TRUE(log.empty());
}

TEST(CztNotify, EverySubIdFirstThenTheExactSubId) {
    std::vector<std::string> log;
    Recorder a("a", log), b("b", log);
    a.SubscribeAll(T);
    b.Subscribe(T, 5);
    CztNotifier t5(T, 5), t7(T, 7), u5(U, 5);
    EXPECT_TRUE(CztNotify(t5));
    EXPECT_TRUE(CztNotify(t7));
    // Nobody listens to U here, yet the send succeeds: the result says that the notifier was
    // accepted, not that it was received.
    EXPECT_TRUE(CztNotify(u5));
    EXPECT_EQ(log, (std::vector<std::string>{"a:900000/5", "b:900000/5", "a:900000/7"}));
}

TEST(CztNotify, EachSubscriberOnceAtItsLastOccurrence) {
    std::vector<std::string> log;
    Recorder a("a", log), b("b", log), c("c", log);
    a.SubscribeAll(T);
    a.Subscribe(T, 5);
    b.SubscribeAll(T);
    c.SubscribeAll(T);
    c.SubscribeAll(T); // twice
    CztNotifier t5(T, 5), t3(T, 3);
    // For sub id 5 the registrations line up as a, b, c, c, a; keeping the last occurrence of each
    // leaves b, c, a. For sub id 3 the exact registration of a does not count, so a, b, c, c
    // becomes a, b, c.
    CztNotify(t5);
    CztNotify(t3);
    EXPECT_EQ(log, (std::vector<std::string>{"b:900000/5", "c:900000/5", "a:900000/5", "a:900000/3",
                                             "b:900000/3", "c:900000/3"}));
}

TEST(CztNotify, NestedSendsFinishTheOuterNotificationFirst) {
    std::vector<std::string> log;
    Recorder a("a", log), b("b", log), x("x", log), y("y", log);
    a.SubscribeAll(T);
    b.SubscribeAll(T);
    x.SubscribeAll(U);
    y.SubscribeAll(U);
    a.reaction = [&](CztNotifier& n) {
        if (n.GetTypeId() == T) {
            CztNotifier inner(U, 1);
            // At this point b still waits for the outer notifier. The nested send serves b first,
            // then x and y, and returns only when its own deliveries are done.
            EXPECT_TRUE(CztNotify(inner));
            log.push_back("inner returned");
        }
    };
    CztNotifier outer(T, 1);
    EXPECT_TRUE(CztNotify(outer));
    log.push_back("outer returned");
    EXPECT_EQ(log, (std::vector<std::string>{"a:900000/1", "b:900000/1", "x:900001/1", "y:900001/1",
                                             "inner returned", "outer returned"}));
}

TEST(CztNotify, SubscribersComingAndGoingDuringDelivery) {
    std::vector<std::string> log;
    auto victim = std::make_unique<Recorder>("victim", log);
    std::unique_ptr<Recorder> late;
    Recorder killer("killer", log);
    killer.SubscribeAll(T);
    victim->SubscribeAll(T);
    killer.reaction = [&](CztNotifier&) {
        // The victim subscribed after the killer, so it dies while its own delivery is pending and
        // must be skipped. On the second send this reset does nothing.
        victim.reset();
        if (!late) {
            late = std::make_unique<Recorder>("late", log);
            // Subscribing during a delivery takes effect from the next send on: "late" misses the
            // first notifier and gets the second.
            late->SubscribeAll(T);
        }
    };
    CztNotifier first(T, 0);
    CztNotify(first);
    EXPECT_EQ(log, (std::vector<std::string>{"killer:900000/0"}));
    CztNotifier second(T, 0);
    CztNotify(second);
    EXPECT_EQ(log, (std::vector<std::string>{"killer:900000/0", "killer:900000/0", "late:900000/0"}));
}

TEST(CztNotify, AThrowingSubscriberLeavesNothingQueued) {
    std::vector<std::string> log;
    Recorder thrower("thrower", log), after("after", log), other("other", log);
    thrower.SubscribeAll(T);
    after.SubscribeAll(T);
    other.SubscribeAll(U);
    thrower.reaction = [](CztNotifier& n) {
        if (n.GetSubId() == 1) {
            throw std::runtime_error("reaction failed");
        }
    };
    {
        CztNotifier failing(T, 1);
        EXPECT_THROW(CztNotify(failing), std::runtime_error);
    }
    // The failed notifier is gone; a later send must not reach it through a stale queue entry.
    log.clear();
    CztNotifier next(U, 0);
    EXPECT_TRUE(CztNotify(next));
    // "after" listens to T only, so an entry from it here would be a leftover of the failed send.
    EXPECT_EQ(log, (std::vector<std::string>{"other:900001/0"}));
}

TEST(CztNotify, SubscribersMayAnswerThroughTheNotifier) {
    struct Question : CztNotifier {
        Question() : CztNotifier(T, 9) {}
        bool answered = false;
    };
    struct Answerer : CztSubscriber {
        // The cast holds because this subscriber is registered for (T, 9) alone and only a
        // Question is sent with it. The notifier travels by reference, so the sender sees the
        // answer once CztNotify returns.
        void OnNotify(CztNotifier& n) override { static_cast<Question&>(n).answered = true; }
    } answerer;
    answerer.Subscribe(T, 9);
    Question q;
    CztNotify(q);
    EXPECT_TRUE(q.answered);
}

} // namespace
