/*
 * Builds synthetic cameras whose pose is known, projects random points through them and checks
 * that the pose solvers recover that pose. MakePoseCase supplies one view, and MakePairCase adds a
 * second view of the same points on top of it. Noise-free cases are held to tight tolerances,
 * seeded noisy ones to loose bounds. Solvers return their results in mth matrices, so RotationOf
 * and CentreOf turn these into plain arrays and vectors that the angle helpers can compare.
 * Two-view translations are compared by angle, since two views fix only the direction of the
 * shift, not its length. Refused inputs are checked by the return value alone.
 */
#include "calibration/engine/ztInitialGeometry.h"
#include "numerics/mth/mthValueOf.h"
#include "tests/calibration/syntheticScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

using V3 = CztVect3<double>;

// A pinhole camera K [R | t] looking at the origin from `position`, and points in a box around it
// seen through it with Gaussian pixel noise.
struct PoseCase {
    double K[9];
    double R[9]; // world to camera
    V3 t;
    V3 centre;
    ZtPointDeque points;
    ZtPointDeque pixels; // homogeneous (u, v, 1)
    ZtPointDeque rays;   // K^-1 (u, v, 1)
};

V3 Apply(const double m[9], const V3& v) {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

PoseCase MakePoseCase(const V3& position, int count, double sigma, std::uint32_t seed, double halfBox = 3.0) {
    PoseCase c{{4000.0, 0.0, 2000.0, 0.0, 4100.0, 1500.0, 0.0, 0.0, 1.0}, {}, {}, position, {}, {}, {}};
    const CztMatrix33 toWorld = LookAtRotation(position, {0.0, 0.0, 0.0});
    // LookAtRotation gives camera to world, and the inverse of a rotation is its transpose, so
    // swapping the indices yields world to camera.
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            c.R[3 * r + k] = toWorld.m[3 * k + r];
        }
    }
    // Follows from R * position + t = 0: the camera centre must map to the origin of the camera
    // frame.
    c.t = -1.0 * Apply(c.R, position);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> box(-halfBox, halfBox);
    std::normal_distribution<double> noise(0.0, sigma);
    for (int i = 0; i < count; ++i) {
        // Points and noise come from one generator, and a braced list is evaluated left to right,
        // so a seed fixes the whole case. With sigma 0 no noise is drawn, so from the second point
        // on the points differ from those of a noisy case with the same seed.
        const V3 X{box(random), box(random), box(random)};
        const V3 camera = Apply(c.R, X) + c.t;
        const double u = c.K[0] * camera.x / camera.z + c.K[2] + (sigma > 0.0 ? noise(random) : 0.0);
        const double v = c.K[4] * camera.y / camera.z + c.K[5] + (sigma > 0.0 ? noise(random) : 0.0);
        c.points.push_back(X);
        c.pixels.push_back({u, v, 1.0});
        // Made from the noisy u and v, so rays carry the same error as pixels. K has no skew,
        // which lets its inverse be a shift and a division per axis: u = 2400 gives (2400 - 2000)
        // / 4000 = 0.1.
        c.rays.push_back({(u - c.K[2]) / c.K[0], (v - c.K[5]) / c.K[4], 1.0});
    }
    return c;
}

// The angle in degrees of R_a R_b^T for row-major 3 x 3 matrices.
double RotationAngleDeg(const double a[9], const double b[9]) {
    // The sum of elementwise products equals the trace of a b^T, which is 1 + 2 cos(angle); equal
    // rotations give 3 and so 0 degrees. The clamp keeps a trace rounded just past 3 from turning
    // acos into NaN. Doubles below 3 are 4.4e-16 apart, so the smallest nonzero result is about
    // 1.2e-6 degrees; a tighter tolerance asks for a trace that rounds to at least 3.
    double trace = 0.0;
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            trace += a[3 * r + k] * b[3 * r + k];
        }
    }
    return std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

// Lengths cancel but the sign does not: opposite vectors give 180 degrees, so a translation
// recovered backwards fails the tests that use this. Both vectors must be nonzero.
double AngleDeg(const V3& a, const V3& b) {
    const double c = V3::Dot(a, b) / (V3::Length(a) * V3::Length(b));
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

// Reads only the upper left 3 x 3 block, so the same helper serves 3 x 3, 3 x 4 and 4 x 4 results.
void RotationOf(const mthMatrix& m, double out[9]) {
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            out[3 * r + k] = mthMatElt(m, r, k);
        }
    }
}

// The vector made from c refers to the local array, so what ZtProjectionCentre writes is there to
// be read on return.
V3 CentreOf(const mthMatrix& P) {
    double c[3];
    ZtProjectionCentre(P, mthVectMake(c, 3));
    return {c[0], c[1], c[2]};
}

// Six points are the minimum: each gives two equations, and the 12 entries of P less the free
// scale leave 11 unknowns, so five points with 10 equations fall short.
TEST(ZtResectDlt, SixExactCorrespondencesGiveTheCameraUpToAPositiveScale) {
    const PoseCase c = MakePoseCase({2.0, -1.0, -8.0}, 6, 0.0, 3);
    mthMatWrap P(3, 4);
    ASSERT_TRUE(ZtResectDlt(c.pixels.begin(), c.pixels.end(), c.points.begin(), P));

    // P / P34 against K [R | t] / (K [R | t])34: same entries, and the scale positive.
    double truth[12];
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 4; ++k) {
            double sum = 0.0;
            for (int j = 0; j < 3; ++j) {
                // Entry (r, k) of K [R | t]: the first three columns use column k of R, the fourth
                // uses t.
                sum += c.K[3 * r + j] * (k < 3 ? c.R[3 * j + k] : c.t[j]);
            }
            truth[4 * r + k] = sum;
        }
    }
    // The last row of K is (0, 0, 1), so truth[11] is simply t.z. The sign needs its own check,
    // because dividing by the scale below would hide a P of the wrong sign.
    const double scale = mthMatElt(P, 2, 3) / truth[11];
    EXPECT_GT(scale, 0.0);
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(mthMatElt(P, r, k) / scale, truth[4 * r + k], 1e-6 * std::fabs(truth[11]));
        }
    }

    mthMatWrap K(3, 3);
    mthMatWrap pose(4, 4);
    ZtDecomposeProjection(P, K, pose);
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(mthMatElt(K, r, k), c.K[3 * r + k], 1e-6) << r << k;
            EXPECT_NEAR(mthMatElt(pose, r, k), c.R[3 * r + k], 1e-9) << r << k;
        }
        // r serves as the column here: the bottom row must be exactly (0, 0, 0, 1), hence equality
        // and not a tolerance.
        EXPECT_EQ(mthMatElt(pose, 3, r), 0.0);
    }
    EXPECT_EQ(mthMatElt(pose, 3, 3), 1.0);
    const V3 centre = CentreOf(P);
    EXPECT_LT(V3::Length(centre - c.centre), 1e-8);
}

TEST(ZtResectDlt, RefusesTooFewOrNonFiniteCorrespondences) {
    PoseCase c = MakePoseCase({2.0, -1.0, -8.0}, 7, 0.0, 3);
    mthMatWrap P(3, 4);
    EXPECT_FALSE(ZtResectDlt(c.pixels.begin(), c.pixels.begin() + 5, c.points.begin(), P));
    // Seven points with one spoilt leave six good ones, enough for a solution. The refusal
    // therefore shows that a bad point rejects the whole set and is not just skipped.
    c.points[3].y = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(ZtResectDlt(c.pixels.begin(), c.pixels.end(), c.points.begin(), P));
}

TEST(ZtPosit, FourCoplanarPointsAndDegenerateSets) {
    // A square parallel to the image plane: exact after the first pass.
    ZtPointDeque square{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    ZtPointDeque rays;
    for (const V3& X : square) {
        rays.push_back({(X.x + 0.5) / 10.0, (X.y - 0.25) / 10.0, 1.0});
    }
    mthMatWrap pose(3, 4);
    ASSERT_TRUE(ZtPosit(rays.begin(), rays.end(), square.begin(), pose));
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double R[9];
    RotationOf(pose, R);
    EXPECT_LT(RotationAngleDeg(R, identity), 1e-9);
    EXPECT_NEAR(mthMatElt(pose, 0, 3), 0.5, 1e-9);
    EXPECT_NEAR(mthMatElt(pose, 1, 3), -0.25, 1e-9);
    EXPECT_NEAR(mthMatElt(pose, 2, 3), 10.0, 1e-9);

    // A tilted plane in general position still ends (ten passes at most) with a rotation.
    const PoseCase tilted = MakePoseCase({3.0, 2.0, -9.0}, 4, 0.0, 5);
    ZtPointDeque flat = tilted.points;
    ZtPointDeque flatRays;
    for (V3& X : flat) {
        // Moves the points onto one plane through the origin, so they no longer match tilted.rays
        // and have to be projected again with the same pose.
        X.z = 0.25 * X.x - 0.5 * X.y;
        const V3 camera = Apply(tilted.R, X) + tilted.t;
        flatRays.push_back({camera.x / camera.z, camera.y / camera.z, 1.0});
    }
    ASSERT_TRUE(ZtPosit(flatRays.begin(), flatRays.end(), flat.begin(), pose));
    RotationOf(pose, R);
    for (int r = 0; r < 3; ++r) {
        const V3 row{R[3 * r], R[3 * r + 1], R[3 * r + 2]};
        // Only the unit length of the rows is required here, not agreement with the true pose.
        EXPECT_NEAR(V3::Length(row), 1.0, 1e-12);
    }

    const ZtPointDeque line{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    EXPECT_FALSE(ZtPosit(rays.begin(), rays.end(), line.begin(), pose));
    EXPECT_FALSE(ZtPosit(rays.begin(), rays.begin() + 3, square.begin(), pose));
    ZtPointDeque atInfinity = rays;
    // A ray with z = 0 cannot be scaled to the form (x, y, 1).
    atInfinity[2].z = 0.0;
    EXPECT_FALSE(ZtPosit(atInfinity.begin(), atInfinity.end(), square.begin(), pose));
}

TEST(ZtTwoViewCheirality, SignsAndRaysAtInfinity) {
    // View 2 one unit to the right of view 1: t = -R c = (-1, 0, 0).
    double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double shift[3] = {-1.0, 0.0, 0.0};
    const mthMatrix R = mthMatInit(identity, 3, 3);
    const mthVector t = mthVectMake(shift, 3);
    auto rays = [](const V3& X) {
        // With R = I, the second ray is the point in the frame of view 2: (0.2, 0.1, 5) becomes
        // (-0.8, 0.1, 5). Rays are passed at full length, not scaled to z = 1.
        return std::pair<V3, V3>{X, X + V3{-1.0, 0.0, 0.0}};
    };

    double sign = 0.0;
    const auto [front1, front2] = rays({0.2, 0.1, 5.0});
    ASSERT_TRUE(ZtTwoViewCheirality(R, t, front1, front2, sign));
    EXPECT_EQ(sign, 1.0);
    // In front of the first camera, behind the second (its ray is flipped).
    ASSERT_TRUE(ZtTwoViewCheirality(R, t, front1, -1.0 * front2, sign));
    // One point in front and one behind gives -1, whichever view is flipped; the next check swaps
    // the roles.
    EXPECT_EQ(sign, -1.0);
    ASSERT_TRUE(ZtTwoViewCheirality(R, t, -1.0 * front1, front2, sign));
    EXPECT_EQ(sign, -1.0);
    // A zero z has no sign to report, so the call must refuse, here for the first ray and below
    // for the second.
    EXPECT_FALSE(ZtTwoViewCheirality(R, t, {1.0, 0.0, 0.0}, front2, sign));
    EXPECT_FALSE(ZtTwoViewCheirality(R, t, front1, {0.0, 1.0, 0.0}, sign));
}

// Rays of the same points in two views: view 2 is [R | t] relative to view 1.
struct PairCase {
    ZtPointDeque rays1;
    ZtPointDeque rays2;
    double R[9];
    // Kept at full length; the tests compare only its direction with the solver's.
    V3 t;
};

PairCase MakePairCase(const V3& second, int count, double sigmaPixels, std::uint32_t seed) {
    const PoseCase a = MakePoseCase({0.0, 0.0, -10.0}, count, sigmaPixels, seed);
    const PoseCase b = MakePoseCase(second, count, sigmaPixels, seed + 1);
    PairCase pair;
    // b's points differ from a's (another seed); project a's points through b instead.
    std::mt19937 random(seed + 2);
    std::normal_distribution<double> noise(0.0, sigmaPixels);
    for (int i = 0; i < count; ++i) {
        const V3 camera = Apply(b.R, a.points[i]) + b.t;
        const double u = b.K[0] * camera.x / camera.z + b.K[2] + (sigmaPixels > 0.0 ? noise(random) : 0.0);
        const double v = b.K[4] * camera.y / camera.z + b.K[5] + (sigmaPixels > 0.0 ? noise(random) : 0.0);
        pair.rays1.push_back(a.rays[i]);
        pair.rays2.push_back({(u - b.K[2]) / b.K[0], (v - b.K[5]) / b.K[4], 1.0});
    }
    // R = Rb Ra^T, t = tb - R ta.
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            double sum = 0.0;
            for (int j = 0; j < 3; ++j) {
                // Row r of Rb times row k of Ra, because multiplying by Ra^T swaps the indices of
                // Ra.
                sum += b.R[3 * r + j] * a.R[3 * k + j];
            }
            pair.R[3 * r + k] = sum;
        }
    }
    // From x1 = Ra X + ta follows X = Ra^T (x1 - ta); putting that into x2 = Rb X + tb gives x2 =
    // R x1 + tb - R ta.
    pair.t = b.t - Apply(pair.R, a.t);
    return pair;
}

TEST(ZtRelativePoseFromRays, PureTranslationLeavesOneCandidateInFront) {
    PairCase pair;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> box(-1.0, 1.0);
    const V3 t{-0.6, 0.1, 0.3};
    for (int i = 0; i < 30; ++i) {
        // Depths lie between 5 and 7, and between 5.3 and 7.3 after the shift, so the points stay
        // in front of both views.
        const V3 X{box(random), box(random), 6.0 + box(random)};
        const V3 Y = X + t;
        pair.rays1.push_back({X.x / X.z, X.y / X.z, 1.0});
        pair.rays2.push_back({Y.x / Y.z, Y.y / Y.z, 1.0});
    }
    mthMatWrap R(3, 3);
    double direction[3];
    // Starts as true so that the check below passes only if the solver clears it.
    bool ambiguous = true;
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_TRUE(ZtRelativePoseFromRays(pair.rays1, pair.rays2, R, mthVectMake(direction, 3), ambiguous, true,
                                       identity));
    EXPECT_FALSE(ambiguous);
    double found[9];
    RotationOf(R, found);
    EXPECT_LT(RotationAngleDeg(found, identity), 1e-6);
    EXPECT_LT(AngleDeg({direction[0], direction[1], direction[2]}, t), 1e-6);
}

TEST(ZtRelativePoseFromRays, GivenMatrixAndTooFewPairs) {
    const PairCase pair = MakePairCase({4.0, 0.5, -9.0}, 20, 0.0, 21);
    // E = [t]x R, handed over instead of estimated.
    const V3& t = pair.t;
    const double tx[9] = {0, -t.z, t.y, t.z, 0, -t.x, -t.y, t.x, 0};
    // Must start at zero, since the loops below add up into it.
    double E[9] = {};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 3; ++j) {
                E[3 * r + k] += tx[3 * r + j] * pair.R[3 * j + k];
            }
        }
    }
    mthMatWrap R(3, 3);
    double direction[3];
    bool ambiguous = true;
    ASSERT_TRUE(
        ZtRelativePoseFromRays(pair.rays1, pair.rays2, R, mthVectMake(direction, 3), ambiguous, false, E));
    EXPECT_FALSE(ambiguous);
    double found[9];
    RotationOf(R, found);
    EXPECT_LT(RotationAngleDeg(found, pair.R), 1e-5);
    EXPECT_LT(AngleDeg({direction[0], direction[1], direction[2]}, t), 1e-5);

    const ZtPointDeque six(pair.rays1.begin(), pair.rays1.begin() + 6);
    EXPECT_FALSE(ZtRelativePoseFromRays(six, pair.rays2, R, mthVectMake(direction, 3), ambiguous, true, E));
}

// Seeded data, 100 points, sigma 0.5 px: the pose solvers land close to the truth.
TEST(ZtInitialGeometry, NoisyPosesLieCloseToTheTruth) {
    // Half a pixel is about 1.25e-4 in ray units at a focal length of 4000.
    for (std::uint32_t seed : {101u, 202u, 303u}) {
        SCOPED_TRACE(seed);
        const PoseCase c = MakePoseCase({3.0, -2.0, -9.0}, 100, 0.5, seed);
        const double distance = V3::Length(c.centre);
        double R[9];

        mthMatWrap P(3, 4);
        ASSERT_TRUE(ZtResectDlt(c.pixels.begin(), c.pixels.end(), c.points.begin(), P));
        mthMatWrap K(3, 3);
        mthMatWrap pose(4, 4);
        ZtDecomposeProjection(P, K, pose);
        RotationOf(pose, R);
        EXPECT_LT(RotationAngleDeg(R, c.R), 0.2);
        // The distance is sqrt(94), about 9.7, so the centre may be off by about 0.048.
        EXPECT_LT(V3::Length(CentreOf(P) - c.centre), 0.005 * distance);

        mthMatWrap posit(3, 4);
        ASSERT_TRUE(ZtPosit(c.rays.begin(), c.rays.end(), c.points.begin(), posit));
        RotationOf(posit, R);
        EXPECT_LT(RotationAngleDeg(R, c.R), 0.2);
        EXPECT_LT(V3::Length(CentreOf(posit) - c.centre), 0.005 * distance);

        const PairCase pair = MakePairCase({4.0, 0.5, -9.0}, 100, 0.5, seed);
        mthMatWrap relative(3, 3);
        double direction[3];
        bool ambiguous = true;
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        ASSERT_TRUE(ZtRelativePoseFromRays(pair.rays1, pair.rays2, relative, mthVectMake(direction, 3),
                                           ambiguous, true, identity));
        EXPECT_FALSE(ambiguous);
        RotationOf(relative, R);
        EXPECT_LT(RotationAngleDeg(R, pair.R), 0.2);
        // The direction gets a wider bound than the rotation, 0.5 against 0.2 degrees.
        EXPECT_LT(AngleDeg({direction[0], direction[1], direction[2]}, pair.t), 0.5);
    }
}

TEST(ZtScaleMatrix4, IsDiagonal) {
    const mthMatWrap m = ZtScaleMatrix4(2.5);
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 4; ++k) {
            // The corner stays 1 so that a homogeneous point keeps its last coordinate while x, y
            // and z grow by 2.5.
            EXPECT_EQ(mthMatElt(m, r, k), r != k ? 0.0 : (r == 3 ? 1.0 : 2.5));
        }
    }
}

} // namespace
