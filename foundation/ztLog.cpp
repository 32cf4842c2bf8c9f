#include "foundation/ztLog.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

struct LogState {
    std::mutex mutex; // guards the sinks and delivers one message at a time
    std::vector<IztLogSink*> sinks;
    std::atomic<QtMessageHandler> previous{nullptr};
};

// Never destroyed: a message logged while the process exits still finds the sinks' lock.
LogState& State() {
    static LogState* state = new LogState;
    return *state;
}

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    LogState& state = State();
    if (QtMessageHandler previous = state.previous.load()) {
        previous(type, context, text);
    }
    // Qt lets no message logged inside a handler come back here (it goes straight to stderr), so a
    // sink that logs cannot deadlock on this lock.
    std::lock_guard lock(state.mutex);
    if (state.sinks.empty()) {
        return;
    }
    const CztLogMessage message{type, context.category ? context.category : "default", text.toStdString()};
    for (IztLogSink* sink : state.sinks) {
        sink->Deliver(message);
    }
}

} // namespace

void CztLog::Install() {
    [[maybe_unused]] static const bool installed = [] {
        // Resetting first gives Qt's own handler (or an earlier one) without a moment in which a
        // message of another thread would find ours with nothing to pass it on to.
        State().previous.store(qInstallMessageHandler(nullptr));
        qInstallMessageHandler(&Handle);
        return true;
    }();
}

void CztLog::AddSink(IztLogSink* sink) {
    Install();
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    state.sinks.push_back(sink);
}

void CztLog::RemoveSink(IztLogSink* sink) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    state.sinks.erase(std::remove(state.sinks.begin(), state.sinks.end(), sink), state.sinks.end());
}
