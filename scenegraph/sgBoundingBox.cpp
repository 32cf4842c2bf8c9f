/*
 * Grows and transforms axis-aligned boxes by turning centre and size into lower and upper bounds
 * per axis, widening those and turning them back. Unite and Extend change the box in place, while
 * ApplyMatrix returns a new one.
 */
#include "scenegraph/sgBoundingBox.h"

#include <algorithm>
#include <cmath>
#include <limits>

void CsgBoundingBox::Clear() {
    m_centre = {};
    m_size = {};
}

void CsgBoundingBox::Unite(const CsgBoundingBox& other) {
    // Without this test the centre of an empty box, the origin after Clear, would be drawn into
    // the union.
    if (IsEmpty()) {
        *this = other;
        return;
    }
    if (other.IsEmpty()) {
        return;
    }
    for (int i = 0; i < 3; ++i) {
        const double lower = std::min(m_centre[i] - m_size[i] / 2, other.m_centre[i] - other.m_size[i] / 2);
        const double upper = std::max(m_centre[i] + m_size[i] / 2, other.m_centre[i] + other.m_size[i] / 2);
        // Boxes of size 2 at centres 0 and 3 span -1 to 4, giving centre 1.5 and size 5.
        m_centre[i] = (lower + upper) / 2;
        m_size[i] = upper - lower;
    }
}

void CsgBoundingBox::Extend(const CztVect3<double>& point) {
    for (int i = 0; i < 3; ++i) {
        const double lower = std::min(m_centre[i] - m_size[i] / 2, point[i]);
        const double upper = std::max(m_centre[i] + m_size[i] / 2, point[i]);
        m_centre[i] = (lower + upper) / 2;
        m_size[i] = upper - lower;
    }
}

CsgBoundingBox CsgBoundingBox::ApplyMatrix(const CsgMatrix4& matrix) const {
    // Unbounded start values, so that boxes beyond a million units keep their extent.
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    CztVect3<double> lower{kInfinity, kInfinity, kInfinity};
    CztVect3<double> upper{-kInfinity, -kInfinity, -kInfinity};
    for (int corner = 0; corner < 8; ++corner) {
        CztVect4<double> p{0.0, 0.0, 0.0, 1.0};
        for (int i = 0; i < 3; ++i) {
            // Bit i of corner picks the side on axis i: corner 5, binary 101, is upper x, lower y,
            // upper z.
            p[i] = m_centre[i] + ((corner >> i & 1) ? 0.5 : -0.5) * m_size[i];
        }
        const CztVect4<double> q = CsgMatrix4::Transform(matrix, p);
        for (int i = 0; i < 3; ++i) {
            // q.w is not divided out, so the matrix has to be affine.
            lower[i] = std::min(lower[i], q[i]);
            upper[i] = std::max(upper[i], q[i]);
        }
    }
    CsgBoundingBox box;
    for (int i = 0; i < 3; ++i) {
        box.m_centre[i] = (lower[i] + upper[i]) / 2;
        box.m_size[i] = std::fabs(upper[i] - lower[i]);
    }
    return box;
}
