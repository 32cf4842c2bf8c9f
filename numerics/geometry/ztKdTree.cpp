#include "numerics/geometry/ztKdTree.h"
#include "numerics/geometry/ztSelect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

constexpr int kMaxFurtherNodes = 200;
// Points per run and per group of a run: a few points per group keep the boxes tight, so that few
// of the caller's points are read per query.
constexpr std::size_t kRunPoints = 32;
constexpr std::size_t kBlockRuns = 8;

// Calls f with the axis as a constant, so that loops over points read one coordinate directly.
template <typename F>
decltype(auto) WithAxis(int axis, F&& f) {
    switch (axis) {
    case 0:
        return f(std::integral_constant<int, 0>{});
    case 1:
        return f(std::integral_constant<int, 1>{});
    default:
        return f(std::integral_constant<int, 2>{});
    }
}

// The value at the middle place of the items' coordinates along Axis, as a selection among them
// finds it. On many items a sorted sample brackets it; one pass counts the values below and above
// the bracket and keeps those in it, among which it is selected. When the bracket misses it, or on
// NaN, all values are selected.
template <int Axis, typename Item>
double MedianAlong(const Item* items, std::size_t count, std::vector<double>& values,
                   std::vector<double>& sample) {
    const std::size_t mid = count / 2;
    const std::size_t sampled = count >= 16384 ? 1024 : (count >= 2048 ? 256 : 0);
    if (sampled > 0) {
        // Four standard deviations of the sample's middle place either side.
        const std::size_t margin = sampled / 16;
        sample.resize(sampled);
        bool ordered = true;
        for (std::size_t s = 0; s < sampled; ++s) {
            const double v = items[s * count / sampled].point[Axis];
            sample[s] = v;
            ordered = ordered && v == v;
        }
        if (ordered) {
            std::sort(sample.begin(), sample.end());
            const double lower = sample[sampled / 2 - margin];
            const double upper = sample[sampled / 2 + margin];
            // The bracket holds an eighth of the values as a rule: room for a quarter keeps the
            // build's memory small, and more than that is selected among all values.
            const std::size_t room = count / 4;
            values.resize(std::max(values.size(), room));
            double* kept = values.data();
            std::size_t below = 0;
            std::size_t above = 0;
            std::size_t nKept = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const double v = items[i].point[Axis];
                below += v < lower;
                above += v > upper;
                kept[std::min(nKept, room - 1)] = v;
                nKept += v >= lower && v <= upper;
            }
            if (nKept <= room && below + above + nKept == count && below <= mid && mid < below + nKept) {
                ZtSelect::NthElement(kept, kept + (mid - below), kept + nKept, [](double v) { return v; });
                return kept[mid - below];
            }
        }
    }
    values.resize(std::max(values.size(), count));
    double* kept = values.data();
    for (std::size_t i = 0; i < count; ++i) {
        kept[i] = items[i].point[Axis];
    }
    ZtSelect::NthElement(kept, kept + mid, kept + count, [](double v) { return v; });
    return kept[mid];
}

// Selects the item at the middle place by key, the coordinate along Axis less the median, the key
// compared alone.
template <int Axis, typename Item>
void SplitAlong(Item* items, std::size_t count, double median) {
    ZtSelect::NthElement(items, items + count / 2, items + count,
                         [median](const Item& a) { return a.point[Axis] - median; });
}

} // namespace

void ZtNormalizeVector(double* values, int count) {
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += values[i] * values[i];
    }
    const double norm = std::sqrt(sum);
    for (int i = 0; i < count; ++i) {
        values[i] /= norm;
    }
}

CztKdTree::Node::~Node() {
    left.reset();
    right.reset();
}

CztKdTree::CztKdTree(std::span<const CztVect3<double>> points) : m_points(points) {}

CztKdTree::~CztKdTree() = default;

void CztKdTree::Build(const std::vector<int>& indices, int depthLimit, int dimensions) {
    m_root.reset();
    m_queue.clear();
    m_nAxis = -1;
    m_nNextId = 0;
    m_leafRuns.clear();
    m_blocks.clear();
    m_runs.clear();
    m_groups.clear();
    ReserveLayout(indices.size(), depthLimit);
    // Filled without zeroing first: the items are written once.
    m_buildItems.clear();
    m_buildItems.reserve(indices.size());
    for (const int i : indices) {
        m_buildItems.push_back({m_points[static_cast<std::size_t>(i)], i});
    }
    m_root = BuildNode(0, indices.size(), depthLimit, std::clamp(dimensions, 1, 3), nullptr);
    m_buildItems = {};
    m_values = {};
    m_sample = {};
    m_pieces = {};
    m_runPieces = {};
    m_leafOrder = {};
    m_leafKeys = {};
    m_leafItems = nullptr;
}

void CztKdTree::ReserveLayout(std::size_t count, int depthLimit) {
    // The leaves' sizes follow from the count alone (every split halves it), taking at most two
    // values at a depth: each size's runs are counted once. The groups' array, the largest, grows
    // as it fills: allocated at its final size up front it came fresh from the system, page by
    // page, on every build.
    std::vector<std::pair<std::size_t, std::size_t>> runsBySize;
    const auto leafRuns = [&runsBySize](std::size_t n) {
        for (const auto& [size, runs] : runsBySize) {
            if (size == n) {
                return runs;
            }
        }
        std::size_t runs = 0;
        std::vector<std::size_t> pending = {n};
        while (!pending.empty()) {
            const std::size_t c = pending.back();
            pending.pop_back();
            if (c <= kRunPoints) {
                runs += c > 0;
            } else {
                pending.push_back(c / 2);
                pending.push_back(c - c / 2);
            }
        }
        runsBySize.push_back({n, runs});
        return runs;
    };
    std::size_t runs = 0;
    std::size_t blocks = 0;
    std::size_t nodes = 0;
    const auto visit = [&](const auto& self, std::size_t n, int depth) -> void {
        ++nodes;
        if (n < 2 || depth < 1) {
            const std::size_t leaf = leafRuns(n);
            runs += leaf;
            blocks += (leaf + kBlockRuns - 1) / kBlockRuns;
            return;
        }
        self(self, n / 2, depth - 1);
        self(self, n - n / 2, depth - 1);
    };
    visit(visit, count, depthLimit);
    m_runs.reserve(runs);
    m_blocks.reserve(blocks);
    m_leafRuns.reserve(nodes);
}

std::unique_ptr<CztKdTree::Node> CztKdTree::BuildNode(std::size_t lo, std::size_t hi, int depthLimit,
                                                      int dimensions, Node* parent) {
    auto node = std::make_unique<Node>();
    node->id = m_nNextId++;
    node->parent = parent;
    node->plane.dimensions = dimensions;
    const std::size_t count = hi - lo;
    BuildItem* items = m_buildItems.data() + lo;
    if (count < 2 || depthLimit < 1) {
        node->kind = -1;
        node->indices.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            node->indices.push_back(items[i].index);
        }
        BuildRuns(*node, items);
        return node;
    }
    node->kind = 0;
    if (++m_nAxis >= dimensions) {
        m_nAxis = 0;
    }
    const int axis = m_nAxis;
    const std::size_t mid = count / 2;

    // The median coordinate along the axis (selected among the bare values: the same value as among
    // (value, index) pairs), then the points split around it by key, the key compared alone. The
    // selection moves the items by their comparisons only, so items carrying their point along are
    // moved as bare (key, index) pairs would be.
    node->plane.direction[axis] = 1.0;
    ZtNormalizeVector(node->plane.direction, 3);
    WithAxis(axis, [&](auto a) {
        const double median = MedianAlong<decltype(a)::value>(items, count, m_values, m_sample);
        SplitAlong<decltype(a)::value>(items, count, median);
    });
    const CztVect3<double>& at = items[mid].point;
    node->plane.origin[0] = at.x;
    node->plane.origin[1] = at.y;
    node->plane.origin[2] = at.z;

    node->left = BuildNode(lo, lo + mid, depthLimit - 1, dimensions, node.get());
    node->right = BuildNode(lo + mid, hi, depthLimit - 1, dimensions, node.get());
    return node;
}

namespace {

// The nearest floats at or below and at or above v, for boxes that hold every point they are built
// from; values beyond the float range go to its end or to infinity.
float FloatBelow(double v) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    if (v > std::numeric_limits<float>::max()) {
        return v == std::numeric_limits<double>::infinity() ? inf : std::numeric_limits<float>::max();
    }
    if (v < -std::numeric_limits<float>::max()) {
        return -inf;
    }
    // Rounded down by one step, as std::nextafter(f, -inf) steps from the finite f, chosen without
    // branches: whether the rounding went up is as likely as not.
    const float f = static_cast<float>(v);
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    std::uint32_t down = bits - 1 + 2 * (bits >> 31);
    down = (bits & 0x7fffffffu) == 0 ? 0x80000001u : down;
    bits = static_cast<double>(f) > v ? down : bits;
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

float FloatAbove(double v) { return -FloatBelow(-v); }

// Puts the k-th smallest of n distinct keys at k, the smaller ones before it and the greater ones
// after it (in no particular order: the keys being distinct, the two sets are the same whatever the
// order). Partitions without branches on the keys, which come in no order a predictor could learn:
// each key is written to both ends of a scratch array of n, and the end it belongs to keeps it.
void SelectDistinct(std::uint64_t* keys, std::size_t n, std::size_t k, std::uint64_t* scratch) {
    for (int round = 0; n > 4; ++round) {
        if (round == 64) {
            // Pivots unlucky again and again: the library's selection bounds the work.
            std::nth_element(keys, keys + k, keys + n);
            return;
        }
        // The median of three distinct keys has one below it, so that both parts are non-empty.
        const std::uint64_t a = keys[0], b = keys[n / 2], c = keys[n - 1];
        const std::uint64_t pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
        std::size_t below = 0;
        std::size_t above = n - 1;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t v = keys[i];
            const bool low = v < pivot;
            scratch[below] = v;
            scratch[above] = v;
            below += low;
            above -= !low;
        }
        std::copy(scratch, scratch + n, keys);
        if (k < below) {
            n = below;
        } else {
            keys += below;
            n -= below;
            k -= below;
        }
    }
    // The last few placed by their ranks.
    std::uint64_t sorted[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t rank = 0;
        for (std::size_t j = 0; j < n; ++j) {
            rank += keys[j] < keys[i];
        }
        sorted[rank] = keys[i];
    }
    std::copy(sorted, sorted + n, keys);
}

} // namespace

void CztKdTree::SplitPlaces(std::size_t lo, std::size_t hi, std::size_t maxCount, Box bounds) {
    if (hi - lo <= maxCount) {
        if (hi > lo) {
            m_pieces.push_back({lo, hi});
        }
        return;
    }
    // The bounds narrow with every split: close enough to choose the side, and cheaper than the box.
    int axis = 0;
    double longest = -1;
    for (int a = 0; a < 3; ++a) {
        const double e = bounds.upper[a] - bounds.lower[a];
        if (e > longest) {
            longest = e;
            axis = a;
        }
    }
    // Any split into halves by count is sound, the boxes being measured afterwards: the places are
    // selected by their coordinate in single precision, its bits ordered as unsigned numbers in the
    // high half of a 64-bit key (NaN last).
    const std::uint32_t* keys = m_leafKeys.data() + axis;
    for (std::size_t e = lo; e < hi; ++e) {
        const std::uint64_t place = m_leafOrder[e] & 0xffffffffu;
        m_leafOrder[e] = std::uint64_t{keys[3 * place]} << 32 | place;
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    SelectDistinct(m_leafOrder.data() + lo, hi - lo, mid - lo, m_leafOrder.data() + m_leafOrder.size() / 2);
    Box below = bounds;
    Box above = bounds;
    below.upper[axis] = above.lower[axis] = m_leafItems[m_leafOrder[mid] & 0xffffffffu].point[axis];
    SplitPlaces(lo, mid, maxCount, below);
    SplitPlaces(mid, hi, maxCount, above);
}

CztKdTree::Span CztKdTree::SpanOf(std::size_t lo, std::size_t hi) const {
    const double inf = std::numeric_limits<double>::infinity();
    Box box = {{inf, inf, inf}, {-inf, -inf, -inf}};
    for (std::size_t e = lo; e < hi; ++e) {
        const CztVect3<double>& p = m_leafItems[m_leafOrder[e] & 0xffffffffu].point;
        for (int a = 0; a < 3; ++a) {
            box.lower[a] = p[a] < box.lower[a] ? p[a] : box.lower[a];
            box.upper[a] = p[a] > box.upper[a] ? p[a] : box.upper[a];
        }
    }
    Span span{};
    for (int a = 0; a < 3; ++a) {
        span.lower[a] = FloatBelow(box.lower[a]);
        span.upper[a] = FloatAbove(box.upper[a]);
    }
    span.begin = static_cast<std::int32_t>(lo);
    span.end = static_cast<std::int32_t>(hi);
    return span;
}

void CztKdTree::BuildRuns(const Node& leaf, const BuildItem* leafItems) {
    const std::size_t n = leaf.indices.size();
    const double inf = std::numeric_limits<double>::infinity();
    LeafRuns runs;
    // NaN coordinates stay out of the boxes: such a point's distance never enters the lists.
    runs.box = {{inf, inf, inf}, {-inf, -inf, -inf}};
    for (std::size_t i = 0; i < n; ++i) {
        const CztVect3<double>& p = leafItems[i].point;
        for (int a = 0; a < 3; ++a) {
            runs.box.lower[a] = p[a] < runs.box.lower[a] ? p[a] : runs.box.lower[a];
            runs.box.upper[a] = p[a] > runs.box.upper[a] ? p[a] : runs.box.upper[a];
        }
    }
    // The leaf's places are split at medians into runs, and each run again into groups.
    m_leafItems = leafItems;
    const float limit = std::numeric_limits<float>::max();
    m_leafKeys.resize(3 * n);
    for (std::size_t i = 0; i < 3 * n; ++i) {
        const double v = leafItems[i / 3].point[static_cast<int>(i % 3)];
        const float f = v == v ? static_cast<float>(std::clamp(v, -double(limit), double(limit))) : limit;
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        m_leafKeys[i] = bits & 0x80000000u ? ~bits : bits | 0x80000000u;
    }
    // The order's second half is the selections' scratch.
    m_leafOrder.resize(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        m_leafOrder[i] = i;
    }
    m_pieces.clear();
    SplitPlaces(0, n, kRunPoints, runs.box);
    m_runPieces.swap(m_pieces);
    const std::size_t firstRun = m_runs.size();
    for (const auto& [lo, hi] : m_runPieces) {
        m_pieces.clear();
        Span run = SpanOf(lo, hi);
        const Box runBounds = {{run.lower[0], run.lower[1], run.lower[2]},
                               {run.upper[0], run.upper[1], run.upper[2]}};
        SplitPlaces(lo, hi, static_cast<std::size_t>(kGroupPoints), runBounds);
        run.begin = static_cast<std::int32_t>(m_groups.size());
        for (const auto& [groupLo, groupHi] : m_pieces) {
            const Span box = SpanOf(groupLo, groupHi);
            Group group{};
            std::copy(box.lower, box.lower + 3, group.lower);
            std::copy(box.upper, box.upper + 3, group.upper);
            group.count = static_cast<std::int32_t>(groupHi - groupLo);
            for (std::size_t e = groupLo; e < groupHi; ++e) {
                const auto place = static_cast<std::int32_t>(m_leafOrder[e] & 0xffffffffu);
                group.indices[e - groupLo] = leaf.indices[static_cast<std::size_t>(place)];
                group.places[e - groupLo] = place;
            }
            m_groups.push_back(group);
        }
        run.end = static_cast<std::int32_t>(m_groups.size());
        m_runs.push_back(run);
    }
    runs.firstBlock = static_cast<std::int32_t>(m_blocks.size());
    for (std::size_t r = firstRun; r < m_runs.size(); r += kBlockRuns) {
        const std::size_t end = std::min(r + kBlockRuns, m_runs.size());
        Span block = m_runs[r];
        for (std::size_t o = r + 1; o < end; ++o) {
            for (int a = 0; a < 3; ++a) {
                block.lower[a] = std::min(block.lower[a], m_runs[o].lower[a]);
                block.upper[a] = std::max(block.upper[a], m_runs[o].upper[a]);
            }
        }
        block.begin = static_cast<std::int32_t>(r);
        block.end = static_cast<std::int32_t>(end);
        m_blocks.push_back(block);
    }
    runs.lastBlock = static_cast<std::int32_t>(m_blocks.size());
    m_leafRuns.resize(std::max(m_leafRuns.size(), static_cast<std::size_t>(leaf.id) + 1));
    m_leafRuns[static_cast<std::size_t>(leaf.id)] = runs;
}

void CztKdTree::ScanLeaf(const Node* leaf, const CztVect3<double>& q, std::size_t last,
                         std::vector<double>& distances, std::vector<int>& indices) {
    // The squared distance to the nearest point of a box: on each axis the gap below or above it, 0
    // inside. Rounding is monotone, so no point of the box comes out below it; an empty box (lower
    // +inf, upper -inf) comes out infinite.
    const auto boxDistance = [&q](const auto& box) {
        const double dx = std::max(std::max(box.lower[0] - q.x, q.x - box.upper[0]), 0.0);
        const double dy = std::max(std::max(box.lower[1] - q.y, q.y - box.upper[1]), 0.0);
        const double dz = std::max(std::max(box.lower[2] - q.z, q.z - box.upper[2]), 0.0);
        return dx * dx + dy * dy + dz * dz;
    };
    const std::int64_t visit = m_nLeavesVisited++;
    double* dist = distances.data();
    int* ids = indices.data();
    std::int64_t* ranks = m_ranks.data();
    const LeafRuns& runs = m_leafRuns[static_cast<std::size_t>(leaf->id)];
    if (boxDistance(runs.box) > dist[last]) {
        return;
    }
    // Nearest runs first: the k-th distance falls soonest and more runs are passed over.
    m_runOrder.clear();
    for (std::int32_t b = runs.firstBlock; b < runs.lastBlock; ++b) {
        const Span& block = m_blocks[static_cast<std::size_t>(b)];
        if (boxDistance(block) > dist[last]) {
            continue;
        }
        for (std::int32_t r = block.begin; r < block.end; ++r) {
            const double d = boxDistance(m_runs[static_cast<std::size_t>(r)]);
            if (!(d > dist[last])) {
                m_runOrder.push_back({d, r});
            }
        }
    }
    std::sort(m_runOrder.begin(), m_runOrder.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [runDistance, r] : m_runOrder) {
        if (runDistance > dist[last]) {
            break;
        }
        const Span& run = m_runs[static_cast<std::size_t>(r)];
        // The caller's points lie in an order no cache foresees: those of every group still in
        // reach are asked for before the first is measured.
        m_groupOrder.clear();
        for (std::int32_t g = run.begin; g < run.end; ++g) {
            const Group& group = m_groups[static_cast<std::size_t>(g)];
            if (!(boxDistance(group) > dist[last])) {
                m_groupOrder.push_back(&group);
                for (std::int32_t e = 0; e < group.count; ++e) {
                    __builtin_prefetch(&m_points[static_cast<std::size_t>(group.indices[e])]);
                }
            }
        }
        for (const Group* group : m_groupOrder) {
            for (std::int32_t e = 0; e < group->count; ++e) {
                const int i = group->indices[e];
                const CztVect3<double>& p = m_points[static_cast<std::size_t>(i)];
                const double dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
                const double dd = dx * dx + dy * dy + dz * dz;
                if (!(dd <= dist[last])) {
                    continue;
                }
                const std::int64_t rank = visit << 32 | group->places[e];
                if (!(dd < dist[last] || rank < ranks[last])) {
                    continue;
                }
                // The lists are ordered by (distance, rank): the place is found from the back, where
                // most new entries go, moving the ones passed.
                std::size_t j = last;
                while (j > 0 && (dd < dist[j - 1] || (dd == dist[j - 1] && rank < ranks[j - 1]))) {
                    dist[j] = dist[j - 1];
                    ids[j] = ids[j - 1];
                    ranks[j] = ranks[j - 1];
                    --j;
                }
                dist[j] = dd;
                ids[j] = i;
                ranks[j] = rank;
            }
        }
    }
}

const CztKdTree::Node* CztKdTree::Descend(const Node* node, const CztVect3<double>& q, int k,
                                          std::vector<double>& distances, std::vector<int>& indices) {
    while (node->kind != -1) {
        const SplitPlane& p = node->plane;
        const double s = (q.x - p.origin[0]) * p.direction[0] + (q.y - p.origin[1]) * p.direction[1] +
                         (q.z - p.origin[2]) * p.direction[2];
        if (s < 0) {
            m_queue.push_back({std::fabs(s), m_nQueued++, node->right.get()});
            node = node->left.get();
        } else {
            m_queue.push_back({std::fabs(s), m_nQueued++, node->left.get()});
            node = node->right.get();
        }
        std::push_heap(m_queue.begin(), m_queue.end(), std::greater<Pending>());
    }
    ScanLeaf(node, q, static_cast<std::size_t>(k) - 1, distances, indices);
    return node;
}

int CztKdTree::NearestStart(const CztVect3<double>& q, int k, std::vector<double>& distances,
                            std::vector<int>& indices) {
    m_queue.clear();
    m_nQueued = 0;
    m_nLeavesVisited = 0;
    const std::size_t n = static_cast<std::size_t>(std::max(k, 0));
    distances.assign(n, std::numeric_limits<double>::max());
    indices.assign(n, -1);
    m_ranks.assign(n, -1);
    if (!m_root || k < 1) {
        return -1;
    }
    return Descend(m_root.get(), q, k, distances, indices)->id;
}

void CztKdTree::NearestContinue(const CztVect3<double>& q, int k, std::vector<double>& distances,
                                std::vector<int>& indices) {
    const std::size_t n = static_cast<std::size_t>(std::max(k, 0));
    if (k < 1 || distances.size() != n || indices.size() != n) {
        return;
    }
    if (m_ranks.size() != n) {
        m_ranks.assign(n, -1);
    }
    for (int step = 0; step < kMaxFurtherNodes && !m_queue.empty(); ++step) {
        std::pop_heap(m_queue.begin(), m_queue.end(), std::greater<Pending>());
        const Pending next = m_queue.back();
        if (next.distance * next.distance > distances[n - 1]) {
            m_queue.clear();
            return;
        }
        m_queue.pop_back();
        Descend(next.node, q, k, distances, indices);
    }
}
