/*
 * Checks vector and matrix arithmetic on small inputs whose results can be worked out by hand.
 * Many operations come in two forms: one returns a new record, the other, ending in Ref, writes
 * into a record of the caller. Failures show as null values or a zero result, often with a line on
 * stderr whose exact text is compared. Each CaptureStderr needs its GetCapturedStderr before the
 * next capture, for googletest allows one at a time.
 */
#include "numerics/mth/mthArithmetic.h"

#include "tests/numerics/mthTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using mthtest::ExpectNear;
using mthtest::Logical;
using mthtest::MakeMatrix;
using mthtest::OwnedMat;
using mthtest::OwnedVect;
using mthtest::Values;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST(MthArithmetic, VectorSumsAndDifferences) {
    OwnedVect u(mthVectFromList(3, 1.0, 2.0, 3.0));
    OwnedVect v(mthVectFromList(3, 0.5, -1.0, 4.0));
    OwnedVect sum(mthVectAdd(u.v, v.v));
    // Exact comparison works here because the inputs and their sums are all binary fractions that
    // a double holds without rounding.
    EXPECT_EQ(Values(sum.v), (std::vector<double>{1.5, 1.0, 7.0}));
    OwnedVect diff(mthVectSub(u.v, v.v));
    EXPECT_EQ(Values(diff.v), (std::vector<double>{0.5, 3.0, -1.0}));
    OwnedVect r(mthVectZeros(3));
    // The same record takes the difference and then the sum, which shows that the Ref forms
    // overwrite old contents rather than add to them.
    mthVectSubRef(u.v, v.v, &r.v);
    EXPECT_EQ(Values(r.v), Values(diff.v));
    mthVectAddRef(u.v, v.v, &r.v);
    EXPECT_EQ(Values(r.v), Values(sum.v));
    // The differences are 0.5, 3 and -1, so the squares under the root are 0.25, 9 and 1.
    EXPECT_DOUBLE_EQ(mthVectDist(u.v, v.v), std::sqrt(0.25 + 9.0 + 1.0));
    EXPECT_DOUBLE_EQ(mthDotProd(u.v, v.v), 0.5 - 2.0 + 12.0);
}

TEST(MthArithmetic, VectorLengthMismatchesAreReported) {
    OwnedVect a(mthVectFromList(2, 1.0, 2.0));
    OwnedVect b(mthVectFromList(3, 1.0, 2.0, 3.0));
    // The sevens are markers: they must still be there after the refused addition.
    OwnedVect r(mthVectFromList(3, 7.0, 7.0, 7.0));
    CaptureStderr();
    // The allocating form reports under the name mthVectAddRef, which is why the first two
    // expected messages are the same.
    EXPECT_EQ(mthVectAdd(a.v, b.v).values, nullptr);
    mthVectAddRef(a.v, b.v, &r.v);
    mthVectSubRef(b.v, b.v, &a.v); // the result is too short for the copy
    EXPECT_EQ(mthDotProd(a.v, b.v), 0.0);
    EXPECT_EQ(GetCapturedStderr(), "kilvo.numerics: mthVectAddRef: vectors have different lengths\n"
                                   "kilvo.numerics: mthVectAddRef: vectors have different lengths\n"
                                   "kilvo.numerics: mthVectSubRef: vectors have different lengths\n"
                                   "kilvo.numerics: mthDotProd: vectors have different lengths\n");
    EXPECT_EQ(Values(r.v), (std::vector<double>{7.0, 7.0, 7.0}));
    EXPECT_EQ(Values(a.v), (std::vector<double>{1.0, 2.0}));
}

TEST(MthArithmetic, ScalingAndNormalisation) {
    OwnedVect v(mthVectFromList(2, 3.0, 4.0));
    // The 3-4-5 triangle gives a whole norm: 9 + 16 = 25, whose root is 5.
    EXPECT_EQ(mthVectNorm2(v.v), 5.0);
    OwnedVect unit(mthVectNormalize(v.v));
    ExpectNear(Values(unit.v), {0.6, 0.8}, 1e-15);
    OwnedVect half(mthVectScalDiv(v.v, 2.0));
    EXPECT_EQ(Values(half.v), (std::vector<double>{1.5, 2.0}));
    // This changes v in place, so it has to come after the norm, unit and half checks that read 3
    // and 4.
    EXPECT_EQ(mthVectScalMultRef(&v.v, -1.0), 1);
    EXPECT_EQ(Values(v.v), (std::vector<double>{-3.0, -4.0}));

    // A length of 1e-21 is not zero, yet it counts as too short to normalise. Both forms refuse
    // without a message, and the Ref form leaves the vector as it was.
    OwnedVect tiny(mthVectFromList(2, 1e-21, 0.0));
    CaptureStderr();
    EXPECT_EQ(mthVectNormalize(tiny.v).values, nullptr);
    EXPECT_EQ(mthVectNormalizeRef(&tiny.v), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(tiny.v.values[0], 1e-21);
}

TEST(MthArithmetic, GeneralisedCrossProduct) {
    OwnedVect x(mthVectFromList(3, 1.0, 0.0, 0.0));
    OwnedVect y(mthVectFromList(3, 0.0, 1.0, 0.0));
    OwnedVect z(mthCrossProd(x.v, y.v));
    EXPECT_EQ(Values(z.v), (std::vector<double>{0.0, 0.0, 1.0}));

    OwnedVect a(mthVectFromList(3, 1.0, 2.0, 3.0));
    OwnedVect b(mthVectFromList(3, 4.0, 5.0, 6.0));
    OwnedVect ab(mthCrossProd(a.v, b.v));
    // By hand: 2·6 - 3·5 = -3, 3·4 - 1·6 = 6 and 1·5 - 2·4 = -3.
    EXPECT_EQ(Values(ab.v), (std::vector<double>{-3.0, 6.0, -3.0}));

    // Four components: (k, j) = (3,2), (3,1), (3,0), (2,1), (2,0), (1,0), signed by the parity of k − j.
    OwnedVect u(mthVectFromList(4, 1.0, 2.0, 3.0, 4.0));
    OwnedVect v(mthVectFromList(4, 2.0, -1.0, 0.5, 3.0));
    OwnedVect w(mthCrossProd(u.v, v.v));
    // One component for each pair of indices: 4·3/2 = 6, as 3·2/2 = 3 gives the ordinary product.
    ASSERT_EQ(w.v.n, 6);
    const double* p = u.v.values;
    const double* q = v.v.values;
    // An odd k − j negates the term. The first entry is -(0.5·4 - 3·3) = 7; the second, with k − j
    // = 2, keeps its sign: -1·4 - 2·3 = -10.
    const std::vector<double> expected = {
        -(q[2] * p[3] - p[2] * q[3]), q[1] * p[3] - p[1] * q[3], -(q[0] * p[3] - p[0] * q[3]),
        -(q[1] * p[2] - p[1] * q[2]), q[0] * p[2] - p[0] * q[2], -(q[0] * p[1] - p[0] * q[1]),
    };
    EXPECT_EQ(Values(w.v), expected);

    // A single component forms no index pair, so there is no product to return.
    OwnedVect one(mthVectFromList(1, 1.0));
    CaptureStderr();
    EXPECT_EQ(mthCrossProd(one.v, one.v).values, nullptr);
    EXPECT_EQ(GetCapturedStderr(), "kilvo.numerics: mthCrossProd: bad lengths \n");
}

TEST(MthArithmetic, CrossProductMatrixActsAsTheCrossProduct) {
    OwnedVect a(mthVectFromList(3, 1.0, 2.0, 3.0));
    OwnedMat A(mthCrossProdMat(a.v));
    EXPECT_EQ(Logical(A.m), (std::vector<double>{0, -3, 2, 3, 0, -1, -2, 1, 0}));
    const double w[3] = {4.0, 5.0, 6.0};
    std::vector<double> product(3, 0.0);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Row 0 is (0, -3, 2), so the first component is -3·5 + 2·6 = -3, as in the direct
            // product of the same two vectors above.
            product[i] += mthMatElt(A.m, i, j) * w[j];
        }
    }
    EXPECT_EQ(product, (std::vector<double>{-3.0, 6.0, -3.0}));

    OwnedMat wrong(mthMatZeros(2, 3));
    OwnedVect b(mthVectFromList(2, 1.0, 2.0));
    CaptureStderr();
    // Each call has one wrong argument: first the vector is too short for a 3×3 target, then the
    // target is 2×3 for a proper vector.
    EXPECT_EQ(mthCrossProdMatRef(b.v, &A.m), 0);
    EXPECT_EQ(mthCrossProdMatRef(a.v, &wrong.m), 0);
    EXPECT_EQ(GetCapturedStderr(),
              "kilvo.numerics: mthCrossProdMatRef: v is of dimensions 2 instead of 3\n"
              "kilvo.numerics: mthCrossProdMatRef: A is of dimensions 2x3 instead of 3x3\n");
}

TEST(MthArithmetic, MatrixScalingKeepsTheLayout) {
    OwnedMat M(MakeMatrix({1, 2, 3, 4, 5, 6}, 3, 2, 1)); // stored 2×3, transposed
    OwnedMat twice(mthMatScalMult(M.m, 2.0));
    // The result keeps the stored dimensions and the flag of its source, so its logical shape is
    // still 3×2.
    EXPECT_EQ(twice.m.nrows, 2);
    EXPECT_EQ(twice.m.ncols, 3);
    EXPECT_EQ(twice.m.transposed, 1);
    EXPECT_EQ(Logical(twice.m), (std::vector<double>{2, 4, 6, 8, 10, 12}));
    OwnedMat half(mthMatScalDiv(M.m, 2.0));
    EXPECT_EQ(Logical(half.m), (std::vector<double>{0.5, 1, 1.5, 2, 2.5, 3}));

    // NaN times zero is NaN, so a plain multiplication would leave it in place. A zero factor must
    // fill the matrix with zeros instead.
    M.m.values[0] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(mthMatScalMultRef(&M.m, 0.0), 1);
    EXPECT_EQ(Logical(M.m), std::vector<double>(6, 0.0));

    CaptureStderr();
    // A record with null values but real dimensions: the result has no storage, yet it keeps the
    // dimensions and the flag.
    const mthMatrix nil = mthMatScalMult(mthMatrix{2, 3, 1, nullptr}, 2.0);
    EXPECT_EQ(GetCapturedStderr(), "kilvo.numerics: mthMatScalMult : matrix is MTH_MAT_NIL\n");
    EXPECT_EQ(nil.values, nullptr);
    EXPECT_EQ(nil.nrows, 2);
    EXPECT_EQ(nil.transposed, 1);
}

TEST(MthArithmetic, ElementWiseSumsReadEachOperandThroughItsFlag) {
    const std::vector<double> a = {1, 2, 3, 4, 5, 6};
    const std::vector<double> b = {0.5, -1, 2, 8, 0, -3};
    std::vector<double> sum(6);
    std::vector<double> diff(6);
    std::vector<double> comb(6);
    for (int i = 0; i < 6; ++i) {
        sum[i] = a[i] + b[i];
        diff[i] = a[i] - b[i];
        // For the first element this is 2·1 - 0.5·0.5 = 1.75.
        comb[i] = 2.0 * a[i] - 0.5 * b[i];
    }
    for (int fa = 0; fa < 2; ++fa) {
        for (int fb = 0; fb < 2; ++fb) {
            // All four flag pairs hold the same logical matrices in different storage orders. With
            // A plain and B transposed, adding by storage index would give 2 + 8 = 10 in second
            // place instead of 2 - 1 = 1.
            OwnedMat A(MakeMatrix(a, 2, 3, fa));
            OwnedMat B(MakeMatrix(b, 2, 3, fb));
            OwnedMat S(mthMatAdd(A.m, B.m));
            // The sum takes the layout of the left operand, whatever the flag of the right one.
            EXPECT_EQ(S.m.transposed, fa);
            EXPECT_EQ(Logical(S.m), sum);
            OwnedMat D(mthMatSub(A.m, B.m));
            EXPECT_EQ(Logical(D.m), diff);
            OwnedMat C(mthMatComb(2.0, A.m, -0.5, B.m));
            EXPECT_EQ(Logical(C.m), comb);
            OwnedMat C1(mthMatComb(1.0, A.m, -1.0, B.m));
            EXPECT_EQ(Logical(C1.m), diff);
            // The target's flag is independent of both operands, so the Ref forms must also write
            // through it.
            for (int fr = 0; fr < 2; ++fr) {
                OwnedMat R(MakeMatrix(std::vector<double>(6, 0.0), 2, 3, fr));
                EXPECT_EQ(mthMatAddRef(A.m, B.m, &R.m), 1);
                EXPECT_EQ(Logical(R.m), sum);
                EXPECT_EQ(mthMatSubRef(A.m, B.m, &R.m), 1);
                EXPECT_EQ(Logical(R.m), diff);
            }
        }
    }
}

TEST(MthArithmetic, ElementWiseShapeMismatchesAreReported) {
    // Both hold six values, so comparing element counts would not tell them apart; the shapes must
    // be compared.
    OwnedMat A(mthMatZeros(2, 3));
    OwnedMat B(mthMatZeros(3, 2));
    OwnedMat R(MakeMatrix({9, 9, 9, 9, 9, 9}, 3, 2, 0));
    CaptureStderr();
    EXPECT_EQ(mthMatAdd(A.m, B.m).values, nullptr);
    // Here the operands agree and only the target has another shape. The nines must survive the
    // refusal.
    EXPECT_EQ(mthMatAddRef(A.m, A.m, &R.m), 0);
    EXPECT_EQ(GetCapturedStderr(), "kilvo.numerics: mthMatAdd: matrices have different lengths\n"
                                   "kilvo.numerics: mthMatAddRef: matrices have different lengths\n");
    EXPECT_EQ(Logical(R.m), std::vector<double>(6, 9.0));
}
