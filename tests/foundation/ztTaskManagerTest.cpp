#include "foundation/ztTaskManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A task that counts its runs and answers a fixed result.
class CountingTask : public IztTaskIdentifier {
public:
    explicit CountingTask(std::atomic<int>& runs, bool result = true) : m_runs(runs), m_bResult(result) {}
    bool Run() override {
        ++m_runs;
        return m_bResult;
    }
    void AfterRun(int code) override { afterRunCode = code; }
    std::atomic<int> afterRunCode{0};

private:
    std::atomic<int>& m_runs;
    bool m_bResult;
};

// A one-way gate tasks wait at until the test opens it.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        m_changed.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_bOpen; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bOpen = false;
};

// Counts how many tasks have started and waits at a gate.
class BlockingTask : public IztTaskIdentifier {
public:
    BlockingTask(Gate& gate, std::atomic<int>& started) : m_gate(gate), m_started(started) {}
    bool Run() override {
        ++m_started;
        m_gate.Pass();
        return true;
    }

private:
    Gate& m_gate;
    std::atomic<int>& m_started;
};

void WaitFor(const std::atomic<int>& value, int expected) {
    while (value.load() < expected) {
        std::this_thread::yield();
    }
}

// A creator that makes no threads: the test runs the worker bodies itself, so counts, balances
// and pins are deterministic.
class FakeCreator : public IztClientThreadAPI {
public:
    bool CreateWorker(IztClientTask* client, bool lowPriority) override {
        client->SetThreadHandle(std::thread());
        if (failCreation) {
            return false;
        }
        lowPriorityFlags.push_back(lowPriority);
        return true;
    }
    bool OnWorkerEnd(int) override { return true; }
    int GetProcessorCount() override { return 4; }
    bool Lock() override {
        m_lock.lock();
        return true;
    }
    void Unlock() override { m_lock.unlock(); }
    void PinToProcessor(int k) override { pins.push_back(k); }

    bool failCreation = false;
    std::vector<bool> lowPriorityFlags;
    std::vector<int> pins;

private:
    std::recursive_mutex m_lock;
};

class TaskManagerTest : public testing::Test {
protected:
    void Queue(int n, bool result = true) {
        for (int i = 0; i < n; ++i) {
            tasks.push_back(std::make_unique<CountingTask>(runs, result));
            manager.AddTask(tasks.back().get());
        }
    }
    // Runs the bodies of the workers the fake creator pretended to start.
    void RunWorkers(std::size_t from) {
        for (std::size_t i = from; i < creator.lowPriorityFlags.size(); ++i) {
            manager.WorkerLoop(0);
        }
    }

    std::atomic<int> runs{0};
    std::vector<std::unique_ptr<CountingTask>> tasks;
    FakeCreator creator;
    CztTaskManager manager{&creator};
};

TEST_F(TaskManagerTest, WaitAndDestructionReturnAtOnceWhenNeverStarted) {
    manager.Wait();
    CztTaskManager other(&creator);
}

TEST_F(TaskManagerTest, OneWorkerPerProcessorThenTheBalanceRunsNegative) {
    Queue(10);
    EXPECT_EQ(manager.Start(nullptr, -1, true), 4);
    EXPECT_EQ(creator.lowPriorityFlags, std::vector<bool>(4, true));
    RunWorkers(0); // the first body takes all ten tasks, pinning itself for the first four
    EXPECT_EQ(runs.load(), 10);
    EXPECT_EQ(creator.pins, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(tasks[0]->afterRunCode.load(), 2);
    manager.Wait();

    // Balance -6: count 0 (no live worker), n = min(4, -6 + 5) = -1, so -1 - (-6) = 5 workers.
    creator.pins.clear();
    Queue(5);
    EXPECT_EQ(manager.Start(nullptr, -1, true), 5);
    RunWorkers(4);
    EXPECT_EQ(runs.load(), 15);
    EXPECT_EQ(creator.pins, (std::vector<int>{4, 3, 2, 1, 0}));
}

TEST_F(TaskManagerTest, NoMoreWorkersThanTasks) {
    Queue(1);
    EXPECT_EQ(manager.Start(nullptr, 3, false), 1);
    EXPECT_EQ(creator.lowPriorityFlags, std::vector<bool>{false});
    RunWorkers(0);
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(TaskManagerTest, EmptyQueueRunsTheCompletionOnTheCallingThread) {
    std::thread::id ranOn;
    int completions = 0;
    EXPECT_EQ(manager.Start([&] { ranOn = std::this_thread::get_id(), ++completions; }, -1, true), 0);
    EXPECT_TRUE(creator.lowPriorityFlags.empty());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    manager.Wait();
}

TEST_F(TaskManagerTest, WithoutThreadsTheCallerRunsTheTasksUnpinned) {
    creator.failCreation = true;
    Queue(3);
    EXPECT_EQ(manager.Start(nullptr, -1, true), 0);
    EXPECT_EQ(runs.load(), 3);
    EXPECT_TRUE(creator.pins.empty()); // the calling thread keeps its affinity
    manager.Wait();
}

TEST_F(TaskManagerTest, AFailedTaskCancelsTheQueue) {
    tasks.push_back(std::make_unique<CountingTask>(runs, true));
    tasks.push_back(std::make_unique<CountingTask>(runs, false));
    for (auto& t : tasks) {
        manager.AddTask(t.get());
    }
    Queue(5);
    int completions = 0;
    EXPECT_EQ(manager.Start([&] { ++completions; }, 2, true), 2);
    RunWorkers(0);
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(tasks[1]->afterRunCode.load(), 0); // no AfterRun after a failed Run
    EXPECT_EQ(completions, 1);
    manager.Wait();
}

TEST_F(TaskManagerTest, CancelDropsQueuedTasksWithoutDeletingThem) {
    Queue(3);
    manager.Cancel();
    EXPECT_EQ(manager.Start(nullptr, -1, true), 0);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(tasks.size(), 3u);
}

// --- Real threads ----------------------------------------------------------------------------

TEST(CztTaskManagerThreads, RunsManyTasksAndSignalsCompletion) {
    CztWin32ThreadCreator creator;
    std::atomic<int> runs{0};
    std::vector<std::unique_ptr<CountingTask>> tasks;
    std::atomic<int> completions{0};
    std::thread::id completedOn;
    {
        CztTaskManager manager(&creator);
        for (int i = 0; i < 300; ++i) {
            tasks.push_back(std::make_unique<CountingTask>(runs));
            manager.AddTask(tasks.back().get());
        }
        const int workers = manager.Start(
            [&] {
                completedOn = std::this_thread::get_id();
                ++completions;
            },
            -1, true);
        EXPECT_GE(workers, 1);
        manager.Wait();
        EXPECT_EQ(runs.load(), 300);
        EXPECT_EQ(completions.load(), 1);
        EXPECT_NE(completedOn, std::this_thread::get_id()); // the last worker ran it

        // The same manager runs again, and Wait does not return early on the count the first run
        // left in the done signal. (After a run of many tasks the balance is far below 0, so the
        // next Start makes one worker per queued task: keep that batch small.)
        for (int i = 0; i < 5; ++i) {
            manager.AddTask(tasks[static_cast<std::size_t>(i)].get());
        }
        manager.Start(nullptr, 2, false);
        manager.Wait();
        EXPECT_EQ(runs.load(), 305);
    }
}

TEST(CztTaskManagerThreads, TasksAddedWhileWorkersRunEachGetAWorker) {
    // The texture loader adds one task and starts the pool for each texture.
    CztWin32ThreadCreator creator;
    std::atomic<int> runs{0};
    std::vector<std::unique_ptr<CountingTask>> tasks;
    for (int i = 0; i < 200; ++i) {
        tasks.push_back(std::make_unique<CountingTask>(runs));
    }
    CztTaskManager manager(&creator);
    for (auto& task : tasks) {
        manager.AddTask(task.get());
        manager.Start(nullptr, -1, true);
    }
    manager.Wait();
    EXPECT_EQ(runs.load(), 200);
}

// The real creator, with the pins recorded and a hook when the destroying thread takes the lock.
class RecordingCreator : public CztWin32ThreadCreator {
public:
    bool Lock() override {
        if (std::this_thread::get_id() == watched.load() && ++watchedLocks == 2) {
            onSecondWatchedLock();
        }
        return CztWin32ThreadCreator::Lock();
    }
    void PinToProcessor(int k) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pins.push_back(k);
        }
        CztWin32ThreadCreator::PinToProcessor(k);
    }
    std::vector<int> Pins() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return pins;
    }

    std::atomic<std::thread::id> watched{};
    int watchedLocks = 0;
    std::function<void()> onSecondWatchedLock;

private:
    std::mutex m_mutex;
    std::vector<int> pins;
};

TEST(CztTaskManagerThreads, ATaskAddedBesideABusyWorkerGetsAWorkerPinnedToZero) {
    RecordingCreator creator;
    Gate gate;
    std::atomic<int> started{0};
    BlockingTask first(gate, started);
    std::atomic<int> runs{0};
    CountingTask second(runs);
    CztTaskManager manager(&creator);
    manager.AddTask(&first);
    EXPECT_EQ(manager.Start(nullptr, -1, true), 1);
    WaitFor(started, 1); // the worker took its task: balance 0
    manager.AddTask(&second);
    EXPECT_EQ(manager.Start(nullptr, -1, true), 1);
    WaitFor(runs, 1);
    gate.Open();
    manager.Wait();
    EXPECT_EQ(creator.Pins(), (std::vector<int>{0, 0}));
}

TEST(CztTaskManagerThreads, DestructionStopsAfterTheRunningTasks) {
    RecordingCreator creator;
    Gate gate;
    std::atomic<int> started{0};
    std::vector<std::unique_ptr<BlockingTask>> tasks;
    for (int i = 0; i < 20; ++i) {
        tasks.push_back(std::make_unique<BlockingTask>(gate, started));
    }
    auto manager = std::make_unique<CztTaskManager>(&creator);
    for (auto& task : tasks) {
        manager->AddTask(task.get());
    }
    EXPECT_EQ(manager->Start(nullptr, 2, true), 2);
    WaitFor(started, 2); // both workers are inside a task

    // The destructor's second lock comes after it has asked the workers to stop: only then open
    // the gate, so the running tasks end into a stop request.
    creator.onSecondWatchedLock = [&gate] {
        gate.Open();
    };
    std::thread destroyer([&] {
        creator.watched = std::this_thread::get_id();
        manager.reset();
    });
    destroyer.join();
    EXPECT_EQ(started.load(), 2);
}

} // namespace
