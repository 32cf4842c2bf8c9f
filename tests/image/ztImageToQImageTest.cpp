/*
 * Checks that ZtImageToQImage turns each tested pixel type into an opaque Format_RGB32 image.
 * OnePixel sends a single pixel through the conversion and returns its stored 32-bit word, while
 * the larger images check that row 0 stays on top and columns keep their order.
 */
#include "image/ztImageToQImage.h"
#include "imageTestUtil.h"

#include <gtest/gtest.h>

namespace {

// The one pixel of a 1 x 1 image of the given pixel.
template <typename P>
QRgb OnePixel(const P& pixel) {
    CztImageT<P> image(1, 1);
    image.GetRow(0)[0] = pixel;
    const QImage q = ZtImageToQImage(image);
    EXPECT_EQ(q.format(), QImage::Format_RGB32);
    EXPECT_EQ(q.size(), QSize(1, 1));
    // Reading the stored word, not QImage::pixel, keeps the alpha byte as written, so a conversion
    // that left it at 0 would show.
    return reinterpret_cast<const QRgb*>(q.constScanLine(0))[0];
}

TEST(ZtImageToQImage, PixelsOfEveryType) {
    EXPECT_EQ(OnePixel(CztColor{10, 20, 30}), 0xFF1E140Au);   // alpha 255, red 30, green 20, blue 10
    EXPECT_EQ(OnePixel(CztRGBA{10, 20, 30, 0}), 0xFF1E140Au); // alpha ignored
    // 16-bit channels keep their high byte: 0xABCD gives 0xAB, with no rounding up for the 0xCD
    // below it.
    EXPECT_EQ(OnePixel(CztColor16{0xABCD, 0x5678, 0x1234}), 0xFF1256ABu);
    EXPECT_EQ(OnePixel(CztRGBA16{0xABCD, 0x5678, 0x1234, 0}), 0xFF1256ABu);
    EXPECT_EQ(OnePixel(CztRGBA32{1.0f, 0.0f, 3.0f, 0.0f}), 0xFFFF00B8u); // tone-mapped: 1.0 gives 184
    EXPECT_EQ(OnePixel(Gray8{77}), 0xFF4D4D4Du);
    EXPECT_EQ(OnePixel(Gray16{0x12AB}), 0xFF121212u);
    // 254.6 rounds to 255; truncation would give 254.
    EXPECT_EQ(OnePixel(GrayF{254.6f}), 0xFFFFFFFFu);
}

TEST(ZtImageToQImage, RowsFromTheTop) {
    const auto image = NumberedImage<CztColor>(3, 2);
    const QImage q = ZtImageToQImage(*image);
    ASSERT_EQ(q.size(), QSize(3, 2));
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 3; ++j) {
            const CztColor& p = image->GetRow(i)[j];
            EXPECT_EQ(q.pixel(j, i), qRgb(p.red, p.green, p.blue));
        }
    }
    const auto gray = NumberedImage<Gray8>(5, 4);
    const QImage g = ZtImageToQImage(*gray);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 5; ++j) {
            const int v = gray->GetRow(i)[j].value;
            EXPECT_EQ(g.pixel(j, i), qRgb(v, v, v));
        }
    }
}

TEST(ZtImageToQImage, EmptyImageGivesANullImage) {
    EXPECT_TRUE(ZtImageToQImage(CztImageT<CztColor>(0, 0)).isNull());
}

} // namespace
