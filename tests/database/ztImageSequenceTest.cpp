/*
 * Drives CztImageSequence against real image files written to a folder of the test's own, and
 * checks what comes back by size, pixels and cache state. Many tests encode the frame number in a
 * picture's width or brightness, so a wrong file, a stale frame or a skipped reduction shows up as
 * a wrong number. Frames live in the shared CztCacheManager; pointer equality and the loaded flag
 * tell a cache hit from a fresh read. Patterns and plain files go through the constructor or Open,
 * movies through OpenMovie on a sequence built with an empty path. The movie kinds, the time zone
 * and the temporary folder are settings of the whole process, not of one sequence.
 */
#include "database/sequences/ztImageSequence.h"
#include "foundation/ztCacheManager.h"
#include "foundation/ztPath.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "tests/database/sequenceTestSupport.h"
#include "tests/imagefile/movieTestSupport.h"
#include "tests/imagefile/psdTestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Passed as the flags of most sequences here. The reopening test reads the same 3 back through
// GetFlags after Close, so closing leaves the flags in place.
constexpr unsigned kColourTypes = 3;

class ImageSequenceTest : public ::testing::Test {
protected:
    // Frame files told apart by their width.
    void WriteNumbered(const char16_t* format, int count, int height = 8) {
        // Frame i is 10 + i pixels wide, so a width of 13 means frame 3. A failed ASSERT leaves
        // this helper but not the calling test.
        for (int i = 1; i <= count; ++i) {
            CztString name;
            name.Format(format, i);
            ASSERT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(10 + i, height, i), m_dir / name));
        }
    }
    // A fixture member is built before the test body and destroyed after the sequences local to
    // that body.
    ZtTestFolder m_dir;
};

// Temporary files go to a folder of the test's own while it lives.
class ZtTestTempFolder {
public:
    // Members are built before this body runs, so m_dir already has its path. In the destructor
    // the setting is changed first and m_dir goes afterwards.
    ZtTestTempFolder() { ZtSetTempFolder(m_dir.Path()); }
    ~ZtTestTempFolder() { ZtSetTempFolder(CztString()); }
    // Counts what is left in the folder; the size mode test expects 0 once the sequence is gone.
    int FileCount() const { return static_cast<int>(ZtTestEntries(m_dir.Path()).size()); }

private:
    ZtTestFolder m_dir;
};

} // namespace

TEST_F(ImageSequenceTest, NumberedSequenceDeliversEveryStepthFrame) {
    WriteNumbered(u"img%04d.jpg", 9);
    // The four # stand for a four-digit number, so frame 3 is img0003.jpg. First 1, last 9 and
    // step 2 make 1, 3, 5, 7 and 9 the valid frames.
    CztImageSequence sequence(m_dir / u"img####.jpg", 1, 9, 25, 2, 0, kColourTypes, true);
    ASSERT_TRUE(sequence.IsOpen());
    EXPECT_FALSE(sequence.IsSingleFile());
    // The size is that of the first frame: 10 + 1.
    EXPECT_EQ(sequence.GetWidth(), 11);
    for (int frame : {1, 3, 5, 7, 9}) {
        CztString name;
        name.Format(u"img%04d.jpg", frame);
        EXPECT_EQ(sequence.GetFrameFileName(frame), m_dir / name);
        bool loaded = false;
        // loaded tells whether this very call had to read the file. The second fetch below must
        // return the same pointer with loaded false, which makes it a cache hit.
        const CztImage* image = sequence.GetFrame(frame, &loaded);
        ASSERT_NE(image, nullptr) << frame;
        EXPECT_EQ(image->GetWidth(), 10 + frame);
        EXPECT_EQ(loaded, frame != 1); // Open read the first frame
        EXPECT_EQ(sequence.GetFrame(frame, &loaded), image);
        EXPECT_FALSE(loaded);
    }
    // 0, 10 and 11 lie outside the range. 2 and 4 lie inside it and their files exist, so null
    // there comes from the step and not from a missing file.
    for (int frame : {0, 2, 4, 10, 11}) {
        EXPECT_EQ(sequence.GetFrame(frame), nullptr) << frame;
        EXPECT_EQ(sequence.GetMaskImage(frame), nullptr);
    }
}

TEST_F(ImageSequenceTest, ExistingPlainFileServesEveryFrame) {
    ASSERT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(12, 9), m_dir / u"plain.jpg"));
    CztImageSequence sequence(m_dir / u"plain.jpg", 0, 0, 25, 1, 0, kColourTypes, true);
    ASSERT_TRUE(sequence.IsOpen());
    EXPECT_TRUE(sequence.IsSingleFile());
    EXPECT_EQ(sequence.GetFrameFileName(0), m_dir / u"plain.jpg");
    // For a single file the name does not depend on the frame number, but GetFrame does keep to
    // the range 0 to 0 and gives null for frame 1.
    EXPECT_EQ(sequence.GetFrameFileName(5), m_dir / u"plain.jpg");
    ASSERT_NE(sequence.GetFrame(0), nullptr);
    EXPECT_EQ(sequence.GetFrame(0)->GetWidth(), 12);
    EXPECT_EQ(sequence.GetFrame(1), nullptr);
}

TEST_F(ImageSequenceTest, OpenFailsWithoutAFirstFrameAndReopeningForgetsTheOldFrames) {
    WriteNumbered(u"a%02d.jpg", 2);
    // Only a01.jpg and a02.jpg exist, so the first frame of this pattern cannot be read. The
    // requested last frame 2 must not linger either: GetLastFrame gives 0.
    CztImageSequence sequence(m_dir / u"b##.jpg", 1, 2, 25, 1, 0, kColourTypes, true);
    EXPECT_FALSE(sequence.IsOpen());
    EXPECT_EQ(sequence.GetFrameFileName(1), CztString());
    EXPECT_EQ(sequence.GetLastFrame(), 0);
    EXPECT_EQ(sequence.Open(u"", 0, 0, 25, 1, 0), -1);

    ASSERT_EQ(sequence.Open(m_dir / u"a##.jpg", 1, 2, 25, 1, 0), 0);
    EXPECT_EQ(sequence.GetFrame(1)->GetWidth(), 11);
    // These widths are 31 and 32. Frame 1 of the new pattern has the same number as the cached
    // frame 1 of the old one, so a leftover would show as 11.
    for (int i = 1; i <= 2; ++i) {
        CztString name;
        name.Format(u"c%02d.jpg", i);
        ASSERT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(30 + i, 8, i), m_dir / name));
    }
    ASSERT_EQ(sequence.Open(m_dir / u"c##.jpg", 1, 2, 25, 1, 0), 0);
    EXPECT_EQ(sequence.GetFrame(1)->GetWidth(), 31);
    // A missing plain name does not fall back on the pattern before it.
    EXPECT_EQ(sequence.Open(m_dir / u"c01-missing.jpg", 1, 2, 25, 1, 0), -1);
    // A failed Open closes what was open before, unlike a failed OpenMovie, which leaves the
    // current movie readable.
    EXPECT_FALSE(sequence.IsOpen());
    ASSERT_EQ(sequence.Open(m_dir / u"c##.jpg", 1, 2, 25, 1, 0), 0);
    // Closing an open sequence gives 0; closing it again finds nothing open and gives -1.
    EXPECT_EQ(sequence.Close(), 0);
    EXPECT_EQ(sequence.Close(), -1);
    EXPECT_EQ(sequence.GetFlags(), 3u);
}

TEST_F(ImageSequenceTest, FolderNamesAreNeverFormats) {
    // The folder name holds a format specifier, a number placeholder and wildcard brackets. All of
    // them must be taken literally, since numbering belongs to the file name.
    const CztString folder = m_dir / u"100%s #1 [x]";
    ASSERT_EQ(::mkdir(folder.ToUtf8().c_str(), 0700), 0);
    for (int i = 1; i <= 3; ++i) {
        CztString name;
        // The doubled percent sign comes out as one, so file 1 is named 100%s_0001.jpg.
        name.Format(u"/100%%s_%04d.jpg", i);
        ASSERT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(10 + i, 8, i), folder + name));
    }
    int first = 0, last = 0;
    // Only the digits before the extension turn into placeholders; the 100 at the start of the
    // name stays. The range begins at the file given, so first is 2 although frame 1 is on disk,
    // and last is 3, the highest number there.
    const CztString pattern = CztImageSequence::ScanFolder(folder + u"/100%s_0002.jpg", &first, &last, true);
    EXPECT_EQ(pattern, folder + u"/100%s_####.jpg");
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 3);
    CztImageSequence sequence(pattern, 1, 3, 25, 1, 0, kColourTypes, true);
    ASSERT_TRUE(sequence.IsOpen());
    for (int i = 1; i <= 3; ++i) {
        ASSERT_NE(sequence.GetFrame(i), nullptr);
        EXPECT_EQ(sequence.GetFrame(i)->GetWidth(), 10 + i);
    }
}

// Size modes on a single photo: the reduced frame, and a PNG copy of it while the sequence keeps it.
TEST_F(ImageSequenceTest, SizeModesReduceSinglePhotosThroughATemporaryCopy) {
    // width and height are those of the photo on disk, the reduced pair is what the sequence must
    // deliver. target matters for modes 9 and 10 alone.
    struct Row {
        int mode, target, width, height, reducedWidth, reducedHeight;
    };
    // Mode 9 fits the longer side to the target: 3000 x 4000 with 1000 becomes 750 x 1000. Mode 10
    // yields a square of the target size. Mode 4 divides by four and rounds down, so 4001 x 3001
    // becomes 1000 x 750. Photos already below the target keep their size.
    const Row rows[] = {
        {9, 1000, 4000, 3000, 1000, 750}, {9, 1000, 800, 600, 800, 600}, {9, 1000, 3000, 4000, 750, 1000},
        {10, 512, 4000, 3000, 512, 512},  {10, 512, 400, 300, 400, 300}, {4, 0, 4001, 3001, 1000, 750},
        {7, 0, 400, 300, 400, 300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        const CztString photo = m_dir / u"photo.jpg";
        ASSERT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(row.width, row.height), photo));
        // Declared outside the inner scope so that it outlives the sequence: the copy is written
        // here, and the folder can still be counted after the sequence is destroyed.
        const ZtTestTempFolder temp;
        CztString copy;
        {
            // The last argument is false, so no frame is decoded yet and the full photo size is
            // reported until the reduced frame has been fetched.
            CztImageSequence sequence(photo, 0, 0, 25, 1, 0, kColourTypes, false);
            ASSERT_TRUE(sequence.IsOpen());
            EXPECT_EQ(sequence.GetWidth(), row.width); // told by the header alone
            if (row.mode == 9) {
                sequence.SetFitSize(row.target);
            } else if (row.mode == 10) {
                sequence.SetSquareSize(row.target);
            } else {
                sequence.SetSizeMode(row.mode);
            }
            const CztImage* frame = sequence.GetFrame(0);
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->GetWidth(), row.reducedWidth);
            EXPECT_EQ(frame->GetHeight(), row.reducedHeight);
            EXPECT_EQ(sequence.GetWidth(), row.reducedWidth);
            EXPECT_EQ(sequence.GetHeight(), row.reducedHeight);
            copy = sequence.GetReducedCopy();
            // Comparing widths is enough, because each row that reduces the photo also changes its
            // width.
            const bool reduced = row.reducedWidth != row.width;
            EXPECT_EQ(!copy.IsEmpty(), reduced);
            if (reduced) {
                ImageLoaderRegistry registry;
                // Reads the copy with a loader of its own, so the size is checked in the file
                // itself and not in the cached frame.
                const std::unique_ptr<CztImage> stored(registry.loadImageByProbing(copy));
                ASSERT_NE(stored, nullptr);
                EXPECT_EQ(stored->GetWidth(), row.reducedWidth);
                EXPECT_EQ(stored->GetHeight(), row.reducedHeight);
                // Decoded again from the copy once the cache lost the frame.
                EXPECT_TRUE(sequence.RemoveFrame(0));
                bool loaded = false;
                frame = sequence.GetFrame(0, &loaded);
                EXPECT_TRUE(loaded);
                ASSERT_NE(frame, nullptr);
                EXPECT_EQ(frame->GetWidth(), row.reducedWidth);
            }
        }
        // The path was saved outside the scope for this check: the sequence's destructor must have
        // removed the file it names.
        EXPECT_TRUE(copy.IsEmpty() || !ZtTestExists(copy));
        EXPECT_EQ(temp.FileCount(), 0);
    }
}

TEST_F(ImageSequenceTest, NumberedSequenceInASizeModeDeliversEachFramesOwnPixels) {
    for (int i = 1; i <= 3; ++i) {
        CztString name;
        name.Format(u"f%d.png", i);
        ASSERT_TRUE(ZtTestSavePng(*ZtTestPicture(40, 30, i * 20), m_dir / name));
    }
    // The * stands for a number without leading zeros, matching f1.png to f3.png.
    CztImageSequence sequence(m_dir / u"f*.png", 1, 3, 25, 1, 0, kColourTypes, true);
    ASSERT_TRUE(sequence.IsOpen());
    // Mode 2 halves both sides, so 40 x 30 becomes 20 x 15.
    sequence.SetSizeMode(2);
    for (int i = 1; i <= 3; ++i) {
        const CztImage* frame = sequence.GetFrame(i);
        ASSERT_NE(frame, nullptr);
        const std::unique_ptr<CztImage> expected(ZtTestPicture(40, 30, i * 20)->ResampleQuick(20, 15));
        ASSERT_EQ(frame->GetWidth(), 20);
        for (int y = 0; y < 15; ++y) {
            // 60 bytes are 20 pixels of 3 bytes. Each frame has its own picture, so a reduced
            // frame kept from another number would differ here.
            EXPECT_EQ(std::memcmp(frame->GetRowBytes(y), expected->GetRowBytes(y), 60), 0) << i;
        }
        // The temporary copy is for single photos; a numbered sequence reduces without one.
        EXPECT_TRUE(sequence.GetReducedCopy().IsEmpty());
    }
}

TEST_F(ImageSequenceTest, LockedFramesSurviveAFlushThatKeepsPinnedOnes) {
    WriteNumbered(u"p%d.jpg", 2);
    CztImageSequence sequence(m_dir / u"p*.jpg", 1, 2, 25, 1, 0, kColourTypes, true);
    ASSERT_TRUE(sequence.IsOpen());
    // The pointer is kept because, after the full flush, the pin can be released only through the
    // cache manager.
    CztImage* first = sequence.GetFrame(1);
    ASSERT_NE(sequence.GetFrame(2), nullptr);
    // Frame 3 is past the last frame, so there is nothing to pin.
    EXPECT_FALSE(sequence.LockFrame(3));
    EXPECT_TRUE(sequence.LockFrame(1));
    sequence.Flush(false);
    EXPECT_TRUE(sequence.IsFrameCached(1));
    EXPECT_FALSE(sequence.IsFrameCached(2));
    // Flushing with true makes the sequence forget pinned frames as well, but the pin still holds
    // the image in the cache. UnlockFrame can no longer find it by number, so the unlock has to go
    // by pointer.
    sequence.Flush(true);
    EXPECT_FALSE(sequence.IsFrameCached(1));
    CztCacheManager& cache = CztCacheManager::Instance();
    EXPECT_TRUE(cache.IsCached(first));
    EXPECT_FALSE(sequence.UnlockFrame(1));
    EXPECT_TRUE(cache.UnlockObject(first));
    EXPECT_FALSE(cache.IsObjectLocked(first));
    bool loaded = false;
    EXPECT_NE(sequence.GetFrame(1, &loaded), nullptr);
    EXPECT_TRUE(loaded);
}

TEST_F(ImageSequenceTest, ImageFileListIsAMovieFromItsOwnFolder) {
    const CztString lists = m_dir / u"lists";
    const CztString other = m_dir / u"other";
    ASSERT_EQ(::mkdir(lists.ToUtf8().c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(other.ToUtf8().c_str(), 0700), 0);
    ASSERT_TRUE(ZtTestSavePng(*ZtTestPicture(11, 4), lists + u"/a.png"));
    ASSERT_TRUE(ZtTestSavePng(*ZtTestPicture(12, 4), other + u"/b b.png"));
    ASSERT_TRUE(ZtTestSavePng(*ZtTestPicture(13, 4), other + u"/c.png"));
    // Mixes blank lines, a CRLF ending, a relative path with a space and an absolute path. Three
    // entries must remain, numbered 0 to 2.
    const std::string list = "a.png\n\n../other/b b.png\r\n\n" + (other + u"/c.png").ToUtf8() + "\n\n\n";
    ASSERT_TRUE(ZtTestWrite(lists + u"/movie.ifl", list));

    char* here = ::getcwd(nullptr, 0);
    // From the root folder the relative entries can be found only through the list's own folder.
    // The old working directory is restored before the result is asserted, so a failed open does
    // not leave the process there.
    ASSERT_EQ(::chdir("/"), 0);
    CztImageSequence sequence(CztString(), 0, 0, 25, 1, 0, kColourTypes, false);
    EXPECT_FALSE(sequence.IsOpen());
    const int opened = sequence.OpenMovie(lists + u"/movie.ifl", 0);
    EXPECT_EQ(::chdir(here), 0);
    std::free(here);
    ASSERT_EQ(opened, 0);
    EXPECT_TRUE(sequence.IsMovie());
    EXPECT_EQ(sequence.GetFirstFrame(), 0);
    EXPECT_EQ(sequence.GetLastFrame(), 2);
    EXPECT_EQ(sequence.GetStep(), 1);
    EXPECT_EQ(sequence.GetWidth(), 11);
    for (int i = 0; i < 3; ++i) {
        const CztImage* frame = sequence.GetFrame(i);
        ASSERT_NE(frame, nullptr) << i;
        EXPECT_EQ(frame->GetWidth(), 11 + i);
        // A year of -1 means that the frame has no time, which is the case for listed images.
        EXPECT_EQ(sequence.GetFrameTime(i).m_nYear, -1);
    }
    EXPECT_EQ(sequence.GetFrame(3), nullptr);
    // A path no loader opens leaves the movie being read as it was.
    ASSERT_TRUE(ZtTestWrite(m_dir / u"bad.ifl", "missing.png\n"));
    EXPECT_EQ(sequence.OpenMovie(m_dir / u"bad.ifl", 0), -1);
    EXPECT_TRUE(sequence.IsMovie());
    // With frame 2 out of the cache, the fetch below has to read the movie again. Its width of 13
    // shows that the reader survived the failed open.
    EXPECT_TRUE(sequence.RemoveFrame(2));
    const CztImage* again = sequence.GetFrame(2);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetWidth(), 13);
}

TEST_F(ImageSequenceTest, NorpixRecordingIsAMovieWithFrameTimes) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::vector<ZtTestSeqFrame> frames(100);
    for (int i = 0; i < 100; ++i) {
        // All 12 pixels of a frame hold its index, so any pixel of frame 42 reads 42.
        frames[i].pixels.assign(4 * 3, static_cast<std::uint8_t>(i));
        frames[i].seconds = static_cast<std::uint32_t>(i);
        frames[i].milliseconds = 500;
    }
    ASSERT_TRUE(ZtTestWrite(m_dir / u"rec.seq", ZtTestNorpixSeq(4, 3, 8, frames, 29.97)));
    CztImageSequence sequence(CztString(), 0, 0, 25, 1, 0, 0xFF, false);
    ASSERT_EQ(sequence.OpenMovie(m_dir / u"rec.seq", 0), 0);
    EXPECT_EQ(sequence.GetFirstFrame(), 0);
    EXPECT_EQ(sequence.GetLastFrame(), 99);
    EXPECT_EQ(sequence.GetStep(), 1);
    // The rate is an integer: 29.97 is cut to 29, not rounded to 30.
    EXPECT_EQ(sequence.GetFrameRate(), 29);
    const CztImage* frame = sequence.GetFrame(42);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetRowBytes(2)[3], 42);
    // Years count from 1900, so 1970 is 70. One second after the epoch is still 1969 in zones west
    // of UTC, which is why the time zone is set first.
    const CztFrameTime time = sequence.GetFrameTime(1);
    EXPECT_EQ(time.m_nYear, 70);
    EXPECT_EQ(time.m_nSecond, 1);
    EXPECT_EQ(time.m_nMilliseconds, 500);
    EXPECT_EQ(sequence.GetFrameTime(100).m_nYear, -1);
    EXPECT_EQ(sequence.GetMaskImage(0), nullptr);

    // Disabled kinds are not asked.
    CztImageSequence::SetMovieKinds(CztImageSequence::kMovieImageList);
    EXPECT_EQ(sequence.OpenMovie(m_dir / u"rec.seq", 0), -1);
    // The setting is static and outlasts this sequence, so both kinds are switched on again before
    // the test ends.
    CztImageSequence::SetMovieKinds(CztImageSequence::kMovieImageList | CztImageSequence::kMovieNorpix);
    EXPECT_EQ(sequence.OpenMovie(m_dir / u"rec.seq", 0), 0);
}

TEST_F(ImageSequenceTest, WindowsOfUncachedFramesComeFromTheFileWithTheirField) {
    // Even rows hold a ramp, odd rows noise that field mode 1 rebuilds from their neighbours.
    auto picture = std::make_unique<ZtGray8Image>(8, 8);
    // Rows 0, 2, 4 and 6 hold 0, 40, 80 and 120; the rows between them hold 255, a value that must
    // not show in any result.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            picture->GetRow(y)[x].value = static_cast<std::uint8_t>(y % 2 == 0 ? y * 20 : 255);
        }
    }
    ASSERT_TRUE(ZtTestSavePng(*picture, m_dir / u"w1.png"));
    ASSERT_TRUE(ZtTestSavePng(*picture, m_dir / u"w2.png"));
    CztImageSequence sequence(m_dir / u"w*.png", 1, 2, 25, 1, 1, 1, true);
    ASSERT_TRUE(sequence.IsOpen());
    const CztImage* cached = sequence.GetFrameWindow(1, 0, 1, 8, 6);
    ASSERT_NE(cached, nullptr);
    // Frame 1 was cached when the sequence opened, with its odd rows already rebuilt from the
    // whole picture: row 1 is (0 + 40) / 2 = 20, row 3 is 60. The window then starts at row 1.
    const int wholeFrame[] = {20, 40, 60, 80, 100, 120};
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(cached->GetRowBytes(y)[3], wholeFrame[y]) << y;
    }
    // Not cached: read as a window from row 1, whose first row belongs to the other field, so the
    // window keeps its odd rows and its border row copies its neighbour.
    const CztImage* read = sequence.GetFrameWindow(2, 0, 1, 8, 6);
    ASSERT_NE(read, nullptr);
    // The rows read are 255, 40, 255, 80, 255, 120. Rows 1, 3 and 5 stay, row 2 becomes (40 + 80)
    // / 2 = 60, and row 0 has no neighbour above, so it takes 40.
    const int window[] = {40, 40, 60, 80, 100, 120};
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(read->GetRowBytes(y)[3], window[y]) << y;
    }
    // A window read straight from the file does not enter the whole frame into the cache.
    EXPECT_FALSE(sequence.IsFrameCached(2));
}

TEST_F(ImageSequenceTest, LayeredPhotoBringsItsInvertedMask) {
    const ZtTestPsd psd(false);
    ZtTestPsdLayer layer;
    layer.bottom = 2, layer.right = 3;
    for (std::int16_t id : {std::int16_t{0}, std::int16_t{1}, std::int16_t{2}}) {
        layer.channels.push_back({id, ZtTestPsd::Raw({10, 20, 30, 40, 50, 60}, 8)});
    }
    layer.channels.push_back({-2, ZtTestPsd::Raw({0, 255}, 8)});
    layer.maskLength = 20;
    // The mask covers row 1, columns 1 and 2, with the values 0 and 255. Everywhere else the
    // default of 255 applies.
    layer.maskTop = 1, layer.maskLeft = 1, layer.maskBottom = 2, layer.maskRight = 3;
    layer.maskDefault = 255;
    const std::string merged = ZtTestPsd::Raw(std::vector<std::uint16_t>(18, 7), 8);
    ASSERT_TRUE(ZtTestWrite(m_dir / u"layered.psd", psd.Build(3, 2, 3, 8, {layer}, merged)));

    CztImageSequence sequence(m_dir / u"layered.psd", 0, 0, 25, 1, 0, kColourTypes, true);
    ASSERT_TRUE(sequence.IsOpen());
    EXPECT_TRUE(sequence.IsMaskCached(0)); // read with the first frame
    const CztImage* mask = sequence.GetMaskImage(0);
    ASSERT_NE(mask, nullptr);
    ASSERT_EQ(mask->GetTypeCode(), kZtGray8);
    // Before inversion the rows are 255 255 255 and 255 0 255, so the single 0 becomes the single
    // 255.
    const int expected[2][3] = {{0, 0, 0}, {0, 255, 0}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(mask->GetRowBytes(y)[x], expected[y][x]) << x << "," << y;
        }
    }
    EXPECT_EQ(sequence.GetMaskImage(0), mask);
    EXPECT_EQ(sequence.GetMaskImage(1), nullptr);
}

TEST_F(ImageSequenceTest, LoadOptionsTakeAlphaDropUniformImagesAndThreshold) {
    CztImageSequence sequence(CztString(), 0, 0, 25, 1, 0, kZtGray8 | CztImageSequence::kAlphaAsGray, false);
    auto rgba = std::make_unique<CztImageT<CztRGBA>>(2, 1);
    rgba->GetRow(0)[0] = {1, 2, 3, 90};
    rgba->GetRow(0)[1] = {1, 2, 3, 200};
    // ApplyLoadOptions may replace the image or set the pointer to null, so it needs the raw
    // pointer and ownership leaves the unique_ptr first.
    CztImage* image = rgba.release();
    EXPECT_TRUE(sequence.ApplyLoadOptions(&image));
    ASSERT_EQ(image->GetTypeCode(), kZtGray8);
    // The gray values are the alpha values; the colours 1, 2, 3 leave no trace.
    EXPECT_EQ(image->GetRowBytes(0)[0], 90);
    EXPECT_EQ(image->GetRowBytes(0)[1], 200);

    sequence.SetFlags(kZtGray8 | CztImageSequence::kThreshold);
    // The threshold lies between 90 / 255 = 0.35 and 200 / 255 = 0.78, so one pixel goes to 0 and
    // the other to 255.
    sequence.SetThreshold(0.5f);
    EXPECT_TRUE(sequence.ApplyLoadOptions(&image));
    EXPECT_EQ(image->GetRowBytes(0)[0], 0);
    EXPECT_EQ(image->GetRowBytes(0)[1], 255);

    sequence.SetFlags(kZtGray8 | CztImageSequence::kDropUniform);
    // The pixels are now 0 and 255, so the image is kept. Once both are 255 it is uniform and
    // dropped: the pointer becomes null while the call still returns true.
    EXPECT_TRUE(sequence.ApplyLoadOptions(&image));
    EXPECT_NE(image, nullptr);
    image->GetRowBytes(0)[0] = 255;
    EXPECT_TRUE(sequence.ApplyLoadOptions(&image));
    EXPECT_EQ(image, nullptr);
}

TEST_F(ImageSequenceTest, SingleImageIsReplacedInTheCache) {
    ASSERT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(12, 9), m_dir / u"plain.jpg"));
    CztImageSequence single(m_dir / u"plain.jpg", 0, 0, 25, 1, 0, kZtColor8, true);
    ASSERT_TRUE(single.IsOpen());
    EXPECT_FALSE(single.SetSingleImage(nullptr));
    auto replacement = std::make_unique<ZtGray8Image>(5, 4);
    // On success the sequence takes ownership, hence the release.
    EXPECT_TRUE(single.SetSingleImage(replacement.release()));
    const CztImage* frame = single.GetFrame(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetWidth(), 5);
    EXPECT_EQ(frame->GetTypeCode(), kZtColor8); // converted to what the sequence accepts

    WriteNumbered(u"n%d.jpg", 2);
    CztImageSequence numbered(m_dir / u"n*.jpg", 1, 2, 25, 1, 0, kColourTypes, true);
    auto other = std::make_unique<ZtGray8Image>(5, 4);
    // A numbered sequence refuses the replacement, and ownership stays with the caller, hence get
    // instead of release.
    EXPECT_FALSE(numbered.SetSingleImage(other.get()));
}

TEST_F(ImageSequenceTest, FilesWithoutHeaderSizesStayClosedUntilOpened) {
    ASSERT_TRUE(ZtTestWrite(m_dir / u"notes.txt", "no picture"));
    // Text has no image header to take a size from, so the sequence starts closed, and an explicit
    // Open fails as well.
    CztImageSequence text(m_dir / u"notes.txt", 0, 0, 25, 1, 0, kColourTypes, false);
    EXPECT_FALSE(text.IsOpen());
    EXPECT_EQ(text.GetFrame(0), nullptr);
    EXPECT_EQ(text.Open(m_dir / u"notes.txt", 0, 0, 25, 1, 0), -1);
    EXPECT_FALSE(text.IsOpen());
}
