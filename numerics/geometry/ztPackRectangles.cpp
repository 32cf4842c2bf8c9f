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

    CztPackRect& first = *list.front();
    first = {0, static_cast<std::int32_t>(Width(first)), 0, static_cast<std::int32_t>(Height(first))};
    std::int32_t used = first.x1;

    std::vector<CztPackRect> regions;
    std::vector<Point> candidates;
    std::vector<std::int32_t> xs, ys;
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

        candidates.clear();
        for (const CztPackRect& g : regions) {
            candidates.insert(candidates.end(), {{g.x0, g.y0}, {g.x1, g.y0}, {g.x0, g.y1}, {g.x1, g.y1}});
        }
        for (std::size_t a = 0; a < regions.size(); ++a) {
            for (std::size_t b = a + 1; b < regions.size(); ++b) {
                if (ZtRectsTouch(regions[a], regions[b])) {
                    AddCrossings(regions[a], regions[b], candidates);
                }
            }
        }

        xs.clear();
        ys.clear();
        for (const Point& c : candidates) {
            if (c.x < 0 || std::int64_t{c.x} >= std::int64_t{stripWidth} - w || c.y < 0 ||
                std::int64_t{c.y} > std::int64_t{s} - h) {
                continue;
            }
            const bool blocked = std::any_of(regions.begin(), regions.end(), [&](const CztPackRect& g) {
                return ZtPointInsideRect(c.x, c.y, g);
            });
            if (!blocked) {
                xs.push_back(c.x);
                ys.push_back(c.y);
            }
        }
        const int pick = ZtLeftmostLowest(xs, ys);
        if (pick < 0) {
            return -1.0;
        }
        const std::int32_t x = xs[static_cast<std::size_t>(pick)], y = ys[static_cast<std::size_t>(pick)];
        r = {x, x + w, y, y + h};
        used = std::max(used, x + w);
    }
    width = used;
    if (total == 0) {
        return -1.0;
    }
    return static_cast<double>(width) * static_cast<double>(height) / static_cast<double>(total);
}
