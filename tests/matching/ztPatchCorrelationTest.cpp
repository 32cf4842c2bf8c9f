#include "matching/ztPatchCorrelation.h"
#include "image/ztPatchStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Gray = CztGrayT<std::uint8_t>;

// A deterministic texture without flat windows.
int Texture(int x, int y) { return (x * 37 + y * 91 + (x * y) % 23 * 7) % 200 + 20; }

std::unique_ptr<CztGrayImage> TexturedGray(int w, int h) {
    auto image = std::make_unique<CztGrayImage>(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image->GetRow(y)[x].value = static_cast<std::uint8_t>(Texture(x, y));
        }
    }
    return image;
}

std::vector<CztPatchCandidate> AsVector(const CztPatchCandidateList& list) {
    return {list.begin(), list.end()};
}

TEST(PatchCorrelation, GainAndOffsetScoreZeroAndNegationOne) {
    auto reference = TexturedGray(20, 20);
    CztGrayImage target(40, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const int v = Texture(x, y);
            target.GetRow(y)[x].value = static_cast<std::uint8_t>(v / 2 + 10);   // gain 0.5, offset 10
            target.GetRow(y)[x + 20].value = static_cast<std::uint8_t>(250 - v); // negated
        }
    }
    // Even values only, so that the halving is exact.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            reference->GetRow(y)[x].value = static_cast<std::uint8_t>(Texture(x, y) / 2 * 2);
        }
    }
    CztPatchCandidateList list;
    ScorePatchCandidatesByType({{2, 2}, {22, 2}}, *reference, 2, 2, target, 9, 9, list, 10);
    const auto result = AsVector(list);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_NEAR(result[0].score, 0.0, 1e-4);
    EXPECT_EQ(result[0].x, 2);
    EXPECT_NEAR(result[1].score, 1.0, 1e-4);
    EXPECT_EQ(result[1].x, 22);
}

TEST(PatchCorrelation, WindowsMustEndBeforeTheLastColumnAndRow) {
    auto image = TexturedGray(20, 20);
    struct Case {
        int x, y;
        bool kept;
    };
    const Case cases[] = {{11, 0, false}, {10, 0, true}, {0, 11, false}, {0, 10, true}, {-1, 0, false}};
    for (const Case& c : cases) {
        CztPatchCandidateList list;
        ScorePatchCandidatesByType({{c.x, c.y}}, *image, 0, 0, *image, 9, 9, list, 1);
        EXPECT_EQ(list.size(), c.kept ? 1u : 0u) << c.x << "," << c.y;
    }
}

TEST(PatchCorrelation, HeadOrder) {
    struct Case {
        int head;
        std::vector<double> scores;
        std::vector<int> order; // insertion numbers in final list order
    };
    const Case cases[] = {
        {1, {0.4, 0.2, 0.3, 0.1, 0.5}, {3, 4, 1, 2, 0}},
        {1, {0.2, 0.3, 0.4}, {0, 2, 1}},
        {10, {0.3, 0.3, 0.3}, {0, 1, 2}},
        {10, {0.4, 0.2, 0.3, 0.2}, {1, 3, 2, 0}},
        {2, {0.4, 0.2, 0.3, 0.1}, {3, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        CztPatchCandidateList list;
        for (std::size_t k = 0; k < c.scores.size(); ++k) {
            InsertBestCandidate(list, c.head, {c.scores[k], static_cast<int>(k), 0});
        }
        std::vector<int> order;
        for (const CztPatchCandidate& e : list) {
            order.push_back(e.x);
        }
        EXPECT_EQ(order, c.order) << "head " << c.head;
    }
}

// Windows side by side in one row, each a blend of the reference and an unrelated pattern: the
// larger the share of the reference, the lower the score.
TEST(PatchCorrelation, FallingRule) {
    const int w = 3;
    const int h = 3;
    CztGrayImage reference(w, h);
    const int base[9] = {10, 200, 30, 180, 60, 90, 240, 20, 130};
    // A pattern uncorrelated with base: the more of it a window holds, the higher its score.
    const int other[9] = {200, 10, 120, 50, 240, 30, 90, 170, 60};
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            reference.GetRow(j)[i].value = static_cast<std::uint8_t>(base[3 * j + i]);
        }
    }
    struct Step {
        double mix; // 1 = the reference, 0 = its negation
        int x, y;
    };
    auto run = [&](const std::vector<Step>& steps) {
        // One wide image holds all windows side by side on the row of the first step.
        const int y = steps.front().y;
        CztGrayImage target(64, y + h + 1);
        for (const Step& s : steps) {
            for (int j = 0; j < h; ++j) {
                for (int i = 0; i < w; ++i) {
                    const double v = s.mix * base[3 * j + i] + (1.0 - s.mix) * other[3 * j + i];
                    target.GetRow(s.y + j)[s.x + i].value = static_cast<std::uint8_t>(v + 0.5);
                }
            }
        }
        CztPatchPositions positions;
        for (const Step& s : steps) {
            positions.push_back({s.x, s.y});
        }
        CztPatchCandidateList list;
        ScorePatchCandidatesFallingByType(positions, reference, 0, 0, target, w, h, list, 1);
        std::vector<int> kept;
        for (const CztPatchCandidate& e : list) {
            kept.push_back(e.x);
        }
        std::sort(kept.begin(), kept.end());
        return kept;
    };
    // Windows spaced 4 apart so that they do not overlap; a lower mix scores higher.
    EXPECT_EQ(run({{0.7, 2, 2}, {0.8, 6, 2}, {0.6, 10, 2}}), (std::vector<int>{2, 6, 10}));
    // At x = 1 a rising score is dropped and the next fitting window is kept whatever its score.
    EXPECT_EQ(run({{0.8, 1, 1}, {0.6, 5, 1}, {0.2, 9, 1}}), (std::vector<int>{1, 9}));
}

TEST(PatchCorrelation, ColourTileAtHalfScaleReadsHalfThePosition) {
    CztColorImage parent(32, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            parent.GetRow(y)[x] = CztColor{static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5),
                                           static_cast<std::uint8_t>((x * y) % 251)};
        }
    }
    CztColorTile tile(parent, 0, 0, 32, 32, 64, 64, 0.5, 0.5, false);
    std::vector<double> values(4);
    ExtractPatchColorTile(tile, 9, 13, 2, 2, values.begin());
    const CztColor p = parent.GetRow(6)[4];
    EXPECT_DOUBLE_EQ(values[0], 0.299 * p.red + 0.587 * p.green + 0.114 * p.blue);
    const CztColor q = parent.GetRow(7)[5];
    EXPECT_DOUBLE_EQ(values[3], 0.299 * q.red + 0.587 * q.green + 0.114 * q.blue);

    // The same texture as a gray image and as a colour tile scores 0 against itself.
    CztGrayImage gray(64, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const CztColor c = parent.GetRow(y / 2)[x / 2];
            gray.GetRow(y)[x].value =
                static_cast<std::uint8_t>(0.299 * c.red + 0.587 * c.green + 0.114 * c.blue);
        }
    }
    CztPatchCandidateList list;
    ScorePatchCandidatesByType({{10, 10}}, tile, 10, 10, gray, 9, 9, list, 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_LT(list.front().score, 1e-3);
}

TEST(PatchCorrelation, OtherKindsAndBadReferencesChangeNothing) {
    auto gray = TexturedGray(30, 30);
    CztImageT<CztRGBA> rgba(30, 30);
    CztPatchCandidateList list{{0.7, 1, 1}};
    ScorePatchCandidatesByType({{2, 2}}, rgba, 0, 0, *gray, 9, 9, list, 1);
    ScorePatchCandidatesByType({{2, 2}}, *gray, 0, 0, rgba, 9, 9, list, 1);
    ScorePatchCandidatesFallingByType({{2, 2}}, rgba, 0, 0, *gray, 9, 9, list, 1);
    ScorePatchCandidatesByType({{2, 2}}, *gray, 25, 0, *gray, 9, 9, list, 1); // reference leaves the image
    ScorePatchCandidatesByType({{2, 2}}, *gray, 0, 0, *gray, 0, 9, list, 1);  // empty window
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().score, 0.7);
}

TEST(PatchCorrelation, GrayTileMatchesItsParentAtScaleOne) {
    auto parent = TexturedGray(40, 40);
    CztGrayTile tile(*parent, 5, 5, 40, 40, 40, 40, 1.0, 1.0, false);
    CztPatchCandidateList list;
    ScorePatchCandidatesByType({{12, 14}}, *parent, 7, 9, tile, 9, 9, list, 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NEAR(list.front().score, 0.0, 1e-4);
}

} // namespace

namespace {

// The score of one window by the plain arithmetic: both windows normalised on their own.
double PlainScore(const CztImage& reference, const CztImage& target, int x, int y, int w, int h) {
    const auto extract = [w, h](const CztImage& image, int px, int py, std::vector<double>& out) {
        out.resize(static_cast<std::size_t>(w * h));
        // Tiles first: a tile is also an image of its pixel type.
        if (auto* gt = dynamic_cast<const CztGrayTile*>(&image)) {
            ExtractPatchGrayTile(*gt, px, py, w, h, out.begin());
        } else if (auto* ct = dynamic_cast<const CztColorTile*>(&image)) {
            ExtractPatchColorTile(*ct, px, py, w, h, out.begin());
        } else if (auto* g = dynamic_cast<const CztGrayImage*>(&image)) {
            ExtractPatchGray(*g, px, py, w, h, out.begin());
        } else if (auto* c = dynamic_cast<const CztColorImage*>(&image)) {
            ExtractPatchColor(*c, px, py, w, h, out.begin());
        }
    };
    std::vector<double> r, t, rn(static_cast<std::size_t>(w * h)), tn(rn.size());
    extract(reference, 3, 4, r);
    extract(target, x, y, t);
    NormalizePatchForCorrelation(r.cbegin(), r.cend(), rn.begin());
    NormalizePatchForCorrelation(t.cbegin(), t.cend(), tn.begin());
    double d = 0;
    PatchCorrelationDistance(rn.cbegin(), rn.cend(), tn.cbegin(), d);
    return 0.5 * d;
}

TEST(PatchCorrelation, BatchedScoresEqualTheWindowByWindowArithmetic) {
    // Bright, dark, flat and textured stretches, so that the single-precision sums round.
    auto gray = std::make_unique<CztGrayImage>(90, 40);
    auto colour = std::make_unique<CztColorImage>(90, 40);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 90; ++x) {
            int v = x < 20 ? 250 - Texture(x, y) % 9 : (x < 30 ? 77 : Texture(x, y));
            v = x > 70 ? 3 + Texture(x, y) % 5 : v;
            gray->GetRow(y)[x].value = static_cast<std::uint8_t>(v);
            colour->GetRow(y)[x] = CztColor{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v),
                                            static_cast<std::uint8_t>(Texture(y, x))};
        }
    }
    const CztGrayTile grayTile(*gray, 0, 0, 90, 40, 60, 30, 1.37, 1.21, false);
    const CztColorTile colourTile(*colour, 0, 0, 90, 40, 60, 30, 1.37, 1.21, false);
    // Whole rows (runs of eight and a remainder), scattered corners and corners outside; and a
    // dense block, whose area is read at once.
    CztPatchPositions spread;
    for (const int y : {0, 7, 13}) {
        for (int x = 0; x < 80; ++x) {
            spread.push_back({x, y});
        }
    }
    for (int k = 0; k < 40; ++k) {
        spread.push_back({(k * 29) % 75, (k * 11) % 25});
    }
    spread.push_back({-1, 0});
    CztPatchPositions dense;
    for (int y = 1; y < 7; ++y) {
        for (int x = 2; x < 18; ++x) {
            dense.push_back({x, y});
        }
    }
    dense.push_back({40, 3});
    const CztImage* images[] = {gray.get(), colour.get(), &grayTile, &colourTile};
    for (const CztPatchPositions& candidates : {spread, dense}) {
        for (const CztImage* reference : images) {
            for (const CztImage* target : images) {
                for (const int size : {9, 17}) {
                    CztPatchCandidateList list;
                    ScorePatchCandidatesByType(candidates, *reference, 3, 4, *target, size, size, list, 3);
                    std::size_t fitting = 0;
                    for (const CztVect2<int>& c : candidates) {
                        fitting +=
                            c.x >= 0 && c.x + size < target->GetWidth() && c.y + size < target->GetHeight();
                    }
                    ASSERT_EQ(list.size(), fitting);
                    // The same up to the rounding of the window-by-window dot product (the
                    // statistics of each window are its own); a window whose single-precision
                    // variance falls to the floor scores far outside [0, 1].
                    for (const CztPatchCandidate& c : list) {
                        const double plain = PlainScore(*reference, *target, c.x, c.y, size, size);
                        ASSERT_NEAR(c.score, plain, 1e-12 * std::max(1.0, std::abs(plain)))
                            << reference->GetTypeCode() << " " << target->GetTypeCode() << " " << c.x << ","
                            << c.y;
                    }
                }
            }
        }
    }
}

} // namespace

namespace {

// Gray windows of every kind the integer sums must get right: textured, bright with little
// contrast (its running sum of squares rounds in single precision), flat, flat but for one pixel,
// dark, and windows wider than one single-precision run of products.
TEST(PatchCorrelation, GrayWindowsScoreAsTheWindowByWindowArithmetic) {
    struct Kind {
        const char* name;
        int w, h;
        int (*value)(int x, int y);
    };
    const Kind kinds[] = {
        {"textured", 17, 17,
         [](int x, int y) {
             return Texture(x, y);
         }},
        {"bright", 17, 17,
         [](int x, int y) {
             return 250 - Texture(x, y) % 4;
         }},
        {"flat", 9, 9,
         [](int, int) {
             return 77;
         }},
        {"one pixel", 9, 9,
         [](int x, int y) {
             return x == 13 && y == 5 ? 201 : 200;
         }},
        {"dark", 9, 9,
         [](int x, int y) {
             return Texture(x, y) % 3;
         }},
        {"wide", 261, 2,
         [](int x, int y) {
             return 255 - Texture(x, y) % 50;
         }},
    };
    for (const Kind& kind : kinds) {
        const int width = kind.w + 40;
        const int height = kind.h + 30;
        CztGrayImage target(width, height);
        CztGrayImage reference(width, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                target.GetRow(y)[x].value = static_cast<std::uint8_t>(kind.value(x, y));
                reference.GetRow(y)[x].value = static_cast<std::uint8_t>(kind.value(x + 3, y + 1));
            }
        }
        // A dense block (its area read at once) and the same corners one at a time.
        CztPatchPositions dense;
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 20; ++x) {
                dense.push_back({x, y});
            }
        }
        CztPatchCandidateList block;
        ScorePatchCandidatesByType(dense, reference, 3, 4, target, kind.w, kind.h, block, 5);
        ASSERT_EQ(block.size(), dense.size()) << kind.name;
        for (const CztPatchCandidate& c : block) {
            CztPatchCandidateList single;
            ScorePatchCandidatesByType({{c.x, c.y}}, reference, 3, 4, target, kind.w, kind.h, single, 1);
            ASSERT_EQ(single.size(), 1u);
            EXPECT_EQ(single.front().score, c.score) << kind.name << " " << c.x << "," << c.y;
            const double plain = PlainScore(reference, target, c.x, c.y, kind.w, kind.h);
            // A window whose single-precision variance falls to the floor scores far outside [0, 1].
            EXPECT_NEAR(c.score, plain, 1e-12 * std::max(1.0, std::abs(plain)))
                << kind.name << " " << c.x << "," << c.y;
        }
    }
}

std::uint8_t Byte(int v) { return static_cast<std::uint8_t>(v); }

// Colour windows against gray and colour references: their lumas are not integers, so the
// single-precision sums of each window round in its own order. Bright with little contrast, flat,
// one channel of one pixel apart, dark; the dense block reaches the right edge, where the last
// windows of a row do not fit.
TEST(PatchCorrelation, ColourWindowsScoreAsTheWindowByWindowArithmetic) {
    struct Kind {
        const char* name;
        CztColor (*value)(int x, int y);
    };
    const Kind kinds[] = {
        {"textured",
         [](int x, int y) {
             return CztColor{Byte(Texture(x, y)), Byte(Texture(y, x)), Byte(Texture(x + 7, y))};
         }},
        {"bright",
         [](int x, int y) {
             return CztColor{Byte(250 - Texture(x, y) % 4), Byte(253 - Texture(y, x) % 3), 251};
         }},
        {"flat",
         [](int, int) {
             return CztColor{77, 140, 201};
         }},
        {"one channel",
         [](int x, int y) {
             return CztColor{200, Byte(x == 13 && y == 5 ? 101 : 100), 30};
         }},
        {"dark",
         [](int x, int y) {
             return CztColor{Byte(Texture(x, y) % 3), 0, Byte(Texture(y, x) % 2)};
         }},
    };
    constexpr int kSize = 11;
    for (const Kind& kind : kinds) {
        const int width = kSize + 30;
        const int height = kSize + 14;
        CztColorImage target(width, height);
        CztColorImage colourReference(width, height);
        CztGrayImage grayReference(width, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                target.GetRow(y)[x] = kind.value(x, y);
                colourReference.GetRow(y)[x] = kind.value(x + 3, y + 1);
                grayReference.GetRow(y)[x].value = static_cast<std::uint8_t>(Texture(x, y));
            }
        }
        CztPatchPositions dense;
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x + kSize <= width; ++x) {
                dense.push_back({x, y});
            }
        }
        const CztImage* references[] = {&colourReference, &grayReference};
        for (const CztImage* reference : references) {
            CztPatchCandidateList block;
            ScorePatchCandidatesByType(dense, *reference, 3, 4, target, kSize, kSize, block, 5);
            ASSERT_EQ(block.size(), static_cast<std::size_t>(12 * (width - kSize))) << kind.name;
            for (const CztPatchCandidate& c : block) {
                const double plain = PlainScore(*reference, target, c.x, c.y, kSize, kSize);
                ASSERT_NEAR(c.score, plain, 1e-12 * std::max(1.0, std::abs(plain)))
                    << kind.name << " " << reference->GetTypeCode() << " " << c.x << "," << c.y;
            }
        }
    }
}

// A dense gray search whose rows run up to the right edge, where the last window of each row does
// not fit: the fitting ones score as window by window, and nothing is read past the region.
TEST(PatchCorrelation, DenseGraySearchUpToTheRightEdge) {
    constexpr int kSize = 9;
    auto target = TexturedGray(40, 24);
    auto reference = TexturedGray(30, 30);
    CztPatchPositions dense;
    for (int y = 0; y + kSize < 24; ++y) {
        for (int x = 0; x + kSize <= 40; ++x) {
            dense.push_back({x, y});
        }
    }
    CztPatchCandidateList block;
    ScorePatchCandidatesByType(dense, *reference, 3, 4, *target, kSize, kSize, block, 5);
    ASSERT_EQ(block.size(), static_cast<std::size_t>((24 - kSize) * (40 - kSize)));
    for (const CztPatchCandidate& c : block) {
        const double plain = PlainScore(*reference, *target, c.x, c.y, kSize, kSize);
        ASSERT_NEAR(c.score, plain, 1e-12 * std::max(1.0, std::abs(plain))) << c.x << "," << c.y;
    }
}

// Results go in one at a time as InsertBestCandidate puts them, after what the list held.
TEST(PatchCorrelation, ScoredCandidatesJoinTheListAsSingleInsertions) {
    auto image = TexturedGray(60, 40);
    CztPatchPositions corners;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; x += 3) {
            corners.push_back({x, y});
        }
    }
    for (const int head : {0, 1, 3, 10}) {
        const CztPatchCandidateList start{{0.4, -1, -1}, {0.1, -2, -2}, {0.9, -3, -3}};
        CztPatchCandidateList scored = start;
        ScorePatchCandidatesByType(corners, *image, 5, 7, *image, 9, 9, scored, head);
        CztPatchCandidateList expected = start;
        for (const CztVect2<int>& c : corners) {
            CztPatchCandidateList one;
            ScorePatchCandidatesByType({c}, *image, 5, 7, *image, 9, 9, one, 1);
            ASSERT_EQ(one.size(), 1u);
            InsertBestCandidate(expected, head, one.front());
        }
        ASSERT_EQ(scored.size(), expected.size());
        for (std::size_t k = 0; k < scored.size(); ++k) {
            EXPECT_EQ(scored[k].x, expected[k].x) << "head " << head << " entry " << k;
            EXPECT_EQ(scored[k].y, expected[k].y) << "head " << head << " entry " << k;
            EXPECT_EQ(scored[k].score, expected[k].score) << "head " << head << " entry " << k;
        }
    }
}

} // namespace

namespace {

// Dense colour searches are summed in blocks of neighbouring windows, several rows at once. Every
// layout of the asked corners (each dense enough for the region to be read at once) must score
// each corner as the window-by-window arithmetic: blocks wanted whole, in two rows, in one row
// only, the ragged blocks at the right and bottom of the region, corners in shuffled order and
// asked twice.
TEST(PatchCorrelation, ColourBlocksScoreEveryLayoutOfCorners) {
    constexpr int kWidth = 64;
    constexpr int kHeight = 44;
    CztColorImage colour(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // A bright stretch of little contrast, where the single-precision sums round most.
            colour.GetRow(y)[x] =
                x < 24 ? CztColor{Byte(250 - Texture(x, y) % 5), Byte(248 - Texture(y, x) % 3), 252}
                       : CztColor{Byte(Texture(x, y)), Byte(Texture(y, x)), Byte(Texture(x + 7, y))};
        }
    }
    const CztColorTile tile(colour, 0, 0, kWidth, kHeight, 50, 36, 1.21, 1.17, false);
    struct Layout {
        const char* name;
        bool (*asks)(int x, int y);
    };
    const Layout layouts[] = {
        {"whole",
         [](int, int) {
             return true;
         }},
        {"two rows",
         [](int x, int y) {
             return y % 4 < 2 && x % 5 != 0;
         }},
        {"one row a block",
         [](int x, int y) {
             return y % 4 == 1 && x > 0;
         }},
        {"scattered",
         [](int x, int y) {
             return Texture(x, y) % 7 < 3;
         }},
    };
    constexpr int kSize = 9;
    const CztImage* targets[] = {&colour, &tile};
    for (const Layout& layout : layouts) {
        for (const CztImage* target : targets) {
            // A region of 27 × 23 corners: neither a whole number of lanes nor of rows.
            CztPatchPositions corners;
            for (int y = 2; y < 25; ++y) {
                for (int x = 1; x < 28; ++x) {
                    if (layout.asks(x, y)) {
                        corners.push_back({x, y});
                    }
                }
            }
            // Shuffled (reversed in runs of seven), with a few corners asked twice.
            for (std::size_t k = 0; k + 7 <= corners.size(); k += 7) {
                std::reverse(corners.begin() + static_cast<std::ptrdiff_t>(k),
                             corners.begin() + static_cast<std::ptrdiff_t>(k + 7));
            }
            const std::size_t asked = corners.size();
            for (std::size_t k = 0; k < asked; k += 11) {
                corners.push_back(corners[k]);
            }
            CztPatchCandidateList list;
            ScorePatchCandidatesByType(corners, colour, 3, 4, *target, kSize, kSize, list, 4);
            ASSERT_EQ(list.size(), corners.size()) << layout.name;
            for (const CztPatchCandidate& c : list) {
                const double plain = PlainScore(colour, *target, c.x, c.y, kSize, kSize);
                ASSERT_NEAR(c.score, plain, 1e-12 * std::max(1.0, std::abs(plain)))
                    << layout.name << " " << target->GetTypeCode() << " " << c.x << "," << c.y;
            }
        }
    }
}

} // namespace
