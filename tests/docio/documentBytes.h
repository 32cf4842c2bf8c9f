#pragma once

#include "foundation/ztString.h"

#include <string>

// The bytes of a UTF-16LE file holding the text, with or without a byte-order mark.
inline std::string Utf16Le(const std::string& utf8, bool bom = false) {
    std::string bytes = bom ? std::string("\xFF\xFE", 2) : std::string();
    const CztString text(utf8);
    for (const char16_t unit : text.Text()) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}
