/*
 * Checks the matrix and vector operations that return their result as an owning wrapper, using
 * small cases worked out by hand. The matrix test runs the same expectations on a plain and a
 * transposed record, so a result that followed storage order would fail. Operations without an
 * answer, such as the inverse of a singular matrix, are expected to return a wrapper whose values
 * pointer is null.
 */
#include "numerics/mth/mthValueOf.h"
#include "tests/numerics/mthTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using mthtest::MakeMatrix;

// Each wrapper answers an owner of the logical result, whatever the operand's layout.
TEST(mthValueOf, MatrixWrappersReadTheLogicalMatrix) {
    const std::vector<double> logical{1, 2, 3, 4, 5, 6};
    for (int transposed : {0, 1}) {
        SCOPED_TRACE(transposed);
        // The rows are 1 2 3 and 4 5 6; the transposed record stores 1 4 2 5 3 6. The fill further
        // down overwrites m, so the reading checks must come first.
        mthMatWrap m(MakeMatrix(logical, 2, 3, transposed));

        const mthVectWrap column = mthMatColumnOf(m, 1);
        ASSERT_EQ(column.n, 2);
        EXPECT_EQ(column.values[0], 2.0);
        EXPECT_EQ(column.values[1], 5.0);

        const mthMatWrap t = mthMatTransposeOf(m);
        ASSERT_EQ(mthMatRows(t), 3);
        EXPECT_EQ(mthMatElt(t, 2, 0), 3.0);
        EXPECT_EQ(mthMatElt(t, 0, 1), 4.0);

        const mthMatWrap negated = mthMatNegatedOf(m);
        const mthMatWrap scaled = mthMatScaledOf(m, 0.5);
        const mthMatWrap block = mthMatExtractOf(m, 1, 1, 1, 2);
        EXPECT_EQ(mthMatElt(negated, 1, 2), -6.0);
        EXPECT_EQ(mthMatElt(scaled, 0, 1), 1.0);
        ASSERT_EQ(mthMatCols(block), 2);
        EXPECT_EQ(mthMatElt(block, 0, 0), 5.0);
        EXPECT_EQ(mthMatElt(block, 0, 1), 6.0);

        const mthVectWrap values(mthVectFromList(6, 6, 5, 4, 3, 2, 1));
        ASSERT_TRUE(mthMatFillRows(m, values));
        EXPECT_EQ(mthMatElt(m, 0, 0), 6.0);
        EXPECT_EQ(mthMatElt(m, 0, 2), 4.0);
        EXPECT_EQ(mthMatElt(m, 1, 0), 3.0);
        // Five values cannot fill six elements, so the fill reports false.
        const mthVectWrap tooShort(mthVectFromList(5, 1, 1, 1, 1, 1));
        EXPECT_FALSE(mthMatFillRows(m, tooShort));
        EXPECT_EQ(mthMatElt(m, 1, 2), 1.0);
    }
}

TEST(mthValueOf, InverseAndVectorWrappers) {
    mthMatWrap m(MakeMatrix({2, 0, 0, 0, 4, 0, 0, 0, 8}, 3, 3, 0));
    const mthMatWrap inverse = mthMatInverseOf(m);
    ASSERT_TRUE(inverse.values);
    EXPECT_DOUBLE_EQ(mthMatElt(inverse, 2, 2), 0.125);
    // The second row is twice the first, so no inverse exists.
    mthMatWrap singular(MakeMatrix({1, 2, 3, 2, 4, 6, 0, 0, 1}, 3, 3, 0));
    EXPECT_EQ(mthMatInverseOf(singular).values, nullptr);
    mthMatWrap wide(MakeMatrix({1, 2}, 1, 2, 0));
    EXPECT_EQ(mthMatInverseOf(wide).values, nullptr);

    // The length of x is 5, which gives 0.6, 0 and 0.8 after normalizing.
    const mthVectWrap x(mthVectFromList(3, 3, 0, 4));
    const mthVectWrap y(mthVectFromList(3, 0, 1, 0));
    const mthVectWrap unit = mthVectNormalizedOf(x);
    EXPECT_DOUBLE_EQ(unit.values[0], 0.6);
    EXPECT_DOUBLE_EQ(unit.values[2], 0.8);
    // With x = (3, 0, 4) and y = (0, 1, 0), the first component is 0*0 - 4*1 = -4 and the last 3*1
    // - 0*0 = 3.
    const mthVectWrap cross = mthCrossProdOf(x, y);
    EXPECT_EQ(cross.values[0], -4.0);
    EXPECT_EQ(cross.values[1], 0.0);
    EXPECT_EQ(cross.values[2], 3.0);
    const mthVectWrap scaled = mthVectScaledOf(x, -2.0);
    EXPECT_EQ(scaled.values[2], -8.0);
    const mthVectWrap zero(mthVectFromList(3, 0, 0, 0));
    EXPECT_EQ(mthVectNormalizedOf(zero).values, nullptr);
}

} // namespace
