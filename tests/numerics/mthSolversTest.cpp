/*
 * Compares the eigenvalue solvers, the null-space and least-squares solvers, the singular value
 * decomposition and the pseudo-inverse with LAPACK, or with problems built so that the answer is
 * known. References are computed from row-major arrays, and the same arrays then go to the solvers
 * through MakeMatrix in both storage layouts. Vectors that are defined only up to sign are
 * compared with ExpectNearUpToSign, and where a vector is not unique its properties are tested
 * instead. TallCases supplies one set of tall matrices to the decomposition, least-squares and
 * null-space tests. Failure tests also check that the caller's records stay as they were.
 */
#include "numerics/mth/mthSolvers.h"

#include "numerics/mth/mthProducts.h"
#include "tests/numerics/mthTestSupport.h"

#include <gtest/gtest.h>
#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using mthtest::ExpectNear;
using mthtest::ExpectNearUpToSign;
using mthtest::Logical;
using mthtest::MakeMatrix;
using mthtest::OwnedMat;
using mthtest::OwnedVect;
using mthtest::RandomValues;
using mthtest::RankMatrix;
using mthtest::Values;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Reads through mthMatElt, so j is a logical column whatever the storage layout of m.
std::vector<double> Column(const mthMatrix& m, int j) {
    std::vector<double> out;
    for (int i = 0; i < mthMatRows(m); ++i) {
        out.push_back(mthMatElt(m, i, j));
    }
    return out;
}

// The logical row i, again independent of the layout. The symmetric solver keeps its eigenvectors
// in rows, the other solvers in columns.
std::vector<double> Row(const mthMatrix& m, int i) {
    std::vector<double> out;
    for (int j = 0; j < mthMatCols(m); ++j) {
        out.push_back(mthMatElt(m, i, j));
    }
    return out;
}

std::vector<double> Symmetric(std::mt19937& rng, int n) {
    std::vector<double> m = RandomValues(rng, static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            // Copies the upper triangle onto the lower one, so the two halves are equal to the
            // last bit. For n = 2, entry 2 takes the value of entry 1.
            m[i * n + j] = m[j * n + i];
        }
    }
    return m;
}

// The reference decomposition of a logical row-major matrix, straight from LAPACK.
struct Svd {
    // s is in descending order. The j-th left vector is column j of u, while the j-th right vector
    // is row j of vt.
    std::vector<double> s, u, vt; // u m×m, vt n×n, row-major
};

// The matrix is taken by value because dgesvd destroys its input. Both factors are requested in
// full, so u has row length m even when the matrix is tall, and callers must index it that way.
Svd ReferenceSvd(std::vector<double> a, int m, int n) {
    Svd r;
    r.s.resize(std::min(m, n));
    r.u.resize(static_cast<std::size_t>(m) * m);
    r.vt.resize(static_cast<std::size_t>(n) * n);
    std::vector<double> superb(std::min(m, n));
    // EXPECT is used because ASSERT returns without a value, which a function returning Svd cannot
    // do.
    EXPECT_EQ(LAPACKE_dgesvd(LAPACK_ROW_MAJOR, 'A', 'A', m, n, a.data(), n, r.s.data(), r.u.data(), m,
                             r.vt.data(), n, superb.data()),
              0);
    return r;
}

} // namespace

TEST(MthEigen, SymmetricAgreesWithLapackForBothFlags) {
    std::mt19937 rng(21);
    for (int n : {1, 3, 6}) {
        const std::vector<double> m = Symmetric(rng, n);
        // dsyev replaces its input with the eigenvectors, so it works on a copy and m remains
        // available for the solver under test.
        std::vector<double> vectors = m;
        std::vector<double> values(n);
        ASSERT_EQ(LAPACKE_dsyev(LAPACK_ROW_MAJOR, 'V', 'U', n, vectors.data(), n, values.data()), 0);
        for (int flag = 0; flag < 2; ++flag) {
            OwnedMat M(MakeMatrix(m, n, n, flag));
            // Empty records leave the allocation to the solver, which must then set the length
            // checked below.
            OwnedVect w;
            OwnedMat V;
            ASSERT_EQ(mthEigenSymmetric(M.m, &w.v, &V.m), 0);
            ASSERT_EQ(w.v.n, n);
            ExpectNear(Values(w.v), values, 1e-12);
            // Row k of an untransposed V is the eigenvector of w[k] (column k of LAPACK's result).
            EXPECT_EQ(V.m.transposed, 0);
            for (int k = 0; k < n; ++k) {
                std::vector<double> expected;
                for (int i = 0; i < n; ++i) {
                    expected.push_back(vectors[i * n + k]);
                }
                // An eigenvector's sign is arbitrary. The tolerance is wider than for the
                // eigenvalues because vectors are more sensitive when two eigenvalues lie close
                // together.
                ExpectNearUpToSign(Row(V.m, k), expected, 1e-10);
            }
            // Eigenvalues alone, into storage the caller supplies.
            OwnedVect supplied(mthVectZeros(n));
            double* storage = supplied.v.values;
            ASSERT_EQ(mthEigenSymmetric(M.m, &supplied.v, nullptr), 0);
            // An unchanged pointer shows that the result went into the caller's storage and that
            // the solver did not replace it.
            EXPECT_EQ(supplied.v.values, storage);
            ExpectNear(Values(supplied.v), values, 1e-12);
        }
    }
}

TEST(MthEigen, SymmetricOfADiagonalMatrix) {
    // The eigenvalues 3, 1, 2 must come back in ascending order with their vectors moved along.
    // The smallest, 1, belongs to the second axis, so row 0 of V must be (0, 1, 0) up to sign.
    const double d[] = {3, 0, 0, 0, 1, 0, 0, 0, 2};
    OwnedMat M(mthMatFromCArray(d, 3, 3));
    OwnedVect w;
    OwnedMat V(mthMatZeros(3, 3));
    ASSERT_EQ(mthEigenSymmetric(M.m, &w.v, &V.m), 0);
    EXPECT_EQ(Values(w.v), (std::vector<double>{1, 2, 3}));
    ExpectNearUpToSign(Row(V.m, 0), {0, 1, 0}, 1e-15);
}

TEST(MthEigen, FailuresReturnInsteadOfEndingTheProcess) {
    OwnedMat rect(mthMatZeros(2, 3));
    // The 7s are markers: a write to w before the refusal would change them.
    OwnedVect w(mthVectFromList(2, 7.0, 7.0));
    OwnedMat V;
    CaptureStderr();
    EXPECT_EQ(mthEigenSymmetric(rect.m, &w.v, &V.m), -1);
    EXPECT_EQ(GetCapturedStderr(), "kilvo.numerics: mthEigenSymmetric: Input matrix should be symmetric!\n");
    EXPECT_EQ(Values(w.v), (std::vector<double>{7.0, 7.0}));
    EXPECT_EQ(V.m.values, nullptr);
    EXPECT_EQ(V.m.nrows, 0);

    // A supplied vector of the wrong length would be written past its end.
    OwnedMat square(mthMatIdentity(3, 3));
    CaptureStderr();
    // w still has length 2 from above while the matrix has three eigenvalues. Its marker values
    // must survive this refusal as well.
    EXPECT_EQ(mthEigenSymmetric(square.m, &w.v, nullptr), -1);
    EXPECT_EQ(GetCapturedStderr(), "kilvo.numerics: mthEigenSymmetric: *w is of length 2 instead of 3\n");
    EXPECT_EQ(Values(w.v), (std::vector<double>{7.0, 7.0}));

    OwnedVect ar;
    OwnedVect ai;
    OwnedVect beta;
    OwnedMat VR;
    CaptureStderr();
    // The three calls fail for different reasons: A is not square, B is not square, then both are
    // square but 3 against 2. One capture holds all three messages, so their order is part of the
    // check.
    EXPECT_EQ(mthEigenGeneralized(rect.m, square.m, &ar.v, &ai.v, &beta.v, nullptr, &VR.m), -1);
    EXPECT_EQ(mthEigenGeneralized(square.m, rect.m, &ar.v, &ai.v, &beta.v, nullptr, &VR.m), -1);
    OwnedMat small(mthMatIdentity(2, 2));
    EXPECT_EQ(mthEigenGeneralized(square.m, small.m, &ar.v, &ai.v, &beta.v, nullptr, &VR.m), -1);
    EXPECT_EQ(
        GetCapturedStderr(),
        "kilvo.numerics: mthEigenGeneralized: Input matrix A should be square!\n"
        "kilvo.numerics: mthEigenGeneralized: Input matrix B should be square!\n"
        "kilvo.numerics: mthEigenGeneralized: Input matrices A and B should have the same dimensions!\n");
    EXPECT_EQ(ar.v.values, nullptr);
    EXPECT_EQ(VR.m.values, nullptr);
}

TEST(MthEigen, GeneralizedAgreesWithLapackForEveryFlagCombination) {
    std::mt19937 rng(22);
    const int n = 4;
    const std::vector<double> a = RandomValues(rng, n * n);
    const std::vector<double> b = RandomValues(rng, n * n);
    // dggev overwrites both matrices, so the originals are kept for MakeMatrix.
    std::vector<double> ra = a;
    std::vector<double> rb = b;
    std::vector<double> ar(n), ai(n), be(n), vl(n * n), vr(n * n);
    ASSERT_EQ(LAPACKE_dggev(LAPACK_ROW_MAJOR, 'V', 'V', n, ra.data(), n, rb.data(), n, ar.data(), ai.data(),
                            be.data(), vl.data(), n, vr.data(), n),
              0);
    for (int fa = 0; fa < 2; ++fa) {
        for (int fb = 0; fb < 2; ++fb) {
            OwnedMat A(MakeMatrix(a, n, n, fa));
            OwnedMat B(MakeMatrix(b, n, n, fb));
            OwnedVect alphar, alphai, beta;
            OwnedMat VL, VR;
            ASSERT_EQ(mthEigenGeneralized(A.m, B.m, &alphar.v, &alphai.v, &beta.v, &VL.m, &VR.m), 0);
            for (int k = 0; k < n; ++k) {
                // Only the quotient alpha / beta is an eigenvalue; numerator and denominator are
                // not compared on their own. The imaginary part sits in alphai and shares the same
                // beta.
                EXPECT_NEAR(alphar.v.values[k] / beta.v.values[k], ar[k] / be[k], 1e-9);
                EXPECT_NEAR(alphai.v.values[k] / beta.v.values[k], ai[k] / be[k], 1e-9);
            }
            // Column k of each factor is the k-th eigenvector, scaled as LAPACK scales it.
            std::vector<double> left = Logical(VL.m);
            std::vector<double> right = Logical(VR.m);
            // No freedom of sign is allowed here, so the solver has to keep LAPACK's sign as well
            // as its scaling. For a complex pair LAPACK uses two neighbouring columns, the real
            // part followed by the imaginary part.
            ExpectNear(left, vl, 1e-9);
            ExpectNear(right, vr, 1e-9);
        }
    }
}

TEST(MthEigen, GeneralizedEigenvectorsSolveThePencil) {
    // A real symmetric pencil with B positive definite has real eigenvalues.
    std::mt19937 rng(23);
    const int n = 3;
    const std::vector<double> a = Symmetric(rng, n);
    std::vector<double> b = Symmetric(rng, n);
    for (int i = 0; i < n; ++i) {
        // Adding 4 to the diagonal raises all eigenvalues of B by 4, which pushes it towards being
        // positive definite.
        b[i * n + i] += 4.0;
    }
    OwnedMat A(MakeMatrix(a, n, n, 0));
    OwnedMat B(MakeMatrix(b, n, n, 0));
    OwnedVect alphar, alphai, beta;
    OwnedMat VR;
    ASSERT_EQ(mthEigenGeneralized(A.m, B.m, &alphar.v, &alphai.v, &beta.v, nullptr, &VR.m), 0);
    for (int k = 0; k < n; ++k) {
        // A zero imaginary part means that column k alone is the whole eigenvector, which the
        // residual below relies on.
        EXPECT_NEAR(alphai.v.values[k], 0.0, 1e-12);
        const double lambda = alphar.v.values[k] / beta.v.values[k];
        const std::vector<double> x = Column(VR.m, k);
        for (int i = 0; i < n; ++i) {
            double ax = 0.0, bx = 0.0;
            for (int j = 0; j < n; ++j) {
                ax += a[i * n + j] * x[j];
                bx += b[i * n + j] * x[j];
            }
            // Tests A·x = λ·B·x row by row with the original arrays, so this check needs no LAPACK
            // reference and does not depend on how x is scaled.
            EXPECT_NEAR(ax, lambda * bx, 1e-10);
        }
    }
}

TEST(MthNullSpace, SolveAxEqualsZeroFindsTheKnownNullVector) {
    std::mt19937 rng(24);
    for (const auto& [m, n] : {std::pair{8, 4}, std::pair{20, 9}, std::pair{5, 5}}) {
        // Rank n − 1 leaves a null space of exactly one dimension, so the answer is unique up to
        // sign.
        const std::vector<double> a = RankMatrix(rng, m, n, n - 1);
        const Svd reference = ReferenceSvd(a, m, n);
        // Singular values descend, so the last row of vt belongs to the one that is zero.
        const std::vector<double> expected(reference.vt.end() - n, reference.vt.end()); // last right vector
        for (int flag = 0; flag < 2; ++flag) {
            OwnedMat A(MakeMatrix(a, m, n, flag));
            OwnedVect x(mthVectZeros(n));
            // The last argument tells what the matrix is: 0 for A itself, 1 for a matrix that is
            // already AᵀA. The result is the ratio of the two smallest eigenvalues of AᵀA, which
            // grows very large when the smallest is zero up to rounding.
            const double ratio = mthSolveAxEqualsZero(A.m, &x.v, 0);
            EXPECT_GT(ratio, 1e10);
            ExpectNearUpToSign(Values(x.v), expected, 1e-7);

            // The same problem handed over as AᵀA.
            OwnedMat AtA(mthAlphaMtM(A.m, 1.0));
            OwnedVect y(mthVectZeros(n));
            EXPECT_GT(mthSolveAxEqualsZero(AtA.m, &y.v, 1), 1e10);
            ExpectNearUpToSign(Values(y.v), expected, 1e-7);
        }
    }
}

// A = U·diag(σ)·Vᵀ of condition 1e12 whose two smallest singular values are 1e-8 and 1e-12: the
// null vector is V's last column. AᵀA (condition 1e24) cannot tell those two apart; A itself can.
TEST(MthNullSpace, SolveAxEqualsZeroHoldsAtConditionNumber1e12) {
    std::mt19937 rng(27);
    const int m = 12;
    const int n = 6;
    // Makes orthonormal columns from random ones. dgeqrf leaves Q as packed reflectors and tau,
    // and dorgqr then expands them in place, so the second call depends on the first. It needs
    // rows >= cols.
    const auto orthonormalColumns = [&rng](int rows, int cols) {
        std::vector<double> q = RandomValues(rng, static_cast<std::size_t>(rows) * cols);
        std::vector<double> tau(cols);
        EXPECT_EQ(LAPACKE_dgeqrf(LAPACK_ROW_MAJOR, rows, cols, q.data(), cols, tau.data()), 0);
        EXPECT_EQ(LAPACKE_dorgqr(LAPACK_ROW_MAJOR, rows, cols, cols, q.data(), cols, tau.data()), 0);
        return q;
    };
    const std::vector<double> u = orthonormalColumns(m, n);
    const std::vector<double> v = orthonormalColumns(n, n);
    const double sigma[] = {1.0, 0.7, 0.3, 0.1, 1e-8, 1e-12};
    std::vector<double> a(static_cast<std::size_t>(m) * n, 0.0);
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
            for (int l = 0; l < n; ++l) {
                // v is indexed as [j][l] because the product uses Vᵀ: column l of v goes with
                // sigma[l].
                a[i * n + j] += u[i * n + l] * sigma[l] * v[j * n + l];
            }
        }
    }
    std::vector<double> expected;
    for (int j = 0; j < n; ++j) {
        // The last column of v is paired with 1e-12, the smallest singular value. It is the null
        // vector only approximately, with |A·x| = 1e-12.
        expected.push_back(v[j * n + n - 1]);
    }
    for (int flag = 0; flag < 2; ++flag) {
        SCOPED_TRACE(flag ? "transposed" : "untransposed");
        OwnedMat A(MakeMatrix(a, m, n, flag));
        OwnedVect x(mthVectZeros(n));
        // The ratio keeps its meaning, λ2/λ1 of AᵀA: (1e-8 / 1e-12)².
        EXPECT_NEAR(mthSolveAxEqualsZero(A.m, &x.v, 0) / 1e8, 1.0, 1e-3);
        // Rounding can tilt x towards the neighbouring vector by about 1e-16 / 1e-8 = 1e-8, which
        // stays below this tolerance.
        ExpectNearUpToSign(Values(x.v), expected, 1e-7);
    }
}

// A wide A (fewer rows than unknowns) has a null space of at least the difference: one dimension
// gives an infinite ratio, two or more give 1.
TEST(MthNullSpace, SolveAxEqualsZeroOfAWideMatrix) {
    std::mt19937 rng(28);
    for (const auto& [m, expectedRatio] :
         {std::pair{3, std::numeric_limits<double>::infinity()}, std::pair{2, 1.0}}) {
        const int n = 4;
        const std::vector<double> a = RandomValues(rng, static_cast<std::size_t>(m) * n);
        for (int flag = 0; flag < 2; ++flag) {
            OwnedMat A(MakeMatrix(a, m, n, flag));
            OwnedVect x(mthVectZeros(n));
            // Compared exactly. With m = 3 the null space has one dimension and the ratio is
            // infinite; with m = 2 both smallest eigenvalues are zero and the ratio must be 1, not
            // a quotient of two rounding errors.
            EXPECT_EQ(mthSolveAxEqualsZero(A.m, &x.v, 0), expectedRatio);
            double norm = 0.0;
            for (int i = 0; i < m; ++i) {
                double row = 0.0;
                for (int j = 0; j < n; ++j) {
                    row += a[i * n + j] * x.v.values[j];
                }
                // With two null dimensions x is not unique, so there is no reference vector. It is
                // enough that A·x vanishes and that x has unit length.
                EXPECT_NEAR(row, 0.0, 1e-14);
            }
            for (double value : Values(x.v)) {
                norm += value * value;
            }
            EXPECT_NEAR(norm, 1.0, 1e-14);
        }
    }
}

TEST(MthNullSpace, SolveAxEqualsZeroEdgeCases) {
    const double sum[] = {1, 2, 3, 4, 5, 9, -1, 0, -1}; // third column = first + second
    OwnedMat A(mthMatFromCArray(sum, 3, 3));
    OwnedVect x(mthVectZeros(3));
    EXPECT_GT(mthSolveAxEqualsZero(A.m, &x.v, 0), 1e10);
    // First column plus second minus third is zero, so the null vector is (1, 1, −1), divided by
    // √3 for unit length.
    const double r = 1.0 / std::sqrt(3.0);
    ExpectNearUpToSign(Values(x.v), {r, r, -r}, 1e-12);

    OwnedMat zero(mthMatZeros(2, 2));
    OwnedVect z(mthVectZeros(2));
    // Both singular values are zero, and the answer is 1 where a plain quotient would be 0/0.
    EXPECT_EQ(mthSolveAxEqualsZero(zero.m, &z.v, 0), 1.0);

    OwnedVect wrong(mthVectZeros(2));
    CaptureStderr();
    // A ratio of eigenvalues of AᵀA cannot be negative, so −1 is free to signal a refusal.
    EXPECT_EQ(mthSolveAxEqualsZero(A.m, &wrong.v, 0), -1.0);
    EXPECT_EQ(mthSolveAxEqualsZero(zero.m, &x.v, 1), -1.0);
    OwnedMat tall(mthMatZeros(4, 3));
    // x has the right length for three columns, so the only objection is that a 4×3 matrix cannot
    // be AᵀA.
    EXPECT_EQ(mthSolveAxEqualsZero(tall.m, &x.v, 1), -1.0);
    EXPECT_EQ(GetCapturedStderr(), "kilvo.numerics: mthSolveAxEqualsZero: bad sizes \n"
                                   "kilvo.numerics: mthSolveAxEqualsZero: bad sizes \n"
                                   "kilvo.numerics: mthSolveAxEqualsZero: bad sizes for symmetric matrix\n");
}

TEST(MthNullSpace, NormalizedSolveHoldsTheMarkedSubvectorAtUnitNorm) {
    // A·x = 0 for x = (y, z) with the marked z of unit norm; A has a one-dimensional null space.
    std::mt19937 rng(25);
    const int m = 12;
    const int n = 5;
    // A 1 marks an unknown that belongs to z. The mask is passed in through x, and the solution
    // comes back in the same vector.
    const std::vector<double> mask = {0, 1, 0, 1, 1};
    // The squares of the marked part add up to 0.2304 + 0.36 + 0.4096 = 1, so the solution already
    // has the required scale.
    std::vector<double> solution = {0.7, 0.48, -1.3, -0.6, 0.64}; // marked part (0.48, −0.6, 0.64) is unit
    std::vector<double> a = RandomValues(rng, static_cast<std::size_t>(m) * n);
    // Make the last column dependent so that A·solution = 0.
    for (int i = 0; i < m; ++i) {
        double s = 0.0;
        for (int j = 0; j < n - 1; ++j) {
            s += a[i * n + j] * solution[j];
        }
        // Solves row i for its last entry, which needs a nonzero last component, here 0.64.
        a[i * n + n - 1] = -s / solution[n - 1];
    }
    for (int flag = 0; flag < 2; ++flag) {
        OwnedMat A(MakeMatrix(a, m, n, flag));
        // A new vector is needed for each layout because the solve overwrites the mask with the
        // solution.
        OwnedVect x(mthVectFromArray(mask.data(), n));
        ASSERT_EQ(mthSolveAxEqualsZeroNormalized(A.m, &x.v), 0);
        ExpectNearUpToSign(Values(x.v), solution, 1e-9);
    }

    OwnedMat A(MakeMatrix(a, m, n, 0));
    // With an all-zero mask nothing is marked, so there is no subvector to normalise and the call
    // is refused.
    OwnedVect none(mthVectZeros(n));
    CaptureStderr();
    EXPECT_EQ(mthSolveAxEqualsZeroNormalized(A.m, &none.v), -1);
    EXPECT_EQ(GetCapturedStderr(), "kilvo.numerics: mthSolveAxEqualsZeroNormalized: normalization subvector "
                                   "should have nonzero dimension\n");

    // Dependent unmarked columns leave the unmarked unknowns undetermined.
    std::vector<double> dependent = a;
    for (int i = 0; i < m; ++i) {
        // Columns 0 and 2 are both unmarked, so making one twice the other leaves their unknowns
        // without a unique value. The message then comes from mthMatInverse, not from the solver
        // that was called.
        dependent[i * n + 2] = 2.0 * dependent[i * n];
    }
    OwnedMat D(MakeMatrix(dependent, m, n, 0));
    OwnedVect marked(mthVectFromArray(mask.data(), n));
    CaptureStderr();
    EXPECT_EQ(mthSolveAxEqualsZeroNormalized(D.m, &marked.v), -1);
    EXPECT_EQ(GetCapturedStderr(), "kilvo.numerics: mthMatInverse: The matrix is singular. Cannot invert "
                                   "matrices which are not of full rank\n");
    // After the refusal the vector still holds the mask, not a partial solution.
    EXPECT_EQ(Values(marked.v), mask);

    // Everything marked: the plain solve, its ratio truncated (an infinite one to the largest int).
    OwnedVect all(mthVectFromList(n, 1.0, 1.0, 1.0, 1.0, 1.0));
    testing::internal::CaptureStdout();
    // On this path the return value is the ratio, so success is a large positive number here,
    // whereas the other path returns 0. The notice goes to stdout, hence the different capture.
    EXPECT_GT(mthSolveAxEqualsZeroNormalized(A.m, &all.v), 1000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: mthSolveAxEqualsZeroNormalized calling mthSolveAxEqualsZero\n");
    double norm = 0.0;
    for (double v : Values(all.v)) {
        norm += v * v;
    }
    // With all unknowns marked, unit norm of the marked part is unit norm of the whole of x.
    EXPECT_NEAR(norm, 1.0, 1e-12);
}

// cols orthonormal columns by Gram-Schmidt (twice, for orthogonality to the last digit), the given
// vectors first.
std::vector<std::vector<double>> Orthonormal(std::mt19937& rng, int rows, int cols,
                                             std::vector<std::vector<double>> columns) {
    std::normal_distribution<double> normal;
    // Random columns are appended only until cols are present, so the vectors passed in keep their
    // places at the front. More columns than rows cannot be orthonormal, so cols must not exceed
    // rows.
    while (static_cast<int>(columns.size()) < cols) {
        std::vector<double> c(rows);
        for (double& v : c) {
            v = normal(rng);
        }
        columns.push_back(c);
    }
    for (std::size_t j = 0; j < columns.size(); ++j) {
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t i = 0; i < j; ++i) {
                double dot = 0.0;
                for (int r = 0; r < rows; ++r) {
                    // The projection uses the current, already reduced column j. The columns
                    // before it have unit length by now, so the dot product needs no division.
                    dot += columns[i][r] * columns[j][r];
                }
                for (int r = 0; r < rows; ++r) {
                    columns[j][r] -= dot * columns[i][r];
                }
            }
            // Normalising at the end of each pass means the second pass starts from a unit vector
            // and only has to remove what rounding left behind.
            double norm = 0.0;
            for (double v : columns[j]) {
                norm += v * v;
            }
            for (double& v : columns[j]) {
                v /= std::sqrt(norm);
            }
        }
    }
    return columns;
}

// A (m×n) = G·diag(σ)·Wᵀ with σ from 1 down to 1/condition and W orthogonal to the unit null vector.
std::vector<double> MatrixWithNullVector(std::mt19937& rng, int m, int n, const std::vector<double>& null,
                                         double condition) {
    double norm = 0.0;
    for (double v : null) {
        norm += v * v;
    }
    std::vector<double> unit = null;
    for (double& v : unit) {
        v /= std::sqrt(norm);
    }
    const auto w = Orthonormal(rng, n, n, {unit}); // w[0] is the null vector itself
    const auto g = Orthonormal(rng, m, n - 1, {});
    std::vector<double> a(static_cast<std::size_t>(m) * n, 0.0);
    for (int k = 0; k < n - 1; ++k) {
        // The exponent runs evenly from 0 to −1. For condition 10 and n = 5 the values are 1,
        // 0.46, 0.22 and 0.1. The divisor n − 2 requires n > 2, and the cast keeps the division
        // from being an integer one.
        const double sigma = std::pow(condition, -static_cast<double>(k) / (n - 2));
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < n; ++j) {
                // Starting at w[k + 1] leaves out w[0], the null vector. Being orthogonal to the
                // other w, it gives A·null = 0 up to rounding.
                a[static_cast<std::size_t>(i) * n + j] += g[k][i] * sigma * w[k + 1][j];
            }
        }
    }
    return a;
}

TEST(MthNullSpace, IllConditionedMatricesKeepTheirDigits) {
    // Columns of very different scales, as in systems built from pixel coordinates, over a
    // well-conditioned core: both solves work on A itself, so the error grows with the condition
    // number; through AᵀA it would grow with its square.
    std::mt19937 rng(12);
    const std::vector<double> core = {0.7, 0.48, -1.3, -0.6, 0.64};
    const std::vector<double> mask = {0, 1, 0, 1, 1};
    for (const double condition : {1e2, 1e6, 1e10}) {
        // The exponents span 1 in total, so the largest and smallest column factors differ by
        // exactly the condition value. At 1e10 they run from 1e5 down to 1e-5.
        const std::vector<double> exponents = {0.0, 0.5, -0.5, 0.25, -0.25};
        std::vector<double> a = MatrixWithNullVector(rng, 12, 5, core, 10.0);
        std::vector<double> solution = core;
        for (int j = 0; j < 5; ++j) {
            const double scale = std::pow(condition, exponents[j]);
            for (int i = 0; i < 12; ++i) {
                a[static_cast<std::size_t>(i) * 5 + j] *= scale;
            }
            // Multiplying column j by a factor and dividing unknown j by the same factor leaves
            // the product A·x unchanged, so the solution stays known after scaling.
            solution[j] /= scale;
        }
        double marked = 0.0;
        double norm = 0.0;
        for (int j = 0; j < 5; ++j) {
            // The mask serves as a weight of 0 or 1, so marked sums the squares of z alone while
            // norm sums those of the whole vector.
            marked += mask[j] * solution[j] * solution[j];
            norm += solution[j] * solution[j];
        }
        for (int flag = 0; flag < 2; ++flag) {
            OwnedMat A(MakeMatrix(a, 12, 5, flag));
            OwnedVect x(mthVectFromArray(mask.data(), 5));
            ASSERT_EQ(mthSolveAxEqualsZeroNormalized(A.m, &x.v), 0);
            std::vector<double> expected = solution;
            for (double& v : expected) {
                // Brings the marked part to unit norm, the scale in which the normalised solver
                // answers.
                v /= std::sqrt(marked);
            }
            // The length of the whole expected vector. It can be well above 1 when the unmarked
            // part dominates, so the tolerance is taken relative to it.
            const double size = std::sqrt(norm / marked);
            ExpectNearUpToSign(Values(x.v), expected, 1e-10 * size); // 5e-9 through AᵀA at 1e10

            OwnedVect plain(mthVectZeros(5));
            ASSERT_GT(mthSolveAxEqualsZero(A.m, &plain.v, 0), 0.0);
            for (double& v : expected) {
                // Rescales from unit marked part to unit whole: s/√marked · √(marked/norm) =
                // s/√norm. This reuses expected, so it must come after the first comparison.
                v *= std::sqrt(marked / norm);
            }
            ExpectNearUpToSign(Values(plain.v), expected, 1e-10);
        }
    }
}

TEST(MthLeastSquares, SolveAxEqualsBAgreesWithLapack) {
    std::mt19937 rng(26);
    struct Case {
        int m, n, rank;
    };
    // An overdetermined system, an underdetermined one, one with deficient rank, and one with far
    // more equations than unknowns.
    for (const Case& c : {Case{6, 3, 3}, Case{3, 5, 3}, Case{7, 4, 2}, Case{1000, 9, 9}}) {
        SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << " rank " << c.rank);
        const std::vector<double> a = RankMatrix(rng, c.m, c.n, c.rank);
        const std::vector<double> b = RandomValues(rng, c.m);
        std::vector<double> ra = a;
        // dgelss returns the solution in the array of the right-hand side, so it must hold the
        // longer of the two. For the 3×5 case b has 3 entries but x has 5.
        std::vector<double> rb(std::max(c.m, c.n), 0.0);
        std::copy(b.begin(), b.end(), rb.begin());
        std::vector<double> s(std::min(c.m, c.n));
        lapack_int rank = 0;
        // The 1e-10 is the rank threshold: singular values up to 1e-10 times the largest count as
        // zero. With one right-hand side in row-major order, its row length is 1.
        ASSERT_EQ(LAPACKE_dgelss(LAPACK_ROW_MAJOR, c.m, c.n, 1, ra.data(), c.n, rb.data(), 1, s.data(), 1e-10,
                                 &rank),
                  0);
        EXPECT_EQ(rank, c.rank);
        const std::vector<double> expected(rb.begin(), rb.begin() + c.n);
        for (int flag = 0; flag < 2; ++flag) {
            OwnedMat A(MakeMatrix(a, c.m, c.n, flag));
            OwnedVect B(mthVectFromArray(b.data(), c.m));
            OwnedVect x(mthVectZeros(c.n));
            const double ratio = mthSolveAxEqualsB(A.m, &x.v, B.v);
            ExpectNear(Values(x.v), expected, 1e-9);
            EXPECT_NEAR(ratio, s.front() / s.back(), 1e-6 * (s.front() / s.back()));
            if (c.rank == std::min(c.m, c.n)) {
                EXPECT_LT(ratio, 1e6);
            }
        }
    }

    OwnedMat A(mthMatZeros(3, 2));
    OwnedVect b(mthVectZeros(2));
    OwnedVect x(mthVectZeros(2));
    CaptureStderr();
    // x has the right length for two columns; it is b, with 2 entries against 3 rows, that does
    // not fit.
    EXPECT_EQ(mthSolveAxEqualsB(A.m, &x.v, b.v), -1.0);
    EXPECT_EQ(GetCapturedStderr(), "kilvo.numerics: mthSolveAxEqualsB: Improper dimensions\n");
}

TEST(MthSvd, AgreesWithLapackForEveryJobAndFlag) {
    std::mt19937 rng(27);
    for (const auto& [m, n] : {std::pair{5, 3}, std::pair{3, 5}, std::pair{4, 4}}) {
        const int k = std::min(m, n);
        const std::vector<double> a = RandomValues(rng, static_cast<std::size_t>(m) * n);
        const Svd reference = ReferenceSvd(a, m, n);
        for (int flag = 0; flag < 2; ++flag) {
            // The loops treat the job constants as consecutive integers, with MTH_SVD_SINGULAR
            // lying between the two ends.
            for (int jobU = MTH_SVD_NONE; jobU <= MTH_SVD_ALL; ++jobU) {
                for (int jobV = MTH_SVD_NONE; jobV <= MTH_SVD_ALL; ++jobV) {
                    SCOPED_TRACE(testing::Message()
                                 << m << "x" << n << " flag " << flag << " jobs " << jobU << jobV);
                    OwnedMat A(MakeMatrix(a, m, n, flag));
                    OwnedVect S;
                    OwnedMat U, V;
                    ASSERT_EQ(mthSVD(jobU, jobV, A.m, &S.v, &U.m, &V.m), 0);
                    ExpectNear(Values(S.v), reference.s, 1e-12);
                    if (jobU != MTH_SVD_NONE) {
                        ASSERT_EQ(mthMatRows(U.m), m);
                        // MTH_SVD_ALL gives a square m×m factor, MTH_SVD_SINGULAR only the first k
                        // columns. For 5×3 that is 5×5 against 5×3.
                        ASSERT_EQ(mthMatCols(U.m), jobU == MTH_SVD_ALL ? m : k);
                        // Only the first k columns are compared. Further ones merely complete the
                        // basis and have no singular value that would fix their direction.
                        for (int j = 0; j < k; ++j) {
                            std::vector<double> expected;
                            for (int i = 0; i < m; ++i) {
                                expected.push_back(reference.u[i * m + j]);
                            }
                            ExpectNearUpToSign(Column(U.m, j), expected, 1e-10);
                        }
                    } else {
                        EXPECT_EQ(U.m.values, nullptr);
                    }
                    if (jobV != MTH_SVD_NONE) {
                        ASSERT_EQ(mthMatRows(V.m), n);
                        ASSERT_EQ(mthMatCols(V.m), jobV == MTH_SVD_ALL ? n : k);
                        for (int j = 0; j < k; ++j) {
                            // V is returned untransposed, so its column j corresponds to row j of
                            // LAPACK's vt.
                            const std::vector<double> expected(reference.vt.begin() + j * n,
                                                               reference.vt.begin() + (j + 1) * n);
                            ExpectNearUpToSign(Column(V.m, j), expected, 1e-10);
                        }
                    }
                    if (jobU != MTH_SVD_NONE && jobV != MTH_SVD_NONE) {
                        // A = U·diag(S)·Vᵀ over the first k singular vectors.
                        std::vector<double> rebuilt(static_cast<std::size_t>(m) * n, 0.0);
                        for (int i = 0; i < m; ++i) {
                            for (int j = 0; j < n; ++j) {
                                for (int l = 0; l < k; ++l) {
                                    rebuilt[i * n + j] +=
                                        mthMatElt(U.m, i, l) * S.v.values[l] * mthMatElt(V.m, j, l);
                                }
                            }
                        }
                        // The comparisons above accept either sign for each vector. Rebuilding A
                        // also shows that the signs of U and V belong together, since flipping one
                        // alone would negate its term.
                        ExpectNear(rebuilt, a, 1e-12);
                    }
                }
            }
        }
    }
}

namespace {

// Tall matrices of every kind the QR road meets: full rank, rank-deficient, zero, a zero column,
// columns of very different scales, and values whose squares overflow (left to LAPACK).
struct TallCase {
    // a is row-major m×n. rank is the number of nonzero singular values by construction, which
    // tells the tests how many vectors are determined.
    const char* name;
    int m, n;
    std::vector<double> a;
    int rank;
};

// The fixed seed gives all callers identical matrices. The cases share one generator, so a random
// case inserted in the middle also changes those built after it.
std::vector<TallCase> TallCases() {
    std::mt19937 rng(31);
    std::vector<TallCase> cases;
    cases.push_back({"full", 12, 5, RankMatrix(rng, 12, 5, 5), 5});
    cases.push_back({"calibration", 1000, 9, RankMatrix(rng, 1000, 9, 9), 9});
    cases.push_back({"rank 6", 40, 9, RankMatrix(rng, 40, 9, 6), 6});
    cases.push_back({"rank 1", 30, 4, RankMatrix(rng, 30, 4, 1), 1});
    cases.push_back({"zero", 10, 3, std::vector<double>(30, 0.0), 0});
    // The matrix starts with full rank 6. Clearing column 2 takes one away, hence the recorded
    // rank of 5.
    TallCase zeroColumn{"zero column", 25, 6, RankMatrix(rng, 25, 6, 6), 5};
    for (int i = 0; i < zeroColumn.m; ++i) {
        zeroColumn.a[static_cast<std::size_t>(i) * 6 + 2] = 0.0;
    }
    cases.push_back(zeroColumn);
    TallCase graded{"graded", 50, 7, RankMatrix(rng, 50, 7, 7), 7};
    for (int i = 0; i < graded.m; ++i) {
        for (int j = 0; j < graded.n; ++j) {
            // The column factors run from 1e-3 for j = 0 to 1e3 for j = 6. Scaling columns by
            // nonzero factors leaves the rank at 7.
            graded.a[static_cast<std::size_t>(i) * 7 + j] *= std::pow(10.0, j - 3);
        }
    }
    cases.push_back(graded);
    TallCase huge{"huge", 20, 4, RankMatrix(rng, 20, 4, 4), 4};
    for (double& v : huge.a) {
        // Entries near 1e200 are representable, but their squares near 1e400 exceed the range of
        // double, about 1.8e308.
        v *= 1e200;
    }
    cases.push_back(huge);
    return cases;
}

// The largest magnitude, used to scale error bounds. An empty or all-zero vector gives 0.
double Largest(const std::vector<double>& values) {
    double largest = 0.0;
    for (const double v : values) {
        largest = std::max(largest, std::abs(v));
    }
    return largest;
}

} // namespace

// The singular values are LAPACK's up to rounding, the singular vectors of the nonzero singular
// values are its own up to sign, the factors are orthonormal and rebuild A, for every job and
// layout.
TEST(MthSvd, TallMatricesAgreeWithLapack) {
    for (const TallCase& c : TallCases()) {
        const Svd reference = ReferenceSvd(c.a, c.m, c.n);
        // The zero matrix has σ1 = 0. The smallest normal double takes its place so that the
        // tolerance stays above zero.
        const double scale = std::max(reference.s.front(), std::numeric_limits<double>::min());
        for (int flag = 0; flag < 2; ++flag) {
            // This loop stops at MTH_SVD_SINGULAR, so U is m×n throughout, and the records
            // supplied below have that shape.
            for (int jobU = MTH_SVD_NONE; jobU <= MTH_SVD_SINGULAR; ++jobU) {
                for (int jobV = MTH_SVD_NONE; jobV <= MTH_SVD_ALL; ++jobV) {
                    for (int layout = 0; layout < 2; ++layout) {
                        SCOPED_TRACE(testing::Message() << c.name << " flag " << flag << " jobs " << jobU
                                                        << jobV << " layout " << layout);
                        OwnedMat A(MakeMatrix(c.a, c.m, c.n, flag));
                        OwnedVect S;
                        // Records supplied in either layout, or left to mthSVD.
                        OwnedMat U(
                            layout == 0 || jobU == MTH_SVD_NONE
                                ? MTH_MAT_NIL
                                : MakeMatrix(std::vector<double>(static_cast<std::size_t>(c.m) * c.n, 0.0),
                                             c.m, c.n, flag));
                        // V gets the opposite flag to A and U, so a run with supplied records
                        // always mixes both storage layouts.
                        OwnedMat V(
                            layout == 0 || jobV == MTH_SVD_NONE
                                ? MTH_MAT_NIL
                                : MakeMatrix(std::vector<double>(static_cast<std::size_t>(c.n) * c.n, 0.0),
                                             c.n, c.n, 1 - flag));
                        ASSERT_EQ(mthSVD(jobU, jobV, A.m, &S.v, &U.m, &V.m), 0);
                        ASSERT_EQ(S.v.n, c.n);
                        for (int j = 0; j < c.n; ++j) {
                            // The error is measured against σ1, not against σj: rounding disturbs
                            // small singular values by an amount set by the largest.
                            EXPECT_NEAR(S.v.values[j], reference.s[j], 1e-13 * scale) << "σ" << j;
                        }
                        // Vectors of zero singular values may be any basis of their space, so only
                        // the first rank vectors can be compared with LAPACK's.
                        for (int j = 0; j < c.rank; ++j) {
                            if (jobU != MTH_SVD_NONE) {
                                std::vector<double> expected;
                                for (int i = 0; i < c.m; ++i) {
                                    expected.push_back(reference.u[static_cast<std::size_t>(i) * c.m + j]);
                                }
                                ExpectNearUpToSign(Column(U.m, j), expected, 1e-9);
                            }
                            if (jobV != MTH_SVD_NONE) {
                                const std::vector<double> expected(reference.vt.begin() + j * c.n,
                                                                   reference.vt.begin() + (j + 1) * c.n);
                                ExpectNearUpToSign(Column(V.m, j), expected, 1e-9);
                            }
                        }
                        // Both remaining checks need U and V together, so combinations lacking one
                        // of them end here.
                        if (jobU == MTH_SVD_NONE || jobV == MTH_SVD_NONE) {
                            continue;
                        }
                        for (const OwnedMat* factor : {&U, &V}) {
                            const mthMatrix& f = factor->m;
                            // All n columns are covered, including those of zero singular values
                            // that were skipped above. They too must be orthonormal.
                            for (int p = 0; p < c.n; ++p) {
                                for (int q = 0; q < c.n; ++q) {
                                    double dot = 0.0;
                                    for (int i = 0; i < mthMatRows(f); ++i) {
                                        dot += mthMatElt(f, i, p) * mthMatElt(f, i, q);
                                    }
                                    EXPECT_NEAR(dot, p == q ? 1.0 : 0.0, 1e-12) << p << "," << q;
                                }
                            }
                        }
                        double worst = 0.0;
                        for (int i = 0; i < c.m; ++i) {
                            for (int j = 0; j < c.n; ++j) {
                                double rebuilt = 0.0;
                                for (int l = 0; l < c.n; ++l) {
                                    rebuilt += mthMatElt(U.m, i, l) * S.v.values[l] * mthMatElt(V.m, j, l);
                                }
                                worst = std::max(
                                    worst, std::abs(rebuilt - c.a[static_cast<std::size_t>(i) * c.n + j]));
                            }
                        }
                        // The bound grows with the largest entry and with the number of summed
                        // terms. For the zero matrix it is 0, so the rebuilt entries must be
                        // exactly zero.
                        EXPECT_LE(worst, 1e-13 * Largest(c.a) * c.n);
                    }
                }
            }
        }
    }
}

// Least squares on the same matrices: DGELSS's minimum-norm answer and σ1/σk, a full rank solved
// through QR and a deficient one as before.
TEST(MthLeastSquares, TallSystemsAgreeWithLapack) {
    std::mt19937 rng(32);
    for (const TallCase& c : TallCases()) {
        const std::vector<double> b = RandomValues(rng, c.m);
        std::vector<double> ra = c.a;
        // The cases have more rows than columns, so the right-hand side is already long enough to
        // receive the solution.
        std::vector<double> rb = b;
        std::vector<double> s(c.n);
        lapack_int rank = 0;
        ASSERT_EQ(LAPACKE_dgelss(LAPACK_ROW_MAJOR, c.m, c.n, 1, ra.data(), c.n, rb.data(), 1, s.data(), 1e-10,
                                 &rank),
                  0);
        EXPECT_EQ(rank, c.rank) << c.name;
        const std::vector<double> expected(rb.begin(), rb.begin() + c.n);
        // Testing for zero first also covers the zero matrix, where the quotient would be 0/0.
        const double ratio = s.back() == 0.0 ? std::numeric_limits<double>::infinity() : s.front() / s.back();
        for (int flag = 0; flag < 2; ++flag) {
            SCOPED_TRACE(testing::Message() << c.name << " flag " << flag);
            OwnedMat A(MakeMatrix(c.a, c.m, c.n, flag));
            OwnedVect B(mthVectFromArray(b.data(), c.m));
            OwnedVect x(mthVectZeros(c.n));
            const double got = mthSolveAxEqualsB(A.m, &x.v, B.v);
            // The error of either answer grows with the condition number of A.
            const double digits = 1e-13 * (std::isfinite(ratio) ? std::max(ratio, 1.0) : 1e3);
            for (int j = 0; j < c.n; ++j) {
                // The factor of at least 1 keeps the tolerance positive when the expected solution
                // is zero, as for the zero matrix.
                EXPECT_NEAR(x.v.values[j], expected[j], digits * std::max(1.0, Largest(expected))) << j;
            }
            if (std::isfinite(ratio)) {
                // σk of a graded A carries an error of about ε·σ1 through either road.
                EXPECT_NEAR(got, ratio, std::max(1e-9, 1e-15 * ratio) * ratio);
            } else {
                // Infinity needs a plain comparison, because the difference of two infinities is
                // not a number.
                EXPECT_EQ(got, ratio);
            }
        }
    }
}

// The null vector of a tall A: LAPACK's last right singular vector up to sign where it is the
// only one (a null space of one dimension), and in every case a unit x with |A·x| at σk.
TEST(MthNullSpace, TallMatricesAgreeWithLapack) {
    for (const TallCase& c : TallCases()) {
        const Svd reference = ReferenceSvd(c.a, c.m, c.n);
        const double smallest = reference.s[c.n - 1];
        const double next = reference.s[c.n - 2];
        for (int flag = 0; flag < 2; ++flag) {
            SCOPED_TRACE(testing::Message() << c.name << " flag " << flag);
            OwnedMat A(MakeMatrix(c.a, c.m, c.n, flag));
            OwnedVect x(mthVectZeros(c.n));
            const double ratio = mthSolveAxEqualsZero(A.m, &x.v, 0);
            // Rejects the −1 of a refused call and still accepts an infinite ratio.
            ASSERT_GE(ratio, 0.0);
            double norm = 0.0;
            for (int j = 0; j < c.n; ++j) {
                norm += x.v.values[j] * x.v.values[j];
            }
            EXPECT_NEAR(norm, 1.0, 1e-12);
            // Each entry of A·x is at most |A·x| = σk (squares of the huge case would overflow).
            double worst = 0.0;
            for (int i = 0; i < c.m; ++i) {
                double row = 0.0;
                for (int j = 0; j < c.n; ++j) {
                    row += c.a[static_cast<std::size_t>(i) * c.n + j] * x.v.values[j];
                }
                worst = std::max(worst, std::abs(row));
            }
            // The smallest singular value is the least |A·x| that a unit x can reach; the second
            // term allows for rounding relative to σ1. For the zero matrix both terms are 0 and
            // A·x must be exactly zero.
            EXPECT_LE(worst, smallest + 1e-13 * reference.s.front() * c.n);
            // The vector is unique only if the second smallest singular value is clearly nonzero.
            // The zero-column case, rank 5 of 6, gets past the rank test; the one of rank 6 with 9
            // columns does not.
            if (c.rank >= c.n - 1 && next > 1e-6 * reference.s.front()) {
                const std::vector<double> expected(reference.vt.begin() + (c.n - 1) * c.n,
                                                   reference.vt.end());
                ExpectNearUpToSign(Values(x.v), expected, 1e-9);
                if (c.rank == c.n) {
                    // The returned ratio is one of eigenvalues of AᵀA, hence the square. It is
                    // checked only at full rank, since otherwise the divisor is zero or mere
                    // rounding.
                    EXPECT_NEAR(ratio, (next / smallest) * (next / smallest), 1e-9 * ratio);
                }
            }
        }
    }
}

// The linear system of a homography between exact pairs of pixels in a large photo: its columns
// differ in scale by the square of the photo's size. The right singular vector of the zero
// singular value must still map every pair to within a millionth of a pixel per thousand pixels.
TEST(MthSvd, ColumnsOfVeryDifferentScalesKeepTheirNullVector) {
    const double size = 20000.0;
    // A 3×3 map stored row by row. Its shifts grow with the photo and its perspective terms shrink
    // with it, so the map has the same shape at any size.
    const double truth[9] = {1.1,           0.05,       0.02 * size,  -0.03, 0.95,
                             -0.015 * size, 0.1 / size, -0.05 / size, 1.0};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pixel(0.0, size);
    const int pairs = 30;
    std::vector<double> first;
    std::vector<double> second;
    std::vector<double> a;
    for (int i = 0; i < pairs; ++i) {
        const double x = pixel(rng);
        const double y = pixel(rng);
        // Over the whole photo the first term lies between 0 and 0.1 and the second between −0.05
        // and 0, so w stays between 0.95 and 1.1 and the divisions below are harmless.
        const double w = truth[6] * x + truth[7] * y + truth[8];
        const double u = (truth[0] * x + truth[1] * y + truth[2]) / w;
        const double v = (truth[3] * x + truth[4] * y + truth[5]) / w;
        first.insert(first.end(), {x, y});
        second.insert(second.end(), {u, v});
        // Multiplying u = (h0·x + h1·y + h2) / w by w = h6·x + h7·y + h8 gives an equation linear
        // in h; the next row does the same for v. Columns with u·x reach about 20000² = 4e8 while
        // the constant ones hold 1.
        a.insert(a.end(), {x, y, 1.0, 0.0, 0.0, 0.0, -u * x, -u * y, -u});
        a.insert(a.end(), {0.0, 0.0, 0.0, x, y, 1.0, -v * x, -v * y, -v});
    }
    for (int flag = 0; flag < 2; ++flag) {
        SCOPED_TRACE(testing::Message() << "flag " << flag);
        OwnedMat A(MakeMatrix(a, 2 * pairs, 9, flag));
        OwnedVect S;
        OwnedMat V;
        ASSERT_EQ(mthSVD(MTH_SVD_NONE, MTH_SVD_SINGULAR, A.m, &S.v, nullptr, &V.m), 0);
        // Of the nine singular values the last is the smallest, so the last column is the null
        // vector that holds the map.
        const std::vector<double> h = Column(V.m, 8);
        for (int i = 0; i < pairs; ++i) {
            const double x = first[2 * i];
            const double y = first[2 * i + 1];
            // h is known only up to a common factor, sign included. Dividing by its own w cancels
            // that factor, so h need not be rescaled to match truth.
            const double w = h[6] * x + h[7] * y + h[8];
            // For this photo the tolerance is 1e-9 · 20000 = 2e-5 pixels.
            EXPECT_NEAR((h[0] * x + h[1] * y + h[2]) / w, second[2 * i], 1e-9 * size) << "pair " << i;
            EXPECT_NEAR((h[3] * x + h[4] * y + h[5]) / w, second[2 * i + 1], 1e-9 * size) << "pair " << i;
        }
    }
}

// Runs all eight combinations of layouts for A, U and V, with storage for the three results
// supplied in advance, so the solver has to honour the flag of each record separately.
TEST(MthSvd, SuppliedFactorsOfEitherLayoutAreFilled) {
    std::mt19937 rng(28);
    const int m = 4;
    const int n = 3;
    const std::vector<double> a = RandomValues(rng, m * n);
    const Svd reference = ReferenceSvd(a, m, n);
    for (int flagA = 0; flagA < 2; ++flagA) {
        for (int flagU = 0; flagU < 2; ++flagU) {
            for (int flagV = 0; flagV < 2; ++flagV) {
                OwnedMat A(MakeMatrix(a, m, n, flagA));
                OwnedMat U(MakeMatrix(std::vector<double>(m * m, 0.0), m, m, flagU));
                OwnedMat V(MakeMatrix(std::vector<double>(n * n, 0.0), n, n, flagV));
                OwnedVect S(mthVectZeros(n));
                ASSERT_EQ(mthSVD(MTH_SVD_ALL, MTH_SVD_ALL, A.m, &S.v, &U.m, &V.m), 0);
                ExpectNear(Values(S.v), reference.s, 1e-12);
                // Three columns are compared. The fourth column of the 4×4 U has no singular value
                // and is left out.
                for (int j = 0; j < n; ++j) {
                    std::vector<double> expectedU;
                    for (int i = 0; i < m; ++i) {
                        expectedU.push_back(reference.u[i * m + j]);
                    }
                    ExpectNearUpToSign(Column(U.m, j), expectedU, 1e-10);
                    const std::vector<double> expectedV(reference.vt.begin() + j * n,
                                                        reference.vt.begin() + (j + 1) * n);
                    ExpectNearUpToSign(Column(V.m, j), expectedV, 1e-10);
                }
            }
        }
    }
}

TEST(MthSvd, ArgumentFailures) {
    OwnedMat A(mthMatZeros(3, 2));
    OwnedVect S;
    OwnedMat U, V;
    // 3×2 would suit MTH_SVD_SINGULAR for this matrix; it is wrong only because MTH_SVD_ALL asks
    // for the full 3×3 factor.
    OwnedMat wrongU(mthMatZeros(3, 2));
    OwnedVect wrongS(mthVectZeros(3));
    CaptureStderr();
    EXPECT_EQ(mthSVD(3, MTH_SVD_ALL, A.m, &S.v, &U.m, &V.m), -1);
    EXPECT_EQ(mthSVD(MTH_SVD_ALL, -1, A.m, &S.v, &U.m, &V.m), -1);
    EXPECT_EQ(mthSVD(MTH_SVD_ALL, MTH_SVD_ALL, A.m, &S.v, &wrongU.m, &V.m), -1);
    // Factors that are not requested may be null, so the only objection left is the length of S, 3
    // instead of min(3, 2) = 2.
    EXPECT_EQ(mthSVD(MTH_SVD_NONE, MTH_SVD_NONE, A.m, &wrongS.v, nullptr, nullptr), -1);
    EXPECT_EQ(GetCapturedStderr(),
              "kilvo.numerics: mthSVD: jobU must be one of MTH_SVD_NONE MTH_SVD_SINGULAR MTH_SVD_ALL\n"
              "kilvo.numerics: mthSVD: jobV must be one of MTH_SVD_NONE MTH_SVD_SINGULAR MTH_SVD_ALL\n"
              "kilvo.numerics: mthSVD: *U is of dimensions 3x2 instead of 3x3\n"
              "kilvo.numerics: mthSVD: *S is of length 3 instead of 2\n");
    // Nothing was allocated into the caller's records.
    EXPECT_EQ(S.v.values, nullptr);
    EXPECT_EQ(V.m.values, nullptr);
}

TEST(MthSvd, PseudoInverseOfKnownRank) {
    const double d[] = {2, 0, 0, 0};
    OwnedMat D(mthMatFromCArray(d, 2, 2));
    OwnedMat P;
    // The return value is the rank. The inverse of diag(2, 0) is diag(0.5, 0): the zero singular
    // value stays zero instead of being inverted. The three factor records are optional and may be
    // null.
    EXPECT_EQ(mthPseudoInverse(D.m, &P.m, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(Logical(P.m), (std::vector<double>{0.5, 0, 0, 0}));

    // An invertible r×r block B spread over chosen rows and columns of zeros: its pseudo-inverse
    // holds B⁻¹ transposed into the same places, and its rank is exactly r.
    std::mt19937 rng(29);
    // rows and cols list where the block goes. They have equal length, hold no duplicates and need
    // not be sorted, as {6, 1, 3} shows.
    struct Case {
        int m, n;
        std::vector<int> rows, cols;
    };
    for (const Case& c : {Case{6, 4, {1, 4}, {0, 2}}, Case{3, 7, {0, 1, 2}, {6, 1, 3}},
                          Case{5, 5, {4, 0, 2, 3}, {1, 2, 3, 4}}}) {
        const int r = static_cast<int>(c.rows.size());
        std::vector<double> block = RandomValues(rng, static_cast<std::size_t>(r) * r);
        for (int i = 0; i < r; ++i) {
            // A heavier diagonal moves the random block away from being singular, so that its rank
            // is r.
            block[i * r + i] += 3.0;
        }
        std::vector<double> inverse = block;
        std::vector<lapack_int> ipiv(r);
        ASSERT_EQ(LAPACKE_dgetrf(LAPACK_ROW_MAJOR, r, r, inverse.data(), r, ipiv.data()), 0);
        ASSERT_EQ(LAPACKE_dgetri(LAPACK_ROW_MAJOR, r, inverse.data(), r, ipiv.data()), 0);
        std::vector<double> a(static_cast<std::size_t>(c.m) * c.n, 0.0);
        std::vector<double> expected(static_cast<std::size_t>(c.n) * c.m, 0.0);
        for (int i = 0; i < r; ++i) {
            for (int j = 0; j < r; ++j) {
                a[c.rows[i] * c.n + c.cols[j]] = block[i * r + j];
                // The expected result is n×m, so rows and columns change places. In the first case
                // i = 0, j = 1 puts B01 at row 1, column 2 of the 6×4 matrix (index 6) and entry
                // (1, 0) of B⁻¹ at row 2, column 1 of the 4×6 result (index 13).
                expected[c.cols[j] * c.m + c.rows[i]] = inverse[j * r + i];
            }
        }
        for (int flag = 0; flag < 2; ++flag) {
            OwnedMat A(MakeMatrix(a, c.m, c.n, flag));
            OwnedMat Pa, U, V;
            OwnedVect S;
            // The rank has to come out as exactly r, so singular values that are zero up to
            // rounding must not be counted.
            EXPECT_EQ(mthPseudoInverse(A.m, &Pa.m, &U.m, &V.m, &S.v), r);
            ExpectNear(Logical(Pa.m), expected, 1e-12);
            EXPECT_EQ(S.v.n, std::min(c.m, c.n));
            EXPECT_EQ(mthMatRows(U.m), c.m);
            // U has the reduced shape with min(m, n) columns, not the full square one.
            EXPECT_EQ(mthMatCols(U.m), std::min(c.m, c.n));
            EXPECT_EQ(mthMatRows(V.m), c.n);
        }
    }
}

TEST(MthSvd, PseudoInverseMatchesTheSingularValueFormula) {
    std::mt19937 rng(30);
    const int m = 5;
    const int n = 3;
    const std::vector<double> a = RandomValues(rng, m * n);
    const Svd reference = ReferenceSvd(a, m, n);
    std::vector<double> expected(n * m, 0.0);
    for (int i = 0; i < n; ++i) {
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < m; ++c) {
                // Adds up V·diag(1/σ)·Uᵀ one singular value at a time. vt is read by row i and u
                // by column i, with row length m because the reference u is the full 5×5 factor.
                // The division needs all three singular values to be nonzero, which the expected
                // rank n confirms.
                expected[r * m + c] += reference.vt[i * n + r] * reference.u[c * m + i] / reference.s[i];
            }
        }
    }
    for (int flag = 0; flag < 2; ++flag) {
        OwnedMat A(MakeMatrix(a, m, n, flag));
        OwnedMat P;
        EXPECT_EQ(mthPseudoInverse(A.m, &P.m, nullptr, nullptr, nullptr), n);
        ExpectNear(Logical(P.m), expected, 1e-10);
    }
}
