/*
 * Tests the PSD loader on documents built in memory, and at the end on documents written by
 * ImageMagick. The helpers assemble layers and a merged image whose sample values follow from
 * channel, row and column, so an expected pixel can be worked out by hand. LoadBytes writes a
 * document to a fixed name and loads it through the registry. Several tests then point a
 * CztPSDLoader at that same file to read its mask with GetLayer, so the order of these calls
 * matters. A document with one layer loads as that layer, other documents as the merged image.
 */
#include "imagefile/loaders/PSDLoader.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "tests/imagefile/imagefileTestSupport.h"
#include "tests/imagefile/psdTestSupport.h"

#include <cstdlib>

namespace {

// Sample i is start + i * step, cut to 16 bits.
std::vector<std::uint16_t> Ramp(int count, int start, int step) {
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        samples[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(start + i * step);
    }
    return samples;
}

// A 3-channel merged image whose planes hold 10+i, 100+i and 200+i at sample i.
std::string MergedRgb(int width, int height) {
    const int n = width * height;
    // This only sizes the first plane, and the loop below replaces the values.
    std::vector<std::uint16_t> planes = Ramp(n, 10, 0);
    for (int i = 0; i < n; ++i) {
        // The mask keeps the samples within a byte on wide images: 200 + i would pass 255 from i =
        // 56 on.
        planes[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((10 + i) & 0xFF);
    }
    for (int base : {100, 200}) {
        for (int i = 0; i < n; ++i) {
            planes.push_back(static_cast<std::uint16_t>((base + i) & 0xFF));
        }
    }
    return ZtTestPsd::Raw(planes, 8);
}

// A single-layer RGB document whose layer covers a smaller rectangle of the document.
std::string SingleLayer(bool large, bool packed) {
    const ZtTestPsd psd(large);
    ZtTestPsdLayer layer;
    // Bottom and right are exclusive: 7 - 2 = 5 columns and 4 - 1 = 3 rows.
    layer.top = 1, layer.left = 2, layer.bottom = 4, layer.right = 7; // 5 x 3
    // Channel -1 is the transparency, and 0, 1 and 2 are red, green and blue. The loader has to
    // leave the first one out of an RGB result.
    for (std::int16_t id : {std::int16_t{-1}, std::int16_t{0}, std::int16_t{1}, std::int16_t{2}}) {
        std::string rows[3];
        std::vector<std::string> packedRows;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                // The values run from 10, at the start of channel -1, to 100 + 20 + 4 + 60 = 184,
                // at the end of blue, so they fit in a byte and differ between the colours at each
                // position.
                rows[y] += static_cast<char>(id * 50 + y * 10 + x + 60);
            }
            packedRows.push_back(ZtTestPsd::PackLiteral(rows[y]));
        }
        std::vector<std::uint16_t> samples;
        for (const std::string& row : rows) {
            for (char c : row) {
                // Going through an unsigned byte keeps values above 127 intact. With a signed
                // char, 184 would otherwise be widened to 65464.
                samples.push_back(static_cast<std::uint8_t>(c));
            }
        }
        layer.channels.push_back({id, packed ? psd.Packed(packedRows) : ZtTestPsd::Raw(samples, 8)});
    }
    // Build takes the height before the width, MergedRgb the width before the height. This
    // document is 9 wide and 6 high.
    return psd.Build(3, 6, 9, 8, {layer}, MergedRgb(9, 6));
}

// Each call overwrites doc.psd, and the file stays behind for a later GetLayer. The mask flag
// belongs to the registry's latest load, so it is read from the same registry after loading.
std::unique_ptr<CztImage> LoadBytes(ZtTestFolder& dir, const std::string& bytes, bool* mask = nullptr) {
    const CztString path = dir / u"doc.psd";
    EXPECT_TRUE(ZtTestWrite(path, bytes));
    ImageLoaderRegistry registry;
    std::unique_ptr<CztImage> image(registry.loadImageByProbing(path));
    if (mask) {
        *mask = registry.HasMaskChannel();
    }
    return image;
}

bool SameImage(const CztImage& a, const CztImage& b) {
    // Type and size are compared first because the loop reads both images with the width and
    // height of a.
    if (a.GetTypeCode() != b.GetTypeCode() || a.GetWidth() != b.GetWidth() ||
        a.GetHeight() != b.GetHeight()) {
        return false;
    }
    // Only the bytes of the pixels are compared, so padding at the end of a row may differ.
    const int bytes = a.GetWidth() * BytesPerPixel(a);
    for (int y = 0; y < a.GetHeight(); ++y) {
        if (std::memcmp(a.GetRowBytes(y), b.GetRowBytes(y), static_cast<std::size_t>(bytes)) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(PSDLoader, SingleLayerLoadsAsTheLayerRectangleInBlueGreenRed) {
    ZtTestFolder dir;
    for (const bool packed : {false, true}) {
        // Starts as true so that the check below proves it was cleared.
        bool mask = true;
        const auto image = LoadBytes(dir, SingleLayer(false, packed), &mask);
        ASSERT_NE(image, nullptr);
        EXPECT_FALSE(mask);
        EXPECT_EQ(image->GetTypeCode(), kZtColor8);
        EXPECT_EQ(image->GetWidth(), 5);
        EXPECT_EQ(image->GetHeight(), 3);
        // The last pixel of the layer, x = 4 and y = 2. Red is 60 + 20 + 4 = 84, and each further
        // channel adds 50.
        const auto* pixel = reinterpret_cast<const CztColor*>(image->GetRowBytes(2)) + 4;
        EXPECT_EQ(pixel->red, 60 + 20 + 4);
        EXPECT_EQ(pixel->green, 50 + 60 + 20 + 4);
        EXPECT_EQ(pixel->blue, 100 + 60 + 20 + 4);
    }
}

TEST(PSDLoader, LargeDocumentFormLoadsLikeTheNormalForm) {
    ZtTestFolder dir;
    for (const bool packed : {false, true}) {
        // Both loads use the same file name. The first image is already in memory when the second
        // document replaces the file.
        const auto normal = LoadBytes(dir, SingleLayer(false, packed));
        const auto large = LoadBytes(dir, SingleLayer(true, packed));
        ASSERT_NE(normal, nullptr);
        ASSERT_NE(large, nullptr);
        EXPECT_TRUE(SameImage(*normal, *large));
    }
}

TEST(PSDLoader, TwoLayersLoadAsTheMergedImageAndSoDoesTheMaskReader) {
    ZtTestFolder dir;
    const ZtTestPsd psd(false);
    ZtTestPsdLayer layer;
    // The layers are 2 x 2 in a document 4 wide, so the width of the result tells which source was
    // used.
    layer.bottom = 2, layer.right = 2;
    layer.channels = {{0, ZtTestPsd::Raw(Ramp(4, 0, 1), 8)}};
    const std::string bytes = psd.Build(3, 3, 4, 8, {layer, layer}, MergedRgb(4, 3));
    const auto image = LoadBytes(dir, bytes);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetTypeCode(), kZtColor8);
    EXPECT_EQ(image->GetWidth(), 4);
    // Row 1, column 2 is sample 1 * 4 + 2 = 6, and the planes add it to 10, 100 and 200.
    const auto* pixel = reinterpret_cast<const CztColor*>(image->GetRowBytes(1)) + 2; // sample 6
    EXPECT_EQ(pixel->red, 16);
    EXPECT_EQ(pixel->green, 106);
    EXPECT_EQ(pixel->blue, 206);
    CztPSDLoader reader;
    // Reads the document that LoadBytes left on disk. With no single layer to take a mask from,
    // GetLayer also gives the merged image.
    const std::unique_ptr<CztImage> mask(reader.GetLayer(dir / u"doc.psd"));
    ASSERT_NE(mask, nullptr);
    EXPECT_TRUE(SameImage(*mask, *image));
    EXPECT_EQ(reader.GetLayer(dir / u"missing.psd"), nullptr);
    EXPECT_EQ(reader.GetLayer(CztString()), nullptr);
}

TEST(PSDLoader, UserMaskComesBackInvertedInItsRectangle) {
    ZtTestFolder dir;
    for (const int depth : {8, 16}) {
        // The 16-bit pass uses the large document form as well, so two passes cover both depths
        // and both forms.
        const ZtTestPsd psd(depth == 16);
        ZtTestPsdLayer layer;
        layer.bottom = 4, layer.right = 5;
        // The mask, channel -2, stands between two colour channels. The loader has to go by the
        // channel ids and step over the mask data to find the next colour.
        layer.channels = {{0, ZtTestPsd::Raw(Ramp(20, 1, 3), depth)},
                          {-2, ZtTestPsd::Raw(Ramp(6, depth == 8 ? 10 : 1000, 1), depth)},
                          {1, ZtTestPsd::Raw(Ramp(20, 2, 3), depth)}};
        layer.maskLength = 20;
        // The mask covers columns 4 to 6 and rows 1 and 2. The document ends at column 4, so the
        // other two columns must be cut off.
        layer.maskTop = 1, layer.maskLeft = 4, layer.maskBottom = 3,
        layer.maskRight = 7; // 3 x 2, one column off
        layer.maskDefault = 40;
        const std::string bytes = psd.Build(3, 4, 5, depth, {layer}, MergedRgb(5, 4));
        bool hasMask = false;
        const auto image = LoadBytes(dir, bytes, &hasMask);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(hasMask);
        CztPSDLoader reader;
        const std::unique_ptr<CztImage> mask(reader.GetLayer(dir / u"doc.psd"));
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(mask->GetWidth(), 5);
        EXPECT_EQ(mask->GetHeight(), 4);
        const int top = depth == 8 ? 255 : 65535;
        // The default is an 8-bit value even in a 16-bit document. Multiplying by 257 stretches
        // it, as 255 * 257 = 65535. Inverted it gives 255 - 40 = 215, or 65535 - 10280 = 55255.
        const int outside = top - (depth == 8 ? 40 : 40 * 257);
        const auto at = [&](int x, int y) {
            return depth == 8 ? mask->GetRowBytes(y)[x]
                              : reinterpret_cast<const std::uint16_t*>(mask->GetRowBytes(y))[x];
        };
        EXPECT_EQ(mask->GetTypeCode(), depth == 8 ? kZtGray8 : kZtGray16);
        EXPECT_EQ(at(0, 0), outside);
        EXPECT_EQ(at(3, 1), outside);
        const int base = depth == 8 ? 10 : 1000;
        EXPECT_EQ(at(4, 1), top - base);       // mask sample 0
        // The mask is three samples wide, so its second row starts at sample 3 even though two
        // columns of each row are not shown. At 8 bits this gives 255 - 13 = 242.
        EXPECT_EQ(at(4, 2), top - (base + 3)); // mask sample 3 (second row)
        EXPECT_EQ(at(4, 3), outside);
        // The layer lacks channel 2: blue repeats red.
        const int redBytes = depth == 8 ? 1 : 2;
        // Blue is stored first and red third, so red lies two samples behind blue in the same
        // pixel.
        EXPECT_EQ(std::memcmp(image->GetRowBytes(2), image->GetRowBytes(2) + 2 * redBytes, redBytes), 0);
    }
}

TEST(PSDLoader, PackBitsRunsRepeat257MinusTheHeader) {
    ZtTestFolder dir;
    const ZtTestPsd psd(false);
    ZtTestPsdLayer layer;
    layer.bottom = 1, layer.right = 133;
    // 128 repeats 7 129 times, 255 repeats 8 twice, 1 copies 9 and 10; the lone last byte ends the row.
    const std::string row = std::string("\x80\x07\xff\x08\x01\x09\x0a\x63", 8);
    // The same row in all three channels lets the checks below use whichever colour they like.
    layer.channels = {{0, psd.Packed({row})}, {1, psd.Packed({row})}, {2, psd.Packed({row})}};
    const auto image = LoadBytes(dir, psd.Build(3, 1, 133, 8, {layer}, MergedRgb(133, 1)));
    ASSERT_NE(image, nullptr);
    const auto* pixels = reinterpret_cast<const CztColor*>(image->GetRowBytes(0));
    for (int x = 0; x < 129; ++x) {
        ASSERT_EQ(pixels[x].red, 7) << x;
    }
    EXPECT_EQ(pixels[129].red, 8);
    EXPECT_EQ(pixels[130].green, 8);
    EXPECT_EQ(pixels[131].blue, 9);
    EXPECT_EQ(pixels[132].blue, 10);
}

TEST(PSDLoader, MergedImagesByChannelCount) {
    ZtTestFolder dir;
    const ZtTestPsd psd(false);
    // Four planes load as RGBA whatever the colour mode says.
    std::vector<std::uint16_t> planes;
    for (int p = 0; p < 4; ++p) {
        for (int i = 0; i < 6; ++i) {
            // The thousands name the plane and the rest the sample, so a swapped channel shows at
            // once.
            planes.push_back(static_cast<std::uint16_t>(p * 1000 + i));
        }
    }
    auto image = LoadBytes(dir, psd.Build(4, 2, 3, 16, {}, ZtTestPsd::Raw(planes, 16)));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetTypeCode(), kZtRGBA16);
    // Row 1, column 2 of an image 3 wide is sample 5.
    const auto* pixel = reinterpret_cast<const CztRGBA16*>(image->GetRowBytes(1)) + 2; // sample 5
    EXPECT_EQ(pixel->red, 5);
    EXPECT_EQ(pixel->green, 1005);
    EXPECT_EQ(pixel->blue, 2005);
    EXPECT_EQ(pixel->alpha, 3005);

    // One packed row of each kind: three literal bytes, then a header of 0xFE, which repeats 5 257
    // - 254 = 3 times.
    image =
        LoadBytes(dir, psd.Build(1, 2, 3, 8, {}, psd.Packed({ZtTestPsd::PackLiteral("abc"), "\xfe\x05"})));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetTypeCode(), kZtGray8);
    EXPECT_EQ(image->GetRowBytes(0)[2], 'c');
    EXPECT_EQ(image->GetRowBytes(1)[2], 5);

    // Two planes (gray and alpha), five planes, other depths and other compressions fail.
    EXPECT_EQ(LoadBytes(dir, psd.Build(2, 2, 3, 8, {}, ZtTestPsd::Raw(Ramp(12, 0, 1), 8))), nullptr);
    EXPECT_EQ(LoadBytes(dir, psd.Build(5, 2, 3, 8, {}, ZtTestPsd::Raw(Ramp(30, 0, 1), 8))), nullptr);
    // 24 bytes are just what six samples of 32 bits need, so the depth causes the refusal and not
    // a lack of data.
    EXPECT_EQ(LoadBytes(dir, psd.Build(1, 2, 3, 32, {}, ZtTestPsd::Raw(Ramp(24, 0, 1), 8))), nullptr);
    // Here the compression code in front of the data is 2, with one byte for each of the six
    // pixels behind it.
    EXPECT_EQ(LoadBytes(dir, psd.Build(1, 2, 3, 8, {}, ZtTestPsd::Be16(2) + std::string(6, '\0'))), nullptr);
}

TEST(PSDLoader, DamagedDocumentsFailWithoutReadingOutsideTheFile) {
    ZtTestFolder dir;
    std::string masked;
    {
        const ZtTestPsd psd(false);
        ZtTestPsdLayer layer;
        layer.bottom = 2, layer.right = 2;
        // The mask channel adds mask fields and a second kind of channel to the cuts. Its data are
        // raw, while the other document has packed rows.
        layer.channels = {{0, ZtTestPsd::Raw(Ramp(4, 0, 1), 8)}, {-2, ZtTestPsd::Raw(Ramp(4, 0, 1), 8)}};
        layer.maskLength = 20;
        layer.maskBottom = 2, layer.maskRight = 2;
        masked = psd.Build(3, 2, 2, 8, {layer}, MergedRgb(2, 2));
    }
    const std::string whole = SingleLayer(false, true);
    // Every cut into the header or the layers; the single layer loads without the merged image, which
    // follows them.
    for (const auto& [bytes, merged] :
         {std::pair{whole, MergedRgb(9, 6)}, std::pair{masked, MergedRgb(2, 2)}}) {
        // The limit is the length of everything in front of the merged image, so the loop tries
        // each shorter prefix, the empty file included.
        for (std::size_t size = 0; size < bytes.size() - merged.size(); ++size) {
            EXPECT_EQ(LoadBytes(dir, bytes.substr(0, size)), nullptr) << size;
            CztPSDLoader reader;
            // The unique_ptr frees an image that comes back against expectation.
            EXPECT_EQ(std::unique_ptr<CztImage>(reader.GetLayer(dir / u"doc.psd")), nullptr) << size;
        }
    }
    // Rectangles and lengths that the file cannot hold.
    const ZtTestPsd psd(false);
    ZtTestPsdLayer layer;
    // The bottom edge is negative, so the rectangle has no valid height, and the empty merged part
    // leaves nothing to fall back on.
    layer.bottom = -5, layer.right = 2;
    layer.channels = {{0, ZtTestPsd::Raw(Ramp(4, 0, 1), 8)}};
    EXPECT_EQ(LoadBytes(dir, psd.Build(3, 2, 2, 8, {layer}, "")), nullptr);
    layer.bottom = 2;
    // Two samples where the 2 x 2 rectangle needs four.
    layer.channels = {{0, ZtTestPsd::Raw(Ramp(2, 0, 1), 8)}}; // half a plane
    const auto merged = LoadBytes(dir, psd.Build(3, 2, 2, 8, {layer}, MergedRgb(2, 2)));
    ASSERT_NE(merged, nullptr); // the layer read fails, the merged image serves
    EXPECT_EQ(merged->GetWidth(), 2);
    std::string huge = psd.Build(3, 2, 2, 8, {}, MergedRgb(2, 2));
    // Byte 14 is the highest byte of the big-endian height, which becomes more than two thousand
    // million rows.
    huge[14] = '\x7f'; // height
    EXPECT_EQ(LoadBytes(dir, huge), nullptr);
}

TEST(PSDLoader, ShortMaskDataIsSkippedAndTheOpeningOperationKeepsTheFile) {
    ZtTestFolder dir;
    const ZtTestPsd psd(false);
    ZtTestPsdLayer layer;
    layer.bottom = 2, layer.right = 3;
    // The mask test above uses 20 bytes. With 10 the loader has to pass over the mask data and
    // still find the channels behind them.
    layer.maskLength = 10;
    layer.channels = {{0, ZtTestPsd::Raw(Ramp(6, 0, 1), 8)},
                      {1, ZtTestPsd::Raw(Ramp(6, 0, 1), 8)},
                      {2, ZtTestPsd::Raw(Ramp(6, 50, 1), 8)}};
    ASSERT_TRUE(ZtTestWrite(dir / u"doc.psd", psd.Build(3, 2, 3, 8, {layer}, MergedRgb(3, 2))));
    CztPSDLoader reader;
    EXPECT_EQ(reader.Open(CztString(), nullptr), nullptr);
    auto reuse = std::make_unique<CztImageT<CztColor>>(3, 2);
    // The type and size match, so Open fills the given image and returns the same pointer. The
    // unique_ptr named reuse stays its owner, and the result must not be deleted separately.
    CztImage* image = reader.Open(dir / u"doc.psd", reuse.get());
    EXPECT_EQ(image, reuse.get());
    // The last pixel is sample 5, so the layer gives 50 + 5 = 55. The merged image would give 205,
    // which shows that the layer was read.
    EXPECT_EQ(reinterpret_cast<const CztColor*>(reuse->GetRowBytes(1))[2].blue, 55);
}

// ImageMagick writes the documents; its own decode, stored as PNG, is what ours must match.
TEST(PSDLoader, MatchesImageMagickOnItsOwnDocuments) {
    ZtTestFolder dir;
    ASSERT_TRUE(CztPNGSaver().Save(PatternImage<CztColor>(37, 23).get(), dir / u"source8.png"));
    ASSERT_TRUE(CztPNGSaver().Save(PatternImage<CztColor16>(37, 23).get(), dir / u"source16.png"));
    // Depth and compression for each run. Both words go straight into the command line.
    const char* variants[][2] = {{"8", "None"}, {"8", "RLE"}, {"16", "None"}, {"16", "RLE"}};
    for (const auto& [depth, compression] : variants) {
        SCOPED_TRACE(std::string(depth) + " " + compression);
        const bool deep = std::string(depth) == "16";
        const std::string psd = dir.Native(u"doc.psd");
        const std::string source = dir.Native(deep ? u"source16.png" : u"source8.png");
        const std::string reference = dir.Native(u"reference.png");
        // Needs the convert program on the path. The first call writes a three-channel document,
        // the second decodes its image [0]. PNG48 and PNG24 fix the reference to 16 or 8 bits per
        // channel, so that the pixel types can be compared too.
        const std::string make = "convert '" + source + "' -alpha off -type TrueColor -depth " + depth +
                                 " -compress " + compression + " '" + psd + "' && convert '" + psd +
                                 "[0]' -alpha off " + (deep ? "PNG48:'" : "PNG24:'") + reference + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        // The registry picks the loader for each file by probing, so one registry serves both the
        // document and its reference.
        ImageLoaderRegistry registry;
        const std::unique_ptr<CztImage> ours(registry.loadImageByProbing(dir / u"doc.psd"));
        const std::unique_ptr<CztImage> theirs(registry.loadImageByProbing(dir / u"reference.png"));
        ASSERT_NE(ours, nullptr);
        ASSERT_NE(theirs, nullptr);
        EXPECT_EQ(ours->GetTypeCode(), deep ? kZtColor16 : kZtColor8);
        EXPECT_TRUE(SameImage(*ours, *theirs));
    }
}
