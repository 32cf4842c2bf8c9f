/*
 * Checks the matrix and vector records themselves: allocation, element access, layout changes,
 * extraction, printing and ownership. A matrix has stored dimensions and a transposed flag, and
 * the logical shape and indices follow from both. Many tests therefore run once per flag value on
 * the same logical matrix and expect equal results. Refused calls return null or zero, and their
 * stderr text is compared, including the cases that must stay silent.
 */
#include "numerics/mth/mthMatrix.h"

#include "tests/numerics/mthTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using mthtest::Logical;
using mthtest::MakeMatrix;
using mthtest::OwnedMat;
using mthtest::OwnedVect;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// What a printer wrote to a stream.
template <typename Print>
std::string Printed(Print print) {
    // open_memstream allocates this buffer and enlarges it as the printer writes; the caller has
    // to free it.
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    print(stream);
    // The buffer pointer and the size are only dependable after a flush or close, so the stream is
    // closed before the text is read.
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// The logical 3×2 matrix [[1, 4], [2, 5], [3, 6]] stored as the transpose of a row-major 2×3.
const double kStored2x3[] = {1, 2, 3, 4, 5, 6};

} // namespace

TEST(MthMatrix, AllocationRejectsBadSizesWithOneLine) {
    CaptureStderr();
    // One bad dimension is enough to refuse, and the record comes back all zero: the valid 5 is
    // not kept.
    mthMatrix m = mthMatAlloc(0, 5, 1);
    EXPECT_EQ(GetCapturedStderr(), "kilvo.numerics: mthMatAlloc: bad dimensions 0x5\n");
    EXPECT_EQ(m.nrows, 0);
    EXPECT_EQ(m.ncols, 0);
    EXPECT_EQ(m.transposed, 0);
    EXPECT_EQ(m.values, nullptr);

    CaptureStderr();
    mthVector v = mthVectorAlloc(-2, 0);
    EXPECT_EQ(GetCapturedStderr(), "kilvo.numerics: mthVectorAlloc: bad dimension (-2)\n");
    EXPECT_EQ(v.values, nullptr);

    // Freeing nil records is harmless and leaves them nil.
    mthMatFree(&m);
    mthVectFree(&v);
    EXPECT_EQ(m.values, nullptr);
    EXPECT_EQ(v.n, 0);
}

TEST(MthMatrix, ZeroFlagFillsStorage) {
    OwnedMat m(mthMatZeros(3, 4));
    for (double v : Logical(m.m)) {
        EXPECT_EQ(v, 0.0);
    }
    OwnedVect v(mthVectZeros(5));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(v.v.values[i], 0.0);
    }
}

TEST(MthMatrix, TransposedFlagGivesTheLogicalShapeAndElements) {
    double stored[6] = {1, 2, 3, 4, 5, 6};
    const mthMatrix m = mthMatInitFortran(stored, 2, 3);
    EXPECT_EQ(mthMatRows(m), 3);
    EXPECT_EQ(mthMatCols(m), 2);
    // Logical (2, 1) lies in stored row 1, column 2, at offset 1·3 + 2 = 5, where the value is 6.
    EXPECT_EQ(mthMatCoeff(m, 2, 1), stored + 1 * 3 + 2);
    EXPECT_EQ(&mthMatElt(m, 2, 1), stored + 5);

    CaptureStderr();
    // Element (1, 2) would exist in the stored 2×3 block but not in the logical 3×2 matrix, so the
    // check must use the logical bounds.
    EXPECT_EQ(mthMatCoeff(m, 1, 2), nullptr);
    EXPECT_EQ(GetCapturedStderr(),
              "kilvo.numerics: mthMatCoeff: element (1,2) out of bounds (dimensions = 3x2)\n");
}

TEST(MthMatrix, SeventySevenVariantsAreOneBased) {
    double stored[6] = {1, 2, 3, 4, 5, 6};
    for (int flag = 0; flag < 2; ++flag) {
        const mthMatrix m{2, 3, flag, stored};
        for (int i = 0; i < mthMatRows(m); ++i) {
            for (int j = 0; j < mthMatCols(m); ++j) {
                // Comparing addresses rather than values proves that both forms reach the same
                // element, not merely an equal number.
                EXPECT_EQ(mthMatCoeff77(m, i + 1, j + 1), mthMatCoeff(m, i, j));
            }
        }
        CaptureStderr();
        EXPECT_EQ(mthMatCoeff77(m, 0, 1), nullptr);
        // One past the last row is the upper end of the one-based range. That row is 3 or 4
        // depending on the flag, so only the first message is searched for below.
        EXPECT_EQ(mthMatCoeff77(m, mthMatRows(m) + 1, 1), nullptr);
        const std::string err = GetCapturedStderr();
        EXPECT_NE(err.find("mthMatCoeff77: element (0,1) out of bounds"), std::string::npos);
    }
    const mthVector v = mthVectMake(stored, 6);
    EXPECT_EQ(mthVectCoeff77(v, 1), mthVectCoeff(v, 0));
    EXPECT_EQ(mthVectCoeff77(v, 6), stored + 5);
    CaptureStderr();
    // Index 0 is below the one-based range, and index 6 is past the zero-based one. Each message
    // quotes the index as the caller gave it.
    EXPECT_EQ(mthVectCoeff77(v, 0), nullptr);
    EXPECT_EQ(mthVectCoeff(v, 6), nullptr);
    EXPECT_EQ(GetCapturedStderr(),
              "kilvo.numerics: mthVectCoeff77: element (0) out of bound (dimension = 6)\n"
              "kilvo.numerics: mthVectCoeff: element (6) out of bound (dimension = 6)\n");
}

TEST(MthMatrix, NilRecordsAreReportedByName) {
    CaptureStderr();
    // Index (0, 0) would also be out of bounds in an empty matrix; the message must name the nil
    // record instead.
    EXPECT_EQ(mthMatCoeff(MTH_MAT_NIL, 0, 0), nullptr);
    EXPECT_EQ(mthVectCoeff(MTH_VECT_NIL, 0), nullptr);
    EXPECT_EQ(mthMatTrace(MTH_MAT_NIL), 0.0);
    EXPECT_EQ(GetCapturedStderr(), "kilvo.numerics: mthMatCoeff : matrix is MTH_MAT_NIL\n"
                                   "kilvo.numerics: mthVectCoeff : vector is MTH_VECT_NIL\n"
                                   "kilvo.numerics: mthMatTrace : matrix is MTH_MAT_NIL\n");
}

TEST(MthMatrix, RowsAndColumnsFollowTheFlag) {
    const std::vector<double> logical = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; // 3×4
    for (int flag = 0; flag < 2; ++flag) {
        // MakeMatrix is given the logical shape, so both passes hold the same 3×4 matrix and
        // differ only in storage order.
        OwnedMat m(MakeMatrix(logical, 3, 4, flag));
        for (int i = 0; i < 3; ++i) {
            OwnedVect row(mthMatRow(m.m, i));
            ASSERT_EQ(row.v.n, 4);
            for (int j = 0; j < 4; ++j) {
                EXPECT_EQ(row.v.values[j], logical[i * 4 + j]);
            }
        }
        for (int j = 0; j < 4; ++j) {
            OwnedVect col(mthMatCol(m.m, j));
            ASSERT_EQ(col.v.n, 3);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(col.v.values[i], logical[i * 4 + j]);
            }
        }
        CaptureStderr();
        // Row 3 is one past the end and column -1 is before the start. The messages give 3x4 for
        // either flag.
        EXPECT_EQ(mthMatRow(m.m, 3).values, nullptr);
        EXPECT_EQ(mthMatCol(m.m, -1).values, nullptr);
        EXPECT_EQ(GetCapturedStderr(),
                  "kilvo.numerics: mthMatRow: row 3 out of bounds (dimensions = 3x4)\n"
                  "kilvo.numerics: mthMatCol: column -1 out of bounds (dimensions = 3x4)\n");
    }
}

TEST(MthMatrix, ExtractCopiesInclusiveLogicalBlocks) {
    const std::vector<double> logical = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; // 3×4
    for (int flag = 0; flag < 2; ++flag) {
        OwnedMat m(MakeMatrix(logical, 3, 4, flag));
        // Both ends count: rows 1 to 2 and columns 1 to 3 make a 2×3 block, with 6, 7, 8 from the
        // second row and 10, 11, 12 from the third.
        OwnedMat block(mthMatExtract(m.m, 1, 2, 1, 3));
        // The block is stored plain even when its source is transposed.
        EXPECT_EQ(block.m.transposed, 0);
        EXPECT_EQ(Logical(block.m), (std::vector<double>{6, 7, 8, 10, 11, 12}));
        // The one-based form names the same block with every index raised by one.
        OwnedMat block77(mthMatExtract77(m.m, 2, 3, 2, 4));
        EXPECT_EQ(Logical(block77.m), Logical(block.m));

        CaptureStderr();
        // A range that runs backwards is refused as out of bounds, even though rows 2 and 1 both
        // exist.
        EXPECT_EQ(mthMatExtract(m.m, 2, 1, 0, 0).values, nullptr);
        EXPECT_EQ(mthMatExtract77(m.m, 0, 1, 1, 1).values, nullptr);
        EXPECT_EQ(GetCapturedStderr(),
                  "kilvo.numerics: mthMatExtract: submatrix (2-1,0-0) out of bounds (dimensions = 3x4)\n"
                  "kilvo.numerics: mthMatExtract77: submatrix (0-1,1-1) out of bounds (dimensions = 3x4)\n");
    }
}

TEST(MthMatrix, ArraysAreReadRowOrColumnMajor) {
    OwnedMat c(mthMatFromCArray(kStored2x3, 2, 3));
    EXPECT_EQ(Logical(c.m), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // Column-major with leading dimension 3: the matrix has 3 rows and 2 columns.
    OwnedMat f(mthMatFromFArray(kStored2x3, 2, 3));
    EXPECT_EQ(mthMatRows(f.m), 3);
    // Logical (0, 1) is read at offset 1·3 + 0 = 3, which holds 4.
    EXPECT_EQ(Logical(f.m), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    EXPECT_NE(f.m.values, kStored2x3);
}

TEST(MthMatrix, TranspositionsKeepOrInvertTheLogicalValue) {
    const std::vector<double> logical = {1, 2, 3, 4, 5, 6}; // 2×3
    const std::vector<double> transpose = {1, 4, 2, 5, 3, 6};
    for (int flag = 0; flag < 2; ++flag) {
        OwnedMat m(MakeMatrix(logical, 2, 3, flag));

        // This way gives new storage with the flag inverted.
        OwnedMat t(mthMatTranspose(m.m));
        EXPECT_NE(t.m.values, m.m.values);
        EXPECT_EQ(t.m.transposed, 1 - flag);
        EXPECT_EQ(Logical(t.m), transpose);

        // This way keeps the flag and swaps the stored dimensions instead, so the values have to
        // be rearranged.
        OwnedMat forced(mthMatForceTranspose(m.m));
        EXPECT_EQ(forced.m.transposed, flag);
        EXPECT_EQ(forced.m.nrows, m.m.ncols);
        EXPECT_EQ(Logical(forced.m), transpose);

        // Only the record is copied, so flipping its flag leaves m as it was while both share one
        // block. The view is read before the layout changes below, which rewrite m.
        mthMatrix view = m.m;
        mthMatFlagTranspose(&view);
        EXPECT_EQ(view.values, m.m.values);
        EXPECT_EQ(Logical(view), transpose);

        // Changing the layout never changes the value, whatever the starting layout.
        EXPECT_EQ(mthMatCify(&m.m), 1);
        EXPECT_EQ(m.m.transposed, 0);
        EXPECT_EQ(Logical(m.m), logical);
        // Reading the raw storage checks the actual order, which the logical comparison cannot
        // show.
        EXPECT_EQ(std::vector<double>(m.m.values, m.m.values + 6), logical);
        EXPECT_EQ(mthMatFortranify(&m.m), 1);
        EXPECT_EQ(m.m.transposed, 1);
        EXPECT_EQ(Logical(m.m), logical);
        EXPECT_EQ(std::vector<double>(m.m.values, m.m.values + 6), transpose);
        // A second call on a matrix already in column order must succeed and leave the storage
        // alone.
        EXPECT_EQ(mthMatFortranify(&m.m), 1);
        EXPECT_EQ(std::vector<double>(m.m.values, m.m.values + 6), transpose);
    }
}

TEST(MthMatrix, VectorsBecomeColumnsOnlyWhenTheirLengthsAgree) {
    OwnedVect a(mthVectFromList(3, 1, 2, 3));
    OwnedVect b(mthVectFromList(3, 4.0, 5.0, 6.0));
    const mthVector pair[] = {a.v, b.v};
    OwnedMat m(mthVectToMatCol(pair, 2));
    // Each vector fills a column, so the first row is 1 from a and 4 from b.
    EXPECT_EQ(Logical(m.m), (std::vector<double>{1, 4, 2, 5, 3, 6}));

    OwnedVect c(mthVectFromList(4, 1.0, 2.0, 3.0, 4.0));
    const mthVector mixed[] = {a.v, c.v};
    CaptureStderr();
    // Lengths 3 and 4 cannot share a matrix. The refusal is silent, unlike the bounds errors
    // above.
    EXPECT_EQ(mthVectToMatCol(mixed, 2).values, nullptr);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(MthMatrix, ListTakesTheArgumentsInOrderAndZeroFillsTheRest) {
    // An integer, a float and a double all arrive as doubles; the fourth place has no argument and
    // becomes zero.
    OwnedVect v(mthVectFromList(4, 1, 2.5f, -3.0));
    EXPECT_EQ(std::vector<double>(v.v.values, v.v.values + 4), (std::vector<double>{1.0, 2.5, -3.0, 0.0}));
    OwnedVect copy(mthVectFromArray(v.v.values, 4));
    EXPECT_NE(copy.v.values, v.v.values);
    EXPECT_EQ(copy.v.values[1], 2.5);
}

TEST(MthMatrix, IdentityUsesTheLeadingDiagonal) {
    // Ones stand at (0, 0) and (1, 1) only, for the diagonal ends with the shorter side. The trace
    // is thus 2, also when the flag makes the matrix 4×2.
    OwnedMat m(mthMatIdentity(2, 4));
    EXPECT_EQ(Logical(m.m), (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(mthMatTrace(m.m), 2.0);
    mthMatFlagTranspose(&m.m);
    EXPECT_EQ(mthMatTrace(m.m), 2.0);
}

TEST(MthMatrix, PrintersWriteTheLogicalMatrix) {
    double stored[6] = {1, 2, 3, 4, 5, 6};
    const mthMatrix m = mthMatInitFortran(stored, 2, 3);
    // The header gives the logical dimensions, and every number is followed by a space, even the
    // last in a row.
    EXPECT_EQ(Printed([&](std::FILE* s) { mthMatFprintf(s, m); }),
              "Dimensions: 3x2 (transposed=1)\n1 4 \n2 5 \n3 6 \n");
    // A format of the caller's replaces the default one and its trailing space, so the elements
    // touch.
    EXPECT_EQ(Printed([&](std::FILE* s) { mthMatFormatFprintf(s, "[%.1f]", mthMatInit(stored, 1, 2)); }),
              "Dimensions: 1x2 (transposed=0)\n[1.0][2.0]\n");
    EXPECT_EQ(Printed([&](std::FILE* s) { mthVectFprintf(s, mthVectMake(stored, 3)); }),
              "Dimension: 3\n1 2 3 \n");

    CaptureStderr();
    // A nil record writes nothing to the stream, not even the header; the complaint goes to
    // stderr, where the matrix printer appears as mthMatDisplay.
    EXPECT_EQ(Printed([&](std::FILE* s) { mthMatFprintf(s, MTH_MAT_NIL); }), "");
    EXPECT_EQ(Printed([&](std::FILE* s) { mthVectFprintf(s, MTH_VECT_NIL); }), "");
    EXPECT_EQ(GetCapturedStderr(), "kilvo.numerics: mthMatDisplay: bad dimensions (0x0)\nkilvo.numerics: "
                                   "mthVectFprintf: bad dimensions (0)\n");
}

TEST(MthMatrix, OwnersReadLogicalElementsAndFreeOnce) {
    mthMatWrap m(2, 3);
    for (int k = 0; k < 6; ++k) {
        m.values[k] = k + 1;
    }
    EXPECT_EQ(m.mthMatWrapGet(1, 2), 6.0);
    mthMatFlagTranspose(&m);
    // The flip moves no data: (2, 1) now reads the same stored 6 that (1, 2) gave before, and (1,
    // 0) reads the stored (0, 1).
    EXPECT_EQ(m.mthMatWrapGet(2, 1), 6.0);
    EXPECT_EQ(m.mthMatWrapGet(1, 0), 2.0);
    // The getter returns a reference into the block itself, at the address mthMatCoeff gives.
    EXPECT_EQ(&m.mthMatWrapGet(2, 0), mthMatCoeff(m, 2, 0));

    mthVectWrap row = m.mthMatWrapRow(2);
    ASSERT_EQ(row.n, 2);
    // Logical row 2 of the flipped matrix is the stored column 2, with 3 and 6.
    EXPECT_EQ(row.values[0], 3.0);
    EXPECT_EQ(row.values[1], 6.0);
    mthVectWrap moved(std::move(row));
    // Moving must leave the source null, or both destructors would free the same block.
    EXPECT_EQ(row.values, nullptr);
    EXPECT_EQ(moved.values[1], 6.0);
    // The destructors free each block exactly once (checked by the address sanitizer).
}
