#include "platform/ztThreads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// One step of Windows' "below normal" is about this much nice on Linux's scale of 40.
constexpr int kBelowNormalNice = 5;

// The processors the process could use when it first asked, in increasing order. Read once, so that a
// thread already pinned does not shrink the set seen by the next one.
const std::vector<int>& AllowedProcessors() {
    static const std::vector<int> cpus = [] {
        std::vector<int> result;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0) {
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
                if (CPU_ISSET(cpu, &set)) {
                    result.push_back(cpu);
                }
            }
        }
        if (result.empty()) {
            const long online = sysconf(_SC_NPROCESSORS_ONLN);
            for (int cpu = 0; cpu < (online > 0 ? online : 1); ++cpu) {
                result.push_back(cpu);
            }
        }
        return result;
    }();
    return cpus;
}

} // namespace

int ZtProcessorCount() { return static_cast<int>(AllowedProcessors().size()); }

bool ZtLowerCurrentThreadPriority() {
    // On Linux the nice value belongs to the thread (its task id), not to the whole process.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0) {
        return false;
    }
    const int lowered = current + kBelowNormalNice > 19 ? 19 : current + kBelowNormalNice;
    return setpriority(PRIO_PROCESS, tid, lowered) == 0;
}

bool ZtPinCurrentThreadToProcessor(int k) {
    const std::vector<int>& cpus = AllowedProcessors();
    const int n = static_cast<int>(cpus.size());
    const int index = ((k % n) + n) % n;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpus[static_cast<std::size_t>(index)], &set);
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}
