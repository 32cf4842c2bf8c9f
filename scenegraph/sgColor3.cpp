/*
 * Scales a colour's bytes in place or into a copy through one clamping helper: 101 times 0.5 gives
 * 50, 200 times 1.5 gives 255.
 */
#include "scenegraph/sgColor3.h"

namespace {

std::uint8_t ScaleByte(std::uint8_t value, double factor) {
    const double product = value * factor;
    if (!(product > 0.0)) { // also NaN
        return 0;
    }
    return product >= 255.0 ? 255 : static_cast<std::uint8_t>(product);
}

} // namespace

void CsgColor3::Scale(double factor) {
    blue = ScaleByte(blue, factor);
    green = ScaleByte(green, factor);
    red = ScaleByte(red, factor);
}

void CsgColor3::Scaled(CsgColor3& out, double factor) const {
    out = *this;
    out.Scale(factor);
}
