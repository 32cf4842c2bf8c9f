/*
 * Compresses an image to JPEG with libjpeg. Save first brings the pixels to 8-bit gray or 8-bit
 * colour, then opens the output file and runs the whole compression inside ZtJpegGuard. A
 * jpg_exception ends the save before Commit, and the local objects release the compressor and the
 * file.
 */
#include "imagefile/savers/ztJPGSaver.h"

#include "imagefile/jpgException.h"
#include "imagefile/savers/ztSaverFile.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

// One compressor, destroyed on every way out.
struct JpegEncoder {
    // Zeroed, so that the destroy call finds no memory manager when the create never ran.
    jpeg_compress_struct cinfo{};
    ZtJpegErrorManager error{};

    // The error manager has to be in place before jpeg_create_compress, which can already report
    // errors through it.
    JpegEncoder() { cinfo.err = ZtJpegInitErrorManager(error); }
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;
    ~JpegEncoder() { jpeg_destroy_compress(&cinfo); } // nothing to free before the create
};

} // namespace

bool CztJPGSaver::Save(const CztImage* image, const CztString& path) {
    if (!image || !image->GetPixelBuffer()) {
        return false;
    }
    // Owns the converted copy until Save returns, because source and the row table below refer to
    // it.
    std::unique_ptr<CztImage> converted;
    switch (image->GetTypeCode()) {
    case kZtGray8:
    case kZtColor8:
        break;
    case kZtGray16:
    case kZtGrayFloat:
        converted = std::make_unique<CztImageT<CztGrayT<std::uint8_t>>>(*image);
        break;
    default:
        converted = std::make_unique<CztImageT<CztColor>>(*image);
        break;
    }
    const CztImage& source = converted ? *converted : *image;
    const bool colour = source.GetTypeCode() == kZtColor8;

    CztSaverFile file(path);
    if (!file.Stream()) {
        return false;
    }
    JpegEncoder encoder;
    jpeg_compress_struct& cinfo = encoder.cinfo;
    std::FILE* stream = file.Stream();
    const auto rows = const_cast<JSAMPARRAY>(source.GetRowTable());
    const auto width = static_cast<JDIMENSION>(source.GetWidth());
    const auto height = static_cast<JDIMENSION>(source.GetHeight());
    const int quality = m_nQuality;
    const bool optimize = m_bOptimize;
    const bool progressive = m_bProgressive;
    // Values above 100 are cut to 100; 0 or less leaves libjpeg's default in force further down.
    const int smoothing = std::min(m_nSmoothing, 100);
    try {
        ZtJpegGuard(encoder.error,
                    [&cinfo, stream, rows, width, height, colour, quality, optimize, progressive, smoothing] {
                        jpeg_create_compress(&cinfo);
                        jpeg_stdio_dest(&cinfo, stream);
                        cinfo.image_width = width;
                        cinfo.image_height = height;
                        // libjpeg takes the rows in the image's own blue, green, red order.
                        cinfo.input_components = colour ? 3 : 1;
                        cinfo.in_color_space = colour ? JCS_EXT_BGR : JCS_GRAYSCALE;
                        // Derives the file's colour space from in_color_space, so it comes after
                        // that field, and resets the other parameters, so it comes before quality,
                        // Huffman and progression settings.
                        jpeg_set_defaults(&cinfo);
                        jpeg_set_quality(&cinfo, quality, TRUE);
                        cinfo.optimize_coding = optimize ? TRUE : FALSE;
                        if (smoothing > 0) {
                            cinfo.smoothing_factor = smoothing;
                        }
                        if (progressive) {
                            jpeg_simple_progression(&cinfo);
                        }
                        jpeg_start_compress(&cinfo, TRUE);
                        // libjpeg may take fewer rows than offered and moves next_scanline itself,
                        // so each call offers all rows that remain. A result of 0 is treated as
                        // failure; otherwise the loop could repeat without progress.
                        while (cinfo.next_scanline < cinfo.image_height) {
                            const JDIMENSION row = cinfo.next_scanline;
                            if (jpeg_write_scanlines(&cinfo, rows + row, cinfo.image_height - row) == 0) {
                                throw jpg_exception();
                            }
                        }
                        jpeg_finish_compress(&cinfo);
                    });
    } catch (const jpg_exception&) {
        return false;
    }
    // Reached only after jpeg_finish_compress has written the end of the image.
    return file.Commit();
}
