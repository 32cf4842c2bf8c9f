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
//   kTypeCode        the type code above
//   kChannels        1, 3 or 4
//   kBitsPerChannel  8, 16 or 32
//   kBitsPerPixel    the bit count the image base is given (0 for float gray); 8, 24 and 32 make a
//                    bitmap header
//   kRowAlignment    bytes per line is a multiple of this (1: no padding)
template <typename P>
struct CztPixelTraits;

template <>
struct CztPixelTraits<CztGrayT<std::uint8_t>> {
    using Channel = std::uint8_t;
    static constexpr int kTypeCode = kZtGray8;
    static constexpr int kChannels = 1, kBitsPerChannel = 8, kBitsPerPixel = 8, kRowAlignment = 4;
};
template <>
struct CztPixelTraits<CztColor> {
    using Channel = std::uint8_t;
    static constexpr int kTypeCode = kZtColor8;
    static constexpr int kChannels = 3, kBitsPerChannel = 8, kBitsPerPixel = 24, kRowAlignment = 4;
};
template <>
struct CztPixelTraits<CztRGBA> {
    using Channel = std::uint8_t;
    static constexpr int kTypeCode = kZtRGBA8;
    static constexpr int kChannels = 4, kBitsPerChannel = 8, kBitsPerPixel = 32, kRowAlignment = 1;
};
template <>
struct CztPixelTraits<CztGrayT<std::uint16_t>> {
    using Channel = std::uint16_t;
    static constexpr int kTypeCode = kZtGray16;
    static constexpr int kChannels = 1, kBitsPerChannel = 16, kBitsPerPixel = 16, kRowAlignment = 4;
};
template <>
struct CztPixelTraits<CztColor16> {
    using Channel = std::uint16_t;
    static constexpr int kTypeCode = kZtColor16;
    static constexpr int kChannels = 3, kBitsPerChannel = 16, kBitsPerPixel = 48, kRowAlignment = 4;
};
template <>
struct CztPixelTraits<CztRGBA16> {
    using Channel = std::uint16_t;
    static constexpr int kTypeCode = kZtRGBA16;
    static constexpr int kChannels = 4, kBitsPerChannel = 16, kBitsPerPixel = 64, kRowAlignment = 1;
};
template <>
struct CztPixelTraits<CztGrayT<float>> {
    using Channel = float;
    static constexpr int kTypeCode = kZtGrayFloat;
    static constexpr int kChannels = 1, kBitsPerChannel = 32, kBitsPerPixel = 0, kRowAlignment = 16;
};
template <>
struct CztPixelTraits<CztRGBA32> {
    using Channel = float;
    static constexpr int kTypeCode = kZtRGBAFloat;
    static constexpr int kChannels = 4, kBitsPerChannel = 32, kBitsPerPixel = 128, kRowAlignment = 1;
};
