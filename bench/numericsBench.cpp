// The singular value decomposition and least squares on calibration-sized systems (1000×9 and
// 10000×12), beside Eigen's SVD on the same matrices (JacobiSVD with its default
// column-pivoting QR first, the faster of Eigen's two on tall matrices). Both run on one thread:
// OpenBLAS is held to one so that the ratio compares the algorithms, not the core count.
#include "bench/benchRatio.h"
#include "numerics/mth/mthSolvers.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <random>
#include <vector>

namespace {

const bool g_singleThread = [] {
    openblas_set_num_threads(1);
    return true;
}();

struct System {
    int rows;
    int cols;
    std::vector<double> a; // row-major
    std::vector<double> b;
};

const System& GetSystem(int rows, int cols) {
    static System small{1000, 9, {}, {}};
    static System large{10000, 12, {}, {}};
    System& s = rows == small.rows ? small : large;
    if (s.a.empty()) {
        std::mt19937 rng(rows + cols);
        std::uniform_real_distribution<double> dist(-1.0, 1.0);
        s.a.resize(static_cast<std::size_t>(rows) * cols);
        s.b.resize(rows);
        for (double& v : s.a) {
            v = dist(rng);
        }
        for (double& v : s.b) {
            v = dist(rng);
        }
    }
    return s;
}

using EigenMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Both sides keep their output storage from one decomposition to the next, as a solver loop would.
void BM_MthSVD(benchmark::State& state) {
    const System& s = GetSystem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const mthMatrix a = mthMatInit(const_cast<double*>(s.a.data()), s.rows, s.cols);
    mthVector S = MTH_VECT_NIL;
    mthMatrix U = MTH_MAT_NIL;
    mthMatrix V = MTH_MAT_NIL;
    for (auto _ : state) {
        mthSVD(MTH_SVD_SINGULAR, MTH_SVD_SINGULAR, a, &S, &U, &V);
        benchmark::DoNotOptimize(S.values[0]);
    }
    mthVectFree(&S);
    mthMatFree(&U);
    mthMatFree(&V);
}

void BM_EigenSVD(benchmark::State& state) {
    const System& s = GetSystem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const Eigen::Map<const EigenMatrix> a(s.a.data(), s.rows, s.cols);
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(s.rows, s.cols, Eigen::ComputeThinU | Eigen::ComputeThinV);
    for (auto _ : state) {
        svd.compute(a);
        benchmark::DoNotOptimize(svd.singularValues()(0));
    }
}

void BM_MthLeastSquares(benchmark::State& state) {
    const System& s = GetSystem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const mthMatrix a = mthMatInit(const_cast<double*>(s.a.data()), s.rows, s.cols);
    const mthVector b = mthVectMake(const_cast<double*>(s.b.data()), s.rows);
    mthVector x = mthVectZeros(s.cols);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mthSolveAxEqualsB(a, &x, b));
    }
    mthVectFree(&x);
}

// The minimum-norm solution through the SVD, as DGELSS computes it.
void BM_EigenLeastSquares(benchmark::State& state) {
    const System& s = GetSystem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const Eigen::Map<const EigenMatrix> a(s.a.data(), s.rows, s.cols);
    const Eigen::Map<const Eigen::VectorXd> b(s.b.data(), s.rows);
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(s.rows, s.cols, Eigen::ComputeThinU | Eigen::ComputeThinV);
    svd.setThreshold(1e-10);
    Eigen::VectorXd x(s.cols);
    for (auto _ : state) {
        svd.compute(a);
        x = svd.solve(b);
        benchmark::DoNotOptimize(x(0));
    }
}

BENCHMARK(BM_MthSVD)->Args({1000, 9})->Args({10000, 12})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EigenSVD)->Args({1000, 9})->Args({10000, 12})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MthLeastSquares)->Args({1000, 9})->Args({10000, 12})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EigenLeastSquares)->Args({1000, 9})->Args({10000, 12})->Unit(benchmark::kMicrosecond);

const KilvoBenchPairRegistration svdSmall("BM_MthSVD/1000/9", "BM_EigenSVD/1000/9");
const KilvoBenchPairRegistration svdLarge("BM_MthSVD/10000/12", "BM_EigenSVD/10000/12");
const KilvoBenchPairRegistration lsSmall("BM_MthLeastSquares/1000/9", "BM_EigenLeastSquares/1000/9");
const KilvoBenchPairRegistration lsLarge("BM_MthLeastSquares/10000/12", "BM_EigenLeastSquares/10000/12");

} // namespace
