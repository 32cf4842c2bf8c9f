#pragma once

#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgMatrix4.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nodetest {

inline bool Near(const CztVect3<double>& a, const CztVect3<double>& b, double eps = 1e-9) {
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

inline bool Near(const CsgMatrix4& a, const CsgMatrix4& b, double eps = 1e-9) {
    for (int i = 0; i < 16; ++i) {
        if (std::fabs(a.m[i] - b.m[i]) > eps) {
            return false;
        }
    }
    return true;
}

// A view looking down -z with one pixel per world unit: world (x, y, z) lands on pixel (x, y).
class PlanDrawContext : public CsgDrawContext {
public:
    CztVect2<double> ProjectToPixel(const CztVect3<double>& point) const override {
        return {point.x, point.y};
    }
};

} // namespace nodetest
