#pragma once

#include "foundation/foundationLog.h"
#include "foundation/ztString.h"

// The framework's printf-style debug trace. Each trace goes to the debug level of the log (of the
// category given, else "kilvo.foundation"), which is silent unless the logging rules enable it, and
// to the installed hook, which tests use to see the traces of a routine.
using ZtTraceHook = void (*)(const CztString& text);

void ZtSetTraceHook(ZtTraceHook hook);
ZtTraceHook ZtGetTraceHook();

// Passes a formatted trace to the hook and the log; a trailing line break is left out of the log.
void ZtTraceText(const QLoggingCategory& category, const CztString& text, ZtTraceHook hook);

template <typename... Args>
void ZtTrace(QMessageLogger::CategoryFunction category, const char16_t* format, const Args&... args) {
    const QLoggingCategory& log = category();
    const ZtTraceHook hook = ZtGetTraceHook();
    // Nothing is formatted when nobody listens: a silent trace costs two checks.
    if (hook != nullptr || log.isDebugEnabled()) {
        CztString text;
        text.Format(format, args...);
        ZtTraceText(log, text, hook);
    }
}

template <typename... Args>
void ZtTrace(const char16_t* format, const Args&... args) {
    ZtTrace(&lcFoundation, format, args...);
}
