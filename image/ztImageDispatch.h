#pragma once

#include "image/ztImage.h"

#include <type_traits>

// Names a pixel type as a value, for generic lambdas.
template <typename P>
struct ZtPixelTag {
    using Type = P;
};

// Calls f with the ZtPixelTag of a plain pixel type code; false (f not called) for other codes
// (the tiles' among them).
template <typename F>
bool ZtWithTypeCode(int code, F&& f) {
    switch (code) {
    case kZtGray8:
        f(ZtPixelTag<CztGrayT<std::uint8_t>>{});
        return true;
    case kZtColor8:
        f(ZtPixelTag<CztColor>{});
        return true;
    case kZtRGBA8:
        f(ZtPixelTag<CztRGBA>{});
        return true;
    case kZtGray16:
        f(ZtPixelTag<CztGrayT<std::uint16_t>>{});
        return true;
    case kZtColor16:
        f(ZtPixelTag<CztColor16>{});
        return true;
    case kZtRGBA16:
        f(ZtPixelTag<CztRGBA16>{});
        return true;
    case kZtGrayFloat:
        f(ZtPixelTag<CztGrayT<float>>{});
        return true;
    case kZtRGBAFloat:
        f(ZtPixelTag<CztRGBA32>{});
        return true;
    default:
        return false;
    }
}

// Calls f with the image as the CztImageT of its type code, keeping its constness; false (f not
// called) for the codes of no plain pixel type.
template <typename Image, typename F>
bool ZtWithPixelType(Image& image, F&& f) {
    return ZtWithTypeCode(image.GetTypeCode(), [&image, &f](auto tag) {
        using P = typename decltype(tag)::Type;
        using Typed = std::conditional_t<std::is_const_v<Image>, const CztImageT<P>, CztImageT<P>>;
        f(static_cast<Typed&>(image));
    });
}
