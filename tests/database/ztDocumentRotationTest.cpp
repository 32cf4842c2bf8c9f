/*
 * Checks the conversion between the document's Euler angles in degrees and 3x3 rotation matrices,
 * together with matrix subtraction and version comparison. The angle conversion is compared with
 * the independent Euler routine of the numerics library and then inverted to recover the angles.
 * Quarter turns have a stricter rule: their matrices must match bit for bit, so that an unrotated
 * object stays exactly unrotated after being written and read.
 */
#include "database/core/ztDocumentRotation.h"
#include "database/core/ztStringVer.h"
#include "foundation/ztPath.h"
#include "numerics/ztRotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

void ExpectMatrixNear(const double a[9], const double b[9], double tolerance) {
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(a[i], b[i], tolerance) << "entry " << i;
    }
}

} // namespace

TEST(DocumentRotation, ZeroAnglesAreTheDocumentsAxisFlip) {
    double m[9];
    ZtEulerDegreesToRotation(0, 0, 0, m);
    const double flip[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    ExpectMatrixNear(m, flip, 0.0);
    double a = 1, b = 1, c = 1;
    ZtRotationToEulerDegrees(flip, a, b, c);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 0.0);
    EXPECT_EQ(c, 0.0);
}

// The document's rotation is Rz(c) Ry(b) Rx(a) with its y and z axes flipped, which is the
// numerics' order-1 Euler matrix times diag(1, -1, -1).
TEST(DocumentRotation, AgreesWithTheNumericsEulerOrderAndRoundTrips) {
    // The middle angle stays strictly between -90 and 90. At either limit the first and third
    // angles describe the same turn and could not be recovered separately; beyond it an equivalent
    // triple could come back instead.
    const double angles[][3] = {{10, 20, 30}, {-170, 45, 95}, {0, -89, 0}, {123.5, 0, -60}, {5, 89.5, 175}};
    for (const auto& t : angles) {
        double m[9];
        ZtEulerDegreesToRotation(t[0], t[1], t[2], m);
        double expected[9];
        ZtEulerToMatrixByOrder(1, t[0] * kDegree, t[1] * kDegree, t[2] * kDegree, expected);
        // Multiplying by diag(1, -1, -1) on the right negates the second and third columns, which
        // are entries 1 and 2 of each row.
        for (int row = 0; row < 3; ++row) {
            expected[3 * row + 1] = -expected[3 * row + 1];
            expected[3 * row + 2] = -expected[3 * row + 2];
        }
        ExpectMatrixNear(m, expected, 1e-12);

        double a, b, c;
        ZtRotationToEulerDegrees(m, a, b, c);
        EXPECT_NEAR(a, t[0], 1e-9) << t[0] << " " << t[1] << " " << t[2];
        EXPECT_NEAR(b, t[1], 1e-9) << t[0] << " " << t[1] << " " << t[2];
        EXPECT_NEAR(c, t[2], 1e-9) << t[0] << " " << t[1] << " " << t[2];
    }
}

// Quarter turns give matrices of exact 0 and ±1 (no -0 either): the identity a writer writes as
// -180 0 0 reads back as the identity itself.
TEST(DocumentRotation, QuarterTurnsAreExact) {
    // Comparing bit patterns tells -0.0 from 0.0, which == would not.
    const auto bits = [](double v) {
        return std::bit_cast<std::uint64_t>(v);
    };
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // All three are the same half turn about x, which cancels the axis flip and leaves the
    // identity.
    for (const double a : {-180.0, 180.0, 540.0}) {
        double m[9];
        ZtEulerDegreesToRotation(a, 0, 0, m);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(bits(m[i]), bits(identity[i])) << a << " entry " << i << ": " << m[i];
        }
    }
    const double angles[][3] = {{90, 0, 0}, {0, 90, -90}, {270, -450, 720}, {-90, 180, 90}};
    for (const auto& t : angles) {
        double m[9];
        ZtEulerDegreesToRotation(t[0], t[1], t[2], m);
        double orderOne[9];
        ZtEulerToMatrixByOrder(1, t[0] * kDegree, t[1] * kDegree, t[2] * kDegree, orderOne);
        for (int i = 0; i < 9; ++i) {
            // The factor is 1 for the first column and -1 for the others, as in the flip above.
            // Adding 0.0 turns a -0.0 left by round into +0.0.
            const double expected = std::round((i % 3 == 0 ? 1 : -1) * orderOne[i]) + 0.0;
            EXPECT_EQ(bits(m[i]), bits(expected)) << t[0] << " " << t[1] << " " << t[2] << " entry " << i;
        }
    }
    // Anything else is left as the trigonometry gives it.
    double m[9];
    // A third angle of 1e-300 is not a quarter turn, so the exact path does not apply and rounding
    // residue from the half turn remains in the matrix.
    ZtEulerDegreesToRotation(-180, 0, 1e-300, m);
    EXPECT_FALSE(std::all_of(m, m + 9, [](double v) { return v == 0.0 || v == 1.0 || v == -1.0; }));
}

TEST(DocumentRotation, SubtractIsElementWiseAndMayWriteInPlace) {
    double a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const double b[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    ZtMatrix33Subtract(a, b, a);
    const double expected[9] = {-8, -6, -4, -2, 0, 2, 4, 6, 8};
    ExpectMatrixNear(a, expected, 0.0);
}

TEST(CztStringVer, ComparesWithTheFrameworksVersionComparisons) {
    const CztStringVer document(u"2.2.3");
    // Components compare as numbers: 2 is less than 10, although as text "2.2.3" would sort after
    // "2.10.0".
    EXPECT_TRUE(ZtVersionLess(document, CztStringVer(u"2.10.0")));
    // A missing component counts as zero.
    EXPECT_TRUE(ZtVersionEquals(CztStringVer(u"2.2"), CztStringVer(CztString(u"2.2.0"))));
    EXPECT_TRUE(ZtVersionGreaterOrEqual(document, document));
}
