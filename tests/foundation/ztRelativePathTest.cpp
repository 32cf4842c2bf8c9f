#include "foundation/ztRelativePath.h"

#include <gtest/gtest.h>

namespace {

std::string U(const CztString& s) { return s.ToUtf8(); }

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
        EXPECT_EQ(U(ZtMakeRelativePath(CztString(c.path), CztString(c.base))), c.expected) << c.path;
        EXPECT_EQ(U(ZtMakeAbsolutePath(CztString(c.expected), CztString(c.base))), c.path) << c.expected;
    }
}

TEST(ZtRelativePath, WindowsPathsIgnoreCaseNativePathsDoNot) {
    EXPECT_EQ(U(ZtMakeRelativePath(CztString(R"(c:\Proj\A.jpg)"), CztString(R"(C:\proj\scene.zti)"))),
              "A.jpg");
    // On this system 'Photos' and 'photos' are two folders.
    EXPECT_EQ(U(ZtMakeRelativePath(CztString("/home/Proj/A.jpg"), CztString("/home/proj/scene.zti"))),
              "../Proj/A.jpg");
}

TEST(ZtRelativePath, AbsolutePaths) {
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

TEST(ZtRelativePath, Helpers) {
    EXPECT_EQ(U(ZtToUnixFolderPath(CztString(R"(C:\proj\images\)"), false)), "/C:/proj/images/");
    EXPECT_EQ(U(ZtToUnixFolderPath(CztString(R"(C:\proj)"), true)), "C:/proj/");
    EXPECT_EQ(U(ZtToUnixFolderPath(CztString("/home/a"), false)), "/home/a/");
    EXPECT_EQ(U(ZtToUnixFolderPath(CztString(R"(/home/a\b)"), false)), R"(/home/a\b/)");
    EXPECT_TRUE(ZtToUnixFolderPath(CztString(), false).IsEmpty());

    EXPECT_EQ(U(ZtFromUnixPath(CztString("/D:/photos/"))), R"(D:\photos\)");
    EXPECT_EQ(U(ZtFromUnixPath(CztString(R"(C:\proj\images/)"))), R"(C:\proj\images\)");
    EXPECT_EQ(U(ZtFromUnixPath(CztString("/home/ann/"))), "/home/ann/");
    EXPECT_TRUE(ZtFromUnixPath(CztString()).IsEmpty());

    EXPECT_TRUE(ZtIsRootedPath(CztString(R"(C:\a\b.jpg)")));
    EXPECT_TRUE(ZtIsRootedPath(CztString("/D:/a.jpg")));
    EXPECT_TRUE(ZtIsRootedPath(CztString("/home/a.jpg")));
    EXPECT_FALSE(ZtIsRootedPath(CztString("images/a.jpg")));
    EXPECT_FALSE(ZtIsRootedPath(CztString("C:a.jpg")));
    EXPECT_FALSE(ZtIsRootedPath(CztString()));

    EXPECT_EQ(U(ZtRelativeFolder(CztString(R"(C:\a\)"), CztString(R"(C:\a\b\..\c\)"))), "../");
    EXPECT_EQ(U(ZtRelativeFolder(CztString("/x/"), CztString())), "/x/");
    EXPECT_EQ(U(ZtResolveFolder(CztString("a/"), CztString())), "");
}

} // namespace
