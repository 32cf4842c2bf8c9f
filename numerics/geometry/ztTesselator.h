#pragma once

#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <vector>

class CztVertex; // a vertex of the scene graph's half-edge mesh, held here only by pointer

// Cuts a planar (or nearly planar) polygon in 3D, given by its corners in order, into triangles by ear
// clipping in the polygon's own plane, sharpest convex corner first. Derived classes receive the
// triangles. Runs on the caller's thread.
class CztTesselator {
public:
    // Corner classes; a convex corner's state is its sharpness, trunc((1 - cos a) * 8388607.5).
    static constexpr std::uint32_t kBigTriangle = 0x8000000; // its triangle holds > 3/4 of what is left
    static constexpr std::uint32_t kRejected = 0x20000000;   // another corner lies in its triangle
    static constexpr std::uint32_t kDegenerate = 0x40000000; // an edge no longer than 1e-10
    static constexpr std::uint32_t kReflex = 0x80000000;

    struct Vertex {
        double position[3];
        double projected[2]; // u, v in the polygon's plane
        std::uint32_t state;
        double doubleArea; // cross product of the corner's two edges in the plane; 0 when degenerate
        // What the mesh drawers carry through the triangulation: the corner's normal and texture
        // coordinate (u, v, w, q), and the mesh vertex a triangle maps back to.
        double normal[3];
        double texture[4];
        CztVertex* source;
    };

    CztTesselator() = default;
    CztTesselator(const CztTesselator&) = delete;
    CztTesselator& operator=(const CztTesselator&) = delete;
    virtual ~CztTesselator() = default;

    virtual void Clear();
    virtual void Reserve(int n);
    // Each triangle as (previous corner, ear, next corner), which keeps the polygon's orientation.
    virtual void EmitTriangle(int a, int b, int c) = 0;
    // Offered the remaining outline when it has no reflex and no degenerate corner; true ends the
    // tessellation there.
    virtual bool EmitConvex(const int* ring, int count);

    // Appends a corner, everything but its position zero or null; returns its index. A mesh vertex
    // is added by its position.
    int AddVertex(double x, double y, double z);
    int AddVertex(const CztVect3<double>& position) { return AddVertex(position.x, position.y, position.z); }
    void SetNormal(int i, double nx, double ny, double nz);
    void SetTexture(int i, double u, double v, double w, double q);
    void SetSourceVertex(int i, CztVertex* vertex) {
        m_vertices[static_cast<std::size_t>(i)].source = vertex;
    }
    CztVertex* GetSourceVertex(int i) const { return m_vertices[static_cast<std::size_t>(i)].source; }
    // False for fewer than 3 corners, a polygon without area, or when no corner can be taken as an
    // ear; triangles already emitted stay emitted.
    bool Tessellate();
    // Classifies count ring positions from start (wrapping); returns how many are reflex or
    // degenerate. area is twice the area still to be cut.
    int ClassifyVertices(int start, int count, double area);
    void MarkDegenerate(int vertex);

    int GetVertexCount() const { return static_cast<int>(m_vertices.size()); }
    const Vertex& GetVertex(int i) const { return m_vertices[static_cast<std::size_t>(i)]; }

protected:
    std::vector<Vertex> m_vertices;
    std::vector<int> m_ring; // the outline still to be cut, as vertex indices in polygon order

private:
    // Classifies the corner at ring position pos; 1 when it is reflex or degenerate.
    int ClassifyAt(int pos, double area);
    // Cuts ears off the ring until three corners are left; k counts its reflex and degenerate
    // corners, area is twice the area still to be cut.
    bool Clip(double area, int k);

    // While Tessellate runs, the ring's corner states and plane coordinates (u, v pairs) in ring
    // order, so that the searches over the ring read contiguous memory.
    std::vector<std::uint32_t> m_ringState;
    std::vector<double> m_ringUV;
};
