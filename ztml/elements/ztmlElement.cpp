#include "ztml/elements/ztmlElement.h"

#include "foundation/xmlFormatter.h"
#include "foundation/xmlParser.h"

#include <cmath>
#include <cstdint>

namespace {

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::size_t SkipDigits(const std::u16string& text, std::size_t i) {
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    return i;
}

// Per thread, as one parse runs on one thread: the parser compares the count around each attribute.
thread_local std::uint64_t t_nNumbersOutOfRange = 0;

} // namespace

double ZtmlReadDouble(const std::u16string& text) {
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
    // The whole text as a rule (what the writers write): no copy then, as meshes hold millions.
    const double value = start == 0 && i == text.size() ? ZtWStringToDouble(text)
                                                        : ZtWStringToDouble(text.substr(start, i - start));
    if (!std::isfinite(value)) {
        ++t_nNumbersOutOfRange;
    }
    // A zero has no sign in a document: the writer writes "0" for both, so "-0" must read as that.
    return value == 0.0 ? 0.0 : value;
}

std::uint64_t ZtmlNumbersOutOfRange() { return t_nNumbersOutOfRange; }

std::uint32_t ZtmlReadUnsigned(const std::u16string& text) {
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

std::uint8_t ZtmlReadByte(const std::u16string& text) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(ZtWStringToInt(text)) & 0xFFu);
}

int ZtmlReadKeyword(const std::u16string& text, std::span<const CztmlKeyword> table, int fallback) {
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
