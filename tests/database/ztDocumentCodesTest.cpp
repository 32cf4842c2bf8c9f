/*
 * Checks the functions that translate database codes to document codes and back. The first test is
 * driven by a table: it sends each listed code through the writer function and then the reader
 * function and compares the result with the code itself, or with a substitute where several codes
 * share one document code. The second test fixes single mappings and what unlisted codes turn
 * into.
 */
#include "database/core/ztDocumentCodes.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

struct CodeTable {
    const char* name;
    int (*toDocument)(int);
    int (*fromDocument)(int);
    // Listed by hand, so a code added to a writer function is checked only after it is added here
    // too.
    std::vector<int> written;     // the database codes the writer lists
    // A code missing from this map must read back as itself.
    std::map<int, int> readsBack; // database codes that two codes share: code -> what reads back
};

// Codes that no table lists, to check the defaults.
constexpr int kUnlisted[] = {-1, 14, 99};

} // namespace

TEST(DocumentCodes, EveryWriterTableFollowedByItsReaderReturnsTheCode) {
    // Where the same function stands in both places, as for xref, applying it twice must give the
    // code back. For the lens kind, 0, 1 and 2 all read back as 0, so that difference is lost in
    // the document.
    const std::vector<CodeTable> tables = {
        {"xref", ZtXrefKindFromDocument, ZtXrefKindFromDocument, {1, 2, 3, 4, 5}, {}},
        {"device status",
         ZtDeviceStatusToDocument,
         ZtDeviceStatusFromDocument,
         {0, 1, 2, 3, 4, 5, 6, -1},
         {{6, 2}, {-1, 2}}},
        {"lens kind",
         ZtDeviceLensKindToDocument,
         ZtDeviceLensKindFromDocument,
         {0, 1, 2, 3, 4, 5, 6},
         {{1, 0}, {2, 0}}},
        {"shot kind",
         ZtShotKindToDocument,
         ZtShotKindFromDocument,
         {0, 1, 2, 3, 4, 5, 6, 7},
         {{0, 1}, {6, 2}, {5, 4}}},
        {"render A",
         ZtRenderCodeAToDocument,
         ZtRenderCodeAFromDocument,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
         {{12, 9}}},
        {"render B",
         ZtRenderCodeBToDocument,
         ZtRenderCodeBFromDocument,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
         {}},
        {"render C",
         ZtRenderCodeCToDocument,
         ZtRenderCodeCFromDocument,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         {{0, 2}, {5, 2}, {6, 2}}},
        {"hot spot link", ZtHotSpotLinkToDocument, ZtHotSpotLinkFromDocument, {1, 2, 3, 4}, {}},
        {"hot spot code", ZtHotSpotCodeCheck, ZtHotSpotCodeCheck, {1, 2, 3, 4, 5}, {}},
    };
    for (const CodeTable& t : tables) {
        for (int code : t.written) {
            const auto shared = t.readsBack.find(code);
            const int expected = shared == t.readsBack.end() ? code : shared->second;
            EXPECT_EQ(t.fromDocument(t.toDocument(code)), expected) << t.name << " code " << code;
        }
    }
}

TEST(DocumentCodes, SpecificMappingsAndDefaults) {
    // Codes 4 and 5 trade places, which makes the function its own inverse: 4 becomes 5 and then 4
    // again.
    EXPECT_EQ(ZtXrefKindFromDocument(4), 5);
    EXPECT_EQ(ZtXrefKindFromDocument(5), 4);
    EXPECT_EQ(ZtDeviceStatusToDocument(7), 0);
    // Document code 0 reads as 2, which is also the default for unlisted codes.
    EXPECT_EQ(ZtDeviceStatusFromDocument(0), 2);
    EXPECT_EQ(ZtDeviceLensKindToDocument(2), 1);
    // Locator kinds are checked in one direction here and have no entry in the table above.
    EXPECT_EQ(ZtLocatorKindToDocument(3), 4);
    EXPECT_EQ(ZtShotKindToDocument(7), 6);
    EXPECT_EQ(ZtShotKindFromDocument(6), 7);
    // Codes 9 and 12 both end up as document code 9, which reads as 9, so 12 does not survive the
    // trip.
    EXPECT_EQ(ZtRenderCodeAToDocument(12), 9);
    EXPECT_EQ(ZtRenderCodeAFromDocument(9), 9);
    // Here 2 is written as 9 and 9 reads as 2, so nothing is lost.
    EXPECT_EQ(ZtRenderCodeBToDocument(2), 9);
    EXPECT_EQ(ZtRenderCodeBFromDocument(9), 2);
    EXPECT_EQ(ZtHotSpotLinkToDocument(1), 4);
    // The fallback differs from function to function: 0, 1, 2 or 9.
    for (int code : kUnlisted) {
        EXPECT_EQ(ZtXrefKindFromDocument(code), 0) << code;
        EXPECT_EQ(ZtDeviceStatusFromDocument(code), 2) << code;
        EXPECT_EQ(ZtDeviceLensKindToDocument(code), 1) << code;
        EXPECT_EQ(ZtLocatorKindToDocument(code), 0) << code;
        EXPECT_EQ(ZtShotKindFromDocument(code), 0) << code;
        EXPECT_EQ(ZtRenderCodeAToDocument(code), 9) << code;
        EXPECT_EQ(ZtRenderCodeBToDocument(code), 1) << code;
        EXPECT_EQ(ZtRenderCodeCFromDocument(code), 2) << code;
        EXPECT_EQ(ZtHotSpotLinkFromDocument(code), 0) << code;
        EXPECT_EQ(ZtHotSpotCodeCheck(code), 0) << code;
    }
}
