/*
 * Verifies conversions between rotation matrices and three-parameter forms, together with the
 * derivatives of the matrix by those parameters. A kind number picks the form: 0 is a rotation
 * vector, 1 to 6 are Euler angles that differ in the order of their factors. Expected values come
 * from independent routes: products of elementary rotations, Rodrigues' formula, central
 * differences and a series near zero. Different angles can describe one rotation, so the
 * extraction tests mostly rebuild the matrix from the result and compare matrices. Matrices are
 * row-major, and a Jacobian holds the derivative of element e by parameter k at 3 * e + k.
 */
#include "numerics/ztRotation.h"

#include "numerics/geometry/ztMatrix33.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>

namespace {

using Matrix = std::array<double, 9>;
using Jacobian = std::array<double, 27>;

constexpr double kPi = std::numbers::pi;

// Right-handed rotation by t about axis 0, 1 or 2, for column vectors; any axis other than 0 and 1
// is taken as 2. For axis 2 and t = π/2 it gives {0, -1, 0, 1, 0, 0, 0, 0, 1}, which turns the x
// axis into the y axis.
CztMatrix33 Elementary(int axis, double t) {
    const double c = std::cos(t);
    const double s = std::sin(t);
    CztMatrix33 r;
    switch (axis) {
    case 0:
        r = {{1, 0, 0, 0, c, -s, 0, s, c}};
        break;
    case 1:
        r = {{c, 0, s, 0, 1, 0, -s, 0, c}};
        break;
    default:
        r = {{c, -s, 0, s, c, 0, 0, 0, 1}};
        break;
    }
    return r;
}

// The products of the kinds' table, built from the elementary rotations.
Matrix TableProduct(int kind, double x, double y, double z) {
    // Row `kind` lists the axes of the factors from left to right, so kind 1 is Rz·Ry·Rx. Row 0 is
    // a placeholder, as a rotation vector has no such product; callers pass 1 to 6.
    static constexpr int kOrders[7][3] = {{},        {2, 1, 0}, {1, 2, 0}, {2, 0, 1},
                                          {0, 2, 1}, {1, 0, 2}, {0, 1, 2}};
    // Indexed by axis and not by place in the product: x turns about axis 0 in every kind,
    // wherever that factor stands.
    const double angles[3] = {x, y, z};
    CztMatrix33 left;
    CztMatrix33 product;
    // Multiply writes the product of the object and its second argument to the first argument, so
    // `left` holds the first two factors and the third is applied on its right.
    Elementary(kOrders[kind][0], angles[kOrders[kind][0]])
        .Multiply(left, Elementary(kOrders[kind][1], angles[kOrders[kind][1]]));
    left.Multiply(product, Elementary(kOrders[kind][2], angles[kOrders[kind][2]]));
    Matrix out;
    std::copy(std::begin(product.m), std::end(product.m), out.begin());
    return out;
}

Matrix Forward(int kind, const double p[3]) {
    Matrix m{};
    ZtEulerToMatrixByOrder(kind, p[0], p[1], p[2], m.data());
    return m;
}

void ExpectMatrixNear(const Matrix& a, const Matrix& b, double tolerance) {
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
    }
}

// Random parameters: angles in (−π, π) with the middle one in (−π/2, π/2), or a rotation vector
// shorter than π.
void RandomParameters(std::mt19937& rng, int kind, double p[3]) {
    std::uniform_real_distribution<double> wide(-3.0, 3.0);
    // Three components within ±1.7 give a length of at most 1.7·√3 ≈ 2.94, which stays below π.
    std::uniform_real_distribution<double> small(-1.7, 1.7);
    for (int i = 0; i < 3; ++i) {
        p[i] = kind == 0 ? small(rng) : wide(rng);
    }
}

} // namespace

TEST(Rotation, OrderedKindsAreTheTableProducts) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    using Forward = void (*)(double*, double, double, double);
    // Slot 0 is null because kind 0 has no entry of its own here; the loop below starts at 1.
    const Forward forward[7] = {nullptr,
                                ZtEulerToMatrix,
                                ZtEulerToMatrixType2,
                                ZtEulerToMatrixType3,
                                ZtEulerToMatrixType4,
                                ZtEulerToMatrixType5,
                                ZtEulerToMatrixType6};
    for (int trial = 0; trial < 20; ++trial) {
        const double x = angle(rng), y = angle(rng), z = angle(rng);
        for (int kind = 1; kind <= 6; ++kind) {
            const Matrix expected = TableProduct(kind, x, y, z);
            Matrix direct{};
            forward[kind](direct.data(), x, y, z);
            ExpectMatrixNear(direct, expected, 1e-15);
            Matrix dispatched{};
            ZtEulerToMatrixByOrder(kind, x, y, z, dispatched.data());
            // The dispatcher has to reach the same function, so its result is compared bit for
            // bit, while the independently built product above is allowed rounding.
            EXPECT_EQ(dispatched, direct);
        }
        // The function without a kind number uses the factor order of kind 6, Rx·Ry·Rz.
        Matrix fixed{};
        ZtEulerToMatrix33(fixed.data(), x, y, z);
        ExpectMatrixNear(fixed, TableProduct(6, x, y, z), 1e-15);
    }
}

TEST(Rotation, RotationVectorMatrix) {
    Matrix m{};
    ZtEulerToMatrixByOrder(0, 0, 0, kPi / 2, m.data());
    ExpectMatrixNear(m, {0, -1, 0, 1, 0, 0, 0, 0, 1}, 1e-15);
    // A zero vector has no axis, and normalising it would divide 0 by 0. The result must still be
    // the exact identity.
    ZtEulerToMatrixByOrder(0, 0, 0, 0, m.data());
    EXPECT_EQ(m, (Matrix{1, 0, 0, 0, 1, 0, 0, 0, 1}));

    // Rodrigues' formula for a general vector.
    const double v[3] = {0.3, -0.8, 0.5};
    // The angle is √0.98 ≈ 0.99, below π, so the vector belonging to the matrix is unique and the
    // way back can be compared component by component.
    const double theta = std::sqrt(0.09 + 0.64 + 0.25);
    const double k[3] = {v[0] / theta, v[1] / theta, v[2] / theta};
    // The cross product with k as a matrix: skew·u equals k × u.
    const double skew[9] = {0, -k[2], k[1], k[2], 0, -k[0], -k[1], k[0], 0};
    Matrix expected{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            expected[3 * r + c] = (r == c ? std::cos(theta) : 0.0) + (1 - std::cos(theta)) * k[r] * k[c] +
                                  std::sin(theta) * skew[3 * r + c];
        }
    }
    ZtRotationVectorToMatrix(v, m.data());
    ExpectMatrixNear(m, expected, 1e-15);
    double back[3];
    ZtMatrixToRotationVector(m.data(), back);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(back[i], v[i], 1e-14);
    }
}

TEST(Rotation, ExtractionRoundTripsForEveryKind) {
    std::mt19937 rng(42);
    for (int kind = 0; kind <= 6; ++kind) {
        for (int trial = 0; trial < 50; ++trial) {
            double p[3];
            RandomParameters(rng, kind, p);
            const Matrix m = Forward(kind, p);
            double q[3];
            ZtMatrixToEulerByOrder(kind, m.data(), q);
            // Compares matrices and not parameters, because an angle triple is not unique: adding
            // π to both outer angles and replacing the middle angle b by π − b gives the same
            // rotation. A drawn middle angle of 2.5 may therefore come back as about 0.64.
            ExpectMatrixNear(Forward(kind, q), m, 1e-12);
            if (kind > 0) {
                EXPECT_LE(std::fabs(q[0]), kPi);
                EXPECT_LE(std::fabs(q[2]), kPi);
            }
        }
    }
}

TEST(Rotation, ExtractionInGimbalLockReproducesTheMatrix) {
    // The middle factor of each kind: its angle at ±π/2 puts the kind in gimbal lock.
    const int middle[7] = {0, 1, 2, 0, 2, 0, 1};
    // In gimbal lock the outer factors turn about the same line, so only the sum or difference of
    // their angles is determined. Extraction puts one of them at zero and lets the other carry the
    // whole turn. The zeroed angle belongs to the leftmost factor for kinds 1, 4 and 5 and to the
    // rightmost for kinds 2, 3 and 6.
    const int zeroed[7] = {0, 2, 0, 1, 0, 1, 2};
    for (int kind = 1; kind <= 6; ++kind) {
        for (double lock : {kPi / 2, -kPi / 2}) {
            double p[3] = {0.7, -0.4, 1.1};
            p[middle[kind]] = lock;
            const Matrix m = Forward(kind, p);
            double q[3];
            ZtMatrixToEulerByOrder(kind, m.data(), q);
            SCOPED_TRACE(testing::Message() << "kind " << kind << " lock " << lock);
            EXPECT_EQ(q[zeroed[kind]], 0.0);
            // The sine is flat at ±π/2: a rounding error of 1e-16 in it moves the angle by about
            // 1.4e-8, hence the wider tolerance.
            EXPECT_NEAR(q[middle[kind]], lock, 1e-7);
            ExpectMatrixNear(Forward(kind, q), m, 1e-9);
        }
    }
    // Kind 1 with (0, π/2, 0.3).
    const double p[3] = {0, kPi / 2, 0.3};
    const Matrix m = Forward(1, p);
    double x, y, z;
    // At y = π/2 the kind 1 matrix depends on x − z alone. With z forced to zero, the 0.3 has to
    // reappear as x = −0.3.
    ZtMatrixToEuler(m.data(), x, y, z);
    EXPECT_EQ(z, 0.0);
    const double q[3] = {x, y, z};
    ExpectMatrixNear(Forward(1, q), m, 1e-9);
}

TEST(Rotation, IdentityExtractsToZeroAngles) {
    const Matrix identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int kind = 0; kind <= 6; ++kind) {
        // Starting from 9 makes a component that is left unwritten fail the checks.
        double q[3] = {9, 9, 9};
        ZtMatrixToEulerByOrder(kind, identity.data(), q);
        EXPECT_EQ(q[0], 0.0);
        EXPECT_EQ(q[1], 0.0);
        EXPECT_EQ(q[2], 0.0);
    }
}

TEST(Rotation, JacobiansMatchCentralDifferences) {
    std::mt19937 rng(43);
    // With this step the truncation error is near h² = 1e-12 and the rounding error near 1e-16 / h
    // = 1e-10, both well inside the 1e-8 tolerance.
    const double h = 1e-6;
    for (int kind = 0; kind <= 6; ++kind) {
        for (int trial = 0; trial < 10; ++trial) {
            double p[3];
            RandomParameters(rng, kind, p);
            // Random vectors would hardly come this close to zero. This one has a length of about
            // 2.2e-7, shorter than the difference step itself.
            if (kind == 0 && trial == 0) {
                p[0] = 1e-7; // a tiny rotation vector
                p[1] = -2e-7;
                p[2] = 0.0;
            }
            Jacobian j{};
            ZtEulerDerivativeByOrder(kind, p[0], p[1], p[2], j.data());
            for (int k = 0; k < 3; ++k) {
                double plus[3] = {p[0], p[1], p[2]};
                double minus[3] = {p[0], p[1], p[2]};
                plus[k] += h;
                minus[k] -= h;
                const Matrix mp = Forward(kind, plus);
                const Matrix mm = Forward(kind, minus);
                for (int e = 0; e < 9; ++e) {
                    EXPECT_NEAR(j[3 * e + k], (mp[e] - mm[e]) / (2 * h), 1e-8)
                        << "kind " << kind << " element " << e << " parameter " << k;
                }
            }
        }
    }
}

TEST(Rotation, OrderedJacobiansAreTheDispatchedOnes) {
    using Derivative = void (*)(double, double, double, double*);
    // Slot 0 is filled here, since the rotation vector's Jacobian takes the same arguments as the
    // others. The output pointer comes last, whereas the matrix functions take it first.
    const Derivative derivative[7] = {ZtRotationVectorJacobian, ZtEulerJacobianType1, ZtEulerJacobianType2,
                                      ZtEulerJacobianType3,     ZtEulerJacobianType4, ZtEulerJacobianType5,
                                      ZtEulerJacobianType6};
    for (int kind = 0; kind <= 6; ++kind) {
        Jacobian a{};
        Jacobian b{};
        derivative[kind](0.3, -1.2, 2.0, a.data());
        ZtEulerDerivativeByOrder(kind, 0.3, -1.2, 2.0, b.data());
        EXPECT_EQ(a, b);
    }
    // Exact zeros where an element does not depend on a parameter: m_20 of kind 1 is −sin y.
    Jacobian j{};
    ZtEulerJacobianType1(0.3, -1.2, 2.0, j.data());
    // Element 6 is m_20, so entries 18 and 20 are its derivatives by x and z. Entry 19, by y, is
    // the one that can differ from zero: −cos y.
    EXPECT_EQ(j[3 * 6 + 0], 0.0);
    EXPECT_EQ(j[3 * 6 + 2], 0.0);
}

TEST(Rotation, RotationVectorJacobianAtZeroIsTheSkewOfTheAxes) {
    // The matrix is the exponential of [v]×, whose derivative at v = 0 by one component is the
    // skew matrix of that axis. Dividing by the angle would give 0/0 here, yet the entries must be
    // exact.
    Jacobian j{};
    ZtRotationVectorJacobian(0, 0, 0, j.data());
    for (int axis = 0; axis < 3; ++axis) {
        double e[3] = {0, 0, 0};
        e[axis] = 1;
        const double skew[9] = {0, -e[2], e[1], e[2], 0, -e[0], -e[1], e[0], 0};
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(j[3 * k + axis], skew[k]);
        }
    }
}

// Near zero angle the kind-0 Jacobian is known to third order from R = I + [v]× + ½[v]×² − ⅙θ²[v]×
// + O(θ⁴) with [v]×² = v·vᵀ − θ²·I: column i is [eᵢ]× + ½(eᵢvᵀ + veᵢᵀ) − vᵢ·I − ⅓vᵢ[v]× − ⅙θ²[eᵢ]×.
// For θ of a few 1e-6 that is exact to 1e-17.
TEST(Rotation, RotationVectorJacobianHoldsItsDigitsNearZeroAngle) {
    const std::array<double, 3> directions[] = {{1, -1, 1}, {0.3, 0.1, -0.9}, {0, 0, 1}};
    // The sizes end at 1e-200, whose square underflows to zero, so the squared angle is lost
    // although the vector is not zero.
    for (const double size : {3e-6, 1e-7, 1e-9, 1e-12, 1e-200}) {
        for (const auto& d : directions) {
            const double v[3] = {d[0] * size, d[1] * size, d[2] * size};
            const double theta2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
            Jacobian j{};
            ZtRotationVectorJacobian(v[0], v[1], v[2], j.data());
            for (int i = 0; i < 3; ++i) {
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < 3; ++c) {
                        // [w]× at (r, c) is −ε(r, c, k)·w_k; as a table for w = eᵢ and w = v.
                        const auto skew = [r, c](const double w[3]) {
                            const double s[9] = {0, -w[2], w[1], w[2], 0, -w[0], -w[1], w[0], 0};
                            return s[3 * r + c];
                        };
                        double e[3] = {0, 0, 0};
                        e[i] = 1;
                        const double expected = skew(e) + 0.5 * (e[r] * v[c] + v[r] * e[c]) -
                                                (r == c ? v[i] : 0.0) - v[i] * skew(v) / 3.0 -
                                                theta2 * skew(e) / 6.0;
                        // Doubles just below 1 lie about 1.1e-16 apart, so entries in that range
                        // must match exactly.
                        EXPECT_NEAR(j[3 * (3 * r + c) + i], expected, 1e-16)
                            << "|v| " << size << " element " << 3 * r + c << " parameter " << i;
                    }
                }
            }
        }
    }
}

TEST(Rotation, FixedOrderConversions) {
    std::mt19937 rng(44);
    std::uniform_real_distribution<double> outer(-3.0, 3.0);
    std::uniform_real_distribution<double> middle(-1.5, 1.5);
    for (int trial = 0; trial < 20; ++trial) {
        const double a = outer(rng), b = middle(rng), c = outer(rng);
        Matrix m{};
        ZtEulerToMatrix33(m.data(), a, b, c);
        // The transpose of m. ZtMatrix33ToEuler recovers the angles from the transpose, while the
        // Alt variant reads m itself and returns them negated. The middle angle stays within ±1.5,
        // short of π/2, and the outer ones within ±3, short of π, so the angles are unique and can
        // be compared directly.
        const Matrix t = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
        double x, y, z;
        ZtMatrix33ToEuler(t.data(), x, y, z);
        EXPECT_NEAR(x, a, 1e-12);
        EXPECT_NEAR(y, b, 1e-12);
        EXPECT_NEAR(z, c, 1e-12);
        ZtMatrix33ToEulerAlt(m.data(), x, y, z);
        EXPECT_NEAR(x, -a, 1e-12);
        EXPECT_NEAR(y, -b, 1e-12);
        EXPECT_NEAR(z, -c, 1e-12);
    }
}

TEST(Rotation, UnknownKindsWriteNothing) {
    // The nearest numbers on either side of the valid range 0 to 6. Buffers filled with 5 show
    // whether anything was written.
    for (int kind : {-1, 7}) {
        Matrix m;
        m.fill(5.0);
        ZtEulerToMatrixByOrder(kind, 0.1, 0.2, 0.3, m.data());
        for (double v : m) {
            EXPECT_EQ(v, 5.0);
        }
        double q[3] = {5, 5, 5};
        ZtMatrixToEulerByOrder(kind, m.data(), q);
        EXPECT_EQ(q[0], 5.0);
        Jacobian j;
        j.fill(5.0);
        ZtEulerDerivativeByOrder(kind, 0.1, 0.2, 0.3, j.data());
        for (double v : j) {
            EXPECT_EQ(v, 5.0);
        }
    }
}
