/*
 * Checks how an image lays out, allocates and copies its pixels. Sizes and footprints are compared
 * with worked figures, and windows, copies and bitmap headers with what the layout implies. The
 * later tests drive allocation failure: a hook in place of the pixel heap refuses a set number of
 * requests, and cache entries or a custom allocator show what the image does next. The hook's
 * counters are globals, so they have to be set before the image is built.
 */
#include "image/ztImage.h"
#include "imageTestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

struct Layout {
    int typeCode, channels, bitsPerChannel, bytesPerLine, footprint;
};

template <typename P>
Layout LayoutOf(int w, int h) {
    CztImageT<P> image(w, h);
    return {image.GetTypeCode(), image.GetChannelCount(), image.GetBitsPerChannel(), image.GetBytesPerLine(),
            image.GetFootprint()};
}

void ExpectLayout(const Layout& got, const Layout& want) {
    EXPECT_EQ(got.typeCode, want.typeCode);
    EXPECT_EQ(got.channels, want.channels) << want.typeCode;
    EXPECT_EQ(got.bitsPerChannel, want.bitsPerChannel) << want.typeCode;
    EXPECT_EQ(got.bytesPerLine, want.bytesPerLine) << want.typeCode;
    EXPECT_EQ(got.footprint, want.footprint) << want.typeCode;
}

TEST(CztImage, BytesPerLineAndFootprintOfEveryType) {
    // Footprint: bytes per line x height + 60, plus 40 and 4 per palette entry with a header.
    ExpectLayout(LayoutOf<Gray8>(5, 3), {1, 1, 8, 8, 8 * 3 + 1124});
    // Five 3-byte pixels take 15 bytes and round up to 16; two rows give 32, and 60 + 40 more make
    // 132. Float gray rounds up to 16 bytes instead of 4: five samples take 20 bytes, so a row
    // takes 32.
    ExpectLayout(LayoutOf<CztColor>(5, 2), {2, 3, 8, 16, 132});
    ExpectLayout(LayoutOf<CztRGBA>(5, 2), {4, 4, 8, 20, 40 + 100});
    ExpectLayout(LayoutOf<Gray16>(5, 2), {8, 1, 16, 12, 24 + 60});
    ExpectLayout(LayoutOf<CztColor16>(5, 2), {16, 3, 16, 32, 64 + 60});
    ExpectLayout(LayoutOf<CztRGBA16>(5, 2), {32, 4, 16, 40, 80 + 60});
    ExpectLayout(LayoutOf<GrayF>(5, 2), {64, 1, 32, 32, 124});
    ExpectLayout(LayoutOf<CztRGBA32>(5, 2), {128, 4, 32, 80, 160 + 60});
    CztImageFloat floatImage(5, 2);
    EXPECT_EQ(floatImage.GetTypeCode(), 64);
    EXPECT_EQ(floatImage.GetFootprint(), 124);
}

// The pixel block's bytes as loaders weigh them before they allocate: what the image then takes.
TEST(CztImage, PixelBytesAreTheBlockAnImageTakes) {
    EXPECT_EQ(CztImage::PixelBytes(kZtGray8, 5, 3), 8 * 3);
    EXPECT_EQ(CztImage::PixelBytes(kZtColor8, 5, 2), 16 * 2);
    EXPECT_EQ(CztImage::PixelBytes(kZtRGBA16, 3, 2), 8 * 3 * 2);
    EXPECT_EQ(CztImage::PixelBytes(kZtGrayFloat, 5, 2), 32 * 2 + 15); // 16-byte rows cut from a longer block
    EXPECT_EQ(CztImage::PixelBytes(kZtColor8, 0, 7), 0);
    // Sizes from headers, past what an int holds.
    EXPECT_EQ(CztImage::PixelBytes(kZtColor8, 32000, 32000), std::int64_t{96000} * 32000);
    // 2^40 x 2^40 pixels is past 64 bits, so the result stops at the largest value instead of
    // wrapping to a small one. A tile type or a negative side gives -1, which a caller has to tell
    // apart from a size.
    EXPECT_EQ(CztImage::PixelBytes(kZtRGBAFloat, std::int64_t{1} << 40, std::int64_t{1} << 40), INT64_MAX);
    EXPECT_EQ(CztImage::PixelBytes(kZtGray8Tile, 5, 3), -1);
    EXPECT_EQ(CztImage::PixelBytes(kZtGray8, -1, 3), -1);
    const CztImageT<CztColor16> image(7, 3);
    EXPECT_EQ(CztImage::PixelBytes(image.GetTypeCode(), 7, 3), std::int64_t{image.GetBytesPerLine()} * 3);
}

TEST(CztImage, BitmapHeaderOfTheEightBitTypes) {
    CztImageT<Gray8> gray(5, 3);
    const ZtBitmapInfoHeader* h = gray.GetBitmapHeader();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->biSize, 40u);
    EXPECT_EQ(h->biWidth, 5);
    EXPECT_EQ(h->biHeight, 3); // positive: bottom-up
    EXPECT_EQ(h->biPlanes, 1);
    EXPECT_EQ(h->biBitCount, 8);
    EXPECT_EQ(h->biCompression, 0u);
    EXPECT_EQ(h->biSizeImage, 24u);
    EXPECT_EQ(h->biClrUsed, 256u);
    const ZtRgbQuad* palette = gray.GetPalette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette[200].rgbBlue, 200);
    EXPECT_EQ(palette[200].rgbRed, 200);
    EXPECT_EQ(palette[200].rgbReserved, 0);

    CztImageT<CztColor> color(5, 2);
    EXPECT_EQ(color.GetBitmapHeader()->biSizeImage, 32u);
    EXPECT_EQ(color.GetBitmapHeader()->biClrUsed, 0u);
    EXPECT_EQ(color.GetPalette(), nullptr);
    // The temporary lives until the end of the statement, so its header can still be read.
    EXPECT_EQ(CztImageT<CztRGBA>(3, 3).GetBitmapHeader()->biBitCount, 32);
    EXPECT_EQ(CztImageT<Gray16>(3, 3).GetBitmapHeader(), nullptr);
    EXPECT_EQ(CztImageT<CztRGBA32>(3, 3).GetBitmapHeader(), nullptr);
    EXPECT_EQ(color.GetBitmapHandle(), nullptr);
}

TEST(CztImage, RowsLieBottomUpBehindTheRowTable) {
    CztImageT<CztColor> image(5, 2);
    // Row 0 is the top of the picture and lies one line after the start of the buffer; the last
    // row comes first in memory.
    EXPECT_EQ(image.GetRowBytes(0), image.GetPixelBuffer() + image.GetBytesPerLine());
    EXPECT_EQ(image.GetRowBytes(1), image.GetPixelBuffer());
}

TEST(CztImage, FloatGrayRowsStartOnSixteenByteBoundaries) {
    // These widths need 4 to 24 bytes per row: below, on and past the 16-byte step.
    for (int w = 1; w <= 6; ++w) {
        CztImageFloat image(w, 3);
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.GetRowBytes(r)) % 16, 0u) << w;
        }
    }
}

TEST(CztImage, NonPositiveSizesGiveAnEmptyImage) {
    // One side of zero or less empties both, so 3 x 0 reports width 0 as well. The footprint is
    // then the bare 60.
    for (auto [w, h] : {std::pair{3, 0}, std::pair{0, 3}, std::pair{-2, 4}, std::pair{4, -1}}) {
        CztImageT<CztRGBA16> image(w, h);
        EXPECT_EQ(image.GetWidth(), 0);
        EXPECT_EQ(image.GetHeight(), 0);
        EXPECT_EQ(image.GetPixelBuffer(), nullptr);
        EXPECT_EQ(image.GetFootprint(), 60);
    }
}

TEST(CztImage, EightBitPixelsStartAtZeroAndClearZeroesEveryType) {
    CztImageT<CztColor> color(7, 5);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 7; ++c) {
            EXPECT_EQ(color.GetRow(r)[c], (CztColor{0, 0, 0}));
        }
    }
    CztImageT<CztRGBA32> cleared(3, 3, true);
    EXPECT_EQ(cleared.GetRow(2)[2], (CztRGBA32{0, 0, 0, 0}));
}

TEST(CztImage, CopiesAndClonesAreIndependent) {
    auto source = NumberedImage<CztColor16>(4, 3);
    CztImageT<CztColor16> copy(*source);
    std::unique_ptr<CztImageT<CztColor16>> clone(source->Clone());
    // Cloning through the base reference returns a base pointer, so the cast below checks that the
    // full image type was built.
    std::unique_ptr<CztClonable> viaBase(static_cast<const CztClonable&>(*source).Clone());
    EXPECT_EQ(PixelsOf(copy), PixelsOf(*source));
    EXPECT_EQ(PixelsOf(*clone), PixelsOf(*source));
    EXPECT_NE(dynamic_cast<CztImageT<CztColor16>*>(viaBase.get()), nullptr);
    // Changing the source afterwards shows that the copy has a pixel block of its own.
    source->GetRow(0)[0] = CztColor16{9, 9, 9};
    EXPECT_NE(copy.GetRow(0)[0], source->GetRow(0)[0]);
    EXPECT_EQ(clone->GetRangeLow(), 1.0f);
    EXPECT_EQ(clone->GetRangeHigh(), 1.0f);
}

TEST(CztImage, WindowConstructor) {
    auto source = NumberedImage<Gray8>(4, 3);
    // Pixels are numbered along rows four wide, so (1, 1) is 1 x 4 + 1 = 5 and the next row of the
    // window starts at 9.
    CztImageT<Gray8> window(*source, 1, 1, 2, 2);
    EXPECT_EQ(PixelsOf(window),
              (std::vector<std::vector<Gray8>>{{PixelFromId<Gray8>(5), PixelFromId<Gray8>(6)},
                                               {PixelFromId<Gray8>(9), PixelFromId<Gray8>(10)}}));
    struct Case {
        int x, y, w, h;
    };
    // All empty: width 0 at the right edge, one pixel past, negative, and sums that would wrap.
    const Case empty[] = {{4, 0, 0, 2},  {3, 0, 2, 1},       {0, 2, 1, 2},      {-1, 0, 2, 2},
                          {0, 0, -1, 2}, {INT_MAX, 0, 2, 1}, {1, 1, INT_MAX, 1}};
    // A window that sticks out is not clipped but comes back empty. INT_MAX + 2 would turn
    // negative in wrapped 32-bit arithmetic and slip past a plain end check.
    for (const Case& c : empty) {
        std::unique_ptr<CztImage> result(source->CopyWindow(c.x, c.y, c.w, c.h));
        EXPECT_EQ(result->GetWidth(), 0) << c.x << "," << c.y << "," << c.w << "," << c.h;
        EXPECT_EQ(result->GetHeight(), 0);
    }
}

TEST(CztImage, SizesPastTheLimitThrowTheImageException) {
    struct Case {
        int w, h;
    };
    // 64-bit sizes: each of these would wrap or pass 2 GB in 32 bits.
    const Case cases[] = {{INT_MAX, 1}, {100000, 100000}, {1 << 16, 1 << 15}, {INT_MAX, INT_MAX}};
    // 65536 x 32768 pixels of 16 bytes make 2^35 bytes, whose low 32 bits are zero, so a 32-bit
    // product would look like an empty image.
    for (const Case& c : cases) {
        try {
            CztImageT<CztRGBA32> image(c.w, c.h);
            ADD_FAILURE() << "no exception for " << c.w << " x " << c.h;
        } catch (CztImage::EException e) {
            EXPECT_EQ(e, 4);
        }
    }
    // Rows of 46341 bytes round up to 46344, and 46344 x 46341 = 2147627304 passes 2147483647.
    EXPECT_THROW(CztImageT<Gray8>(46341, 46341), CztImage::EException); // just over 2 GB
    CztImageT<Gray8> largestRow(1 << 20, 1);                            // well inside the limit
    EXPECT_EQ(largestRow.GetWidth(), 1 << 20);
}

// A heap that refuses the first `refusals` requests.
int g_refusals = 0;
// Counts refused requests too, so a test can tell a retry from a single try.
int g_requests = 0;
void* RefusingHeap(std::size_t bytes, bool zeroed) {
    ++g_requests;
    if (g_refusals > 0) {
        --g_refusals;
        return nullptr;
    }
    return zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
}

// Reports through the caller's flag whether it has been destroyed, so the flag must outlive the
// object.
class Blob : public CztCachedObject {
public:
    explicit Blob(bool& alive) : m_alive(alive) { m_alive = true; }
    ~Blob() override { m_alive = false; }
    std::int32_t GetFootprint() const override { return 10; }

private:
    bool& m_alive;
};

TEST(CztImage, AnExhaustedHeapPurgesTheCacheOnceThenThrowsFour) {
    CztCacheManager& cache = CztCacheManager::Instance();
    bool unlockedAlive = false, lockedAlive = false;
    cache.Insert(new Blob(unlockedAlive));
    auto* locked = new Blob(lockedAlive);
    const int lockedId = cache.InsertAndLock(locked);

    PixelHeapOverride heap(&RefusingHeap);
    // Two refusals cover the first try and the one retry after the purge, so the image gives up
    // after exactly two requests.
    g_refusals = 2;
    g_requests = 0;
    try {
        CztImageT<CztColor> image(10, 10);
        ADD_FAILURE() << "no exception";
    } catch (CztImage::EException e) {
        EXPECT_EQ(e, CztImage::EOutOfMemory);
        EXPECT_EQ(static_cast<int>(e), 4);
    }
    EXPECT_EQ(g_requests, 2);
    EXPECT_FALSE(unlockedAlive); // purged
    EXPECT_TRUE(lockedAlive);    // locked entries stay

    // Refused once: the retry after the purge succeeds.
    g_refusals = 1;
    g_requests = 0;
    CztImageT<Gray16> image(10, 10);
    EXPECT_EQ(g_requests, 2);
    EXPECT_NE(image.GetPixelBuffer(), nullptr);

    // The cache is a shared instance and the locked entry refers to a local flag, so the entry has
    // to be unlocked and removed before this test returns.
    cache.UnlockId(lockedId);
    cache.Remove(lockedId);
}

// An allocator that hands out blocks 8 bytes past a 16-byte boundary and checks every block
// comes back.
class OffsetAllocator : public CztAllocator_Itf {
public:
    // Blocks still out at this point fail the test, so images must be gone before their allocator.
    ~OffsetAllocator() override { EXPECT_TRUE(m_blocks.empty()); }
    void* Allocate(std::size_t bytes) override {
        if (refuse) {
            return nullptr;
        }
        auto* raw = static_cast<unsigned char*>(std::malloc(bytes + 16));
        // Where malloc returns a 16-byte aligned block, adding 8 misaligns it on purpose; the 16
        // spare bytes leave room for the shift.
        unsigned char* block = raw + 8;
        m_blocks[block] = raw;
        ++allocations;
        return block;
    }
    void Free(void* block) override {
        // The caller returns the shifted pointer, and the map leads back to the raw one, which is
        // what std::free needs.
        auto it = m_blocks.find(static_cast<unsigned char*>(block));
        ASSERT_NE(it, m_blocks.end());
        std::free(it->second);
        m_blocks.erase(it);
    }
    bool refuse = false;
    int allocations = 0;

private:
    std::map<unsigned char*, unsigned char*> m_blocks;
};

TEST(CztImage, AnAllocatorGivesPixelsAndRowTable) {
    OffsetAllocator allocator;
    {
        CztImageFloat image(3, 4, true, &allocator);
        EXPECT_EQ(allocator.allocations, 2); // pixels and row table
        // The block itself starts 8 bytes off, so the image has to shift its rows to reach the
        // boundary.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.GetRowBytes(3)) % 16, 0u);
        EXPECT_EQ(image.GetRow(0)[2].value, 0.0f);
        std::unique_ptr<CztImage> window(image.CopyWindowWrapped(-1, 0, 2, 2, &allocator));
        // The window takes its own pixels and row table from the allocator: 2 + 2 = 4.
        EXPECT_EQ(allocator.allocations, 4);
    }
    allocator.refuse = true;
    PixelHeapOverride heap(&RefusingHeap);
    g_requests = 0;
    EXPECT_THROW(CztImageT<CztRGBA>(2, 2, false, &allocator), CztImage::EException);
    EXPECT_EQ(g_requests, 0); // an allocator's refusal does not touch the heap
}

} // namespace
