#include "numerics/geometry/ztPackRectangles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

std::int64_t Width(const CztPackRect& r) { return std::max<std::int64_t>(std::int64_t{r.x1} - r.x0, 0); }
std::int64_t Height(const CztPackRect& r) { return std::max<std::int64_t>(std::int64_t{r.y1} - r.y0, 0); }
// In 64 bits: the product of two int32 sizes does not fit in 32.
std::int64_t Area(const CztPackRect& r) { return Width(r) * Height(r); }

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

// The placed rectangles, bucketed by x into bins of equal width, each bin's list sorted by y0. The
// place of a new rectangle (w by h) is the leftmost, then lowest, point p = (x, y) of the strip that
// lies strictly inside no no-fit region. That point is always among the corners and crossings that
// the plain rule tries (its x is 0 or a placed rectangle's right side, its y 0 or the top of one),
// and the plain rule keeps only such free points, so both pick it. The xs are tried in order; a bin
// whose fully covering rectangles leave no vertical gap of h rules out every x whose span crosses
// it, and the lowest y at an x comes from one sweep up the bins under the span.
class BottomLeftPlacer {
public:
    BottomLeftPlacer(std::int32_t stripWidth, std::int32_t stripHeight, std::int64_t binWidth,
                     std::size_t expected)
        : m_width(stripWidth), m_height(stripHeight), m_bin(std::max<std::int64_t>(binWidth, 1)) {
        m_nBins = static_cast<std::size_t>(std::int64_t{stripWidth} / m_bin + 1);
        m_items.resize(m_nBins);
        m_maxGap.assign(m_nBins, std::int64_t{stripHeight});
        m_placed.reserve(expected);
        m_xs.reserve(expected + 1);
        m_xs.push_back(0);
    }

    void Add(const CztPackRect& r) {
        const auto index = static_cast<std::int32_t>(m_placed.size());
        m_placed.push_back(r);
        for (std::size_t k = BinOf(r.x0); k <= BinOf(r.x1); ++k) {
            std::vector<std::int32_t>& items = m_items[k];
            const auto at =
                std::upper_bound(items.begin(), items.end(), r.y0, [&](std::int32_t y0, std::int32_t i) {
                    return y0 < m_placed[static_cast<std::size_t>(i)].y0;
                });
            items.insert(at, index);
            m_maxGap[k] = MaxGap(k);
        }
        const auto x = std::lower_bound(m_xs.begin(), m_xs.end(), r.x1);
        if (x == m_xs.end() || *x != r.x1) {
            m_xs.insert(x, r.x1);
        }
    }

    // The leftmost, then lowest, free place of a w by h rectangle; false when there is none.
    bool Find(std::int32_t w, std::int32_t h, std::int32_t& x, std::int32_t& y) {
        const std::int64_t top = std::int64_t{m_height} - h;
        const std::int64_t limit = std::int64_t{m_width} - w;
        if (top < 0) {
            return false;
        }
        auto it = m_xs.begin();
        while (it != m_xs.end() && *it < limit) {
            const std::int64_t cx = *it;
            if (w > 0) {
                // The last bin under the open span (cx, cx + w) without room for h.
                const std::size_t first = BinOf(cx);
                std::size_t k = BinOf(cx + w - 1) + 1;
                while (k > first && m_maxGap[k - 1] >= h) {
                    --k;
                }
                if (k > first) {
                    const std::int64_t next = static_cast<std::int64_t>(k) * m_bin;
                    it = std::lower_bound(it, m_xs.end(), next);
                    continue;
                }
            }
            const std::int64_t low = LowestAt(cx, w, h, top);
            if (low >= 0) {
                x = static_cast<std::int32_t>(cx);
                y = static_cast<std::int32_t>(low);
                return true;
            }
            ++it;
        }
        return false;
    }

private:
    std::size_t BinOf(std::int64_t x) const {
        return static_cast<std::size_t>(
            std::clamp<std::int64_t>(x / m_bin, 0, static_cast<std::int64_t>(m_nBins) - 1));
    }

    // The tallest vertical gap in [0, H] between the rectangles that cover bin k from side to side.
    std::int64_t MaxGap(std::size_t k) const {
        const std::int64_t x0 = static_cast<std::int64_t>(k) * m_bin;
        const std::int64_t x1 = x0 + m_bin;
        std::int64_t floor = 0;
        std::int64_t best = -1;
        for (std::int32_t i : m_items[k]) {
            const CztPackRect& o = m_placed[static_cast<std::size_t>(i)];
            if (o.x0 <= x0 && o.x1 >= x1) {
                best = std::max(best, o.y0 - floor);
                floor = std::max<std::int64_t>(floor, o.y1);
            }
        }
        return std::max(best, std::int64_t{m_height} - floor);
    }

    // The lowest y in [0, top] at x strictly inside no no-fit region, or -1: the rectangles under the
    // span in order of y0 (a merge of the bins' lists), each lifting y over its region while it holds y.
    std::int64_t LowestAt(std::int64_t x, std::int32_t w, std::int32_t h, std::int64_t top) {
        const std::size_t first = BinOf(x);
        const std::size_t last = BinOf(x + w);
        m_heads.assign(last - first + 1, 0);
        std::int64_t y = 0;
        for (;;) {
            const CztPackRect* next = nullptr;
            std::size_t from = 0;
            for (std::size_t b = 0; b < m_heads.size(); ++b) {
                const std::vector<std::int32_t>& items = m_items[first + b];
                if (m_heads[b] < items.size()) {
                    const CztPackRect& o = m_placed[static_cast<std::size_t>(items[m_heads[b]])];
                    if (!next || o.y0 < next->y0) {
                        next = &o;
                        from = b;
                    }
                }
            }
            if (!next || std::int64_t{next->y0} - h >= y) {
                return y;
            }
            ++m_heads[from];
            if (std::int64_t{next->x0} - w < x && x < next->x1 && next->y1 > y) {
                y = next->y1;
                if (y > top) {
                    return -1;
                }
            }
        }
    }

    std::int32_t m_width;
    std::int32_t m_height;
    std::int64_t m_bin;
    std::size_t m_nBins = 0;
    std::vector<CztPackRect> m_placed;
    std::vector<std::vector<std::int32_t>> m_items;
    std::vector<std::int64_t> m_maxGap;
    // 0 and the right side of every placed rectangle, sorted, each once.
    std::vector<std::int32_t> m_xs;
    std::vector<std::size_t> m_heads;
};

// The free part of the strip as its maximal empty rectangles, for rectangles without a side of 0. A
// w by h rectangle fits at (x, y) exactly when some maximal one holds it, and that one's lower-left
// corner is free too and no further right or up: the leftmost, then lowest, free place is the least
// corner, in that order, of the maximal ones at least w by h. The strip is kept one unit narrower
// than its width, as the rule wants x < width - w. Maximal ones too small for every rectangle still
// to come are dropped: the rest of their kind, which they would hold, would be too small as well.
class FreeRectPlacer {
public:
    FreeRectPlacer(std::int32_t stripWidth, std::int32_t stripHeight, const std::vector<CztPackRect*>& list)
        : m_width(std::max(stripWidth - 1, 0)), m_height(std::max(stripHeight, 0)) {
        // A bin for every few rectangles: few bins are quicker to walk while there are few rectangles.
        const std::int64_t bins =
            std::clamp<std::int64_t>(static_cast<std::int64_t>(list.size() / kPerBin), 1, kMaxBins);
        m_bin = static_cast<std::int32_t>((std::int64_t{m_width} + bins) / bins);
        m_leaves = std::bit_ceil(static_cast<std::size_t>(m_width / m_bin) + 1);
        // Once the bins hold many, cells up each bin too: the neighbours of a rectangle are then found
        // by both sides.
        m_rows = std::clamp<std::size_t>(list.size() / kPerRow, 1, kMaxRows);
        const auto rows = static_cast<std::int64_t>(m_rows);
        m_rowHeight = (std::int64_t{m_height} + rows) / rows;
        m_items.resize(m_leaves * m_rows);
        m_cells.assign(m_leaves * m_rows, Bounds{});
        m_tree.assign(2 * m_leaves, Bounds{});
        m_least.resize(list.size() + 1);
        m_least.back() = {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()};
        for (std::size_t i = list.size(); i-- > 0;) {
            m_least[i] = {std::min(m_least[i + 1].w, static_cast<std::int32_t>(Width(*list[i]))),
                          std::min(m_least[i + 1].h, static_cast<std::int32_t>(Height(*list[i])))};
        }
        if (m_width > 0 && m_height > 0) {
            Insert({0, m_width, 0, m_height});
            CarryUp();
        }
    }

    void Add(const CztPackRect& placed) {
        const Sides still = m_least[std::min(++m_added, m_least.size() - 1)];
        const bool grown = still.w != m_still.w || still.h != m_still.h;
        m_still = still;
        if (grown && m_added >= m_swept + kSweepEvery) {
            Sweep();
        }
        const CztPackRect r = {std::max(placed.x0, 0), std::min(placed.x1, m_width), std::max(placed.y0, 0),
                               std::min(placed.y1, m_height)};
        if (r.x0 >= r.x1 || r.y0 >= r.y1) {
            return;
        }
        m_pieces.clear();
        m_kept.clear();
        m_visit.clear();
        Touching(1, 0, m_leaves, r);
        const std::size_t lastRow = std::min(static_cast<std::size_t>(r.y1 / m_rowHeight), m_rows - 1);
        for (std::size_t leaf : m_visit) {
            bool changed = false;
            for (std::size_t cell = leaf * m_rows; cell <= leaf * m_rows + lastRow; ++cell) {
                if (m_cells[cell].x1 >= r.x0 && m_cells[cell].y1 >= r.y0) {
                    changed |= Cut(cell, r);
                }
            }
            if (changed && std::find(m_dirty.begin(), m_dirty.end(), leaf) == m_dirty.end()) {
                m_dirty.push_back(leaf);
            }
        }
        // A piece lies along a side of r, so any free rectangle holding it touches r: one of those
        // kept or another piece.
        m_fresh.clear();
        for (const CztPackRect& p : m_pieces) {
            if (!Useful(p) ||
                std::any_of(m_kept.begin(), m_kept.end(),
                            [&](const CztPackRect& k) { return Holds(k, p); }) ||
                std::any_of(m_fresh.begin(), m_fresh.end(),
                            [&](const CztPackRect& k) { return Holds(k, p); })) {
                continue;
            }
            std::erase_if(m_fresh, [&](const CztPackRect& k) { return Holds(p, k); });
            m_fresh.push_back(p);
        }
        for (const CztPackRect& p : m_fresh) {
            Insert(p);
        }
        CarryUp();
    }

    // The leftmost, then lowest, free place of a w by h rectangle; false when there is none.
    bool Find(std::int32_t w, std::int32_t h, std::int32_t& x, std::int32_t& y) const {
        std::uint64_t best = kNone;
        FirstFit(1, w, h, best);
        if (best == kNone) {
            return false;
        }
        x = static_cast<std::int32_t>(best >> 32);
        y = static_cast<std::int32_t>(best & 0xffffffffu);
        return true;
    }

private:
    static constexpr std::size_t kPerBin = 16;
    static constexpr std::int64_t kMaxBins = 256;
    static constexpr std::size_t kPerRow = 1024;
    static constexpr std::size_t kMaxRows = 8;
    static constexpr std::size_t kSweepEvery = 32;
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};

    // The largest width, height, right side and top in a cell, a bin or a run of bins; -1 when empty.
    struct Bounds {
        std::int32_t w = -1;
        std::int32_t h = -1;
        std::int32_t x1 = -1;
        std::int32_t y1 = -1;
    };
    struct Sides {
        std::int32_t w;
        std::int32_t h;
    };

    static bool Holds(const CztPackRect& outer, const CztPackRect& inner) {
        return (outer.x0 <= inner.x0) & (inner.x1 <= outer.x1) & (outer.y0 <= inner.y0) &
               (inner.y1 <= outer.y1);
    }

    // Drops the rectangles too small for all still to come, now and then as the least sides grow:
    // until then they only cost time.
    void Sweep() {
        m_swept = m_added;
        for (std::size_t cell = 0; cell < m_items.size(); ++cell) {
            std::vector<CztPackRect>& items = m_items[cell];
            std::erase_if(items, [&](const CztPackRect& f) { return !Useful(f); });
            Bounds b;
            for (const CztPackRect& f : items) {
                b = Grown(b, f);
            }
            m_cells[cell] = b;
        }
        for (std::size_t leaf = 0; leaf < m_leaves; ++leaf) {
            Bounds b;
            for (std::size_t cell = leaf * m_rows; cell < (leaf + 1) * m_rows; ++cell) {
                b = Joined(b, m_cells[cell]);
            }
            m_tree[leaf + m_leaves] = b;
        }
        for (std::size_t node = m_leaves - 1; node > 0; --node) {
            m_tree[node] = Joined(m_tree[2 * node], m_tree[2 * node + 1]);
        }
    }

    // Left sides first, then lower sides: the order of the corners within a cell.
    static bool Before(const CztPackRect& a, const CztPackRect& b) {
        return a.x0 < b.x0 || (a.x0 == b.x0 && a.y0 < b.y0);
    }

    // Some rectangle still to come fits in f by its sides.
    bool Useful(const CztPackRect& f) const { return f.x1 - f.x0 >= m_still.w && f.y1 - f.y0 >= m_still.h; }

    void Insert(const CztPackRect& f) {
        const auto leaf = static_cast<std::size_t>(f.x0 / m_bin);
        const std::size_t cell = leaf * m_rows + static_cast<std::size_t>(f.y0 / m_rowHeight);
        std::vector<CztPackRect>& items = m_items[cell];
        // Cells hold few: moved down from the end to its place.
        items.push_back(f);
        std::size_t at = items.size() - 1;
        for (; at > 0 && Before(f, items[at - 1]); --at) {
            items[at] = items[at - 1];
        }
        items[at] = f;
        m_cells[cell] = Grown(m_cells[cell], f);
        if (std::find(m_dirty.begin(), m_dirty.end(), leaf) == m_dirty.end()) {
            m_dirty.push_back(leaf);
        }
    }

    // The rectangles of a cell that r cuts into replaced by their pieces (in m_pieces), those it
    // touches noted (in m_kept); false when none is cut.
    bool Cut(std::size_t cell, const CztPackRect& r) {
        std::vector<CztPackRect>& items = m_items[cell];
        // Most cells near r only touch it, if that: they stay as they are.
        std::size_t first = 0;
        while (first < items.size() && !Inside(items[first], r)) {
            if (Touches(items[first], r)) {
                m_kept.push_back(items[first]);
            }
            ++first;
        }
        if (first == items.size()) {
            return false;
        }
        // One pass that keeps the order of the rest and measures their bounds.
        Bounds b;
        for (std::size_t i = 0; i < first; ++i) {
            b = Grown(b, items[i]);
        }
        std::size_t kept = first;
        for (std::size_t i = first; i < items.size(); ++i) {
            const CztPackRect f = items[i];
            if (Inside(f, r)) {
                Split(f, r);
                continue;
            }
            if (Touches(f, r)) {
                m_kept.push_back(f);
            }
            b = Grown(b, f);
            items[kept++] = f;
        }
        items.resize(kept);
        m_cells[cell] = b;
        return true;
    }

    // The changed bins' bounds carried up to the root.
    void CarryUp() {
        for (std::size_t leaf : m_dirty) {
            Bounds b;
            for (std::size_t cell = leaf * m_rows; cell < (leaf + 1) * m_rows; ++cell) {
                b = Joined(b, m_cells[cell]);
            }
            m_tree[leaf + m_leaves] = b;
            for (std::size_t node = (leaf + m_leaves) / 2; node > 0; node /= 2) {
                m_tree[node] = Joined(m_tree[2 * node], m_tree[2 * node + 1]);
            }
        }
        m_dirty.clear();
    }

    static bool Inside(const CztPackRect& f, const CztPackRect& r) {
        // Bitwise ands: most are far from r, and branches on each side would be guessed wrong.
        return (f.x0 < r.x1) & (r.x0 < f.x1) & (f.y0 < r.y1) & (r.y0 < f.y1);
    }

    static bool Touches(const CztPackRect& f, const CztPackRect& r) {
        return (f.x0 <= r.x1) & (r.x0 <= f.x1) & (f.y0 <= r.y1) & (r.y0 <= f.y1);
    }

    // What is left of f beside r, each side as far as f reaches.
    void Split(const CztPackRect& f, const CztPackRect& r) {
        if (f.x0 < r.x0) {
            m_pieces.push_back({f.x0, r.x0, f.y0, f.y1});
        }
        if (r.x1 < f.x1) {
            m_pieces.push_back({r.x1, f.x1, f.y0, f.y1});
        }
        if (f.y0 < r.y0) {
            m_pieces.push_back({f.x0, f.x1, f.y0, r.y0});
        }
        if (r.y1 < f.y1) {
            m_pieces.push_back({f.x0, f.x1, r.y1, f.y1});
        }
    }

    static Bounds Grown(const Bounds& b, const CztPackRect& f) {
        return {std::max(b.w, f.x1 - f.x0), std::max(b.h, f.y1 - f.y0), std::max(b.x1, f.x1),
                std::max(b.y1, f.y1)};
    }

    static Bounds Joined(const Bounds& a, const Bounds& b) {
        return {std::max(a.w, b.w), std::max(a.h, b.h), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
    }

    // The bins under node (leaves [from, to)) whose rectangles start at or left of r's right side and
    // may reach its left side.
    void Touching(std::size_t node, std::size_t from, std::size_t to, const CztPackRect& r) {
        if (m_tree[node].x1 < r.x0 || static_cast<std::int64_t>(from) * m_bin > r.x1) {
            return;
        }
        if (to - from == 1) {
            m_visit.push_back(from);
            return;
        }
        const std::size_t mid = (from + to) / 2;
        Touching(2 * node, from, mid, r);
        Touching(2 * node + 1, mid, to, r);
    }

    // The least corner of a rectangle at least w by h in the leftmost bin under node that has one.
    void FirstFit(std::size_t node, std::int32_t w, std::int32_t h, std::uint64_t& best) const {
        if (best != kNone || m_tree[node].w < w || m_tree[node].h < h) {
            return;
        }
        if (node >= m_leaves) {
            const std::size_t leaf = node - m_leaves;
            for (std::size_t cell = leaf * m_rows; cell < (leaf + 1) * m_rows; ++cell) {
                if (m_cells[cell].w < w || m_cells[cell].h < h) {
                    continue;
                }
                // In corner order: the first that fits is the cell's least.
                for (const CztPackRect& f : m_items[cell]) {
                    if ((f.x1 - f.x0 >= w) & (f.y1 - f.y0 >= h)) {
                        best = std::min(best, (std::uint64_t{static_cast<std::uint32_t>(f.x0)} << 32) |
                                                  static_cast<std::uint32_t>(f.y0));
                        break;
                    }
                }
            }
            return;
        }
        FirstFit(2 * node, w, h, best);
        FirstFit(2 * node + 1, w, h, best);
    }

    std::int32_t m_width;
    std::int32_t m_height;
    std::int32_t m_bin = 1;
    std::size_t m_leaves = 1;
    std::size_t m_rows = 1;
    std::int64_t m_rowHeight = 1;
    // The maximal free rectangles by the cell of their corner, m_rows cells up each bin of their left
    // side, in corner order; the cells' bounds, and the bins' as a tree (node 1 the root, the leaves
    // from m_leaves on).
    std::vector<std::vector<CztPackRect>> m_items;
    std::vector<Bounds> m_cells;
    std::vector<Bounds> m_tree;
    // The least sides of the rectangles from each one on, and of those still to come.
    std::vector<Sides> m_least;
    Sides m_still = {0, 0};
    std::size_t m_added = 0;
    std::size_t m_swept = 0;
    std::vector<CztPackRect> m_pieces;
    std::vector<CztPackRect> m_kept;
    std::vector<CztPackRect> m_fresh;
    std::vector<std::size_t> m_visit;
    std::vector<std::size_t> m_dirty;
};

// Bins of a few units, no more than a few per rectangle.
std::int64_t BinWidth(const std::vector<CztPackRect*>& list, std::int32_t stripWidth) {
    const auto cap = static_cast<std::int64_t>(4 * list.size() + 64);
    return std::max<std::int64_t>(8, (std::int64_t{stripWidth} + cap - 1) / cap);
}

// Every rectangle after the first (already placed at the origin) in its place; false at the first
// that finds none. 'used' becomes the right side of the rightmost.
template <typename Placer>
bool PlaceAll(const std::vector<CztPackRect*>& list, Placer& placer, std::int32_t& used) {
    placer.Add(*list.front());
    for (std::size_t i = 1; i < list.size(); ++i) {
        CztPackRect& r = *list[i];
        const auto w = static_cast<std::int32_t>(Width(r));
        const auto h = static_cast<std::int32_t>(Height(r));
        std::int32_t x = 0;
        std::int32_t y = 0;
        if (!placer.Find(w, h, x, y)) {
            return false;
        }
        r = {x, x + w, y, y + h};
        placer.Add(r);
        used = std::max(used, x + w);
    }
    return true;
}

} // namespace

double ZtPackRectangles(std::vector<CztPackRect*> list, std::int32_t& width, std::int32_t& height,
                        double factor, bool sort) {
    if (list.empty()) {
        return -1.0;
    }
    if (sort) {
        // The areas worked out once: the sort makes the same comparisons, so it leaves the same order
        // among equal areas as sorting the pointers by ZtRectLargerArea.
        struct Keyed {
            std::int64_t area;
            CztPackRect* rect;
        };
        std::vector<Keyed> keyed(list.size());
        std::transform(list.begin(), list.end(), keyed.begin(), [](CztPackRect* r) {
            return Keyed{Area(*r), r};
        });
        std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return b.area < a.area; });
        std::transform(keyed.begin(), keyed.end(), list.begin(), [](const Keyed& k) { return k.rect; });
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

    CztPackRect& first = *list.front();
    first = {0, static_cast<std::int32_t>(Width(first)), 0, static_cast<std::int32_t>(Height(first))};
    std::int32_t used = first.x1;

    // The free rectangles when every side is positive; otherwise the bins, which take any sizes.
    const bool positive = std::all_of(list.begin(), list.end(),
                                      [](const CztPackRect* r) { return Width(*r) > 0 && Height(*r) > 0; });
    if (positive) {
        FreeRectPlacer placer(stripWidth, s, list);
        if (!PlaceAll(list, placer, used)) {
            return -1.0;
        }
    } else {
        BottomLeftPlacer placer(stripWidth, s, BinWidth(list, stripWidth), list.size());
        if (!PlaceAll(list, placer, used)) {
            return -1.0;
        }
    }
    width = used;
    if (total == 0) {
        return -1.0;
    }
    return static_cast<double>(width) * static_cast<double>(height) / static_cast<double>(total);
}
