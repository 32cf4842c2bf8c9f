/*
 * Writes small XML texts to a temporary file, parses them into a typed document and checks which
 * elements and attributes the typed getters find. The cases go from a complete example, through
 * missing or unknown keywords and misplaced elements, to a foreign top element and broken XML. The
 * last test goes the other way and formats a parsed exporter back to text. Parsing has to succeed
 * before the typed root is used, and that root can still be null after a successful parse.
 */
#include "database/kernels/ztioParser.h"
#include "foundation/xmlFormatter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The text starts right after the opening parenthesis because an XML declaration is allowed only
// at the very start of a document; a line break before it would make the parse fail.
const char* const kExample = R"(<?xml version="1.0" encoding="UTF-8"?>
<ztio version="1.0">
  <exporter>
    <translator command="convert" ztml="2.1" vendor="Acme">
      <target owner="Acme" title="Scene" version="3">
        <extension string="scn"/>
        <extension string="scx"/>
      </target>
    </translator>
    <feature item="cameras" setting="enabled"/>
    <feature item="materials" setting="locked"/>
    <support format="png"/>
    <support format="jpg"/>
  </exporter>
</ztio>
)";

class Ztio : public ::testing::Test {
protected:
    // Each call overwrites the same file. The parser is gone when the call returns, so the tests
    // rely on the document being usable without it.
    bool Parse(const std::string& text, CztioDocument& document) {
        const std::string path = (m_dir.path() + "/t.ztio").toStdString();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the parser opens it.
        std::ofstream(path, std::ios::binary) << text;
        CztioParser parser;
        return parser.parseXmlFile(CztString(path), document);
    }

    // Removes the directory and its file when the fixture is destroyed, and each test gets a
    // fixture of its own.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(Ztio, TheExampleGivesOneExporter) {
    CztioDocument document;
    ASSERT_TRUE(Parse(kExample, document));
    const CztioRoot* root = document.GetTypedRoot();
    // ASSERT leaves the test at once, so a null root is reported here instead of being
    // dereferenced below.
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->m_sVersion, u"1.0");
    EXPECT_EQ(root->GetImporterCount(), 0);
    ASSERT_EQ(root->GetExporterCount(), 1);
    const CztioExporter* exporter = root->GetExporter(0);
    const CztioTranslator* translator = exporter->GetTranslator();
    ASSERT_NE(translator, nullptr);
    EXPECT_EQ(translator->m_sCommand, u"convert");
    EXPECT_EQ(translator->m_sZtmlVersion, u"2.1");
    EXPECT_EQ(translator->m_sVendor, u"Acme");
    ASSERT_NE(translator->GetTarget(), nullptr);
    EXPECT_EQ(translator->GetTarget()->m_sTitle, u"Scene");
    ASSERT_EQ(translator->GetTarget()->GetExtensionCount(), 2);
    EXPECT_EQ(translator->GetTarget()->GetExtension(0)->m_sString, u"scn");
    ASSERT_EQ(exporter->GetFeatureCount(), 2);
    EXPECT_EQ(exporter->GetFeature(0)->m_nItem, kZtioItemCameras);
    EXPECT_EQ(exporter->GetFeature(0)->m_nSetting, kZtioSettingEnabled);
    EXPECT_EQ(exporter->GetFeature(1)->m_nItem, kZtioItemMaterials);
    EXPECT_EQ(exporter->GetFeature(1)->m_nSetting, kZtioSettingLocked);
    ASSERT_EQ(exporter->GetSupportCount(), 2);
    EXPECT_EQ(exporter->GetSupport(0)->m_nFormat, kZtioFormatPng);
    EXPECT_EQ(exporter->GetSupport(1)->m_nFormat, kZtioFormatJpg);
}

TEST_F(Ztio, KeywordsAreExactAndDefaultsApply) {
    CztioDocument document;
    ASSERT_TRUE(Parse(R"(<ztio><exporter>
        <feature item="cameras"/>
        <feature item="Cameras" setting="Locked"/>
        <feature item="markers" setting="unsupported"/>
        <support format="gif"/>
        <support/>
      </exporter><importer/></ztio>)",
                      document));
    const CztioRoot* root = document.GetTypedRoot();
    ASSERT_NE(root, nullptr);
    // This text has no version attribute, so "1.0" is the default here and not a parsed value.
    EXPECT_EQ(root->m_sVersion, u"1.0");
    EXPECT_EQ(root->GetImporterCount(), 1);
    EXPECT_EQ(root->GetImporter(0)->GetTranslator(), nullptr);
    const CztioExporter* exporter = root->GetExporter(0);
    EXPECT_EQ(exporter->GetTranslator(), nullptr);
    ASSERT_EQ(exporter->GetFeatureCount(), 3);
    EXPECT_EQ(exporter->GetFeature(0)->m_nSetting, kZtioSettingEnabled);
    // Matching is case-sensitive, so "Cameras" gives no item. The unknown setting "Locked" instead
    // falls back to enabled, just as a missing setting does.
    EXPECT_EQ(exporter->GetFeature(1)->m_nItem, kZtioItemNone);
    EXPECT_EQ(exporter->GetFeature(1)->m_nSetting, kZtioSettingEnabled);
    EXPECT_EQ(exporter->GetFeature(2)->m_nItem, kZtioItemMarkers);
    EXPECT_EQ(exporter->GetFeature(2)->m_nSetting, kZtioSettingUnsupported);
    ASSERT_EQ(exporter->GetSupportCount(), 2);
    // An unknown format and a missing one end the same way, and both support elements still count.
    EXPECT_EQ(exporter->GetSupport(0)->m_nFormat, kZtioFormatNone);
    EXPECT_EQ(exporter->GetSupport(1)->m_nFormat, kZtioFormatNone);
}

TEST_F(Ztio, ElementsOutOfPlaceAreIgnored) {
    CztioDocument document;
    ASSERT_TRUE(Parse(R"(<ztio><importer>
        <translator command="first"><extension string="bad"/><target title="T"/><target title="U"/></translator>
        <translator command="second"/>
        <feature item="cameras"/>
      </importer>
      <translator command="loose"/>
      <group><exporter/></group></ztio>)",
                      document));
    const CztioRoot* root = document.GetTypedRoot();
    ASSERT_EQ(root->GetImporterCount(), 1);
    // The exporter inside the group is not a direct child of the top element, so it does not
    // count.
    EXPECT_EQ(root->GetExporterCount(), 0);
    const CztioTranslator* translator = root->GetImporter(0)->GetTranslator();
    ASSERT_NE(translator, nullptr);
    // The first of several translators wins, and likewise the first target below.
    EXPECT_EQ(translator->m_sCommand, u"first");
    ASSERT_NE(translator->GetTarget(), nullptr);
    EXPECT_EQ(translator->GetTarget()->m_sTitle, u"T");
    // The extension sits directly in the translator, beside the target, so the target does not
    // count it.
    EXPECT_EQ(translator->GetTarget()->GetExtensionCount(), 0);
    // The second translator stays attached.
    EXPECT_EQ(root->GetImporter(0)->GetChildCount(), 3);
}

TEST_F(Ztio, DocumentsWithoutAZtioTopHaveNoRoot) {
    CztioDocument other;
    ASSERT_TRUE(Parse("<exporter><translator command='x'/></exporter>", other));
    // Well-formed XML with another top element still parses; the typed root is null while the
    // plain root stays available.
    EXPECT_EQ(other.GetTypedRoot(), nullptr);
    ASSERT_NE(other.GetRoot(), nullptr);
    EXPECT_EQ(other.GetRoot()->GetTag(), u"exporter");

    CztioDocument broken;
    EXPECT_FALSE(Parse("<ztio><exporter></ztio>", broken));
}

TEST_F(Ztio, AttributesAreWrittenBack) {
    CztioDocument document;
    ASSERT_TRUE(Parse(kExample, document));
    CztioExporter* exporter = document.GetTypedRoot()->GetExporter(0);
    // A number without a keyword, to show that it is written as an empty item attribute.
    exporter->GetFeature(0)->m_nItem = 42;
    std::ostringstream out;
    CxmlFormatter formatter(out, 0);
    formatter.WriteElement(*exporter);
    const std::string text = out.str();
    // Attributes come out in the writer's own order: the example has command first and vendor
    // last, the output the reverse.
    EXPECT_NE(text.find(R"(vendor="Acme" ztml="2.1" command="convert")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(owner="Acme" title="Scene" version="3")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(<feature item="")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(item="materials" setting="locked")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(format="png")"), std::string::npos) << text;
}
