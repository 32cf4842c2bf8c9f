#include "calibration/minimiser/ztEMinimizer.h"

#include "calibration/calibrationLog.h"
#include "calibration/minimiser/ztENodeCamera.h"
#include "calibration/minimiser/ztParallelFor.h"

#include "calibration/nodes/ztEDataHolder.h"
#include "calibration/nodes/ztENode.h"

#include <algorithm>
#include <cassert>
#include <iostream>
#include <limits>
#include <map>
#include <new>

namespace {

// Parameter cells per chunk handed to a thread, and the fewest worth a team.
constexpr int kCellGrain = 2048;
constexpr int kParallelCells = 4096;

// The minimiser that runs (or ran last) and the bounds of its parameter cells: one of each for the
// process, read by the step hooks and by the engine's evaluation callbacks.
CztEMinimizer*& CurrentMinimizer() {
    static CztEMinimizer* current = nullptr;
    return current;
}

std::vector<CztEParamRecord>& CurrentParamRecords() {
    static std::vector<CztEParamRecord> records;
    return records;
}

int DimensionOf(const CztENode* node) {
    const auto* data = dynamic_cast<const CztEDataArrayInterface*>(node);
    return data != nullptr ? data->GetDimension() : 0;
}

// Works out, for the records of the run, which cells step through a camera (below); clear forgets it.
void PlanCurrentAngleGroups(bool clear);

void WriteWarning(const char* text) { qCWarning(lcCalibration, "**Warning**: %s", text); }

} // namespace

CztEMinimizer::CztEMinimizer(CztEMinimizerCallback* client, ZtResidualFunction residual,
                             ZtSparseJacobianFunction sparseJacobian, const CztBlockDescription& blocks,
                             ZtDenseJacobianFunction denseJacobian)
    : m_blocks(blocks), m_sparseJacobian(sparseJacobian), m_denseJacobian(denseJacobian),
      m_residual(residual), m_pClient(client) {
    if (m_pClient != nullptr) {
        m_pClient->SetCurrentMinimizer(this);
    }
}

CztEMinimizer::~CztEMinimizer() {
    if (CurrentMinimizer() == this) {
        CurrentMinimizer() = nullptr;
    }
}

const char* CztEMinimizer::GetClassName() const { return "CztEMinimizer"; }

void CztEMinimizer::SelfPrint(std::ostream& out, int indent) const {
    ZtIndent(out, indent) << "Input: " << m_parameterNodes.size() << "cells, " << m_nParameters << "values"
                          << std::endl;
    ZtIndent(out, indent) << "Residuals: " << m_residualNodes.size() << "cells, " << m_nResiduals << "values"
                          << std::endl;
    const int inner = ZtNextIndent(indent);
    ZtIndent(out, inner) << "-- Inputs : ";
    for (const CztENode* node : m_parameterNodes) {
        out << static_cast<const void*>(node) << " ";
    }
    out << std::endl;
    ZtIndent(out, inner) << "-- Residuals : ";
    for (const CztENode* node : m_residualNodes) {
        out << static_cast<const void*>(node) << " ";
    }
    out << std::endl;
}

CztEMinimizer* CztEMinimizer::GetCurrent() { return CurrentMinimizer(); }

const std::vector<CztEParamRecord>& CztEMinimizer::GetCurrentParamRecords() { return CurrentParamRecords(); }

int CztEMinimizer::Run() {
    // The current minimiser and its records are single process-wide values.
    assert(!m_bRunning && "CztEMinimizer::Run is not re-entrant");
    if (m_bRunning) {
        return 0;
    }
    CurrentMinimizer() = this;
    m_bStopRequested = false;

    // The cells' interfaces and sizes, cast once and on threads: a run has one cell per coordinate.
    const std::vector<CztENode*> cells(m_parameterNodes.begin(), m_parameterNodes.end());
    const int cellCount = static_cast<int>(cells.size());
    std::vector<const CztEDataArrayInterface*> cellData(cells.size(), nullptr);
    std::vector<int> cellOffsets(cells.size() + 1, 0);
    ZtParallelFor(cellCount, kCellGrain, cellCount >= kParallelCells, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            const auto* data =
                dynamic_cast<const CztEDataArrayInterface*>(cells[static_cast<std::size_t>(i)]);
            cellData[static_cast<std::size_t>(i)] = data;
            cellOffsets[static_cast<std::size_t>(i) + 1] = data != nullptr ? data->GetDimension() : 0;
        }
    });
    long long n = 0;
    long long m = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        n += cellOffsets[i + 1];
    }
    for (const CztENode* node : m_residualNodes) {
        m += DimensionOf(node);
    }
    m += m_nNodelessResiduals;
    if (m < n) {
        return 5;
    }
    if (m == 0) {
        return 4;
    }
    if (n == 0) {
        return 3;
    }
    if (m > std::numeric_limits<int>::max()) {
        WriteWarning("CztEMinimizer::Run() : not enough memory ");
        return 2;
    }
    m_nParameters = static_cast<int>(n);
    m_nResiduals = static_cast<int>(m);
    const int ni = m_nParameters;
    const int mi = m_nResiduals;

    // The dense back end holds the whole m x n Jacobian: refuse one past the memory cap rather than
    // let the system's overcommit end the process later.
    const bool wantsCovariance = m_nIterationLimit == 1;
    const bool sparse =
        m_sparseJacobian != nullptr && (static_cast<double>(mi) * ni > 1000.0 || wantsCovariance);
    if (!sparse && (m_nMode == 0 || m_nMode == 2) && !ZtFitsMemoryCap(mi, ni)) {
        WriteWarning("CztEMinimizer::Run() : not enough memory ");
        return 2;
    }

    std::vector<double> f;
    std::vector<double> x;
    try {
        f.assign(static_cast<std::size_t>(mi), 0.0);
        x.assign(static_cast<std::size_t>(ni), 0.0);
        m_savedResiduals.assign(static_cast<std::size_t>(mi), 0.0);
        m_savedParameters.assign(static_cast<std::size_t>(ni), 0.0);
    } catch (const std::bad_alloc&) {
        m_savedResiduals = {};
        m_savedParameters = {};
        WriteWarning("CztEMinimizer::Run() : not enough memory ");
        return 2;
    }
    m_bRunning = true;

    // n fits an int here: the offsets do too.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cellOffsets[i + 1] += cellOffsets[i];
    }
    ZtParallelFor(cellCount, kCellGrain, cellCount >= kParallelCells, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            if (const CztEDataArrayInterface* data = cellData[static_cast<std::size_t>(i)]) {
                data->WriteToArray(x.data(), cellOffsets[static_cast<std::size_t>(i)]);
            }
        }
    });

    const CztEParameterRangeMap* ranges = m_pClient != nullptr ? m_pClient->GetParameterRanges() : nullptr;
    std::vector<CztEParamRecord>& records = CurrentParamRecords();
    records.clear();
    records.reserve(m_parameterNodes.size());
    for (CztENode* node : m_parameterNodes) {
        CztEParamRecord record{node, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
        if (ranges != nullptr) {
            if (auto it = ranges->find(node); it != ranges->end()) {
                record.lower = it->second.first;
                record.upper = it->second.second;
            }
        }
        records.push_back(record);
    }
    PlanCurrentAngleGroups(false);

    // A limit of exactly 1 asks for the covariance; without room for it the run goes on without.
    std::vector<double> covariance;
    if (wantsCovariance && ZtFitsMemoryCap(ni, ni)) {
        try {
            covariance.assign(static_cast<std::size_t>(ni) * static_cast<std::size_t>(ni),
                              std::numeric_limits<double>::quiet_NaN());
        } catch (const std::bad_alloc&) {
            covariance = {};
        }
    }
    double* covarianceBuffer = covariance.empty() ? nullptr : covariance.data();

    bool covarianceFilled = false;
    try {
        const bool ok = SolveSparseOrDense(
            mi, ni, x.data(), f.data(), covarianceBuffer, m_residual, m_sparseJacobian, m_denseJacobian,
            m_blocks, &CztEMinimizer::IterationReport, &CztEMinimizer::DenseStepHook,
            &CztEMinimizer::SparseStepHook, m_dTolerance, m_nIterationLimit, m_nReportInterval, m_nMode);
        covarianceFilled = ok && covarianceBuffer != nullptr;
    } catch (const std::bad_alloc&) {
        WriteWarning("CztEMinimizer::Run() : not enough memory ");
    }

    // Leaves the graph at the final parameters (after a stop the client answers from the snapshot).
    if (m_residual != nullptr) {
        m_residual(mi, ni, x.data(), f.data());
    }

    records.clear();
    PlanCurrentAngleGroups(true);
    // Only a covariance that a back end formed reaches the client.
    if (covarianceFilled && m_pClient != nullptr) {
        m_pClient->OnCovariance(covariance.data(), ni * ni);
    }
    m_bRunning = false;
    return m_bStopRequested ? 1 : 0;
}

bool CztEMinimizer::SolveSparseOrDense(int m, int n, double* x, double* f, double* covariance,
                                       ZtResidualFunction residual, ZtSparseJacobianFunction sparseJacobian,
                                       ZtDenseJacobianFunction denseJacobian,
                                       const CztBlockDescription& blocks, ZtIterationReportFunction report,
                                       ZtDenseStepHookFunction denseHook, ZtSparseStepHookFunction sparseHook,
                                       double tolerance, int iterationLimit, int reportInterval, int mode) {
    if (sparseJacobian != nullptr &&
        (static_cast<double>(m) * static_cast<double>(n) > 1000.0 || covariance)) {
        CztDenseVector p;
        p.Allocate(n);
        std::copy_n(x, n, p.Data());
        CztDenseVector y;
        y.Allocate(m);
        y.Fill(0.0);
        CztBlockDescription quiet = blocks;
        quiet.verbose = false;
        CztSparseLMOptions options;
        options.gradientThreshold = 1e-10;
        options.relativeStepThreshold = 1e-12;
        // Ceres' initial trust region radius, 1e4.
        options.initialDampingFactor = 1e-4;
        options.iterationLimit = iterationLimit;
        options.verbosity = 0;
        // The caller's tolerance is the relative change of the cost at which the run has converged.
        options.functionTolerance = tolerance > 0.0 ? tolerance : 1e-8;
        const ZtResidualFunction savedResidual = m_residual;
        const ZtSparseJacobianFunction savedJacobian = m_sparseJacobian;
        m_residual = residual;
        m_sparseJacobian = sparseJacobian;
        SparseLevenbergMarquardt(m, n, p, y, options, quiet, sparseHook, covariance);
        m_residual = savedResidual;
        m_sparseJacobian = savedJacobian;
        std::copy_n(p.Data(), n, x);
        return true;
    }
    if (mode != 0 && mode != 2) {
        return false;
    }
    CztMinpackProblem problem;
    problem.m = m;
    problem.n = n;
    problem.x = x;
    problem.f = f;
    problem.covariance = covariance;
    problem.residual = residual;
    problem.jacobian = denseJacobian;
    problem.report = report;
    problem.stepHook = denseHook;
    problem.tolerance = tolerance;
    problem.iterationLimit = iterationLimit;
    problem.reportInterval = reportInterval;
    problem.useStepHook = mode == 2;
    return ZtMinpackLeastSquares(problem) == 1;
}

void CztEMinimizer::IterationReport(int n, const double* x, int m, const double* f) {
    CztEMinimizer* current = CurrentMinimizer();
    if (current == nullptr) {
        return;
    }
    if (current->m_pClient != nullptr) {
        current->m_pClient->OnIteration(n, x, m, f);
    }
    if (current->m_bStopRequested && current->m_savedParameters.size() == static_cast<std::size_t>(n) &&
        current->m_savedResiduals.size() == static_cast<std::size_t>(m)) {
        std::copy_n(x, n, current->m_savedParameters.data());
        std::copy_n(f, m, current->m_savedResiduals.data());
    }
}

namespace {

// A parameter cell that is an angle of a rotation node whose kind is not 1, held by a camera: its
// three angles step together through the camera, whose modifier may move them, instead of being
// clamped one by one.
enum class CztEAngleCell { kNone, kCameraAngle, kLooseAngle };

CztEAngleCell ClassifyCell(CztENode* leaf, CztENodeCamera*& camera) {
    camera = nullptr;
    if (leaf == nullptr) {
        return CztEAngleCell::kNone;
    }
    // The parents are in no order: the first of the kind asked for, whatever else holds the node.
    const auto firstParent = [](const CztENode* node, auto* kind) {
        for (CztENode* parent : node->GetParents()) {
            if (auto* cast = dynamic_cast<decltype(kind)>(parent); cast != nullptr && parent != node) {
                return cast;
            }
        }
        return kind;
    };
    auto* rotation = firstParent(leaf, static_cast<CztENodeGeneral3Rotation*>(nullptr));
    if (rotation == nullptr || rotation->GetRotationKind() == 1) {
        return CztEAngleCell::kNone;
    }
    camera = firstParent(rotation, static_cast<CztENodeCamera*>(nullptr));
    return camera != nullptr ? CztEAngleCell::kCameraAngle : CztEAngleCell::kLooseAngle;
}

// Which cells step through a camera and at which cell each camera's group of three is complete,
// worked out once per run from the graph (which does not change shape during a run) rather than at
// every step.
struct CztEAngleGroup {
    CztENodeCamera* camera = nullptr;
    std::vector<int> cells;
};

struct CztEAnglePlan {
    // Per cell: whether it is an angle cell (not clamped), and the group it completes, or -1.
    std::vector<char> angle;
    std::vector<int> completes;
    std::vector<CztEAngleGroup> groups;
};

CztEAnglePlan& CurrentAnglePlan() {
    static CztEAnglePlan plan;
    return plan;
}

// Collects the angle cells of each camera in cell order; a group is complete at its third cell.
void PlanAngleGroups(const std::vector<CztEParamRecord>& records, CztEAnglePlan& plan) {
    plan.angle.assign(records.size(), 0);
    plan.completes.assign(records.size(), -1);
    plan.groups.clear();
    // The graph is only read here: the cells are classified on threads, then grouped in order.
    std::vector<std::pair<CztEAngleCell, CztENodeCamera*>> kinds(records.size());
    const int count = static_cast<int>(records.size());
    ZtParallelFor(count, kCellGrain, count >= kParallelCells, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            auto& [kind, camera] = kinds[static_cast<std::size_t>(i)];
            kind = ClassifyCell(records[static_cast<std::size_t>(i)].leaf, camera);
        }
    });
    std::map<CztENodeCamera*, std::vector<int>> open;
    for (std::size_t i = 0; i < records.size(); ++i) {
        CztENodeCamera* camera = kinds[i].second;
        switch (kinds[i].first) {
        case CztEAngleCell::kNone:
            continue;
        case CztEAngleCell::kLooseAngle:
            plan.angle[i] = 1;
            continue;
        case CztEAngleCell::kCameraAngle:
            break;
        }
        plan.angle[i] = 1;
        std::vector<int>& group = open[camera];
        group.push_back(static_cast<int>(i));
        if (group.size() == 3) {
            plan.completes[i] = static_cast<int>(plan.groups.size());
            plan.groups.push_back({camera, group});
            open.erase(camera);
        }
    }
}

void PlanCurrentAngleGroups(bool clear) {
    CztEAnglePlan& plan = CurrentAnglePlan();
    if (clear) {
        plan = CztEAnglePlan{};
        return;
    }
    PlanAngleGroups(CurrentParamRecords(), plan);
}

// Writes the trial angles into the leaves of the cells, recomputes the camera and reads the angles
// back, so that the camera's modifier has its say on the trial rotation.
void StepThroughCamera(CztENodeCamera* camera, const std::vector<int>& cells,
                       const std::vector<CztEParamRecord>& records, const double* trials, double* readBack) {
    for (int k = 0; k < 3; ++k) {
        if (auto* leaf =
                dynamic_cast<CztEDataHolder<double>*>(records[static_cast<std::size_t>(cells[k])].leaf)) {
            leaf->SetValue(trials[k]);
        }
    }
    camera->Compute();
    for (int k = 0; k < 3; ++k) {
        const auto* leaf =
            dynamic_cast<CztEDataHolder<double>*>(records[static_cast<std::size_t>(cells[k])].leaf);
        readBack[k] = leaf != nullptr ? leaf->GetValue() : trials[k];
    }
}

} // namespace

void CztEMinimizer::DenseStepHook(int n, const double* x, double* p) {
    const std::vector<CztEParamRecord>& records = CurrentParamRecords();
    const CztEAnglePlan& plan = CurrentAnglePlan();
    const int count =
        std::min<int>({n, static_cast<int>(records.size()), static_cast<int>(plan.angle.size())});
    for (int i = 0; i < count; ++i) {
        const CztEParamRecord& r = records[static_cast<std::size_t>(i)];
        if (const int g = plan.completes[static_cast<std::size_t>(i)]; g >= 0) {
            const CztEAngleGroup& group = plan.groups[static_cast<std::size_t>(g)];
            const std::vector<int>& cells = group.cells;
            double trials[3];
            double angles[3];
            for (int k = 0; k < 3; ++k) {
                trials[k] = x[cells[k]] - p[cells[k]];
            }
            StepThroughCamera(group.camera, cells, records, trials, angles);
            for (int k = 0; k < 3; ++k) {
                p[cells[k]] = x[cells[k]] - angles[k];
            }
        }
        if (plan.angle[static_cast<std::size_t>(i)] == 0) {
            // The trial value x - p stays inside [lower, upper].
            p[i] = std::min(std::max(p[i], x[i] - r.upper), x[i] - r.lower);
        }
    }
}

bool CztEMinimizer::SparseStepHook(const CztDenseVector& p, CztDenseVector& delta) {
    const std::vector<CztEParamRecord>& records = CurrentParamRecords();
    const CztEAnglePlan& plan = CurrentAnglePlan();
    const int count = std::min(
        {p.Size(), delta.Size(), static_cast<int>(records.size()), static_cast<int>(plan.angle.size())});
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        const CztEParamRecord& r = records[static_cast<std::size_t>(i)];
        if (const int g = plan.completes[static_cast<std::size_t>(i)]; g >= 0) {
            const CztEAngleGroup& group = plan.groups[static_cast<std::size_t>(g)];
            const std::vector<int>& cells = group.cells;
            double trials[3];
            double angles[3];
            for (int k = 0; k < 3; ++k) {
                trials[k] = p.Get(cells[k]) + delta.Get(cells[k]);
            }
            StepThroughCamera(group.camera, cells, records, trials, angles);
            for (int k = 0; k < 3; ++k) {
                *delta.At(cells[k]) = angles[k] - p.Get(cells[k]);
            }
        }
        if (plan.angle[static_cast<std::size_t>(i)] != 0) {
            continue;
        }
        const double x = p.Get(i);
        const double d = delta.Get(i);
        // The trial value x + delta stays inside [lower, upper].
        const double clamped = std::max(std::min(d, r.upper - x), r.lower - x);
        if (clamped != d) {
            *delta.At(i) = clamped;
            changed = true;
        }
    }
    return changed;
}

double ZtMeanPairNorm(const CztDenseVector& v) {
    const int length = v.Size();
    if (length == 0) {
        return 0.0;
    }
    double sum = 0.0;
    for (int i = 0; i < length / 2; ++i) {
        const double a = v.Get(2 * i);
        const double b = v.Get(2 * i + 1);
        sum += std::sqrt(a * a + b * b);
    }
    return 2.0 / length * sum;
}

double ZtMachineEpsilon() {
    double x = 1.0;
    while (1.0 - x != 1.0) {
        x *= 0.5;
    }
    return x;
}

double ZtListMean(const std::list<double>& values) {
    if (values.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (double v : values) {
        sum += v;
    }
    return sum / static_cast<double>(values.size());
}
