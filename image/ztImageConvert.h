#pragma once

#include "image/ztImage.h"

// Pixel-type conversions: the rule of each pair of types, used by the converting constructors.
//
// 8-bit to 16-bit multiplies by 257 (255 becomes 65535); 16-bit to 8-bit keeps the high byte.
// Gray from colour weighs blue, green and red by 3736, 19235 and 9798 in units of 1/32768 (BT.601,
// rounded half up; from 16-bit colour to 8-bit gray in effect rounded down), limited to the
// channel maximum. Float gray is on the 0 to 255 scale: to integers it is rounded and saturated.
// Float RGBA is linear: to integers its colour goes through ToneMapSample with the exponent
// 0.454545 and its alpha through ZtAlphaByte; integers to float RGBA land on the 0 to 65535 scale.
// Alpha is 0 wherever a type without alpha becomes an RGBA type, and a float RGBA pixel whose
// alpha byte is 0 becomes black in 8-bit RGB. A source of no plain pixel type (a tile) gives a
// cleared image.
template <typename D>
void ZtConvertPixels(const CztImage& source, CztImageT<D>& target);

// The alpha byte of a float alpha: alpha x 255 limited to 0..255, rounded half up; NaN gives 0.
std::uint8_t ZtAlphaByte(float alpha);
