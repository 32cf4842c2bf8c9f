/*
 * Rebuilds every second row of an image in place from the rows between them, which stay untouched.
 * DeinterlaceImage picks the pixel type and Deinterlace does the border rows first, then the
 * interior. Rebuilt rows read only kept rows, so no result feeds into another and the working
 * order does not change the output.
 */
#include "image/ztDeinterlace.h"

#include "image/ztImageDispatch.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Float channels are truncated to integers before a mean, as the integer types are.
long long Truncated(float v) {
    // NaN and values beyond 64 bits have no defined integer conversion, so both are dealt with
    // before the cast; the limit also keeps the sum of two results in range.
    if (std::isnan(v)) {
        return 0;
    }
    constexpr float limit = 9.0e15f; // well inside 64 bits
    return static_cast<long long>(v > limit ? limit : v < -limit ? -limit : v);
}

// Rounds down for integers: 3 and 6 give 4. Floats lose their fractions first, so 1.9 and 4.0 give
// 5 / 2 = 2.
template <typename C>
C Mean(C a, C b) {
    if constexpr (std::is_floating_point_v<C>) {
        // Float samples average as whole numbers, as the integer ones do.
        const long long mean = (Truncated(a) + Truncated(b)) / 2;
        return static_cast<C>(mean);
    } else {
        return static_cast<C>((static_cast<unsigned>(a) + static_cast<unsigned>(b)) / 2);
    }
}

// The weights add up to 100, so flat areas keep their value. Integers 0, 100, 200, 0 give 13200 /
// 100 = 132. Floats keep their fractions here, unlike in Mean.
template <typename C>
C FourRow(C a, C b, C c, C d) {
    if constexpr (std::is_floating_point_v<C>) {
        return (6.0f * a + 44.0f * b + 44.0f * c + 6.0f * d) / 100.0f;
    } else {
        const unsigned sum = 6u * a + 44u * b + 44u * c + 6u * d;
        return static_cast<C>(sum / 100u);
    }
}

template <typename P>
void Deinterlace(CztImageT<P>& image, bool keepEven, bool linear) {
    using C = typename CztPixelTraits<P>::Channel;
    constexpr int kChannels = CztPixelTraits<P>::kChannels;
    const int H = image.GetRowCount();
    const int values = image.GetWidth() * kChannels;
    // From six rows on, both border means below find their neighbours inside the image.
    if (H < 6) {
        return;
    }
    auto row = [&image](int r) {
        return reinterpret_cast<C*>(image.GetRow(r));
    };
    const std::size_t rowBytes = static_cast<std::size_t>(values) * sizeof(C);
    auto mean = [&](int target, int a, int b) {
        C* t = row(target);
        const C* pa = row(a);
        const C* pb = row(b);
        for (int i = 0; i < values; ++i) {
            t[i] = Mean(pa[i], pb[i]);
        }
    };

    // The first rebuilt row with a kept row on either side; row 0 has none above it, so it is
    // copied when the odd rows are kept.
    int first = 1;
    if (!keepEven) {
        std::memcpy(row(0), row(1), rowBytes);
        first = 2;
    }
    // The last row belongs to the rebuilt field when it has the parity of the rebuilt rows.
    const bool lastRebuilt = ((H - 1) % 2) == (first % 2);
    // One past the last kept row. With 7 rows and even rows kept it is 7; with 6 rows, row 5 is
    // copied from row 4 and it becomes 5.
    int end = H;
    if (lastRebuilt) {
        std::memcpy(row(H - 1), row(H - 2), rowBytes);
        end = H - 1;
    }
    // The outermost of these rows lack a kept row three away, so they take the two-row mean in
    // both modes.
    mean(first, first - 1, first + 1);
    mean(end - 2, end - 1, end - 3);
    for (int r = first + 2; r < end - 2; r += 2) {
        if (linear) {
            mean(r, r - 1, r + 1);
        } else {
            // The loop bounds keep r - 3 and r + 3 within the kept rows.
            C* t = row(r);
            const C* a = row(r - 3);
            const C* b = row(r - 1);
            const C* c = row(r + 1);
            const C* d = row(r + 3);
            for (int i = 0; i < values; ++i) {
                t[i] = FourRow(a[i], b[i], c[i], d[i]);
            }
        }
    }
}

} // namespace

void DeinterlaceImage(CztImage& image, bool keepEven, bool linear) {
    if (image.GetTypeCode() == kZtRGBAFloat) {
        return;
    }
    ZtWithPixelType(
        image, [keepEven, linear]<typename P>(CztImageT<P>& typed) { Deinterlace(typed, keepEven, linear); });
}
