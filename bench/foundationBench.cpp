// Notification delivery and undo/redo, the foundation's hot paths. Notification delivery is set
// beside Qt's signal and slot dispatch to the same number of receivers.
#include "bench/benchRatio.h"
#include "foundation/ztAction.h"
#include "foundation/ztNotify.h"

#include <QObject>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// The benchmarks here build their receivers before the timed loop, then time repeated delivery,
// while the undo run times the building of its groups as well. The plain subscribers and the Qt
// receivers do the same small work, adding one to a counter of their own, so those two runs differ
// in how the call is dispatched. Another run mixes in a second notification sent from inside a
// handler.
constexpr int kSubscribers = 1000;
constexpr int kType = 990000;

class Counter : public CztSubscriber {
public:
    void OnNotify(CztNotifier&) override { ++count; }
    long count = 0;
};

// The first subscriber sends a nested notification of another type while it handles one.
class NestingCounter : public Counter {
public:
    // The inner notifier carries kType + 1, so if it comes back to this handler the test fails and
    // the nesting stops at one level. Sending kType here again could recurse without end.
    void OnNotify(CztNotifier& n) override {
        Counter::OnNotify(n);
        if (n.GetTypeId() == kType) {
            CztNotifier inner(kType + 1, 0);
            CztNotify(inner);
        }
    }
};

void BM_NotifyThousandSubscribers(benchmark::State& state) {
    std::vector<std::unique_ptr<Counter>> subscribers;
    for (int i = 0; i < kSubscribers; ++i) {
        // Each subscriber has its own heap block, so its address stays the same while the vector
        // grows.
        subscribers.push_back(std::make_unique<Counter>());
        subscribers.back()->SubscribeAll(kType);
    }
    for (auto _ : state) {
        CztNotifier n(kType, 1);
        CztNotify(n);
    }
    state.SetItemsProcessed(state.iterations() * kSubscribers);
}
BENCHMARK(BM_NotifyThousandSubscribers);

void BM_NotifyNested(benchmark::State& state) {
    std::vector<std::unique_ptr<Counter>> subscribers;
    subscribers.push_back(std::make_unique<NestingCounter>());
    subscribers.back()->SubscribeAll(kType);
    for (int i = 1; i < kSubscribers; ++i) {
        subscribers.push_back(std::make_unique<Counter>());
        // Odd i asks for the outer type with id 1 (500 subscribers), even i for the inner type
        // with id -1 (499). With the nesting one that makes 1,000.
        subscribers.back()->Subscribe(i % 2 ? kType : kType + 1, i % 2 ? 1 : -1);
    }
    for (auto _ : state) {
        CztNotifier n(kType, 1);
        CztNotify(n);
    }
    state.SetItemsProcessed(state.iterations() * kSubscribers);
}
BENCHMARK(BM_NotifyNested);

class Emitter : public QObject {
    Q_OBJECT
signals:
    void changed(int typeId, int subId);
};

class Receiver : public QObject {
    Q_OBJECT
public slots:
    void onChanged(int, int) { ++count; }

public:
    long count = 0;
};

void BM_QtSignalThousandReceivers(benchmark::State& state) {
    Emitter emitter;
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (int i = 0; i < kSubscribers; ++i) {
        receivers.push_back(std::make_unique<Receiver>());
        // Emitter and receivers live in one thread, so the default connection type calls the slots
        // directly, and emit returns after they have all run.
        QObject::connect(&emitter, &Emitter::changed, receivers.back().get(), &Receiver::onChanged);
    }
    for (auto _ : state) {
        emit emitter.changed(kType, 1);
    }
    state.SetItemsProcessed(state.iterations() * kSubscribers);
}
BENCHMARK(BM_QtSignalThousandReceivers);

const KilvoBenchPairRegistration notifyPair("BM_NotifyThousandSubscribers", "BM_QtSignalThousandReceivers");

class Step : public CztAction {
public:
    const char* GetClassName() const override { return "CztStepAction"; }
    void Do() override { ++value; }
    void Undo() override { --value; }
    // One counter shared by all steps, so the result can be read without keeping a pointer to an
    // action.
    static inline long value = 0;
};

// 10,000 actions in groups of ten, undone and redone step by step.
void BM_UndoRedoGroupedActions(benchmark::State& state) {
    constexpr int kActions = 10000;
    constexpr int kGroup = 10;
    for (auto _ : state) {
        state.PauseTiming();
        CztActionManager manager(1000000);
        state.ResumeTiming();
        for (int g = 0; g < kActions / kGroup; ++g) {
            manager.BeginGroup(CztString());
            for (int i = 0; i < kGroup; ++i) {
                manager.RunAction(new Step, false);
            }
            manager.EndGroup();
        }
        // The 10,000 actions form 1,000 groups. The loop goes by the manager's own count, so each
        // call must lower it for the loop to end; the redo loop below rests on the same rule.
        while (manager.GetUndoCount() > 0) {
            manager.UndoGroup(0, false);
        }
        while (manager.GetRedoCount() > 0) {
            manager.Redo();
        }
        benchmark::DoNotOptimize(Step::value);
    }
    state.SetItemsProcessed(state.iterations() * kActions);
}
BENCHMARK(BM_UndoRedoGroupedActions)->Unit(benchmark::kMillisecond);

} // namespace

#include "foundationBench.moc"
