#pragma once

#include "numerics/camera/ztCamParam.h"
#include "numerics/camera/ztLens.h"
#include "numerics/geometry/ztVect.h"
#include "numerics/ztQuaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

// Shared by the camera tests: the served lens codes, cameras of each code with ordinary lens
// coefficients, and seeded rays inside each code's field of view.

namespace cameratest {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

inline const std::vector<int>& ServedCodes() {
    static const std::vector<int> codes = {18, 19, 20, 25, 33, 49, 65, 72, 81, 88, 97, 104, 113, 120};
    return codes;
}

// Barrel distortion as photos show it. The "234" set has four real roots in its quartic for every
// radius of the photo, the case that the closed-form quartic cannot solve.
inline void SetOrdinaryDistortion(CztCamParam& camera) {
    switch (camera.type >> 4) {
    case 2:
    case 3:
        camera.disto[0] = -0.08;
        break;
    case 4:
    case 5:
        camera.disto[0] = -0.08;
        camera.disto[1] = 0.012;
        break;
    case 6:
    case 7:
        camera.disto[0] = -0.08;
        camera.disto[1] = 0.01;
        camera.disto[2] = 0.002;
        break;
    default:
        break;
    }
}

// A 3000-pixel-wide photo of the code, with ordinary distortion.
inline CztCamParam MakeCamera(int code) {
    CztCamParam camera;
    ZtLensInit(camera, code, 3000, -1);
    SetOrdinaryDistortion(camera);
    return camera;
}

// A unit ray that the code's photo sees: within the frame of a pinhole, within 80° of the axis of a
// fish-eye, anywhere for the panoramas (but clear of the poles of the cylinder).
inline V3 RandomVisibleRay(std::mt19937& rng, int code) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double pi = std::numbers::pi;
    V3 ray;
    switch (code & 15) {
    case 1:
        ray = {0.5 * unit(rng), 0.33 * unit(rng), 1.0};
        break;
    case 8:
    case 9: {
        const double theta = 80.0 * pi / 180.0 * (0.5 + 0.5 * unit(rng));
        const double phi = pi * unit(rng);
        ray = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
        break;
    }
    case 3: {
        const double lon = 0.99 * pi * unit(rng);
        const double lat = 0.49 * pi * unit(rng);
        ray = {std::sin(lon) * std::cos(lat), std::sin(lat), std::cos(lat) * std::cos(lon)};
        break;
    }
    default: {
        const double lon = 0.99 * pi * unit(rng);
        ray = {std::sin(lon), 1.5 * unit(rng), std::cos(lon)};
        break;
    }
    }
    V3::Normalize(ray);
    return ray;
}

inline CztMatrix33 RandomRotation(std::mt19937& rng) {
    std::normal_distribution<double> n;
    CztQuaternion q{n(rng), n(rng), n(rng), n(rng)};
    const double length = std::sqrt(CztQuaternion::Dot(q, q));
    return CztQuaternion::ToMatrix({q.x / length, q.y / length, q.z / length, q.w / length});
}

inline V3 Unit(V3 v) {
    V3::Normalize(v);
    return v;
}

inline void ExpectNear(const V3& actual, const V3& expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void ExpectNear(const V2& actual, const V2& expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

} // namespace cameratest
