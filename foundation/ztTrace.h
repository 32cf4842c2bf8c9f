#pragma once

#include "foundation/ztString.h"

// The framework's printf-style debug trace. Its output goes to the installed hook; without one (the
// application installs none) it is discarded.
using ZtTraceHook = void (*)(const CztString& text);

void ZtSetTraceHook(ZtTraceHook hook);
ZtTraceHook ZtGetTraceHook();

template <typename... Args>
void ZtTrace(const char16_t* format, const Args&... args) {
    if (ZtTraceHook hook = ZtGetTraceHook()) {
        CztString text;
        text.Format(format, args...);
        hook(text);
    }
}
