#pragma once

#include <cstdint>

// The three-byte colour of materials, draw contexts and GL ports, stored blue, green, red (the byte
// order of the image pixels) and sent to OpenGL as red, green, blue. A packed colour is 0xRRGGBB.
struct CsgColor3 {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;

    CsgColor3() = default;
    CsgColor3(std::uint8_t r, std::uint8_t g, std::uint8_t b) : blue(b), green(g), red(r) {}

    static CsgColor3 FromPacked(std::uint32_t packed) {
        return CsgColor3(static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 8),
                         static_cast<std::uint8_t>(packed));
    }
    std::uint32_t ToPacked() const {
        return static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 | blue;
    }

    // Multiplies each byte by the factor and truncates; products beyond a byte's range are held at 0
    // and 255 rather than wrapped, so a brightened colour never turns dark.
    void Scale(double factor);
    // out := a scaled copy of this colour.
    void Scaled(CsgColor3& out, double factor) const;

    friend bool operator==(const CsgColor3&, const CsgColor3&) = default;
};
