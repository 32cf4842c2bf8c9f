/*
 * Compares the matrix and vector products, the scaled Gram matrix, the determinant and the inverse
 * with results that BLAS and LAPACK give for the same numbers. The agreement tests draw plain
 * row-major arrays from a fixed seed, compute the reference from them, then hand the same arrays
 * to MakeMatrix with flag 0 and flag 1, so both storage layouts must lead to one logical answer.
 * Results are read back through Logical before comparison, which keeps the layout out of the
 * check. Refusals are tested by capturing stderr around the calls and comparing the whole text, so
 * both the wording and the order of the messages count.
 */
#include "numerics/mth/mthProducts.h"

#include "tests/numerics/mthTestSupport.h"

#include <cblas.h>
#include <gtest/gtest.h>
#include <lapacke.h>

#include <random>
#include <string>
#include <vector>

using mthtest::ExpectNear;
using mthtest::Logical;
using mthtest::MakeMatrix;
using mthtest::OwnedMat;
using mthtest::OwnedVect;
using mthtest::RandomValues;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The reference product of logical row-major matrices, straight from BLAS.
std::vector<double> Gemm(const std::vector<double>& a, const std::vector<double>& b, int m, int k, int n) {
    // Widening m first makes the multiplication run in std::size_t instead of int.
    std::vector<double> c(static_cast<std::size_t>(m) * n);
    // In row-major order a leading dimension is the row length: k for a, n for b and c. The final
    // factor 0.0 makes BLAS overwrite c instead of adding to it.
    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0, a.data(), k, b.data(), n, 0.0,
                c.data(), n);
    return c;
}

// The operands are m×k and k×n and the product is m×n, so k is the size that has to agree.
struct Shape {
    int m, k, n;
};

// Unequal sizes expose a swap of rows and columns that a square case would hide. {2, 3, 2} has a
// square product from oblong operands, {5, 1, 3} is an outer product and {4, 7, 1} yields a single
// column.
const Shape kShapes[] = {{1, 1, 1}, {2, 3, 2}, {2, 3, 4}, {5, 1, 3}, {4, 7, 1}, {6, 6, 6}};

} // namespace

TEST(MthProducts, MatrixProductAgreesWithBlasForEveryFlagCombination) {
    std::mt19937 rng(11);
    for (const Shape& s : kShapes) {
        const std::vector<double> a = RandomValues(rng, static_cast<std::size_t>(s.m) * s.k);
        const std::vector<double> b = RandomValues(rng, static_cast<std::size_t>(s.k) * s.n);
        const std::vector<double> expected = Gemm(a, b, s.m, s.k, s.n);
        for (int fa = 0; fa < 2; ++fa) {
            for (int fb = 0; fb < 2; ++fb) {
                SCOPED_TRACE(testing::Message() << s.m << "x" << s.k << "x" << s.n << " flags " << fa << fb);
                OwnedMat A(MakeMatrix(a, s.m, s.k, fa));
                OwnedMat B(MakeMatrix(b, s.k, s.n, fb));
                OwnedMat R(mthMatMult(A.m, B.m));
                // The allocating form returns the untransposed layout whatever the flags of its
                // operands.
                EXPECT_EQ(R.m.transposed, 0);
                ExpectNear(Logical(R.m), expected, 1e-13);
                // A result record of the transposed layout receives the same logical product.
                OwnedMat Rt(MakeMatrix(std::vector<double>(expected.size(), 0.0), s.m, s.n, 1));
                ASSERT_EQ(mthMatMultRef(A.m, B.m, &Rt.m), 1);
                ExpectNear(Logical(Rt.m), expected, 1e-13);
            }
        }
    }
}

TEST(MthProducts, MatrixProductChecksShapes) {
    OwnedMat A(mthMatZeros(2, 3));
    OwnedMat B(mthMatZeros(2, 3));
    CaptureStderr();
    // The inner sizes are 3 and 2. The expected text names mthMatMultRef although mthMatMult was
    // called.
    EXPECT_EQ(mthMatMult(A.m, B.m).values, nullptr);
    EXPECT_EQ(GetCapturedStderr(),
              "kilvo.numerics: mthMatMultRef: matrices have incompatible dimensions for multiplication\n");

    // The inner sizes are now both 3, which leaves the result's shape, 2x2, as the reason for the
    // next refusal.
    mthMatFlagTranspose(&B.m); // logical 3×2
    OwnedMat R(mthMatZeros(3, 3));
    CaptureStderr();
    EXPECT_EQ(mthMatMultRef(A.m, B.m, &R.m), 0);
    EXPECT_EQ(GetCapturedStderr(),
              "kilvo.numerics: mthMatMultRef: result is of dimensions 3x3 instead of 2x2\n");
    OwnedMat R2(mthMatZeros(2, 2));
    EXPECT_EQ(mthMatMultRef(A.m, B.m, &R2.m), 1);
}

TEST(MthProducts, VectorProductsAgreeWithBlasForBothFlags) {
    std::mt19937 rng(12);
    const int rows = 4;
    const int cols = 3;
    const std::vector<double> m = RandomValues(rng, rows * cols);
    const std::vector<double> v = RandomValues(rng, cols);
    const std::vector<double> u = RandomValues(rng, rows);
    std::vector<double> mv(rows);
    std::vector<double> um(cols);
    // Both calls describe the same 4×3 array with row length 3. CblasTrans turns the second into
    // Mᵀ·u, which holds the same numbers as the row vector uᵀ·M.
    cblas_dgemv(CblasRowMajor, CblasNoTrans, rows, cols, 1.0, m.data(), cols, v.data(), 1, 0.0, mv.data(), 1);
    cblas_dgemv(CblasRowMajor, CblasTrans, rows, cols, 1.0, m.data(), cols, u.data(), 1, 0.0, um.data(), 1);
    for (int flag = 0; flag < 2; ++flag) {
        OwnedMat M(MakeMatrix(m, rows, cols, flag));
        OwnedVect V(mthVectFromArray(v.data(), cols));
        OwnedVect U(mthVectFromArray(u.data(), rows));
        OwnedVect y(mthMatVectMult(M.m, V.v));
        ExpectNear(std::vector<double>(y.v.values, y.v.values + rows), mv, 1e-14);
        OwnedVect z(mthVectMatMult(U.v, M.m));
        ExpectNear(std::vector<double>(z.v.values, z.v.values + cols), um, 1e-14);

        CaptureStderr();
        // Swapping the vectors gives lengths 4 against 3 columns and 3 against 4 rows. It is an
        // error only because M is not square. Both messages land in one capture, so these two
        // calls must stay in this order.
        EXPECT_EQ(mthMatVectMult(M.m, U.v).values, nullptr);
        EXPECT_EQ(mthVectMatMult(V.v, M.m).values, nullptr);
        EXPECT_EQ(GetCapturedStderr(),
                  "kilvo.numerics: mthMatVectMultRef: incompatible dimensions, ncols(M)=3 != dim(v)=4\n"
                  "kilvo.numerics: mthVectMatMultRef: incompatible dimensions, nrows(M)=4 != dim(v)=3\n");
    }
}

TEST(MthProducts, ScaledGramMatrixIsFullAndSymmetric) {
    std::mt19937 rng(13);
    const int rows = 5;
    const int cols = 3;
    const std::vector<double> m = RandomValues(rng, rows * cols);
    std::vector<double> expected(cols * cols);
    // Transposing the first operand gives −2.5·MᵀM: the output is 3×3 and the summed dimension is
    // rows = 5.
    cblas_dgemm(CblasRowMajor, CblasTrans, CblasNoTrans, cols, cols, rows, -2.5, m.data(), cols, m.data(),
                cols, 0.0, expected.data(), cols);
    for (int flag = 0; flag < 2; ++flag) {
        OwnedMat M(MakeMatrix(m, rows, cols, flag));
        OwnedMat R(mthAlphaMtM(M.m, -2.5));
        const std::vector<double> r = Logical(R.m);
        ExpectNear(r, expected, 1e-13);
        for (int i = 0; i < cols; ++i) {
            for (int j = 0; j < cols; ++j) {
                // Compared exactly: the two triangles must hold identical doubles, not merely
                // close ones.
                EXPECT_EQ(r[i * cols + j], r[j * cols + i]);
            }
        }
    }
    OwnedMat M(mthMatZeros(3, 2));
    // For a 3×2 matrix MᵀM is 2×2. A 3×3 record would fit M·Mᵀ instead.
    OwnedMat wrong(mthMatZeros(3, 3));
    CaptureStderr();
    EXPECT_EQ(mthAlphaMtMRef(M.m, 1.0, &wrong.m), 0);
    EXPECT_EQ(GetCapturedStderr(),
              "kilvo.numerics: mthAlphaMtMRef: result is of dimensions 3x3 instead of 2x2\n");
}

TEST(MthProducts, DeterminantAgreesWithLuFactorisation) {
    std::mt19937 rng(14);
    for (int n = 1; n <= 7; ++n) {
        const std::vector<double> m = RandomValues(rng, static_cast<std::size_t>(n) * n);
        std::vector<double> lu = m;
        std::vector<lapack_int> ipiv(n);
        ASSERT_EQ(LAPACKE_dgetrf(LAPACK_ROW_MAJOR, n, n, lu.data(), n, ipiv.data()), 0);
        double expected = 1.0;
        for (int i = 0; i < n; ++i) {
            // The determinant is the product of U's diagonal, negated once for each row exchange.
            // Pivot indices count from 1, so ipiv[i] == i + 1 means no exchange. For {1, 2, 3, 4}
            // the pivots are 3 and 2/3 with one exchange, giving −3 · 2/3 = −2.
            expected *= ipiv[i] != i + 1 ? -lu[i * n + i] : lu[i * n + i];
        }
        for (int flag = 0; flag < 2; ++flag) {
            OwnedMat M(MakeMatrix(m, n, n, flag));
            EXPECT_NEAR(mthMatDeterminant(M.m), expected, 1e-13) << "n = " << n;
        }
    }
    const double two[] = {1, 2, 3, 4};
    OwnedMat M(mthMatFromCArray(two, 2, 2));
    EXPECT_EQ(mthMatDeterminant(M.m), -2.0);
    OwnedMat I(mthMatIdentity(5, 5));
    EXPECT_EQ(mthMatDeterminant(I.m), 1.0);
    OwnedMat rect(mthMatZeros(2, 3));
    CaptureStderr();
    // A refused matrix yields 0.0, the same value as a singular one, so the message is what tells
    // them apart.
    EXPECT_EQ(mthMatDeterminant(rect.m), 0.0);
    EXPECT_EQ(GetCapturedStderr(), "kilvo.numerics: mthMatDeterminant : matrix is not square\n");
}

TEST(MthProducts, InverseAgreesWithLapackForBothFlags) {
    std::mt19937 rng(15);
    for (int n = 1; n <= 6; ++n) {
        std::vector<double> m = RandomValues(rng, static_cast<std::size_t>(n) * n);
        for (int i = 0; i < n; ++i) {
            m[i * n + i] += 2.0; // well conditioned
        }
        std::vector<double> expected = m;
        std::vector<lapack_int> ipiv(n);
        ASSERT_EQ(LAPACKE_dgetrf(LAPACK_ROW_MAJOR, n, n, expected.data(), n, ipiv.data()), 0);
        // dgetri works in place on the factors and pivots left by dgetrf, so the two calls cannot
        // be reordered.
        ASSERT_EQ(LAPACKE_dgetri(LAPACK_ROW_MAJOR, n, expected.data(), n, ipiv.data()), 0);
        for (int flag = 0; flag < 2; ++flag) {
            OwnedMat M(MakeMatrix(m, n, n, flag));
            OwnedMat inv(mthMatInverse(M.m));
            ASSERT_NE(inv.m.values, nullptr);
            ExpectNear(Logical(inv.m), expected, 1e-12);
        }
    }
}

TEST(MthProducts, SingularInverseFailsWithItsLine) {
    // The second row is twice the first, so the rank is 2.
    const double singular[] = {1, 2, 3, 2, 4, 6, 0, 1, 5};
    OwnedMat M(mthMatFromCArray(singular, 3, 3));
    CaptureStderr();
    EXPECT_EQ(mthMatInverse(M.m).values, nullptr);
    EXPECT_EQ(GetCapturedStderr(), "kilvo.numerics: mthMatInverse: The matrix is singular. Cannot invert "
                                   "matrices which are not of full rank\n");

    OwnedMat R(mthMatZeros(2, 2));
    CaptureStderr();
    // M is still singular here, yet the message is about dimensions: the result's shape is checked
    // before the inversion is tried.
    EXPECT_EQ(mthMatInverseRef(M.m, &R.m), 0);
    EXPECT_EQ(GetCapturedStderr(),
              "kilvo.numerics: mthMatInverseRef: result is of dimensions 2x2 instead of 3x3\n");
}

TEST(MthProducts, AdjointIsNotAvailable) {
    OwnedMat M(mthMatIdentity(3, 3));
    CaptureStderr();
    EXPECT_EQ(mthMatAdjoint(M.m).values, nullptr);
    EXPECT_EQ(GetCapturedStderr(),
              "kilvo.numerics: mthMatAdjoint: not yet implemented, are you volunteer ?\n");
}
