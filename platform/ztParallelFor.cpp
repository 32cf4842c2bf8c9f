/*
 * Splits an index range into chunks that the calling thread and a set of sleeping threads take
 * from one shared counter. ZtParallelFor limits the workers to the chunks there are, then hands
 * the loop to the pool or runs the body itself in one call. The pool publishes a loop under its
 * mutex, wakes its threads, works as worker 0, closes the loop and waits for the threads that
 * joined. One loop holds the pool at a time.
 */
#include "platform/ztParallelFor.h"

#include "platform/ztThreads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Set on a thread while it works on a loop's chunks: a loop inside runs on that thread alone.
thread_local bool t_inLoop = false;

class CztWorkerPool {
public:
    CztWorkerPool() = default;
    CztWorkerPool(const CztWorkerPool&) = delete;
    CztWorkerPool& operator=(const CztWorkerPool&) = delete;

    ~CztWorkerPool() {
        {
            // Set under the mutex, so a thread between testing its condition and falling asleep
            // cannot miss the wake-up.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }

    // Returns false, having run nothing, while another thread's loop holds the pool.
    bool Run(int count, int grain, int workers, const std::function<void(int, int, int)>& body) {
        // Held until the return, so the loop's fields stay put while threads work. A thread must
        // not try a mutex it already owns; the t_inLoop test in ZtParallelFor keeps nested loops
        // from doing so.
        const std::unique_lock<std::mutex> running(m_runMutex, std::try_to_lock);
        if (!running.owns_lock()) {
            return false;
        }
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The pool grows to the widest loop so far and keeps its threads; index 0 is the
            // caller's.
            while (static_cast<int>(m_threads.size()) < workers - 1) {
                const int index = static_cast<int>(m_threads.size()) + 1;
                m_threads.emplace_back([this, index] { Serve(index); });
            }
            m_pBody = &body;
            m_nCount = count;
            m_nGrain = grain;
            m_nWorkers = workers;
            m_next.store(0, std::memory_order_relaxed);
            m_bOpen = true;
            ++m_nGeneration;
        }
        m_wake.notify_all();
        Work(0);
        std::unique_lock<std::mutex> lock(m_mutex);
        // Threads that have not joined by now find the loop closed and leave it alone.
        m_bOpen = false;
        m_done.wait(lock, [this] { return m_nBusy == 0; });
        m_pBody = nullptr;
        return true;
    }

private:
    void Work(int worker) {
        t_inLoop = true;
        for (;;) {
            // Each fetch_add claims one chunk for one thread: count 10 and grain 4 give 0–4, 4–8
            // and 8–10, and the next value, 12, ends the work.
            const int first = m_next.fetch_add(m_nGrain, std::memory_order_relaxed);
            if (first >= m_nCount) {
                break;
            }
            (*m_pBody)(first, std::min(m_nCount, first + m_nGrain), worker);
        }
        t_inLoop = false;
    }

    void Serve(int index) {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // The generation keeps a thread that has finished its share from joining the same loop
            // again while it is still open.
            m_wake.wait(lock, [&] { return m_bStop || (m_nGeneration != seen && m_bOpen); });
            if (m_bStop) {
                return;
            }
            seen = m_nGeneration;
            if (index >= m_nWorkers) {
                continue;
            }
            // Counted before the mutex is released, so Run, closing the loop under the same mutex,
            // waits for this thread before the body goes away.
            ++m_nBusy;
            lock.unlock();
            Work(index);
            lock.lock();
            if (--m_nBusy == 0) {
                m_done.notify_all();
            }
        }
    }

    std::mutex m_runMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads;
    const std::function<void(int, int, int)>* m_pBody = nullptr;
    int m_nCount = 0;
    int m_nGrain = 1;
    int m_nWorkers = 1;
    std::atomic<int> m_next{0};
    bool m_bOpen = false;
    bool m_bStop = false;
    int m_nBusy = 0;
    std::uint64_t m_nGeneration = 0;
};

CztWorkerPool& Pool() {
    static CztWorkerPool pool;
    return pool;
}

std::atomic<int> g_workers{0};

// OMP_NUM_THREADS when it holds a positive number, the setting OpenBLAS follows too; otherwise the
// processors this process may use.
int DefaultWorkers() {
    // Read once, at the first call that needs it. Trailing text makes the value invalid: "4,2"
    // gives the processor count.
    static const int workers = [] {
        const char* text = std::getenv("OMP_NUM_THREADS");
        char* end = nullptr;
        const long value = text != nullptr ? std::strtol(text, &end, 10) : 0;
        const bool valid = text != nullptr && end != text && *end == '\0' && value > 0 && value <= 4096;
        return valid ? static_cast<int>(value) : ZtProcessorCount();
    }();
    return workers;
}

} // namespace

int ZtParallelWorkers() {
    const int set = g_workers.load(std::memory_order_relaxed);
    return set > 0 ? set : DefaultWorkers();
}

void ZtSetParallelWorkers(int workers) { g_workers.store(std::max(workers, 0), std::memory_order_relaxed); }

void ZtParallelFor(int count, int grain, bool parallel, const std::function<void(int, int, int)>& body) {
    if (count <= 0) {
        return;
    }
    grain = std::max(grain, 1);
    // The chunk count, rounded up: 10 indices in grains of 4 need at most 3 workers.
    const int workers = std::min(ZtParallelWorkers(), (count + grain - 1) / grain);
    // A caller that finds the pool busy works alone rather than waiting: the machine's processors
    // are taken already.
    if (!parallel || workers <= 1 || t_inLoop || !Pool().Run(count, grain, workers, body)) {
        // Restored rather than cleared, since this may be a nested call whose outer loop is still
        // running.
        const bool outer = t_inLoop;
        t_inLoop = true;
        body(0, count, 0);
        t_inLoop = outer;
    }
}
