#include "calibration/engine/ztGraphMinimization.h"
#include "calibration/minimiser/ztENodeResidualProj.h"
#include "platform/ztParallelFor.h"
#include "tests/calibration/engineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

class FakeRelation : public CztPtRelation_Itf {
public:
    FakeRelation(int kind, std::vector<int> points, double value)
        : m_nKind(kind), m_points(std::move(points)), m_dValue(value) {}
    int GetKind() const override { return m_nKind; }
    void GetPoints(std::vector<int>& out) const override { out = m_points; }
    void SetPoints(const std::vector<int>& points) override { m_points = points; }
    bool IsEnabled() const override { return m_bEnabled; }
    void SetEnabled(bool enabled) override { m_bEnabled = enabled; }
    double GetValue() const override { return m_dValue; }
    int GetMode() const override { return 0; }
    double GetWeight() const override { return 1.0; }

private:
    int m_nKind;
    std::vector<int> m_points;
    double m_dValue;
    bool m_bEnabled = true;
};

class RelationEngine : public TestEngine {
public:
    void AddExtraResiduals(CztEPointRelationMap& relations) override {
        for (auto& [id, relation] : owned) {
            relations[id] = &relation;
        }
    }
    std::map<int, FakeRelation> owned;
};

// The callbacks' view of a prepared set-up.
struct Evaluation {
    int m = 0;
    int n = 0;
    std::vector<double> x;
    std::vector<double> f;
    std::vector<double> dense;
    std::vector<int> rowPointers;
    std::vector<int> columns;
    std::vector<double> values;

    explicit Evaluation(CztEMinimizer& minimizer) {
        for (CztENode* node : minimizer.GetParameterNodes()) {
            n += dynamic_cast<CztEDataArrayInterface*>(node)->GetDimension();
        }
        for (CztENode* node : minimizer.GetResidualNodes()) {
            m += dynamic_cast<CztEDataArrayInterface*>(node)->GetDimension();
        }
        m += minimizer.GetNodelessResidualValues();
        x.resize(static_cast<std::size_t>(n));
        int at = 0;
        for (CztENode* node : minimizer.GetParameterNodes()) {
            auto* data = dynamic_cast<CztEDataArrayInterface*>(node);
            data->WriteToArray(x.data(), at);
            at += data->GetDimension();
        }
        f = Residuals(x);
        dense.resize(static_cast<std::size_t>(m) * n);
        ZtGraphDenseJacobianCallback(m, n, x.data(), dense.data());
        CztDenseVector p;
        p.Allocate(n);
        std::copy(x.begin(), x.end(), p.Data());
        const int nnz = ZtGraphSparseJacobianCallback(m, n, p, nullptr, false, true);
        CztSparseMatrix j;
        j.Allocate(m, n, std::max(nnz, 1));
        EXPECT_EQ(ZtGraphSparseJacobianCallback(m, n, p, &j, true, false), 0);
        rowPointers.assign(j.RowPointers(), j.RowPointers() + m + 1);
        columns.assign(j.ColumnIndices(), j.ColumnIndices() + nnz);
        values.assign(j.Values(), j.Values() + nnz);
    }

    std::vector<double> Residuals(const std::vector<double>& at) const {
        std::vector<double> out(static_cast<std::size_t>(m));
        ZtGraphResidualsCallback(m, n, at.data(), out.data());
        return out;
    }
    double Dense(int row, int column) const { return dense[static_cast<std::size_t>(column) * m + row]; }
    int RowSize(int row) const { return rowPointers[row + 1] - rowPointers[row]; }
};

// A set-up over the engine's own tables: its observations, covariances, shots and points.
struct EngineSetUp : CztEGraphMinimization {
    explicit EngineSetUp(CztCalibEngine& engine, const CztEResidualMap* residuals = nullptr)
        : CztEGraphMinimization(engine.m_pObservations.get(), residuals, &engine.m_covariances,
                                engine.m_pShotMap, engine.m_pPointMap, &engine) {}
};

// Sets the worker count for a block and gives the former one back on leaving it, also when an
// assertion ends the test early.
class WorkerCount {
public:
    WorkerCount() : m_nPrevious(ZtParallelWorkers()) {}
    WorkerCount(const WorkerCount&) = delete;
    WorkerCount& operator=(const WorkerCount&) = delete;
    ~WorkerCount() { ZtSetParallelWorkers(m_nPrevious); }
    void Set(int workers) { ZtSetParallelWorkers(workers); }

private:
    int m_nPrevious;
};

// The values of the minimiser's parameters as they stand; each parameter then takes its value from
// values (laid out the same way).
std::vector<double> ExchangeParameters(CztEMinimizer& minimizer, const std::vector<double>& values) {
    std::vector<double> current(values.size());
    int at = 0;
    for (CztENode* node : minimizer.GetParameterNodes()) {
        auto* data = dynamic_cast<CztEDataArrayInterface*>(node);
        data->WriteToArray(current.data(), at);
        data->ReadFromArray(values.data(), at);
        at += data->GetDimension();
    }
    return current;
}

SyntheticScene SetupScene(int cameras, int points) {
    SyntheticSceneOptions options;
    options.cameraCount = cameras;
    options.pointCount = points;
    options.noiseSigma = 0.5;
    options.width = 1000;
    options.height = 800;
    options.focal = 1000.0;
    return MakeSyntheticScene(options);
}

bool Contains(const std::list<CztENode*>& nodes, const CztENode* node) {
    return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

// A scene with lens distortion and 2 % of its observations moved by 60 pixels.
SyntheticSceneOptions DistortedOutlierOptions(int cameras, int points) {
    SyntheticSceneOptions options;
    options.cameraCount = cameras;
    options.pointCount = points;
    options.distortion[0] = 0.05;
    options.outlierFraction = 0.02;
    options.outlierPixels = 60.0;
    return options;
}

// A scene in an engine with the Huber scaling at 2 pixels, every camera free but the first one's
// pose; all its shots and points, and its points but the held one free.
template <typename Engine = TestEngine>
struct RobustScene {
    RobustScene(const SyntheticSceneOptions& sceneOptions, int heldPoint)
        : options(sceneOptions), scene(MakeSyntheticScene(sceneOptions)),
          device(sceneOptions.width, sceneOptions.height), shots(IdRange(1, sceneOptions.cameraCount)),
          points(IdRange(100, sceneOptions.pointCount)), freePoints(points) {
        FillEngine(engine, scene, &device, true);
        engine.m_dProjectionParameter = 2.0;
        for (int shot = 1; shot <= options.cameraCount; ++shot) {
            engine.SetShotParamLock(shot, kZtLockAll, false, false);
        }
        engine.SetShotParamLock(1, kZtLockExtrinsics, true, false);
        freePoints.erase(heldPoint);
    }

    SyntheticSceneOptions options;
    SyntheticScene scene;
    UnitScanDevice device;
    Engine engine;
    std::set<int> shots;
    std::set<int> points;
    std::set<int> freePoints;
};

} // namespace

TEST(GraphMinimization, SparseRowsMatchDenseColumnsAndDifferences) {
    const SyntheticScene scene = SetupScene(3, 12);
    UnitScanDevice device(1000, 800);
    RelationEngine engine;
    FillEngine(engine, scene, &device, true);
    for (int shot = 1; shot <= 3; ++shot) {
        engine.SetShotParamLock(shot, kZtLockAll, false, false);
    }
    // Point 111 loses its x: the relation over it is not usable.
    engine.UndefinePointCoordinate(111, 0);
    engine.owned.emplace(1, FakeRelation(7, {100, 101}, 1.5));
    engine.owned.emplace(2, FakeRelation(7, {102, 111}, 2.0));
    engine.owned.emplace(3, FakeRelation(5, {103, 104, 105}, 0.0));
    engine.owned.emplace(4, FakeRelation(6, {103, 104}, 1.0)); // not a residual of the set-up
    // Shot 2's position x held in an interval: one motion-control residual.
    engine.m_bUseFlagSets = true;
    CztCameraParamFlags flags;
    flags.m_nFlags = 0x001;
    flags.m_mapRanges[0x001].m_nType = 3;
    flags.m_mapRanges[0x001].m_dMinimum = -20.0;
    flags.m_mapRanges[0x001].m_dMaximum = 20.0;
    engine.m_flagSets[2] = flags;

    EngineSetUp setup(engine);
    const std::set<int> shots = IdRange(1, 3);
    const std::set<int> points = IdRange(100, 12);
    setup.Prepare(shots, points, shots, points, 1e-6, false);
    CztEMinimizer& minimizer = *setup.GetMinimizer();
    const int projections = setup.GetProjectionResidualCount();
    // The pinhole projections of a sparse set-up are evaluated without nodes: only the relations
    // have one.
    ASSERT_EQ(static_cast<int>(minimizer.GetResidualNodes().size()), 4);
    ASSERT_EQ(minimizer.GetNodelessResidualValues(), 2 * projections);
    Evaluation e(minimizer);

    // Rows of the sparse callback are the dense matrix, in increasing column order.
    for (int row = 0; row < e.m; ++row) {
        std::vector<double> fromSparse(static_cast<std::size_t>(e.n), 0.0);
        for (int k = e.rowPointers[row]; k < e.rowPointers[row + 1]; ++k) {
            if (k > e.rowPointers[row]) {
                EXPECT_LT(e.columns[k - 1], e.columns[k]) << "row " << row;
            }
            fromSparse[e.columns[k]] = e.values[k];
        }
        for (int c = 0; c < e.n; ++c) {
            ASSERT_EQ(fromSparse[c], e.Dense(row, c)) << "row " << row << " column " << c;
        }
    }
    // The dense matrix is the central difference of the residual callback.
    for (int c = 0; c < e.n; ++c) {
        std::vector<double> plus = e.x;
        std::vector<double> minus = e.x;
        const double h = 1e-6 * std::max(1.0, std::fabs(e.x[c]));
        plus[c] += h;
        minus[c] -= h;
        const std::vector<double> fp = e.Residuals(plus);
        const std::vector<double> fm = e.Residuals(minus);
        for (int row = 0; row < e.m; ++row) {
            const double numeric = (fp[row] - fm[row]) / (2.0 * h);
            EXPECT_NEAR(numeric, e.Dense(row, c), 1e-4 * std::max(1.0, std::fabs(numeric)))
                << "row " << row << " column " << c;
        }
    }
    e.Residuals(e.x);

    // Relation rows follow the projection rows in relation order; the one over the undefined point
    // gives 0 and an empty row, and the rows after it keep their entries.
    const int relationRow = 2 * projections;
    EXPECT_GT(e.RowSize(relationRow), 0);
    EXPECT_EQ(e.f[relationRow + 1], 0.0);
    EXPECT_EQ(e.RowSize(relationRow + 1), 0);
    EXPECT_EQ(e.RowSize(relationRow + 2), 9);
    EXPECT_GT(e.RowSize(relationRow + 3), 0);

    // The shared focal length stands once, after every own parameter, and both column tables
    // point at it.
    CztENode* focal = dynamic_cast<CztENodeCompositeVector*>(engine.m_pShotMap->GetSon(1))
                          ->GetSon(CztENodeCamera::kFocalLength);
    EXPECT_EQ(std::count(minimizer.GetParameterNodes().begin(), minimizer.GetParameterNodes().end(), focal),
              1);
    const CztEColumnTable& shotTable = ZtGraphShotColumnTable();
    const int focalColumn = shotTable.at(engine.m_pShotMap->GetSon(1))[9];
    int lastOwn = -1;
    for (int shot = 1; shot <= 3; ++shot) {
        const CztEColumnEntries& entries = shotTable.at(engine.m_pShotMap->GetSon(shot));
        EXPECT_EQ(entries[9], focalColumn) << shot;
        for (int k = 0; k < 6; ++k) {
            lastOwn = std::max(lastOwn, entries[k]);
        }
    }
    EXPECT_GT(focalColumn, lastOwn);

    // Relations that change usability after the pattern was laid down keep to the stored entries.
    {
        CztDenseVector p;
        p.Allocate(e.n);
        std::copy(e.x.begin(), e.x.end(), p.Data());
        CztSparseMatrix j;
        j.Allocate(e.m, e.n, static_cast<int>(e.values.size()));
        ZtGraphSparseJacobianCallback(e.m, e.n, p, &j, true, false);
        j.ToOneBased();
        engine.SetPointCoordinate(111, 0, 0.25); // relation 2 turns usable
        engine.UndefinePointCoordinate(100, 0);  // relation 1 turns unusable
        ZtGraphSparseJacobianCallback(e.m, e.n, p, &j, false, false);
        std::vector<double> dense(static_cast<std::size_t>(e.m) * e.n);
        ZtGraphDenseJacobianCallback(e.m, e.n, e.x.data(), dense.data());
        for (int row = relationRow; row < e.m; ++row) {
            for (int k = j.RowPointers()[row] - 1; k < j.RowPointers()[row + 1] - 1; ++k) {
                const int c = j.ColumnIndices()[k] - 1;
                EXPECT_EQ(j.Values()[k], dense[static_cast<std::size_t>(c) * e.m + row]) << row;
            }
        }
        EXPECT_EQ(j.RowPointers()[relationRow + 2] - j.RowPointers()[relationRow + 1], 0);
        engine.UndefinePointCoordinate(111, 0);
        engine.SetPointCoordinate(100, 0, scene.points[0].x);
        e.Residuals(e.x);
    }

    // Statistics: one count per projection residual of the point.
    const CztENode* point = engine.m_pPointMap->GetSon(100);
    EXPECT_EQ(engine.m_pointStatistics.at(point).count,
              static_cast<int>(engine.m_pObservations->GetSecondHalf().at(100).size()));

    setup.Release();
    EXPECT_TRUE(ZtGraphShotColumnTable().empty());
    EXPECT_TRUE(ZtGraphPointColumnTable().empty());
    EXPECT_EQ(ZtGetCurrentPointStatistics(), nullptr);
}

TEST(GraphMinimization, FreePointsOnlyAndUnobservedPoints) {
    const SyntheticScene scene = SetupScene(2, 6);
    UnitScanDevice device(1000, 800);
    TestEngine engine;
    FillEngine(engine, scene, &device, false);
    // An initialised free point that no shot observes.
    engine.m_pPointMap->SetSon(500, engine.NewPointNode(true));
    engine.SetPoint(500, {0.1, 0.2, 0.3});
    const CztENode* lonely = engine.m_pPointMap->GetSon(500);
    auto lonelyLeaves = [&](const std::list<CztENode*>& nodes) {
        int found = 0;
        for (int k = 0; k < 3; ++k) {
            found += Contains(nodes, dynamic_cast<const CztENodeCompositeVector*>(lonely)->GetSon(k)) ? 1 : 0;
        }
        return found;
    };
    std::set<int> points = IdRange(100, 6);
    points.insert(500);
    {
        EngineSetUp setup(engine);
        setup.Prepare(IdRange(1, 2), points, {}, points, 1e-6, false);
        EXPECT_TRUE(ZtGraphShotColumnTable().empty());
        Evaluation e(*setup.GetMinimizer());
        EXPECT_EQ(e.n, 18);
        for (int row = 0; row < e.m; ++row) {
            EXPECT_EQ(e.RowSize(row), 3) << row;
        }
        EXPECT_EQ(lonelyLeaves(setup.GetMinimizer()->GetParameterNodes()), 0);
    }
    {
        EngineSetUp setup(engine);
        setup.Prepare(IdRange(1, 2), points, {}, points, 1e-6, true);
        EXPECT_EQ(lonelyLeaves(setup.GetMinimizer()->GetParameterNodes()), 3);
    }
    // No range-controlled free shot: no motion-control residual.
    engine.m_bUseFlagSets = true;
    CztCameraParamFlags fixed;
    fixed.m_nFlags = 0x040;
    fixed.m_mapRanges[0x040].m_nType = 1;
    engine.m_flagSets[1] = fixed;
    EngineSetUp setup(engine);
    setup.Prepare(IdRange(1, 2), points, IdRange(1, 2), points, 1e-6, false);
    EXPECT_TRUE(setup.GetMinimizer()->GetResidualNodes().empty());
    EXPECT_EQ(setup.GetMinimizer()->GetNodelessResidualValues(), 2 * setup.GetProjectionResidualCount());
}

// Pinhole residuals of a sparse set-up have no node: they are evaluated on threads from flat copies
// of their cameras and points. The values must be those of the residual nodes a dense set-up builds,
// bit for bit, at any thread count, also for gross errors (the Huber scaling's other branch), with a
// weighted observation and with a held point.
TEST(GraphMinimization, FlatEvaluationIsTheGraphsAtAnyThreadCount) {
    RobustScene robust(DistortedOutlierOptions(8, 400), 100);
    auto& [options, scene, device, engine, shots, points, freePoints] = robust;
    // One observation of shot 2 weighted; the engine deletes the covariance.
    const int weightedPoint = engine.m_pObservations->GetFirstHalf().at(2).begin()->first;
    engine.m_covariances.Set(2, weightedPoint,
                             new CztECovarianceT<CztMatrix22>(CztMatrix22{{2.0, 0.5, 0.5, 1.5}}));

    // Every parameter leaf's value at a second point, as a step moves to.
    std::map<const CztENode*, double> moved;
    const auto movedParameters = [&](CztEMinimizer& minimizer) {
        std::vector<double> x;
        for (CztENode* node : minimizer.GetParameterNodes()) {
            auto* data = dynamic_cast<CztEDataArrayInterface*>(node);
            EXPECT_EQ(data->GetDimension(), 1);
            double value = 0.0;
            data->WriteToArray(&value, 0);
            auto [it, added] = moved.emplace(node, 0.0);
            if (added) {
                it->second = value + 1e-3 * std::sin(static_cast<double>(moved.size())) *
                                         std::max(1.0, std::fabs(value));
            }
            x.push_back(it->second);
        }
        return x;
    };

    std::vector<std::vector<double>> residuals;
    std::vector<std::vector<double>> values;
    std::vector<int> rowPointers;
    std::vector<int> columns;
    CztEColumnTable shotColumns;
    CztEColumnTable pointColumns;
    {
        EngineSetUp setup(engine);
        setup.Prepare(shots, points, shots, freePoints, 1e-6, false);
        CztEMinimizer& minimizer = *setup.GetMinimizer();
        ASSERT_TRUE(minimizer.GetResidualNodes().empty());
        Evaluation e(minimizer);
        ASSERT_GT(e.m, 4096) << "too few residuals for the threads";
        rowPointers = e.rowPointers;
        columns = e.columns;
        shotColumns = ZtGraphShotColumnTable();
        pointColumns = ZtGraphPointColumnTable();
        const std::vector<double> x = movedParameters(minimizer);
        // The sparse callback refills the laid-down pattern at the second point.
        {
            WorkerCount workers;
            for (int threads : {1, 4}) {
                workers.Set(threads);
                residuals.push_back(e.Residuals(x));
                CztSparseMatrix j;
                j.Allocate(e.m, e.n, static_cast<int>(e.values.size()));
                std::copy(e.rowPointers.begin(), e.rowPointers.end(), j.RowPointers());
                std::copy(e.columns.begin(), e.columns.end(), j.ColumnIndices());
                j.ToOneBased();
                CztDenseVector p;
                p.Allocate(e.n);
                std::copy(x.begin(), x.end(), p.Data());
                ZtGraphSparseJacobianCallback(e.m, e.n, p, &j, false, false);
                values.emplace_back(j.Values(), j.Values() + e.values.size());
            }
        }
        EXPECT_EQ(residuals[0], residuals[1]);
        EXPECT_EQ(values[0], values[1]);
        // The dense callback of the same set-up gives the same rows.
        std::vector<double> dense(static_cast<std::size_t>(e.m) * e.n);
        ZtGraphDenseJacobianCallback(e.m, e.n, x.data(), dense.data());
        for (int row = 0; row < e.m; ++row) {
            for (int k = e.rowPointers[row]; k < e.rowPointers[row + 1]; ++k) {
                ASSERT_EQ(values[0][k], dense[static_cast<std::size_t>(e.columns[k]) * e.m + row]) << row;
            }
        }
    }

    // The residual nodes of a dense set-up at the same leaf values, in the same order, and their
    // derivatives by the local parameters that the sparse columns stand for.
    EngineSetUp setup(engine);
    setup.Prepare(shots, points, shots, freePoints, 1e-6, true);
    CztEMinimizer& minimizer = *setup.GetMinimizer();
    ASSERT_EQ(minimizer.GetNodelessResidualValues(), 0);
    Evaluation e(minimizer);
    ASSERT_EQ(e.m, static_cast<int>(residuals[0].size()));
    e.Residuals(movedParameters(minimizer));
    int row = 0;
    int gross = 0;
    int weighted = 0;
    for (CztENode* node : minimizer.GetResidualNodes()) {
        auto* pinhole = dynamic_cast<CztENodeResidualProj*>(node);
        ASSERT_NE(pinhole, nullptr);
        pinhole->Compute();
        gross += CztVect2<double>::Length(pinhole->GetProjectionError()) > 20.0 ? 1 : 0;
        double w[4];
        pinhole->GetWeight(w);
        weighted += w[1] == 0.5 ? 1 : 0;
        double derivatives[32] = {};
        pinhole->Evaluate(derivatives);
        // Sparse column to local parameter.
        std::map<int, int> local;
        for (const auto& [table, node] :
             {std::pair{&shotColumns, static_cast<const CztENode*>(pinhole->GetCameraSon())},
              std::pair{&pointColumns, static_cast<const CztENode*>(pinhole->GetPointSon())}}) {
            if (auto it = table->find(node); it != table->end()) {
                for (int k = 0; k < 16; ++k) {
                    if (it->second[k] >= 0) {
                        local[it->second[k]] = k;
                    }
                }
            }
        }
        for (int r = 0; r < 2; ++r, ++row) {
            ASSERT_EQ(residuals[0][row], pinhole->GetValue()[r]) << "row " << row;
            for (int k = rowPointers[row]; k < rowPointers[row + 1]; ++k) {
                ASSERT_EQ(values[0][k], derivatives[16 * r + local.at(columns[k])])
                    << "row " << row << " column " << columns[k];
            }
        }
    }
    EXPECT_EQ(row, e.m);
    EXPECT_GT(gross, 0) << "no residual took the robust scaling's outer branch";
    EXPECT_EQ(weighted, 1);
}

// A sparse set-up over the engine's residual table evaluates the table's pinhole nodes from the
// flat arrays: their values, Jacobian pattern and derivatives are those of the projections a set-up
// without the table makes without nodes, on threads, with gross errors and a held point.
TEST(GraphMinimization, ResidualTableNodesEvaluateAsProjectionsWithoutNodes) {
    RobustScene robust(DistortedOutlierOptions(6, 500), 120);
    auto& [options, scene, device, engine, shots, points, freePoints] = robust;
    const auto evaluate = [&](const CztEResidualMap* table, bool withNodes) {
        EngineSetUp setup(engine, table);
        setup.Prepare(shots, points, shots, freePoints, 1e-6, false);
        EXPECT_EQ(setup.GetMinimizer()->GetResidualNodes().empty(), !withNodes);
        return Evaluation(*setup.GetMinimizer());
    };
    const Evaluation without = evaluate(nullptr, false);
    ASSERT_GT(without.m, 4096) << "too few residuals for the threads";
    engine.m_bUseResidualStore = true;
    engine.SyncAllPoints();
    const Evaluation with = evaluate(&engine.m_residuals, true);
    EXPECT_EQ(with.n, without.n);
    EXPECT_EQ(with.f, without.f);
    EXPECT_EQ(with.rowPointers, without.rowPointers);
    EXPECT_EQ(with.columns, without.columns);
    EXPECT_EQ(with.values, without.values);
}

// The set-up walks the graph on threads when the scene is large: its parameters, their order, the
// column tables, the callbacks' rows and point statistics and the adjusted parameters must be those
// of one thread, with intrinsics shared by every camera (leaves reached from several shots) and a
// held point.
TEST(GraphMinimization, SetUpOnThreadsIsTheOneThreadSetUp) {
    SyntheticSceneOptions sceneOptions;
    sceneOptions.cameraCount = 4;
    sceneOptions.pointCount = 2600;
    sceneOptions.outlierFraction = 0.02;
    sceneOptions.outlierPixels = 60.0;
    RobustScene robust(sceneOptions, 150);
    auto& [options, scene, device, engine, shots, points, freePoints] = robust;

    struct SetUp {
        std::vector<CztENode*> parameters;
        CztBlockDescription blocks;
        std::map<const CztENode*, CztEColumnEntries> shotColumns;
        std::map<const CztENode*, CztEColumnEntries> pointColumns;
        std::vector<double> f;
        std::vector<int> rowPointers;
        std::vector<int> columns;
        std::vector<double> values;
        std::map<const CztENode*, std::pair<int, double>> statistics;
        std::vector<double> start;
        std::vector<double> solved;
    };
    std::vector<SetUp> setUps;
    WorkerCount workers;
    for (int threads : {1, 4}) {
        workers.Set(threads);
        EngineSetUp setup(engine);
        setup.Prepare(shots, points, shots, freePoints, 1e-6, false);
        CztEMinimizer& minimizer = *setup.GetMinimizer();
        SetUp s;
        s.parameters.assign(minimizer.GetParameterNodes().begin(), minimizer.GetParameterNodes().end());
        s.blocks = minimizer.GetBlocks();
        s.shotColumns.insert(ZtGraphShotColumnTable().begin(), ZtGraphShotColumnTable().end());
        s.pointColumns.insert(ZtGraphPointColumnTable().begin(), ZtGraphPointColumnTable().end());
        // The callbacks as the sparse back end calls them (no dense Jacobian at this size).
        std::vector<double> x;
        for (CztENode* node : minimizer.GetParameterNodes()) {
            auto* data = dynamic_cast<CztEDataArrayInterface*>(node);
            ASSERT_EQ(data->GetDimension(), 1);
            x.push_back(0.0);
            data->WriteToArray(x.data(), static_cast<int>(x.size()) - 1);
        }
        const int n = static_cast<int>(x.size());
        const int m = minimizer.GetNodelessResidualValues();
        ASSERT_GT(n, 4096) << "too few parameters for the threads";
        s.f.resize(static_cast<std::size_t>(m));
        ZtGraphResidualsCallback(m, n, x.data(), s.f.data());
        CztDenseVector p;
        p.Allocate(n);
        std::copy(x.begin(), x.end(), p.Data());
        const int nnz = ZtGraphSparseJacobianCallback(m, n, p, nullptr, false, true);
        CztSparseMatrix j;
        j.Allocate(m, n, nnz);
        ZtGraphSparseJacobianCallback(m, n, p, &j, true, false);
        s.rowPointers.assign(j.RowPointers(), j.RowPointers() + m + 1);
        s.columns.assign(j.ColumnIndices(), j.ColumnIndices() + nnz);
        s.values.assign(j.Values(), j.Values() + nnz);
        for (const auto& [point, statistics] : engine.m_pointStatistics) {
            s.statistics[point] = {statistics.count, statistics.sum};
        }
        s.start = x;
        // A few steps of the adjustment, then back to the start for the next thread count.
        minimizer.SetIterationLimit(3);
        EXPECT_EQ(minimizer.Run(), 0);
        EXPECT_GT(minimizer.GetSparseIterations(), 0);
        s.solved = ExchangeParameters(minimizer, x);
        setUps.push_back(std::move(s));
    }
    const SetUp& one = setUps[0];
    const SetUp& four = setUps[1];
    EXPECT_EQ(one.parameters, four.parameters);
    EXPECT_EQ(one.blocks.cameraBlockSizes, four.blocks.cameraBlockSizes);
    EXPECT_EQ(one.blocks.pointBlockSizes, four.blocks.pointBlockSizes);
    // The shared focal length is collected once, not once per camera.
    EXPECT_EQ(one.blocks.sharedCount, four.blocks.sharedCount);
    EXPECT_GT(one.blocks.sharedCount, 0);
    EXPECT_EQ(static_cast<int>(one.blocks.pointBlockSizes.size()), options.pointCount - 1);
    const std::set<CztENode*> distinct(one.parameters.begin(), one.parameters.end());
    EXPECT_EQ(distinct.size(), one.parameters.size());
    EXPECT_EQ(one.shotColumns, four.shotColumns);
    EXPECT_EQ(one.pointColumns, four.pointColumns);
    EXPECT_EQ(one.f, four.f);
    EXPECT_EQ(one.rowPointers, four.rowPointers);
    EXPECT_EQ(one.columns, four.columns);
    EXPECT_EQ(one.values, four.values);
    EXPECT_EQ(one.statistics, four.statistics);
    EXPECT_EQ(static_cast<int>(one.statistics.size()), options.pointCount);
    EXPECT_EQ(one.solved, four.solved);
    EXPECT_NE(one.solved, one.start) << "nothing moved";
}

// Distance relations read their points through the graph while the other points are read from their
// leaves: the parameter writes, made on threads where they change no other node, must reach the
// relations as the one-thread writes do. The related points lie far apart in the parameter order, so
// that different threads write them.
TEST(GraphMinimization, RelationsSeeTheLeavesWrittenOnThreads) {
    SyntheticSceneOptions sceneOptions;
    sceneOptions.cameraCount = 4;
    // Enough parameters for their writes to go on threads (a thousand per thread).
    sceneOptions.pointCount = 800;
    RobustScene<RelationEngine> robust(sceneOptions, 150);
    auto& [options, scene, device, engine, shots, points, freePoints] = robust;
    constexpr int kRelations = 24;
    for (int i = 0; i < kRelations; ++i) {
        engine.owned.emplace(i, FakeRelation(7, {100 + 3 * i, 500 + 11 * i}, 2.0 + 0.1 * i));
    }
    // Per thread count: the residuals at a moved parameter vector, and after a few steps from there.
    std::vector<std::vector<double>> moved;
    std::vector<std::vector<double>> solved;
    std::vector<double> start;
    std::vector<double> x;
    WorkerCount workers;
    for (int threads : {1, 4}) {
        workers.Set(threads);
        EngineSetUp setup(engine);
        setup.Prepare(shots, points, shots, freePoints, 1e-6, false);
        CztEMinimizer& minimizer = *setup.GetMinimizer();
        ASSERT_EQ(minimizer.GetResidualNodes().size(), static_cast<std::size_t>(kRelations));
        const Evaluation evaluation(minimizer);
        if (start.empty()) {
            start = evaluation.x;
            x = start;
            for (std::size_t i = 0; i < x.size(); ++i) {
                x[i] += 1e-3 * static_cast<double>(i % 7) - 3e-3;
            }
        }
        ASSERT_EQ(evaluation.x, start);
        moved.push_back(evaluation.Residuals(x));
        minimizer.SetIterationLimit(2);
        EXPECT_EQ(minimizer.Run(), 0);
        solved.push_back(ExchangeParameters(minimizer, start));
    }
    // A set-up made where the parameters were moved to gives the residuals the writes gave.
    {
        EngineSetUp setup(engine);
        setup.Prepare(shots, points, shots, freePoints, 1e-6, false);
        CztEMinimizer& minimizer = *setup.GetMinimizer();
        ExchangeParameters(minimizer, x);
        const Evaluation there(minimizer);
        EXPECT_EQ(there.f, moved[0]);
    }
    EXPECT_EQ(moved[0], moved[1]);
    EXPECT_EQ(solved[0], solved[1]);
    EXPECT_NE(solved[0], start) << "nothing moved";
}
