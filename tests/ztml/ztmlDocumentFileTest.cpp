// The bytes of document files, wide and narrow, and what a failed write leaves behind.
#include "ztml/save/ztmlDocumentFile.h"
#include "tests/ztml/ztmlTestSupport.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlValues.h"

#include <fstream>
#include <locale>

namespace {

// Builds the tree that SampleXml spells out by hand, so a change to either one needs the matching
// change in the other. The path holds quotes, & and <, which must come out as entities, while >
// stays as it is. The é lies outside ASCII but still fits one ISO-8859-1 byte.
void FillSample(CztmlDocument& document) {
    CztmlProject* project = document.CreateProject();
    project->SetPath(u"/tmp/a \"b\" & <c>.zti");
    CztmlShot* shot = project->AddShot();
    shot->SetName(u"caf\u00e9");
    shot->SetWidth(640);
    shot->SetHeight(480);
    shot->AddCameraFrame()->SetFovX(53.13);
    CztmlPreferences* preferences = project->AddPreferences();
    CztmlStringValue* text = preferences->AddStringValue();
    text->SetName(u"k");
    text->SetValue(u"x > y");
    CztmlBinaryObject* blob = preferences->AddBinaryObject();
    blob->SetName(u"b");
    blob->SetData({1, 2, 3, 4});
}

// The sample in ISO-8859-1 text with LF line ends.
std::string SampleXml() {
    // AQIDBA== is the Base64 of the bytes 1, 2, 3, 4: the first three give AQID, the last gives BA
    // and two fill characters.
    return "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\n"
           "<ZTML v=\"1.4.10\" app=\"VARNHOLT\" path=\"/tmp/a &quot;b&quot; &amp; &lt;c>.zti\">\n"
           "<SHOT n=\"caf\xe9\" w=\"640\" h=\"480\">\n"
           "<CFRM fovx=\"53.13\"/>\n"
           "</SHOT>\n"
           "<PREFS>\n"
           "<VSTR n=\"k\" v=\"x > y\"/>\n"
           "<VBLOB n=\"b\" s=\"4\">\n<![CDATA[\nAQIDBA==\n]]>\n</VBLOB>\n"
           "</PREFS>\n"
           "</ZTML>\n";
}

// Widening by a zero byte works for ISO-8859-1 input because its codes equal the first 256 Unicode
// code points: \xe9 becomes E9 00. Text beyond U+00FF cannot be built this way.
std::string Utf16Le(const std::string& ascii) {
    std::string out;
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

} // namespace

TEST(ZtmlDocumentFile, WideFileIsUtf16LeWithLineFeeds) {
    CztmlDocument document;
    FillSample(document);
    ZtTestFolder folder;
    const CztString path = folder / "scene.zti";
    ASSERT_TRUE(ZtWriteDocumentFile(document, path, true));
    const std::optional<std::string> bytes = ZtTestRead(path);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, ZtDocumentBytes(document, true));
    // The length of 4 is passed because the literal holds zero bytes; without it the string would
    // end after the first character.
    EXPECT_EQ(bytes->substr(0, 4), std::string("\x3C\x00\x3F\x00", 4)); // no byte-order mark
    EXPECT_EQ(*bytes, Utf16Le(SampleXml()));
    EXPECT_EQ(ZtTestRun({"xmllint", "--noout", path.ToUtf8()}), 0);
}

TEST(ZtmlDocumentFile, NarrowFileIsLatin1WithCrLf) {
    CztmlDocument document;
    FillSample(document);
    ZtTestFolder folder;
    const CztString path = folder / "loc.tmp";
    ASSERT_TRUE(ZtWriteDocumentFile(document, path, false));
    const std::optional<std::string> bytes = ZtTestRead(path);
    ASSERT_TRUE(bytes.has_value());
    std::string expected = SampleXml();
    expected.replace(expected.find("UTF-16"), 6, "ISO-8859-1");
    // The insertion moves the line feed from i to i + 1, so the search resumes at i + 2; starting
    // at i + 1 would find the same line feed again and never end.
    for (std::size_t i = expected.find('\n'); i != std::string::npos; i = expected.find('\n', i + 2)) {
        expected.insert(i, 1, '\r');
    }
    EXPECT_EQ(*bytes, expected);
    EXPECT_EQ(ZtTestRun({"xmllint", "--noout", path.ToUtf8()}), 0);

    // Both forms read back to the same tree.
    ZtmlTestReader reader;
    CztmlDocument read;
    ASSERT_TRUE(reader.ParseBytes(*bytes, read));
    // Writing both trees in the wide form takes encoding and line ends out of the comparison,
    // leaving only the content.
    EXPECT_EQ(ZtDocumentBytes(read, true), ZtDocumentBytes(document, true));
}

TEST(ZtmlDocumentFile, DocumentWithoutRootIsTheDeclarationAlone) {
    CztmlDocument document;
    EXPECT_EQ(ZtDocumentBytes(document, true),
              Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\n"));
    EXPECT_EQ(ZtDocumentBytes(document, false),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n");
}

TEST(ZtmlDocumentFile, FailedWriteLeavesTheOldFile) {
    ZtTestFolder folder;
    const CztString path = folder / "scene.zti";
    const std::string old = "old contents";
    ASSERT_TRUE(ZtTestWrite(path, old));

    CztmlDocument document;
    CztmlProject* project = document.CreateProject();
    // The names alone come to 2000 * 47 = 94000 characters, far beyond the cap of 4096 in either
    // encoding.
    for (int i = 0; i < 2000; ++i) {
        project->AddShot()->SetName(u"a shot with a long enough name to fill the disk");
    }
    {
        ZtTestFileSizeCap cap(4096); // the disk fills while writing
        EXPECT_FALSE(ZtWriteDocumentFile(document, path, true));
        EXPECT_FALSE(ZtWriteDocumentFile(document, path, false));
    }
    EXPECT_EQ(ZtTestRead(path), old);
    // The listing must hold the old file alone, so a partly written temporary file left in the
    // folder would fail here.
    EXPECT_EQ(ZtTestEntries(folder.Path()), std::set<std::string>{"scene.zti"});

    EXPECT_FALSE(ZtWriteDocumentFile(document, folder / "missing/scene.zti", true));
    EXPECT_FALSE(ZtWriteDocumentFile(document, folder.Path(), true));
}

TEST(ZtmlDocumentFile, NullCodecvtWritesTwoBytesPerUnitThroughAFileStream) {
    ZtTestFolder folder;
    const std::string path = folder.Native("facet.bin");
    {
        // The inner block closes the stream, which flushes its buffer before the bytes are read
        // back.
        std::wofstream stream;
        stream.imbue(std::locale(std::locale::classic(), new NullCodecvt));
        stream.open(path, std::ios::binary);
        stream << L"<a\u00e9\u20ac";
        ASSERT_TRUE(stream.good());
    }
    // U+20AC is stored low byte first, as AC 20; four characters give 8 bytes.
    EXPECT_EQ(ZtTestRead(CztString(path)), std::string("<\0a\0\xe9\0\xac\x20", 8));

    std::wifstream in;
    in.imbue(std::locale(std::locale::classic(), new NullCodecvt));
    in.open(path, std::ios::binary);
    std::wstring units;
    std::getline(in, units);
    EXPECT_EQ(units, L"<a\u00e9\u20ac");
}
