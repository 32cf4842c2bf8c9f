#include "numerics/geometry/ztPackRectangles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace {

std::vector<CztPackRect*> Pointers(std::vector<CztPackRect>& rects) {
    std::vector<CztPackRect*> list;
    for (CztPackRect& r : rects) {
        list.push_back(&r);
    }
    return list;
}

bool Overlap(const CztPackRect& a, const CztPackRect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// The placement rule spelled out plainly, every candidate against every region: the packer must give
// the same places, however it finds them.
double ReferencePack(std::vector<CztPackRect*> list, double factor) {
    std::sort(list.begin(), list.end(),
              [](const CztPackRect* a, const CztPackRect* b) { return ZtRectLargerArea(*a, *b); });
    std::int64_t total = 0;
    for (const CztPackRect* r : list) {
        total += std::int64_t{r->x1 - r->x0} * (r->y1 - r->y0);
    }
    const auto s =
        static_cast<std::int32_t>(std::trunc(std::sqrt(static_cast<double>(total) * factor * 0.5)));
    const std::int32_t stripWidth = 2 * s;
    const CztPackRect walls[3] = {{0, stripWidth, s, s}, {0, stripWidth, 0, 0}, {0, 0, 0, s}};
    CztPackRect& first = *list.front();
    first = {0, first.x1 - first.x0, 0, first.y1 - first.y0};
    for (std::size_t i = 1; i < list.size(); ++i) {
        CztPackRect& r = *list[i];
        const std::int32_t w = r.x1 - r.x0, h = r.y1 - r.y0;
        std::vector<CztPackRect> regions;
        for (const CztPackRect& wall : walls) {
            regions.push_back(ZtRectNoFitRegion(wall, r));
        }
        for (std::size_t j = 0; j < i; ++j) {
            regions.push_back(ZtRectNoFitRegion(*list[j], r));
        }
        std::vector<std::pair<std::int32_t, std::int32_t>> points;
        for (const CztPackRect& g : regions) {
            points.insert(points.end(), {{g.x0, g.y0}, {g.x1, g.y0}, {g.x0, g.y1}, {g.x1, g.y1}});
        }
        for (std::size_t a = 0; a < regions.size(); ++a) {
            for (std::size_t b = 0; b < regions.size(); ++b) {
                const CztPackRect &v = regions[a], &o = regions[b];
                if (a == b || !ZtRectsTouch(v, o)) {
                    continue;
                }
                for (std::int32_t x : {v.x0, v.x1}) {
                    for (std::int32_t y : {o.y0, o.y1}) {
                        if (ZtSegmentsCross(x, v.y0, v.y1, o.x0, o.x1, y) != 0) {
                            points.emplace_back(x, y);
                        }
                    }
                }
            }
        }
        std::vector<std::int32_t> xs, ys;
        for (const auto& [x, y] : points) {
            const bool inStrip = x >= 0 && x < stripWidth - w && y >= 0 && y <= s - h;
            if (inStrip && std::none_of(regions.begin(), regions.end(),
                                        [&](const CztPackRect& g) { return ZtPointInsideRect(x, y, g); })) {
                xs.push_back(x);
                ys.push_back(y);
            }
        }
        const int pick = ZtLeftmostLowest(xs, ys);
        if (pick < 0) {
            return -1.0;
        }
        r = {xs[pick], xs[pick] + w, ys[pick], ys[pick] + h};
    }
    return 0.0;
}

// Random sets of every mix of sizes, at the three factors of the chart packer, small and large
// counts: the same places as the plain rule, or the same failure. Sides of 0 (lines and points that
// still part the free space) and one long side among short ones are in the mixes.
TEST(PackRectangles, SamePlacesAsThePlainRule) {
    std::mt19937 rng(5);
    struct Mix {
        int count, low, high;
        bool huge = false; // one side of 150000 among them: a strip too wide for a list per column
    };
    const Mix mixes[] = {{2, 1, 5},  {17, 1, 40}, {60, 5, 9},    {120, 1, 100}, {200, 2, 30},
                         {40, 0, 3}, {90, 0, 25}, {150, 13, 63}, {220, 8, 20},  {30, 1, 40, true}};
    for (const Mix& m : mixes) {
        std::uniform_int_distribution<int> size(m.low, m.high);
        for (double factor : {2.0, 4.0, 30.0, 1.0}) {
            std::vector<CztPackRect> rects(static_cast<std::size_t>(m.count));
            for (CztPackRect& r : rects) {
                r = {0, size(rng), 0, size(rng)};
            }
            if (m.count > 100) {
                rects[static_cast<std::size_t>(m.count / 2)].x1 = 8 * m.high;
            }
            if (m.huge) {
                rects[3] = {0, 150000, 0, 90000};
            }
            std::vector<CztPackRect> expected = rects;
            const bool fits = ReferencePack(Pointers(expected), factor) == 0.0;
            std::int32_t w = 0, h = 0;
            const double ratio = ZtPackRectangles(Pointers(rects), w, h, factor, true);
            ASSERT_EQ(ratio >= 0.0, fits) << m.count << " at " << factor;
            if (!fits) {
                continue;
            }
            for (std::size_t i = 0; i < rects.size(); ++i) {
                ASSERT_EQ(rects[i].x0, expected[i].x0) << m.count << " at " << factor << ", " << i;
                ASSERT_EQ(rects[i].y0, expected[i].y0) << m.count << " at " << factor << ", " << i;
            }
        }
    }
}

// Sizes from the generator's raw output, the same with every standard library.
std::int32_t Draw(std::mt19937& rng, std::int32_t low, std::int32_t high) {
    return low + static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(high - low + 1));
}

// FNV-1a over every position, both sizes written and the ratio's bits.
std::uint64_t PackHash(std::vector<CztPackRect>& rects, double factor, bool sort) {
    std::int32_t w = -7, h = -7;
    const double ratio = ZtPackRectangles(Pointers(rects), w, h, factor, sort);
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            hash = (hash ^ ((v >> (8 * i)) & 0xff)) * 1099511628211ull;
        }
    };
    for (const CztPackRect& r : rects) {
        for (std::int32_t v : {r.x0, r.x1, r.y0, r.y1}) {
            add(static_cast<std::uint32_t>(v));
        }
    }
    add(static_cast<std::uint32_t>(w));
    add(static_cast<std::uint32_t>(h));
    add(std::bit_cast<std::uint64_t>(ratio));
    return hash;
}

// Inputs far too many for the plain rule, their outputs recorded as hashes from the packer as it was
// checked against that rule: a faster packer must give the same bits. Random mixes at the chart
// packer's factors, equal sizes, long thin ones, one huge one, sides of 0, factors too small to fit,
// offsets and sides near the int32 limits, and the atlas bench's charts.
TEST(PackRectangles, SameOutputsAsRecorded) {
    struct Case {
        const char* name;
        int count;
        std::int32_t lowW, highW, lowH, highH;
        double factor;
        bool sort;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"one", 1, 1, 40, 1, 40, 2.0, true, 0x6bdf865fc6227901ull},
        {"few", 7, 1, 40, 1, 40, 2.0, true, 0xd7e7d643ae3c9511ull},
        {"random 100", 100, 1, 60, 1, 60, 2.0, true, 0xf899635a92cf733cull},
        {"random 100 unsorted", 100, 1, 60, 1, 60, 4.0, false, 0xd4a3cb3c5a16e200ull},
        {"random 1000", 1000, 1, 80, 1, 80, 2.0, true, 0xe57c0a44a667ff01ull},
        {"random 1000 loose", 1000, 1, 80, 1, 80, 30.0, true, 0x3f6b8b161476f58eull},
        {"random 5000", 5000, 3, 70, 3, 70, 2.0, true, 0x7570dd809ccfadfaull},
        {"random 5000 unsorted", 5000, 3, 70, 3, 70, 4.0, false, 0x46cf5b7763b2897full},
        {"equal 3000", 3000, 10, 10, 10, 10, 2.0, true, 0xfa1c9fb2a52401dcull},
        {"equal 2000 oblong", 2000, 7, 7, 13, 13, 1.0, true, 0x8808bfe2138ffa81ull},
        {"thin tall", 1500, 1, 3, 50, 300, 2.0, true, 0xc11eee122236cd9eull},
        {"thin wide", 1500, 50, 300, 1, 3, 2.0, true, 0x8657d2a9a635da1dull},
        {"thin both", 2000, 1, 200, 1, 200, 4.0, false, 0x9dd47e093e599389ull},
        {"tight", 800, 5, 40, 5, 40, 1.3, true, 0xdaa97737efa24367ull},
        {"just too tight", 800, 5, 40, 5, 40, 1.0, true, 0xc78f621206eda881ull},
        {"too tight", 800, 5, 40, 5, 40, 0.5, true, 0xc90f1a3cbcd1ed78ull},
        {"far too tight", 300, 5, 40, 5, 40, 0.1, true, 0x4f5c62d1c5b04042ull},
        {"huge", 300, 1, 40, 1, 40, 2.0, true, 0xdef8ce4155707bbeull},
        {"huge unsorted", 300, 1, 40, 1, 40, 4.0, false, 0x02e324493ca6044full},
        {"zeros", 400, 0, 12, 0, 12, 2.0, true, 0x3c1b25d5cc0c967dull},
        {"zeros unsorted", 400, 0, 12, 0, 12, 30.0, false, 0xd23c4374f3fd740cull},
        {"large", 1000, 1, 40, 1, 40, 2.0, true, 0xab34e07f3a02d8f5ull},
        {"near the limits", 60, 1 << 24, 1 << 26, 1 << 24, 1 << 26, 2.0, true, 0xd2982fffb41975b7ull},
        {"clamped strip", 5, 1 << 27, 1 << 29, 1 << 27, 1 << 29, 30.0, true, 0xee7e02bfa24fcb75ull},
        {"clamped strip too small", 20, 1 << 27, 1 << 29, 1 << 27, 1 << 29, 30.0, true,
         0x2205b9a7d9df652bull},
        {"offsets near the limits", 500, 1, 50, 1, 50, 2.0, true, 0xf45208a26937f3b2ull},
        {"bench charts", 5000, 0, 0, 0, 0, 2.0, true, 0x38e8be0772274d69ull},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        // A seed of each case's own: cases added later leave the others' inputs alone.
        std::seed_seq seed(name.begin(), name.end());
        std::mt19937 rng(seed);
        std::vector<CztPackRect> rects(static_cast<std::size_t>(c.count));
        for (std::size_t i = 0; i < rects.size(); ++i) {
            CztPackRect& r = rects[i];
            if (name == "bench charts") {
                // As the atlas bench makes them: 8 texels of borders and 5 to 55 of chart.
                const auto side = [](double f) {
                    return static_cast<std::int32_t>(8.0f + static_cast<float>(f));
                };
                const auto k = static_cast<std::int64_t>(i);
                r = {0, side(100.0 * (0.05 + 0.5 * ((k * 7919) % 97) / 97.0)), 0,
                     side(100.0 * (0.05 + 0.5 * ((k * 104729) % 89) / 89.0))};
                continue;
            }
            r = {0, Draw(rng, c.lowW, c.highW), 0, Draw(rng, c.lowH, c.highH)};
            if (name == "offsets near the limits") {
                const std::int32_t x = std::numeric_limits<std::int32_t>::max() - r.x1;
                const std::int32_t y = std::numeric_limits<std::int32_t>::min() + 3;
                r = {x, x + r.x1, y, y + r.y1};
            }
        }
        if (name.starts_with("huge")) {
            rects[5] = {0, 150000, 0, 90000};
        } else if (name == "large") {
            rects[5] = {0, 3000, 0, 2000};
        }
        const std::uint64_t hash = PackHash(rects, c.factor, c.sort);
        EXPECT_EQ(hash, c.hash) << c.name;
        // Packing its own output again gives the same: the positions it starts from do not matter.
        EXPECT_EQ(PackHash(rects, c.factor, c.sort), hash) << c.name;
    }
}

TEST(PackRectangles, OneAndTwoSquares) {
    std::vector<CztPackRect> one = {{5, 15, 7, 17}};
    std::int32_t w = 0, h = 0;
    EXPECT_DOUBLE_EQ(ZtPackRectangles(Pointers(one), w, h, 2.0, true), 1.0);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(one[0].x0, 0);
    EXPECT_EQ(one[0].x1, 10);
    EXPECT_EQ(one[0].y0, 0);
    EXPECT_EQ(one[0].y1, 10);

    // Strip height 14, width limit 28; x = 0 is forbidden for the second, (10, 0) is the leftmost corner.
    std::vector<CztPackRect> two = {{0, 10, 0, 10}, {0, 10, 0, 10}};
    EXPECT_DOUBLE_EQ(ZtPackRectangles(Pointers(two), w, h, 2.0, false), 1.4);
    EXPECT_EQ(h, 14);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(two[1].x0, 10);
    EXPECT_EQ(two[1].y0, 0);
}

TEST(PackRectangles, TooTallFailsAfterTheFirst) {
    std::int32_t w = 0, h = 0;
    // The first is placed at (0, 0) even though it is taller than the strip.
    std::vector<CztPackRect> rects = {{3, 5, 0, 100}, {0, 4, 0, 90}};
    EXPECT_EQ(ZtPackRectangles(Pointers(rects), w, h, 2.0, false), -1.0);
    EXPECT_EQ(rects[0].x0, 0);
    EXPECT_EQ(rects[0].y1, 100);
    EXPECT_EQ(rects[1].y1, 90); // untouched

    std::vector<CztPackRect*> none;
    EXPECT_EQ(ZtPackRectangles(none, w, h, 2.0, true), -1.0);
    std::vector<CztPackRect> flat = {{0, 10, 0, 0}};
    EXPECT_EQ(ZtPackRectangles(Pointers(flat), w, h, 2.0, true), -1.0);
}

TEST(PackRectangles, LowerCandidateWinsAtEqualX) {
    // A 4x2 then a 4x2: the strip is 4 high (s = trunc(sqrt(16)) = 4), so the second goes on top of the
    // first at x = 0 rather than beside it.
    std::vector<CztPackRect> rects = {{0, 4, 0, 2}, {0, 4, 0, 2}};
    std::int32_t w = 0, h = 0;
    EXPECT_DOUBLE_EQ(ZtPackRectangles(Pointers(rects), w, h, 2.0, false), 1.0);
    EXPECT_EQ(rects[1].x0, 0);
    EXPECT_EQ(rects[1].y0, 2);
    EXPECT_EQ(w, 4);
}

TEST(PackRectangles, RandomSetsNeverOverlapAndStayInTheStrip) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> size(1, 40);
    for (int round = 0; round < 12; ++round) {
        std::vector<CztPackRect> rects(static_cast<std::size_t>(5 + round * 3));
        for (CztPackRect& r : rects) {
            const int x = size(rng), y = size(rng);
            r = {x, x + size(rng), -y, -y + size(rng)};
        }
        const std::vector<CztPackRect> before = rects;
        std::int32_t w = 0, h = 0;
        double ratio = -1;
        // As the texture kernel does: larger factors until it fits.
        for (double factor : {2.0, 4.0, 30.0}) {
            ratio = ZtPackRectangles(Pointers(rects), w, h, factor, true);
            if (ratio >= 0) {
                break;
            }
        }
        ASSERT_GE(ratio, 1.0) << round;
        std::int64_t area = 0;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const CztPackRect& r = rects[i];
            EXPECT_EQ(r.x1 - r.x0, before[i].x1 - before[i].x0);
            EXPECT_EQ(r.y1 - r.y0, before[i].y1 - before[i].y0);
            EXPECT_GE(r.x0, 0);
            EXPECT_GE(r.y0, 0);
            EXPECT_LE(r.x1, w);
            EXPECT_LE(r.y1, h);
            area += std::int64_t{r.x1 - r.x0} * (r.y1 - r.y0);
            for (std::size_t j = 0; j < i; ++j) {
                EXPECT_FALSE(Overlap(r, rects[j])) << i << " and " << j;
            }
        }
        EXPECT_DOUBLE_EQ(ratio, double(w) * h / double(area));
    }
}

TEST(PackRectangles, Helpers) {
    EXPECT_TRUE(ZtRectLargerArea({0, 3, 0, 3}, {0, 2, 0, 4}));
    EXPECT_FALSE(ZtRectLargerArea({0, 2, 0, 4}, {0, 2, 0, 4}));
    EXPECT_FALSE(ZtRectLargerArea({5, 0, 0, 4}, {0, 1, 0, 1})); // inverted: area 0

    const CztPackRect region = ZtRectNoFitRegion({10, 20, 5, 8}, {0, 3, 0, 4});
    EXPECT_EQ(region.x0, 7);
    EXPECT_EQ(region.x1, 20);
    EXPECT_EQ(region.y0, 1);
    EXPECT_EQ(region.y1, 8);

    EXPECT_TRUE(ZtRectsTouch({0, 1, 0, 1}, {1, 2, 1, 2}));
    EXPECT_FALSE(ZtRectsTouch({0, 1, 0, 1}, {2, 3, 0, 1}));

    struct Case {
        int vx, vy0, vy1, hx0, hx1, hy, result;
    } cases[] = {
        {5, 0, 10, 0, 10, 5, 1},  // a plain crossing
        {0, 0, 10, 0, 10, 5, 2},  // the vertical one on the end of the horizontal one
        {5, 0, 10, 0, 10, 10, 2}, // the horizontal one on the end of the vertical one
        {5, 10, 0, 10, 0, 5, 1},  // ends given in either order
        {11, 0, 10, 0, 10, 5, 0}, {5, 0, 4, 0, 10, 5, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZtSegmentsCross(c.vx, c.vy0, c.vy1, c.hx0, c.hx1, c.hy), c.result) << c.vx << ',' << c.hy;
    }

    EXPECT_TRUE(ZtPointInsideRect(1, 1, {0, 2, 0, 2}));
    EXPECT_FALSE(ZtPointInsideRect(0, 1, {0, 2, 0, 2}));
    EXPECT_FALSE(ZtPointInsideRect(1, 1, {0, -2, 0, 2})); // x1 < x0 counts as empty

    EXPECT_EQ(ZtLeftmostLowest({3, 1, 1, 1}, {0, 5, 2, 2}), 2);
    EXPECT_EQ(ZtLeftmostLowest({}, {}), -1);
}

} // namespace
