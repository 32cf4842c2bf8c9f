#include "image/ztExtractor.h"

#include "image/ztImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

TEST(Extractor, ReducedSizesFollowTheBudget) {
    const struct {
        int width, height;
        int outWidth, outHeight;
        double ratio;
    } cases[] = {
        {1000, 800, 1000, 800, 1.0},      // exactly the budget
        {1200, 832, 1200, 832, 1.0},      // 1.248 times the budget: not worth a reduction
        {1000, 1000, 894, 894, 1.25},     // the first ratio that reduces
        {4000, 3000, 1032, 774, 15.0},    // a 12 MP photo
        {50000, 50000, 894, 894, 3125.0}, // the product passes 2^31
        {3000, 4000, 774, 1032, 15.0},    // portrait keeps its proportions
        {0, 0, 0, 0, 1.0},
    };
    const CztExtractor extractor;
    for (const auto& c : cases) {
        int w = -1;
        int h = -1;
        const double ratio = extractor.ComputeReducedSize(c.width, c.height, w, h);
        EXPECT_DOUBLE_EQ(ratio, c.ratio) << c.width << " x " << c.height;
        EXPECT_EQ(w, c.outWidth) << c.width << " x " << c.height;
        EXPECT_EQ(h, c.outHeight) << c.width << " x " << c.height;
    }
}

TEST(Extractor, ImagesWithinTheBudgetAreSentAsTheyAre) {
    const CztExtractor extractor;
    for (const auto& size : {std::pair{1000, 800}, std::pair{1200, 832}, std::pair{10, 10}}) {
        CztImageT<CztColor> image(size.first, size.second);
        bool owned = true;
        EXPECT_EQ(extractor.ReduceImage(&image, owned), &image) << size.first << " x " << size.second;
        EXPECT_FALSE(owned);
    }
}

// The copy is a scaled picture of the photo, not a crop or a transposed one: a ramp across the
// width stays a ramp across the reduced width, on every row.
TEST(Extractor, LargerImagesBecomeAnOwnedScaledCopy) {
    constexpr int kWidth = 4000;
    constexpr int kHeight = 3000;
    CztImageT<CztColor> image(kWidth, kHeight);
    for (int r = 0; r < kHeight; ++r) {
        CztColor* row = image.GetRow(r);
        for (int c = 0; c < kWidth; ++c) {
            const auto v = static_cast<std::uint8_t>(c * 255 / (kWidth - 1));
            row[c] = CztColor{v, static_cast<std::uint8_t>(r * 255 / (kHeight - 1)), 0};
        }
    }
    const CztExtractor extractor;
    bool owned = false;
    std::unique_ptr<CztImage> reduced(extractor.ReduceImage(&image, owned));
    ASSERT_TRUE(owned);
    ASSERT_NE(reduced.get(), nullptr);
    ASSERT_NE(reduced.get(), &image);
    ASSERT_EQ(reduced->GetWidth(), 1032);
    ASSERT_EQ(reduced->GetHeight(), 774);
    auto& copy = static_cast<CztImageT<CztColor>&>(*reduced);
    int worst = 0;
    for (int r = 5; r < 774 - 5; r += 97) {
        for (int c = 5; c < 1032 - 5; c += 13) {
            const CztColor p = copy.GetRow(r)[c];
            worst = std::max(worst, std::abs(p.blue - c * 255 / 1031));
            worst = std::max(worst, std::abs(p.green - r * 255 / 773));
        }
    }
    EXPECT_LE(worst, 2);
}

} // namespace
