#pragma once

#include <QtGlobal>

#include <atomic>
#include <string>

// Each library that reports logs to its own Qt category, "kilvo.<folder>" with "/" as "." (declared in
// <folder>/<library>Log.h). The categories start at the info level: debug messages are the framework's
// traces, silent unless the logging rules ask for them (QT_LOGGING_RULES="kilvo.*.debug=true").

// One message of the log as the sinks see it, its text in UTF-8 as it was logged.
struct CztLogMessage {
    QtMsgType type = QtDebugMsg;
    std::string category; // "kilvo.docio"; "default" for qDebug() and the like
    std::string text;

    bool operator==(const CztLogMessage&) const = default;
};

// Receives every message of the log. Deliver runs on the thread that logged, one message at a time
// across all sinks; it must return quickly and neither add nor remove sinks nor wait for another
// thread that might log.
class IztLogSink {
public:
    virtual ~IztLogSink() = default;
    virtual void Deliver(const CztLogMessage& message) = 0;
};

// A site that would report the same thing at every call, such as a part the program runs without,
// reports it the first time only:
//     static CztLogOnce once;
//     if (once.First()) {
//         qCWarning(lcRender) << "...";
//     }
class CztLogOnce {
public:
    // True at the first call only, whichever thread makes it.
    bool First() { return !m_bDone.exchange(true, std::memory_order_relaxed); }

private:
    std::atomic<bool> m_bDone{false};
};

// The process's Qt message handler. It keeps Qt's own output (one line on standard error per
// message, category and text) and hands every message to the registered sinks, so that what the
// libraries report can be gathered in one place.
class CztLog {
public:
    // Installs the handler over whichever one was there; later calls do nothing. Thread-safe.
    static void Install();

    // Installs the handler when needed. The sink is not owned; remove it before it dies.
    static void AddSink(IztLogSink* sink);
    // After the call the sink receives nothing more, even from other threads.
    static void RemoveSink(IztLogSink* sink);
};
