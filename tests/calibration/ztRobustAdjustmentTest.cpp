#include "calibration/engine/ztCalibEngine.h"
#include "numerics/camera/ztReprojection.h"
#include "numerics/ztPolyRoots.h"
#include "numerics/ztRotation.h"
#include "tests/calibration/engineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

// Cameras on an arc at 1024 x 768 px with a focal length of 1000 px, every point in every view.
SyntheticSceneOptions ArcScene(int cameras, int points, double noise) {
    SyntheticSceneOptions o;
    o.seed = 5;
    o.cameraCount = cameras;
    o.arcDegrees = 60.0;
    o.pointCount = points;
    o.width = 1024;
    o.height = 768;
    o.focal = 1000.0;
    o.noiseSigma = noise;
    return o;
}

// A robust engine over a scene (shots from 1, points from 100), the intrinsics shared and locked.
struct RobustScene {
    UnitScanDevice device{1024, 768};
    TestEngine engine;
    SyntheticScene scene;
    std::set<int> shots;
    std::set<int> points;

    explicit RobustScene(const SyntheticScene& s) : scene(s) {
        engine.m_bRobustByDefault = true;
        FillEngine(engine, scene, &device, true);
        shots = IdRange(1, static_cast<int>(scene.cameras.size()));
        points = IdRange(100, static_cast<int>(scene.points.size()));
        for (int shot : shots) {
            engine.SetShotParamLock(shot, kZtLockAll, false, false);
            engine.SetShotParamLock(shot, 0x7C0, true, false);
        }
    }

    // The Huber cost of every observation, with the engine's threshold.
    double Cost() {
        std::map<int, CztCamParam> cameras;
        engine.CollectCameras(cameras);
        std::map<int, CztVect3<double>> positions;
        engine.CollectPoints(positions);
        double cost = 0.0;
        for (const auto& [point, byShot] : engine.m_pObservations->GetSecondHalf()) {
            for (const auto& [shot, pixel] : byShot) {
                CztVect3<double> r;
                ZtReprojectionResidual(r, cameras.at(shot), pixel, positions.at(point));
                cost += ZtHuberCost(std::sqrt(r.x * r.x + r.y * r.y), engine.GetRobustScale());
            }
        }
        return cost;
    }
};

} // namespace

// The robust scale: the projection parameter when set, else 1 px for the engines that fit robustly
// by default (the driver, the mini bundle), else a plain squared loss.
TEST(RobustAdjustment, RobustScaleByDefaultAndByParameter) {
    TestEngine engine;
    EXPECT_EQ(engine.GetRobustScale(), 0.0);
    engine.m_bRobustByDefault = true;
    EXPECT_EQ(engine.GetRobustScale(), kZtDefaultRobustScale);
    engine.m_dProjectionParameter = 2.5;
    EXPECT_EQ(engine.GetRobustScale(), 2.5);
    engine.m_bRobustByDefault = false;
    EXPECT_EQ(engine.GetRobustScale(), 2.5);
}

// Eight cameras around 100 points with 1 % of the observations moved by 20 to 100 px, from a start
// a few pixels off. The adjustment with the Huber loss of 1 px reaches its converged cost (to 1e-6)
// in about the iterations Ceres' HuberLoss(1) needs on the same problem (6 by its own rule), counted
// on the cost reached after each iteration limit rather than on the minimiser's stopping rule.
// Limits from 2: a limit of exactly 1 asks the minimiser for the covariance as well.
TEST(RobustAdjustment, ConvergesInAboutTheIterationsOfCeres) {
    SyntheticSceneOptions o = ArcScene(8, 100, 0.5);
    o.outlierFraction = 0.01;
    o.outlierPixels = 20.0;
    o.outlierPixelsMax = 100.0;
    const SyntheticScene truth = MakeSyntheticScene(o);
    SyntheticScene start = truth;
    std::mt19937 random(9);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (CztCamParam& camera : start.cameras) {
        const double turn[3] = {0.002 * noise(random), 0.002 * noise(random), 0.002 * noise(random)};
        CztMatrix33 r;
        ZtRotationVectorToMatrix(turn, r.m);
        CztMatrix33 rotated;
        r.Multiply(rotated, camera.rotation);
        camera.rotation = rotated;
        camera.position =
            camera.position + CztVect3<double>{noise(random), noise(random), noise(random)} * 0.02;
    }
    for (CztVect3<double>& p : start.points) {
        p = p + CztVect3<double>{noise(random), noise(random), noise(random)} * 0.01;
    }
    auto costAfter = [&](int limit) {
        RobustScene s(start);
        // The gauge: the first camera, and one coordinate of the second.
        s.engine.SetShotParamLock(1, kZtLockExtrinsics, true, false);
        s.engine.SetShotParamLock(2, 0x001, true, false);
        s.engine.m_nIterationLimit = limit;
        EXPECT_EQ(s.engine.Minimize(s.shots, s.points, 0), kZtCalibDone);
        return s.Cost();
    };
    const double converged = costAfter(200);
    const double initial = costAfter(0);
    ASSERT_GT(initial, 2.0 * converged);
    int iterations = 0;
    for (int limit = 2; limit <= 12 && iterations == 0; ++limit) {
        if (costAfter(limit) - converged <= 1e-6 * converged) {
            iterations = limit;
        }
    }
    EXPECT_GT(iterations, 0) << "not within 12 iterations";
    EXPECT_LE(iterations, 10);
}
