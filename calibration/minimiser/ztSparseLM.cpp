#include "calibration/minimiser/ztEMinimizer.h"

#include "numerics/mth/mthProducts.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

namespace {

constexpr double kMaxDamping = 1e100;
constexpr int kLineSearchTries = 32;
constexpr double kLineSearchShrink = 0.7;
constexpr double kSufficientDecrease = 1e-4;
constexpr int kPowerIterations = 10;

CztDenseVector ErrorVector(const CztDenseVector& y, const CztDenseVector& f) { return y.Minus(f); }

} // namespace

void CztEMinimizer::EvaluateSparse(int m, int n, const CztDenseVector& p, CztDenseVector& f,
                                   CztSparseMatrix& j, CztSparseMatrix& normal, CztDenseVector* diagonal,
                                   bool withJacobian, bool reportOnly) {
    if (reportOnly) {
        if (m_pClient != nullptr) {
            m_pClient->OnIteration(n, p.Data(), m, f.Data());
        }
        return;
    }
    if (f.Size() != m) {
        f.Allocate(m);
    }
    m_residual(m, n, p.Data(), f.Data());
    if (!withJacobian) {
        return;
    }
    const bool first = j.Nnz() == 0 && j.RowPointers() == nullptr;
    if (first) {
        const int nnz = m_sparseJacobian(m, n, p, nullptr, false, true);
        j.Allocate(m, n, std::max(nnz, 0));
        normal.Release();
    }
    m_sparseJacobian(m, n, p, &j, first, false);
    if (first) {
        j.ToOneBased();
        const CztSparseMatrix product = CztSparseMatrix::Multiply(j.Transpose(), j);
        normal = product.UpperTriangle();
    } else {
        normal.ComputeGram(j);
    }
    if (diagonal != nullptr) {
        *diagonal = ZtColumnSumsOfSquares(j);
    }
}

int CztEMinimizer::SparseLevenbergMarquardt(int m, int n, CztDenseVector& p, const CztDenseVector& y,
                                            const CztSparseLMOptions& options,
                                            const CztBlockDescription& blocks, ZtSparseStepHookFunction hook,
                                            double* covariance) {
    const int verbosity = options.verbosity;
    double nu = 2.0;
    std::list<double> history;
    int k = 0;

    CztDenseVector f;
    CztSparseMatrix j;
    CztSparseMatrix normal;
    CztDenseVector d;
    EvaluateSparse(m, n, p, f, j, normal, &d, true, false);
    CztDenseVector e = ErrorVector(y, f);
    CztDenseVector g = j.TransposedTimesVector(e);
    bool stop = g.MaxAbs() <= options.gradientThreshold;
    double mu = options.initialDampingFactor * d.Max();
    double muMin = 0.0;
    auto solver = std::make_unique<CztSparseSolver_SBA>(blocks);

    while (!stop && k < options.iterationLimit) {
        ++k;
        if (verbosity > 0) {
            std::cout << "\n\n================ Beginning of Iteration " << k << " ================\n";
        }
        double rho = 0.0;
        do {
            solver->SetMatrix(&normal);
            solver->SetRightHandSide(&g);
            solver->SetDamping(mu);
            const bool solved = solver->Solve() == 0;
            if (!solved && verbosity > 2) {
                std::cout << "    Cholesky Inversion failed !\n";
            }
            CztDenseVector delta = solver->GetSolution().Clone();
            if (verbosity > 2) {
                const CztDenseVector residual =
                    normal.SymmetricTimesVector(delta).Plus(delta.Times(mu)).Minus(g);
                std::cout << "    Cholesky Inversion:  err = " << residual.Norm() / g.Norm() << "\n";
            }
            if (solved) {
                if (delta.Norm() <= options.relativeStepThreshold * p.Norm()) {
                    stop = true;
                    break;
                }
                if (hook != nullptr && hook(p, delta)) {
                    // The step was clamped to the bounds: search along it.
                    double alpha = 1.0;
                    const double s0 = e.Dot(e);
                    // The directional term: the model's decrease along delta is 2 g . delta.
                    const double t = -2.0 * g.Dot(delta);
                    for (int tries = 0; tries < kLineSearchTries; ++tries) {
                        const CztDenseVector pt = p.Plus(delta.Times(alpha));
                        CztDenseVector ft;
                        ft.Allocate(m);
                        m_residual(m, n, pt.Data(), ft.Data());
                        const CztDenseVector et = ErrorVector(y, ft);
                        if (et.Dot(et) <= s0 + kSufficientDecrease * alpha * t) {
                            break;
                        }
                        if (tries + 1 < kLineSearchTries) {
                            alpha *= kLineSearchShrink;
                        }
                    }
                    if (verbosity > 2) {
                        std::cout << "Line-search:  dAlpha = " << alpha << "\n";
                    }
                    delta = delta.Times(alpha);
                    if (delta.Norm() <= options.relativeStepThreshold * p.Norm()) {
                        stop = true;
                        break;
                    }
                }
            }
            const CztDenseVector pNew = p.Plus(delta);
            CztDenseVector fNew;
            fNew.Allocate(m);
            m_residual(m, n, pNew.Data(), fNew.Data());
            const CztDenseVector eNew = ErrorVector(y, fNew);
            rho = solved ? (e.Dot(e) - eNew.Dot(eNew)) / delta.Dot(delta.Times(mu).Plus(g)) : -1.0;
            if (rho > 0.0) {
                if (verbosity > 1) {
                    std::cout << "  relative norm of delta_p   = " << delta.Norm() / p.Norm() << "\n";
                    std::cout << "  infinite norm of gradient  = " << g.MaxAbs() << "\n";
                }
                // A zero mean pair norm has nothing left to decrease.
                const double before = ZtMeanPairNorm(f);
                const double r = before > 0.0 ? std::fabs(before - ZtMeanPairNorm(fNew)) / before : 0.0;
                history.push_back(r);
                if (k > options.averagingWindow) {
                    history.pop_front();
                }
                const double mean = ZtListMean(history);
                p = pNew;
                EvaluateSparse(m, n, p, f, j, normal, nullptr, true, false);
                e = ErrorVector(y, f);
                g = j.TransposedTimesVector(e);
                if (verbosity > 1) {
                    std::cout << "  mean relative decrease      = " << mean << "\n";
                }
                if (mean < options.decreaseThreshold || g.MaxAbs() <= options.gradientThreshold) {
                    stop = true;
                }
                muMin = ZtMachineEpsilon() * normal.EstimateLargestEigenvalue(kPowerIterations);
                const double c = 2.0 * rho - 1.0;
                mu *= std::max(0.01, 1.0 - c * c * c);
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
        if (verbosity > 0) {
            std::cout << "mu = " << mu << "\tmumin = " << muMin << "\tmean residual = " << ZtMeanPairNorm(f)
                      << "\n"
                      << "=================== End of Iteration " << k << " ===================\n";
            std::cout.flush();
        }
    }
    solver.reset();

    if (covariance != nullptr && n > 0) {
        // The inverse of the undamped normal matrix at the final point.
        mthMatrix upper = normal.ToDense();
        mthMatrix full = mthMatAlloc(n, n, 1);
        for (int r = 0; r < n; ++r) {
            for (int c = r; c < n; ++c) {
                mthMatElt(full, r, c) = mthMatElt(upper, r, c);
                mthMatElt(full, c, r) = mthMatElt(upper, r, c);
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
        mthMatFree(&upper);
    }
    return k;
}
