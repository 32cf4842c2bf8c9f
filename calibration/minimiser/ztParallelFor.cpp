/*
 * Splits an index range into chunks and runs them on the calling thread plus a pool of lasting
 * threads. The entry point decides between a plain call on the caller and the pool. In the pool, a
 * loop is published under a mutex, threads claim chunks from a shared atomic counter, and the
 * caller works too, then waits for those that joined. A thread-local flag keeps nested loops off
 * the pool.
 */
#include "calibration/minimiser/ztParallelFor.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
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
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }

    void Run(int count, int grain, int workers, const std::function<void(int, int, int)>& body) {
        // One loop at a time: a second caller waits for the pool.
        const std::lock_guard<std::mutex> running(m_runMutex);
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The caller is worker 0, so pool threads are numbered from 1 and only workers - 1 are
            // needed. The pool grows to the widest loop so far and does not shrink.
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
        // The body belongs to the caller and the loop fields are rewritten by the next run, so no
        // thread may still be working on return.
        m_done.wait(lock, [this] { return m_nBusy == 0; });
        m_pBody = nullptr;
    }

private:
    void Work(int worker) {
        t_inLoop = true;
        for (;;) {
            // Relaxed order is enough: the counter only hands out distinct ranges, while the
            // loop's fields are published through m_mutex.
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
            m_wake.wait(lock, [&] { return m_bStop || (m_nGeneration != seen && m_bOpen); });
            if (m_bStop) {
                return;
            }
            // Remembering the generation keeps a thread from joining the same loop twice.
            seen = m_nGeneration;
            if (index >= m_nWorkers) {
                continue;
            }
            // Counted under the same lock that closes the loop, so the caller cannot miss a thread
            // that joined.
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

} // namespace

int ZtParallelWorkers() { return std::max(1, omp_get_max_threads()); }

void ZtParallelFor(int count, int grain, bool parallel, const std::function<void(int, int, int)>& body) {
    if (count <= 0) {
        return;
    }
    grain = std::max(grain, 1);
    // No more workers than chunks: count 10 with grain 4 gives 13 / 4 = 3 chunks, the last holding
    // 2.
    const int workers = std::min(ZtParallelWorkers(), (count + grain - 1) / grain);
    if (!parallel || workers <= 1 || t_inLoop || omp_in_parallel() != 0) {
        // Restored afterwards, so a nested loop does not clear the flag of the loop around it.
        const bool outer = t_inLoop;
        t_inLoop = true;
        body(0, count, 0);
        t_inLoop = outer;
        return;
    }
    Pool().Run(count, grain, workers, body);
}
