// Fuzzes the merge of sidecar documents into a database that already holds locators: whatever the
// bytes, each loader ends with true or false, never with a crash or a leak.
#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "docio/ztSidecars.h"
#include "tests/fuzz/fuzzMemoryFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kilvo_fuzz::MemoryFile file;
    const CztString path(file.Write(data, size));
    CztDatabase database(false);
    for (int i = 0; i < 3; ++i) {
        auto* locator = new CztLocator;
        locator->m_nOrigin = i == 0 ? 2 : 1;
        database.AddLocator(locator, false);
    }
    loadColourSidecar(database, path, false);
    loadLocatorSidecar(database, path, false);
    loadLocatorSidecar(database, path, true);
    return 0;
}
