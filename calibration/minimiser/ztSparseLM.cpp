#include "calibration/minimiser/ztEMinimizer.h"
#include "calibration/minimiser/ztENodeResidualProj.h"
#include "calibration/minimiser/ztParallelFor.h"

#include "numerics/mth/mthProducts.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>
#include <vector>

namespace {

constexpr double kMaxDamping = 1e100;
constexpr int kLineSearchTries = 32;
constexpr double kLineSearchShrink = 0.7;
constexpr double kSufficientDecrease = 1e-4;
// The smallest damping weight of a parameter, against the largest diagonal element of N.
constexpr double kMinDampingWeight = 1e-10;
// Robust pairs handed to a thread at a time.
constexpr int kRobustGrain = 4096;

// Plain loops rather than BLAS: a threaded BLAS would sum in an order that depends on the thread
// count, and wake its team for every product.
double Dot(const double* a, const double* b, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

double Norm(const double* a, int n) { return std::sqrt(Dot(a, a, n)); }

double MaxAbs(const double* a, int n) {
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
        largest = std::max(largest, std::fabs(a[i]));
    }
    return largest;
}

// The residual vectors are long (two entries per observation): they are worked in fixed chunks on
// threads (from a few chunks on), each chunk's sums added in order, so that the sums are the same for
// any thread count.
constexpr int kVectorChunk = 16384;
constexpr int kParallelChunks = 4;

// e = y - f, and the sum of the squares of e. With a previous error vector (same size), also the
// change of the cost from it to e, as the sum of (previous - e) (previous + e).
struct CztErrorSums {
    double cost = 0.0;
    double change = 0.0;
};
CztErrorSums ErrorVector(const CztDenseVector& y, const CztDenseVector& f, CztDenseVector& e,
                         const CztDenseVector* previous = nullptr) {
    const int m = f.Size();
    const int chunks = (m + kVectorChunk - 1) / kVectorChunk;
    std::vector<CztErrorSums> parts(static_cast<std::size_t>(chunks));
    const double* yv = y.Data();
    const double* fv = f.Data();
    double* ev = e.Data();
    const double* pv = previous != nullptr ? previous->Data() : nullptr;
    ZtParallelFor(chunks, 1, chunks >= kParallelChunks, [&](int begin, int end, int) {
        for (int c = begin; c < end; ++c) {
            CztErrorSums sums;
            const int last = std::min(m, (c + 1) * kVectorChunk);
            for (int i = c * kVectorChunk; i < last; ++i) {
                const double x = yv[i] - fv[i];
                ev[i] = x;
                sums.cost += x * x;
                if (pv != nullptr) {
                    sums.change += (pv[i] - x) * (pv[i] + x);
                }
            }
            parts[static_cast<std::size_t>(c)] = sums;
        }
    });
    CztErrorSums total;
    for (const CztErrorSums& part : parts) {
        total.cost += part.cost;
        total.change += part.change;
    }
    return total;
}

// The largest |cosine| between the error vector and a column of J: |g_i| / (||J_i|| ||e||), with
// the column norms the square roots of N's diagonal. Free of the units of parameters and residuals;
// NaN when the gradient is not finite, 0 when the error vector is zero.
double ScaledGradient(const std::vector<double>& g, const std::vector<double>& diagonal, double errorNorm) {
    if (errorNorm == 0.0) {
        return 0.0;
    }
    double largest = 0.0;
    for (std::size_t i = 0; i < g.size(); ++i) {
        if (!std::isfinite(g[i])) {
            return std::nan("");
        }
        if (diagonal[i] > 0.0) {
            largest = std::max(largest, std::fabs(g[i]) / (std::sqrt(diagonal[i]) * errorNorm));
        }
    }
    return largest;
}

// Ceres' corrector on the robust pairs of rows: e times the residual factor into eLin, and the
// component of the two rows of J along e times the along factor. J^T eLin is then the gradient of
// the Huber cost and J^T J Ceres' Gauss-Newton matrix, where the scaled value and its rows alone
// can give only one of the two beyond the threshold.
void CorrectRobustPairs(const std::vector<std::pair<int, double>>& pairs, const CztDenseVector& e,
                        CztSparseMatrix& j, std::vector<double>& eLin) {
    std::copy_n(e.Data(), e.Size(), eLin.data());
    const int* rp = j.RowPointers();
    const int* ci = j.ColumnIndices();
    double* values = j.Values();
    const int m = e.Size();
    // Each pair rewrites its own two rows only: the pairs run on threads with the same result.
    const int count = static_cast<int>(pairs.size());
    ZtParallelFor(count, kRobustGrain, count >= 2 * kRobustGrain, [&](int begin, int end, int) {
        for (int p = begin; p < end; ++p) {
            const auto [row, k] = pairs[static_cast<std::size_t>(p)];
            if (row < 0 || row + 1 >= m) {
                continue;
            }
            const double a = e.Get(row);
            const double b = e.Get(row + 1);
            const double length = std::sqrt(a * a + b * b);
            const CztRobustLinearisation l = ZtRobustLinearisation(length, k);
            eLin[static_cast<std::size_t>(row)] = l.residual * a;
            eLin[static_cast<std::size_t>(row) + 1] = l.residual * b;
            if (l.along == 1.0 || rp == nullptr) {
                continue;
            }
            // The two rows share their columns.
            const int first = rp[row] - 1;
            const int second = rp[row + 1] - 1;
            const int columns = second - first;
            if (rp[row + 2] - 1 - second != columns || !std::equal(ci + first, ci + second, ci + second)) {
                continue;
            }
            const double ux = a / length;
            const double uy = b / length;
            for (int i = 0; i < columns; ++i) {
                double& x = values[first + i];
                double& y = values[second + i];
                const double s = (l.along - 1.0) * (ux * x + uy * y);
                x += s * ux;
                y += s * uy;
            }
        }
    });
}

} // namespace

void CztEMinimizer::EvaluateSparse(int m, int n, const CztDenseVector& p, CztDenseVector& f,
                                   CztSparseMatrix& j, bool withResidual, bool withJacobian,
                                   bool reportOnly) {
    if (reportOnly) {
        if (m_pClient != nullptr) {
            m_pClient->OnIteration(n, p.Data(), m, f.Data());
        }
        return;
    }
    if (withResidual) {
        if (f.Size() != m) {
            f.Allocate(m);
        }
        m_residual(m, n, p.Data(), f.Data());
    }
    if (!withJacobian) {
        return;
    }
    const bool first = j.Nnz() == 0 && j.RowPointers() == nullptr;
    if (first) {
        const int nnz = m_sparseJacobian(m, n, p, nullptr, false, true);
        j.Allocate(m, n, std::max(nnz, 0));
    }
    // The callback writes 0-based values into the stored pattern; only the first call lays it down.
    m_sparseJacobian(m, n, p, &j, first, false);
    if (first) {
        j.ToOneBased();
    }
}

int CztEMinimizer::SparseLevenbergMarquardt(int m, int n, CztDenseVector& p, const CztDenseVector& y,
                                            const CztSparseLMOptions& options,
                                            const CztBlockDescription& blocks, ZtSparseStepHookFunction hook,
                                            double* covariance) {
    const int verbosity = options.verbosity;
    double nu = 2.0;
    int k = 0;
    m_nSparseIterations = 0;
    m_nSparseSteps = 0;

    // Every work vector is allocated here, once for the run.
    CztDenseVector f;
    CztDenseVector e;
    CztDenseVector fNew;
    CztDenseVector eNew;
    CztDenseVector pNew;
    CztDenseVector delta;
    f.Allocate(m);
    e.Allocate(m);
    fNew.Allocate(m);
    eNew.Allocate(m);
    pNew.Allocate(n);
    delta.Allocate(n);
    std::vector<double> g(static_cast<std::size_t>(n), 0.0);
    std::vector<double> diagonal(static_cast<std::size_t>(n), 0.0);
    std::vector<double> damping(static_cast<std::size_t>(n), 1.0);
    std::vector<double> product(verbosity > 2 ? static_cast<std::size_t>(n) : 0, 0.0);
    CztSparseMatrix j;

    EvaluateSparse(m, n, p, f, j, true, true, false);
    CztBlockNormalEquations normal(blocks);
    const bool analysed = normal.AnalyseJacobian(j);
    const bool robust = !m_robustPairs.empty();
    std::vector<double> eLin(robust ? static_cast<std::size_t>(m) : 0);
    // The normal equations' blocks, the gradient g = J^T e and N's diagonal at the current point.
    // Without blocks that fit, every solve fails; g and the diagonal still come from J.
    const auto linearise = [&] {
        if (robust) {
            CorrectRobustPairs(m_robustPairs, e, j, eLin);
        }
        if (analysed) {
            normal.FillFromJacobian(j, robust ? eLin.data() : e.Data(), g.data());
            normal.Diagonal(diagonal.data());
            return;
        }
        CztDenseVector linear;
        if (robust) {
            linear.Allocate(m);
            std::copy(eLin.begin(), eLin.end(), linear.Data());
        }
        const CztDenseVector jtE = j.TransposedTimesVector(robust ? linear : e);
        const CztDenseVector sums = ZtColumnSumsOfSquares(j);
        std::copy_n(jtE.Data(), n, g.data());
        std::copy_n(sums.Data(), n, diagonal.data());
    };
    const auto largestDiagonal = [&] {
        double largest = 0.0;
        for (double d : diagonal) {
            largest = d > largest ? d : largest;
        }
        return largest;
    };
    // Each parameter is damped in proportion to its own curvature, as Marquardt and Ceres Solver do,
    // so that parameters of very different scales (a focal length in pixels, a rotation, a point)
    // take their share of the step from the first iteration on. The weights are relative to N's
    // largest diagonal element at the start, so that mu over it is Ceres' inverse trust region
    // radius throughout: a curvature that grows or shrinks during the run does not move it.
    double reference = 0.0;
    const auto weighDamping = [&] {
        if (reference <= 0.0) {
            reference = largestDiagonal();
        }
        const double largest = reference;
        for (int i = 0; i < n; ++i) {
            const double d = diagonal[static_cast<std::size_t>(i)];
            damping[static_cast<std::size_t>(i)] =
                largest > 0.0 ? std::max(d > 0.0 ? d / largest : 0.0, kMinDampingWeight) : 1.0;
        }
    };
    double cost = ErrorVector(y, f, e).cost;
    linearise();
    weighDamping();
    bool stop = ScaledGradient(g, diagonal, std::sqrt(cost)) <= options.gradientThreshold;
    double mu = options.initialDampingFactor * largestDiagonal();
    double muMin = 0.0;

    while (!stop && k < options.iterationLimit) {
        ++k;
        if (verbosity > 0) {
            std::cout << "\n\n================ Beginning of Iteration " << k << " ================\n";
        }
        double rho = 0.0;
        do {
            ++m_nSparseSteps;
            const bool solved = analysed && normal.Solve(mu, damping.data(), g.data(), delta.Data()) == 0;
            if (!solved) {
                delta.Fill(0.0);
                if (verbosity > 2) {
                    std::cout << "    Cholesky Inversion failed !\n";
                }
            }
            if (verbosity > 2 && analysed) {
                normal.Multiply(delta.Data(), product.data());
                for (int i = 0; i < n; ++i) {
                    product[static_cast<std::size_t>(i)] +=
                        mu * damping[static_cast<std::size_t>(i)] * delta.Get(i) -
                        g[static_cast<std::size_t>(i)];
                }
                std::cout << "    Cholesky Inversion:  err = " << Norm(product.data(), n) / Norm(g.data(), n)
                          << "\n";
            }
            // A step this small against the parameters ends the run: they no longer move.
            const auto negligible = [&] {
                const double t = options.relativeStepThreshold;
                return Norm(delta.Data(), n) <= t * (Norm(p.Data(), n) + t);
            };
            if (solved) {
                if (negligible()) {
                    stop = true;
                    break;
                }
                if (hook != nullptr && hook(p, delta)) {
                    // The step was clamped to the bounds: search along it.
                    double alpha = 1.0;
                    // The directional term: the model's decrease along delta is 2 g . delta.
                    const double t = -2.0 * Dot(g.data(), delta.Data(), n);
                    for (int tries = 0; tries < kLineSearchTries; ++tries) {
                        for (int i = 0; i < n; ++i) {
                            *pNew.At(i) = p.Get(i) + alpha * delta.Get(i);
                        }
                        m_residual(m, n, pNew.Data(), fNew.Data());
                        if (ErrorVector(y, fNew, eNew).cost <= cost + kSufficientDecrease * alpha * t) {
                            break;
                        }
                        if (tries + 1 < kLineSearchTries) {
                            alpha *= kLineSearchShrink;
                        }
                    }
                    if (verbosity > 2) {
                        std::cout << "Line-search:  dAlpha = " << alpha << "\n";
                    }
                    for (int i = 0; i < n; ++i) {
                        *delta.At(i) *= alpha;
                    }
                    if (negligible()) {
                        stop = true;
                        break;
                    }
                }
            }
            for (int i = 0; i < n; ++i) {
                *pNew.At(i) = p.Get(i) + delta.Get(i);
            }
            m_residual(m, n, pNew.Data(), fNew.Data());
            // The change of the cost as a sum of (e - e') (e + e'): near the minimum it stays exact
            // where the difference of two nearly equal sums would be rounding noise.
            const CztErrorSums sums = ErrorVector(y, fNew, eNew, &e);
            const double change = sums.change;
            const double costNew = sums.cost;
            // The cost no longer changes by more than this share of it: converged where it stands, the
            // step not taken (as Ceres Solver ends).
            const bool flat = solved && std::fabs(change) <= options.functionTolerance * cost;
            double predicted = 0.0;
            for (int i = 0; i < n; ++i) {
                predicted += delta.Get(i) * (mu * damping[static_cast<std::size_t>(i)] * delta.Get(i) +
                                             g[static_cast<std::size_t>(i)]);
            }
            rho = solved ? change / predicted : -1.0;
            if (flat) {
                stop = true;
            } else if (rho > 0.0) {
                if (verbosity > 1) {
                    std::cout << "  relative norm of delta_p   = "
                              << Norm(delta.Data(), n) / Norm(p.Data(), n) << "\n";
                    std::cout << "  infinite norm of gradient  = " << MaxAbs(g.data(), n) << "\n";
                    std::cout << "  relative cost change        = " << change / cost << "\n";
                }
                std::copy_n(pNew.Data(), n, p.Data());
                // The handles trade their arrays: nothing is copied.
                std::swap(f, fNew);
                std::swap(e, eNew);
                cost = costNew;
                EvaluateSparse(m, n, p, f, j, false, true, false);
                linearise();
                weighDamping();
                stop = ScaledGradient(g, diagonal, std::sqrt(cost)) <= options.gradientThreshold;
                // The damping's floor: a multiple of the precision of N's largest diagonal element, a
                // lower bound of its largest eigenvalue.
                muMin = ZtMachineEpsilon() * largestDiagonal();
                // Ceres' schedule: a good step widens the trust region up to three times.
                const double c = 2.0 * rho - 1.0;
                mu *= std::max(1.0 / 3.0, 1.0 - c * c * c);
                nu = 2.0;
                if (mu < muMin) {
                    mu = muMin;
                }
            } else {
                mu *= nu;
                nu *= 2.0;
                if (mu > kMaxDamping) {
                    stop = true;
                }
            }
            if (verbosity > 0) {
                std::cout << "internal loop mu = " << mu << "\n";
            }
        } while (rho <= 0.0 && !stop);
        m_nSparseIterations = k;
        if (verbosity > 0) {
            std::cout << "mu = " << mu << "\tmumin = " << muMin << "\tmean residual = " << ZtMeanPairNorm(f)
                      << "\n"
                      << "=================== End of Iteration " << k << " ===================\n";
            std::cout.flush();
        }
    }

    if (covariance != nullptr && n > 0) {
        // The inverse of the undamped normal matrix J^T J at the final point.
        mthMatrix full = mthMatAlloc(n, n, 1);
        const int* rp = j.RowPointers();
        const int* ci = j.ColumnIndices();
        const double* values = j.Values();
        for (int r = 0; r < m; ++r) {
            for (int a = rp[r] - 1; a < rp[r + 1] - 1; ++a) {
                for (int b = rp[r] - 1; b < rp[r + 1] - 1; ++b) {
                    mthMatElt(full, ci[a] - 1, ci[b] - 1) += values[a] * values[b];
                }
            }
        }
        mthMatrix inverse = mthMatAlloc(n, n, 1);
        if (mthMatInverseRef(full, &inverse) != 0) {
            for (int r = 0; r < n; ++r) {
                for (int c = 0; c < n; ++c) {
                    covariance[static_cast<std::size_t>(r) * n + c] = mthMatElt(inverse, r, c);
                }
            }
        } else {
            std::fill(covariance, covariance + static_cast<std::size_t>(n) * n, 0.0);
        }
        mthMatFree(&inverse);
        mthMatFree(&full);
    }
    return k;
}
