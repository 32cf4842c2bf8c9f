/*
 * Checks the thumbnail cache at its two levels, pictures in a memory cache and PNG files in a
 * folder, against photos written to a temporary directory. A key built from the photo's file names
 * its PNG, so a changed photo gets another one. CdvThumbnailsView::MakeThumbnail fills both
 * levels, GetThumbnail answers from them, and a picture handed out stays locked until its holder
 * unlocks it. Later tests shrink the memory budget to force evictions, at the end with other
 * threads inserting at the same time.
 */
#include "ui/mainwindow/dvThumbnailCache.h"
#include "tests/ui/mainwindow/thumbnailTestSupport.h"
#include "ui/mainwindow/dvThumbnailsView.h"

#include "foundation/ztCacheManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

using namespace thumbnailtest;

namespace {

// Dates are formatted in local time: the test pins the zone and stamps the files in UTC.
class ThumbnailCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument replaces a TZ that is already set, and tzset makes the C library read
        // the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        // A fatal failure here keeps the test body from running without a folder.
        ASSERT_TRUE(m_dir.isValid());
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // An image file padded to the size whose modification time is the stamp ("yyyy-MM-dd HH:mm:ss",
    // UTC). The source reads only the header, so the padding does not matter.
    void MakeFile(const QString& name, qint64 size, const QString& stamp) const {
        // An ASSERT that fails in this helper returns from the helper only, and the calling test
        // goes on.
        ASSERT_TRUE(WriteQuadrantPng(Path(name), 8, 6));
        QFile file(Path(name));
        // Resizing below the written length would cut the PNG, so the asked size must be at least
        // what the 8 by 6 picture takes.
        ASSERT_LE(file.size(), size);
        ASSERT_TRUE(file.resize(size));
        // Stamped in-process: a child process forked while the cache's threads run is what the
        // thread checker refuses.
        QDateTime when = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        ASSERT_TRUE(when.isValid()) << stamp.toStdString();
        // The parsed value is in local time; setting the zone keeps its date and clock reading and
        // declares them to be UTC.
        when.setTimeZone(QTimeZone::utc());
        // setFileTime needs an open file, and ReadWrite opens it without truncating what was just
        // written.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }

    QTemporaryDir m_dir;
};

TEST_F(ThumbnailCacheTest, KeyIsBaseNameStampAndSize) {
    struct Case {
        const char* file;
        qint64 size;
        const char* stamp;
        const char* key;
    };
    // The first case tells day from month: 2013-02-03 becomes 03_02_2013. The second loses only
    // its last extension, and the third has none to lose. Single digits keep their leading zero.
    const Case cases[] = {
        {"P1000042.JPG", 2345678, "2013-02-03 14:05:09", "P1000042_03_02_2013_14_05_09_2345678"},
        {"scan.old.tif", 5000, "1999-12-31 23:59:58", "scan.old_31_12_1999_23_59_58_5000"},
        {"nodot", 4096, "2020-07-04 00:00:00", "nodot_04_07_2020_00_00_00_4096"},
    };
    CdvThumbnailCache cache(Path("thumbs"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MakeFile(QString::fromLatin1(c.file), c.size, QString::fromLatin1(c.stamp));
        const auto shot = MakePhotoShot(Path(QString::fromLatin1(c.file)), ZtMakeElementId(kKindShot, 1));
        EXPECT_EQ(CdvThumbnailCache::ThumbnailKey(*shot), QString::fromLatin1(c.key));
        EXPECT_EQ(cache.ThumbnailFileName(*shot), Path("thumbs") + "/" + QString::fromLatin1(c.key) + ".png");
    }
    // Without an image source the key is empty.
    CztShot bare;
    EXPECT_EQ(CdvThumbnailCache::ThumbnailKey(bare), QString());
    // The name is put together as folder, slash, key and extension, so an empty key leaves the
    // bare extension.
    EXPECT_EQ(cache.ThumbnailFileName(bare), Path("thumbs") + "/.png");
    EXPECT_TRUE(QFileInfo(Path("thumbs")).isDir()) << "the folder is made with the cache";
}

// Name and size stay the same and the stamp moves by one second. The shot object is shared by both
// calls, so the second key must come from looking at the file again.
TEST_F(ThumbnailCacheTest, TouchedPhotoGetsNewKey) {
    MakeFile("a.png", 500, "2013-02-03 14:05:09");
    const auto shot = MakePhotoShot(Path("a.png"), ZtMakeElementId(kKindShot, 1));
    const QString before = CdvThumbnailCache::ThumbnailKey(*shot);
    MakeFile("a.png", 500, "2013-02-03 14:05:10");
    EXPECT_NE(CdvThumbnailCache::ThumbnailKey(*shot), before);
}

TEST_F(ThumbnailCacheTest, MakeThumbnailSizesAndFiles) {
    struct Case {
        int width, height, thumbWidth, thumbHeight;
    };
    // The longer side becomes 256 and the other follows the aspect, truncated: 256 * 2000 / 3000 =
    // 170.67 gives 170. Smaller photos are enlarged, 100 by 50 to 256 by 128.
    const Case cases[] = {
        {3000, 2000, 256, 170}, {2000, 3000, 170, 256}, {300, 300, 256, 256}, {100, 50, 256, 128}};
    CdvThumbnailCache cache(Path("thumbs"));
    std::int32_t serial = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const QString file = Path(QStringLiteral("p%1.png").arg(serial));
        ASSERT_TRUE(WriteQuadrantPng(file, c.width, c.height));
        auto shot = MakePhotoShot(file, ZtMakeElementId(kKindShot, serial++));
        // The picture comes back locked, so the pixel checks run before the unlock below.
        CztImageT<CztColor>* thumb = CdvThumbnailsView::MakeThumbnail(cache, *shot);
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(thumb->GetWidth(), c.thumbWidth);
        EXPECT_EQ(thumb->GetHeight(), c.thumbHeight);
        // Quadrant colours stay in place: top left red, bottom right white.
        EXPECT_EQ(thumb->GetRow(2)[2], (CztColor{0, 0, 255}));
        EXPECT_EQ(thumb->GetRow(c.thumbHeight - 3)[c.thumbWidth - 3], (CztColor{255, 255, 255}));
        cache.MemoryCache().UnlockObject(thumb);
        // MakeThumbnail has written the PNG as well, and the file has the size of the picture in
        // memory.
        const QImage file2(cache.ThumbnailFileName(*shot));
        EXPECT_EQ(file2.size(), QSize(c.thumbWidth, c.thumbHeight));
    }
    // A photo that cannot be read has no thumbnail and no file.
    auto missing = MakePhotoShot(Path("none.png"), ZtMakeElementId(kKindShot, 99));
    EXPECT_EQ(CdvThumbnailsView::MakeThumbnail(cache, *missing), nullptr);
    EXPECT_FALSE(QFileInfo::exists(cache.ThumbnailFileName(*missing)));
}

TEST_F(ThumbnailCacheTest, CubePanoramaIsTwoToOne) {
    CdvThumbnailCache cache(Path("thumbs"));
    // The cube gets plain pointers to these shots. Declared before it, they are destroyed after
    // it.
    std::vector<std::unique_ptr<CztShot>> faces;
    CztCubicShot cube;
    cube.m_nId = ZtMakeElementId(kKindShot, 7);
    ASSERT_TRUE(WriteQuadrantPng(Path("cube.png"), 64, 64));
    // The cube's own file is square, so plain scaling would give 256 by 256 and not the 512 by 256
    // expected below.
    cube.SetImageFile(ToZt(Path("cube.png")), CztShot::kKindCube);
    for (int i = 0; i < CztCubicShot::kFaceCount; ++i) {
        const QString file = Path(QStringLiteral("face%1.png").arg(i));
        ASSERT_TRUE(WriteQuadrantPng(file, 200, 200));
        faces.push_back(MakePhotoShot(file, ZtMakeElementId(kKindShot, 10 + i)));
        cube.SetFace(i, faces.back().get());
    }
    CztImageT<CztColor>* thumb = CdvThumbnailsView::MakeThumbnail(cache, cube);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->GetWidth(), 512);
    EXPECT_EQ(thumb->GetHeight(), 256);
    cache.MemoryCache().UnlockObject(thumb);
}

// A cache whose budget holds one thumbnail: the next insert evicts the one before.
std::uint64_t TinyMemory() { return 400000; }

TEST_F(ThumbnailCacheTest, EvictedEntryReloadsFromItsFile) {
    // Declared before the thumbnail cache, which receives its address, so that it is destroyed
    // last.
    CztCacheManager memory(50, TinyMemory);
    CdvThumbnailCache cache(Path("thumbs"), &memory);
    ASSERT_TRUE(WriteQuadrantPng(Path("a.png"), 300, 200));
    ASSERT_TRUE(WriteQuadrantPng(Path("b.png"), 200, 300));
    auto a = MakePhotoShot(Path("a.png"), ZtMakeElementId(kKindShot, 1));
    auto b = MakePhotoShot(Path("b.png"), ZtMakeElementId(kKindShot, 2));

    CztImageT<CztColor>* first = CdvThumbnailsView::MakeThumbnail(cache, *a);
    ASSERT_NE(first, nullptr);
    // Copied while the picture is locked, because the insert of the second thumbnail evicts it and
    // the pointer is then of no use.
    const CztColor corner = first->GetRow(0)[0];
    memory.UnlockObject(first);
    EXPECT_EQ(memory.GetCount(), 1);
    CztImageT<CztColor>* second = CdvThumbnailsView::MakeThumbnail(cache, *b);
    ASSERT_NE(second, nullptr);
    memory.UnlockObject(second);
    EXPECT_EQ(memory.GetCount(), 1) << "the budget holds one thumbnail";

    // The memory entry of the first photo is gone by now, so this call has to read the PNG that
    // MakeThumbnail left, and it locks the result for the caller.
    CztImageT<CztColor>* again = cache.GetThumbnail(*a);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(memory.IsObjectLocked(again));
    EXPECT_EQ(again->GetWidth(), 256);
    EXPECT_EQ(again->GetRow(0)[0], corner);
    memory.UnlockObject(again);
}

TEST_F(ThumbnailCacheTest, SaveOfNullChangesNothing) {
    CztCacheManager memory(50, TinyMemory);
    CdvThumbnailCache cache(Path("thumbs"), &memory);
    ASSERT_TRUE(WriteQuadrantPng(Path("a.png"), 30, 20));
    auto a = MakePhotoShot(Path("a.png"), ZtMakeElementId(kKindShot, 1));
    EXPECT_FALSE(cache.SaveThumbnail(nullptr, *a));
    EXPECT_EQ(memory.GetCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(cache.ThumbnailFileName(*a)));
    // The photo itself is readable, so the two nulls show that neither lookup makes a thumbnail
    // from it; that is the work of MakeThumbnail.
    EXPECT_EQ(cache.GetThumbnail(*a), nullptr);
    EXPECT_EQ(cache.LoadThumbnail(*a), nullptr);
    EXPECT_TRUE(cache.ReleaseThumbnails()) << "an empty map";

    // A save replaces the memory entry and writes the file every time.
    EXPECT_TRUE(cache.SaveThumbnail(new CztImageT<CztColor>(4, 3, true), *a));
    // The test neither deletes nor unlocks the two pictures it saves, and the count still falls to
    // 0 after the release below.
    EXPECT_TRUE(cache.SaveThumbnail(new CztImageT<CztColor>(6, 3, true), *a));
    EXPECT_EQ(memory.GetCount(), 1);
    const auto loaded = cache.LoadThumbnail(*a);
    ASSERT_NE(loaded, nullptr);
    // The second picture is 6 wide and the first 4, so this tells which one the file holds.
    EXPECT_EQ(loaded->width(), 6);
    cache.ReleaseThumbnails();
    EXPECT_EQ(memory.GetCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(cache.ThumbnailFileName(*a))) << "files stay";
}

TEST_F(ThumbnailCacheTest, RemoveThumbnailFilesKeepsOtherFiles) {
    const QString folder = Path("thumbs");
    CdvThumbnailCache cache(folder);
    EXPECT_TRUE(CdvThumbnailCache::RemoveThumbnailFiles(folder)) << "nothing to delete";
    // The files are empty, so the choice is made by name alone: the name must end in .png, which
    // c.PNG.bak does not.
    for (const char* name : {"a.png", "b.png", "notes.txt", "c.PNG.bak"}) {
        QFile file(folder + "/" + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(folder).mkdir("sub"));
    // A matching name one level down has to survive, since the removal does not enter subfolders.
    QFile inner(folder + "/sub/d.png");
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.close();
    EXPECT_TRUE(CdvThumbnailCache::RemoveThumbnailFiles(folder));
    QStringList left = QDir(folder).entryList(QDir::Files);
    // Sorted so that the comparison does not depend on the order in which the directory lists its
    // files.
    left.sort();
    EXPECT_EQ(left, (QStringList{"c.PNG.bak", "notes.txt"}));
    EXPECT_TRUE(QFileInfo::exists(folder + "/sub/d.png"));
}

// Workers keep inserting into the shared memory cache while the GUI thread takes thumbnails and reads
// their pixels: a thumbnail handed out must not be evicted before its holder unlocks it.
TEST_F(ThumbnailCacheTest, ThumbnailSurvivesOtherThreadsInserts) {
    CztCacheManager memory(50, TinyMemory);
    CdvThumbnailCache cache(Path("thumbs"), &memory);
    ASSERT_TRUE(WriteQuadrantPng(Path("a.png"), 300, 200));
    auto a = MakePhotoShot(Path("a.png"), ZtMakeElementId(kKindShot, 1));
    CztImageT<CztColor>* made = CdvThumbnailsView::MakeThumbnail(cache, *a);
    ASSERT_NE(made, nullptr);
    // Unlocked so that the workers' inserts can evict it; the loop below then gets it from memory
    // or from its PNG.
    memory.UnlockObject(made);

    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w) {
        workers.emplace_back([&memory, &stop] {
            while (!stop.load()) {
                memory.Insert(new CztImageT<CztColor>(200, 200, true));
            }
        });
    }
    int sum = 0;
    for (int round = 0; round < 200; ++round) {
        CztImageT<CztColor>* thumb = cache.GetThumbnail(*a);
        ASSERT_NE(thumb, nullptr);
        // Reads a pixel from every seventh row while the lock is held, which is when an eviction
        // by a worker would do harm.
        for (int y = 0; y < thumb->GetHeight(); y += 7) {
            sum += thumb->GetRow(y)[0].red;
        }
        memory.UnlockObject(thumb);
    }
    // Must come before the joins, as the workers loop until they see it.
    stop = true;
    for (std::thread& worker : workers) {
        worker.join();
    }
    // The left column is red in its upper half, so about 13 of the sampled rows add 255 each round
    // and the sum cannot stay 0.
    EXPECT_GT(sum, 0);
}

} // namespace
