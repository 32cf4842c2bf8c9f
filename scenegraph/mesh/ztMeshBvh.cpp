#include "scenegraph/mesh/ztMeshBvh.h"

#include "numerics/geometry/ztTesselator.h"
#include "scenegraph/mesh/ztTopoMesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace {

using V3 = CztVect3<double>;

constexpr int kLeafSize = 4;
// Subtrees of more triangles than this, down to the third level, are built on threads of their own.
constexpr int kParallelCount = 65536;
constexpr int kParallelDepth = 3;

// The nodes of the subtree over count triangles, for every count a median split makes from the
// whole: a subtree's nodes lie together, the left child next to its parent and the right one after
// the left's subtree, so that threads can fill subtrees side by side.
void CountNodes(int count, std::unordered_map<int, int>& counts) {
    if (counts.count(count) != 0) {
        return;
    }
    if (count <= kLeafSize) {
        counts[count] = 1;
        return;
    }
    CountNodes(count / 2, counts);
    CountNodes(count - count / 2, counts);
    counts[count] = 1 + counts[count / 2] + counts[count - count / 2];
}

// Cuts a face as the drawers do and keeps its triangles as mesh vertices: a convex outline as a fan
// from its first corner (GL_POLYGON covers the same area), other outlines as the ears come.
class FaceCutter : public CztTesselator {
public:
    std::vector<std::array<const CztVertex*, 3>> triangles;

    void EmitTriangle(int a, int b, int c) override {
        triangles.push_back({GetSourceVertex(a), GetSourceVertex(b), GetSourceVertex(c)});
    }
    bool EmitConvex(const int* ring, int count) override {
        for (int i = 1; i + 1 < count; ++i) {
            EmitTriangle(ring[0], ring[i], ring[i + 1]);
        }
        return true;
    }
};

// The ray's entry and exit t of the box, clipped to [t0, t1]; false when it misses. An axis the ray
// runs along is a slab it is either inside or outside of for its whole length.
bool RayBox(const double lo[3], const double hi[3], const V3& origin, const V3& inverse, const V3& direction,
            double t0, double t1, double& enter, double& exit) {
    for (int a = 0; a < 3; ++a) {
        if (direction[a] == 0.0) {
            if (origin[a] < lo[a] || origin[a] > hi[a]) {
                return false;
            }
            continue;
        }
        double near = (lo[a] - origin[a]) * inverse[a];
        double far = (hi[a] - origin[a]) * inverse[a];
        if (near > far) {
            std::swap(near, far);
        }
        t0 = std::max(t0, near);
        t1 = std::min(t1, far);
        if (t0 > t1) {
            return false;
        }
    }
    enter = t0;
    exit = t1;
    return true;
}

// The float at or below the value, and the one at or above it: a box in floats that holds the
// double box. Beyond the float range the box opens to the infinities.
float FloatBelow(double value) {
    if (value < -std::numeric_limits<float>::max()) {
        return -std::numeric_limits<float>::infinity();
    }
    if (value > std::numeric_limits<float>::max()) {
        return std::numeric_limits<float>::max();
    }
    const auto f = static_cast<float>(value);
    return static_cast<double>(f) > value ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float FloatAbove(double value) {
    if (value > std::numeric_limits<float>::max()) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -std::numeric_limits<float>::max()) {
        return -std::numeric_limits<float>::max();
    }
    const auto f = static_cast<float>(value);
    return static_cast<double>(f) < value ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

} // namespace

void CztMeshBvh::Clear() {
    m_positions.clear();
    m_faceOf.clear();
    m_nodes.clear();
    m_wide.clear();
}

void CztMeshBvh::Build(const CztTopoMesh& mesh) {
    Clear();
    std::vector<V3> corners;
    std::vector<std::int32_t> faces;
    corners.reserve(static_cast<std::size_t>(mesh.m_faces.GetCount()) * 3);
    faces.reserve(static_cast<std::size_t>(mesh.m_faces.GetCount()));
    FaceCutter cutter;
    for (int f = 0; f < mesh.m_faces.GetCount(); ++f) {
        const CztFace* face = mesh.m_faces.At(f);
        // A triangle needs no cutting: the tessellator would offer it whole as a convex outline.
        if (face->m_nEdgeCount == 3) {
            face->ForEachHalfEdge([&](const CztHalfEdge* h) { corners.push_back(h->m_pVertex->m_position); });
            if (corners.size() % 3 == 0) {
                faces.push_back(f);
            } else {
                corners.resize(corners.size() / 3 * 3);
            }
            continue;
        }
        cutter.Clear();
        cutter.triangles.clear();
        face->ForEachHalfEdge([&](const CztHalfEdge* h) {
            const int i = cutter.AddVertex(h->m_pVertex->m_position);
            cutter.SetSourceVertex(i, h->m_pVertex);
        });
        cutter.Tessellate();
        for (const auto& t : cutter.triangles) {
            for (const CztVertex* v : t) {
                corners.push_back(v->m_position);
            }
            faces.push_back(f);
        }
    }
    const int count = static_cast<int>(faces.size());
    if (count == 0) {
        return;
    }
    std::vector<V3> centres(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const V3* c = &corners[static_cast<std::size_t>(i) * 3];
        centres[static_cast<std::size_t>(i)] = (1.0 / 3.0) * (c[0] + c[1] + c[2]);
    }
    std::vector<std::int32_t> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        order[static_cast<std::size_t>(i)] = i;
    }
    // The corners are needed in build order while the boxes are made; they are put in tree order
    // afterwards, so that a leaf's triangles lie together.
    m_positions = std::move(corners);
    std::unordered_map<int, int> counts;
    CountNodes(count, counts);
    m_nodes.resize(static_cast<std::size_t>(counts[count]));
    Split(0, 0, count, 0, centres, order, counts);
    std::vector<V3> ordered(m_positions.size());
    m_faceOf.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto from = static_cast<std::size_t>(order[static_cast<std::size_t>(i)]);
        std::copy_n(&m_positions[from * 3], 3, &ordered[static_cast<std::size_t>(i) * 3]);
        m_faceOf[static_cast<std::size_t>(i)] = faces[from];
    }
    m_positions = std::move(ordered);
    m_wide.reserve(m_nodes.size() / 2 + 1);
    Fold(0);
    std::vector<Node>().swap(m_nodes);
}

// The wide node over the binary node's subtree: its two children, each inner child opened into its
// own two (the largest box first) while there is room for four.
int CztMeshBvh::Fold(int node) {
    std::int32_t slots[4];
    int used = 0;
    const Node& top = m_nodes[static_cast<std::size_t>(node)];
    if (top.count > 0) {
        slots[used++] = node; // a tree of one leaf
    } else {
        slots[used++] = node + 1;
        slots[used++] = top.first;
    }
    const auto area = [this](std::int32_t index) {
        const Node& n = m_nodes[static_cast<std::size_t>(index)];
        const double x = n.hi[0] - n.lo[0];
        const double y = n.hi[1] - n.lo[1];
        const double z = n.hi[2] - n.lo[2];
        return x * y + y * z + z * x;
    };
    while (used < 4) {
        int open = -1;
        double largest = -1.0;
        for (int i = 0; i < used; ++i) {
            if (m_nodes[static_cast<std::size_t>(slots[i])].count == 0 && area(slots[i]) > largest) {
                largest = area(slots[i]);
                open = i;
            }
        }
        if (open < 0) {
            break;
        }
        const std::int32_t inner = slots[open];
        slots[open] = inner + 1;
        slots[used++] = m_nodes[static_cast<std::size_t>(inner)].first;
    }
    const int index = static_cast<int>(m_wide.size());
    m_wide.emplace_back();
    for (int c = 0; c < 4; ++c) {
        WideNode& wide = m_wide[static_cast<std::size_t>(index)];
        if (c >= used) {
            for (int a = 0; a < 3; ++a) {
                wide.lo[a][c] = 0.0f;
                wide.hi[a][c] = 0.0f;
            }
            wide.first[c] = 0;
            wide.count[c] = -1;
            continue;
        }
        const Node& child = m_nodes[static_cast<std::size_t>(slots[c])];
        for (int a = 0; a < 3; ++a) {
            wide.lo[a][c] = FloatBelow(child.lo[a]);
            wide.hi[a][c] = FloatAbove(child.hi[a]);
        }
        wide.count[c] = child.count;
        wide.first[c] = child.first;
        if (child.count == 0) {
            // The vector may grow under the recursion: the node is looked up again after it.
            const int folded = Fold(slots[c]);
            m_wide[static_cast<std::size_t>(index)].first[c] = folded;
        }
    }
    return index;
}

void CztMeshBvh::Bound(Node& node, int first, int count, const std::vector<std::int32_t>& order) const {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (int a = 0; a < 3; ++a) {
        node.lo[a] = kInf;
        node.hi[a] = -kInf;
    }
    for (int i = first; i < first + count; ++i) {
        const V3* c = &m_positions[static_cast<std::size_t>(order[static_cast<std::size_t>(i)]) * 3];
        for (int k = 0; k < 3; ++k) {
            for (int a = 0; a < 3; ++a) {
                node.lo[a] = std::min(node.lo[a], c[k][a]);
                node.hi[a] = std::max(node.hi[a], c[k][a]);
            }
        }
    }
}

// Halves the triangles at the median of their centres along the longest side of the centres' box,
// down to leaves of a few: cheap to build for a million triangles and balanced whatever the mesh.
// The boxes are made bottom-up, each inner one from its children's.
void CztMeshBvh::Split(int node, int first, int count, int depth, const std::vector<V3>& centres,
                       std::vector<std::int32_t>& order, const std::unordered_map<int, int>& counts) {
    if (count <= kLeafSize) {
        Node& leaf = m_nodes[static_cast<std::size_t>(node)];
        Bound(leaf, first, count, order);
        leaf.first = first;
        leaf.count = count;
        return;
    }
    V3 lo = centres[static_cast<std::size_t>(order[static_cast<std::size_t>(first)])];
    V3 hi = lo;
    for (int i = first + 1; i < first + count; ++i) {
        const V3& c = centres[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
        if (hi[a] - lo[a] > hi[axis] - lo[axis]) {
            axis = a;
        }
    }
    const int half = count / 2;
    const auto begin = order.begin() + first;
    std::nth_element(begin, begin + half, begin + count, [&centres, axis](std::int32_t x, std::int32_t y) {
        return centres[static_cast<std::size_t>(x)][axis] < centres[static_cast<std::size_t>(y)][axis];
    });
    const int left = node + 1;
    const int right = left + counts.at(half);
    // The two halves touch disjoint ranges of the order and of the nodes.
    std::thread worker;
    if (depth < kParallelDepth && count > kParallelCount) {
        try {
            worker =
                std::thread([&, left, half] { Split(left, first, half, depth + 1, centres, order, counts); });
        } catch (const std::system_error&) {
            // No thread to be had: this one builds both halves.
        }
    }
    if (worker.joinable()) {
        Split(right, first + half, count - half, depth + 1, centres, order, counts);
        worker.join();
    } else {
        Split(left, first, half, depth + 1, centres, order, counts);
        Split(right, first + half, count - half, depth + 1, centres, order, counts);
    }
    Node& inner = m_nodes[static_cast<std::size_t>(node)];
    const Node& a = m_nodes[static_cast<std::size_t>(left)];
    const Node& b = m_nodes[static_cast<std::size_t>(right)];
    for (int k = 0; k < 3; ++k) {
        inner.lo[k] = std::min(a.lo[k], b.lo[k]);
        inner.hi[k] = std::max(a.hi[k], b.hi[k]);
    }
    inner.first = right;
    inner.count = 0;
}

void CztMeshBvh::GetTriangle(int triangle, V3 corners[3]) const {
    std::copy_n(&m_positions[static_cast<std::size_t>(triangle) * 3], 3, corners);
}

bool CztMeshBvh::IntersectTriangle(int triangle, const V3& origin, const V3& direction, Sides sides,
                                   double& t) const {
    // Möller and Trumbore: barycentric u, v and t from one determinant, edges included.
    const V3* c = &m_positions[static_cast<std::size_t>(triangle) * 3];
    const V3 e1 = c[1] - c[0];
    const V3 e2 = c[2] - c[0];
    const V3 p = V3::Cross(direction, e2);
    const double det = V3::Dot(e1, p);
    // det is minus the ray's component along the normal: positive where the corners turn
    // counter-clockwise seen from the origin.
    if (det == 0.0 || (sides == Sides::Front && det < 0.0) || (sides == Sides::Back && det > 0.0)) {
        return false;
    }
    const double inverse = 1.0 / det;
    const V3 s = origin - c[0];
    const double u = V3::Dot(s, p) * inverse;
    if (u < 0.0 || u > 1.0) {
        return false;
    }
    const V3 q = V3::Cross(s, e1);
    const double v = V3::Dot(direction, q) * inverse;
    if (v < 0.0 || u + v > 1.0) {
        return false;
    }
    t = V3::Dot(e2, q) * inverse;
    return true;
}

bool CztMeshBvh::Intersect(const V3& origin, const V3& direction, double tMax, bool nearest, Sides sides,
                           Hit& hit) const {
    if (m_wide.empty()) {
        return false;
    }
    const V3 inverse{1.0 / direction.x, 1.0 / direction.y, 1.0 / direction.z};
    // A ray along an axis plane, or nearly so, takes the slab test that minds its infinities.
    const bool finite = std::isfinite(inverse.x) && std::isfinite(inverse.y) && std::isfinite(inverse.z);
    int best = -1;
    double bestT = 0.0;
    // Whether a hit at t on triangle i beats the best so far.
    const auto better = [&](double t, int i) {
        if (best < 0) {
            return true;
        }
        if (t != bestT) {
            return nearest ? t < bestT : t > bestT;
        }
        const int f = m_faceOf[static_cast<std::size_t>(i)];
        const int g = m_faceOf[static_cast<std::size_t>(best)];
        return f != g ? f < g : i < best;
    };
    // A box that cannot hold a better hit is skipped; one that may hold a tie is kept.
    const auto worthVisiting = [&](double enter, double exit) {
        return best < 0 || (nearest ? enter <= bestT : exit >= bestT);
    };
    // A child met by the ray: a wide node (count 0) or a leaf's triangles, with where the ray is
    // inside its box. Its box is tested once, when its parent is visited.
    struct Entry {
        std::int32_t first;
        std::int32_t count;
        double enter;
        double exit;
    };
    Entry stack[256];
    int top = 0;
    stack[top++] = {0, 0, 0.0, tMax};
    while (top > 0) {
        const Entry entry = stack[--top];
        if (!worthVisiting(entry.enter, entry.exit)) {
            continue;
        }
        if (entry.count > 0) {
            for (int i = entry.first; i < entry.first + entry.count; ++i) {
                double t = 0.0;
                if (IntersectTriangle(i, origin, direction, sides, t) && t >= 0.0 && t <= tMax &&
                    better(t, i)) {
                    best = i;
                    bestT = t;
                }
            }
            continue;
        }
        const WideNode& node = m_wide[static_cast<std::size_t>(entry.first)];
        double enters[4];
        double exits[4];
        if (finite) {
            // The four slabs side by side, without branches: the compiler runs them as vectors.
            for (int c = 0; c < 4; ++c) {
                enters[c] = 0.0;
                exits[c] = tMax;
            }
            for (int a = 0; a < 3; ++a) {
                for (int c = 0; c < 4; ++c) {
                    const double near = (static_cast<double>(node.lo[a][c]) - origin[a]) * inverse[a];
                    const double far = (static_cast<double>(node.hi[a][c]) - origin[a]) * inverse[a];
                    enters[c] = std::max(enters[c], std::min(near, far));
                    exits[c] = std::min(exits[c], std::max(near, far));
                }
            }
        } else {
            for (int c = 0; c < 4; ++c) {
                const double lo[3] = {node.lo[0][c], node.lo[1][c], node.lo[2][c]};
                const double hi[3] = {node.hi[0][c], node.hi[1][c], node.hi[2][c]};
                if (!RayBox(lo, hi, origin, inverse, direction, 0.0, tMax, enters[c], exits[c])) {
                    enters[c] = 1.0;
                    exits[c] = 0.0;
                }
            }
        }
        Entry met[4];
        int count = 0;
        for (int c = 0; c < 4; ++c) {
            if (node.count[c] < 0 || enters[c] > exits[c] || !worthVisiting(enters[c], exits[c])) {
                continue;
            }
            // Kept in the order of the visits to come: the child the ray meets first (last, for
            // the farthest hit) at the end, where the stack pops it first.
            const Entry e{node.first[c], node.count[c], enters[c], exits[c]};
            int at = count++;
            while (at > 0 && (nearest ? met[at - 1].enter < e.enter : met[at - 1].exit > e.exit)) {
                met[at] = met[at - 1];
                --at;
            }
            met[at] = e;
        }
        if (top + count > static_cast<int>(std::size(stack))) {
            return false; // a median split of 2^31 triangles is 32 binary levels deep: never reached
        }
        for (int i = 0; i < count; ++i) {
            // What the visit will read is asked for now, while the others are worked on.
            if (met[i].count > 0) {
                const char* corners =
                    reinterpret_cast<const char*>(&m_positions[static_cast<std::size_t>(met[i].first) * 3]);
                const std::size_t bytes = static_cast<std::size_t>(met[i].count) * 3 * sizeof(V3);
                for (std::size_t b = 0; b < bytes; b += 64) {
                    __builtin_prefetch(corners + b);
                }
            } else {
                const char* wide =
                    reinterpret_cast<const char*>(&m_wide[static_cast<std::size_t>(met[i].first)]);
                __builtin_prefetch(wide);
                __builtin_prefetch(wide + 64);
            }
            stack[top++] = met[i];
        }
    }
    if (best < 0) {
        return false;
    }
    hit.triangle = best;
    hit.face = m_faceOf[static_cast<std::size_t>(best)];
    hit.t = bestT;
    hit.point = origin + bestT * direction;
    return true;
}
