#include "imagefile/loaders/JPGLoader.h"

#include "image/ztAreaAverage.h"
#include "image/ztImage.h"
#include "imagefile/jpgException.h"

#include <jerror.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// The open file as libjpeg's source. libjpeg's own stdio source refills 4096 bytes at a time, so
// that its fast Huffman decoder, which wants a few kilobytes ahead, often cannot run; this one reads
// 64 KB blocks and otherwise behaves the same (a file that ends early gets an end marker and a
// warning).
struct JpegFileSource {
    static constexpr std::size_t kBlock = 64 * 1024;

    jpeg_source_mgr pub{}; // first, so that libjpeg's pointer to it is a pointer to the whole
    std::FILE* file = nullptr;
    bool atStart = true;
    std::unique_ptr<JOCTET[]> buffer{new JOCTET[kBlock]};

    static void Init(j_decompress_ptr cinfo) { From(cinfo).atStart = true; }

    static boolean Fill(j_decompress_ptr cinfo) {
        JpegFileSource& source = From(cinfo);
        std::size_t read = std::fread(source.buffer.get(), 1, kBlock, source.file);
        if (read == 0) {
            if (source.atStart) {
                ERREXIT(cinfo, JERR_INPUT_EMPTY);
            }
            WARNMS(cinfo, JWRN_JPEG_EOF);
            source.buffer[0] = 0xFF;
            source.buffer[1] = JPEG_EOI;
            read = 2;
        }
        source.pub.next_input_byte = source.buffer.get();
        source.pub.bytes_in_buffer = read;
        source.atStart = false;
        return TRUE;
    }

    static void Skip(j_decompress_ptr cinfo, long count) {
        jpeg_source_mgr& pub = From(cinfo).pub;
        while (count > static_cast<long>(pub.bytes_in_buffer)) {
            count -= static_cast<long>(pub.bytes_in_buffer);
            Fill(cinfo);
        }
        if (count > 0) {
            pub.next_input_byte += count;
            pub.bytes_in_buffer -= static_cast<std::size_t>(count);
        }
    }

    static void Term(j_decompress_ptr) {}

    static JpegFileSource& From(j_decompress_ptr cinfo) {
        return *reinterpret_cast<JpegFileSource*>(cinfo->src);
    }

    void Attach(jpeg_decompress_struct& cinfo, std::FILE* f) {
        file = f;
        pub.init_source = &Init;
        pub.fill_input_buffer = &Fill;
        pub.skip_input_data = &Skip;
        pub.resync_to_restart = &jpeg_resync_to_restart;
        pub.term_source = &Term;
        pub.bytes_in_buffer = 0;
        pub.next_input_byte = nullptr;
        cinfo.src = &pub;
    }
};

// One decompressor, destroyed on every way out.
struct JpegDecoder {
    jpeg_decompress_struct cinfo{};
    ZtJpegErrorManager error{};
    JpegFileSource source;
    bool multipleScans = false;

    JpegDecoder() { cinfo.err = ZtJpegInitErrorManager(error); }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;
    ~JpegDecoder() { jpeg_destroy_decompress(&cinfo); } // nothing to free before the create

    // Reads the header of the file from its start.
    void Open(std::FILE* file) {
        if (std::fseek(file, 0, SEEK_SET) != 0) {
            throw jpg_exception();
        }
        ZtJpegGuard(error, [this, file] {
            jpeg_create_decompress(&cinfo);
            // The decoder's own buffers (whole-image coefficients of progressive files) are held
            // to a load's budget whatever size a header claims; FitsBudget takes the image's share.
            cinfo.mem->max_memory_to_use = static_cast<long>(CztImage::kMaxPixelBytes);
            source.Attach(cinfo, file);
            jpeg_read_header(&cinfo, TRUE);
            multipleScans = jpeg_has_multiple_scans(&cinfo) != FALSE;
        });
    }

    void Report() const {
        ZtReportLoaderError("JPEG", error.message[0] ? error.message : "cannot read the file");
    }

    // Whether the picture may be decoded into an image of imageBytes (checked after the header, before
    // anything large is allocated); libjpeg is then held to what the image leaves of the budget.
    bool FitsBudget(std::int64_t imageBytes) {
        if (!ZtCheckDecodeBudget("JPEG", cinfo.image_width, cinfo.image_height, imageBytes, DecoderBytes())) {
            return false;
        }
        cinfo.mem->max_memory_to_use = static_cast<long>(CztImage::kMaxPixelBytes - imageBytes);
        return true;
    }

    // What libjpeg allocates of its own for a decode: a file of several scans (progressive ones among
    // them) keeps the coefficients of the whole picture, 128 bytes per 8 x 8 block of each
    // component, and every file a few row groups of samples per component with their context rows.
    std::int64_t DecoderBytes() const {
        constexpr std::int64_t kRowBytesPerColumn = 64;
        std::int64_t bytes = std::int64_t{cinfo.image_width} * cinfo.num_components * kRowBytesPerColumn;
        if (multipleScans) {
            for (int i = 0; i < cinfo.num_components; ++i) {
                const jpeg_component_info& c = cinfo.comp_info[i];
                const auto roundUp = [](std::int64_t n, std::int64_t m) {
                    return (n + m - 1) / m * m;
                };
                bytes += roundUp(c.width_in_blocks, c.h_samp_factor) *
                         roundUp(c.height_in_blocks, c.v_samp_factor) *
                         static_cast<std::int64_t>(sizeof(JBLOCK));
            }
        }
        return bytes;
    }
};

// The pixel type code the header's colour space gives, 0 for none.
int TypeOfColorSpace(J_COLOR_SPACE space) {
    switch (space) {
    case JCS_GRAYSCALE:
        return kZtGray8;
    case JCS_RGB:
    case JCS_YCbCr:
    case JCS_CMYK:
    case JCS_YCCK:
        return kZtColor8;
    default:
        return 0;
    }
}

// Asks libjpeg for the image's memory layout: gray, or blue, green, red.
int ChooseOutput(jpeg_decompress_struct& cinfo) {
    const int type = TypeOfColorSpace(cinfo.out_color_space);
    if (type == kZtColor8) {
        cinfo.out_color_space = JCS_EXT_BGR;
    }
    return type;
}

int ChannelsOf(int type) { return type == kZtColor8 ? 3 : 1; }

// After the start: what libjpeg will deliver is what the image holds.
void CheckOutput(const jpeg_decompress_struct& cinfo, int type, JDIMENSION width, JDIMENSION height) {
    if (cinfo.output_width != width || cinfo.output_height != height ||
        cinfo.output_components != ChannelsOf(type)) {
        throw jpg_exception();
    }
}

// Decodes the whole picture, at the output size set, into the image of that size. Scan lines go
// straight into the image rows, as many as libjpeg will give per call.
void DecodeInto(JpegDecoder& decoder, int type, const CztImage& image) {
    jpeg_decompress_struct& cinfo = decoder.cinfo;
    const auto rows = const_cast<JSAMPARRAY>(image.GetRowTable());
    const auto width = static_cast<JDIMENSION>(image.GetWidth());
    const auto height = static_cast<JDIMENSION>(image.GetHeight());
    ZtJpegGuard(decoder.error, [&cinfo, rows, type, width, height] {
        jpeg_start_decompress(&cinfo);
        CheckOutput(cinfo, type, width, height);
        while (cinfo.output_scanline < cinfo.output_height) {
            const JDIMENSION row = cinfo.output_scanline;
            if (jpeg_read_scanlines(&cinfo, rows + row, cinfo.output_height - row) == 0) {
                throw jpg_exception();
            }
        }
        jpeg_finish_decompress(&cinfo);
    });
}

} // namespace

bool JPGLoader::Probe(std::FILE*, const unsigned char* header, CztString) {
    return header[0] == 0xFF && header[1] == 0xD8;
}

CztImage* JPGLoader::Load(std::FILE* file, CztImage* reuse) {
    JpegDecoder decoder;
    CztImage* image = nullptr;
    bool allocated = false;
    try {
        decoder.Open(file);
        jpeg_decompress_struct& cinfo = decoder.cinfo;
        const int type = ChooseOutput(cinfo);
        if (type == 0) {
            ZtReportLoaderError("JPEG", "the colour space is neither gray nor colour");
            return nullptr;
        }
        if (!decoder.FitsBudget(CztImage::PixelBytes(type, cinfo.image_width, cinfo.image_height))) {
            return nullptr;
        }
        image = ZtImageForLoad(reuse, type, static_cast<int>(cinfo.image_width),
                               static_cast<int>(cinfo.image_height), allocated);
        if (!image || !image->GetPixelBuffer()) {
            throw jpg_exception();
        }
        DecodeInto(decoder, type, *image);
        return image;
    } catch (const jpg_exception&) {
        decoder.Report();
    } catch (CztImage::EException) {
        ZtReportNoImageMemory("JPEG", decoder.cinfo.image_width, decoder.cinfo.image_height);
    }
    if (allocated) {
        delete image;
    }
    return nullptr;
}

CztImage* JPGLoader::LoadWindow(std::FILE* file, int x, int y, int width, int height) {
    JpegDecoder decoder;
    try {
        decoder.Open(file);
        jpeg_decompress_struct& cinfo = decoder.cinfo;
        const int type = ChooseOutput(cinfo);
        if (type == 0) {
            ZtReportLoaderError("JPEG", "the colour space is neither gray nor colour");
            return nullptr;
        }
        if (x < 0 || y < 0 || width <= 0 || height <= 0 || std::int64_t{x} + width > cinfo.image_width ||
            std::int64_t{y} + height > cinfo.image_height) {
            return nullptr;
        }
        // The window and one full scan line of the picture.
        const std::int64_t lineBytes = std::int64_t{cinfo.image_width} * ChannelsOf(type);
        if (!decoder.FitsBudget(CztImage::PixelBytes(type, width, height) + lineBytes)) {
            return nullptr;
        }
        // An allocation failure of the window passes to the caller.
        bool allocated = false;
        std::unique_ptr<CztImage> image(ZtImageForLoad(nullptr, type, width, height, allocated));
        const std::size_t channels = static_cast<std::size_t>(ChannelsOf(type));
        std::vector<unsigned char> line(cinfo.image_width * channels);
        unsigned char* const* target = image->GetRowTable();
        ZtJpegGuard(decoder.error, [&cinfo, &line, target, type, x, y, width, height, channels] {
            jpeg_start_decompress(&cinfo);
            CheckOutput(cinfo, type, cinfo.image_width, cinfo.image_height);
            JSAMPROW scan = line.data();
            const auto end = static_cast<JDIMENSION>(y + height);
            while (cinfo.output_scanline < end) {
                const JDIMENSION row = cinfo.output_scanline;
                if (jpeg_read_scanlines(&cinfo, &scan, 1) != 1) {
                    throw jpg_exception();
                }
                if (row >= static_cast<JDIMENSION>(y)) {
                    std::copy_n(scan + x * channels, width * channels, target[row - y]);
                }
            }
        });
        // The rows below the window stay undecoded: the decoder is dropped without finishing.
        return image.release();
    } catch (const jpg_exception&) {
        decoder.Report();
    }
    return nullptr;
}

CztImage* JPGLoader::LoadFitted(std::FILE* file, int boxWidth, int boxHeight) {
    JpegDecoder decoder;
    try {
        decoder.Open(file);
        jpeg_decompress_struct& cinfo = decoder.cinfo;
        const int type = ChooseOutput(cinfo);
        if (type == 0) {
            ZtReportLoaderError("JPEG", "the colour space is neither gray nor colour");
            return nullptr;
        }
        const ZtFittedSize size = ZtFitInBox(static_cast<int>(cinfo.image_width),
                                             static_cast<int>(cinfo.image_height), boxWidth, boxHeight);
        // The smallest of libjpeg's DCT scalings (M/8) whose picture still covers the fitted size: it
        // skips most of the inverse transform and the colour conversion of the pixels averaged away.
        ZtJpegGuard(decoder.error, [&cinfo, size] {
            for (unsigned eighths = 1; eighths <= 8; ++eighths) {
                cinfo.scale_num = eighths;
                cinfo.scale_denom = 8;
                jpeg_calc_output_dimensions(&cinfo);
                if (cinfo.output_width >= static_cast<JDIMENSION>(size.width) &&
                    cinfo.output_height >= static_cast<JDIMENSION>(size.height)) {
                    break;
                }
            }
        });
        const auto width = static_cast<int>(cinfo.output_width);
        const auto height = static_cast<int>(cinfo.output_height);
        if (!decoder.FitsBudget(CztImage::PixelBytes(type, width, height))) {
            return nullptr;
        }
        bool allocated = false;
        std::unique_ptr<CztImage> image(ZtImageForLoad(nullptr, type, width, height, allocated));
        if (!image || !image->GetPixelBuffer()) {
            throw jpg_exception();
        }
        DecodeInto(decoder, type, *image);
        if (width == size.width && height == size.height) {
            return image.release();
        }
        // The reduced picture's last column and row stand for what is left of the picture's blocks:
        // the average reads them by the part of the picture they cover.
        const ZtReducedPicture picture{
            static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height),
            static_cast<int>(cinfo.scale_num), static_cast<int>(cinfo.scale_denom)};
        return ZtAreaAverage(*image, size.width, size.height, picture);
    } catch (const jpg_exception&) {
        decoder.Report();
    } catch (CztImage::EException) {
        ZtReportNoImageMemory("JPEG", decoder.cinfo.output_width, decoder.cinfo.output_height);
    }
    return nullptr;
}

bool JPGLoader::GetImageInfo(std::FILE* file, ImageFileInfo& info) {
    JpegDecoder decoder;
    try {
        decoder.Open(file);
    } catch (const jpg_exception&) {
        decoder.Report();
        return false;
    }
    const jpeg_decompress_struct& cinfo = decoder.cinfo;
    const int type = TypeOfColorSpace(cinfo.out_color_space);
    const int bytesPerPixel = type == 0 ? 0 : ChannelsOf(type);
    info.type = type;
    info.width = static_cast<int>(cinfo.image_width);
    info.height = static_cast<int>(cinfo.image_height);
    info.byteSize = ZtImageByteSize(std::int64_t{info.width} * bytesPerPixel, info.height);
    return true;
}
