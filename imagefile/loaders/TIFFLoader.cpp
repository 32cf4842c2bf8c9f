/*
 * Reads strip-based TIFF files through libtiff into gray, RGB, RGBA or palette-expanded images.
 * Probe stores the path, and the other entry points open the file again from it instead of using
 * the FILE they are given, so Probe must come first. Each reads the tags with ReadTags; to load
 * pixels, LoadType then chooses the image type and DecodeRows fills the rows. OpenRows keeps one
 * handle open for repeated ReadRow calls until CloseRows, a new OpenRows or the destructor closes
 * it.
 */
#include "imagefile/loaders/TIFFLoader.h"

#include "foundation/ztPath.h"
#include "image/ztImage.h"

#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lets TiffPtr close the handle on every return path. unique_ptr does not call its deleter for
// null, so a failed open needs no special case.
struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Formats into a fixed buffer, so a longer message is cut to 511 characters. The result 1 tells
// libtiff that the message is handled and must not go on to the process-wide handler.
int PrintError(TIFF*, void*, const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    ZtReportLoaderError(module ? module : "TIFF", text);
    return 1;
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Handlers belong to each handle, so that registries on several threads never touch libtiff's
// process-wide ones; the few library paths that still use those get no warning printer either.
TIFF* OpenTiff(const CztString& path) {
    // A static local is initialised once, even when several threads arrive together, so the global
    // handler is set a single time.
    static const bool globalWarningsOff = (TIFFSetWarningHandler(nullptr), true);
    (void)globalWarningsOff;
    std::string native;
    if (!ZtNativePath(path, native)) {
        return nullptr;
    }
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &PrintError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &DropWarning, nullptr);
    TIFF* tif = TIFFOpenExt(native.c_str(), "r", options);
    // libtiff copies what it needs from the options while opening, so they can be freed whether or
    // not the open succeeded.
    TIFFOpenOptionsFree(options);
    return tif;
}

// Only width and height are required; the other tags fall back to libtiff's defaults or, for the
// photometric tag, to the value set below.
bool ReadTags(TIFF* tif, TIFFLoader::Tags& t) {
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height)) {
        return false;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &t.compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric)) {
        // This value lies above PHOTOMETRIC_PALETTE, so LoadType refuses an integer picture
        // without the tag, while a float picture passes because its photometric value is not
        // tested.
        t.photometric = USHRT_MAX; // none that the loader reads
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &t.sampleFormat);
    return true;
}

bool IsFloat(const TIFFLoader::Tags& t) { return t.sampleFormat == SAMPLEFORMAT_IEEEFP; }
// Float samples cannot index a colour map, so the sample format takes precedence over the
// photometric tag.
bool IsPalette(const TIFFLoader::Tags& t) { return !IsFloat(t) && t.photometric == PHOTOMETRIC_PALETTE; }

// The type code that samples and bits describe.
int TypeOfSamples(int samples, int bits) {
    switch (samples) {
    case 1:
        return bits == 8 ? kZtGray8 : bits == 16 ? kZtGray16 : bits == 32 ? kZtGrayFloat : 0;
    case 3:
        return bits == 8 ? kZtColor8 : bits == 16 ? kZtColor16 : 0;
    case 4:
        return bits == 8 ? kZtRGBA8 : bits == 16 ? kZtRGBA16 : bits == 32 ? kZtRGBAFloat : 0;
    default:
        return 0;
    }
}

// The type of the image a palette file gives: RGB of 8 bits, or of 16 when any entry of the colour
// map needs more than 8 bits; 0 for index depths other than 8 and 16.
int PaletteType(TIFF* tif, const TIFFLoader::Tags& t) {
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if ((t.bits != 8 && t.bits != 16) || t.samples != 1 ||
        !TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) {
        return 0;
    }
    const int entries = 1 << t.bits; // libtiff holds a map of that many entries
    for (int i = 0; i < entries; ++i) {
        // One entry of 256 in any channel is enough for 16 bits. If all stay within 0 to 255,
        // DecodeRows can narrow them without loss.
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255) {
            return kZtColor16;
        }
    }
    return kZtColor8;
}

// The type of the image the file loads into; 0 for files this loader does not read.
int LoadType(TIFF* tif, const TIFFLoader::Tags& t) {
    // Image sizes are int, so larger values are refused here before the callers cast them.
    if (t.width == 0 || t.height == 0 || t.width > INT_MAX || t.height > INT_MAX) {
        return 0;
    }
    // The photometric codes run white-is-zero, black-is-zero, RGB, palette; all higher ones, such
    // as YCbCr, are refused for integer samples.
    if (!IsFloat(t) && t.photometric > PHOTOMETRIC_PALETTE) {
        return 0;
    }
    if (IsPalette(t)) {
        return PaletteType(tif, t);
    }
    // 32-bit samples are read only as IEEE floats, and floats only of 32 bits.
    if ((t.bits == 32) != IsFloat(t)) {
        return 0;
    }
    const int type = TypeOfSamples(t.samples, t.bits);
    // With RGBA floats excluded, single-channel gray is the one float type left, so DecodeRows
    // needs no channel exchange for floats.
    return type == kZtRGBAFloat ? 0 : type;
}

// libtiff prints why it cannot open a file; a file it opens without a width or a height is ours
// to report.
void ReportUnopened(TIFF* tif) {
    if (tif) {
        ZtReportLoaderError("TIFF", "the picture has no width or height");
    }
}

// The picture's budget: the image of imageBytes, and the decoder's two scan lines (the one read and
// the one that skips to a row inside a compressed strip).
bool FitsBudget(TIFF* tif, const TIFFLoader::Tags& t, std::int64_t imageBytes) {
    // The cap at 2 to the power 60 keeps the doubled scan line size within a signed 64-bit value.
    return ZtCheckDecodeBudget("TIFF", t.width, t.height, imageBytes,
                               2 * static_cast<std::int64_t>(std::min<std::uint64_t>(
                                       TIFFScanlineSize64(tif), std::uint64_t{1} << 60)));
}

void ReportRefusal(const TIFFLoader::Tags& t) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "photometric interpretation %d with %d samples of %d bits (format %d) is not read",
                  t.photometric, t.samples, t.bits, t.sampleFormat);
    ZtReportLoaderError("TIFF", text);
}

// Reads scan line row of plane sample. Compressed strips cannot be entered in the middle, so the
// rows before it in its strip are decoded first unless libtiff stands there already.
bool ReadScanline(TIFF* tif, const TIFFLoader::Tags& t, unsigned char* buffer, std::uint32_t row,
                  std::uint16_t sample, std::vector<unsigned char>& skipped) {
    // Uncompressed rows can be read in any order, so they go straight to the final read.
    if (t.compression != COMPRESSION_NONE) {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // With 16 rows per strip, row 37 belongs to the strip that starts at row 32. Unless
        // libtiff already stands inside that strip, rows 32 to 36 are decoded first.
        const std::uint32_t stripStart = rowsPerStrip == 0 ? 0 : row / rowsPerStrip * rowsPerStrip;
        const std::uint32_t current = TIFFCurrentRow(tif);
        // After a read, libtiff's current row is the one after it. Reading downwards therefore
        // skips nothing, while going back a row or changing plane starts the strip again.
        const bool inPlace = TIFFCurrentStrip(tif) == TIFFComputeStrip(tif, row, sample) &&
                             current >= stripStart && current <= row;
        for (std::uint32_t r = inPlace ? current : stripStart; r < row; ++r) {
            if (TIFFReadScanline(tif, skipped.data(), r, sample) < 0) {
                return false;
            }
        }
    }
    // libtiff does not read scan lines from tiled files, so those fail here.
    return TIFFReadScanline(tif, buffer, row, sample) >= 0;
}

// T is one sample and stride the samples per pixel, so green and alpha keep their places.
template <typename T>
void ExchangeRedBlue(unsigned char* row, int width, int stride) {
    auto* p = reinterpret_cast<T*>(row);
    for (int i = 0; i < width; ++i, p += stride) {
        std::swap(p[0], p[2]);
    }
}

// Rows y .. y + h - 1 and columns x .. x + w - 1 of the file into image rows 0 .. h - 1, colour
// in blue, green, red order and white-is-zero gray inverted; false when libtiff refuses a row.
bool DecodeRows(TIFF* tif, const TIFFLoader::Tags& t, CztImage& image, int x, int y, int w, int h) {
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    // The size comes from the file's tags, so it is checked before two buffers of that size are
    // allocated.
    if (lineSize <= 0 || lineSize > CztImage::kMaxPixelBytes) {
        return false;
    }
    std::vector<unsigned char> line(static_cast<std::size_t>(lineSize));
    std::vector<unsigned char> skipped(line.size());
    const std::size_t sampleBytes = t.bits / 8;
    const int type = image.GetTypeCode();

    if (IsPalette(t)) {
        // The line must hold one index for each column, or the lookups below would read past the
        // buffer.
        if (static_cast<std::uint64_t>(lineSize) < std::uint64_t{t.width} * sampleBytes) {
            return false;
        }
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        // PaletteType has already found the map for this file. The three arrays belong to libtiff
        // and stay valid while the handle is open.
        TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue);
        for (int r = 0; r < h; ++r) {
            if (!ReadScanline(tif, t, line.data(), static_cast<std::uint32_t>(y + r), 0, skipped)) {
                return false;
            }
            unsigned char* target = image.GetRowBytes(r);
            for (int i = 0; i < w; ++i) {
                const std::size_t column = static_cast<std::size_t>(x) + static_cast<std::size_t>(i);
                std::uint16_t index = 0;
                if (t.bits == 16) {
                    // libtiff has already brought 16-bit samples into host byte order. An index
                    // cannot leave the map, which has 256 or 65536 entries to match its depth.
                    std::memcpy(&index, &line[2 * column], 2);
                } else {
                    index = line[column];
                }
                if (type == kZtColor16) {
                    const std::uint16_t pixel[3] = {blue[index], green[index], red[index]};
                    std::memcpy(target + 6 * static_cast<std::size_t>(i), pixel, sizeof pixel);
                } else {
                    // The image has 8-bit channels only when PaletteType found no entry above 255,
                    // so these casts lose nothing.
                    target[3 * i] = static_cast<unsigned char>(blue[index]);
                    target[3 * i + 1] = static_cast<unsigned char>(green[index]);
                    target[3 * i + 2] = static_cast<unsigned char>(red[index]);
                }
            }
        }
        return true;
    }

    // With a single sample the two planar layouts are the same, so such files take the simpler
    // path.
    const bool separate = t.planar == PLANARCONFIG_SEPARATE && t.samples > 1;
    if (separate) {
        // Plane s holds red, green, blue, alpha for s = 0 .. 3: each goes straight to its channel.
        if (static_cast<std::uint64_t>(lineSize) < std::uint64_t{t.width} * sampleBytes) {
            return false;
        }
        const std::size_t stride = t.samples;
        // Planes form the outer loop so that the rows of each plane are read in sequence. Changing
        // plane at every row would make ReadScanline restart compressed strips.
        for (int s = 0; s < t.samples; ++s) {
            // Planes 0, 1, 2, 3 go to channels 2, 1, 0, 3. For 16-bit RGB, the red sample of
            // column 2 is written at byte (2 * 3 + 2) * 2 = 16.
            const std::size_t channel = s < 3 ? 2 - s : 3;
            for (int r = 0; r < h; ++r) {
                if (!ReadScanline(tif, t, line.data(), static_cast<std::uint32_t>(y + r),
                                  static_cast<std::uint16_t>(s), skipped)) {
                    return false;
                }
                unsigned char* target = image.GetRowBytes(r);
                for (int i = 0; i < w; ++i) {
                    std::memcpy(target + (i * stride + channel) * sampleBytes,
                                line.data() + static_cast<std::size_t>(x + i) * sampleBytes, sampleBytes);
                }
            }
        }
    } else {
        // Whole rows go straight into the image; windows through the line buffer.
        const std::size_t pixelBytes = t.samples * sampleBytes;
        const std::uint64_t rowBytes = std::uint64_t{t.width} * pixelBytes;
        // Equality is required because a whole row is decoded directly into the image; a longer
        // scan line would run past the end of the image row.
        if (static_cast<std::uint64_t>(lineSize) != rowBytes) {
            return false;
        }
        const bool whole = x == 0 && static_cast<std::uint32_t>(w) == t.width;
        for (int r = 0; r < h; ++r) {
            unsigned char* target = image.GetRowBytes(r);
            if (!ReadScanline(tif, t, whole ? target : line.data(), static_cast<std::uint32_t>(y + r), 0,
                              skipped)) {
                return false;
            }
            if (!whole) {
                std::memcpy(target, line.data() + x * pixelBytes, w * pixelBytes);
            }
        }
    }

    for (int r = 0; r < h; ++r) {
        unsigned char* row = image.GetRowBytes(r);
        if (t.photometric == PHOTOMETRIC_MINISWHITE && (type == kZtGray8 || type == kZtGray16) &&
            !IsFloat(t)) {
            // Inverting every byte is the same as subtracting the sample from its maximum, at
            // either depth: 0x1234 becomes 0xEDCB.
            for (std::size_t i = 0; i < w * sampleBytes; ++i) {
                row[i] = static_cast<unsigned char>(~row[i]);
            }
        }
        // Separate planes were put in blue, green, red order as they were copied; exchanging them
        // again would undo that.
        if (!separate && !IsFloat(t)) {
            switch (type) {
            case kZtColor8:
                ExchangeRedBlue<std::uint8_t>(row, w, 3);
                break;
            case kZtRGBA8:
                ExchangeRedBlue<std::uint8_t>(row, w, 4);
                break;
            case kZtColor16:
                ExchangeRedBlue<std::uint16_t>(row, w, 3);
                break;
            case kZtRGBA16:
                ExchangeRedBlue<std::uint16_t>(row, w, 4);
                break;
            default:
                break;
            }
        }
    }
    return true;
}

} // namespace

TIFFLoader::~TIFFLoader() { CloseRows(); }

// Accepts either byte-order mark, II or MM, and leaves the remaining checks to libtiff when the
// file is opened. The path is stored only on a match.
bool TIFFLoader::Probe(std::FILE*, const unsigned char* header, CztString path) {
    if (!((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M'))) {
        return false;
    }
    m_strPath = path;
    return true;
}

CztImage* TIFFLoader::Load(std::FILE*, CztImage* reuse) {
    const TiffPtr tif(OpenTiff(m_strPath));
    Tags tags;
    if (!tif || !ReadTags(tif.get(), tags)) {
        ReportUnopened(tif.get());
        return nullptr;
    }
    const int type = LoadType(tif.get(), tags);
    if (type == 0) {
        ReportRefusal(tags);
        return nullptr;
    }
    // The budget is tested before the image is allocated.
    if (!FitsBudget(tif.get(), tags, CztImage::PixelBytes(type, tags.width, tags.height))) {
        return nullptr;
    }
    CztImage* image = nullptr;
    bool allocated = false;
    try {
        image = ZtImageForLoad(reuse, type, static_cast<int>(tags.width), static_cast<int>(tags.height),
                               allocated);
    } catch (CztImage::EException) {
        ZtReportNoImageMemory("TIFF", tags.width, tags.height);
        return nullptr;
    }
    if (!image || !DecodeRows(tif.get(), tags, *image, 0, 0, image->GetWidth(), image->GetHeight())) {
        ZtReportLoaderError("TIFF", "the rows of the picture cannot be read");
        // Only an image allocated here is deleted. An image passed in for reuse stays with the
        // caller and may already hold some of the new rows.
        if (allocated) {
            delete image;
        }
        return nullptr;
    }
    return image;
}

CztImage* TIFFLoader::LoadWindow(std::FILE*, int x, int y, int width, int height) {
    const TiffPtr tif(OpenTiff(m_strPath));
    Tags tags;
    if (!tif || !ReadTags(tif.get(), tags)) {
        ReportUnopened(tif.get());
        return nullptr;
    }
    // The sums are made in 64 bits, so a large x or y cannot wrap round and pass the test.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || std::int64_t{x} + width > tags.width ||
        std::int64_t{y} + height > tags.height) {
        return nullptr;
    }
    const int type = LoadType(tif.get(), tags);
    if (type == 0) {
        ReportRefusal(tags);
        return nullptr;
    }
    // Only the window's own bytes count as image memory here, not those of the whole picture.
    if (!FitsBudget(tif.get(), tags, CztImage::PixelBytes(type, width, height))) {
        return nullptr;
    }
    // An allocation failure of the window passes to the caller.
    bool allocated = false;
    std::unique_ptr<CztImage> image(ZtImageForLoad(nullptr, type, width, height, allocated));
    if (!DecodeRows(tif.get(), tags, *image, x, y, width, height)) {
        ZtReportLoaderError("TIFF", "the rows of the picture cannot be read");
        return nullptr;
    }
    return image.release();
}

bool TIFFLoader::GetImageInfo(std::FILE*, ImageFileInfo& info) {
    const TiffPtr tif(OpenTiff(m_strPath));
    Tags tags;
    if (!tif || !ReadTags(tif.get(), tags)) {
        return false;
    }
    // Sizes above INT_MAX are clamped, since the cast to int would not preserve them. This method
    // does not call LoadType, so it also describes files that Load refuses.
    const int width = static_cast<int>(std::min<std::uint32_t>(tags.width, INT_MAX));
    const int height = static_cast<int>(std::min<std::uint32_t>(tags.height, INT_MAX));
    info.type = TypeOfSamples(tags.samples, tags.bits);
    info.width = width;
    info.height = height;
    info.byteSize = ZtImageByteSize(std::int64_t{tags.samples} * tags.bits / 8 * width, height);
    info.known = true;
    return true;
}

bool TIFFLoader::OpenRows(std::FILE*) {
    // Closes the handle of an earlier call first, so a failure below leaves no open file and
    // ReadRow returns false.
    CloseRows();
    TiffPtr tif(OpenTiff(m_strPath));
    if (!tif || !ReadTags(tif.get(), m_tags)) {
        return false;
    }
    m_nRowType = LoadType(tif.get(), m_tags);
    if (m_nRowType == 0) {
        ReportRefusal(m_tags);
        return false;
    }
    // Ownership passes to the member only after all checks; until then the smart pointer closes
    // the file on a failed return.
    m_pTiff = tif.release();
    return true;
}

// Puts picture row row into row 0 of the image, which must have the picture's full width and the
// type chosen by OpenRows. Rows are cheapest in ascending order. In a compressed file with
// separate planes, each call changes plane and so decodes the strip from its start for every
// plane.
bool TIFFLoader::ReadRow(int row, CztImage* image) {
    if (!m_pTiff || !image || row < 0 || static_cast<std::uint32_t>(row) >= m_tags.height ||
        static_cast<std::uint32_t>(image->GetWidth()) != m_tags.width || image->GetHeight() < 1 ||
        image->GetTypeCode() != m_nRowType) {
        return false;
    }
    return DecodeRows(m_pTiff, m_tags, *image, 0, row, image->GetWidth(), 1);
}

// May be called repeatedly or with nothing open. Clearing the pointer keeps the destructor from
// closing the same handle twice.
bool TIFFLoader::CloseRows() {
    if (m_pTiff) {
        TIFFClose(m_pTiff);
        m_pTiff = nullptr;
    }
    return true;
}
