// Fuzzes the project document reader with whole files. Whatever it builds must write, in the
// wide form, a document that reads back; from then on a read and a write give the same bytes. (The
// first write may still differ from the second: the XML writer opens and closes an element whose
// children are all left out, and text is normalised on each read.)
#include "foundation/xmlElement.h"
#include "tests/fuzz/fuzzMemoryFile.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/reader/ztmlParser.h"
#include "ztml/save/ztmlDocumentFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool Parse(const std::string& path, CztmlDocument& document) {
    CztmlParser parser;
    return parser.parseXmlFile(CztString(path), document);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kilvo_fuzz::MemoryFile file;
    CztmlDocument document;
    Parse(file.Write(data, size), document);
    // A root left out at its defaults (an identity "XF", say) writes a document without a root.
    if (document.GetRoot() == nullptr || document.GetRoot()->IsEmpty()) {
        return 0;
    }
    const std::string first = ZtDocumentBytes(document, true);
    CztmlDocument second;
    if (!Parse(file.Write(first.data(), first.size()), second)) {
        std::abort(); // a saved document that does not read back
    }
    const std::string written = ZtDocumentBytes(second, true);
    CztmlDocument third;
    if (!Parse(file.Write(written.data(), written.size()), third) ||
        ZtDocumentBytes(third, true) != written) {
        std::abort(); // a read and a write changed the document
    }
    return 0;
}
