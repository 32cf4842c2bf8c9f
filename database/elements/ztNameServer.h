#pragma once

#include "foundation/ztString.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

// Keeps element names unique within one database. Names compare code unit by code unit,
// case-sensitively. A suffix once handed out for a base is not reused until the suffixes are reset.
class CztNameServer {
public:
    virtual ~CztNameServer() = default;

    // A name that no registered name equals (the name itself when free, else a numbered form of
    // it); the result is registered.
    CztString MakeUniqueName(const CztString& name);
    // The first free name base + "_" + n, counting from start, or from the base's remembered next
    // suffix when start is -1. The result is not registered.
    CztString MakeNumberedName(const CztString& base, int start);
    // True when the name was registered.
    bool ReleaseName(const CztString& name);
    void ResetSuffixes() { m_nextSuffix.clear(); }

private:
    // Only membership is asked, never order, so hashed sets of the code units serve.
    std::unordered_set<std::u16string> m_names;
    std::unordered_map<std::u16string, int> m_nextSuffix;
};
