/*
 * Checks the dense vector and the 1-based compressed-row sparse matrix against results worked out
 * by hand or by plain loops. Sparse inputs are mostly built as dense matrices, converted with
 * ToSparse, put through one operation, and expanded again with ToDenseMatrix for comparison entry
 * by entry. IsWellFormed guards many of those expansions, so a broken structure is reported before
 * its values are read. Copied handles share one array, so writes through one show in the others.
 * The Gram test also changes the parallel worker count, which is set through a free function and
 * not held by a matrix.
 */
#include "calibration/minimiser/ztSparseMatrix.h"
#include "minimiserTestSupport.h"
#include "platform/ztParallelFor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(CztDenseVector, HandlesShareValuesAndOperationsMatchLoops) {
    CztDenseVector a = MakeVector({3.0, -4.0, 1.0});
    {
        CztDenseVector shared = a;
        *shared.At(2) = 12.0;
        EXPECT_EQ(a.Get(2), 12.0); // one array behind both handles
        // Unlike the copy above, Clone has its own array, so zeroing its first entry leaves a at
        // 3.
        CztDenseVector clone = a.Clone();
        *clone.At(0) = 0.0;
        EXPECT_EQ(a.Get(0), 3.0);
    }
    const CztDenseVector b = MakeVector({1.0, 2.0, 3.0});
    // The write through shared still counts here: a is now 3, -4, 12, which gives the norm sqrt(9
    // + 16 + 144) = 13 below.
    EXPECT_DOUBLE_EQ(a.Dot(b), 3.0 - 8.0 + 36.0);
    EXPECT_DOUBLE_EQ(a.Norm(), 13.0);
    EXPECT_EQ(a.Plus(b).Get(1), -2.0);
    EXPECT_EQ(a.Minus(b).Get(2), 9.0);
    EXPECT_EQ(a.Times(2.0).Get(0), 6.0);
    EXPECT_EQ(b.Power(2.0).Get(2), 9.0);
    EXPECT_EQ(b.PlusScalar(1.0).Get(0), 2.0);
    EXPECT_EQ(a.Max(), 12.0);
    EXPECT_EQ(MakeVector({-7.0, 2.0}).MaxAbs(), 7.0);
    CztDenseVector empty;
    // With no entries both maxima return the lowest finite double, so a caller cannot assume that
    // MaxAbs is non-negative without checking the size.
    EXPECT_EQ(empty.Max(), -std::numeric_limits<double>::max());
    EXPECT_EQ(empty.MaxAbs(), -std::numeric_limits<double>::max());
    // No overflow in the norm of huge entries.
    EXPECT_DOUBLE_EQ(MakeVector({3e200, 4e200}).Norm(), 5e200);
}

TEST(CztSparseMatrix, OperationsAgreeWithDenseOnes) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20; ++trial) {
        // The different strides and moduli vary the three sizes separately: trial 0 multiplies 1x1
        // by 1x1, trial 1 multiplies 2x4 by 4x6.
        const int rows = 1 + trial % 7;
        const int inner = 1 + (trial * 3) % 9;
        const int columns = 1 + (trial * 5) % 8;
        const DenseMatrix da = RandomSparseDense(rows, inner, 0.4, rng);
        const DenseMatrix db = RandomSparseDense(inner, columns, 0.4, rng);
        const CztSparseMatrix a = ToSparse(da);
        const CztSparseMatrix b = ToSparse(db);

        const CztSparseMatrix product = CztSparseMatrix::Multiply(a, b);
        ASSERT_TRUE(IsWellFormed(product));
        const DenseMatrix dp = ToDenseMatrix(product);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                double sum = 0.0;
                for (int k = 0; k < inner; ++k) {
                    sum += da(r, k) * db(k, c);
                }
                // A tolerance is needed because the sparse product may add its terms in another
                // order than this loop, and rounding depends on the order.
                EXPECT_NEAR(dp(r, c), sum, 1e-12);
            }
        }

        const CztSparseMatrix t = a.Transpose();
        ASSERT_TRUE(IsWellFormed(t));
        const DenseMatrix dt = ToDenseMatrix(t);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < inner; ++c) {
                // Transposing moves values without arithmetic, so the comparison is exact.
                EXPECT_EQ(dt(c, r), da(r, c));
            }
        }

        std::vector<double> xv(static_cast<std::size_t>(inner));
        for (int i = 0; i < inner; ++i) {
            // Runs -1, -0.5, 0, 0.5 and so on, so longer vectors mix signs and include a zero.
            xv[static_cast<std::size_t>(i)] = 0.5 * i - 1.0;
        }
        const CztDenseVector y = a.TimesVector(MakeVector(xv));
        std::vector<double> zv(static_cast<std::size_t>(rows), 1.5);
        const CztDenseVector z = a.TransposedTimesVector(MakeVector(zv));
        for (int r = 0; r < rows; ++r) {
            double sum = 0.0;
            for (int c = 0; c < inner; ++c) {
                sum += da(r, c) * xv[static_cast<std::size_t>(c)];
            }
            EXPECT_NEAR(y.Get(r), sum, 1e-12);
        }
        for (int c = 0; c < inner; ++c) {
            double sum = 0.0;
            for (int r = 0; r < rows; ++r) {
                sum += da(r, c) * 1.5;
            }
            EXPECT_NEAR(z.Get(c), sum, 1e-12);
        }

        // this - b over the union pattern.
        const DenseMatrix dc = RandomSparseDense(rows, inner, 0.4, rng);
        CztSparseMatrix difference = ToSparse(da);
        difference.SubtractInPlace(ToSparse(dc));
        ASSERT_TRUE(IsWellFormed(difference));
        const DenseMatrix dd = ToDenseMatrix(difference);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < inner; ++c) {
                // Each entry is a single subtraction, so it must match exactly, also where just
                // one operand stores the entry and the other counts as zero.
                EXPECT_EQ(dd(r, c), da(r, c) - dc(r, c));
            }
        }
    }
}

TEST(CztSparseMatrix, EdgeShapes) {
    // An empty column transposes to an empty row.
    DenseMatrix d(3, 3);
    d(0, 0) = 1.0;
    d(1, 2) = 2.0;
    d(2, 0) = 3.0;
    const CztSparseMatrix t = ToSparse(d).Transpose();
    ASSERT_TRUE(IsWellFormed(t));
    // Column 1 of d is empty, so row 1 of the transpose starts where row 2 does: the pointers are
    // 1, 3, 3, 4.
    EXPECT_EQ(t.RowPointers()[1], t.RowPointers()[2]);

    // Rows holding only lower entries: an upper triangle with no entry, every row pointer 1.
    DenseMatrix lower(3, 3);
    lower(1, 0) = 4.0;
    lower(2, 0) = 5.0;
    lower(2, 1) = 6.0;
    const CztSparseMatrix upper = ToSparse(lower).UpperTriangle();
    EXPECT_EQ(upper.Nnz(), 0);
    // Three rows have four pointers, the last being the end of the entries, hence the inclusive
    // bound.
    for (int r = 0; r <= 3; ++r) {
        EXPECT_EQ(upper.RowPointers()[r], 1);
    }

    // Entries that cancel in a subtraction stay stored: the pattern is the union.
    CztSparseMatrix same = ToSparse(d);
    same.SubtractInPlace(ToSparse(d));
    // Code that reads the result must therefore not take a stored entry to be non-zero.
    EXPECT_EQ(same.Nnz(), 3);
    for (int k = 0; k < same.Nnz(); ++k) {
        EXPECT_EQ(same.Values()[k], 0.0);
    }

    // 0-based filling turned 1-based.
    double values[] = {1.0, 2.0};
    int columns[] = {1, 0};
    int rowPointers[] = {0, 1, 2};
    CztSparseMatrix zeroBased;
    zeroBased.Attach(values, columns, rowPointers, 2, 2, 2, true);
    // Both index arrays have to shift: columns 1, 0 become 2, 1 and row pointers 0, 1, 2 become 1,
    // 2, 3. The value 1.0 stays at row 0, column 1.
    zeroBased.ToOneBased();
    EXPECT_TRUE(IsWellFormed(zeroBased));
    EXPECT_EQ(ToDenseMatrix(zeroBased)(0, 1), 1.0);
}

TEST(CztSparseMatrix, HandlesShareAndReleaseOnce) {
    CztSparseMatrix empty;
    EXPECT_EQ(empty.ShareCount(), 0);
    empty.Release(); // nothing to free
    DenseMatrix d(2, 2);
    d(0, 0) = 1.0;
    CztSparseMatrix a = ToSparse(d);
    CztSparseMatrix b;
    CztSparseMatrix c;
    // The first two arguments become handles on the third one's arrays, which makes three owners
    // with a itself.
    CztSparseMatrix::Share(b, c, a);
    EXPECT_EQ(a.ShareCount(), 3);
    b.Values()[0] = 9.0;
    EXPECT_EQ(a.Values()[0], 9.0);
    b.Release();
    c.Release();
    EXPECT_EQ(a.ShareCount(), 1);
}

TEST(CztSparseMatrix, SymmetricProductAndEigenvalue) {
    DenseMatrix full(3, 3);
    const double m[9] = {4.0, 1.0, 0.0, 1.0, 3.0, 0.5, 0.0, 0.5, 2.0};
    for (int i = 0; i < 9; ++i) {
        full.values[static_cast<std::size_t>(i)] = m[i];
    }
    const CztSparseMatrix upper = ToSparse(full).UpperTriangle();
    // Only the upper triangle is stored, so each off-diagonal entry must act twice. Row 1 gives
    // 1*1 + 3*2 + 0.5*3 = 8.5, where the first term comes from the entry stored in row 0.
    const CztDenseVector y = upper.SymmetricTimesVector(MakeVector({1.0, 2.0, 3.0}));
    EXPECT_DOUBLE_EQ(y.Get(0), 6.0);
    EXPECT_DOUBLE_EQ(y.Get(1), 8.5);
    EXPECT_DOUBLE_EQ(y.Get(2), 7.0);
    // Largest eigenvalue 4.644973; nine unnormalised power steps from all ones give 4.6449581374.
    EXPECT_NEAR(upper.EstimateLargestEigenvalue(10), 4.6449581374288, 1e-12);
    // Huge entries do not overflow the power steps.
    DenseMatrix huge(1, 1);
    // A second unscaled step would reach 1e600, beyond the double range of about 1.8e308. The
    // eigenvalue of a 1x1 matrix is its entry.
    huge(0, 0) = 1e300;
    EXPECT_DOUBLE_EQ(ToSparse(huge).EstimateLargestEigenvalue(10), 1e300);
}

TEST(CztSparseMatrix, GramEqualsUpperTriangleOfJTJBitForBitAtAnyThreadCount) {
    std::mt19937 rng(11);
    const DenseMatrix dj = RandomSparseDense(300, 60, 0.08, rng);
    const CztSparseMatrix j = ToSparse(dj);
    // ComputeGram needs a structure to fill, and the general product supplies the upper-triangle
    // pattern.
    const CztSparseMatrix pattern = CztSparseMatrix::Multiply(j.Transpose(), j).UpperTriangle();
    ASSERT_TRUE(IsWellFormed(pattern));

    // The reference sums each entry in J's row order.
    DenseMatrix reference(60, 60);
    // Rows form the outer loop so that each entry gathers its terms in ascending row order.
    // Another order could round differently and break the exact comparison below.
    for (int r = 0; r < 300; ++r) {
        for (int a = 0; a < 60; ++a) {
            for (int b = a; b < 60; ++b) {
                if (dj(r, a) != 0.0 && dj(r, b) != 0.0) {
                    reference(a, b) += dj(r, a) * dj(r, b);
                }
            }
        }
    }
    for (int threads : {1, 8}) {
        ZtSetParallelWorkers(threads);
        CztSparseMatrix gram = pattern;
        CztSparseMatrix own;
        own.Attach(gram.Values(), gram.ColumnIndices(), gram.RowPointers(), gram.Nnz(), gram.Rows(),
                   gram.Columns(), true);
        // The attached values still hold the earlier product, so ComputeGram must replace them;
        // adding to them would give about twice the reference.
        own.ComputeGram(j);
        const DenseMatrix dg = ToDenseMatrix(own);
        for (int a = 0; a < 60; ++a) {
            for (int b = 0; b < 60; ++b) {
                EXPECT_EQ(dg(a, b), b >= a ? reference(a, b) : 0.0)
                    << threads << " threads at " << a << "," << b;
            }
        }
        // Accumulating again doubles every entry.
        own.AccumulateGram(j);
        // Exact equality holds if the second sum is formed separately and then added, since x + x
        // is exactly 2x; adding term by term to the old value could round differently.
        EXPECT_EQ(ToDenseMatrix(own)(0, 0), 2.0 * reference(0, 0));
    }
    // The setting outlives the loop, so it is not left at 8 for later tests.
    ZtSetParallelWorkers(0);
}

TEST(CztSparseMatrix, ColumnSumsOfSquaresAreTheGramDiagonal) {
    DenseMatrix d(2, 3);
    d(0, 0) = 1.0;
    d(0, 2) = 2.0;
    d(1, 2) = 3.0;
    // Column 2 gives 2*2 + 3*3 = 13, and the empty column 1 still gets its own zero entry.
    const CztDenseVector s = ZtColumnSumsOfSquares(ToSparse(d));
    EXPECT_EQ(s.Get(0), 1.0);
    EXPECT_EQ(s.Get(1), 0.0);
    EXPECT_EQ(s.Get(2), 13.0);
}

} // namespace
