#pragma once

#include <cstdint>
#include <vector>

// An axis-aligned integer rectangle of an atlas layout: the x range first, then the y range.
struct CztPackRect {
    std::int32_t x0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y0 = 0;
    std::int32_t y1 = 0;
};

// Places the rectangles without overlap in a strip of height H = trunc(sqrt(total area * factor / 2)),
// each as far left and then as low as it fits (bottom-left rule over no-fit regions). The rectangles
// keep their sizes and get new positions; the list itself (a copy) is sorted by decreasing area when
// sort is set. Writes the strip height and the width used; returns (W * H) / total area, or -1 when
// some rectangle finds no place (the caller retries with a larger factor), the list is empty or its
// total area is 0.
double ZtPackRectangles(std::vector<CztPackRect*> list, std::int32_t& width, std::int32_t& height,
                        double factor, bool sort);

// area(b) < area(a): the order for sorting by decreasing area.
bool ZtRectLargerArea(const CztPackRect& a, const CztPackRect& b);
// The positions of the lower-left corner of r that make it overlap the obstacle when strictly inside.
CztPackRect ZtRectNoFitRegion(const CztPackRect& obstacle, const CztPackRect& r);
// The x ranges and the y ranges overlap or touch (closed intervals).
bool ZtRectsTouch(const CztPackRect& a, const CztPackRect& b);
// A vertical segment (x, from y0 to y1) and a horizontal one (from x0 to x1, y): 1 when they cross
// strictly inside both, 2 when they only touch, 0 otherwise.
int ZtSegmentsCross(std::int32_t vx, std::int32_t vy0, std::int32_t vy1, std::int32_t hx0, std::int32_t hx1,
                    std::int32_t hy);
// x0 < x < max(x0, x1) and y0 < y < max(y0, y1).
bool ZtPointInsideRect(std::int32_t x, std::int32_t y, const CztPackRect& r);
// The index with the smallest x, among equal x the smallest y; the first such index; -1 when empty.
int ZtLeftmostLowest(const std::vector<std::int32_t>& xs, const std::vector<std::int32_t>& ys);
