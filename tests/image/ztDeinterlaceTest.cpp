#include "image/ztDeinterlace.h"
#include "imageTestUtil.h"

#include <gtest/gtest.h>

namespace {

// A one-column 8-bit gray image of the given rows, top first.
std::unique_ptr<CztImageT<Gray8>> Column(const std::vector<int>& rows) {
    auto image = std::make_unique<CztImageT<Gray8>>(1, static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        image->GetRow(static_cast<int>(r))[0] = Gray8{static_cast<std::uint8_t>(rows[r])};
    }
    return image;
}

std::vector<int> RowsOf(const CztImageT<Gray8>& image) {
    std::vector<int> rows;
    for (int r = 0; r < image.GetHeight(); ++r) {
        rows.push_back(image.GetRow(r)[0].value);
    }
    return rows;
}

TEST(DeinterlaceImage, RebuildsTheOtherField) {
    struct Case {
        std::vector<int> in;
        bool keepEven, linear;
        std::vector<int> out;
    };
    const Case cases[] = {
        // Under six rows: unchanged.
        {{10, 20, 30, 40, 50}, true, true, {10, 20, 30, 40, 50}},
        // Keep odd: row 0 copies row 1; rows 2 and 4 are means.
        {{0, 10, 0, 30, 0, 50}, false, true, {10, 10, 20, 30, 40, 50}},
        // Keep even: row 5 copies row 4; rows 1 and 3 are means.
        {{10, 0, 20, 0, 40, 0}, true, true, {10, 15, 20, 30, 40, 40}},
        // H = 7, keep odd: row 6 copies row 5; rows 2 and 4; nothing more.
        {{0, 10, 0, 20, 0, 40, 0}, false, true, {10, 10, 15, 20, 30, 40, 40}},
        // Truncating mean: 10 and 13 give 11.
        {{10, 0, 13, 0, 13, 0}, true, true, {10, 11, 13, 13, 13, 13}},
        // Four-row filter on row 3: (6 x (0 + 0) + 44 x (100 + 100)) / 100 = 88.
        {{0, 9, 100, 9, 100, 9, 0, 9, 0, 9}, true, false, {0, 50, 100, 88, 100, 50, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto image = Column(c.in);
        DeinterlaceImage(*image, c.keepEven, c.linear);
        EXPECT_EQ(RowsOf(*image), c.out);
    }
}

TEST(DeinterlaceImage, EveryChannelAcrossTheWidth) {
    auto image = std::make_unique<CztImageT<CztRGBA16>>(2, 6, true);
    image->GetRow(0)[1] = CztRGBA16{100, 200, 300, 400};
    image->GetRow(2)[1] = CztRGBA16{300, 401, 500, 600};
    DeinterlaceImage(*image, true, true);
    EXPECT_EQ(image->GetRow(1)[1], (CztRGBA16{200, 300, 400, 500}));
    EXPECT_EQ(image->GetRow(1)[0], (CztRGBA16{0, 0, 0, 0}));
}

TEST(DeinterlaceImage, FloatMeansLoseTheirFractionsButTheFilterKeepsThem) {
    CztImageFloat image(1, 10, true);
    image.GetRow(0)[0].value = 1.9f;
    image.GetRow(2)[0].value = 2.9f;
    DeinterlaceImage(image, true, true);
    EXPECT_EQ(image.GetRow(1)[0].value, 1.0f); // (1 + 2) / 2 in integers

    CztImageFloat filtered(1, 10, true);
    for (int r : {0, 2, 4, 6, 8}) {
        filtered.GetRow(r)[0].value = 1.5f;
    }
    DeinterlaceImage(filtered, true, false);
    EXPECT_FLOAT_EQ(filtered.GetRow(3)[0].value, 1.5f);
}

TEST(DeinterlaceImage, FloatRGBAIsLeftAlone) {
    CztImageT<CztRGBA32> image(1, 8, true);
    image.GetRow(0)[0] = CztRGBA32{1, 2, 3, 4};
    DeinterlaceImage(image, true, true);
    EXPECT_EQ(image.GetRow(1)[0], (CztRGBA32{0, 0, 0, 0}));
}

} // namespace
