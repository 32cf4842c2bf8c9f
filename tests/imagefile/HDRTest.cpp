/*
 * Tests reading and writing of Radiance HDR pictures, from the low-level header and pixel
 * functions up to the saver and the loader registry. Many tests save a float picture or write
 * header text by hand, look at the bytes or messages, then load the file and compare. RGBE keeps
 * three 8-bit mantissas and one shared exponent per pixel and no alpha, so comparisons allow a
 * tolerance unless the values were picked to be exact. Saving goes through Save() or through
 * Begin(), WriteRows() and End(), and a save that fails must leave the existing file alone.
 */
#include "imagefile/loaders/HDRLoader.h"
#include "imagefile/savers/ztHDRSaver.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "imagefile/ztRgbe.h"
#include "numerics/geometry/ztRect.h"
#include "tests/imagefile/exifFixtures.h"

#include <clocale>
#include <cmath>

namespace {

using ImageF = CztImageT<CztRGBA32>;

// Colours over many magnitudes, some black, some with one channel far below the others.
std::unique_ptr<ImageF> HdrPattern(int w, int h) {
    auto image = std::make_unique<ImageF>(w, h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            // The colour depends on the position alone, so every run tests the same picture. Rows
            // stay distinct because 7919 is far more than any width used here.
            const std::uint32_t v = ZtTestHash(static_cast<std::uint32_t>(r * 7919 + c));
            // Scales run from 2^-20 (v % 40 is 0) to 2^19 (v % 40 is 39).
            const float scale = std::ldexp(1.0f, static_cast<int>(v % 40) - 20);
            CztRGBA32& p = image->GetRow(r)[c];
            p.red = scale * static_cast<float>(v >> 24) / 255.0f;
            p.green = scale * static_cast<float>((v >> 16) & 0xFF) / 255.0f;
            p.blue = (v & 7) == 0 ? 0.0f : scale * static_cast<float>((v >> 8) & 0xFF) / 255.0f;
            // Not 1 on purpose: the format stores no alpha, and WithinRgbe() requires the loader
            // to fill in 1.
            p.alpha = 0.25f;
        }
    }
    return image;
}

// Every channel within the precision of a shared exponent: 1/128 of the largest channel.
testing::AssertionResult WithinRgbe(const CztImage& loaded, const ImageF& original) {
    // The type must be checked before the cast below, which is not checked itself.
    if (loaded.GetTypeCode() != kZtRGBAFloat || loaded.GetWidth() != original.GetWidth() ||
        loaded.GetHeight() != original.GetHeight()) {
        return testing::AssertionFailure() << "type or size differs";
    }
    const auto& image = static_cast<const ImageF&>(loaded);
    for (int r = 0; r < original.GetHeight(); ++r) {
        for (int c = 0; c < original.GetWidth(); ++c) {
            const CztRGBA32& a = image.GetRow(r)[c];
            const CztRGBA32& b = original.GetRow(r)[c];
            // The largest channel has a mantissa from 128 to 255, so one step is at most 1/128 of
            // it, and the smaller channels share that step. With a largest channel of 1.0, a
            // channel of 0.001 may come back as 0. The 1e-30 keeps the bound above zero for black
            // pixels.
            const float tolerance = std::max({b.red, b.green, b.blue}) / 128.0f + 1e-30f;
            if (std::fabs(a.red - b.red) > tolerance || std::fabs(a.green - b.green) > tolerance ||
                std::fabs(a.blue - b.blue) > tolerance || a.alpha != 1.0f) {
                return testing::AssertionFailure()
                       << "pixel " << c << "," << r << ": " << a.red << " " << a.green << " " << a.blue
                       << " against " << b.red << " " << b.green << " " << b.blue;
            }
        }
    }
    return testing::AssertionSuccess();
}

// Height comes before width in the size line, the reverse of the parameters.
std::string HeaderOf(int w, int h) {
    return "#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n";
}

} // namespace

// Widths below 8 are stored flat, 8 and more run-length encoded; both load back within RGBE
// precision, and the saver writes the header the format asks for.
TEST(HDRFiles, RoundTripFlatAndRunLength) {
    ZtTestFolder folder;
    // 7 and 8 lie on both sides of the limit for run-length encoding; 300 needs both bytes of the
    // width in the scan line's start.
    for (const int width : {1, 7, 8, 300}) {
        SCOPED_TRACE(width);
        const auto image = HdrPattern(width, 13);
        const CztString path = folder / "a.hdr";
        CztHDRSaver saver;
        ASSERT_TRUE(saver.Save(image.get(), path));
        const std::string bytes = ZtTestRead(path).value();
        const std::string header = HeaderOf(width, 13);
        ASSERT_EQ(bytes.substr(0, header.size()), header);
        if (width < 8) {
            // Flat pixels take four bytes each: width 7 gives 7 * 13 * 4 = 364 bytes after the
            // header.
            EXPECT_EQ(bytes.size(), header.size() + static_cast<std::size_t>(width) * 13 * 4);
        } else {
            // An encoded scan line opens with 2, 2 and the width, high byte first: 300 is 1 * 256
            // + 44, so 2, 2, 1, 44.
            EXPECT_EQ(bytes.substr(header.size(), 4),
                      (std::string{2, 2, static_cast<char>(width >> 8), static_cast<char>(width & 0xFF)}));
        }
        const auto loaded = LoadFile(path);
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(WithinRgbe(*loaded, *image));

        ImageLoaderRegistry registry;
        int w = 0;
        int h = 0;
        ASSERT_TRUE(registry.GetImageSize(path, &w, &h));
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, 13);
        int bytesize = 0;
        ASSERT_TRUE(registry.GetImageByteSize(path, &bytesize));
        // The size in memory, not in the file: four floats, 16 bytes, per pixel.
        EXPECT_EQ(bytesize, width * 13 * 16);
    }
}

// A channel of 300 equal bytes is written as runs of 127, 127 and 46.
TEST(HDRFiles, LongRunsSplitAt127) {
    // The values are powers of two or zero, which RGBE holds exactly, so the row read back can be
    // compared for equality. 1.0 is 0.5 * 2^1: mantissa 128, exponent 1 + 128 = 129.
    std::vector<float> row(300 * 3);
    for (int i = 0; i < 300; ++i) {
        row[3 * i] = 1.0f;                       // red 128, exponent 129 throughout
        row[3 * i + 1] = (i % 2) ? 0.5f : 0.25f; // green alternates: literal packets
        row[3 * i + 2] = 0.0f;                   // blue 0 throughout
    }
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(WriteRgbePixels(file, row.data(), 300, 1), 0);
    // The stream must be repositioned between writing and reading, and again below so that the
    // reader starts at the first byte.
    std::rewind(file);
    std::vector<unsigned char> bytes(4096);
    // The buffer is cut to the bytes actually read. The row needs far less than 4096: its one
    // channel without runs takes about 300 bytes.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::rewind(file);
    std::vector<float> back(300 * 3);
    ASSERT_EQ(ReadRgbePixels(file, back.data(), 300, 1), 0);
    std::fclose(file);

    // After the four bytes of the start, a count above 128 means a run of count - 128 copies of
    // the next byte: 255 is 127 times 128, twice, and 174 is 46 times 128, together 300.
    const std::vector<unsigned char> start{2, 2, 1, 44, 255, 128, 255, 128, 174, 128};
    // Guards the range of ten bytes taken on the next line.
    ASSERT_GE(bytes.size(), start.size());
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 10), start);
    EXPECT_EQ(back, row);
}

// A damaged scan line stops its block of 100 rows: the rows of the block before it are there, the
// rest of the block is black, and the picture still loads.
TEST(HDRFiles, DamagedScanLineBlanksTheRestOfItsBlock) {
    ZtTestFolder folder;
    auto image = std::make_unique<ImageF>(16, 250);
    for (int r = 0; r < 250; ++r) {
        for (int c = 0; c < 16; ++c) {
            // The members go blue, green, red, alpha, so the row number lands in red. Whole
            // numbers up to 250 fit the 8-bit mantissa, so red comes back exactly and shows which
            // row was read.
            image->GetRow(r)[c] = CztRGBA32{0.5f, 1.0f, static_cast<float>(r + 1), 1.0f};
        }
    }
    const CztString path = folder / "a.hdr";
    CztHDRSaver saver;
    ASSERT_TRUE(saver.Save(image.get(), path));
    auto loaded = LoadFile(path);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(WithinRgbe(*loaded, *image)); // 250 rows: blocks of 100, 100 and 50

    // Every row has the same length (the red channel's value changes only in its exponent):
    // row 150's first packet count becomes 0.
    std::string bytes = ZtTestRead(path).value();
    const std::size_t header = HeaderOf(16, 250).size();
    const std::size_t rowBytes = (bytes.size() - header) / 250;
    // The 4 skips the start of the scan line (2, 2 and the width) to reach the first packet count.
    // No valid packet has a count of 0.
    bytes[header + 150 * rowBytes + 4] = 0;
    ASSERT_TRUE(ZtTestWrite(path, bytes));
    std::string err = StderrOf([&] { loaded = LoadFile(path); });
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(err.find("RGBE bad file format: bad scanline data"), std::string::npos) << err;
    const auto& out = static_cast<const ImageF&>(*loaded);
    // Row 149 is in the damaged block, rows 100 to 199, but ahead of the damage, so it keeps its
    // value 149 + 1.
    EXPECT_EQ(out.GetRow(149)[3].red, 150.0f);
    for (int r = 150; r < 200; ++r) {
        EXPECT_EQ(out.GetRow(r)[3], (CztRGBA32{0, 0, 0, 1.0f})) << r;
    }
}

TEST(HDRFiles, BadHeadersFail) {
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    // A null message means that the read must fail but its text is not checked. The 16 zero bytes
    // are the pixels of a 2 by 2 picture, so those files fail for their header and not for missing
    // data. The last text holds a null character, so its length of 23 is given; without it the
    // string would end there.
    const Case cases[] = {
        {"crlf", "#?RGBE\r\nFORMAT=32-bit_rle_rgbe\r\n\r\n-Y 2 +X 2\r\n" + std::string(16, '\0'), nullptr},
        {"no format", "#?RGBE\nGAMMA=1\n\n-Y 2 +X 2\n" + std::string(16, '\0'), "RGBE read error"},
        {"bad token", "#!RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n", "bad initial token"},
        {"no size", "#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n+X 2 -Y 2\n", "missing image size specifier"},
        {"negative size", "#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y -2 +X 2\n", "missing image size specifier"},
        {"huge size", "#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 99999999999 +X 2\n",
         "missing image size specifier"},
        {"null line", std::string("#?RGBE\n\0abc\n\n-Y 2 +X 2\n", 23), "no FORMAT specifier found"},
    };
    ZtTestFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CztString path = folder / "a.hdr";
        ASSERT_TRUE(ZtTestWrite(path, c.text));
        std::FILE* file = std::fopen(path.ToUtf8().c_str(), "rb");
        ASSERT_NE(file, nullptr);
        int w = 0;
        int h = 0;
        RgbeFocalInfo focal;
        int result = 0;
        // The header reader is called directly first, to see its own result and message; the
        // loader and the registry then have to refuse the same file.
        const std::string err = StderrOf([&] { result = ReadRgbeHeader(file, w, h, nullptr, &focal); });
        std::fclose(file);
        EXPECT_EQ(result, -1);
        if (c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        }
        std::unique_ptr<CztImage> loaded;
        (void)StderrOf([&] { loaded = LoadFile(path); });
        EXPECT_EQ(loaded, nullptr);
        ImageLoaderRegistry registry;
        (void)StderrOf([&] { EXPECT_FALSE(registry.GetImageSize(path, &w, &h)); });
    }
}

// A header may claim any size: one its file cannot hold is refused before allocating, and the
// byte size of a picture past 2 GB saturates.
TEST(HDRFiles, ClaimedSizesAreBounded) {
    ZtTestFolder folder;
    const CztString path = folder / "a.hdr";
    // 2000000000 squared is 4 * 10^18 pixels, and at 16 bytes each the size does not even fit in
    // 64 bits. The file has only 64 bytes after its header.
    ASSERT_TRUE(ZtTestWrite(path, HeaderOf(2000000000, 2000000000) + std::string(64, '\x02')));
    EXPECT_EQ(LoadFile(path), nullptr);
    ImageLoaderRegistry registry;
    int bytes = 0;
    // The size query succeeds although loading fails, since it needs no more than the header.
    ASSERT_TRUE(registry.GetImageByteSize(path, &bytes));
    EXPECT_EQ(bytes, INT_MAX);
}

TEST(HDRFiles, HeaderKeysInTheCLocale) {
    const std::string text = "#?RADIANCE\nGAMMA=2.2\nCAMERA=Canon EOS 5D\nFORMAT=32-bit_rle_rgbe\n"
                             "EXPOSURE=0.5\n35MM_EQUIV=50\nFOCAL_LENGTH=24.5\nFOCAL_PLANE_XRESOLUTION=1e3\n"
                             "FOCAL_PLANE_RESOLUTIONUNIT=70000\nOTHER=1\n\n-Y 3 +X 4\n";
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale() call may overwrite the string it returned.
    const std::string saved = old ? old : "C";
    // German writes a decimal comma: number functions that follow the locale would read 2.2 as 2
    // and write 1.5 as 1,5. Both directions are tried before the locale is put back.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 is missing";
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::rewind(file);
    int w = 0;
    int h = 0;
    RgbeHeaderInfo info;
    RgbeFocalInfo focal;
    EXPECT_EQ(ReadRgbeHeader(file, w, h, &info, &focal), 0);

    RgbeHeaderInfo out;
    // The bits choose which lines are written. The program type's bit is not set, so the header
    // below opens with the default RGBE.
    out.valid = kRgbeValidGamma | kRgbeValidExposure;
    out.gamma = 1.5f;
    out.exposure = 0.25f;
    std::FILE* written = std::tmpfile();
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(WriteRgbeHeader(written, 7, 5, &out), 0);
    std::rewind(written);
    std::string header(200, '\0');
    header.resize(std::fread(header.data(), 1, header.size(), written));
    std::fclose(written);
    std::fclose(file);
    std::setlocale(LC_NUMERIC, saved.c_str());

    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    // CAMERA and the focal keys go to the other structure and OTHER is skipped, so none of them
    // adds a bit here.
    EXPECT_EQ(info.valid, kRgbeValidProgramType | kRgbeValidGamma | kRgbeValidExposure);
    EXPECT_STREQ(info.programtype, "RADIANCE");
    EXPECT_EQ(info.gamma, 2.2f);
    EXPECT_EQ(info.exposure, 0.5f);
    EXPECT_EQ(focal.equivalent35, 50.0f);
    EXPECT_EQ(focal.focalLength, 24.5f);
    EXPECT_EQ(focal.focalPlaneXResolution, 1000.0f);
    EXPECT_EQ(focal.resolutionUnit, 32767); // held to 16 bits
    EXPECT_EQ(focal.camera, "Canon EOS 5D");
    EXPECT_EQ(header, "#?RGBE\nGAMMA=1.5\nEXPOSURE=0.25\nFORMAT=32-bit_rle_rgbe\n\n-Y 5 +X 7\n");
}

TEST(HDRFiles, LuminanceStatistics) {
    ZtTestFolder folder;
    const CztString path = folder / "a.hdr";
    CztHDRSaver saver;
    ImageF constant(20, 10);
    for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 20; ++c) {
            constant.GetRow(r)[c] = CztRGBA32{0.25f, 0.5f, 2.0f, 1.0f};
        }
    }
    ASSERT_TRUE(saver.Save(&constant, path));
    auto loaded = LoadFile(path);
    ASSERT_NE(loaded, nullptr);
    // Red weighs 0.299, green 0.587 and blue 0.114: 0.598 + 0.2935 + 0.0285 = 0.92. A constant
    // picture has no deviation, so both ends of the range are this mean.
    const float y = 0.299f * 2.0f + 0.587f * 0.5f + 0.114f * 0.25f;
    EXPECT_NEAR(loaded->GetRangeLow(), y, 1e-5);
    EXPECT_NEAR(loaded->GetRangeHigh(), y, 1e-5);

    // Half the pixels gray 1, half gray 3: mean 2, deviation 1.
    ImageF halves(8, 8);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const float v = r < 4 ? 1.0f : 3.0f;
            halves.GetRow(r)[c] = CztRGBA32{v, v, v, 1.0f};
        }
    }
    ASSERT_TRUE(saver.Save(&halves, path));
    loaded = LoadFile(path);
    ASSERT_NE(loaded, nullptr);
    // The range is the mean plus and minus three deviations, -1 to 5 here; the low end is not held
    // at zero.
    EXPECT_NEAR(loaded->GetRangeLow(), 2.0f - 3.0f, 1e-5);
    EXPECT_NEAR(loaded->GetRangeHigh(), 2.0f + 3.0f, 1e-5);

    // Loading into the image of the last load fills it in place.
    CztImage* reuse = loaded.get();
    ImageLoaderRegistry registry;
    // The same pointer comes back and still belongs to loaded; a second owner here would delete
    // the image twice.
    EXPECT_EQ(registry.loadImageByProbing(path, reuse), reuse);
}

// ImageMagick's run-length writer and our reader agree.
TEST(HDRFiles, ReadsImageMagicksFiles) {
    ASSERT_EQ(RunToFile({"convert", "-version"}, "/dev/null"), 0)
        << "ImageMagick is installed by tools/setup.sh";
    ZtTestFolder folder;
    // Channels of 0 and 255 only: the same in sRGB and linear light, whichever ImageMagick assumes.
    CztImageT<CztColor> source(40, 12);
    for (int r = 0; r < 12; ++r) {
        for (int c = 0; c < 40; ++c) {
            // Walks through the eight combinations of 0 and 255 in steps of five columns, shifted
            // by one each row, so there are runs to encode.
            const int k = (c / 5 + r) % 8;
            source.GetRow(r)[c] = CztColor{static_cast<std::uint8_t>(k & 1 ? 255 : 0),
                                           static_cast<std::uint8_t>(k & 2 ? 255 : 0),
                                           static_cast<std::uint8_t>(k & 4 ? 255 : 0)};
        }
    }
    CztPNGSaver png;
    ASSERT_TRUE(png.Save(&source, folder / "in.png"));
    ASSERT_EQ(ZtTestRun({"convert", folder.Native(u"in.png"), folder.Native(u"out.hdr")}), 0);
    const std::string bytes = ZtTestRead(folder / "out.hdr").value();
    const std::size_t size = bytes.find("-Y 12 +X 40\n");
    ASSERT_NE(size, std::string::npos);
    // The size line is 12 characters long, so the first scan line starts right after it.
    EXPECT_EQ(bytes.substr(size + 12, 4), (std::string{2, 2, 0, 40})); // run-length encoded

    const auto loaded = LoadFile(folder / "out.hdr");
    ASSERT_NE(loaded, nullptr);
    ImageF expected(40, 12);
    for (int r = 0; r < 12; ++r) {
        for (int c = 0; c < 40; ++c) {
            const CztColor p = source.GetRow(r)[c];
            expected.GetRow(r)[c] = CztRGBA32{p.blue / 255.0f, p.green / 255.0f, p.red / 255.0f, 1.0f};
        }
    }
    EXPECT_TRUE(WithinRgbe(*loaded, expected));
}

TEST(HDRFiles, SaverRefusesAndFailsSafely) {
    ZtTestFolder folder;
    const CztString path = folder / "a.hdr";
    CztHDRSaver saver;
    CztImageFloat gray(4, 4);
    EXPECT_FALSE(saver.Save(&gray, path));
    EXPECT_FALSE(ZtTestExists(path));
    // Begin() applies the same rule as Save(): the pixel type must be float RGBA.
    EXPECT_FALSE(saver.Begin(kZtColor8, 4, 4, path));

    // The disk fills up while writing: false, and the old file stays.
    ASSERT_TRUE(ZtTestWrite(path, "the old picture"));
    const auto image = HdrPattern(300, 200);
    {
        // The picture has 60000 pixels of hashed colours, far more than 8192 bytes even encoded.
        // The cap ends with this scope, so the saves below can write again.
        ZtTestFileSizeCap cap(8192);
        EXPECT_FALSE(saver.Save(image.get(), path));
    }
    EXPECT_EQ(ZtTestRead(path), "the old picture");
    // No half-written temporary file may stay in the folder either.
    EXPECT_EQ(ZtTestEntries(folder.Path()), std::set<std::string>{"a.hdr"});

    // Strip by strip: a window of another width, or rows past the picture, are refused; a file
    // that did not get all its rows is not put in place.
    ASSERT_TRUE(saver.Begin(kZtRGBAFloat, 300, 200, path));
    // The rectangle holds left, top, right and bottom, with right and bottom excluded: this is 100
    // wide where the picture has 300.
    const CztRect narrow(0, 0, 100, 10);
    EXPECT_FALSE(saver.WriteRows(image.get(), -1, &narrow));
    const CztRect strip(0, 0, 300, 150);
    EXPECT_TRUE(saver.WriteRows(image.get(), -1, &strip));
    // A refused call does not count: the narrow window above added no rows. With -1 as the row,
    // writing started at row 0.
    EXPECT_EQ(saver.m_nRowsWritten, 150);
    // 150 rows are written and 150 more would make 300 of 200.
    EXPECT_FALSE(saver.WriteRows(image.get(), -1, &strip));
    // Fails because 50 rows are still missing.
    EXPECT_FALSE(saver.End());
    EXPECT_EQ(ZtTestRead(path), "the old picture");

    // The clone does a save of its own, independent of the one that just failed, and belongs to
    // the caller.
    std::unique_ptr<CztImageSaver> clone(saver.Clone());
    ASSERT_TRUE(clone->Begin(kZtRGBAFloat, 300, 200, path));
    EXPECT_TRUE(clone->WriteRows(image.get(), 0, &strip));
    // Rows 150 to 199 complete the picture, so End() can replace the old file.
    const CztRect rest(0, 150, 300, 200);
    EXPECT_TRUE(clone->WriteRows(image.get(), 150, &rest));
    EXPECT_TRUE(clone->End());
    const auto loaded = LoadFile(path);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(WithinRgbe(*loaded, *image));
}
