#pragma once

#include "image/ztSampleSource.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

// 8-bit RGB bilinear in fixed point, as ztsampler::BilinearBlend does it, with the weights worked
// out once per column or row where they repeat: wx = trunc(fx 256 + 0.5) of the right column, wy
// of the lower row.
struct CztFixedTap {
    std::int32_t i0 = 0;
    std::int32_t i1 = 0;
    std::uint32_t w = 0;
};

inline std::uint32_t ZtFixedWeight(double fraction) {
    return ZtRoundNonNegative<std::uint32_t>(fraction * 256.0);
}

inline void ZtBlendFixed(const CztColor& p00, const CztColor& p10, const CztColor& p01, const CztColor& p11,
                         std::uint32_t wx, std::uint32_t wy, CztColor& out) {
    const auto* a = reinterpret_cast<const std::uint8_t*>(&p00);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&p10);
    const auto* c = reinterpret_cast<const std::uint8_t*>(&p01);
    const auto* d = reinterpret_cast<const std::uint8_t*>(&p11);
    auto* o = reinterpret_cast<std::uint8_t*>(&out);
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t top = (256 - wx) * a[k] + wx * b[k];
        const std::uint32_t bottom = (256 - wx) * c[k] + wx * d[k];
        o[k] = static_cast<std::uint8_t>((top * (256 - wy) + bottom * wy) >> 16);
    }
}

// The same integer arithmetic on the channels side by side: the top and bottom blends as 16-bit
// multiply-adds, then top 256 + (bottom - top) wy, which equals top (256 - wy) + bottom wy. Each
// pixel is read with the next one's first byte: none of them may be the last of its row.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i ZtLoadWords(const CztColor& pixel) {
    std::int32_t bytes;
    std::memcpy(&bytes, &pixel, 4);
    return _mm_cvtepu8_epi16(_mm_cvtsi32_si128(bytes));
}

[[gnu::target("avx2"), gnu::always_inline]] inline void
ZtBlendFixedLanes(const CztColor& p00, const CztColor& p10, const CztColor& p01, const CztColor& p11,
                  std::uint32_t wx, __m128i wy, CztColor& out) {
    const __m128i weights = _mm_set1_epi32(static_cast<std::int32_t>(wx << 16 | (256 - wx)));
    const __m128i top = _mm_madd_epi16(_mm_unpacklo_epi16(ZtLoadWords(p00), ZtLoadWords(p10)), weights);
    const __m128i bottom = _mm_madd_epi16(_mm_unpacklo_epi16(ZtLoadWords(p01), ZtLoadWords(p11)), weights);
    const __m128i sum =
        _mm_add_epi32(_mm_slli_epi32(top, 8), _mm_mullo_epi32(_mm_sub_epi32(bottom, top), wy));
    const __m128i bytes =
        _mm_shuffle_epi8(sum, _mm_setr_epi8(2, 6, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const std::int32_t packed = _mm_cvtsi128_si32(bytes);
    std::memcpy(&out, &packed, 3);
}

// The same for neighbouring columns (p10 right after p00, p11 after p01): each row's two pixels come
// with one 8-byte read, already laid out for the multiply-adds. Reads two bytes past p10 and p11.
[[gnu::target("avx2"), gnu::always_inline]] inline void ZtBlendFixedAdjacent(const CztColor* top,
                                                                             const CztColor* bottom,
                                                                             std::uint32_t wx, __m128i wy,
                                                                             CztColor& out) {
    const __m128i pairs = _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
    const __m128i weights = _mm_set1_epi32(static_cast<std::int32_t>(wx << 16 | (256 - wx)));
    const __m128i upper = _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)), pairs);
    const __m128i lower = _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom)), pairs);
    const __m128i t = _mm_madd_epi16(upper, weights);
    const __m128i b = _mm_madd_epi16(lower, weights);
    const __m128i sum = _mm_add_epi32(_mm_slli_epi32(t, 8), _mm_mullo_epi32(_mm_sub_epi32(b, t), wy));
    const __m128i bytes =
        _mm_shuffle_epi8(sum, _mm_setr_epi8(2, 6, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const std::int32_t packed = _mm_cvtsi128_si32(bytes);
    std::memcpy(&out, &packed, 3);
}
