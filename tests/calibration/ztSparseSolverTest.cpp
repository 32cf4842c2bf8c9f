#include "calibration/minimiser/ztSparseSolver.h"
#include "minimiserTestSupport.h"
#include "platform/ztParallelFor.h"

#include <gtest/gtest.h>
#include <lapacke.h>

#include <numeric>

namespace {

struct BlockProblem {
    CztBlockDescription blocks;
    CztSparseMatrix jacobian;
    CztSparseMatrix normal; // upper triangle of J^T J
    int n = 0;
};

// A random bundle-shaped Jacobian: each observation row touches one camera block, one point block
// and the shared columns. Columns are laid out as the cameras-first flag says. With partial set, the
// camera rows of every other point leave out one or two of its coordinates. With a band, a point's
// cameras lie within that many neighbouring cameras, as along a path; with linked cameras, rows over
// two neighbouring cameras and no point are added, as motion control makes them.
BlockProblem MakeBlockProblem(int cameras, int points, int shared, bool camerasFirst, std::mt19937& rng,
                              int maxWidth = 13, bool partial = false, int band = 0, bool linked = false) {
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
    // Rows as (column, value) entries: the matrix is built sparse, whatever its size.
    std::vector<std::vector<std::pair<int, double>>> rows;
    const auto addRow = [&](int camera, int point) {
        std::vector<std::pair<int, double>> row;
        if (camera >= 0) {
            for (int k = 0; k < p.blocks.cameraBlockSizes[static_cast<std::size_t>(camera)]; ++k) {
                row.emplace_back(cameraStart[static_cast<std::size_t>(camera)] + k, value(rng));
            }
            for (int k = 0; k < shared; ++k) {
                row.emplace_back(sharedStart + k, value(rng));
            }
        }
        if (point >= 0) {
            const int skipped = partial && camera >= 0 && point % 2 == 1 ? 1 + point % 4 / 2 : 0;
            for (int k = skipped; k < 3; ++k) {
                row.emplace_back(pointOffset + 3 * point + k, value(rng));
            }
        }
        rows.push_back(row);
    };
    std::uniform_int_distribution<int> pickCamera(0, std::max(cameras - 1, 0));
    std::uniform_int_distribution<int> pickOffset(0, std::max(band - 1, 0));
    // Along a path, point q's cameras start near camera q * cameras / points.
    const auto firstOnPath = [&](int q) {
        return static_cast<int>(static_cast<long long>(q) * cameras / points);
    };
    for (int q = 0; q < points; ++q) {
        for (int o = 0; o < 4; ++o) {
            const int camera = band > 0 ? (firstOnPath(q) + pickOffset(rng)) % cameras : pickCamera(rng);
            addRow(cameras > 0 ? camera : -1, q);
        }
        // Point-only rows keep every point block invertible.
        if (partial) {
            for (int o = 0; o < 3; ++o) {
                addRow(-1, q);
            }
        }
    }
    // Enough rows on every camera for its block to carry weight; along a path with points it sees.
    const int perCamera = cameras > 0 ? std::max(1, points / cameras) : 1;
    for (int c = 0; c < cameras; ++c) {
        for (int o = 0; o < 14; ++o) {
            int point = points > 0 ? static_cast<int>(rng() % static_cast<unsigned>(points)) : -1;
            if (band > 0 && points > 0) {
                point = std::min(points - 1, static_cast<int>(static_cast<long long>(c) * points / cameras) +
                                                 point % perCamera);
            }
            addRow(c, point);
        }
    }
    for (int c = 0; linked && c + 1 < cameras; ++c) {
        std::vector<std::pair<int, double>> row;
        for (int k = 0; k < 2; ++k) {
            row.emplace_back(cameraStart[static_cast<std::size_t>(c + 1)] - 1 - k, value(rng));
            row.emplace_back(cameraStart[static_cast<std::size_t>(c + 1)] + k, value(rng));
        }
        rows.push_back(row);
    }
    std::vector<double> values;
    std::vector<int> columns;
    std::vector<int> rowPointers{1};
    for (auto& row : rows) {
        std::sort(row.begin(), row.end());
        for (const auto& [column, v] : row) {
            columns.push_back(column + 1);
            values.push_back(v);
        }
        rowPointers.push_back(static_cast<int>(values.size()) + 1);
    }
    p.jacobian.Attach(values.data(), columns.data(), rowPointers.data(), static_cast<int>(values.size()),
                      static_cast<int>(rows.size()), p.n, true);
    p.normal = CztSparseMatrix::Multiply(p.jacobian.Transpose(), p.jacobian).UpperTriangle();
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

// The block normal equations filled straight from J: the gradient and the diagonal are J^T e and the
// column sums of squares, and the solves match the dense Cholesky of J^T J + mu I, on the dense and
// on the CHOLMOD path of the reduced system, with camera-camera rows and shared parameters.
TEST(CztBlockNormalEquations, FromTheJacobianSolveLikeDenseCholesky) {
    struct Case {
        int cameras;
        int points;
        int shared;
        bool camerasFirst;
        int maxWidth;
        bool partial;
        int band;
        bool linked;
        bool dense;
    };
    const Case cases[] = {
        {5, 40, 2, false, 13, false, 0, true, true},
        {5, 40, 2, true, 13, true, 0, true, true},
        {3, 0, 2, true, 13, false, 0, true, true},    // cameras only
        {0, 15, 0, false, 13, false, 0, false, true}, // points only
        // Seventy cameras along a path: a reduced system large and sparse enough for CHOLMOD.
        {70, 300, 2, false, 11, false, 3, true, false},
        {70, 300, 0, true, 11, true, 3, true, false},
    };
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        const BlockProblem p = MakeBlockProblem(c.cameras, c.points, c.shared, c.camerasFirst, rng,
                                                c.maxWidth, c.partial, c.band, c.linked);
        const int m = p.jacobian.Rows();
        CztBlockNormalEquations normal(p.blocks);
        ASSERT_TRUE(normal.AnalyseJacobian(p.jacobian));
        EXPECT_EQ(normal.FactorisesDensely(), c.dense) << c.cameras;
        const std::vector<double> e = RandomVector(m, rng);
        std::vector<double> g(static_cast<std::size_t>(p.n));
        normal.FillFromJacobian(p.jacobian, e.data(), g.data());
        const CztDenseVector jtE = p.jacobian.TransposedTimesVector(MakeVector(e));
        const CztDenseVector sums = ZtColumnSumsOfSquares(p.jacobian);
        std::vector<double> diagonal(static_cast<std::size_t>(p.n));
        normal.Diagonal(diagonal.data());
        for (int i = 0; i < p.n; ++i) {
            EXPECT_NEAR(g[static_cast<std::size_t>(i)], jtE.Get(i),
                        1e-12 * std::max(1.0, std::fabs(jtE.Get(i))));
            EXPECT_NEAR(diagonal[static_cast<std::size_t>(i)], sums.Get(i),
                        1e-12 * std::max(1.0, sums.Get(i)));
        }
        for (double mu : {1e-3, 0.5}) {
            const std::vector<double> b = RandomVector(p.n, rng);
            std::vector<double> x(static_cast<std::size_t>(p.n));
            ASSERT_EQ(normal.Solve(mu, nullptr, b.data(), x.data()), 0);
            const std::vector<double> expected = DenseSolve(p.normal, mu, b);
            for (int i = 0; i < p.n; ++i) {
                EXPECT_NEAR(x[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)],
                            1e-9 * std::max(1.0, std::fabs(expected[static_cast<std::size_t>(i)])))
                    << "cameras " << c.cameras << " first " << c.camerasFirst << " mu " << mu << " at " << i;
            }
        }
    }
}

// Camera-side blocks with more rows than one fill task takes (the shared parameters of a large
// scene, and two cameras that see every point) are filled in runs of rows added afterwards: every
// block of N, the gradient and the diagonal still match J, on one and on eight threads.
TEST(CztBlockNormalEquations, BlocksWithManyRowsFillLikeTheJacobian) {
    struct Case {
        int cameras;
        int points;
        int shared;
        bool camerasFirst;
    };
    const Case cases[] = {{2, 9000, 2, false}, {30, 6000, 3, true}};
    std::mt19937 rng(13);
    for (const Case& c : cases) {
        const BlockProblem p = MakeBlockProblem(c.cameras, c.points, c.shared, c.camerasFirst, rng);
        const std::vector<double> e = RandomVector(p.jacobian.Rows(), rng);
        const std::vector<double> v = RandomVector(p.n, rng);
        const CztDenseVector jtE = p.jacobian.TransposedTimesVector(MakeVector(e));
        const CztDenseVector sums = ZtColumnSumsOfSquares(p.jacobian);
        const CztDenseVector nv = p.jacobian.TransposedTimesVector(p.jacobian.TimesVector(MakeVector(v)));
        for (int threads : {1, 8}) {
            ZtSetParallelWorkers(threads);
            CztBlockNormalEquations normal(p.blocks);
            ASSERT_TRUE(normal.AnalyseJacobian(p.jacobian));
            std::vector<double> g(static_cast<std::size_t>(p.n), 7.0);
            std::vector<double> diagonal(static_cast<std::size_t>(p.n));
            std::vector<double> product(static_cast<std::size_t>(p.n));
            // Twice: the second fill starts from the blocks and parts the first one left.
            for (int fill = 0; fill < 2; ++fill) {
                normal.FillFromJacobian(p.jacobian, e.data(), g.data());
            }
            normal.Diagonal(diagonal.data());
            normal.Multiply(v.data(), product.data());
            for (int i = 0; i < p.n; ++i) {
                const std::size_t k = static_cast<std::size_t>(i);
                ASSERT_NEAR(g[k], jtE.Get(i), 1e-10 * std::max(1.0, std::fabs(jtE.Get(i))))
                    << c.cameras << " cameras, " << threads << " threads, column " << i;
                ASSERT_NEAR(diagonal[k], sums.Get(i), 1e-10 * std::max(1.0, sums.Get(i))) << i;
                ASSERT_NEAR(product[k], nv.Get(i), 1e-9 * std::max(1.0, std::fabs(nv.Get(i)))) << i;
            }
        }
    }
    ZtSetParallelWorkers(0);
}

TEST(CztBlockNormalEquations, SameGradientAndStepBitForBitOnOneAndEightThreads) {
    std::mt19937 rng(12);
    // Large enough for the fill and the solve to run in parallel.
    const BlockProblem p = MakeBlockProblem(60, 12000, 4, false, rng, 20, true, 12, true);
    const std::vector<double> e = RandomVector(p.jacobian.Rows(), rng);
    const std::vector<double> b = RandomVector(p.n, rng);
    const auto run = [&](int threads, std::vector<double>& g, std::vector<double>& x) {
        ZtSetParallelWorkers(threads);
        CztBlockNormalEquations normal(p.blocks);
        ASSERT_TRUE(normal.AnalyseJacobian(p.jacobian));
        g.assign(static_cast<std::size_t>(p.n), 0.0);
        x.assign(static_cast<std::size_t>(p.n), 0.0);
        normal.FillFromJacobian(p.jacobian, e.data(), g.data());
        ASSERT_EQ(normal.Solve(0.01, nullptr, b.data(), x.data()), 0);
    };
    std::vector<double> g1;
    std::vector<double> x1;
    std::vector<double> g8;
    std::vector<double> x8;
    run(1, g1, x1);
    run(8, g8, x8);
    ZtSetParallelWorkers(0);
    EXPECT_EQ(g1, g8);
    EXPECT_EQ(x1, x8);
}

TEST(CztBlockNormalEquations, JacobianThatDoesNotFitTheBlocksIsRefused) {
    CztBlockDescription blocks;
    blocks.cameraBlockSizes = {2};
    blocks.pointBlockSizes = {3};
    DenseMatrix j(2, 4);
    j(0, 0) = 1.0;
    j(1, 3) = 1.0;
    CztBlockNormalEquations normal(blocks);
    EXPECT_FALSE(normal.AnalyseJacobian(ToSparse(j)));
    // Every solve then fails, which the minimiser takes as a rejected step.
    const std::vector<double> b{1.0, 1.0, 1.0, 1.0};
    std::vector<double> x(4, 0.0);
    EXPECT_EQ(normal.Solve(1.0, nullptr, b.data(), x.data()), 1);
}

} // namespace
