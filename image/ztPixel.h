#pragma once

#include <cstdint>

// The eight pixel types of the images. Channels lie in memory in the order declared (blue, green,
// red, alpha), with no padding inside a pixel.

template <typename T>
struct CztGrayT {
    T value;
    bool operator==(const CztGrayT&) const = default;
};

struct CztColor {
    std::uint8_t blue, green, red;
    bool operator==(const CztColor&) const = default;
};

struct CztRGBA {
    std::uint8_t blue, green, red, alpha;
    bool operator==(const CztRGBA&) const = default;
};

struct CztColor16 {
    std::uint16_t blue, green, red;
    bool operator==(const CztColor16&) const = default;
};

struct CztRGBA16 {
    std::uint16_t blue, green, red, alpha;
    bool operator==(const CztRGBA16&) const = default;
};

struct CztRGBA32 {
    float blue, green, red, alpha;
    bool operator==(const CztRGBA32&) const = default;
};

static_assert(sizeof(CztGrayT<std::uint8_t>) == 1 && sizeof(CztColor) == 3 && sizeof(CztRGBA) == 4);
static_assert(sizeof(CztGrayT<std::uint16_t>) == 2 && sizeof(CztColor16) == 6 && sizeof(CztRGBA16) == 8);
static_assert(sizeof(CztGrayT<float>) == 4 && sizeof(CztRGBA32) == 16);

// Type codes: single bits, so that a set of acceptable types travels as a mask.
inline constexpr int kZtGray8 = 1;
inline constexpr int kZtColor8 = 2;
inline constexpr int kZtRGBA8 = 4;
inline constexpr int kZtGray16 = 8;
inline constexpr int kZtColor16 = 16;
inline constexpr int kZtRGBA16 = 32;
inline constexpr int kZtGrayFloat = 64;
inline constexpr int kZtRGBAFloat = 128;
inline constexpr int kZtGray8Tile = 1024;
inline constexpr int kZtColor8Tile = 2048;

// What an image class needs to know of its pixel type.
//   Channel          the type of one channel
//   kTypeCode        the type code above
//   kChannels        1, 3 or 4
//   kBitsPerChannel  8, 16 or 32
//   kBitsPerPixel    the bit count the image base is given (0 for float gray); 8, 24 and 32 make a
//                    bitmap header
//   kRowAlignment    bytes per line is a multiple of this (1: no padding)
template <typename C, int TypeCode, int Channels, int BitsPerPixel, int RowAlignment>
struct CztPixelTraitsOf {
    using Channel = C;
    static constexpr int kTypeCode = TypeCode;
    static constexpr int kChannels = Channels;
    static constexpr int kBitsPerChannel = static_cast<int>(sizeof(C)) * 8;
    static constexpr int kBitsPerPixel = BitsPerPixel;
    static constexpr int kRowAlignment = RowAlignment;
};

template <typename P>
struct CztPixelTraits;

template <>
struct CztPixelTraits<CztGrayT<std::uint8_t>> : CztPixelTraitsOf<std::uint8_t, kZtGray8, 1, 8, 4> {};
template <>
struct CztPixelTraits<CztColor> : CztPixelTraitsOf<std::uint8_t, kZtColor8, 3, 24, 4> {};
template <>
struct CztPixelTraits<CztRGBA> : CztPixelTraitsOf<std::uint8_t, kZtRGBA8, 4, 32, 1> {};
template <>
struct CztPixelTraits<CztGrayT<std::uint16_t>> : CztPixelTraitsOf<std::uint16_t, kZtGray16, 1, 16, 4> {};
template <>
struct CztPixelTraits<CztColor16> : CztPixelTraitsOf<std::uint16_t, kZtColor16, 3, 48, 4> {};
template <>
struct CztPixelTraits<CztRGBA16> : CztPixelTraitsOf<std::uint16_t, kZtRGBA16, 4, 64, 1> {};
template <>
struct CztPixelTraits<CztGrayT<float>> : CztPixelTraitsOf<float, kZtGrayFloat, 1, 0, 16> {};
template <>
struct CztPixelTraits<CztRGBA32> : CztPixelTraitsOf<float, kZtRGBAFloat, 4, 128, 1> {};

// The one list of the pixel types, in groups, for the explicit instantiations and the dispatch by
// type code: each macro applies X(P) to every type P of its group.
#define ZT_INTEGER_GRAY_PIXEL_TYPES(X) X(CztGrayT<std::uint8_t>) X(CztGrayT<std::uint16_t>)
#define ZT_FLOAT_GRAY_PIXEL_TYPES(X) X(CztGrayT<float>)
#define ZT_COLOUR8_PIXEL_TYPES(X) X(CztColor) X(CztRGBA)
#define ZT_WIDE_COLOUR_PIXEL_TYPES(X) X(CztColor16) X(CztRGBA16) X(CztRGBA32)
#define ZT_COLOUR_PIXEL_TYPES(X) ZT_COLOUR8_PIXEL_TYPES(X) ZT_WIDE_COLOUR_PIXEL_TYPES(X)
#define ZT_PIXEL_TYPES(X) ZT_INTEGER_GRAY_PIXEL_TYPES(X) ZT_FLOAT_GRAY_PIXEL_TYPES(X) ZT_COLOUR_PIXEL_TYPES(X)

// x >= 0 to the nearest integer, halves up: the truncation of x + 0.5 in the type of x, which every
// weight and channel value is made with. std::lround differs where the sum itself rounds up.
template <typename T, typename F>
constexpr T ZtRoundNonNegative(F x) {
    return static_cast<T>(x + F{0.5}); // NOLINT(bugprone-incorrect-roundings): callers pass x >= 0
}
