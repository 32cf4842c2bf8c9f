/*
 * Checks the image samplers against values worked out by hand: nearest, bilinear, cubic and
 * Lanczos reads at fractional positions, on whole images and on tiles over a parent image. The
 * helpers build images whose samples are easy to predict, and SampleFirst reads one position by
 * its kind code and hands back the first channel as a double, so integer and float pixels compare
 * with the same literals. The typed tests repeat their checks over the pixel types in
 * AllPixelTypes and look at whole pixels.
 */
#include "image/ztImage.h"
#include "image/ztImageTile.h"
#include "imageTestUtil.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace {

template <typename P>
using ChannelOf = typename CztPixelTraits<P>::Channel;

// A pixel with every channel, alpha included, set to v.
template <typename P>
P Splat(double v) {
    P p{};
    // The pixel is treated as an array of channels, which holds only while a pixel type is nothing
    // but kChannels values of type Channel, without padding.
    auto* channels = reinterpret_cast<ChannelOf<P>*>(&p);
    for (int k = 0; k < CztPixelTraits<P>::kChannels; ++k) {
        channels[k] = static_cast<ChannelOf<P>>(v);
    }
    return p;
}

template <typename P>
double FirstChannel(const P& p) {
    return *reinterpret_cast<const ChannelOf<P>*>(&p);
}

template <typename P>
std::unique_ptr<CztImageT<P>> UniformImage(int w, int h, double v) {
    auto image = std::make_unique<CztImageT<P>>(w, h);
    for (int r = 0; r < h; ++r) {
        std::fill_n(image->GetRow(r), w, Splat<P>(v));
    }
    return image;
}

template <typename P>
double SampleFirst(const CztImageT<P>& image, double x, double y, int kind) {
    P out{};
    return FirstChannel(image.SampleByKind(out, x, y, kind));
}

// The value 10 * r + c names its pixel, so one number shows both the row and the column that were
// read: 13 is row 1, column 3. This holds up to ten columns; beyond that, or past 255, values
// repeat.
std::unique_ptr<CztImageT<Gray8>> Ramp(int w, int h) {
    auto image = std::make_unique<CztImageT<Gray8>>(w, h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            image->GetRow(r)[c].value = static_cast<std::uint8_t>(10 * r + c);
        }
    }
    return image;
}

TEST(CztImageSampler, NearestRoundsHalfUpAndClamps) {
    const auto image = Ramp(8, 5);
    struct Case {
        double x, y;
        int column, row;
    };
    // At x = -0.7 rounding gives -1, which clamps to column 0. The 1e300 case fits no int, so the
    // position has to be clamped before it is converted.
    const Case cases[] = {
        {2.5, 0, 3, 0}, {2.49, 0, 2, 0}, {-0.7, 0, 0, 0},  {13, 0, 7, 0},
        {0, 3.5, 0, 4}, {0, -3, 0, 0},   {7.4, 4.6, 7, 4}, {1e300, -1e300, 7, 0},
    };
    for (const Case& c : cases) {
        Gray8 out{};
        // The sampler returns the caller's own pixel by reference, not a temporary.
        EXPECT_EQ(&image->SampleNearest(out, c.x, c.y), &out);
        EXPECT_EQ(out.value, 10 * c.row + c.column) << c.x << ", " << c.y;
    }
}

TEST(CztImageSampler, CodesOfNoWindowedKindReadTheNearestPixel) {
    const auto image = Ramp(8, 5);
    // Position (2.5, 1.4) rounds to column 3, row 1, hence 13 for each of these codes.
    for (int kind : {0, 1, 10, -1}) {
        EXPECT_EQ(SampleFirst(*image, 2.5, 1.4, kind), 13) << kind;
    }
    EXPECT_EQ(SampleFirst(*image, 2.25, 1.5, 2), 17); // 17.25, bilinear
}

TEST(CztImageSampler, BilinearBetweenBlackAndWhite) {
    // Gray rounds half up; the fixed point of 8-bit RGB truncates.
    EXPECT_EQ(SampleFirst(*RowImage<Gray8>({{0}, {255}}), 0.5, 0, 2), 128);
    EXPECT_EQ(SampleFirst(*RowImage<CztColor>({Splat<CztColor>(0), Splat<CztColor>(255)}), 0.5, 0, 2), 127);
    EXPECT_EQ(SampleFirst(*RowImage<GrayF>({{0}, {255}}), 0.5, 0, 2), 127.5);
    // Past the last pixel centre the last column is read.
    const auto row = RowImage<Gray8>({{10}, {20}, {30}});
    EXPECT_EQ(SampleFirst(*row, 2.5, 0, 2), 30);
    EXPECT_EQ(SampleFirst(*row, -0.5, 0, 2), 10);
}

TEST(CztImageSampler, KeysCubicOnAStep) {
    // Row 0, 0, 255, 255: at 1.25 the sum is 63.75; at 0.75 the window clamps to columns 0, 0, 1, 2
    // and the sum is -35.859375.
    EXPECT_EQ(SampleFirst(*RowImage<Gray8>({{0}, {0}, {255}, {255}}), 1.25, 0, 3), 64);
    // Only the last tap falls on white here, with weight -0.140625, and -0.140625 x 255 =
    // -35.859375. Integer pixels clamp that to 0, while GrayF below keeps the negative sum.
    EXPECT_EQ(SampleFirst(*RowImage<Gray8>({{0}, {0}, {255}, {255}}), 0.75, 0, 3), 0);
    EXPECT_EQ(SampleFirst(*RowImage<Gray16>({{0}, {0}, {255}, {255}}), 0.75, 0, 3), 0);
    EXPECT_EQ(SampleFirst(*RowImage<GrayF>({{0}, {0}, {255}, {255}}), 0.75, 0, 3), -35.859375);
    const CztRGBA32 z = Splat<CztRGBA32>(0), w = Splat<CztRGBA32>(255);
    // The same negative sum in a float RGBA pixel is raised to FLT_MIN, not to 0.
    EXPECT_EQ(SampleFirst(*RowImage<CztRGBA32>({z, z, w, w}), 0.75, 0, 3), FLT_MIN);
}

TEST(CztImageSampler, FloatRGBAKeepsToPositiveNormalFloats) {
    const auto zeros = UniformImage<CztRGBA32>(6, 6, 0.0);
    for (int kind = 2; kind <= 9; ++kind) {
        CztRGBA32 out{};
        zeros->SampleByKind(out, 2.3, 2.6, kind);
        EXPECT_EQ(out, (CztRGBA32{FLT_MIN, FLT_MIN, FLT_MIN, FLT_MIN})) << kind;
    }
    // Starting from ones shows that the zeros were really written. Nearest copies the pixel as it
    // is, so the FLT_MIN floor of kinds 2 to 9 does not apply.
    CztRGBA32 out{1, 1, 1, 1};
    EXPECT_EQ(zeros->SampleNearest(out, 2.3, 2.6), (CztRGBA32{0, 0, 0, 0}));
}

TEST(CztImageSampler, LanczosWeightsSumBelowAndAboveOne) {
    // Kind 7 weights sum to about 0.9943 at this position: 200 x 0.9943 = 198.86, which rounds to
    // 199. The 16-bit case below gives 65161 from 65535 by the same factor, so the weights are not
    // normalised.
    EXPECT_EQ(SampleFirst(*UniformImage<Gray8>(20, 20, 200), 10.5, 10, 7), 199);
    EXPECT_EQ(SampleFirst(*UniformImage<Gray16>(20, 20, 65535), 10.5, 10, 8), 65535); // clamped
    EXPECT_EQ(SampleFirst(*UniformImage<Gray16>(20, 20, 65535), 10.5, 10, 7), 65161);
}

template <typename P>
class CztImageSamplerTyped : public testing::Test {};
TYPED_TEST_SUITE(CztImageSamplerTyped, AllPixelTypes);

TYPED_TEST(CztImageSamplerTyped, CubicKindsKeepAUniformImage) {
    const auto image = UniformImage<TypeParam>(9, 7, 100);
    // Kinds 7 and 8 are left out because their weights do not sum to one, as the Lanczos test
    // shows. At x = 8.9 the position lies past the last column centre, so clamped taps must keep
    // the value too.
    for (int kind = 1; kind <= 6; ++kind) {
        for (double x : {0.0, 3.3, 4.5, 8.9}) {
            TypeParam out{};
            image->SampleByKind(out, x, 3.7, kind);
            const auto* channels = reinterpret_cast<const ChannelOf<TypeParam>*>(&out);
            for (int k = 0; k < CztPixelTraits<TypeParam>::kChannels; ++k) {
                EXPECT_NEAR(channels[k], 100.0, 1e-4) << "kind " << kind << " x " << x;
            }
        }
    }
}

TYPED_TEST(CztImageSamplerTyped, BilinearWeighsEveryChannel) {
    // A quarter of the way from 0 to 200 across, and from that row to 100 down.
    auto image = std::make_unique<CztImageT<TypeParam>>(2, 2);
    image->GetRow(0)[0] = Splat<TypeParam>(0);
    image->GetRow(0)[1] = Splat<TypeParam>(200);
    image->GetRow(1)[0] = Splat<TypeParam>(100);
    image->GetRow(1)[1] = Splat<TypeParam>(100);
    TypeParam out{};
    // The exact result is a whole number, so pixel types that round and those that truncate can
    // share one expectation.
    image->SampleBilinear(out, 0.25, 0.5);
    // (0.75 x 0 + 0.25 x 200) x 0.5 + 100 x 0.5 = 75
    EXPECT_EQ(out, Splat<TypeParam>(75));
}

TYPED_TEST(CztImageSamplerTyped, WindowedIsTheTapWindowOfItsKind) {
    const auto image = NumberedImage<TypeParam>(7, 6);
    TypeParam windowed{}, byKind{}, applied{};
    image->template SampleWindowed<kZtInterpolationLanczos4>(windowed, 2.25, 3.75);
    image->SampleByKind(byKind, 2.25, 3.75, kZtInterpolationLanczos4);
    // Only the first tap index is given: an eight-tap window starts three pixels before the floor
    // of the position, so x = 2.25 starts at -1 and y = 3.75 at 0. ApplyTapWindow fills in the
    // rest.
    CztTapWindow<8> columns{{2 - 3}};
    CztTapWindow<8> rows{{3 - 3}};
    CztTapWeights<8> weights;
    // The offsets are the first tap minus the position: -1 - 2.25 = -3.25 across and 0 - 3.75 =
    // -3.75 down. They must match the window starts above.
    ZtFillWeightsLanczos4(weights, -3.25, -3.75);
    image->ApplyTapWindow(applied, columns, rows, weights);
    EXPECT_EQ(windowed, byKind);
    EXPECT_EQ(windowed, applied);
    // The windows come back clamped to the image.
    EXPECT_EQ(std::vector<int>(columns.index, columns.index + 8), (std::vector<int>{0, 0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(std::vector<int>(rows.index, rows.index + 8), (std::vector<int>{0, 1, 2, 3, 4, 5, 5, 5}));
}

TEST(CztImageSampler, TileIsSampledWithinItsRegion) {
    CztImageT<Gray8> parent(1000, 750);
    parent.GetRow(749)[999].value = 77;
    // The neighbours hold 1, so a noticeable share of them in the bilinear sum would pull the
    // corner below 77.
    parent.GetRow(749)[998].value = 1;
    parent.GetRow(748)[999].value = 1;
    CztImageTile<Gray8> tile(parent, 0, 0, 1000, 750, 2000, 1500, 0.5, 0.5, false);
    double px = 0, py = 0;
    tile.GetParentPosition(1999, 1499, px, py);
    Gray8 out{};
    EXPECT_EQ(tile.SampleBilinear(out, px, py).value, 77);

    // A region smaller than the parent clamps there, not at the parent's border.
    CztImageTile<Gray8> corner(parent, 0, 0, 100, 50, 200, 100, 0.5, 0.5, false);
    // Written after the tile was built and still seen through it, so the tile took no copy of the
    // pixels at construction. Row 49, column 99 is the last pixel of the 100 x 50 region.
    parent.GetRow(49)[99].value = 55;
    EXPECT_EQ(corner.SampleNearest(out, 500, 500).value, 55);
    EXPECT_EQ(corner.SampleBilinear(out, 500, 500).value, 55);
    // A region larger than the parent reads no further than the parent's pixels.
    CztImageTile<Gray8> beyond(parent, 0, 0, 5000, 5000, 100, 100, 10, 10, false);
    EXPECT_EQ(beyond.SampleByKind(out, 4000, 4000, 3).value, 77);
}

TEST(CztImageSampler, DoubledTileReadsTwoParentColumns) {
    CztImageT<Gray8> parent(4000, 3000);
    parent.GetRow(2000)[3000].value = 100;
    parent.GetRow(2000)[3001].value = 200;
    CztImageTile<Gray8> tile(parent, 0, 0, 4000, 3000, 2000, 1500, 2.0, 2.0, false);
    Gray8 out{};
    // Positions are in parent pixels, whatever the tile's scale: 0.75 x 100 + 0.25 x 200 = 125
    // from columns 3000 and 3001.
    EXPECT_EQ(tile.SampleBilinear(out, 3000.25, 2000).value, 125);
}

} // namespace
