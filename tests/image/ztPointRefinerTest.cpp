#include "image/ztPointRefiner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

namespace {

// A w x h 8-bit RGB image whose gray value at (x, y) is value(x, y).
std::unique_ptr<CztImageT<CztColor>> Picture(int w, int h, const std::function<int(int, int)>& value) {
    auto image = std::make_unique<CztImageT<CztColor>>(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto v = static_cast<std::uint8_t>(value(x, y));
            image->GetRow(y)[x] = {v, v, v};
        }
    }
    return image;
}

std::unique_ptr<CztImageT<CztColor>> Corner(int cx, int cy) {
    return Picture(40, 40, [=](int x, int y) { return x >= cx && y >= cy ? 200 : 0; });
}

bool Refine(const CztImageT<CztColor>& image, int mode, int halfSize, double x, double y,
            CztVect2<double>& out) {
    CztPointRefiner refiner;
    refiner.m_nMode = mode;
    refiner.m_nHalfSize = halfSize;
    return refiner.Refine(image, {x, y}, out);
}

TEST(CztPointRefiner, Defaults) {
    const CztPointRefiner refiner;
    EXPECT_EQ(refiner.m_nMode, 0);
    EXPECT_EQ(refiner.m_nHalfSize, 10);
}

TEST(CztPointRefiner, CornerInEveryMode) {
    const auto image = Corner(20, 20);
    CztVect2<double> out;
    ASSERT_TRUE(Refine(*image, 0, 10, 17, 23, out));
    // The corner lies at (20, 20) in the output convention, where pixel centres are at halves.
    EXPECT_NEAR(out.x, 20.02, 0.01);
    EXPECT_NEAR(out.y, 20.03, 0.01);
    for (int mode : {1, 2}) {
        ASSERT_TRUE(Refine(*image, mode, 10, 17, 23, out)) << mode;
        EXPECT_NEAR(out.x, 20.0, 0.1) << mode;
        EXPECT_NEAR(out.y, 20.0, 0.1) << mode;
    }
}

TEST(CztPointRefiner, NoCornerNoAnswer) {
    CztVect2<double> out;
    // Along a straight edge every gradient is parallel: no single point, although it is strong.
    const auto edge = Picture(40, 40, [](int x, int) { return x >= 20 ? 200 : 0; });
    const auto flat = Picture(40, 40, [](int, int) { return 90; });
    const auto faint = Picture(40, 40, [](int x, int y) { return x >= 20 && y >= 20 ? 2 : 0; });
    for (int mode : {0, 1, 2}) {
        EXPECT_FALSE(Refine(*edge, mode, 10, 17, 23, out)) << mode;
        EXPECT_FALSE(Refine(*flat, mode, 10, 17, 23, out)) << mode;
        EXPECT_FALSE(Refine(*faint, mode, 10, 17, 23, out)) << mode; // strength below 5
    }
}

TEST(CztPointRefiner, WindowsThatHoldNothing) {
    const auto image = Corner(20, 20);
    CztVect2<double> out;
    EXPECT_FALSE(Refine(*image, 0, 0, 17, 23, out)); // half-size 0
    EXPECT_FALSE(Refine(*image, 3, 10, 17, 23, out));
    EXPECT_FALSE(Refine(*image, -1, 10, 17, 23, out));
    EXPECT_FALSE(Refine(*image, 0, 10, 500, 23, out));
    EXPECT_FALSE(Refine(*image, 1, 10, -300, 23, out));
    EXPECT_FALSE(Refine(*image, 2, 10, NAN, 23, out));
    EXPECT_FALSE(Refine(*image, 0, 10, 1e30, 1e30, out));
    const CztImageT<CztColor> empty(0, 0);
    EXPECT_FALSE(Refine(empty, 0, 10, 0, 0, out));
}

TEST(CztPointRefiner, ANarrowWindowAtTheBorder) {
    // Clicked 3 pixels from the left border the window starts at column 1: the gray copy is 12
    // columns wide and 20 rows high.
    const auto image = Corner(6, 20);
    CztVect2<double> out;
    for (int mode : {0, 1, 2}) {
        ASSERT_TRUE(Refine(*image, mode, 10, 3, 22, out)) << mode;
        EXPECT_NEAR(out.x, 6.0, 0.1) << mode;
        EXPECT_NEAR(out.y, 20.0, 0.1) << mode;
    }
}

TEST(CztPointRefiner, OnlyPositionsInsideTheWindowAreTrusted) {
    // The corner lies outside the small window around the click: the estimate leaves the window.
    const auto image = Corner(20, 20);
    CztVect2<double> out;
    for (int mode : {0, 1, 2}) {
        EXPECT_FALSE(Refine(*image, mode, 4, 14, 23, out)) << mode;
    }
}

TEST(ZtBilateralSmooth, KeepsEdgesAndEvensNoise) {
    CztImageFloat image(30, 20);
    std::mt19937 random(3);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            const float noise = static_cast<float>(static_cast<int>(random() % 9) - 4);
            image.GetRow(y)[x].value = (x < 15 ? 40.0f : 200.0f) + noise;
        }
    }
    const auto spread = [&](int x0, int x1) {
        float low = 1e9f, high = -1e9f;
        for (int y = 3; y < 17; ++y) {
            for (int x = x0; x < x1; ++x) {
                low = std::min(low, image.GetRow(y)[x].value);
                high = std::max(high, image.GetRow(y)[x].value);
            }
        }
        return std::pair{low, high};
    };
    ZtBilateralSmooth(image, 1.0, 20.0);
    // Across the edge (160 levels, beyond the range radius of 61) a neighbour weighs below 1 %.
    const auto [lowLeft, highLeft] = spread(0, 15);
    const auto [lowRight, highRight] = spread(15, 30);
    EXPECT_GE(lowLeft, 36.0f);
    EXPECT_LE(highLeft, 46.0f);
    EXPECT_GE(lowRight, 194.0f);
    EXPECT_LE(highRight, 204.0f);
    // Within a side the noise of +-4 evens out, and every value is whole.
    const auto [low, high] = spread(3, 12);
    EXPECT_LE(high - low, 5.0f);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            EXPECT_EQ(image.GetRow(y)[x].value, std::floor(image.GetRow(y)[x].value));
        }
    }
}

} // namespace
