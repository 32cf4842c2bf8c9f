#pragma once

#include "numerics/geometry/ztVect.h"

#include <cstdint>

// Integer rectangle with the four edges of a Windows RECT.
class CztRect {
public:
    CztRect() = default;
    CztRect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b)
        : left(l), top(t), right(r), bottom(b) {}
    CztRect(const CztRect&) = default;
    CztRect& operator=(const CztRect&) = default;
    virtual ~CztRect() = default;

    void Set(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b);
    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    // Swaps left/right when right < left and top/bottom when bottom < top.
    void Normalize();
    bool IsNull() const { return right == left && bottom == top; }
    // Edges included.
    bool Contains(const CztVect2<std::int32_t>& point) const;

    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

class CztRectD {
public:
    CztRectD() = default;
    CztRectD(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}
    CztRectD(const CztRectD&) = default;
    CztRectD& operator=(const CztRectD&) = default;
    virtual ~CztRectD() = default;

    double Width() const { return right - left; }
    double Height() const { return bottom - top; }
    // Grows this rectangle to hold other as well; no test for empty or inverted rectangles.
    void Union(const CztRectD& other);

    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};
