/*
 * Edge operations for integer and floating-point rectangles; Set stores edges in whatever order
 * they come, and Normalize puts them in order.
 */
#include "numerics/geometry/ztRect.h"

#include <algorithm>
#include <utility>

void CztRect::Set(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
}

void CztRect::Normalize() {
    if (right < left) {
        std::swap(left, right);
    }
    if (bottom < top) {
        std::swap(top, bottom);
    }
}

bool CztRect::Contains(const CztVect2<std::int32_t>& point) const {
    // Inverted edges match no point, so Normalize must come first.
    return left <= point.x && point.x <= right && top <= point.y && point.y <= bottom;
}

// Starting from a default rectangle keeps (0, 0) inside the result.
void CztRectD::Union(const CztRectD& other) {
    left = std::min(left, other.left);
    top = std::min(top, other.top);
    right = std::max(right, other.right);
    bottom = std::max(bottom, other.bottom);
}
