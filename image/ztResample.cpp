// Resampling of whole images and rectangles: the members of CztImageT, instantiated here for the
// eight pixel types.
#include "image/ztResample.h"

#include "image/ztBilinearFixed.h"
#include "platform/ztParallelFor.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

using ztsampler::Channel;
using ztsampler::ChannelsOf;
using ztsampler::ConvertChannel;
using ztsampler::kChannels;

constexpr int kStripeRows = 8;

// Runs stripe(u0, u1, v0, v1, worker) over stripes of 8 output rows (the last one lower or empty),
// the whole width each, handed out as threads become free: short units keep every thread busy to
// the end on a loaded machine, and whole rows read their source rows in one stretch each, which the
// hardware prefetcher follows. Every output pixel belongs to one stripe, so the result does not
// depend on the number of threads or the order of the stripes.
template <typename F>
void ForEachStripe(int width, int height, const F& stripe) {
    const int units = height / kStripeRows + 1;
    ZtParallelFor(units, 1, true, [&](int first, int last, int worker) {
        for (int b = first; b < last; ++b) {
            const int v0 = b * kStripeRows;
            stripe(0, width, std::min(v0, height), std::min(v0 + kStripeRows, height), worker);
        }
    });
}

// What a point sampler reads along one axis at the positions start + u size / count of the output
// columns (or rows), the product formed before the division; worked out once per column and row.
template <typename Tap, typename F>
std::vector<Tap> AxisTaps(double start, double size, int count, const F& tapAt) {
    std::vector<Tap> taps(static_cast<std::size_t>(count));
    for (int u = 0; u < count; ++u) {
        taps[static_cast<std::size_t>(u)] = tapAt(start + u * size / count);
    }
    return taps;
}

// Kinds 1 and 2 (and the codes of no kind, read as nearest): one point sample per output pixel.
template <typename P>
void ResampleNearest(const CztSampleSource<P>& source, CztImageT<P>& result, double x0, double y0, double w,
                     double h) {
    const auto xs = AxisTaps<int>(x0, w, result.GetWidth(),
                                  [&](double x) { return ztsampler::NearestIndex(x, source.columnLimit); });
    const auto ys = AxisTaps<int>(y0, h, result.GetHeight(),
                                  [&](double y) { return ztsampler::NearestIndex(y, source.rowLimit); });
    ForEachStripe(result.GetWidth(), result.GetHeight(), [&](int u0, int u1, int v0, int v1, int) {
        for (int v = v0; v < v1; ++v) {
            P* row = result.GetRow(v);
            const P* sourceRow = source.Row(ys[static_cast<std::size_t>(v)]);
            for (int u = u0; u < u1; ++u) {
                row[u] = sourceRow[xs[static_cast<std::size_t>(u)]];
            }
        }
    });
}

// The columns of an 8-bit RGB bilinear row: the plain taps, and for the four-at-a-time path the byte
// offset of the left pixel, the weight pair (wx << 16 | 256 - wx) for the 16-bit multiply-adds and
// how many columns from each one on read an adjacent pair with a pixel to spare on the right (the
// path reads 8 bytes from the left pixel). A column reading one border pixel twice blends it with
// itself, 256 times the pixel whatever wx: it reads the pair from there with wx = 0 instead.
struct CztFixedColumns {
    std::vector<CztFixedTap> taps;
    std::vector<std::int32_t> offset;
    std::vector<std::int32_t> weights;
    std::vector<std::int32_t> run;

    CztFixedColumns(std::vector<CztFixedTap> columns, int limit)
        : taps(std::move(columns)), offset(taps.size()), weights(taps.size()), run(taps.size() + 1) {
        for (std::size_t u = taps.size(); u-- > 0;) {
            const CztFixedTap& t = taps[u];
            const bool pair = t.i1 == t.i0 + 1 || t.i1 == t.i0;
            const std::uint32_t w = t.i1 == t.i0 ? 0 : t.w;
            offset[u] = t.i0 * 3;
            weights[u] = static_cast<std::int32_t>(w << 16 | (256 - w));
            run[u] = pair && t.i0 + 1 < limit ? run[u + 1] + 1 : 0;
        }
    }
};

void BlendFixedRowPlain(const CztColor* r0, const CztColor* r1, const CztFixedTap* xs, std::uint32_t wy,
                        int u0, int u1, CztColor* out) {
    for (int u = u0; u < u1; ++u) {
        const CztFixedTap& t = xs[u];
        ZtBlendFixed(r0[t.i0], r0[t.i1], r1[t.i0], r1[t.i1], t.w, wy, out[u]);
    }
}

// The pixels at byte offsets a and b and their right neighbours, one pair per half: the channels as
// 16-bit (left, right) pairs for the multiply-adds, the fourth pair zero.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i LoadPairs(const std::uint8_t* row, std::int32_t a,
                                                                     std::int32_t b) {
    const __m256i pairs = _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1, //
                                           0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + a));
    const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + b));
    return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), pairs);
}

// Four output pixels: u and u + 2 in the two halves of one register, u + 1 and u + 3 in another.
// Each row's pair comes with one 8-byte read and is blended horizontally by 16-bit multiply-adds
// into top and bottom (at most 255 x 256, so they pack into unsigned 16 bits). The vertical step
// top (256 - wy) + bottom wy needs bits 16 to 23 of a 24-bit sum: the high and low halves of the
// two 16 x 16-bit products, the high halves added with the carry out of the low ones.
[[gnu::target("avx2"), gnu::always_inline]] inline void
BlendFixedFour(const std::uint8_t* r0, const std::uint8_t* r1, const std::int32_t* offset,
               const std::int32_t* weights, __m256i upperWeight, __m256i lowerWeight, std::uint8_t* out) {
    const __m256i w = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights)));
    const __m256i wEven = _mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2));
    const __m256i wOdd = _mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3));
    const __m256i top = _mm256_packus_epi32(_mm256_madd_epi16(LoadPairs(r0, offset[0], offset[2]), wEven),
                                            _mm256_madd_epi16(LoadPairs(r0, offset[1], offset[3]), wOdd));
    const __m256i bottom = _mm256_packus_epi32(_mm256_madd_epi16(LoadPairs(r1, offset[0], offset[2]), wEven),
                                               _mm256_madd_epi16(LoadPairs(r1, offset[1], offset[3]), wOdd));
    const __m256i lowTop = _mm256_mullo_epi16(top, upperWeight);
    const __m256i lowBottom = _mm256_mullo_epi16(bottom, lowerWeight);
    const __m256i low = _mm256_add_epi16(lowTop, lowBottom);
    // All ones where the low halves did not carry.
    const __m256i noCarry = _mm256_cmpeq_epi16(_mm256_max_epu16(low, lowTop), low);
    const __m256i high = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mulhi_epu16(top, upperWeight), _mm256_mulhi_epu16(bottom, lowerWeight)),
        _mm256_add_epi16(noCarry, _mm256_set1_epi16(1)));
    // Words 0-2 and 4-6 of each half are the channels of two pixels: u, u + 1 in the lower half and
    // u + 2, u + 3 in the upper one, whose bytes go after them.
    const __m256i bytes = _mm256_shuffle_epi8(
        high, _mm256_setr_epi8(0, 2, 4, 8, 10, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, //
                               -1, -1, -1, -1, -1, -1, 0, 2, 4, 8, 10, 12, -1, -1, -1, -1));
    const __m128i twelve = _mm_or_si128(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), twelve);
    const std::int32_t last = _mm_extract_epi32(twelve, 2);
    std::memcpy(out + 8, &last, 4);
}

[[gnu::target("avx2")]] void BlendFixedRowAvx2(const CztColor* r0, const CztColor* r1,
                                               const CztFixedColumns& columns, std::uint32_t wy, int u0,
                                               int u1, CztColor* out) {
    const auto* top = reinterpret_cast<const std::uint8_t*>(r0);
    const auto* bottom = reinterpret_cast<const std::uint8_t*>(r1);
    const __m256i upperWeight = _mm256_set1_epi16(static_cast<std::int16_t>(256 - wy));
    const __m256i lowerWeight = _mm256_set1_epi16(static_cast<std::int16_t>(wy));
    int u = u0;
    while (u < u1) {
        if (u + 4 <= u1 && columns.run[static_cast<std::size_t>(u)] >= 4) {
            BlendFixedFour(top, bottom, &columns.offset[static_cast<std::size_t>(u)],
                           &columns.weights[static_cast<std::size_t>(u)], upperWeight, lowerWeight,
                           reinterpret_cast<std::uint8_t*>(out + u));
            u += 4;
        } else {
            const CztFixedTap& t = columns.taps[static_cast<std::size_t>(u)];
            ZtBlendFixed(r0[t.i0], r0[t.i1], r1[t.i0], r1[t.i1], t.w, wy, out[u]);
            ++u;
        }
    }
}

void BlendFixedRow(const CztColor* r0, const CztColor* r1, const CztFixedColumns& columns, std::uint32_t wy,
                   int u0, int u1, CztColor* out) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        BlendFixedRowAvx2(r0, r1, columns, wy, u0, u1, out);
    } else {
        BlendFixedRowPlain(r0, r1, columns.taps.data(), wy, u0, u1, out);
    }
}

template <typename P>
void ResampleBilinear(const CztSampleSource<P>& source, CztImageT<P>& result, double x0, double y0, double w,
                      double h) {
    using ztsampler::CztBilinearTap;
    const auto xs = AxisTaps<CztBilinearTap>(
        x0, w, result.GetWidth(), [&](double x) { return ztsampler::BilinearTap(x, source.columnLimit); });
    const auto ys = AxisTaps<CztBilinearTap>(
        y0, h, result.GetHeight(), [&](double y) { return ztsampler::BilinearTap(y, source.rowLimit); });
    if constexpr (std::is_same_v<P, CztColor>) {
        std::vector<CztFixedTap> taps(xs.size());
        for (std::size_t u = 0; u < xs.size(); ++u) {
            taps[u] = {xs[u].i0, xs[u].i1, ZtFixedWeight(xs[u].fraction)};
        }
        const CztFixedColumns fixed(std::move(taps), source.columnLimit);
        // As for the windows: the next output row's two stretches are fetched ahead.
        const auto prefetchRow = [&](int v, int u0, int u1) {
            const CztBilinearTap& ty = ys[static_cast<std::size_t>(v)];
            const auto first = static_cast<std::size_t>(fixed.taps[static_cast<std::size_t>(u0)].i0);
            const auto last = static_cast<std::size_t>(fixed.taps[static_cast<std::size_t>(u1) - 1].i1);
            for (const int r : {ty.i0, ty.i1}) {
                const char* begin = reinterpret_cast<const char*>(source.Row(r) + first);
                const char* end = reinterpret_cast<const char*>(source.Row(r) + last + 1);
                for (const char* line = begin; line < end; line += 64) {
                    __builtin_prefetch(line, 0, 2);
                }
            }
        };
        ForEachStripe(result.GetWidth(), result.GetHeight(), [&](int u0, int u1, int v0, int v1, int) {
            if (v0 < v1 && u0 < u1) {
                prefetchRow(v0, u0, u1);
            }
            for (int v = v0; v < v1; ++v) {
                if (v + 1 < v1) {
                    prefetchRow(v + 1, u0, u1);
                }
                const CztBilinearTap& ty = ys[static_cast<std::size_t>(v)];
                BlendFixedRow(source.Row(ty.i0), source.Row(ty.i1), fixed, ZtFixedWeight(ty.fraction), u0, u1,
                              result.GetRow(v));
            }
        });
        return;
    }
    ForEachStripe(result.GetWidth(), result.GetHeight(), [&](int u0, int u1, int v0, int v1, int) {
        for (int v = v0; v < v1; ++v) {
            P* row = result.GetRow(v);
            const CztBilinearTap& ty = ys[static_cast<std::size_t>(v)];
            const P* r0 = source.Row(ty.i0);
            const P* r1 = source.Row(ty.i1);
            for (int u = u0; u < u1; ++u) {
                const CztBilinearTap& tx = xs[static_cast<std::size_t>(u)];
                ztsampler::BilinearBlend(r0[tx.i0], r0[tx.i1], r1[tx.i0], r1[tx.i1], tx.fraction, ty.fraction,
                                         row[u]);
            }
        }
    });
}

// Kinds 3 to 9: tap tables per output column and row, one window evaluation per output pixel. The
// tables hold the windows already clamped to the source and the weights as doubles, so that a pixel
// only sums: term (pixel x row weight x column weight, one rounding), row by row, channel by channel.
template <int N>
struct CztWindowTables {
    std::vector<std::int32_t> index; // N per output column (row), clamped
    std::vector<double> weight;      // N per output column (row)
    std::vector<unsigned char> tail; // the window reaches the last column (row)

    CztWindowTables(const std::vector<CztFilterTable>& tables, int limit)
        : index(tables.size() * N), weight(tables.size() * N), tail(tables.size()) {
        for (std::size_t t = 0; t < tables.size(); ++t) {
            CztTapWindow<N> window;
            window.index[0] = tables[t].first;
            ZtClampTapWindow(window, limit);
            for (int k = 0; k < N; ++k) {
                index[t * N + k] = window.index[k];
                weight[t * N + k] = tables[t].taps[k];
                tail[t] |= window.index[k] >= limit;
            }
        }
    }
};

// One output pixel of the window, as ApplyTapWindow sums it.
template <typename P, int N>
[[gnu::always_inline]] inline void SumWindow(const P* const* rows, const double* rowWeights,
                                             const std::int32_t* columns, const double* columnWeights,
                                             P& out) {
    constexpr int C = kChannels<P>;
    double sum[C] = {};
    for (int j = 0; j < N; ++j) {
        const P* row = rows[j];
        const double wy = rowWeights[j];
#pragma GCC unroll 10
        for (int k = 0; k < N; ++k) {
            const Channel<P>* p = ChannelsOf(row[columns[k]]);
            const double w = wy * columnWeights[k];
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
}

template <typename P, int N>
void WindowRowsPlain(const P* const* rows, const double* rowWeights, const CztWindowTables<N>& columns,
                     int u0, int u1, P* out) {
    for (int u = u0; u < u1; ++u) {
        const auto at = static_cast<std::size_t>(u) * N;
        SumWindow<P, N>(rows, rowWeights, &columns.index[at], &columns.weight[at], out[u]);
    }
}

// The colour types with AVX2: the channels of a pixel side by side in the lanes of one vector, each
// lane summing as the plain loop does (the same products and additions, one lane per channel; no
// fused multiply-add), two pixels at a time for the adder's latency. A three-channel pixel is read
// with the first channel of the next one, unless it is the last of its row.
template <typename P>
inline constexpr bool kLaneSums = (kChannels<P> == 3 || kChannels<P> == 4) &&
                                  (std::is_same_v<Channel<P>, std::uint8_t> ||
                                   std::is_same_v<Channel<P>, std::uint16_t> ||
                                   std::is_same_v<Channel<P>, float>);

template <typename P, bool Whole>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d LoadLanes(const P& pixel) {
    using T = Channel<P>;
    const T* p = ChannelsOf(pixel);
    if constexpr (Whole || kChannels<P> == 4) {
        if constexpr (std::is_same_v<T, std::uint8_t>) {
            std::int32_t bytes;
            std::memcpy(&bytes, p, 4);
            return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
        } else if constexpr (std::is_same_v<T, std::uint16_t>) {
            return _mm256_cvtepi32_pd(
                _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
        } else {
            return _mm256_cvtps_pd(_mm_loadu_ps(p));
        }
    } else {
        return _mm256_setr_pd(p[0], p[1], p[2], 0.0);
    }
}

template <typename P, int N, bool Whole>
[[gnu::target("avx2"), gnu::always_inline]] inline void
SumWindowPairAvx2(const P* const* rows, const double* rowWeights, const std::int32_t* columnsA,
                  const double* weightsA, const std::int32_t* columnsB, const double* weightsB, P* outA,
                  P* outB) {
    __m256d sumA = _mm256_setzero_pd();
    __m256d sumB = _mm256_setzero_pd();
    for (int j = 0; j < N; ++j) {
        const P* row = rows[j];
        const __m256d wy = _mm256_set1_pd(rowWeights[j]);
#pragma GCC unroll 10
        for (int k = 0; k < N; ++k) {
            sumA = _mm256_add_pd(sumA, _mm256_mul_pd(LoadLanes<P, Whole>(row[columnsA[k]]),
                                                     _mm256_mul_pd(wy, _mm256_broadcast_sd(&weightsA[k]))));
            sumB = _mm256_add_pd(sumB, _mm256_mul_pd(LoadLanes<P, Whole>(row[columnsB[k]]),
                                                     _mm256_mul_pd(wy, _mm256_broadcast_sd(&weightsB[k]))));
        }
    }
    alignas(32) double lanes[8];
    _mm256_store_pd(lanes, sumA);
    _mm256_store_pd(lanes + 4, sumB);
    for (int c = 0; c < kChannels<P>; ++c) {
        ChannelsOf(*outA)[c] = ConvertChannel<P>(static_cast<float>(lanes[c]));
        ChannelsOf(*outB)[c] = ConvertChannel<P>(static_cast<float>(lanes[4 + c]));
    }
}

template <typename P>
[[gnu::target("avx2"), gnu::always_inline]] inline void StoreLanes(__m256d sum, P& out) {
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, sum);
    for (int c = 0; c < kChannels<P>; ++c) {
        ChannelsOf(out)[c] = ConvertChannel<P>(static_cast<float>(lanes[c]));
    }
}

// Four pixels' sums to the pixels. 8-bit channels convert side by side as ConvertChannel does one
// at a time: to float, clamped to 0 .. 255 (a sum is never NaN), then + 0.5 in double precision
// and truncated.
template <typename P>
[[gnu::target("avx2"), gnu::always_inline]] inline void StoreFour(const __m256d* sums, P* out) {
    if constexpr (std::is_same_v<Channel<P>, std::uint8_t>) {
        __m128i words[4];
        for (int i = 0; i < 4; ++i) {
            const __m128 v =
                _mm_min_ps(_mm_max_ps(_mm256_cvtpd_ps(sums[i]), _mm_setzero_ps()), _mm_set1_ps(255.0f));
            words[i] = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_cvtps_pd(v), _mm256_set1_pd(0.5)));
        }
        const __m128i bytes =
            _mm_packus_epi16(_mm_packs_epi32(words[0], words[1]), _mm_packs_epi32(words[2], words[3]));
        if constexpr (kChannels<P> == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        } else {
            const __m128i twelve = _mm_shuffle_epi8(
                bytes, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), twelve);
            const std::int32_t last = _mm_extract_epi32(twelve, 2);
            std::memcpy(reinterpret_cast<std::uint8_t*>(out) + 8, &last, 4);
        }
    } else {
        for (int i = 0; i < 4; ++i) {
            StoreLanes(sums[i], out[i]);
        }
    }
}

// The products row weight j x column weight k of four neighbouring output columns (their column
// weights one after the other), at products[(i N + j) N + k] for column i.
template <int N>
[[gnu::target("avx2"), gnu::always_inline]] inline void
FourProducts(const double* rowWeights, const double* columnWeights, double* products) {
    for (int i = 0; i < 4; ++i) {
        const double* wx = columnWeights + i * N;
        for (int j = 0; j < N; ++j) {
            const __m256d wy = _mm256_broadcast_sd(&rowWeights[j]);
            double* to = &products[(i * N + j) * N];
            int k = 0;
            for (; k + 4 <= N; k += 4) {
                _mm256_storeu_pd(to + k, _mm256_mul_pd(wy, _mm256_loadu_pd(wx + k)));
            }
            for (; k < N; ++k) {
                to[k] = rowWeights[j] * wx[k];
            }
        }
    }
    // The sums read the products from memory, one broadcast each, rather than the compiler keeping
    // them in registers spilled to the stack.
    asm volatile("" : : "r"(products) : "memory");
}

// Four pixels side by side, each in its own sum, each window a straight run of whole pixels from
// first[i] in every row.
template <typename P, int N>
[[gnu::target("avx2"), gnu::always_inline]] inline void
SumStraightFour(const P* const* rows, const double* products, const std::int32_t* first, P* out) {
    __m256d sum0 = _mm256_setzero_pd();
    __m256d sum1 = _mm256_setzero_pd();
    __m256d sum2 = _mm256_setzero_pd();
    __m256d sum3 = _mm256_setzero_pd();
    constexpr int S = N * N;
#pragma GCC unroll 1
    for (int j = 0; j < N; ++j) {
        const P* p0 = rows[j] + first[0];
        const P* p1 = rows[j] + first[1];
        const P* p2 = rows[j] + first[2];
        const P* p3 = rows[j] + first[3];
        const double* w = products + j * N;
        asm("" : "+r"(p0), "+r"(p1), "+r"(p2), "+r"(p3));
#pragma GCC unroll 10
        for (int k = 0; k < N; ++k) {
            sum0 = _mm256_add_pd(sum0, _mm256_mul_pd(LoadLanes<P, true>(p0[k]), _mm256_broadcast_sd(&w[k])));
            sum1 =
                _mm256_add_pd(sum1, _mm256_mul_pd(LoadLanes<P, true>(p1[k]), _mm256_broadcast_sd(&w[S + k])));
            sum2 = _mm256_add_pd(
                sum2, _mm256_mul_pd(LoadLanes<P, true>(p2[k]), _mm256_broadcast_sd(&w[2 * S + k])));
            sum3 = _mm256_add_pd(
                sum3, _mm256_mul_pd(LoadLanes<P, true>(p3[k]), _mm256_broadcast_sd(&w[3 * S + k])));
        }
    }
    const __m256d sums[4] = {sum0, sum1, sum2, sum3};
    StoreFour(sums, out);
}

template <typename P, int N>
[[gnu::target("avx2")]] void
WindowRowsAvx2(const P* const* rows, const double* rowWeights, const CztWindowTables<N>& columns,
               const std::vector<unsigned char>& straight, int u0, int u1, P* out) {
    alignas(32) double products[4 * N * N];
    int u = u0;
    while (u < u1) {
        const auto at = static_cast<std::size_t>(u);
        if (u + 4 <= u1 && straight[at] && straight[at + 1] && straight[at + 2] && straight[at + 3] &&
            !(columns.tail[at] | columns.tail[at + 1] | columns.tail[at + 2] | columns.tail[at + 3])) {
            const std::int32_t first[4] = {columns.index[at * N], columns.index[(at + 1) * N],
                                           columns.index[(at + 2) * N], columns.index[(at + 3) * N]};
            FourProducts<N>(rowWeights, &columns.weight[at * N], products);
            SumStraightFour<P, N>(rows, products, first, &out[u]);
            u += 4;
            continue;
        }
        const auto a = at * N;
        const bool pair = u + 1 < u1;
        const auto b = pair ? a + N : a;
        P spare;
        P* outB = pair ? &out[u + 1] : &spare;
        const bool whole = !columns.tail[at] && !(pair && columns.tail[at + 1]);
        if (whole) {
            SumWindowPairAvx2<P, N, true>(rows, rowWeights, &columns.index[a], &columns.weight[a],
                                          &columns.index[b], &columns.weight[b], &out[u], outB);
        } else {
            SumWindowPairAvx2<P, N, false>(rows, rowWeights, &columns.index[a], &columns.weight[a],
                                           &columns.index[b], &columns.weight[b], &out[u], outB);
        }
        u += pair ? 2 : 1;
    }
}

// A stretch of the source converted once to doubles, four to a pixel (the channels, then zero or
// the next pixel's first channel, which no sum uses): source rows from top, columns left .. left +
// columnCount - 1.
struct CztConvertedPatch {
    std::vector<double> values;
    int top = 0;
    int left = 0;
    int columnCount = 0;

    const double* Row(int row) const {
        return values.data() +
               static_cast<std::size_t>(row - top) * static_cast<std::size_t>(columnCount) * 4;
    }
};

template <typename P>
[[gnu::target("avx2")]] void ConvertPatch(const CztSampleSource<P>& source, int top, int bottom, int left,
                                          int right, CztConvertedPatch& patch) {
    patch.top = top;
    patch.left = left;
    patch.columnCount = right - left + 1;
    patch.values.resize(static_cast<std::size_t>(bottom - top + 1) *
                        static_cast<std::size_t>(patch.columnCount) * 4);
    // Reading a whole 4-channel vector from a 3-channel pixel takes the next pixel's first channel.
    const int wholeEnd = kChannels<P> == 4 ? right + 1 : std::min(right + 1, source.columnLimit);
    for (int r = top; r <= bottom; ++r) {
        const P* row = source.Row(r);
        double* to = patch.values.data() +
                     static_cast<std::size_t>(r - top) * static_cast<std::size_t>(patch.columnCount) * 4;
        int c = left;
        for (; c < wholeEnd; ++c, to += 4) {
            _mm256_storeu_pd(to, LoadLanes<P, true>(row[c]));
        }
        for (; c <= right; ++c, to += 4) {
            _mm256_storeu_pd(to, LoadLanes<P, false>(row[c]));
        }
    }
}

// Four pixels of an output row from the converted patch, each window a straight run of columns
// (first, first + 1, ...) from offset[i] (in doubles) in every row, the products row weight x column
// weight taken beforehand: a tap is one multiply and one add per pixel, in the order of the plain sum.
template <int N>
[[gnu::target("avx2"), gnu::always_inline]] inline void
SumConvertedFour(const double* const* rows, const double* products, const std::int32_t* offset,
                 __m256d* sums) {
    __m256d sum0 = _mm256_setzero_pd();
    __m256d sum1 = _mm256_setzero_pd();
    __m256d sum2 = _mm256_setzero_pd();
    __m256d sum3 = _mm256_setzero_pd();
    constexpr int S = N * N;
#pragma GCC unroll 1
    for (int j = 0; j < N; ++j) {
        const double* p0 = rows[j] + offset[0];
        const double* p1 = rows[j] + offset[1];
        const double* p2 = rows[j] + offset[2];
        const double* p3 = rows[j] + offset[3];
        const double* w = products + j * N;
        // Each pixel's run addressed from a register of its own: left alone, the compiler hoists
        // base + offset + 32 k out of the row loop and spills them to the stack.
        asm("" : "+r"(p0), "+r"(p1), "+r"(p2), "+r"(p3));
#pragma GCC unroll 10
        for (int k = 0; k < N; ++k) {
            sum0 =
                _mm256_add_pd(sum0, _mm256_mul_pd(_mm256_loadu_pd(p0 + 4 * k), _mm256_broadcast_sd(&w[k])));
            sum1 = _mm256_add_pd(sum1,
                                 _mm256_mul_pd(_mm256_loadu_pd(p1 + 4 * k), _mm256_broadcast_sd(&w[S + k])));
            sum2 = _mm256_add_pd(
                sum2, _mm256_mul_pd(_mm256_loadu_pd(p2 + 4 * k), _mm256_broadcast_sd(&w[2 * S + k])));
            sum3 = _mm256_add_pd(
                sum3, _mm256_mul_pd(_mm256_loadu_pd(p3 + 4 * k), _mm256_broadcast_sd(&w[3 * S + k])));
        }
    }
    sums[0] = sum0;
    sums[1] = sum1;
    sums[2] = sum2;
    sums[3] = sum3;
}

// Output columns u0 .. u1 - 1 of rows v0 .. v1 - 1 from the converted patch. Windows cut by the
// border (not a straight run) and the last pixels of a row are summed one at a time, through their
// own column indices.
template <typename P, int N>
[[gnu::target("avx2")]] void WindowPatchAvx2(const CztConvertedPatch& patch, const CztWindowTables<N>& rows,
                                             const CztWindowTables<N>& columns,
                                             const std::vector<unsigned char>& straight, int u0, int u1,
                                             int v0, int v1, CztImageT<P>& result) {
    alignas(32) double products[4 * N * N];
    const double* rowPointers[N];
    for (int v = v0; v < v1; ++v) {
        const auto at = static_cast<std::size_t>(v) * N;
        const double* rowWeights = &rows.weight[at];
        for (int j = 0; j < N; ++j) {
            rowPointers[j] = patch.Row(rows.index[at + static_cast<std::size_t>(j)]);
        }
        P* out = result.GetRow(v);
        int u = u0;
        while (u < u1) {
            const auto a = static_cast<std::size_t>(u);
            if (u + 4 <= u1 && straight[a] && straight[a + 1] && straight[a + 2] && straight[a + 3]) {
                std::int32_t offset[4];
                for (int i = 0; i < 4; ++i) {
                    offset[i] = (columns.index[(a + static_cast<std::size_t>(i)) * N] - patch.left) * 4;
                }
                FourProducts<N>(rowWeights, &columns.weight[a * N], products);
                __m256d sums[4];
                SumConvertedFour<N>(rowPointers, products, offset, sums);
                StoreFour(sums, &out[u]);
                u += 4;
            } else {
                const std::int32_t* index = &columns.index[a * N];
                const double* wx = &columns.weight[a * N];
                __m256d sum = _mm256_setzero_pd();
                for (int j = 0; j < N; ++j) {
                    const __m256d wy = _mm256_broadcast_sd(&rowWeights[j]);
                    for (int k = 0; k < N; ++k) {
                        sum = _mm256_add_pd(
                            sum, _mm256_mul_pd(_mm256_loadu_pd(rowPointers[j] + (index[k] - patch.left) * 4),
                                               _mm256_mul_pd(wy, _mm256_broadcast_sd(&wx[k]))));
                    }
                }
                StoreLanes(sum, out[u]);
                ++u;
            }
        }
    }
}

template <typename P, int N>
void ResampleWindowed(const CztSampleSource<P>& source, CztImageT<P>& result, ZtInterpolationKind kind,
                      double x0, double y0, double w, double h) {
    const int newWidth = result.GetWidth();
    const int newHeight = result.GetHeight();
    std::vector<CztFilterTable> columnTables;
    std::vector<CztFilterTable> rowTables;
    ZtBuildFilterTables(kind, w / newWidth, newWidth, x0, columnTables);
    ZtBuildFilterTables(kind, h / newHeight, newHeight, y0, rowTables);
    const CztWindowTables<N> columns(columnTables, source.columnLimit);
    const CztWindowTables<N> rows(rowTables, source.rowLimit);
    bool lanes = false;
    if constexpr (kLaneSums<P>) {
        lanes = __builtin_cpu_supports("avx2");
    }
    // An output row reads N source rows at once, more streams than the hardware follows well: the
    // stretches of the next output row are fetched while this one is summed.
    const auto prefetchRow = [&](int v, int u0, int u1) {
        const auto at = static_cast<std::size_t>(v) * N;
        const std::size_t first = static_cast<std::size_t>(columns.index[static_cast<std::size_t>(u0) * N]);
        const std::size_t last =
            static_cast<std::size_t>(columns.index[static_cast<std::size_t>(u1) * N - 1]);
        for (int j = 0; j < N; ++j) {
            const char* begin = reinterpret_cast<const char*>(
                source.Row(rows.index[at + static_cast<std::size_t>(j)]) + first);
            const char* end = reinterpret_cast<const char*>(
                source.Row(rows.index[at + static_cast<std::size_t>(j)]) + last + 1);
            for (const char* line = begin; line < end; line += 64) {
                __builtin_prefetch(line, 0, 2);
            }
        }
    };
    // Where the windows overlap (taps more than twice the scale on both axes), the source pixels
    // they share are converted to doubles once, for a stretch of 8 output rows and 128 columns at a
    // time, instead of at every tap that reads them.
    std::vector<unsigned char> straight;
    std::vector<CztConvertedPatch> patches;
    if constexpr (kLaneSums<P>) {
        if (lanes) {
            straight.resize(static_cast<std::size_t>(newWidth));
            for (std::size_t u = 0; u < straight.size(); ++u) {
                bool run = true;
                for (int k = 1; k < N; ++k) {
                    run =
                        run && columns.index[u * N + static_cast<std::size_t>(k)] == columns.index[u * N] + k;
                }
                straight[u] = run;
            }
        }
        if (lanes && w / newWidth * 2 < N && h / newHeight * 2 < N) {
            patches.resize(static_cast<std::size_t>(ZtParallelWorkers()));
        }
    }
    constexpr int kPatchColumns = 128;
    ForEachStripe(newWidth, newHeight, [&](int u0, int u1, int v0, int v1, int worker) {
        if constexpr (kLaneSums<P>) {
            if (!patches.empty() && v0 < v1) {
                CztConvertedPatch& patch = patches[static_cast<std::size_t>(worker) % patches.size()];
                const auto first = rows.index.begin() + static_cast<std::ptrdiff_t>(v0) * N;
                const auto last = rows.index.begin() + static_cast<std::ptrdiff_t>(v1) * N;
                const int top = *std::min_element(first, last);
                const int bottom = *std::max_element(first, last);
                for (int ua = u0; ua < u1; ua += kPatchColumns) {
                    const int ub = std::min(ua + kPatchColumns, u1);
                    const auto begin = columns.index.begin() + static_cast<std::ptrdiff_t>(ua) * N;
                    const auto end = columns.index.begin() + static_cast<std::ptrdiff_t>(ub) * N;
                    ConvertPatch(source, top, bottom, *std::min_element(begin, end),
                                 *std::max_element(begin, end), patch);
                    WindowPatchAvx2<P, N>(patch, rows, columns, straight, ua, ub, v0, v1, result);
                }
                return;
            }
        }
        const P* rowPointers[N];
        if (v0 < v1 && u0 < u1) {
            prefetchRow(v0, u0, u1);
        }
        for (int v = v0; v < v1; ++v) {
            if (v + 1 < v1) {
                prefetchRow(v + 1, u0, u1);
            }
            const auto at = static_cast<std::size_t>(v) * N;
            for (int j = 0; j < N; ++j) {
                rowPointers[j] = source.Row(rows.index[at + static_cast<std::size_t>(j)]);
            }
            if constexpr (kLaneSums<P>) {
                if (lanes) {
                    WindowRowsAvx2<P, N>(rowPointers, &rows.weight[at], columns, straight, u0, u1,
                                         result.GetRow(v));
                    continue;
                }
            }
            WindowRowsPlain<P, N>(rowPointers, &rows.weight[at], columns, u0, u1, result.GetRow(v));
        }
    });
}

// The four-pixel interpolation of ResampleQuick. 8-bit RGB works in 8-bit fixed point as the
// bilinear sampler does (its weights come out the same from a float fraction); the other types
// weigh by floats, truncate toward zero to integers and keep floats as they come.
template <typename P>
void QuickInterpolate(const P& p00, const P& p10, const P& p01, const P& p11, float fx, float fy, P& out) {
    if constexpr (std::is_same_v<P, CztColor>) {
        ztsampler::BilinearBlend(p00, p10, p01, p11, fx, fy, out);
    } else {
        const Channel<P>* a = ChannelsOf(p00);
        const Channel<P>* b = ChannelsOf(p10);
        const Channel<P>* c = ChannelsOf(p01);
        const Channel<P>* d = ChannelsOf(p11);
        Channel<P>* o = ChannelsOf(out);
        const float ax = 1.0f - fx;
        const float ay = 1.0f - fy;
        for (int k = 0; k < kChannels<P>; ++k) {
            const double v =
                static_cast<double>(ay) * (static_cast<double>(ax) * a[k] + fx * static_cast<double>(b[k])) +
                static_cast<double>(fy) * (static_cast<double>(ax) * c[k] + fx * static_cast<double>(d[k]));
            o[k] = static_cast<Channel<P>>(v);
        }
    }
}

// One step of the single-precision position: the whole part moves the index, the fraction stays.
void Step(float& fraction, float step, int& index) {
    const float t = fraction + step;
    const int whole = static_cast<int>(t);
    index += whole;
    fraction = t - static_cast<float>(whole);
}

} // namespace

int ZtBuildFilterTables(ZtInterpolationKind kind, double step, int count, double start,
                        std::vector<CztFilterTable>& tables) {
    const int n = ZtWindowTaps(kind);
    if (n == 0) {
        return -1;
    }
    tables.assign(static_cast<std::size_t>(std::max(count, 0)), CztFilterTable{});
    for (int i = 0; i < count; ++i) {
        ZtFillFilterTable(kind, n, start + step * i, tables[static_cast<std::size_t>(i)]);
    }
    return n;
}

void ZtFillFilterTable(ZtInterpolationKind kind, int n, double position, CztFilterTable& table) {
    int whole = 0;
    double fraction = 0.0;
    ztsampler::SplitPosition(position, whole, fraction);
    // The taps start at the whole pixel n / 2 - 1 before the position's own.
    const int firstTap = 1 - n / 2;
    const double first = firstTap - fraction;
    table.tapCount = n;
    table.first = whole + firstTap;
    for (int i = 0; i < n; ++i) {
        table.taps[i] = ZtWindowKernel(kind, static_cast<float>(first + i));
    }
}

template <typename P>
CztImageT<P>* CztImageT<P>::Resample(int newWidth, int newHeight, ZtInterpolationKind kind,
                                     CztAllocator_Itf* allocator) const {
    if (kind == kZtInterpolationBilinear) {
        return ResampleQuick(newWidth, newHeight, allocator);
    }
    return ResampleRect(0.0, 0.0, m_nStoredWidth, m_nRowCount, newWidth, newHeight, kind, allocator);
}

template <typename P>
CztImageT<P>* CztImageT<P>::ResampleQuick(int newWidth, int newHeight, CztAllocator_Itf* allocator) const {
    auto result = std::make_unique<CztImageT<P>>(newWidth, newHeight, false, allocator);
    if (result->GetWidth() == 0) {
        return result.release();
    }
    const int width = m_nStoredWidth;
    const int height = m_nRowCount;
    if (width == 0 || height == 0) {
        result->Clear();
        return result.release();
    }
    newWidth = result->GetWidth();
    newHeight = result->GetHeight();
    const float stepX = static_cast<float>(static_cast<double>(width) / newWidth);
    const float stepY = static_cast<float>(static_cast<double>(height) / newHeight);
    // The right and lower neighbours are 0 pixels away at the last column and row, and in a
    // source of one column or one row.
    // Every row steps through the columns alike: the steps are taken once.
    struct ColumnStep {
        int c, r;
        float fx;
    };
    std::vector<ColumnStep> columns(static_cast<std::size_t>(newWidth));
    int c = 0;
    int r = width > 1 ? 1 : 0;
    float fx = 0.0f;
    for (ColumnStep& column : columns) {
        column = {c, r, fx};
        Step(fx, stepX, c);
        if (c >= width - 1) {
            c = width - 1;
            r = 0;
        }
    }
    int d = 0;
    int m = height > 1 ? 1 : 0;
    float fy = 0.0f;
    if constexpr (std::is_same_v<P, CztColor>) {
        // Where both fractions are 0 the blend gives the pixel itself, as the copy does.
        std::vector<CztFixedTap> taps(columns.size());
        for (std::size_t u = 0; u < columns.size(); ++u) {
            taps[u] = {columns[u].c, columns[u].c + columns[u].r, ZtFixedWeight(columns[u].fx)};
        }
        const CztFixedColumns fixed(std::move(taps), width - 1);
        for (int v = 0; v < newHeight; ++v) {
            BlendFixedRow(GetRow(d), GetRow(d + m), fixed, ZtFixedWeight(fy), 0, newWidth, result->GetRow(v));
            Step(fy, stepY, d);
            if (d >= height - 1) {
                d = height - 1;
                m = 0;
            }
        }
        return result.release();
    }
    for (int v = 0; v < newHeight; ++v) {
        const P* upper = GetRow(d);
        const P* lower = GetRow(d + m);
        P* out = result->GetRow(v);
        for (int u = 0; u < newWidth; ++u) {
            const ColumnStep& s = columns[static_cast<std::size_t>(u)];
            if (s.fx == 0.0f && fy == 0.0f) {
                out[u] = upper[s.c];
            } else {
                QuickInterpolate(upper[s.c], upper[s.c + s.r], lower[s.c], lower[s.c + s.r], s.fx, fy,
                                 out[u]);
            }
        }
        Step(fy, stepY, d);
        if (d >= height - 1) {
            d = height - 1;
            m = 0;
        }
    }
    return result.release();
}

template <typename P>
CztImageT<P>* CztImageT<P>::ResampleRect(double x0, double y0, double w, double h, int newWidth,
                                         int newHeight, ZtInterpolationKind kind,
                                         CztAllocator_Itf* allocator) const {
    auto result = std::make_unique<CztImageT<P>>(newWidth, newHeight, false, allocator);
    if (result->GetWidth() == 0) {
        return result.release();
    }
    if (m_nStoredWidth == 0 || m_nRowCount == 0) {
        result->Clear();
        return result.release();
    }
    const CztSampleSource<P> source = GetSampleSource();
    switch (ZtWindowTaps(kind)) {
    case 4:
        ResampleWindowed<P, 4>(source, *result, kind, x0, y0, w, h);
        break;
    case 6:
        ResampleWindowed<P, 6>(source, *result, kind, x0, y0, w, h);
        break;
    case 8:
        ResampleWindowed<P, 8>(source, *result, kind, x0, y0, w, h);
        break;
    case 10:
        ResampleWindowed<P, 10>(source, *result, kind, x0, y0, w, h);
        break;
    default:
        if (kind == kZtInterpolationBilinear) {
            ResampleBilinear(source, *result, x0, y0, w, h);
        } else {
            ResampleNearest(source, *result, x0, y0, w, h);
        }
        break;
    }
    return result.release();
}

#define ZT_INSTANTIATE(P)                                                                                    \
    template CztImageT<P>* CztImageT<P>::Resample(int, int, ZtInterpolationKind, CztAllocator_Itf*) const;   \
    template CztImageT<P>* CztImageT<P>::ResampleQuick(int, int, CztAllocator_Itf*) const;                   \
    template CztImageT<P>* CztImageT<P>::ResampleRect(double, double, double, double, int, int,              \
                                                      ZtInterpolationKind, CztAllocator_Itf*) const;
ZT_PIXEL_TYPES(ZT_INSTANTIATE)
#undef ZT_INSTANTIATE
