// Fuzzes the project document reader with whole files. Whatever it builds must write, in the
// wide form, a document that reads back; from then on reads and writes settle on the same bytes.
// (The first write may still differ from the second, as text is normalised on each read. The XML
// writer opens and closes an element whose children are all left out, and an element that holds
// only such a pair counts as written, so later rounds may each drop one more level of them: the
// bytes may only shrink until they settle.)
#include "foundation/xmlElement.h"
#include "tests/fuzz/fuzzMemoryFile.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/reader/ztmlParser.h"
#include "ztml/save/ztmlDocumentFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

bool Parse(const std::string& path, CztmlDocument& document, bool* inRange = nullptr) {
    CztmlParser parser;
    const bool parsed = parser.parseXmlFile(CztString(path), document);
    if (inRange != nullptr) {
        *inRange = parser.NumberOutOfRange().empty();
    }
    return parsed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kilvo_fuzz::MemoryFile file;
    CztmlDocument document;
    bool inRange = true;
    Parse(file.Write(data, size), document, &inRange);
    // A root left out at its defaults (an identity "XF", say) writes a document without a root. A
    // number beyond a double has no text to be written as: the load refuses such documents.
    if (document.GetRoot() == nullptr || document.GetRoot()->IsEmpty() || !inRange) {
        return 0;
    }
    std::string written = ZtDocumentBytes(document, true);
    for (bool first = true;; first = false) {
        CztmlDocument again;
        if (!Parse(file.Write(written.data(), written.size()), again)) {
            std::abort(); // a saved document that does not read back
        }
        if (again.GetRoot() == nullptr || again.GetRoot()->IsEmpty()) {
            return 0; // the root held only elements left out
        }
        std::string next = ZtDocumentBytes(again, true);
        if (next == written) {
            return 0;
        }
        if (!first && next.size() >= written.size()) {
            std::abort(); // a read and a write changed the document
        }
        written = std::move(next);
    }
}
