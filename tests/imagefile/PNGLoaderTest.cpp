/*
 * Tests the PNG loader together with the PNG saver. Most cases save a pattern image, load it back
 * and compare pixels; files the saver is not used for, such as palette, low-depth and gray-alpha
 * ones, are written by WritePngFixture from raw row bytes. Loading goes through the loader
 * registry or LoadFile, while PixelTypeOf asks the loader for the type alone. The last tests cover
 * reuse of a caller's image, damaged chunks and the compression level.
 */
#include "imagefile/loaders/PNGLoader.h"
#include "image/ztImageDispatch.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "tests/imagefile/imagefileTestSupport.h"

#include <zlib.h>

namespace {

// The PNG loader's pixel type of a file, asked directly.
std::optional<int> PixelTypeOf(const CztString& path) {
    // The file must already exist. An empty result means that the loader refused the file, which
    // differs from a type of 0: that is a successful answer, given for a 4-bit palette.
    std::FILE* file = std::fopen(path.ToUtf8().c_str(), "rb");
    PNGLoader loader;
    int type = -1;
    const bool ok = loader.GetPixelType(file, type);
    std::fclose(file);
    return ok ? std::optional<int>(type) : std::nullopt;
}

// The test framework builds a new fixture for each test, so equal file names in different tests do
// not clash.
class PngFiles : public testing::Test {
protected:
    ZtTestFolder folder;
};

} // namespace

// Every integer pixel type comes back bit for bit, plain and interlaced.
TEST_F(PngFiles, SavedImagesLoadBackExactly) {
    for (const bool interlace : {false, true}) {
        SCOPED_TRACE(interlace ? "interlaced" : "plain");
        CztPNGSaver saver;
        saver.m_bInterlace = interlace;
        // The second pass overwrites the files of the first. Another seed gives other pixels, so a
        // stale file would show up as a mismatch.
        const std::uint32_t seed = interlace ? 3 : 4;
        ExpectSavedImageLoadsBack<Gray8>(saver, folder / "g8.png", seed);
        ExpectSavedImageLoadsBack<CztColor>(saver, folder / "c8.png", seed);
        ExpectSavedImageLoadsBack<CztRGBA>(saver, folder / "a8.png", seed);
        ExpectSavedImageLoadsBack<Gray16>(saver, folder / "g16.png", seed);
        ExpectSavedImageLoadsBack<CztColor16>(saver, folder / "c16.png", seed);
        ExpectSavedImageLoadsBack<CztRGBA16>(saver, folder / "a16.png", seed);
    }
    // The pixel type the header gives, asked without decoding.
    for (const int type : {kZtGray8, kZtColor8, kZtRGBA8, kZtGray16, kZtColor16, kZtRGBA16}) {
        // Turns the runtime code into a compile-time pixel type, which the generic lambda reads
        // from its tag. A failed ASSERT leaves only the lambda, and the check after it still runs.
        ZtWithTypeCode(type, [&](auto tag) {
            CztPNGSaver saver;
            ASSERT_TRUE(saver.Save(PatternImage<typename decltype(tag)::Type>(3, 2).get(), folder / "t.png"));
        });
        EXPECT_EQ(PixelTypeOf(folder / "t.png"), type);
    }
}

// PNG holds no floats: float RGBA goes through the tone curve to 8-bit RGB, float gray to 8-bit gray.
TEST_F(PngFiles, FloatImagesAreWrittenAsEightBits) {
    const auto rgba = PatternImage<CztRGBA32>(7, 5);
    const auto gray = PatternImage<GrayF>(7, 5);
    CztPNGSaver saver;
    ASSERT_TRUE(saver.Save(rgba.get(), folder / "rgba.png"));
    ASSERT_TRUE(saver.Save(gray.get(), folder / "gray.png"));
    // The expected pixels come from the converting constructors of the image class, so the saver
    // has to agree with that conversion exactly.
    const CztImageT<CztColor> rgb8(*rgba);
    const CztImageT<Gray8> gray8(*gray);
    EXPECT_TRUE(SamePixels(LoadFile(folder / "rgba.png").get(), &rgb8));
    EXPECT_TRUE(SamePixels(LoadFile(folder / "gray.png").get(), &gray8));
}

// The 16-bit samples of the file (big-endian, red first) reach memory in host order, blue first.
TEST_F(PngFiles, SixteenBitSamplesInHostOrderBlueFirst) {
    PngFixture f;
    f.width = 2;
    f.height = 1;
    f.colorType = PNG_COLOR_TYPE_RGB;
    f.depth = 16;
    // Two pixels of six bytes. The first has red 0x1234, green 0x5678 and blue 0x9ABC, and since
    // CztColor16 lists blue first it is expected in reverse order below.
    f.rows = {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
    ASSERT_TRUE(WritePngFixture(folder / "rgb16.png", f));
    const auto loaded = LoadFile(folder / "rgb16.png");
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetTypeCode(), kZtColor16);
    EXPECT_EQ(PixelAt<CztColor16>(*loaded, 0, 0), (CztColor16{0x9ABC, 0x5678, 0x1234}));
    EXPECT_EQ(PixelAt<CztColor16>(*loaded, 0, 1), (CztColor16{0x0506, 0x0304, 0x0102}));
}

// Palette files give their indices as gray; gray files of 1, 2 and 4 bits are widened; alpha of
// gray files is dropped.
TEST_F(PngFiles, PaletteLowDepthAndGrayAlphaFiles) {
    PngFixture palette;
    palette.width = 3;
    palette.height = 1;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    // These are indices. If the loader looked them up, the first pixel would come back as 9, the
    // gray of entry 3, and not as 3.
    palette.rows = {{3, 0, 2}};
    ASSERT_TRUE(WritePngFixture(folder / "palette.png", palette));
    auto loaded = LoadFile(folder / "palette.png");
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetTypeCode(), kZtGray8);
    EXPECT_EQ(PixelAt<Gray8>(*loaded, 0, 0).value, 3);
    EXPECT_EQ(PixelAt<Gray8>(*loaded, 0, 2).value, 2);
    EXPECT_EQ(PixelTypeOf(folder / "palette.png"), kZtGray8);

    palette.depth = 4;
    // The same three indices, two to a byte with the high half first; the last half byte is
    // padding. At this depth the load is refused.
    palette.rows = {{0x30, 0x20}};
    ASSERT_TRUE(WritePngFixture(folder / "palette4.png", palette));
    EXPECT_EQ(LoadFile(folder / "palette4.png"), nullptr);
    EXPECT_EQ(PixelTypeOf(folder / "palette4.png"), 0);

    PngFixture bits;
    bits.width = 10;
    bits.height = 1;
    bits.depth = 1;
    // Pixels are taken from the highest bit down: eight from the first byte and two from the
    // second, whose other six bits are padding. A set bit widens to 255, a clear one to 0.
    bits.rows = {{0b10110000, 0b01000000}};
    ASSERT_TRUE(WritePngFixture(folder / "bits.png", bits));
    loaded = LoadFile(folder / "bits.png");
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetTypeCode(), kZtGray8);
    const int expected[10] = {255, 0, 255, 255, 0, 0, 0, 0, 0, 255};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(PixelAt<Gray8>(*loaded, 0, i).value, expected[i]) << i;
    }

    PngFixture grayAlpha;
    grayAlpha.width = 2;
    grayAlpha.height = 1;
    grayAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    grayAlpha.depth = 16;
    // Gray and alpha alternate, two bytes each. The second pixel has alpha 0 and still must come
    // back as 0xABCD, so the alpha is dropped and not multiplied in.
    grayAlpha.rows = {{0x12, 0x34, 0xFF, 0xFF, 0xAB, 0xCD, 0x00, 0x00}};
    ASSERT_TRUE(WritePngFixture(folder / "grayalpha.png", grayAlpha));
    loaded = LoadFile(folder / "grayalpha.png");
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetTypeCode(), kZtGray16);
    EXPECT_EQ(PixelAt<Gray16>(*loaded, 0, 0).value, 0x1234);
    EXPECT_EQ(PixelAt<Gray16>(*loaded, 0, 1).value, 0xABCD);
    EXPECT_EQ(PixelTypeOf(folder / "grayalpha.png"), kZtGray16);
}

TEST_F(PngFiles, InterlacedFileEqualsItsPlainTwin) {
    // Interlacing works in blocks of 8 x 8. 33 and 17 each leave a remainder of one, so the
    // partial blocks at the right and lower edges are covered.
    const auto image = PatternImage<CztColor>(33, 17);
    CztPNGSaver saver;
    ASSERT_TRUE(saver.Save(image.get(), folder / "plain.png"));
    saver.m_bInterlace = true;
    ASSERT_TRUE(saver.Save(image.get(), folder / "interlaced.png"));
    // If both files were equal, the interlace option would have had no effect and the next check
    // would prove nothing.
    EXPECT_NE(*ZtTestRead(folder / "plain.png"), *ZtTestRead(folder / "interlaced.png"));
    EXPECT_TRUE(SamePixels(LoadFile(folder / "plain.png").get(), LoadFile(folder / "interlaced.png").get()));
}

TEST_F(PngFiles, ReuseOnlyAMatchingImage) {
    const auto image = PatternImage<CztRGBA>(6, 4);
    CztPNGSaver saver;
    ASSERT_TRUE(saver.Save(image.get(), folder / "a.png"));
    // The right size but the wrong pixel type: the loader has to return a new image.
    CztImageT<CztColor> rgb(6, 4);
    const auto loaded = LoadFile(folder / "a.png", &rgb);
    ASSERT_NE(loaded.get(), &rgb);
    EXPECT_EQ(loaded->GetTypeCode(), kZtRGBA8);
    CztImageT<CztRGBA> rgba(6, 4);
    ImageLoaderRegistry registry;
    // The registry is called directly because the result is the caller's own object. It lives on
    // the stack, so no unique_ptr may take it over.
    EXPECT_EQ(registry.loadImageByProbing(folder / "a.png", &rgba), &rgba);
    EXPECT_TRUE(SamePixels(&rgba, image.get()));
}

// libpng's warnings end a load as its errors do: a bad CRC on an ancillary chunk fails the file,
// with the library's message on standard error.
TEST_F(PngFiles, AncillaryChunkWithABadCrcFailsTheLoad) {
    CztPNGSaver saver;
    ASSERT_TRUE(saver.Save(PatternImage<Gray8>(4, 4).get(), folder / "a.png"));
    std::string bytes = *ZtTestRead(folder / "a.png");
    // A tEXt chunk after IHDR (8 + 25 bytes), with a CRC that does not match.
    const std::string data = std::string("Comment") + '\0' + "hello";
    // A chunk is a big-endian length, a four-letter type, the data and a CRC. The data here are 7
    // + 1 + 5 = 13 bytes, so only the lowest length byte is not zero.
    std::string chunk;
    for (const unsigned v : {0u, 0u, 0u, static_cast<unsigned>(data.size())}) {
        chunk += static_cast<char>(v);
    }
    chunk += "tEXt" + data + "\x01\x02\x03\x04";
    bytes.insert(33, chunk);
    ASSERT_TRUE(ZtTestWrite(folder / "badcrc.png", bytes));
    std::unique_ptr<CztImage> loaded;
    // The load runs inside the capture, so the library's message lands in a string that can be
    // searched.
    const std::string message = StderrOf([&] { loaded = LoadFile(folder / "badcrc.png"); });
    EXPECT_EQ(loaded, nullptr);
    EXPECT_NE(message.find("PNG: tEXt"), std::string::npos) << message;

    // The same chunk with its right CRC loads.
    const std::string typeAndData = "tEXt" + data;
    // The CRC covers the type and the data but not the length field.
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()), static_cast<uInt>(typeAndData.size()));
    for (int i = 0; i < 4; ++i) {
        // The CRC sits behind the length, the type and the 13 data bytes, at 33 + 8 + 13 = 54,
        // with its high byte first.
        bytes[33 + 8 + data.size() + i] = static_cast<char>(crc >> (24 - 8 * i));
    }
    ASSERT_TRUE(ZtTestWrite(folder / "goodcrc.png", bytes));
    EXPECT_NE(LoadFile(folder / "goodcrc.png"), nullptr);
}

// The level is held to 0..9 and the held value stays in the option.
TEST_F(PngFiles, CompressionLevelIsHeldToTheZlibRange) {
    const auto image = PatternImage<CztColor>(40, 40);
    const std::pair<int, int> cases[] = {{12, 9}, {-3, 0}, {6, 6}};
    for (const auto& [given, held] : cases) {
        CztPNGSaver saver;
        saver.m_nCompressionLevel = given;
        ASSERT_TRUE(saver.Save(image.get(), folder / "a.png"));
        EXPECT_EQ(saver.m_nCompressionLevel, held);
        // A second saver, given the held level directly, must write the same bytes. This shows
        // that the held level is the one used for compression and not just the one stored.
        CztPNGSaver reference;
        reference.m_nCompressionLevel = held;
        ASSERT_TRUE(reference.Save(image.get(), folder / "b.png"));
        EXPECT_EQ(*ZtTestRead(folder / "a.png"), *ZtTestRead(folder / "b.png"));
    }
}
