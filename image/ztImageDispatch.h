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
#define ZT_DISPATCH_CASE(P)                                                                                  \
    case CztPixelTraits<P>::kTypeCode:                                                                       \
        f(ZtPixelTag<P>{});                                                                                  \
        return true;
    switch (code) {
        ZT_PIXEL_TYPES(ZT_DISPATCH_CASE)
    default:
        return false;
    }
#undef ZT_DISPATCH_CASE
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
