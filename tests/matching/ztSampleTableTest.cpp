/*
 * Checks the drawing of k-element index subsets from a pool of n. If at least as many subsets are
 * wanted as exist, the full list must come in a fixed order; otherwise the random draw must give
 * distinct, sorted and repeatable subsets. The tests fill a ZtSampleTable through the drawing
 * functions and read back its count and flat index array, then cover refused requests, the
 * capacity limit and the small sorters.
 */
#include "matching/ztSampleTable.h"
#include "matching/ztRandom.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Subset s occupies the places s * k up to (s + 1) * k of the flat array: for k = 3, subset 1 is
// at 3 to 5. The loop stops at count, since a table may have room for more subsets than were
// drawn.
std::vector<std::vector<int>> Subsets(const ZtSampleTable& table) {
    std::vector<std::vector<int>> out;
    for (int s = 0; s < table.count; ++s) {
        out.emplace_back(table.indices.begin() + s * table.k, table.indices.begin() + (s + 1) * table.k);
    }
    return out;
}

TEST(SampleTable, ListsEverySubsetInItsOrder) {
    struct Case {
        int k;
        int n;
        std::vector<std::vector<int>> expected;
    };
    // Each subset ascends, and the list starts at the top of the pool with the last index falling
    // slowest. The 50 wanted below exceed each total, so the full list is due.
    const Case cases[] = {
        {1, 4, {{3}, {2}, {1}, {0}}},
        {2, 4, {{2, 3}, {1, 3}, {0, 3}, {1, 2}, {0, 2}, {0, 1}}},
        {3,
         5,
         {{2, 3, 4},
          {1, 3, 4},
          {0, 3, 4},
          {1, 2, 4},
          {0, 2, 4},
          {0, 1, 4},
          {1, 2, 3},
          {0, 2, 3},
          {0, 1, 3},
          {0, 1, 2}}},
        {3, 3, {{0, 1, 2}}},
        {7, 7, {{0, 1, 2, 3, 4, 5, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "k " << c.k << " n " << c.n);
        ZtSampleTable table(c.k, 50);
        ASSERT_TRUE(ZtDrawSubsets(50, &table, c.n, true));
        EXPECT_EQ(Subsets(table), c.expected);
    }
}

TEST(SampleTable, WantedAtLeastTheTotalListsTheTotal) {
    ZtSampleTable table(3, 81);
    ASSERT_TRUE(ZtDrawSubsets3(81, &table, 6));
    EXPECT_EQ(table.count, 20);
    // Here the wanted number equals the total of 10 pairs from 5, the boundary at which listing
    // still replaces drawing.
    ZtSampleTable exact(2, 10);
    ASSERT_TRUE(ZtDrawSubsets2(10, &exact, 5));
    EXPECT_EQ(exact.count, 10);
}

TEST(SampleTable, RandomSubsetsAreDistinctSortedAndReproducible) {
    for (int k = 1; k <= 7; ++k) {
        SCOPED_TRACE(k);
        ZtSampleTable first(k, 60);
        ZtSampleTable second(k, 60);
        // Twelve indices give 66 pairs and at least 66 subsets for k up to 7, enough for a random
        // draw of 60. For k = 1 they would give just 12, so that case needs the larger pool.
        const int n = k == 1 ? 70 : 12;
        ASSERT_TRUE(ZtDrawSubsets(60, &first, n, true));
        ZtRandom(); // a drawing that reseeds does not depend on what came before
        ASSERT_TRUE(ZtDrawSubsets(60, &second, n, true));
        EXPECT_EQ(first.count, 60);
        EXPECT_EQ(first.indices, second.indices);
        std::set<std::vector<int>> seen;
        for (const auto& subset : Subsets(first)) {
            for (std::size_t i = 0; i < subset.size(); ++i) {
                EXPECT_GE(subset[i], 0);
                EXPECT_LT(subset[i], n);
                if (i > 0) {
                    EXPECT_LT(subset[i - 1], subset[i]);
                }
            }
            // The insertion fails for a subset already seen, which would reveal a repeat.
            EXPECT_TRUE(seen.insert(subset).second);
        }
    }
}

TEST(SampleTable, NearlyAllSubsetsStillEnds) {
    ZtSampleTable table(2, 44);
    // At the last draw just two of the pairs are still unused, so a draw that rejects repeats has
    // to get past many of them.
    ASSERT_TRUE(ZtDrawSubsets(44, &table, 10, true)); // 45 pairs exist
    EXPECT_EQ(table.count, 44);
}

TEST(SampleTable, EdgeCases) {
    ZtSampleTable table(3, 5);
    // An odd value set beforehand shows that a refused request leaves the count untouched.
    table.count = -7;
    EXPECT_FALSE(ZtDrawSubsets(5, &table, 2, true)); // n < k
    EXPECT_EQ(table.count, -7);

    ASSERT_TRUE(ZtDrawSubsets(0, &table, 10, true)); // nothing wanted, random mode
    EXPECT_EQ(table.count, 0);

    ASSERT_TRUE(ZtDrawSubsets(1000, &table, 30, true)); // clamped to the capacity
    EXPECT_EQ(table.count, 5);

    ZtSampleTable eight(8, 4);
    // Subsets of eight are refused, although the table itself can be built; seven is the largest
    // size drawn in these tests.
    EXPECT_FALSE(ZtDrawSubsets(4, &eight, 20, true));
    // This asks for 8 * 2^27 = 2^30 indices, 4 GiB at four bytes each, and must throw instead of
    // yielding a table that is too small.
    EXPECT_THROW(ZtSampleTable(8, 1 << 27), std::bad_alloc);

    // The repeated 2 checks that equal values are both kept.
    int four[4] = {9, 2, 7, 2};
    ZtSortFour(four);
    EXPECT_EQ((std::vector<int>(four, four + 4)), (std::vector<int>{2, 2, 7, 9}));
    int six[6] = {5, 4, 3, 2, 1, 0};
    ZtSortSix(six);
    EXPECT_EQ((std::vector<int>(six, six + 6)), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(SampleTable, LargePoolDrawsFromWhatTheGeneratorReaches) {
    ZtSampleTable table(1, 200);
    ASSERT_TRUE(ZtDrawSubsets(200, &table, 1000000, true));
    EXPECT_EQ(table.count, 200);
    // The table's capacity equals the 200 drawn, so this loop meets no unfilled places.
    for (int index : table.indices) {
        EXPECT_LE(index, ZT_RAND_MAX);
    }
}

} // namespace
