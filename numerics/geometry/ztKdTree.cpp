#include "numerics/geometry/ztKdTree.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kMaxFurtherNodes = 200;
constexpr std::ptrdiff_t kRunLength = 16;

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
    m_runs.clear();
    m_runPoints.clear();
    m_runPlaces.clear();
    // The indices and their points travel together through the splits, so that each point is read
    // from the caller's list once.
    m_buildIndices = indices;
    m_buildPoints.resize(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        m_buildPoints[i] = m_points[static_cast<std::size_t>(indices[i])];
    }
    m_root = BuildNode(0, indices.size(), depthLimit, std::clamp(dimensions, 1, 3), nullptr);
    m_keys = {};
    m_values = {};
    m_buildIndices = {};
    m_buildPoints = {};
    m_moved = {};
    m_movedPoints = {};
}

std::unique_ptr<CztKdTree::Node> CztKdTree::BuildNode(std::size_t lo, std::size_t hi, int depthLimit,
                                                      int dimensions, Node* parent) {
    auto node = std::make_unique<Node>();
    node->id = m_nNextId++;
    node->parent = parent;
    node->plane.dimensions = dimensions;
    const std::size_t count = hi - lo;
    int* indices = m_buildIndices.data() + lo;
    CztVect3<double>* points = m_buildPoints.data() + lo;
    if (count < 2 || depthLimit < 1) {
        node->kind = -1;
        node->indices.assign(indices, indices + count);
        BuildRuns(*node, points);
        return node;
    }
    node->kind = 0;
    if (++m_nAxis >= dimensions) {
        m_nAxis = 0;
    }
    const int axis = m_nAxis;
    const std::size_t mid = count / 2;

    // The median coordinate along the axis (selected among the bare values: the same value as among
    // (value, index) pairs), then the indices split around it by key, the key compared alone. The
    // selection moves the keys by their comparisons only, so a key carrying its place instead of its
    // index is moved alike; the places then move the indices and their points.
    m_keys.resize(count);
    m_values.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        m_values[i] = points[i][axis];
    }
    std::nth_element(m_values.begin(), m_values.begin() + static_cast<std::ptrdiff_t>(mid),
                     m_values.begin() + static_cast<std::ptrdiff_t>(count));
    const double median = m_values[mid];
    node->plane.direction[axis] = 1.0;
    ZtNormalizeVector(node->plane.direction, 3);
    for (std::size_t i = 0; i < count; ++i) {
        m_keys[i] = {points[i][axis] - median, static_cast<int>(i)};
    }
    std::nth_element(m_keys.begin(), m_keys.begin() + static_cast<std::ptrdiff_t>(mid),
                     m_keys.begin() + static_cast<std::ptrdiff_t>(count),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    m_moved.resize(count);
    m_movedPoints.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto from = static_cast<std::size_t>(m_keys[i].second);
        m_moved[i] = indices[from];
        m_movedPoints[i] = points[from];
    }
    std::copy(m_moved.begin(), m_moved.begin() + static_cast<std::ptrdiff_t>(count), indices);
    std::copy(m_movedPoints.begin(), m_movedPoints.begin() + static_cast<std::ptrdiff_t>(count), points);
    const CztVect3<double>& at = points[mid];
    node->plane.origin[0] = at.x;
    node->plane.origin[1] = at.y;
    node->plane.origin[2] = at.z;

    node->left = BuildNode(lo, lo + mid, depthLimit - 1, dimensions, node.get());
    node->right = BuildNode(lo + mid, hi, depthLimit - 1, dimensions, node.get());
    return node;
}

void CztKdTree::BuildRuns(const Node& leaf, const CztVect3<double>* leafPoints) {
    const std::size_t n = leaf.indices.size();
    const double inf = std::numeric_limits<double>::infinity();
    const Box empty = {{inf, inf, inf}, {-inf, -inf, -inf}};
    // NaN coordinates stay out of the boxes: such a point's distance never enters the lists.
    const auto grow = [](Box& box, const CztVect3<double>& p) {
        for (int a = 0; a < 3; ++a) {
            box.lower[a] = p[a] < box.lower[a] ? p[a] : box.lower[a];
            box.upper[a] = p[a] > box.upper[a] ? p[a] : box.upper[a];
        }
    };
    LeafRuns runs;
    runs.box = empty;
    for (std::size_t i = 0; i < n; ++i) {
        grow(runs.box, leafPoints[i]);
    }
    // A grid over the leaf's box with about one cell per run length of points, the longest sides
    // halved first; each cell that holds points becomes a run.
    const std::size_t target = std::max<std::size_t>(1, n / static_cast<std::size_t>(kRunLength));
    double extent[3];
    int cells[3] = {1, 1, 1};
    for (int a = 0; a < 3; ++a) {
        const double e = runs.box.upper[a] - runs.box.lower[a];
        extent[a] = std::isfinite(e) && e > 0 ? e : 0.0;
    }
    for (std::size_t total = 1; total * 2 <= target;) {
        int widest = -1;
        double longest = 0;
        for (int a = 0; a < 3; ++a) {
            if (extent[a] / cells[a] > longest) {
                longest = extent[a] / cells[a];
                widest = a;
            }
        }
        if (widest < 0) {
            break;
        }
        cells[widest] *= 2;
        total *= 2;
    }
    const auto cellOf = [&](const CztVect3<double>& p) {
        std::size_t cell = 0;
        for (int a = 0; a < 3; ++a) {
            double t = extent[a] > 0 ? (p[a] - runs.box.lower[a]) / extent[a] * cells[a] : 0.0;
            t = t >= 0 ? std::min(t, static_cast<double>(cells[a] - 1)) : 0.0; // NaN to 0 as well
            cell = cell * static_cast<std::size_t>(cells[a]) + static_cast<std::size_t>(t);
        }
        return cell;
    };
    const std::size_t cellCount = static_cast<std::size_t>(cells[0]) * static_cast<std::size_t>(cells[1]) *
                                  static_cast<std::size_t>(cells[2]);
    m_cellStarts.assign(cellCount + 1, 0);
    m_cellOfPoint.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        m_cellOfPoint[i] = cellOf(leafPoints[i]);
        ++m_cellStarts[m_cellOfPoint[i] + 1];
    }
    for (std::size_t c = 0; c < cellCount; ++c) {
        m_cellStarts[c + 1] += m_cellStarts[c];
    }
    const std::size_t base = m_runPoints.size();
    m_runPoints.resize(base + n);
    m_runPlaces.resize(base + n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = base + m_cellStarts[m_cellOfPoint[i]]++;
        m_runPoints[at] = leaf.indices[i];
        m_runPlaces[at] = static_cast<std::int32_t>(i);
    }
    // Each cell's start has moved to the next cell's: the runs are [start of c - 1, start of c).
    runs.begin = static_cast<std::int32_t>(m_runs.size());
    std::size_t begin = 0;
    for (std::size_t c = 0; c < cellCount; ++c) {
        const std::size_t end = m_cellStarts[c];
        if (end > begin) {
            Run run{empty, static_cast<std::int32_t>(base + begin), static_cast<std::int32_t>(base + end)};
            for (std::size_t e = base + begin; e < base + end; ++e) {
                grow(run.box, leafPoints[static_cast<std::size_t>(m_runPlaces[e])]);
            }
            m_runs.push_back(run);
        }
        begin = end;
    }
    runs.end = static_cast<std::int32_t>(m_runs.size());
    m_leafRuns.resize(std::max(m_leafRuns.size(), static_cast<std::size_t>(leaf.id) + 1));
    m_leafRuns[static_cast<std::size_t>(leaf.id)] = runs;
}

void CztKdTree::ScanLeaf(const Node* leaf, const CztVect3<double>& q, std::size_t last,
                         std::vector<double>& distances, std::vector<int>& indices) {
    // The squared distance to the nearest point of a box, formed as a point's is: rounding is
    // monotone, so no point of the box comes out below it.
    const double qc[3] = {q.x, q.y, q.z};
    const auto boxDistance = [&qc](const Box& box) {
        double d[3];
        for (int a = 0; a < 3; ++a) {
            const double c =
                qc[a] < box.lower[a] ? box.lower[a] : (qc[a] > box.upper[a] ? box.upper[a] : qc[a]);
            d[a] = qc[a] - c;
        }
        return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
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
    for (std::int32_t r = runs.begin; r < runs.end; ++r) {
        const double d = boxDistance(m_runs[static_cast<std::size_t>(r)].box);
        if (!(d > dist[last])) {
            m_runOrder.push_back({d, r});
        }
    }
    std::sort(m_runOrder.begin(), m_runOrder.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // The points are read in an order of the caller's list that no cache foresees: the next run's
    // are asked for while this one is measured.
    const auto prefetch = [this](std::size_t o) {
        if (o < m_runOrder.size()) {
            const Run& run = m_runs[static_cast<std::size_t>(m_runOrder[o].second)];
            for (std::int32_t e = run.begin; e < run.end; ++e) {
                __builtin_prefetch(
                    &m_points[static_cast<std::size_t>(m_runPoints[static_cast<std::size_t>(e)])]);
            }
        }
    };
    for (std::size_t o = 0; o < 4; ++o) {
        prefetch(o);
    }
    for (std::size_t o = 0; o < m_runOrder.size(); ++o) {
        const auto [runDistance, r] = m_runOrder[o];
        if (runDistance > dist[last]) {
            break;
        }
        prefetch(o + 4);
        const Run& run = m_runs[static_cast<std::size_t>(r)];
        for (std::int32_t e = run.begin; e < run.end; ++e) {
            const int i = m_runPoints[static_cast<std::size_t>(e)];
            const CztVect3<double>& p = m_points[static_cast<std::size_t>(i)];
            const double dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
            const double dd = dx * dx + dy * dy + dz * dz;
            if (!(dd <= dist[last])) {
                continue;
            }
            const std::int64_t rank = visit << 32 | m_runPlaces[static_cast<std::size_t>(e)];
            if (!(dd < dist[last] || rank < ranks[last])) {
                continue;
            }
            std::size_t j = 0;
            while (!(dd < dist[j] || (dd == dist[j] && rank < ranks[j]))) {
                ++j;
            }
            for (std::size_t m = last; m > j; --m) {
                dist[m] = dist[m - 1];
                ids[m] = ids[m - 1];
                ranks[m] = ranks[m - 1];
            }
            dist[j] = dd;
            ids[j] = i;
            ranks[j] = rank;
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
