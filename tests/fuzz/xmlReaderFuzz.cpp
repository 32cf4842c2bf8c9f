// Fuzzes the XML reader with whole documents. Whatever tree it builds must write back, through
// both streams, as a document that reads again without error.
#include "foundation/xmlElement.h"
#include "foundation/xmlFormatter.h"
#include "foundation/xmlParser.h"
#include "tests/fuzz/fuzzMemoryFile.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool Parse(const std::string& path, CxmlDocument& document) {
    CxmlParser parser;
    return parser.parseXmlFile(CztString(path), document);
}

// ISO-8859-1 can spell tag and attribute names only when all their characters are Latin-1.
bool NamesAreLatin1(const CxmlElement* root) {
    const auto latin1 = [](const std::u16string& name) {
        for (const char16_t c : name) {
            if (c > 0xFF) {
                return false;
            }
        }
        return true;
    };
    std::vector<const CxmlElement*> pending{root};
    while (!pending.empty()) {
        const CxmlElement* element = pending.back();
        pending.pop_back();
        if (!latin1(element->GetTag())) {
            return false;
        }
        for (int i = 0; i < element->GetAttributeCount(); ++i) {
            if (!latin1(element->GetAttribute(i)->GetName())) {
                return false;
            }
        }
        for (int i = 0; i < element->GetChildCount(); ++i) {
            pending.push_back(element->GetChild(i));
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kilvo_fuzz::MemoryFile file;
    CxmlDocument document;
    Parse(file.Write(data, size), document);
    if (document.GetRoot() == nullptr) {
        return 0;
    }

    std::wostringstream wide;
    CxmlFormatter(wide, 0).WriteDocument(document);
    std::string utf16;
    for (const wchar_t unit : wide.str()) {
        utf16 += static_cast<char>(unit & 0xFF);
        utf16 += static_cast<char>((unit >> 8) & 0xFF);
    }
    CxmlDocument again;
    if (!Parse(file.Write(utf16.data(), utf16.size()), again)) {
        std::abort(); // a saved document that does not read back
    }

    std::ostringstream narrow;
    CxmlFormatter(narrow, 1).WriteDocument(document);
    const std::string latin1 = narrow.str();
    CxmlDocument againNarrow;
    if (!Parse(file.Write(latin1.data(), latin1.size()), againNarrow) && NamesAreLatin1(document.GetRoot())) {
        std::abort();
    }
    return 0;
}
