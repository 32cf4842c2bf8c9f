/*
 * Turns an image into an opaque 32-bit toolkit image by choosing a per-pixel conversion from its
 * type code. WritePixels runs that conversion row by row over the typed image; types without a
 * direct case are first converted to a temporary 8-bit RGB image.
 */
#include "image/ztImageToQImage.h"

#include "image/ztToneMap.h"

#include <cstdint>
#include <memory>

namespace {

QRgb Opaque(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    // Arguments must not exceed 255, or they carry into the next channel: 1, 2, 3 give 0xFF010203.
    return 0xFF000000u + red * 65536u + green * 256u + blue;
}

// Writes every pixel of a typed image through to(pixel) -> QRgb.
template <typename P, typename F>
void WritePixels(const CztImageT<P>& image, QImage& result, F to) {
    for (int i = 0; i < image.GetHeight(); ++i) {
        const P* row = image.GetRow(i);
        // Asking for each line lets the toolkit apply its own row order and line length.
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(i));
        for (int j = 0; j < image.GetWidth(); ++j) {
            line[j] = to(row[j]);
        }
    }
}

QRgb FromColour(const CztColor& p) { return Opaque(p.red, p.green, p.blue); }

} // namespace

QImage ZtImageToQImage(const CztImage& image) {
    if (image.GetWidth() <= 0 || image.GetHeight() <= 0) {
        return {};
    }
    QImage result(image.GetWidth(), image.GetHeight(), QImage::Format_RGB32);
    if (result.isNull()) {
        return {};
    }
    constexpr float kDisplayExponent = 0.454545f;
    switch (image.GetTypeCode()) {
    case kZtColor8:
        // The static casts here and below are unchecked and rely on the type code naming the pixel
        // type.
        WritePixels(static_cast<const CztImageT<CztColor>&>(image), result, FromColour);
        break;
    case kZtRGBA8:
        WritePixels(static_cast<const CztImageT<CztRGBA>&>(image), result,
                    [](const CztRGBA& p) { return Opaque(p.red, p.green, p.blue); });
        break;
    case kZtColor16:
        WritePixels(static_cast<const CztImageT<CztColor16>&>(image), result,
                    [](const CztColor16& p) { return Opaque(p.red >> 8, p.green >> 8, p.blue >> 8); });
        break;
    case kZtRGBA16:
        WritePixels(static_cast<const CztImageT<CztRGBA16>&>(image), result,
                    [](const CztRGBA16& p) { return Opaque(p.red >> 8, p.green >> 8, p.blue >> 8); });
        break;
    case kZtRGBAFloat:
        WritePixels(static_cast<const CztImageT<CztRGBA32>&>(image), result, [](const CztRGBA32& p) {
            return Opaque(ToneMapSample(p.red, kDisplayExponent), ToneMapSample(p.green, kDisplayExponent),
                          ToneMapSample(p.blue, kDisplayExponent));
        });
        break;
    default: {
        // The gray types (and tiles) go through the 8-bit RGB conversion.
        const auto colour = std::make_unique<CztImageT<CztColor>>(image);
        WritePixels(*colour, result, FromColour);
        break;
    }
    }
    return result;
}
