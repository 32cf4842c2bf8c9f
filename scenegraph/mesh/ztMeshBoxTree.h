#pragma once

#include <cstdint>
#include <vector>

class CztTopoMesh;

// A bounding-volume hierarchy over the boxes of one kind of a mesh's elements (vertices, edges or
// faces, named by their positions in the mesh's lists), for picks that must find the few elements
// in a narrow region without visiting all of them. It holds copies of the boxes: after any change of
// the mesh it must be built again.
class CztMeshBoxTree {
public:
    enum class Kind { Vertices, Edges, Faces };

    // A convex region of the mesh's space: the points p with a p.x + b p.y + c p.z + d >= 0 for each
    // plane (a, b, c, d).
    struct Region {
        double planes[6][4];
    };

    // The region that GL's clipping keeps for the column-major matrix taking the mesh's coordinates
    // to clip coordinates (-w <= x, y, z <= w).
    static Region ClipRegion(const double matrix[16]);

    void Build(const CztTopoMesh& mesh, Kind kind);
    void Clear();
    bool IsBuilt() const { return m_bBuilt; }

    // The positions of every element whose box meets the region, and maybe of a few close to it, in
    // ascending order. Elements without a position (an edge without both ends, a face without
    // corners) are never listed.
    void Query(const Region& region, std::vector<int>& out) const;

private:
    struct Node {
        float lo[3];
        float hi[3];
        std::int32_t first; // the first item of a leaf, or the right child of an inner node
        std::int32_t count; // items of a leaf; 0 for an inner node (its left child follows it)
    };

    std::vector<Node> m_nodes;
    std::vector<std::int32_t> m_items; // element positions in tree order
    bool m_bBuilt = false;
};
