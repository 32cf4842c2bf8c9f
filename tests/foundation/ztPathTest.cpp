/*
 * Checks the path functions, the version comparison and the file functions that create, copy and
 * probe on disk. The string tests are tables that mix Windows and native paths, because the form
 * of a path decides which separators count, not the system the test runs on. The disk tests work
 * in a ZtTestFolder and look at results through system calls and the ZtTest helpers. The
 * temporary-folder preference is shared by the whole process, so tests that change it hold a
 * TempFolderGuard.
 */
#include "foundation/ztPath.h"

#include "tests/foundation/ztTestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string U(const CztString& s) { return s.ToUtf8(); }

// Puts the temporary-folder preference back when a test ends.
struct TempFolderGuard {
    // Being a destructor, this also runs when an ASSERT leaves the test early.
    ~TempFolderGuard() { ZtSetTempFolder(CztString()); }
};

// A surrogate without its partner has no valid UTF-8 form, so the result is a path that no narrow
// file name can express.
CztString WithLoneSurrogate(const CztString& s) {
    CztString out = s;
    out += static_cast<char16_t>(0xD800);
    return out;
}

TEST(ZtPath, SplitPathWindowsAndNative) {
    struct Case {
        const char* path;
        const char* drive;
        const char* folder;
        const char* title;
        const char* extension;
    };
    // Windows paths split at both kinds of separator, a path starting with "/" at "/" only. Strung
    // together again, the four parts give back the path: "C:", "\dir\sub\", "name" and ".jpg".
    // Only the last dot starts the extension, so "x.tar.gz" has the title "x.tar".
    const Case cases[] = {
        {R"(C:\dir\sub\name.jpg)", "C:", R"(\dir\sub\)", "name", ".jpg"},
        {"C:/a//b/", "C:", "/a//b/", "", ""},
        {R"(\\srv\share\x.tar.gz)", "", R"(\\srv\share\)", "x.tar", ".gz"},
        {R"(dir\f)", "", R"(dir\)", "f", ""},
        {"/home/ann/photo_é_日本.jpg", "", "/home/ann/", "photo_é_日本", ".jpg"},
        {"rel/a.b.c", "", "rel/", "a.b", ".c"},
        {R"(/home/a\b.jpg)", "", "/home/", R"(a\b)", ".jpg"}, // a backslash in a native name
        {".hidden", "", "", "", ".hidden"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        // The parts start out filled, so a part that the path lacks must be emptied and not just
        // left alone.
        CztString drive(u"x"), folder(u"x"), title(u"x"), extension(u"x");
        EXPECT_TRUE(ZtSplitPath(CztString(c.path), drive, folder, title, extension));
        EXPECT_EQ(U(drive), c.drive) << c.path;
        EXPECT_EQ(U(folder), c.folder) << c.path;
        EXPECT_EQ(U(title), c.title) << c.path;
        EXPECT_EQ(U(extension), c.extension) << c.path;
    }
    // The folder here includes the drive, which ZtSplitPath hands out separately.
    EXPECT_EQ(U(ZtPathFolder(CztString(R"(C:\dir\sub\name.jpg)"))), R"(C:\dir\sub\)");
    EXPECT_EQ(U(ZtPathFolder(CztString("/home/ann/a.jpg"))), "/home/ann/");
    EXPECT_TRUE(ZtPathFolder(CztString()).IsEmpty());
    EXPECT_EQ(U(ZtPathFileTitle(CztString("/x/größe.tif"))), "größe");
    // Unlike the extension from ZtSplitPath, this one comes without its dot; its case is kept.
    EXPECT_EQ(U(ZtPathExtension(CztString("a.JPG"))), "JPG");
    EXPECT_EQ(U(ZtPathExtension(CztString("a"))), "");
}

TEST(ZtPath, JoinAndSeparators) {
    // The folder decides the style: under "C:/a" the slashes of the name turn into backslashes,
    // under "/data" a backslash in the name stays. When the folder ends with a separator and the
    // name starts with one, both are kept. An empty folder adds nothing in front, so a relative
    // name stays relative.
    const char* cases[][3] = {
        {R"(C:\a)", "b.jpg", R"(C:\a\b.jpg)"},
        {R"(C:\a\)", "b.jpg", R"(C:\a\b.jpg)"},
        {R"(C:\a\)", R"(\b.jpg)", R"(C:\a\\b.jpg)"},
        {"C:/a", "b/c.jpg", R"(C:\a\b\c.jpg)"},
        {R"(\\srv\share)", "x", R"(\srv\share\x)"}, // a UNC folder loses one leading backslash
        {"C:", R"(\x\)", R"(C:\x\)"},
        {"/home/u", "b.jpg", "/home/u/b.jpg"},
        {"/home//u/", "b.jpg", "/home/u/b.jpg"},
        {"/home/u/", "/b.jpg", "/home/u//b.jpg"},
        {"/data", R"(a\b.jpg)", R"(/data/a\b.jpg)"},
        {"", "x.jpg", "x.jpg"},
        {"", "/home/u/x/", "/home/u/x/"},
        {"/tmp/日本", "写真.png", "/tmp/日本/写真.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(U(ZtJoinPath(CztString(c[0]), CztString(c[1]))), c[2]) << c[0] << " + " << c[1];
    }
    // Despite the name, a native path keeps its slashes: only runs of "/" shrink to one, and its
    // backslashes are left alone as part of names. In a Windows path runs shrink too, even the
    // leading pair of a UNC path.
    EXPECT_EQ(U(ZtToBackslashPath(CztString("C:/a//b/"))), R"(C:\a\b\)");
    EXPECT_EQ(U(ZtToBackslashPath(CztString(R"(\\srv\\share)"))), R"(\srv\share)");
    EXPECT_EQ(U(ZtToBackslashPath(CztString("/home//u///"))), "/home/u/");
    EXPECT_EQ(U(ZtToBackslashPath(CztString(R"(/a\\b)"))), R"(/a\\b)");
}

TEST(ZtPath, SequenceFileNameKeepsBracketsWhole) {
    // The name starts after the last separator that does not lie inside a closed pair of brackets.
    // In "/seq/shot[1/2].tif" that is the slash before "shot"; in "/a[b/c]d/e.jpg" it is the one
    // before "e". A bracket that is never closed, as in "open[only.jpg", encloses nothing.
    const char* cases[][2] = {
        {R"(D:\seq\shot[1.5]x.tif)", "shot[1.5]x.tif"},
        {R"(C:\shots\img.[0001-0100].jpg)", "img.[0001-0100].jpg"},
        {"/seq/shot[1/2].tif", "shot[1/2].tif"},
        {"/seq/plain.name.tif", "plain.name.tif"},
        {R"(C:\[dir]\a.jpg)", "a.jpg"},
        {"/x/open[only.jpg", "open[only.jpg"},
        // Brackets in a folder name are part of the folder, not of a pattern.
        {"/photos/[2023] trip/img[1].jpg", "img[1].jpg"},
        {"/photos/[2023] trip/img.jpg", "img.jpg"},
        {"/a[b/c]d/e.jpg", "e.jpg"},
        {R"(C:\[2023]\shot[0001-0100].tif)", "shot[0001-0100].tif"},
        {"/seq/take.b[1-5]", "take.b[1-5]"}, // a pattern after the last dot
    };
    for (const auto& c : cases) {
        EXPECT_EQ(U(ZtSequenceFileName(CztString(c[0]))), c[1]) << c[0];
    }
}

TEST(ZtPath, VersionsCompareAsThreeNumbers) {
    // Compared as numbers, 10 is greater than 2; compared as text, "2.10.0" would come before
    // "2.2.3".
    EXPECT_TRUE(ZtVersionLess(u"2.2.3", u"2.10.0"));
    EXPECT_FALSE(ZtVersionGreater(u"2.2.3", u"2.10.0"));
    EXPECT_TRUE(ZtVersionEquals(u"2.2", u"2.2.0")); // the missing patch counts as 0
    EXPECT_TRUE(ZtVersionGreaterOrEqual(u"1.0.0", u"1.0.0"));
    EXPECT_TRUE(ZtVersionLessOrEqual(u"1.0.0", u"1.0.0"));
    EXPECT_FALSE(ZtVersionLess(u"1.0.0", u"1.0.0"));

    int major = 9, minor = 9, patch = 9;
    // The pieces left are 1, 2, 3 and 4, of which the first three are taken.
    EXPECT_TRUE(ZtParseVersion(u"1..2.3.4", major, minor, patch)); // empty pieces are skipped
    EXPECT_EQ((std::tuple{major, minor, patch}), (std::tuple{1, 2, 3}));
    // "x5" has no leading digit and counts as 0, while "6rc" gives 6.
    EXPECT_TRUE(ZtParseVersion(u"4.x5.6rc", major, minor, patch)); // leading digits only
    EXPECT_EQ((std::tuple{major, minor, patch}), (std::tuple{4, 0, 6}));
    patch = 99;
    // Two numbers are not enough for success, but major and minor are still written and patch is
    // left alone. A caller that goes on after a failure must have preset it.
    EXPECT_FALSE(ZtParseVersion(u"3.1", major, minor, patch));
    EXPECT_EQ((std::tuple{major, minor, patch}), (std::tuple{3, 1, 99}));
}

TEST(ZtPath, TemporaryFilesAreNewPrivateAndInThePerUserFolder) {
    const CztString folder = ZtGetTempFolder(false);
    ASSERT_FALSE(folder.IsEmpty());
    EXPECT_EQ(folder.GetAt(folder.GetLength() - 1), u'/');
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link to a folder would fail the check below.
    ASSERT_EQ(::lstat(folder.ToUtf8().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // The mask 077 picks the permission bits of group and others; a folder with mode 0700 gives 0.
    EXPECT_EQ(st.st_mode & 077, 0u);

    const CztString kept = ZtMakeTempFileName(CztString(), true);
    ASSERT_FALSE(kept.IsEmpty());
    EXPECT_EQ(ZtPathFolder(kept), folder);
    EXPECT_EQ(U(ZtPathFileTitle(kept)).substr(0, 2), "zt");
    EXPECT_EQ(U(ZtPathExtension(kept)), "tmp");
    EXPECT_EQ(ZtTestMode(kept), 0600u);
    EXPECT_EQ(ZtTestRead(kept), std::string());
    // The first file still exists here, so its name is taken and a second call has to find another
    // one.
    const CztString second = ZtMakeTempFileName(CztString(), true);
    EXPECT_NE(second, kept);
    ::unlink(kept.ToUtf8().c_str());
    ::unlink(second.ToUtf8().c_str());

    // With false only a name comes back, and no file is left under it.
    const CztString dropped = ZtMakeTempFileName(CztString(), false);
    ASSERT_FALSE(dropped.IsEmpty());
    EXPECT_FALSE(ZtTestExists(dropped));

    ZtTestFolder dir;
    // A folder passed in takes the place of the temporary folder. It must exist, as the next check
    // shows: the call does not create it and answers with an empty name.
    const CztString here = ZtMakeTempFileName(dir.Path(), true);
    EXPECT_EQ(ZtPathFolder(here), dir.Path());
    EXPECT_TRUE(ZtMakeTempFileName(dir / u"missing/", true).IsEmpty()); // no file could be made
}

TEST(ZtPath, TempFolderPreference) {
    TempFolderGuard guard;
    ZtTestFolder dir;
    const CztString preferred = dir / u"tmp_ü";
    ZtSetTempFolder(preferred);
    // With true the preference is looked at first; with false the answer is the per-user folder
    // whatever the preference says.
    EXPECT_EQ(ZtGetTempFolder(true), preferred); // the one missing level is created
    EXPECT_TRUE(ZtTestExists(preferred));
    EXPECT_EQ(ZtGetTempFolder(false), CztString(ZtGetTempFolder(false)));
    EXPECT_NE(ZtGetTempFolder(false), preferred);
    // The preference comes back as it was set, without the closing "/" that the per-user folder
    // has, so making a file name has to add the separator.
    EXPECT_EQ(ZtPathFolder(ZtMakeTempFileName(CztString(), true)), preferred + u"/");

    // Parents are not created; an unusable preference falls back to the per-user folder.
    ZtSetTempFolder(dir / u"a/b/c");
    EXPECT_EQ(ZtGetTempFolder(true), ZtGetTempFolder(false));
    EXPECT_FALSE(ZtTestExists(dir / u"a"));
    // A preference that names an ordinary file is as unusable as one with missing parents.
    ASSERT_TRUE(ZtTestWrite(dir / u"plain", "x"));
    ZtSetTempFolder(dir / u"plain");
    EXPECT_EQ(ZtGetTempFolder(true), ZtGetTempFolder(false));
}

TEST(ZtPath, NarrowSafeTemporaryPaths) {
    TempFolderGuard guard;
    const CztString normal = ZtNarrowSafeTempPath(true);
    ASSERT_FALSE(normal.IsEmpty());
    EXPECT_TRUE(ZtIsNarrowSafe(normal));
    EXPECT_FALSE(ZtTestExists(normal)); // the file itself is not created

    // A preference that narrow names cannot reach is passed over for the per-user folder.
    ZtTestFolder dir;
    ZtSetTempFolder(WithLoneSurrogate(dir / u"x"));
    const CztString safe = ZtNarrowSafeTempPath(true);
    ASSERT_FALSE(safe.IsEmpty());
    EXPECT_TRUE(ZtIsNarrowSafe(safe));
    EXPECT_EQ(ZtPathFolder(safe), ZtGetTempFolder(false));

    EXPECT_FALSE(ZtIsNarrowSafe(WithLoneSurrogate(u"/tmp/a")));
    const CztString plain = dir / u"photo_é.jpg";
    // A path that narrow names can express is returned as it is, without a copy; the "é" does no
    // harm because it has a UTF-8 form.
    EXPECT_EQ(ZtCopyToTemp(plain), plain);
    const CztString unreachable = WithLoneSurrogate(dir / u"a");
    EXPECT_EQ(ZtCopyToTemp(unreachable), unreachable); // the copy fails: the path itself comes back
}

TEST(ZtPath, MakeFolders) {
    ZtTestFolder dir;
    // Three levels are missing here, and one call has to create them in order from the top.
    const CztString deep = dir / u"größe/日本/c";
    EXPECT_TRUE(ZtMakeFolders(deep));
    EXPECT_TRUE(ZtTestExists(deep));
    EXPECT_TRUE(ZtMakeFolders(deep + u"/")); // existing levels are passed over

    ASSERT_TRUE(ZtTestWrite(dir / u"file", "x"));
    EXPECT_FALSE(ZtMakeFolders(dir / u"file/sub")); // a level that is not a folder
    EXPECT_FALSE(ZtTestExists(dir / u"file/sub"));

    // A Windows path names nothing here; no odd folder appears in the working folder.
    EXPECT_FALSE(ZtMakeFolders(CztString(R"(C:\kilvo_test_never\x)")));
    EXPECT_FALSE(ZtTestExists(CztString(R"(C:\kilvo_test_never\)")));
    // To this system "C:\..." is a legal relative name, so careless code could create it, or a
    // folder "C:", in the working folder.
    EXPECT_FALSE(ZtTestExists(CztString("C:")));
}

TEST(ZtPath, CopyFileIsExact) {
    ZtTestFolder dir;
    EXPECT_TRUE(ZtCopyFile(dir / u"nothing", dir / u"nothing")); // the same path: nothing to open

    // The first pass creates the target and the later ones replace it with longer content; the
    // empty file must count as a success too.
    for (std::size_t size : {std::size_t{0}, std::size_t{4096}, std::size_t{200000}}) {
        const std::string bytes = ZtTestNoise(size, static_cast<unsigned>(size));
        const CztString source = dir / u"quelle_ä.bin";
        const CztString target = dir / u"ziel_日本.bin";
        ASSERT_TRUE(ZtTestWrite(source, bytes));
        EXPECT_TRUE(ZtCopyFile(source, target)) << size;
        EXPECT_EQ(ZtTestRead(target), bytes) << size;
    }
    // A replaced target keeps its permissions.
    ASSERT_EQ(::chmod((dir / u"ziel_日本.bin").ToUtf8().c_str(), 0640), 0);
    EXPECT_TRUE(ZtCopyFile(dir / u"quelle_ä.bin", dir / u"ziel_日本.bin"));
    EXPECT_EQ(ZtTestMode(dir / u"ziel_日本.bin"), 0640u);
    // The listing also proves that copying leaves no helper file behind, which comparing contents
    // alone would miss.
    EXPECT_EQ(ZtTestEntries(dir.Path()), (std::set<std::string>{"quelle_ä.bin", "ziel_日本.bin"}));
}

TEST(ZtPath, FailedCopyLeavesTheTargetAsItWas) {
    ZtTestFolder dir;
    const CztString target = dir / u"target.bin";
    ASSERT_TRUE(ZtTestWrite(target, "old"));
    // Far larger than the cap of 4096 bytes set below, so the copy gets some bytes out before
    // writing fails.
    ASSERT_TRUE(ZtTestWrite(dir / u"big.bin", ZtTestNoise(100000)));
    ::mkdir((dir / u"folder").ToUtf8().c_str(), 0700);

    EXPECT_FALSE(ZtCopyFile(dir / u"missing", target));
    EXPECT_FALSE(ZtCopyFile(dir / u"folder", target)); // opens, but every read fails
    EXPECT_FALSE(ZtCopyFile(dir / u"big.bin", dir / u"no/such/folder.bin"));
    {
        // The cap lives in its own block, so it ends before the checks that follow.
        ZtTestFileSizeCap cap(4096); // the disk fills during the copy
        EXPECT_FALSE(ZtCopyFile(dir / u"big.bin", target));
        EXPECT_FALSE(ZtCopyFile(dir / u"big.bin", dir / u"new.bin"));
    }
    // A copy may replace the target only once all bytes are written. After five failures the old
    // content must still be there, with neither "new.bin" nor a partial file beside it.
    EXPECT_EQ(ZtTestRead(target), std::string("old"));
    EXPECT_EQ(ZtTestEntries(dir.Path()), (std::set<std::string>{"big.bin", "folder", "target.bin"}));
}

TEST(ZtPath, FileIsReadable) {
    ZtTestFolder dir;
    ASSERT_TRUE(ZtTestWrite(dir / u"ü.txt", "x"));
    EXPECT_TRUE(ZtFileIsReadable(dir / u"ü.txt"));
    EXPECT_FALSE(ZtFileIsReadable(dir / u"missing.txt"));
    EXPECT_FALSE(ZtFileIsReadable(dir.Path())); // a folder is not a readable file
    EXPECT_FALSE(ZtFileIsReadable(CztString()));

    // A named pipe without a writer must answer at once, not block the caller.
    std::string fifo;
    ASSERT_TRUE(ZtNativePath(dir / u"pipe", fifo));
    // Opening a pipe for reading normally waits until a writer opens it, so the probe has to open
    // without blocking. If it did not, this test would hang instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(ZtFileIsReadable(dir / u"pipe"));
}

TEST(ZtPath, ModuleFolderHoldsThisProgram) {
    const CztString folder = ZtGetModuleFolder();
    ASSERT_FALSE(folder.IsEmpty());
    EXPECT_EQ(folder.GetAt(0), u'/');
    EXPECT_EQ(folder.GetAt(folder.GetLength() - 1), u'/');
    // This relies on the test program being built under exactly this name; renaming it breaks the
    // check.
    EXPECT_TRUE(ZtFileIsReadable(folder + u"foundation_file_tests"));
    EXPECT_EQ(ZtGetApplicationFolder(), folder);
}

} // namespace
