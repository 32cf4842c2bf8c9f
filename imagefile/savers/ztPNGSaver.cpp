/*
 * Writes an image as PNG with libpng. Save converts float images to 8 bits, looks up the PNG
 * colour type and depth with FormatOf, and makes the file and the encoder. All further libpng
 * calls run inside ZtPngGuard, and a png_exception ends the save before Commit.
 */
#include "imagefile/savers/ztPNGSaver.h"

#include "imagefile/pngException.h"
#include "imagefile/savers/ztSaverFile.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

// One write structure with its information structure, destroyed on every way out.
struct PngEncoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ZtPngErrorText error;

    PngEncoder() {
        // ZtPngFail handles both errors and warnings, with the error member as its context, so
        // that member must live as long as png.
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, &ZtPngFail, &ZtPngFail);
        if (png) {
            info = png_create_info_struct(png);
        }
    }
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;
    ~PngEncoder() {
        if (png) {
            // The information structure may be null when only its own creation failed.
            png_destroy_write_struct(&png, info ? &info : nullptr);
        }
    }
};

struct PngFormat {
    // Marks a type without a PNG form; 0 would not do, because PNG_COLOR_TYPE_GRAY is 0.
    int colorType = -1;
    int depth = 0;
};

PngFormat FormatOf(int type) {
    switch (type) {
    case kZtGray8:
        return {PNG_COLOR_TYPE_GRAY, 8};
    case kZtColor8:
        return {PNG_COLOR_TYPE_RGB, 8};
    case kZtRGBA8:
        return {PNG_COLOR_TYPE_RGB_ALPHA, 8};
    case kZtGray16:
        return {PNG_COLOR_TYPE_GRAY, 16};
    case kZtColor16:
        return {PNG_COLOR_TYPE_RGB, 16};
    case kZtRGBA16:
        return {PNG_COLOR_TYPE_RGB_ALPHA, 16};
    default:
        return {};
    }
}

} // namespace

bool CztPNGSaver::Save(const CztImage* image, const CztString& path) {
    if (!image || !image->GetPixelBuffer()) {
        return false;
    }
    std::unique_ptr<CztImage> converted;
    if (image->GetTypeCode() == kZtRGBAFloat) {
        converted = std::make_unique<CztImageT<CztColor>>(*image);
    } else if (image->GetTypeCode() == kZtGrayFloat) {
        converted = std::make_unique<CztImageT<CztGrayT<std::uint8_t>>>(*image);
    }
    const CztImage& source = converted ? *converted : *image;
    const PngFormat format = FormatOf(source.GetTypeCode());
    // Checked before the file is made, so an unsupported type creates nothing.
    if (format.colorType < 0) {
        return false;
    }
    m_nCompressionLevel = std::clamp(m_nCompressionLevel, 0, 9);

    CztSaverFile file(path);
    PngEncoder encoder;
    if (!file.Stream() || !encoder.png || !encoder.info) {
        return false;
    }
    png_structp png = encoder.png;
    png_infop info = encoder.info;
    std::FILE* stream = file.Stream();
    const auto rows = const_cast<png_bytepp>(source.GetRowTable());
    const auto width = static_cast<png_uint_32>(source.GetWidth());
    const auto height = static_cast<png_uint_32>(source.GetHeight());
    const int interlace = m_bInterlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
    const int level = m_nCompressionLevel;
    try {
        ZtPngGuard(png, [png, info, stream, rows, width, height, format, interlace, level] {
            png_init_io(png, stream);
            // Header and compression level must be set before png_write_info, which writes the
            // header, and before any pixel is compressed.
            png_set_IHDR(png, info, width, height, format.depth, format.colorType, interlace,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_set_compression_level(png, level);
            png_write_info(png, info);
            if (format.colorType != PNG_COLOR_TYPE_GRAY) {
                // The rows hold blue first, PNG wants red first; alpha stays last.
                png_set_bgr(png);
            }
            if (format.depth == 16) {
                // PNG stores the high byte first: a sample 0x1234 lies in memory as 34 12 and is
                // written as 12 34.
                png_set_swap(png); // samples lie little-endian in memory
            }
            // Takes the whole row table because with Adam7 it goes over the image once for each
            // pass.
            png_write_image(png, rows);
            png_write_end(png, nullptr);
        });
    } catch (const png_exception&) {
        return false;
    }
    return file.Commit();
}
