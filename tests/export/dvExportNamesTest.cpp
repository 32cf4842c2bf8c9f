/*
 * Pins down the string rules for export file names: the name proposed for a document, the
 * extension added to a typed name, and the suffix replaced when the format changes. Each test
 * walks a table of inputs and prints the input when a row fails. The paths are plain text, and
 * none of them is created.
 */
#include "export/dvExportNames.h"

#include <gtest/gtest.h>

namespace {

TEST(ExportNames, ProposedFromTheDocumentPath) {
    struct Case {
        const char* document;
        const char* extension;
        const char* expected;
    };
    // The document suffix is taken out and a dot with the extension is added: "/p/a.zti/house.zti"
    // becomes "/p/a/house" and then "/p/a/house.las". An empty path leaves just ".obj".
    const Case cases[] = {
        {"/p/house.zti", "obj", "/p/house.obj"},
        {"/p/house.3dp", "obj", "/p/house.obj"},
        {"/p/a.zti/house.zti", "las", "/p/a/house.las"}, // every occurrence goes
        {"/p/house.ZTI", "obj", "/p/house.ZTI.obj"},     // case-sensitive
        {"", "obj", ".obj"},                             // a new project
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZtProposedExportName(QString::fromUtf8(c.document), QString::fromUtf8(c.extension)),
                  QString::fromUtf8(c.expected))
            << c.document;
    }
}

TEST(ExportNames, TypedNameGetsTheExtensionOnce) {
    struct Case {
        const char* typed;
        const char* expected;
    };
    // Only an exact ".obj" at the end counts as present. Another suffix or other capitals are
    // kept, and the extension is added behind them.
    const Case cases[] = {
        {"/p/house.obj", "/p/house.obj"},   {"/p/house.zti", "/p/house.zti.obj"},
        {"/p/house", "/p/house.obj"},       {"/p/house.OBJ", "/p/house.OBJ.obj"},
        {"/p/houseobj", "/p/houseobj.obj"}, // the dot counts
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZtPathWithExtension(QString::fromUtf8(c.typed), QStringLiteral("obj")),
                  QString::fromUtf8(c.expected))
            << c.typed;
    }
}

TEST(ExportNames, SwitchingTheFormatReplacesTheSuffix) {
    struct Case {
        const char* typed;
        // The format's display text; the new extension is what stands in its parentheses.
        const char* format;
        const char* expected;
    };
    // The file name is cut at its first dot, so "house.tar.obj" shrinks to "house" before ".obj"
    // is added.
    const Case cases[] = {
        {"/p/house.obj", "LAS point cloud (las)", "/p/house.las"},
        {"/p/house", "LAS point cloud (las)", "/p/house.las"},
        {"/p/house.tar.obj", "OBJ (obj)", "/p/house.obj"}, // the complete suffix goes
        {"/p.d/house.obj", "OBJ (obj)", "/p.d/house.obj"}, // a dot in a folder is not the suffix
        {"/p/house.obj", "No extension", "/p/house.obj"},  // without "(" the name stays
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZtSwitchExportExtension(QString::fromUtf8(c.typed), QString::fromUtf8(c.format)),
                  QString::fromUtf8(c.expected))
            << c.typed << " / " << c.format;
    }
}

} // namespace
