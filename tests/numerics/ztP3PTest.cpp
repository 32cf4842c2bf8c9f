/*
 * Tests a solver that finds a camera pose from three world points and the rays towards them. Each
 * pose test builds a known pose, turns the world points into rays with it and asks that one of the
 * returned poses comes close to the truth, since up to four poses can fit the same rays. A last
 * test checks the frame built on a triangle.
 */
#include "numerics/geometry/ztP3P.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using V3 = CztVect3<double>;

V3 Apply(const CztMatrix34& pose, const V3& p) {
    const double* m = pose.m;
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

double Distance(const CztMatrix34& a, const CztMatrix34& b) {
    double d = 0.0;
    for (int e = 0; e < 12; ++e) {
        // The largest difference of a single entry, so one bound covers rotation and translation
        // alike.
        d = std::max(d, std::fabs(a.m[e] - b.m[e]));
    }
    return d;
}

// A rotation about the axis by the angle, then the translation t.
CztMatrix34 Pose(V3 axis, double angle, const V3& t) {
    V3::Normalize(axis);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double k[9] = {0, -axis.z, axis.y, axis.z, 0, -axis.x, -axis.y, axis.x, 0};
    CztMatrix34 pose;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double k2 = 0.0;
            for (int m = 0; m < 3; ++m) {
                k2 += k[3 * i + m] * k[3 * m + j];
            }
            // Rodrigues' formula I + sin·K + (1 − cos)·K², with K the cross-product matrix; it
            // holds only for a unit axis, hence the normalising above.
            pose.m[4 * i + j] = (i == j ? 1.0 : 0.0) + s * k[3 * i + j] + (1 - c) * k2;
        }
    }
    pose.m[3] = t.x;
    pose.m[7] = t.y;
    pose.m[11] = t.z;
    return pose;
}

// The smallest distance of the true pose to the solutions, and their number.
std::pair<double, int> Solve(const CztMatrix34& truth, const V3 world[3]) {
    V3 rays[3];
    for (int i = 0; i < 3; ++i) {
        rays[i] = 3.0 * Apply(truth, world[i]); // any length: the solver normalises
    }
    CztMatrix34 poses[4];
    const int n = ZtSolveP3P(rays, world, poses);
    // Stays huge when no pose is returned, so the callers' bound on the distance fails then too.
    double best = 1e300;
    for (int i = 0; i < n; ++i) {
        best = std::min(best, Distance(poses[i], truth));
    }
    for (const V3& r : rays) {
        EXPECT_NEAR(V3::Length(r), 1.0, 1e-12);
    }
    return {best, n};
}

TEST(ThreePointPose, EquilateralTriangleSeenByACentredCamera) {
    const double h = std::sqrt(3.0) / 2.0;
    const V3 world[3] = {{0, 1, 0}, {-h, -0.5, 0}, {h, -0.5, 0}};
    const CztMatrix34 truth = Pose({0, 0, 1}, 0.0, {0, 0, 5});
    const auto [best, n] = Solve(truth, world);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 4);
    // The true pose sits on a double root of the quartic, which rounding places within about √ε.
    EXPECT_LT(best, 1e-5);
}

TEST(ThreePointPose, SeededPosesAreAmongTheSolutions) {
    std::mt19937 random(17);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 50; ++trial) {
        SCOPED_TRACE(trial);
        // Braced lists evaluate left to right, which fixes the order of the draws. Depth stays
        // positive: the translation is at least 5 along z and a world point at most √3 from the
        // origin.
        const CztMatrix34 truth =
            Pose({u(random), u(random), u(random)}, 0.8 * u(random), {u(random), u(random), 6.0 + u(random)});
        const V3 world[3] = {{u(random), u(random), u(random)},
                             {u(random), u(random), u(random)},
                             {u(random), u(random), u(random)}};
        const auto [best, n] = Solve(truth, world);
        ASSERT_GE(n, 1);
        EXPECT_LT(best, 1e-5);
    }
}

TEST(ThreePointPose, TriangleFrame) {
    CztMatrix34 frame;
    ZtTriangleFrame({1, 1, 1}, {3, 1, 1}, {1, 4, 1}, frame);
    // The frame takes the first point to the origin, the second to (2, 0, 0) and the third to (0,
    // 3, 0).
    const double expected[12] = {1, 0, 0, -1, 0, 1, 0, -1, 0, 0, 1, -1};
    for (int e = 0; e < 12; ++e) {
        EXPECT_NEAR(frame.m[e], expected[e], 1e-15) << e;
    }
}

} // namespace
