/*
 * Checks pixel conversion between image types, from single samples up to images whose type is
 * switched in place. Small helpers build a source, construct a target of another type from it and
 * read the pixels back. The exhaustive checks recompute the rule for each pixel and compare. Tests
 * for unwritten pixels and failed allocation swap the pixel heap for a hook, whose fill byte is a
 * global that must be set before the target is built.
 */
#include "image/ztImageConvert.h"
#include "image/ztImageTile.h"
#include "image/ztToneMap.h"
#include "imageTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Converts a one-pixel image of type S to type D and returns the pixel.
template <typename D, typename S>
D Convert(const S& pixel) {
    auto source = RowImage<S>({pixel});
    CztImageT<D> target(*source);
    return target.GetRow(0)[0];
}

// The expected values fit 184 x v^e: 0.18^0.454545 is about 0.459, and 184 x 0.459 gives 84. Past
// the top of the curve, infinity included, the result stops at 255, while zero, negatives and NaN
// give 0.
TEST(ToneMapSample, CurveAndLimits) {
    constexpr float e = 0.454545f;
    EXPECT_EQ(ToneMapSample(1.0f, e), 184);
    EXPECT_EQ(ToneMapSample(0.18f, e), 84);
    EXPECT_EQ(ToneMapSample(0.0f, e), 0);
    EXPECT_EQ(ToneMapSample(-2.0f, e), 0);
    EXPECT_LT(ToneMapSample(2.0f, e), 255);
    EXPECT_EQ(ToneMapSample(2.05f, e), 255);
    EXPECT_EQ(ToneMapSample(std::numeric_limits<float>::infinity(), e), 255);
    EXPECT_EQ(ToneMapSample(std::numeric_limits<float>::quiet_NaN(), e), 0);
}

// Pure red shows the weighting: 9798 x 255 / 32768 is 76.2, so 76. The weights add up to 32769,
// one more than 32768, so 16-bit white weighs in at almost 65537 and needs the limit. A 16-bit
// gray drops its low byte: 0x12AB gives 0x12, where rounding would give 0x13.
TEST(PixelConversion, ToEightBitGray) {
    EXPECT_EQ((Convert<Gray8>(CztColor{255, 255, 255})), Gray8{255});
    EXPECT_EQ((Convert<Gray8>(CztColor{0, 0, 0})), Gray8{0});
    EXPECT_EQ((Convert<Gray8>(CztColor{0, 0, 255})), Gray8{76});   // pure red
    EXPECT_EQ((Convert<Gray8>(CztRGBA{0, 0, 255, 0})), Gray8{76}); // alpha ignored
    EXPECT_EQ((Convert<Gray8>(Gray16{0x12AB})), Gray8{0x12});
    EXPECT_EQ((Convert<Gray8>(CztColor16{65535, 65535, 65535})), Gray8{255}); // limited
    EXPECT_EQ((Convert<Gray8>(CztRGBA16{0, 0, 65535, 7})), Gray8{76});
    EXPECT_EQ((Convert<Gray8>(GrayF{254.6f})), Gray8{255});
    EXPECT_EQ((Convert<Gray8>(GrayF{99.4f})), Gray8{99});
    // Saturated rather than wrapped to the low byte (256 would have given 0).
    EXPECT_EQ((Convert<Gray8>(GrayF{255.7f})), Gray8{255});
    EXPECT_EQ((Convert<Gray8>(GrayF{1000.0f})), Gray8{255});
    EXPECT_EQ((Convert<Gray8>(GrayF{-3.0f})), Gray8{0});
    EXPECT_EQ((Convert<Gray8>(GrayF{std::nanf("")})), Gray8{0});
    // Float RGBA: tone-mapped, then weighed (184 in every channel stays 184).
    EXPECT_EQ((Convert<Gray8>(CztRGBA32{1.0f, 1.0f, 1.0f, 0.0f})), Gray8{184});
}

// Every 8-bit colour, in rows whose width is no multiple of any vector width, so that the row
// loops' vector bodies and their scalar tails both meet every value: the BT.601 sum with its
// rounding half, in units of 1/32768.
TEST(PixelConversion, EveryColourToGrayByTheWeightedSum) {
    constexpr int kWidth = 4099;
    // 4099 x 4093 is 16777207, nine short of 2^24, so the added row brings in the last nine
    // colours. The mask below wraps the other 4090 pixels of that row back to colour 0 onwards.
    constexpr int kHeight = (1 << 24) / kWidth + 1;
    auto expected = [](int b, int g, int r) {
        // White gives 32769 x 255 + 16384 = 8372479, which shifts down to 255, so the cast cannot
        // wrap.
        return static_cast<std::uint8_t>((9798u * r + 19235u * g + 3736u * b + 16384u) >> 15);
    };
    CztImageT<CztColor> colour(kWidth, kHeight);
    CztImageT<CztRGBA> rgba(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        CztColor* c = colour.GetRow(y);
        CztRGBA* a = rgba.GetRow(y);
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t v = static_cast<std::uint32_t>(y * kWidth + x) & 0xFFFFFF;
            c[x] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                    static_cast<std::uint8_t>(v >> 16)};
            // The alpha byte varies with the colour, so any share it had in the gray sum would
            // show as wrong pixels.
            a[x] = {c[x].blue, c[x].green, c[x].red, static_cast<std::uint8_t>(v * 7)};
        }
    }
    CztImageT<CztGrayT<std::uint8_t>> fromColour(kWidth, kHeight);
    CztImageT<CztGrayT<std::uint8_t>> fromRGBA(kWidth, kHeight);
    ZtConvertPixels(colour, fromColour);
    ZtConvertPixels(rgba, fromRGBA);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const CztColor& c = colour.GetRow(y)[x];
            const std::uint8_t want = expected(c.blue, c.green, c.red);
            wrong += fromColour.GetRow(y)[x].value != want;
            wrong += fromRGBA.GetRow(y)[x].value != want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Colour targets treat float alpha differently from gray ones. An alpha of 0.001 scales to 0.255,
// rounds to 0 and blackens the pixel here, while the gray test above expects 184 even with alpha
// 0.
TEST(PixelConversion, ToEightBitColour) {
    EXPECT_EQ((Convert<CztColor>(Gray8{7})), (CztColor{7, 7, 7}));
    EXPECT_EQ((Convert<CztColor>(CztRGBA{1, 2, 3, 4})), (CztColor{1, 2, 3}));
    EXPECT_EQ((Convert<CztColor>(Gray16{0x12AB})), (CztColor{0x12, 0x12, 0x12}));
    EXPECT_EQ((Convert<CztColor>(CztColor16{0x0100, 0x0200, 0xFF00})), (CztColor{1, 2, 255}));
    EXPECT_EQ((Convert<CztColor>(CztRGBA16{0x0100, 0x0200, 0xFF00, 0})), (CztColor{1, 2, 255}));
    EXPECT_EQ((Convert<CztColor>(GrayF{127.5f})), (CztColor{128, 128, 128}));
    EXPECT_EQ((Convert<CztColor>(CztRGBA32{1.0f, 0.18f, 0.0f, 1.0f})), (CztColor{184, 84, 0}));
    // Transparent to the byte: black.
    EXPECT_EQ((Convert<CztColor>(CztRGBA32{1.0f, 1.0f, 1.0f, 0.001f})), (CztColor{0, 0, 0}));
}

// The byte moves done 16 or 32 bytes at a time: rows of every width around the steps, each pixel by
// its rule, and the end of each row left to the plain loop.
TEST(PixelConversion, ByteMovesGiveEveryPixelItsRule) {
    std::mt19937 random(5);
    const auto byte = [&random] {
        return static_cast<std::uint8_t>(random());
    };
    // Three-byte pixels take 15 and 18 bytes at widths 5 and 6, and 30 and 33 at 10 and 11, so the
    // list falls on both sides of the 16- and 32-byte steps. The widths around 16, 32 and 64 do
    // the same for one-byte pixels.
    for (const int width :
         {1, 4, 5, 6, 9, 10, 11, 15, 16, 17, 21, 22, 31, 32, 33, 34, 63, 64, 65, 96, 97, 1001}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        constexpr int kRows = 3;
        CztImageT<Gray8> gray(width, kRows);
        CztImageT<CztColor> colour(width, kRows);
        CztImageT<CztRGBA> rgba(width, kRows);
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < width; ++c) {
                gray.GetRow(r)[c] = Gray8{byte()};
                colour.GetRow(r)[c] = CztColor{byte(), byte(), byte()};
                rgba.GetRow(r)[c] = CztRGBA{byte(), byte(), byte(), byte()};
            }
        }
        const CztImageT<CztColor16> colour16(static_cast<const CztImage&>(colour));
        const CztImageT<CztColor> fromGray(static_cast<const CztImage&>(gray));
        const CztImageT<CztColor> fromRGBA(static_cast<const CztImage&>(rgba));
        const CztImageT<CztRGBA> fromColour(static_cast<const CztImage&>(colour));
        int wrong = 0;
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < width; ++c) {
                const CztColor s = colour.GetRow(r)[c];
                const std::uint8_t g = gray.GetRow(r)[c].value;
                const CztRGBA a = rgba.GetRow(r)[c];
                const auto wide = [](std::uint8_t v) {
                    // Multiplying by 257 repeats the byte in both halves: 0xAB becomes 0xABAB, and
                    // 255 the full 65535.
                    return static_cast<std::uint16_t>(v * 257);
                };
                wrong += !(colour16.GetRow(r)[c] == CztColor16{wide(s.blue), wide(s.green), wide(s.red)});
                wrong += !(fromGray.GetRow(r)[c] == CztColor{g, g, g});
                wrong += !(fromRGBA.GetRow(r)[c] == CztColor{a.blue, a.green, a.red});
                wrong += !(fromColour.GetRow(r)[c] == CztRGBA{s.blue, s.green, s.red, 0});
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A source without alpha gives alpha 0, not 255. Float alpha is scaled by 255, rounded and
// limited: 7.0 would be 1785 and stops at 255.
TEST(PixelConversion, ToEightBitRGBA) {
    EXPECT_EQ((Convert<CztRGBA>(Gray8{200})), (CztRGBA{200, 200, 200, 0}));
    EXPECT_EQ((Convert<CztRGBA>(CztColor{1, 2, 3})), (CztRGBA{1, 2, 3, 0}));
    EXPECT_EQ((Convert<CztRGBA>(Gray16{0xFF01})), (CztRGBA{255, 255, 255, 0}));
    EXPECT_EQ((Convert<CztRGBA>(CztColor16{0x0100, 0x0200, 0x0300})), (CztRGBA{1, 2, 3, 0}));
    EXPECT_EQ((Convert<CztRGBA>(CztRGBA16{0x0100, 0x0200, 0x0300, 0x0400})), (CztRGBA{1, 2, 3, 4}));
    EXPECT_EQ((Convert<CztRGBA>(GrayF{300.0f})), (CztRGBA{255, 255, 255, 0}));
    EXPECT_EQ((Convert<CztRGBA>(CztRGBA32{1.0f, 1.0f, 1.0f, 1.0f})), (CztRGBA{184, 184, 184, 255}));
    EXPECT_EQ((Convert<CztRGBA>(CztRGBA32{1.0f, 1.0f, 1.0f, 0.001f})).alpha, 0);
    EXPECT_EQ((Convert<CztRGBA>(CztRGBA32{0.0f, 0.0f, 0.0f, 0.5f})).alpha, 128); // 127.5 rounds up
    EXPECT_EQ((Convert<CztRGBA>(CztRGBA32{0.0f, 0.0f, 0.0f, 7.0f})).alpha, 255);
}

// Eight-bit and float gray samples are scaled by 257, so 255 reaches exactly 65535. Pure 16-bit
// red weighs 19595.7, and the expected 19596 shows that the sum is rounded.
TEST(PixelConversion, ToSixteenBitGray) {
    EXPECT_EQ((Convert<Gray16>(Gray8{255})), Gray16{65535});
    EXPECT_EQ((Convert<Gray16>(Gray8{1})), Gray16{257});
    EXPECT_EQ((Convert<Gray16>(CztColor{255, 255, 255})), Gray16{65535}); // limited
    EXPECT_EQ((Convert<Gray16>(CztRGBA{0, 0, 0, 255})), Gray16{0});
    EXPECT_EQ((Convert<Gray16>(CztColor16{0, 0, 65535})), Gray16{19596}); // 9798 x 65535 / 32768
    EXPECT_EQ((Convert<Gray16>(CztRGBA16{65535, 65535, 65535, 0})), Gray16{65535});
    EXPECT_EQ((Convert<Gray16>(GrayF{255.0f})), Gray16{65535});
    EXPECT_EQ((Convert<Gray16>(GrayF{1.0f})), Gray16{257});
    // 184 x 257 in every channel, weighed: the weights' sum of 32769 carries it one step up.
    EXPECT_EQ((Convert<Gray16>(CztRGBA32{1.0f, 1.0f, 1.0f, 1.0f})), Gray16{184 * 257 + 1});
}

TEST(PixelConversion, ToSixteenBitColourAndRGBA) {
    EXPECT_EQ((Convert<CztColor16>(Gray8{2})), (CztColor16{514, 514, 514}));
    EXPECT_EQ((Convert<CztColor16>(CztRGBA{1, 2, 3, 4})), (CztColor16{257, 514, 771}));
    EXPECT_EQ((Convert<CztColor16>(Gray16{1234})), (CztColor16{1234, 1234, 1234}));
    EXPECT_EQ((Convert<CztColor16>(CztRGBA16{1, 2, 3, 4})), (CztColor16{1, 2, 3}));
    EXPECT_EQ((Convert<CztColor16>(GrayF{-1.0f})), (CztColor16{0, 0, 0}));
    EXPECT_EQ((Convert<CztColor16>(CztRGBA32{1.0f, 0.0f, 0.0f, 1.0f})), (CztColor16{184 * 257, 0, 0}));

    EXPECT_EQ((Convert<CztRGBA16>(Gray8{1})), (CztRGBA16{257, 257, 257, 0}));
    EXPECT_EQ((Convert<CztRGBA16>(CztColor{1, 2, 3})), (CztRGBA16{257, 514, 771, 0}));
    EXPECT_EQ((Convert<CztRGBA16>(CztRGBA{1, 2, 3, 255})), (CztRGBA16{257, 514, 771, 65535}));
    EXPECT_EQ((Convert<CztRGBA16>(Gray16{9})), (CztRGBA16{9, 9, 9, 0}));
    EXPECT_EQ((Convert<CztRGBA16>(CztColor16{1, 2, 3})), (CztRGBA16{1, 2, 3, 0}));
    EXPECT_EQ((Convert<CztRGBA16>(GrayF{2.0f})), (CztRGBA16{514, 514, 514, 0}));
    EXPECT_EQ((Convert<CztRGBA16>(CztRGBA32{1.0f, 1.0f, 1.0f, 1.0f})),
              (CztRGBA16{184 * 257, 184 * 257, 184 * 257, 65535}));
}

// Float RGBA made from integer pixels keeps the 16-bit scale of 0 to 65535 rather than 0 to 1. It
// is not the inverse of the tone-mapped direction, where 1.0 gives 184.
TEST(PixelConversion, ToFloatRGBA) {
    EXPECT_EQ((Convert<CztRGBA32>(CztRGBA{10, 20, 30, 255})), (CztRGBA32{2570, 5140, 7710, 65535}));
    EXPECT_EQ((Convert<CztRGBA32>(Gray8{1})), (CztRGBA32{257, 257, 257, 0}));
    EXPECT_EQ((Convert<CztRGBA32>(CztColor{1, 2, 3})), (CztRGBA32{257, 514, 771, 0}));
    EXPECT_EQ((Convert<CztRGBA32>(Gray16{5})), (CztRGBA32{5, 5, 5, 0}));
    EXPECT_EQ((Convert<CztRGBA32>(CztColor16{1, 2, 3})), (CztRGBA32{1, 2, 3, 0}));
    EXPECT_EQ((Convert<CztRGBA32>(CztRGBA16{1, 2, 3, 4})), (CztRGBA32{1, 2, 3, 4}));
    EXPECT_EQ((Convert<CztRGBA32>(GrayF{2.0f})), (CztRGBA32{514, 514, 514, 0}));
}

// A heap that fills every block with one byte, so a pixel left unwritten shows.
unsigned char g_poison = 0;
// The fill byte comes from a global because the hook is a plain function and carries no state. The
// second argument is ignored, so the block is filled whatever it says.
void* PoisonedHeap(std::size_t bytes, bool) {
    void* block = std::malloc(bytes);
    if (block) {
        std::memset(block, g_poison, bytes);
    }
    return block;
}

template <typename D, typename S>
std::vector<std::vector<D>> ConvertedUnder(unsigned char poison) {
    // The source is built before the hook goes in, so its pixels do not depend on the fill byte.
    // The byte has to be set before the target asks for its block.
    auto source = NumberedImage<S>(3, 2);
    PixelHeapOverride heap(&PoisonedHeap);
    g_poison = poison;
    CztImageT<D> target(*source);
    return PixelsOf(target);
}

// 0xA5 and 0x5A are complements, so each bit of an unwritten pixel differs between the two runs.
// With a single fill, a leftover byte could pass for a real value.
template <typename D, typename S>
void ExpectWritten() {
    EXPECT_EQ((ConvertedUnder<D, S>(0xA5)), (ConvertedUnder<D, S>(0x5A)))
        << CztPixelTraits<S>::kTypeCode << " -> " << CztPixelTraits<D>::kTypeCode;
}

template <typename D, typename... S>
void ExpectEveryPixelWritten() {
    (ExpectWritten<D, S>(), ...);
}

template <typename D>
void ExpectEveryPixelWrittenFromEveryType() {
    ExpectEveryPixelWritten<D, Gray8, CztColor, CztRGBA, Gray16, CztColor16, CztRGBA16, GrayF, CztRGBA32>();
}

TEST(PixelConversion, EveryPairWritesEveryPixel) {
    // The same conversion on heaps filled with different bytes gives the same pixels.
    ExpectEveryPixelWrittenFromEveryType<Gray8>();
    ExpectEveryPixelWrittenFromEveryType<CztColor>();
    ExpectEveryPixelWrittenFromEveryType<CztRGBA>();
    ExpectEveryPixelWrittenFromEveryType<Gray16>();
    ExpectEveryPixelWrittenFromEveryType<CztColor16>();
    ExpectEveryPixelWrittenFromEveryType<CztRGBA16>();
    ExpectEveryPixelWrittenFromEveryType<CztRGBA32>();
}

TEST(PixelConversion, SameTypeIsAnExactCopy) {
    auto source = NumberedImage<CztColor16>(5, 3);
    // The cast matters: without it the compiler would pick the copy constructor, and the same-type
    // path of the constructor that takes a CztImage would go untested.
    CztImageT<CztColor16> copy(static_cast<const CztImage&>(*source));
    EXPECT_EQ(PixelsOf(copy), PixelsOf(*source));
}

TEST(PixelConversion, ATileHasNoRuleAndGivesACleanImage) {
    auto parent = NumberedImage<Gray8>(4, 2);
    CztImageTile<Gray8> tile(*parent, 0, 0, 4, 2, 8, 4, 0.5, 0.5, false);
    PixelHeapOverride heap(&PoisonedHeap);
    g_poison = 0xA5;
    // The target takes the tile's width of 8, not the parent's 4. The 0xA5 fill makes the zeros
    // count: channels left as allocated would read 0xA5A5.
    CztImageT<CztRGBA16> target(tile);
    EXPECT_EQ(target.GetWidth(), 8);
    for (const auto& row : PixelsOf(target)) {
        EXPECT_EQ(row, std::vector<CztRGBA16>(8, CztRGBA16{}));
    }
}

// One row of the in-place table. Type codes are single bits, so a mask is a sum of types: 27 is 16
// + 8 + 2 + 1.
struct InPlaceCase {
    int sourceType;
    std::uint32_t mask;
    int resultType; // 0: the same image object stays
};

// Builds a 2 x 2 image for a type code, cleared so that a conversion reads defined values. Any
// code without a case, 128 among them, gives float RGBA.
std::unique_ptr<CztImage> MakeOfType(int type) {
    switch (type) {
    case 1:
        return std::make_unique<CztImageT<Gray8>>(2, 2, true);
    case 2:
        return std::make_unique<CztImageT<CztColor>>(2, 2, true);
    case 4:
        return std::make_unique<CztImageT<CztRGBA>>(2, 2, true);
    case 8:
        return std::make_unique<CztImageT<Gray16>>(2, 2, true);
    case 16:
        return std::make_unique<CztImageT<CztColor16>>(2, 2, true);
    case 32:
        return std::make_unique<CztImageT<CztRGBA16>>(2, 2, true);
    case 64:
        return std::make_unique<CztImageFloat>(2, 2, true);
    default:
        return std::make_unique<CztImageT<CztRGBA32>>(2, 2, true);
    }
}

TEST(ConvertInPlace, MaskTable) {
    // The result depends on the source as well as the mask. With mask 9, 8-bit colour turns into
    // type 1 and 16-bit colour into type 8, so the sample depth is kept. A kept image does not
    // mean that its type is in the mask: type 2 with mask 64 stays as it is, and the call still
    // returns true.
    const InPlaceCase cases[] = {
        {2, 3, 0},    {2, 4, 4},     {128, 27, 0},  {128, 146, 0}, {64, 9, 0},     {2, 64, 0},
        {2, 999, 0},  {1, 2, 2},     {64, 2, 2},    {8, 3, 1},     {16, 3, 2},     {32, 7, 4},
        {16, 7, 2},   {64, 7, 1},    {2, 9, 1},     {16, 9, 8},    {128, 9, 8},    {4, 27, 2},
        {32, 27, 16}, {1, 36, 4},    {16, 36, 32},  {8, 134, 2},   {32, 134, 128}, {64, 134, 2},
        {4, 146, 2},  {32, 146, 16}, {64, 146, 16}, {1, 128, 128}, {128, 32, 32},  {16, 1, 1},
    };
    for (const InPlaceCase& c : cases) {
        // The image is handed over as a raw pointer because the call may put another object in its
        // place. The test deletes just the pointer it ends up with, so a replaced image is the
        // callee's to delete.
        CztImage* image = MakeOfType(c.sourceType).release();
        CztImage* const before = image;
        EXPECT_TRUE(CztImage::ConvertInPlace(&image, c.mask));
        if (c.resultType == 0) {
            EXPECT_EQ(image, before) << c.sourceType << " mask " << c.mask;
        } else {
            EXPECT_EQ(image->GetTypeCode(), c.resultType) << c.sourceType << " mask " << c.mask;
            EXPECT_EQ(image->GetWidth(), 2);
        }
        delete image;
    }
}

TEST(ConvertInPlace, WithoutAnImageFalse) {
    EXPECT_FALSE(CztImage::ConvertInPlace(nullptr, 2));
    CztImage* none = nullptr;
    EXPECT_FALSE(CztImage::ConvertInPlace(&none, 2));
}

void* RefusingHeap(std::size_t, bool) { return nullptr; }

TEST(ConvertInPlace, AFailedAllocationKeepsTheOldImage) {
    std::unique_ptr<CztImage> owner = MakeOfType(2);
    CztImage* image = owner.get();
    // The hook goes in after the image exists, so the allocation that fails is one made by the
    // conversion. The caller's pointer must still hold the old image after the throw, so that
    // image may be let go only once the new one is complete.
    PixelHeapOverride heap(&RefusingHeap);
    EXPECT_THROW(CztImage::ConvertInPlace(&image, 4), CztImage::EException);
    EXPECT_EQ(image, owner.get());
    EXPECT_EQ(image->GetTypeCode(), 2);
}

TEST(ExtractAlphaChannel, RGBABecomesGrayOfItsAlpha) {
    CztImage* image = RowImage<CztRGBA>({{1, 2, 3, 40}, {4, 5, 6, 250}}).release();
    ExtractAlphaChannel(&image);
    ASSERT_EQ(image->GetTypeCode(), 1);
    EXPECT_EQ(PixelsOf(static_cast<CztImageT<Gray8>&>(*image))[0], (std::vector<Gray8>{{40}, {250}}));
    delete image;

    // The 16-bit alpha keeps its full value of 40000 instead of being cut to a byte.
    image = RowImage<CztRGBA16>({{1, 2, 3, 40000}}).release();
    ExtractAlphaChannel(&image);
    ASSERT_EQ(image->GetTypeCode(), 8);
    EXPECT_EQ(static_cast<CztImageT<Gray16>&>(*image).GetRow(0)[0], Gray16{40000});
    delete image;

    auto color = RowImage<CztColor>({{1, 2, 3}});
    CztImage* same = color.get();
    // An image without alpha stays the same object, and a null handle is accepted and ignored.
    ExtractAlphaChannel(&same);
    EXPECT_EQ(same, color.get());
    ExtractAlphaChannel(nullptr);
}

} // namespace
