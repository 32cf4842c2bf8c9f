#pragma once

#include <QString>

#include <string>

// The bytes of a UTF-16LE file holding the text, with or without a byte-order mark; any length.
inline std::string Utf16Le(const std::string& utf8, bool bom = false) {
    std::string bytes = bom ? std::string("\xFF\xFE", 2) : std::string();
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    bytes.reserve(bytes.size() + 2 * static_cast<std::size_t>(text.size()));
    for (const QChar unit : text) {
        bytes += static_cast<char>(unit.unicode() & 0xFF);
        bytes += static_cast<char>(unit.unicode() >> 8);
    }
    return bytes;
}
