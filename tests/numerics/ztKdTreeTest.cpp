/*
 * Tests k-nearest-neighbour queries on a tree of 3D points by comparing them with an exhaustive
 * search over seeded random clouds. A tree is constructed on a point vector, then built from a
 * list of indices into it, and query results are such indices too. Query runs the two search calls
 * in order on the same pair of vectors, and CompareWithBruteForce counts disagreements over many
 * probes. Further tests cover tiny inputs, node order after a rebuild, and two trees working at
 * once on separate threads.
 */
#include "numerics/geometry/ztKdTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>
#include <thread>

namespace {

using P = CztVect3<double>;
constexpr double kFar = std::numeric_limits<double>::max();

// The same seed gives the same cloud, so a failure can be repeated.
std::vector<P> Cloud(std::uint32_t seed, int n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-10, 10);
    std::vector<P> points(static_cast<std::size_t>(n));
    for (P& p : points) {
        // Braces evaluate left to right, which fixes the order of the draws. The factor 0.2
        // flattens the cloud to z between -2 and 2.
        p = {u(rng), u(rng), 0.2 * u(rng)};
    }
    return points;
}

std::vector<int> AllIndices(std::size_t n) {
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

double Squared(const P& a, const P& b) {
    const P d = a - b;
    return P::Dot(d, d);
}

// The k nearest by brute force, ties by index.
std::vector<int> BruteForce(const std::vector<P>& points, const P& q, int k) {
    std::vector<int> order = AllIndices(points.size());
    // Stability over the ascending start order is what settles ties by index; std::sort could
    // leave equal distances in either order.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return Squared(points[a], q) < Squared(points[b], q); });
    // A k above the point count shortens this list, while the tree pads its own with -1, so the
    // two compare equal only for k up to the point count.
    order.resize(std::min(order.size(), static_cast<std::size_t>(k)));
    return order;
}

std::vector<int> Query(CztKdTree& tree, const P& q, int k, std::vector<double>* distancesOut = nullptr) {
    std::vector<double> distances;
    std::vector<int> indices;
    tree.NearestStart(q, k, distances, indices);
    // Must follow NearestStart with the same q, k and vectors, since it carries on from the
    // candidates they hold.
    tree.NearestContinue(q, k, distances, indices);
    if (distancesOut) {
        *distancesOut = distances;
    }
    return indices;
}

// Returns the number of queries whose neighbours differ from brute force.
int CompareWithBruteForce(std::uint32_t seed, int n, int depth, int k, int queries) {
    const std::vector<P> points = Cloud(seed, n);
    CztKdTree tree(points);
    tree.Build(AllIndices(points.size()), depth, 3);
    // The shifted seed gives probes that are different points from the cloud's own.
    const std::vector<P> probes = Cloud(seed + 1000, queries);
    int mismatches = 0;
    for (const P& q : probes) {
        std::vector<double> distances;
        const std::vector<int> got = Query(tree, q, k, &distances);
        // A wrong list adds 1 and unsorted distances add 1 more, so one query can count twice;
        // zero still means full agreement.
        mismatches += got != BruteForce(points, q, k);
        if (!std::is_sorted(distances.begin(), distances.end())) {
            ++mismatches;
        }
    }
    return mismatches;
}

TEST(KdTree, NeighboursEqualBruteForceOnSeededClouds) {
    struct Case {
        std::uint32_t seed;
        int points, depth, k;
    } cases[] = {{1, 300, 10, 1}, {2, 1000, 10, 10}, {3, 2000, 10, 20}, {4, 500, 4, 50}, {5, 64, 10, 64}};
    for (const Case& c : cases) {
        EXPECT_EQ(CompareWithBruteForce(c.seed, c.points, c.depth, c.k, 100), 0)
            << "seed " << c.seed << " k " << c.k;
    }
}

TEST(KdTree, SmallTreesAndEdgeQueries) {
    const std::vector<P> one = {{1, 2, 3}};
    CztKdTree single(one);
    std::vector<double> distances;
    std::vector<int> indices;
    EXPECT_EQ(single.NearestStart({0, 0, 0}, 1, distances, indices), -1); // not built yet
    // Even without a tree the output is sized to k and filled with -1.
    EXPECT_EQ(indices, std::vector<int>{-1});
    single.Build({0}, 10, 3);
    ASSERT_NE(single.GetRoot(), nullptr);
    EXPECT_EQ(single.GetRoot()->kind, -1);
    // One point makes the root the only node, so the first search call alone finds it.
    EXPECT_EQ(single.NearestStart({1, 2, 4}, 1, distances, indices), 0);
    EXPECT_EQ(indices, std::vector<int>{0});
    EXPECT_EQ(distances, std::vector<double>{1.0});

    // k beyond the number of points: trailing entries keep the largest finite double and -1.
    const std::vector<P> three = {{0, 0, 0}, {1, 0, 0}, {5, 0, 0}};
    CztKdTree tree(three);
    tree.Build(AllIndices(3), 10, 3);
    const std::vector<int> got = Query(tree, {1, 0, 0}, 5, &distances);
    EXPECT_EQ(got, (std::vector<int>{1, 0, 2, -1, -1}));
    // Distances are squared: from x = 1 to x = 5 is 4, reported as 16.
    EXPECT_EQ(distances, (std::vector<double>{0, 1, 16, kFar, kFar}));

    // Two points at the same distance: the one found first stays first (depth 0 scans in index order).
    const std::vector<P> tie = {{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}};
    CztKdTree flat(tie);
    // All three points lie at squared distance 4 from the origin, so only the scan order can rank
    // them.
    flat.Build(AllIndices(3), 0, 3);
    EXPECT_EQ(flat.GetRoot()->indices.size(), 3u);
    EXPECT_EQ(Query(flat, {0, 0, 0}, 3), (std::vector<int>{0, 1, 2}));

    // Since indices still holds {0} from the single-point query, the empty result shows that k = 0
    // clears the vector.
    EXPECT_EQ(tree.NearestStart({0, 0, 0}, 0, distances, indices), -1);
    EXPECT_TRUE(indices.empty());
}

TEST(KdTree, EveryBuildStartsItsAxesAndIdsAfresh) {
    const std::vector<P> points = Cloud(9, 100);
    CztKdTree tree(points);
    // The second pass rebuilds the same object; ids or axes carried over from the first would fail
    // the checks below.
    for (int build = 0; build < 2; ++build) {
        tree.Build(AllIndices(points.size()), 3, 3);
        const CztKdTree::Node* root = tree.GetRoot();
        ASSERT_EQ(root->kind, 0);
        EXPECT_EQ(root->id, 0);
        EXPECT_EQ(root->plane.direction[0], 1.0); // x first
        EXPECT_EQ(root->left->id, 1);             // the left subtree is built first
        EXPECT_EQ(root->left->plane.direction[1], 1.0);
        EXPECT_EQ(root->left->left->plane.direction[2], 1.0);
        EXPECT_EQ(root->left->parent, root);
        // The median point is the split origin; the left side holds no greater key.
        const double split = root->plane.origin[0];
        // An explicit stack walks the left subtree. Nodes of kind 0 have both children, and the
        // indices of whatever node is popped are checked against the root's split.
        std::vector<const CztKdTree::Node*> stack = {root->left.get()};
        while (!stack.empty()) {
            const CztKdTree::Node* n = stack.back();
            stack.pop_back();
            if (n->kind == 0) {
                stack.push_back(n->left.get());
                stack.push_back(n->right.get());
            }
            for (int i : n->indices) {
                EXPECT_LE(points[i].x, split);
            }
        }
    }
}

TEST(KdTree, TreesOnTwoThreadsShareNothing) {
    const std::vector<P> a = Cloud(21, 3000), b = Cloud(22, 3000);
    std::vector<int> resultA, resultB;
    auto work = [](const std::vector<P>& points, std::vector<int>& out) {
        CztKdTree tree(points);
        for (int round = 0; round < 3; ++round) {
            tree.Build(AllIndices(points.size()), 10, 3);
        }
        out = Query(tree, {0.5, -0.5, 0.1}, 20);
    };
    // std::thread copies its arguments, so std::ref is needed for the result to reach the outer
    // vector. Each thread writes its own, and both are read only after the joins.
    std::thread ta(work, std::cref(a), std::ref(resultA));
    std::thread tb(work, std::cref(b), std::ref(resultB));
    ta.join();
    tb.join();
    EXPECT_EQ(resultA, BruteForce(a, {0.5, -0.5, 0.1}, 20));
    EXPECT_EQ(resultB, BruteForce(b, {0.5, -0.5, 0.1}, 20));
}

TEST(KdTree, NormalizeVector) {
    double v[3] = {3, 0, 4};
    ZtNormalizeVector(v, 3);
    // The length of (3, 0, 4) is 5, hence 0.6 and 0.8.
    EXPECT_DOUBLE_EQ(v[0], 0.6);
    EXPECT_DOUBLE_EQ(v[2], 0.8);
}

} // namespace
