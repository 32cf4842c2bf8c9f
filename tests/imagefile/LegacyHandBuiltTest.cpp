// The loaders on files built byte by byte: the layouts ImageMagick does not write, and damaged files.
#include "imagefile/loaders/CINLoader.h"
#include "tests/imagefile/legacyFormats.h"

#include <cmath>

namespace {

struct TgaMap {
    int entryBits = 0;
    int length = 0;
    Bytes entries;
};

Bytes Tga(int type, int depth, int width, int height, int descriptor, const Bytes& pixels,
          const TgaMap& map = {}) {
    Bytes b;
    PutBytes(b, {2, map.length ? 1 : 0, type});
    PutLe16(b, 0);
    PutLe16(b, static_cast<unsigned>(map.length));
    b.push_back(static_cast<unsigned char>(map.entryBits));
    PutLe16(b, 0);
    PutLe16(b, 0);
    PutLe16(b, static_cast<unsigned>(width));
    PutLe16(b, static_cast<unsigned>(height));
    PutBytes(b, {depth, descriptor, 'i', 'd'}); // two bytes of image ID
    b.insert(b.end(), map.entries.begin(), map.entries.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

std::unique_ptr<CztImage> LoadBytes(const ZtTestFolder& folder, const Bytes& bytes,
                                    CztImage* reuse = nullptr) {
    const CztString path = folder / "file";
    EXPECT_TRUE(WriteBytes(path, bytes));
    return LoadFile(path, reuse);
}

CztColor Bgr(int b, int g, int r) {
    return CztColor{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r)};
}

} // namespace

// 5-bit channels widen as (v << 3) | (v >> 2), as pixels and as colour-map entries.
TEST(TgaFiles, SixteenBitChannelsWiden) {
    ZtTestFolder folder;
    Bytes pixels;
    for (int v = 0; v < 32; ++v) {
        PutLe16(pixels, static_cast<unsigned>((v << 10) | ((31 - v) << 5) | v | 0x8000));
    }
    const auto loaded = LoadBytes(folder, Tga(2, 16, 32, 1, 0, pixels));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetTypeCode(), kZtColor8);
    for (int v = 0; v < 32; ++v) {
        const int wide = (v << 3) | (v >> 2);
        const int wideOther = ((31 - v) << 3) | ((31 - v) >> 2);
        EXPECT_EQ(PixelAt<CztColor>(*loaded, 0, v), Bgr(wide, wideOther, wide)) << v;
    }

    // Pure red from a 16-bit map entry and from a 24-bit one.
    TgaMap map16{16, 2, {}};
    PutLe16(map16.entries, 0x1F << 10);
    PutLe16(map16.entries, 0);
    const auto red16 = LoadBytes(folder, Tga(1, 8, 2, 1, 0, {0, 1}, map16));
    const TgaMap map24{24, 2, {0, 0, 255, 0, 0, 0}};
    const auto red24 = LoadBytes(folder, Tga(1, 8, 2, 1, 0, {0, 1}, map24));
    ASSERT_NE(red16, nullptr);
    EXPECT_TRUE(SamePixels(red16.get(), red24.get()));
    EXPECT_EQ(PixelAt<CztColor>(*red16, 0, 0), Bgr(0, 0, 255));

    // A value past the map's end has no colour: black.
    const auto past = LoadBytes(folder, Tga(9, 8, 3, 1, 0, {0x82, 7}, map24));
    ASSERT_NE(past, nullptr);
    EXPECT_EQ(PixelAt<CztColor>(*past, 0, 2), Bgr(0, 0, 0));
}

// Both orientation bits, in whole loads and in windows.
TEST(TgaFiles, OrientationBits) {
    ZtTestFolder folder;
    Bytes pixels; // 4 x 3 pixels, file order
    for (int i = 0; i < 12; ++i) {
        PutBytes(pixels, {i, 100 + i, 200 + i});
    }
    const struct {
        int descriptor;
        int firstRow, firstColumn; // where the file's first pixel lands
    } cases[] = {{0x00, 2, 0}, {0x20, 0, 0}, {0x10, 2, 3}, {0x30, 0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor);
        for (int type : {2, 10}) {
            Bytes data = pixels;
            if (type == 10) { // one raw packet over all rows
                data.insert(data.begin(), 11);
            }
            ASSERT_TRUE(WriteBytes(folder / "o.tga", Tga(type, 24, 4, 3, c.descriptor, data)));
            const auto loaded = LoadFile(folder / "o.tga");
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(PixelAt<CztColor>(*loaded, c.firstRow, c.firstColumn), Bgr(0, 100, 200));
            ExpectWindowsMatch(folder / "o.tga", *loaded);
        }
    }
}

TEST(TgaFiles, RunLengthPacketsAndDamage) {
    ZtTestFolder folder;
    // 3 x 2 gray: rows 1 1 1 / 1 2 2 (file order), packets across the row end and per row.
    const Bytes across{0x83, 1, 0x81, 2};
    const Bytes perRow{0x82, 1, 0x00, 1, 0x81, 2};
    const auto a = LoadBytes(folder, Tga(11, 8, 3, 2, 0, across));
    const auto b = LoadBytes(folder, Tga(11, 8, 3, 2, 0, perRow));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(SamePixels(a.get(), b.get()));
    EXPECT_EQ(PixelAt<Gray8>(*a, 0, 2).value, 2); // the second file row is the top one

    Bytes extra = across;
    PutBytes(extra, {0x85, 9, 9, 9});
    EXPECT_TRUE(SamePixels(LoadBytes(folder, Tga(11, 8, 3, 2, 0, extra)).get(), a.get()));
    EXPECT_EQ(LoadBytes(folder, Tga(11, 8, 3, 2, 0, {0x83, 1, 0x80})), nullptr);
    EXPECT_EQ(LoadBytes(folder, Tga(3, 8, 3, 2, 0, {1, 1, 1, 1, 2})), nullptr);

    // A failed load into a caller's image leaves that image to the caller.
    CztImageT<Gray8> reuse(3, 2);
    EXPECT_EQ(LoadBytes(folder, Tga(11, 8, 3, 2, 0, {0x83, 1}), &reuse), nullptr);
}

TEST(TgaFiles, RefusedLayouts) {
    ZtTestFolder folder;
    const Bytes pixels(64, 7);
    EXPECT_EQ(LoadBytes(folder, Tga(2, 15, 2, 2, 0, pixels)), nullptr);         // 15-bit pixels
    EXPECT_EQ(LoadBytes(folder, Tga(1, 8, 2, 2, 0, pixels)), nullptr);          // no colour map
    EXPECT_EQ(LoadBytes(folder, Tga(3, 24, 2, 2, 0, pixels)), nullptr);         // gray type, 24 bits
    EXPECT_EQ(LoadBytes(folder, Tga(2, 24, 0, 2, 0, pixels)), nullptr);         // no columns
    EXPECT_EQ(LoadBytes(folder, Tga(2, 24, 60000, 60000, 0, pixels)), nullptr); // more than the file holds
    EXPECT_EQ(LoadBytes(folder, Bytes{0, 0, 2, 0, 0}), nullptr);                // header cut short
    const TgaMap map{12, 2, {0, 0, 0}};
    EXPECT_EQ(LoadBytes(folder, Tga(1, 8, 2, 1, 0, {0, 1}, map)), nullptr); // undecodable map entries
}

namespace {

struct BmpLayout {
    int width = 0;
    int height = 0;
    int bits = 24;
    std::uint32_t infoSize = 40;
    std::uint32_t colorsUsed = 0;
    std::vector<CztColor> table;
    std::uint32_t gap = 0; // bytes between the table and the pixels, told by the pixel-data offset
    Bytes pixels;
};

Bytes Bmp(const BmpLayout& s) {
    Bytes b;
    PutText(b, "BM");
    const std::uint32_t offset = 14 + s.infoSize + static_cast<std::uint32_t>(s.table.size()) * 4 + s.gap;
    PutLe32(b, offset + static_cast<std::uint32_t>(s.pixels.size()));
    PutLe32(b, 0);
    PutLe32(b, offset);
    PutLe32(b, s.infoSize);
    PutLe32(b, static_cast<std::uint32_t>(s.width));
    PutLe32(b, static_cast<std::uint32_t>(s.height));
    PutLe16(b, 1);
    PutLe16(b, static_cast<unsigned>(s.bits));
    PutLe32(b, 0);
    PutLe32(b, static_cast<std::uint32_t>(s.pixels.size()));
    PutLe32(b, 2835);
    PutLe32(b, 2835);
    PutLe32(b, s.colorsUsed);
    PutLe32(b, 0);
    b.resize(14 + s.infoSize, 0);
    for (const CztColor& c : s.table) {
        PutBytes(b, {c.blue, c.green, c.red, 0});
    }
    b.resize(b.size() + s.gap, 0xEE);
    b.insert(b.end(), s.pixels.begin(), s.pixels.end());
    return b;
}

} // namespace

TEST(BmpFiles, HeadersTablesAndRowOrder) {
    ZtTestFolder folder;
    const CztColor red = Bgr(0, 0, 255);
    const CztColor blue = Bgr(255, 0, 0);
    // 8 bits with a table of the two colours used, rows bottom-up, after a 124-byte header.
    BmpLayout layout{3, 2, 8, 124, 2, {red, blue}, 0, {1, 0, 1, 0, 0, 0, 0, 0}};
    auto loaded = LoadBytes(folder, Bmp(layout));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(PixelAt<CztColor>(*loaded, 1, 0), blue);
    EXPECT_EQ(PixelAt<CztColor>(*loaded, 1, 1), red);
    EXPECT_EQ(PixelAt<CztColor>(*loaded, 0, 2), red);

    // The same rows top-down (negative height), with a gap the pixel-data offset tells.
    BmpLayout topDown = layout;
    topDown.height = -2;
    topDown.gap = 6;
    topDown.pixels = {0, 0, 0, 0, 1, 0, 1, 0};
    EXPECT_TRUE(SamePixels(LoadBytes(folder, Bmp(topDown)).get(), loaded.get()));

    // An index past the colours used is black.
    layout.pixels[2] = 9;
    loaded = LoadBytes(folder, Bmp(layout));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(PixelAt<CztColor>(*loaded, 1, 2), Bgr(0, 0, 0));
}

TEST(BmpFiles, PackedDepthsAndAlpha) {
    ZtTestFolder folder;
    // 1 bit, width 10: all ten pixels of each row (bits past the width ignored).
    auto loaded =
        LoadBytes(folder, Bmp({10, 1, 1, 40, 0, {Bgr(0, 0, 0), Bgr(255, 255, 255)}, 0, {0xA5, 0x7F, 0, 0}}));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetTypeCode(), kZtGray8);
    const int bits[10] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 1};
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(PixelAt<Gray8>(*loaded, 0, x).value, bits[x] * 255) << x;
    }
    // 4 bits, odd width: exactly width pixels, the high nibble first.
    std::vector<CztColor> table(16, Bgr(1, 1, 1));
    table[2] = Bgr(2, 2, 2);
    table[0xC] = Bgr(12, 12, 12);
    loaded = LoadBytes(folder, Bmp({3, 1, 4, 40, 0, table, 0, {0x2C, 0x2F, 0, 0}}));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(PixelAt<CztColor>(*loaded, 0, 0), Bgr(2, 2, 2));
    EXPECT_EQ(PixelAt<CztColor>(*loaded, 0, 1), Bgr(12, 12, 12));
    EXPECT_EQ(PixelAt<CztColor>(*loaded, 0, 2), Bgr(2, 2, 2));
    // 32 bits with all fourth bytes 0: RGBA with alpha 0.
    loaded = LoadBytes(folder, Bmp({2, 1, 32, 40, 0, {}, 0, {1, 2, 3, 0, 4, 5, 6, 0}}));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetTypeCode(), kZtRGBA8);
    EXPECT_EQ(PixelAt<CztRGBA>(*loaded, 0, 1), (CztRGBA{4, 5, 6, 0}));
    // The last row may lack its padding; a missing pixel fails.
    EXPECT_NE(LoadBytes(folder, Bmp({1, 2, 24, 40, 0, {}, 0, {1, 2, 3, 0, 4, 5, 6}})), nullptr);
    EXPECT_EQ(LoadBytes(folder, Bmp({1, 2, 24, 40, 0, {}, 0, {1, 2, 3, 0, 4, 5}})), nullptr);
    EXPECT_EQ(LoadBytes(folder, Bmp({30000, 30000, 24, 40, 0, {}, 0, {1, 2, 3}})), nullptr);
}

TEST(PnmFiles, HeadersAndSamples) {
    ZtTestFolder folder;
    Bytes p6;
    PutText(p6, "P6\n# made by hand\n3 2\n255\n");
    for (int i = 0; i < 18; ++i) {
        p6.push_back(static_cast<unsigned char>(10 + i));
    }
    auto loaded = LoadBytes(folder, p6);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetTypeCode(), kZtColor8);
    EXPECT_EQ(PixelAt<CztColor>(*loaded, 0, 0), Bgr(12, 11, 10));
    EXPECT_EQ(PixelAt<CztColor>(*loaded, 1, 2), Bgr(27, 26, 25));
    ASSERT_TRUE(WriteBytes(folder / "p6.ppm", p6));
    ExpectWindowsMatch(folder / "p6.ppm", *loaded);

    // A comment right after the maximum: the raster starts after the line feed that ends it.
    Bytes comment;
    PutText(comment, "P5 2 1 255#note\n");
    PutBytes(comment, {7, 8});
    loaded = LoadBytes(folder, comment);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(PixelAt<Gray8>(*loaded, 0, 1).value, 8);

    // Above 255: big-endian 16-bit samples, unscaled.
    Bytes wide;
    PutText(wide, "P5 2 1 1023\n");
    PutBytes(wide, {0x01, 0x23, 0x03, 0xFF});
    loaded = LoadBytes(folder, wide);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetTypeCode(), kZtGray16);
    EXPECT_EQ(PixelAt<Gray16>(*loaded, 0, 0).value, 0x0123);
    EXPECT_EQ(PixelAt<Gray16>(*loaded, 0, 1).value, 0x03FF);

    const char* refused[] = {"P5 2 1 # ends inside",           "P5 2 1 255\n\x01",       "P5 2 1 0\n\x01\x02",
                             "P5 2 1 65536\n\x01\x02\x03\x04", "P5 99999999999 1 255\n", "P6 2 x 255\n"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        Bytes bytes;
        PutText(bytes, text);
        EXPECT_EQ(LoadBytes(folder, bytes), nullptr);
    }
}

namespace {

Bytes SgiHeader(int storage, int bytesPerChannel, int width, int height, int channels) {
    Bytes b;
    PutBytes(b, {0x01, 0xDA, storage, bytesPerChannel});
    PutBe16(b, 3);
    PutBe16(b, static_cast<unsigned>(width));
    PutBe16(b, static_cast<unsigned>(height));
    PutBe16(b, static_cast<unsigned>(channels));
    b.resize(512, 0);
    return b;
}

// A run-length file of the rows rows[channel][fileRow] (already encoded), stored row by row or
// channel by channel.
Bytes SgiRle(int width, const std::vector<std::vector<Bytes>>& rows, bool rowWise) {
    const int channels = static_cast<int>(rows.size());
    const int height = static_cast<int>(rows[0].size());
    Bytes b = SgiHeader(1, 1, width, height, channels);
    std::vector<std::uint32_t> starts(static_cast<std::size_t>(channels) * height);
    std::vector<std::uint32_t> lengths(starts.size());
    Bytes data;
    auto place = [&](int c, int r) {
        starts[static_cast<std::size_t>(c) * height + r] =
            static_cast<std::uint32_t>(512 + 8 * starts.size() + data.size());
        lengths[static_cast<std::size_t>(c) * height + r] = static_cast<std::uint32_t>(rows[c][r].size());
        data.insert(data.end(), rows[c][r].begin(), rows[c][r].end());
    };
    for (int outer = 0; outer < (rowWise ? height : channels); ++outer) {
        for (int inner = 0; inner < (rowWise ? channels : height); ++inner) {
            rowWise ? place(inner, outer) : place(outer, inner);
        }
    }
    for (std::uint32_t s : starts) {
        PutBe32(b, s);
    }
    for (std::uint32_t l : lengths) {
        PutBe32(b, l);
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

} // namespace

TEST(SgiFiles, RunLengthOrdersAndVerbatimAgree) {
    ZtTestFolder folder;
    // 4 x 2 RGB; file row 0 is the bottom row. Channel c, file row r: samples 10c + r + i.
    std::vector<std::vector<Bytes>> rows(3, std::vector<Bytes>(2));
    Bytes verbatim = SgiHeader(0, 1, 4, 2, 3);
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 2; ++r) {
            const int base = 10 * c + r;
            // A copied packet of two and a run of two.
            rows[c][r] = {0x82, static_cast<unsigned char>(base),     static_cast<unsigned char>(base + 1),
                          2,    static_cast<unsigned char>(base + 2), 0};
            PutBytes(verbatim, {base, base + 1, base + 2, base + 2});
        }
    }
    const auto byRow = LoadBytes(folder, SgiRle(4, rows, true));
    const auto byChannel = LoadBytes(folder, SgiRle(4, rows, false));
    const auto plain = LoadBytes(folder, verbatim);
    ASSERT_NE(byRow, nullptr);
    EXPECT_TRUE(SamePixels(byRow.get(), byChannel.get()));
    EXPECT_TRUE(SamePixels(byRow.get(), plain.get()));
    EXPECT_EQ(PixelAt<CztColor>(*byRow, 0, 1), Bgr(22, 12, 2)); // top row: file row 1
    ASSERT_TRUE(WriteBytes(folder / "c.sgi", SgiRle(4, rows, false)));
    ExpectWindowsMatch(folder / "c.sgi", *byRow);

    // A row that decodes short leaves the rest 0; one longer than 2 x width + 10 bytes fails.
    rows[1][0] = {0x81, 99, 0};
    auto loaded = LoadBytes(folder, SgiRle(4, rows, true));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(PixelAt<CztColor>(*loaded, 1, 0).green, 99);
    EXPECT_EQ(PixelAt<CztColor>(*loaded, 1, 1).green, 0);
    rows[1][0] = Bytes(19, 0x01);
    EXPECT_EQ(LoadBytes(folder, SgiRle(4, rows, true)), nullptr);
}

// One channel of 16-bit samples, verbatim (ImageMagick misreads its own file of this kind).
TEST(SgiFiles, SixteenBitAndRefusedLayouts) {
    ZtTestFolder folder;
    Bytes gray16 = SgiHeader(0, 2, 2, 2, 1);
    PutBytes(gray16, {0x12, 0x34, 0xFF, 0xFE, 0x00, 0x01, 0xAB, 0xCD});
    const auto loaded = LoadBytes(folder, gray16);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetTypeCode(), kZtGray16);
    EXPECT_EQ(PixelAt<Gray16>(*loaded, 1, 0).value, 0x1234);
    EXPECT_EQ(PixelAt<Gray16>(*loaded, 0, 1).value, 0xABCD);
    ASSERT_TRUE(WriteBytes(folder / "g.sgi", gray16));
    ExpectWindowsMatch(folder / "g.sgi", *loaded);

    Bytes rle16 = SgiHeader(1, 2, 2, 2, 1);
    rle16.resize(rle16.size() + 64, 0);
    EXPECT_EQ(LoadBytes(folder, rle16), nullptr);
    Bytes twoChannels = SgiHeader(0, 1, 2, 2, 2);
    twoChannels.resize(twoChannels.size() + 8, 1);
    EXPECT_EQ(LoadBytes(folder, twoChannels), nullptr);
    Bytes cut = SgiHeader(0, 1, 2, 2, 3);
    cut.resize(cut.size() + 11, 1);
    EXPECT_EQ(LoadBytes(folder, cut), nullptr);
    // A row start outside the file.
    std::vector<std::vector<Bytes>> rows(1, std::vector<Bytes>(1, Bytes{0x81, 5, 0}));
    Bytes far = SgiRle(1, rows, true);
    far[512] = 0x7F;
    EXPECT_EQ(LoadBytes(folder, far), nullptr);
}

namespace {

struct CineonSpec {
    int bits = 10;
    int channels = 3;
    int orientation = 0;
    std::uint32_t linePadding = 0;
    std::vector<std::uint32_t> words;
    int width = 0;
    int height = 0;
};

Bytes Cineon(const CineonSpec& s) {
    Bytes b;
    PutBytes(b, {0x80, 0x2A, 0x5F, 0xD7});
    PutBe32(b, 1024);
    b.resize(192, 0);
    PutBytes(b, {s.orientation, s.channels, 0, 0});
    PutBytes(b, {0, 0, s.bits, 0});
    PutBe32(b, static_cast<std::uint32_t>(s.width));
    PutBe32(b, static_cast<std::uint32_t>(s.height));
    b.resize(680, 0);
    PutBytes(b, {0, 5, 0, 0});
    PutBe32(b, s.linePadding);
    b.resize(1024, 0);
    for (std::uint32_t w : s.words) {
        PutBe32(b, w);
    }
    return b;
}

std::uint32_t Word(int red, int green, int blue) {
    return (static_cast<std::uint32_t>(red) << 22) | (static_cast<std::uint32_t>(green) << 12) |
           (static_cast<std::uint32_t>(blue) << 2);
}

} // namespace

TEST(CineonFiles, LogToLinearTable) {
    const double k = 0.002 / (0.6 * 1.7);
    const double offset = std::pow(10.0, (95 - 685) * k);
    const double gain = 65535 / (1 - offset);
    auto lin = [&](int n) {
        return (std::pow(10.0, (n - 685) * k) - offset) * gain;
    };
    const double kneeOffset = lin(615);
    const double kneeGain = (65535 - kneeOffset) / std::pow(350.0, 0.7);
    for (int n = 0; n < 1024; ++n) {
        const double v = n < 95 ? 0.0 : n < 615 ? lin(n) : std::pow(n - 615, 0.7) * kneeGain + kneeOffset;
        EXPECT_EQ(CINLoader::kLogToLinear[n], std::clamp(std::lround(v), 0L, 65535L)) << n;
    }
    const std::pair<int, int> telling[] = {{95, 0},      {96, 22},     {300, 7477},  {615, 46447},
                                           {685, 52634}, {800, 58663}, {965, 65535}, {1023, 65535}};
    for (const auto& [code, value] : telling) {
        EXPECT_EQ(CINLoader::kLogToLinear[code], value) << code;
    }
}

TEST(CineonFiles, PixelsAndRefusedLayouts) {
    ZtTestFolder folder;
    CineonSpec layout;
    layout.width = 2;
    layout.height = 1;
    layout.words = {Word(685, 95, 965), Word(300, 96, 615) | 3};
    const auto loaded = LoadBytes(folder, Cineon(layout));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(PixelAt<CztColor16>(*loaded, 0, 0), (CztColor16{65535, 0, 52634}));
    EXPECT_EQ(PixelAt<CztColor16>(*loaded, 0, 1), (CztColor16{46447, 22, 7477}));

    auto refused = [&](CineonSpec s) {
        return LoadBytes(folder, Cineon(s)) == nullptr;
    };
    CineonSpec s = layout;
    s.bits = 8;
    EXPECT_TRUE(refused(s));
    s = layout;
    s.channels = 4;
    EXPECT_TRUE(refused(s));
    s = layout;
    s.linePadding = 4;
    EXPECT_TRUE(refused(s));
    s = layout;
    s.orientation = 2;
    EXPECT_TRUE(refused(s));
    s = layout;
    s.words.pop_back(); // a short file
    EXPECT_TRUE(refused(s));
}

namespace {

struct PicPacket {
    int chained, compression, mask;
};

Bytes Pic(int width, int height, const std::vector<PicPacket>& packets, const Bytes& data, int bits = 8,
          int fields = 3) {
    Bytes b{0x53, 0x80, 0xF6, 0x34, 0x3F, 0x80, 0, 0};
    b.resize(88, 0);
    PutText(b, "PICT");
    PutBe16(b, static_cast<unsigned>(width));
    PutBe16(b, static_cast<unsigned>(height));
    PutBytes(b, {0x3F, 0x80, 0, 0});
    PutBe16(b, static_cast<unsigned>(fields));
    PutBe16(b, 0);
    for (const PicPacket& p : packets) {
        PutBytes(b, {p.chained, bits, p.compression, p.mask});
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

} // namespace

// The same 3 x 2 RGBA picture in four packings.
TEST(PicFiles, PacketLayoutsAgree) {
    ZtTestFolder folder;
    Bytes rgbThenAlpha;    // per scan line: R G B of each pixel, then alpha of each
    Bytes singles;         // per scan line: reds, greens, blues, alphas
    Bytes mixedCompressed; // rgb as three literals, alpha as a run
    Bytes pureRuns;        // compression type 1
    for (int r = 0; r < 2; ++r) {
        Bytes planes[4];
        for (int x = 0; x < 3; ++x) {
            const int v = 10 * r + x;
            PutBytes(rgbThenAlpha, {v, v + 100, v + 200});
            planes[0].push_back(static_cast<unsigned char>(v));
            planes[1].push_back(static_cast<unsigned char>(v + 100));
            planes[2].push_back(static_cast<unsigned char>(v + 200));
            planes[3].push_back(static_cast<unsigned char>(50 + r));
        }
        rgbThenAlpha.insert(rgbThenAlpha.end(), planes[3].begin(), planes[3].end());
        for (const Bytes& plane : planes) {
            singles.insert(singles.end(), plane.begin(), plane.end());
        }
        mixedCompressed.push_back(2);
        for (int x = 0; x < 3; ++x) {
            PutBytes(mixedCompressed, {10 * r + x, 10 * r + x + 100, 10 * r + x + 200});
        }
        PutBytes(mixedCompressed, {130, 50 + r}); // 130 - 127 = 3 repeats
        for (int x = 0; x < 3; ++x) {
            PutBytes(pureRuns, {1, 10 * r + x, 10 * r + x + 100, 10 * r + x + 200});
        }
        PutBytes(pureRuns, {3, 50 + r}); // pure run-length: a count, then the repeated pixel
    }
    const auto a = LoadBytes(folder, Pic(3, 2, {{1, 0, 0xE0}, {0, 0, 0x10}}, rgbThenAlpha));
    const auto b =
        LoadBytes(folder, Pic(3, 2, {{1, 0, 0x80}, {1, 0, 0x40}, {1, 0, 0x20}, {0, 0, 0x10}}, singles));
    const auto c = LoadBytes(folder, Pic(3, 2, {{1, 2, 0xE0}, {0, 2, 0x10}}, mixedCompressed));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetTypeCode(), kZtRGBA8);
    EXPECT_EQ(PixelAt<CztRGBA>(*a, 1, 2), (CztRGBA{212, 112, 12, 51}));
    EXPECT_TRUE(SamePixels(a.get(), b.get()));
    EXPECT_TRUE(SamePixels(a.get(), c.get()));
    EXPECT_TRUE(
        SamePixels(a.get(), LoadBytes(folder, Pic(3, 2, {{1, 1, 0xE0}, {0, 1, 0x10}}, pureRuns)).get()));

    // Count byte 128 with a 16-bit count of 300 fills 300 pixels.
    const auto run = LoadBytes(folder, Pic(300, 1, {{0, 2, 0xE0}}, {128, 0x01, 0x2C, 1, 2, 3}));
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->GetTypeCode(), kZtColor8);
    EXPECT_EQ(PixelAt<CztColor>(*run, 0, 0), Bgr(3, 2, 1));
    EXPECT_EQ(PixelAt<CztColor>(*run, 0, 299), Bgr(3, 2, 1));
    EXPECT_EQ(LoadBytes(folder, Pic(300, 1, {{0, 2, 0xE0}}, {128, 0x01, 0x2B, 1, 2, 3})),
              nullptr); // one short

    // Refused by the probe (and by every other loader).
    EXPECT_EQ(LoadBytes(folder, Pic(3, 2, {{0, 0, 0xE0}}, Bytes(18, 1), 16)), nullptr);
    EXPECT_EQ(LoadBytes(folder, Pic(3, 2, {{0, 0, 0xE0}}, Bytes(18, 1), 8, 1)), nullptr);
    EXPECT_EQ(LoadBytes(folder, Pic(3, 2, {{0, 0, 0x80}}, Bytes(6, 1))), nullptr);
}

namespace {

void PutChunk(Bytes& b, const char* tag, const Bytes& content) {
    PutText(b, tag);
    PutBe32(b, static_cast<std::uint32_t>(content.size()));
    b.insert(b.end(), content.begin(), content.end());
    while (b.size() % 4 != 0) {
        b.push_back(0);
    }
}

Bytes Group(const char* type, const Bytes& chunks) {
    Bytes content;
    PutText(content, type);
    content.insert(content.end(), chunks.begin(), chunks.end());
    return content;
}

Bytes Tbhd(int width, int height, int flags, int bytesMinusOne, int tiles) {
    Bytes h;
    PutBe32(h, static_cast<std::uint32_t>(width));
    PutBe32(h, static_cast<std::uint32_t>(height));
    PutBe16(h, 1);
    PutBe16(h, 1);
    PutBe32(h, static_cast<std::uint32_t>(flags));
    PutBe16(h, static_cast<unsigned>(bytesMinusOne));
    PutBe16(h, static_cast<unsigned>(tiles));
    PutBe32(h, 1);
    PutBe32(h, 0); // rest of the chunk
    return h;
}

Bytes Tile(int x1, int y1, int x2, int y2, const Bytes& data) {
    Bytes t;
    PutBe16(t, static_cast<unsigned>(x1));
    PutBe16(t, static_cast<unsigned>(y1));
    PutBe16(t, static_cast<unsigned>(x2));
    PutBe16(t, static_cast<unsigned>(y2));
    t.insert(t.end(), data.begin(), data.end());
    return t;
}

Bytes Iff(const Bytes& header, const Bytes& between, const Bytes& tiles) {
    Bytes cimg;
    PutChunk(cimg, "TBHD", header);
    cimg.insert(cimg.end(), between.begin(), between.end());
    PutChunk(cimg, "FOR4", Group("TBMP", tiles));
    Bytes file;
    PutChunk(file, "FOR4", Group("CIMG", cimg));
    return file;
}

// The raw RGB bytes (blue, green, red) of the pixel (x, y from the bottom) of a 4 x 2 picture.
Bytes RawRgb(int x, int y) { return {static_cast<unsigned char>(x), static_cast<unsigned char>(y), 77}; }

} // namespace

TEST(IffFiles, TilesAndPlanes) {
    ZtTestFolder folder;
    // One 4 x 2 tile against four 2 x 1 tiles; a depth chunk and a foreign group in between.
    Bytes whole;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            const Bytes p = RawRgb(x, y);
            whole.insert(whole.end(), p.begin(), p.end());
        }
    }
    Bytes one;
    PutChunk(one, "RGBA", Tile(0, 0, 3, 1, whole));
    Bytes four;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; x += 2) {
            Bytes data = RawRgb(x, y);
            const Bytes second = RawRgb(x + 1, y);
            data.insert(data.end(), second.begin(), second.end());
            PutChunk(four, "ZBUF", Bytes(12, 0));
            PutChunk(four, "RGBA", Tile(x, y, x + 1, y, data));
        }
    }
    Bytes between;
    PutChunk(between, "FOR4", Group("XTRA", Bytes(8, 1)));
    PutChunk(between, "NOTE", Bytes(5, 2));
    const auto a = LoadBytes(folder, Iff(Tbhd(4, 2, 1, 0, 1), {}, one));
    const auto b = LoadBytes(folder, Iff(Tbhd(4, 2, 1, 0, 4), between, four));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetTypeCode(), kZtColor8);
    EXPECT_EQ(PixelAt<CztColor>(*a, 0, 3), Bgr(3, 1, 77)); // top row: y 1 from the bottom
    EXPECT_TRUE(SamePixels(a.get(), b.get()));

    // Run-length planes of blue, green and red give the same picture; data exactly as long as the
    // raw tile is read raw.
    Bytes planes;
    PutBytes(planes, {0x03, 0, 1, 2, 3, 0x03, 0, 1, 2, 3}); // blue: x
    PutBytes(planes, {0x83, 0, 0x83, 1});                   // green: y
    PutBytes(planes, {0x87, 77});                           // red
    Bytes rle;
    PutChunk(rle, "RGBA", Tile(0, 0, 3, 1, planes));
    EXPECT_TRUE(SamePixels(LoadBytes(folder, Iff(Tbhd(4, 2, 1, 0, 1), {}, rle)).get(), a.get()));
    Bytes gray(8, 0x83); // 8 bytes of an 8-pixel gray tile: raw, although they parse as packets
    Bytes rawGray;
    PutChunk(rawGray, "RGBA", Tile(0, 0, 3, 1, gray));
    const auto g = LoadBytes(folder, Iff(Tbhd(4, 2, 0, 0, 1), {}, rawGray));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->GetTypeCode(), kZtGray8);
    EXPECT_EQ(PixelAt<Gray8>(*g, 1, 3).value, 0x83);

    // A tile outside the picture fails.
    Bytes outside;
    PutChunk(outside, "RGBA", Tile(3, 0, 4, 0, Bytes(6, 1)));
    EXPECT_EQ(LoadBytes(folder, Iff(Tbhd(4, 2, 1, 0, 1), {}, outside)), nullptr);
}

TEST(IffFiles, SixteenBitAlpha) {
    ZtTestFolder folder;
    // 8 x 1 RGBA 16-bit, run-length: high planes alpha, blue, green, red, then the low planes.
    Bytes planes;
    for (int p = 0; p < 8; ++p) {
        PutBytes(planes, {0x87, 0x10 * p + 1});
    }
    Bytes tiles;
    PutChunk(tiles, "RGBA", Tile(0, 0, 7, 0, planes));
    const auto loaded = LoadBytes(folder, Iff(Tbhd(8, 1, 3, 1, 1), {}, tiles));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetTypeCode(), kZtRGBA16);
    // Alpha high 0x01, low 0x41; blue 0x11/0x51; green 0x21/0x61; red 0x31/0x71.
    EXPECT_EQ(PixelAt<CztRGBA16>(*loaded, 0, 7), (CztRGBA16{0x1151, 0x2161, 0x3171, 0x0141}));

    // Alpha alone: a gray image of the alpha values.
    Bytes alphaTile;
    PutChunk(alphaTile, "RGBA", Tile(0, 0, 1, 0, {9, 8}));
    const auto alpha = LoadBytes(folder, Iff(Tbhd(2, 1, 2, 0, 1), {}, alphaTile));
    ASSERT_NE(alpha, nullptr);
    ASSERT_EQ(alpha->GetTypeCode(), kZtGray8);
    EXPECT_EQ(PixelAt<Gray8>(*alpha, 0, 1).value, 8);
}
