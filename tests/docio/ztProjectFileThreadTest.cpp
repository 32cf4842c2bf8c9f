// Compressed documents expand on a second thread while they parse: documents larger than the
// blocks in flight, with faults early, late and in the stream's check, each ending with the right
// cause and without waiting on the thread; the parse alone ends the same way.
#include "docio/ztProjectFile.h"
#include "foundation/ztGzip.h"
#include "tests/docio/documentBytes.h"
#include "tests/foundation/ztTestFiles.h"
#include "ztml/elements/ztmlProject.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int kLocators = 12000; // about 1.4 MB of UTF-16, beyond the blocks in flight

std::string LargeDocument(const std::string& afterRoot = std::string()) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<ZTML v=\"1.4.10\">" + afterRoot;
    for (int i = 1; i <= kLocators; ++i) {
        text += "<L i=\"" + std::to_string(i) + "\" n=\"point " + std::to_string(i) +
                "\"><P x=\"1.5\" y=\"-2.25\" z=\"" + std::to_string(i) + "\"/></L>\n";
    }
    return text + "</ZTML>\n";
}

TEST(ProjectFileExpansion, LargeDocumentsReadWholeAndFaultsKeepTheirCause) {
    ZtTestFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const auto gzipped = [&](const std::string& name, const std::string& text) {
        const CztString plain = folder / CztString(name + ".xml");
        const CztString packed = folder / CztString(name + ".3dp");
        EXPECT_TRUE(ZtTestWrite(plain, Utf16Le(text)));
        EXPECT_TRUE(ZtGzipFile(plain, packed));
        return *ZtTestRead(packed);
    };
    const std::string good = gzipped("good", LargeDocument());
    const std::string early = gzipped("early", LargeDocument("<L i=\"1\"></POS>"));
    std::string badCheck = good;
    badCheck[badCheck.size() - 8] = static_cast<char>(badCheck[badCheck.size() - 8] ^ 0x01); // CRC-32
    const struct {
        const char* what;
        std::string bytes;
        std::uint64_t maxBytes;
        const char* cause; // null: reads
    } cases[] = {
        {"whole", good, kMaxExpandedDocumentBytes, nullptr},
        {"markup fault at the start", early, kMaxExpandedDocumentBytes, "line 2"},
        {"bad check at the end", badCheck, kMaxExpandedDocumentBytes, "gzip error"},
        {"cut in the middle", good.substr(0, good.size() / 2), kMaxExpandedDocumentBytes, "gzip error"},
        {"beyond the bound", good, 1 << 20, "expands beyond 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CztString path = folder / CztString(std::string(c.what) + ".3dp");
        ASSERT_TRUE(ZtTestWrite(path, c.bytes));
        CztmlDocument document;
        std::string reason;
        const bool read = ZtReadProjectFile(path, document, reason, c.maxBytes);
        // The parse alone, which builds nothing, ends as the read does.
        std::string scanReason;
        const bool scanned = ZtScanProjectFile(path, scanReason, c.maxBytes);
        if (c.cause == nullptr) {
            ASSERT_TRUE(read) << reason;
            EXPECT_EQ(document.GetProject()->GetLocatorCount(), kLocators);
            EXPECT_TRUE(scanned) << scanReason;
        } else {
            EXPECT_FALSE(read);
            EXPECT_NE(reason.find(c.cause), std::string::npos) << reason;
            EXPECT_FALSE(scanned);
            EXPECT_NE(scanReason.find(c.cause), std::string::npos) << scanReason;
        }
    }
}

} // namespace
