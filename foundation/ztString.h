#pragma once

#include <clocale>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <type_traits>

// One argument of CztString::Format, captured with its kind so that the formatter never reads a
// variadic argument of the wrong type.
struct ZtFormatArg {
    enum class Kind { Int, UInt, Double, Wide, Narrow, Pointer };
    Kind kind;
    union {
        long long i;
        unsigned long long u;
        double d;
        const char16_t* w;
        const char* n;
        const void* p;
    };

    template <typename T>
    requires(std::is_integral_v<T>&& std::is_signed_v<T>) ZtFormatArg(T v) : kind(Kind::Int), i(v) {}
    template <typename T>
    requires(std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::is_same_v<T, bool>) ZtFormatArg(T v)
        : kind(Kind::UInt), u(v) {}
    ZtFormatArg(bool v) : kind(Kind::Int), i(v ? 1 : 0) {}
    ZtFormatArg(char16_t v) : kind(Kind::Int), i(v) {}
    ZtFormatArg(float v) : kind(Kind::Double), d(v) {}
    ZtFormatArg(double v) : kind(Kind::Double), d(v) {}
    ZtFormatArg(long double v) : kind(Kind::Double), d(static_cast<double>(v)) {}
    ZtFormatArg(const char16_t* v) : kind(Kind::Wide), w(v) {}
    ZtFormatArg(const std::u16string& v) : kind(Kind::Wide), w(v.c_str()) {}
    ZtFormatArg(const char* v) : kind(Kind::Narrow), n(v) {}
    ZtFormatArg(const std::string& v) : kind(Kind::Narrow), n(v.c_str()) {}
    ZtFormatArg(const class CztString& v);
    template <typename T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, char16_t>)
        ZtFormatArg(T* v)
        : kind(Kind::Pointer), p(v) {}
};

// Printf-style rendering of a UTF-16 format, independent of the process locale. "%s" takes wide
// text (a narrow argument is read as UTF-8); results are cut at CztString::kMaxLength units.
std::u16string ZtFormatText(const char16_t* format, std::initializer_list<ZtFormatArg> args);

// The text type of the kernels, the database and the framework: UTF-16 code units, with a narrow
// (UTF-8) rendering made on demand.
class CztString {
public:
    static constexpr int kMaxLength = 32767;

    CztString() = default;
    CztString(const char16_t* text);
    CztString(const std::u16string& text);
    CztString(std::u16string&& text);
    CztString(const char* utf8);
    CztString(const std::string& utf8);
    CztString(int count, char16_t unit);
    CztString(int count, char narrow);
    CztString(const CztString& other);
    CztString(CztString&& other) noexcept;
    virtual ~CztString();

    CztString& operator=(const CztString& other);
    CztString& operator=(CztString&& other) noexcept;
    CztString& operator=(const char16_t* text); // null leaves the text unchanged
    CztString& operator=(const std::u16string& text);
    CztString& operator=(const char* utf8);
    CztString& operator=(const std::string& utf8);

    bool IsEmpty() const { return m_text.empty(); }
    int GetLength() const { return static_cast<int>(m_text.size()); }
    char16_t GetAt(int i) const { return m_text.c_str()[i]; }
    char16_t* CharPtrAt(int i) { return m_text.data() + i; }
    const char16_t* GetBuffer() const { return m_text.c_str(); }
    const std::u16string& Text() const { return m_text; }

    // The narrow rendering, valid until the next ToAnsi, assignment, Format or destruction. Empty
    // when the text holds a unit that has no narrow form (a lone surrogate). Though const, it fills
    // a cache inside the string: a string read by several threads must not have ToAnsi called on it
    // without a lock (ToUtf8 has no such cache).
    const char* ToAnsi() const;
    const char* GetAnsi() const { return ToAnsi(); }
    std::string ToUtf8() const;

    // Leading number of the text, read in the C locale; 0 when there is none.
    double ToDouble() const;
    long ToLong() const;

    template <typename... Args>
    CztString& Format(const char16_t* format, const Args&... args) {
        return FormatArgs(format, {ZtFormatArg(args)...});
    }
    CztString& FormatArgs(const char16_t* format, std::initializer_list<ZtFormatArg> args);
    CztString& FormatInt(int n) { return Format(u"%d", n); }

    CztString& operator+=(const CztString& other);
    CztString& operator+=(char16_t unit);
    CztString& Empty();
    CztString& MakeLower();
    CztString& ReplaceChar(char from, char to);
    CztString& TrimLeft(const CztString& set);

    bool operator==(const CztString& other) const { return m_text == other.m_text; }
    bool operator==(const char16_t* text) const;
    bool operator==(const std::u16string& text) const { return m_text == text; }
    bool operator<(const CztString& other) const { return m_text < other.m_text; }
    bool EqualsAnsi(const char* utf8) const;
    bool EqualsAnsiNot(const char* utf8) const { return !EqualsAnsi(utf8); }
    bool EqualsNoCase(const CztString& other) const;

    int Find(const CztString& sub, int start = 0) const;
    int ReverseFind(const CztString& sub, int fromEnd = 0) const;
    int FindLastOf(const CztString& set, int start) const;
    CztString Mid(int start, int count = -1) const;
    CztString Left(int n) const { return Mid(0, n); }
    CztString Right(int n) const;

private:
    void DropNarrow() { m_narrow.reset(); }

    std::u16string m_text;
    mutable std::unique_ptr<char[]> m_narrow;
};

inline ZtFormatArg::ZtFormatArg(const CztString& v) : kind(Kind::Wide), w(v.GetBuffer()) {}

CztString operator+(const CztString& a, const CztString& b);
int ZtFindNoCase(const CztString& a, const CztString& b, int start = 0);
CztString ZtReplaceCharNoCase(const CztString& source, char16_t from, char16_t to);
CztString ZtBackslash();
std::ostream& operator<<(std::ostream& out, const CztString& s);
std::wostream& operator<<(std::wostream& out, const CztString& s);
// Writes the text as UTF-8; a lone surrogate is written as U+FFFD instead of dropping the text.
std::ostream& ZtWriteString(std::ostream& out, const CztString& s);

// UTF-8 <-> UTF-16 without loss; the result replaces out. Invalid input (bad UTF-8, lone
// surrogates) gives false and leaves out as it was.
bool ZtUtf8ToUtf16(const char* utf8, std::size_t size, std::u16string& out);
bool ZtUtf16ToUtf8(const char16_t* text, std::size_t size, std::string& out);

// Appends one code point as one or two UTF-16 units.
void ZtAppendCodePoint(std::u16string& out, char32_t codePoint);
// Cuts text to CztString::kMaxLength units without leaving half a surrogate pair.
void ZtCutToMaxLength(std::u16string& text);

// The C locale, for reading and writing numbers whatever locale the process runs in.
locale_t ZtCLocale();
