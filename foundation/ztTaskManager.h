#pragma once

#include "platform/ztSemaphore.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A background task: Run does the work on a worker thread.
class IztTaskIdentifier {
public:
    virtual ~IztTaskIdentifier() = default;
    // True to go on; false cancels every task still queued.
    virtual bool Run() = 0;
    // Called with 2 after a Run that returned true.
    virtual void AfterRun(int) {}
};

// What a thread creator starts threads for.
class IztClientTask {
public:
    // The body of a worker thread; the argument goes to the creator's OnWorkerEnd.
    virtual void WorkerLoop(int argument) = 0;
    // Takes over the thread the creator made (an empty thread when creation failed).
    virtual void SetThreadHandle(std::thread thread) = 0;
    // The id of the thread handed over last.
    virtual std::thread::id GetThreadHandle() const = 0;
    virtual ~IztClientTask() = default;
};

// The thread primitives of the worker pool.
class IztClientThreadAPI {
public:
    virtual ~IztClientThreadAPI() = default;
    // Starts a thread that runs client->WorkerLoop(0) and hands it to client->SetThreadHandle;
    // with lowPriority it runs below the GUI thread. False when no thread was made.
    virtual bool CreateWorker(IztClientTask* client, bool lowPriority) = 0;
    virtual bool OnWorkerEnd(int argument) = 0;
    virtual int GetProcessorCount() = 0;
    // The creator's re-entrant lock.
    virtual bool Lock() = 0;
    virtual void Unlock() = 0;
    // Pins the calling thread to processor k.
    virtual void PinToProcessor(int k) = 0;
};

// The thread creator of the application, over the system's threads.
class CztWin32ThreadCreator : public IztClientThreadAPI {
public:
    bool CreateWorker(IztClientTask* client, bool lowPriority) override;
    bool OnWorkerEnd(int) override { return true; }
    int GetProcessorCount() override;
    bool Lock() override;
    void Unlock() override;
    void PinToProcessor(int k) override;

private:
    std::recursive_mutex m_lock;
};

// The worker pool: a first-in-first-out queue of tasks run by workers started on demand. Workers
// end as soon as they find the queue empty; a task added later needs a later Start. Tasks and the
// creator are not owned.
class CztTaskManager : public IztClientTask {
public:
    explicit CztTaskManager(IztClientThreadAPI* creator);
    CztTaskManager(const CztTaskManager&) = delete;
    CztTaskManager& operator=(const CztTaskManager&) = delete;
    // Asks running workers to stop after their current task and blocks until the last has ended.
    ~CztTaskManager() override;

    void AddTask(IztTaskIdentifier* task);
    // Starts workers for the queued tasks: requested < 0 means one per processor. The completion
    // (may be empty) runs once, on the last worker to end, under the pool's lock: it must not wait
    // for this manager. Returns the workers counted for this run; 0 when the calling thread ran the
    // tasks itself because no thread could be made.
    int Start(std::function<void()> completion, int requested, bool lowPriority);
    // Blocks until no run is in progress.
    void Wait();
    // Drops every queued task (without deleting it).
    void Cancel();

    void WorkerLoop(int argument) override;
    void SetThreadHandle(std::thread thread) override;
    std::thread::id GetThreadHandle() const override { return m_threadHandle; }

private:
    void JoinEndedThreads();
    bool IsFinished();

    std::thread::id m_threadHandle;
    IztClientThreadAPI* m_pCreator;
    std::deque<IztTaskIdentifier*> m_queue;
    int m_nSlotBalance = 0;
    int m_nLiveWorkers = 0;
    std::function<void()> m_completion;
    bool m_bCancelled = false;
    CztSemaphore m_doneSignal{1, 1};
    std::atomic<bool> m_bStopRequested{false};
    bool m_bFinished = true;
    // Threads are joined once they have ended, at the next Start or in the destructor, so no
    // thread outlives the manager.
    std::vector<std::thread> m_threads;
    std::vector<std::thread::id> m_endedThreads;
};
