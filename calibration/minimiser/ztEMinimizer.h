#pragma once

#include "calibration/minimiser/ztMinpack.h"
#include "calibration/minimiser/ztSparseMatrix.h"
#include "calibration/minimiser/ztSparseSolver.h"
#include "calibration/nodes/ztEPrintable.h"

#include <list>
#include <map>
#include <utility>
#include <vector>

class CztENode;
class CztEMinimizer;

// Fills the sparse Jacobian J (m x n, CSR, 0-based as written): in count-only mode returns the
// number of entries; otherwise fills the values and, with writeStructure, the pattern.
using ZtSparseJacobianFunction = int (*)(int m, int n, const CztDenseVector& x, CztSparseMatrix* j,
                                         bool writeStructure, bool countOnly);
// Clamps the sparse step delta at p; true when the clamping changed a step.
using ZtSparseStepHookFunction = bool (*)(const CztDenseVector& p, CztDenseVector& delta);

// The engine's bounds of the free leaves: leaf -> (lower, upper).
using CztEParameterRangeMap = std::map<const CztENode*, std::pair<double, double>>;

// What the minimiser asks of its client, the calibration engine.
class CztEMinimizerCallback {
public:
    // Every report of the dense back end; the client may ask the minimiser to stop.
    virtual void OnIteration(int n, const double* x, int m, const double* f) = 0;
    // count = n * n, row-major.
    virtual void OnCovariance(const double* covariance, int count) = 0;
    virtual ~CztEMinimizerCallback() = default;

    // The bounds of the free leaves; none by default.
    virtual const CztEParameterRangeMap* GetParameterRanges() const { return nullptr; }
    // The constructor registers the minimiser here, so that the client can reach it from a report.
    virtual void SetCurrentMinimizer(CztEMinimizer*) {}
};

// The bounds of one parameter cell, built by Run.
struct CztEParamRecord {
    CztENode* leaf = nullptr;
    double lower = 0.0;
    double upper = 0.0;
};

// The sparse back end's settings. It stops, like Ceres Solver, on the first of: a step that changes
// the cost by no more than functionTolerance times the cost (not taken); a gradient whose largest scaled
// component (the cosine between the error vector and a column of J) is not above
// gradientThreshold; a step of at most t (||p|| + t), t = relativeStepThreshold; the damping past
// 1e100; the iteration limit.
struct CztSparseLMOptions {
    double gradientThreshold = 1e-10;
    double relativeStepThreshold = 1e-12;
    double initialDampingFactor = 1e-4;
    int iterationLimit = 200;
    int verbosity = 0;
    double functionTolerance = 1e-8;
};

// Solves the least-squares problem posed by a node graph: the values of the parameter nodes are the
// unknowns, the concatenated values of the residual nodes the residual vector. Small problems go to
// MINPACK, large ones with a sparse Jacobian to the sparse Levenberg-Marquardt method.
class CztEMinimizer : public CztPrintable {
public:
    CztEMinimizer(CztEMinimizerCallback* client, ZtResidualFunction residual,
                  ZtSparseJacobianFunction sparseJacobian, const CztBlockDescription& blocks,
                  ZtDenseJacobianFunction denseJacobian);
    CztEMinimizer(const CztEMinimizer&) = delete;
    CztEMinimizer& operator=(const CztEMinimizer&) = delete;
    ~CztEMinimizer() override;

    const char* GetClassName() const override;
    void SelfPrint(std::ostream& out, int indent) const override;

    virtual void SetIterationLimit(const int& limit) { m_nIterationLimit = limit; }
    virtual void SetTolerance(const double& tolerance) { m_dTolerance = tolerance; }
    virtual void SetReportInterval(int interval) { m_nReportInterval = interval; }

    // 0 finished, 1 finished after a stop request, 2 not enough memory, 3 no parameter value, 4 no
    // residual value, 5 fewer residual values than parameter values.
    int Run();

    // True when the sparse back end ran; otherwise the dense back end's result.
    bool SolveSparseOrDense(int m, int n, double* x, double* f, double* covariance,
                            ZtResidualFunction residual, ZtSparseJacobianFunction sparseJacobian,
                            ZtDenseJacobianFunction denseJacobian, const CztBlockDescription& blocks,
                            ZtIterationReportFunction report, ZtDenseStepHookFunction denseHook,
                            ZtSparseStepHookFunction sparseHook, double tolerance, int iterationLimit,
                            int reportInterval, int mode);

    // The sparse back end; returns the number of outer iterations. Uses this minimiser's residual
    // and sparse-Jacobian functions.
    int SparseLevenbergMarquardt(int m, int n, CztDenseVector& p, const CztDenseVector& y,
                                 const CztSparseLMOptions& options, const CztBlockDescription& blocks,
                                 ZtSparseStepHookFunction hook, double* covariance);
    // One evaluation of the sparse back end: with the residual f, with the Jacobian J (its pattern
    // laid down at the first call and kept, stored 1-based).
    void EvaluateSparse(int m, int n, const CztDenseVector& p, CztDenseVector& f, CztSparseMatrix& j,
                        bool withResidual, bool withJacobian, bool reportOnly);

    // Installed in both back ends: the client's report, then the snapshot after a stop request.
    static void IterationReport(int n, const double* x, int m, const double* f);
    // Keep trial values inside the bounds of the current parameter records. The three angles of a
    // camera's rotation (of a kind other than 1) are not clamped: they step together through the
    // camera, whose modifier may change them.
    static void DenseStepHook(int n, const double* x, double* p);
    static bool SparseStepHook(const CztDenseVector& p, CztDenseVector& delta);

    static CztEMinimizer* GetCurrent();
    static const std::vector<CztEParamRecord>& GetCurrentParamRecords();

    std::list<CztENode*>& GetParameterNodes() { return m_parameterNodes; }
    std::list<CztENode*>& GetResidualNodes() { return m_residualNodes; }
    // Residual values the callbacks evaluate without a node (after those of the nodes' count).
    void SetNodelessResidualValues(int count) { m_nNodelessResiduals = count; }
    int GetNodelessResidualValues() const { return m_nNodelessResiduals; }
    int GetParameterCount() const { return m_nParameters; }
    int GetResidualCount() const { return m_nResiduals; }
    bool IsStopRequested() const { return m_bStopRequested; }
    void RequestStop() { m_bStopRequested = true; }
    const std::vector<double>& GetSavedResiduals() const { return m_savedResiduals; }
    const std::vector<double>& GetSavedParameters() const { return m_savedParameters; }
    // The pairs of rows whose value is a 2D error scaled by Huber's function, as (first row,
    // threshold), no two sharing a row: the sparse back end linearises them as Ceres' corrector does.
    void SetRobustPairs(std::vector<std::pair<int, double>> pairs) { m_robustPairs = std::move(pairs); }
    // What the last sparse run took: outer iterations, and steps tried (linear solves).
    int GetSparseIterations() const { return m_nSparseIterations; }
    int GetSparseSteps() const { return m_nSparseSteps; }
    // The parameter blocks the sparse back end is given.
    const CztBlockDescription& GetBlocks() const { return m_blocks; }
    // 0: MINPACK as published; 2: MINPACK with the step hook; others: the dense back end does nothing.
    int m_nMode = 0;

private:
    std::list<CztENode*> m_parameterNodes;
    std::list<CztENode*> m_residualNodes;
    int m_nNodelessResiduals = 0;
    int m_nParameters = 0;
    int m_nResiduals = 0;
    CztBlockDescription m_blocks;
    std::vector<std::pair<int, double>> m_robustPairs;
    int m_nIterationLimit = 200;
    double m_dTolerance = 0.0;
    int m_nReportInterval = 1;
    bool m_bStopRequested = false;
    std::vector<double> m_savedResiduals;
    std::vector<double> m_savedParameters;
    ZtSparseJacobianFunction m_sparseJacobian;
    ZtDenseJacobianFunction m_denseJacobian;
    ZtResidualFunction m_residual;
    CztEMinimizerCallback* m_pClient;
    bool m_bRunning = false;
    int m_nSparseIterations = 0;
    int m_nSparseSteps = 0;
};

// The sparse back end's figures.
// (2 / L) times the sum of the lengths of the pairs (v[2i], v[2i + 1]); 0 for an empty vector.
double ZtMeanPairNorm(const CztDenseVector& v);
// Halves 1 until 1 - x equals 1.
double ZtMachineEpsilon();
double ZtListMean(const std::list<double>& values);
