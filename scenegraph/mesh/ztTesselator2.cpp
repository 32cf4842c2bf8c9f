/*
 * Keeps emitted triangles as index triples in emission order; Clear resets the base class's state
 * as well.
 */
#include "scenegraph/mesh/ztTesselator2.h"

void CztTesselator2::Clear() {
    CztTesselator::Clear();
    m_triangles.clear();
}

void CztTesselator2::Reserve(int n) {
    if (n > 0) {
        m_triangles.reserve(static_cast<std::size_t>(n));
    }
}

void CztTesselator2::EmitTriangle(int a, int b, int c) { m_triangles.push_back({a, b, c}); }
