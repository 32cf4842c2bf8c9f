// The residuals and the Jacobian of a bundle adjustment evaluated through the calibration graph, beside
// the evaluation inside Ceres Solver's solve of the same problem: 1,000 shots sharing one set of
// intrinsics (lens code 49), 100,000 points each seen by ten shots, 1,000,000 observations, one thread. The
// Ceres cost is the same code-49 error with the same analytic derivatives; the counters show the
// largest difference of the values and of the Jacobian norms, which must stay below 1e-9. Two roads
// of ours: the residual nodes one by one (relations, panoramas, the residual table and dense runs
// take it), and the flat records the bundle adjustment's set-up hands plain pinhole observations to.
#include "bench/benchCode49.h"
#include "bench/benchRatio.h"
#include "calibration/engine/ztGraphMinimization.h"
#include "calibration/engine/ztNodeShot.h"
#include "calibration/engine/ztObservationGraph.h"
#include "calibration/minimiser/ztENodeResidualProj.h"
#include "calibration/minimiser/ztParallelFor.h"
#include "calibration/minimiser/ztSparseMatrix.h"
#include "numerics/ztRotation.h"

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <list>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr int kShots = 1000;
constexpr int kPoints = 100000;
constexpr int kViews = 10;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A device whose units are pixels, so that parameters and pixels agree.
class PixelDevice : public CztScanDevice_Itf {
public:
    void GetDimensions(double& w, double& h) const override {
        w = kWidth;
        h = kHeight;
    }
    void GetOrigin(double& x, double& y) const override {
        x = 0.0;
        y = 0.0;
    }
    int GetImageWidth() const override { return kWidth; }
    int GetImageHeight() const override { return kHeight; }
};

struct Problem {
    double principalPoint[2] = {2010.0, 1495.0};
    double aspect = 1.01;
    double focal = 3000.0;
    double k1 = 0.02;
    std::vector<double> centres;   // 3 per shot
    std::vector<double> rotations; // rotation vector per shot, world to camera
    std::vector<double> points;    // 3 per point
    struct Observation {
        int shot;
        int point;
        double uv[2];
    };
    std::vector<Observation> observations; // by point, then shot
};

const Problem& TheProblem() {
    static const Problem problem = [] {
        Problem p;
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        for (int s = 0; s < kShots; ++s) {
            // On a ring of radius 20 around the origin, looking at it, slightly tilted.
            const double t = 2.0 * std::numbers::pi * s / kShots;
            const double centre[3] = {20.0 * std::sin(t), 2.0 * unit(random), -20.0 * std::cos(t)};
            const double z[3] = {-centre[0] / 20.0, 0.0, -centre[2] / 20.0};
            const double x[3] = {z[2], 0.0, -z[0]};
            const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2],
                                 z[0] * x[1] - z[1] * x[0]};
            // Rows are the camera axes: world to camera.
            const double m[9] = {x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]};
            double v[3];
            ZtMatrixToRotationVector(m, v);
            for (int i = 0; i < 3; ++i) {
                p.centres.push_back(centre[i]);
                p.rotations.push_back(v[i] + 0.01 * unit(random));
            }
        }
        for (int i = 0; i < kPoints; ++i) {
            for (int c = 0; c < 3; ++c) {
                p.points.push_back(3.0 * unit(random));
            }
        }
        std::uniform_int_distribution<int> pick(0, kShots - 1);
        for (int i = 0; i < kPoints; ++i) {
            std::vector<int> shots;
            while (static_cast<int>(shots.size()) < kViews) {
                const int s = pick(random);
                if (std::find(shots.begin(), shots.end(), s) == shots.end()) {
                    shots.push_back(s);
                }
            }
            std::sort(shots.begin(), shots.end());
            for (int s : shots) {
                p.observations.push_back(
                    {s, i, {2000.0 + 800.0 * unit(random), 1500.0 + 600.0 * unit(random)}});
            }
        }
        return p;
    }();
    return problem;
}

void SetLeaf(CztENode* node, double value) { dynamic_cast<CztENodeLeaf<double>*>(node)->SetValue(value); }

template <typename T>
CztENode_s<T>* VectorNode(const double* values) {
    auto* node = new CztENode_s<T>(true);
    for (int i = 0; i < CztENode_s<T>::kCoordinates; ++i) {
        SetLeaf(node->GetSon(i), values[i]);
    }
    return node;
}

// The problem as the engine holds it: shot nodes over one set of intrinsic sons, point nodes, and
// (when asked) one projection residual per observation built by the observation graph.
struct Graph {
    PixelDevice device;
    CztENodeCompositeMap* shots = new CztENodeCompositeMap;
    CztENodeCompositeMap* points = new CztENodeCompositeMap;
    CztEObservationMap observations;
    CztECovarianceMap covariances;
    std::vector<CztENodeResidualProj*> residuals;
    std::vector<CztENode*> leaves;
    std::set<int> shotIds;
    std::set<int> pointIds;

    explicit Graph(bool withResiduals) {
        const Problem& p = TheProblem();
        shots->AddParent(shots);
        points->AddParent(points);
        const double distortion[3] = {p.k1, 0.0, 0.0};
        CztENode* pp = VectorNode<CztVect2<double>>(p.principalPoint);
        CztENode* aspect = new CztENodeLeaf<double>(p.aspect, true);
        CztENode* focal = new CztENodeLeaf<double>(p.focal, true);
        CztENode* k = VectorNode<CztVect3<double>>(distortion);
        for (int s = 0; s < kShots; ++s) {
            auto* shot = new CztNodeShot(49, 0, s);
            shot->SetScanDevice(&device);
            shot->SetSon(CztENodeCamera::kOpticalCenter,
                         VectorNode<CztVect3<double>>(&p.centres[static_cast<std::size_t>(3 * s)]));
            auto* rotation = new CztENodeGeneral3Rotation(0, false);
            shot->SetSon(CztENodeCamera::kRotation, rotation);
            const double* w = &p.rotations[static_cast<std::size_t>(3 * s)];
            rotation->SetAngles(w[0], w[1], w[2]);
            shot->SetSon(CztENodeCamera::kPrincipalPoint, pp);
            shot->SetSon(CztENodeCamera::kAspectRatio, aspect);
            shot->SetSon(CztENodeCamera::kFocalLength, focal);
            shot->SetSon(CztENodeCamera::kDistortion, k);
            shots->SetSon(s, shot);
            shotIds.insert(s);
            for (int i = 0; i < 3; ++i) {
                leaves.push_back(dynamic_cast<CztENodeCompositeVector*>(shot->GetSon(0))->GetSon(i));
                leaves.push_back(rotation->GetSon(i));
            }
        }
        leaves.insert(leaves.end(), {dynamic_cast<CztENodeCompositeVector*>(pp)->GetSon(0),
                                     dynamic_cast<CztENodeCompositeVector*>(pp)->GetSon(1), aspect, focal,
                                     dynamic_cast<CztENodeCompositeVector*>(k)->GetSon(0)});
        for (int i = 0; i < kPoints; ++i) {
            auto* point = VectorNode<CztVect3<double>>(&p.points[static_cast<std::size_t>(3 * i)]);
            points->SetSon(i, point);
            pointIds.insert(i);
            for (int c = 0; c < 3; ++c) {
                leaves.push_back(point->GetSon(c));
            }
        }
        for (const Problem::Observation& o : p.observations) {
            observations.Set(o.shot, o.point, {o.uv[0], o.uv[1]});
        }
        if (!withResiduals) {
            return;
        }
        std::list<CztENode*> built;
        CztEObservationGraphBuilder<CztMapMapPushBack> builder(
            &observations, nullptr, &covariances, shots, points, CztMapMapPushBack(&built), nullptr, true);
        // Every point has ten observations, so the builder's order is by point, then shot.
        builder.Build(shotIds, pointIds, shotIds, {}, nullptr);
        for (CztENode* node : built) {
            residuals.push_back(static_cast<CztENodeResidualProj*>(node));
        }
    }
    ~Graph() {
        for (CztENodeResidualProj* residual : residuals) {
            residual->RemoveParent(residual);
        }
        shots->RemoveParent(shots);
        points->RemoveParent(points);
    }

    // One evaluation after a parameter update: every parameter invalidated, every residual valued and
    // differentiated.
    void Evaluate(std::vector<double>& values, std::vector<double>& jacobian) {
        for (CztENode* leaf : leaves) {
            leaf->Invalidate();
        }
        std::size_t r = 0;
        for (CztENodeResidualProj* residual : residuals) {
            residual->Compute();
            values[2 * r] = residual->GetValue().x;
            values[2 * r + 1] = residual->GetValue().y;
            residual->Evaluate(&jacobian[32 * r]);
            ++r;
        }
    }
};

// The problem's observations as Ceres residual blocks over the problem's parameters.
void AddResidualBlocks(ceres::Problem& problem, Problem& p) {
    for (const Problem::Observation& o : p.observations) {
        problem.AddResidualBlock(
            new Code49Cost(o.uv), nullptr, &p.centres[static_cast<std::size_t>(3 * o.shot)],
            &p.rotations[static_cast<std::size_t>(3 * o.shot)], p.principalPoint, &p.aspect, &p.focal, &p.k1,
            &p.points[static_cast<std::size_t>(3 * o.point)]);
    }
}

// Ceres' values and Jacobian norm at the start, which both roads of ours must give.
struct Reference {
    std::vector<double> values;
    double jacobianNorm = 0.0;
};

const Reference& CeresReference() {
    static const Reference reference = [] {
        Problem p = TheProblem();
        ceres::Problem problem;
        AddResidualBlocks(problem, p);
        ceres::Problem::EvaluateOptions options;
        options.num_threads = 1;
        Reference r;
        ceres::CRSMatrix jacobian;
        double cost = 0.0;
        problem.Evaluate(options, &cost, &r.values, nullptr, &jacobian);
        double norm = 0.0;
        for (double v : jacobian.values) {
            norm += v * v;
        }
        r.jacobianNorm = std::sqrt(norm);
        return r;
    }();
    return reference;
}

// The largest difference of our values from Ceres' (relative where they exceed 1) and of the Jacobian
// norms, as counters.
void CountAgreement(benchmark::State& state, const std::vector<double>& values, double jacobianNorm) {
    const Reference& reference = CeresReference();
    double worst = values.size() == reference.values.size() ? 0.0 : 1.0;
    for (std::size_t i = 0; i < reference.values.size() && i < values.size(); ++i) {
        worst = std::max(worst, std::fabs(reference.values[i] - values[i]) /
                                    std::max(1.0, std::fabs(reference.values[i])));
    }
    state.counters["value_rel_diff"] = worst;
    state.counters["jacobian_norm_rel_diff"] =
        std::fabs(reference.jacobianNorm - jacobianNorm) / reference.jacobianNorm;
}

void BM_GraphResidualsOurs(benchmark::State& state) {
    Graph graph(true);
    std::vector<double> values(2 * graph.residuals.size());
    std::vector<double> jacobian(32 * graph.residuals.size(), 0.0);
    // The first evaluation also reads every observation from its table and casts every son once, as
    // the flat road's set-up does before its timed loop; a run evaluates many times.
    graph.Evaluate(values, jacobian);
    for (auto _ : state) {
        graph.Evaluate(values, jacobian);
        benchmark::DoNotOptimize(jacobian.data());
    }
    double norm = 0.0;
    for (std::size_t r = 0; r < graph.residuals.size(); ++r) {
        for (int c : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15}) {
            for (int row = 0; row < 2; ++row) {
                const double v = jacobian[32 * r + 16 * row + static_cast<std::size_t>(c)];
                norm += v * v;
            }
        }
    }
    state.counters["residuals"] = static_cast<double>(graph.residuals.size());
    CountAgreement(state, values, std::sqrt(norm));
}
BENCHMARK(BM_GraphResidualsOurs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The road the bundle adjustment takes for these observations: its set-up hands them over as flat
// records (no residual node), and its callbacks give the residuals and the sparse Jacobian after a
// parameter update, on one thread here. Each timed evaluation comes back to the start from a point
// one step away, so that every parameter is written and every residual recomputed.
void BM_GraphResidualsFlat(benchmark::State& state) {
    Graph graph(false);
    const int workers = ZtParallelWorkers();
    ZtSetParallelWorkers(1);
    CztEGraphMinimization setup(&graph.observations, nullptr, &graph.covariances, graph.shots, graph.points,
                                nullptr);
    setup.Prepare(graph.shotIds, graph.pointIds, graph.shotIds, graph.pointIds, 1e-6, false);
    CztEMinimizer& minimizer = *setup.GetMinimizer();
    const int m = minimizer.GetNodelessResidualValues();
    int n = 0;
    std::vector<double> start;
    for (CztENode* node : minimizer.GetParameterNodes()) {
        auto* data = dynamic_cast<CztEDataArrayInterface*>(node);
        start.resize(static_cast<std::size_t>(n + data->GetDimension()));
        data->WriteToArray(start.data(), n);
        n += data->GetDimension();
    }
    std::vector<double> away = start;
    for (std::size_t i = 0; i < away.size(); ++i) {
        away[i] += 1e-6 * std::max(1.0, std::fabs(away[i]));
    }
    CztDenseVector x;
    x.Allocate(n);
    std::copy(start.begin(), start.end(), x.Data());
    const int nnz = ZtGraphSparseJacobianCallback(m, n, x, nullptr, false, true);
    CztSparseMatrix jacobian;
    jacobian.Allocate(m, n, std::max(nnz, 1));
    ZtGraphSparseJacobianCallback(m, n, x, &jacobian, true, false);
    jacobian.ToOneBased();
    std::vector<double> values(static_cast<std::size_t>(m));
    for (auto _ : state) {
        ZtGraphResidualsCallback(m, n, away.data(), values.data());
        const auto begin = std::chrono::steady_clock::now();
        ZtGraphResidualsCallback(m, n, start.data(), values.data());
        ZtGraphSparseJacobianCallback(m, n, x, &jacobian, false, false);
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - begin;
        state.SetIterationTime(seconds.count());
        benchmark::DoNotOptimize(jacobian.Values());
    }
    double norm = 0.0;
    for (int k = 0; k < jacobian.Nnz(); ++k) {
        norm += jacobian.Values()[k] * jacobian.Values()[k];
    }
    setup.Release();
    ZtSetParallelWorkers(workers);
    state.counters["residuals"] = static_cast<double>(m / 2);
    CountAgreement(state, values, std::sqrt(norm));
}
BENCHMARK(BM_GraphResidualsFlat)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Ceres' time is its own: a solve of one step on one thread evaluates the residuals and the Jacobian
// through the evaluator it prepares once, and its summary gives the time of those evaluations alone
// (a short conjugate-gradient step keeps the rest of the solve small). Problem::Evaluate would build
// a new evaluator at every call.
void BM_GraphResidualsCeres(benchmark::State& state) {
    const Problem start = TheProblem();
    Problem p = start;
    ceres::Problem problem;
    AddResidualBlocks(problem, p);
    ceres::Solver::Options options;
    options.num_threads = 1;
    options.max_num_iterations = 1;
    options.linear_solver_type = ceres::CGNR;
    options.max_linear_solver_iterations = 1;
    options.logging_type = ceres::SILENT;
    for (auto _ : state) {
        p.centres = start.centres;
        p.rotations = start.rotations;
        p.points = start.points;
        std::copy(start.principalPoint, start.principalPoint + 2, p.principalPoint);
        p.aspect = start.aspect;
        p.focal = start.focal;
        p.k1 = start.k1;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        if (summary.num_jacobian_evaluations <= 0) {
            state.SkipWithError("Ceres evaluated no Jacobian");
            break;
        }
        state.SetIterationTime(summary.jacobian_evaluation_time_in_seconds /
                               summary.num_jacobian_evaluations);
    }
}
BENCHMARK(BM_GraphResidualsCeres)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

const KilvoBenchPairRegistration nodes("BM_GraphResidualsOurs/iterations:3/real_time",
                                       "BM_GraphResidualsCeres/iterations:3/manual_time");
const KilvoBenchPairRegistration flat("BM_GraphResidualsFlat/iterations:3/manual_time",
                                      "BM_GraphResidualsCeres/iterations:3/manual_time");

} // namespace
