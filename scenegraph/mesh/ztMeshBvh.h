#pragma once

#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class CztTopoMesh;

// A bounding-volume hierarchy over a mesh's faces, cut into triangles as the drawers cut them, for
// ray picks that visit a few dozen boxes instead of every face. It holds copies of the positions:
// after any change of the mesh it must be built again. A large tree is built on a few threads.
class CztMeshBvh {
public:
    // The ray's pick among the triangles: which face, where along the ray and where in space.
    struct Hit {
        int face = -1;     // position in the mesh's face list
        int triangle = -1; // the triangle of the tree (GetTriangleFace tells its face)
        double t = 0.0;    // origin + t direction is the point
        CztVect3<double> point;
    };

    // Which side of a triangle may be hit: either, only the side whose corners turn counter-clockwise
    // seen from the ray's origin (the front, as GL's default culling keeps), or only the other.
    enum class Sides { Both, Front, Back };

    // Builds the tree over the mesh's faces as they are now; a face that cannot be cut adds nothing.
    void Build(const CztTopoMesh& mesh);
    void Clear();

    int GetTriangleCount() const { return static_cast<int>(m_faceOf.size()); }
    int GetTriangleFace(int triangle) const { return m_faceOf[static_cast<std::size_t>(triangle)]; }
    // The corners of a triangle, in its turning order.
    void GetTriangle(int triangle, CztVect3<double> corners[3]) const;

    // The hit of the ray origin + t direction, t in [0, tMax], nearest to the origin (or farthest).
    // A ray through an edge or corner hits each triangle there; among hits at the same t the lowest
    // face wins, then the lowest triangle. A ray parallel to a triangle's plane never hits it. False
    // when nothing is hit.
    bool Intersect(const CztVect3<double>& origin, const CztVect3<double>& direction, double tMax,
                   bool nearest, Sides sides, Hit& hit) const;

    // The same test against one triangle: the ray's t there, or false (exposed so that a plain loop
    // over the triangles gives the tree's answers bit for bit).
    bool IntersectTriangle(int triangle, const CztVect3<double>& origin, const CztVect3<double>& direction,
                           Sides sides, double& t) const;

private:
    // The binary tree the build makes; it is folded into wide nodes for the searches.
    struct Node {
        double lo[3];
        double hi[3];
        std::int32_t first; // the first triangle of a leaf, or the right child of an inner node
        std::int32_t count; // triangles of a leaf; 0 for an inner node (its left child follows it)
    };
    // A node as the searches read it: up to four children whose boxes lie side by side, in floats
    // rounded outwards, so that a visit reads two cache lines instead of a node per child. A
    // million triangles make a tree far larger than the caches: a pick is the lines it misses.
    struct alignas(64) WideNode {
        float lo[3][4];
        float hi[3][4];
        std::int32_t first[4]; // a leaf's first triangle, or an inner child's wide node
        std::int32_t count[4]; // a leaf's triangles; 0 for an inner child; -1 for no child
    };

    void Split(int node, int first, int count, int depth, const std::vector<CztVect3<double>>& centres,
               std::vector<std::int32_t>& order, const std::unordered_map<int, int>& counts);
    void Bound(Node& node, int first, int count, const std::vector<std::int32_t>& order) const;
    int Fold(int node);

    std::vector<CztVect3<double>> m_positions; // three corners per triangle, in tree order
    std::vector<std::int32_t> m_faceOf;        // per triangle, in tree order
    std::vector<Node> m_nodes;                 // only while the tree is built
    std::vector<WideNode> m_wide;
};
