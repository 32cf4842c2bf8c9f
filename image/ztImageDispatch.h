#pragma once

#include "image/ztImage.h"

#include <type_traits>

// The image as the CztImageT of pixel type P, keeping its constness.
template <typename P, typename Image>
auto& ZtAsTyped(Image& image) {
    using Typed = std::conditional_t<std::is_const_v<Image>, const CztImageT<P>, CztImageT<P>>;
    return static_cast<Typed&>(image);
}

// Calls f with the image as the CztImageT of its type code; false (f not called) for the codes
// of no plain pixel type (the tiles).
template <typename Image, typename F>
bool ZtWithPixelType(Image& image, F&& f) {
    switch (image.GetTypeCode()) {
    case kZtGray8:
        f(ZtAsTyped<CztGrayT<std::uint8_t>>(image));
        return true;
    case kZtColor8:
        f(ZtAsTyped<CztColor>(image));
        return true;
    case kZtRGBA8:
        f(ZtAsTyped<CztRGBA>(image));
        return true;
    case kZtGray16:
        f(ZtAsTyped<CztGrayT<std::uint16_t>>(image));
        return true;
    case kZtColor16:
        f(ZtAsTyped<CztColor16>(image));
        return true;
    case kZtRGBA16:
        f(ZtAsTyped<CztRGBA16>(image));
        return true;
    case kZtGrayFloat:
        f(ZtAsTyped<CztGrayT<float>>(image));
        return true;
    case kZtRGBAFloat:
        f(ZtAsTyped<CztRGBA32>(image));
        return true;
    default:
        return false;
    }
}
