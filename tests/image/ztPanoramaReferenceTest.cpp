// The cube faces compared with the first form of the face sampler, kept here as it was, bit for bit:
// every colour pixel type, every kind, the six faces and a turned one.
#include "image/ztFastAtan.h"
#include "image/ztPanorama.h"
#include "imageTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

template <typename P>
void ReferenceSampleCubeFace(int n, const CztImageT<P>& source, CztImageT<P>** face, const CztMatrix33& m,
                             ZtInterpolationKind kind) {
    delete *face;
    *face = new CztImageT<P>(n, n, true);
    CztImageT<P>& target = **face;
    const CztSampleSource<P> samples = source.GetSampleSource();
    const double width = source.GetWidth();
    const double height = source.GetHeight();
    const double c = (n - 1) * 0.5;
    const double* a = m.m;
    // Pixel (i, j) looks along d = M (i - c, j - c, c); its longitude is atan2(-dx, -dz) and its
    // latitude asin(dy / |d|), taken as atan2(dy, |(dx, dz)|). Both are worked out a row at a
    // time on the vector unit, then the row is sampled.
    const double columnsPerRadian = width * 0.5 / kPi;
    const double halfTurns = 1.0 / kPi;
    const auto size = static_cast<std::size_t>(n);
    std::vector<double> lonY(size), lonX(size), latY(size), latX(size), lon(size), lat(size);
    // A face whose orientation keeps the vertical axis (the side faces) has one longitude per
    // column.
    const bool upright = a[1] == 0.0 && a[3] == 0.0 && a[5] == 0.0 && a[7] == 0.0;
    // With entries of 0 and +-1 only (the cube's own faces), mirrored columns have mirrored
    // directions to the bit.
    const bool axisAligned =
        std::all_of(a, a + 9, [](double e) { return e == 0.0 || e == 1.0 || e == -1.0; });
    const auto direction = [&](int i, int j, std::size_t k) {
        const double vx = i - c, vy = j - c, vz = c;
        const double dx = a[0] * vx + a[1] * vy + a[2] * vz;
        const double dy = a[3] * vx + a[4] * vy + a[5] * vz;
        const double dz = a[6] * vx + a[7] * vy + a[8] * vz;
        lonY[k] = -dx;
        lonX[k] = -dz;
        latY[k] = dy;
        latX[k] = std::sqrt(dx * dx + dz * dz);
    };
    if (upright) {
        for (int i = 0; i < n; ++i) {
            direction(i, 0, static_cast<std::size_t>(i));
        }
        ZtAtan2Array(lonY.data(), lonX.data(), lon.data(), n);
    }
    ztsampler::WithKind<P>(kind, [&](auto sample) {
        for (int j = 0; j < n; ++j) {
            if (upright) {
                // Columns i and n - 1 - i of an axis-aligned face lie at the same latitude: the
                // left half serves both.
                const int half = axisAligned ? (n + 1) / 2 : n;
                std::fill(latY.begin(), latY.begin() + half, a[4] * (j - c));
                ZtAtan2Array(latY.data(), latX.data(), lat.data(), half);
                if (axisAligned) {
                    std::reverse_copy(lat.begin(), lat.begin() + n / 2, lat.begin() + half);
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    direction(i, j, static_cast<std::size_t>(i));
                }
                ZtAtan2Array(lonY.data(), lonX.data(), lon.data(), n);
                ZtAtan2Array(latY.data(), latX.data(), lat.data(), n);
            }
            P* row = target.GetRow(j);
            for (int i = 0; i < n; ++i) {
                const auto k = static_cast<std::size_t>(i);
                double x = lon[k] * columnsPerRadian;
                if (x < 0.0) {
                    x += width;
                }
                const double y = (lat[k] * halfTurns + 0.5) * height;
                sample(samples, row[i], x, y);
            }
        }
    });
}

template <typename P>
std::unique_ptr<CztImageT<P>> RandomPanorama(int w, int h, std::uint32_t seed) {
    auto image = std::make_unique<CztImageT<P>>(w, h);
    std::mt19937 rng(seed);
    using T = typename CztPixelTraits<P>::Channel;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            T* channels = reinterpret_cast<T*>(&image->GetRow(r)[c]);
            for (int k = 0; k < CztPixelTraits<P>::kChannels; ++k) {
                if constexpr (std::is_same_v<T, float>) {
                    channels[k] = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
                } else {
                    channels[k] = static_cast<T>(rng());
                }
            }
        }
    }
    return image;
}

CztMatrix33 Orientation(std::initializer_list<double> rows) {
    CztMatrix33 m;
    std::copy(rows.begin(), rows.end(), m.m);
    return m;
}

template <typename P>
class CztPanoramaReference : public testing::Test {};
using ColourTypes = testing::Types<CztColor, CztRGBA, CztColor16, CztRGBA16, CztRGBA32>;
TYPED_TEST_SUITE(CztPanoramaReference, ColourTypes);

TYPED_TEST(CztPanoramaReference, FacesMatchTheFirstForm) {
    using P = TypeParam;
    const auto panorama = RandomPanorama<P>(244, 122, 3);
    const double s = std::sqrt(0.5);
    // The six faces' orientations, then one turned about two axes (no column symmetry).
    const CztMatrix33 orientations[] = {
        Orientation({1, 0, 0, 0, 1, 0, 0, 0, 1}),          Orientation({0, 0, 1, 0, 1, 0, -1, 0, 0}),
        Orientation({-1, 0, 0, 0, 1, 0, 0, 0, -1}),        Orientation({0, 0, -1, 0, 1, 0, 1, 0, 0}),
        Orientation({1, 0, 0, 0, 0, -1, 0, 1, 0}),         Orientation({1, 0, 0, 0, 0, 1, 0, -1, 0}),
        Orientation({s, 0, s, 0.5, s, -0.5, -0.5, s, 0.5})};
    for (ZtInterpolationKind kind = 1; kind <= 9; ++kind) {
        for (const int n : {61, 64}) {
            for (std::size_t o = 0; o < std::size(orientations); ++o) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << ", n " << n << ", orientation " << o);
                CztImageT<P>* ours = nullptr;
                CztImageT<P>* reference = nullptr;
                SampleCubeFace(n, *panorama, &ours, orientations[o], kind);
                ReferenceSampleCubeFace(n, *panorama, &reference, orientations[o], kind);
                int rows = 0;
                for (int r = 0; r < n; ++r) {
                    rows += std::memcmp(ours->GetRow(r), reference->GetRow(r),
                                        sizeof(P) * static_cast<std::size_t>(n)) != 0;
                }
                EXPECT_EQ(rows, 0);
                delete ours;
                delete reference;
            }
        }
    }
}

} // namespace
