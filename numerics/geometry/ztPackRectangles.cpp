#include "numerics/geometry/ztPackRectangles.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

std::int64_t Width(const CztPackRect& r) { return std::max<std::int64_t>(std::int64_t{r.x1} - r.x0, 0); }
std::int64_t Height(const CztPackRect& r) { return std::max<std::int64_t>(std::int64_t{r.y1} - r.y0, 0); }
// In 64 bits: the product of two int32 sizes does not fit in 32.
std::int64_t Area(const CztPackRect& r) { return Width(r) * Height(r); }

struct Point {
    std::int32_t x, y;
};

// The crossings of the edges of two touching regions O and P.
void AddCrossings(const CztPackRect& o, const CztPackRect& p, std::vector<Point>& out) {
    // Vertical edges of O against horizontal edges of P, then vertical edges of P against those of O.
    for (const auto& [v, h] : {std::pair{&o, &p}, std::pair{&p, &o}}) {
        for (std::int32_t x : {v->x0, v->x1}) {
            for (std::int32_t y : {h->y0, h->y1}) {
                if (ZtSegmentsCross(x, v->y0, v->y1, h->x0, h->x1, y) != 0) {
                    out.push_back({x, y});
                }
            }
        }
    }
}

} // namespace

bool ZtRectLargerArea(const CztPackRect& a, const CztPackRect& b) { return Area(b) < Area(a); }

CztPackRect ZtRectNoFitRegion(const CztPackRect& obstacle, const CztPackRect& r) {
    const auto w = static_cast<std::int32_t>(Width(r));
    const auto h = static_cast<std::int32_t>(Height(r));
    return {obstacle.x0 - w, obstacle.x1, obstacle.y0 - h, obstacle.y1};
}

bool ZtRectsTouch(const CztPackRect& a, const CztPackRect& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

int ZtSegmentsCross(std::int32_t vx, std::int32_t vy0, std::int32_t vy1, std::int32_t hx0, std::int32_t hx1,
                    std::int32_t hy) {
    const std::int32_t ylo = std::min(vy0, vy1), yhi = std::max(vy0, vy1);
    const std::int32_t xlo = std::min(hx0, hx1), xhi = std::max(hx0, hx1);
    if (vx < xlo || vx > xhi || hy < ylo || hy > yhi) {
        return 0;
    }
    return xlo < vx && vx < xhi && ylo < hy && hy < yhi ? 1 : 2;
}

bool ZtPointInsideRect(std::int32_t x, std::int32_t y, const CztPackRect& r) {
    return r.x0 < x && x < std::max(r.x0, r.x1) && r.y0 < y && y < std::max(r.y0, r.y1);
}

int ZtLeftmostLowest(const std::vector<std::int32_t>& xs, const std::vector<std::int32_t>& ys) {
    int best = -1;
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        if (best < 0 || xs[i] < xs[static_cast<std::size_t>(best)] ||
            (xs[i] == xs[static_cast<std::size_t>(best)] && ys[i] < ys[static_cast<std::size_t>(best)])) {
            best = static_cast<int>(i);
        }
    }
    return best;
}

namespace {

// The no-fit regions of the rectangle being placed, bucketed in a uniform grid so that the touching
// pairs and the regions around a point are found among neighbours instead of among all of them.
// The three walls span the strip and stay out of the grid; they are met on their own. The buckets
// are one array with a start per cell, kept from one rectangle to the next.
class RegionGrid {
public:
    void Build(const std::vector<CztPackRect>& regions, std::size_t firstGridded) {
        m_pRegions = &regions;
        m_nCells = 0;
        const std::size_t count = regions.size() - firstGridded;
        if (count == 0) {
            return;
        }
        std::int64_t x0 = regions[firstGridded].x0, x1 = regions[firstGridded].x1;
        std::int64_t y0 = regions[firstGridded].y0, y1 = regions[firstGridded].y1;
        double sides = 0.0;
        for (std::size_t i = firstGridded; i < regions.size(); ++i) {
            const CztPackRect& g = regions[i];
            x0 = std::min<std::int64_t>(x0, g.x0);
            x1 = std::max<std::int64_t>(x1, g.x1);
            y0 = std::min<std::int64_t>(y0, g.y0);
            y1 = std::max<std::int64_t>(y1, g.y1);
            sides += static_cast<double>(Width(g) + Height(g));
        }
        // Cells of about the mean side, but no more than a few per region.
        m_x0 = x0;
        m_y0 = y0;
        double cell = std::max(1.0, sides / (2.0 * static_cast<double>(count)));
        const double spanX = static_cast<double>(x1 - x0) + 1.0;
        const double spanY = static_cast<double>(y1 - y0) + 1.0;
        const double maxCells = 4.0 * static_cast<double>(count) + 16.0;
        cell = std::max(cell, std::sqrt(spanX * spanY / maxCells));
        m_cell = static_cast<std::int64_t>(std::ceil(cell));
        m_cols = static_cast<std::int64_t>(spanX / static_cast<double>(m_cell)) + 1;
        m_rows = static_cast<std::int64_t>(spanY / static_cast<double>(m_cell)) + 1;
        m_nCells = static_cast<std::size_t>(m_cols * m_rows);

        m_start.assign(m_nCells + 1, 0);
        ForEachCell(firstGridded, [&](std::size_t c, std::int32_t) { ++m_start[c + 1]; });
        for (std::size_t c = 0; c < m_nCells; ++c) {
            m_start[c + 1] += m_start[c];
        }
        m_items.resize(m_start[m_nCells]);
        m_fill.assign(m_start.begin(), m_start.end() - 1);
        ForEachCell(firstGridded, [&](std::size_t c, std::int32_t i) { m_items[m_fill[c]++] = i; });
    }

    // Each touching pair of gridded regions once: in the cell of the lower corner of their common part.
    template <typename F>
    void ForEachTouchingPair(F&& f) const {
        const std::vector<CztPackRect>& regions = *m_pRegions;
        for (std::size_t c = 0; c < m_nCells; ++c) {
            for (std::size_t a = m_start[c]; a < m_start[c + 1]; ++a) {
                for (std::size_t b = a + 1; b < m_start[c + 1]; ++b) {
                    const CztPackRect& ga = regions[static_cast<std::size_t>(m_items[a])];
                    const CztPackRect& gb = regions[static_cast<std::size_t>(m_items[b])];
                    if (ZtRectsTouch(ga, gb) && CellOf(std::max(ga.x0, gb.x0), std::max(ga.y0, gb.y0)) ==
                                                    static_cast<std::int64_t>(c)) {
                        f(ga, gb);
                    }
                }
            }
        }
    }

    // Whether a gridded region holds the point strictly inside.
    bool Blocks(std::int32_t x, std::int32_t y) const {
        if (m_nCells == 0 || x < m_x0 || y < m_y0 || Col(x) >= m_cols || Row(y) >= m_rows) {
            return false;
        }
        const auto c = static_cast<std::size_t>(CellOf(x, y));
        for (std::size_t k = m_start[c]; k < m_start[c + 1]; ++k) {
            if (ZtPointInsideRect(x, y, (*m_pRegions)[static_cast<std::size_t>(m_items[k])])) {
                return true;
            }
        }
        return false;
    }

private:
    std::int64_t Col(std::int64_t x) const { return (x - m_x0) / m_cell; }
    std::int64_t Row(std::int64_t y) const { return (y - m_y0) / m_cell; }
    std::int64_t CellOf(std::int64_t x, std::int64_t y) const { return Row(y) * m_cols + Col(x); }

    // f(cell, region) for every cell each gridded region covers (edges included).
    template <typename F>
    void ForEachCell(std::size_t firstGridded, F&& f) const {
        const std::vector<CztPackRect>& regions = *m_pRegions;
        for (std::size_t i = firstGridded; i < regions.size(); ++i) {
            const CztPackRect& g = regions[i];
            for (std::int64_t cy = Row(g.y0); cy <= Row(g.y1); ++cy) {
                for (std::int64_t cx = Col(g.x0); cx <= Col(g.x1); ++cx) {
                    f(static_cast<std::size_t>(cy * m_cols + cx), static_cast<std::int32_t>(i));
                }
            }
        }
    }

    const std::vector<CztPackRect>* m_pRegions = nullptr;
    std::int64_t m_x0 = 0;
    std::int64_t m_y0 = 0;
    std::int64_t m_cell = 1;
    std::int64_t m_cols = 0;
    std::int64_t m_rows = 0;
    std::size_t m_nCells = 0;
    std::vector<std::size_t> m_start;
    std::vector<std::size_t> m_fill;
    std::vector<std::int32_t> m_items;
};

} // namespace

double ZtPackRectangles(std::vector<CztPackRect*> list, std::int32_t& width, std::int32_t& height,
                        double factor, bool sort) {
    if (list.empty()) {
        return -1.0;
    }
    if (sort) {
        std::sort(list.begin(), list.end(),
                  [](const CztPackRect* a, const CztPackRect* b) { return ZtRectLargerArea(*a, *b); });
    }
    std::int64_t total = 0;
    for (const CztPackRect* r : list) {
        total += Area(*r);
    }
    // Kept small enough that twice the strip height still fits in 32 bits.
    const double side = std::trunc(std::sqrt(static_cast<double>(total) * factor * 0.5));
    constexpr std::int32_t kMaxSide = std::numeric_limits<std::int32_t>::max() / 2;
    const auto s = static_cast<std::int32_t>(std::clamp(side, 0.0, double{kMaxSide}));
    height = s;
    width = 2 * s;
    const std::int32_t stripWidth = width;

    const CztPackRect walls[3] = {{0, stripWidth, s, s}, {0, stripWidth, 0, 0}, {0, 0, 0, s}};
    constexpr std::size_t kWalls = 3;

    CztPackRect& first = *list.front();
    first = {0, static_cast<std::int32_t>(Width(first)), 0, static_cast<std::int32_t>(Height(first))};
    std::int32_t used = first.x1;

    // The place of each rectangle is the leftmost, then lowest, of the candidate points (corners of
    // the no-fit regions and crossings of touching ones' edges) that lie in the strip and strictly
    // inside no region. The candidates are sorted and tried in that order, so the first one free is
    // the place.
    std::vector<CztPackRect> regions;
    std::vector<Point> candidates;
    RegionGrid grid;
    for (std::size_t i = 1; i < list.size(); ++i) {
        CztPackRect& r = *list[i];
        const auto w = static_cast<std::int32_t>(Width(r));
        const auto h = static_cast<std::int32_t>(Height(r));
        regions.clear();
        for (const CztPackRect& wall : walls) {
            regions.push_back(ZtRectNoFitRegion(wall, r));
        }
        for (std::size_t j = 0; j < i; ++j) {
            regions.push_back(ZtRectNoFitRegion(*list[j], r));
        }
        grid.Build(regions, kWalls);

        candidates.clear();
        for (const CztPackRect& g : regions) {
            candidates.insert(candidates.end(), {{g.x0, g.y0}, {g.x1, g.y0}, {g.x0, g.y1}, {g.x1, g.y1}});
        }
        for (std::size_t a = 0; a < kWalls; ++a) {
            for (std::size_t b = a + 1; b < regions.size(); ++b) {
                if (ZtRectsTouch(regions[a], regions[b])) {
                    AddCrossings(regions[a], regions[b], candidates);
                }
            }
        }
        grid.ForEachTouchingPair(
            [&](const CztPackRect& a, const CztPackRect& b) { AddCrossings(a, b, candidates); });

        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [&](const Point& c) {
                                            return c.x < 0 ||
                                                   std::int64_t{c.x} >= std::int64_t{stripWidth} - w ||
                                                   c.y < 0 || std::int64_t{c.y} > std::int64_t{s} - h;
                                        }),
                         candidates.end());
        std::sort(candidates.begin(), candidates.end(),
                  [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
        const auto free = std::find_if(candidates.begin(), candidates.end(), [&](const Point& c) {
            for (std::size_t k = 0; k < kWalls; ++k) {
                if (ZtPointInsideRect(c.x, c.y, regions[k])) {
                    return false;
                }
            }
            return !grid.Blocks(c.x, c.y);
        });
        if (free == candidates.end()) {
            return -1.0;
        }
        const std::int32_t x = free->x, y = free->y;
        r = {x, x + w, y, y + h};
        used = std::max(used, x + w);
    }
    width = used;
    if (total == 0) {
        return -1.0;
    }
    return static_cast<double>(width) * static_cast<double>(height) / static_cast<double>(total);
}
