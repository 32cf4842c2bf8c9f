/*
 * Exercises folder removal, temporary folders and the free space check on the real file system.
 * ZtRemoveFolderTree returns false both for a missing folder and after a complete removal, so the
 * tests judge it by what is left on disk.
 */
#include "foundation/ztFolderUtils.h"

#include "foundation/ztPath.h"
#include "tests/foundation/ztTestFiles.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

namespace {

QDir Dir(const CztString& path) { return QDir(QString::fromStdString(path.ToUtf8())); }

TEST(ZtFolderUtils, RemoveFolderTree) {
    ZtTestFolder dir;
    EXPECT_FALSE(ZtRemoveFolderTree(Dir(dir / u"missing")));

    const CztString tree = dir / u"树/";
    ASSERT_TRUE(ZtMakeFolders(tree + u"a/b/c"));
    // Qt folder listings leave out hidden entries unless asked, and one left behind would keep its
    // parent from being removed.
    ASSERT_TRUE(ZtMakeFolders(tree + u".hidden"));
    for (const char16_t* f : {u"x.txt", u"a/ü.bin", u"a/b/c/deep", u".hidden/.dot"}) {
        ASSERT_TRUE(ZtTestWrite(tree + f, "data"));
    }
    EXPECT_FALSE(ZtRemoveFolderTree(Dir(tree)));
    EXPECT_FALSE(ZtTestExists(tree));
    EXPECT_TRUE(ZtTestExists(dir.Path()));
}

TEST(ZtFolderUtils, RemoveFolderTreeNeverFollowsLinks) {
    ZtTestFolder dir;
    const CztString keep = dir / u"keep/";
    ASSERT_TRUE(ZtMakeFolders(keep + u"inner"));
    ASSERT_TRUE(ZtTestWrite(keep + u"precious.txt", "x"));
    ASSERT_TRUE(ZtTestWrite(keep + u"inner/also.txt", "x"));

    const CztString tree = dir / u"tree/";
    ASSERT_TRUE(ZtMakeFolders(tree + u"sub"));
    ASSERT_EQ(::symlink(keep.ToUtf8().c_str(), (tree + u"to_folder").ToUtf8().c_str()), 0);
    ASSERT_EQ(::symlink((keep + u"precious.txt").ToUtf8().c_str(), (tree + u"sub/to_file").ToUtf8().c_str()),
              0);
    // An existence check follows links and reports a dangling one as absent; a removal that relied
    // on it would leave this entry and so the tree.
    ASSERT_EQ(::symlink("/nowhere", (tree + u"dangling").ToUtf8().c_str()), 0);
    EXPECT_FALSE(ZtRemoveFolderTree(Dir(tree)));
    EXPECT_FALSE(ZtTestExists(tree));

    // A link given as the folder itself goes as a link.
    const CztString link = dir / u"link";
    // The link path has no trailing slash; with one, the system would resolve it to the keep
    // folder itself.
    ASSERT_EQ(::symlink(keep.ToUtf8().c_str(), link.ToUtf8().c_str()), 0);
    EXPECT_FALSE(ZtRemoveFolderTree(Dir(link)));
    EXPECT_FALSE(ZtTestExists(link));

    EXPECT_EQ(ZtTestEntries(keep), (std::set<std::string>{"inner", "precious.txt"}));
    EXPECT_EQ(ZtTestEntries(keep + u"inner"), (std::set<std::string>{"also.txt"}));
}

TEST(ZtFolderUtils, MakeTempFolder) {
    const CztString a = ZtMakeTempFolder(false);
    const CztString b = ZtMakeTempFolder(true);
    ASSERT_FALSE(a.IsEmpty());
    ASSERT_FALSE(b.IsEmpty());
    EXPECT_NE(a, b);
    EXPECT_EQ(ZtPathFolder(a), ZtGetTempFolder(true));
    EXPECT_EQ(ZtTestMode(a), 0700u);
    EXPECT_TRUE(ZtTestEntries(a).empty());
    EXPECT_EQ(ZtPathFileTitle(a).Left(2), u"zt");
    // These folders lie outside any ZtTestFolder, so the test removes them itself.
    EXPECT_FALSE(ZtRemoveFolderTree(Dir(a)));
    EXPECT_FALSE(ZtRemoveFolderTree(Dir(b)));
}

TEST(ZtFolderUtils, FreeDiskSpace) {
    ZtTestFolder dir;
    struct statvfs st {};
    ASSERT_EQ(::statvfs(dir.Native().c_str(), &st), 0);
    // The division is done in integers before the cast, giving whole megabytes of 1,000,000 bytes:
    // 2,500,000 free bytes count as 2.
    const double megabytes = static_cast<double>(st.f_bfree * st.f_frsize / 1000000);
    const QString path = QString::fromStdString(dir.Native(u"not/yet/made")); // asked of the nearest parent
    EXPECT_TRUE(ZtHasFreeDiskSpace(path, 0.0));
    EXPECT_TRUE(ZtHasFreeDiskSpace(path, megabytes * 0.5));
    // Half and double leave room for other programs changing the free space meanwhile. The added
    // 1e6 keeps the request out of reach on a full disk, where doubling 0 would ask for nothing.
    EXPECT_FALSE(ZtHasFreeDiskSpace(path, megabytes * 2.0 + 1e6));
}

} // namespace
