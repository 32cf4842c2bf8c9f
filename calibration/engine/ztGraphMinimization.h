#pragma once

#include "calibration/engine/ztObservationGraph.h"
#include "calibration/minimiser/ztEMinimizer.h"
#include "calibration/nodes/ztENodeComposite.h"

#include <array>
#include <list>
#include <memory>
#include <set>
#include <unordered_map>

class CztCalibEngine;

// Jacobian columns of one node's local parameters: 0 to 12 a shot's (optical centre, rotation,
// principal point, aspect ratio, focal length, distortion), 13 to 15 a point's; -1 not free.
using CztEColumnEntries = std::array<int, 16>;
using CztEColumnTable = std::unordered_map<const CztENode*, CztEColumnEntries>;

// The column tables of the run in progress; empty outside a run.
const CztEColumnTable& ZtGraphShotColumnTable();
const CztEColumnTable& ZtGraphPointColumnTable();

// The evaluation callbacks handed to the minimiser; they read the current minimiser's parameter and
// residual lists.
void ZtGraphResidualsCallback(int m, int n, const double* x, double* f);
int ZtGraphSparseJacobianCallback(int m, int n, const CztDenseVector& x, CztSparseMatrix* j,
                                  bool writeStructure, bool countOnly);
// Column by column: element (row, column) at column * m + row.
void ZtGraphDenseJacobianCallback(int m, int n, const double* x, double* jacobian);

// One bundle adjustment of an engine's graph: the projection residuals of the selected
// observations, the residuals of the point relations and of motion control, the free parameters in
// blocks (points, cameras, shared), and a minimiser run over them. One run at a time per process.
class CztEGraphMinimization {
public:
    CztEGraphMinimization(const CztEObservationMap* observations, const CztEResidualMap* residuals,
                          CztECovarianceMap* covariances, CztENodeCompositeMap* shots,
                          CztENodeCompositeMap* points, CztCalibEngine* engine);
    CztEGraphMinimization(const CztEGraphMinimization&) = delete;
    CztEGraphMinimization& operator=(const CztEGraphMinimization&) = delete;
    ~CztEGraphMinimization();

    // The minimiser's status: 0 converged, 1 stopped on request, 2 out of memory, 3 no free
    // parameter, 4 no residual, 5 fewer residual values than parameters. RunDense when the engine's
    // graph set-up flag is off.
    int Run(const std::set<int>& shots, const std::set<int>& points, const std::set<int>& freeShots,
            const std::set<int>& freePoints, double tolerance);
    int RunDense(const std::set<int>& shots, const std::set<int>& points, const std::set<int>& freeShots,
                 const std::set<int>& freePoints, double tolerance);

    // A run is Prepare, the minimiser's Run, Release. Between Prepare and Release the callbacks
    // evaluate this set-up's graph.
    void Prepare(const std::set<int>& shots, const std::set<int>& points, const std::set<int>& freeShots,
                 const std::set<int>& freePoints, double tolerance, bool dense);
    void Release();
    CztEMinimizer* GetMinimizer() const { return m_pMinimizer.get(); }
    int GetProjectionResidualCount() const { return m_nProjectionResiduals; }

private:
    const CztEObservationMap* m_pObservations;
    const CztEResidualMap* m_pResiduals;
    CztECovarianceMap* m_pCovariances;
    CztENodeCompositeMap* m_pShots;
    CztENodeCompositeMap* m_pPoints;
    CztCalibEngine* m_pEngine;

    std::unique_ptr<CztEMinimizer> m_pMinimizer;
    int m_nProjectionResiduals = 0;
    bool m_bPrepared = false;
};
