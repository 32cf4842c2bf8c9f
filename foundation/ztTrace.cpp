/*
 * Holds the one process-wide trace hook in an atomic, and hands a formatted text first to the hook
 * passed in, then to the log as UTF-8.
 */
#include "foundation/ztTrace.h"

#include <atomic>
#include <string>

namespace {

// A function-local static, so it is ready even during static initialisation elsewhere.
std::atomic<ZtTraceHook>& Hook() {
    static std::atomic<ZtTraceHook> hook{nullptr};
    return hook;
}

} // namespace

void ZtSetTraceHook(ZtTraceHook hook) { Hook().store(hook); }

ZtTraceHook ZtGetTraceHook() { return Hook().load(); }

void ZtTraceText(const QLoggingCategory& category, const CztString& text, ZtTraceHook hook) {
    if (hook != nullptr) {
        hook(text);
    }
    if (category.isDebugEnabled()) {
        std::string line = text.ToUtf8();
        // The log ends every message with its own line break.
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        // Passed through "%s" so that percent signs in the text stay literal.
        QMessageLogger(nullptr, 0, nullptr).debug(category, "%s", line.c_str());
    }
}
