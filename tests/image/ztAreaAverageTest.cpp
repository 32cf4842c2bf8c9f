#include "image/ztAreaAverage.h"
#include "tests/image/imageTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

namespace {

int PixelAt(const CztImage& image, int row, int column) {
    return static_cast<const CztImageT<Gray16>&>(image).GetRow(row)[column].value;
}

// The mean of the source area of output pixel (u, v), each source pixel weighted by the length of
// its overlap on each axis: computed the plain way, in double.
template <typename P>
double ReferenceMean(const CztImageT<P>& source, int newWidth, int newHeight, int u, int v, int channel) {
    const double sx = static_cast<double>(source.GetWidth()) / newWidth;
    const double sy = static_cast<double>(source.GetHeight()) / newHeight;
    const auto overlap = [](double a0, double a1, double b0, double b1) {
        return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
    };
    double sum = 0.0;
    for (int r = 0; r < source.GetHeight(); ++r) {
        const double wy = overlap(v * sy, (v + 1) * sy, r, r + 1);
        for (int c = 0; c < source.GetWidth() && wy > 0.0; ++c) {
            const double wx = overlap(u * sx, (u + 1) * sx, c, c + 1);
            const auto* channels =
                reinterpret_cast<const typename CztPixelTraits<P>::Channel*>(&source.GetRow(r)[c]);
            sum += wx * wy * static_cast<double>(channels[channel]);
        }
    }
    return sum / (sx * sy);
}

template <typename P>
class AreaAverage : public testing::Test {};
TYPED_TEST_SUITE(AreaAverage, AllPixelTypes);

// Odd ratios, one-pixel sides, a whole-number ratio, no change and an enlargement, against the plain
// sum over the covered area; integer channels within the rounding of the result.
TYPED_TEST(AreaAverage, EveryPixelIsTheMeanOfTheAreaItCovers) {
    using P = TypeParam;
    using Channel = typename CztPixelTraits<P>::Channel;
    struct Case {
        int w, h, newW, newH;
    };
    const Case cases[] = {{7, 5, 3, 2}, {13, 11, 5, 4}, {1, 1, 1, 1}, {9, 1, 2, 1}, {1, 9, 1, 4},
                          {8, 8, 2, 2}, {6, 4, 6, 4},   {5, 7, 1, 1}, {3, 2, 7, 5}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " to " << k.newW << "x" << k.newH);
        const auto source = NumberedImage<P>(k.w, k.h);
        const std::unique_ptr<CztImage> result(ZtAreaAverage(*source, k.newW, k.newH));
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->GetTypeCode(), source->GetTypeCode());
        ASSERT_EQ(result->GetWidth(), k.newW);
        ASSERT_EQ(result->GetHeight(), k.newH);
        const auto& typed = static_cast<const CztImageT<P>&>(*result);
        for (int v = 0; v < k.newH; ++v) {
            for (int u = 0; u < k.newW; ++u) {
                const auto* channels = reinterpret_cast<const Channel*>(&typed.GetRow(v)[u]);
                for (int c = 0; c < CztPixelTraits<P>::kChannels; ++c) {
                    const double expected = ReferenceMean(*source, k.newW, k.newH, u, v, c);
                    const double tolerance =
                        std::is_floating_point_v<Channel> ? 1e-3 * (1.0 + expected) : 0.51;
                    EXPECT_NEAR(static_cast<double>(channels[c]), expected, tolerance)
                        << "pixel " << u << "," << v << " channel " << c;
                }
            }
        }
    }
}

TEST(AreaAverageLimits, NoImageForAnEmptySourceOrSize) {
    const auto source = NumberedImage<CztColor>(4, 3);
    EXPECT_EQ(ZtAreaAverage(*source, 0, 3), nullptr);
    EXPECT_EQ(ZtAreaAverage(*source, 2, -1), nullptr);
    const CztImageT<CztColor> empty(0, 0);
    EXPECT_EQ(ZtAreaAverage(empty, 2, 2), nullptr);
}

// A reduced copy whose last pixel stands for less than the others: a 10 x 1 picture at a quarter is
// 3 pixels covering 4, 4 and 2 picture pixels.
TEST(AreaAverageLimits, ReducedPictureWeighsItsLastPixelByWhatItCovers) {
    CztImageT<Gray16> reduced(3, 1);
    reduced.GetRow(0)[0].value = 100;
    reduced.GetRow(0)[1].value = 200;
    reduced.GetRow(0)[2].value = 1000;
    const ZtReducedPicture picture{10, 1, 1, 4};
    const std::unique_ptr<CztImage> one(ZtAreaAverage(reduced, 1, 1, picture));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(PixelAt(*one, 0, 0), (4 * 100 + 4 * 200 + 2 * 1000) / 10);
    // Two halves of 5 picture pixels: 4 of the first and 1 of the second; 3 of the second and 2 of the third.
    const std::unique_ptr<CztImage> two(ZtAreaAverage(reduced, 2, 1, picture));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(PixelAt(*two, 0, 0), (4 * 100 + 1 * 200) / 5);
    EXPECT_EQ(PixelAt(*two, 0, 1), (3 * 200 + 2 * 1000) / 5);
    // Two pixels do not reach the end of the picture.
    const CztImageT<Gray16> short_(2, 1);
    EXPECT_EQ(ZtAreaAverage(short_, 1, 1, picture), nullptr);
}

TEST(AreaAverageLimits, FitInBoxKeepsTheAspectAndNeverEnlarges) {
    struct Case {
        int w, h, boxW, boxH, fitW, fitH;
    };
    const Case cases[] = {
        {4000, 3000, 256, 256, 256, 192}, // landscape
        {3000, 4000, 256, 256, 192, 256}, // portrait
        {100, 50, 256, 256, 100, 50},     // smaller than the box: unchanged
        {1, 1, 16, 16, 1, 1},
        {1000, 1, 10, 10, 10, 1}, // a side never goes below one pixel
        {1, 1000, 10, 10, 1, 10},
        {7, 5, 0, 3, 4, 3},             // an unbounded width
        {4000, 3000, 160, 0, 160, 120}, // an unbounded height
        {4000, 3000, 0, 0, 4000, 3000},
        {0, 5, 10, 10, 0, 0}, // no picture
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " in " << k.boxW << "x" << k.boxH);
        const ZtFittedSize size = ZtFitInBox(k.w, k.h, k.boxW, k.boxH);
        EXPECT_EQ(size.width, k.fitW);
        EXPECT_EQ(size.height, k.fitH);
    }
}

} // namespace
