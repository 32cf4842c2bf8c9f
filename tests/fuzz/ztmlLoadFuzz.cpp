// Fuzzes the load of whole project document files into a fresh database: whatever the bytes, the
// load ends with true or false, never with a crash, a leak or a temporary file left behind.
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "docio/ztLoadProject.h"
#include "tests/docio/ztFakeDocumentScene.h"
#include "tests/fuzz/fuzzMemoryFile.h"

#include <cstdint>

namespace {

class MessageSink : public CztDisplayMessageHandler {
public:
    void DisplayMessage(int /*kind*/) override {}
};

class ShotMaker : public CztCreateShotHandler {
public:
    CztShot* CreateShot() override { return new CztShot; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kilvo_fuzz::MemoryFile file;
    const CztString path(file.Write(data, size));
    // The scene graph's own side builds nothing without a mesh factory; the fake takes everything.
    CztFakeDocumentScene scene;
    MessageSink messages;
    ShotMaker shots;
    CztDatabase database(false);
    database.SetWriterText(CztString(u"Loomary 1"));
    database.SetDisplayMessageHandler(&messages);
    database.SetCreateShotHandler(&shots);
    loadProjectDocument(database, path, -1, nullptr);
    CztDatabase scoped(false);
    loadProjectDocument(scoped, path, 1, nullptr);
    return 0;
}
