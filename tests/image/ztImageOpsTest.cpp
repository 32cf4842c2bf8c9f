/*
 * Checks operations that move, clear, swap, threshold or fill the pixels of an image. The typed
 * tests run once per pixel type on numbered images, so that a pixel in the wrong place shows. A
 * separate table of destinations states where each transform code sends a pixel, and the quarter
 * turns are then held to the transforms. The mask tests use single rows with the expected values
 * written out.
 */
#include "image/ztImage.h"
#include "imageTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

template <typename P>
class ImageOps : public testing::Test {};
TYPED_TEST_SUITE(ImageOps, AllPixelTypes);

// Where pixel (r, c) of a W x H image goes, by transform code, as (row, column).
std::pair<int, int> Destination(int code, int r, int c, int W, int H) {
    // Codes 0 to 3 swap width and height. With W = 3 and H = 2, code 0 sends (1, 0) to (0, 0), a
    // clockwise quarter turn. Codes 4 and 7 are both the half turn, and a code outside 0 to 7
    // leaves the pixel where it is.
    switch (code) {
    case 0:
        return {c, H - 1 - r};
    case 1:
        return {c, r};
    case 2:
        return {W - 1 - c, r};
    case 3:
        return {W - 1 - c, H - 1 - r};
    case 4:
    case 7:
        return {H - 1 - r, W - 1 - c};
    case 5:
        return {r, W - 1 - c};
    case 6:
        return {H - 1 - r, c};
    default:
        return {r, c};
    }
}

TYPED_TEST(ImageOps, TransformMovesEveryPixelByItsCode) {
    using P = TypeParam;
    // The sides differ so that a result with unswapped dimensions fails.
    constexpr int W = 3, H = 2;
    auto source = NumberedImage<P>(W, H);
    for (int code = -1; code <= 9; ++code) {
        std::unique_ptr<CztImageT<P>> result(source->Transform(code));
        const bool swaps = code >= 0 && code <= 3;
        ASSERT_EQ(result->GetWidth(), swaps ? H : W) << code;
        ASSERT_EQ(result->GetHeight(), swaps ? W : H) << code;
        for (int r = 0; r < H; ++r) {
            for (int c = 0; c < W; ++c) {
                const auto [rr, cc] = Destination(code, r, c, W, H);
                EXPECT_EQ(result->GetRow(rr)[cc], source->GetRow(r)[c]) << "code " << code;
            }
        }
    }
}

TYPED_TEST(ImageOps, QuarterTurnsAreTransformsZeroAndTwo) {
    using P = TypeParam;
    auto source = NumberedImage<P>(3, 2);
    std::unique_ptr<CztImageT<P>> right(source->Rotate90Right());
    std::unique_ptr<CztImageT<P>> left(source->Rotate90Left());
    std::unique_ptr<CztImageT<P>> zero(source->Transform(0));
    std::unique_ptr<CztImageT<P>> two(source->Transform(2));
    EXPECT_EQ(PixelsOf(*right), PixelsOf(*zero));
    EXPECT_EQ(PixelsOf(*left), PixelsOf(*two));
    // The top row of the clockwise turn holds the old column 0 from bottom to top.
    EXPECT_EQ(right->GetRow(0)[0], source->GetRow(1)[0]);
    EXPECT_EQ(right->GetRow(0)[1], source->GetRow(0)[0]);
}

TYPED_TEST(ImageOps, WrappedWindowsRepeatTheImage) {
    using P = TypeParam;
    auto source = NumberedImage<P>(3, 3);
    // Start -1 wraps to row 2 and column 2 of the 3 x 3 source, so the window begins at its last
    // pixel and goes on at (0, 0).
    std::unique_ptr<CztImageT<P>> corner(source->CopyWindowWrapped(-1, -1, 2, 2));
    EXPECT_EQ(corner->GetRow(0)[0], source->GetRow(2)[2]);
    EXPECT_EQ(corner->GetRow(1)[1], source->GetRow(0)[0]);

    std::unique_ptr<CztImageT<P>> beyond(source->CopyWindowWrapped(4, 0, 2, 1));
    EXPECT_EQ(beyond->GetRow(0)[0], source->GetRow(0)[1]);
    EXPECT_EQ(beyond->GetRow(0)[1], source->GetRow(0)[2]);

    // -width starts at width, which wraps to column 0; a window wider than the image repeats it.
    std::unique_ptr<CztImageT<P>> wide(source->CopyWindowWrapped(-3, 0, 7, 1));
    for (int j = 0; j < 7; ++j) {
        EXPECT_EQ(wide->GetRow(0)[j], source->GetRow(0)[j % 3]);
    }

    // With a size of 0 there is nothing to wrap around, yet the requested window is expected to
    // exist and to hold zero pixels.
    CztImageT<P> empty(0, 0);
    std::unique_ptr<CztImageT<P>> fromEmpty(empty.CopyWindowWrapped(0, 0, 2, 2));
    EXPECT_EQ(fromEmpty->GetRow(1)[1], P{});
}

TYPED_TEST(ImageOps, FlipRowsInPlace) {
    using P = TypeParam;
    auto one = NumberedImage<P>(3, 1);
    const auto before = PixelsOf(*one);
    one->FlipRows();
    EXPECT_EQ(PixelsOf(*one), before);

    auto three = NumberedImage<P>(2, 3);
    const auto rows = PixelsOf(*three);
    three->FlipRows();
    EXPECT_EQ(PixelsOf(*three), (std::vector<std::vector<P>>{rows[2], rows[1], rows[0]}));
}

TYPED_TEST(ImageOps, ClearAndRange) {
    using P = TypeParam;
    auto image = NumberedImage<P>(5, 3);
    image->Clear();
    for (const auto& row : PixelsOf(*image)) {
        for (const P& p : row) {
            EXPECT_EQ(p, P{});
        }
    }
    // Clearing leaves both ends of the range at 1.0, not at 0.
    EXPECT_EQ(image->GetRangeLow(), 1.0f);
    EXPECT_EQ(image->GetRangeHigh(), 1.0f);
}

TYPED_TEST(ImageOps, SwapRedBlueTwiceRestores) {
    using P = TypeParam;
    auto image = NumberedImage<P>(3, 2);
    const auto before = PixelsOf(*image);
    SwapRedBlue(*image);
    // The choice must be made at compile time, because gray pixels have no red or blue member to
    // name.
    if constexpr (CztPixelTraits<P>::kChannels >= 3) {
        EXPECT_EQ(image->GetRow(1)[2].blue, before[1][2].red);
        EXPECT_EQ(image->GetRow(1)[2].red, before[1][2].blue);
        EXPECT_EQ(image->GetRow(1)[2].green, before[1][2].green);
    } else {
        EXPECT_EQ(PixelsOf(*image), before); // gray: nothing to swap
    }
    SwapRedBlue(*image);
    EXPECT_EQ(PixelsOf(*image), before);
}

TEST(ImageMask, ThresholdLevels) {
    struct Case {
        float level;
        std::vector<Gray8> in, out;
    };
    const Case cases[] = {
        {0.5f, {{127}, {128}, {255}, {0}}, {{0}, {255}, {255}, {0}}}, // t = 128
        {1.0f, {{254}, {255}}, {{0}, {255}}},
        {0.0f, {{0}, {1}, {255}}, {{255}, {255}, {255}}},
    };
    // The level is scaled to the channel's maximum and rounded, and a value at or above it passes:
    // 0.5 x 255 = 127.5 gives 128. Level 1.0 lets just 255 through, and level 0.0 passes even 0.
    for (const Case& c : cases) {
        auto image = RowImage(c.in);
        image->ThresholdMask(c.level);
        EXPECT_EQ(PixelsOf(*image)[0], c.out) << c.level;
    }
    auto wide = RowImage<Gray16>({{32767}, {32768}});
    wide->ThresholdMask(0.5f); // t = 32768
    EXPECT_EQ(PixelsOf(*wide)[0], (std::vector<Gray16>{{0}, {65535}}));
}

TEST(ImageMask, ThresholdTouchesOnlyTheMaskChannel) {
    auto rgba = RowImage<CztRGBA>({{10, 20, 30, 100}, {40, 50, 60, 200}});
    rgba->ThresholdMask(0.5f);
    EXPECT_EQ(PixelsOf(*rgba)[0], (std::vector<CztRGBA>{{10, 20, 30, 0}, {40, 50, 60, 255}}));

    auto rgba16 = RowImage<CztRGBA16>({{1, 2, 3, 40000}});
    rgba16->ThresholdMask(0.5f);
    EXPECT_EQ(rgba16->GetRow(0)[0], (CztRGBA16{1, 2, 3, 65535}));

    // Three-channel colour has no mask channel, so the image comes back unchanged.
    auto color = RowImage<CztColor>({{10, 200, 30}});
    color->ThresholdMask(0.5f);
    EXPECT_EQ(color->GetRow(0)[0], (CztColor{10, 200, 30}));
}

TEST(ImageMask, Uniformity) {
    EXPECT_TRUE(RowImage<CztRGBA>({{1, 2, 3, 9}, {4, 5, 6, 9}})->IsMaskUniform());
    EXPECT_FALSE(RowImage<CztRGBA>({{1, 2, 3, 9}, {1, 2, 3, 8}})->IsMaskUniform());
    EXPECT_TRUE(RowImage<Gray16>({{7}, {7}})->IsMaskUniform());
    EXPECT_FALSE(RowImage<Gray8>({{7}, {6}})->IsMaskUniform());
    // An empty image counts as uniform, since no two of its mask values differ.
    EXPECT_TRUE(CztImageT<Gray8>(0, 0).IsMaskUniform());
    EXPECT_FALSE(RowImage<CztColor>({{1, 1, 1}})->IsMaskUniform()); // no mask channel
    // Float gray is reported as not uniform even with a single pixel, so false does not prove that
    // two mask values differ.
    EXPECT_FALSE(RowImage<GrayF>({{1}})->IsMaskUniform());
}

TEST(ImageFill, EveryPixelGetsTheColour) {
    CztImageT<CztColor> image(2, 2, true);
    image.Fill(CztColor{0, 0, 255});
    for (const auto& row : PixelsOf(image)) {
        EXPECT_EQ(row, (std::vector<CztColor>(2, CztColor{0, 0, 255})));
    }
    // The buffer starts with the bottom row, but the pixels are all equal here, so the row does
    // not matter.
    EXPECT_EQ(image.GetPixelBuffer()[2], 255); // third byte in memory is red
}

} // namespace
