/*
 * Checks the TIFF saver and loader against each other and also against libtiff, so that a mistake
 * shared by both can't cancel itself out. Files come either from CztTIFFSaver, mostly through the
 * fixture's Save, or from TiffFixture records that describe other layouts, and go back in through
 * LoadFile, LoadFileWindow or the loader's row reader. Expected pixels are usually the source
 * image or a CopyWindow of it. Several loops write the same file name on each pass, so a pass has
 * to finish reading before the next one saves.
 */
#include "imagefile/loaders/TIFFLoader.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztTIFFSaver.h"
#include "tests/imagefile/imagefileTestSupport.h"

namespace {

class TiffFiles : public testing::Test {
protected:
    // The number goes straight into m_nCompression; the cases in WrittenTags show 0 and 3 giving
    // no compression, 1 LZW and 2 PackBits.
    CztString Save(const CztImage& image, const char* name, int compression = 0) {
        CztTIFFSaver saver;
        saver.m_nCompression = compression;
        // A fatal ASSERT can't be used in a function that returns a value, so a failed save is
        // recorded and the path is still returned; the caller's own checks then run on it.
        EXPECT_TRUE(saver.Save(&image, folder / name));
        return folder / name;
    }

    // GoogleTest builds a new fixture object for each test, so every test starts with its own
    // ZtTestFolder.
    ZtTestFolder folder;
};

// A few tags of a written file, read back with libtiff.
struct WrittenTags {
    // Everything starts at zero, so a file that can't be opened shows up as 0 samples and 0 bits,
    // which no case expects.
    std::uint16_t samples = 0, bits = 0, photometric = 0, compression = 0, sampleFormat = 0, extraCount = 0,
                  extra = 0;
};

WrittenTags TagsOf(const CztString& path) {
    WrittenTags t;
    TIFF* tif = TIFFOpen(path.ToUtf8().c_str(), "r");
    if (!tif) {
        return t;
    }
    // The defaulted getter fills in the value the TIFF standard assumes when a writer left the tag
    // out, so an omitted tag and an explicit default compare equal.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    // Photometric interpretation has no default in TIFF, hence the plain getter; a missing tag
    // leaves the zero.
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &t.sampleFormat);
    // libtiff hands out a pointer into its own memory, valid only while the file is open, so the
    // first entry is copied before TIFFClose.
    std::uint16_t* extra = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &t.extraCount, &extra) && t.extraCount > 0) {
        t.extra = extra[0];
    }
    TIFFClose(tif);
    return t;
}

} // namespace

// Every pixel type but float RGBA comes back bit for bit, with each compression.
TEST_F(TiffFiles, SavedImagesLoadBackExactly) {
    for (const int compression : {0, 1, 2, 7}) {
        SCOPED_TRACE(compression);
        CztTIFFSaver saver;
        saver.m_nCompression = compression;
        // The seed differs on each pass (5, 6, 7 and 12) while the file names repeat, so a file
        // left over from the previous compression should not pass for the new one.
        const auto seed = static_cast<std::uint32_t>(compression + 5);
        ExpectSavedImageLoadsBack<Gray8>(saver, folder / "g8.tif", seed);
        ExpectSavedImageLoadsBack<CztColor>(saver, folder / "c8.tif", seed);
        ExpectSavedImageLoadsBack<CztRGBA>(saver, folder / "a8.tif", seed);
        ExpectSavedImageLoadsBack<Gray16>(saver, folder / "g16.tif", seed);
        ExpectSavedImageLoadsBack<CztColor16>(saver, folder / "c16.tif", seed);
        ExpectSavedImageLoadsBack<CztRGBA16>(saver, folder / "a16.tif", seed);
        ExpectSavedImageLoadsBack<GrayF>(saver, folder / "gf.tif", seed);
    }
}

TEST_F(TiffFiles, WrittenTags) {
    // The tag initialisers follow the field order of WrittenTags: samples, bits, photometric,
    // compression, sample format, extra count, first extra. Compression 3 is expected to fall back
    // to none, and the float RGBA image to be stored with 8-bit integer samples.
    struct Case {
        std::unique_ptr<CztImage> image;
        int compression;
        WrittenTags tags;
    } cases[] = {
        {PatternImage<Gray8>(3, 2),
         0,
         {1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, SAMPLEFORMAT_UINT, 0, 0}},
        {PatternImage<CztColor>(3, 2), 1, {3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, SAMPLEFORMAT_UINT, 0, 0}},
        {PatternImage<CztRGBA16>(3, 2),
         2,
         {4, 16, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS, SAMPLEFORMAT_UINT, 1, EXTRASAMPLE_UNASSALPHA}},
        {PatternImage<GrayF>(3, 2),
         3,
         {1, 32, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, SAMPLEFORMAT_IEEEFP, 0, 0}},
        {PatternImage<CztRGBA32>(3, 2),
         0,
         {4, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, SAMPLEFORMAT_UINT, 1, EXTRASAMPLE_UNASSALPHA}},
    };
    // Each case owns its image through a unique_ptr and can't be copied, so the loop has to take
    // it by reference.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image->GetTypeCode());
        const WrittenTags t = TagsOf(Save(*c.image, "t.tif", c.compression));
        EXPECT_EQ(t.samples, c.tags.samples);
        EXPECT_EQ(t.bits, c.tags.bits);
        EXPECT_EQ(t.photometric, c.tags.photometric);
        EXPECT_EQ(t.compression, c.tags.compression);
        EXPECT_EQ(t.sampleFormat, c.tags.sampleFormat);
        EXPECT_EQ(t.extraCount, c.tags.extraCount);
        EXPECT_EQ(t.extra, c.tags.extra);
    }
    // Red first in the file.
    CztImageT<CztRGBA16> pixel(1, 1);
    // Four different values make any swap of channels or bytes visible. Memory holds blue, green,
    // red, alpha, so 0x0506, the third member, must be read first and 0x0102 third, with alpha
    // staying last.
    pixel.GetRow(0)[0] = CztRGBA16{0x0102, 0x0304, 0x0506, 0x0708};
    TIFF* tif = TIFFOpen(Save(pixel, "p.tif").ToUtf8().c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint16_t line[4] = {};
    ASSERT_EQ(TIFFReadScanline(tif, line, 0, 0), 1);
    TIFFClose(tif);
    EXPECT_EQ(line[0], 0x0506);
    EXPECT_EQ(line[1], 0x0304);
    EXPECT_EQ(line[2], 0x0102);
    EXPECT_EQ(line[3], 0x0708);
}

// Float RGBA is written as 8-bit RGBA: colour through the tone curve, alpha times 255.
TEST_F(TiffFiles, FloatRgbaIsToneMapped) {
    CztImageT<CztRGBA32> image(3, 1);
    // Colour 0.18 becomes 84 through the curve, where plain scaling by 255 would give 46. Alpha
    // skips the curve: 0.5 times 255 is 127.5, which rounds to 128.
    image.GetRow(0)[0] = CztRGBA32{0.18f, 0.18f, 0.18f, 0.5f};
    // Out-of-range input is clamped: colour -1 gives 0 and 10 gives 255, alpha 2 gives 255. Colour
    // 1.0 gives 184, not 255, so the curve leaves room for values above one.
    image.GetRow(0)[1] = CztRGBA32{-1.0f, 10.0f, 1.0f, 2.0f};
    image.GetRow(0)[2] = CztRGBA32{0.0f, 0.0f, 0.0f, -1.0f};
    const auto loaded = LoadFile(Save(image, "f.tif"));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetTypeCode(), kZtRGBA8);
    EXPECT_EQ(PixelAt<CztRGBA>(*loaded, 0, 0), (CztRGBA{84, 84, 84, 128}));
    EXPECT_EQ(PixelAt<CztRGBA>(*loaded, 0, 1), (CztRGBA{0, 255, 184, 255}));
    EXPECT_EQ(PixelAt<CztRGBA>(*loaded, 0, 2), (CztRGBA{0, 0, 0, 0}));
}

// Separate planes, big-endian files and white-is-zero gray, written with libtiff directly.
TEST_F(TiffFiles, LayoutsOfOtherWriters) {
    // An odd width exposes row padding mistakes: 13 RGB pixels take 39 bytes, which is not a
    // multiple of four.
    const auto rgb = PatternImage<CztColor>(13, 7);
    const auto rgba16 = PatternImage<CztRGBA16>(13, 7);
    const auto gray16 = PatternImage<Gray16>(13, 7);
    const auto grayF = PatternImage<GrayF>(13, 7);
    // The cases only borrow their images, so the four owners above have to outlive the loop.
    struct Case {
        const char* name;
        const CztImage* image;
        bool separate;
        int compression;
        bool bigEndian;
    } cases[] = {
        {"separate rgb", rgb.get(), true, COMPRESSION_NONE, false},
        {"separate rgb lzw", rgb.get(), true, COMPRESSION_LZW, false},
        {"separate rgba16 big-endian", rgba16.get(), true, COMPRESSION_NONE, true},
        {"separate rgba16 packbits", rgba16.get(), true, COMPRESSION_PACKBITS, false},
        {"separate gray16", gray16.get(), true, COMPRESSION_NONE, false},
        {"separate float", grayF.get(), true, COMPRESSION_NONE, false},
        {"big-endian rgba16", rgba16.get(), false, COMPRESSION_NONE, true},
        {"big-endian gray16 lzw", gray16.get(), false, COMPRESSION_LZW, true},
        {"big-endian float", grayF.get(), false, COMPRESSION_NONE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffFixture f;
        f.width = c.image->GetWidth();
        f.height = c.image->GetHeight();
        f.samples = c.image->GetChannelCount();
        f.bits = c.image->GetBitsPerChannel();
        f.photometric = f.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
        f.planar = c.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
        f.compression = c.compression;
        f.bigEndian = c.bigEndian;
        // Of the images used here only GrayF has 32 bits per channel, so the bit depth alone can
        // pick the sample format.
        f.sampleFormat = f.bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT;
        f.planes = TiffPlanesOf(*c.image, c.separate);
        ASSERT_TRUE(WriteTiffFixture(folder / "x.tif", f));
        EXPECT_TRUE(SamePixels(LoadFile(folder / "x.tif").get(), c.image));
        // The window covers columns 2 to 10 and rows 3 to 6, so it starts inside the image and
        // ends on its last row. CopyWindow returns an owning raw pointer, hence the unique_ptr
        // around the expected copy.
        const auto window = LoadFileWindow(folder / "x.tif", 2, 3, 9, 4);
        EXPECT_TRUE(
            SamePixels(window.get(), std::unique_ptr<CztImage>(c.image->CopyWindow(2, 3, 9, 4)).get()));
    }

    TiffFixture white;
    white.width = 3;
    white.height = 1;
    white.photometric = PHOTOMETRIC_MINISWHITE;
    // The loader must invert these to black-is-zero: 0 becomes 255, 255 becomes 0 and 10 becomes
    // 245.
    white.planes = {{{0, 255, 10}}};
    ASSERT_TRUE(WriteTiffFixture(folder / "white.tif", white));
    const auto loaded = LoadFile(folder / "white.tif");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(PixelAt<Gray8>(*loaded, 0, 0).value, 255);
    EXPECT_EQ(PixelAt<Gray8>(*loaded, 0, 1).value, 0);
    EXPECT_EQ(PixelAt<Gray8>(*loaded, 0, 2).value, 245);

    // Float samples are read whatever the photometric interpretation says.
    TiffFixture floatRgb;
    floatRgb.width = 2;
    floatRgb.height = 1;
    floatRgb.bits = 32;
    floatRgb.sampleFormat = SAMPLEFORMAT_IEEEFP;
    // The same photometric value makes the 8-bit four-sample file in PaletteAndRefusedFiles fail
    // to load; with float samples it must not matter.
    floatRgb.photometric = PHOTOMETRIC_SEPARATED;
    const float values[2] = {1.5f, -2.25f};
    // Two floats are copied as their 8 raw bytes, because fixture planes hold bytes whatever the
    // sample type.
    floatRgb.planes = {{std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(values),
                                                   reinterpret_cast<const unsigned char*>(values) + 8)}};
    ASSERT_TRUE(WriteTiffFixture(folder / "float.tif", floatRgb));
    const auto floats = LoadFile(folder / "float.tif");
    ASSERT_NE(floats, nullptr);
    ASSERT_EQ(floats->GetTypeCode(), kZtGrayFloat);
    EXPECT_EQ(PixelAt<GrayF>(*floats, 0, 1).value, -2.25f);
}

// Colour-mapped files give RGB of 8 bits, or of 16 when the map needs them; other index depths and
// other colour models give nothing, with a message.
TEST_F(TiffFiles, PaletteAndRefusedFiles) {
    TiffFixture palette;
    palette.width = 3;
    palette.height = 1;
    palette.photometric = PHOTOMETRIC_PALETTE;
    // All 256 entries start black, so only the ones set below can give a colour.
    for (auto& channel : palette.colorMap) {
        channel.assign(256, 0);
    }
    // The map lists red, green, blue, while CztColor holds blue first; index 7 therefore loads as
    // {10, 0, 200}.
    palette.colorMap[0][7] = 200; // red
    palette.colorMap[2][7] = 10;  // blue
    palette.colorMap[1][255] = 255;
    palette.planes = {{{7, 0, 255}}};
    ASSERT_TRUE(WriteTiffFixture(folder / "palette8.tif", palette));
    auto loaded = LoadFile(folder / "palette8.tif");
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetTypeCode(), kZtColor8);
    EXPECT_EQ(PixelAt<CztColor>(*loaded, 0, 0), (CztColor{10, 0, 200}));
    EXPECT_EQ(PixelAt<CztColor>(*loaded, 0, 2), (CztColor{0, 255, 0}));

    palette.colorMap[1][255] = 65535; // the last entry alone makes the map 16-bit
    ASSERT_TRUE(WriteTiffFixture(folder / "palette16.tif", palette));
    loaded = LoadFile(folder / "palette16.tif");
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetTypeCode(), kZtColor16);
    // Entry 7 keeps its small numbers: switching to 16 bits widens the type but doesn't scale the
    // values.
    EXPECT_EQ(PixelAt<CztColor16>(*loaded, 0, 0), (CztColor16{10, 0, 200}));
    EXPECT_EQ(PixelAt<CztColor16>(*loaded, 0, 2), (CztColor16{0, 65535, 0}));

    // The copy brings along the 256-entry map with its 65535, so the map is refilled with the 16
    // entries that 4-bit indexes can address.
    TiffFixture palette4 = palette;
    palette4.bits = 4;
    for (auto& channel : palette4.colorMap) {
        channel.assign(16, 100);
    }
    // Three 4-bit indexes, 1, 2 and 3, packed high half first, with the last half byte as padding.
    palette4.planes = {{{0x12, 0x30}}};
    TiffFixture cmyk;
    cmyk.width = 2;
    cmyk.height = 1;
    cmyk.samples = 4;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    cmyk.planes = {{std::vector<unsigned char>(8, 50)}};
    TiffFixture tiled;
    tiled.width = 32;
    tiled.height = 32;
    tiled.tile = 16;
    // Unlike the float fixture in LayoutsOfOtherWriters, this one doesn't ask for IEEE samples; 32
    // bits alone must not be enough to load it.
    TiffFixture gray32;
    gray32.width = 2;
    gray32.height = 1;
    gray32.bits = 32;
    gray32.planes = {{std::vector<unsigned char>(8, 1)}};
    const std::pair<const char*, const TiffFixture*> refused[] = {
        {"palette4", &palette4}, {"cmyk", &cmyk}, {"tiled", &tiled}, {"gray32", &gray32}};
    for (const auto& [name, fixture] : refused) {
        SCOPED_TRACE(name);
        const CztString path = folder / (std::string(name) + ".tif");
        ASSERT_TRUE(WriteTiffFixture(path, *fixture));
        std::unique_ptr<CztImage> image;
        // The load runs inside the lambda so that its error output is captured, and the image
        // comes out through the reference.
        const std::string message = StderrOf([&] { image = LoadFile(path); });
        EXPECT_EQ(image, nullptr);
        EXPECT_FALSE(message.empty());
        // Even a one-pixel window must be refused, so the window path needs the same format checks
        // as a whole load.
        EXPECT_EQ(LoadFileWindow(path, 0, 0, 1, 1), nullptr);
    }
}

// Windows decode only their rows; compressed files give the same pixels as plain ones.
TEST_F(TiffFiles, WindowsOfPlainAndCompressedFiles) {
    const auto image = PatternImage<CztRGBA>(40, 30);
    const CztString plain = Save(*image, "plain.tif");
    const CztString lzw = Save(*image, "lzw.tif", 1);
    // Each window is x, y, width, height: the full image, an inner part, the last pixel alone, and
    // the bottom ten rows at full width.
    const int windows[][4] = {{0, 0, 40, 30}, {5, 7, 11, 13}, {39, 29, 1, 1}, {0, 20, 40, 10}};
    for (const auto& w : windows) {
        const std::unique_ptr<CztImage> expected(image->CopyWindow(w[0], w[1], w[2], w[3]));
        EXPECT_TRUE(SamePixels(LoadFileWindow(plain, w[0], w[1], w[2], w[3]).get(), expected.get()));
        EXPECT_TRUE(SamePixels(LoadFileWindow(lzw, w[0], w[1], w[2], w[3]).get(), expected.get()));
    }
    // One column too many (1 + 40 > 40), one row too many (1 + 30 > 30), a negative start and an
    // empty width. None is trimmed to fit; each gives null.
    const int outside[][4] = {{1, 0, 40, 1}, {0, 1, 1, 30}, {-1, 0, 1, 1}, {0, 0, 0, 1}};
    for (const auto& w : outside) {
        EXPECT_EQ(LoadFileWindow(lzw, w[0], w[1], w[2], w[3]), nullptr);
    }
}

TEST_F(TiffFiles, HeaderInformation) {
    // byteSize counts rows padded to a multiple of four bytes, not the size of the file: five RGB
    // pixels take 15 bytes, padded to 16, times 2 rows gives 32; three Gray16 pixels take 6,
    // padded to 8.
    struct Case {
        std::unique_ptr<CztImage> image;
        int type;
        int byteSize;
    } cases[] = {
        {PatternImage<CztColor>(5, 2), kZtColor8, 32},  {PatternImage<Gray8>(5, 3), kZtGray8, 24},
        {PatternImage<CztRGBA16>(3, 2), kZtRGBA16, 48}, {PatternImage<GrayF>(3, 1), kZtGrayFloat, 12},
        {PatternImage<Gray16>(3, 1), kZtGray16, 8},
    };
    for (const Case& c : cases) {
        const CztString path = Save(*c.image, "i.tif");
        ImageLoaderRegistry registry;
        ImageFileInfo info;
        ASSERT_TRUE(registry.ReadImageInfo(path, info));
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(info.byteSize, c.byteSize);
        EXPECT_EQ(info.width, c.image->GetWidth());
        EXPECT_EQ(info.height, c.image->GetHeight());
        EXPECT_TRUE(info.known);
    }
}

// The row reader gives the rows a whole load gives, in any order, and refuses what does not fit.
TEST_F(TiffFiles, RowByRow) {
    const auto image = PatternImage<CztColor16>(9, 6);
    const CztString path = Save(*image, "rows.tif", 1);
    ImageLoaderRegistry registry;
    // The loader pointer is borrowed: nothing here deletes it, and the registry stays in scope
    // while it is used.
    auto* loader = dynamic_cast<TIFFLoader*>(registry.FindLoader(path));
    ASSERT_NE(loader, nullptr);
    CztImageT<CztColor16> row(9, 1);
    // Rows can be read only between OpenRows and CloseRows; the last check of this test covers the
    // other end.
    EXPECT_FALSE(loader->ReadRow(0, &row));
    ASSERT_TRUE(loader->OpenRows(nullptr));
    // The order jumps back, repeats a row and skips ahead. That matters for LZW, where a row can't
    // be decoded without the data before it in its strip.
    for (const int r : {5, 0, 3, 3, 1}) {
        ASSERT_TRUE(loader->ReadRow(r, &row));
        EXPECT_TRUE(SamePixels(&row, std::unique_ptr<CztImage>(image->CopyWindow(0, r, 9, 1)).get())) << r;
    }
    EXPECT_FALSE(loader->ReadRow(6, &row));
    EXPECT_FALSE(loader->ReadRow(-1, &row));
    // The target row must match the file in both width and pixel type; a narrower row or an 8-bit
    // one is refused, not cropped or converted.
    CztImageT<CztColor16> narrow(8, 1);
    EXPECT_FALSE(loader->ReadRow(0, &narrow));
    CztImageT<CztColor> otherType(9, 1);
    EXPECT_FALSE(loader->ReadRow(0, &otherType));
    EXPECT_TRUE(loader->CloseRows());
    EXPECT_FALSE(loader->ReadRow(0, &row));
}

// Strip-wise writing: strips append, or go where their first row says, and End puts the file in
// place; strips of another type or width, and writes without an open file, are refused.
TEST_F(TiffFiles, StripWiseWriting) {
    const auto image = PatternImage<CztColor>(17, 150);
    const std::unique_ptr<CztImage> top(image->CopyWindow(0, 0, 17, 100));
    const std::unique_ptr<CztImage> bottom(image->CopyWindow(0, 100, 17, 50));
    CztTIFFSaver saver;
    saver.m_nCompression = 1;
    ASSERT_TRUE(saver.Begin(kZtColor8, 17, 150, folder / "strips.tif"));
    EXPECT_FALSE(ZtTestExists(folder / "strips.tif")); // not in place before End
    ASSERT_TRUE(saver.WriteRows(top.get(), -1, nullptr));
    EXPECT_EQ(saver.m_nRow, 100);
    // Ten rows would still fit below the 100 already written, so only the type or the width can
    // cause these refusals.
    CztImageT<CztRGBA> wrongType(17, 10);
    CztImageT<CztColor> wrongWidth(16, 10);
    EXPECT_FALSE(saver.WriteRows(&wrongType, -1, nullptr));
    EXPECT_FALSE(saver.WriteRows(&wrongWidth, -1, nullptr));
    EXPECT_FALSE(saver.WriteRows(top.get(), -1, nullptr)); // would pass the height
    ASSERT_TRUE(saver.WriteRows(bottom.get(), -1, nullptr));
    // 100 + 50 rows: the three refused strips must not have moved the row counter.
    EXPECT_EQ(saver.m_nRow, 150);
    // Cloned while the file is open: the copy takes the settings but not the libtiff handle, which
    // would otherwise have two owners.
    const std::unique_ptr<CztImageSaver> clone(saver.Clone());
    EXPECT_EQ(static_cast<CztTIFFSaver&>(*clone).m_pTiff, nullptr);
    EXPECT_EQ(static_cast<CztTIFFSaver&>(*clone).m_nCompression, 1);
    ASSERT_TRUE(saver.End());
    EXPECT_EQ(saver.m_pTiff, nullptr);
    EXPECT_FALSE(saver.WriteRows(bottom.get(), -1, nullptr));
    // A second End with nothing open counts as success, so callers may repeat it.
    EXPECT_TRUE(saver.End());
    EXPECT_TRUE(SamePixels(LoadFile(folder / "strips.tif").get(), image.get()));

    // Explicit first rows in order; rows go to the file in order, so a strip that would go back
    // (or skip ahead) is refused and writes nothing.
    CztTIFFSaver plain;
    ASSERT_TRUE(plain.Begin(kZtColor8, 17, 150, folder / "placed.tif"));
    // Nothing has been written yet, so starting at row 100 would skip ahead.
    EXPECT_FALSE(plain.WriteRows(bottom.get(), 100, nullptr));
    ASSERT_TRUE(plain.WriteRows(top.get(), 0, nullptr));
    // m_nRow advances only for strips appended with -1. After an explicit first row it stays 0
    // although 100 rows are in the file, so the append that follows is refused.
    EXPECT_EQ(plain.m_nRow, 0);
    EXPECT_FALSE(plain.WriteRows(top.get(), -1, nullptr));
    ASSERT_TRUE(plain.WriteRows(bottom.get(), 100, nullptr));
    ASSERT_TRUE(plain.End());
    EXPECT_TRUE(SamePixels(LoadFile(folder / "placed.tif").get(), image.get()));

    // Begin itself rejects a pixel type it can't write and an empty width, before any rows are
    // offered.
    EXPECT_FALSE(plain.Begin(3, 17, 150, folder / "bad.tif"));
    EXPECT_FALSE(plain.Begin(kZtColor8, 0, 150, folder / "bad.tif"));
}
