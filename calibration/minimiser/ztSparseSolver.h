#pragma once

#include "calibration/minimiser/ztSparseMatrix.h"

#include <memory>
#include <new>
#include <type_traits>
#include <vector>

struct cholmod_common_struct;
struct cholmod_factor_struct;

// The parameter blocks of a bundle adjustment as the Schur-complement solver sees them.
struct CztBlockDescription {
    std::vector<int> cameraBlockSizes;
    // Every point block has size 3.
    std::vector<int> pointBlockSizes;
    // Solved together with the cameras.
    int sharedCount = 0;
    // Clear: points, then cameras, then shared parameters; set: cameras, shared, then points.
    int camerasFirst = 0;
    bool verbose = false;
};

// A sparse direct solve of one symmetric positive definite system, stored as its 1-based upper
// triangle (CSR). Read as compressed columns the same arrays are the lower triangle, which is what
// CHOLMOD factorises. The symbolic analysis is kept while the pattern stays the same.
class CztPardisoContext {
public:
    CztPardisoContext();
    CztPardisoContext(const CztPardisoContext&) = delete;
    CztPardisoContext& operator=(const CztPardisoContext&) = delete;
    ~CztPardisoContext();

    void Init();
    // True on error. Does nothing when the pattern equals the one analysed last.
    bool Analyse(const CztSparseMatrix& matrix);
    // Factorises matrix + shift I and solves into x: 0 on success, 1 on failure (a matrix that is
    // not positive definite, or a solution that is not finite), after which the memory is released.
    int FactoriseAndSolve(const CztSparseMatrix& matrix, const CztDenseVector& b, CztDenseVector& x,
                          double shift);
    void ReleaseMemory();

private:
    bool SamePattern(const CztSparseMatrix& matrix) const;

    cholmod_common_struct* m_pCommon = nullptr;
    cholmod_factor_struct* m_pFactor = nullptr;
    bool m_bStarted = false;
    int m_nOrder = 0;
    // The analysed pattern, 0-based.
    std::vector<int> m_columnPointers;
    std::vector<int> m_rowIndices;
};

// Solves (A + mu I) x = b for the symmetric matrix A stored as its upper triangle.
class CztSparseSolver {
public:
    virtual ~CztSparseSolver() = default;
    // 0 on success, 1 on failure.
    virtual int Solve() = 0;

    void SetMatrix(const CztSparseMatrix* a) { m_pMatrix = a; }
    // A solution of another size is reallocated and zeroed.
    void SetRightHandSide(const CztDenseVector* b);
    void SetDamping(double mu) { m_dMu = mu; }
    CztDenseVector GetSolution() const { return m_solution; }

protected:
    const CztSparseMatrix* m_pMatrix = nullptr;
    const CztDenseVector* m_pRightHandSide = nullptr;
    CztDenseVector m_solution;
    double m_dMu = 0.0;
};

// The normal equations N = J^T J of a bundle adjustment held by blocks: a dense block per point (V),
// per pair of camera-side blocks that a residual or a point couples (U), and per camera-side block
// and point seen together (W). The camera-side blocks are the camera blocks, then the shared
// parameters as one block. Couplings between two different points are not kept: the point blocks
// are eliminated one by one (Schur complement) and only the reduced camera system is factorised,
// densely (LAPACK) when it is small or nearly full, by CHOLMOD otherwise. The patterns and arrays are
// laid down once and refilled (only CHOLMOD allocates for its factor); filling and solving run in
// parallel over points and camera blocks with no shared writes, and give the same result for any
// thread count.
// An allocator that leaves doubles and other trivial values uninitialised when a vector grows: the
// blocks are written in full by the fills before any read, on the threads that use them.
template <typename T>
class CztUninitialisedAllocator : public std::allocator<T> {
public:
    template <typename U>
    struct rebind {
        using other = CztUninitialisedAllocator<U>;
    };
    using std::allocator<T>::allocator;
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

class CztBlockNormalEquations {
public:
    explicit CztBlockNormalEquations(const CztBlockDescription& blocks);
    CztBlockNormalEquations(const CztBlockNormalEquations&) = delete;
    CztBlockNormalEquations& operator=(const CztBlockNormalEquations&) = delete;
    ~CztBlockNormalEquations();

    // Lays down the patterns from the Jacobian's (1-based CSR, m x n), which stays fixed from then
    // on. False when its columns do not match the description.
    bool AnalyseJacobian(const CztSparseMatrix& j);
    // The blocks of J^T J and g = J^T e from J's values (pattern as analysed).
    void FillFromJacobian(const CztSparseMatrix& j, const double* e, double* g);
    // The blocks from a stored upper triangle (1-based CSR); a new pattern is analysed first. False
    // when the matrix does not fit the description.
    bool FillFromNormal(const CztSparseMatrix& a);
    // Solves (N + mu D) x = b over the whole parameter vector, D the given diagonal (the identity
    // when null): 0 on success; 1 when the reduced system cannot be factorised or the solution is
    // not finite, with x zero.
    int Solve(double mu, const double* damping, const double* b, double* x);
    // The diagonal of N, and its largest element (0 when empty).
    void Diagonal(double* d) const;
    double LargestDiagonal() const;
    // y = N x, N as held (without the couplings between points).
    void Multiply(const double* x, double* y) const;
    int Size() const { return m_nParameters; }
    // Whether the reduced camera system goes to LAPACK (true) or to CHOLMOD.
    bool FactorisesDensely() const { return m_bDense; }

private:
    struct CztSegment {
        int block;
        int begin;
        int end;
        bool point;
    };
    // One pattern for U and for the reduced system S: per camera-side block a, the blocks b >= a.
    struct CztPair {
        int block;
        int offset;
        // S: the columns of the row's earlier off-diagonal blocks; W: unused.
        int columns;
    };
    bool MapColumns(int n);
    void LayOutPatterns(std::vector<std::vector<int>>& wPairs, std::vector<std::vector<int>>& uPairs);
    void LayOutReduced();
    void EnsureScratch();
    int FindPair(const std::vector<CztPair>& pairs, int first, int last, int block) const;
    void ScatterReducedRow(int a);
    void LayOutFillTasks();
    // Rows [first, last) of block a's row entries added into its U row (at values + where[b] for
    // each block b it pairs with) and its gradient ga.
    void FillSideRows(int a, int first, int last, const int* where, double* values, double* ga,
                      const double* jv, const int* ci, const double* e) const;
    // The values of block a's row of U, its blocks side by side from its first.
    int URowSize(int a) const;
    // Block a's diagonal block: its lower half from its upper half.
    void MirrorDiagonal(int a);
    // Point p's part of camera-side row a of the reduced system and its right-hand side; the block
    // sizes are the template's where not 0.
    template <int kPointSize, int kSideSize>
    void EliminatePoint(int a, int p, int wi, const double* b, const int* where, double* y, double* rc);
    int FactoriseAndSolve();

    CztBlockDescription m_blocks;
    int m_nParameters = 0;
    bool m_bReady = false;
    // Columns: the point or camera-side block and the local index, -1 where not of that kind.
    std::vector<int> m_colPoint;
    std::vector<int> m_colSide;
    std::vector<int> m_colLocal;
    // Blocks: first column, size; camera-side blocks also their first row in the reduced system.
    std::vector<int> m_pointStart;
    std::vector<int> m_pointSize;
    std::vector<int> m_sideStart;
    std::vector<int> m_sideSize;
    std::vector<int> m_sideReduced;
    int m_nReduced = 0;
    // V: one s x s block per point at m_vOffset.
    std::vector<int> m_vOffset;
    using Values = std::vector<double, CztUninitialisedAllocator<double>>;
    Values m_v;
    Values m_vInverse;
    // W: per point its camera-side blocks (sorted), sa x sp row-major each.
    std::vector<int> m_wStart;
    std::vector<CztPair> m_wPairs;
    Values m_w;
    // Per camera-side block the points it sees: (point, index into m_wPairs), by point.
    std::vector<int> m_sideWStart;
    std::vector<std::pair<int, int>> m_sideW;
    // U and S in one pattern: per camera-side block a its blocks b >= a, sa x sb row-major each.
    std::vector<int> m_uStart;
    std::vector<CztPair> m_uPairs;
    Values m_u;
    Values m_s;
    // The Jacobian's rows cut into block segments, and per point and per camera-side block its
    // (row, segment) entries in row order.
    std::vector<int> m_rowSegments;
    std::vector<CztSegment, CztUninitialisedAllocator<CztSegment>> m_segments;
    std::vector<int> m_pointRowStart;
    std::vector<std::pair<int, int>> m_pointRows;
    std::vector<int> m_sideRowStart;
    std::vector<std::pair<int, int>> m_sideRows;
    // The reduced system: dense (upper triangle, row-major) or sparse (1-based upper CSR).
    bool m_bDense = true;
    std::vector<double> m_dense;
    CztSparseMatrix m_reduced;
    CztPardisoContext m_context;
    CztDenseVector m_reducedRhs;
    CztDenseVector m_reducedSolution;
    // Per-thread index of the blocks of the row being worked on, and room for one block W V^-1.
    std::vector<int> m_scratch;
    std::vector<double> m_yScratch;
    int m_nYStride = 0;
    int m_nScratchThreads = 0;
    // The camera-side blocks in the order their fill and solve tasks are handed out.
    std::vector<int> m_fillOrder;
    std::vector<int> m_solveOrder;
    // One fill task: the row entries [first, last) of a camera-side block. A block with many rows
    // (the shared parameters, seen by every residual) is cut into fixed runs of rows, each summed
    // into a part of its own that is added to the block in run order, so that no one task holds
    // up the fill and the sums do not depend on the threads. part: the offset of the task's part
    // in m_parts (its U row, then its gradient), -1 for a block filled in place.
    struct CztFillTask {
        int block;
        int first;
        int last;
        std::ptrdiff_t part;
    };
    // A cut block: its parts, one after the other in m_parts from offset.
    struct CztCutBlock {
        int block;
        std::size_t offset;
        int parts;
    };
    std::vector<CztFillTask> m_fillTasks;
    std::vector<CztCutBlock> m_cutBlocks;
    Values m_parts;
    // Work estimates, to keep small problems on one thread.
    long long m_nFillWork = 0;
    long long m_nSolveWork = 0;
    // The stored normal matrix whose pattern was analysed last.
    std::vector<int> m_normalRows;
    std::vector<int> m_normalColumns;
};

// The Schur complement over the point blocks: the point blocks are inverted directly and only the
// reduced camera system goes to the direct solver.
class CztSparseSolver_SBA : public CztSparseSolver {
public:
    explicit CztSparseSolver_SBA(const CztBlockDescription& blocks);
    ~CztSparseSolver_SBA() override;
    int Solve() override;

private:
    CztBlockNormalEquations m_normal;
};
