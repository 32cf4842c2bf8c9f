#pragma once

#include <cstdint>

// The tone curve that brings a linear float sample to a display byte: 84.66 x (5.5555 x value)
// raised to the exponent, in single precision, limited to 0..255 and truncated. Negative values
// and NaN give 0. With the exponent 0.454545 (1 / 2.2), 0.18 maps to 84 and 1.0 to 184.
std::uint8_t ToneMapSample(float value, float exponent);
