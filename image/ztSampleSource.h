#pragma once

#include "image/ztInterpolation.h"
#include "image/ztPixel.h"

#include <cfloat>
#include <cstdint>
#include <type_traits>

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
        return static_cast<Channel<P>>(static_cast<double>(v) + 0.5);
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

// The two columns (or rows) a bilinear reads around the integer part i.
inline void BilinearPair(int i, int limit, int& i0, int& i1) {
    if (i < 0) {
        i0 = i1 = 0;
    } else if (i >= limit) {
        i0 = i1 = limit;
    } else {
        i0 = i;
        i1 = i + 1;
    }
}

template <typename P>
P& Nearest(const CztSampleSource<P>& s, P& out, double x, double y) {
    const auto index = [](double t, int limit) {
        t += 0.5;
        if (!(t >= 0.0)) {
            return 0;
        }
        return t >= limit ? limit : static_cast<int>(t);
    };
    out = s.Row(index(y, s.rowLimit))[index(x, s.columnLimit)];
    return out;
}

template <typename P>
P& Bilinear(const CztSampleSource<P>& s, P& out, double x, double y) {
    int xi = 0, yi = 0;
    double fx = 0.0, fy = 0.0;
    SplitPosition(x, xi, fx);
    SplitPosition(y, yi, fy);
    int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    BilinearPair(xi, s.columnLimit, c0, c1);
    BilinearPair(yi, s.rowLimit, r0, r1);
    const Channel<P>* p00 = ChannelsOf(s.Row(r0)[c0]);
    const Channel<P>* p10 = ChannelsOf(s.Row(r0)[c1]);
    const Channel<P>* p01 = ChannelsOf(s.Row(r1)[c0]);
    const Channel<P>* p11 = ChannelsOf(s.Row(r1)[c1]);
    Channel<P>* o = ChannelsOf(out);
    if constexpr (std::is_same_v<P, CztColor>) {
        // 8-bit fixed point; the shift truncates and the result cannot pass 255.
        const std::uint32_t wx = static_cast<std::uint32_t>(fx * 256.0 + 0.5);
        const std::uint32_t wy = static_cast<std::uint32_t>(fy * 256.0 + 0.5);
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t top = (256 - wx) * p00[c] + wx * p10[c];
            const std::uint32_t bottom = (256 - wx) * p01[c] + wx * p11[c];
            o[c] = static_cast<std::uint8_t>((top * (256 - wy) + bottom * wy) >> 16);
        }
    } else {
        for (int c = 0; c < kChannels<P>; ++c) {
            const double v =
                (1.0 - fy) * ((1.0 - fx) * p00[c] + fx * p10[c]) + fy * ((1.0 - fx) * p01[c] + fx * p11[c]);
            o[c] = ConvertChannel<P>(static_cast<float>(v));
        }
    }
    return out;
}

// Clamps both windows to the source and sums the pixels they cover, each term (pixel x row weight)
// x column weight, in double precision row by row; every channel on its own, alpha included.
template <typename P, int N>
P& ApplyTapWindow(const CztSampleSource<P>& s, P& out, CztTapWindow<N>& columns, CztTapWindow<N>& rows,
                  const CztTapWeights<N>& weights) {
    ZtClampTapWindow(columns, s.columnLimit);
    ZtClampTapWindow(rows, s.rowLimit);
    double sum[kChannels<P>] = {};
    for (int j = 0; j < N; ++j) {
        const P* row = s.Row(rows.index[j]);
        const double wy = weights.Rows()[j];
        for (int k = 0; k < N; ++k) {
            const Channel<P>* p = ChannelsOf(row[columns.index[k]]);
            const double wx = weights.Columns()[k];
            for (int c = 0; c < kChannels<P>; ++c) {
                sum[c] += (p[c] * wy) * wx;
            }
        }
    }
    Channel<P>* o = ChannelsOf(out);
    for (int c = 0; c < kChannels<P>; ++c) {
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

// Calls f once with the sampler of a kind, a callable (source, out, x, y) -> out, so that loops over
// many positions choose the sampler once.
template <typename P, typename F>
void WithKind(ZtInterpolationKind kind, F&& f) {
    using Source = const CztSampleSource<P>&;
    switch (kind) {
    case kZtInterpolationBilinear:
        f([](Source s, P& out, double x, double y) -> P& { return Bilinear(s, out, x, y); });
        break;
    case kZtInterpolationBicubic:
        f([](Source s, P& out, double x, double y) -> P& {
            return Windowed<kZtInterpolationBicubic>(s, out, x, y);
        });
        break;
    case kZtInterpolationMitchell:
        f([](Source s, P& out, double x, double y) -> P& {
            return Windowed<kZtInterpolationMitchell>(s, out, x, y);
        });
        break;
    case kZtInterpolationCatmullRom:
        f([](Source s, P& out, double x, double y) -> P& {
            return Windowed<kZtInterpolationCatmullRom>(s, out, x, y);
        });
        break;
    case kZtInterpolationBSpline:
        f([](Source s, P& out, double x, double y) -> P& {
            return Windowed<kZtInterpolationBSpline>(s, out, x, y);
        });
        break;
    case kZtInterpolationLanczos3:
        f([](Source s, P& out, double x, double y) -> P& {
            return Windowed<kZtInterpolationLanczos3>(s, out, x, y);
        });
        break;
    case kZtInterpolationLanczos4:
        f([](Source s, P& out, double x, double y) -> P& {
            return Windowed<kZtInterpolationLanczos4>(s, out, x, y);
        });
        break;
    case kZtInterpolationLanczos5:
        f([](Source s, P& out, double x, double y) -> P& {
            return Windowed<kZtInterpolationLanczos5>(s, out, x, y);
        });
        break;
    default:
        f([](Source s, P& out, double x, double y) -> P& { return Nearest(s, out, x, y); });
        break;
    }
}

// Kind 2 bilinear, kinds 3 to 9 their windows, any other code nearest.
template <typename P>
P& ByKind(const CztSampleSource<P>& s, P& out, double x, double y, ZtInterpolationKind kind) {
    WithKind<P>(kind, [&](auto sample) { sample(s, out, x, y); });
    return out;
}

} // namespace ztsampler
