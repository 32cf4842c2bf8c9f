/*
 * Checks how the path of a file is stored relative to a document and resolved again later.
 * ZtMakeRelativePath takes the target and the document and gives a form with "/" separators;
 * ZtMakeAbsolutePath takes that form with the same document and leads back to the target. The base
 * is the path of the document itself, not of its folder, so its last component does not count as a
 * level. The tables compare strings, while the disk test compares the files reached, since several
 * spellings can name one file.
 */
#include "foundation/ztRelativePath.h"

#include "foundation/ztPath.h"
#include "tests/foundation/ztTestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

std::string U(const CztString& s) { return s.ToUtf8(); }

// Shared by tests of both directions: path is what goes into the function, base the document. The
// round-trip test also runs its rows backwards, with expected as input and path as result.
struct PathCase {
    const char* path;
    const char* base;
    const char* expected;
};

// Target file, document path, stored form; every stored form also resolves back to the target.
const PathCase kRoundTrips[] = {
    {R"(C:\proj\images\a.jpg)", R"(C:\proj\scene.zti)", "images/a.jpg"},
    {R"(C:\proj\a.jpg)", R"(C:\proj\scene.zti)", "a.jpg"},
    {R"(C:\photos\a.jpg)", R"(C:\proj\x\scene.zti)", "../../photos/a.jpg"},
    {R"(C:\work\photos\a.jpg)", R"(C:\work\photos2\scene.zti)", "../photos/a.jpg"},
    {R"(C:\proj\a.jpg)", R"(C:\proj\x\y\scene.zti)", "../../a.jpg"},
    {R"(D:\a.jpg)", R"(C:\p\scene.zti)", "/D:/a.jpg"},
    {R"(C:\seq\img.[0001-0100].jpg)", R"(C:\seq\scene.zti)", "img.[0001-0100].jpg"},
    {"/home/ann/proj/images/a.jpg", "/home/ann/proj/scene.zti", "images/a.jpg"},
    {"/home/ann/photos/日本.jpg", "/home/ann/proj/x/scene.zti", "../../photos/日本.jpg"},
    {"/home/ann/photos/a.jpg", "/home/ann/photos2/scene.zti", "../photos/a.jpg"},
    {"/home/ann/proj/a.jpg", "/home/ann/proj/x/y/scene.zti", "../../a.jpg"},
    {"/data/a.jpg", "/home/ann/scene.zti", "/data/a.jpg"}, // only the root in common
    {"/home/ann/Photos/a.jpg", "/home/ann/photos/scene.zti", "../Photos/a.jpg"},
};

TEST(ZtRelativePath, StoredFormsAndBack) {
    for (const PathCase& c : kRoundTrips) {
        // For "C:\photos\a.jpg" and "C:\proj\x\scene.zti" only the drive is common; leaving "x"
        // and "proj" takes two steps up, giving "../../photos/a.jpg". Folders match as whole
        // components, so "photos" and "photos2" have nothing in common. Without a shared folder
        // the stored form is absolute, as in "/D:/a.jpg".
        EXPECT_EQ(U(ZtMakeRelativePath(CztString(c.path), CztString(c.base))), c.expected) << c.path;
        EXPECT_EQ(U(ZtMakeAbsolutePath(CztString(c.expected), CztString(c.base))), c.path) << c.expected;
    }
}

TEST(ZtRelativePath, WindowsPathsIgnoreCaseNativePathsDoNot) {
    // Case is ignored only for the comparison; the stored name keeps the spelling of the target.
    EXPECT_EQ(U(ZtMakeRelativePath(CztString(R"(c:\Proj\A.jpg)"), CztString(R"(C:\proj\scene.zti)"))),
              "A.jpg");
    // On this system 'Photos' and 'photos' are two folders.
    EXPECT_EQ(U(ZtMakeRelativePath(CztString("/home/Proj/A.jpg"), CztString("/home/proj/scene.zti"))),
              "../Proj/A.jpg");
}

TEST(ZtRelativePath, AbsolutePaths) {
    // Without a document a relative path stays as it is, and an absolute one is still converted.
    // An empty stored path stays empty and does not turn into the document's folder.
    const PathCase cases[] = {
        {"/D:/a.jpg", "/home/ann/scene.zti", R"(D:\a.jpg)"}, // a Windows drive stays a Windows path
        {"images/a.jpg", "", "images/a.jpg"},
        {"/D:/photos/a.jpg", "", R"(D:\photos\a.jpg)"},
        {"../../../../a.jpg", "/home/x.zti", "/a.jpg"}, // going up stops at the root
        {"", "/home/x.zti", ""},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(U(ZtMakeAbsolutePath(CztString(c.path), CztString(c.base))), c.expected) << c.path;
    }
}

TEST(ZtRelativePath, OnlyAWholeComponentIsALevelUp) {
    // In "../a..b../c.jpg" the first component removes "p" from "/home/u/p", while "a..b.." is an
    // ordinary folder name, as "..." is. Single dots and empty components drop out. The document
    // decides the separators of the result, so under "C:\p" they become backslashes.
    const PathCase cases[] = {
        {"v1..2/c.jpg", "/home/u/p/scene.3dp", "/home/u/p/v1..2/c.jpg"},
        {"..hidden/c.jpg", "/home/u/p/scene.3dp", "/home/u/p/..hidden/c.jpg"},
        {"2021..2022/img.jpg", "/home/u/p/scene.3dp", "/home/u/p/2021..2022/img.jpg"},
        {"../..hidden/c.jpg", "/home/u/p/scene.3dp", "/home/u/..hidden/c.jpg"},
        {"../a..b../c.jpg", "/home/u/p/scene.3dp", "/home/u/a..b../c.jpg"},
        {".../d.jpg", "/home/u/p/scene.3dp", "/home/u/p/.../d.jpg"},
        {"a/../b/c.jpg", "/home/u/p/scene.3dp", "/home/u/p/b/c.jpg"},
        {"./a//b/c.jpg", "/home/u/p/scene.3dp", "/home/u/p/a/b/c.jpg"},
        {R"(v1..2\c.jpg)", R"(C:\p\scene.zti)", R"(C:\p\v1..2\c.jpg)"},
        {"../../../photos/a.jpg", R"(C:\proj\x\scene.zti)", R"(C:\photos\a.jpg)"}, // stops at the root
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(U(ZtMakeAbsolutePath(CztString(c.path), CztString(c.base))), c.expected) << c.path;
    }
    // The same rule the other way round: a document folder named "v1.." or "..x" is one level to
    // leave, not a step up.
    const PathCase relative[] = {
        {"/home/u/v1../a.jpg", "/home/u/p/scene.3dp", "../v1../a.jpg"},
        {"/home/u/a.jpg", "/home/u/v1../scene.3dp", "../a.jpg"},
        {"/home/u/a.jpg", "/home/u/..x/y/scene.3dp", "../../a.jpg"},
    };
    for (const PathCase& c : relative) {
        EXPECT_EQ(U(ZtMakeRelativePath(CztString(c.path), CztString(c.base))), c.expected) << c.base;
    }
}

TEST(ZtRelativePath, RelativePathsAreMadeFromNormalisedPaths) {
    // Both paths are cleaned before they are compared. "/home/u/p/q/r/../../scene.3dp" lies in
    // "/home/u/p", so "/home/u/a.jpg" is one step up; counting the raw components would give five.
    const PathCase cases[] = {
        {"/home/u/p//img/a.jpg", "/home/u/p/scene.3dp", "img/a.jpg"},
        {"/home/u/p/./img/a.jpg", "/home/u/p/scene.3dp", "img/a.jpg"},
        {"/home/u/p/x/../img/a.jpg", "/home/u/p/scene.3dp", "img/a.jpg"},
        {"/home/u/p/img/a.jpg", "/home/u//p/scene.3dp", "img/a.jpg"},
        {"/home/u/p/img/a.jpg", "/home/u/p/./scene.3dp", "img/a.jpg"},
        {"/home/u/p/img/a.jpg", "/home/u/p/q/../scene.3dp", "img/a.jpg"},
        {"/home/u/photos/a.jpg", "/home/u/p/q/.././scene.3dp", "../photos/a.jpg"},
        {"/home/u/a.jpg", "/home/u/p/q/r/../../scene.3dp", "../a.jpg"},
        {R"(C:\p\\img\.\a.jpg)", R"(C:\p\x\..\scene.zti)", "img/a.jpg"},
    };
    for (const PathCase& c : cases) {
        const CztString stored = ZtMakeRelativePath(CztString(c.path), CztString(c.base));
        EXPECT_EQ(U(stored), c.expected) << c.path << " from " << c.base;
    }
}

TEST(ZtRelativePath, BracketsInFoldersAreNotPatterns) {
    const CztString target(u"/photos/[2023] trip/img[1].jpg");
    EXPECT_EQ(U(ZtMakeRelativePath(target, CztString(u"/photos/scene.3dp"))), "[2023] trip/img[1].jpg");
    // The bracketed folder is common to both paths and drops out like any other folder.
    EXPECT_EQ(U(ZtMakeRelativePath(target, CztString(u"/photos/[2023] trip/scene.3dp"))), "img[1].jpg");
    EXPECT_EQ(U(ZtMakeAbsolutePath(CztString(u"[2023] trip/img[1].jpg"), CztString(u"/photos/scene.3dp"))),
              U(target));
    EXPECT_EQ(U(ZtMakeAbsolutePath(CztString(u"../[2023] trip/img[1].jpg"), CztString(u"/photos/x/s.3dp"))),
              U(target));
    // A pattern may hold a separator; the folder is what comes before the pattern's name.
    EXPECT_EQ(U(ZtMakeRelativePath(CztString(u"/seq/shot[1/2].tif"), CztString(u"/seq/s.3dp"))),
              "shot[1/2].tif");
    // The slash inside the brackets belongs to the pattern and must not be taken for a folder
    // level.
    EXPECT_EQ(U(ZtMakeAbsolutePath(CztString(u"shot[1/2].tif"), CztString(u"/seq/s.3dp"))),
              "/seq/shot[1/2].tif");
}

TEST(ZtRelativePath, StoredBackslashesAreSeparators) {
    // Stored forms may come from Windows, so a backslash separates here even when the document is
    // native. That is not the whole rule: the disk test below has a file really named "a\b.jpg",
    // and its stored form must still lead to it.
    const PathCase cases[] = {
        {R"(IMAGES\a.jpg)", "/home/u/p/scene.3dp", "/home/u/p/IMAGES/a.jpg"},
        {R"(..\photos\a.jpg)", "/home/u/p/scene.3dp", "/home/u/photos/a.jpg"},
        {R"(..\..\a.jpg)", "/home/u/p/scene.3dp", "/home/a.jpg"},
        {R"(sub\v1..2/a.jpg)", "/home/u/p/scene.3dp", "/home/u/p/sub/v1..2/a.jpg"},
        {R"(IMAGES\a.jpg)", R"(C:\p\scene.zti)", R"(C:\p\IMAGES\a.jpg)"},
        {R"(C:\photos\a.jpg)", "/home/u/p/scene.3dp", R"(C:\photos\a.jpg)"}, // another system's file
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(U(ZtMakeAbsolutePath(CztString(c.path), CztString(c.base))), c.expected) << c.path;
    }
    // A native name the user picked keeps its backslash.
    EXPECT_EQ(U(ZtMakeRelativePath(CztString(uR"(/home/u/p/a\b.jpg)"), CztString(u"/home/u/p/scene.3dp"))),
              R"(a\b.jpg)");
}

// The stored form of every file, read back against the same document, names the very file it was
// made from: checked on disk, through dotted, bracketed, spaced and non-ASCII names and symbolic links.
TEST(ZtRelativePath, RoundTripsOnDiskResolveToTheSameFile) {
    ZtTestFolder dir;
    ASSERT_TRUE(dir.IsValid());
    const char* files[] = {
        "proj/scene.3dp",
        "proj/v1..2/c.jpg",
        "proj/..hidden/c.jpg",
        "proj/2021..2022/img.jpg",
        "proj/a..b../c.jpg",
        "proj/.../d.jpg",
        "proj/sub/e.jpg",
        R"(proj/a\b.jpg)",
        "img.jpg",
        "photos/[2023] trip/img[1].jpg",
        "photos/img[1].jpg",
        "photos/my photos /a b .jpg",
        "photos/日本 写真/größe é.jpg",
        "real/deep/photos/x.jpg",
        "real/deep/b.jpg",
        "real/proj2/scene.3dp",
        "links/b.jpg", // where a ".." after the link would land if taken by the letters alone
    };
    for (const char* f : files) {
        const CztString path = dir / CztString(f);
        // ZtPathFolder splits native paths at "/" only, so "a\b.jpg" gets no folder "a". Folders
        // made for earlier entries are passed over.
        ASSERT_TRUE(ZtMakeFolders(ZtPathFolder(path))) << f;
        ASSERT_TRUE(ZtTestWrite(path, f)) << f;
    }
    // The link target is relative to "links", so "links/photos" leads to "real/deep/photos". For
    // the system "links/photos/../b.jpg" is thus "real/deep/b.jpg". "links/b.jpg" exists as well,
    // so a wrong resolution finds a file, but not the right one.
    ASSERT_EQ(::symlink("../real/deep/photos", dir.Native(u"links/photos").c_str()), 0);
    // Through this link the parent of "linkproj" is "real" for the system, but the test folder by
    // the letters. Making and resolving a path must agree on which of the two a ".." means.
    ASSERT_EQ(::symlink(dir.Native(u"real/proj2").c_str(), dir.Native(u"linkproj").c_str()), 0);

    // Each row is a target and a document. The targets must exist because they are examined below;
    // several documents do not, as only their paths are used.
    const char* cases[][2] = {
        {"proj/v1..2/c.jpg", "proj/scene.3dp"},
        {"proj/..hidden/c.jpg", "proj/scene.3dp"},
        {"proj/..hidden/c.jpg", "photos/scene.3dp"},
        {"proj/2021..2022/img.jpg", "proj/sub/scene.3dp"},
        {"proj/a..b../c.jpg", "photos/x.3dp"},
        {"proj/.../d.jpg", "proj/.../scene.3dp"},
        {"img.jpg", "proj/v1..2/scene.3dp"},
        {"img.jpg", "proj/..hidden/scene.3dp"},
        {"photos/[2023] trip/img[1].jpg", "proj/scene.3dp"},
        {"photos/[2023] trip/img[1].jpg", "photos/scene.3dp"},
        {"photos/img[1].jpg", "photos/[2023] trip/scene.3dp"},
        {"photos/my photos /a b .jpg", "proj/scene.3dp"},
        {"photos/日本 写真/größe é.jpg", "photos/日本 写真/scene.3dp"},
        {"photos/日本 写真/größe é.jpg", "proj/v1..2/scene.3dp"},
        {R"(proj/a\b.jpg)", "proj/scene.3dp"},
        {R"(proj/a\b.jpg)", "photos/scene.3dp"},
        {"links/photos/x.jpg", "proj/scene.3dp"},    // the file through a linked folder
        {"proj/v1..2/c.jpg", "linkproj/scene.3dp"},  // the document in a linked folder
        {"links/photos/../b.jpg", "proj/scene.3dp"}, // ".." leaves the folder the link points to
        {"proj/sub/e.jpg", "links/photos/../scene.3dp"},
        {"photos//./[2023] trip/../[2023] trip/img[1].jpg", "proj//./sub/../scene.3dp"},
    };
    for (const auto& c : cases) {
        const CztString target = dir / CztString(c[0]);
        const CztString document = dir / CztString(c[1]);
        const CztString stored = ZtMakeRelativePath(target, document);
        // Target and document share at least the test folder, so an absolute stored form would
        // mean that the common part was missed.
        EXPECT_FALSE((!stored.IsEmpty() && stored.GetAt(0) == u'/')) << c[0] << " stored as " << U(stored);
        const CztString back = ZtMakeAbsolutePath(stored, document);
        struct stat want {
        }, got{};
        ASSERT_EQ(::stat(target.ToUtf8().c_str(), &want), 0) << c[0];
        // Inode and device together identify a file, whatever path led to it, and stat follows
        // links. The call comes first in the condition because the fields of got mean something
        // only after it succeeds.
        EXPECT_TRUE(::stat(back.ToUtf8().c_str(), &got) == 0 && got.st_ino == want.st_ino &&
                    got.st_dev == want.st_dev)
            << c[0] << " from " << c[1] << " stored as " << U(stored) << " read back as " << U(back);
    }
}

TEST(ZtRelativePath, Helpers) {
    // With false a drive gets a "/" in front, with true it does not. A closing "/" is added where
    // it is missing, but an empty path stays empty instead of becoming the root.
    EXPECT_EQ(U(ZtToUnixFolderPath(CztString(R"(C:\proj\images\)"), false)), "/C:/proj/images/");
    EXPECT_EQ(U(ZtToUnixFolderPath(CztString(R"(C:\proj)"), true)), "C:/proj/");
    EXPECT_EQ(U(ZtToUnixFolderPath(CztString("/home/a"), false)), "/home/a/");
    EXPECT_EQ(U(ZtToUnixFolderPath(CztString(R"(/home/a\b)"), false)), R"(/home/a\b/)");
    EXPECT_TRUE(ZtToUnixFolderPath(CztString(), false).IsEmpty());

    // The "/" before the drive goes away again and the separators turn into backslashes; a native
    // path comes back unchanged.
    EXPECT_EQ(U(ZtFromUnixPath(CztString("/D:/photos/"))), R"(D:\photos\)");
    EXPECT_EQ(U(ZtFromUnixPath(CztString(R"(C:\proj\images/)"))), R"(C:\proj\images\)");
    EXPECT_EQ(U(ZtFromUnixPath(CztString("/home/ann/"))), "/home/ann/");
    EXPECT_TRUE(ZtFromUnixPath(CztString()).IsEmpty());

    EXPECT_TRUE(ZtIsRootedPath(CztString(R"(C:\a\b.jpg)")));
    EXPECT_TRUE(ZtIsRootedPath(CztString("/D:/a.jpg")));
    EXPECT_TRUE(ZtIsRootedPath(CztString("/home/a.jpg")));
    EXPECT_FALSE(ZtIsRootedPath(CztString("images/a.jpg")));
    // In Windows a drive without a separator is relative to the current folder of that drive, so
    // this is not a rooted path.
    EXPECT_FALSE(ZtIsRootedPath(CztString("C:a.jpg")));
    EXPECT_FALSE(ZtIsRootedPath(CztString()));

    // The second folder is first reduced to "C:\a\c\", which lies one level below "C:\a\".
    EXPECT_EQ(U(ZtRelativeFolder(CztString(R"(C:\a\)"), CztString(R"(C:\a\b\..\c\)"))), "../");
    EXPECT_EQ(U(ZtRelativeFolder(CztString("/x/"), CztString())), "/x/");
    // A relative folder without a base gives an empty result, whereas ZtMakeAbsolutePath hands a
    // relative path back in that case.
    EXPECT_EQ(U(ZtResolveFolder(CztString("a/"), CztString())), "");
}

} // namespace
