#include "calibration/minimiser/ztEMinimizer.h"
#include "calibration/minimiser/ztENodeCamera.h"
#include "calibration/nodes/ztENodeTransfo3d.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

class RangeClient : public CztEMinimizerCallback {
public:
    void OnIteration(int, const double*, int, const double*) override {}
    void OnCovariance(const double*, int) override {}
    const CztEParameterRangeMap* GetParameterRanges() const override { return &ranges; }
    CztEParameterRangeMap ranges;
};

// The hooks read the cell records that a run installs and clears again: the checks run inside the
// run's first evaluation.
std::function<void()> g_insideRun;

void Zero(int m, int, const double*, double* f) {
    std::fill(f, f + m, 0.0);
    if (g_insideRun) {
        std::function<void()> checks = std::move(g_insideRun);
        g_insideRun = nullptr;
        checks();
    }
}

CztENodeCamera* CameraWithRotation(int kind) {
    auto* camera = new CztENodeCamera(49, 0, 1);
    camera->AddParent(camera);
    camera->SetSon(CztENodeCamera::kRotation, new CztENodeGeneral3Rotation(kind, false));
    camera->SetRotationMatrix(CztEMatrixRot3{}, kind, false);
    camera->Compute();
    return camera;
}

CztENode* Angle(CztENode* rotation, int i) {
    return dynamic_cast<CztENodeCompositeVector*>(rotation)->GetSon(i);
}

// Cells: camera A's three rotation-vector angles (clamped by A's modifier to |z angle| <= 0.1), a plain
// cell bounded to [0, 1] between them, two angles of camera B, and an angle of a rotation that no
// camera holds. The last two kinds get tight bounds that clamping would apply.
struct HookScene {
    RangeClient client;
    CztENodeCamera* cameraA = CameraWithRotation(0);
    CztENodeCamera* cameraB = CameraWithRotation(3);
    CztENodeGeneral3Rotation* loose = new CztENodeGeneral3Rotation(2, false);
    CztENodeLeaf<double>* plain = new CztENodeLeaf<double>(0.9, true);
    std::vector<CztENodeLeaf<double>*> residuals;
    std::vector<CztENode*> cells;
    CztEMinimizer minimizer{&client, Zero, nullptr, CztBlockDescription{}, nullptr};

    HookScene() {
        loose->AddParent(loose);
        loose->SetAngles(0.0, 0.0, 0.0);
        plain->AddParent(plain);
        dynamic_cast<CztEDataModifierTransfo3d*>(cameraA->GetSon(CztENodeCamera::kModifier))
            ->SetAngleClamp(2, -0.1, 0.1);
        CztENode* a = cameraA->GetSon(CztENodeCamera::kRotation);
        CztENode* b = cameraB->GetSon(CztENodeCamera::kRotation);
        cells = {Angle(a, 0), Angle(a, 1), plain, Angle(b, 0), Angle(a, 2), Angle(loose, 1), Angle(b, 1)};
        client.ranges[plain] = {0.0, 1.0};
        for (CztENode* cell : {Angle(b, 0), Angle(b, 1), Angle(loose, 1)}) {
            client.ranges[cell] = {-0.01, 0.01};
        }
        for (CztENode* cell : cells) {
            minimizer.GetParameterNodes().push_back(cell);
        }
        for (std::size_t i = 0; i < cells.size(); ++i) {
            auto* residual = new CztENodeLeaf<double>(0.0, true);
            residual->AddParent(residual);
            residuals.push_back(residual);
            minimizer.GetResidualNodes().push_back(residual);
        }
    }
    void Run(std::function<void()> checks) {
        g_insideRun = std::move(checks);
        EXPECT_EQ(minimizer.Run(), 0);
        EXPECT_FALSE(g_insideRun) << "the checks ran";
    }
    ~HookScene() {
        for (CztENode* node : std::vector<CztENode*>{cameraA, cameraB, loose, plain}) {
            node->RemoveParent(node);
        }
        for (CztENode* node : residuals) {
            node->RemoveParent(node);
        }
    }
    std::vector<double> Values() const {
        std::vector<double> x;
        for (CztENode* cell : cells) {
            x.push_back(dynamic_cast<CztEDataHolder<double>*>(cell)->GetValue());
        }
        return x;
    }
};

} // namespace

TEST(CztEMinimizerStepHooks, CameraAnglesStepThroughTheCamera) {
    HookScene scene;
    scene.Run([&] {
        const std::vector<double> x = scene.Values();
        ASSERT_EQ(x, (std::vector<double>{0, 0, 0.9, 0, 0, 0, 0}));
        // Trial: A turned by 0.5 about z, the plain cell at 1.4, B and the loose angle far outside their
        // bounds.
        std::vector<double> p = {0.0, 0.0, -0.5, -0.3, -0.5, 0.4, 0.2};
        CztEMinimizer::DenseStepHook(7, x.data(), p.data());
        // A's modifier clamps the z angle to 0.1: the trial rotation vector becomes (0, 0, 0.1).
        EXPECT_NEAR(p[0], 0.0, 1e-12);
        EXPECT_NEAR(p[1], 0.0, 1e-12);
        EXPECT_NEAR(p[4], -0.1, 1e-12);
        EXPECT_NEAR(p[2], -0.1, 1e-12); // the plain cell is clamped at 1
        EXPECT_EQ(p[3], -0.3);          // B: a group of two keeps its steps
        EXPECT_EQ(p[6], 0.2);
        EXPECT_EQ(p[5], 0.4); // a rotation without a camera keeps its step
        const CztEMatrixRot3 rotation = scene.cameraA->GetRotation();
        EXPECT_NEAR(rotation.m[1], -std::sin(0.1), 1e-12);

        // The sparse hook: trial x + delta; only the clamping of ordinary cells counts as a change.
        CztDenseVector px;
        CztDenseVector delta;
        px.Allocate(7);
        delta.Allocate(7);
        const std::vector<double> now = scene.Values();
        const double steps[7] = {0.0, 0.0, 0.05, 0.3, -0.6, -0.4, -0.2};
        for (int i = 0; i < 7; ++i) {
            *px.At(i) = now[static_cast<std::size_t>(i)];
            *delta.At(i) = steps[i];
        }
        EXPECT_FALSE(CztEMinimizer::SparseStepHook(px, delta));
        EXPECT_NEAR(px.Get(4) + delta.Get(4), -0.1, 1e-12);
        EXPECT_EQ(delta.Get(3), 0.3);
        EXPECT_EQ(delta.Get(5), -0.4);
        EXPECT_EQ(delta.Get(2), 0.05);
        *delta.At(2) = 0.5;
        EXPECT_TRUE(CztEMinimizer::SparseStepHook(px, delta));
        EXPECT_NEAR(px.Get(2) + delta.Get(2), 1.0, 1e-12);
    });
}

// Kind 1 angles are the system's own angles: their bounds clamp them one by one.
TEST(CztEMinimizerStepHooks, KindOneAnglesAreClampedLikeOtherCells) {
    RangeClient client;
    CztENodeCamera* camera = CameraWithRotation(1);
    CztENode* rotation = camera->GetSon(CztENodeCamera::kRotation);
    CztEMinimizer minimizer(&client, Zero, nullptr, CztBlockDescription{}, nullptr);
    std::vector<CztENodeLeaf<double>*> residuals;
    for (int i = 0; i < 3; ++i) {
        minimizer.GetParameterNodes().push_back(Angle(rotation, i));
        client.ranges[Angle(rotation, i)] = {-0.2, 0.2};
        auto* residual = new CztENodeLeaf<double>(0.0, true);
        residual->AddParent(residual);
        residuals.push_back(residual);
        minimizer.GetResidualNodes().push_back(residual);
    }
    g_insideRun = [] {
        const double x[3] = {0.0, 0.0, 0.0};
        double p[3] = {-0.5, 0.1, 0.5};
        CztEMinimizer::DenseStepHook(3, x, p);
        EXPECT_NEAR(p[0], -0.2, 1e-15);
        EXPECT_NEAR(p[1], 0.1, 1e-15);
        EXPECT_NEAR(p[2], 0.2, 1e-15);
    };
    ASSERT_EQ(minimizer.Run(), 0);
    EXPECT_FALSE(g_insideRun);
    for (CztENode* node : residuals) {
        node->RemoveParent(node);
    }
    camera->RemoveParent(camera);
}
