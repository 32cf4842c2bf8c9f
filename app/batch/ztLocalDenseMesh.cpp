/*
 * Holds the mesh settings for each quality code and the process-wide stop flag, which the signal
 * handler sets and the run polls.
 */
#include "app/batch/ztLocalDenseMesh.h"

#include <csignal>

namespace {

std::atomic<bool>& Flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

extern "C" void OnCancelSignal(int) { Flag().store(true); }

} // namespace

CztLocalMeshQuality ZtLocalMeshQuality(int code) {
    switch (code) {
    case 1:
        return {0.25, 3, 5, 10, 8, 60000};
    case 3:
        return {1.0, 5, 7, 12, 10, 600000};
    case 5:
        return {1.0, 5, 8, 12, 11, 1500000};
    default:
        return {0.5, 4, 6, 11, 9, 200000};
    }
}

void ZtInstallBatchCancel() {
    static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
    // Constructs the static flag before a handler can run, so its first-use initialisation never
    // happens inside a signal.
    Flag();
    // Zeroed flags leave out SA_RESTART, so a signal can interrupt a blocking call.
    struct sigaction action {};
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

const std::atomic<bool>& ZtBatchCancelled() { return Flag(); }
