#include "ztml/elements/ztmlElement.h"

#include "foundation/xmlFormatter.h"
#include "foundation/xmlParser.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace {

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::size_t SkipDigits(std::u16string_view text, std::size_t i) {
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    return i;
}

// Per thread, as one parse runs on one thread: the parser compares the count around each attribute.
thread_local std::uint64_t t_nNumbersOutOfRange = 0;

} // namespace

namespace {

// Powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr int kExactDigits = 15;

// The number of a text that is a plain decimal number whole (what the writers write), read in the
// pass that checks it: at most 15 digits without exponent are an exact integer divided by an exact
// power of ten, one correctly rounded division; longer ones go to from_chars from a narrow copy
// made on the way. False, with nothing read, for any other text.
bool ReadWholeDecimal(std::u16string_view text, double& value) {
    char narrow[64];
    const std::size_t size = text.size();
    if (size == 0 || size >= sizeof narrow) {
        return false;
    }
    std::size_t i = 0;
    const bool negative = text[0] == u'-';
    if (negative || text[0] == u'+') {
        ++i;
    }
    std::uint64_t mantissa = 0;
    int digits = 0;
    int decimals = -1; // digits after the point; -1 before it
    bool exponent = false;
    std::size_t length = 0;
    if (negative) {
        narrow[length++] = '-';
    }
    for (; i < size; ++i) {
        const char16_t c = text[i];
        if (IsDigit(c)) {
            if (++digits <= kExactDigits) {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - u'0');
            }
            decimals += decimals >= 0 ? 1 : 0;
        } else if (c == u'.' && decimals < 0) {
            decimals = 0;
        } else {
            break;
        }
        narrow[length++] = static_cast<char>(c);
    }
    if (digits == 0) {
        return false;
    }
    if (i < size) {
        // Only an exponent with digits of its own may follow, to the end of the text.
        if (text[i] != u'e' && text[i] != u'E') {
            return false;
        }
        narrow[length++] = 'e';
        std::size_t j = i + 1;
        if (j < size && (text[j] == u'+' || text[j] == u'-')) {
            narrow[length++] = static_cast<char>(text[j]);
            ++j;
        }
        const std::size_t first = j;
        for (; j < size && IsDigit(text[j]); ++j) {
            narrow[length++] = static_cast<char>(text[j]);
        }
        if (j == first || j != size) {
            return false;
        }
        exponent = true;
    }
    if (!exponent && digits <= kExactDigits) {
        const double magnitude = static_cast<double>(mantissa) / kExactPowers[decimals > 0 ? decimals : 0];
        value = negative ? -magnitude : magnitude;
        return true;
    }
    double read = 0.0;
    const auto [end, error] = std::from_chars(narrow, narrow + length, read);
    if (error != std::errc() || end != narrow + length) {
        return false; // out of range: the general reading decides
    }
    value = read;
    return true;
}

} // namespace

double ZtmlReadDouble(std::u16string_view text) {
    double whole = 0.0;
    if (ReadWholeDecimal(text, whole)) {
        return whole == 0.0 ? 0.0 : whole;
    }
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    const std::size_t start = i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        ++i;
    }
    const std::size_t integral = i;
    i = SkipDigits(text, i);
    bool digits = i > integral;
    if (i < text.size() && text[i] == u'.') {
        const std::size_t fraction = i + 1;
        i = SkipDigits(text, fraction);
        digits = digits || i > fraction;
    }
    if (!digits) {
        return 0.0;
    }
    // An exponent counts only with digits of its own: "2e" is 2.
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) {
            ++j;
        }
        const std::size_t exponent = SkipDigits(text, j);
        if (exponent > j) {
            i = exponent;
        }
    }
    const double value = start == 0 && i == text.size() ? ZtWStringToDouble(text)
                                                        : ZtWStringToDouble(text.substr(start, i - start));
    if (!std::isfinite(value)) {
        ++t_nNumbersOutOfRange;
    }
    // A zero has no sign in a document: the writer writes "0" for both, so "-0" must read as that.
    return value == 0.0 ? 0.0 : value;
}

std::uint64_t ZtmlNumbersOutOfRange() { return t_nNumbersOutOfRange; }

std::uint32_t ZtmlReadUnsigned(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Saturates at 2^63 - 1 as a 64-bit reading would; the digits after do not matter.
    constexpr std::uint64_t kLimit = 0x7FFFFFFFFFFFFFFFull;
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - u'0');
        value = value > (kLimit - digit) / 10 ? kLimit : value * 10 + digit;
    }
    if (negative) {
        value = ~value + 1; // two's complement: "-1" keeps the low bits of 4294967295
    }
    return static_cast<std::uint32_t>(value & 0xFFFFFFFFu);
}

std::uint8_t ZtmlReadByte(std::u16string_view text) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(ZtWStringToInt(text)) & 0xFFu);
}

int ZtmlReadKeyword(std::u16string_view text, std::span<const CztmlKeyword> table, int fallback) {
    for (const CztmlKeyword& keyword : table) {
        if (text == keyword.text) {
            return keyword.value;
        }
    }
    return fallback;
}

std::u16string ZtmlKeywordText(int value, std::span<const CztmlKeyword> table) {
    for (const CztmlKeyword& keyword : table) {
        if (value == keyword.value) {
            return keyword.text;
        }
    }
    return {};
}

bool CztmlElement::HasWrittenContent() const {
    if (GetAttributeCount() > 0 || HasText()) {
        return true;
    }
    // A child with children of its own counts as written without a look inside: the test stays
    // one level deep, however deeply a file nests its elements.
    for (int i = 0; i < GetChildCount(); ++i) {
        const CxmlElement* child = GetChild(i);
        if (child->GetChildCount() > 0 || !child->IsEmpty()) {
            return true;
        }
    }
    return false;
}

void ZtmlWriteText(CxmlFormatter& formatter, const char16_t* name, const std::u16string& value) {
    if (!value.empty()) {
        formatter.WriteTextAttribute(name, value);
    }
}

void ZtmlWriteKeyword(CxmlFormatter& formatter, const char16_t* name, int value,
                      std::span<const CztmlKeyword> table) {
    formatter.WriteTextAttribute(name, ZtmlKeywordText(value, table));
}

void ZtmlWriteIndexList(CxmlFormatter& formatter, const char16_t* name, const std::vector<int>& values,
                        bool ranges, bool always) {
    if (always || !values.empty()) {
        formatter.WriteIndexListAttribute(name, values, ranges);
    }
}

template <typename T>
void ZtmlWriteUnless(CxmlFormatter& formatter, const char16_t* name, T value, std::type_identity_t<T> omitted,
                     std::uint32_t scale) {
    if (value == omitted) {
        return;
    }
    if constexpr (std::is_same_v<T, double>) {
        formatter.WriteDoubleAttribute(name, value, scale);
    } else if constexpr (std::is_same_v<T, bool>) {
        formatter.WriteBoolAttribute(name, value);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        formatter.WriteUnsignedAttribute(name, value);
    } else {
        formatter.WriteIntAttribute(name, value);
    }
}

template void ZtmlWriteUnless<double>(CxmlFormatter&, const char16_t*, double, double, std::uint32_t);
template void ZtmlWriteUnless<bool>(CxmlFormatter&, const char16_t*, bool, bool, std::uint32_t);
template void ZtmlWriteUnless<std::uint32_t>(CxmlFormatter&, const char16_t*, std::uint32_t, std::uint32_t,
                                             std::uint32_t);
template void ZtmlWriteUnless<std::int32_t>(CxmlFormatter&, const char16_t*, std::int32_t, std::int32_t,
                                            std::uint32_t);

void ZtmlWriteKeywordUnless(CxmlFormatter& formatter, const char16_t* name, int value, int omitted,
                            std::span<const CztmlKeyword> table) {
    if (value != omitted) {
        ZtmlWriteKeyword(formatter, name, value, table);
    }
}
