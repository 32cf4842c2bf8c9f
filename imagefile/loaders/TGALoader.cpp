/*
 * Decodes TGA pictures, whole or by window, into 8-bit gray, RGB or RGBA images. ReadHeader must
 * run first: it fills the header members and the colour map and leaves the file at the first
 * pixel. Each row is then gathered in file format, placed by the top-to-bottom flag and turned
 * into image pixels by ConvertRow; Orient mirrors the columns at the end if the file runs right to
 * left. LoadWindow seeks straight to the rows it needs when the pixels are uncompressed and leaves
 * encoded files to the base class.
 */
#include "imagefile/loaders/TGALoader.h"

#include "image/ztImage.h"
#include "imagefile/loaders/ztLoaderInput.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// A 5-bit channel to 8 bits: 0 stays 0 and 31 becomes 255.
std::uint8_t Widen5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }

// Splits a little-endian 16-bit pixel into three 5-bit channels, the lowest bits first, and drops
// the top bit: 0x7C00 gives 0, 0, 255.
CztColor From16(const unsigned char* p) {
    const unsigned word = ZtLe16(p);
    return CztColor{Widen5(word & 0x1F), Widen5((word >> 5) & 0x1F), Widen5((word >> 10) & 0x1F)};
}

// Reverses each row in place. P must be the pixel type the image really has, because the
// static_cast does not check it.
template <typename P>
void MirrorColumns(CztImage& image) {
    auto& typed = static_cast<CztImageT<P>&>(image);
    for (int r = 0; r < image.GetHeight(); ++r) {
        std::reverse(typed.GetRow(r), typed.GetRow(r) + image.GetWidth());
    }
}

} // namespace

bool TGALoader::Probe(std::FILE* file, const unsigned char* header, CztString) {
    m_nExtensionOffset = 0;
    m_nDeveloperOffset = 0;
    std::memset(m_szSignature, 0, sizeof m_szSignature);
    unsigned char footer[26];
    // The footer is two 4-byte offsets and 18 bytes of signature. In a file shorter than 26 bytes
    // the seek fails and the members keep the zeros set above, so nothing from an earlier file
    // remains.
    if (std::fseek(file, -26, SEEK_END) == 0 && std::fread(footer, 1, sizeof footer, file) == sizeof footer) {
        m_nExtensionOffset = ZtLe32(footer);
        m_nDeveloperOffset = ZtLe32(footer + 4);
        std::memcpy(m_szSignature, footer + 8, sizeof m_szSignature);
    }
    // The signature alone is enough here, whatever the image type; ReadHeader still refuses a type
    // that ResultType does not know.
    if (std::memcmp(m_szSignature, "TRUEVISION-XFILE", 16) == 0) {
        return true;
    }
    const unsigned char type = header[2];
    return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

bool TGALoader::ReadHeader(std::FILE* file) {
    m_colorMap.clear();
    unsigned char h[18];
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(h, 1, sizeof h, file) != sizeof h) {
        return false;
    }
    m_nIdLength = h[0];
    m_nColorMapType = h[1];
    m_nImageType = h[2];
    m_nColorMapFirst = ZtLe16(h + 3);
    m_nColorMapLength = ZtLe16(h + 5);
    m_nColorMapEntrySize = h[7];
    m_nWidth = ZtLe16(h + 12);
    m_nHeight = ZtLe16(h + 14);
    m_nDepth = h[16];
    m_bRightToLeft = (h[17] & 0x10) != 0;
    m_bTopToBottom = (h[17] & 0x20) != 0;
    m_nDescriptor = h[17] & 0x0F;
    // ResultType works on the type and depth members, so they must be set before this test. It
    // also limits the image type to the six known values for the code below.
    if (m_nWidth == 0 || m_nHeight == 0 || ResultType() == 0 ||
        std::fseek(file, m_nIdLength, SEEK_CUR) != 0) {
        return false;
    }
    const int entryBytes = (m_nColorMapEntrySize + 7) / 8;
    // True-colour and gray files may carry a colour map too. It is not used, but it must be
    // skipped to reach the pixels: 256 entries of 24 bits take 768 bytes.
    if (m_nImageType != 1 && m_nImageType != 9) {
        return std::fseek(file, static_cast<long>(m_nColorMapLength) * entryBytes, SEEK_CUR) == 0;
    }
    // The first-entry index is not applied: pixel value v selects the v-th entry of the file.
    if (m_nColorMapLength == 0 || (m_nColorMapEntrySize != 15 && m_nColorMapEntrySize != 16 &&
                                   m_nColorMapEntrySize != 24 && m_nColorMapEntrySize != 32)) {
        return false;
    }
    std::vector<unsigned char> raw(static_cast<std::size_t>(m_nColorMapLength) * entryBytes);
    if (std::fread(raw.data(), 1, raw.size(), file) != raw.size()) {
        return false;
    }
    m_colorMap.resize(static_cast<std::size_t>(m_nColorMapLength));
    for (int i = 0; i < m_nColorMapLength; ++i) {
        const unsigned char* p = raw.data() + static_cast<std::size_t>(i) * entryBytes;
        // Entries of 15 and 16 bits both round up to two bytes and share one layout. The fourth
        // byte of a 32-bit entry is dropped.
        m_colorMap[i] = entryBytes == 2 ? From16(p) : CztColor{p[0], p[1], p[2]};
    }
    return true;
}

// Colour-mapped files must have 8-bit indices and give RGB. True colour of 16 bits is widened to 8
// bits per channel, and only 32-bit pixels keep a fourth channel.
int TGALoader::ResultType() const {
    const bool trueColour = m_nImageType == 2 || m_nImageType == 10;
    switch (m_nDepth) {
    case 8:
        if (m_nImageType == 1 || m_nImageType == 9) {
            return kZtColor8;
        }
        return m_nImageType == 3 || m_nImageType == 11 ? kZtGray8 : 0;
    case 16:
    case 24:
        return trueColour ? kZtColor8 : 0;
    case 32:
        return trueColour ? kZtRGBA8 : 0;
    default:
        return 0;
    }
}

// The source holds pixels in file format and the target must have the type that ResultType
// returns, since the casts depend on it. Column order is kept; Orient changes it later.
void TGALoader::ConvertRow(const unsigned char* source, unsigned char* target, int count) const {
    if (m_nImageType == 1 || m_nImageType == 9) {
        auto* out = reinterpret_cast<CztColor*>(target);
        const auto entries = static_cast<unsigned>(m_colorMap.size());
        for (int i = 0; i < count; ++i) {
            // A value past the map has no colour: black.
            out[i] = source[i] < entries ? m_colorMap[source[i]] : CztColor{0, 0, 0};
        }
    } else if (m_nDepth == 16) {
        auto* out = reinterpret_cast<CztColor*>(target);
        for (int i = 0; i < count; ++i) {
            out[i] = From16(source + 2 * i);
        }
    } else {
        // Gray, 24-bit and 32-bit pixels already have the image's layout, so 1, 3 or 4 bytes per
        // pixel are copied unchanged.
        std::memcpy(target, source, static_cast<std::size_t>(count) * (m_nDepth / 8));
    }
}

void TGALoader::Orient(CztImage& image) const {
    // Rows were placed by the top-to-bottom flag already; only the columns are left.
    if (!m_bRightToLeft) {
        return;
    }
    // ResultType yields just these three types, so the default case stands for RGBA.
    switch (image.GetTypeCode()) {
    case kZtGray8:
        MirrorColumns<CztGrayT<std::uint8_t>>(image);
        break;
    case kZtColor8:
        MirrorColumns<CztColor>(image);
        break;
    default:
        MirrorColumns<CztRGBA>(image);
        break;
    }
}

CztImage* TGALoader::Load(std::FILE* file, CztImage* reuse) {
    CztLoadReport report("TGA");
    if (!ReadHeader(file)) {
        return nullptr;
    }
    const int pixelBytes = m_nDepth / 8;
    // Held in 64 bits because the product with the height can reach about 17 GB.
    const std::int64_t rowBytes = static_cast<std::int64_t>(m_nWidth) * pixelBytes;
    const bool encoded = m_nImageType > 3;
    // A run packet of two bytes at least gives 128 pixels at most.
    const std::int64_t left = ZtFileBytesLeft(file);
    if ((encoded ? (left + 1) * 64 : left) < rowBytes * m_nHeight) {
        return nullptr;
    }
    CztLoadTarget target("TGA");
    if (!target.Make(reuse, ResultType(), m_nWidth, m_nHeight)) {
        return nullptr;
    }
    CztImage& image = *target.Get();
    std::vector<unsigned char> row;
    try {
        row.resize(static_cast<std::size_t>(rowBytes));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    CztByteReader reader(file);
    // The packet state runs on across rows: a packet may end in the next row.
    int runLeft = 0;
    int rawLeft = 0;
    unsigned char runPixel[4] = {};
    for (int fileRow = 0; fileRow < m_nHeight; ++fileRow) {
        if (!encoded) {
            if (!reader.Read(row.data(), row.size())) {
                return nullptr;
            }
        } else {
            for (int i = 0; i < m_nWidth; ++i) {
                unsigned char* pixel = row.data() + static_cast<std::size_t>(i) * pixelBytes;
                // At most one of the two counts is above zero, and a new packet is read only when
                // both are used up. A run of 15 pixels in a picture 10 wide fills the first row
                // and leaves 5 for the next.
                if (runLeft == 0 && rawLeft == 0) {
                    const int packet = reader.Get();
                    if (packet < 0) {
                        return nullptr;
                    }
                    // The low seven bits are the pixel count less one: 0x9F repeats one pixel 32
                    // times, 0x03 announces 4 pixels stored one after another.
                    if (packet & 0x80) {
                        runLeft = (packet & 0x7F) + 1;
                        if (!reader.Read(runPixel, pixelBytes)) {
                            return nullptr;
                        }
                    } else {
                        rawLeft = packet + 1;
                    }
                }
                if (runLeft > 0) {
                    std::memcpy(pixel, runPixel, pixelBytes);
                    --runLeft;
                } else {
                    if (!reader.Read(pixel, pixelBytes)) {
                        return nullptr;
                    }
                    --rawLeft;
                }
            }
        }
        // Without the flag the file starts with the bottom row: of 50 rows, file row 0 goes to
        // image row 49.
        const int imageRow = m_bTopToBottom ? fileRow : m_nHeight - 1 - fileRow;
        ConvertRow(row.data(), image.GetRowBytes(imageRow), m_nWidth);
    }
    Orient(image);
    return report.Done(target.Release());
}

CztImage* TGALoader::LoadWindow(std::FILE* file, int x, int y, int width, int height) {
    if (!ReadHeader(file)) {
        return nullptr;
    }
    // Packets vary in length, so the offset of a row in an encoded file cannot be computed.
    if (m_nImageType > 3) {
        return CpztLoader::LoadWindow(file, x, y, width, height);
    }
    // Subtracting on the right side avoids the overflow that x + width could have.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x > m_nWidth - width || y > m_nHeight - height) {
        return nullptr;
    }
    // The window in file order: the file's columns and rows may run the other way.
    const int fileX = m_bRightToLeft ? m_nWidth - x - width : x;
    const int fileY = m_bTopToBottom ? y : m_nHeight - y - height; // first file row of the window
    const long pixelBytes = m_nDepth / 8;
    const long rowBytes = m_nWidth * pixelBytes;
    // Relative to the first pixel, where ReadHeader left the file.
    if (std::fseek(file, fileY * rowBytes + fileX * pixelBytes, SEEK_CUR) != 0) {
        return nullptr;
    }
    std::unique_ptr<CztImage> window = ZtNewImageOfType(ResultType(), width, height);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * pixelBytes);
    for (int i = 0; i < height; ++i) {
        // After each row but the last, the seek skips the rest of the file row and the part before
        // the window in the next one.
        if (std::fread(row.data(), 1, row.size(), file) != row.size() ||
            (i + 1 < height && std::fseek(file, rowBytes - static_cast<long>(row.size()), SEEK_CUR) != 0)) {
            return nullptr;
        }
        const int windowRow = m_bTopToBottom ? i : height - 1 - i;
        ConvertRow(row.data(), window->GetRowBytes(windowRow), width);
    }
    Orient(*window);
    return window.release();
}
