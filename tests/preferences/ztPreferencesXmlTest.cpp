/*
 * Writes preferences to XML files and reads them back, and checks what the reader makes of files
 * built by hand. PrefsFile wraps single values into a small UTF-8 document, which the fixture's
 * Read stores and loads, while other tests look at the bytes that WriteXmlFile produces. The two
 * directions are not mirror images: some fields never reach the file, a few get fixed values on
 * reading, and small codec qualities are scaled. A successful read can also move the temporary
 * folder of the process, so that override is checked and cleared along the way.
 */
#include "foundation/ztPath.h"
#include "preferences/ztPreferences.h"
#include "tests/foundation/ztTestFiles.h"
#include "tests/preferences/ztPrefsTestSupport.h"

#include <gtest/gtest.h>

#include <QString>

#include <set>
#include <string>

namespace {

// Fields the file does not hold: those of the settings store only and those of neither. Display
// 32-bit HDR is read from the file but never written.
const std::set<std::string> kNotInFile = {"3DBackgroundColorTop",
                                          "3DBackgroundColorBottom",
                                          "DraftMeshDisplay",
                                          "MeshThickness",
                                          "GeneralInfo",
                                          "GpuLinearBlend",
                                          "GpuTileSize",
                                          "GpuUseCompression",
                                          "UseStyleSheet",
                                          "StyleSheetFile",
                                          "QuickZoomFactor",
                                          "DrawAxis",
                                          "GLPointSize",
                                          "GLLineSize",
                                          "DisplayPoints",
                                          "DisplayCameras",
                                          "DisplaySplat",
                                          "UseImagePlaneForVisibility",
                                          "NavigationIndex",
                                          "ModifierForCameraView",
                                          "SynchroOnLeave",
                                          "SynchroOnSave",
                                          "ProxyAutomaticDetection",
                                          "ProxyAutomaticScript",
                                          "ProxyAutomaticScriptAddress",
                                          "ProxyServer",
                                          "ProxyServerAddress",
                                          "ProxyServerPort",
                                          "ProxyAuthentication",
                                          "ProxyLogin",
                                          "ProxyPasswd",
                                          "StitchExtraFlag",
                                          "SphericalPreviewMode",
                                          "AuxiliaryFlag",
                                          "HDRMagnifierOption",
                                          "SettingsOrganization",
                                          "Display32BitsHDR"};

// The values go in as raw markup, so the caller has to pass well-formed elements. The first line
// is 39 characters long with its line break, a length the nested case further down relies on.
std::string PrefsFile(const std::string& values, const std::string& root = "ZTML") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " v=\"1.4.10\"><PREFS>" + values +
           "</PREFS></" + root + ">\n";
}

class PreferencesXml : public ::testing::Test {
protected:
    // Reads the text as a file into a fresh record.
    bool Read(const std::string& text, CztPreferences& prefs) {
        // Each call uses the same file name, so a loop over cases relies on the write replacing
        // the text before it.
        const CztString path = m_folder / CztString(u"prefs.xml");
        EXPECT_TRUE(ZtTestWrite(path, text));
        return prefs.ReadXmlFile(path);
    }

    ZtTestSettingsFolder m_settings; // restores the temporary folder override
    ZtTestFolder m_folder;
};

} // namespace

TEST_F(PreferencesXml, WriteThenReadRestoresTheFileFields) {
    CztPreferences saved;
    ZtFillDistinct(saved);
    // Set after the fill, which would otherwise leave a text that is no path, and the read turns
    // this value into the temporary folder.
    saved.SetWorkingDir(m_folder / CztString(u"work/"));
    saved.SetProxyPasswd(CztString(u"pw-\u5bc6\u7801-9"));
    // The accented letter checks that writing and reading handle a file name outside ASCII.
    const CztString path = m_folder / CztString(u"pr\u00e9fs.xml");
    ASSERT_TRUE(saved.WriteXmlFile(path));
    const std::string bytes = ZtTestRead(path).value_or("");
    const std::u16string password = saved.GetProxyPasswd().Text();
    // The file is UTF-16, so the password is searched for as the raw bytes of its UTF-16 units,
    // two for each.
    EXPECT_EQ(bytes.find(std::string(reinterpret_cast<const char*>(password.data()), password.size() * 2)),
              std::string::npos); // the password never goes to the file

    CztPreferences loaded;
    ASSERT_TRUE(loaded.ReadXmlFile(path));
    CztPreferences expected = saved;
    const CztPreferences defaults;
    for (const CztPreferenceField& field : CztPreferences::Fields()) {
        const std::string name = field.name;
        // These five do not come back as saved. Four are checked one by one below, and the preview
        // quality has its check in CodecQualitiesBelowSixAreScaled.
        if (name == "QTRenderQualityStatic" || name == "QTRenderQualityMotion" || name == "BorderSize" ||
            name == "QTCodecQuality" || name == "QTPreviewCodecQuality") {
            continue;
        }
        // A field the file lacks must keep its default. Since the fill gave it another value, one
        // that slipped into the file would show here.
        const CztPreferences& want = kNotInFile.count(name) != 0 ? defaults : expected;
        EXPECT_TRUE(loaded.SameField(field.name, want)) << name;
    }
    // The read gives both render qualities and the border fixed values, whatever the file says.
    EXPECT_EQ(ZtFieldValue<int>(loaded, "QTRenderQualityStatic"), 75);
    EXPECT_EQ(ZtFieldValue<int>(loaded, "QTRenderQualityMotion"), 50);
    EXPECT_EQ(loaded.GetBorderSize(), 0);
    // The distinct values are negative, so the codec rule multiplies them.
    EXPECT_EQ(ZtFieldValue<int>(loaded, "QTCodecQuality"), 20 * ZtFieldValue<int>(saved, "QTCodecQuality"));
    EXPECT_EQ(ZtGetTempFolder(true), saved.GetWorkingDir());
}

TEST_F(PreferencesXml, TheFileIsUtf16WithItsOwnPath) {
    const CztString path = m_folder / CztString(u"user.xml");
    ASSERT_TRUE(CztPreferences().WriteXmlFile(path));
    const std::string bytes = ZtTestRead(path).value_or("");
    ASSERT_GE(bytes.size(), 2u);
    // The file starts with the low byte of the first character, so it is little-endian and has no
    // byte order mark. The explicit length keeps the zero byte, at which a plain literal would
    // end.
    EXPECT_EQ(bytes.substr(0, 2), std::string("<\0", 2));
    // Two bytes make one UTF-16 unit, hence half the byte count.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\n")));
    const QString pathAttribute = QStringLiteral(" path=\"%1\"").arg(QString::fromStdU16String(path.Text()));
    EXPECT_TRUE(text.contains(pathAttribute)) << text.left(300).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<VCLR n=\"ZT-3DBkColor\" r=\"74\" g=\"137\" b=\"193\"/>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<VINT n=\"QT-CodecType\" v=\"1785750887\"/>")));
    EXPECT_FALSE(text.contains(QStringLiteral("ZT-Display32BitsHDR")));
    // Counts the named values by their n attribute; the leading blank keeps longer attribute names
    // that end in n out. A field added to or taken from the file changes this number.
    EXPECT_EQ(text.count(QStringLiteral(" n=\"")), 156);
}

TEST_F(PreferencesXml, KeysAreLookedUpExactlyAndTheLastWins) {
    // 85 is the default, so it marks a value that was not taken. The element has to fit the
    // field's type as well, which is why the VSTR row is ignored although its key is right. Of two
    // equal keys the later one counts.
    const struct {
        const char* values;
        int jpegQuality;
    } cases[] = {
        {"<VINT n=\"JPEG-Quality\" v=\"50\"/><VINT n=\"JPEG-Quality\" v=\"90\"/>", 90},
        {"<VSTR n=\"JPEG-Quality\" v=\"40\"/>", 85},
        {"<VINT n=\"jpeg-quality\" v=\"40\"/>", 85},
        {"<VINT n=\"JPEG-Quality \" v=\"40\"/>", 85},
        {"", 85},
    };
    for (const auto& c : cases) {
        CztPreferences prefs;
        ASSERT_TRUE(Read(PrefsFile(c.values), prefs)) << c.values;
        EXPECT_EQ(prefs.GetJPEGQuality(), c.jpegQuality) << c.values;
    }
}

TEST_F(PreferencesXml, CodecQualitiesBelowSixAreScaled) {
    // Values below 6 are multiplied by 20, so 5 becomes 100 while 6 stays 6. The last pair goes
    // past the range of int: the product is held at INT_MIN, where 32-bit wrap-around would give
    // 20.
    for (const auto& [stored, read] :
         {std::pair{3, 60}, {5, 100}, {6, 6}, {0, 0}, {-1, -20}, {-2147483647, INT_MIN}}) {
        CztPreferences prefs;
        const std::string v = std::to_string(stored);
        ASSERT_TRUE(Read(PrefsFile("<VINT n=\"QT-CodecQuality\" v=\"" + v +
                                   "\"/><VINT n=\"QT-PreviewCodecQuality\" v=\"" + v + "\"/>"),
                         prefs));
        EXPECT_EQ(ZtFieldValue<int>(prefs, "QTCodecQuality"), read) << stored;
        EXPECT_EQ(ZtFieldValue<int>(prefs, "QTPreviewCodecQuality"), read) << stored;
    }
}

TEST_F(PreferencesXml, RowsThatShareOrIgnoreTheFile) {
    CztPreferences prefs;
    ASSERT_TRUE(Read(
        PrefsFile("<VINT n=\"QT-PreviewCodecType\" v=\"7\"/><VINT n=\"ZT-ThumbnailSize\" v=\"64\"/>"
                  "<VINT n=\"LM-2DTextureSize\" v=\"256\"/><VINT n=\"LM-BorderSize\" v=\"50\"/>"
                  "<VINT n=\"QT-RenderQualityStatic\" v=\"10\"/><VBOOL n=\"ZT-Display32BitsHDR\" v=\"0\"/>"),
        prefs));
    EXPECT_EQ(ZtFieldValue<std::uint32_t>(prefs, "QTPreviewCodecType"), 7u);
    EXPECT_EQ(ZtFieldValue<std::uint32_t>(prefs, "QTCodecType"), kZtCodecJpeg);
    // Two keys feed this field. With 64 under the thumbnail key and 256 under the texture key, the
    // 256 counts.
    EXPECT_EQ(prefs.Get2DTextureSize(), 256);
    // The 50 for the border and the 10 for the static render quality are in the file but have no
    // effect.
    EXPECT_EQ(prefs.GetBorderSize(), 0);
    EXPECT_EQ(ZtFieldValue<int>(prefs, "QTRenderQualityStatic"), 75);
    EXPECT_FALSE(prefs.GetDisplay32BitsHDR());

    // Without the texture key, the thumbnail size fills the field.
    CztPreferences thumbnailOnly;
    ASSERT_TRUE(Read(PrefsFile("<VINT n=\"ZT-ThumbnailSize\" v=\"64\"/>"), thumbnailOnly));
    EXPECT_EQ(thumbnailOnly.Get2DTextureSize(), 64);
}

TEST_F(PreferencesXml, TheWorkingFolderOfTheFileBecomesTheTemporaryFolder) {
    const CztString work = m_folder / CztString(u"work/");
    CztPreferences prefs;
    // The path is inserted as UTF-8 to agree with the encoding that PrefsFile declares.
    ASSERT_TRUE(Read(PrefsFile("<VSTR n=\"ZT-TmpDir\" v=\"" + work.ToUtf8() + "\"/>"), prefs));
    EXPECT_EQ(prefs.GetWorkingDir(), work);
    EXPECT_EQ(ZtGetTempFolder(true), work);

    // Drops the override left by the first half; otherwise the last check would still see the work
    // folder.
    ZtSetTempFolder(CztString());
    CztPreferences system;
    ASSERT_TRUE(
        Read(PrefsFile("<VSTR n=\"ZT-TmpDir\" v=\"" + ZtGetTempFolder(false).ToUtf8() + "\"/>"), system));
    EXPECT_EQ(ZtGetTempFolder(true), ZtGetTempFolder(false));
}

TEST_F(PreferencesXml, FilesThatAreNoPreferencesLeaveTheRecordAlone) {
    CztPreferences written;
    written.SetJPEGQuality(42);
    const CztString good = m_folder / CztString(u"good.xml");
    ASSERT_TRUE(written.WriteXmlFile(good));
    // The -k option keeps good.xml and puts good.xml.gz beside it. The packed text is a valid
    // preferences file, so a refusal can only be due to the compression. The test needs gzip on
    // the machine.
    ASSERT_EQ(ZtTestRun({"gzip", "-k", good.ToUtf8()}), 0);
    const std::string gzipped = ZtTestRead(good + CztString(u".gz")).value_or("");

    // The cases that carry a value hold 42, while the record starts with 7, so any value taken
    // from a refused file shows. In the malformed case the value comes before the broken tag and
    // must still not get through. The nested case cuts off the first 39 characters, the XML
    // declaration, which is allowed only at the very start of a document.
    const struct {
        const char* name;
        std::string text;
        bool result;
    } cases[] = {
        {"gzipped", gzipped, false},
        {"other root", PrefsFile("<VINT n=\"JPEG-Quality\" v=\"42\"/>", "ZTMLX"), false},
        {"malformed", "<ZTML><PREFS><VINT n=\"JPEG-Quality\" v=\"42\"/></ZTML>", false},
        {"empty", "", false},
        {"no PREFS", "<ZTML v=\"1.4.10\"/>", true},
        {"empty PREFS", PrefsFile(""), true},
        {"nested", "<ROOT>" + PrefsFile("<VINT n=\"JPEG-Quality\" v=\"42\"/>").substr(39) + "</ROOT>", false},
    };
    for (const auto& c : cases) {
        CztPreferences prefs;
        prefs.SetJPEGQuality(7);
        prefs.SetBorderSize(9);
        EXPECT_EQ(Read(c.text, prefs), c.result) << c.name;
        EXPECT_EQ(prefs.GetJPEGQuality(), 7) << c.name;
        // A successful read may set the border to 0, so the 9 is proof of an untouched record only
        // after a refusal.
        if (!c.result) {
            EXPECT_EQ(prefs.GetBorderSize(), 9) << c.name;
        }
    }
    CztPreferences prefs;
    EXPECT_FALSE(prefs.ReadXmlFile(m_folder / CztString(u"missing.xml")));
}

TEST_F(PreferencesXml, AFailedWriteLeavesNoFileOrTheOldOne) {
    const CztString missing = m_folder / CztString(u"no/such/folder/prefs.xml");
    EXPECT_FALSE(CztPreferences().WriteXmlFile(missing));
    EXPECT_FALSE(ZtTestExists(missing));
    // Checks the topmost missing folder, so a write that created part of the path before failing
    // would be noticed.
    EXPECT_FALSE(ZtTestExists(m_folder / CztString(u"no")));

    const CztString path = m_folder / CztString(u"prefs.xml");
    CztPreferences old;
    old.SetJPEGQuality(11);
    ASSERT_TRUE(old.WriteXmlFile(path));
    const std::string before = ZtTestRead(path).value_or("");
    {
        // A full file has 156 named values at two bytes a character, which is more than 4096
        // bytes, so the write breaks off partway. The braces end the cap before the file is read
        // back.
        ZtTestFileSizeCap cap(4096); // the disk fills while writing
        CztPreferences next;
        EXPECT_FALSE(next.WriteXmlFile(path));
    }
    // The old file has to survive byte for byte, so a failed write may not have truncated it.
    EXPECT_EQ(ZtTestRead(path).value_or(""), before);
    // The folder may hold nothing else, such as a half-written file under another name.
    EXPECT_EQ(ZtTestEntries(m_folder.Path()), (std::set<std::string>{"prefs.xml"}));
}
