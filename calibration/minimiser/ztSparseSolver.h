#pragma once

#include "calibration/minimiser/ztSparseMatrix.h"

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

// The Schur complement over 3 x 3 point blocks: the point blocks are inverted directly and only the
// reduced camera system goes to the direct solver.
class CztSparseSolver_SBA : public CztSparseSolver {
public:
    explicit CztSparseSolver_SBA(const CztBlockDescription& blocks);
    ~CztSparseSolver_SBA() override;
    int Solve() override;

private:
    void BuildW(const CztSparseMatrix& a);
    void FillW(const CztSparseMatrix& a);
    void BuildInverseStructure();
    void FillInverse(const CztSparseMatrix& a);
    CztSparseMatrix CameraBlock(const CztSparseMatrix& a) const;
    // The pattern of U - S, upper triangle, with zero values, from U's and X's patterns alone.
    void BuildReducedPattern(const CztSparseMatrix& a);
    // Where each entry of the reduced system's pattern comes from in A's camera block, or -1.
    void BuildReducedSources(const CztSparseMatrix& a);
    // W^T and X = V^-1 W^T with fixed patterns, and the groups of W's rows that share a pattern.
    void BuildProductStructure();
    void FillProduct();
    void FillReduced(const CztSparseMatrix& a);
    int SolveReduced(const CztSparseMatrix& reduced, const CztDenseVector& rhs, CztDenseVector& x);

    CztBlockDescription m_blocks;
    CztSparseMatrix m_u;
    CztSparseMatrix m_vInverse;
    CztSparseMatrix m_w;
    // The reduced camera system U - S (upper triangle), its pattern fixed at the first solve.
    CztSparseMatrix m_reduced;
    CztSparseMatrix m_wt;
    std::vector<int> m_wtSource;
    CztSparseMatrix m_x;
    std::vector<char> m_xSameAsNext;
    // A run of consecutive columns in a row of X: first column (0-based), offset in the row, length.
    struct CztRun {
        int column;
        int entry;
        int length;
    };
    std::vector<CztRun> m_xRuns;
    // Per row of X its first run, and the run count at the end.
    std::vector<int> m_xRunStart;
    // First row of each group of W's rows with one pattern, and the row count at the end.
    std::vector<int> m_wGroups;
    static constexpr int kMaxGroup = 16;
    std::vector<int> m_reducedSource;
    int m_nc = 0;
    int m_np = 0;
    int m_ns = 0;
    bool m_bStructureReady = false;
    bool m_bInverseReady = false;
    int m_nStructureNnz = -1;
    // Where W's entries lie in A: per row of the cut block, the first and one-past-last position.
    std::vector<int> m_wStart;
    std::vector<int> m_wEnd;
    // For a W cut from the point rows, where each entry of W comes from in A.
    std::vector<int> m_wSource;
    CztPardisoContext m_context;
};
