// The members of CztImageT, instantiated here for the eight pixel types.
#include "image/ztImage.h"

#include "image/ztImageConvert.h"
#include "image/ztImageDispatch.h"
#include "image/ztImageTile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// FreeStorage returns these blocks with std::free, so a replacement set through
// ZtSetPixelHeapAllocate has to hand out memory that std::free accepts.
void* DefaultPixelHeapAllocate(std::size_t bytes, bool zeroed) {
    return zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
}

// The function-local static is built on first use, so an image created during static
// initialisation elsewhere still finds a valid hook.
std::atomic<ZtPixelHeapAllocate>& PixelHeap() {
    static std::atomic<ZtPixelHeapAllocate> allocate{&DefaultPixelHeapAllocate};
    return allocate;
}

[[noreturn]] void ThrowOutOfMemory() { throw CztImage::EOutOfMemory; }

// Float gray rows start on 16-byte boundaries: the block is cut from a larger one.
template <typename P>
constexpr std::size_t kPixelAlignment = std::is_same_v<P, CztGrayT<float>> ? 16 : 1;

// Widths up to 2^59 keep the product in 64 bits.
template <typename P>
std::int64_t BytesPerLine(std::int64_t width) {
    const std::int64_t raw = width * static_cast<std::int64_t>(sizeof(P));
    const std::int64_t a = CztPixelTraits<P>::kRowAlignment;
    // Rounds up to a multiple of a by integer division: with a = 4, 10 raw bytes give 13 / 4 * 4 =
    // 12, and 12 stay 12.
    return (raw + a - 1) / a * a;
}

} // namespace

// Computes what AllocateStorage would request, without allocating. Negative or excessive sizes
// give -1, an empty image 0, and a product too large for 64 bits the largest 64-bit value, so a
// caller comparing against a limit still sees "too big".
std::int64_t CztImage::PixelBytes(int typeCode, std::int64_t width, std::int64_t height) {
    constexpr std::int64_t kLargest = std::int64_t{1} << 59;
    if (width < 0 || height < 0 || width > kLargest || height > kLargest) {
        return -1;
    }
    // Stays -1 unless the dispatcher runs the lambda for the type code.
    std::int64_t bytes = -1;
    ZtWithTypeCode(typeCode, [&](auto tag) {
        using P = typename decltype(tag)::Type;
        const std::int64_t line = BytesPerLine<P>(width);
        if (line == 0 || height == 0) {
            // The division tests the product before it is formed. The 16 held back leave room for
            // the alignment slack of up to 15 bytes added below.
            bytes = 0;
        } else if (height > (std::numeric_limits<std::int64_t>::max() - 16) / line) {
            bytes = std::numeric_limits<std::int64_t>::max(); // no image has it
        } else {
            // The float gray block is cut to 16-byte rows from a slightly longer one.
            bytes = line * height + static_cast<std::int64_t>(kPixelAlignment<P>) - 1;
        }
    });
    return bytes;
}

// Swaps the hook atomically and returns the previous one, so a caller can put it back later; null
// restores the default. AllocateStorage loads the hook anew for each attempt.
ZtPixelHeapAllocate ZtSetPixelHeapAllocate(ZtPixelHeapAllocate allocate) {
    return PixelHeap().exchange(allocate ? allocate : &DefaultPixelHeapAllocate);
}

// The base receives the size as asked, then AllocateStorage overwrites it: a request for 5 x 0
// ends as a 0 x 0 image without pixels or row table.
template <typename P>
CztImageT<P>::CztImageT(int width, int height, bool clear, CztAllocator_Itf* allocator)
    : CztImage(width, height, Traits::kBitsPerPixel) {
    AllocateStorage(width, height, clear, allocator);
}

// Copies the stored pixels, not the nominal size: AllocateStorage sets width and height to the
// stored ones, so copying a tile gives a plain image of the parent's size. The new block is left
// uncleared because the copy overwrites it, padding included.
template <typename P>
CztImageT<P>::CztImageT(const CztImageT& other, CztAllocator_Itf* allocator) : CztImage(other) {
    AllocateStorage(other.m_nStoredWidth, other.m_nRowCount, false, allocator);
    if (m_pPixels) {
        std::memcpy(m_pPixels, other.m_pPixels,
                    static_cast<std::size_t>(m_nBytesPerLine) * static_cast<std::size_t>(m_nRowCount));
    }
}

// Copies a window that must lie wholly inside the source. One that does not gives an empty image
// instead of an exception or a clipped copy: x = 8, w = 4 on a 10-pixel-wide source ends at 12 and
// is refused. Callers have to test the size of the result.
template <typename P>
CztImageT<P>::CztImageT(const CztImageT& source, int x, int y, int w, int h, CztAllocator_Itf* allocator)
    : CztImage(w, h, Traits::kBitsPerPixel) {
    // Sums in 64 bits: x + w must not wrap past the test.
    const std::int64_t x0 = x, y0 = y, x1 = x0 + w, y1 = y0 + h;
    // The far edges are tested against 0 too, since w or h may be negative. Such a window can pass
    // here, but AllocateStorage then makes it 0 x 0 and the copy loop does not run.
    const bool inside = x0 >= 0 && x0 <= source.m_nStoredWidth && y0 >= 0 && y0 <= source.m_nRowCount &&
                        x1 >= 0 && x1 <= source.m_nStoredWidth && y1 >= 0 && y1 <= source.m_nRowCount;
    if (!inside) {
        AllocateStorage(0, 0, false, allocator);
        return;
    }
    AllocateStorage(w, h, false, allocator);
    for (int i = 0; i < m_nRowCount; ++i) {
        // Goes through both row tables because the two images differ in line length and row count.
        // Only pixel bytes are copied; the padding at the end of each new line is left as
        // allocated.
        std::memcpy(GetRow(i), source.GetRow(y + i) + x,
                    static_cast<std::size_t>(m_nStoredWidth) * sizeof(P));
    }
}

template <typename P>
CztImageT<P>::CztImageT(const CztImage& source,
                        CztAllocator_Itf* allocator) requires(!std::is_same_v<P, CztGrayT<float>>)
    : CztImage(source.GetWidth(), source.GetHeight(), Traits::kBitsPerPixel) {
    AllocateStorage(source.GetWidth(), source.GetHeight(), false, allocator);
    // clang 14 instantiates this constrained constructor for float gray too; nothing to convert there.
    if constexpr (!std::is_same_v<P, CztGrayT<float>>) {
        ZtConvertPixels(source, *this);
    }
}

// Leaves the object without storage for a derived class to fill in, as the tile does through
// AllocateStorage or BuildRowTable.
template <typename P>
CztImageT<P>::CztImageT(NoStorage) : CztImage(0, 0, 0) {}

template <typename P>
CztImageT<P>::~CztImageT() {
    // A derived destructor may have called this already; the second call finds null pointers and
    // lowered flags and releases nothing.
    FreeStorage();
}

// Sets the size fields and builds one pixel block plus a row table. Existing pointers are
// overwritten, not released, so it is meant for an object that holds no storage yet. Both the
// block and the table come from the given allocator, or else from the pixel heap and new[];
// m_pAllocator records which, and FreeStorage relies on it.
template <typename P>
void CztImageT<P>::AllocateStorage(int width, int height, bool clear, CztAllocator_Itf* allocator) {
    if (width <= 0 || height <= 0) {
        width = 0;
        height = 0;
    }
    // Width x 16 fits 64 bits; the product with the height is tested before it is formed.
    const std::int64_t bytesPerLine = BytesPerLine<P>(width);
    // Dividing the limit by the line length avoids forming a product that could overflow. The test
    // comes before the fields are set, so a refused size leaves them unchanged.
    if (bytesPerLine > kMaxPixelBytes || (bytesPerLine > 0 && height > kMaxPixelBytes / bytesPerLine)) {
        ThrowOutOfMemory();
    }
    const std::int64_t bytes = bytesPerLine * height;
    m_nWidth = width;
    m_nHeight = height;
    m_nStoredWidth = width;
    m_nRowCount = height;
    m_pAllocator = allocator;
    m_pPixels = nullptr;
    m_pRawBlock = nullptr;
    m_ppRows = nullptr;
    m_nBytesPerLine = static_cast<int>(bytesPerLine);
    // An empty image is complete at this point: its pointers are null, and the row loops of the
    // other methods run zero times.
    if (bytes == 0) {
        return;
    }

    const std::size_t request = static_cast<std::size_t>(bytes) + kPixelAlignment<P> - 1;
    // The 8-, 24- and 32-bit types stand in for bitmap sections, which come zero-filled.
    const bool zeroed =
        Traits::kBitsPerPixel == 8 || Traits::kBitsPerPixel == 24 || Traits::kBitsPerPixel == 32;
    void* block = nullptr;
    // A custom allocator makes no promise about contents, so the block is zeroed here; the heap
    // hook is told through its second argument. Pixels of the remaining depths start undefined
    // unless clear is set.
    if (allocator) {
        block = allocator->Allocate(request);
        if (block && zeroed) {
            std::memset(block, 0, request);
        }
    } else {
        block = PixelHeap().load()(request, zeroed);
        // Cached data may be what fills the heap, so the cache is purged and the request tried
        // once more. A custom allocator gets no second attempt.
        if (!block) {
            CztCacheManager::Instance().Purge();
            block = PixelHeap().load()(request, zeroed);
        }
    }
    if (!block) {
        ThrowOutOfMemory();
    }
    // Ownership is recorded before the row table is allocated, so that FreeStorage gives the block
    // back if that step fails. m_pRawBlock keeps the address to free, which may differ from
    // m_pPixels.
    m_bOwnsPixels = true;
    m_pRawBlock = block;
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    // Rounds the address up inside the slack: with alignment 16, a block at 1000 gives 1015 / 16 *
    // 16 = 1008, so the pixels start 8 bytes in. With alignment 1 the two addresses are equal.
    const std::uintptr_t aligned =
        (address + kPixelAlignment<P> - 1) / kPixelAlignment<P> * kPixelAlignment<P>;
    m_pPixels = static_cast<unsigned char*>(block) + (aligned - address);

    const std::size_t rows = static_cast<std::size_t>(height);
    if (allocator) {
        m_ppRows = static_cast<unsigned char**>(allocator->Allocate(rows * sizeof(unsigned char*)));
        if (!m_ppRows) {
            FreeStorage();
            ThrowOutOfMemory();
        }
    } else {
        try {
            m_ppRows = new unsigned char*[rows];
        } catch (const std::bad_alloc&) {
            FreeStorage(); // the constructor throws, so no destructor would give the block back
            throw;
        }
    }
    // Marks the table as belonging to the storage: FreeStorage releases it, while FreeRowTable
    // leaves it alone.
    m_bRowTableWithStorage = true;
    for (int i = 0; i < height; ++i) {
        // Rows lie bottom-up in memory. With 3 rows, row 0 starts two lines into the block and row
        // 2 at m_pPixels, so code walking the buffer directly meets the last row first. The
        // widened factor keeps the offset out of int arithmetic.
        m_ppRows[i] = m_pPixels + static_cast<std::ptrdiff_t>(height - 1 - i) * m_nBytesPerLine;
    }
    if (clear) {
        std::memset(m_pPixels, 0, static_cast<std::size_t>(bytes));
    }
}

// Releases what the flags say is owned, through the allocator or through free and delete[]. A
// table from BuildRowTable has its flag down and is merely forgotten here, so FreeRowTable has to
// run first for such an object. Everything is reset at the end, which makes a repeated call
// harmless.
template <typename P>
void CztImageT<P>::FreeStorage() {
    if (m_pAllocator) {
        if (m_bRowTableWithStorage && m_ppRows) {
            m_pAllocator->Free(m_ppRows);
        }
        if (m_bOwnsPixels && m_pRawBlock) {
            m_pAllocator->Free(m_pRawBlock);
        }
        // Dropped only after both releases, since it decides how they are done.
        m_pAllocator = nullptr;
    } else {
        if (m_bOwnsPixels) {
            std::free(m_pRawBlock);
        }
        if (m_bRowTableWithStorage) {
            delete[] m_ppRows;
        }
    }
    m_pPixels = nullptr;
    m_pRawBlock = nullptr;
    m_ppRows = nullptr;
    m_bOwnsPixels = false;
    m_bRowTableWithStorage = false;
}

// Builds a table over pixels that are already in place; m_pPixels, m_nRowCount and m_nBytesPerLine
// must be set beforehand. An existing table is kept, even if the other direction is asked for:
// call FreeRowTable first to change it.
template <typename P>
void CztImageT<P>::BuildRowTable(CztAllocator_Itf* allocator, bool topDown) {
    if (m_ppRows) {
        return;
    }
    if (allocator) {
        // Remembered because FreeRowTable picks the way of release by this member.
        m_pAllocator = allocator;
    }
    const std::size_t rows = static_cast<std::size_t>(m_nRowCount);
    if (m_pAllocator) {
        m_ppRows = static_cast<unsigned char**>(m_pAllocator->Allocate(rows * sizeof(unsigned char*)));
        // An allocator may answer null for zero bytes; with no rows there is nothing to index, so
        // that is not a failure.
        if (!m_ppRows && rows > 0) {
            ThrowOutOfMemory();
        }
    } else {
        m_ppRows = new unsigned char*[rows];
    }
    for (int i = 0; i < m_nRowCount; ++i) {
        // Of 4 rows, row 1 is memory row 1 top-down and memory row 2 bottom-up. AllocateStorage
        // lays its rows out the second way.
        const int memoryRow = topDown ? i : m_nRowCount - 1 - i;
        m_ppRows[i] = m_pPixels + static_cast<std::ptrdiff_t>(memoryRow) * m_nBytesPerLine;
    }
    m_bRowTableWithStorage = false;
}

// Releases only a table made by BuildRowTable and leaves the pixels in place, so another table can
// be built over them.
template <typename P>
void CztImageT<P>::FreeRowTable() {
    if (m_bRowTableWithStorage || !m_ppRows) {
        return;
    }
    if (m_pAllocator) {
        m_pAllocator->Free(m_ppRows);
    } else {
        delete[] m_ppRows;
    }
    m_ppRows = nullptr;
}

template <typename P>
std::int32_t CztImageT<P>::GetFootprint() const {
    // Summed in 64 bits and capped on return, so a huge image reports INT32_MAX instead of a
    // wrapped, possibly negative size.
    std::int64_t bytes = std::int64_t{m_nBytesPerLine} * m_nRowCount + 60;
    if (const ZtBitmapInfoHeader* header = GetBitmapHeader()) {
        // A header with 256 colours used adds 40 + 4 * 256 = 1064 bytes.
        bytes += 40 + 4 * std::int64_t{header->biClrUsed};
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(bytes, INT32_MAX));
}

// The caller owns the result. It is a plain image even when called on a tile, which does not
// override this.
template <typename P>
CztImageT<P>* CztImageT<P>::Clone() const {
    return new CztImageT(*this);
}

// --- Operations ---------------------------------------------------------------------------------

template <typename P>
void CztImageT<P>::Clear() {
    // Covers the line padding as well. On a sharing tile m_pPixels is the parent's buffer, so the
    // parent is cleared too.
    if (m_pPixels) {
        std::memset(m_pPixels, 0,
                    static_cast<std::size_t>(m_nBytesPerLine) * static_cast<std::size_t>(m_nRowCount));
    }
}

template <typename P>
CztImageT<P>* CztImageT<P>::CopyWindow(int x, int y, int w, int h, CztAllocator_Itf* allocator) const {
    return new CztImageT(*this, x, y, w, h, allocator);
}

// Treats the image as repeating in both directions, so the window may start anywhere and be larger
// than the image. The caller owns the result; a non-positive w or h makes it empty.
template <typename P>
CztImageT<P>* CztImageT<P>::CopyWindowWrapped(int x, int y, int w, int h, CztAllocator_Itf* allocator) const {
    auto* result = new CztImageT(w, h, false, allocator);
    const std::int64_t width = m_nStoredWidth, height = m_nRowCount;
    if (width == 0 || height == 0) {
        result->Clear(); // nothing to repeat
        return result;
    }
    std::int64_t x0 = x, y0 = y;
    // The remainder of a negative number is zero or negative in C++, so the start is moved up by
    // one period: for height 10, -3 becomes 7. A start of -10 becomes 10, which the later % height
    // takes to 0.
    if (y0 < 0) {
        y0 = height + y0 % height;
    }
    if (x0 < 0) {
        x0 = width + x0 % width;
    }
    for (int i = 0; i < result->m_nRowCount; ++i) {
        const P* source = GetRow(static_cast<int>((y0 + i) % height));
        P* target = result->GetRow(i);
        for (int j = 0; j < result->m_nStoredWidth; ++j) {
            // x0 is 64 bits wide, so x0 + j cannot wrap even for a start near INT_MAX.
            target[j] = source[(x0 + j) % width];
        }
    }
    return result;
}

template <typename P>
CztImageT<P>* CztImageT<P>::Rotate90Left() const {
    return Transform(2);
}

template <typename P>
CztImageT<P>* CztImageT<P>::Rotate90Right() const {
    return Transform(0);
}

// Copies each pixel to its turned or mirrored place in a new image owned by the caller; codes
// outside 0 to 7 give a plain copy. For a 3 x 2 image, code 0 takes the pixel at row 0, column 2
// to row 2, column 1 of a 2 x 3 result.
template <typename P>
CztImageT<P>* CztImageT<P>::Transform(int code) const {
    const int W = m_nStoredWidth, H = m_nRowCount;
    const bool swapsSize = code >= 0 && code <= 3;
    // Each mapping below is one-to-one, so all target pixels get written and the result needs no
    // clearing.
    auto* result = swapsSize ? new CztImageT(H, W) : new CztImageT(W, H);
    switch (code) {
    case 0: // quarter turn clockwise: (r, c) -> (c, H-1-r)
        for (int r = 0; r < H; ++r) {
            const P* row = GetRow(r);
            for (int c = 0; c < W; ++c) {
                result->GetRow(c)[H - 1 - r] = row[c];
            }
        }
        break;
    case 1: // transpose: (r, c) -> (c, r)
        for (int r = 0; r < H; ++r) {
            const P* row = GetRow(r);
            for (int c = 0; c < W; ++c) {
                result->GetRow(c)[r] = row[c];
            }
        }
        break;
    case 2: // quarter turn counter-clockwise: (r, c) -> (W-1-c, r)
        for (int r = 0; r < H; ++r) {
            const P* row = GetRow(r);
            for (int c = 0; c < W; ++c) {
                result->GetRow(W - 1 - c)[r] = row[c];
            }
        }
        break;
    case 3: // the other diagonal: (r, c) -> (W-1-c, H-1-r)
        for (int r = 0; r < H; ++r) {
            const P* row = GetRow(r);
            for (int c = 0; c < W; ++c) {
                result->GetRow(W - 1 - c)[H - 1 - r] = row[c];
            }
        }
        break;
    case 4:
    case 7: // half turn
        for (int r = 0; r < H; ++r) {
            const P* row = GetRow(r);
            P* target = result->GetRow(H - 1 - r);
            for (int c = 0; c < W; ++c) {
                target[W - 1 - c] = row[c];
            }
        }
        break;
    case 5: // mirror left to right
        for (int r = 0; r < H; ++r) {
            std::reverse_copy(GetRow(r), GetRow(r) + W, result->GetRow(r));
        }
        break;
    case 6: // mirror top to bottom, whole rows
        for (int r = 0; r < H; ++r) {
            // Whole lines can be copied because the result has the same width and pixel type,
            // hence the same line length.
            std::memcpy(result->GetRow(H - 1 - r), GetRow(r), static_cast<std::size_t>(m_nBytesPerLine));
        }
        break;
    default:
        for (int r = 0; r < H; ++r) {
            std::memcpy(result->GetRow(r), GetRow(r), static_cast<std::size_t>(m_nBytesPerLine));
        }
        break;
    }
    return result;
}

// Exchanges the row contents, not the table pointers, so direct readers of the buffer see the flip
// too. With 5 rows, 0 and 4 then 1 and 3 change places and the middle one stays. A sharing tile
// flips its parent.
template <typename P>
void CztImageT<P>::FlipRows() {
    for (int i = 0; i < m_nRowCount / 2; ++i) {
        std::swap_ranges(m_ppRows[i], m_ppRows[i] + m_nBytesPerLine, m_ppRows[m_nRowCount - 1 - i]);
    }
}

namespace {

// The mask channel: the gray of the integer gray types, the alpha of the integer RGBA types.
template <typename P>
constexpr bool kHasMask =
    std::is_same_v<P, CztGrayT<std::uint8_t>> || std::is_same_v<P, CztGrayT<std::uint16_t>> ||
    std::is_same_v<P, CztRGBA> || std::is_same_v<P, CztRGBA16>;

// Returns a reference so that ThresholdMask can write through it. Const is stripped for the traits
// lookup because IsMaskUniform passes const pixels.
template <typename P>
auto& MaskChannel(P& pixel) {
    if constexpr (CztPixelTraits<std::remove_const_t<P>>::kChannels == 1) {
        return pixel.value;
    } else {
        return pixel.alpha;
    }
}

} // namespace

// Makes the mask two-valued in place: values at or above the threshold become the channel maximum,
// the rest 0. RGBA colours are untouched, and pixel types without a mask are left as they are.
template <typename P>
void CztImageT<P>::ThresholdMask(float level) {
    if constexpr (kHasMask<P>) {
        constexpr double maximum = Traits::kBitsPerChannel == 8 ? 255.0 : 65535.0;
        // The level is meant to lie in [0, 1]; outside it (or NaN) the threshold is held at the ends.
        double t = static_cast<double>(level) * maximum + 0.5;
        // For 8 bits, level 0.5 gives 128 and level 1 gives 255, while level 2 is held at 256,
        // which no value reaches, so the whole mask becomes 0. NaN is caught first because clamp
        // would pass it on to the integer conversion; it acts like level 0 and sets all values to
        // the maximum.
        t = std::isnan(t) ? 0.0 : std::clamp(std::trunc(t), 0.0, maximum + 1.0);
        const auto threshold = static_cast<unsigned>(t);
        for (int r = 0; r < m_nRowCount; ++r) {
            P* row = GetRow(r);
            for (int c = 0; c < m_nStoredWidth; ++c) {
                Channel& v = MaskChannel(row[c]);
                v = v >= threshold ? static_cast<Channel>(maximum) : Channel{0};
            }
        }
    } else {
        (void)level;
    }
}

// Compares the mask values with the first one and stops at the first difference. An empty image
// counts as uniform; a type without a mask answers false whatever its pixels hold.
template <typename P>
bool CztImageT<P>::IsMaskUniform() const {
    if constexpr (kHasMask<P>) {
        if (m_nRowCount == 0 || m_nStoredWidth == 0) {
            return true;
        }
        const Channel reference = MaskChannel(GetRow(0)[0]);
        for (int r = 0; r < m_nRowCount; ++r) {
            const P* row = GetRow(r);
            for (int c = 0; c < m_nStoredWidth; ++c) {
                if (MaskChannel(row[c]) != reference) {
                    return false;
                }
            }
        }
        return true;
    } else {
        return false;
    }
}

template <typename P>
void CztImageT<P>::Fill(const CztColor& colour) requires(std::is_same_v<P, CztColor>) {
    // clang 14 instantiates constrained members in the explicit instantiations as well.
    if constexpr (std::is_same_v<P, CztColor>) {
        for (int r = 0; r < m_nRowCount; ++r) {
            // Fills the stored width, not the nominal one; line padding is not written.
            std::fill_n(GetRow(r), m_nStoredWidth, colour);
        }
    }
}

CztImageFloat::CztImageFloat(int width, int height, bool clear, CztAllocator_Itf* allocator)
    : CztImageT<CztGrayT<float>>(width, height, clear, allocator) {}

#define ZT_INSTANTIATE(P) template class CztImageT<P>;
// The member bodies are visible only in this source file, so a pixel type left out of the list
// would compile elsewhere and then fail to link.
ZT_PIXEL_TYPES(ZT_INSTANTIATE)
#undef ZT_INSTANTIATE
