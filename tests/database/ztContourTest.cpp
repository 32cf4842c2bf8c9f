/*
 * Checks how contour polygons are painted into images and tested for points. Polygon builds the
 * outline, Rasterize writes its fill value into an image, and the pixels are then read one by one
 * or counted by Painted. The 2D tests also compare ContainsPoint with Contains, which must agree,
 * and push node coordinates to values that no image could hold. The 3D polygon takes the same
 * route after a camera has projected its nodes.
 */
#include "database/elements/ztContour.h"
#include "numerics/camera/ztCamParam.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

namespace {

using Gray8 = CztImageT<CztGrayT<std::uint8_t>>;
using Gray16 = CztImageT<CztGrayT<std::uint16_t>>;

std::unique_ptr<CztPolygon2D> Polygon(std::initializer_list<CztVect2<double>> nodes) {
    auto polygon = std::make_unique<CztPolygon2D>();
    for (const auto& n : nodes) {
        polygon->AddNode(n.x, n.y);
    }
    return polygon;
}

// Any nonzero value counts as painted, so the result does not depend on the fill value.
int Painted(const Gray8& image) {
    int count = 0;
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            count += image.GetRow(y)[x].value != 0;
        }
    }
    return count;
}

} // namespace

TEST(Polygon2D, SquareFillsItsRowsAndColumns) {
    auto square = Polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
    Gray8 image(32, 32, true);
    square->Rasterize(&image, false);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Rows and columns are half open: 10 to 19 are filled and 20 is not, giving 10 by 10
            // pixels.
            const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
            ASSERT_EQ(image.GetRow(y)[x].value, inside ? 1 : 0) << x << "," << y;
        }
    }
    Gray16 wide(32, 32, true);
    // 1000 does not fit in eight bits, so reading it back proves that the 16-bit image gets the
    // full value.
    square->m_nFillValue = 1000;
    square->Rasterize(&wide, false);
    EXPECT_EQ(wide.GetRow(15)[15].value, 1000);
    EXPECT_EQ(wide.GetRow(20)[15].value, 0);
}

TEST(Polygon2D, WrapPaintsTheLastColumns) {
    // The image is 16 wide, so columns -2 and -1 wrap to 14 and 15. Columns 0 to 2 are painted
    // either way, which over 4 rows gives 12 pixels plain and 20 wrapped.
    auto polygon = Polygon({{-2, 4}, {3, 4}, {3, 8}, {-2, 8}});
    Gray8 plain(16, 12, true), wrapped(16, 12, true);
    polygon->Rasterize(&plain, false);
    polygon->Rasterize(&wrapped, true);
    for (int y = 4; y < 8; ++y) {
        EXPECT_EQ(plain.GetRow(y)[14].value, 0);
        EXPECT_EQ(plain.GetRow(y)[15].value, 0);
        EXPECT_EQ(wrapped.GetRow(y)[14].value, 1);
        EXPECT_EQ(wrapped.GetRow(y)[15].value, 1);
        EXPECT_EQ(wrapped.GetRow(y)[2].value, 1);
        EXPECT_EQ(plain.GetRow(y)[2].value, 1);
    }
    EXPECT_EQ(Painted(plain), 4 * 3);
    EXPECT_EQ(Painted(wrapped), 4 * 5);
}

TEST(Polygon2D, NothingDrawn) {
    Gray8 image(16, 16, true);
    // The y values 5, 5.5 and 5.9 share row 5, so the half-open range of rows is empty.
    Polygon({{1, 5}, {10, 5.5}, {4, 5.9}})->Rasterize(&image, false); // one row
    CztPolygon2D().Rasterize(&image, true);
    EXPECT_EQ(Painted(image), 0);
    CztImageT<CztColor> colour(16, 16, true);
    // A colour image is left black instead of being filled, and a null image further down is
    // accepted.
    Polygon({{1, 1}, {10, 1}, {10, 10}})->Rasterize(&colour, false);
    EXPECT_EQ(colour.GetRow(5)[5], (CztColor{0, 0, 0}));
    Polygon({{1, 1}, {10, 1}, {10, 10}})->Rasterize(nullptr, false);

    CztPolygon2D empty;
    EXPECT_EQ(empty.ComputeBounds(), nullptr);
    EXPECT_FALSE(empty.ContainsPoint({0, 0}));
    EXPECT_FALSE(empty.Contains({0, 0}));
}

TEST(Polygon2D, BoundsTakeEveryNodeAlsoAtMinusOne) {
    // Bounds are cut toward zero: -1.5 becomes -1 and 7.9 becomes 7. A real coordinate of -1 must
    // count like any other and not pass for an unset bound.
    auto polygon = Polygon({{-1.5, 3}, {5, -1}, {7.9, 9}});
    const auto bounds = polygon->ComputeBounds();
    ASSERT_NE(bounds, nullptr);
    EXPECT_EQ(bounds->left, -1);
    EXPECT_EQ(bounds->top, -1);
    EXPECT_EQ(bounds->right, 7);
    EXPECT_EQ(bounds->bottom, 9);
}

TEST(Polygon2D, PointTests) {
    auto square = Polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
    // The corner (20, 20) counts as inside here although Rasterize leaves row and column 20 empty.
    // NAN must come out as outside.
    struct Case {
        CztVect2<double> p;
        bool inside;
    } cases[] = {{{15, 15}, true}, {{20, 20}, true}, {{10.5, 10.5}, true}, {{21, 15}, false},
                 {{5, 5}, false},  {{15, 9}, false}, {{NAN, 15}, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(square->ContainsPoint(c.p), c.inside) << c.p.x << "," << c.p.y;
        EXPECT_EQ(square->Contains(c.p), c.inside) << c.p.x << "," << c.p.y;
    }
    // A triangle: the mask lookup is one row and column before the point.
    auto triangle = Polygon({{0, 0}, {40, 0}, {0, 40}});
    EXPECT_TRUE(triangle->ContainsPoint({5, 5}));
    EXPECT_FALSE(triangle->ContainsPoint({35, 35}));
    EXPECT_TRUE(triangle->Contains({5, 5}));
    EXPECT_FALSE(triangle->Contains({35, 35}));
}

TEST(Polygon2D, ExtremeNodesStayInsideTheImageInBoundedTime) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto start = std::chrono::steady_clock::now();
    // Each far node stretches the outline to a huge, negative, undefined or infinite coordinate,
    // while the image stays 16 by 16.
    for (const auto& far : {CztVect2<double>{1e12, 1e12}, CztVect2<double>{-1e12, 5},
                            CztVect2<double>{nan, 3}, CztVect2<double>{5, inf}}) {
        auto polygon = Polygon({{2, 2}, far, {2, 12}});
        Gray8 image(16, 16, true);
        polygon->Rasterize(&image, true);
        polygon->Rasterize(&image, false);
        EXPECT_LE(Painted(image), 16 * 16);
        EXPECT_FALSE(polygon->ContainsPoint({-5, -5}));
        // The answer for this point is left open; the calls must return and, below, agree with
        // each other.
        polygon->ContainsPoint({3, 3});
        polygon->Contains({3, 3}); // a mask the size of the bounds would not fit: tested row by row
        EXPECT_EQ(polygon->ContainsPoint({3, 3}), polygon->Contains({3, 3}));
    }
    // The limit is generous for clipped loops, but walking 1e12 rows one at a time would exceed
    // it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(Polygon3D, ProjectsThroughTheCamera) {
    CztPolygon3D polygon;
    for (const auto& d : {CztVect3<double>{-1, -1, 4}, CztVect3<double>{1, -1, 4}, CztVect3<double>{1, 1, 4},
                          CztVect3<double>{-1, 1, 4}}) {
        polygon.AddNode(d.x, d.y, d.z);
    }
    Gray8 image(32, 32, true);
    // Without a camera the nodes cannot be projected, so nothing is painted.
    polygon.Rasterize(&image, false, nullptr);
    EXPECT_EQ(Painted(image), 0);
    CztCamParam camera;
    ZtLensInit(camera, 113, 32, 32);
    // By the pinhole rule, x = ±1 at depth 4 lands at 16 ± 32 / 4, columns 8 and 24, and rows
    // likewise. The square therefore covers (16, 16) but not the corner (0, 0).
    camera.focal = 32;
    camera.cx = camera.cy = 16;
    polygon.Rasterize(&image, false, &camera);
    EXPECT_GT(Painted(image), 0);
    EXPECT_EQ(image.GetRow(16)[16].value, 1);
    EXPECT_EQ(image.GetRow(0)[0].value, 0);
    // The 3D polygon answers false even for a pixel it has just painted.
    EXPECT_FALSE(polygon.ContainsPoint({16, 16}));
}
