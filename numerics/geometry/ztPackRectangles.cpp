#include "numerics/geometry/ztPackRectangles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>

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

// The placed rectangles as the free vertical gaps of every column of the strip one unit wide, for
// rectangles without a side of 0 in a strip of a moderate width. Each rectangle covers whole columns,
// so a column's tallest gap is exact: a span holding a column whose tallest gap is below h is ruled
// out at once, and the lowest y at an x is the lowest height where every column of the span has a gap
// of h, found by raising y column by column until none raises it.
class ColumnPlacer {
public:
    struct Gap {
        std::int32_t y0, y1;
    };

    // 'sides' is the sum of the rectangles' widths: each adds at most a gap to every column it covers.
    ColumnPlacer(std::int32_t stripWidth, std::int32_t stripHeight, std::int32_t cell, std::size_t sides)
        : m_width(stripWidth), m_height(stripHeight), m_cell(std::max(cell, 1)) {
        const auto columns = static_cast<std::size_t>(std::max(stripWidth, 0));
        m_columns.resize(columns);
        // A column's rooms, each twice the last, add up to less than twice the last, which is less
        // than twice its gaps (or the first four): the pool never moves.
        // Left unwritten until used: pages never reached are never touched.
        m_pool = std::make_unique_for_overwrite<Gap[]>(4 * (sides + columns) + 8 * columns);
        m_maxGap.assign(columns, stripHeight);
        m_xs.assign(columns / 64 + 1, 0);
        m_xs[0] = 1;
        // Only cells wholly inside the strip can lie wholly inside a placed rectangle.
        m_cellColumns = static_cast<std::size_t>(stripWidth / m_cell);
        const auto rows = static_cast<std::size_t>(stripHeight / m_cell);
        m_words = rows / 64 + 1;
        m_free.assign(m_cellColumns * m_words, 0);
        for (std::size_t i = 0; i < m_cellColumns; ++i) {
            SetRows(i, 0, rows, true);
        }
    }

    void Add(const CztPackRect& r) {
        const std::int32_t y0 = std::clamp(r.y0, 0, m_height);
        const std::int32_t y1 = std::clamp(r.y1, 0, m_height);
        const std::int32_t end = std::min(r.x1, m_width);
        for (std::int32_t c = std::max(r.x0, 0); c < end; ++c) {
            Column& column = m_columns[static_cast<std::size_t>(c)];
            if (column.capacity == 0) {
                Grow(column, 4);
                m_pool[column.begin] = {0, m_height};
                column.count = 1;
            } else if (column.count == column.capacity) {
                Grow(column, 2 * column.capacity);
            }
            Gap* gaps = m_pool.get() + column.begin;
            Gap* const gapsEnd = gaps + column.count;
            // Placed rectangles never overlap: the new one lies in one gap, which it splits.
            Gap* const at =
                std::lower_bound(gaps, gapsEnd, y1, [](const Gap& g, std::int32_t y) { return g.y1 < y; });
            if (at == gapsEnd || at->y0 > y0) {
                continue;
            }
            const Gap old = *at;
            if (old.y0 < y0 && y1 < old.y1) {
                std::copy_backward(at + 1, gapsEnd, gapsEnd + 1);
                at->y1 = y0;
                at[1] = Gap{y1, old.y1};
                ++column.count;
            } else if (old.y0 < y0) {
                at->y1 = y0;
            } else if (y1 < old.y1) {
                at->y0 = y1;
            } else {
                std::copy(at + 1, gapsEnd, at);
                --column.count;
            }
            // Only the split gap shrank: the tallest changes only when it was that one.
            if (old.y1 - old.y0 == m_maxGap[static_cast<std::size_t>(c)]) {
                std::int32_t best = -1;
                for (std::size_t g = 0; g < column.count; ++g) {
                    best = std::max(best, gaps[g].y1 - gaps[g].y0);
                }
                m_maxGap[static_cast<std::size_t>(c)] = best;
            }
        }
        // Every cell that meets the rectangle's inside is taken.
        const std::int64_t cellEnd =
            std::min<std::int64_t>(CeilDiv(r.x1, m_cell), static_cast<std::int64_t>(m_cellColumns));
        for (std::int64_t i = std::max(r.x0, 0) / m_cell; i < cellEnd; ++i) {
            SetRows(static_cast<std::size_t>(i), static_cast<std::size_t>(std::max(r.y0, 0) / m_cell),
                    static_cast<std::size_t>(std::clamp<std::int64_t>(
                        CeilDiv(r.y1, m_cell), 0, static_cast<std::int64_t>(m_words) * 64)),
                    false);
        }
        if (r.x1 >= 0 && r.x1 < m_width) {
            m_xs[static_cast<std::size_t>(r.x1) / 64] |= std::uint64_t{1} << (r.x1 % 64);
        }
    }

    bool Find(std::int32_t w, std::int32_t h, std::int32_t& x, std::int32_t& y) {
        const std::int64_t top = std::int64_t{m_height} - h;
        const std::int64_t limit = std::int64_t{m_width} - w;
        if (top < 0) {
            return false;
        }
        for (std::int32_t cx = NextX(0); cx < limit;) {
            std::int32_t c = cx + w;
            while (c > cx && m_maxGap[static_cast<std::size_t>(c - 1)] >= h) {
                --c;
            }
            if (c > cx) {
                cx = NextX(c);
                continue;
            }
            const std::int32_t taken = TakenCellColumn(cx, w, h);
            if (taken >= 0) {
                cx = NextX(taken * m_cell + 1);
                continue;
            }
            std::int32_t leftmost = cx;
            const std::int32_t low = LowestAt(cx, w, h, leftmost);
            if (low >= 0) {
                x = cx;
                y = low;
                return true;
            }
            cx = NextX(leftmost + 1);
        }
        return false;
    }

private:
    static std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return a <= 0 ? 0 : (a + b - 1) / b; }

    // Sets or clears the bits of rows [from, to) of cell column i.
    void SetRows(std::size_t i, std::size_t from, std::size_t to, bool set) {
        std::uint64_t* words = m_free.data() + i * m_words;
        for (std::size_t row = from; row < to;) {
            const std::size_t bit = row % 64;
            const std::size_t n = std::min<std::size_t>(64 - bit, to - row);
            const std::uint64_t mask = (n == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << n) - 1)) << bit;
            words[row / 64] = set ? words[row / 64] | mask : words[row / 64] & ~mask;
            row += n;
        }
    }

    // A coarse test before the columns': a free place holds whole cells of a grid, all free, in the
    // cell columns inside its span and in at least h / cell - 1 rows running. Returns -1 when that
    // may be, else a cell column such that no span holding it and the ones to its right up to the
    // span's end has such rows: every x up to its left side fails.
    std::int32_t TakenCellColumn(std::int32_t x, std::int32_t w, std::int32_t h) {
        const std::int64_t first = CeilDiv(x, m_cell);
        const std::int64_t end = (std::int64_t{x} + w) / m_cell;
        const std::int64_t rows = h / m_cell - 1;
        if (end <= first || rows < 1) {
            return -1;
        }
        m_acc.assign(m_words, ~std::uint64_t{0});
        for (std::int64_t i = end - 1; i >= first; --i) {
            const std::uint64_t* words = m_free.data() + static_cast<std::size_t>(i) * m_words;
            std::uint64_t any = 0;
            for (std::size_t k = 0; k < m_words; ++k) {
                m_acc[k] &= words[k];
                any |= m_acc[k];
            }
            if (any == 0) {
                return static_cast<std::int32_t>(i);
            }
        }
        // Runs of 'rows' set bits: each step keeps the bits whose next one up is set too.
        for (std::int64_t step = 1; step < rows; ++step) {
            std::uint64_t any = 0;
            for (std::size_t k = 0; k < m_words; ++k) {
                const std::uint64_t above = k + 1 < m_words ? m_acc[k + 1] << 63 : 0;
                m_acc[k] &= (m_acc[k] >> 1) | above;
                any |= m_acc[k];
            }
            if (any == 0) {
                return static_cast<std::int32_t>(first);
            }
        }
        return -1;
    }

    // The first x at or after 'from' that is 0 or a right side, or the strip's width.
    std::int32_t NextX(std::int32_t from) const {
        std::size_t word = static_cast<std::size_t>(from) / 64;
        if (word >= m_xs.size()) {
            return m_width;
        }
        std::uint64_t bits = m_xs[word] & (~std::uint64_t{0} << (from % 64));
        while (bits == 0) {
            if (++word == m_xs.size()) {
                return m_width;
            }
            bits = m_xs[word];
        }
        return static_cast<std::int32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
    }

    // The lowest y of a gap of column c that holds [y, y + h] with y at least 'from', or -1.
    std::int32_t LowestIn(std::int32_t c, std::int32_t from, std::int32_t h) const {
        const Column& column = m_columns[static_cast<std::size_t>(c)];
        if (column.capacity == 0) {
            // A column no rectangle has touched is one gap.
            return from <= m_height - h ? from : -1;
        }
        const Gap* const gaps = m_pool.get() + column.begin;
        const Gap* const gapsEnd = gaps + column.count;
        const Gap* at = std::lower_bound(gaps, gapsEnd, std::int64_t{from} + h,
                                         [](const Gap& g, std::int64_t y) { return g.y1 < y; });
        for (; at != gapsEnd; ++at) {
            const std::int32_t low = std::max(at->y0, from);
            if (at->y1 - low >= h) {
                return low;
            }
        }
        return -1;
    }

    // The lowest y at x, or -1. Columns are visited from the right, round and round, until w of them
    // in a row leave y where it is. On failure 'leftmost' is the leftmost column among those that
    // raised y and the one without room: every span holding all of them fails too (the columns'
    // demands only grow with more columns), so no x up to it needs a try.
    std::int32_t LowestAt(std::int32_t x, std::int32_t w, std::int32_t h, std::int32_t& leftmost) const {
        std::int32_t y = 0;
        std::int32_t raisedFrom = x + w;
        std::int32_t c = x + w - 1;
        for (std::int32_t quiet = 0; quiet < w;) {
            const std::int32_t low = LowestIn(c, y, h);
            if (low < 0) {
                leftmost = std::min(raisedFrom, c);
                return -1;
            }
            if (low > y) {
                y = low;
                raisedFrom = std::min(raisedFrom, c);
                quiet = 1;
            } else {
                ++quiet;
            }
            c = c == x ? x + w - 1 : c - 1;
        }
        return y;
    }

    std::int32_t m_width;
    std::int32_t m_height;
    // Each column's gaps from the bottom up, in a room of the pool that moves to the pool's end
    // (twice as large) when full; no room for a column no rectangle has touched yet.
    struct Column {
        std::size_t begin = 0;
        std::size_t count = 0;
        std::size_t capacity = 0;
    };
    void Grow(Column& column, std::size_t capacity) {
        const std::size_t begin = m_nPoolUsed;
        m_nPoolUsed += capacity;
        std::copy_n(m_pool.get() + column.begin, column.count, m_pool.get() + begin);
        column.begin = begin;
        column.capacity = capacity;
    }
    std::vector<Column> m_columns;
    std::unique_ptr<Gap[]> m_pool;
    std::size_t m_nPoolUsed = 0;
    std::vector<std::int32_t> m_maxGap;
    // A bit per column: set at 0 and at every right side.
    std::vector<std::uint64_t> m_xs;
    // A grid of square cells over the strip, a bit per cell set while no rectangle meets its inside,
    // column by column (m_words words a column).
    std::int32_t m_cell;
    std::size_t m_cellColumns = 0;
    std::size_t m_words = 0;
    std::vector<std::uint64_t> m_free;
    std::vector<std::uint64_t> m_acc;
};

// Bins of a few units, no more than a few per rectangle.
std::int64_t BinWidth(const std::vector<CztPackRect*>& list, std::int32_t stripWidth) {
    const auto cap = static_cast<std::int64_t>(4 * list.size() + 64);
    return std::max<std::int64_t>(8, (std::int64_t{stripWidth} + cap - 1) / cap);
}

// Cells about a third of the shorter sides (the lower quartile of them), so that most rectangles
// hold a few whole cells each way; no more than about 16 million cells.
std::int32_t CellSide(const std::vector<CztPackRect*>& list, std::int32_t stripWidth,
                      std::int32_t stripHeight) {
    std::vector<std::int64_t> sides;
    sides.reserve(list.size());
    for (const CztPackRect* r : list) {
        sides.push_back(std::min(Width(*r), Height(*r)));
    }
    const auto quarter = sides.begin() + static_cast<std::ptrdiff_t>(sides.size() / 4);
    std::nth_element(sides.begin(), quarter, sides.end());
    const double area = static_cast<double>(stripWidth) * static_cast<double>(stripHeight);
    const auto least = static_cast<std::int64_t>(std::ceil(std::sqrt(area / static_cast<double>(1 << 24))));
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::max(*quarter / 3, least), 1, 1 << 30));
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

    CztPackRect& first = *list.front();
    first = {0, static_cast<std::int32_t>(Width(first)), 0, static_cast<std::int32_t>(Height(first))};
    std::int32_t used = first.x1;

    // The columns when every side is positive and the strip is not too wide for one entry per
    // column; otherwise the bins, which take any sizes.
    const bool positive = std::all_of(list.begin(), list.end(),
                                      [](const CztPackRect* r) { return Width(*r) > 0 && Height(*r) > 0; });
    const auto columnCap = static_cast<std::int64_t>(16 * list.size()) + (std::int64_t{1} << 16);
    if (positive && std::int64_t{stripWidth} <= columnCap) {
        std::size_t sides = 0;
        for (const CztPackRect* r : list) {
            sides += static_cast<std::size_t>(std::min<std::int64_t>(Width(*r), stripWidth));
        }
        ColumnPlacer placer(stripWidth, s, CellSide(list, stripWidth, s), sides);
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
