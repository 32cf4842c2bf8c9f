#pragma once

#include "matching/ztRobustEstimator.h"
#include "numerics/camera/ztCamParam.h"

#include <cmath>
#include <random>
#include <set>
#include <vector>

// Seeded scenes with known models and 30 % outliers for the robust estimator's six kinds.

namespace robusttest {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

// A pinhole camera (lens 113, 1000 × 750 pixels) at centre, looking at target.
inline CztCamParam LookAt(const V3& centre, const V3& target) {
    CztCamParam camera;
    ZtLensInit(camera, 113, 1000, 750);
    camera.position = centre;
    V3 z = target - centre;
    V3::Normalize(z);
    V3 x = V3::Cross(z, V3{0, 0, 1});
    if (V3::Length(x) < 1e-6) {
        x = V3{1, 0, 0};
    }
    V3::Normalize(x);
    const V3 y = V3::Cross(z, x);
    // Columns are the camera's axes in the world.
    camera.rotation = CztMatrix33{{x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z}};
    camera.calibrated = true;
    return camera;
}

inline V2 Project(const CztCamParam& camera, const V3& point) {
    V2 pixel;
    camera.ProjectPoint(point, pixel);
    return pixel;
}

// Indices i with i % 10 ≥ 7 are the outliers of every scene, so that key 0 is an inlier.
inline bool IsOutlier(int i) { return i % 10 >= 7; }

inline std::set<int> ExpectedInliers(int n) {
    std::set<int> keys;
    for (int i = 0; i < n; ++i) {
        if (!IsOutlier(i)) {
            keys.insert(i);
        }
    }
    return keys;
}

} // namespace robusttest
