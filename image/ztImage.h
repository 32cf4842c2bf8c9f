#pragma once

#include "foundation/ztCacheManager.h"
#include "image/ztInterpolation.h"
#include "image/ztPixel.h"
#include "image/ztSampleSource.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

// Base of objects that copy themselves through a base pointer.
class CztClonable {
public:
    virtual ~CztClonable() = default;
    // A new object of the same dynamic type; the caller owns it.
    virtual CztClonable* Clone() const = 0;
};

// An optional source of image memory. No part of the application passes one: null means the heap.
class CztAllocator_Itf {
public:
    virtual ~CztAllocator_Itf() = default;
    // A block of at least the given bytes, or null.
    virtual void* Allocate(std::size_t bytes) = 0;
    virtual void Free(void* block) = 0;
};

// The bitmap information header kept with 8-, 24- and 32-bit images, field for field the Windows
// BITMAPINFOHEADER that files and the video writer expect (positive height: rows bottom-up).
struct ZtBitmapInfoHeader {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(sizeof(ZtBitmapInfoHeader) == 40);

// One palette entry after the header of an 8-bit image.
struct ZtRgbQuad {
    std::uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

// A raster image of one of the pixel types of image/ztPixel.h.
//
// Pixels lie bottom-up in one block (the bottom row of the picture first, each row bytes per line
// long), the layout OpenGL and bitmap files take as it is. Everybody else reaches rows through the
// row table, whose entry 0 is the top row of the picture, and never assumes a row order in memory.
//
// Operations that return an image return a new one, owned by the caller; the source stays as it
// was. An image is used by one thread at a time; it passes between threads through the locks of
// the memory cache.
class CztImage : public CztCachedObject, public CztClonable {
public:
    // Thrown when pixel memory cannot be had, also after one purge of the memory cache, and for sizes
    // past kMaxPixelBytes.
    enum EException { EOutOfMemory = 4 };

    // The largest pixel block an image takes: 2 GB less a page, so that every size and footprint
    // fits its 32-bit field. Loaders hand in sizes read from files; anything larger is refused.
    // A load also counts its decoder's own working memory within this budget.
    static constexpr std::int64_t kMaxPixelBytes = (std::int64_t{1} << 31) - 4096;

    // The most pixels a picture decoded from a file may have, whatever its pixel type: 2^29, a
    // 32768 x 16384 panorama. Loaders refuse a larger header before they allocate anything.
    static constexpr std::int64_t kMaxDecodedPixels = std::int64_t{1} << 29;

    // The bytes of the pixel block of an image of the type code and size, rows padded as the type
    // pads them; -1 for a code of no pixel type or a negative size.
    static std::int64_t PixelBytes(int typeCode, std::int64_t width, std::int64_t height);

    ~CztImage() override;

    virtual int GetChannelCount() const = 0;
    virtual int GetBitsPerChannel() const = 0;
    virtual int GetBytesPerLine() const = 0;
    // The pixel type code (tiles: 1024 and 2048).
    virtual int GetTypeCode() const = 0;
    // Every pixel to 0.
    virtual void Clear() = 0;
    // Makes a row table over pixels attached from elsewhere; nothing when one exists.
    virtual void BuildRowTable(CztAllocator_Itf* allocator, bool topDown) = 0;
    // Gives back a row table made by BuildRowTable.
    virtual void FreeRowTable() = 0;
    // The window (x, y, w, h) as a new image; empty unless the window lies inside this image.
    virtual CztImage* CopyWindow(int x, int y, int w, int h, CztAllocator_Itf* allocator = nullptr) const = 0;
    // A w x h image repeating this one periodically in both directions from (x, y).
    virtual CztImage* CopyWindowWrapped(int x, int y, int w, int h,
                                        CztAllocator_Itf* allocator = nullptr) const = 0;
    // A new image of newWidth x newHeight of the same pixel type (empty when either is <= 0), made
    // from the whole image: kind 2 by ResampleQuick, every other kind by ResampleRect.
    virtual CztImage* Resample(int newWidth, int newHeight, ZtInterpolationKind kind,
                               CztAllocator_Itf* allocator = nullptr) const = 0;
    // Bilinear scale of the whole image by stepping in single precision, on the caller's thread.
    // Output pixel (u, v) reads the source at about (u x width / newWidth, v x height / newHeight).
    virtual CztImage* ResampleQuick(int newWidth, int newHeight,
                                    CztAllocator_Itf* allocator = nullptr) const = 0;
    // Scale of the rectangle (x0, y0, w, h) in source pixel positions: output pixel (u, v) samples
    // the source at (x0 + u w / newWidth, y0 + v h / newHeight) by the kind, in parallel over
    // blocks of 50 x 50 output pixels. The result does not depend on the number of threads.
    virtual CztImage* ResampleRect(double x0, double y0, double w, double h, int newWidth, int newHeight,
                                   ZtInterpolationKind kind, CztAllocator_Itf* allocator = nullptr) const = 0;
    virtual CztImage* Rotate90Left() const = 0;  // counter-clockwise
    virtual CztImage* Rotate90Right() const = 0; // clockwise
    // Each mask value (gray, or alpha) becomes 0 below level x channel maximum, else the maximum.
    // Types without a mask channel are left alone.
    virtual void ThresholdMask(float level) = 0;
    // True when every mask value equals the top-left one; false for types without a mask channel.
    virtual bool IsMaskUniform() const = 0;
    // Orientation change by code: 0 quarter turn clockwise, 1 transpose, 2 quarter turn
    // counter-clockwise, 3 mirror along the other diagonal, 4 and 7 half turn, 5 mirror left to
    // right, 6 mirror top to bottom, any other code a copy.
    virtual CztImage* Transform(int code) const = 0;
    // Mirrors top to bottom in place.
    virtual void FlipRows() = 0;
    virtual float GetRangeLow() const { return m_fRangeCentre - 3.0f * m_fRangeSpread; }
    virtual float GetRangeHigh() const { return m_fRangeCentre + 3.0f * m_fRangeSpread; }
    // The luminance mean and standard deviation a loader measured, from which the range is drawn.
    void SetLuminanceStatistics(float mean, float deviation) {
        m_fRangeCentre = mean;
        m_fRangeSpread = deviation;
    }
    // The first byte of the pixel block (the bottom row); null for an empty image.
    virtual unsigned char* GetPixelBuffer() const = 0;
    // There are no bitmap sections on Linux: always null, the pixels are in GetPixelBuffer.
    virtual void* GetBitmapHandle() const = 0;

    // Replaces *image by a converted copy unless its type is in mask; false only without an image.
    // The replaced image is deleted; on an allocation failure *image stays as it was.
    static bool ConvertInPlace(CztImage** image, std::uint32_t mask);

    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    // The rows the row table covers: the height (a tile: its parent's height).
    int GetRowCount() const { return m_nRowCount; }
    unsigned char* const* GetRowTable() const { return m_ppRows; }
    unsigned char* GetRowBytes(int row) const { return m_ppRows[row]; }
    // Null for the types without one (only 8, 24 and 32 bits per pixel have a header).
    const ZtBitmapInfoHeader* GetBitmapHeader() const;
    // The 256 gray entries of an 8-bit image; null for other types.
    const ZtRgbQuad* GetPalette() const;

protected:
    // No pixels yet; a header for 8, 24 and 32 bits per pixel.
    CztImage(int width, int height, int bitsPerPixel);
    // Size and header of the other image; the range values are not copied.
    CztImage(const CztImage& other);
    CztImage& operator=(const CztImage&) = delete;

    std::unique_ptr<std::uint8_t[]> m_pHeader; // header, then the palette of an 8-bit image
    float m_fRangeCentre = 1.0f;
    float m_fRangeSpread = 0.0f;
    int m_nWidth = 0;
    int m_nHeight = 0;
    unsigned char* m_pPixels = nullptr;
    void* m_pRawBlock = nullptr; // the block the pixels were cut from
    unsigned char** m_ppRows = nullptr;
    int m_nBytesPerLine = 0;
    // The pixel columns and rows that storage and row table hold. They equal width and height,
    // except in a tile, whose width and height are its nominal size.
    int m_nStoredWidth = 0;
    int m_nRowCount = 0;
    bool m_bOwnsPixels = false;
    // True: the row table was allocated with the pixel storage and goes with it. False with a row
    // table: BuildRowTable made it over pixels the image was given, and FreeRowTable frees it.
    bool m_bRowTableWithStorage = false;
    CztAllocator_Itf* m_pAllocator = nullptr;
};

// The image of pixel type P. Its members are defined and instantiated for the eight pixel types in
// image/ztImageT.cpp.
template <typename P>
class CztImageT : public CztImage {
public:
    using Traits = CztPixelTraits<P>;
    using Channel = typename Traits::Channel;

    // An image of the size (empty when either is <= 0). Without clear the pixels of the 8-, 24-
    // and 32-bit types start at 0 and those of the others are not initialised.
    CztImageT(int width, int height, bool clear = false, CztAllocator_Itf* allocator = nullptr);
    CztImageT(const CztImageT& other, CztAllocator_Itf* allocator = nullptr);
    // The window (x, y, w, h) of the source; an empty image unless it lies inside the source.
    CztImageT(const CztImageT& source, int x, int y, int w, int h, CztAllocator_Itf* allocator = nullptr);
    // The source's pixels converted to P: see image/ztImageConvert.h for the rule of each pair.
    explicit CztImageT(const CztImage& source,
                       CztAllocator_Itf* allocator = nullptr) requires(!std::is_same_v<P, CztGrayT<float>>);
    ~CztImageT() override;

    std::int32_t GetFootprint() const override;
    CztImageT* Clone() const override;

    int GetChannelCount() const override { return Traits::kChannels; }
    int GetBitsPerChannel() const override { return Traits::kBitsPerChannel; }
    int GetBytesPerLine() const override { return m_nBytesPerLine; }
    int GetTypeCode() const override { return Traits::kTypeCode; }
    void Clear() override;
    void BuildRowTable(CztAllocator_Itf* allocator, bool topDown) override;
    void FreeRowTable() override;
    CztImageT* CopyWindow(int x, int y, int w, int h, CztAllocator_Itf* allocator = nullptr) const override;
    CztImageT* CopyWindowWrapped(int x, int y, int w, int h,
                                 CztAllocator_Itf* allocator = nullptr) const override;
    CztImageT* Resample(int newWidth, int newHeight, ZtInterpolationKind kind,
                        CztAllocator_Itf* allocator = nullptr) const override;
    CztImageT* ResampleQuick(int newWidth, int newHeight,
                             CztAllocator_Itf* allocator = nullptr) const override;
    CztImageT* ResampleRect(double x0, double y0, double w, double h, int newWidth, int newHeight,
                            ZtInterpolationKind kind, CztAllocator_Itf* allocator = nullptr) const override;
    CztImageT* Rotate90Left() const override;
    CztImageT* Rotate90Right() const override;
    void ThresholdMask(float level) override;
    bool IsMaskUniform() const override;
    CztImageT* Transform(int code) const override;
    void FlipRows() override;
    unsigned char* GetPixelBuffer() const override { return m_pPixels; }
    void* GetBitmapHandle() const override { return nullptr; }

    // Every pixel set to the colour (8-bit RGB only).
    void Fill(const CztColor& colour) requires(std::is_same_v<P, CztColor>);

    // Row i of the picture, 0 at the top.
    P* GetRow(int row) { return reinterpret_cast<P*>(m_ppRows[row]); }
    const P* GetRow(int row) const { return reinterpret_cast<const P*>(m_ppRows[row]); }

    // The point samplers: the value at a real position (pixel centres on whole numbers, row 0 at
    // the top), written to out and returned. Positions outside read the border pixels. The image
    // must hold pixels. A tile is sampled at parent positions, within its region.
    P& SampleNearest(P& out, double x, double y) const;
    P& SampleBilinear(P& out, double x, double y) const;
    // The window of a kind from 3 to 9 around (x, y).
    template <ZtInterpolationKind Kind>
    P& SampleWindowed(P& out, double x, double y) const;
    // Clamps both windows (whose first index the caller set) and sums the pixels by the weights.
    template <int N>
    P& ApplyTapWindow(P& out, CztTapWindow<N>& columns, CztTapWindow<N>& rows,
                      const CztTapWeights<N>& weights) const;
    // Kind 2 bilinear, kinds 3 to 9 windowed, any other code nearest.
    P& SampleByKind(P& out, double x, double y, ZtInterpolationKind kind) const;
    // What the samplers read: the row table and the last column and row (a tile's region).
    CztSampleSource<P> GetSampleSource() const;

protected:
    struct NoStorage {};
    // No header, no pixels, no row table: for tiles, which attach pixels of their own.
    explicit CztImageT(NoStorage);

    // Takes the pixel block and makes the row table. Throws CztImage::EException when the size
    // passes kMaxPixelBytes or the memory cannot be had after one purge of the memory cache.
    void AllocateStorage(int width, int height, bool clear, CztAllocator_Itf* allocator);
    void FreeStorage();

    // The last column and row a sampler may read beyond the storage's own: a tile's region. Kept
    // here so that a single-position sample needs no virtual call.
    int m_nSampleColumnCap = INT_MAX;
    int m_nSampleRowCap = INT_MAX;
};

// The float gray image, on the 0 to 255 scale.
class CztImageFloat : public CztImageT<CztGrayT<float>> {
public:
    CztImageFloat(int width, int height, bool clear = false, CztAllocator_Itf* allocator = nullptr);
};

#define ZT_EXTERN_IMAGE(P) extern template class CztImageT<P>;
ZT_PIXEL_TYPES(ZT_EXTERN_IMAGE)
#undef ZT_EXTERN_IMAGE

// Exchanges the first and third channel of every pixel in place (types 2, 4, 16, 32 and 128); other
// types are left alone.
void SwapRedBlue(CztImage& image);

// Replaces an 8- or 16-bit RGBA image held in *image by a gray image of its alpha channel, of the
// same bit depth; other images stay.
void ExtractAlphaChannel(CztImage** image);

// Pixel heap of the images. Tests replace the allocation to simulate an exhausted heap; null
// restores the default. Returns the previous function.
using ZtPixelHeapAllocate = void* (*)(std::size_t bytes, bool zeroed);
ZtPixelHeapAllocate ZtSetPixelHeapAllocate(ZtPixelHeapAllocate allocate);

template <typename P>
inline CztSampleSource<P> CztImageT<P>::GetSampleSource() const {
    return {m_ppRows, std::min(m_nStoredWidth - 1, m_nSampleColumnCap),
            std::min(m_nRowCount - 1, m_nSampleRowCap)};
}

template <typename P>
inline P& CztImageT<P>::SampleNearest(P& out, double x, double y) const {
    return ztsampler::Nearest(GetSampleSource(), out, x, y);
}

template <typename P>
[[gnu::always_inline]] inline P& CztImageT<P>::SampleBilinear(P& out, double x, double y) const {
    return ztsampler::Bilinear(GetSampleSource(), out, x, y);
}

template <typename P>
template <ZtInterpolationKind Kind>
inline P& CztImageT<P>::SampleWindowed(P& out, double x, double y) const {
    return ztsampler::Windowed<Kind>(GetSampleSource(), out, x, y);
}

template <typename P>
template <int N>
inline P& CztImageT<P>::ApplyTapWindow(P& out, CztTapWindow<N>& columns, CztTapWindow<N>& rows,
                                       const CztTapWeights<N>& weights) const {
    return ztsampler::ApplyTapWindow(GetSampleSource(), out, columns, rows, weights);
}

template <typename P>
inline P& CztImageT<P>::SampleByKind(P& out, double x, double y, ZtInterpolationKind kind) const {
    return ztsampler::ByKind(GetSampleSource(), out, x, y, kind);
}
