// The singular value decomposition and least squares on calibration-sized systems (1000×9 and
// 10000×12), beside Eigen on the same matrices (numericsEigenPeer.cpp, built as an Eigen user builds
// it). Both run on one thread: OpenBLAS is held to one so that the ratio compares the algorithms,
// not the core count.
#include "bench/numericsBench.h"
#include "bench/benchRatio.h"
#include "numerics/mth/mthSolvers.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <random>
#include <vector>

const KilvoBenchSystem& KilvoBenchGetSystem(int rows, int cols) {
    static KilvoBenchSystem small{1000, 9, {}, {}};
    static KilvoBenchSystem large{10000, 12, {}, {}};
    KilvoBenchSystem& s = rows == small.rows ? small : large;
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

namespace {

const bool g_singleThread = [] {
    openblas_set_num_threads(1);
    return true;
}();

// Both sides keep their output storage from one decomposition to the next, as a solver loop would.
void BM_MthSVD(benchmark::State& state) {
    const KilvoBenchSystem& s =
        KilvoBenchGetSystem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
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

void BM_MthLeastSquares(benchmark::State& state) {
    const KilvoBenchSystem& s =
        KilvoBenchGetSystem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const mthMatrix a = mthMatInit(const_cast<double*>(s.a.data()), s.rows, s.cols);
    const mthVector b = mthVectMake(const_cast<double*>(s.b.data()), s.rows);
    mthVector x = mthVectZeros(s.cols);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mthSolveAxEqualsB(a, &x, b));
    }
    mthVectFree(&x);
}

BENCHMARK(BM_MthSVD)->Args({1000, 9})->Args({10000, 12})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MthLeastSquares)->Args({1000, 9})->Args({10000, 12})->Unit(benchmark::kMicrosecond);

const KilvoBenchPairRegistration svdSmall("BM_MthSVD/1000/9", "BM_EigenSVD/1000/9");
const KilvoBenchPairRegistration svdLarge("BM_MthSVD/10000/12", "BM_EigenSVD/10000/12");
const KilvoBenchPairRegistration lsSmall("BM_MthLeastSquares/1000/9", "BM_EigenLeastSquares/1000/9");
const KilvoBenchPairRegistration lsLarge("BM_MthLeastSquares/10000/12", "BM_EigenLeastSquares/10000/12");

} // namespace
