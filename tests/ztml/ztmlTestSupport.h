#pragma once

// Shared by the project document tests: documents parsed from text, elements written to text.
#include "foundation/xmlElement.h"
#include "foundation/xmlFormatter.h"
#include "tests/foundation/ztTestFiles.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/reader/ztmlParser.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

// An element as the writer writes it, in UTF-8 ("" when the writer leaves it out).
inline std::string Xml(const CxmlElement& element) {
    std::wostringstream stream;
    CxmlFormatter(stream, 0).WriteElement(element);
    std::u16string units;
    for (const wchar_t c : stream.str()) {
        units += static_cast<char16_t>(c);
    }
    return CztString(units).ToUtf8();
}

inline std::string Utf8(const std::u16string& text) { return CztString(text).ToUtf8(); }

// A row of the write tables: an element made and set up by make, and the text it writes.
struct WriteCase {
    const char* what;
    std::function<std::unique_ptr<CxmlElement>()> make;
    const char* expected;
};

// A new element of type T, set up by set when given.
template <typename T>
std::unique_ptr<CxmlElement> Make(const std::function<void(T&)>& set = {}) {
    auto element = std::make_unique<T>();
    if (set) {
        set(*element);
    }
    return element;
}

// Parses UTF-8 XML text (a declaration is added when it has none) into the document.
class ZtmlTestReader {
public:
    bool Parse(const std::string& text, CztmlDocument& document) {
        const std::string bytes = text.rfind("<?xml", 0) == 0 ? text : "<?xml version=\"1.0\"?>\n" + text;
        return ParseBytes(bytes, document);
    }
    bool ParseBytes(const std::string& bytes, CztmlDocument& document) {
        const CztString path = m_folder / "document.ztml";
        EXPECT_TRUE(ZtTestWrite(path, bytes));
        CztmlParser parser;
        return parser.parseXmlFile(path, document);
    }
    const ZtTestFolder& Folder() const { return m_folder; }

private:
    ZtTestFolder m_folder;
};
