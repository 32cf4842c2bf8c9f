/*
 * Builds and copies the bitmap header that images of 8, 24 and 32 bits per pixel carry, and
 * exchanges the red and blue channels of pixels. Header and palette share one heap block, with the
 * palette directly behind the header, so the accessors merely cast into it. No pixel memory is
 * taken here: both constructors leave the pixel pointer and row table null for the derived class
 * to fill.
 */
#include "image/ztImage.h"

#include "image/ztImageDispatch.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr std::size_t kHeaderBytes = sizeof(ZtBitmapInfoHeader);
constexpr int kPaletteEntries = 256;

// 40 bytes, or 40 + 256 x 4 = 1064 with the palette. Allocation and copy both size the block by
// this.
std::size_t HeaderBlockBytes(int bitsPerPixel) {
    return kHeaderBytes + (bitsPerPixel == 8 ? kPaletteEntries * sizeof(ZtRgbQuad) : 0);
}

} // namespace

CztImage::CztImage(int width, int height, int bitsPerPixel) : m_nWidth(width), m_nHeight(height) {
    // Other depths keep a null header pointer, which GetBitmapHeader passes on and GetPalette
    // checks for.
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) {
        return;
    }
    m_pHeader = std::make_unique<std::uint8_t[]>(HeaderBlockBytes(bitsPerPixel));
    ZtBitmapInfoHeader header{};
    header.biSize = kHeaderBytes;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<std::uint16_t>(bitsPerPixel);
    header.biCompression = 0;
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes, stored as 16.
    // The product is formed in 64 bits so that a large width cannot overflow.
    const std::int64_t line = (std::int64_t{width} * (bitsPerPixel / 8) + 3) / 4 * 4;
    const std::int64_t image = line * height;
    // A size past 32 bits is refused when the storage is taken; the header just must not wrap.
    header.biSizeImage =
        image < 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(image, UINT32_MAX));
    header.biClrUsed = bitsPerPixel == 8 ? kPaletteEntries : 0;
    std::memcpy(m_pHeader.get(), &header, kHeaderBytes);
    // A gray ramp, so that each 8-bit pixel value stands for its own brightness.
    if (bitsPerPixel == 8) {
        auto* palette = reinterpret_cast<ZtRgbQuad*>(m_pHeader.get() + kHeaderBytes);
        for (int i = 0; i < kPaletteEntries; ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            palette[i] = ZtRgbQuad{v, v, v, 0};
        }
    }
}

// The bases are default-constructed, so the copy takes over no state of theirs from the source.
// The pointers keep their null defaults and the two images never share pixels.
CztImage::CztImage(const CztImage& other)
    : CztCachedObject(), CztClonable(), m_nWidth(other.m_nWidth), m_nHeight(other.m_nHeight) {
    if (other.m_pHeader) {
        // The bit count in the source's header tells whether a palette follows and must be copied
        // too.
        const std::size_t bytes = HeaderBlockBytes(other.GetBitmapHeader()->biBitCount);
        m_pHeader = std::make_unique<std::uint8_t[]>(bytes);
        std::memcpy(m_pHeader.get(), other.m_pHeader.get(), bytes);
    }
}

CztImage::~CztImage() = default;

const ZtBitmapInfoHeader* CztImage::GetBitmapHeader() const {
    return reinterpret_cast<const ZtBitmapInfoHeader*>(m_pHeader.get());
}

const ZtRgbQuad* CztImage::GetPalette() const {
    const ZtBitmapInfoHeader* header = GetBitmapHeader();
    if (!header || header->biBitCount != 8) {
        return nullptr;
    }
    return reinterpret_cast<const ZtRgbQuad*>(m_pHeader.get() + kHeaderBytes);
}

void SwapRedBlue(CztImage& image) {
    ZtWithPixelType(image, []<typename P>(CztImageT<P>& typed) {
        // Decided at compile time, since pixel types with fewer channels need not have blue and
        // red members for the loop to compile.
        if constexpr (CztPixelTraits<P>::kChannels >= 3) {
            for (int r = 0; r < typed.GetRowCount(); ++r) {
                P* row = typed.GetRow(r);
                for (int c = 0; c < typed.GetWidth(); ++c) {
                    std::swap(row[c].blue, row[c].red);
                }
            }
        }
    });
}
