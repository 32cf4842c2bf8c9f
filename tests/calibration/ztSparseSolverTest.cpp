#include "calibration/minimiser/ztSparseSolver.h"
#include "minimiserTestSupport.h"

#include <gtest/gtest.h>
#include <lapacke.h>

#include <numeric>

namespace {

struct BlockProblem {
    CztBlockDescription blocks;
    CztSparseMatrix normal; // upper triangle of J^T J
    int n = 0;
};

// A random bundle-shaped Jacobian: each observation row touches one camera block, one point block
// and the shared columns. Columns are laid out as the cameras-first flag says. With partial set, the
// camera rows of every other point leave out one or two of its coordinates.
BlockProblem MakeBlockProblem(int cameras, int points, int shared, bool camerasFirst, std::mt19937& rng,
                              int maxWidth = 13, bool partial = false) {
    BlockProblem p;
    std::uniform_int_distribution<int> width(6, maxWidth);
    for (int c = 0; c < cameras; ++c) {
        p.blocks.cameraBlockSizes.push_back(width(rng));
    }
    p.blocks.pointBlockSizes.assign(static_cast<std::size_t>(points), 3);
    p.blocks.sharedCount = shared;
    p.blocks.camerasFirst = camerasFirst ? 1 : 0;
    const int nc = std::accumulate(p.blocks.cameraBlockSizes.begin(), p.blocks.cameraBlockSizes.end(), 0);
    const int np = 3 * points;
    p.n = nc + shared + np;
    const int cameraOffset = camerasFirst ? 0 : np;
    const int pointOffset = camerasFirst ? nc + shared : 0;
    std::vector<int> cameraStart;
    int at = cameraOffset;
    for (int s : p.blocks.cameraBlockSizes) {
        cameraStart.push_back(at);
        at += s;
    }
    const int sharedStart = cameraOffset + nc;

    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<std::vector<double>> rows;
    const auto addRow = [&](int camera, int point) {
        std::vector<double> row(static_cast<std::size_t>(p.n), 0.0);
        if (camera >= 0) {
            for (int k = 0; k < p.blocks.cameraBlockSizes[static_cast<std::size_t>(camera)]; ++k) {
                row[static_cast<std::size_t>(cameraStart[static_cast<std::size_t>(camera)] + k)] = value(rng);
            }
            for (int k = 0; k < shared; ++k) {
                row[static_cast<std::size_t>(sharedStart + k)] = value(rng);
            }
        }
        if (point >= 0) {
            const int skipped = partial && camera >= 0 && point % 2 == 1 ? 1 + point % 4 / 2 : 0;
            for (int k = skipped; k < 3; ++k) {
                row[static_cast<std::size_t>(pointOffset + 3 * point + k)] = value(rng);
            }
        }
        rows.push_back(row);
    };
    std::uniform_int_distribution<int> pickCamera(0, std::max(cameras - 1, 0));
    for (int q = 0; q < points; ++q) {
        for (int o = 0; o < 4; ++o) {
            addRow(cameras > 0 ? pickCamera(rng) : -1, q);
        }
        // Point-only rows keep every point block invertible.
        if (partial) {
            for (int o = 0; o < 3; ++o) {
                addRow(-1, q);
            }
        }
    }
    // Enough rows on every camera for its block to carry weight.
    for (int c = 0; c < cameras; ++c) {
        for (int o = 0; o < 14; ++o) {
            addRow(c, points > 0 ? static_cast<int>(rng() % static_cast<unsigned>(points)) : -1);
        }
    }
    DenseMatrix j(static_cast<int>(rows.size()), p.n);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::copy(rows[r].begin(), rows[r].end(), j.values.begin() + static_cast<std::ptrdiff_t>(r * p.n));
    }
    const CztSparseMatrix sj = ToSparse(j);
    p.normal = CztSparseMatrix::Multiply(sj.Transpose(), sj).UpperTriangle();
    return p;
}

// (A + mu I) x = b by LAPACK's dposv on the dense matrix.
std::vector<double> DenseSolve(const CztSparseMatrix& upper, double mu, const std::vector<double>& b) {
    const int n = upper.Rows();
    DenseMatrix a = ToDenseMatrix(upper);
    for (int r = 0; r < n; ++r) {
        a(r, r) += mu;
        for (int c = 0; c < r; ++c) {
            a(r, c) = a(c, r);
        }
    }
    std::vector<double> x = b;
    EXPECT_EQ(LAPACKE_dposv(LAPACK_ROW_MAJOR, 'U', n, 1, a.values.data(), n, x.data(), 1), 0);
    return x;
}

std::vector<double> RandomVector(int n, std::mt19937& rng) {
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) {
        x = value(rng);
    }
    return v;
}

TEST(CztSparseSolver_SBA, MatchesDenseCholeskyOnRandomBlockProblems) {
    struct Case {
        int cameras;
        int points;
        int shared;
        bool camerasFirst;
        int maxWidth = 13;
        bool partial = false;
    };
    const Case cases[] = {
        {3, 20, 0, false},
        {3, 20, 0, true},
        {5, 40, 2, false},
        {5, 40, 2, true}, // both parts
        {4, 0, 0, false},
        {2, 0, 3, true}, // cameras only
        {0, 15, 0, false},
        {0, 15, 0, true}, // points only
        // Camera blocks wider than one sweep of rows; points some cameras see in part only.
        {4, 30, 1, false, 40},
        {4, 30, 0, true, 13, true},
        {6, 40, 2, false, 20, true},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        const BlockProblem p =
            MakeBlockProblem(c.cameras, c.points, c.shared, c.camerasFirst, rng, c.maxWidth, c.partial);
        CztSparseSolver_SBA solver(p.blocks);
        // Several solves with one solver: the structures are built once and refilled.
        for (double mu : {1e-3, 0.5, 20.0}) {
            const std::vector<double> b = RandomVector(p.n, rng);
            const CztDenseVector rhs = MakeVector(b);
            solver.SetMatrix(&p.normal);
            solver.SetRightHandSide(&rhs);
            solver.SetDamping(mu);
            ASSERT_EQ(solver.Solve(), 0);
            const std::vector<double> expected = DenseSolve(p.normal, mu, b);
            const CztDenseVector x = solver.GetSolution();
            for (int i = 0; i < p.n; ++i) {
                EXPECT_NEAR(x.Get(i), expected[static_cast<std::size_t>(i)],
                            1e-9 * std::max(1.0, std::fabs(expected[static_cast<std::size_t>(i)])))
                    << "cameras " << c.cameras << " points " << c.points << " shared " << c.shared
                    << " first " << c.camerasFirst << " mu " << mu << " at " << i;
            }
        }
    }
}

TEST(CztSparseSolver_SBA, EmptyProblemLeavesTheZeroSolution) {
    CztBlockDescription none;
    CztSparseSolver_SBA solver(none);
    CztSparseMatrix empty;
    const CztDenseVector rhs = MakeVector({});
    solver.SetMatrix(&empty);
    solver.SetRightHandSide(&rhs);
    EXPECT_EQ(solver.Solve(), 0);
    EXPECT_EQ(solver.GetSolution().Size(), 0);
}

TEST(CztSparseSolver_SBA, MatrixThatDoesNotFitTheBlocksIsRefused) {
    CztBlockDescription blocks;
    blocks.pointBlockSizes = {3};
    CztSparseSolver_SBA solver(blocks);
    DenseMatrix a(2, 2);
    a(0, 0) = 1.0;
    a(1, 1) = 1.0;
    const CztSparseMatrix upper = ToSparse(a);
    const CztDenseVector rhs = MakeVector({1.0, 1.0});
    solver.SetMatrix(&upper);
    solver.SetRightHandSide(&rhs);
    EXPECT_EQ(solver.Solve(), 1);
    EXPECT_EQ(solver.GetSolution().Get(0), 0.0);
}

TEST(CztSparseSolver_SBA, SingularPointBlockIsInvertedOnceDamped) {
    // One point whose normal block is exactly singular (rank 1), no cameras.
    DenseMatrix j(1, 3);
    j(0, 0) = 1.0;
    j(0, 1) = 2.0;
    j(0, 2) = 2.0;
    const CztSparseMatrix sj = ToSparse(j);
    const CztSparseMatrix normal = CztSparseMatrix::Multiply(sj.Transpose(), sj).UpperTriangle();
    CztBlockDescription blocks;
    blocks.pointBlockSizes = {3};
    CztSparseSolver_SBA solver(blocks);
    const std::vector<double> b{1.0, -1.0, 0.5};
    const CztDenseVector rhs = MakeVector(b);
    solver.SetMatrix(&normal);
    solver.SetRightHandSide(&rhs);
    solver.SetDamping(0.1);
    ASSERT_EQ(solver.Solve(), 0);
    const std::vector<double> expected = DenseSolve(normal, 0.1, b);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(solver.GetSolution().Get(i), expected[static_cast<std::size_t>(i)], 1e-12);
    }
    // Undamped, the block is singular: it contributes a zero step, and says so when verbose.
    blocks.verbose = true;
    CztSparseSolver_SBA verbose(blocks);
    verbose.SetMatrix(&normal);
    verbose.SetRightHandSide(&rhs);
    verbose.SetDamping(0.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(verbose.Solve(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Failed to invert structure block"), std::string::npos);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(verbose.GetSolution().Get(i), 0.0);
    }
}

TEST(CztSparseSolver_SBA, ReducedSystemNotPositiveDefiniteFailsWithZeros) {
    // A camera block with a negative diagonal cannot be factorised.
    DenseMatrix a(2, 2);
    a(0, 0) = -1.0;
    a(0, 1) = 0.5;
    a(1, 1) = 2.0;
    const CztSparseMatrix upper = ToSparse(a);
    CztBlockDescription blocks;
    blocks.cameraBlockSizes = {2};
    CztSparseSolver_SBA solver(blocks);
    const CztDenseVector rhs = MakeVector({1.0, 1.0});
    solver.SetMatrix(&upper);
    solver.SetRightHandSide(&rhs);
    solver.SetDamping(0.0);
    EXPECT_EQ(solver.Solve(), 1);
    EXPECT_EQ(solver.GetSolution().Get(0), 0.0);
    EXPECT_EQ(solver.GetSolution().Get(1), 0.0);
    // The same solver recovers once the damping makes the system definite.
    solver.SetDamping(2.0);
    EXPECT_EQ(solver.Solve(), 0);
    const std::vector<double> expected = DenseSolve(upper, 2.0, {1.0, 1.0});
    EXPECT_NEAR(solver.GetSolution().Get(0), expected[0], 1e-12);
}

TEST(CztPardisoContext, KeepsTheAnalysisWhileThePatternHolds) {
    DenseMatrix a(3, 3);
    a(0, 0) = 4.0;
    a(0, 2) = 1.0;
    a(1, 1) = 3.0;
    a(2, 2) = 5.0;
    CztSparseMatrix upper = ToSparse(a);
    CztPardisoContext context;
    context.Init();
    ASSERT_FALSE(context.Analyse(upper));
    const CztDenseVector b = MakeVector({1.0, 2.0, 3.0});
    CztDenseVector x;
    ASSERT_EQ(context.FactoriseAndSolve(upper, b, x, 1.0), 0);
    const std::vector<double> expected = DenseSolve(upper, 1.0, {1.0, 2.0, 3.0});
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(x.Get(i), expected[static_cast<std::size_t>(i)], 1e-14);
    }
    // New values, same pattern: no new analysis needed.
    upper.Values()[0] = 8.0;
    ASSERT_FALSE(context.Analyse(upper));
    ASSERT_EQ(context.FactoriseAndSolve(upper, b, x, 0.0), 0);
    const std::vector<double> expected2 = DenseSolve(upper, 0.0, {1.0, 2.0, 3.0});
    EXPECT_NEAR(x.Get(0), expected2[0], 1e-14);
}

} // namespace
