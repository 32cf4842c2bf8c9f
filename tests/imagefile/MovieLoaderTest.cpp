/*
 * Tests the frame time record and two movie loaders, one for text lists of image files and one for
 * Norpix recordings. Each test writes its input into the fixture's temporary folder, then probes,
 * opens and reads it. Probe gives a yes or no, while Open returns 0 on success and 1 on failure
 * and has to succeed before sizes, frames or times mean anything. The images and recordings are
 * built so that a frame can be recognised by its width or its first byte.
 */
#include "imagefile/movies/ztIFLLoader.h"
#include "imagefile/movies/ztNorpixSeqLoader.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "tests/imagefile/imagefileTestSupport.h"
#include "tests/imagefile/movieTestSupport.h"

#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

// Local times are those of UTC in these tests.
class MovieLoaderTest : public ::testing::Test {
protected:
    // Runs before each test. Without tzset the C library could go on using the zone it had read
    // earlier.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // The width is also the seed of the pattern, so files of different widths differ in content
    // too, and a test can tell frames apart by width alone.
    bool SavePng(int width, const CztString& path) {
        return CztPNGSaver().Save(PatternImage<CztColor>(width, 4, static_cast<std::uint32_t>(width)).get(),
                                  path);
    }
    ZtTestFolder m_dir;
};

// Frame i has pixel bytes that count up from i * 16 and a stamp of i hours and 500 ms after the
// epoch. Frame 2 thus starts with byte 32 and is stamped 02:00:00.5.
std::vector<ZtTestSeqFrame> Frames(int count, int bytes) {
    std::vector<ZtTestSeqFrame> frames(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        for (int b = 0; b < bytes; ++b) {
            frames[static_cast<std::size_t>(i)].pixels.push_back(static_cast<std::uint8_t>(i * 16 + b));
        }
        frames[static_cast<std::size_t>(i)].seconds = static_cast<std::uint32_t>(i * 3600);
        frames[static_cast<std::size_t>(i)].milliseconds = 500;
    }
    return frames;
}

} // namespace

TEST_F(MovieLoaderTest, FrameTimeRecords) {
    CztFrameTime time;
    time.Reset();
    EXPECT_EQ(time.m_nYear, -1);
    EXPECT_EQ(time.m_nSecond, -1);
    // The milliseconds mark "not set" with 0xFFFF where the other fields use -1.
    EXPECT_EQ(time.m_nMilliseconds, 0xFFFF);
    time.m_nWeekDay = 3;
    time.Set(2020, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(time.m_nYear, 2020);
    EXPECT_EQ(time.m_nMonth, 1);
    EXPECT_EQ(time.m_nSecond, 5);
    EXPECT_EQ(time.m_nWeekDay, 3); // untouched
    // 365 days, one hour, one minute and one second after the epoch is 1 January 1971, 01:01:01.
    // SetFromTime counts years from 1900 and months from 0, as struct tm does, whereas Set stores
    // the numbers as given.
    time.SetFromTime(86400 * 365 + 3661, 500);
    EXPECT_EQ(time.m_nYear, 71);
    EXPECT_EQ(time.m_nMonth, 0);
    EXPECT_EQ(time.m_nDay, 1);
    EXPECT_EQ(time.m_nHour, 1);
    EXPECT_EQ(time.m_nMinute, 1);
    EXPECT_EQ(time.m_nSecond, 1);
    EXPECT_EQ(time.m_nWeekDay, 5); // a Friday
    EXPECT_EQ(time.m_nMilliseconds, 500);
}

TEST_F(MovieLoaderTest, ImageListNamesOneFramePerNonEmptyLine) {
    ASSERT_EQ(::mkdir(m_dir.Native(u"lists").c_str(), 0700), 0);
    ASSERT_TRUE(SavePng(11, m_dir / u"lists/a.png"));
    ASSERT_TRUE(SavePng(12, m_dir / u"b.png"));
    ASSERT_TRUE(SavePng(13, m_dir / u"c ü.png"));
    const CztString list = m_dir / u"lists/movie.ifl";
    // The first two names are relative to the folder of the list, the third is absolute and holds
    // a space and a non-ASCII letter. Both line endings occur, and the blank lines must not count
    // as frames.
    ASSERT_TRUE(ZtTestWrite(list, "a.png\n\n\r\n../b.png\n" + m_dir.Native(u"c ü.png") + "\r\n\n\n"));

    // With a null buffer getcwd allocates the string, which is why it is freed below.
    char* here = ::getcwd(nullptr, 0);
    // From the root folder the relative names can be found only by way of the list's own path. The
    // checks up to the return are EXPECTs, so a failure there does not leave the process in the
    // wrong folder.
    ASSERT_EQ(::chdir("/"), 0);
    CztIFLLoader loader;
    EXPECT_TRUE(loader.Probe(list));
    EXPECT_EQ(loader.Open(list), 0);
    EXPECT_EQ(::chdir(here), 0);
    std::free(here);
    EXPECT_EQ(loader.GetFrameCount(), 3);
    EXPECT_EQ(loader.GetFirstFrame(), 0);
    EXPECT_EQ(loader.GetFrameRate(), 0);
    // The size is that of the first frame, although the others are 12 and 13 wide.
    EXPECT_EQ(loader.GetWidth(), 11);
    EXPECT_EQ(loader.GetHeight(), 4);
    EXPECT_EQ(loader.GetBitsPerPixel(), 24);
    for (int i = 0; i < 3; ++i) {
        // LoadFrame hands over a new image, which the caller has to delete.
        const std::unique_ptr<CztImage> frame(loader.LoadFrame(i));
        ASSERT_NE(frame, nullptr) << i;
        EXPECT_EQ(frame->GetWidth(), 11 + i);
    }
    EXPECT_EQ(loader.LoadFrame(3), nullptr);
    EXPECT_EQ(loader.LoadFrame(-1), nullptr);
    EXPECT_EQ(loader.GetFrameTime(0).m_nYear, -1);
    loader.Close();
    EXPECT_EQ(loader.LoadFrame(0), nullptr);
}

TEST_F(MovieLoaderTest, ImageListsThatNameNoReadableFirstFrameAreRefused) {
    ASSERT_TRUE(SavePng(11, m_dir / u"a.png"));
    // The first name decides: a readable second line does not rescue the list. The 5000 characters
    // go beyond the 4096 bytes that Linux allows for a path.
    const std::pair<const char*, std::string> lists[] = {
        {"missing first", "nothing.png\na.png\n"},
        {"empty", ""},
        {"blank lines", "\n\n\r\n"},
        {"a folder", "/\n"},
        {"too long", std::string(5000, 'x') + "\n"},
    };
    // One loader serves all the cases, so a failed Open must leave it fit for the next.
    CztIFLLoader loader;
    for (const auto& [what, text] : lists) {
        ASSERT_TRUE(ZtTestWrite(m_dir / u"x.ifl", text));
        EXPECT_FALSE(loader.Probe(m_dir / u"x.ifl")) << what;
        EXPECT_EQ(loader.Open(m_dir / u"x.ifl"), 1) << what;
    }
    // A readable first name whose file is no image opens nothing either.
    ASSERT_TRUE(ZtTestWrite(m_dir / u"text.png", "no image"));
    ASSERT_TRUE(ZtTestWrite(m_dir / u"x.ifl", "text.png\n"));
    // Probe is content with a first file it can read, while Open also decodes it.
    EXPECT_TRUE(loader.Probe(m_dir / u"x.ifl"));
    EXPECT_EQ(loader.Open(m_dir / u"x.ifl"), 1);
    EXPECT_EQ(loader.Open(m_dir / u"none.ifl"), 1);
}

TEST_F(MovieLoaderTest, NorpixRecordingsOfEightAndThirtyTwoBits) {
    for (const int bits : {8, 32}) {
        SCOPED_TRACE(bits);
        // 15 bytes per frame at 8 bits, 60 at 32 bits.
        const int bytes = 5 * 3 * bits / 8;
        ASSERT_TRUE(ZtTestWrite(m_dir / u"r.seq", ZtTestNorpixSeq(5, 3, static_cast<std::uint32_t>(bits),
                                                                  Frames(4, bytes), 29.97)));
        CztNorpixSeqLoader loader;
        EXPECT_TRUE(loader.Probe(m_dir / u"r.seq"));
        ASSERT_EQ(loader.Open(m_dir / u"r.seq"), 0);
        EXPECT_EQ(loader.GetWidth(), 5);
        EXPECT_EQ(loader.GetHeight(), 3);
        EXPECT_EQ(loader.GetFrameCount(), 4);
        // The rate is an integer, and 29.97 is cut rather than rounded.
        EXPECT_EQ(loader.GetFrameRate(), 29);
        const std::unique_ptr<CztImage> frame(loader.LoadFrame(2));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetTypeCode(), bits == 8 ? kZtGray8 : kZtRGBA8);
        const int rowBytes = 5 * bits / 8;
        for (int y = 0; y < 3; ++y) {
            for (int b = 0; b < rowBytes; ++b) {
                // Frame 2 starts at 2 * 16 = 32 and its rows follow without gaps: at 32 bits, row
                // 1 begins with 32 + 20 = 52. The bytes keep their order in the file.
                ASSERT_EQ(frame->GetRowBytes(y)[b], static_cast<std::uint8_t>(32 + y * rowBytes + b)) << y;
            }
        }
        EXPECT_EQ(loader.LoadFrame(4), nullptr);
        EXPECT_EQ(loader.LoadFrame(-1), nullptr);
        const CztFrameTime first = loader.GetFrameTime(0);
        EXPECT_EQ(first.m_nYear, 70);
        EXPECT_EQ(first.m_nMonth, 0);
        EXPECT_EQ(first.m_nDay, 1);
        EXPECT_EQ(first.m_nHour, 0);
        EXPECT_EQ(first.m_nSecond, 0);
        EXPECT_EQ(first.m_nMilliseconds, 500);
        EXPECT_EQ(loader.GetFrameTime(3).m_nHour, 3);
        // An index past the end gives year 0 with month -1, unlike a record after Reset, whose
        // year is -1.
        const CztFrameTime outside = loader.GetFrameTime(4);
        EXPECT_EQ(outside.m_nYear, 0);
        EXPECT_EQ(outside.m_nMonth, -1);
        EXPECT_EQ(outside.m_nMilliseconds, 0xFFFF);
    }
}

TEST_F(MovieLoaderTest, NorpixHeadersAreCheckedAgainstTheFile) {
    CztNorpixSeqLoader loader;
    const CztString path = m_dir / u"r.seq";
    const std::string good = ZtTestNorpixSeq(4, 2, 8, Frames(3, 8), 25.0);
    // A recording cut short keeps its whole frames.
    ASSERT_TRUE(ZtTestWrite(path, good.substr(0, good.size() - 512 + 4)));
    // The cut takes 508 bytes off the end, so the third frame is incomplete and two remain. The
    // loader is opened again and again here without a Close between.
    ASSERT_EQ(loader.Open(path), 0);
    EXPECT_EQ(loader.GetFrameCount(), 2);
    // A stated count below what is stored is kept.
    ASSERT_TRUE(ZtTestWrite(path, ZtTestNorpixSeq(4, 2, 8, Frames(3, 8), 25.0, 1)));
    ASSERT_EQ(loader.Open(path), 0);
    EXPECT_EQ(loader.GetFrameCount(), 1);

    // Overwrites one little-endian 32-bit field of the header at the byte offset "at".
    struct Change {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    };
    // The good file has 4 x 2 pixels of one byte, so a stride of 4 is less than the 8 bytes of a
    // frame. The huge width times 2 rows is 2^31, one more than a signed 32-bit integer holds.
    const Change changes[] = {
        {"magic", 0, 0xFEEE},          {"header past the end", 32, 0x7FFFFFFF},
        {"no width", 548, 0},          {"huge width", 548, 0x40000000},
        {"huge frame", 552, 0x100000}, {"no bits", 556, 0},
        {"64 bits", 556, 64},          {"stride below a frame", 580, 4},
        {"no stride", 580, 0},         {"no frames", 572, 0},
    };
    for (const Change& change : changes) {
        // Each case starts from a fresh copy, so exactly one field is wrong at a time.
        std::string bytes = good;
        ZtTestPutLe32(bytes, change.at, change.value);
        ASSERT_TRUE(ZtTestWrite(path, bytes));
        EXPECT_EQ(loader.Open(path), 1) << change.what;
        // The loader had a recording open before this loop; a failed Open must not leave its
        // frames within reach.
        EXPECT_EQ(loader.LoadFrame(0), nullptr) << change.what;
    }
    ASSERT_TRUE(ZtTestWrite(path, good.substr(0, 200)));
    // Probe accepts a file that ends inside the header, but Open needs fields beyond byte 200.
    EXPECT_TRUE(loader.Probe(path));
    EXPECT_EQ(loader.Open(path), 1);
    // The length is given because the literal ends in a NUL byte. Without it the string would be
    // three bytes long and shift the rest of the header.
    ASSERT_TRUE(ZtTestWrite(path, std::string("\xED\xFE\x01\x00", 4) + good.substr(4)));
    EXPECT_FALSE(loader.Probe(path));
    EXPECT_EQ(loader.Open(path), 1);
    EXPECT_FALSE(loader.Probe(m_dir / u"missing.seq"));

    // Depths between gray and colour are not read.
    ASSERT_TRUE(ZtTestWrite(path, ZtTestNorpixSeq(4, 2, 16, Frames(2, 16), 25.0)));
    // Such a recording opens, and the refusal comes with the first frame.
    ASSERT_EQ(loader.Open(path), 0);
    EXPECT_EQ(loader.LoadFrame(0), nullptr);
}
