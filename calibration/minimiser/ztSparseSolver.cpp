/*
 * Solves damped normal equations of a sparse bundle adjustment, either as a general sparse system
 * through CHOLMOD or by eliminating the point blocks first. For the second way AnalyseJacobian
 * lays out the blocks and FillFromJacobian fills them: V within points, W between camera side and
 * points, U on the camera side. FillFromNormal does both from an assembled matrix, and a new
 * pattern there drops the row lists that FillFromJacobian needs. Solve reads V, W and U without
 * changing them, so it can be repeated with other damping. Its reduced system goes to LAPACK when
 * small or well filled, otherwise to CztPardisoContext. Threads divide the work by block, which
 * keeps the order of each sum fixed.
 */
#include "calibration/minimiser/ztSparseSolver.h"
#include "calibration/minimiser/ztParallelFor.h"
#include "calibration/minimiser/ztSingleThreadedBlas.h"
#include "foundation/ztHugePages.h"

#include <lapacke.h>
#include <suitesparse/cholmod.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <mutex>
#include <new>
#include <numeric>

// ---------------------------------------------------------------------------------------------
// CztPardisoContext over CHOLMOD

namespace {

// Iterative refinement steps after each solve.
constexpr int kRefinementSteps = 2;

// The stored upper triangle read as CHOLMOD's lower triangle in compressed columns. The arrays
// belong to the caller.
cholmod_sparse LowerView(int n, std::vector<int>& columnPointers, std::vector<int>& rowIndices,
                         const CztSparseMatrix& matrix) {
    // Row r of the upper triangle holds columns r and later. Read as column r, the same numbers
    // are rows r and later, so the symmetric matrix is described without moving a value.
    cholmod_sparse a{};
    a.nrow = static_cast<std::size_t>(n);
    a.ncol = static_cast<std::size_t>(n);
    a.nzmax = static_cast<std::size_t>(matrix.Nnz());
    a.p = columnPointers.data();
    a.i = rowIndices.data();
    a.nz = nullptr;
    // The struct has no const pointer, hence the cast; analysis and factorisation only read the
    // values.
    a.x = const_cast<double*>(matrix.Values());
    a.z = nullptr;
    // A negative stype tells CHOLMOD that the matrix is symmetric and that its lower triangle is
    // the stored one.
    a.stype = -1;
    a.itype = CHOLMOD_INT;
    a.xtype = CHOLMOD_REAL;
    a.dtype = CHOLMOD_DOUBLE;
    // Holds because each row of the matrix keeps its columns in increasing order.
    a.sorted = 1;
    a.packed = 1;
    return a;
}

} // namespace

CztPardisoContext::CztPardisoContext() = default;

// The factor is freed through m_pCommon, so it must go before cholmod_finish and the delete.
CztPardisoContext::~CztPardisoContext() {
    ReleaseMemory();
    if (m_bStarted) {
        cholmod_finish(m_pCommon);
        delete m_pCommon;
    }
}

// Starts CHOLMOD on first use; later calls return at once, and the common object then lives until
// the destructor.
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

// Compares the matrix with the 0-based copies of the last analysis. The sizes come first, which
// also keeps the loops inside those copies. Without a factor the answer is false, so Analyse does
// its work again after ReleaseMemory.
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

// Returns true on failure, and false both after a new analysis and when the old one still fits.
// Keeping it pays when the same pattern comes back with new values, since only the numeric
// factorisation is then repeated.
bool CztPardisoContext::Analyse(const CztSparseMatrix& matrix) {
    Init();
    if (SamePattern(matrix)) {
        return false;
    }
    ReleaseMemory();
    m_nOrder = matrix.Rows();
    m_columnPointers.resize(static_cast<std::size_t>(m_nOrder) + 1);
    m_rowIndices.resize(static_cast<std::size_t>(matrix.Nnz()));
    // The copies do two jobs: they are the 0-based arrays that CHOLMOD reads and the record that
    // SamePattern compares with.
    for (int i = 0; i <= m_nOrder; ++i) {
        m_columnPointers[static_cast<std::size_t>(i)] = matrix.RowPointers()[i] - 1;
    }
    for (int k = 0; k < matrix.Nnz(); ++k) {
        m_rowIndices[static_cast<std::size_t>(k)] = matrix.ColumnIndices()[k] - 1;
    }
    cholmod_sparse a = LowerView(m_nOrder, m_columnPointers, m_rowIndices, matrix);
    m_pFactor = cholmod_analyze(&a, m_pCommon);
    // Negative statuses are errors and positive ones warnings, so a warning still keeps the
    // factor.
    if (m_pFactor == nullptr || m_pCommon->status < CHOLMOD_OK) {
        ReleaseMemory();
        return true;
    }
    return false;
}

// Solves (matrix + shift I) x = b and returns 0, or 1 on failure. Analyse must have seen the same
// pattern before. When the factorisation or a solve fails the factor is released, so Analyse has
// to run again before the next attempt.
int CztPardisoContext::FactoriseAndSolve(const CztSparseMatrix& matrix, const CztDenseVector& b,
                                         CztDenseVector& x, double shift) {
    if (m_pFactor == nullptr || !SamePattern(matrix) || b.Size() != m_nOrder) {
        return 1;
    }
    cholmod_sparse a = LowerView(m_nOrder, m_columnPointers, m_rowIndices, matrix);
    const CztSingleThreadedBlas singleThreaded;
    // CHOLMOD adds beta to the diagonal while it factorises, so the shift needs no change to the
    // matrix. The second number is the imaginary part, 0 for a real system.
    double beta[2] = {shift, 0.0};
    // The minor is the first column at which the factorisation broke down, and equals n when it
    // went through.
    if (!cholmod_factorize_p(&a, beta, nullptr, 0, m_pFactor, m_pCommon) || m_pCommon->status != CHOLMOD_OK ||
        m_pFactor->minor < m_pFactor->n) {
        ReleaseMemory();
        return 1;
    }
    // Wraps the right-hand side without copying it. CHOLMOD allocates the solution on each call,
    // so it is copied out and freed here.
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
    // Each step solves for the residual b - (A + shift I) x with the factor at hand and adds the
    // correction to x, which wins back accuracy lost to rounding. A failed solve ends the loop and
    // leaves x without that correction.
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
    // A factorisation can succeed and the solution still overflow, so each entry is tested before
    // success is reported.
    for (int i = 0; ok && i < m_nOrder; ++i) {
        ok = std::isfinite(x.Get(i));
    }
    if (!ok) {
        ReleaseMemory();
        return 1;
    }
    return 0;
}

// Clears the order and the pattern copies together with the factor, so no stale pattern can match.
// m_pCommon exists whenever a factor does, because Analyse calls Init first.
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
    // Keeps the pointer and not a copy, so the vector must live until Solve has read it. A
    // solution of another size is replaced by zeros; one that fits keeps its values.
    m_pRightHandSide = b;
    if (b != nullptr && m_solution.Size() != b->Size()) {
        m_solution.Allocate(b->Size());
        m_solution.Fill(0.0);
    }
}

// ---------------------------------------------------------------------------------------------
// CztBlockNormalEquations

namespace {

// Compared with the determinant of a 3 x 3 block, and with each pivot of a block of another size.
constexpr double kSingularDeterminant = 1e-20;

// Reduced systems up to this order, or fuller than kDenseFill up to kDenseMaximum, are factorised
// densely: below that CHOLMOD's analysis and indirections cost more than the flops they save.
constexpr int kDenseReduced = 512;
// The stored share of the reduced system's upper triangle, between 0 and 1.
constexpr double kDenseFill = 0.3;
// At this order the dense matrix takes 4096 * 4096 * 8 bytes, which is 128 MiB.
constexpr int kDenseMaximum = 4096;

// Fills and solves below this many multiply-adds (a fraction of a millisecond) stay on one thread:
// a region that short gains nothing from waking a team. Above it even small scenes gain (a loop ends
// when its chunks are done, without waiting for a team member that was not scheduled).
constexpr long long kBlockParallelWork = 1LL << 19;

// How many rows ahead the fill of a camera-side block fetches.
constexpr int kPrefetchDistance = 8;

// A camera-side block with more rows than this is filled in runs of at most this many rows on
// threads of their own: fixed, so that the sums are the same for any thread count.
constexpr int kFillRunRows = 1 << 14;

// The indices by decreasing work, equal work by index: the order in which tasks are handed out.
std::vector<int> LargestFirst(const std::vector<long long>& work) {
    // For work 5, 9, 5 the result is 1, 0, 2: a plain sort could swap the two equal ones.
    std::vector<int> order(work.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<int>(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return work[static_cast<std::size_t>(a)] > work[static_cast<std::size_t>(b)];
    });
    return order;
}

// Jacobians with more rows than this are analysed on threads, and patterns with more point and
// camera-side pairs, or more points, than this laid out on threads.
constexpr int kParallelRows = 1 << 16;
constexpr std::size_t kParallelPairs = 1 << 13;
constexpr int kParallelPoints = 1 << 12;

// Row-major index of (r, c) in an s x s block, taken in size_t rather than widened from an int product.
std::size_t Cell(int r, int c, int s) {
    // In a block of size 6 the cell (2, 3) is 2 * 6 + 3 = 15.
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(s) + static_cast<std::size_t>(c);
}

// Inverts a dense s x s block in place (row-major); false when it is singular.
bool InvertBlock(double* m, int s) {
    // The cofactors of the first row give the determinant, and the transposed cofactors divided by
    // it give the inverse. For the diagonal block 2, 4, 5 the determinant is 40 and the first
    // entry is 20 / 40 = 0.5.
    if (s == 3) {
        const double c00 = m[4] * m[8] - m[5] * m[7];
        const double c01 = m[5] * m[6] - m[3] * m[8];
        const double c02 = m[3] * m[7] - m[4] * m[6];
        const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
        // Written as a negated comparison, so that a NaN determinant also counts as singular.
        if (!(std::fabs(det) >= kSingularDeterminant)) {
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
    std::vector<double> a(m, m + static_cast<std::size_t>(s) * static_cast<std::size_t>(s));
    // Elimination works on a copy and on this identity, so m keeps its contents when a pivot
    // fails.
    std::vector<double> inv(static_cast<std::size_t>(s) * static_cast<std::size_t>(s), 0.0);
    for (int i = 0; i < s; ++i) {
        inv[Cell(i, i, s)] = 1.0;
    }
    for (int c = 0; c < s; ++c) {
        // The entry of largest magnitude at or below the diagonal becomes the pivot, which limits
        // rounding errors and avoids a zero divisor wherever a row swap can.
        int pivot = c;
        for (int r = c + 1; r < s; ++r) {
            if (std::fabs(a[Cell(r, c, s)]) > std::fabs(a[Cell(pivot, c, s)])) {
                pivot = r;
            }
        }
        if (!(std::fabs(a[Cell(pivot, c, s)]) >= kSingularDeterminant)) {
            return false;
        }
        // Both matrices get the same row operations, so inv holds the inverse once a has become
        // the identity.
        for (int k = 0; k < s; ++k) {
            std::swap(a[Cell(c, k, s)], a[Cell(pivot, k, s)]);
            std::swap(inv[Cell(c, k, s)], inv[Cell(pivot, k, s)]);
        }
        const double d = a[Cell(c, c, s)];
        for (int k = 0; k < s; ++k) {
            a[Cell(c, k, s)] /= d;
            inv[Cell(c, k, s)] /= d;
        }
        // Clears the column above the pivot as well as below it, so no back substitution is needed
        // afterwards.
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

// Widens an index for the containers. It must not be negative, as the conversion would wrap it to
// a huge position.
std::size_t At(int n) { return static_cast<std::size_t>(n); }

} // namespace

CztBlockNormalEquations::CztBlockNormalEquations(const CztBlockDescription& blocks) : m_blocks(blocks) {}

CztBlockNormalEquations::~CztBlockNormalEquations() = default;

// Gives each column its block and its position inside the block: a point column has -1 in
// m_colSide, a camera-side one -1 in m_colPoint. Returns false, before any map is changed, when a
// size is negative or the sizes do not add up to n.
bool CztBlockNormalEquations::MapColumns(int n) {
    const auto valid = [](const std::vector<int>& sizes) {
        return std::all_of(sizes.begin(), sizes.end(), [](int s) { return s >= 0; });
    };
    if (!valid(m_blocks.cameraBlockSizes) || !valid(m_blocks.pointBlockSizes) || m_blocks.sharedCount < 0) {
        return false;
    }
    // Summed in 64 bits, so that sizes too large for int fail the comparison with n and do not
    // wrap.
    const long long nc =
        std::accumulate(m_blocks.cameraBlockSizes.begin(), m_blocks.cameraBlockSizes.end(), 0LL);
    const long long np =
        std::accumulate(m_blocks.pointBlockSizes.begin(), m_blocks.pointBlockSizes.end(), 0LL);
    const int ns = m_blocks.sharedCount;
    if (nc + np + ns != n) {
        return false;
    }
    m_nParameters = n;
    m_colPoint.assign(At(n), -1);
    m_colSide.assign(At(n), -1);
    m_colLocal.assign(At(n), 0);
    // The order is cameras, shared, points, or points, cameras, shared. With cameras of 6 and 6, 2
    // shared parameters and points of 3 and 3, n is 20: in the first order the shared ones start
    // at 12 and the points at 14, in the second the cameras start at 6 and the shared ones at 18.
    const int cameraOffset = m_blocks.camerasFirst != 0 ? 0 : static_cast<int>(np);
    const int pointOffset = m_blocks.camerasFirst != 0 ? static_cast<int>(nc) + ns : 0;
    m_pointStart.clear();
    m_pointSize.clear();
    int at = pointOffset;
    for (int s : m_blocks.pointBlockSizes) {
        for (int k = 0; k < s; ++k) {
            m_colPoint[At(at + k)] = static_cast<int>(m_pointStart.size());
            m_colLocal[At(at + k)] = k;
        }
        m_pointStart.push_back(at);
        m_pointSize.push_back(s);
        at += s;
    }
    m_sideStart.clear();
    m_sideSize.clear();
    m_sideReduced.clear();
    std::vector<int> sides = m_blocks.cameraBlockSizes;
    if (ns > 0) {
        // The shared parameters are one more camera-side block, after the cameras.
        sides.push_back(ns);
    }
    // Two offsets are kept per block: m_sideStart among all parameters and m_sideReduced in the
    // reduced system, which has no points. With points first they differ by the number of point
    // parameters.
    at = cameraOffset;
    int reduced = 0;
    for (int s : sides) {
        for (int k = 0; k < s; ++k) {
            m_colSide[At(at + k)] = static_cast<int>(m_sideStart.size());
            m_colLocal[At(at + k)] = k;
        }
        m_sideStart.push_back(at);
        m_sideSize.push_back(s);
        m_sideReduced.push_back(reduced);
        at += s;
        reduced += s;
    }
    m_nReduced = reduced;
    return true;
}

// Binary search in the range from first up to last, which must be sorted by block. The result is
// an index into the whole vector and not into the range, or -1 when the block is not there.
int CztBlockNormalEquations::FindPair(const std::vector<CztPair>& pairs, int first, int last,
                                      int block) const {
    const auto begin = pairs.begin() + first;
    const auto end = pairs.begin() + last;
    const auto it = std::lower_bound(begin, end, block, [](const CztPair& p, int b) { return p.block < b; });
    return it != end && it->block == block ? static_cast<int>(it - pairs.begin()) : -1;
}

// Turns the coupling lists into storage: offsets for V, W and U, the order of the solve, the fill
// tasks and the reduced system. Both AnalyseJacobian and FillFromNormal end here. The lists may
// hold duplicates in any order, but uPairs[a] must name only blocks b >= a.
void CztBlockNormalEquations::LayOutPatterns(std::vector<std::vector<int>>& wPairs,
                                             std::vector<std::vector<int>>& uPairs) {
    const int points = static_cast<int>(m_pointSize.size());
    const int sides = static_cast<int>(m_sideSize.size());
    // V and W.
    m_vOffset.assign(At(points) + 1, 0);
    m_wStart.assign(At(points) + 1, 0);
    // Each point's list sorted and its values counted on threads, then placed in point order.
    std::vector<int> pointValues(At(points), 0);
    const bool parallelPoints = points >= kParallelPoints;
    ZtParallelFor(points, 256, parallelPoints, [&](int begin, int end, int) {
        for (int p = begin; p < end; ++p) {
            std::vector<int>& list = wPairs[At(p)];
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
            int values = 0;
            for (int a : list) {
                values += m_sideSize[At(a)] * m_pointSize[At(p)];
            }
            pointValues[At(p)] = values;
        }
    });
    // Running sums give each point its own stretch, so the loop below can write on threads without
    // overlap. A point of size 3 takes 9 values of V, and seen by two cameras of size 6 it takes 2
    // * 18 = 36 values of W.
    std::vector<int> valuesStart(At(points) + 1, 0);
    for (int p = 0; p < points; ++p) {
        const int sp = m_pointSize[At(p)];
        m_vOffset[At(p) + 1] = m_vOffset[At(p)] + sp * sp;
        m_wStart[At(p) + 1] = m_wStart[At(p)] + static_cast<int>(wPairs[At(p)].size());
        valuesStart[At(p) + 1] = valuesStart[At(p)] + pointValues[At(p)];
    }
    const int wValues = valuesStart.back();
    m_wPairs.resize(At(m_wStart.back()));
    ZtParallelFor(points, 256, parallelPoints, [&](int begin, int end, int) {
        for (int p = begin; p < end; ++p) {
            int at = m_wStart[At(p)];
            int offset = valuesStart[At(p)];
            for (int a : wPairs[At(p)]) {
                // The last member, columns, is used for the pairs of U only.
                m_wPairs[At(at++)] = {a, offset, 0};
                offset += m_sideSize[At(a)] * m_pointSize[At(p)];
            }
        }
    });
    // The same W blocks listed by camera-side block, through a counting sort. Each entry is a
    // point and an index into m_wPairs, and the entries come out in point order, which fixes the
    // order in which Solve subtracts them.
    std::vector<int> sideCount(At(sides) + 1, 0);
    for (const CztPair& pair : m_wPairs) {
        ++sideCount[At(pair.block) + 1];
    }
    for (int a = 0; a < sides; ++a) {
        sideCount[At(a) + 1] += sideCount[At(a)];
    }
    m_sideWStart = sideCount;
    m_sideW.assign(m_wPairs.size(), {0, 0});
    std::vector<int> next(sideCount.begin(), sideCount.end() - 1);
    for (int p = 0; p < points; ++p) {
        for (int k = m_wStart[At(p)]; k < m_wStart[At(p) + 1]; ++k) {
            m_sideW[At(next[At(m_wPairs[At(k)].block)]++)] = {p, k};
        }
    }
    // U and S: the blocks a residual couples, those a point couples, and the diagonal; each
    // camera-side block on its own, on threads, each thread marking with its own stamps.
    std::vector<long long> solveWork(At(sides), 0);
    std::vector<std::vector<int>> marks(At(ZtParallelWorkers()));
    const bool parallel = m_sideW.size() >= kParallelPairs;
    ZtParallelFor(sides, 1, parallel, [&](int begin, int end, int worker) {
        std::vector<int>& mark = marks[At(worker)];
        // Fills with -1 on a worker's first chunk only. Stamps left by earlier blocks cannot be
        // mistaken for new ones, because each a is handled once.
        mark.resize(At(sides), -1);
        for (int a = begin; a < end; ++a) {
            std::vector<int>& list = uPairs[At(a)];
            // The diagonal block is listed even when nothing couples it: Solve adds the damping
            // there. As the smallest index it comes first after the sort, and the fills rely on
            // that to find the start of the row.
            list.push_back(a);
            for (int b : list) {
                mark[At(b)] = a;
            }
            long long work = 0;
            for (int k = m_sideWStart[At(a)]; k < m_sideWStart[At(a) + 1]; ++k) {
                const auto [p, wi] = m_sideW[At(k)];
                // A point seen by a and b fills block (a, b) of S even if no residual couples the
                // two. Listing that fill-in in U already lets S use the same offsets. The point's
                // list is sorted, so starting at wi gives b >= a.
                for (int wj = wi; wj < m_wStart[At(p) + 1]; ++wj) {
                    const int b = m_wPairs[At(wj)].block;
                    // The multiply-adds of one product: 6 * 6 * 3 = 108 for two cameras of size 6
                    // and a point of size 3.
                    work +=
                        static_cast<long long>(m_sideSize[At(a)]) * m_sideSize[At(b)] * m_pointSize[At(p)];
                    if (mark[At(b)] != a) {
                        mark[At(b)] = a;
                        list.push_back(b);
                    }
                }
            }
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
            solveWork[At(a)] = work;
        }
    });
    m_nSolveWork = std::accumulate(solveWork.begin(), solveWork.end(), 0LL);
    m_solveOrder = LargestFirst(solveWork);
    m_uStart.assign(At(sides) + 1, 0);
    m_uPairs.clear();
    int uValues = 0;
    for (int a = 0; a < sides; ++a) {
        int columns = 0;
        for (int b : uPairs[At(a)]) {
            m_uPairs.push_back({b, uValues, columns});
            uValues += m_sideSize[At(a)] * m_sideSize[At(b)];
            // Counts the entries that stand between the diagonal block and this one in a row of
            // the reduced matrix. The diagonal block is left out because its stored part shrinks
            // from row to row. For blocks of 6, 6 and 2 the values are 0, 0 and 6.
            columns += b != a ? m_sideSize[At(b)] : 0;
        }
        m_uStart[At(a) + 1] = static_cast<int>(m_uPairs.size());
    }
    m_v.resize(At(m_vOffset.back()));
    m_vInverse.resize(m_v.size());
    m_w.resize(At(wValues));
    // Written first by the fills on threads: a large scene's W takes tens of megabytes.
    ZtAdviseHugePages(m_w.data(), m_w.size() * sizeof(double));
    // The size of the largest block Y that an elimination forms; each worker gets a buffer this
    // large.
    m_nYStride = 0;
    for (int a = 0; a < sides; ++a) {
        for (int k = m_sideWStart[At(a)]; k < m_sideWStart[At(a) + 1]; ++k) {
            const int p = m_sideW[At(k)].first;
            m_nYStride = std::max(m_nYStride, m_sideSize[At(a)] * m_pointSize[At(p)]);
        }
    }
    m_u.resize(At(uValues));
    m_s.resize(m_u.size());
    // These calls come last because they read the pairs, starts and stride set above.
    LayOutFillTasks();
    LayOutReduced();
    EnsureScratch();
}

// Turns the camera-side blocks, the longest row lists first, into tasks for FillFromJacobian. A
// block with many rows is cut into runs, each with a private stretch of m_parts to add into; the
// others write straight into m_u, marked by a part of -1.
void CztBlockNormalEquations::LayOutFillTasks() {
    m_fillTasks.clear();
    m_cutBlocks.clear();
    std::size_t parts = 0;
    // After FillFromNormal there are no row lists, and so no tasks.
    if (m_sideRowStart.size() == m_sideSize.size() + 1) {
        for (const int a : m_fillOrder) {
            const int first = m_sideRowStart[At(a)];
            const int rows = m_sideRowStart[At(a) + 1] - first;
            // Rounds up: 40000 rows give 3 runs, which end at rows 13333, 26666 and 40000.
            const int runs = rows > kFillRunRows ? (rows + kFillRunRows - 1) / kFillRunRows : 1;
            if (runs == 1) {
                m_fillTasks.push_back({a, first, first + rows, -1});
                continue;
            }
            // Several threads may work on one cut block, so each run has its own copy of the row
            // of U with the block's gradient behind it.
            const std::size_t partSize = At(URowSize(a) + m_sideSize[At(a)]);
            m_cutBlocks.push_back({a, parts, runs});
            for (int k = 0; k < runs; ++k) {
                // The product is taken in 64 bits, since rows * k can exceed int. Each run ends
                // where the next begins, so no row is lost or counted twice.
                const int begin = first + static_cast<int>(static_cast<long long>(rows) * k / runs);
                const int end = first + static_cast<int>(static_cast<long long>(rows) * (k + 1) / runs);
                m_fillTasks.push_back({a, begin, end, static_cast<std::ptrdiff_t>(parts + At(k) * partSize)});
            }
            parts += At(runs) * partSize;
        }
    }
    m_parts.resize(parts);
}

// Chooses dense or sparse storage for the reduced system and builds its structure. The values
// arrive with each Solve, through ScatterReducedRow.
void CztBlockNormalEquations::LayOutReduced() {
    const int nr = m_nReduced;
    const int sides = static_cast<int>(m_sideSize.size());
    long long stored = 0;
    for (int a = 0; a < sides; ++a) {
        const long long sa = m_sideSize[At(a)];
        for (int k = m_uStart[At(a)]; k < m_uStart[At(a) + 1]; ++k) {
            const int b = m_uPairs[At(k)].block;
            // Of a diagonal block only the upper half is stored. Two coupled cameras of size 6
            // give 21 + 36 + 21 = 78 entries, the whole upper triangle of order 12.
            stored += b == a ? sa * (sa + 1) / 2 : sa * m_sideSize[At(b)];
        }
    }
    // For order 1000 the full triangle has 500500 entries, so about 150150 stored ones are enough
    // to choose the dense form.
    const double full = 0.5 * static_cast<double>(nr) * (nr + 1.0);
    m_bDense =
        nr <= kDenseReduced || (nr <= kDenseMaximum && static_cast<double>(stored) >= kDenseFill * full);
    m_reduced.Release();
    m_reduced.CreateEmpty();
    // A factor kept by the context belongs to the previous pattern.
    m_context.ReleaseMemory();
    if (m_bDense) {
        m_dense.assign(At(nr) * At(nr), 0.0);
    } else {
        m_dense.clear();
        if (stored > std::numeric_limits<int>::max()) {
            throw std::bad_alloc();
        }
        // The columns of each row come out in increasing order, as LowerView states to CHOLMOD,
        // because the pairs are sorted by block and m_sideReduced grows with the block.
        m_reduced.Allocate(nr, nr, static_cast<int>(stored));
        int* rp = m_reduced.RowPointers();
        int* ci = m_reduced.ColumnIndices();
        int at = 0;
        rp[0] = 1;
        for (int a = 0; a < sides; ++a) {
            const int sa = m_sideSize[At(a)];
            for (int i = 0; i < sa; ++i) {
                for (int k = m_uStart[At(a)]; k < m_uStart[At(a) + 1]; ++k) {
                    const int b = m_uPairs[At(k)].block;
                    // In the diagonal block row i starts at its own diagonal entry; the blocks
                    // after it are stored whole.
                    for (int j = b == a ? i : 0; j < m_sideSize[At(b)]; ++j) {
                        ci[at] = m_sideReduced[At(b)] + j + 1;
                        m_reduced.Values()[at] = 0.0;
                        ++at;
                    }
                }
                rp[m_sideReduced[At(a)] + i + 1] = at + 1;
            }
        }
    }
    m_reducedRhs.Allocate(nr);
    m_reducedRhs.Fill(0.0);
    m_reducedSolution.Allocate(nr);
    m_reducedSolution.Fill(0.0);
}

// Gives each worker a map from camera-side block to value offset and a buffer for one Y block. The
// fill and the solve call it again before their threads start, in case there are more workers than
// before. Old contents do no harm, because a task writes the entries that it later reads.
void CztBlockNormalEquations::EnsureScratch() {
    const int threads = ZtParallelWorkers();
    const std::size_t size = At(threads) * std::max<std::size_t>(m_sideSize.size(), 1);
    const std::size_t ySize = At(threads) * At(std::max(m_nYStride, 1));
    if (threads > m_nScratchThreads || m_scratch.size() < size || m_yScratch.size() < ySize) {
        m_scratch.assign(size, -1);
        m_yScratch.assign(ySize, 0.0);
        m_nScratchThreads = threads;
    }
}

// Works out what depends on J's pattern alone: each row split into segments of one block, the rows
// that touch each block, and the coupling lists for LayOutPatterns. It must run again when the
// pattern changes, but not for new values. On failure m_bReady stays false, and the fill and the
// solve refuse to run.
bool CztBlockNormalEquations::AnalyseJacobian(const CztSparseMatrix& j) {
    m_bReady = false;
    if (!MapColumns(j.Columns())) {
        return false;
    }
    const int m = j.Rows();
    const int n = j.Columns();
    const int* rp = j.RowPointers();
    const int* ci = j.ColumnIndices();
    const int points = static_cast<int>(m_pointSize.size());
    const int sides = static_cast<int>(m_sideSize.size());
    // The rows' block segments: counted, then written, row by row on threads.
    const bool parallel = m > kParallelRows;
    m_rowSegments.assign(At(m) + 1, 0);
    const auto blockOf = [&](int c) {
        const bool point = m_colPoint[At(c)] >= 0;
        return std::pair<bool, int>(point, point ? m_colPoint[At(c)] : m_colSide[At(c)]);
    };
    bool valid = true;
    long long fillWork = 0;
    // One flag per worker, held as char: std::vector<bool> packs its flags into shared words, and
    // threads writing neighbouring ones would race.
    std::vector<char> validParts(At(ZtParallelWorkers()), 1);
    std::vector<long long> fillWorkParts(At(ZtParallelWorkers()), 0);
    ZtParallelFor(m, 1024, parallel, [&](int begin, int end, int worker) {
        for (int r = begin; r < end; ++r) {
            int count = 0;
            std::pair<bool, int> last{false, -1};
            for (int k = rp[r] - 1; k < rp[r + 1] - 1; ++k) {
                const int c = ci[k] - 1;
                if (c < 0 || c >= n) {
                    validParts[At(worker)] = false;
                    break;
                }
                const std::pair<bool, int> block = blockOf(c);
                // A segment ends where the block changes. Columns are sorted and blocks
                // contiguous, so a block has at most one segment per row: six columns of a camera
                // and three of a point make two segments.
                if (count == 0 || block != last) {
                    ++count;
                    last = block;
                }
            }
            m_rowSegments[At(r) + 1] = count;
            const long long length = rp[r + 1] - rp[r];
            // The square of the row's length stands for its outer product; the total decides
            // whether the fill uses threads.
            fillWorkParts[At(worker)] += length * length;
        }
    });
    for (const char part : validParts) {
        valid = valid && part != 0;
    }
    for (const long long part : fillWorkParts) {
        fillWork += part;
    }
    // The second pass looks up blocks without testing the columns, so bad ones must stop here.
    if (!valid) {
        return false;
    }
    m_nFillWork = fillWork;
    for (int r = 0; r < m; ++r) {
        m_rowSegments[At(r) + 1] += m_rowSegments[At(r)];
    }
    m_segments.resize(At(m_rowSegments[At(m)]));
    ZtAdviseHugePages(m_segments.data(), m_segments.size() * sizeof(CztSegment));
    ZtParallelFor(m, 1024, parallel, [&](int begin, int end, int) {
        for (int r = begin; r < end; ++r) {
            // Stands one before the row's first slot, so that the first entry opens a segment
            // whatever last holds.
            int at = m_rowSegments[At(r)] - 1;
            std::pair<bool, int> last{false, -1};
            for (int k = rp[r] - 1; k < rp[r + 1] - 1; ++k) {
                const std::pair<bool, int> block = blockOf(ci[k] - 1);
                if (at < m_rowSegments[At(r)] || block != last) {
                    m_segments[At(++at)] = {block.second, k, k + 1, block.first};
                    last = block;
                } else {
                    m_segments[At(at)].end = k + 1;
                }
            }
        }
    });
    // Per point and per camera-side block its (row, segment) entries in row order: a counting sort
    // of the segments, each of a few runs of rows counted and scattered on a thread of its own
    // (the same lists for any number of runs).
    const int rowRuns = parallel ? std::max(1, std::min(ZtParallelWorkers(), m / 4096)) : 1;
    const int blocks = points + sides;
    // Per run and block (points, then camera-side blocks) its segments, then where they go.
    std::vector<int> runCount(At(rowRuns) * At(blocks), 0);
    const auto blockIndex = [points](const CztSegment& segment) {
        return segment.point ? segment.block : points + segment.block;
    };
    const auto runRows = [m, rowRuns](int run) {
        return std::pair<int, int>(static_cast<int>(static_cast<long long>(m) * run / rowRuns),
                                   static_cast<int>(static_cast<long long>(m) * (run + 1) / rowRuns));
    };
    ZtParallelFor(rowRuns, 1, rowRuns > 1, [&](int begin, int end, int) {
        for (int run = begin; run < end; ++run) {
            int* count = runCount.data() + At(run) * At(blocks);
            const auto [first, last] = runRows(run);
            for (int s = m_rowSegments[At(first)]; s < m_rowSegments[At(last)]; ++s) {
                ++count[blockIndex(m_segments[At(s)])];
            }
        }
    });
    m_pointRowStart.assign(At(points) + 1, 0);
    m_sideRowStart.assign(At(sides) + 1, 0);
    int total = 0;
    // Turns the counts into starting positions, block by block and within a block run by run, so
    // that the runs can scatter on threads and still keep row order. If two runs hold 2 and 3
    // segments of block 0, they start at 0 and 2, and block 1 starts at 5.
    for (int block = 0; block < blocks; ++block) {
        // The camera-side lists go into a vector of their own, so their positions begin at 0
        // again.
        if (block == points) {
            total = 0;
        }
        for (int run = 0; run < rowRuns; ++run) {
            int& count = runCount[At(run) * At(blocks) + At(block)];
            const int segments = count;
            count = total;
            total += segments;
        }
        (block < points ? m_pointRowStart[At(block) + 1] : m_sideRowStart[At(block - points) + 1]) = total;
    }
    std::vector<long long> fillWorkOfSide(At(sides), 0);
    for (int a = 0; a < sides; ++a) {
        fillWorkOfSide[At(a)] = m_sideRowStart[At(a) + 1] - m_sideRowStart[At(a)];
    }
    // Blocks with the most rows come first, both in the marking loop below and among the fill
    // tasks.
    m_fillOrder = LargestFirst(fillWorkOfSide);
    m_pointRows.resize(At(m_pointRowStart.back()));
    m_sideRows.resize(At(m_sideRowStart.back()));
    ZtParallelFor(rowRuns, 1, rowRuns > 1, [&](int begin, int end, int) {
        for (int run = begin; run < end; ++run) {
            int* next = runCount.data() + At(run) * At(blocks);
            const auto [first, last] = runRows(run);
            for (int r = first; r < last; ++r) {
                for (int s = m_rowSegments[At(r)]; s < m_rowSegments[At(r) + 1]; ++s) {
                    const CztSegment& segment = m_segments[At(s)];
                    auto& rows = segment.point ? m_pointRows : m_sideRows;
                    rows[At(next[blockIndex(segment)]++)] = {r, s};
                }
            }
        }
    });
    // The camera-side blocks each point's rows couple it with, and per camera-side block the later
    // ones its rows couple it with.
    std::vector<std::vector<int>> wPairs(At(points));
    std::vector<std::vector<int>> uPairs(At(sides));
    ZtParallelFor(points, 256, parallel, [&](int begin, int end, int) {
        for (int p = begin; p < end; ++p) {
            std::vector<int>& list = wPairs[At(p)];
            for (int k = m_pointRowStart[At(p)]; k < m_pointRowStart[At(p) + 1]; ++k) {
                const int row = m_pointRows[At(k)].first;
                for (int t = m_rowSegments[At(row)]; t < m_rowSegments[At(row) + 1]; ++t) {
                    if (!m_segments[At(t)].point) {
                        list.push_back(m_segments[At(t)].block);
                    }
                }
            }
            // Sorted here, on threads: the lay-out that follows finds them in order.
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
        }
    });
    // A block is listed once per side (marked with the side), not once per row.
    std::vector<std::vector<int>> marks(At(ZtParallelWorkers()));
    ZtParallelFor(sides, 1, parallel, [&](int begin, int end, int worker) {
        std::vector<int>& mark = marks[At(worker)];
        mark.resize(At(sides), -1);
        for (int task = begin; task < end; ++task) {
            // The lists belong to a and not to the task, so the order of handling does not show in
            // the result.
            const int a = m_fillOrder[At(task)];
            std::vector<int>& list = uPairs[At(a)];
            for (int k = m_sideRowStart[At(a)]; k < m_sideRowStart[At(a) + 1]; ++k) {
                const int row = m_sideRows[At(k)].first;
                for (int t = m_rowSegments[At(row)]; t < m_rowSegments[At(row) + 1]; ++t) {
                    const CztSegment& other = m_segments[At(t)];
                    // Only later blocks are listed, because U keeps its upper triangle;
                    // LayOutPatterns adds the diagonal.
                    if (!other.point && other.block > a && mark[At(other.block)] != a) {
                        mark[At(other.block)] = a;
                        list.push_back(other.block);
                    }
                }
            }
            std::sort(list.begin(), list.end());
        }
    });
    LayOutPatterns(wPairs, uPairs);
    // Drops the pattern remembered by FillFromNormal, so that its next call makes a lay-out of its
    // own and does not take this one for it.
    m_normalRows.clear();
    m_normalColumns.clear();
    m_bReady = true;
    return true;
}

// Computes the blocks of J^T J and the gradient g = J^T e. The matrix j must have the pattern last
// analysed, because the segments hold positions in its arrays. A point task and a camera-side task
// write to separate parts of g. Without a valid lay-out nothing is written, not even g.
void CztBlockNormalEquations::FillFromJacobian(const CztSparseMatrix& j, const double* e, double* g) {
    if (!m_bReady) {
        return;
    }
    EnsureScratch();
    const double* jv = j.Values();
    const int* ci = j.ColumnIndices();
    const int points = static_cast<int>(m_pointSize.size());
    const bool parallel = m_nFillWork > kBlockParallelWork;
    const std::size_t stride = std::max<std::size_t>(m_sideSize.size(), 1);
    // Each point's V, W and gradient from its rows, in row order.
    ZtParallelFor(points, 64, parallel, [&](int begin, int end, int worker) {
        for (int p = begin; p < end; ++p) {
            int* where = m_scratch.data() + At(worker) * stride;
            const int sp = m_pointSize[At(p)];
            double* v = m_v.data() + m_vOffset[At(p)];
            double* gp = g + m_pointStart[At(p)];
            std::fill(v, v + sp * sp, 0.0);
            std::fill(gp, gp + sp, 0.0);
            for (int k = m_wStart[At(p)]; k < m_wStart[At(p) + 1]; ++k) {
                const CztPair& pair = m_wPairs[At(k)];
                where[pair.block] = pair.offset;
                std::fill_n(m_w.data() + pair.offset, m_sideSize[At(pair.block)] * sp, 0.0);
            }
            // Each row that touches the point adds its outer product. Point entries 1, 2, 0 with a
            // residual of 0.5 add 0.5, 1, 0 to the gradient and 1, 2 / 2, 4 to the upper left
            // corner of V.
            for (int k = m_pointRowStart[At(p)]; k < m_pointRowStart[At(p) + 1]; ++k) {
                const auto [row, s] = m_pointRows[At(k)];
                const CztSegment& ps = m_segments[At(s)];
                const double er = e[row];
                for (int a = ps.begin; a < ps.end; ++a) {
                    const int la = m_colLocal[At(ci[a] - 1)];
                    gp[la] += jv[a] * er;
                    // Both halves of V are summed, since InvertBlock and Multiply read the whole
                    // block.
                    for (int b = ps.begin; b < ps.end; ++b) {
                        v[la * sp + m_colLocal[At(ci[b] - 1)]] += jv[a] * jv[b];
                    }
                }
                for (int t = m_rowSegments[At(row)]; t < m_rowSegments[At(row) + 1]; ++t) {
                    const CztSegment& es = m_segments[At(t)];
                    if (es.point) {
                        continue;
                    }
                    // A block of W has a row per camera-side parameter and a column per point
                    // parameter, so its row stride is sp.
                    double* w = m_w.data() + where[es.block];
                    for (int a = es.begin; a < es.end; ++a) {
                        double* wr = w + m_colLocal[At(ci[a] - 1)] * sp;
                        for (int b = ps.begin; b < ps.end; ++b) {
                            wr[m_colLocal[At(ci[b] - 1)]] += jv[a] * jv[b];
                        }
                    }
                }
            }
        }
    });
    // Each camera-side block's row of U and its gradient, in row order; the largest tasks first, so
    // that none holds up the end of the loop.
    const int tasks = static_cast<int>(m_fillTasks.size());
    ZtParallelFor(tasks, 1, parallel, [&](int begin, int end, int worker) {
        for (int task = begin; task < end; ++task) {
            const CztFillTask& t = m_fillTasks[At(task)];
            const int a = t.block;
            int* where = m_scratch.data() + At(worker) * stride;
            const int sa = m_sideSize[At(a)];
            // The block's row of U in place, or the task's part: where is relative to the row's start.
            const int rowStart = m_uPairs[At(m_uStart[At(a)])].offset;
            double* values = t.part < 0 ? m_u.data() + rowStart : m_parts.data() + t.part;
            for (int k = m_uStart[At(a)]; k < m_uStart[At(a) + 1]; ++k) {
                const CztPair& pair = m_uPairs[At(k)];
                where[pair.block] = pair.offset - rowStart;
                std::fill_n(values + where[pair.block], sa * m_sideSize[At(pair.block)], 0.0);
            }
            double* ga = t.part < 0 ? g + m_sideStart[At(a)] : values + URowSize(a);
            std::fill(ga, ga + sa, 0.0);
            FillSideRows(a, t.first, t.last, where, values, ga, jv, ci, e);
            // A run of a cut block is not mirrored here: its diagonal block is complete only after
            // all parts are added.
            if (t.part < 0) {
                MirrorDiagonal(a);
            }
        }
    });
    // The parts of each cut block added in the order of their rows.
    for (const CztCutBlock& cut : m_cutBlocks) {
        const int a = cut.block;
        const int sa = m_sideSize[At(a)];
        const int rowSize = URowSize(a);
        double* u = m_u.data() + m_uPairs[At(m_uStart[At(a)])].offset;
        double* ga = g + m_sideStart[At(a)];
        std::fill_n(u, rowSize, 0.0);
        std::fill_n(ga, sa, 0.0);
        for (int k = 0; k < cut.parts; ++k) {
            // A part holds rowSize values of U and then sa values of the gradient, the size that
            // LayOutFillTasks reserved.
            const double* part = m_parts.data() + cut.offset + At(k) * At(rowSize + sa);
            for (int i = 0; i < rowSize; ++i) {
                u[i] += part[i];
            }
            for (int i = 0; i < sa; ++i) {
                ga[i] += part[rowSize + i];
            }
        }
        MirrorDiagonal(a);
    }
}

// Adds the entries first up to last of block a's row list into values and ga, which the caller has
// zeroed. The map where must give, for each block b >= a found in these rows, its offset within
// values. The same code thus serves U itself and the private part of a run.
void CztBlockNormalEquations::FillSideRows(int a, int first, int last, const int* where, double* values,
                                           double* ga, const double* jv, const int* ci,
                                           const double* e) const {
    for (int k = first; k < last; ++k) {
        // The rows of a block lie all over J: their segments and values are fetched ahead.
        if (k + 2 * kPrefetchDistance < last) {
            // Fetched at twice the distance, because the step below reads this segment eight rows
            // later to learn where its values lie.
            __builtin_prefetch(&m_segments[At(m_sideRows[At(k + 2 * kPrefetchDistance)].second)]);
        }
        if (k + kPrefetchDistance < last) {
            const auto [aheadRow, aheadSegment] = m_sideRows[At(k + kPrefetchDistance)];
            const int at = m_segments[At(aheadSegment)].begin;
            __builtin_prefetch(jv + at);
            __builtin_prefetch(ci + at);
            __builtin_prefetch(e + aheadRow);
            __builtin_prefetch(&m_rowSegments[At(aheadRow)]);
        }
        const auto [row, s] = m_sideRows[At(k)];
        const CztSegment& as = m_segments[At(s)];
        const double er = e[row];
        for (int x = as.begin; x < as.end; ++x) {
            ga[m_colLocal[At(ci[x] - 1)]] += jv[x] * er;
        }
        // Segments before s hold smaller columns, that is earlier camera-side blocks or points
        // that come first. Points that follow the cameras are dropped by the test below.
        for (int t = s; t < m_rowSegments[At(row) + 1]; ++t) {
            const CztSegment& bs = m_segments[At(t)];
            if (bs.point || bs.block < a) {
                continue;
            }
            const int sb = m_sideSize[At(bs.block)];
            double* u = values + where[bs.block];
            // The diagonal block's upper half only; the lower half mirrors it below.
            const bool diagonal = t == s;
            for (int x = as.begin; x < as.end; ++x) {
                double* ur = u + m_colLocal[At(ci[x] - 1)] * sb;
                // Columns increase within a segment, so starting at x gives local columns at or
                // after the local row.
                for (int y = diagonal ? x : bs.begin; y < bs.end; ++y) {
                    ur[m_colLocal[At(ci[y] - 1)]] += jv[x] * jv[y];
                }
            }
        }
    }
}

// Counts the values of block a's row of U, the diagonal block in full: blocks of 6, 6 and 2 in the
// row of a camera of size 6 make 6 * 14 = 84.
int CztBlockNormalEquations::URowSize(int a) const {
    const int sa = m_sideSize[At(a)];
    int size = 0;
    for (int k = m_uStart[At(a)]; k < m_uStart[At(a) + 1]; ++k) {
        size += sa * m_sideSize[At(m_uPairs[At(k)].block)];
    }
    return size;
}

// Copies the upper half of the diagonal block into the lower one, since FillSideRows sums the
// upper half only and Multiply reads the block whole.
void CztBlockNormalEquations::MirrorDiagonal(int a) {
    const int sa = m_sideSize[At(a)];
    const int k = FindPair(m_uPairs, m_uStart[At(a)], m_uStart[At(a) + 1], a);
    if (k < 0) {
        return;
    }
    double* u = m_u.data() + m_uPairs[At(k)].offset;
    for (int x = 0; x < sa; ++x) {
        for (int y = 0; y < x; ++y) {
            u[x * sa + y] = u[y * sa + x];
        }
    }
}

// Loads V, W and U from the upper triangle of an assembled normal matrix. Entries below the
// diagonal are skipped, and blocks between different points are left out because the elimination
// treats each point on its own. Returns false for a matrix that is not square or does not match
// the block sizes.
bool CztBlockNormalEquations::FillFromNormal(const CztSparseMatrix& a) {
    const int n = a.Rows();
    if (a.Columns() != n) {
        m_bReady = false;
        return false;
    }
    const int* rp = a.RowPointers();
    const int* ci = a.ColumnIndices();
    // The lay-out is kept when the structure equals that of the last call. The order 0 is tested
    // before the arrays, since an empty matrix can have null ones.
    const bool samePattern = m_bReady && n == m_nParameters && m_normalRows.size() == At(n) + 1 &&
                             m_normalColumns.size() == At(a.Nnz()) &&
                             (n == 0 || (std::equal(rp, rp + n + 1, m_normalRows.begin()) &&
                                         std::equal(ci, ci + a.Nnz(), m_normalColumns.begin())));
    // Classifies entry (r, c) of the upper triangle: 0 within one point, 1 camera-side with point,
    // 2 between camera-side blocks, -1 between two points (not kept).
    const auto kind = [&](int r, int c) {
        const bool pr = m_colPoint[At(r)] >= 0;
        const bool pc = m_colPoint[At(c)] >= 0;
        if (pr && pc) {
            return m_colPoint[At(r)] == m_colPoint[At(c)] ? 0 : -1;
        }
        return pr || pc ? 1 : 2;
    };
    if (!samePattern) {
        // Stays false when MapColumns refuses, so that Solve does not run on a lay-out of another
        // size.
        m_bReady = false;
        if (!MapColumns(n)) {
            return false;
        }
        std::vector<std::vector<int>> wPairs(m_pointSize.size());
        std::vector<std::vector<int>> uPairs(m_sideSize.size());
        for (int r = 0; r < n; ++r) {
            for (int k = rp[r] - 1; k < rp[r + 1] - 1; ++k) {
                const int c = ci[k] - 1;
                if (c < r || c >= n) {
                    continue;
                }
                const int type = kind(r, c);
                if (type == 1) {
                    // Which index belongs to the point depends on the parameter order: with
                    // cameras first it is the column, otherwise the row.
                    const bool pointRow = m_colPoint[At(r)] >= 0;
                    wPairs[At(m_colPoint[At(pointRow ? r : c)])].push_back(m_colSide[At(pointRow ? c : r)]);
                } else if (type == 2) {
                    // Since c >= r and camera-side columns follow the block order, the first block
                    // is never the later one.
                    uPairs[At(m_colSide[At(r)])].push_back(m_colSide[At(c)]);
                }
            }
        }
        for (auto& list : uPairs) {
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
        }
        // The row lists describe a Jacobian that this lay-out does not come from. With
        // m_sideRowStart empty, LayOutFillTasks makes no tasks.
        m_rowSegments.clear();
        m_segments.clear();
        m_pointRowStart.clear();
        m_pointRows.clear();
        m_sideRowStart.clear();
        m_sideRows.clear();
        m_nFillWork = 0;
        LayOutPatterns(wPairs, uPairs);
        if (rp != nullptr) {
            m_normalRows.assign(rp, rp + n + 1);
            m_normalColumns.assign(ci, ci + a.Nnz());
        }
        m_bReady = true;
    }
    // Only stored entries are written below, so the rest must read as 0, among them blocks of U
    // that exist just for the fill-in.
    std::fill(m_v.begin(), m_v.end(), 0.0);
    std::fill(m_w.begin(), m_w.end(), 0.0);
    std::fill(m_u.begin(), m_u.end(), 0.0);
    for (int r = 0; r < n; ++r) {
        for (int k = rp[r] - 1; k < rp[r + 1] - 1; ++k) {
            const int c = ci[k] - 1;
            if (c < r || c >= n) {
                continue;
            }
            const double value = a.Values()[k];
            const int lr = m_colLocal[At(r)];
            const int lc = m_colLocal[At(c)];
            switch (kind(r, c)) {
            case 0: {
                const int p = m_colPoint[At(r)];
                const int sp = m_pointSize[At(p)];
                double* v = m_v.data() + m_vOffset[At(p)];
                // V is kept in full, so each entry goes to both halves; a diagonal entry is
                // written twice with one value.
                v[lr * sp + lc] = value;
                v[lc * sp + lr] = value;
                break;
            }
            case 1: {
                const bool pointRow = m_colPoint[At(r)] >= 0;
                const int p = m_colPoint[At(pointRow ? r : c)];
                const int side = m_colSide[At(pointRow ? c : r)];
                // The pair is always found, because the lay-out was made from a matrix with this
                // same entry.
                const int pair = FindPair(m_wPairs, m_wStart[At(p)], m_wStart[At(p) + 1], side);
                const int lp = pointRow ? lr : lc;
                const int ls = pointRow ? lc : lr;
                m_w[At(m_wPairs[At(pair)].offset + ls * m_pointSize[At(p)] + lp)] = value;
                break;
            }
            case 2: {
                const int sr = m_colSide[At(r)];
                const int sc = m_colSide[At(c)];
                const int pair = FindPair(m_uPairs, m_uStart[At(sr)], m_uStart[At(sr) + 1], sc);
                const int sb = m_sideSize[At(sc)];
                double* u = m_u.data() + m_uPairs[At(pair)].offset;
                u[lr * sb + lc] = value;
                // Sets the lower half of a diagonal block as well, which MirrorDiagonal does for
                // the other way of filling.
                if (sr == sc) {
                    u[lc * sb + lr] = value;
                }
                break;
            }
            default:
                break;
            }
        }
    }
    return true;
}

// Copies block row a of S into the upper triangle of the reduced matrix, dense or sparse. It
// writes only the rows of block a, so the tasks of Solve can call it at the same time.
void CztBlockNormalEquations::ScatterReducedRow(int a) {
    const int sa = m_sideSize[At(a)];
    const int first = m_sideReduced[At(a)];
    const int nr = m_nReduced;
    for (int i = 0; i < sa; ++i) {
        const int row = first + i;
        if (m_bDense) {
            // The factor of the last solve lies here: clear the row's upper part first.
            double* d = m_dense.data() + At(row) * At(nr);
            std::fill(d + row, d + nr, 0.0);
            for (int k = m_uStart[At(a)]; k < m_uStart[At(a) + 1]; ++k) {
                const CztPair& pair = m_uPairs[At(k)];
                const int sb = m_sideSize[At(pair.block)];
                const double* s = m_s.data() + pair.offset + i * sb;
                const int column = m_sideReduced[At(pair.block)];
                for (int j = pair.block == a ? i : 0; j < sb; ++j) {
                    d[column + j] = s[j];
                }
            }
        } else {
            // The row pointers are 1-based. A row begins with what is left of the diagonal block
            // from column i on, which is sa - i entries.
            double* d = m_reduced.Values() + m_reduced.RowPointers()[row] - 1;
            for (int k = m_uStart[At(a)]; k < m_uStart[At(a) + 1]; ++k) {
                const CztPair& pair = m_uPairs[At(k)];
                const int sb = m_sideSize[At(pair.block)];
                const double* s = m_s.data() + pair.offset + i * sb;
                if (pair.block == a) {
                    std::copy(s + i, s + sb, d);
                } else {
                    // For blocks of 6, 6 and 2 and i = 2 the diagonal block leaves 4 entries, so
                    // the second block starts at 4 and the third at 4 + 6 = 10.
                    std::copy(s, s + sb, d + (sa - i) + pair.columns);
                }
            }
        }
    }
}

// Solves the reduced system that Solve has just assembled, leaving the result in
// m_reducedSolution. Returns 1 when the matrix is not positive definite or the result is not
// finite. Without camera-side parameters there is nothing to solve, and the points follow on their
// own.
int CztBlockNormalEquations::FactoriseAndSolve() {
    const int nr = m_nReduced;
    if (nr == 0) {
        return 0;
    }
    if (!m_bDense) {
        // Analyse returns true on failure. It keeps its factor's analysis while the pattern stays
        // the same, so only a new lay-out pays for it. The damping is already part of S, hence the
        // shift of 0.
        if (m_context.Analyse(m_reduced) ||
            m_context.FactoriseAndSolve(m_reduced, m_reducedRhs, m_reducedSolution, 0.0) != 0) {
            return 1;
        }
        return 0;
    }
    const CztSingleThreadedBlas singleThreaded;
    // The row-major upper triangle is LAPACK's column-major lower one.
    if (LAPACKE_dpotrf(LAPACK_COL_MAJOR, 'L', nr, m_dense.data(), nr) != 0) {
        return 1;
    }
    // LAPACK overwrites the right-hand side with the solution, so it works on a copy.
    std::copy_n(m_reducedRhs.Data(), nr, m_reducedSolution.Data());
    if (LAPACKE_dpotrs(LAPACK_COL_MAJOR, 'L', nr, 1, m_dense.data(), nr, m_reducedSolution.Data(), nr) != 0) {
        return 1;
    }
    for (int i = 0; i < nr; ++i) {
        if (!std::isfinite(m_reducedSolution.Get(i))) {
            return 1;
        }
    }
    return 0;
}

// Takes point p out of block row a: forms Y = W_a V^-1, then subtracts Y b_p from the right-hand
// side and Y W_b^T from each block (a, b) with b >= a. A template argument of 0 means that the
// size is looked up at run time; any other value must be the real size. wi is the position of W_a
// in m_wPairs.
template <int kPointSize, int kSideSize>
void CztBlockNormalEquations::EliminatePoint(int a, int p, int wi, const double* b, const int* where,
                                             double* y, double* rc) {
    const int sp = kPointSize > 0 ? kPointSize : m_pointSize[At(p)];
    const int sa = kSideSize > 0 ? kSideSize : m_sideSize[At(a)];
    const double* wa = m_w.data() + m_wPairs[At(wi)].offset;
    const double* inverse = m_vInverse.data() + m_vOffset[At(p)];
    // Y is formed once and serves the right-hand side and all blocks b below. V's damped inverse
    // is symmetric, so Y W_b^T needs no second product with it.
    for (int i = 0; i < sa; ++i) {
        for (int j = 0; j < sp; ++j) {
            double sum = 0.0;
            for (int l = 0; l < sp; ++l) {
                sum += wa[i * sp + l] * inverse[l * sp + j];
            }
            y[i * sp + j] = sum;
        }
    }
    const double* bp = b + m_pointStart[At(p)];
    for (int i = 0; i < sa; ++i) {
        double sum = 0.0;
        for (int l = 0; l < sp; ++l) {
            sum += y[i * sp + l] * bp[l];
        }
        rc[i] -= sum;
    }
    // The point's blocks b >= a follow its block a in its sorted list; of the diagonal block only the
    // upper half is needed.
    for (int wj = wi; wj < m_wStart[At(p) + 1]; ++wj) {
        const CztPair& other = m_wPairs[At(wj)];
        const int sb = m_sideSize[At(other.block)];
        const double* w = m_w.data() + other.offset;
        double* s = m_s.data() + where[other.block];
        // The diagonal block goes to the general loop below, which starts each row at j = i.
        if (kSideSize > 0 && sb == kSideSize && wj != wi) {
            // Two camera blocks of the usual size: the whole block with constant bounds.
            for (int i = 0; i < kSideSize; ++i) {
                for (int j = 0; j < kSideSize; ++j) {
                    double sum = 0.0;
                    for (int l = 0; l < sp; ++l) {
                        sum += y[i * sp + l] * w[j * sp + l];
                    }
                    s[i * kSideSize + j] -= sum;
                }
            }
            continue;
        }
        for (int i = 0; i < sa; ++i) {
            for (int j = wj == wi ? i : 0; j < sb; ++j) {
                double sum = 0.0;
                for (int l = 0; l < sp; ++l) {
                    sum += y[i * sp + l] * w[j * sp + l];
                }
                s[i * sb + j] -= sum;
            }
        }
    }
}

// Solves (A + mu D) x = b by eliminating the points, with D the diagonal given by damping, or the
// identity when it is null. Returns 0, or 1 with x all zero. x is cleared before b is read, so the
// two must be different arrays. After a failure the call can be repeated with a larger mu and no
// new fill.
int CztBlockNormalEquations::Solve(double mu, const double* damping, const double* b, double* x) {
    std::fill(x, x + m_nParameters, 0.0);
    if (!m_bReady) {
        return 1;
    }
    EnsureScratch();
    const int points = static_cast<int>(m_pointSize.size());
    const int sides = static_cast<int>(m_sideSize.size());
    const bool parallel = m_nSolveWork > kBlockParallelWork;
    const std::size_t stride = std::max<std::size_t>(m_sideSize.size(), 1);
    // (V + mu D)^-1, point by point.
    ZtParallelFor(points, 64, parallel, [&](int begin, int end, int) {
        for (int p = begin; p < end; ++p) {
            const int sp = m_pointSize[At(p)];
            double* inverse = m_vInverse.data() + m_vOffset[At(p)];
            // Inverts a copy, so that V keeps its undamped values for the next mu.
            std::copy_n(m_v.data() + m_vOffset[At(p)], sp * sp, inverse);
            const double* dp = damping != nullptr ? damping + m_pointStart[At(p)] : nullptr;
            for (int i = 0; i < sp; ++i) {
                // With mu = 0.1 and a damping entry of 50 the diagonal grows by 5; without a
                // damping vector it grows by 0.1.
                inverse[i * sp + i] += dp != nullptr ? mu * dp[i] : mu;
            }
            if (!InvertBlock(inverse, sp)) {
                // A singular block contributes nothing: its point does not move in this step.
                if (m_blocks.verbose) {
                    {
                        // Several workers can get here at once, and the lock keeps their messages
                        // from mixing.
                        static std::mutex verboseMutex;
                        const std::lock_guard<std::mutex> lock(verboseMutex);
                        // One line: the message, then the block row by row, tab-separated.
                        std::cout << "Failed to invert structure block";
                        for (int i = 0; i < sp; ++i) {
                            for (int l = 0; l < sp; ++l) {
                                const double shift = i != l ? 0.0 : dp != nullptr ? mu * dp[i] : mu;
                                std::cout << '\t' << m_v[At(m_vOffset[At(p)] + i * sp + l)] + shift;
                            }
                        }
                        std::cout << std::endl;
                    }
                }
                std::fill(inverse, inverse + sp * sp, 0.0);
            }
        }
    });
    // The reduced system S = (U + mu D) - W Y^T, Y = W (V + mu D)^-1, and its right-hand side, one
    // camera-side row of blocks per task. Each block Y_ap serves row a only: it is formed there.
    ZtParallelFor(sides, 1, parallel, [&](int begin, int end, int worker) {
        for (int task = begin; task < end; ++task) {
            const int a = m_solveOrder[At(task)];
            int* where = m_scratch.data() + At(worker) * stride;
            double* y = m_yScratch.data() + At(worker) * m_nYStride;
            const int sa = m_sideSize[At(a)];
            for (int k = m_uStart[At(a)]; k < m_uStart[At(a) + 1]; ++k) {
                const CztPair& pair = m_uPairs[At(k)];
                where[pair.block] = pair.offset;
                const int count = sa * m_sideSize[At(pair.block)];
                // S starts as a copy of U at the same offsets. Each task copies only its own row,
                // so no task touches the values of another.
                std::copy_n(m_u.data() + pair.offset, count, m_s.data() + pair.offset);
                if (pair.block == a) {
                    const double* da = damping != nullptr ? damping + m_sideStart[At(a)] : nullptr;
                    for (int i = 0; i < sa; ++i) {
                        m_s[At(pair.offset + i * sa + i)] += da != nullptr ? mu * da[i] : mu;
                    }
                }
            }
            double* rc = m_reducedRhs.Data() + m_sideReduced[At(a)];
            std::copy_n(b + m_sideStart[At(a)], sa, rc);
            // The points come in increasing order whichever worker takes the row, so the rounding
            // does not depend on the number of threads.
            for (int k = m_sideWStart[At(a)]; k < m_sideWStart[At(a) + 1]; ++k) {
                const auto [p, wi] = m_sideW[At(k)];
                // Points of three coordinates, the usual case, with their loops unrolled.
                if (m_pointSize[At(p)] == 3 && sa == 6) {
                    EliminatePoint<3, 6>(a, p, wi, b, where, y, rc);
                } else if (m_pointSize[At(p)] == 3) {
                    EliminatePoint<3, 0>(a, p, wi, b, where, y, rc);
                } else {
                    EliminatePoint<0, 0>(a, p, wi, b, where, y, rc);
                }
            }
            // The row is final here, because no other task subtracts from it.
            ScatterReducedRow(a);
        }
    });
    // x has not been written since it was cleared, so a failure here leaves no partial step.
    if (FactoriseAndSolve() != 0) {
        return 1;
    }
    // Back substitution: x_p = (V + mu I)^-1 (b_p - W^T x_c).
    const double* xc = m_reducedSolution.Data();
    bool finite = true;
    std::vector<char> finiteParts(At(ZtParallelWorkers()), 1);
    ZtParallelFor(points, 64, parallel, [&](int begin, int end, int worker) {
        for (int p = begin; p < end; ++p) {
            const int sp = m_pointSize[At(p)];
            double t[16];
            std::vector<double> wide;
            double* rest = t;
            // Points of up to 16 parameters use the array on the stack; only larger ones allocate.
            if (sp > 16) {
                wide.assign(At(sp), 0.0);
                rest = wide.data();
            }
            std::copy_n(b + m_pointStart[At(p)], sp, rest);
            for (int k = m_wStart[At(p)]; k < m_wStart[At(p) + 1]; ++k) {
                const CztPair& pair = m_wPairs[At(k)];
                const int sa = m_sideSize[At(pair.block)];
                const double* w = m_w.data() + pair.offset;
                const double* xa = xc + m_sideReduced[At(pair.block)];
                for (int l = 0; l < sp; ++l) {
                    // Sums down a column of W, that is W^T times the block's part of the
                    // camera-side solution.
                    double sum = 0.0;
                    for (int i = 0; i < sa; ++i) {
                        sum += w[i * sp + l] * xa[i];
                    }
                    rest[l] -= sum;
                }
            }
            const double* inverse = m_vInverse.data() + m_vOffset[At(p)];
            double* xp = x + m_pointStart[At(p)];
            for (int i = 0; i < sp; ++i) {
                double sum = 0.0;
                for (int l = 0; l < sp; ++l) {
                    sum += inverse[i * sp + l] * rest[l];
                }
                xp[i] = sum;
                finiteParts[At(worker)] = finiteParts[At(worker)] && std::isfinite(sum);
            }
        }
    });
    for (const char part : finiteParts) {
        finite = finite && part != 0;
    }
    // Moves the camera-side solution from its place in the reduced system to its place among all
    // parameters.
    for (int a = 0; a < sides; ++a) {
        std::copy_n(xc + m_sideReduced[At(a)], m_sideSize[At(a)], x + m_sideStart[At(a)]);
    }
    // One infinite or NaN point entry rejects the whole step, so the caller is not left with half
    // of one.
    if (!finite) {
        std::fill(x, x + m_nParameters, 0.0);
        return 1;
    }
    return 0;
}

// Writes the undamped diagonal in parameter order, from V for the points and U for the camera
// side; d must hold m_nParameters values.
void CztBlockNormalEquations::Diagonal(double* d) const {
    for (std::size_t p = 0; p < m_pointSize.size(); ++p) {
        const int sp = m_pointSize[p];
        for (int i = 0; i < sp; ++i) {
            d[m_pointStart[p] + i] = m_v[At(m_vOffset[p] + i * sp + i)];
        }
    }
    for (std::size_t a = 0; a < m_sideSize.size(); ++a) {
        const int sa = m_sideSize[a];
        const int k = FindPair(m_uPairs, m_uStart[a], m_uStart[a + 1], static_cast<int>(a));
        for (int i = 0; i < sa; ++i) {
            d[m_sideStart[a] + i] = k >= 0 ? m_u[At(m_uPairs[At(k)].offset + i * sa + i)] : 0.0;
        }
    }
}

// Starts from 0, which is also the result when there are no parameters or no positive entry.
double CztBlockNormalEquations::LargestDiagonal() const {
    std::vector<double> d(At(m_nParameters), 0.0);
    Diagonal(d.data());
    double largest = 0.0;
    for (double v : d) {
        // Comparisons skip a non-finite entry.
        if (v > largest) {
            largest = v;
        }
    }
    return largest;
}

// Forms y = A x from the blocks, without damping. y is cleared before x is read, so the two must
// be different arrays.
void CztBlockNormalEquations::Multiply(const double* x, double* y) const {
    std::fill(y, y + m_nParameters, 0.0);
    for (std::size_t p = 0; p < m_pointSize.size(); ++p) {
        const int sp = m_pointSize[p];
        const double* v = m_v.data() + m_vOffset[p];
        const double* xp = x + m_pointStart[p];
        double* yp = y + m_pointStart[p];
        for (int i = 0; i < sp; ++i) {
            for (int l = 0; l < sp; ++l) {
                yp[i] += v[i * sp + l] * xp[l];
            }
        }
        for (int k = m_wStart[p]; k < m_wStart[p + 1]; ++k) {
            const CztPair& pair = m_wPairs[At(k)];
            const int sa = m_sideSize[At(pair.block)];
            const double* w = m_w.data() + pair.offset;
            const double* xa = x + m_sideStart[At(pair.block)];
            double* ya = y + m_sideStart[At(pair.block)];
            // Each block of W is stored once and used twice: as it stands for the camera-side rows
            // and transposed for the point's rows.
            for (int i = 0; i < sa; ++i) {
                for (int l = 0; l < sp; ++l) {
                    ya[i] += w[i * sp + l] * xp[l];
                    yp[l] += w[i * sp + l] * xa[i];
                }
            }
        }
    }
    for (std::size_t a = 0; a < m_sideSize.size(); ++a) {
        const int sa = m_sideSize[a];
        for (int k = m_uStart[a]; k < m_uStart[a + 1]; ++k) {
            const CztPair& pair = m_uPairs[At(k)];
            const int sb = m_sideSize[At(pair.block)];
            const double* u = m_u.data() + pair.offset;
            const double* xb = x + m_sideStart[At(pair.block)];
            double* yb = y + m_sideStart[At(pair.block)];
            const double* xa = x + m_sideStart[a];
            double* ya = y + m_sideStart[a];
            for (int i = 0; i < sa; ++i) {
                for (int j = 0; j < sb; ++j) {
                    ya[i] += u[i * sb + j] * xb[j];
                    // An off-diagonal block of U also stands for its transpose below the diagonal.
                    // The diagonal block holds both halves already and would count twice.
                    if (pair.block != static_cast<int>(a)) {
                        yb[j] += u[i * sb + j] * xa[i];
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// CztSparseSolver_SBA

CztSparseSolver_SBA::CztSparseSolver_SBA(const CztBlockDescription& blocks) : m_normal(blocks) {}

CztSparseSolver_SBA::~CztSparseSolver_SBA() = default;

// Loads the matrix into the blocks and solves with m_dMu added to each diagonal entry, as no
// damping vector is passed. FillFromNormal keeps its lay-out between calls with the same pattern,
// so only the values are read again. A failed solve returns 1 with the solution set to zero;
// without a matrix or right-hand side the solution is left alone.
int CztSparseSolver_SBA::Solve() {
    if (m_pMatrix == nullptr || m_pRightHandSide == nullptr) {
        return 1;
    }
    const CztSparseMatrix& a = *m_pMatrix;
    const CztDenseVector& b = *m_pRightHandSide;
    // The solution was sized in SetRightHandSide, but the vector behind the pointer may have
    // changed its length since.
    if (m_solution.Size() != b.Size()) {
        m_solution.Allocate(b.Size());
        m_solution.Fill(0.0);
    }
    // The size test comes first because m_normal.Solve reads as many entries of b as the matrix
    // has rows.
    if (a.Rows() != b.Size() || !m_normal.FillFromNormal(a) ||
        m_normal.Solve(m_dMu, nullptr, b.Data(), m_solution.Data()) != 0) {
        m_solution.Fill(0.0);
        return 1;
    }
    return 0;
}
