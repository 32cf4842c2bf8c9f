/*
 * Checks the conversion of Windows, UNC and native paths to one portable form with "/" as
 * separator, and the way back. The table converts each path, then converts the result again, so
 * its last column shows where the original does not return. The other tests cover the helpers for
 * escaping, replacing, splitting and drive lookup; on a system without drive letters, the lookups
 * must hand paths through unchanged.
 */
#include "foundation/ztPortablePath.h"

#include <gtest/gtest.h>

namespace {

std::string U(const CztString& s) { return s.ToUtf8(); }

TEST(ZtPortablePath, ToPortableAndBack) {
    struct Case {
        const char* path;
        bool folder;
        const char* portable;
        const char* back;
    };
    // A drive gets a "/" in front, and a UNC root swaps its parts around a bar: "\\srv\photos"
    // becomes "/photos|srv". The bar therefore has a meaning, and one inside a name is written as
    // "%40". With the folder flag set the result ends in "/", even for a path that looks like a
    // file.
    const Case cases[] = {
        {R"(C:\a b\x%y.jpg)", false, "/C:/a b/x%25y.jpg", R"(C:\a b\x%y.jpg)"},
        {R"(\\srv\photos\day1\a.jpg)", false, "/photos|srv/day1/a.jpg", R"(\\srv\photos\day1\a.jpg)"},
        {R"(\\???\MyDisk\dir\a.jpg)", false, "/MyDisk/dir/a.jpg", "/MyDisk/dir/a.jpg"}, // no volumes here
        {R"(C:\R&D\a|b.jpg)", false, "/C:/R%26D/a%40b.jpg", R"(C:\R&D\a|b.jpg)"},
        {R"(sub\a.jpg)", true, "sub/a.jpg/", "sub/a.jpg/"},
        {"/home/ann/R&D/100%/日本.jpg", false, "/home/ann/R%26D/100%25/日本.jpg",
         "/home/ann/R&D/100%/日本.jpg"},
        {"/home/a|b/c", true, "/home/a%40b/c/", "/home/a|b/c/"},
        {R"(/home/a\b.jpg)", false, R"(/home/a\b.jpg)", R"(/home/a\b.jpg)"},
        {"photos/a.jpg", false, "photos/a.jpg", "photos/a.jpg"},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        const CztString portable = ZtToPortablePath(CztString(c.path), c.folder);
        EXPECT_EQ(U(portable), c.portable) << c.path;
        EXPECT_EQ(U(ZtFromPortablePath(portable)), c.back) << c.path;
        EXPECT_EQ(ZtResolvePortablePath(portable), ZtFromPortablePath(portable)) << c.path;
    }
}

TEST(ZtPortablePath, EscapesAndReplacement) {
    // The percent sign is escaped as well, so a literal "%40" becomes "%2540". Reading back takes
    // a single pass: "%25" gives "%", and the "40" after it stays text instead of turning into a
    // bar.
    EXPECT_EQ(U(ZtEscapePathChars(CztString("%|&%40"))), "%25%40%26%2540");
    EXPECT_EQ(U(ZtUnescapePathChars(CztString("%25%40%26%2540"))), "%|&%40");

    CztString result(u"stale");
    // The replacement comes first and the searched text fourth. Matching ignores case, so "aBc" is
    // found; with false only this first match is replaced.
    ZtReplaceText(u"x", result, u"aBcAbcabc", u"abc", false);
    EXPECT_EQ(U(result), "xAbcabc");
    // The replacement contains the searched text, so scanning it again would never end.
    ZtReplaceText(u"abcabc", result, u"aBcAbc", u"ABC", true); // scans on after each replacement
    EXPECT_EQ(U(result), "abcabcabcabc");
    // An empty search text matches nothing, and the source is copied unchanged.
    ZtReplaceText(u"x", result, u"abc", u"", true);
    EXPECT_EQ(U(result), "abc");
}

TEST(ZtPortablePath, PathTests) {
    EXPECT_TRUE(ZtIsAbsolutePath(u"C:"));
    EXPECT_FALSE(ZtIsAbsolutePath(u"C"));
    EXPECT_TRUE(ZtIsAbsolutePath(uR"(\\x)"));
    EXPECT_FALSE(ZtIsAbsolutePath(uR"(\x)"));
    EXPECT_FALSE(ZtIsAbsolutePath(u"/home")); // a native root is already written with its "/"
    EXPECT_TRUE(ZtStartsWithSlash(u"/a"));
    EXPECT_FALSE(ZtStartsWithSlash(u""));
}

TEST(ZtPortablePath, SplitWithRoot) {
    struct Case {
        const char* path;
        const char* root;
        const char* folder;
        const char* title;
        const char* extension;
    };
    // A share belongs to the root only when a separator follows it; in "\\srv\share" it becomes
    // the title.
    const Case cases[] = {
        {R"(\\srv\share\dir\a.jpg)", R"(\\srv\share\)", R"(dir\)", "a", ".jpg"},
        {R"(\\srv\share)", R"(\\srv\)", "", "share", ""},
        {R"(C:\dir\a.jpg)", R"(C:\)", R"(dir\)", "a", ".jpg"},
        {"/home/ann/a.jpg", "/", "home/ann/", "a", ".jpg"},
        {"rel/a", "", "rel/", "a", ""},
    };
    for (const Case& c : cases) {
        CztString root, folder, title, extension;
        ZtSplitPathRoot(CztString(c.path), root, folder, title, extension);
        EXPECT_EQ(U(root), c.root) << c.path;
        EXPECT_EQ(U(folder), c.folder) << c.path;
        EXPECT_EQ(U(title), c.title) << c.path;
        EXPECT_EQ(U(extension), c.extension) << c.path;
    }
    CztString extension(u"jpg"), folder(u"/a/b"), root(u"C:");
    // Afterwards the parts can simply be strung together: the extension has its dot, the folder
    // loses its leading slash, and folder and root both end with one.
    ZtNormalizePathParts(extension, folder, root, 1);
    EXPECT_EQ(U(extension), ".jpg");
    EXPECT_EQ(U(folder), "a/b/");
    EXPECT_EQ(U(root), "C:/");
}

TEST(ZtPortablePath, NoDrivesToResolve) {
    for (const char* p : {R"(C:\a.jpg)", R"(\\srv\share\a.jpg)", R"(\\???\Label\a.jpg)", "/home/a.jpg"}) {
        EXPECT_EQ(U(ZtToUncPath(CztString(p))), p);
        EXPECT_EQ(U(ZtToVolumePath(CztString(p))), p);
        EXPECT_EQ(U(ZtToLocalDrivePath(CztString(p))), p);
    }
}

} // namespace
