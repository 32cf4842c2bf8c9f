// The residuals and the Jacobian of a bundle adjustment evaluated through the calibration graph, beside
// the evaluation inside Ceres Solver's solve of the same problem: 1,000 shots sharing one set of
// intrinsics (lens code 49), 100,000 points each seen by ten shots, 1,000,000 observations, one thread. The
// Ceres cost is the same code-49 error with the same analytic derivatives; the counters show the
// largest difference of the values and of the Jacobian norms, which must stay below 1e-9.
#include "bench/benchCode49.h"
#include "bench/benchRatio.h"
#include "calibration/engine/ztNodeShot.h"
#include "calibration/engine/ztObservationGraph.h"
#include "calibration/minimiser/ztENodeResidualProj.h"
#include "numerics/ztRotation.h"

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>

#include <algorithm>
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

// The problem as the engine holds it: shot nodes over one set of intrinsic sons, point nodes, and one
// projection residual per observation built by the observation graph.
struct Graph {
    PixelDevice device;
    CztENodeCompositeMap* shots = new CztENodeCompositeMap;
    CztENodeCompositeMap* points = new CztENodeCompositeMap;
    CztEObservationMap observations;
    CztECovarianceMap covariances;
    std::vector<CztENodeResidualProj*> residuals;
    std::vector<CztENode*> leaves;

    Graph() {
        const Problem& p = TheProblem();
        shots->AddParent(shots);
        points->AddParent(points);
        const double distortion[3] = {p.k1, 0.0, 0.0};
        CztENode* pp = VectorNode<CztVect2<double>>(p.principalPoint);
        CztENode* aspect = new CztENodeLeaf<double>(p.aspect, true);
        CztENode* focal = new CztENodeLeaf<double>(p.focal, true);
        CztENode* k = VectorNode<CztVect3<double>>(distortion);
        std::set<int> shotIds;
        std::set<int> pointIds;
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

std::vector<double> g_ourValues;
double g_ourJacobianNorm = 0.0;

void BM_GraphResidualsOurs(benchmark::State& state) {
    Graph graph;
    std::vector<double> values(2 * graph.residuals.size());
    std::vector<double> jacobian(32 * graph.residuals.size(), 0.0);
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
    g_ourValues = values;
    g_ourJacobianNorm = std::sqrt(norm);
    state.counters["residuals"] = static_cast<double>(graph.residuals.size());
}
BENCHMARK(BM_GraphResidualsOurs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Ceres' time is its own: a solve of one step on one thread evaluates the residuals and the Jacobian
// through the evaluator it prepares once, and its summary gives the time of those evaluations alone
// (a short conjugate-gradient step keeps the rest of the solve small). Problem::Evaluate would build
// a new evaluator at every call. The values compared are those of Problem::Evaluate at the start.
void BM_GraphResidualsCeres(benchmark::State& state) {
    const Problem start = TheProblem();
    Problem p = start;
    ceres::Problem problem;
    for (const Problem::Observation& o : p.observations) {
        problem.AddResidualBlock(
            new Code49Cost(o.uv), nullptr, &p.centres[static_cast<std::size_t>(3 * o.shot)],
            &p.rotations[static_cast<std::size_t>(3 * o.shot)], p.principalPoint, &p.aspect, &p.focal, &p.k1,
            &p.points[static_cast<std::size_t>(3 * o.point)]);
    }
    ceres::Problem::EvaluateOptions evaluateOptions;
    evaluateOptions.num_threads = 1;
    std::vector<double> residuals;
    ceres::CRSMatrix jacobian;
    double startCost = 0.0;
    problem.Evaluate(evaluateOptions, &startCost, &residuals, nullptr, &jacobian);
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
    double norm = 0.0;
    for (double v : jacobian.values) {
        norm += v * v;
    }
    norm = std::sqrt(norm);
    if (g_ourValues.size() == residuals.size()) {
        double worst = 0.0;
        for (std::size_t i = 0; i < residuals.size(); ++i) {
            worst = std::max(worst, std::fabs(residuals[i] - g_ourValues[i]) /
                                        std::max(1.0, std::fabs(residuals[i])));
        }
        state.counters["value_rel_diff"] = worst;
        state.counters["jacobian_norm_rel_diff"] = std::fabs(norm - g_ourJacobianNorm) / norm;
    }
}
BENCHMARK(BM_GraphResidualsCeres)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

const KilvoBenchPairRegistration pair("BM_GraphResidualsOurs/iterations:3/real_time",
                                      "BM_GraphResidualsCeres/iterations:3/manual_time");

} // namespace
