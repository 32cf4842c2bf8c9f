#include "image/ztToneMap.h"

#include <cmath>

std::uint8_t ToneMapSample(float value, float exponent) {
    // NaN from a damaged file would make the conversion to an integer undefined.
    float v = (value < 0.0f || std::isnan(value)) ? 0.0f : value;
    v = v * 5.5555f;
    float p = static_cast<float>(std::pow(static_cast<double>(v), static_cast<double>(exponent)));
    p = p * 84.66f;
    if (!(p >= 0.0f)) {
        return 0;
    }
    if (p > 255.0f) {
        return 255;
    }
    return static_cast<std::uint8_t>(p);
}
