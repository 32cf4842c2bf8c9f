/*
 * Decodes PNG files through libpng, straight into the rows of the image. PngDecoder owns the
 * libpng structures for the length of one call; its Open reads the header chunks, after which
 * size, colour type and depth can be asked for. Load maps these to an image type, checks the
 * memory budget, obtains the image, sets the transformations that bring libpng's rows to the
 * image's layout and reads the pixels. GetImageInfo and GetPixelType stop after Open. Decoder
 * failures travel as png_exception to the public method, which reports them and returns null or
 * false.
 */
#include "imagefile/loaders/PNGLoader.h"

#include "image/ztImage.h"
#include "imagefile/pngException.h"

#include <climits>
#include <cstdint>

namespace {

// One read structure with its information structure, destroyed on every way out.
struct PngDecoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ZtPngErrorText error;

    PngDecoder() { png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, &ZtPngFail, &ZtPngFail); }
    // A copy would destroy the same libpng structures twice, and libpng would go on using the
    // error text of the first object.
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;
    ~PngDecoder() {
        if (png) {
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        }
    }

    // Reads the chunks up to the pixel data of the file from its start.
    void Open(std::FILE* file) {
        // png is null when the constructor could not create it; that is only noticed here, so Open
        // must come before any other use.
        if (!png || std::fseek(file, 0, SEEK_SET) != 0) {
            throw png_exception();
        }
        info = png_create_info_struct(png);
        if (!info) {
            throw png_exception();
        }
        ZtPngGuard(png, [this, file] {
            // libpng 1.6 fails files with sRGB profiles it thinks wrong, which 1.5 read: keep reading them.
            png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
            png_init_io(png, file);
            png_read_info(png, info);
        });
    }

    void Report() const {
        ZtReportLoaderError("PNG", error.message[0] ? error.message : "cannot read the file");
    }
};

// The type code of a colour type and bit depth, after the transformations the loader sets; 0 for
// what it does not read.
int TypeOf(int colorType, int depth) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        return depth == 16 ? kZtGray16 : kZtGray8; // 1, 2 and 4 bits are expanded
    case PNG_COLOR_TYPE_PALETTE:
        return depth == 8 ? kZtGray8 : 0;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return depth == 16 ? kZtGray16 : depth == 8 ? kZtGray8 : 0;
    case PNG_COLOR_TYPE_RGB:
        return depth == 16 ? kZtColor16 : depth == 8 ? kZtColor8 : 0;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return depth == 16 ? kZtRGBA16 : depth == 8 ? kZtRGBA8 : 0;
    default:
        return 0;
    }
}

int BytesPerPixel(int type) {
    switch (type) {
    case kZtGray8:
        return 1;
    case kZtGray16:
        return 2;
    case kZtColor8:
        return 3;
    case kZtRGBA8:
        return 4;
    case kZtColor16:
        return 6;
    case kZtRGBA16:
        return 8;
    default:
        return 0;
    }
}

} // namespace

bool PNGLoader::Probe(std::FILE*, const unsigned char* header, CztString) {
    return png_sig_cmp(header, 0, 4) == 0;
}

CztImage* PNGLoader::Load(std::FILE* file, CztImage* reuse) {
    // Declared outside the try block, since the handlers still take the error text and the picture
    // size from it.
    PngDecoder decoder;
    CztImage* image = nullptr;
    bool allocated = false;
    try {
        decoder.Open(file);
        png_structp png = decoder.png;
        png_infop info = decoder.info;
        const std::int64_t fileWidth = png_get_image_width(png, info);
        const std::int64_t fileHeight = png_get_image_height(png, info);
        const int colorType = png_get_color_type(png, info);
        const int depth = png_get_bit_depth(png, info);
        const int type = TypeOf(colorType, depth);
        if (type == 0) {
            ZtReportLoaderError("PNG", "palette images of fewer than 8 bits are not read");
            return nullptr;
        }
        // Beside the image libpng keeps two rows of its own (the one it reads and the one it
        // filters against), of up to 8 bytes a pixel.
        if (!ZtCheckDecodeBudget("PNG", fileWidth, fileHeight,
                                 CztImage::PixelBytes(type, fileWidth, fileHeight), 2 * 8 * fileWidth)) {
            return nullptr;
        }
        const int width = static_cast<int>(fileWidth); // within the budget, so within int
        const int height = static_cast<int>(fileHeight);
        image = ZtImageForLoad(reuse, type, width, height, allocated);
        if (!image || !image->GetPixelBuffer()) {
            throw png_exception();
        }
        // Rows go straight into the image; libpng runs the interlace passes over them.
        const auto rows = const_cast<png_bytepp>(image->GetRowTable());
        // The row size the image expects, such as 100 * 6 = 600 bytes for 100 pixels of 16-bit
        // RGB.
        const png_size_t rowBytes = static_cast<png_size_t>(width) * BytesPerPixel(type);
        ZtPngGuard(png, [png, info, colorType, depth, rows, rowBytes] {
            // All transformations must be set before png_read_update_info, which works out the row
            // size they lead to.
            if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
                png_set_strip_alpha(png);
            }
            if (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
                png_set_bgr(png);
            }
            if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) {
                // Spreads the samples over the full range as well: 2-bit 2 becomes 170 and 1-bit 1
                // becomes 255.
                png_set_expand_gray_1_2_4_to_8(png);
            }
            if (depth == 16) {
                png_set_swap(png); // samples little-endian in memory
            }
            png_set_interlace_handling(png);
            png_read_update_info(png, info);
            // libpng writes this many bytes to each row, so a larger size would overrun the image
            // row. Asked before the update, it would give the size without the transformations.
            if (png_get_rowbytes(png, info) != rowBytes) {
                png_error(png, "unexpected row size");
            }
            png_read_image(png, rows);
            // Reads on to the end chunk, so damage behind the pixels fails the load too.
            png_read_end(png, nullptr);
        });
        return image;
    } catch (const png_exception&) {
        decoder.Report();
    } catch (CztImage::EException) {
        ZtReportNoImageMemory("PNG", png_get_image_width(decoder.png, decoder.info),
                              png_get_image_height(decoder.png, decoder.info));
    }
    // An image passed in for reuse still belongs to the caller, so only one made here is deleted.
    if (allocated) {
        delete image;
    }
    return nullptr;
}

bool PNGLoader::GetImageInfo(std::FILE* file, ImageFileInfo& info) {
    PngDecoder decoder;
    try {
        decoder.Open(file);
    } catch (const png_exception&) {
        decoder.Report();
        return false;
    }
    const int type =
        TypeOf(png_get_color_type(decoder.png, decoder.info), png_get_bit_depth(decoder.png, decoder.info));
    const png_uint_32 width = png_get_image_width(decoder.png, decoder.info);
    const png_uint_32 height = png_get_image_height(decoder.png, decoder.info);
    // The sizes are unsigned in libpng; beyond INT_MAX the casts below would not keep them.
    if (width > static_cast<png_uint_32>(INT_MAX) || height > static_cast<png_uint_32>(INT_MAX)) {
        return false;
    }
    info.type = type;
    info.width = static_cast<int>(width);
    info.height = static_cast<int>(height);
    // A picture of an unsupported type still yields its dimensions; only the byte size is then -1.
    info.byteSize =
        type == 0 ? -1 : ZtImageByteSize(std::int64_t{info.width} * BytesPerPixel(type), info.height);
    return true;
}

bool PNGLoader::GetPixelType(std::FILE* file, int& type) {
    PngDecoder decoder;
    try {
        decoder.Open(file);
    } catch (const png_exception&) {
        decoder.Report();
        return false;
    }
    const int depth = png_get_bit_depth(decoder.png, decoder.info);
    // TypeOf would give 8-bit gray for 1, 2 and 4 bits because Load expands them, so other depths
    // are sorted out first.
    type = depth == 8 || depth == 16 ? TypeOf(png_get_color_type(decoder.png, decoder.info), depth) : 0;
    return true;
}
