#include "foundation/ztTrace.h"

#include <atomic>

namespace {

std::atomic<ZtTraceHook>& Hook() {
    static std::atomic<ZtTraceHook> hook{nullptr};
    return hook;
}

} // namespace

void ZtSetTraceHook(ZtTraceHook hook) { Hook().store(hook); }

ZtTraceHook ZtGetTraceHook() { return Hook().load(); }
