#pragma once

#include "foundation/xmlElement.h"
#include "foundation/xmlParser.h"
#include "foundation/ztString.h"
#include "tests/foundation/ztTestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Writes the bytes to a file of the folder and returns its path.
inline CztString WriteXml(const ZtTestFolder& folder, const CztString& name, const std::string& bytes) {
    const CztString path = folder / name;
    EXPECT_TRUE(ZtTestWrite(path, bytes)) << path.ToUtf8();
    return path;
}

// The UTF-16 units of a wide stream's output as the bytes of a little-endian file.
inline std::string Utf16LeBytes(const std::wstring& units) {
    std::string bytes;
    for (const wchar_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>((unit >> 8) & 0xFF);
    }
    return bytes;
}

inline std::string Utf8(const std::u16string& text) { return CztString(text).ToUtf8(); }

// The whole tree in one line: tag(name=value,...)[text]{children}.
inline std::string Dump(const CxmlElement* element) {
    if (element == nullptr) {
        return "null";
    }
    std::string out = Utf8(element->GetTag()) + "(";
    for (int i = 0; i < element->GetAttributeCount(); ++i) {
        out += (i > 0 ? "," : "") + Utf8(element->GetAttribute(i)->GetName()) + "=" +
               Utf8(element->GetAttribute(i)->GetValue());
    }
    out += ")[" + Utf8(element->GetText()) + "]{";
    for (int i = 0; i < element->GetChildCount(); ++i) {
        out += (i > 0 ? "," : "") + Dump(element->GetChild(i));
    }
    return out + "}";
}

// A reader that keeps every report as "kind line: message".
class RecordingParser : public CxmlParser {
public:
    void OnWarning(int line, const std::u16string& message) override { Add("warning", line, message); }
    void OnError(int line, const std::u16string& message) override { Add("error", line, message); }
    void OnFatalError(int line, const std::u16string& message) override { Add("fatal", line, message); }
    void OnException(const std::u16string& message) override { Add("exception", -1, message); }

    std::vector<std::string> reports;

private:
    void Add(const char* kind, int line, const std::u16string& message) {
        reports.push_back(std::string(kind) + " " + std::to_string(line) + ": " + Utf8(message));
    }
};
