/*
 * Checks how CztFileSpec settles the type code of a path and the final spelling of that path. The
 * type may come from the caller, the disk or the extension table, and a folder type makes the path
 * end in a slash. The extension table is shared by the whole process, so the test that alters it
 * rebuilds it before it ends. Disk cases run in a scratch folder, while the Windows paths are
 * checked as text.
 */
#include "foundation/ztFileSpec.h"

#include "tests/foundation/ztTestFiles.h"

#include <gtest/gtest.h>

namespace {

// Also accepts a CztFileSpec, which converts to its path text.
std::string U(const CztString& s) { return s.ToUtf8(); }

constexpr std::int32_t kJpeg = ZtFourCharCode("JPEG");
constexpr std::int32_t kTiff = ZtFourCharCode("TIFF");

TEST(CztFileSpec, FourCharacterCodes) {
    // The first letter lands in the highest byte: 'T' is 0x54, 'I' 0x49 and 'F' 0x46.
    EXPECT_EQ(ZtFourCharCode("TIFF"), 0x54494646);
    EXPECT_EQ(kZtTypeUnknown, 0x3F3F3F3F);
    EXPECT_EQ(kZtTypeFolder, 0x3F3F3F40);
    // Lookup ignores case, and codes with fewer than four letters are padded with spaces. A lone
    // dot counts as no extension and gives the folder type.
    const std::pair<const char16_t*, std::int32_t> cases[] = {
        {u".JPG", kJpeg},
        {u".tiff", kTiff},
        {u".Png", ZtFourCharCode("PNG ")},
        {u".GIF", ZtFourCharCode("GIFf")},
        {u".mov", ZtFourCharCode("MooV")},
        {u".vo", ZtFourCharCode("VO  ")},
        {u".xyz", kZtTypeUnknown},
        {u"", kZtTypeFolder},
        {u".", kZtTypeFolder},
        {u"jpg", kZtTypeUnknown}, // table keys carry their dot
    };
    for (const auto& [extension, code] : cases) {
        EXPECT_EQ(CztFileSpec::TypeFromExtension(extension), code) << CztString(extension);
    }
}

TEST(CztFileSpec, RegisteredExtensionsUntilTheTableIsRebuilt) {
    // Registering works without the dot, unlike lookup: "xyz" is found as ".XYZ".
    ZtRegisterExtension(u"xyz", ZtFourCharCode("XYZ!"));
    EXPECT_EQ(CztFileSpec::TypeFromExtension(u".XYZ"), ZtFourCharCode("XYZ!"));
    ZtRegisterExtension(u".jpg", kTiff);
    EXPECT_EQ(CztFileSpec::TypeFromExtension(u".jpg"), kTiff);
    // Drops the added row and restores the overridden one. Without this, later tests in the same
    // process would see .jpg as TIFF.
    ZtBuildExtensionTable();
    EXPECT_EQ(CztFileSpec::TypeFromExtension(u".xyz"), kZtTypeUnknown);
    EXPECT_EQ(CztFileSpec::TypeFromExtension(u".jpg"), kJpeg);
}

TEST(CztFileSpec, TypeAndPathOfWindowsPaths) {
    const CztFileSpec photo(CztString(R"(C:\photos\a.JPG)"), false);
    EXPECT_EQ(U(photo), "/C:/photos/a.JPG");
    EXPECT_EQ(photo.GetType(), kJpeg);
    EXPECT_FALSE(photo.IsFolder());

    const CztFileSpec readme(CztString(R"(C:\data\readme)"), false);
    EXPECT_TRUE(readme.IsFolder()); // the table row of the empty extension
    EXPECT_EQ(U(readme), "/C:/data/readme/");

    // Passing the unknown type requests nothing, so the extension still decides and the result is
    // JPEG.
    const CztFileSpec share(CztString("/photos|srv/day1/a.jpg"), kZtTypeUnknown, ZtFourCharCode("8BIM"),
                            true);
    EXPECT_EQ(U(share), "/photos|srv/day1/a.jpg");
    EXPECT_EQ(share.GetType(), kJpeg);
    EXPECT_EQ(share.GetCreator(), ZtFourCharCode("8BIM"));
    EXPECT_FALSE(ZtPathExists(share));
    EXPECT_FALSE(ZtPathExists(CztString("/C:/"))); // no drive C: here
}

TEST(CztFileSpec, TypeFromTheFileSystem) {
    ZtTestFolder dir;
    ASSERT_EQ(::mkdir(dir.Native(u"写真").c_str(), 0700), 0);
    ASSERT_TRUE(ZtTestWrite(dir / u"plain", "x"));
    ASSERT_TRUE(ZtTestWrite(dir / u"a.tif", "x"));

    const CztFileSpec folder(dir / u"写真", false);
    EXPECT_TRUE(folder.IsFolder());
    EXPECT_EQ(folder, dir / u"写真/");
    EXPECT_TRUE(ZtPathExists(folder));

    const CztFileSpec requested(dir / u"写真", false, kTiff);
    EXPECT_EQ(requested.GetType(), kTiff); // a requested type holds whatever the disk says
    EXPECT_FALSE(requested.IsFolder());
    EXPECT_EQ(requested, dir / u"写真");

    // An existing plain file without an extension: the probe says "not a folder", the table's empty
    // extension says "folder".
    const CztFileSpec plain(dir / u"plain", false);
    EXPECT_TRUE(plain.IsFolder());
    EXPECT_TRUE(ZtPathExists(plain));

    const CztFileSpec tif(dir / u"a.tif", false);
    EXPECT_EQ(tif.GetType(), kTiff);
    const CztFileSpec slashed(dir / u"a.tif/", false); // a trailing "/" makes it a folder
    EXPECT_TRUE(slashed.IsFolder());
    EXPECT_EQ(slashed, dir / u"a.tif/");

    // The return value says whether the path exists, while the code only tells folders from the
    // rest: a.tif gives unknown in spite of its extension. For the missing path the code must be
    // overwritten, since it still holds the folder type from the call before.
    std::int32_t code = 0;
    EXPECT_TRUE(ZtStatFileType(dir / u"a.tif", code));
    EXPECT_EQ(code, kZtTypeUnknown);
    EXPECT_TRUE(ZtStatFileType(dir / u"写真/", code));
    EXPECT_EQ(code, kZtTypeFolder);
    EXPECT_FALSE(ZtStatFileType(dir / u"missing", code));
    EXPECT_EQ(code, kZtTypeUnknown);

    EXPECT_TRUE(ZtPathExists(dir / u"a.tif/")); // a trailing separator is ignored
    EXPECT_TRUE(ZtPathExists(CztString("/")));
    EXPECT_FALSE(ZtPathExists(CztString()));
    EXPECT_FALSE(ZtPathExists(CztFileSpec(CztString(), false)));
}

TEST(CztFileSpec, NormalizeSpecPath) {
    // Leading "./" pairs go as long as something remains: "././x" becomes "x", but "./" as a
    // folder stays. An empty path gets no slash even as a folder, because "/" would name the root.
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"a/b", true, "a/b/"}, {"a/b/", true, "a/b/"}, {"a/b/", false, "a/b"}, {"././x", false, "x"},
        {"./", true, "./"},    {"./.", false, "."},    {"", true, ""},         {"/home/", false, "/home"},
    };
    for (const auto& [path, folder, expected] : cases) {
        EXPECT_EQ(U(ZtNormalizeSpecPath(CztString(path), folder)), expected) << path;
    }
}

} // namespace
