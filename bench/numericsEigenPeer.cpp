// Eigen's side of the numerics benchmarks, compiled -O3 -march=native as a user of a header-only
// library builds it. The SVD is JacobiSVD with its default column-pivoting QR first: on fewer than 16
// columns BDCSVD hands the work to it anyway, at the price of a new JacobiSVD per call. Least squares
// is ColPivHouseholderQR, Eigen's rank-revealing least-squares solver, with DGELSS's rank threshold.
#include "bench/numericsBench.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

namespace {

using EigenMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

void BM_EigenSVD(benchmark::State& state) {
    const KilvoBenchSystem& s =
        KilvoBenchGetSystem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const Eigen::Map<const EigenMatrix> a(s.a.data(), s.rows, s.cols);
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(s.rows, s.cols, Eigen::ComputeThinU | Eigen::ComputeThinV);
    for (auto _ : state) {
        svd.compute(a);
        benchmark::DoNotOptimize(svd.singularValues()(0));
    }
}

void BM_EigenLeastSquares(benchmark::State& state) {
    const KilvoBenchSystem& s =
        KilvoBenchGetSystem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const Eigen::Map<const EigenMatrix> a(s.a.data(), s.rows, s.cols);
    const Eigen::Map<const Eigen::VectorXd> b(s.b.data(), s.rows);
    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(s.rows, s.cols);
    qr.setThreshold(1e-10);
    Eigen::VectorXd x(s.cols);
    for (auto _ : state) {
        qr.compute(a);
        x = qr.solve(b);
        benchmark::DoNotOptimize(x(0));
    }
}

BENCHMARK(BM_EigenSVD)->Args({1000, 9})->Args({10000, 12})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EigenLeastSquares)->Args({1000, 9})->Args({10000, 12})->Unit(benchmark::kMicrosecond);

} // namespace
