/*
 * Sorts the boxes of a mesh's vertices, edges or faces into a binary tree and lists those that
 * meet a region of six planes. Build gathers one box per usable element, splits them at medians
 * into a flat node array, then stores the elements' mesh positions in leaf order. Query walks that
 * array with its own stack and reads runs of those positions from the leaves it reaches. The two
 * share one layout rule: a left child sits right after its parent, and only the right child's
 * index is stored.
 */
#include "scenegraph/mesh/ztMeshBoxTree.h"

#include "scenegraph/mesh/ztTopoMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kLeafSize = 4;

// Starts inside out, with lo at plus and hi at minus infinity, so the first Add sets both bounds
// and an untouched box can be told apart.
struct Box {
    double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};

    void Add(const CztVect3<double>& p) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    void Add(const Box& b) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], b.lo[a]);
            hi[a] = std::max(hi[a], b.hi[a]);
        }
    }
    bool IsEmpty() const { return !(lo[0] <= hi[0]); }
};

// Float bounds that still hold the double box, so that rounding never drops an element.
float Down(double v) {
    const auto f = static_cast<float>(v);
    return static_cast<double>(f) <= v ? f : std::nextafter(f, -std::numeric_limits<float>::infinity());
}
float Up(double v) {
    const auto f = static_cast<float>(v);
    return static_cast<double>(f) >= v ? f : std::nextafter(f, std::numeric_limits<float>::infinity());
}

} // namespace

CztMeshBoxTree::Region CztMeshBoxTree::ClipRegion(const double matrix[16]) {
    // Row r of the column-major matrix is (m[r], m[4 + r], m[8 + r], m[12 + r]); each clip plane is
    // the w row plus or minus the x, y or z row.
    Region region{};
    for (int r = 0; r < 3; ++r) {
        for (int side = 0; side < 2; ++side) {
            // Each row fills two neighbouring planes, w plus the row and then w minus it. For the
            // identity matrix, plane 0 is (1, 0, 0, 1), meaning x >= -1, and plane 1 is (-1, 0, 0,
            // 1), meaning x <= 1.
            double* plane = region.planes[2 * r + side];
            const double sign = side == 0 ? 1.0 : -1.0;
            for (int c = 0; c < 4; ++c) {
                plane[c] = matrix[4 * c + 3] + sign * matrix[4 * c + r];
            }
        }
    }
    return region;
}

void CztMeshBoxTree::Clear() {
    m_nodes.clear();
    m_items.clear();
    m_bBuilt = false;
}

void CztMeshBoxTree::Build(const CztTopoMesh& mesh, Kind kind) {
    Clear();
    std::vector<Box> boxes;
    std::vector<std::int32_t> items;
    // boxes and items grow together, so one index names the same element in both even when skipped
    // elements leave gaps in the mesh positions.
    auto keep = [&](int index, const Box& box) {
        if (!box.IsEmpty()) {
            boxes.push_back(box);
            items.push_back(index);
        }
    };
    if (kind == Kind::Vertices) {
        for (int i = 0; i < mesh.m_vertices.GetCount(); ++i) {
            Box box;
            box.Add(mesh.m_vertices.At(i)->m_position);
            keep(i, box);
        }
    } else if (kind == Kind::Edges) {
        for (int i = 0; i < mesh.m_edges.GetCount(); ++i) {
            CztVertex* a = nullptr;
            CztVertex* b = nullptr;
            mesh.m_edges.At(i)->GetEnds(a, b);
            if (a && b) {
                Box box;
                box.Add(a->m_position);
                box.Add(b->m_position);
                keep(i, box);
            }
        }
    } else {
        for (int i = 0; i < mesh.m_faces.GetCount(); ++i) {
            Box box;
            mesh.m_faces.At(i)->ForEachHalfEdge([&box](const CztHalfEdge* h) {
                if (h->m_pVertex) {
                    box.Add(h->m_pVertex->m_position);
                }
            });
            keep(i, box);
        }
    }
    // Set before the early return, so a mesh with nothing to list still counts as built and its
    // queries come back empty.
    m_bBuilt = true;
    if (items.empty()) {
        return;
    }
    // Positions into boxes, split at the median of the box centres along the widest axis.
    std::vector<std::int32_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<std::int32_t>(i);
    }
    // Only an estimate: 10 items split into 5 and 5, then 2 and 3 each, which makes 7 nodes where
    // 6 are reserved. The vector may therefore grow during the build, so nodes are passed around
    // by index.
    m_nodes.reserve(2 * items.size() / kLeafSize + 1);
    struct Task {
        int node;
        int first;
        int count;
    };
    auto bound = [&](int first, int count) {
        Box box;
        for (int i = first; i < first + count; ++i) {
            box.Add(boxes[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])]);
        }
        return box;
    };
    auto makeNode = [&](const Box& box) {
        Node node{};
        for (int a = 0; a < 3; ++a) {
            node.lo[a] = Down(box.lo[a]);
            node.hi[a] = Up(box.hi[a]);
        }
        m_nodes.push_back(node);
        return static_cast<int>(m_nodes.size()) - 1;
    };
    // Depth first, left child right after its parent; the right child's index is written when the
    // left subtree is done.
    std::vector<Task> pending;
    const int root = makeNode(bound(0, static_cast<int>(order.size())));
    pending.push_back({root, 0, static_cast<int>(order.size())});
    while (!pending.empty()) {
        const Task task = pending.back();
        pending.pop_back();
        if (task.node < 0) {
            // The marker of a right child still to be made: -1 - parent.
            const int parent = -1 - task.node;
            const int right = makeNode(bound(task.first, task.count));
            m_nodes[static_cast<std::size_t>(parent)].first = right;
            pending.push_back({right, task.first, task.count});
            continue;
        }
        Node& node = m_nodes[static_cast<std::size_t>(task.node)];
        if (task.count <= kLeafSize) {
            node.first = task.first;
            node.count = task.count;
            continue;
        }
        int axis = 0;
        // Starting below zero lets axis 0 win even when all the widths are zero.
        double widest = -1.0;
        for (int a = 0; a < 3; ++a) {
            const double width = static_cast<double>(node.hi[a]) - static_cast<double>(node.lo[a]);
            if (width > widest) {
                widest = width;
                axis = a;
            }
        }
        // With more than 4 items both halves are non-empty, even if all centres coincide: 5 gives
        // 2 and 3. So the splitting always ends.
        const int half = task.count / 2;
        auto begin = order.begin() + task.first;
        std::nth_element(begin, begin + half, begin + task.count, [&](std::int32_t x, std::int32_t y) {
            const Box& bx = boxes[static_cast<std::size_t>(x)];
            const Box& by = boxes[static_cast<std::size_t>(y)];
            // lo + hi is twice the centre, which orders the boxes just as the centre would.
            return bx.lo[axis] + bx.hi[axis] < by.lo[axis] + by.hi[axis];
        });
        const int parent = task.node;
        // The last use of the node reference: makeNode below may move the vector's storage.
        node.count = 0;
        // Pushed before the left task, so it is popped only once the whole left subtree is made.
        // Parent 0 gives -1 and parent 3 gives -4, so a marker is negative even for the root.
        pending.push_back({-1 - parent, task.first + half, task.count - half});
        const int left = makeNode(bound(task.first, half));
        pending.push_back({left, task.first, half});
    }
    m_items.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Turns positions into boxes into mesh positions: if order[0] is 7 and items[7] is 9,
        // m_items[0] becomes 9.
        m_items[i] = items[static_cast<std::size_t>(order[i])];
    }
}

void CztMeshBoxTree::Query(const Region& region, std::vector<int>& out) const {
    out.clear();
    if (m_nodes.empty()) {
        return;
    }
    // A box is left out only when its corner deepest inside a plane still lies outside by more than
    // the rounding of the clip coordinates could cover: GL clips in floats.
    auto meets = [&region](const Node& node) {
        for (const auto& p : region.planes) {
            double reach = p[3];
            double scale = std::abs(p[3]);
            for (int a = 0; a < 3; ++a) {
                // The corner farthest along the plane's normal; if even that one is outside, the
                // whole box is.
                const double far = p[a] >= 0.0 ? node.hi[a] : node.lo[a];
                reach += p[a] * far;
                scale += std::abs(p[a]) * std::max(std::abs(static_cast<double>(node.lo[a])),
                                                   std::abs(static_cast<double>(node.hi[a])));
            }
            // The tolerance grows with the size of the summed terms. For the plane (1, 0, 0, 1)
            // and a box with x from -3 to -2, reach is -1 and scale is 4, so -1 < -0.00004 drops
            // the box.
            if (reach < -1e-5 * scale) {
                return false;
            }
        }
        return true;
    };
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const int at = stack.back();
        stack.pop_back();
        const Node& node = m_nodes[static_cast<std::size_t>(at)];
        if (!meets(node)) {
            continue;
        }
        if (node.count > 0) {
            // A leaf's items are listed without testing their own boxes, which is why elements
            // close to the region can appear.
            for (int i = node.first; i < node.first + node.count; ++i) {
                out.push_back(m_items[static_cast<std::size_t>(i)]);
            }
        } else {
            stack.push_back(node.first);
            stack.push_back(at + 1);
        }
    }
    // Leaves come in tree order, so sorting restores mesh order; each element lies in one leaf, so
    // there are no duplicates to remove.
    std::sort(out.begin(), out.end());
}
