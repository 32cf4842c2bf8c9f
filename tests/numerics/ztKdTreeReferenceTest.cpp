// The tree and its search compared with a frozen copy of the first, plain implementation: the same
// nodes, the same leaf orders and the same neighbour lists, bit for bit, over large random clouds
// (with duplicated and quantised points for ties).
#include "numerics/geometry/ztKdTree.h"
#include "numerics/geometry/ztSelect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <queue>
#include <random>
#include <span>
#include <vector>

namespace {

using P = CztVect3<double>;

// The reference: the first implementation, kept as it was.
class ReferenceKdTree {
public:
    struct Node {
        int id = 0;
        int kind = -1;
        double origin[3] = {0, 0, 0};
        double direction[3] = {0, 0, 0};
        std::unique_ptr<Node> left;
        std::unique_ptr<Node> right;
        std::vector<int> indices;
    };

    explicit ReferenceKdTree(std::span<const P> points) : m_points(points) {}

    void Build(const std::vector<int>& indices, int depthLimit, int dimensions) {
        m_root.reset();
        m_queue = {};
        m_nAxis = -1;
        m_nNextId = 0;
        m_root = BuildNode(indices, depthLimit, std::clamp(dimensions, 1, 3));
    }

    int NearestStart(const P& q, int k, std::vector<double>& distances, std::vector<int>& indices) {
        m_queue = {};
        m_nQueued = 0;
        const std::size_t n = static_cast<std::size_t>(std::max(k, 0));
        distances.assign(n, std::numeric_limits<double>::max());
        indices.assign(n, -1);
        if (!m_root || k < 1) {
            return -1;
        }
        return Descend(m_root.get(), q, k, distances, indices)->id;
    }

    void NearestContinue(const P& q, int k, std::vector<double>& distances, std::vector<int>& indices) {
        const std::size_t n = static_cast<std::size_t>(std::max(k, 0));
        if (k < 1 || distances.size() != n || indices.size() != n) {
            return;
        }
        for (int step = 0; step < 200 && !m_queue.empty(); ++step) {
            const Pending next = m_queue.top();
            if (next.distance * next.distance > distances[n - 1]) {
                m_queue = {};
                return;
            }
            m_queue.pop();
            Descend(next.node, q, k, distances, indices);
        }
    }

    const Node* GetRoot() const { return m_root.get(); }

private:
    struct Pending {
        double distance;
        std::uint64_t order;
        const Node* node;
        bool operator>(const Pending& o) const {
            return distance != o.distance ? distance > o.distance : order > o.order;
        }
    };

    static void Normalize(double* values) {
        double sum = 0;
        for (int i = 0; i < 3; ++i) {
            sum += values[i] * values[i];
        }
        const double norm = std::sqrt(sum);
        for (int i = 0; i < 3; ++i) {
            values[i] /= norm;
        }
    }

    std::unique_ptr<Node> BuildNode(std::vector<int> indices, int depthLimit, int dimensions) {
        auto node = std::make_unique<Node>();
        node->id = m_nNextId++;
        const std::size_t count = indices.size();
        if (count < 2 || depthLimit < 1) {
            node->kind = -1;
            node->indices = std::move(indices);
            return node;
        }
        node->kind = 0;
        if (++m_nAxis >= dimensions) {
            m_nAxis = 0;
        }
        const int axis = m_nAxis;
        const std::size_t mid = count / 2;
        m_keys.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            m_keys[i] = {m_points[static_cast<std::size_t>(indices[i])][axis], indices[i]};
        }
        std::nth_element(m_keys.begin(), m_keys.begin() + static_cast<std::ptrdiff_t>(mid), m_keys.end());
        const double median = m_keys[mid].first;
        node->direction[axis] = 1.0;
        Normalize(node->direction);
        for (std::size_t i = 0; i < count; ++i) {
            m_keys[i] = {m_points[static_cast<std::size_t>(indices[i])][axis] - median, indices[i]};
        }
        std::nth_element(m_keys.begin(), m_keys.begin() + static_cast<std::ptrdiff_t>(mid), m_keys.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < count; ++i) {
            indices[i] = m_keys[i].second;
        }
        const P& at = m_points[static_cast<std::size_t>(indices[mid])];
        node->origin[0] = at.x;
        node->origin[1] = at.y;
        node->origin[2] = at.z;
        std::vector<int> rightIndices(indices.begin() + static_cast<std::ptrdiff_t>(mid), indices.end());
        indices.resize(mid);
        node->left = BuildNode(std::move(indices), depthLimit - 1, dimensions);
        node->right = BuildNode(std::move(rightIndices), depthLimit - 1, dimensions);
        return node;
    }

    const Node* Descend(const Node* node, const P& q, int k, std::vector<double>& distances,
                        std::vector<int>& indices) {
        while (node->kind != -1) {
            const double s = (q.x - node->origin[0]) * node->direction[0] +
                             (q.y - node->origin[1]) * node->direction[1] +
                             (q.z - node->origin[2]) * node->direction[2];
            if (s < 0) {
                m_queue.push({std::fabs(s), m_nQueued++, node->right.get()});
                node = node->left.get();
            } else {
                m_queue.push({std::fabs(s), m_nQueued++, node->left.get()});
                node = node->right.get();
            }
        }
        const std::size_t last = static_cast<std::size_t>(k) - 1;
        for (int i : node->indices) {
            const P& p = m_points[static_cast<std::size_t>(i)];
            const double dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
            const double dd = dx * dx + dy * dy + dz * dz;
            if (dd < distances[last]) {
                std::size_t j = 0;
                while (!(dd < distances[j])) {
                    ++j;
                }
                for (std::size_t m = last; m > j; --m) {
                    distances[m] = distances[m - 1];
                    indices[m] = indices[m - 1];
                }
                distances[j] = dd;
                indices[j] = i;
            }
        }
        return node;
    }

    std::span<const P> m_points;
    std::unique_ptr<Node> m_root;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> m_queue;
    std::uint64_t m_nQueued = 0;
    int m_nAxis = -1;
    int m_nNextId = 0;
    std::vector<std::pair<double, int>> m_keys;
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Walks both trees together; returns the number of nodes that differ.
int CompareNodes(const CztKdTree::Node* ours, const ReferenceKdTree::Node* reference) {
    if (!ours || !reference) {
        return ours != nullptr || reference != nullptr;
    }
    int differences =
        ours->id != reference->id || ours->kind != reference->kind || ours->indices != reference->indices;
    for (int a = 0; a < 3; ++a) {
        differences += !SameBits(ours->plane.origin[a], reference->origin[a]) ||
                       !SameBits(ours->plane.direction[a], reference->direction[a]);
    }
    return differences + CompareNodes(ours->left.get(), reference->left.get()) +
           CompareNodes(ours->right.get(), reference->right.get());
}

enum class Shape { Slab, Quantised, Clustered, FarAway, Extreme, Spiked, Holes, Cliff };

// Random clouds: a wide slab like a scanned surface; coordinates on a coarse grid with repeated
// points, which gives equal keys and equal distances; tight clusters far apart; a slab far from the
// origin, where single precision steps are coarse next to the point spacing; clusters at the edge of
// the single precision range and beyond it, where squared distances overflow; a slab whose every
// 18th point lies far out along x, so that evenly spaced picks see only those; a slab with some
// coordinates NaN; 9217 tiny x values below large ones, so that in the first 18432 points the
// middle one is the largest tiny value: keys taken from the next value up would round the tiny
// ones together.
std::vector<P> Cloud(Shape shape, std::uint32_t seed, int n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 100.0);
    std::normal_distribution<double> g(0.0, 0.3);
    std::vector<P> points(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < points.size(); ++i) {
        switch (shape) {
        case Shape::Slab:
            points[i] = {u(rng), u(rng), 0.05 * u(rng)};
            break;
        case Shape::Quantised:
            points[i] = {std::floor(u(rng) / 5), std::floor(u(rng) / 5), std::floor(u(rng) / 50)};
            if (i > 0 && rng() % 4 == 0) {
                points[i] = points[rng() % i];
            }
            break;
        case Shape::Clustered: {
            const double c = 20.0 * static_cast<double>(rng() % 5);
            points[i] = {c + g(rng), c + g(rng), g(rng)};
            break;
        }
        case Shape::FarAway:
            points[i] = {1.0e6 + 0.1 * u(rng), -3.0e6 + 0.1 * u(rng), 0.005 * u(rng)};
            break;
        case Shape::Extreme: {
            const double scales[] = {1.0, 3.0e31, 1.0e33, 1.0e294};
            const double centres[] = {0.0, 3.4e38, 1.0e39, 1.0e300};
            const std::size_t c = rng() % 4;
            points[i] = {centres[c] + scales[c] * g(rng), -centres[c] + scales[c] * g(rng),
                         scales[c] * g(rng)};
            break;
        }
        case Shape::Spiked:
            points[i] = {(i % 18 == 0 ? 1000.0 : 0.0) + u(rng), u(rng), 0.05 * u(rng)};
            break;
        case Shape::Cliff:
            points[i] = {i < 9217 ? 1e-12 * static_cast<double>(i + 1) : 1.0e6 + u(rng), u(rng), u(rng)};
            break;
        case Shape::Holes:
            points[i] = {u(rng), u(rng), 0.05 * u(rng)};
            if (rng() % 50 == 0) {
                points[i][static_cast<int>(rng() % 3)] = std::numeric_limits<double>::quiet_NaN();
            }
            break;
        }
    }
    return points;
}

struct Case {
    Shape shape;
    std::uint32_t seed;
    int points, depth, dimensions;
    bool shuffled = true;
    int queries = 3000;
};

TEST(KdTreeReference, TreesAndNeighboursMatchTheFirstImplementation) {
    // Sizes that give leaves of a few to a few dozen points at every depth, kept small enough for
    // the sanitizer builds.
    const Case cases[] = {{Shape::Slab, 1, 30000, 10, 3},
                          {Shape::Slab, 2, 20000, 12, 3},
                          {Shape::Quantised, 3, 20000, 10, 3},
                          {Shape::Quantised, 4, 8000, 6, 2},
                          {Shape::Clustered, 5, 25000, 10, 3},
                          {Shape::Slab, 6, 3000, 0, 3},
                          {Shape::Slab, 7, 10000, 8, 1},
                          {Shape::FarAway, 8, 6000, 2, 3},
                          {Shape::Extreme, 9, 4000, 3, 3},
                          // 18432 points in their own order: the picks at every 18th place.
                          {Shape::Spiked, 10, 20480, 9, 3, false, 1000},
                          {Shape::Holes, 11, 20000, 10, 3, true, 1000},
                          {Shape::Cliff, 12, 20480, 6, 3, false, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", depth " << c.depth);
        const std::vector<P> points = Cloud(c.shape, c.seed, c.points);
        // A subset in shuffled order, so that indices and positions differ.
        std::vector<int> indices(points.size());
        std::iota(indices.begin(), indices.end(), 0);
        if (c.shuffled) {
            std::shuffle(indices.begin(), indices.end(), std::mt19937(c.seed));
        }
        indices.resize(indices.size() * 9 / 10);

        CztKdTree ours(points);
        ReferenceKdTree reference(points);
        // Built twice: a rebuild replaces the first tree.
        ours.Build(std::vector<int>(indices.begin(), indices.begin() + indices.size() / 3), c.depth + 1,
                   c.dimensions);
        ours.Build(indices, c.depth, c.dimensions);
        reference.Build(indices, c.depth, c.dimensions);
        ASSERT_EQ(CompareNodes(ours.GetRoot(), reference.GetRoot()), 0);

        std::mt19937 rng(c.seed + 100);
        std::uniform_real_distribution<double> u(-5.0, 105.0);
        std::vector<double> dOurs, dReference;
        std::vector<int> iOurs, iReference;
        int differences = 0;
        for (int q = 0; q < c.queries; ++q) {
            // Stored points (distance 0, ties among duplicates) and free positions.
            P probe;
            if (q % 2) {
                probe = points[rng() % points.size()];
            } else if (c.shape == Shape::FarAway || c.shape == Shape::Extreme) {
                // Free positions among the points: halfway between two of them.
                const P& a = points[rng() % points.size()];
                const P& b = points[rng() % points.size()];
                probe = {a.x / 2 + b.x / 2, a.y / 2 + b.y / 2, a.z / 2 + b.z / 2};
            } else {
                probe = {u(rng), u(rng), 0.05 * u(rng)};
            }
            const int k = q % 3 == 0 ? 20 : (q % 3 == 1 ? 1 : 50);
            const int leafOurs = ours.NearestStart(probe, k, dOurs, iOurs);
            const int leafReference = reference.NearestStart(probe, k, dReference, iReference);
            differences += leafOurs != leafReference;
            ours.NearestContinue(probe, k, dOurs, iOurs);
            reference.NearestContinue(probe, k, dReference, iReference);
            differences += iOurs != iReference || !std::equal(dOurs.begin(), dOurs.end(), dReference.begin(),
                                                              dReference.end(), SameBits);
        }
        EXPECT_EQ(differences, 0);
    }
}

// Values on which GCC's median-of-three pivots fail again and again, so that the selection ends in
// its heap fallback: the comparisons of one run are answered by an adversary that fixes a value
// only when it must (McIlroy's construction), and the values it fixed are the input.
std::vector<double> PivotKiller(int n) {
    const int gas = n;
    std::vector<int> value(static_cast<std::size_t>(n), gas);
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    int solid = 0;
    int candidate = -1;
    std::nth_element(order.begin(), order.begin() + n / 2, order.end(), [&](int a, int b) {
        auto& va = value[static_cast<std::size_t>(a)];
        auto& vb = value[static_cast<std::size_t>(b)];
        if (va == gas && vb == gas) {
            (a == candidate ? va : vb) = solid++;
        }
        if (va == gas) {
            candidate = a;
        } else if (vb == gas) {
            candidate = b;
        }
        return va < vb;
    });
    return {value.begin(), value.end()};
}

// The splits' selection leaves items exactly where the library's std::nth_element leaves them, ties
// and NaN included, down to its last resorts (the heap selection and the final insertion sort).
TEST(KdTreeReference, SelectionArrangesItemsAsTheLibrary) {
    struct Item {
        double value;
        int id;
    };
    std::mt19937 rng(7);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::function<double(int, int)> fills[] = {
        [&](int, int) { return static_cast<double>(rng() % 1000000); },
        [&](int, int) { return static_cast<double>(rng() % 4); }, // many ties
        [&](int, int) { return 2.5; },                            // all equal
        [&](int, int) { return rng() % 16 == 0 ? nan : static_cast<double>(rng() % 100); },
        [&](int i, int) { return static_cast<double>(i); },
        [&](int i, int n) { return static_cast<double>(n - i); },
        // Tiny values that a median subtracted from them rounds together.
        [&](int i, int) { return i % 2 ? 1e6 + static_cast<double>(rng() % 100) : 1e-12 * (rng() % 100); },
    };
    int differences = 0;
    int cases = 0;
    for (int trial = 0; trial < 1400; ++trial) {
        // Every size up to 40 (the insertion sort's and the first partitions' edges), then larger.
        const int n = trial < 280 ? trial % 40 : 1 + static_cast<int>(rng() % 3000);
        const auto& fill = fills[static_cast<std::size_t>(trial) % std::size(fills)];
        std::vector<Item> items(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            items[static_cast<std::size_t>(i)] = {fill(i, n), i};
        }
        const std::size_t nth = n == 0 ? 0 : (trial % 3 == 0 ? n / 2 : rng() % static_cast<std::size_t>(n));
        const double median = trial % 2 ? 0.0 : 1e6 + 50;
        std::vector<Item> library = items;
        std::nth_element(
            library.begin(), library.begin() + static_cast<std::ptrdiff_t>(nth), library.end(),
            [median](const Item& a, const Item& b) { return a.value - median < b.value - median; });
        ZtSelect::NthElement(items.data(), items.data() + nth, items.data() + n,
                             [median](const Item& a) { return a.value - median; });
        ++cases;
        differences += !std::equal(items.begin(), items.end(), library.begin(), library.end(),
                                   [](const Item& a, const Item& b) { return a.id == b.id; });
    }
    for (const int n : {64, 1000, 20001}) {
        const std::vector<double> values = PivotKiller(n);
        std::vector<double> library = values;
        std::vector<double> ours = values;
        std::nth_element(library.begin(), library.begin() + n / 2, library.end());
        ZtSelect::NthElement(ours.data(), ours.data() + n / 2, ours.data() + n, [](double v) { return v; });
        ++cases;
        differences += ours != library;
        // The adversary's values, as the x coordinates of a cloud, take the tree's splits there too.
        std::vector<P> points(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            points[static_cast<std::size_t>(i)] = {values[static_cast<std::size_t>(i)], 0.5 * i, 1.0};
        }
        std::vector<int> indices(points.size());
        std::iota(indices.begin(), indices.end(), 0);
        CztKdTree tree(points);
        ReferenceKdTree reference(points);
        tree.Build(indices, 4, 3);
        reference.Build(indices, 4, 3);
        differences += CompareNodes(tree.GetRoot(), reference.GetRoot());
    }
    EXPECT_EQ(differences, 0) << "of " << cases << " selections";
}

} // namespace
