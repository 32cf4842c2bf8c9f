#include "calibration/minimiser/ztSparseSolver.h"

#include <suitesparse/cholmod.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <new>
#include <numeric>

// ---------------------------------------------------------------------------------------------
// CztPardisoContext over CHOLMOD

extern "C" int openblas_get_num_threads(void);
extern "C" void openblas_set_num_threads(int threads);

namespace {

// Holds OpenBLAS to one thread while it lives. Threaded BLAS sums in an order that depends on the
// thread count, and inside the factorisation that changes the path of a whole minimisation: a
// calibration must come out the same on every machine.
class CztSingleThreadedBlas {
public:
    CztSingleThreadedBlas() : m_nThreads(openblas_get_num_threads()) { openblas_set_num_threads(1); }
    ~CztSingleThreadedBlas() { openblas_set_num_threads(m_nThreads); }
    CztSingleThreadedBlas(const CztSingleThreadedBlas&) = delete;
    CztSingleThreadedBlas& operator=(const CztSingleThreadedBlas&) = delete;

private:
    int m_nThreads;
};

// Iterative refinement steps after each solve.
constexpr int kRefinementSteps = 2;

// The stored upper triangle read as CHOLMOD's lower triangle in compressed columns. The arrays
// belong to the caller.
cholmod_sparse LowerView(int n, std::vector<int>& columnPointers, std::vector<int>& rowIndices,
                         const CztSparseMatrix& matrix) {
    cholmod_sparse a{};
    a.nrow = static_cast<std::size_t>(n);
    a.ncol = static_cast<std::size_t>(n);
    a.nzmax = static_cast<std::size_t>(matrix.Nnz());
    a.p = columnPointers.data();
    a.i = rowIndices.data();
    a.nz = nullptr;
    a.x = const_cast<double*>(matrix.Values());
    a.z = nullptr;
    a.stype = -1;
    a.itype = CHOLMOD_INT;
    a.xtype = CHOLMOD_REAL;
    a.dtype = CHOLMOD_DOUBLE;
    a.sorted = 1;
    a.packed = 1;
    return a;
}

} // namespace

CztPardisoContext::CztPardisoContext() = default;

CztPardisoContext::~CztPardisoContext() {
    ReleaseMemory();
    if (m_bStarted) {
        cholmod_finish(m_pCommon);
        delete m_pCommon;
    }
}

void CztPardisoContext::Init() {
    if (m_bStarted) {
        return;
    }
    m_pCommon = new cholmod_common;
    cholmod_start(m_pCommon);
    // Small reduced systems factorise faster, and without waking CHOLMOD's thread team, in the
    // simplicial form; CHOLMOD picks by the operation count per factor entry.
    m_pCommon->supernodal = CHOLMOD_AUTO;
    // A Cholesky factor in either form, so that a system that is not positive definite fails.
    m_pCommon->final_ll = 1;
    // Errors come back as statuses; nothing is printed.
    m_pCommon->print = 0;
    m_pCommon->error_handler = nullptr;
    m_bStarted = true;
}

bool CztPardisoContext::SamePattern(const CztSparseMatrix& matrix) const {
    if (m_pFactor == nullptr || matrix.Rows() != m_nOrder ||
        static_cast<std::size_t>(matrix.Nnz()) != m_rowIndices.size()) {
        return false;
    }
    for (int i = 0; i <= m_nOrder; ++i) {
        if (matrix.RowPointers()[i] - 1 != m_columnPointers[static_cast<std::size_t>(i)]) {
            return false;
        }
    }
    for (int k = 0; k < matrix.Nnz(); ++k) {
        if (matrix.ColumnIndices()[k] - 1 != m_rowIndices[static_cast<std::size_t>(k)]) {
            return false;
        }
    }
    return true;
}

bool CztPardisoContext::Analyse(const CztSparseMatrix& matrix) {
    Init();
    if (SamePattern(matrix)) {
        return false;
    }
    ReleaseMemory();
    m_nOrder = matrix.Rows();
    m_columnPointers.resize(static_cast<std::size_t>(m_nOrder) + 1);
    m_rowIndices.resize(static_cast<std::size_t>(matrix.Nnz()));
    for (int i = 0; i <= m_nOrder; ++i) {
        m_columnPointers[static_cast<std::size_t>(i)] = matrix.RowPointers()[i] - 1;
    }
    for (int k = 0; k < matrix.Nnz(); ++k) {
        m_rowIndices[static_cast<std::size_t>(k)] = matrix.ColumnIndices()[k] - 1;
    }
    cholmod_sparse a = LowerView(m_nOrder, m_columnPointers, m_rowIndices, matrix);
    m_pFactor = cholmod_analyze(&a, m_pCommon);
    if (m_pFactor == nullptr || m_pCommon->status < CHOLMOD_OK) {
        ReleaseMemory();
        return true;
    }
    return false;
}

int CztPardisoContext::FactoriseAndSolve(const CztSparseMatrix& matrix, const CztDenseVector& b,
                                         CztDenseVector& x, double shift) {
    if (m_pFactor == nullptr || !SamePattern(matrix) || b.Size() != m_nOrder) {
        return 1;
    }
    cholmod_sparse a = LowerView(m_nOrder, m_columnPointers, m_rowIndices, matrix);
    const CztSingleThreadedBlas singleThreaded;
    double beta[2] = {shift, 0.0};
    if (!cholmod_factorize_p(&a, beta, nullptr, 0, m_pFactor, m_pCommon) || m_pCommon->status != CHOLMOD_OK ||
        m_pFactor->minor < m_pFactor->n) {
        ReleaseMemory();
        return 1;
    }
    const auto solve = [&](const double* rhs, double* out) {
        cholmod_dense bv{};
        bv.nrow = static_cast<std::size_t>(m_nOrder);
        bv.ncol = 1;
        bv.nzmax = static_cast<std::size_t>(m_nOrder);
        bv.d = static_cast<std::size_t>(m_nOrder);
        bv.x = const_cast<double*>(rhs);
        bv.xtype = CHOLMOD_REAL;
        bv.dtype = CHOLMOD_DOUBLE;
        cholmod_dense* result = cholmod_solve(CHOLMOD_A, m_pFactor, &bv, m_pCommon);
        if (result == nullptr) {
            return false;
        }
        std::copy_n(static_cast<const double*>(result->x), m_nOrder, out);
        cholmod_free_dense(&result, m_pCommon);
        return true;
    };
    if (x.Size() != m_nOrder) {
        x.Allocate(m_nOrder);
    }
    bool ok = solve(b.Data(), x.Data());
    for (int step = 0; ok && step < kRefinementSteps; ++step) {
        CztDenseVector r = matrix.SymmetricTimesVector(x);
        for (int i = 0; i < m_nOrder; ++i) {
            *r.At(i) = b.Get(i) - r.Get(i) - shift * x.Get(i);
        }
        CztDenseVector d;
        d.Allocate(m_nOrder);
        ok = solve(r.Data(), d.Data());
        for (int i = 0; ok && i < m_nOrder; ++i) {
            *x.At(i) += d.Get(i);
        }
    }
    for (int i = 0; ok && i < m_nOrder; ++i) {
        ok = std::isfinite(x.Get(i));
    }
    if (!ok) {
        ReleaseMemory();
        return 1;
    }
    return 0;
}

void CztPardisoContext::ReleaseMemory() {
    if (m_pFactor != nullptr) {
        cholmod_free_factor(&m_pFactor, m_pCommon);
    }
    m_pFactor = nullptr;
    m_nOrder = 0;
    m_columnPointers.clear();
    m_rowIndices.clear();
}

// ---------------------------------------------------------------------------------------------
// CztSparseSolver

void CztSparseSolver::SetRightHandSide(const CztDenseVector* b) {
    m_pRightHandSide = b;
    if (b != nullptr && m_solution.Size() != b->Size()) {
        m_solution.Allocate(b->Size());
        m_solution.Fill(0.0);
    }
}

// ---------------------------------------------------------------------------------------------
// CztSparseSolver_SBA

namespace {

constexpr double kSingularDeterminant = 1e-20;

// Row-major index of (r, c) in an s x s block, taken in size_t rather than widened from an int product.
std::size_t Cell(int r, int c, int s) {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(s) + static_cast<std::size_t>(c);
}

// Inverts a dense s x s block in place (row-major); false when it is singular.
bool InvertBlock(double* m, int s) {
    if (s == 3) {
        const double c00 = m[4] * m[8] - m[5] * m[7];
        const double c01 = m[5] * m[6] - m[3] * m[8];
        const double c02 = m[3] * m[7] - m[4] * m[6];
        const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
        if (std::fabs(det) < kSingularDeterminant) {
            return false;
        }
        const double inv[9] = {c00, m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                               c01, m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                               c02, m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
        for (int i = 0; i < 9; ++i) {
            m[i] = inv[i] / det;
        }
        return true;
    }
    // Other sizes: Gauss-Jordan with partial pivoting.
    std::vector<double> a(m, m + s * s);
    std::vector<double> inv(static_cast<std::size_t>(s) * static_cast<std::size_t>(s), 0.0);
    for (int i = 0; i < s; ++i) {
        inv[Cell(i, i, s)] = 1.0;
    }
    for (int c = 0; c < s; ++c) {
        int pivot = c;
        for (int r = c + 1; r < s; ++r) {
            if (std::fabs(a[Cell(r, c, s)]) > std::fabs(a[Cell(pivot, c, s)])) {
                pivot = r;
            }
        }
        if (std::fabs(a[Cell(pivot, c, s)]) < kSingularDeterminant) {
            return false;
        }
        for (int k = 0; k < s; ++k) {
            std::swap(a[Cell(c, k, s)], a[Cell(pivot, k, s)]);
            std::swap(inv[Cell(c, k, s)], inv[Cell(pivot, k, s)]);
        }
        const double d = a[Cell(c, c, s)];
        for (int k = 0; k < s; ++k) {
            a[Cell(c, k, s)] /= d;
            inv[Cell(c, k, s)] /= d;
        }
        for (int r = 0; r < s; ++r) {
            const double f = a[Cell(r, c, s)];
            if (r == c || f == 0.0) {
                continue;
            }
            for (int k = 0; k < s; ++k) {
                a[Cell(r, k, s)] -= f * a[Cell(c, k, s)];
                inv[Cell(r, k, s)] -= f * inv[Cell(c, k, s)];
            }
        }
    }
    std::copy(inv.begin(), inv.end(), m);
    return true;
}

CztDenseVector Slice(const CztDenseVector& v, int offset, int count) {
    CztDenseVector r;
    r.Allocate(count);
    std::copy_n(v.Data() + offset, count, r.Data());
    return r;
}

} // namespace

CztSparseSolver_SBA::CztSparseSolver_SBA(const CztBlockDescription& blocks) : m_blocks(blocks) {
    m_nc = std::accumulate(blocks.cameraBlockSizes.begin(), blocks.cameraBlockSizes.end(), 0);
    m_np = std::accumulate(blocks.pointBlockSizes.begin(), blocks.pointBlockSizes.end(), 0);
    m_ns = blocks.sharedCount;
}

CztSparseSolver_SBA::~CztSparseSolver_SBA() = default;

void CztSparseSolver_SBA::BuildW(const CztSparseMatrix& a) {
    const int ncam = m_nc + m_ns;
    const int* rp = a.RowPointers();
    const int* ci = a.ColumnIndices();
    if (m_blocks.camerasFirst != 0) {
        // Camera rows, point columns: already in the upper triangle.
        m_wStart.assign(static_cast<std::size_t>(ncam), 0);
        m_wEnd.assign(static_cast<std::size_t>(ncam), 0);
        int count = 0;
        for (int r = 0; r < ncam; ++r) {
            int k = rp[r] - 1;
            const int e = rp[r + 1] - 1;
            while (k < e && ci[k] - 1 < ncam) {
                ++k;
            }
            int k2 = k;
            while (k2 < e && ci[k2] - 1 < ncam + m_np) {
                ++k2;
            }
            m_wStart[static_cast<std::size_t>(r)] = k;
            m_wEnd[static_cast<std::size_t>(r)] = k2;
            count += k2 - k;
        }
        m_w.Release();
        m_w.Allocate(ncam, m_np, count);
        int at = 0;
        m_w.RowPointers()[0] = 1;
        m_wSource.resize(static_cast<std::size_t>(count));
        for (int r = 0; r < ncam; ++r) {
            for (int k = m_wStart[static_cast<std::size_t>(r)]; k < m_wEnd[static_cast<std::size_t>(r)];
                 ++k) {
                m_w.ColumnIndices()[at] = ci[k] - ncam;
                m_wSource[static_cast<std::size_t>(at)] = k;
                ++at;
            }
            m_w.RowPointers()[r + 1] = at + 1;
        }
    } else {
        // Point rows, camera columns: W is the transpose of the cut.
        m_wStart.assign(static_cast<std::size_t>(m_np), 0);
        m_wEnd.assign(static_cast<std::size_t>(m_np), 0);
        std::vector<int> perColumn(static_cast<std::size_t>(ncam) + 1, 0);
        int count = 0;
        for (int r = 0; r < m_np; ++r) {
            int k = rp[r] - 1;
            const int e = rp[r + 1] - 1;
            while (k < e && ci[k] - 1 < m_np) {
                ++k;
            }
            int k2 = k;
            while (k2 < e && ci[k2] - 1 < m_np + ncam) {
                ++perColumn[static_cast<std::size_t>(ci[k2] - 1 - m_np) + 1];
                ++k2;
            }
            m_wStart[static_cast<std::size_t>(r)] = k;
            m_wEnd[static_cast<std::size_t>(r)] = k2;
            count += k2 - k;
        }
        for (int c = 0; c < ncam; ++c) {
            perColumn[static_cast<std::size_t>(c) + 1] += perColumn[static_cast<std::size_t>(c)];
        }
        m_w.Release();
        m_w.Allocate(ncam, m_np, count);
        m_wSource.resize(static_cast<std::size_t>(count));
        for (int c = 0; c <= ncam; ++c) {
            m_w.RowPointers()[c] = perColumn[static_cast<std::size_t>(c)] + 1;
        }
        std::vector<int> next(perColumn.begin(), perColumn.end() - 1);
        for (int r = 0; r < m_np; ++r) {
            for (int k = m_wStart[static_cast<std::size_t>(r)]; k < m_wEnd[static_cast<std::size_t>(r)];
                 ++k) {
                const int at = next[static_cast<std::size_t>(ci[k] - 1 - m_np)]++;
                m_w.ColumnIndices()[at] = r + 1;
                m_wSource[static_cast<std::size_t>(at)] = k;
            }
        }
    }
}

void CztSparseSolver_SBA::FillW(const CztSparseMatrix& a) {
    for (int k = 0; k < m_w.Nnz(); ++k) {
        m_w.Values()[k] = a.Values()[m_wSource[static_cast<std::size_t>(k)]];
    }
}

void CztSparseSolver_SBA::BuildInverseStructure() {
    int nnz = 0;
    for (int s : m_blocks.pointBlockSizes) {
        nnz += s * s;
    }
    m_vInverse.Release();
    m_vInverse.Allocate(m_np, m_np, nnz);
    int at = 0;
    int row = 0;
    m_vInverse.RowPointers()[0] = 1;
    for (int s : m_blocks.pointBlockSizes) {
        for (int i = 0; i < s; ++i) {
            for (int j = 0; j < s; ++j) {
                m_vInverse.ColumnIndices()[at++] = row + j + 1;
            }
            m_vInverse.RowPointers()[row + i + 1] = at + 1;
        }
        row += s;
    }
    m_bInverseReady = true;
}

void CztSparseSolver_SBA::FillInverse(const CztSparseMatrix& a) {
    const int pointOffset = m_blocks.camerasFirst != 0 ? m_nc + m_ns : 0;
    const int* rp = a.RowPointers();
    const int* ci = a.ColumnIndices();
    int o = 0;
    int at = 0;
    std::vector<double> block;
    for (int s : m_blocks.pointBlockSizes) {
        block.assign(static_cast<std::size_t>(s) * static_cast<std::size_t>(s), 0.0);
        const int first = pointOffset + o;
        for (int i = 0; i < s; ++i) {
            const int r = first + i;
            for (int k = rp[r] - 1; k < rp[r + 1] - 1 && ci[k] - 1 < first + s; ++k) {
                const int j = ci[k] - 1 - first;
                if (j >= i) {
                    block[Cell(i, j, s)] = a.Values()[k];
                    block[Cell(j, i, s)] = a.Values()[k];
                }
            }
            block[Cell(i, i, s)] += m_dMu;
        }
        const std::vector<double> original = block;
        if (!InvertBlock(block.data(), s)) {
            // A singular block contributes nothing: its points do not move in this step.
            if (m_blocks.verbose) {
                // One line: the message, then the block row by row, tab-separated.
                std::cout << "Failed to invert structure block";
                for (double v : original) {
                    std::cout << '\t' << v;
                }
                std::cout << std::endl;
            }
            std::fill(block.begin(), block.end(), 0.0);
        }
        std::copy(block.begin(), block.end(), m_vInverse.Values() + at);
        at += s * s;
        o += s;
    }
}

CztSparseMatrix CztSparseSolver_SBA::CameraBlock(const CztSparseMatrix& a) const {
    const int ncam = m_nc + m_ns;
    const int offset = m_blocks.camerasFirst != 0 ? 0 : m_np;
    const int* rp = a.RowPointers();
    const int* ci = a.ColumnIndices();
    int count = 0;
    for (int r = offset; r < offset + ncam; ++r) {
        for (int k = rp[r] - 1; k < rp[r + 1] - 1; ++k) {
            count += (ci[k] - 1 >= offset && ci[k] - 1 < offset + ncam) ? 1 : 0;
        }
    }
    CztSparseMatrix u;
    u.Allocate(ncam, ncam, count);
    int at = 0;
    u.RowPointers()[0] = 1;
    for (int r = offset; r < offset + ncam; ++r) {
        for (int k = rp[r] - 1; k < rp[r + 1] - 1; ++k) {
            if (ci[k] - 1 >= offset && ci[k] - 1 < offset + ncam) {
                u.ColumnIndices()[at] = ci[k] - offset;
                u.Values()[at] = a.Values()[k];
                ++at;
            }
        }
        u.RowPointers()[r - offset + 1] = at + 1;
    }
    return u;
}

void CztSparseSolver_SBA::BuildReducedPattern(const CztSparseMatrix& a) {
    // Rows of one group share W's pattern and so S's: its columns are gathered once per group, a
    // camera's run of columns at a time, and each row takes those on or right of its diagonal.
    const CztSparseMatrix u = CameraBlock(a);
    const int ncam = u.Rows();
    const int* urp = u.RowPointers();
    const int* uci = u.ColumnIndices();
    const int* wrp = m_w.RowPointers();
    const int* wci = m_w.ColumnIndices();
    std::vector<int> marker(static_cast<std::size_t>(ncam), -1);
    std::vector<int> shared;
    std::vector<int> rowPointers(static_cast<std::size_t>(ncam) + 1, 0);
    std::vector<int> columns;
    const int groups = static_cast<int>(m_wGroups.size()) - 1;
    for (int g = 0; g < groups; ++g) {
        const int first = m_wGroups[static_cast<std::size_t>(g)];
        const int end = m_wGroups[static_cast<std::size_t>(g) + 1];
        shared.clear();
        for (int k = wrp[first] - 1; k < wrp[first + 1] - 1; ++k) {
            const int pc = wci[k] - 1;
            for (int run = m_xRunStart[static_cast<std::size_t>(pc)];
                 run < m_xRunStart[static_cast<std::size_t>(pc) + 1]; ++run) {
                const CztRun& span = m_xRuns[static_cast<std::size_t>(run)];
                for (int c = span.column; c < span.column + span.length; ++c) {
                    if (marker[static_cast<std::size_t>(c)] != g) {
                        marker[static_cast<std::size_t>(c)] = g;
                        shared.push_back(c);
                    }
                }
            }
        }
        std::sort(shared.begin(), shared.end());
        for (int r = first; r < end; ++r) {
            auto s = std::lower_bound(shared.begin(), shared.end(), r);
            int ku = urp[r] - 1;
            const int eu = urp[r + 1] - 1;
            while (ku < eu && uci[ku] - 1 < r) {
                ++ku;
            }
            while (s != shared.end() || ku < eu) {
                const int fromU = ku < eu ? uci[ku] - 1 : ncam;
                const int fromS = s != shared.end() ? *s : ncam;
                const int c = std::min(fromU, fromS);
                columns.push_back(c);
                ku += fromU == c ? 1 : 0;
                s += fromS == c ? 1 : 0;
            }
            if (columns.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
                throw std::bad_alloc();
            }
            rowPointers[static_cast<std::size_t>(r) + 1] = static_cast<int>(columns.size());
        }
    }
    CztSparseMatrix reduced;
    reduced.Allocate(ncam, ncam, static_cast<int>(columns.size()));
    for (int r = 0; r <= ncam; ++r) {
        reduced.RowPointers()[r] = rowPointers[static_cast<std::size_t>(r)] + 1;
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
        reduced.ColumnIndices()[k] = columns[k] + 1;
        reduced.Values()[k] = 0.0;
    }
    m_reduced = reduced;
}

void CztSparseSolver_SBA::BuildReducedSources(const CztSparseMatrix& a) {
    const int offset = m_blocks.camerasFirst != 0 ? 0 : m_np;
    const int* rp = a.RowPointers();
    const int* ci = a.ColumnIndices();
    m_reducedSource.assign(static_cast<std::size_t>(m_reduced.Nnz()), -1);
    for (int r = 0; r < m_reduced.Rows(); ++r) {
        int ka = rp[offset + r] - 1;
        const int ea = rp[offset + r + 1] - 1;
        for (int k = m_reduced.RowPointers()[r] - 1; k < m_reduced.RowPointers()[r + 1] - 1; ++k) {
            const int column = m_reduced.ColumnIndices()[k] + offset; // 1-based in A
            while (ka < ea && ci[ka] < column) {
                ++ka;
            }
            if (ka < ea && ci[ka] == column) {
                m_reducedSource[static_cast<std::size_t>(k)] = ka;
            }
        }
    }
}

void CztSparseSolver_SBA::BuildProductStructure() {
    // W^T with, for each of its entries, the position of the same value in W.
    CztSparseMatrix positions = m_w;
    CztSparseMatrix own;
    own.Attach(positions.Values(), positions.ColumnIndices(), positions.RowPointers(), positions.Nnz(),
               positions.Rows(), positions.Columns(), true);
    for (int k = 0; k < own.Nnz(); ++k) {
        own.Values()[k] = k;
    }
    m_wt = own.Transpose();
    m_wtSource.resize(static_cast<std::size_t>(m_wt.Nnz()));
    for (int k = 0; k < m_wt.Nnz(); ++k) {
        m_wtSource[static_cast<std::size_t>(k)] = static_cast<int>(m_wt.Values()[k]);
    }
    m_x = CztSparseMatrix::Multiply(m_vInverse, m_wt);
    // Rows of X that repeat the next row's pattern (the coordinates of one point) are fused.
    const int* xrp = m_x.RowPointers();
    const int* xci = m_x.ColumnIndices();
    m_xSameAsNext.assign(static_cast<std::size_t>(m_x.Rows()), 0);
    for (int r = 0; r + 1 < m_x.Rows(); ++r) {
        m_xSameAsNext[static_cast<std::size_t>(r)] =
            xrp[r + 1] - xrp[r] == xrp[r + 2] - xrp[r + 1] &&
            std::equal(xci + xrp[r] - 1, xci + xrp[r + 1] - 1, xci + xrp[r + 1] - 1);
    }
    // Runs of consecutive columns in each row of X (the parameters of one camera).
    m_xRuns.clear();
    m_xRunStart.assign(static_cast<std::size_t>(m_x.Rows()) + 1, 0);
    for (int r = 0; r < m_x.Rows(); ++r) {
        m_xRunStart[static_cast<std::size_t>(r)] = static_cast<int>(m_xRuns.size());
        const int begin = xrp[r] - 1;
        const int end = xrp[r + 1] - 1;
        for (int k = begin; k < end;) {
            int stop = k + 1;
            while (stop < end && xci[stop] == xci[stop - 1] + 1) {
                ++stop;
            }
            m_xRuns.push_back({xci[k] - 1, k - begin, stop - k});
            k = stop;
        }
    }
    m_xRunStart[static_cast<std::size_t>(m_x.Rows())] = static_cast<int>(m_xRuns.size());
    // Rows of W with the same pattern (the parameters of one camera) are swept together.
    m_wGroups.clear();
    const int* rp = m_w.RowPointers();
    const int* ci = m_w.ColumnIndices();
    for (int r = 0; r < m_w.Rows();) {
        int end = r + 1;
        const int length = rp[r + 1] - rp[r];
        while (end < m_w.Rows() && end - r < kMaxGroup && rp[end + 1] - rp[end] == length &&
               std::equal(ci + rp[r] - 1, ci + rp[r + 1] - 1, ci + rp[end] - 1)) {
            ++end;
        }
        m_wGroups.push_back(r);
        r = end;
    }
    m_wGroups.push_back(m_w.Rows());
}

void CztSparseSolver_SBA::FillProduct() {
    for (int k = 0; k < m_wt.Nnz(); ++k) {
        m_wt.Values()[k] = m_w.Values()[m_wtSource[static_cast<std::size_t>(k)]];
    }
    // X = V^-1 W^T in its fixed pattern, each entry summed in the order of the general product.
    const int rows = m_x.Rows();
    const int* xrp = m_x.RowPointers();
    const int* xci = m_x.ColumnIndices();
    double* xv = m_x.Values();
    const int* vrp = m_vInverse.RowPointers();
    const int* vci = m_vInverse.ColumnIndices();
    const double* vv = m_vInverse.Values();
    const int* trp = m_wt.RowPointers();
    const int* tci = m_wt.ColumnIndices();
    const double* tv = m_wt.Values();
    const int columns = m_x.Columns();
    const long long work = 3LL * m_x.Nnz();
#pragma omp parallel if (work > kZtParallelWork)
    {
        std::vector<int> where(static_cast<std::size_t>(columns), -1);
#pragma omp for schedule(dynamic, 64)
        for (int i = 0; i < rows; ++i) {
            for (int k = xrp[i] - 1; k < xrp[i + 1] - 1; ++k) {
                where[static_cast<std::size_t>(xci[k] - 1)] = k;
                xv[k] = 0.0;
            }
            for (int kv = vrp[i] - 1; kv < vrp[i + 1] - 1; ++kv) {
                const int l = vci[kv] - 1;
                const double v = vv[kv];
                for (int kt = trp[l] - 1; kt < trp[l + 1] - 1; ++kt) {
                    xv[where[static_cast<std::size_t>(tci[kt] - 1)]] += v * tv[kt];
                }
            }
            for (int k = xrp[i] - 1; k < xrp[i + 1] - 1; ++k) {
                where[static_cast<std::size_t>(xci[k] - 1)] = -1;
            }
        }
    }
}

namespace {

// target[j] -= the terms of one to three rows of X, summed left to right before the subtraction.
void SubtractThree(double* __restrict target, double w0, const double* __restrict x0, double w1,
                   const double* __restrict x1, double w2, const double* __restrict x2, int n) {
    for (int j = 0; j < n; ++j) {
        target[j] -= w0 * x0[j] + w1 * x1[j] + w2 * x2[j];
    }
}

void SubtractTwo(double* __restrict target, double w0, const double* __restrict x0, double w1,
                 const double* __restrict x1, int n) {
    for (int j = 0; j < n; ++j) {
        target[j] -= w0 * x0[j] + w1 * x1[j];
    }
}

void SubtractOne(double* __restrict target, double w0, const double* __restrict x0, int n) {
    for (int j = 0; j < n; ++j) {
        target[j] -= w0 * x0[j];
    }
}

} // namespace

void CztSparseSolver_SBA::FillReduced(const CztSparseMatrix& a) {
    // Row by row of the reduced system: U's value, minus the terms of W X in the order of W's row
    // and X's rows, so that every entry is the same for any thread count. Rows of one camera share
    // W's pattern and are swept together, so that each row of X is read once per camera.
    const int ncam = m_reduced.Rows();
    const int* rp = m_reduced.RowPointers();
    const int* ci = m_reduced.ColumnIndices();
    double* values = m_reduced.Values();
    const double* av = a.Values();
    const int* wrp = m_w.RowPointers();
    const int* wci = m_w.ColumnIndices();
    const double* wv = m_w.Values();
    const int* xrp = m_x.RowPointers();
    const double* xv = m_x.Values();
    const int groups = static_cast<int>(m_wGroups.size()) - 1;
    const long long work = static_cast<long long>(m_w.Nnz()) * m_x.Nnz() / std::max(1, m_x.Rows());
#pragma omp parallel if (work > kZtParallelWork)
    {
        std::vector<int> where(static_cast<std::size_t>(ncam) * kMaxGroup, -1);
#pragma omp for schedule(dynamic, 1)
        for (int g = 0; g < groups; ++g) {
            const int first = m_wGroups[static_cast<std::size_t>(g)];
            const int count = m_wGroups[static_cast<std::size_t>(g) + 1] - first;
            for (int q = 0; q < count; ++q) {
                const int r = first + q;
                for (int k = rp[r] - 1; k < rp[r + 1] - 1; ++k) {
                    where[static_cast<std::size_t>(q) * ncam + ci[k] - 1] = k;
                    const int source = m_reducedSource[static_cast<std::size_t>(k)];
                    values[k] = source >= 0 ? av[source] : 0.0;
                }
            }
            const int length = wrp[first + 1] - wrp[first];
            const int* pattern = wci + wrp[first] - 1;
            for (int t = 0; t < length;) {
                const int pc = pattern[t] - 1;
                // Up to three consecutive columns of W whose rows of X share one pattern: their
                // terms are summed first, then subtracted once.
                int fused = 1;
                while (fused < 3 && t + fused < length && pattern[t + fused] - 1 == pc + fused &&
                       m_xSameAsNext[static_cast<std::size_t>(pc + fused - 1)] != 0) {
                    ++fused;
                }
                const double* x0 = xv + xrp[pc] - 1;
                const double* x1 = fused > 1 ? xv + xrp[pc + 1] - 1 : x0;
                const double* x2 = fused > 2 ? xv + xrp[pc + 2] - 1 : x0;
                // A run of consecutive columns of X's row lands on consecutive entries of each
                // reduced row, which hold every column of S's pattern.
                const int runEnd = m_xRunStart[static_cast<std::size_t>(pc) + 1];
                for (int run = m_xRunStart[static_cast<std::size_t>(pc)]; run < runEnd; ++run) {
                    const CztRun& span = m_xRuns[static_cast<std::size_t>(run)];
                    for (int q = 0; q < count; ++q) {
                        const int row = first + q;
                        const int skip = std::max(0, row - span.column);
                        if (skip >= span.length) {
                            break;
                        }
                        const int e = span.entry + skip;
                        const int n = span.length - skip;
                        double* __restrict target =
                            values + where[static_cast<std::size_t>(q) * ncam + span.column + skip];
                        const double* w = wv + wrp[row] - 1 + t;
                        if (fused == 3) {
                            SubtractThree(target, w[0], x0 + e, w[1], x1 + e, w[2], x2 + e, n);
                        } else if (fused == 2) {
                            SubtractTwo(target, w[0], x0 + e, w[1], x1 + e, n);
                        } else {
                            SubtractOne(target, w[0], x0 + e, n);
                        }
                    }
                }
                t += fused;
            }
            for (int q = 0; q < count; ++q) {
                const int r = first + q;
                for (int k = rp[r] - 1; k < rp[r + 1] - 1; ++k) {
                    where[static_cast<std::size_t>(q) * ncam + ci[k] - 1] = -1;
                }
            }
        }
    }
}

int CztSparseSolver_SBA::SolveReduced(const CztSparseMatrix& reduced, const CztDenseVector& rhs,
                                      CztDenseVector& x) {
    // The damping enters as the factorisation's diagonal shift.
    if (m_context.Analyse(reduced) || m_context.FactoriseAndSolve(reduced, rhs, x, m_dMu) != 0) {
        return 1;
    }
    return 0;
}

int CztSparseSolver_SBA::Solve() {
    if (m_pMatrix == nullptr || m_pRightHandSide == nullptr) {
        return 1;
    }
    const CztSparseMatrix& a = *m_pMatrix;
    const CztDenseVector& b = *m_pRightHandSide;
    const int ncam = m_nc + m_ns;
    const int cameraOffset = m_blocks.camerasFirst != 0 ? 0 : m_np;
    const int pointOffset = m_blocks.camerasFirst != 0 ? ncam : 0;
    if (m_solution.Size() != b.Size()) {
        m_solution.Allocate(b.Size());
        m_solution.Fill(0.0);
    }
    if (a.Rows() != ncam + m_np || b.Size() != a.Rows()) {
        m_solution.Fill(0.0);
        return 1;
    }
    // The recorded positions hold for one pattern of A: another matrix builds them anew.
    if (a.Nnz() != m_nStructureNnz) {
        m_bStructureReady = false;
        m_bInverseReady = false;
        m_nStructureNnz = a.Nnz();
    }
    if (ncam > 0 && m_np > 0) {
        const CztDenseVector bc = Slice(b, cameraOffset, ncam);
        const CztDenseVector bp = Slice(b, pointOffset, m_np);
        if (!m_bStructureReady) {
            BuildW(a);
            BuildInverseStructure();
        }
        FillW(a);
        FillInverse(a);
        // X = V^-1 W^T; the reduced system is U - W X, damped by the factorisation's shift.
        if (!m_bStructureReady) {
            // The patterns of X and of the reduced system, once: the union of U's and S's, upper
            // triangle.
            BuildProductStructure();
            FillProduct();
            BuildReducedPattern(a);
            BuildReducedSources(a);
            m_bStructureReady = true;
        } else {
            FillProduct();
        }
        FillReduced(a);
        CztDenseVector rc = bc.Minus(m_w.TimesVector(m_vInverse.TimesVector(bp)));
        const CztSparseMatrix& reduced = m_reduced;
        CztDenseVector dc;
        if (SolveReduced(reduced, rc, dc) != 0) {
            m_solution.Fill(0.0);
            return 1;
        }
        const CztDenseVector dp = m_vInverse.TimesVector(bp.Minus(m_w.TransposedTimesVector(dc)));
        std::copy_n(dc.Data(), ncam, m_solution.Data() + cameraOffset);
        std::copy_n(dp.Data(), m_np, m_solution.Data() + pointOffset);
        return 0;
    }
    if (ncam > 0) {
        m_u = CameraBlock(a);
        const CztSparseMatrix reduced = m_u.UpperTriangle();
        const CztDenseVector bc = Slice(b, cameraOffset, ncam);
        CztDenseVector dc;
        if (SolveReduced(reduced, bc, dc) != 0) {
            m_solution.Fill(0.0);
            return 1;
        }
        std::copy_n(dc.Data(), ncam, m_solution.Data() + cameraOffset);
        return 0;
    }
    if (m_np > 0) {
        if (!m_bInverseReady) {
            BuildInverseStructure();
        }
        FillInverse(a);
        const CztDenseVector dp = m_vInverse.TimesVector(Slice(b, pointOffset, m_np));
        std::copy_n(dp.Data(), m_np, m_solution.Data() + pointOffset);
    }
    return 0;
}
