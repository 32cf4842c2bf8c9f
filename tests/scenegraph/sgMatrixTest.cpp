#include "scenegraph/sgColor3.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgMatrix4.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgTextureExtractionOptions.h"
#include "scenegraph/sgTransformed.h"
#include "tests/scenegraph/nodeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using nodetest::Near;

CsgMatrix4 Random(std::mt19937& rng) {
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    CsgMatrix4 m;
    for (double& v : m.m) {
        v = value(rng);
    }
    return m;
}

TEST(CsgMatrix4, InverseOfIdentityAndOfRandomMatrices) {
    CsgMatrix4 out;
    EXPECT_TRUE(Near(CsgMatrix4().Inverse(out), CsgMatrix4(), 0.0));
    std::mt19937 rng(7);
    for (int n = 0; n < 50; ++n) {
        const CsgMatrix4 m = Random(rng);
        CsgMatrix4 inverse;
        m.Inverse(inverse);
        CsgMatrix4 product;
        EXPECT_TRUE(Near(CsgMatrix4::Multiply(product, m, inverse), CsgMatrix4(), 1e-8)) << n;
        // In place gives the same values.
        CsgMatrix4 same = m;
        same.Inverse(same);
        EXPECT_TRUE(Near(same, inverse, 0.0)) << n;
    }
}

TEST(CsgMatrix4, SingularInputGivesAResultWithoutError) {
    CsgMatrix4 m;
    for (int i = 0; i < 4; ++i) {
        m.m[4 * i] = 0.0; // first column zero
    }
    CsgMatrix4 out;
    m.Inverse(out);
    for (double v : out.m) {
        EXPECT_TRUE(std::isfinite(v));
    }
    CsgMatrix4 product;
    EXPECT_FALSE(Near(CsgMatrix4::Multiply(product, m, out), CsgMatrix4(), 1e-6));
    CsgMatrix4 zero;
    for (double& v : zero.m) {
        v = 0.0;
    }
    zero.Inverse(out);
    EXPECT_TRUE(Near(out, CsgMatrix4(), 0.0));
}

// The elimination written plainly, with a search for the pivot and a swap; each pivot's row divided
// through its reciprocal, or (divide) by the pivot itself at every value. skipped tells whether a
// vanishing pivot was skipped.
CsgMatrix4 PlainInverse(const CsgMatrix4& m, bool divide = false, bool* skipped = nullptr) {
    if (skipped) {
        *skipped = false;
    }
    double a[4][4];
    double o[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m.m[4 * i + j];
        }
    }
    for (int k = 0; k < 4; ++k) {
        int pivot = k;
        for (int r = k + 1; r < 4; ++r) {
            if (a[r][k] * a[r][k] > a[pivot][k] * a[pivot][k]) {
                pivot = r;
            }
        }
        for (int j = 0; j < 4; ++j) {
            std::swap(a[k][j], a[pivot][j]);
            std::swap(o[k][j], o[pivot][j]);
        }
        if (std::fabs(a[k][k]) > 1e-15) {
            for (int i = k + 1; i < 4; ++i) {
                const double factor = divide ? a[i][k] / a[k][k] : a[i][k] * (1.0 / a[k][k]);
                for (int j = 0; j < 4; ++j) {
                    a[i][j] -= factor * a[k][j];
                    o[i][j] -= factor * o[k][j];
                }
                a[i][k] = 0.0;
            }
        } else if (skipped) {
            *skipped = true;
        }
    }
    for (int k = 0; k < 4; ++k) {
        const double d = a[k][k];
        if (std::fabs(d) > 1e-15) {
            const double reciprocal = 1.0 / d;
            for (int j = 0; j < 4; ++j) {
                a[k][j] = divide ? a[k][j] / d : a[k][j] * reciprocal;
                o[k][j] = divide ? o[k][j] / d : o[k][j] * reciprocal;
            }
            a[k][k] = 1.0;
        }
    }
    for (int j = 1; j < 4; ++j) {
        for (int i = 0; i < j; ++i) {
            const double factor = a[i][j];
            for (int c = 0; c < 4; ++c) {
                a[i][c] -= factor * a[j][c];
                o[i][c] -= factor * o[j][c];
            }
            a[i][j] = 0.0;
        }
    }
    CsgMatrix4 out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out.m[4 * i + j] = o[i][j];
        }
    }
    return out;
}

// Where the elimination skips a pivot, the inverse is its result bit for bit (singular matrices keep
// the values they always had); elsewhere it is the inverse to the rounding its condition allows.
::testing::AssertionResult EliminationsValuesOrWithinRounding(const CsgMatrix4& m, const CsgMatrix4& out) {
    bool skipped = false;
    const CsgMatrix4 expected = PlainInverse(m, false, &skipped);
    double largest = 0.0;
    double largestInverse = 0.0;
    for (int i = 0; i < 16; ++i) {
        largest = std::max(largest, std::fabs(m.m[i]));
        largestInverse = std::max(largestInverse, std::fabs(expected.m[i]));
    }
    const double tolerance = 1e-13 * largest * largestInverse * largestInverse;
    for (int i = 0; i < 16; ++i) {
        const bool same = std::memcmp(&out.m[i], &expected.m[i], sizeof(double)) == 0;
        if (skipped ? !same : !(same || std::fabs(out.m[i] - expected.m[i]) <= tolerance)) {
            return ::testing::AssertionFailure()
                   << (skipped ? "skipped pivot, " : "") << "value " << i << ": " << out.m[i] << " against "
                   << expected.m[i] << " (tolerance " << tolerance << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(CsgMatrix4, InverseKeepsTheEliminationsValuesWherePivotsVanish) {
    // Pivots that tie in square (the first row must win), vanish (skipped), come from every row,
    // and entries of every size: which pivot is skipped follows from which row was the pivot.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> small(-2, 2);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    std::uniform_int_distribution<int> kind(0, 5);
    const double scales[] = {1e-16, 1e-9, 1.0, 1e9};
    for (int n = 0; n < 20000; ++n) {
        CsgMatrix4 m;
        for (double& v : m.m) {
            switch (n % 4) {
            case 0:
                v = value(rng);
                break;
            case 1:
                v = small(rng); // ties in square between +x and -x, and singular matrices
                break;
            case 2:
                v = kind(rng) < 2 ? 0.0 : value(rng) * scales[kind(rng) % 4];
                break;
            default:
                v = kind(rng) == 0 ? -0.0 : value(rng);
                break;
            }
        }
        CsgMatrix4 out;
        m.Inverse(out);
        ASSERT_TRUE(EliminationsValuesOrWithinRounding(m, out)) << "matrix " << n;
    }
}

// Pivots at the threshold and one step above it, signed zeros, ties in the pivot column and zero
// columns, at each of the four steps: vanishing pivots are skipped exactly where the plain
// elimination skips them, with its values.
TEST(CsgMatrix4, InverseAtThePivotThresholdSkipsWhereTheEliminationDoes) {
    const double above = std::nextafter(1e-15, 1.0);
    const double pivots[] = {1e-15, -1e-15, above, -above, 0.0, -0.0, 1e-300, 3.0};
    std::vector<std::pair<std::string, CsgMatrix4>> cases;
    for (int k = 0; k < 4; ++k) {
        for (double pivot : pivots) {
            // Upper triangular with the rows reversed: each step swaps in the row whose value in the
            // column is the only one left, and that value is the pivot.
            double u[4][4] = {{2, 1, -3, 0.5}, {0, -2, 4, 1}, {0, 0, 2, -1}, {0, 0, 0, 3}};
            u[k][k] = pivot;
            CsgMatrix4 m;
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j) {
                    m.m[4 * i + j] = u[3 - i][j];
                }
            }
            cases.emplace_back("step " + std::to_string(k) + " pivot " + std::to_string(pivot), m);
        }
        // A zero column k among non-zero others.
        CsgMatrix4 zeroColumn;
        const double rows[4][4] = {{1, 2, 0, 1}, {3, -1, 2, 0}, {0.5, 4, 1, -2}, {2, 1, -1, 3}};
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                zeroColumn.m[4 * i + j] = j == k ? 0.0 : rows[i][j];
            }
        }
        cases.emplace_back("zero column " + std::to_string(k), zeroColumn);
    }
    // Ties in square between +x and -x: in the first column, and in later columns after elimination.
    const double ties[][16] = {{1, 2, 3, 4, -1, 5, 6, 7, 1, 8, 9, 1, -1, 1, 1, 1},
                               {2, 1, 1, 0, 1, 3, -2, 1, 1, -1, 2, 5, 0, 1, 1, 1},
                               {0, 0, 1, 2, 1, 0, 0, 3, -1, 0, 2, 0, 0, 1, 0, -1},
                               {-2, 0, 0, 0, 2, 1, 0, 0, 2, -1, 1, 0, -2, 1, -1, 1}};
    for (const auto& values : ties) {
        CsgMatrix4 m;
        std::copy(values, values + 16, m.m);
        cases.emplace_back("ties " + std::to_string(cases.size()), m);
    }
    for (const auto& [name, m] : cases) {
        CsgMatrix4 out;
        m.Inverse(out);
        EXPECT_TRUE(EliminationsValuesOrWithinRounding(m, out)) << name;
    }
}

// Node transforms (near the origin and far from it, where the elimination takes over) and random
// matrices keep their inverses to rounding of the elimination dividing by each pivot, and a matrix
// one step from singular is still left with its vanishing pivot skipped.
TEST(CsgMatrix4, InverseWithinRoundingOfDividingByEachPivot) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::uniform_real_distribution<double> scale(0.01, 100.0);
    for (int n = 0; n < 3000; ++n) {
        CsgMatrix4 m;
        if (n % 3 != 2) {
            CsgTransformValue value;
            const double far = n % 3 == 0 ? 1.0 : 1e6;
            value.SetRotation({angle(rng), angle(rng), angle(rng)});
            value.SetScaling({scale(rng), scale(rng), scale(rng)});
            value.SetTranslation({far * angle(rng), far * angle(rng), far * angle(rng)});
            m = value.GetMatrix();
        } else {
            m = Random(rng);
        }
        CsgMatrix4 out;
        m.Inverse(out);
        const CsgMatrix4 divided = PlainInverse(m, true);
        double largest = 0.0;
        for (double v : divided.m) {
            largest = std::max(largest, std::fabs(v));
        }
        for (int i = 0; i < 16; ++i) {
            ASSERT_NEAR(out.m[i], divided.m[i], 1e-11 * largest) << "matrix " << n << " value " << i;
        }
    }
    // Rows 2 and 3 equal but for 1e-17: the last pivot stays below the threshold either way.
    CsgMatrix4 nearSingular;
    const double rows[4][4] = {{2, 1, 0, 3}, {1, 3, 1, 0}, {0, 1, 4, 1}, {0, 1, 4, 1 + 1e-17}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            nearSingular.m[4 * i + j] = rows[i][j];
        }
    }
    CsgMatrix4 out;
    nearSingular.Inverse(out);
    const CsgMatrix4 divided = PlainInverse(nearSingular, true);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(out.m[i], divided.m[i], 1e-12 * (1.0 + std::fabs(divided.m[i]))) << i;
    }
}

TEST(CsgMatrix4, MultiplyIntoAnOperandGivesTheSeparateResult) {
    std::mt19937 rng(11);
    const CsgMatrix4 a = Random(rng);
    const CsgMatrix4 b = Random(rng);
    CsgMatrix4 expected;
    CsgMatrix4::Multiply(expected, a, b);
    EXPECT_DOUBLE_EQ(expected.m[4 * 1 + 2],
                     a.m[4] * b.m[2] + a.m[5] * b.m[6] + a.m[6] * b.m[10] + a.m[7] * b.m[14]);
    CsgMatrix4 intoA = a;
    CsgMatrix4::Multiply(intoA, intoA, b);
    CsgMatrix4 intoB = b;
    CsgMatrix4::Multiply(intoB, a, intoB);
    EXPECT_TRUE(Near(intoA, expected, 0.0));
    EXPECT_TRUE(Near(intoB, expected, 0.0));
    CsgMatrix4 square = a;
    CsgMatrix4 expectedSquare;
    CsgMatrix4::Multiply(expectedSquare, a, a);
    EXPECT_TRUE(Near(CsgMatrix4::Multiply(square, square, square), expectedSquare, 0.0));
}

TEST(CsgMatrix4, TransposeAndTransform) {
    CsgMatrix4 m;
    for (int i = 0; i < 16; ++i) {
        m.m[i] = i + 1;
    }
    CsgMatrix4 t;
    m.Transpose(t);
    EXPECT_EQ(t.m[1], 5.0);
    EXPECT_EQ(t.m[4], 2.0);
    m.Transpose(m);
    EXPECT_TRUE(Near(m, t, 0.0));
    // Column-major: a translation in values 12 to 14 moves points, not directions.
    CsgMatrix4 translation;
    translation.m[12] = 1;
    translation.m[13] = 2;
    translation.m[14] = 3;
    const CztVect4<double> p = CsgMatrix4::Transform(translation, {1, 1, 1, 1});
    const CztVect4<double> v = CsgMatrix4::Transform(translation, {1, 1, 1, 0});
    EXPECT_EQ(p, (CztVect4<double>{2, 3, 4, 1}));
    EXPECT_EQ(v, (CztVect4<double>{1, 1, 1, 0}));
}

// Fills the draw context's select buffer with hit records {names, minimum depth, names...}.
int Fill(CsgDrawContext& context,
         const std::vector<std::pair<std::vector<std::uint32_t>, std::uint32_t>>& hits) {
    std::uint32_t* buffer = context.GetSelectBuffer();
    int at = 0;
    for (const auto& [names, depth] : hits) {
        buffer[at++] = static_cast<std::uint32_t>(names.size());
        buffer[at++] = depth;
        buffer[at++] = depth + 10;
        for (std::uint32_t name : names) {
            buffer[at++] = name;
        }
    }
    return static_cast<int>(hits.size());
}

TEST(CsgDrawContext, HitRecordsAreParsedAsOpenGLWritesThem) {
    nodetest::PlanDrawContext context;
    struct Case {
        std::vector<std::pair<std::vector<std::uint32_t>, std::uint32_t>> hits;
        std::pair<std::uint32_t, std::uint32_t> nearest;
        std::pair<std::uint32_t, std::uint32_t> farthest;
    };
    const Case cases[] = {
        // The nameless record clears the names; the farther one does not beat the best depth.
        {{{{7, 8}, 500}, {{}, 700}, {{9}, 900}}, {0, 0}, {9, 9}},
        {{{{7, 8}, 500}, {{9}, 400}}, {9, 9}, {7, 8}},
        // A tie keeps the earlier record.
        {{{{1, 2, 3}, 300}, {{4}, 300}}, {1, 3}, {1, 3}},
        // Depths beyond 2^31 still compare as unsigned values.
        {{{{5}, 0x7fffffffu}, {{6}, 0xfffffff0u}}, {5, 5}, {6, 6}},
    };
    for (const Case& c : cases) {
        const int count = Fill(context, c.hits);
        std::uint32_t names[2] = {111, 111};
        EXPECT_TRUE(context.FindNearestHit(count, names));
        EXPECT_EQ(std::make_pair(names[0], names[1]), c.nearest);
        EXPECT_TRUE(context.FindFarthestHit(count, names));
        EXPECT_EQ(std::make_pair(names[0], names[1]), c.farthest);
    }
}

TEST(CsgDrawContext, HitNamesGiveZeroForNamelessRecords) {
    nodetest::PlanDrawContext context;
    const int count = Fill(context, {{{7, 8}, 500}, {{}, 700}, {{9}, 900}});
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    EXPECT_TRUE(context.GetHitNames(count, pairs));
    EXPECT_EQ(pairs, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{7, 8}, {0, 0}, {9, 9}}));
    pairs.clear();
    EXPECT_FALSE(context.GetHitNames(-1, pairs));
    EXPECT_TRUE(pairs.empty());
    EXPECT_EQ(CsgDrawContext::GetSelectBufferSize(), 102400);
}

TEST(CsgDrawContext, RecordsRunningPastTheBufferEndTheWalk) {
    nodetest::PlanDrawContext context;
    std::uint32_t* buffer = context.GetSelectBuffer();
    for (int i = 0; i < CsgDrawContext::kSelectBufferSize; ++i) {
        buffer[i] = 0;
    }
    buffer[0] = 1; // one name, depth 0, name 42; then a record claiming a huge name count
    buffer[3] = 42;
    buffer[4] = 0xffffffffu;
    std::uint32_t names[2] = {0, 0};
    EXPECT_TRUE(context.FindNearestHit(1000000, names));
    EXPECT_EQ(names[0], 42u);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    EXPECT_TRUE(context.GetHitNames(1000000, pairs));
    EXPECT_EQ(pairs.size(), 1u);
}

TEST(CsgColor3, BytesPackingAndScaling) {
    CsgColor3 c = CsgColor3::FromPacked(0x102030);
    EXPECT_EQ(c.red, 0x10);
    EXPECT_EQ(c.green, 0x20);
    EXPECT_EQ(c.blue, 0x30);
    EXPECT_EQ(c.ToPacked(), 0x102030u);
    // Stored blue, green, red.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&c)[0], 0x30);
    const struct {
        double factor;
        CsgColor3 expected;
    } cases[] = {
        {0.5, CsgColor3(50, 100, 25)}, {0.999, CsgColor3(99, 199, 49)}, {2.0, CsgColor3(200, 255, 100)},
        {-1.0, CsgColor3(0, 0, 0)},    {1.0, CsgColor3(100, 200, 50)},  {std::nan(""), CsgColor3(0, 0, 0)},
    };
    for (const auto& test : cases) {
        const CsgColor3 base(100, 200, 50);
        CsgColor3 out;
        base.Scaled(out, test.factor);
        EXPECT_EQ(out, test.expected) << test.factor;
        CsgColor3 inPlace = base;
        inPlace.Scale(test.factor);
        EXPECT_EQ(inPlace, test.expected) << test.factor;
    }
}

TEST(CsgTextureExtractionOptions, DefaultsAndCopies) {
    CsgTextureExtractionOptions options;
    EXPECT_EQ((std::vector<bool>{options.m_b0, options.m_b1, options.m_b2, options.m_b3}),
              (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ((std::vector<int>{options.m_nB4, options.m_nI0, options.m_nSizeMode, options.m_nSquareSize,
                                options.m_nDensity, options.m_nPercentage, options.m_nI5, options.m_nI6,
                                options.m_nB5}),
              (std::vector<int>{0, 2, 4, 100, 100, 100, 0, 0, 0}));
    EXPECT_EQ(options.m_dAspect, 0.0);
    EXPECT_EQ(options.m_dLength, 0.0);
    options.m_dLength = 2.5;
    options.m_nI6 = 3;
    CsgTextureExtractionOptions copy;
    copy = options;
    EXPECT_EQ(copy.m_dLength, 2.5);
    EXPECT_EQ(copy.m_nI6, 3);
}

TEST(CsgNotifier, TypeAndCodes) {
    const std::vector<std::pair<int, int>> codes = {
        {CsgAddEntityNotifier().GetSubId(), 0},
        {CsgBeforeRemoveEntityNotifier().GetSubId(), 1},
        {CsgRemoveEntityNotifier().GetSubId(), 2},
        {CsgSelectionChangedNotifier().GetSubId(), 3},
        {CsgSelectionModeChangedNotifier().GetSubId(), 4},
        {CsgShowHideTransformedNotifier().GetSubId(), 5},
        {CsgCalibrationNotifier().GetSubId(), 6},
        {CsgUpdateEntityNotifier().GetSubId(), 7},
        {CsgWorldSpaceChangedNotifier().GetSubId(), 11},
        {CsgUpdateLocatorNotifier().GetSubId(), 13},
        {CtxUVChangedNotifier().GetSubId(), 14},
        {CsgUVSelectionChangedNotifier().GetSubId(), 15},
        {CsgChangeMappingGroupNotifier().GetSubId(), 17},
        {CsgUpdateMeshFirstNotifier().GetSubId(), 19},
        {CsgSplatBeginNotifier().GetSubId(), 20},
        {CsgSplatEndNotifier().GetSubId(), 21},
    };
    for (const auto& [code, expected] : codes) {
        EXPECT_EQ(code, expected);
    }
    EXPECT_EQ(CsgUpdateEntityNotifier().GetTypeId(), 15000000);
    CsgAddEntityNotifier added;
    added.Insert(5);
    added.Insert(3);
    added.Insert(5);
    EXPECT_EQ(std::vector<int>(added.GetIds().begin(), added.GetIds().end()), (std::vector<int>{3, 5}));
    const CsgWorldSpaceChangedNotifier world;
    EXPECT_EQ(world.m_rotation[0] + world.m_rotation[4] + world.m_rotation[8], 3.0);
}

} // namespace
