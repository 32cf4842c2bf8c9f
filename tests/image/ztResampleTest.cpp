/*
 * Checks the resampling of whole pictures against pixels worked out by hand, against the sampler
 * for single positions, and against itself on different numbers of threads. Most tests build a
 * small numbered or ramp picture, resample it, and pass the returned heap object to Own, which
 * checks its pixel type and frees it later. Resample with the bilinear kind follows the quick
 * path, whereas ResampleRect samples point by point, and the two round differently. The last test
 * changes the worker count and puts it back at its end.
 */
#include "image/ztResample.h"
#include "imageTestUtil.h"
#include "platform/ztParallelFor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Takes ownership of a picture returned through the base class. If its pixel type is not P, the
// cast gives null, the test is marked as failed and the returned pointer is empty.
template <typename P>
std::unique_ptr<CztImageT<P>> Own(CztImage* image) {
    auto* typed = dynamic_cast<CztImageT<P>*>(image);
    EXPECT_NE(typed, nullptr);
    return std::unique_ptr<CztImageT<P>>(typed);
}

template <typename P>
std::vector<P> FirstRow(const CztImageT<P>& image) {
    return {image.GetRow(0), image.GetRow(0) + image.GetWidth()};
}

template <typename P>
class CztResampleTyped : public testing::Test {};
TYPED_TEST_SUITE(CztResampleTyped, AllPixelTypes);

// The step is 4 / 2 = 2, so every position is whole and pixels are copied, not averaged. Ids run
// along the rows, four to a row, so row 2 starts with id 8.
TYPED_TEST(CztResampleTyped, QuickHalvingTakesEveryOtherPixel) {
    const auto source = NumberedImage<TypeParam>(4, 4);
    const auto half = Own<TypeParam>(source->ResampleQuick(2, 2));
    ASSERT_EQ(half->GetWidth(), 2);
    ASSERT_EQ(half->GetHeight(), 2);
    EXPECT_EQ(PixelsOf(*half),
              (std::vector<std::vector<TypeParam>>{{PixelFromId<TypeParam>(0), PixelFromId<TypeParam>(2)},
                                                   {PixelFromId<TypeParam>(8), PixelFromId<TypeParam>(10)}}));
}

TYPED_TEST(CztResampleTyped, QuickToTheSameSizeCopies) {
    const auto source = NumberedImage<TypeParam>(7, 5);
    // With a step of 1 no fraction ever arises, so even the blending path must give back the exact
    // pixels, called directly or through Resample.
    EXPECT_EQ(PixelsOf(*Own<TypeParam>(source->ResampleQuick(7, 5))), PixelsOf(*source));
    EXPECT_EQ(PixelsOf(*Own<TypeParam>(source->Resample(7, 5, kZtInterpolationBilinear))), PixelsOf(*source));
}

TYPED_TEST(CztResampleTyped, NearestHalvingTakesEveryOtherPixel) {
    const auto source = NumberedImage<TypeParam>(100, 100);
    const auto half = Own<TypeParam>(source->ResampleRect(0, 0, 100, 100, 50, 50, kZtInterpolationNearest));
    for (int v = 0; v < 50; ++v) {
        for (int u = 0; u < 50; ++u) {
            // Output pixel (u, v) lies exactly at (2u, 2v), so there is no tie for nearest to
            // break.
            ASSERT_EQ(half->GetRow(v)[u], source->GetRow(2 * v)[2 * u]) << u << ", " << v;
        }
    }
}

TYPED_TEST(CztResampleTyped, EmptySizesAndSources) {
    const auto source = NumberedImage<TypeParam>(5, 5);
    // A width of 0 or a negative height gives a picture of 0 x 0, not a null pointer and not one
    // that keeps the valid side.
    for (int kind : {1, 2, 3, 9}) {
        const auto none = Own<TypeParam>(source->Resample(0, 10, kind));
        EXPECT_EQ(none->GetWidth(), 0);
        EXPECT_EQ(none->GetHeight(), 0);
        EXPECT_EQ(Own<TypeParam>(source->ResampleRect(0, 0, 5, 5, 4, -1, kind))->GetWidth(), 0);
    }
    // Nothing to read: the result is black rather than whatever the heap held.
    const CztImageT<TypeParam> empty(0, 0);
    for (int kind : {2, 3}) {
        const auto result = Own<TypeParam>(empty.Resample(3, 2, kind));
        ASSERT_EQ(result->GetWidth(), 3);
        EXPECT_EQ(PixelsOf(*result), std::vector<std::vector<TypeParam>>(2, std::vector<TypeParam>(3)));
    }
}

TEST(CztResample, QuickInterpolatesByPixelType) {
    const auto colour = RowImage<CztColor>({{0, 0, 0}, {255, 255, 255}});
    // Four columns from two step by 0.5: positions 0, 0.5, 1 and 1.5. The second is halfway,
    // 127.5, which integer channels cut to 127 and floats keep. The last lies beyond the final
    // column and repeats it.
    EXPECT_EQ(FirstRow(*Own<CztColor>(colour->ResampleQuick(4, 1))),
              (std::vector<CztColor>{{0, 0, 0}, {127, 127, 127}, {255, 255, 255}, {255, 255, 255}}));
    EXPECT_EQ(FirstRow(*Own<GrayF>(RowImage<GrayF>({{0}, {255}})->ResampleQuick(4, 1))),
              (std::vector<GrayF>{{0}, {127.5f}, {255}, {255}}));
    EXPECT_EQ(FirstRow(*Own<Gray8>(RowImage<Gray8>({{0}, {255}})->ResampleQuick(4, 1))),
              (std::vector<Gray8>{{0}, {127}, {255}, {255}}));
    // A one-column source stretched sideways and down reads only its own column.
    const auto column = std::make_unique<CztImageT<Gray16>>(1, 2);
    column->GetRow(0)[0].value = 1000;
    column->GetRow(1)[0].value = 3000;
    // Rows also step by 0.5, which gives 1000, 2000, 3000 and 3000; the two output columns are
    // equal.
    EXPECT_EQ(PixelsOf(*Own<Gray16>(column->ResampleQuick(2, 4))),
              (std::vector<std::vector<Gray16>>{
                  {{1000}, {1000}}, {{2000}, {2000}}, {{3000}, {3000}}, {{3000}, {3000}}}));
}

TEST(CztResample, BilinearResampleIsTheQuickOne) {
    const auto source = RowImage<Gray8>({{0}, {255}});
    EXPECT_EQ(FirstRow(*Own<Gray8>(source->Resample(4, 1, kZtInterpolationBilinear))),
              (std::vector<Gray8>{{0}, {127}, {255}, {255}}));
    // The point sampler of ResampleRect rounds half up.
    EXPECT_EQ(FirstRow(*Own<Gray8>(source->ResampleRect(0, 0, 2, 1, 4, 1, kZtInterpolationBilinear))),
              (std::vector<Gray8>{{0}, {128}, {255}, {255}}));
}

TEST(CztResample, EveryKindAgreesWithThePointSamplers) {
    // 60 x 50 to 120 x 100: positions are exact halves, three block rows (the last one empty) of
    // blocks 50, 50 and 20 columns wide.
    const auto source = NumberedImage<CztRGBA32>(60, 50);
    // Kinds 0 and 10 are included although ZtBuildFilterTables refuses them: the picture and the
    // point sampler must treat them alike too.
    for (int kind = 0; kind <= 10; ++kind) {
        const auto result = Own<CztRGBA32>(source->ResampleRect(0, 0, 60, 50, 120, 100, kind));
        ASSERT_EQ(result->GetWidth(), 120);
        ASSERT_EQ(result->GetHeight(), 100);
        for (int v = 0; v < 100; ++v) {
            for (int u = 0; u < 120; ++u) {
                CztRGBA32 want{};
                source->SampleByKind(want, u * 0.5, v * 0.5, kind);
                // Exact equality is possible because multiples of 0.5 have no rounding error in
                // binary.
                ASSERT_EQ(result->GetRow(v)[u], want) << "kind " << kind << " at " << u << ", " << v;
            }
        }
    }
}

TEST(CztResample, RectangleOffsetAndUnequalScales) {
    // Each output row uses the phase of its own position, whatever the column scale.
    const auto source = NumberedImage<GrayF>(30, 20);
    // Columns step by 20 / 45 = 0.444 and rows by 15 / 80 = 0.1875. If the rows used the column
    // step, row 4 would be read at 4.03 instead of 2.25 + 0.75 = 3.
    const auto result = Own<GrayF>(source->ResampleRect(4.5, 2.25, 20, 15, 45, 80, kZtInterpolationMitchell));
    for (int v = 0; v < 80; ++v) {
        for (int u = 0; u < 45; ++u) {
            GrayF want{};
            source->SampleByKind(want, 4.5 + u * 20.0 / 45, 2.25 + v * 15.0 / 80, kZtInterpolationMitchell);
            // These positions are not all exact in binary, so a small difference is allowed.
            ASSERT_NEAR(result->GetRow(v)[u].value, want.value, 1e-3) << u << ", " << v;
        }
    }
}

TEST(CztResample, UniformImagesStayUniformExceptLanczos) {
    CztImageT<Gray8> uniform(37, 23);
    for (int r = 0; r < 23; ++r) {
        std::fill_n(uniform.GetRow(r), 37, Gray8{200});
    }
    // The weights of these kinds sum to 1 at each position, so 200 must survive both shrinking and
    // enlarging without drifting by a level.
    for (int kind = 3; kind <= 6; ++kind) {
        for (auto [w, h] : {std::pair{17, 11}, std::pair{80, 51}}) {
            const auto result = Own<Gray8>(uniform.Resample(w, h, kind));
            for (int v = 0; v < h; ++v) {
                for (int u = 0; u < w; ++u) {
                    ASSERT_EQ(result->GetRow(v)[u].value, 200) << kind;
                }
            }
        }
    }
    // Columns at half pixels weigh 0.9943 in all with Lanczos 3; whole positions weigh 1.
    const auto wider = Own<Gray8>(uniform.ResampleRect(0, 0, 37, 23, 74, 23, kZtInterpolationLanczos3));
    // Odd columns fall on half pixels: 200 * 0.9943 = 198.86, rounded to 199. Rows keep their
    // size, so they add no loss of their own.
    for (int u = 0; u < 74; ++u) {
        EXPECT_EQ(wider->GetRow(10)[u].value, u % 2 ? 199 : 200) << u;
    }
}

TEST(CztResample, FilterTables) {
    CztFilterTable table;
    ZtFillFilterTable(kZtInterpolationLanczos3, 6, 10.25, table);
    EXPECT_EQ(table.tapCount, 6);
    EXPECT_EQ(table.first, 8); // source columns 8 to 13
    // Each distance is the source column minus the position: 8 - 10.25 = -2.25 for the first tap,
    // 13 - 10.25 = 2.75 for the last.
    const double distances[] = {-2.25, -1.25, -0.25, 0.75, 1.75, 2.75};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(table.taps[i], ZtLanczos(static_cast<float>(distances[i]), 3)) << i;
    }

    std::vector<CztFilterTable> tables;
    // Three positions from 1.0 in steps of 0.5: 1, 1.5 and 2. The return value is the number of
    // taps.
    EXPECT_EQ(ZtBuildFilterTables(kZtInterpolationBicubic, 0.5, 3, 1.0, tables), 4);
    ASSERT_EQ(tables.size(), 3u);
    // Position 1.5 lies midway between columns 1 and 2, so its four taps start at column 0 and the
    // weights are symmetric; they sum to 1.
    EXPECT_EQ(tables[1].first, 0);
    EXPECT_EQ(std::vector<float>(tables[1].taps, tables[1].taps + 4),
              (std::vector<float>{-0.125f, 0.625f, 0.625f, -0.125f}));
    // Kinds without a filter window are refused with -1, and the vector stays empty.
    for (int kind : {0, 1, 2, 10}) {
        std::vector<CztFilterTable> none;
        EXPECT_EQ(ZtBuildFilterTables(kind, 1.0, 5, 0.0, none), -1) << kind;
        EXPECT_TRUE(none.empty());
    }
}

TEST(CztResample, WindowAndWeightsComeFromOnePosition) {
    // 10 columns to 154: the position of column 77 is 4.999999999999999 when stepped and 5 when
    // divided. Taken apart, the window would start a pixel late for its weights and read 12.
    // Catmull-Rom reproduces a ramp.
    std::vector<GrayF> ramp;
    for (int c = 0; c < 10; ++c) {
        ramp.push_back({static_cast<float>(2 * c)});
    }
    const auto result =
        Own<GrayF>(RowImage(ramp)->ResampleRect(0, 0, 10, 1, 154, 1, kZtInterpolationCatmullRom));
    // Column 77 lies at 77 * 10 / 154 = 5, where the ramp holds 2 * 5 = 10.
    EXPECT_NEAR(result->GetRow(0)[77].value, 10.0f, 1e-4);
    // Column 16 lies at 1.04 and reads source columns 0 to 3; column 119 lies at 7.73 and reads 6
    // to 9. Nearer the ends a tap would fall outside the picture and bend the ramp.
    for (int u = 16; u < 120; ++u) { // away from the clamped borders
        EXPECT_NEAR(result->GetRow(0)[u].value, 2 * u * 10.0 / 154, 1e-3) << u;
    }
}

TEST(CztResample, SameBytesOnOneAndEightThreads) {
    CztImageT<CztColor> source(333, 251);
    std::mt19937 random(5);
    for (int r = 0; r < 251; ++r) {
        for (int c = 0; c < 333; ++c) {
            source.GetRow(r)[c] = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                                   static_cast<std::uint8_t>(random())};
        }
    }
    // The worker count is not local to this test, so the current one is kept here and set again
    // after the loop.
    const int threads = ZtParallelWorkers();
    for (int kind : {1, 2, 3, 7, 9}) {
        ZtSetParallelWorkers(1);
        // The rectangle starts at fractions of a pixel, is enlarged sideways (320 to 517) and
        // shrunk down (240 to 203), so a block of rows that started from a wrong position would
        // show.
        const auto one = Own<CztColor>(source.ResampleRect(3.5, 1.25, 320, 240, 517, 203, kind));
        ZtSetParallelWorkers(8);
        const auto eight = Own<CztColor>(source.ResampleRect(3.5, 1.25, 320, 240, 517, 203, kind));
        ASSERT_EQ(one->GetBytesPerLine(), eight->GetBytesPerLine());
        for (int r = 0; r < 203; ++r) {
            // Only the 517 pixels of each row are compared; bytes that may pad the line are left
            // out.
            ASSERT_EQ(std::memcmp(one->GetRow(r), eight->GetRow(r), 517 * sizeof(CztColor)), 0) << kind;
        }
    }
    ZtSetParallelWorkers(threads);
}

} // namespace
