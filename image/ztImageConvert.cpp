#include "image/ztImageConvert.h"

#include "image/ztImageDispatch.h"
#include "image/ztToneMap.h"

#include <immintrin.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using Gray8 = CztGrayT<std::uint8_t>;
using Gray16 = CztGrayT<std::uint16_t>;
using GrayF = CztGrayT<float>;

constexpr float kToneExponent = 0.454545f;

// BT.601 weights in units of 1/32768, each rounded on its own (they add up to 32769), and one half.
constexpr std::uint32_t kWeightRed = 9798, kWeightGreen = 19235, kWeightBlue = 3736, kHalf = 16384;

// The gray tables of the 8-bit colour types, made at compile time so no thread ever fills them.
template <std::uint32_t Weight, std::uint32_t Offset>
constexpr std::array<std::int32_t, 256> kGrayTable = [] {
    std::array<std::int32_t, 256> table{};
    for (std::uint32_t v = 0; v < 256; ++v) {
        table[v] = static_cast<std::int32_t>(Weight * v + Offset);
    }
    return table;
}();

std::uint8_t Gray8FromColor8(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(kGrayTable<kWeightRed, 0>[r] +
                                                                kGrayTable<kWeightGreen, 0>[g] +
                                                                kGrayTable<kWeightBlue, kHalf>[b]) >>
                                     15);
}

// Rows of 8-bit colour to gray: the table sums written out, with no aliasing, so that the loop
// vectorises (the file is built with the dynamic vectoriser cost model); the same bytes as
// Gray8FromColor8.
template <int Stride>
inline void GrayRowBody(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int width) {
    for (int c = 0; c < width; ++c) {
        const std::uint32_t b = in[Stride * c], g = in[Stride * c + 1], r = in[Stride * c + 2];
        out[c] =
            static_cast<std::uint8_t>((kWeightRed * r + kWeightGreen * g + kWeightBlue * b + kHalf) >> 15);
    }
}

// The same loop built for AVX2, chosen at run time where the machine has it (a run-time check rather
// than target_clones, whose start-up resolver the thread sanitizer cannot run).
// Eight pixels a step: blue and green side by side as 16-bit pairs and red beside a zero, each pair
// weighted by one multiply-add; the sum is the integer one above. A step reads 16 bytes at each of
// two pixels, never past the row.
template <int Stride>
[[gnu::target("avx2")]] void GrayRowAvx2(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                                         int width) {
    constexpr char S = Stride;
    const __m256i blueGreen = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, -1, 1, -1, S, -1, S + 1, -1, 2 * S, -1, 2 * S + 1, -1, 3 * S, -1, 3 * S + 1, -1));
    const __m256i red = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(2, -1, -1, -1, S + 2, -1, -1, -1, 2 * S + 2, -1, -1, -1, 3 * S + 2, -1, -1, -1));
    const __m256i weightsBlueGreen =
        _mm256_set1_epi32(static_cast<std::int32_t>(kWeightGreen << 16 | kWeightBlue));
    const __m256i weightRed = _mm256_set1_epi32(static_cast<std::int32_t>(kWeightRed));
    const __m256i half = _mm256_set1_epi32(static_cast<std::int32_t>(kHalf));
    const __m256i low = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    constexpr int kReach = 4 + (16 + Stride - 1) / Stride; // pixels a step's reads cover
    int c = 0;
    for (; c + kReach <= width; c += 8) {
        const std::uint8_t* p = in + Stride * c;
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * Stride)), 1);
        const __m256i sum = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(v, blueGreen), weightsBlueGreen),
                             _mm256_madd_epi16(_mm256_shuffle_epi8(v, red), weightRed)),
            half);
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_srli_epi32(sum, 15), low);
        const __m128i eight =
            _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), eight);
    }
    GrayRowBody<Stride>(in + Stride * c, out + c, width - c);
}

template <int Stride>
void GrayRow(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int width) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        GrayRowAvx2<Stride>(in, out, width);
    } else {
        GrayRowBody<Stride>(in, out, width);
    }
}

// The byte moves among the 8-bit types and to 16-bit colour, 32 target bytes a store with byte
// shuffles (AVX2 machines; the per-pixel rules elsewhere and at the end of a row). Each loads whole
// 16- or 32-byte pieces only where they lie inside the row.
//
// Ordinary stores throughout: streaming stores for targets larger than the last-level cache were
// slower here (a 24-megapixel target, one thread).
namespace shuffle {

[[gnu::target("avx2"), gnu::always_inline]] inline void Put(std::uint8_t* to, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m128i Load16(const std::uint8_t* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Load32(const std::uint8_t* from) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

// 16-bit colour: every byte twice, v x 257 in little-endian order.
[[gnu::target("avx2")]] int ColorToColor16(const std::uint8_t* in, std::uint8_t* out, int width) {
    const int bytes = 3 * width;
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i low = _mm256_cvtepu8_epi16(Load16(in + i));
        const __m256i high = _mm256_cvtepu8_epi16(Load16(in + i + 16));
        Put(out + 2 * i, _mm256_or_si256(low, _mm256_slli_epi16(low, 8)));
        Put(out + 2 * i + 32, _mm256_or_si256(high, _mm256_slli_epi16(high, 8)));
    }
    // Whole pixels done; the rest, from there, go the plain way (the bytes of a pixel cut by the
    // step are written again, with the same values).
    return i / 3;
}

// Gray to colour: each byte three times, 32 pixels a step into three stores.
[[gnu::target("avx2")]] int GrayToColor(const std::uint8_t* in, std::uint8_t* out, int width) {
    const __m128i m0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i m1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i m2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    const __m256i first = _mm256_set_m128i(m1, m0);
    const __m256i second = _mm256_set_m128i(m0, m2);
    const __m256i third = _mm256_set_m128i(m2, m1);
    int c = 0;
    for (; c + 32 <= width; c += 32) {
        const __m128i low = Load16(in + c);
        const __m128i high = Load16(in + c + 16);
        std::uint8_t* o = out + 3 * c;
        Put(o, _mm256_shuffle_epi8(_mm256_set_m128i(low, low), first));
        Put(o + 32, _mm256_shuffle_epi8(_mm256_set_m128i(high, low), second));
        Put(o + 64, _mm256_shuffle_epi8(_mm256_set_m128i(high, high), third));
    }
    return c;
}

// Colour to RGBA with alpha 0: eight pixels a step, read as two 16-byte pieces 12 bytes apart.
[[gnu::target("avx2")]] int ColorToRGBA(const std::uint8_t* in, std::uint8_t* out, int width) {
    const __m256i m =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    int c = 0;
    for (; 3 * c + 28 <= 3 * width; c += 8) {
        const std::uint8_t* p = in + 3 * c;
        Put(out + 4 * c, _mm256_shuffle_epi8(_mm256_set_m128i(Load16(p + 12), Load16(p)), m));
    }
    return c;
}

// RGBA to colour, alpha dropped: 32 pixels a step. Each 8-pixel piece keeps its colour bytes in
// 32-bit lanes 0-2 and 4-6, and the pieces are laid end to end across three stores.
[[gnu::target("avx2")]] int RGBAToColor(const std::uint8_t* in, std::uint8_t* out, int width) {
    const __m256i m =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    const __m256i a0 = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0),
                  b0 = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 1);
    const __m256i b1 = _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 0),
                  d1 = _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 4);
    const __m256i d2 = _mm256_setr_epi32(5, 6, 0, 0, 0, 0, 0, 0),
                  e2 = _mm256_setr_epi32(0, 0, 0, 1, 2, 4, 5, 6);
    int c = 0;
    for (; c + 32 <= width; c += 32) {
        const std::uint8_t* p = in + 4 * c;
        const __m256i a = _mm256_shuffle_epi8(Load32(p), m);
        const __m256i b = _mm256_shuffle_epi8(Load32(p + 32), m);
        const __m256i d = _mm256_shuffle_epi8(Load32(p + 64), m);
        const __m256i e = _mm256_shuffle_epi8(Load32(p + 96), m);
        std::uint8_t* o = out + 3 * c;
        Put(o,
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(a, a0), _mm256_permutevar8x32_epi32(b, b0), 0xC0));
        Put(o + 32,
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(b, b1), _mm256_permutevar8x32_epi32(d, d1), 0xF0));
        Put(o + 64,
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(d, d2), _mm256_permutevar8x32_epi32(e, e2), 0xFC));
    }
    return c;
}

} // namespace shuffle

std::uint32_t WeightedSum(std::uint32_t b, std::uint32_t g, std::uint32_t r) {
    return kWeightGreen * g + kWeightRed * r + kWeightBlue * b + kHalf;
}

std::uint8_t Gray8FromColor16(std::uint16_t b, std::uint16_t g, std::uint16_t r) {
    const std::uint32_t v = WeightedSum(b, g, r) >> 23;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

std::uint16_t Gray16FromColor16(std::uint16_t b, std::uint16_t g, std::uint16_t r) {
    const std::uint32_t v = WeightedSum(b, g, r) >> 15;
    return static_cast<std::uint16_t>(v > 65535 ? 65535 : v);
}

std::uint16_t Widen(std::uint8_t v) { return static_cast<std::uint16_t>(v * 257); }
std::uint8_t High(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }

// Float gray (0 to 255 scale) to a byte: rounded and saturated, NaN to 0.
std::uint8_t ByteFromGrayFloat(float g) {
    if (!(g > 0.0f)) {
        return 0;
    }
    return g >= 254.5f ? 255 : ZtRoundNonNegative<std::uint8_t>(g);
}

// Float gray (0 to 255 scale) to 16 bits: the same scale as 8 bits times 257.
std::uint16_t WordFromGrayFloat(float g) {
    if (!(g > 0.0f)) {
        return 0;
    }
    const double v = static_cast<double>(g) * 257.0 + 0.5;
    return v >= 65535.0 ? 65535 : static_cast<std::uint16_t>(v);
}

// A float RGBA pixel as 8-bit RGBA: colour tone-mapped, alpha by ZtAlphaByte.
CztRGBA ToneMapped(const CztRGBA32& s) {
    return CztRGBA{ToneMapSample(s.blue, kToneExponent), ToneMapSample(s.green, kToneExponent),
                   ToneMapSample(s.red, kToneExponent), ZtAlphaByte(s.alpha)};
}

// Conversion of one pixel, by target type D and source type S.
template <typename T>
[[maybe_unused]] constexpr bool kNoRule = false;

template <typename D, typename S>
inline void ConvertPixel(const S& s, D& d) {
    if constexpr (std::is_same_v<D, Gray8>) {
        if constexpr (std::is_same_v<S, CztColor> || std::is_same_v<S, CztRGBA>) {
            d.value = Gray8FromColor8(s.blue, s.green, s.red);
        } else if constexpr (std::is_same_v<S, Gray16>) {
            d.value = High(s.value);
        } else if constexpr (std::is_same_v<S, CztColor16> || std::is_same_v<S, CztRGBA16>) {
            d.value = Gray8FromColor16(s.blue, s.green, s.red);
        } else if constexpr (std::is_same_v<S, GrayF>) {
            d.value = ByteFromGrayFloat(s.value);
        } else if constexpr (std::is_same_v<S, CztRGBA32>) {
            const CztRGBA t = ToneMapped(s);
            d.value = Gray8FromColor8(t.blue, t.green, t.red);
        } else {
            static_assert(kNoRule<S>, "no conversion rule");
        }
    } else if constexpr (std::is_same_v<D, CztColor>) {
        if constexpr (std::is_same_v<S, Gray8>) {
            d = CztColor{s.value, s.value, s.value};
        } else if constexpr (std::is_same_v<S, CztRGBA>) {
            d = CztColor{s.blue, s.green, s.red};
        } else if constexpr (std::is_same_v<S, Gray16>) {
            const std::uint8_t g = High(s.value);
            d = CztColor{g, g, g};
        } else if constexpr (std::is_same_v<S, CztColor16> || std::is_same_v<S, CztRGBA16>) {
            d = CztColor{High(s.blue), High(s.green), High(s.red)};
        } else if constexpr (std::is_same_v<S, GrayF>) {
            const std::uint8_t g = ByteFromGrayFloat(s.value);
            d = CztColor{g, g, g};
        } else if constexpr (std::is_same_v<S, CztRGBA32>) {
            // A pixel transparent to the byte stays black, as it always came out.
            const CztRGBA t = ToneMapped(s);
            d = t.alpha == 0 ? CztColor{0, 0, 0} : CztColor{t.blue, t.green, t.red};
        } else {
            static_assert(kNoRule<S>, "no conversion rule");
        }
    } else if constexpr (std::is_same_v<D, CztRGBA>) {
        if constexpr (std::is_same_v<S, Gray8>) {
            d = CztRGBA{s.value, s.value, s.value, 0};
        } else if constexpr (std::is_same_v<S, CztColor>) {
            d = CztRGBA{s.blue, s.green, s.red, 0};
        } else if constexpr (std::is_same_v<S, Gray16>) {
            const std::uint8_t g = High(s.value);
            d = CztRGBA{g, g, g, 0};
        } else if constexpr (std::is_same_v<S, CztColor16>) {
            d = CztRGBA{High(s.blue), High(s.green), High(s.red), 0};
        } else if constexpr (std::is_same_v<S, CztRGBA16>) {
            d = CztRGBA{High(s.blue), High(s.green), High(s.red), High(s.alpha)};
        } else if constexpr (std::is_same_v<S, GrayF>) {
            const std::uint8_t g = ByteFromGrayFloat(s.value);
            d = CztRGBA{g, g, g, 0};
        } else if constexpr (std::is_same_v<S, CztRGBA32>) {
            d = ToneMapped(s);
        } else {
            static_assert(kNoRule<S>, "no conversion rule");
        }
    } else if constexpr (std::is_same_v<D, Gray16>) {
        if constexpr (std::is_same_v<S, Gray8>) {
            d.value = Widen(s.value);
        } else if constexpr (std::is_same_v<S, CztColor> || std::is_same_v<S, CztRGBA>) {
            d.value = Gray16FromColor16(Widen(s.blue), Widen(s.green), Widen(s.red));
        } else if constexpr (std::is_same_v<S, CztColor16> || std::is_same_v<S, CztRGBA16>) {
            d.value = Gray16FromColor16(s.blue, s.green, s.red);
        } else if constexpr (std::is_same_v<S, GrayF>) {
            d.value = WordFromGrayFloat(s.value);
        } else if constexpr (std::is_same_v<S, CztRGBA32>) {
            const CztRGBA t = ToneMapped(s);
            d.value = Gray16FromColor16(Widen(t.blue), Widen(t.green), Widen(t.red));
        } else {
            static_assert(kNoRule<S>, "no conversion rule");
        }
    } else if constexpr (std::is_same_v<D, CztColor16>) {
        if constexpr (std::is_same_v<S, Gray8>) {
            const std::uint16_t g = Widen(s.value);
            d = CztColor16{g, g, g};
        } else if constexpr (std::is_same_v<S, CztColor> || std::is_same_v<S, CztRGBA>) {
            d = CztColor16{Widen(s.blue), Widen(s.green), Widen(s.red)};
        } else if constexpr (std::is_same_v<S, Gray16>) {
            d = CztColor16{s.value, s.value, s.value};
        } else if constexpr (std::is_same_v<S, CztRGBA16>) {
            d = CztColor16{s.blue, s.green, s.red};
        } else if constexpr (std::is_same_v<S, GrayF>) {
            const std::uint16_t g = WordFromGrayFloat(s.value);
            d = CztColor16{g, g, g};
        } else if constexpr (std::is_same_v<S, CztRGBA32>) {
            const CztRGBA t = ToneMapped(s);
            d = CztColor16{Widen(t.blue), Widen(t.green), Widen(t.red)};
        } else {
            static_assert(kNoRule<S>, "no conversion rule");
        }
    } else if constexpr (std::is_same_v<D, CztRGBA16>) {
        if constexpr (std::is_same_v<S, Gray8>) {
            const std::uint16_t g = Widen(s.value);
            d = CztRGBA16{g, g, g, 0};
        } else if constexpr (std::is_same_v<S, CztColor>) {
            d = CztRGBA16{Widen(s.blue), Widen(s.green), Widen(s.red), 0};
        } else if constexpr (std::is_same_v<S, CztRGBA>) {
            d = CztRGBA16{Widen(s.blue), Widen(s.green), Widen(s.red), Widen(s.alpha)};
        } else if constexpr (std::is_same_v<S, Gray16>) {
            d = CztRGBA16{s.value, s.value, s.value, 0};
        } else if constexpr (std::is_same_v<S, CztColor16>) {
            d = CztRGBA16{s.blue, s.green, s.red, 0};
        } else if constexpr (std::is_same_v<S, GrayF>) {
            const std::uint16_t g = WordFromGrayFloat(s.value);
            d = CztRGBA16{g, g, g, 0};
        } else if constexpr (std::is_same_v<S, CztRGBA32>) {
            const CztRGBA t = ToneMapped(s);
            d = CztRGBA16{Widen(t.blue), Widen(t.green), Widen(t.red), Widen(t.alpha)};
        } else {
            static_assert(kNoRule<S>, "no conversion rule");
        }
    } else if constexpr (std::is_same_v<D, CztRGBA32>) {
        // Integers land on the 0 to 65535 scale; float gray is on the 8-bit scale.
        auto f = [](auto v) {
            return static_cast<float>(v);
        };
        if constexpr (std::is_same_v<S, Gray8>) {
            const float g = f(Widen(s.value));
            d = CztRGBA32{g, g, g, 0.0f};
        } else if constexpr (std::is_same_v<S, CztColor>) {
            d = CztRGBA32{f(Widen(s.blue)), f(Widen(s.green)), f(Widen(s.red)), 0.0f};
        } else if constexpr (std::is_same_v<S, CztRGBA>) {
            d = CztRGBA32{f(Widen(s.blue)), f(Widen(s.green)), f(Widen(s.red)), f(Widen(s.alpha))};
        } else if constexpr (std::is_same_v<S, Gray16>) {
            const float g = f(s.value);
            d = CztRGBA32{g, g, g, 0.0f};
        } else if constexpr (std::is_same_v<S, CztColor16>) {
            d = CztRGBA32{f(s.blue), f(s.green), f(s.red), 0.0f};
        } else if constexpr (std::is_same_v<S, CztRGBA16>) {
            d = CztRGBA32{f(s.blue), f(s.green), f(s.red), f(s.alpha)};
        } else if constexpr (std::is_same_v<S, GrayF>) {
            const float g = s.value * 257.0f;
            d = CztRGBA32{g, g, g, 0.0f};
        } else {
            static_assert(kNoRule<S>, "no conversion rule");
        }
    } else {
        static_assert(kNoRule<D>, "no conversion target");
    }
}

template <typename D, typename S>
inline constexpr bool kShuffled = (std::is_same_v<D, CztColor16> && std::is_same_v<S, CztColor>) ||
                                  (std::is_same_v<D, CztColor> &&
                                   (std::is_same_v<S, Gray8> || std::is_same_v<S, CztRGBA>)) ||
                                  (std::is_same_v<D, CztRGBA> && std::is_same_v<S, CztColor>);

// The pixels of a row done by shuffles, from the first: their count.
template <typename D, typename S>
int ShuffleRow(const S* in, D* out, int width) {
    const auto* from = reinterpret_cast<const std::uint8_t*>(in);
    auto* to = reinterpret_cast<std::uint8_t*>(out);
    if constexpr (std::is_same_v<D, CztColor16>) {
        return shuffle::ColorToColor16(from, to, width);
    } else if constexpr (std::is_same_v<S, Gray8>) {
        return shuffle::GrayToColor(from, to, width);
    } else if constexpr (std::is_same_v<S, CztRGBA>) {
        return shuffle::RGBAToColor(from, to, width);
    } else {
        return shuffle::ColorToRGBA(from, to, width);
    }
}

template <typename D, typename S>
void ConvertRows(const CztImageT<S>& source, CztImageT<D>& target) {
    [[maybe_unused]] static const bool avx2 = __builtin_cpu_supports("avx2");
    if constexpr (std::is_same_v<D, S>) {
        // Same type and width: same bytes per line, one block.
        if (target.GetPixelBuffer()) {
            std::memcpy(target.GetPixelBuffer(), source.GetPixelBuffer(),
                        static_cast<std::size_t>(target.GetBytesPerLine()) *
                            static_cast<std::size_t>(target.GetRowCount()));
        }
    } else {
        const int width = target.GetWidth();
        const int rows = target.GetRowCount();
        // Rows in the order they lie in memory (a bottom-up block backwards), so that reading and
        // writing run forward through the pages.
        const bool backwards = rows > 1 && source.GetRow(rows - 1) < source.GetRow(0);
        for (int i = 0; i < rows; ++i) {
            const int r = backwards ? rows - 1 - i : i;
            const S* in = source.GetRow(r);
            D* out = target.GetRow(r);
            if constexpr (std::is_same_v<D, Gray8> && std::is_same_v<S, CztColor>) {
                GrayRow<3>(&in->blue, &out->value, width);
            } else if constexpr (std::is_same_v<D, Gray8> && std::is_same_v<S, CztRGBA>) {
                GrayRow<4>(&in->blue, &out->value, width);
            } else {
                int c = 0;
                if constexpr (kShuffled<D, S>) {
                    if (avx2) {
                        c = ShuffleRow<D, S>(in, out, width);
                    }
                }
                for (; c < width; ++c) {
                    ConvertPixel<D, S>(in[c], out[c]);
                }
            }
        }
    }
}

} // namespace

std::uint8_t ZtAlphaByte(float alpha) {
    float a = alpha * 255.0f;
    if (!(a > 0.0f)) {
        return 0; // negative, zero or NaN
    }
    if (a > 255.0f) {
        a = 255.0f;
    }
    return ZtRoundNonNegative<std::uint8_t>(a);
}

template <typename D>
void ZtConvertPixels(const CztImage& source, CztImageT<D>& target) {
    const bool converted = source.GetWidth() == target.GetWidth() &&
                           source.GetHeight() == target.GetHeight() &&
                           ZtWithPixelType(source, [&target]<typename S>(const CztImageT<S>& typed) {
                               ConvertRows<D, S>(typed, target);
                           });
    if (!converted) {
        target.Clear(); // no rule: never leave the pixels as the heap gave them
    }
}

// Float gray is never a conversion target.
#define ZT_INSTANTIATE(P) template void ZtConvertPixels(const CztImage&, CztImageT<P>&);
ZT_INTEGER_GRAY_PIXEL_TYPES(ZT_INSTANTIATE)
ZT_COLOUR_PIXEL_TYPES(ZT_INSTANTIATE)
#undef ZT_INSTANTIATE

bool CztImage::ConvertInPlace(CztImage** image, std::uint32_t mask) {
    if (!image || !*image) {
        return false;
    }
    CztImage& current = **image;
    if (static_cast<std::uint32_t>(current.GetTypeCode()) & mask) {
        return true;
    }
    const int c = current.GetChannelCount();
    const int b = current.GetBitsPerChannel();
    int target = 0; // 0: no change
    switch (mask) {
    case kZtGray8:
    case kZtColor8:
    case kZtRGBA8:
    case kZtGray16:
    case kZtColor16:
    case kZtRGBA16:
    case kZtRGBAFloat:
        target = static_cast<int>(mask);
        break;
    case kZtGray8 | kZtColor8:
        target = c >= 3 ? kZtColor8 : kZtGray8;
        break;
    case kZtGray8 | kZtColor8 | kZtRGBA8:
        target = c == 3 ? kZtColor8 : c == 1 ? kZtGray8 : c == 4 ? kZtRGBA8 : 0;
        break;
    case kZtGray8 | kZtGray16:
        target = c == 1 ? 0 : b == 8 ? kZtGray8 : kZtGray16;
        break;
    case kZtGray8 | kZtColor8 | kZtGray16 | kZtColor16:
        target = c < 4 ? 0 : b == 8 ? kZtColor8 : b == 16 ? kZtColor16 : 0;
        break;
    case kZtRGBA8 | kZtRGBA16:
        target = c == 4 ? 0 : b == 8 ? kZtRGBA8 : kZtRGBA16;
        break;
    case kZtColor8 | kZtRGBA8 | kZtRGBAFloat:
        target = c <= 3 ? kZtColor8 : b == 8 ? kZtRGBA8 : kZtRGBAFloat;
        break;
    case kZtColor8 | kZtColor16 | kZtRGBAFloat:
        target = c == 3 ? 0 : b == 8 ? kZtColor8 : kZtColor16;
        break;
    default:
        break;
    }
    CztImage* converted = nullptr;
    ZtWithTypeCode(target, [&current, &converted](auto tag) {
        using P = typename decltype(tag)::Type;
        if constexpr (!std::is_same_v<P, GrayF>) { // never a target: it has no converting constructor
            converted = new CztImageT<P>(current);
        }
    });
    if (!converted) {
        return true;
    }
    delete *image;
    *image = converted;
    return true;
}

namespace {

template <typename G, typename P>
CztImage* AlphaOf(const CztImageT<P>& image) {
    auto gray = std::make_unique<CztImageT<G>>(image.GetWidth(), image.GetHeight(), true);
    for (int r = 0; r < gray->GetRowCount(); ++r) {
        const P* in = image.GetRow(r);
        G* out = gray->GetRow(r);
        for (int c = 0; c < gray->GetWidth(); ++c) {
            out[c].value = in[c].alpha;
        }
    }
    return gray.release();
}

} // namespace

void ExtractAlphaChannel(CztImage** image) {
    if (!image || !*image) {
        return;
    }
    CztImage* gray = nullptr;
    if ((*image)->GetTypeCode() == kZtRGBA8) {
        gray = AlphaOf<Gray8>(static_cast<const CztImageT<CztRGBA>&>(**image));
    } else if ((*image)->GetTypeCode() == kZtRGBA16) {
        gray = AlphaOf<Gray16>(static_cast<const CztImageT<CztRGBA16>&>(**image));
    } else {
        return;
    }
    delete *image;
    *image = gray;
}
