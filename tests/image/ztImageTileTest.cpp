/*
 * Exercises CztImageTile, an image laid over a parent's pixels that also carries a nominal size
 * and a scale back to the parent. The last constructor argument decides ownership: with false the
 * tile reads the parent's pixel block, which must then stay alive, and with true it holds its own
 * copy. Rows, region size and inherited operations deal with the pixels held, while GetWidth and
 * GetHeight report the nominal size.
 */
#include "image/ztImageTile.h"
#include "imageTestUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(CztImageTile, SharingTileOverASmallerParent) {
    CztImageT<Gray8> parent(1000, 750, true);
    parent.GetRow(749)[999] = Gray8{77};
    CztImageTile<Gray8> tile(parent, 0, 0, 1000, 750, 2000, 1500, 0.5, 0.5, false);
    EXPECT_EQ(tile.GetTypeCode(), 1024);
    EXPECT_EQ(tile.GetWidth(), 2000);
    EXPECT_EQ(tile.GetHeight(), 1500);
    EXPECT_EQ(tile.GetRowCount(), 750);
    EXPECT_EQ(tile.GetPixelBuffer(), parent.GetPixelBuffer());
    EXPECT_NE(tile.GetRowTable(), parent.GetRowTable()); // its own table over the parent's block
    for (int r : {0, 1, 374, 749}) {
        EXPECT_EQ(tile.GetRowBytes(r), parent.GetRowBytes(r));
    }
    EXPECT_EQ(tile.GetBitmapHeader(), nullptr);
    EXPECT_EQ(tile.GetRegionWidth(), 1000);
    EXPECT_EQ(tile.GetRegionHeight(), 750);
    EXPECT_EQ(tile.GetScaleX(), 0.5);
    double x = 0, y = 0;
    // The last nominal pixel maps to 1999 * 0.5 = 999.5 and 1499 * 0.5 = 749.5, half a pixel
    // beyond the last parent pixel (999, 749).
    tile.GetParentPosition(1999, 1499, x, y);
    EXPECT_EQ(x, 999.5);
    EXPECT_EQ(y, 749.5);
    EXPECT_EQ(tile.GetRow(749)[999], Gray8{77});
}

TEST(CztImageTile, OriginShiftsTheParentPosition) {
    CztImageT<CztColor> parent(4, 4);
    CztImageTile<CztColor> tile(parent, 2, 1, 4, 4, 2, 2, 2.0, 2.0, false);
    EXPECT_EQ(tile.GetTypeCode(), 2048);
    double x = 0, y = 0;
    // The origin is taken off before scaling: x = (3 - 2) * 2.0 = 2 and y = (1 - 1) * 2.0 = 0.
    tile.GetParentPosition(3, 1, x, y);
    EXPECT_EQ(x, 2.0);
    EXPECT_EQ(y, 0.0);
}

TEST(CztImageTile, DeletingASharingTileLeavesTheParent) {
    auto parent = NumberedImage<CztColor>(5, 4);
    const auto before = PixelsOf(*parent);
    delete new CztImageTile<CztColor>(*parent, 0, 0, 5, 4, 10, 8, 0.5, 0.5, false);
    EXPECT_EQ(PixelsOf(*parent), before);
}

TEST(CztImageTile, CopyingTileOutlivesItsParent) {
    auto parent = NumberedImage<Gray8>(5, 4);
    const auto before = PixelsOf(*parent);
    CztImageTile<Gray8> tile(*parent, 0, 0, 5, 4, 3, 2, 5.0 / 3, 2.0, true);
    EXPECT_NE(tile.GetPixelBuffer(), parent->GetPixelBuffer());
    parent.reset();
    EXPECT_EQ(tile.GetRowCount(), 4);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(std::vector<Gray8>(tile.GetRow(r), tile.GetRow(r) + 5),
                  before[static_cast<std::size_t>(r)]);
    }
}

TEST(CztImageTile, InheritedOperationsStayInsideThePixelsTheTileHolds) {
    // Nominal size larger than the parent: operations work on the parent's pixels, never past them.
    auto parent = NumberedImage<Gray8>(3, 2);
    CztImageTile<Gray8> tile(*parent, 0, 0, 3, 2, 30, 20, 0.1, 0.1, false);
    std::unique_ptr<CztImageT<Gray8>> clone(tile.Clone());
    EXPECT_EQ(clone->GetWidth(), 3);
    EXPECT_EQ(clone->GetHeight(), 2);
    std::unique_ptr<CztImageT<Gray8>> turned(tile.Transform(0));
    EXPECT_EQ(turned->GetWidth(), 2);
    std::unique_ptr<CztImage> window(tile.CopyWindow(0, 0, 10, 10));
    // A 10 x 10 window would fit the nominal 30 x 20 but not the held 3 x 2, and the result is
    // empty rather than cut down.
    EXPECT_EQ(window->GetWidth(), 0);
}

} // namespace
