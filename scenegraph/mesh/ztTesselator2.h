#pragma once

#include "numerics/geometry/ztTesselator.h"

#include <array>
#include <vector>

// A tessellator that keeps the triangles it is given, as triples of corner indices.
class CztTesselator2 : public CztTesselator {
public:
    void Clear() override;
    // Room for n triangles.
    void Reserve(int n) override;
    void EmitTriangle(int a, int b, int c) override;

    int GetTriangleCount() const { return static_cast<int>(m_triangles.size()); }
    const std::array<int, 3>& GetTriangle(int i) const { return m_triangles[static_cast<std::size_t>(i)]; }

private:
    std::vector<std::array<int, 3>> m_triangles;
};
