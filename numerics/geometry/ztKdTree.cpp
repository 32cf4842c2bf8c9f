#include "numerics/geometry/ztKdTree.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kMaxFurtherNodes = 200;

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
    m_queue = {};
    m_nAxis = -1;
    m_nNextId = 0;
    m_root = BuildNode(indices, depthLimit, std::clamp(dimensions, 1, 3), nullptr);
    m_keys.clear();
    m_keys.shrink_to_fit();
}

std::unique_ptr<CztKdTree::Node> CztKdTree::BuildNode(std::vector<int> indices, int depthLimit,
                                                      int dimensions, Node* parent) {
    auto node = std::make_unique<Node>();
    node->id = m_nNextId++;
    node->parent = parent;
    node->plane.dimensions = dimensions;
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

    // The median coordinate along the axis, then the indices split around it by key.
    m_keys.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        m_keys[i] = {m_points[static_cast<std::size_t>(indices[i])][axis], indices[i]};
    }
    std::nth_element(m_keys.begin(), m_keys.begin() + static_cast<std::ptrdiff_t>(mid), m_keys.end());
    const double median = m_keys[mid].first;
    node->plane.direction[axis] = 1.0;
    ZtNormalizeVector(node->plane.direction, 3);
    for (std::size_t i = 0; i < count; ++i) {
        m_keys[i] = {m_points[static_cast<std::size_t>(indices[i])][axis] - median, indices[i]};
    }
    std::nth_element(m_keys.begin(), m_keys.begin() + static_cast<std::ptrdiff_t>(mid), m_keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < count; ++i) {
        indices[i] = m_keys[i].second;
    }
    const CztVect3<double>& at = m_points[static_cast<std::size_t>(indices[mid])];
    node->plane.origin[0] = at.x;
    node->plane.origin[1] = at.y;
    node->plane.origin[2] = at.z;

    std::vector<int> rightIndices(indices.begin() + static_cast<std::ptrdiff_t>(mid), indices.end());
    indices.resize(mid);
    node->left = BuildNode(std::move(indices), depthLimit - 1, dimensions, node.get());
    node->right = BuildNode(std::move(rightIndices), depthLimit - 1, dimensions, node.get());
    return node;
}

const CztKdTree::Node* CztKdTree::Descend(const Node* node, const CztVect3<double>& q, int k,
                                          std::vector<double>& distances, std::vector<int>& indices) {
    while (node->kind != -1) {
        const SplitPlane& p = node->plane;
        const double s = (q.x - p.origin[0]) * p.direction[0] + (q.y - p.origin[1]) * p.direction[1] +
                         (q.z - p.origin[2]) * p.direction[2];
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
        const CztVect3<double>& p = m_points[static_cast<std::size_t>(i)];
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

int CztKdTree::NearestStart(const CztVect3<double>& q, int k, std::vector<double>& distances,
                            std::vector<int>& indices) {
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

void CztKdTree::NearestContinue(const CztVect3<double>& q, int k, std::vector<double>& distances,
                                std::vector<int>& indices) {
    const std::size_t n = static_cast<std::size_t>(std::max(k, 0));
    if (k < 1 || distances.size() != n || indices.size() != n) {
        return;
    }
    for (int step = 0; step < kMaxFurtherNodes && !m_queue.empty(); ++step) {
        const Pending next = m_queue.top();
        if (next.distance * next.distance > distances[n - 1]) {
            m_queue = {};
            return;
        }
        m_queue.pop();
        Descend(next.node, q, k, distances, indices);
    }
}
