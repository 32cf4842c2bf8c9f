#include "numerics/geometry/ztMatrix33.h"
#include "numerics/geometry/ztPlane3D.h"
#include "numerics/geometry/ztRect.h"
#include "numerics/ztQuaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>

namespace {

using V3 = CztVect3<double>;
constexpr double kPi = std::numbers::pi;

void ExpectNear(const V3& a, const V3& b, double tol = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// q and -q are the same rotation.
void ExpectSameRotation(const CztQuaternion& a, const CztQuaternion& b, double tol = 1e-12) {
    EXPECT_NEAR(std::fabs(CztQuaternion::Dot(a, b)), 1.0, tol)
        << a.x << ' ' << a.y << ' ' << a.z << ' ' << a.w << " vs " << b.x << ' ' << b.y << ' ' << b.z << ' '
        << b.w;
}

CztQuaternion RandomUnitQuaternion(std::mt19937& rng) {
    std::normal_distribution<double> n;
    CztQuaternion q{n(rng), n(rng), n(rng), n(rng)};
    const double len = std::sqrt(CztQuaternion::Dot(q, q));
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

TEST(Vectors, ArithmeticAndNormalize) {
    const V3 a{1, 2, 3}, b{4, 5, 6};
    EXPECT_EQ(V3::Add(a, b), (V3{5, 7, 9}));
    EXPECT_EQ(V3::Subtract(a, b), (V3{-3, -3, -3}));
    EXPECT_EQ(V3::Cross(a, b), (V3{-3, 6, -3}));
    EXPECT_EQ(V3::Cross(V3{1, 0, 0}, V3{0, 1, 0}), (V3{0, 0, 1}));
    EXPECT_DOUBLE_EQ(V3::Length(V3{2, 3, 6}), 7.0);
    V3 v{0, 3, 4};
    V3::Normalize(v);
    ExpectNear(v, {0, 0.6, 0.8});
    EXPECT_TRUE(IsAbsAtMost(-1e-10, 1e-10));
    EXPECT_FALSE(IsAbsAtMost(1.1e-10, 1e-10));
}

TEST(Vectors, LargestAbsComponentBreaksTiesTowardZ) {
    struct Case {
        V3 v;
        int index;
    } cases[] = {
        {{3, 1, 1}, 0}, {{-3, 1, 1}, 0}, {{1, -3, 1}, 1}, {{1, 1, 3}, 2}, {{2, 2, 1}, 1}, // tie x/y goes to y
        {{2, 1, 2}, 2},                                                                   // tie x/z goes to z
        {{1, 2, 2}, 2},                                                                   // tie y/z goes to z
        {{0, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZtLargestAbsComponent(c.v), c.index) << c.v.x << ' ' << c.v.y << ' ' << c.v.z;
    }
}

TEST(Vectors, PrintersUseTheStreamFormat) {
    std::ostringstream s;
    s.precision(3);
    ZtPrintVect2(s, {1.23456, -2.0}) << '|';
    ZtPrintVect3(s, {0.5, 1e20, 3});
    EXPECT_EQ(s.str(), "1.23 -2|0.5 1e+20 3");
}

TEST(Matrices, IdentityProductAndVector) {
    CztMatrix33 id;
    id.SetIdentity();
    const CztMatrix33 a{{1, 2, 3, 4, 5, 6, 7, 8, 10}};
    const CztMatrix33 b{{2, 0, 1, 1, 3, 0, 0, 1, 4}};
    CztMatrix33 r;
    EXPECT_EQ(&a.Multiply(r, b), &r);
    const double expected[9] = {4, 9, 13, 13, 21, 28, 22, 34, 47};
    for (int i = 0; i < 9; ++i) {
        EXPECT_DOUBLE_EQ(r.m[i], expected[i]);
    }
    a.Multiply(r, id);
    for (int i = 0; i < 9; ++i) {
        EXPECT_DOUBLE_EQ(r.m[i], a.m[i]);
    }
    // The product is formed before it is written, so a factor may receive it.
    CztMatrix33 c = a;
    c.Multiply(c, b);
    for (int i = 0; i < 9; ++i) {
        EXPECT_DOUBLE_EQ(c.m[i], expected[i]);
    }
    ExpectNear(Matrix33TimesVector(a, {1, 0, -1}), {-2, -2, -3});
    EXPECT_DOUBLE_EQ(ZtMatrix33Determinant(a), -3.0);
}

TEST(Matrices, InverseHonoursToleranceStrictly) {
    const CztMatrix33 a{{1, 2, 3, 4, 5, 6, 7, 8, 10}};
    CztMatrix33 inv;
    ASSERT_TRUE(ZtMatrix33Inverse(a, inv, 1e-10));
    CztMatrix33 prod;
    a.Multiply(prod, inv);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(prod.m[i], i % 4 == 0 ? 1.0 : 0.0, 1e-12);
    }
    // det = 3 exactly: equal to the tolerance succeeds, below it fails and leaves out alone.
    const CztMatrix33 d{{3, 0, 0, 0, 1, 0, 0, 0, 1}};
    EXPECT_TRUE(ZtMatrix33Inverse(d, inv, 3.0));
    EXPECT_DOUBLE_EQ(inv.m[0], 1.0 / 3.0);
    CztMatrix33 untouched{{9, 9, 9, 9, 9, 9, 9, 9, 9}};
    EXPECT_FALSE(ZtMatrix33Inverse(d, untouched, 3.0000001));
    for (double v : untouched.m) {
        EXPECT_EQ(v, 9.0);
    }
    const CztMatrix33 singular{{1, 2, 3, 2, 4, 6, 0, 1, 1}};
    EXPECT_FALSE(ZtMatrix33Inverse(singular, untouched, 1e-10));
}

TEST(Matrices, AffineInverses) {
    // A rigid pose: rotation about z by 30 degrees and a translation.
    const CztMatrix33 r = ZtRotationMatrixFromAxisAngle({0, 0, 2}, kPi / 6);
    CztMatrix34 pose;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            pose.m[4 * row + col] = r.m[3 * row + col];
        }
    }
    pose.m[3] = 1;
    pose.m[7] = -2;
    pose.m[11] = 5;
    CztMatrix34 inv;
    InvertAffine3x4(pose, inv);
    // inv maps pose(X) back to X.
    const V3 x{0.3, -1.7, 2.2};
    const V3 y = Matrix33TimesVector(r, x) + V3{1, -2, 5};
    const V3 back{inv.m[0] * y.x + inv.m[1] * y.y + inv.m[2] * y.z + inv.m[3],
                  inv.m[4] * y.x + inv.m[5] * y.y + inv.m[6] * y.z + inv.m[7],
                  inv.m[8] * y.x + inv.m[9] * y.y + inv.m[10] * y.z + inv.m[11]};
    ExpectNear(back, x);
    // The block inverse of a rotation is its transpose.
    EXPECT_NEAR(inv.m[1], r.m[3], 1e-15);

    const double map[6] = {2, 1, 3, -1, 4, 5};
    double out[6];
    InvertAffine2x3(map, out);
    const double u = 0.7, v = -1.3;
    const double mu = map[0] * u + map[1] * v + map[2], mv = map[3] * u + map[4] * v + map[5];
    EXPECT_NEAR(out[0] * mu + out[1] * mv + out[2], u, 1e-14);
    EXPECT_NEAR(out[3] * mu + out[4] * mv + out[5], v, 1e-14);

    double src[16], dst[16] = {};
    for (int i = 0; i < 16; ++i) {
        src[i] = i * 1.5;
    }
    CopyMatrix4(dst, src);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(dst[i], src[i]);
    }
}

TEST(Quaternions, ProductDotAndMatrix) {
    const CztQuaternion i{1, 0, 0, 0}, j{0, 1, 0, 0}, k{0, 0, 1, 0};
    EXPECT_EQ(CztQuaternion::Multiply(i, j), k);
    EXPECT_EQ(CztQuaternion::Multiply(j, i), (CztQuaternion{0, 0, -1, 0}));
    EXPECT_EQ(CztQuaternion::Multiply(i, i), (CztQuaternion{0, 0, 0, -1}));
    EXPECT_DOUBLE_EQ(CztQuaternion::Dot({1, 2, 3, 4}, {5, 6, 7, 8}), 70.0);

    // A quarter turn about z maps x onto y.
    const CztQuaternion qz = ZtQuaternionFromAxisAngle({0, 0, 3}, kPi / 2);
    ExpectNear(Matrix33TimesVector(CztQuaternion::ToMatrix(qz), {1, 0, 0}), {0, 1, 0});
    // The matrix of a product is the product of the matrices.
    std::mt19937 rng(7);
    const CztQuaternion a = RandomUnitQuaternion(rng), b = RandomUnitQuaternion(rng);
    CztMatrix33 ab;
    CztQuaternion::ToMatrix(a).Multiply(ab, CztQuaternion::ToMatrix(b));
    const CztMatrix33 m = CztQuaternion::ToMatrix(CztQuaternion::Multiply(a, b));
    for (int n = 0; n < 9; ++n) {
        EXPECT_NEAR(m.m[n], ab.m[n], 1e-12);
    }
    // Not normalised first: the matrix of 2q is not a rotation.
    EXPECT_DOUBLE_EQ(CztQuaternion::ToMatrix({0, 0, 0, 2}).m[0], 1.0);
    EXPECT_DOUBLE_EQ(CztQuaternion::ToMatrix({2, 0, 0, 0}).m[4], -7.0);
}

TEST(Quaternions, MatrixRoundTripIncludingHalfTurns) {
    std::mt19937 rng(42);
    std::vector<CztQuaternion> qs = {
        {0, 0, 0, 1},
        {1, 0, 0, 0},
        {0, 1, 0, 0},
        {0, 0, 1, 0}, // half turns (w = 0) take steps 2-4
        {std::sqrt(0.5), std::sqrt(0.5), 0, 0},
        {0, std::sqrt(0.5), std::sqrt(0.5), 0},
        {std::sqrt(0.5), 0, std::sqrt(0.5), 0},
        {0.6, 0, 0, -0.8},
        {0, 0, 0, -1},
    };
    for (int n = 0; n < 200; ++n) {
        qs.push_back(RandomUnitQuaternion(rng));
    }
    for (const CztQuaternion& q : qs) {
        ExpectSameRotation(ZtMatrixToQuaternion(CztQuaternion::ToMatrix(q)), q);
    }
}

TEST(Quaternions, MatrixToQuaternionBranchesAndTies) {
    // m22 strictly largest: step 2, a half turn about z.
    const CztQuaternion z = ZtMatrixToQuaternion(CztMatrix33{{-1, 0, 0, 0, -1, 0, 0, 0, 1}});
    EXPECT_EQ(z, (CztQuaternion{0, 0, 1, 0}));
    // m00 = m11 falls to step 4, which gives the x component the value 0.5 s.
    const CztMatrix33 tie{{0, 0, 0, 0, 0, 0, 0, 0, -1}}; // not a rotation; only the branch matters
    const CztQuaternion t = ZtMatrixToQuaternion(tie);
    EXPECT_DOUBLE_EQ(t.x, 0.5 * std::sqrt(2.0));
    // A tie with m22 does not take step 2: diagonal (-1, 0, 0) goes to step 3 (y = 0.5 s).
    EXPECT_DOUBLE_EQ(ZtMatrixToQuaternion(CztMatrix33{{-1, 0, 0, 0, 0, 0, 0, 0, 0}}).y, 0.5 * std::sqrt(2.0));
    // A half turn about y goes to step 3.
    const CztQuaternion y = ZtMatrixToQuaternion(CztMatrix33{{-1, 0, 0, 0, 1, 0, 0, 0, -1}});
    EXPECT_EQ(y, (CztQuaternion{0, 1, 0, 0}));
}

TEST(Quaternions, AxisAngleAndRotationVectors) {
    V3 axis;
    double angle = -1;
    CztQuaternion::ToAxisAngle({0, 0, 0, -1}, axis, angle);
    EXPECT_EQ(axis, (V3{1, 0, 0}));
    EXPECT_EQ(angle, 0.0);

    // w = -0.5 gives the same axis and angle as its negation.
    const double s = std::sqrt(0.75);
    V3 axis2;
    double angle2 = 0;
    CztQuaternion::ToAxisAngle({0, -s, 0, -0.5}, axis, angle);
    CztQuaternion::ToAxisAngle({0, s, 0, 0.5}, axis2, angle2);
    ExpectNear(axis, axis2);
    EXPECT_DOUBLE_EQ(angle, angle2);
    ExpectNear(axis, {0, 1, 0});
    EXPECT_NEAR(angle, 2 * kPi / 3, 1e-12);

    // Small angles (w >= 0.7) keep their precision through asin.
    const CztQuaternion tiny = ZtQuaternionFromRotationVector({1e-9, 0, 0});
    ExpectNear(ZtQuaternionToRotationVector(tiny), {1e-9, 0, 0}, 1e-22);

    EXPECT_EQ(ZtQuaternionFromRotationVector({0, 0, 0}), (CztQuaternion{0, 0, 0, 1}));
    // A half turn about z: angle pi.
    ExpectNear(ZtQuaternionToRotationVector({0, 0, 1, 0}), {0, 0, kPi});
    // Round trip of rotation vectors with angles below pi.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.7, 1.7);
    for (int n = 0; n < 100; ++n) {
        const V3 v{u(rng), u(rng), u(rng)};
        ExpectNear(ZtQuaternionToRotationVector(ZtQuaternionFromRotationVector(v)), v, 1e-12);
    }
    // A quaternion with no vector part that is not a rotation still gives a finite axis.
    CztQuaternion::ToAxisAngle({0, 0, 0, 0}, axis, angle);
    EXPECT_EQ(axis, (V3{1, 0, 0}));
    EXPECT_NEAR(angle, kPi, 1e-15);
}

TEST(Quaternions, FromTwoVectors) {
    EXPECT_EQ(ZtQuaternionFromTwoVectors({1, 2, 3}, {2, 4, 6}), (CztQuaternion{0, 0, 0, 1}));
    EXPECT_EQ(ZtQuaternionFromTwoVectors({0, 0, 1}, {0, 0, -1}), (CztQuaternion{-1, 0, 0, 0}));
    EXPECT_EQ(ZtQuaternionFromTwoVectors({0, 0, 0}, {1, 0, 0}), (CztQuaternion{0, 0, 0, 1}));
    EXPECT_EQ(ZtQuaternionFromTwoVectors({1, 0, 0}, {0, 0, 0}), (CztQuaternion{0, 0, 0, 1}));
    // Opposite directions: a half turn about an axis perpendicular to a.
    const V3 a{3, -1, 2};
    const CztQuaternion half = ZtQuaternionFromTwoVectors(a, -2.0 * a);
    EXPECT_EQ(half.w, 0.0);
    EXPECT_NEAR(V3::Dot({half.x, half.y, half.z}, a), 0.0, 1e-15);

    // Generic pairs: the rotation turns the direction of a onto that of b, including |a x b| = 1.
    const std::pair<V3, V3> pairs[] = {{{1, 0, 0}, {0, 1, 0}},
                                       {{1, 2, 3}, {-2, 0.5, 1}},
                                       {{0.1, 0, 0}, {0, 0, 30}},
                                       {{1, 1, 0}, {-1, 0.2, 0}}};
    for (const auto& [p, q] : pairs) {
        const CztQuaternion r = ZtQuaternionFromTwoVectors(p, q);
        EXPECT_NEAR(CztQuaternion::Dot(r, r), 1.0, 1e-12);
        V3 turned = Matrix33TimesVector(CztQuaternion::ToMatrix(r), p);
        V3 target = q;
        V3::Normalize(turned);
        V3::Normalize(target);
        ExpectNear(turned, target, 1e-12);
    }
}

// Only directions count: the same pair, scaled down or up, gives the same rotation.
TEST(Quaternions, FromTwoVectorsDependsOnDirectionsAlone) {
    const std::pair<V3, V3> pairs[] = {{{1, 0, 0}, {0, 1, 0}},
                                       {{1, 2, 3}, {-2, 0.5, 1}},
                                       {{1, 0, 0}, {1, 1e-4, 0}},
                                       {{0, 0, 1}, {0, 0, -1}},
                                       {{1, 2, 3}, {2, 4, 6}}};
    for (const auto& [p, q] : pairs) {
        const CztQuaternion unit = ZtQuaternionFromTwoVectors(p, q);
        for (const double scale : {1e-150, 1e-8, 1e-3, 1e6, 1e150}) {
            for (const double other : {1.0, scale}) {
                SCOPED_TRACE(testing::Message() << "scales " << scale << ' ' << other);
                const CztQuaternion r = ZtQuaternionFromTwoVectors(scale * p, other * q);
                const double sign = CztQuaternion::Dot(r, unit) < 0 ? -1.0 : 1.0;
                EXPECT_NEAR(r.x, sign * unit.x, 1e-14);
                EXPECT_NEAR(r.y, sign * unit.y, 1e-14);
                EXPECT_NEAR(r.z, sign * unit.z, 1e-14);
                EXPECT_NEAR(r.w, sign * unit.w, 1e-14);
            }
        }
    }
}

// Directions a small angle away from each other or from opposite, of very different lengths. The
// minimal rotation is pinned by three checks against the stored vectors in long double: it turns a
// onto b, its axis is perpendicular to both, and its angle is theirs. Near a half turn the axis
// itself is only as good as b's tiny perpendicular part, so it is not compared directly.
TEST(Quaternions, FromTwoVectorsNearParallelAndOpposite) {
    using L = long double;
    using VL = CztVect3<L>;
    const auto toLong = [](const V3& v) {
        return VL{v.x, v.y, v.z};
    };
    const auto unit = [](VL v) {
        const L n = std::sqrt(VL::Dot(v, v));
        return VL{v.x / n, v.y / n, v.z / n};
    };
    // An orthonormal pair (u, p) in general position, so that no component is trivially exact.
    const V3 u = [] {
        V3 v{0.3, -0.8, 0.52};
        V3::Normalize(v);
        return v;
    }();
    V3 p = V3::Cross(u, V3{0.1, 0.2, 0.97});
    V3::Normalize(p);
    struct Lengths {
        double a, b;
    };
    for (const double offset : {1e-9, 3e-8, 1e-7, 1e-6, 4e-6, 1e-5, 1e-4, 1e-3}) {
        for (const bool opposite : {false, true}) {
            const double theta = opposite ? kPi - offset : offset;
            for (const Lengths len :
                 {Lengths{1, 1}, Lengths{1e-6, 1e8}, Lengths{1e150, 1e-150}, Lengths{3, 0.02}}) {
                SCOPED_TRACE(testing::Message()
                             << "offset " << offset << (opposite ? " from opposite" : " from parallel")
                             << " lengths " << len.a << ' ' << len.b);
                const V3 a = len.a * u;
                const V3 b = len.b * (std::cos(theta) * u + std::sin(theta) * p);
                const CztQuaternion q = ZtQuaternionFromTwoVectors(a, b);
                EXPECT_NEAR(CztQuaternion::Dot(q, q), 1.0, 1e-15);

                const VL ua = unit(toLong(a));
                const VL ub = unit(toLong(b));
                const VL cross = VL::Cross(ua, ub);
                const L angle = std::atan2(std::sqrt(VL::Dot(cross, cross)), VL::Dot(ua, ub));
                const VL v{q.x, q.y, q.z};
                EXPECT_NEAR(static_cast<double>(2 * std::atan2(std::sqrt(VL::Dot(v, v)), std::fabs(L(q.w)))),
                            static_cast<double>(angle), 2e-15);
                EXPECT_NEAR(static_cast<double>(VL::Dot(v, ua)), 0.0, 1e-15);
                EXPECT_NEAR(static_cast<double>(VL::Dot(v, ub)), 0.0, 1e-15);
                // R·ua with R from q, in long double.
                const L w = q.w;
                const VL t = VL::Cross(v, ua);
                const VL turned = ua + L(2) * w * t + L(2) * VL::Cross(v, t);
                EXPECT_NEAR(static_cast<double>(turned.x - ub.x), 0.0, 2e-15);
                EXPECT_NEAR(static_cast<double>(turned.y - ub.y), 0.0, 2e-15);
                EXPECT_NEAR(static_cast<double>(turned.z - ub.z), 0.0, 2e-15);
            }
        }
    }
}

TEST(LinesAndPlanes, Construction) {
    const CztPlane3D z;
    EXPECT_EQ(z.a, 0.0);
    EXPECT_EQ(z.c, 1.0);
    EXPECT_EQ(z.d, 0.0);
    const CztPlane3D p(CztVect4<double>{1, 2, 3, 4});
    EXPECT_EQ(p.b, 2.0);
    EXPECT_EQ(p.d, 4.0);

    const CztPlane3D pn = MakePlaneFromPointNormal({1, 2, 3}, {0, 0, 2});
    EXPECT_EQ(pn.c, 2.0);
    EXPECT_EQ(pn.d, -6.0);
    // Normal (p1 - p0) x (p2 - p0): counter-clockwise points seen from +z give +z.
    const CztPlane3D pp = MakePlaneFromPoints({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
    EXPECT_EQ(pp.a, 0.0);
    EXPECT_EQ(pp.c, 1.0);
    EXPECT_EQ(pp.d, -1.0);
    const CztPlane3D swapped = MakePlaneFromPointAndDirections({0, 0, 1}, {0, 1, 0}, {1, 0, 0});
    EXPECT_EQ(swapped.c, -1.0);

    const CztLine3D ray = MakeRay({1, 2, 3}, {0, 0, -5});
    EXPECT_EQ(ray.origin, (V3{1, 2, 3}));
    EXPECT_EQ(ray.direction, (V3{0, 0, -5}));
}

TEST(LinesAndPlanes, IntersectRayPlane) {
    const CztPlane3D ground;
    V3 hit{7, 7, 7};
    ASSERT_TRUE(IntersectRayPlane(ground, MakeRay({1, 2, 3}, {0, 0, -5}), hit));
    ExpectNear(hit, {1, 2, 0});
    // The whole line: a point behind the origin is found too.
    ASSERT_TRUE(IntersectRayPlane(ground, MakeRay({1, 2, 3}, {1, 0, 1}), hit));
    ExpectNear(hit, {-2, 2, 0});

    // The parallel threshold: |n . direction| of 0.99e-10 fails without writing, 1e-10 succeeds.
    hit = {7, 7, 7};
    EXPECT_FALSE(IntersectRayPlane(ground, MakeRay({0, 0, 1}, {1, 0, 0.99e-10}), hit));
    EXPECT_EQ(hit, (V3{7, 7, 7}));
    EXPECT_TRUE(IntersectRayPlane(ground, MakeRay({0, 0, 1}, {1, 0, -1e-10}), hit));
    EXPECT_NEAR(hit.x, 1e10, 1e-2);
    EXPECT_FALSE(IntersectRayPlane(ground, MakeRay({0, 0, 1}, {1, 0, 0}), hit));
}

TEST(Rectangles, IntegerRectangle) {
    CztRect r;
    EXPECT_TRUE(r.IsNull());
    r.Set(10, 20, 2, 5);
    EXPECT_EQ(r.Width(), -8);
    r.Normalize();
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(r.bottom, 20);
    EXPECT_EQ(r.Width(), 8);
    EXPECT_EQ(r.Height(), 15);
    EXPECT_TRUE(CztRect(3, 4, 3, 4).IsNull());
    EXPECT_FALSE(CztRect(3, 4, 5, 4).IsNull());

    struct Case {
        int x, y;
        bool inside;
    } cases[] = {{2, 5, true},   {10, 20, true},  {2, 20, true}, {10, 5, true}, {6, 12, true},
                 {1, 12, false}, {11, 12, false}, {6, 4, false}, {6, 21, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(r.Contains({c.x, c.y}), c.inside) << c.x << ',' << c.y;
    }
}

TEST(Rectangles, DoubleRectangleUnion) {
    CztRectD a(0, 0, 1, 1);
    a.Union(CztRectD(2, -1, 3, 0));
    EXPECT_EQ(a.left, 0.0);
    EXPECT_EQ(a.top, -1.0);
    EXPECT_EQ(a.right, 3.0);
    EXPECT_EQ(a.bottom, 1.0);
    EXPECT_EQ(a.Width(), 3.0);
    EXPECT_EQ(a.Height(), 2.0);
    EXPECT_EQ(CztRectD().Width(), 0.0);
}

} // namespace
