/*
 * Writes AVI files with the sequence saver and reads them back in two independent ways: ffprobe
 * reports what a real decoder sees, and ReadAvi walks the RIFF chunks to collect header fields,
 * frame bytes and index sizes. The tests drive the saver through Open, WriteFrame and Close, and
 * read the file only after Close, since the target keeps its old content until then. They cover
 * uncompressed and Motion-JPEG streams, codec choice and frame rate, and what is left on disk
 * after a failure or Discard.
 */
#include "imagefile/savers/ztAVISequenceSaver.h"
#include "tests/imagefile/imagefileTestSupport.h"

#include <map>

namespace {

// Reads four little-endian bytes; at + 3 must lie inside the string. Going through unsigned char
// stops bytes above 127 from being sign-extended, and the top byte is widened first so that its
// shift by 24 does not reach the sign bit of an int.
std::uint32_t Le32(const std::string& s, std::size_t at) {
    return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8) |
           (static_cast<unsigned char>(s[at + 2]) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24);
}

// What a small RIFF reader finds in an AVI file.
struct AviContents {
    bool valid = false;
    std::uint32_t totalFrames = 0, width = 0, height = 0;
    std::uint32_t handler = 0, scale = 0, rate = 0, length = 0, quality = 0;
    std::uint32_t compression = 0, bitCount = 0, paletteBytes = 0;
    std::vector<std::string> frames;       // in the movi list's order
    std::vector<std::uint32_t> indexSizes; // of idx1
};

// A chunk is a four-byte tag, a four-byte size and then the content. Nested lists recurse into the
// same AviContents, so header fields and frames end up side by side. This function only ever
// clears valid; a chunk that runs past its parent's end therefore marks the file bad for good,
// even though outer levels carry on.
void Walk(const std::string& s, std::size_t begin, std::size_t end, AviContents& avi) {
    std::size_t at = begin;
    while (at + 8 <= end) {
        const std::string tag = s.substr(at, 4);
        const std::uint32_t size = Le32(s, at + 4);
        const std::size_t content = at + 8;
        if (content + size > end) {
            avi.valid = false;
            return;
        }
        if (tag == "LIST") {
            // A list's content opens with its own four-byte type, which is skipped to reach the
            // first inner chunk.
            Walk(s, content + 4, content + size, avi);
        } else if (tag == "avih") {
            avi.totalFrames = Le32(s, content + 16);
            avi.width = Le32(s, content + 32);
            avi.height = Le32(s, content + 36);
        } else if (tag == "strh") {
            avi.handler = Le32(s, content + 4);
            avi.scale = Le32(s, content + 20);
            avi.rate = Le32(s, content + 24);
            avi.length = Le32(s, content + 32);
            avi.quality = Le32(s, content + 40);
        } else if (tag == "strf") {
            avi.bitCount = static_cast<unsigned char>(s[content + 14]) |
                           (static_cast<unsigned char>(s[content + 15]) << 8);
            avi.compression = Le32(s, content + 16);
            // The bitmap header takes 40 bytes; whatever follows it in strf is the palette.
            avi.paletteBytes = size - 40;
        } else if (tag == "00db" || tag == "00dc") {
            avi.frames.push_back(s.substr(content, size));
        } else if (tag == "idx1") {
            // Index entries are 16 bytes each, with the frame's size in the last four. The offsets
            // are not collected.
            for (std::size_t e = content; e + 16 <= content + size; e += 16) {
                avi.indexSizes.push_back(Le32(s, e + 12));
            }
        }
        // Chunks start on even offsets, and the pad byte is not part of the stored size: a chunk
        // of 5 bytes is followed by the next one 6 bytes after its content began.
        at = content + size + (size & 1);
    }
}

AviContents ReadAvi(const CztString& path) {
    AviContents avi;
    const std::string s = ZtTestRead(path).value_or("");
    // An unreadable file arrives here as an empty string, and the length test must come first
    // because the others index into the data. The RIFF size leaves out the first 8 bytes, so a
    // file of 1000 bytes stores 992.
    if (s.size() < 12 || s.substr(0, 4) != "RIFF" || s.substr(8, 4) != "AVI " || Le32(s, 4) + 8 != s.size()) {
        return avi;
    }
    // Set before the walk, because Walk can only take it back.
    avi.valid = true;
    Walk(s, 12, s.size(), avi);
    return avi;
}

// ffprobe's "key=value" lines of the video stream.
std::map<std::string, std::string> Probe(const ZtTestFolder& folder, const CztString& name) {
    const std::string out = folder.Native(u"probe.txt");
    std::map<std::string, std::string> values;
    // With -count_frames ffprobe reads the stream through and counts, so nb_read_frames does not
    // rest on the header's frame total.
    const std::string command[] = {"ffprobe",
                                   "-v",
                                   "error",
                                   "-select_streams",
                                   "v:0",
                                   "-count_frames",
                                   "-show_entries",
                                   "stream=codec_name,width,height,nb_read_frames,r_frame_rate",
                                   "-of",
                                   "default=nw=1",
                                   "-o",
                                   out,
                                   folder.Native(name)};
    if (ZtTestRun(std::vector<std::string>(std::begin(command), std::end(command))) != 0) {
        // An empty map makes each lookup in the test yield "", which fails as an ordinary
        // mismatch.
        return values;
    }
    std::string text = ZtTestRead(CztString(out)).value_or("");
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t line = text.find('\n', start);
        // On a last line without a newline, line is npos; the count is then huge and substr stops
        // at the end of the text.
        const std::string entry = text.substr(start, line - start);
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos) {
            values[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        // Adding 1 to npos would wrap to 0 and start the text over without end, so that case is
        // handled apart.
        start = line == std::string::npos ? text.size() : line + 1;
    }
    return values;
}

template <typename P>
std::vector<std::unique_ptr<CztImage>> Frames(int count) {
    std::vector<std::unique_ptr<CztImage>> frames;
    for (int i = 0; i < count; ++i) {
        // A width of 33 makes row padding matter: 33 bytes of gray pad to 36 and 99 bytes of
        // 24-bit colour to 100, while 32-bit rows need none.
        frames.push_back(PatternImage<P>(33, 17, static_cast<std::uint32_t>(i + 1)));
    }
    return frames;
}

} // namespace

// Ten frames of each kind: ffprobe and our RIFF reader see the stream we wrote.
TEST(AviSequence, TenFramesOfEachKind) {
    // Checked first, since without ffprobe each comparison below would fail as if the saver were
    // at fault.
    ASSERT_EQ(ZtTestRun({"ffprobe", "-version"}), 0) << "ffmpeg is installed by tools/setup.sh";
    ZtTestFolder folder;
    const struct {
        const char* name;
        std::uint32_t code;
        std::vector<std::unique_ptr<CztImage>> frames;
        const char* codec;
        std::uint32_t bits;
    } cases[] = {{"gray", ZtFourCC("DIB "), Frames<Gray8>(10), "rawvideo", 8},
                 {"bgr", ZtFourCC("DIB "), Frames<CztColor>(10), "rawvideo", 24},
                 {"bgra", ZtFourCC("DIB "), Frames<CztRGBA>(10), "rawvideo", 32},
                 {"mjpg", ZtFourCC("MJPG"), Frames<CztColor>(10), "mjpeg", 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CztString name = CztString(c.name) + ".avi";
        CztAVISequenceSaver saver(c.code);
        ASSERT_EQ(saver.Open(folder / name), 0);
        EXPECT_EQ(saver.GetFileName(), folder / name);
        for (const auto& frame : c.frames) {
            ASSERT_EQ(saver.WriteFrame(frame.get()), 0);
        }
        EXPECT_EQ(saver.Close(), 0);

        const auto probe = Probe(folder, name);
        EXPECT_EQ(probe.count("codec_name") ? probe.at("codec_name") : "", c.codec);
        EXPECT_EQ(probe.count("width") ? probe.at("width") : "", "33");
        EXPECT_EQ(probe.count("height") ? probe.at("height") : "", "17");
        EXPECT_EQ(probe.count("nb_read_frames") ? probe.at("nb_read_frames") : "", "10");
        // No rate was set on this saver, so 25 is its default.
        EXPECT_EQ(probe.count("r_frame_rate") ? probe.at("r_frame_rate") : "", "25/1");

        const AviContents avi = ReadAvi(folder / name);
        ASSERT_TRUE(avi.valid);
        EXPECT_EQ(avi.totalFrames, 10u);
        EXPECT_EQ(avi.length, 10u);
        EXPECT_EQ(avi.rate, 25u);
        EXPECT_EQ(avi.scale, 1u);
        EXPECT_EQ(avi.bitCount, c.bits);
        // An 8-bit stream carries a full palette: 256 entries of 4 bytes make 1024.
        EXPECT_EQ(avi.paletteBytes, c.bits == 8 ? 1024u : 0u);
        ASSERT_EQ(avi.frames.size(), 10u);
        ASSERT_EQ(avi.indexSizes.size(), 10u);
        for (std::size_t i = 0; i < 10; ++i) {
            const CztImage& frame = *c.frames[i];
            EXPECT_EQ(avi.indexSizes[i], avi.frames[i].size());
            if (c.code == ZtFourCC("DIB ")) {
                // The bitmap's own memory: rows bottom-up, padded to 4 bytes.
                const auto* pixels = reinterpret_cast<const char*>(frame.GetPixelBuffer());
                EXPECT_EQ(avi.frames[i], std::string(pixels, frame.GetBitmapHeader()->biSizeImage)) << i;
            } else {
                // A Motion-JPEG frame is a complete JPEG file by itself. The compression is lossy,
                // so only the size is compared, not the pixels.
                ASSERT_TRUE(ZtTestWrite(folder / "frame.jpg", avi.frames[i]));
                const auto decoded = LoadFile(folder / "frame.jpg");
                ASSERT_NE(decoded, nullptr);
                EXPECT_EQ(decoded->GetWidth(), 33);
                EXPECT_EQ(decoded->GetHeight(), 17);
            }
        }
    }
}

TEST(AviSequence, CodecsNamesAndRates) {
    ZtTestFolder folder;
    const auto frame = SmoothImage<CztColor>(64, 48);

    // "MSVC", the export's default, writes Motion-JPEG at quality 85.
    CztAVISequenceSaver video1(ZtFourCC("MSVC"));
    EXPECT_EQ(video1.GetCodecName(), CztString("Motion JPEG"));
    video1.SetFrameRate(29.97f);
    // The rate is kept as a whole number: 29.97 loses its fraction and is not rounded up to 30.
    // The stream header below carries the same 29.
    EXPECT_EQ(video1.GetFrameRate(), 29);
    ASSERT_EQ(video1.Open(folder / "v.avi"), 0);
    ASSERT_EQ(video1.WriteFrame(frame.get()), 0);
    ASSERT_EQ(video1.Close(), 0);
    AviContents avi = ReadAvi(folder / "v.avi");
    EXPECT_EQ(avi.handler, ZtFourCC("MJPG"));
    EXPECT_EQ(avi.compression, ZtFourCC("MJPG"));
    // The stream header holds quality in hundredths of a percent: 85 x 100.
    EXPECT_EQ(avi.quality, 8500u);
    EXPECT_EQ(avi.rate, 29u);
    EXPECT_EQ(video1.WriteFrame(frame.get()), -1); // closed
    EXPECT_EQ(video1.GetFileName(), CztString());

    EXPECT_EQ(CztAVISequenceSaver(ZtFourCC("DIB ")).GetCodecName(), CztString("uncompressed"));
    // An unknown code is accepted by the constructor and refused only by Open, which must leave no
    // file behind.
    CztAVISequenceSaver unknown(ZtFourCC("XVID"));
    EXPECT_EQ(unknown.GetCodecName(), CztString("unknown codec"));
    EXPECT_EQ(unknown.WriteFrame(frame.get()), -1); // not open
    EXPECT_EQ(unknown.Open(folder / "x.avi"), CztAVISequenceSaver::kErrUnsupported);
    EXPECT_FALSE(ZtTestExists(folder / "x.avi"));

    // The dialog's choice is used by later files and survives a cancelled dialog; a clone takes it.
    std::uint32_t offered = 0;
    std::uint32_t answer = ZtFourCC("MJPG");
    ZtSetAviCodecChooser([&](QWidget*, const std::vector<ZtAviCodec>& codecs, std::uint32_t current) {
        EXPECT_EQ(codecs.size(), 2u);
        offered = current;
        return answer;
    });
    CztAVISequenceSaver chosen(ZtFourCC("DIB "));
    EXPECT_EQ(chosen.ChooseCodec(nullptr), 0);
    EXPECT_EQ(offered, ZtFourCC("DIB "));
    EXPECT_EQ(chosen.GetCodecName(), CztString("Motion JPEG"));
    // Zero is the chooser's answer for a cancelled dialog. ChooseCodec still returns 0 and the
    // earlier choice stays, so the second call is offered MJPG.
    answer = 0;
    EXPECT_EQ(chosen.ChooseCodec(nullptr), 0);
    EXPECT_EQ(offered, ZtFourCC("MJPG"));
    // The installed lambda refers to this test's locals, so it must be taken out before they go.
    // Only EXPECTs stand in between, which do not leave the function early.
    ZtSetAviCodecChooser(nullptr);
    chosen.SetFrameRate(12);
    // The caller owns the clone. Both the chosen codec and the rate of 12 must have been carried
    // over.
    const std::unique_ptr<CztAVISequenceSaver> clone(chosen.Clone());
    ASSERT_EQ(clone->Open(folder / "c.avi"), 0);
    ASSERT_EQ(clone->WriteFrame(frame.get()), 0);
    ASSERT_EQ(clone->Close(), 0);
    avi = ReadAvi(folder / "c.avi");
    EXPECT_EQ(avi.compression, ZtFourCC("MJPG"));
    EXPECT_EQ(avi.rate, 12u);
}

TEST(AviSequence, FailuresKeepTheOldMovie) {
    ZtTestFolder folder;
    const CztString target = folder / "movie.avi";
    const auto frame = PatternImage<CztColor>(200, 100);
    ASSERT_TRUE(ZtTestWrite(target, "the old movie"));

    // The disk fills up: the frame fails, Close reports it, the old movie stays.
    CztAVISequenceSaver saver(ZtFourCC("DIB "));
    ASSERT_EQ(saver.Open(target), 0);
    {
        // A frame takes 200 x 3 x 100 = 60000 bytes, so the first fits under the cap and the
        // second, at 120000, does not.
        ZtTestFileSizeCap cap(80000);
        EXPECT_EQ(saver.WriteFrame(frame.get()), 0);
        EXPECT_NE(saver.WriteFrame(frame.get()), 0);
    }
    // The cap's block has ended by now, so this failure comes from the saver remembering the
    // failed write.
    EXPECT_NE(saver.Close(), 0);
    EXPECT_EQ(ZtTestRead(target), "the old movie");

    // A frame of another size is refused and leaves the file valid; a discarded render changes
    // nothing.
    ASSERT_EQ(saver.Open(target), 0);
    ASSERT_EQ(saver.WriteFrame(frame.get()), 0);
    const auto other = PatternImage<CztColor>(20, 10);
    EXPECT_EQ(saver.WriteFrame(other.get()), CztAVISequenceSaver::kErrBadFormat);
    saver.Discard();
    EXPECT_EQ(ZtTestRead(target), "the old movie");
    // Neither the failed Close nor Discard may leave a temporary file beside the old movie.
    EXPECT_EQ(ZtTestEntries(folder.Path()), std::set<std::string>{"movie.avi"});

    // 16-bit frames are reduced to 8 bits; float frames are refused.
    ASSERT_EQ(saver.Open(target), 0);
    const auto wide = PatternImage<CztColor16>(8, 8);
    EXPECT_EQ(saver.WriteFrame(wide.get()), 0);
    const auto floats = PatternImage<CztRGBA32>(8, 8);
    EXPECT_EQ(saver.WriteFrame(floats.get()), -1);
    // Unlike a failed write, a refused frame does not spoil the movie: Close succeeds and the file
    // holds the one reduced frame.
    EXPECT_EQ(saver.Close(), 0);
    const AviContents avi = ReadAvi(target);
    // The old text would not pass as RIFF, so this also shows that Close replaced the target.
    ASSERT_TRUE(avi.valid);
    EXPECT_EQ(avi.frames.size(), 1u);
    EXPECT_EQ(avi.bitCount, 24u);
}
