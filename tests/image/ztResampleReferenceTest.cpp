// Every resample compared with a plain per-pixel form of it (the windowed and point kinds through
// the samplers, the quick path as first written), bit for bit, for every pixel type and kind, on
// random pictures scaled down, up and over rectangles that leave the picture.
#include "image/ztResample.h"
#include "imageTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

using ztsampler::Channel;
using ztsampler::ChannelsOf;
using ztsampler::kChannels;

// The seed fixes the picture, so a failing case can be run again on the same pixels.
template <typename P>
std::unique_ptr<CztImageT<P>> RandomImage(int w, int h, std::uint32_t seed) {
    auto image = std::make_unique<CztImageT<P>>(w, h);
    std::mt19937 rng(seed);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            Channel<P>* channels = ChannelsOf(image->GetRow(r)[c]);
            for (int k = 0; k < kChannels<P>; ++k) {
                if constexpr (std::is_same_v<Channel<P>, float>) {
                    // Mostly the usual range, some far outside it.
                    channels[k] = std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng) *
                                  (rng() % 16 == 0 ? 1000.0f : 1.0f);
                } else {
                    // The cast keeps the low bits of the random number, so integer channels cover
                    // their whole range, both ends included.
                    channels[k] = static_cast<Channel<P>>(rng());
                }
            }
        }
    }
    return image;
}

// The per-pixel resample of a rectangle: positions x0 + u w / newWidth, each pixel on its own.
template <typename P>
std::unique_ptr<CztImageT<P>> ReferenceRect(const CztImageT<P>& image, double x0, double y0, double w,
                                            double h, int newWidth, int newHeight, ZtInterpolationKind kind) {
    auto result = std::make_unique<CztImageT<P>>(newWidth, newHeight);
    const CztSampleSource<P> source = image.GetSampleSource();
    // The tap count is a template argument of the window and weight types, while the kind is known
    // only at run time. The lambda holds the loop once, and the switch below picks the
    // instantiation.
    const auto windowed = [&]<int N>() {
        std::vector<CztFilterTable> columns;
        std::vector<CztFilterTable> rows;
        // One table per output column and one per output row. Each is built from the step between
        // output pixels in source pixels, so 173 columns to 53 step by about 3.26.
        ZtBuildFilterTables(kind, w / newWidth, newWidth, x0, columns);
        ZtBuildFilterTables(kind, h / newHeight, newHeight, y0, rows);
        CztTapWindow<N> columnWindow;
        CztTapWindow<N> rowWindow;
        CztTapWeights<N> weights;
        for (int v = 0; v < newHeight; ++v) {
            for (int u = 0; u < newWidth; ++u) {
                // Every pixel combines the table of its column with that of its row. Windows and
                // weights are scratch objects reused from pixel to pixel.
                ApplyFilterTaps(source, result->GetRow(v)[u], weights, columns[static_cast<std::size_t>(u)],
                                rows[static_cast<std::size_t>(v)], columnWindow, rowWindow);
            }
        }
    };
    // Kinds without a filter window fall to the default branch, where bilinear has its own sampler
    // and whatever remains is read as nearest.
    switch (ZtWindowTaps(kind)) {
    case 4:
        windowed.template operator()<4>();
        break;
    case 6:
        windowed.template operator()<6>();
        break;
    case 8:
        windowed.template operator()<8>();
        break;
    case 10:
        windowed.template operator()<10>();
        break;
    default:
        for (int v = 0; v < newHeight; ++v) {
            for (int u = 0; u < newWidth; ++u) {
                // Multiplied first and divided last. Stepping by w / newWidth can round
                // differently in the last bit, which may move a point to another pixel and would
                // break a bit-for-bit comparison.
                const double x = x0 + u * w / newWidth;
                const double y = y0 + v * h / newHeight;
                P& out = result->GetRow(v)[u];
                if (kind == kZtInterpolationBilinear) {
                    ztsampler::Bilinear(source, out, x, y);
                } else {
                    ztsampler::Nearest(source, out, x, y);
                }
            }
        }
        break;
    }
    return result;
}

// The quick bilinear as first written.
template <typename P>
void QuickInterpolate(const P& p00, const P& p10, const P& p01, const P& p11, float fx, float fy, P& out) {
    // 8-bit RGB goes through the shared blend of the samplers; the other pixel types are blended
    // here in double.
    if constexpr (std::is_same_v<P, CztColor>) {
        ztsampler::BilinearBlend(p00, p10, p01, p11, fx, fy, out);
    } else {
        const Channel<P>* a = ChannelsOf(p00);
        const Channel<P>* b = ChannelsOf(p10);
        const Channel<P>* c = ChannelsOf(p01);
        const Channel<P>* d = ChannelsOf(p11);
        Channel<P>* o = ChannelsOf(out);
        // The complements are rounded to float before they are widened again. Computing them in
        // double would change low bits of the result.
        const float ax = 1.0f - fx;
        const float ay = 1.0f - fy;
        for (int k = 0; k < kChannels<P>; ++k) {
            const double v =
                static_cast<double>(ay) * (static_cast<double>(ax) * a[k] + fx * static_cast<double>(b[k])) +
                static_cast<double>(fy) * (static_cast<double>(ax) * c[k] + fx * static_cast<double>(d[k]));
            // For integer channels the cast drops the fraction: 0 and 255 blended half and half
            // give 127.5 and are stored as 127. Float channels are only narrowed.
            o[k] = static_cast<Channel<P>>(v);
        }
    }
}

void Step(float& fraction, float step, int& index) {
    const float t = fraction + step;
    const int whole = static_cast<int>(t);
    index += whole;
    fraction = t - static_cast<float>(whole);
}

template <typename P>
std::unique_ptr<CztImageT<P>> ReferenceQuick(const CztImageT<P>& image, int newWidth, int newHeight) {
    auto result = std::make_unique<CztImageT<P>>(newWidth, newHeight);
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    // Divided in double and then narrowed to float. The accumulated positions depend on this exact
    // float value.
    const float stepX = static_cast<float>(static_cast<double>(width) / newWidth);
    const float stepY = static_cast<float>(static_cast<double>(height) / newHeight);
    int d = 0;
    // Distance to the lower neighbour row. It is 0 for a picture of one row, so that both row
    // pointers name the same row; r does the same for columns.
    int m = height > 1 ? 1 : 0;
    float fy = 0.0f;
    for (int v = 0; v < newHeight; ++v) {
        const P* upper = image.GetRow(d);
        const P* lower = image.GetRow(d + m);
        P* out = result->GetRow(v);
        int c = 0;
        int r = width > 1 ? 1 : 0;
        float fx = 0.0f;
        for (int u = 0; u < newWidth; ++u) {
            // A position on a whole pixel copies it without blending. At the same size every step
            // is 1, both fractions stay 0 and the whole picture is copied.
            if (fx == 0.0f && fy == 0.0f) {
                out[u] = upper[c];
            } else {
                QuickInterpolate(upper[c], upper[c + r], lower[c], lower[c + r], fx, fy, out[u]);
            }
            Step(fx, stepX, c);
            // From the last column on, the right neighbour is the column itself, which keeps c + r
            // inside the row. A large step can also overshoot: 331 columns to 1 step to index 331,
            // which is pulled back to 330.
            if (c >= width - 1) {
                c = width - 1;
                r = 0;
            }
        }
        Step(fy, stepY, d);
        // The row index is limited before the next turn fetches its row pointers. The fraction is
        // left as it is, since two equal rows blend to the same row.
        if (d >= height - 1) {
            d = height - 1;
            m = 0;
        }
    }
    return result;
}

// Counts the rows that are not equal byte for byte; 0 means identical pictures. Unequal sizes give
// the largest int, so they can't pass for a match.
template <typename P>
int DifferingRows(const CztImageT<P>& a, const CztImageT<P>& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) {
        return std::numeric_limits<int>::max();
    }
    int rows = 0;
    for (int r = 0; r < a.GetHeight(); ++r) {
        // Compares only the bytes of the pixels, not what may pad a row to its line length. For
        // floats this is stricter than ==, since 0.0 and -0.0 differ.
        rows +=
            std::memcmp(a.GetRow(r), b.GetRow(r), sizeof(P) * static_cast<std::size_t>(a.GetWidth())) != 0;
    }
    return rows;
}

template <typename P>
class CztResampleReference : public testing::Test {};
// The fixture is empty and only carries the pixel type; each typed test below runs once for every
// type in the list.
TYPED_TEST_SUITE(CztResampleReference, AllPixelTypes);

TYPED_TEST(CztResampleReference, EveryKindMatchesThePerPixelForm) {
    using P = TypeParam;
    // The odd sizes keep most scales from being whole numbers, so the fractions vary from pixel to
    // pixel.
    const auto image = RandomImage<P>(173, 101, 7);
    struct Case {
        double x0, y0, w, h;
        int width, height;
    } cases[] = {
        {0, 0, 173, 101, 53, 31},           // down by about 3.3, as to a thumbnail
        {0, 0, 173, 101, 301, 203},         // up
        {0, 0, 173, 101, 173, 101},         // the same size
        {-20.5, 13.25, 210, 90.5, 97, 111}, // a rectangle leaving the picture on the left and the right
        {170.7, 98.1, 3.3, 2.9, 9, 7},      // a corner, enlarged
        {0.999, 0.9985, 40, 24, 40, 24},    // every fraction rounds to a whole pixel's weight
    };
    // Nine kinds times six rectangles make 54 comparisons for each pixel type.
    for (ZtInterpolationKind kind = 1; kind <= 9; ++kind) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << c.width << " x " << c.height);
            const std::unique_ptr<CztImageT<P>> ours(
                image->ResampleRect(c.x0, c.y0, c.w, c.h, c.width, c.height, kind));
            const auto reference = ReferenceRect(*image, c.x0, c.y0, c.w, c.h, c.width, c.height, kind);
            EXPECT_EQ(DifferingRows(*ours, *reference), 0);
        }
    }
}

TYPED_TEST(CztResampleReference, QuickMatchesTheFirstForm) {
    using P = TypeParam;
    const auto image = RandomImage<P>(331, 217, 8);
    // Besides ordinary scales these hold a step just above 2 (331 to 165), exact half steps (331
    // to 662), a single output row or pixel, and a picture squeezed sideways while it is stretched
    // down.
    const int sizes[][2] = {{101, 67}, {700, 451}, {331, 217}, {165, 108}, {1, 1}, {662, 1}, {3, 500}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        // Goes through Resample, which takes the quick path for bilinear; the calls further down
        // use ResampleQuick directly.
        const std::unique_ptr<CztImageT<P>> ours(image->Resample(size[0], size[1], kZtInterpolationBilinear));
        EXPECT_EQ(DifferingRows(*ours, *ReferenceQuick(*image, size[0], size[1])), 0);
    }
    // A single column and a single row stretched.
    const auto column = RandomImage<P>(1, 40, 9);
    // With one source column the neighbour offset is 0 from the start, so only rows are blended.
    EXPECT_EQ(DifferingRows(*std::unique_ptr<CztImageT<P>>(column->ResampleQuick(5, 90)),
                            *ReferenceQuick(*column, 5, 90)),
              0);
    // The same for one source row: only columns are blended.
    const auto row = RandomImage<P>(40, 1, 10);
    EXPECT_EQ(DifferingRows(*std::unique_ptr<CztImageT<P>>(row->ResampleQuick(90, 5)),
                            *ReferenceQuick(*row, 90, 5)),
              0);
}

// 8-bit RGB bilinear goes four pixels at a time between the border columns: a larger picture, split
// among the threads, with rows of every length modulo four and both borders read.
TEST(CztResampleReferenceColour, BilinearOnALargePictureMatchesThePerPixelForm) {
    const auto image = RandomImage<CztColor>(1501, 997, 12);
    struct Case {
        double x0, y0, w, h;
        int width, height;
    } cases[] = {
        {0, 0, 1501, 997, 480, 319},         // down by about 3.1
        {0, 0, 1501, 997, 1501, 997},        // the same size: every fraction 0
        {-7.3, -2.1, 1520, 1003, 483, 322},  // past both borders
        {200.25, 100.5, 301, 201, 905, 401}, // up, every column a neighbour pair of the last
    };
    // The third rectangle ends at column 1512.7 and row 1000.9, beyond 1501 and 997, so all four
    // borders are crossed.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const std::unique_ptr<CztImageT<CztColor>> ours(
            image->ResampleRect(c.x0, c.y0, c.w, c.h, c.width, c.height, kZtInterpolationBilinear));
        const auto reference =
            ReferenceRect(*image, c.x0, c.y0, c.w, c.h, c.width, c.height, kZtInterpolationBilinear);
        EXPECT_EQ(DifferingRows(*ours, *reference), 0);
    }
    // The quick path on the same picture: shrunk, enlarged by a trace so that the fractions creep
    // along, and stretched sideways while squeezed to 30 rows.
    for (const auto& size : {std::pair{480, 319}, std::pair{1503, 998}, std::pair{2001, 30}}) {
        SCOPED_TRACE(testing::Message() << "quick " << size.first << " x " << size.second);
        const std::unique_ptr<CztImageT<CztColor>> ours(
            image->Resample(size.first, size.second, kZtInterpolationBilinear));
        EXPECT_EQ(DifferingRows(*ours, *ReferenceQuick(*image, size.first, size.second)), 0);
    }
}

} // namespace
