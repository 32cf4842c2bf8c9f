/*
 * Checks the loaders against ImageMagick on files that ImageMagick itself writes. A pattern image
 * is saved as PNG, converted into one variant of a TGA, BMP, PNM or SGI file, then decoded by our
 * loader and by ImageMagick, and the raw bytes must agree. Both sides decode the same file, so a
 * conversion that changes colours, such as a 16-colour palette, does not disturb the comparison.
 * Cineon takes another path: ImageMagick supplies the 10-bit codes, and CINLoader's table turns
 * them into the expected samples.
 */
#include "imagefile/loaders/CINLoader.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "tests/imagefile/legacyFormats.h"

#include <cmath>

namespace {

enum class Source { Rgb8, Rgba8, Gray8, Rgb16, Gray16 };

// The width of 23 makes BMP rows need padding: a 24-bit row has 69 bytes and is stored as 72, a
// 1-bit row has 3 and is stored as 4.
std::unique_ptr<CztImage> SourceImage(Source kind) {
    switch (kind) {
    case Source::Rgb8:
        return PatternImage<CztColor>(23, 13, 3);
    case Source::Rgba8:
        return PatternImage<CztRGBA>(23, 13, 4);
    case Source::Gray8:
        return PatternImage<Gray8>(23, 13, 5);
    case Source::Rgb16:
        return PatternImage<CztColor16>(23, 13, 6);
    default:
        return PatternImage<Gray16>(23, 13, 7);
    }
}

// A file ImageMagick writes from a pattern image, and what we expect of it.
struct MagickCase {
    // With an empty format, the extension here decides what convert writes.
    const char* name;
    Source source;
    std::vector<std::string> options;
    std::string format; // "BMP3:" or empty
    int offset;         // a header byte that shows the variant written
    // For BMP, offset 28 holds the low byte of the bits per pixel, so b4.bmp expects 4; b124.bmp
    // looks at offset 14, the header size.
    int value;
    // Map and depth set the layout of ImageMagick's decode and must fit type: "rgb" at 16 bits
    // gives 6 bytes a pixel, as kZtColor16 does.
    std::string map;
    int depth;
    int type;
};

std::string Hex(const std::string& s) {
    std::string out;
    char digits[4];
    // Unsigned, so that a byte such as 0xFF prints as "ff"; a negative char would widen to eight
    // digits and be cut to fit the buffer.
    for (unsigned char c : s.substr(0, 48)) {
        std::snprintf(digits, sizeof digits, "%02x ", c);
        out += digits;
    }
    return out;
}

} // namespace

// Our decode of the files ImageMagick writes equals ImageMagick's decode of them, and windows equal
// copies out of the whole picture.
TEST(LegacyLoaders, DecodeImageMagicksFilesAsItDoes) {
    ASSERT_EQ(ZtTestRun({"convert", "-version"}), 0) << "ImageMagick is installed by tools/setup.sh";
    const std::vector<MagickCase> cases = {
        {"t2.tga", Source::Rgb8, {"-compress", "none"}, "", 2, 2, "rgb", 8, kZtColor8},
        {"t10.tga", Source::Rgb8, {"-compress", "RLE"}, "", 2, 10, "rgb", 8, kZtColor8},
        {"t1.tga", Source::Rgb8, {"-type", "Palette"}, "", 2, 1, "rgb", 8, kZtColor8},
        {"t9.tga", Source::Rgb8, {"-type", "Palette", "-compress", "RLE"}, "", 2, 9, "rgb", 8, kZtColor8},
        {"t3.tga", Source::Gray8, {"-type", "Grayscale"}, "", 2, 3, "gray", 8, kZtGray8},
        {"t11.tga",
         Source::Gray8,
         {"-type", "Grayscale", "-compress", "RLE"},
         "",
         2,
         11,
         "gray",
         8,
         kZtGray8},
        {"t2a.tga", Source::Rgba8, {"-compress", "none"}, "", 16, 32, "rgba", 8, kZtRGBA8},
        {"t10a.tga", Source::Rgba8, {"-compress", "RLE"}, "", 2, 10, "rgba", 8, kZtRGBA8},
        {"b1.bmp", Source::Rgb8, {"-monochrome", "-compress", "none"}, "BMP3:", 28, 1, "gray", 8, kZtGray8},
        {"b4.bmp",
         Source::Rgb8,
         {"-type", "Palette", "-colors", "16", "-compress", "none"},
         "BMP3:",
         28,
         4,
         "rgb",
         8,
         kZtColor8},
        {"b8.bmp",
         Source::Rgb8,
         {"-type", "Palette", "-compress", "none"},
         "BMP3:",
         28,
         8,
         "rgb",
         8,
         kZtColor8},
        {"b24.bmp", Source::Rgb8, {"-compress", "none"}, "BMP3:", 28, 24, "rgb", 8, kZtColor8},
        {"b32.bmp",
         Source::Rgba8,
         {"-compress", "none", "-define", "bmp3:alpha=true"},
         "BMP3:",
         28,
         32,
         "rgba",
         8,
         kZtRGBA8},
        {"b124.bmp", Source::Rgb8, {}, "", 14, 124, "rgb", 8, kZtColor8},
        {"p5.pgm", Source::Gray8, {}, "", 1, '5', "gray", 8, kZtGray8},
        {"p6.ppm", Source::Rgb8, {}, "", 1, '6', "rgb", 8, kZtColor8},
        {"p5-16.pgm", Source::Gray16, {"-depth", "16"}, "", 1, '5', "gray", 16, kZtGray16},
        {"p6-16.ppm", Source::Rgb16, {"-depth", "16"}, "", 1, '6', "rgb", 16, kZtColor16},
        {"s.sgi", Source::Rgb8, {"-compress", "none"}, "", 2, 0, "rgb", 8, kZtColor8},
        {"sr.sgi", Source::Rgb8, {"-compress", "RLE"}, "", 2, 1, "rgb", 8, kZtColor8},
        {"sra.sgi", Source::Rgba8, {"-compress", "RLE"}, "", 2, 1, "rgba", 8, kZtRGBA8},
        {"srg.sgi", Source::Gray8, {"-compress", "RLE"}, "", 2, 1, "gray", 8, kZtGray8},
        {"s16.sgi", Source::Rgb16, {"-compress", "none"}, "", 3, 2, "rgb", 16, kZtColor16},
    };
    ZtTestFolder folder;
    for (const MagickCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = SourceImage(c.source);
        ASSERT_TRUE(CztPNGSaver().Save(source.get(), folder / "in.png"));
        // The options follow the input, so they act on the image already read and on how it is
        // written.
        std::vector<std::string> args{"convert", folder.Native(u"in.png")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.format + folder.Native(CztString(c.name)));
        ASSERT_EQ(ZtTestRun(args), 0);
        const std::string bytes = ZtTestRead(folder / CztString(c.name)).value();
        ASSERT_GT(bytes.size(), static_cast<std::size_t>(c.offset));
        // Stops here on a mismatch, because a pass on another variant would say nothing about the
        // layout this case is meant to cover.
        ASSERT_EQ(static_cast<unsigned char>(bytes[c.offset]), c.value)
            << "ImageMagick wrote another variant";

        const auto loaded = LoadFile(folder / CztString(c.name));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetTypeCode(), c.type);
        const std::string ours = RawPixels(*loaded);
        const std::string theirs = ImageMagickPixels(folder, CztString(c.name), c.map, c.depth);
        // Comparing to a bool keeps a failure from printing both whole pictures; Hex shows the
        // first 48 bytes of each instead.
        EXPECT_EQ(ours == theirs, true) << Hex(ours) << "\n" << Hex(theirs);
        ExpectWindowsMatch(folder / CztString(c.name), *loaded);

        // Loading again into the image of the first load fills it in place.
        ImageLoaderRegistry registry;
        // The same pointer comes back, so loaded stays the sole owner.
        EXPECT_EQ(registry.loadImageByProbing(folder / CztString(c.name), loaded.get()), loaded.get());
    }
}

// ImageMagick's 10-bit Cineon codes through the log-to-linear table give our pixels.
TEST(LegacyLoaders, CineonFromImageMagickFollowsTheTable) {
    ZtTestFolder folder;
    const auto source = PatternImage<CztColor16>(23, 13, 9);
    ASSERT_TRUE(CztPNGSaver().Save(source.get(), folder / "in.png"));
    ASSERT_EQ(ZtTestRun({"convert", folder.Native(u"in.png"), "-depth", "10", folder.Native(u"c.cin")}), 0);
    const auto loaded = LoadFile(folder / "c.cin");
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetTypeCode(), kZtColor16);
    // ImageMagick reports each code n as n x 65535 / 1023 on the 16-bit scale.
    const std::string codes = ImageMagickPixels(folder, u"c.cin", "rgb", 16, true);
    // Three channels of two bytes per pixel; the loop below reads bytes in pairs and relies on
    // this even length.
    ASSERT_EQ(codes.size(), 23u * 13 * 6);
    std::string expected;
    for (std::size_t i = 0; i < codes.size(); i += 2) {
        const int v = (static_cast<unsigned char>(codes[i]) << 8) | static_cast<unsigned char>(codes[i + 1]);
        // Undoes that scaling: code 685 arrives as 43882, and 43882 x 1023 / 65535 = 684.997
        // rounds back to 685. Codes lie about 64 apart on the 16-bit scale, so rounding cannot
        // reach a neighbour, and 65535 gives 1023, the table's last index.
        const auto code = static_cast<int>(std::lround(v * 1023.0 / 65535.0));
        const std::uint16_t linear = CINLoader::kLogToLinear[code];
        // High byte first, the order in which RawPixels is compared: 52634 becomes 0xCD, 0x9A.
        expected.push_back(static_cast<char>(linear >> 8));
        expected.push_back(static_cast<char>(linear & 0xFF));
    }
    EXPECT_EQ(RawPixels(*loaded), expected);
    ExpectWindowsMatch(folder / "c.cin", *loaded);
}
