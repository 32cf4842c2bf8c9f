// Storage keys, upload files and job identifiers of the cloud job client.
#include "cloud/wqJobHelpers.h"

#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "imagefile/savers/ztJPGSaver.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A new fixture object is built for each test, so the folder starts empty every time and is
// removed with its files when the test ends.
class JobHelpers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Returns the full path. QFile's destructor closes and flushes the file on return, so the
    // caller can read it at once. WriteOnly truncates an existing file, which lets a test reuse
    // one name for contents of different lengths. The check is an EXPECT because an ASSERT cannot
    // be used in a function that returns a value.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir m_dir;
};

// SHA-1("abc") in the store's alphabet, cut into pieces of four.
constexpr const char* kAbcKey = "qZkP/NkcG/gWq6/PiVx/eFDC/bJzQ/2J0=";

TEST_F(JobHelpers, ChunkTextCutsIntoPiecesOfN) {
    struct Case {
        const char* text;
        int n;
        const char* chunked;
    };
    // The first text has 28 characters and gives seven pieces. A shorter tail stays as it is
    // ("ij"), an exact multiple gets no slash at its end, and empty text stays empty.
    for (const Case& c :
         {Case{"qZkPNkcGgWq6PiVxeFDCbJzQ2J0=", 4, kAbcKey}, Case{"abcdefghij", 4, "abcd/efgh/ij"},
          Case{"abc", 4, "abc"}, Case{"abcd", 4, "abcd"}, Case{"", 4, ""}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CwqChunkText(c.text, c.n), c.chunked);
    }
}

TEST_F(JobHelpers, FileKeysCarryContentSizeAndNumber) {
    const QString a = Write("a.bin", "abc");
    const QString b = Write("other name.dat", "abc");
    // The key is the cut content key, the size in bytes and the number handed in, so "abc" with 7
    // ends in "-3-7". A prefix goes in front with a slash; an empty one adds no slash.
    EXPECT_EQ(CwqFileObjectKey(a, 7, QString()), QString(kAbcKey) + "-3-7");
    EXPECT_EQ(CwqFileObjectKey(a, 3200000, "xref"), QString("xref/") + kAbcKey + "-3-3200000");
    // The same bytes under another name: the same key.
    EXPECT_EQ(CwqFileObjectKey(b, 7, QString()), CwqFileObjectKey(a, 7, QString()));
}

// The key of the shot's current image file, also kept as the shot's storage key.
TEST_F(JobHelpers, ImageKeyIsStoredOnTheShot) {
    CztImageT<CztColor> image(8, 8);
    const QString path = m_dir.filePath("photo.jpg");
    ASSERT_TRUE(CztJPGSaver().Save(&image, CztString(path.toStdU16String())));
    const QString fileKey = CwqFileObjectKey(path, 3200000, QString());
    // The encoder decides how long the JPEG gets, so the expected size is read from the disk.
    EXPECT_TRUE(fileKey.endsWith(QString("-%1-3200000").arg(QFileInfo(path).size())))
        << fileKey.toStdString();

    CztShot shot;
    ASSERT_TRUE(shot.SetImageFile(CztString(path.toStdU16String()), CztShot::kKindPlanar));
    EXPECT_EQ(CwqImageObjectKey(&shot, 3200000), "IMAGES/" + fileKey);
    EXPECT_EQ(QString::fromStdU16String(shot.GetImageHash().Text()), fileKey);
}

// Read in blocks, the key must still be that of the whole content, across block ends too.
TEST_F(JobHelpers, StreamedContentKeyEqualsTheKeyOfTheWholeBytes) {
    // The sizes lie just below, on and just above 1 << 20 bytes, and the last leaves a tail of
    // five bytes after three times that length. Zero checks a file that exists but is empty.
    for (const int size : {0, 1, (1 << 20) - 1, 1 << 20, (1 << 20) + 1, 3 * (1 << 20) + 5}) {
        SCOPED_TRACE(size);
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i) {
            // The cast keeps the low byte. The shift makes neighbouring runs of 512 bytes differ:
            // i = 0 gives 0, while i = 512 gives 67072 ^ 1, whose low byte is 1. The largest
            // product, about 412 million, still fits an int.
            bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
        }
        const QString path = Write("block.bin", bytes);
        EXPECT_EQ(CwqFileContentKey(CztString(path.toStdU16String())), CwqContentKeyText(bytes));
    }
    // Unreadable counts as empty.
    EXPECT_EQ(CwqFileContentKey(CztString(m_dir.filePath("missing").toStdU16String())),
              CwqContentKeyText(QByteArray()));
}

// The option -s3 prints the bare value without the tag's name, and trimming drops the line end. A
// tag the file lacks therefore reads as an empty string.
QString Exif(const QString& path, const char* tag) {
    QProcess exiftool;
    exiftool.start("exiftool", {"-s3", QString("-") + tag, path});
    EXPECT_TRUE(exiftool.waitForFinished(30000));
    return QString::fromUtf8(exiftool.readAllStandardOutput()).trimmed();
}

// Which photos go up as they are and which are re-encoded, with their EXIF data kept.
TEST_F(JobHelpers, PrepareUploadFileReencodesAllButPlainJpegs) {
    CztImageT<CztColor> image(32, 24);
    for (int r = 0; r < 24; ++r) {
        for (int c = 0; c < 32; ++c) {
            image.GetRow(r)[c] =
                CztColor{static_cast<unsigned char>(c * 8), 90, static_cast<unsigned char>(r * 10)};
        }
    }
    CztImageT<CztColor> scaled(16, 12);
    const QString original = m_dir.filePath("source.jpg");
    ASSERT_TRUE(CztJPGSaver().Save(&image, CztString(original.toStdU16String())));
    QProcess tagger;
    tagger.start("exiftool", {"-q", "-overwrite_original", "-Make=KilvoTestCam", original});
    ASSERT_TRUE(tagger.waitForFinished(30000));
    ASSERT_EQ(tagger.exitCode(), 0) << tagger.readAllStandardError().toStdString();
    // Confirms the tag before the cases run, so that a tag missing later can be blamed on the
    // re-encoding.
    ASSERT_EQ(Exif(original, "Make"), "KilvoTestCam");

    struct Case {
        const char* name;
        bool scaledCopy;
        bool asItIs;
    };
    for (const Case& c :
         {Case{"plain.jpg", false, true}, Case{"plain.jpeg", false, true}, Case{"UPPER.JPG", false, false},
          Case{"caf\u00e9.jpg", false, false}, Case{"plain.jpg", true, false}}) {
        SCOPED_TRACE(std::string(c.name) + (c.scaledCopy ? " scaled" : ""));
        const QString path = m_dir.filePath(QString::fromUtf8(c.name));
        // QFile::copy refuses to overwrite, and "plain.jpg" comes up twice in the cases.
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(original, path));
        // Handing in the photo's own image as the upload means it is not scaled. Another image
        // forces a re-encoding even under a plain name.
        const CztImage* upload = c.scaledCopy ? static_cast<const CztImage*>(&scaled) : &image;
        const QString prepared = CwqPrepareUploadFile(CztString(path.toStdU16String()), upload, &image);
        if (c.asItIs) {
            EXPECT_EQ(prepared, path);
            // The result is the source itself here, so it must not reach the removal below, which
            // is meant for a newly written file.
            continue;
        }
        EXPECT_NE(prepared, path);
        EXPECT_EQ(Exif(prepared, "Make"), "KilvoTestCam");
        EXPECT_EQ(Exif(prepared, "ImageWidth"), c.scaledCopy ? "16" : "32");
        QFile::remove(prepared);
    }
}

TEST_F(JobHelpers, MachineAddressIsThatOfTheLastAdapterCarryingAHostAddress) {
    const CztNetworkAdapter loopback{{0, 0, 0, 0, 0, 0}, "127.0.0.1"};
    const CztNetworkAdapter wired{{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, "192.168.1.20"};
    const CztNetworkAdapter wireless{{0xf0, 0x0d, 0xbe, 0xef, 0x00, 0x01}, "10.0.0.7"};
    const CztNetworkAdapter unaddressed{{1, 2, 3, 4, 5, 6}, ""};
    struct Case {
        std::vector<CztNetworkAdapter> adapters;
        QStringList hostAddresses;
        const char* address;
    };
    // The order of the adapters decides, not that of the host addresses: in the second case both
    // adapters match and the later one, wireless, wins although its address is listed first. In
    // the first case wireless comes last but carries no host address, so wired is taken. Without a
    // match the text is empty.
    const Case cases[] = {
        {{loopback, wired, wireless}, {"192.168.1.20"}, "00:1A:2B:3C:4D:5E"},
        {{wired, wireless}, {"10.0.0.7", "192.168.1.20"}, "F0:0D:BE:EF:00:01"},
        {{wired, unaddressed}, {"172.16.0.1"}, ""},
        {{}, {"192.168.1.20"}, ""},
        {{wired}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostAddresses.join(",").toStdString());
        EXPECT_EQ(CwqMachineAddressText(c.adapters, c.hostAddresses), c.address);
    }
}

TEST_F(JobHelpers, JobUidStaysUntilRenewed) {
    // The first value must be kept before renewing, since the renewed one replaces it for the
    // later calls that pass false.
    const QString first = CwqJobUid(false);
    EXPECT_EQ(first.size(), 28);
    EXPECT_EQ(CwqJobUid(false), first);
    EXPECT_EQ(CwqMachineKey(false).size(), 28);
    const QString renewed = CwqJobUid(true);
    EXPECT_NE(renewed, first);
    EXPECT_EQ(CwqJobUid(false), renewed);
}

} // namespace
