/*
 * Writes images as TIFF through libtiff, onto the temporary file of an atomic write. An image goes
 * out either whole, in Save, or in strips, through Begin, WriteRows and End. Both ways run the
 * same steps: LayoutOf maps the pixel type to a file layout, SetTags writes it before the first
 * row, BuildScanline puts each row in the file's sample order, and the handle is flushed and
 * closed before the atomic file is committed. The members carry the open handle and the row
 * position between strips; Save keeps its own handle and leaves them alone.
 */
#include "imagefile/savers/ztTIFFSaver.h"

#include "foundation/ztAtomicFile.h"
#include "image/ztImageConvert.h"
#include "image/ztToneMap.h"

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

// About 1/2.2. It applies to the colour channels of float RGBA; alpha is converted without it.
constexpr float kGamma = 0.454545f;

// The pixel as the file stores it, which is not always its form in memory: float RGBA becomes four
// samples of 8 bits.
struct TiffLayout {
    std::uint16_t samples = 0;
    std::uint16_t bits = 0;
    std::uint16_t photometric = 0;
};

// Doubles as the type check of Save and Begin: an unknown code returns false and leaves the layout
// untouched.
bool LayoutOf(int type, TiffLayout& layout) {
    switch (type) {
    case kZtGray8:
        layout = {1, 8, PHOTOMETRIC_MINISBLACK};
        return true;
    case kZtColor8:
        layout = {3, 8, PHOTOMETRIC_RGB};
        return true;
    case kZtRGBA8:
    case kZtRGBAFloat:
        layout = {4, 8, PHOTOMETRIC_RGB};
        return true;
    case kZtGray16:
        layout = {1, 16, PHOTOMETRIC_MINISBLACK};
        return true;
    case kZtColor16:
        layout = {3, 16, PHOTOMETRIC_RGB};
        return true;
    case kZtRGBA16:
        layout = {4, 16, PHOTOMETRIC_RGB};
        return true;
    case kZtGrayFloat:
        layout = {1, 32, PHOTOMETRIC_MINISBLACK};
        return true;
    default:
        return false;
    }
}

// The option numbers are the saver's own and differ from the tag values of the TIFF format, so
// they can't be passed to libtiff directly.
std::uint16_t CompressionTag(int option) {
    switch (option) {
    case 1:
        return COMPRESSION_LZW;
    case 2:
        return COMPRESSION_PACKBITS;
    default:
        return COMPRESSION_NONE;
    }
}

// A nonzero result tells libtiff that the message is dealt with, which keeps its global handlers
// from printing it.
int Silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff on the temporary file of an atomic write, printing nothing. The handle gets a descriptor
// of its own, which closing it closes.
TIFF* OpenForWriting(const CztAtomicFile& file) {
    const int fd = ::dup(file.Descriptor());
    if (fd < 0) {
        return nullptr;
    }
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &Silent, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &Silent, nullptr);
    // The name only labels messages, since libtiff works on the descriptor. A failed open leaves
    // the descriptor with the caller, hence the close below.
    TIFF* tif = TIFFFdOpenExt(fd, "image.tif", "w", options);
    TIFFOpenOptionsFree(options);
    if (!tif) {
        ::close(fd);
    }
    return tif;
}

// Must run before the first scanline, because libtiff fixes the layout once pixels are written.
// The chain stops at the first tag refused. The strip size comes last, as it is computed from the
// width, samples and bits set before it: 1000 RGB pixels of 8 bits take 3000 bytes, so a strip of
// 8192 bytes holds 2 rows.
bool SetTags(TIFF* tif, const TiffLayout& layout, int width, int height, int compressionOption) {
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height)) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits) &&
              TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, CompressionTag(compressionOption));
    // RGB accounts for three samples only; the fourth has to be declared, here as alpha that is
    // not multiplied into the colours.
    if (ok && layout.samples == 4) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Without this tag readers take samples for unsigned integers. Only float gray has 32 bits.
    if (ok && layout.bits == 32) {
        ok = TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    }
    return ok &&
           TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, static_cast<std::uint32_t>(-1)));
}

// Pixels lie blue first in memory, so samples 0 and 2 trade places: 10, 20, 30, 40 becomes 30, 20,
// 10, 40. T is the sample type, so that 16-bit samples move whole. The swap is done in the copy,
// which leaves the source image unchanged.
template <typename T>
void CopyRedFirst(const unsigned char* row, unsigned char* line, int width, int channels) {
    const std::size_t bytes = static_cast<std::size_t>(width) * channels * sizeof(T);
    std::memcpy(line, row, bytes);
    auto* p = reinterpret_cast<T*>(line);
    for (int i = 0; i < width; ++i, p += channels) {
        const T first = p[0];
        p[0] = p[2];
        p[2] = first;
    }
}

// Row y of the image in the file's sample order.
void BuildScanline(const CztImage& image, int y, std::vector<unsigned char>& line) {
    const unsigned char* row = image.GetRowBytes(y);
    const int width = image.GetWidth();
    switch (image.GetTypeCode()) {
    case kZtColor8:
        CopyRedFirst<std::uint8_t>(row, line.data(), width, 3);
        break;
    case kZtRGBA8:
        CopyRedFirst<std::uint8_t>(row, line.data(), width, 4);
        break;
    case kZtColor16:
        CopyRedFirst<std::uint16_t>(row, line.data(), width, 3);
        break;
    case kZtRGBA16:
        CopyRedFirst<std::uint16_t>(row, line.data(), width, 4);
        break;
    // Four floats shrink to four bytes here, so the line is shorter than the image row and is
    // filled sample by sample.
    case kZtRGBAFloat: {
        const auto* p = reinterpret_cast<const CztRGBA32*>(row);
        for (int i = 0; i < width; ++i) {
            line[4 * i] = ToneMapSample(p[i].red, kGamma);
            line[4 * i + 1] = ToneMapSample(p[i].green, kGamma);
            line[4 * i + 2] = ToneMapSample(p[i].blue, kGamma);
            line[4 * i + 3] = ZtAlphaByte(p[i].alpha);
        }
        break;
    }
    default: // gray of 8, 16 and 32 bits, as stored
        std::memcpy(line.data(), row, line.size());
        break;
    }
}

// Exact, since the bits are a multiple of 8: 100 pixels of three 16-bit samples give 600 bytes.
// Widening the width first keeps the product out of int range.
std::size_t ScanlineBytes(const TiffLayout& layout, int width) {
    return static_cast<std::size_t>(width) * layout.samples * layout.bits / 8;
}

} // namespace

// The handle is a raw pointer with one owner; a copied one would be closed twice.
CztTIFFSaver::CztTIFFSaver(const CztTIFFSaver& other)
    : CztImageSaver(other), m_nCompression(other.m_nCompression) {}

CztTIFFSaver::~CztTIFFSaver() { CloseStrips(); }

bool CztTIFFSaver::Save(const CztImage* image, const CztString& path) {
    TiffLayout layout;
    if (!image || !LayoutOf(image->GetTypeCode(), layout)) {
        return false;
    }
    CztAtomicFile file(path);
    if (!file.IsOpen()) {
        return false;
    }
    TIFF* tif = OpenForWriting(file);
    if (!tif) {
        return false;
    }
    bool ok = SetTags(tif, layout, image->GetWidth(), image->GetHeight(), m_nCompression);
    std::vector<unsigned char> line(ScanlineBytes(layout, image->GetWidth()));
    for (int y = 0; ok && y < image->GetHeight(); ++y) {
        BuildScanline(*image, y, line);
        ok = TIFFWriteScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0) >= 0;
    }
    // Flushed explicitly because TIFFClose returns nothing and would hide a failed write of the
    // last strip or the directory. The close runs on failure too, to free the handle.
    ok = ok && TIFFFlush(tif) == 1;
    TIFFClose(tif);
    return ok && file.Commit();
}

bool CztTIFFSaver::Begin(int type, int width, int height, const CztString& path) {
    // A strip-wise write still open is dropped without being put in place.
    CloseStrips();
    TiffLayout layout;
    if (!LayoutOf(type, layout) || width <= 0 || height <= 0) {
        return false;
    }
    m_nType = type;
    m_nRow = 0;
    auto file = std::make_unique<CztAtomicFile>(path);
    if (!file->IsOpen()) {
        return false;
    }
    TIFF* tif = OpenForWriting(*file);
    if (!tif) {
        return false;
    }
    if (!SetTags(tif, layout, width, height, m_nCompression)) {
        TIFFClose(tif);
        return false;
    }
    // The members take over only once every step has succeeded. On the earlier returns the local
    // file goes out of scope uncommitted, and the null handle makes WriteRows refuse.
    m_pTiff = tif;
    m_pFile = std::move(file);
    m_nWidth = width;
    m_nHeight = height;
    m_nNextRow = 0;
    m_bFailed = false;
    return true;
}

bool CztTIFFSaver::WriteRows(const CztImage* strip, int firstRow, const CztRect*) {
    // -1 appends at m_nRow, which only appended strips advance: strips of 64 rows start at 0, 64,
    // 128. With a height of 100, a second strip may have at most 36 rows.
    if (firstRow != -1) {
        m_nRow = firstRow;
    }
    // libtiff takes a file's rows in order only: a strip that does not start at the next row would
    // leave a broken file behind a true result, so it is refused.
    if (!m_pTiff || !strip || strip->GetTypeCode() != m_nType || strip->GetWidth() != m_nWidth ||
        m_nRow != m_nNextRow || strip->GetHeight() > m_nHeight - m_nRow) {
        // A refusal writes nothing and does not set m_bFailed, so a later strip that fits is still
        // accepted.
        return false;
    }
    TiffLayout layout;
    // The result needs no check, as Begin accepted this type.
    LayoutOf(m_nType, layout);
    std::vector<unsigned char> line(ScanlineBytes(layout, m_nWidth));
    for (int i = 0; i < strip->GetHeight(); ++i) {
        BuildScanline(*strip, i, line);
        if (TIFFWriteScanline(m_pTiff, line.data(), static_cast<std::uint32_t>(m_nRow + i), 0) < 0) {
            m_bFailed = true;
            return false;
        }
    }
    m_nNextRow += strip->GetHeight();
    if (firstRow == -1) {
        m_nRow += strip->GetHeight();
    }
    return true;
}

bool CztTIFFSaver::End() {
    if (!m_pTiff) {
        return true;
    }
    const bool ok = !m_bFailed && TIFFFlush(m_pTiff) == 1;
    // Closed before the commit, so that libtiff is done with the file when it is put in place.
    // Clearing the pointer keeps CloseStrips from closing the handle again.
    TIFFClose(m_pTiff);
    m_pTiff = nullptr;
    const bool committed = ok && m_pFile->Commit();
    CloseStrips();
    return committed;
}

void CztTIFFSaver::CloseStrips() {
    if (m_pTiff) {
        TIFFClose(m_pTiff);
        m_pTiff = nullptr;
    }
    m_pFile.reset(); // an uncommitted file is removed
    m_nRow = 0;
    m_bFailed = false;
}
