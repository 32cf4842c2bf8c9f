#pragma once

#include "foundation/ztString.h"

// A dotted version number ("1.4.10") as the project reader takes it from a document; compared with
// the framework's version comparisons.
class CztStringVer : public CztString {
public:
    using CztString::CztString;
    CztStringVer() = default;
    explicit CztStringVer(const CztString& text) : CztString(text) {}
};
