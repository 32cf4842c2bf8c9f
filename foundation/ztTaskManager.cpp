#include "foundation/ztTaskManager.h"

#include "platform/ztThreads.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

// Holds a creator's lock for a scope; Lock is retried until it answers true.
class CreatorLock {
public:
    explicit CreatorLock(IztClientThreadAPI* creator) : m_pCreator(creator) {
        while (!m_pCreator->Lock()) {
        }
    }
    ~CreatorLock() { m_pCreator->Unlock(); }
    CreatorLock(const CreatorLock&) = delete;
    CreatorLock& operator=(const CreatorLock&) = delete;

private:
    IztClientThreadAPI* m_pCreator;
};

} // namespace

bool CztWin32ThreadCreator::CreateWorker(IztClientTask* client, bool lowPriority) {
    if (!client) {
        return false;
    }
    std::thread thread;
    try {
        thread = std::thread([client, lowPriority] {
            if (lowPriority) {
                ZtLowerCurrentThreadPriority();
            }
            client->WorkerLoop(0);
        });
    } catch (const std::system_error&) {
        // No thread: the client is still told, with an empty handle.
    }
    const bool made = thread.joinable();
    client->SetThreadHandle(std::move(thread));
    return made;
}

int CztWin32ThreadCreator::GetProcessorCount() { return ZtProcessorCount(); }

bool CztWin32ThreadCreator::Lock() {
    m_lock.lock();
    return true;
}

void CztWin32ThreadCreator::Unlock() { m_lock.unlock(); }

void CztWin32ThreadCreator::PinToProcessor(int k) { ZtPinCurrentThreadToProcessor(k); }

CztTaskManager::CztTaskManager(IztClientThreadAPI* creator) : m_pCreator(creator) {}

CztTaskManager::~CztTaskManager() {
    bool alive = false;
    {
        CreatorLock lock(m_pCreator);
        alive = m_nLiveWorkers > 0;
        if (alive) {
            m_bStopRequested = true;
        }
    }
    if (alive) {
        Wait();
    }
    std::vector<std::thread> threads;
    {
        CreatorLock lock(m_pCreator);
        threads.swap(m_threads);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void CztTaskManager::AddTask(IztTaskIdentifier* task) {
    CreatorLock lock(m_pCreator);
    m_queue.push_back(task);
}

void CztTaskManager::Cancel() {
    CreatorLock lock(m_pCreator);
    m_queue.clear();
}

void CztTaskManager::SetThreadHandle(std::thread thread) {
    CreatorLock lock(m_pCreator);
    m_threadHandle = thread.get_id();
    if (thread.joinable()) {
        m_threads.push_back(std::move(thread));
    }
}

void CztTaskManager::JoinEndedThreads() {
    // Called under the lock. An ended thread recorded itself as its last step under the lock and
    // needs nothing more from the manager, so joining it here cannot wait for this lock.
    const std::thread::id self = std::this_thread::get_id();
    for (const std::thread::id ended : m_endedThreads) {
        const auto it = std::find_if(m_threads.begin(), m_threads.end(),
                                     [ended](const std::thread& t) { return t.get_id() == ended; });
        if (it != m_threads.end() && ended != self) {
            it->join();
            m_threads.erase(it);
        }
    }
    m_endedThreads.clear();
}

int CztTaskManager::Start(std::function<void()> completion, int requested, bool lowPriority) {
    int count = 0;
    bool runHere = false;
    {
        CreatorLock lock(m_pCreator);
        JoinEndedThreads();
        m_bFinished = false;
        m_completion = std::move(completion);
        m_bCancelled = false;
        count = m_nSlotBalance == 0 ? 0 : m_nLiveWorkers;
        int n = requested < 0 ? m_pCreator->GetProcessorCount() : requested;
        n = std::min(n, m_nSlotBalance + static_cast<int>(m_queue.size()));
        for (int i = m_nSlotBalance; i < n; ++i) {
            if (m_pCreator->CreateWorker(this, lowPriority)) {
                ++count;
                ++m_nLiveWorkers;
            }
        }
        if (count == 0 && m_nLiveWorkers == 0) {
            m_nLiveWorkers = 1;
            runHere = true;
        }
        // Set before the calling thread takes tasks too: its balance then starts at 0 and goes
        // negative, so it never pins the (GUI) thread to one processor.
        m_nSlotBalance = count;
    }
    if (runHere) {
        WorkerLoop(0);
        CreatorLock lock(m_pCreator);
        m_nSlotBalance = count;
    }
    return count;
}

bool CztTaskManager::IsFinished() {
    CreatorLock lock(m_pCreator);
    return m_bFinished;
}

void CztTaskManager::Wait() {
    // The signal may hold its initial count or one left by a run nobody waited for, so one
    // acquire is not proof of the end: look at finished again after each.
    while (!IsFinished()) {
        m_doneSignal.Acquire();
    }
}

void CztTaskManager::WorkerLoop(int argument) {
    for (;;) {
        IztTaskIdentifier* task = nullptr;
        {
            CreatorLock lock(m_pCreator);
            if (m_queue.empty()) {
                break;
            }
            task = m_queue.front();
            m_queue.pop_front();
            if (--m_nSlotBalance >= 0) {
                m_pCreator->PinToProcessor(m_nSlotBalance);
            }
        }
        const bool ok = task->Run();
        if (!ok || m_bStopRequested) {
            {
                CreatorLock lock(m_pCreator);
                m_bCancelled = true;
            }
            Cancel();
        } else {
            task->AfterRun(2);
        }
    }
    m_pCreator->OnWorkerEnd(argument);
    CreatorLock lock(m_pCreator);
    m_endedThreads.push_back(std::this_thread::get_id());
    if (--m_nLiveWorkers > 0) {
        return;
    }
    if (m_completion) {
        std::function<void()> completion = std::move(m_completion);
        m_completion = nullptr;
        completion();
    }
    m_bFinished = true;
    m_doneSignal.Release();
}
