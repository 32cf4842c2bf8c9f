/*
 * Implements a UTF-16 string class and the strict UTF-8 conversions it rests on. Narrow input is
 * decoded to UTF-16 on the way in, with invalid input giving an empty text, and is encoded again
 * on the way out. The text is the only real state; ToAnsi also keeps a narrow buffer in the
 * object, which assignments drop after they have read their source. Case is folded for ASCII
 * letters only, so lowering never changes the length and positions found in a lowered copy fit the
 * original.
 */
#include "foundation/ztString.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace {

constexpr char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Narrow to wide as the narrow constructors do it: invalid input gives an empty text, and a result
// is cut at the length limit without splitting a surrogate pair.
std::u16string FromNarrow(const char* utf8, std::size_t size) {
    std::u16string out;
    if (utf8 == nullptr || !ZtUtf8ToUtf16(utf8, size, out)) {
        return {};
    }
    // The limit is applied on this narrow route; the constructors that take UTF-16 keep the text
    // at its full length.
    ZtCutToMaxLength(out);
    return out;
}

std::u16string FromNarrow(const char* utf8) {
    return utf8 ? FromNarrow(utf8, std::strlen(utf8)) : std::u16string();
}

} // namespace

locale_t ZtCLocale() {
    // Created once, on first use, and kept for the life of the process, so callers must not free
    // it.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Above U+FFFF the value is split into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
// upper ten bits give 0xD83D and lower ten 0xDE00. The range is not checked here; ZtUtf8ToUtf16
// does that before it calls.
void ZtAppendCodePoint(std::u16string& out, char32_t codePoint) {
    if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(codePoint));
    }
}

void ZtCutToMaxLength(std::u16string& text) {
    if (text.size() > static_cast<std::size_t>(CztString::kMaxLength)) {
        std::size_t cut = CztString::kMaxLength;
        // A high surrogate as the last kept unit would lose its partner, so it goes too and the
        // text ends one unit below the limit.
        if (IsHigh(text[cut - 1])) {
            --cut;
        }
        text.resize(cut);
    }
}

bool ZtUtf8ToUtf16(const char* utf8, std::size_t size, std::u16string& result) {
    // Converted aside, so that a failure leaves the caller's text as it was.
    std::u16string out;
    // Enough for any input: no sequence yields more units than it has bytes, as four bytes give
    // two units.
    out.reserve(size);
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    std::size_t i = 0;
    while (i < size) {
        unsigned char c = s[i];
        char32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            extra = 3;
        } else {
            // Reached by a continuation byte in lead position, by 0xC0 and 0xC1, which could only
            // start overlong forms, and by 0xF5 and up, which lie past U+10FFFF.
            return false;
        }
        // The last continuation byte is at i + extra, so this must hold before the loop below
        // reads it.
        if (extra > 0 && i + static_cast<std::size_t>(extra) >= size) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, encoded surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        ZtAppendCodePoint(out, cp);
        i += extra + 1;
    }
    result = std::move(out);
    return true;
}

// Fails on a surrogate without its partner and then leaves the result untouched, as the opposite
// direction does.
bool ZtUtf16ToUtf8(const char16_t* text, std::size_t size, std::string& result) {
    std::string out;
    out.reserve(size * 3 / 2 + 1);
    for (std::size_t i = 0; i < size; ++i) {
        char32_t cp = text[i];
        if (IsHigh(text[i])) {
            if (i + 1 >= size || !IsLow(text[i + 1])) {
                return false;
            }
            // Joins a pair: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The low
            // half is consumed by the extra step of i.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsLow(text[i])) {
            return false;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    result = std::move(out);
    return true;
}

CztString::CztString(const char16_t* text) : m_text(text ? text : u"") {}
CztString::CztString(const std::u16string& text) : m_text(text) {}
CztString::CztString(std::u16string&& text) : m_text(std::move(text)) {}
CztString::CztString(const char* utf8) : m_text(FromNarrow(utf8)) {}
CztString::CztString(const std::string& utf8) : m_text(FromNarrow(utf8.data(), utf8.size())) {}
// A negative count gives an empty text instead of turning into a huge unsigned size.
CztString::CztString(int count, char16_t unit) : m_text(static_cast<std::size_t>(std::max(count, 0)), unit) {}

// A zero byte, or one from 0x80 up, gives an empty text whatever the count is.
CztString::CztString(int count, char narrow) {
    // A single byte converts only when it is a complete character on its own.
    const std::u16string unit = narrow != 0 ? FromNarrow(&narrow, 1) : std::u16string();
    if (unit.size() == 1) {
        m_text.assign(static_cast<std::size_t>(std::max(count, 0)), unit[0]);
    }
}

// Only the text is copied; the narrow buffer stays with its own object, so pointers from ToAnsi do
// not carry over.
CztString::CztString(const CztString& other) : m_text(other.m_text) {}
CztString::CztString(CztString&& other) noexcept : m_text(std::move(other.m_text)) {}
CztString::~CztString() = default;

CztString& CztString::operator=(const CztString& other) {
    if (this != &other) {
        m_text = other.m_text;
    }
    DropNarrow();
    return *this;
}

CztString& CztString::operator=(CztString&& other) noexcept {
    // Moving a string onto itself could otherwise leave its text unspecified.
    if (this != &other) {
        m_text = std::move(other.m_text);
    }
    DropNarrow();
    return *this;
}

CztString& CztString::operator=(const char16_t* text) {
    // Null keeps the current text here, while the constructor and the assignment from narrow text
    // turn null into an empty text.
    if (text != nullptr) {
        m_text = text;
    }
    DropNarrow();
    return *this;
}

CztString& CztString::operator=(const std::u16string& text) {
    m_text = text;
    DropNarrow();
    return *this;
}

CztString& CztString::operator=(const char* utf8) {
    // Converted before the narrow buffer is dropped, because the argument may point into that very
    // buffer, as in s = s.ToAnsi().
    m_text = FromNarrow(utf8);
    DropNarrow();
    return *this;
}

CztString& CztString::operator=(const std::string& utf8) {
    m_text = FromNarrow(utf8.data(), utf8.size());
    DropNarrow();
    return *this;
}

// The pointer belongs to this object and is replaced by the next call, so two results from the
// same string cannot be held at once. Appending or editing in place leaves the buffer alone, and
// an earlier pointer then still shows the old text. A lone surrogate makes the whole result empty.
const char* CztString::ToAnsi() const {
    std::string utf8;
    if (!ZtUtf16ToUtf8(m_text.data(), m_text.size(), utf8)) {
        utf8.clear();
    }
    m_narrow = std::make_unique<char[]>(utf8.size() + 1);
    std::memcpy(m_narrow.get(), utf8.c_str(), utf8.size() + 1);
    return m_narrow.get();
}

std::string CztString::ToUtf8() const {
    std::string utf8;
    if (!ZtUtf16ToUtf8(m_text.data(), m_text.size(), utf8)) {
        utf8.clear();
    }
    return utf8;
}

// Reads with the C locale, so "2.5" parses the same under a process locale with a decimal comma.
// Trailing text is ignored, and text without a leading number gives 0.
double CztString::ToDouble() const {
    const std::string s = ToUtf8();
    return ::strtod_l(s.c_str(), nullptr, ZtCLocale());
}

// Stops at the first character that is not part of the number, so "12px" gives 12; values out of
// range are clamped to the limits of long.
long CztString::ToLong() const {
    const std::string s = ToUtf8();
    return std::strtol(s.c_str(), nullptr, 10);
}

CztString& CztString::FormatArgs(const char16_t* format, std::initializer_list<ZtFormatArg> args) {
    // The new text is complete before the old one is replaced, and the narrow buffer goes last,
    // since arguments may refer to either.
    m_text = ZtFormatText(format, args);
    DropNarrow();
    return *this;
}

CztString& CztString::operator+=(const CztString& other) {
    m_text += other.m_text;
    return *this;
}

CztString& CztString::operator+=(char16_t unit) {
    m_text.push_back(unit);
    return *this;
}

CztString& CztString::Empty() {
    m_text.clear();
    return *this;
}

CztString& CztString::MakeLower() {
    for (auto& c : m_text) {
        c = AsciiLower(c);
    }
    return *this;
}

CztString& CztString::ReplaceChar(char from, char to) {
    // The casts through unsigned char keep a byte such as 0xE9 at U+00E9; where char is signed, a
    // direct cast would give 0xFFE9.
    std::replace(m_text.begin(), m_text.end(), static_cast<char16_t>(static_cast<unsigned char>(from)),
                 static_cast<char16_t>(static_cast<unsigned char>(to)));
    return *this;
}

// A text made up only of characters in the set becomes empty; an empty set removes nothing.
CztString& CztString::TrimLeft(const CztString& set) {
    const auto first = m_text.find_first_not_of(set.m_text);
    if (first == std::u16string::npos) {
        m_text.clear();
    } else {
        m_text.erase(0, first);
    }
    return *this;
}

bool CztString::operator==(const char16_t* text) const { return m_text == (text ? text : u""); }

bool CztString::EqualsAnsi(const char* utf8) const { return m_text == FromNarrow(utf8); }

bool CztString::EqualsNoCase(const CztString& other) const {
    return m_text.size() == other.m_text.size() &&
           std::equal(m_text.begin(), m_text.end(), other.m_text.begin(),
                      [](char16_t a, char16_t b) { return AsciiLower(a) == AsciiLower(b); });
}

int CztString::Find(const CztString& sub, int start) const {
    if (start < 0) {
        start = 0;
    }
    // A start equal to the length is allowed, and an empty search text is found there.
    if (start > GetLength()) {
        return -1;
    }
    const auto pos = m_text.find(sub.m_text, static_cast<std::size_t>(start));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CztString::ReverseFind(const CztString& sub, int fromEnd) const {
    std::size_t from = std::u16string::npos;
    if (fromEnd != 0) {
        // The last index at which a match may begin: in "a/b/" a fromEnd of 1 gives 2, so the
        // final "/" is passed over and the one at 1 is found.
        const int p = GetLength() - fromEnd - 1;
        if (p < 0) {
            return -1;
        }
        from = static_cast<std::size_t>(p);
    }
    const auto pos = m_text.rfind(sub.m_text, from);
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

// Searches backwards from start, which is the highest index looked at, for any one character of
// the set.
int CztString::FindLastOf(const CztString& set, int start) const {
    if (start < 0 || set.IsEmpty()) {
        return -1;
    }
    const auto pos = m_text.find_last_of(set.m_text, static_cast<std::size_t>(start));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

CztString CztString::Mid(int start, int count) const {
    if (start < 0) {
        start = 0;
    }
    // Past the end substr would throw, so this returns an empty text; a negative count below means
    // up to the end.
    if (start >= GetLength()) {
        return CztString();
    }
    const std::size_t n = count < 0 ? std::u16string::npos : static_cast<std::size_t>(count);
    return CztString(m_text.substr(static_cast<std::size_t>(start), n));
}

// With n at or above the length this is the whole text, and with n of 0 or less it is empty.
CztString CztString::Right(int n) const { return Mid(std::max(GetLength() - n, 0)); }

CztString operator+(const CztString& a, const CztString& b) { return CztString(a.Text() + b.Text()); }

int ZtFindNoCase(const CztString& a, const CztString& b, int start) {
    CztString la(a);
    CztString lb(b);
    la.MakeLower();
    lb.MakeLower();
    return la.Find(lb, start);
}

CztString ZtReplaceCharNoCase(const CztString& source, char16_t from, char16_t to) {
    // One pass with ZtFindNoCase's comparison: searching again from each hit copied and lowered the
    // whole text every time. A unit already replaced is never looked at again, as before.
    std::u16string text = source.Text();
    const char16_t what = AsciiLower(from);
    for (char16_t& c : text) {
        if (AsciiLower(c) == what) {
            c = to;
        }
    }
    return CztString(std::move(text));
}

// Returns a copy, so a caller may change its own without touching the shared one.
CztString ZtBackslash() {
    static const CztString backslash(u"\\");
    return backslash;
}

// Goes through ToAnsi, so output stops at an embedded zero unit and a lone surrogate prints
// nothing; ZtWriteString handles both.
std::ostream& operator<<(std::ostream& out, const CztString& s) { return out << s.ToAnsi(); }

std::ostream& ZtWriteString(std::ostream& out, const CztString& s) {
    const std::u16string& t = s.Text();
    std::string utf8;
    if (!ZtUtf16ToUtf8(t.data(), t.size(), utf8)) {
        // Each lone surrogate is swapped for U+FFFD while whole pairs are kept, so the second
        // conversion cannot fail.
        std::u16string repaired;
        repaired.reserve(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (IsHigh(t[i]) && i + 1 < t.size() && IsLow(t[i + 1])) {
                repaired.push_back(t[i]);
                repaired.push_back(t[++i]);
            } else if (IsHigh(t[i]) || IsLow(t[i])) {
                repaired.push_back(u'\uFFFD');
            } else {
                repaired.push_back(t[i]);
            }
        }
        ZtUtf16ToUtf8(repaired.data(), repaired.size(), utf8);
    }
    // Written by length, so zero units inside the text reach the stream as well.
    return out.write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
}

std::wostream& operator<<(std::wostream& out, const CztString& s) {
    // wchar_t holds whole code points here.
    std::wstring wide;
    const std::u16string& t = s.Text();
    for (std::size_t i = 0; i < t.size(); ++i) {
        char32_t cp = t[i];
        if (IsHigh(t[i]) && i + 1 < t.size() && IsLow(t[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (t[i + 1] - 0xDC00);
            ++i;
        }
        // A surrogate without its partner is passed on as its own value.
        wide.push_back(static_cast<wchar_t>(cp));
    }
    return out << wide;
}
