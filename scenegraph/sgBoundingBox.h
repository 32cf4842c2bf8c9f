#pragma once

#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgMatrix4.h"

// An axis-aligned box as centre and size. A box whose three sizes are exactly 0 is empty for Unite;
// a cleared box is the single point at the origin for Extend.
class CsgBoundingBox {
public:
    CsgBoundingBox() = default;
    CsgBoundingBox(const CztVect3<double>& centre, const CztVect3<double>& size)
        : m_centre(centre), m_size(size) {}

    const CztVect3<double>& GetCentre() const { return m_centre; }
    const CztVect3<double>& GetSize() const { return m_size; }
    bool IsEmpty() const { return m_size.x == 0.0 && m_size.y == 0.0 && m_size.z == 0.0; }

    void Clear();
    void Unite(const CsgBoundingBox& other);
    void Extend(const CztVect3<double>& point);
    // The box of the eight corners mapped by the matrix (OpenGL order, w = 1).
    CsgBoundingBox ApplyMatrix(const CsgMatrix4& matrix) const;

    friend bool operator==(const CsgBoundingBox&, const CsgBoundingBox&) = default;

private:
    CztVect3<double> m_centre;
    CztVect3<double> m_size;
};
