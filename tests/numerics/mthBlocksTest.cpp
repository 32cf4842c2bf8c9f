/*
 * Checks copying, assignment and the fixed-size 3×3 and 3×4 exchanges on one transposed matrix.
 * Sizes are judged by the logical shape, so a refused target can still serve a later call.
 */
#include "numerics/mth/mthBlocks.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(MthBlocks, CopiesAssignsAndBlocksHonourTheTransposedFlag) {
    // Storage 3 x 4 read as its 4 x 3 transpose.
    mthMatrix m = mthMatAlloc(3, 4, 0);
    for (int i = 0; i < 12; ++i) {
        m.values[i] = i + 1.0;
    }
    m.transposed = 1;
    mthMatrix copy = mthMatCopy(m);
    ASSERT_NE(copy.values, m.values);
    EXPECT_EQ(mthMatRows(copy), 4);
    EXPECT_EQ(mthMatElt(copy, 3, 2), mthMatElt(m, 3, 2));
    // The squares of 1 to 12 add up to 12·13·25/6 = 650.
    EXPECT_DOUBLE_EQ(mthMatNormFrobenius(m), std::sqrt(650.0));

    // Assign into a plain 4 x 3 record; a 3 x 4 one has another shape.
    mthMatrix plain = mthMatAlloc(4, 3, 1);
    EXPECT_EQ(mthMatAssign(m, &plain), 1);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(mthMatElt(plain, i, j), mthMatElt(m, i, j));
        }
    }
    mthMatrix wrong = mthMatAlloc(3, 4, 1);
    EXPECT_EQ(mthMatAssign(m, &wrong), 0);

    CztMatrix33 block;
    ASSERT_EQ(mthGetMatrix33(m, block), 1);
    EXPECT_EQ(block.m[1], mthMatElt(m, 0, 1));
    EXPECT_EQ(block.m[3], 2.0); // logical (1, 0) is stored (0, 1)
    CztMatrix34 pose;
    for (int i = 0; i < 12; ++i) {
        pose.m[i] = -i;
    }
    EXPECT_EQ(mthSetMatrix34(pose, &plain), 0); // 4 x 3 has no fourth column
    // The record that refused the 4 × 3 assignment has the right shape here.
    ASSERT_EQ(mthSetMatrix34(pose, &wrong), 1);
    // Row 2, column 3 of the pose is entry 2·4 + 3 = 11, set to -11.
    EXPECT_EQ(mthMatElt(wrong, 2, 3), -11.0);
    EXPECT_EQ(mthMatCopy(MTH_MAT_NIL).values, nullptr);
    for (mthMatrix* r : {&m, &copy, &plain, &wrong}) {
        mthMatFree(r);
    }
}
