// Fuzzes the reader of the XML preferences file with whole files. Whatever it reads must write a
// file that reads back.
#include "foundation/ztPath.h"
#include "preferences/ztPreferences.h"
#include "tests/fuzz/fuzzMemoryFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kilvo_fuzz::MemoryFile file;
    static const CztString written = ZtGetTempFolder(false) + CztString(u"fuzz_prefs_xml.xml");
    CztPreferences prefs;
    const bool read = prefs.ReadXmlFile(CztString(file.Write(data, size)));
    ZtSetTempFolder(CztString()); // a "ZT-TmpDir" of the input must not steer the next writes
    if (!read) {
        return 0;
    }
    CztPreferences again;
    if (!prefs.WriteXmlFile(written) || !again.ReadXmlFile(written)) {
        std::abort();
    }
    ZtSetTempFolder(CztString());
    return 0;
}
