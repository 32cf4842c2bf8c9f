#pragma once

#include "foundation/xmlElement.h"
#include "foundation/xmlParser.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class CxmlFormatter;

// One keyword of an attribute's table and the number it stands for.
struct CztmlKeyword {
    const char16_t* text;
    int value;
};

// Attribute text to values, independent of the locale. Unsigned values are read in 64 bits and keep
// their low 32, so that 4294967295, as -1 is written, reads back as -1.
std::uint32_t ZtmlReadUnsigned(std::u16string_view text);
// The low 8 bits of the integer: "300" reads as 44.
std::uint8_t ZtmlReadByte(std::u16string_view text);
// The format's decimal reading: leading white space, an optional sign, digits with an optional
// fraction and exponent; the longest prefix that forms such a number, 0 when none does ("inf",
// "nan" and "0x10" are no numbers of the format); a zero reads without its sign, as the writer
// writes it. Digits too many for a double read as an
// infinity, and are counted in ZtmlNumbersOutOfRange so that a reader can refuse them.
double ZtmlReadDouble(std::u16string_view text);
// How many numbers this thread has read beyond the range of a double, ever.
std::uint64_t ZtmlNumbersOutOfRange();
// The table's number for the text; the fallback for any other text.
int ZtmlReadKeyword(std::u16string_view text, std::span<const CztmlKeyword> table, int fallback);
// The table's keyword for the value; empty for a value the table does not hold.
std::u16string ZtmlKeywordText(int value, std::span<const CztmlKeyword> table);

// True when the attribute's name is the key: compared without measuring the key first, as most
// names differ from most keys in their first character.
inline bool ZtmlNameIs(std::u16string_view name, const char16_t* key) {
    std::size_t i = 0;
    for (; key[i] != 0; ++i) {
        if (i == name.size() || name[i] != key[i]) {
            return false;
        }
    }
    return i == name.size();
}

// Each stores the converted value and returns true when the attribute's name is key, so that an
// element reads its attributes as one chain of alternatives. Inline, so that the chain costs a
// character comparison per key that is not the name.
inline bool ZtmlRead(std::u16string_view name, const char16_t* key, std::u16string_view value,
                     std::u16string& out) {
    if (!ZtmlNameIs(name, key)) {
        return false;
    }
    out = value;
    return true;
}
inline bool ZtmlRead(std::u16string_view name, const char16_t* key, std::u16string_view value,
                     std::int32_t& out) {
    if (!ZtmlNameIs(name, key)) {
        return false;
    }
    out = ZtWStringToInt(value);
    return true;
}
inline bool ZtmlRead(std::u16string_view name, const char16_t* key, std::u16string_view value,
                     std::uint32_t& out) {
    if (!ZtmlNameIs(name, key)) {
        return false;
    }
    out = ZtmlReadUnsigned(value);
    return true;
}
inline bool ZtmlRead(std::u16string_view name, const char16_t* key, std::u16string_view value,
                     std::uint8_t& out) {
    if (!ZtmlNameIs(name, key)) {
        return false;
    }
    out = ZtmlReadByte(value);
    return true;
}
inline bool ZtmlRead(std::u16string_view name, const char16_t* key, std::u16string_view value, bool& out) {
    if (!ZtmlNameIs(name, key)) {
        return false;
    }
    out = ZtWStringToBool(value);
    return true;
}
inline bool ZtmlRead(std::u16string_view name, const char16_t* key, std::u16string_view value, double& out) {
    if (!ZtmlNameIs(name, key)) {
        return false;
    }
    out = ZtmlReadDouble(value);
    return true;
}
inline bool ZtmlReadKeyword(std::u16string_view name, const char16_t* key, std::u16string_view value,
                            std::span<const CztmlKeyword> table, int fallback, int& out) {
    if (!ZtmlNameIs(name, key)) {
        return false;
    }
    out = ZtmlReadKeyword(value, table, fallback);
    return true;
}

// Writes the attribute unless the value is the one left out; doubles rounded to a multiple of
// 1 / scale first when scale is not 0.
template <typename T>
void ZtmlWriteUnless(CxmlFormatter& formatter, const char16_t* name, T value, std::type_identity_t<T> omitted,
                     std::uint32_t scale = 0);
void ZtmlWriteKeywordUnless(CxmlFormatter& formatter, const char16_t* name, int value, int omitted,
                            std::span<const CztmlKeyword> table);
// Writes the attribute only when the text is not empty.
void ZtmlWriteText(CxmlFormatter& formatter, const char16_t* name, const std::u16string& value);
void ZtmlWriteKeyword(CxmlFormatter& formatter, const char16_t* name, int value,
                      std::span<const CztmlKeyword> table);
// Writes an index list, with runs ("3-5 7") when ranges is set, else every value spaced; an empty
// list only when always is set.
void ZtmlWriteIndexList(CxmlFormatter& formatter, const char16_t* name, const std::vector<int>& values,
                        bool ranges, bool always);

// The base of the project document's element classes: typed attributes read by name, typed
// children kept in lists and slots that only view the generic child list, which owns them.
class CztmlElement : public CxmlElement {
public:
    using CxmlElement::CxmlElement;

    // Stores an attribute read from a file when the tag knows its name; false otherwise, and the
    // reader keeps it in the generic list.
    virtual bool ReadAttribute(std::u16string_view /*name*/, std::u16string_view /*value*/) { return false; }
    // The list that an index list attribute of this name appends to; null for any other name. The
    // reader fills it, so that the lists of one document share one bound.
    virtual std::vector<int>* IndexListOf(std::u16string_view /*name*/) { return nullptr; }

protected:
    // True when the element holds content beyond its typed attributes that the writer would write:
    // kept attributes, text, or a child that is not left out. Elements that leave themselves out at
    // their defaults still write such content back.
    bool HasWrittenContent() const;

    // Creators: the new child is always attached and returned; null when it cannot be allocated.
    template <typename T>
    T* AddToList(std::vector<T*>& list) {
        T* child = Attach<T>();
        if (child != nullptr) {
            list.push_back(child);
        }
        return child;
    }
    // Only the first child fills the slot; later ones are generic children only.
    template <typename T>
    T* AddToSlot(T*& slot) {
        T* child = Attach<T>();
        if (slot == nullptr) {
            slot = child;
        }
        return child;
    }
    template <typename T>
    T* Attach() {
        T* child = new (std::nothrow) T;
        AddChild(child);
        return child;
    }
    template <typename T>
    static T* At(const std::vector<T*>& list, int i) {
        return i >= 0 && i < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(i)] : nullptr;
    }
    template <typename T>
    static int CountOf(const std::vector<T*>& list) {
        return static_cast<int>(list.size());
    }
};
