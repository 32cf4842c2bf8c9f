#pragma once

#include "image/ztInterpolation.h"
#include "image/ztPixel.h"

#include <cfloat>
#include <cstdint>
#include <type_traits>
#include <utility>

// What the point samplers read of an image: its row table (entry 0 the top row) and the last
// column and row they may read. Positions have pixel centres on whole numbers; everything outside
// reads the border pixels (clamp to edge). An image with no pixels must not be sampled.
template <typename P>
struct CztSampleSource {
    unsigned char* const* rows = nullptr;
    int columnLimit = -1;
    int rowLimit = -1;

    const P* Row(int row) const { return reinterpret_cast<const P*>(rows[row]); }
};

// The sampling arithmetic of every pixel type. CztImageT's samplers are the entry for single
// positions; resampling and the panorama conversions call these directly with one source for a
// whole image.
namespace ztsampler {

template <typename P>
using Channel = typename CztPixelTraits<P>::Channel;

template <typename P>
inline constexpr int kChannels = CztPixelTraits<P>::kChannels;

template <typename P>
const Channel<P>* ChannelsOf(const P& pixel) {
    return reinterpret_cast<const Channel<P>*>(&pixel);
}

template <typename P>
Channel<P>* ChannelsOf(P& pixel) {
    return reinterpret_cast<Channel<P>*>(&pixel);
}

// An interpolated channel value back to the channel type: the integer types round half up and
// saturate, float RGBA keeps to the positive normal floats, float gray is kept as it is.
template <typename P>
Channel<P> ConvertChannel(float v) {
    if constexpr (std::is_same_v<Channel<P>, float>) {
        if constexpr (CztPixelTraits<P>::kTypeCode == kZtRGBAFloat) {
            if (v > FLT_MAX) {
                return FLT_MAX;
            }
            if (v < FLT_MIN) {
                return FLT_MIN;
            }
        }
        return v;
    } else {
        constexpr float kMax = std::is_same_v<Channel<P>, std::uint8_t> ? 255.0f : 65535.0f;
        if (v > kMax) {
            return static_cast<Channel<P>>(kMax);
        }
        if (v < 0.0f) {
            return 0;
        }
        return ZtRoundNonNegative<Channel<P>>(static_cast<double>(v));
    }
}

// Splits a position into its integer part and fraction (x = i + f). Non-negative positions are
// truncated; negative ones take the floor, so that they read the border pixels instead of
// extrapolating. Positions past +-2^30 (and NaN) are pinned there: they read the border anyway.
inline void SplitPosition(double x, int& i, double& f) {
    constexpr double kFar = 1073741824.0;
    if (!(x > -kFar)) {
        x = -kFar;
    } else if (x > kFar) {
        x = kFar;
    }
    i = static_cast<int>(x);
    if (x < i) {
        --i;
    }
    f = x - i;
}

// The column (or row) a nearest sample reads at position t: t + 0.5 truncated, within 0 .. limit.
inline int NearestIndex(double t, int limit) {
    t += 0.5;
    if (!(t >= 0.0)) {
        return 0;
    }
    return t >= limit ? limit : static_cast<int>(t);
}

template <typename P>
[[gnu::always_inline]] inline P& Nearest(const CztSampleSource<P>& s, P& out, double x, double y) {
    out = s.Row(NearestIndex(y, s.rowLimit))[NearestIndex(x, s.columnLimit)];
    return out;
}

// One axis of a bilinear: the two columns (or rows) it reads and the fraction between them. Both
// are the border one outside the image; the fraction then no longer matters.
struct CztBilinearTap {
    int i0 = 0;
    int i1 = 0;
    double fraction = 0.0;
};

inline CztBilinearTap BilinearTap(double x, int limit) {
    CztBilinearTap tap;
    int i = 0;
    SplitPosition(x, i, tap.fraction);
    if (i < 0) {
        tap.i0 = tap.i1 = 0;
    } else if (i >= limit) {
        tap.i0 = tap.i1 = limit;
    } else {
        tap.i0 = i;
        tap.i1 = i + 1;
    }
    return tap;
}

// The bilinear blend of four pixels, p10 right of p00 and p01 below it. 8-bit RGB works in 8-bit
// fixed point and truncates; the other types blend in double precision and convert.
template <typename P>
[[gnu::always_inline]] inline P& BilinearBlend(const P& p00, const P& p10, const P& p01, const P& p11,
                                               double fx, double fy, P& out) {
    const Channel<P>* a = ChannelsOf(p00);
    const Channel<P>* b = ChannelsOf(p10);
    const Channel<P>* c = ChannelsOf(p01);
    const Channel<P>* d = ChannelsOf(p11);
    Channel<P>* o = ChannelsOf(out);
    if constexpr (std::is_same_v<P, CztColor>) {
        // The shift truncates, and the result cannot pass 255.
        const auto wx = ZtRoundNonNegative<std::uint32_t>(fx * 256.0);
        const auto wy = ZtRoundNonNegative<std::uint32_t>(fy * 256.0);
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t top = (256 - wx) * a[k] + wx * b[k];
            const std::uint32_t bottom = (256 - wx) * c[k] + wx * d[k];
            o[k] = static_cast<std::uint8_t>((top * (256 - wy) + bottom * wy) >> 16);
        }
    } else {
        for (int k = 0; k < kChannels<P>; ++k) {
            const double v =
                (1.0 - fy) * ((1.0 - fx) * a[k] + fx * b[k]) + fy * ((1.0 - fx) * c[k] + fx * d[k]);
            o[k] = ConvertChannel<P>(static_cast<float>(v));
        }
    }
    return out;
}

template <typename P>
[[gnu::always_inline]] inline P& Bilinear(const CztSampleSource<P>& s, P& out, double x, double y) {
    const CztBilinearTap tx = BilinearTap(x, s.columnLimit);
    const CztBilinearTap ty = BilinearTap(y, s.rowLimit);
    const P* r0 = s.Row(ty.i0);
    const P* r1 = s.Row(ty.i1);
    return BilinearBlend(r0[tx.i0], r0[tx.i1], r1[tx.i0], r1[tx.i1], tx.fraction, ty.fraction, out);
}

// Clamps both windows to the source and sums the pixels they cover, each term (pixel x row weight)
// x column weight, in double precision row by row; every channel on its own, alpha included.
//
// A term is formed as pixel x (row weight x column weight): the product of two floats is exact in
// double precision, and so is a pixel times a float, so both forms round the same exact product
// once. The weight products are shared by the channels.
template <typename P, int N>
P& ApplyTapWindow(const CztSampleSource<P>& s, P& out, CztTapWindow<N>& columns, CztTapWindow<N>& rows,
                  const CztTapWeights<N>& weights) {
    ZtClampTapWindow(columns, s.columnLimit);
    ZtClampTapWindow(rows, s.rowLimit);
    constexpr int C = kChannels<P>;
    double sum[C] = {};
    for (int j = 0; j < N; ++j) {
        const P* row = s.Row(rows.index[j]);
        const double wy = weights.Rows()[j];
#pragma GCC unroll 10
        for (int k = 0; k < N; ++k) {
            const Channel<P>* p = ChannelsOf(row[columns.index[k]]);
            const double w = wy * static_cast<double>(weights.Columns()[k]);
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c) {
                sum[c] += p[c] * w;
            }
        }
    }
    Channel<P>* o = ChannelsOf(out);
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c) {
        o[c] = ConvertChannel<P>(static_cast<float>(sum[c]));
    }
    return out;
}

// The weight builder of windowed kind Kind.
template <ZtInterpolationKind Kind>
void FillWeights(CztTapWeights<ZtWindowTaps(Kind)>& weights, double firstX, double firstY) {
    if constexpr (Kind == kZtInterpolationBicubic) {
        ZtFillWeightsKeys(weights, firstX, firstY);
    } else if constexpr (Kind == kZtInterpolationMitchell) {
        ZtFillWeightsMitchell(weights, firstX, firstY);
    } else if constexpr (Kind == kZtInterpolationCatmullRom) {
        ZtFillWeightsCatmullRom(weights, firstX, firstY);
    } else if constexpr (Kind == kZtInterpolationBSpline) {
        ZtFillWeightsBSpline(weights, firstX, firstY);
    } else if constexpr (Kind == kZtInterpolationLanczos3) {
        ZtFillWeightsLanczos3(weights, firstX, firstY);
    } else if constexpr (Kind == kZtInterpolationLanczos4) {
        ZtFillWeightsLanczos4(weights, firstX, firstY);
    } else {
        static_assert(Kind == kZtInterpolationLanczos5);
        ZtFillWeightsLanczos5(weights, firstX, firstY);
    }
}

template <ZtInterpolationKind Kind, typename P>
P& Windowed(const CztSampleSource<P>& s, P& out, double x, double y) {
    constexpr int N = ZtWindowTaps(Kind);
    constexpr int r = N / 2 - 1;
    int xi = 0, yi = 0;
    double fx = 0.0, fy = 0.0;
    SplitPosition(x, xi, fx);
    SplitPosition(y, yi, fy);
    CztTapWindow<N> columns;
    CztTapWindow<N> rows;
    columns.index[0] = xi - r;
    rows.index[0] = yi - r;
    CztTapWeights<N> weights;
    FillWeights<Kind>(weights, -r - fx, -r - fy);
    return ApplyTapWindow(s, out, columns, rows, weights);
}

// The sampler of one kind: 2 bilinear, 3 to 9 their windows, any other code nearest.
template <ZtInterpolationKind Kind, typename P>
P& SampleOfKind(const CztSampleSource<P>& s, P& out, double x, double y) {
    if constexpr (Kind == kZtInterpolationBilinear) {
        return Bilinear(s, out, x, y);
    } else if constexpr (ZtWindowTaps(Kind) > 0) {
        return Windowed<Kind>(s, out, x, y);
    } else {
        return Nearest(s, out, x, y);
    }
}

// Calls f once with the sampler of a kind, a callable (source, out, x, y) -> out, so that loops over
// many positions choose the sampler once.
template <typename P, typename F>
void WithKind(ZtInterpolationKind kind, F&& f) {
    const auto choose = [&]<ZtInterpolationKind... Kinds>(
        std::integer_sequence<ZtInterpolationKind, Kinds...>) {
        const bool found =
            ((kind == Kinds && (f([](const CztSampleSource<P>& s, P& out, double x, double y) -> P& {
                                    return SampleOfKind<Kinds>(s, out, x, y);
                                }),
                                true)) ||
             ...);
        if (!found) {
            f([](const CztSampleSource<P>& s, P& out, double x, double y) -> P& {
                return Nearest(s, out, x, y);
            });
        }
    };
    choose(std::integer_sequence<ZtInterpolationKind, kZtInterpolationBilinear, kZtInterpolationBicubic,
                                 kZtInterpolationMitchell, kZtInterpolationCatmullRom,
                                 kZtInterpolationBSpline, kZtInterpolationLanczos3, kZtInterpolationLanczos4,
                                 kZtInterpolationLanczos5>{});
}

// Kind 2 bilinear, kinds 3 to 9 their windows, any other code nearest.
template <typename P>
P& ByKind(const CztSampleSource<P>& s, P& out, double x, double y, ZtInterpolationKind kind) {
    WithKind<P>(kind, [&](auto sample) { sample(s, out, x, y); });
    return out;
}

} // namespace ztsampler
