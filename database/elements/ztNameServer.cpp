#include "database/elements/ztNameServer.h"

#include <charconv>

namespace {

// base + "_" + n, built by concatenation: a formatted text would be cut at the formatter's length
// limit, and a cut candidate could never become free.
CztString NumberedCandidate(const CztString& base, int n) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    std::u16string text = base.Text();
    text += u'_';
    for (const char* p = digits; p != end; ++p) {
        text += static_cast<char16_t>(*p);
    }
    return CztString(std::move(text));
}

} // namespace

CztString CztNameServer::MakeUniqueName(const CztString& name) {
    if (m_names.insert(name.Text()).second) {
        return name;
    }
    CztString unique = MakeNumberedName(name, -1);
    m_names.insert(unique.Text());
    return unique;
}

CztString CztNameServer::MakeNumberedName(const CztString& base, int start) {
    // The entry stays valid while the candidates are tried: nothing else is inserted meanwhile.
    int& next = m_nextSuffix.try_emplace(base.Text(), 2).first->second;
    int n = start == -1 ? next : start;
    CztString candidate = NumberedCandidate(base, n++);
    while (m_names.count(candidate.Text())) {
        candidate = NumberedCandidate(base, n++);
    }
    next = n;
    return candidate;
}

bool CztNameServer::ReleaseName(const CztString& name) { return m_names.erase(name.Text()) != 0; }
