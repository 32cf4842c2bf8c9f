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

    CztVect2<double> Observed(int shot, int point) const {
        CztVect2<double> pixel;
        engine.m_pObservations->Find(shot, point, pixel);
        return pixel;
    }
    void Move(int shot, int point, const CztVect2<double>& by) {
        engine.m_pObservations->Set(shot, point, Observed(shot, point) + by);
    }
    bool SetAside(int shot, int point) const {
        CztVect2<double> pixel;
        return engine.m_setAside.Find(shot, point, pixel);
    }
    double PointError(int point) {
        CztVect3<double> p;
        if (engine.GetPoint(point, p) != kZtCalibDone) {
            return -1.0;
        }
        return CztVect3<double>::Length(p - scene.points[static_cast<std::size_t>(point - 100)]);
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

// After an adjustment a gross error among six views is set aside and its point placed again from
// the other five; a point the adjustment held keeps its value and loses only the observation.
TEST(ObservationRejection, SetsAsideTheGrossErrorAndPlacesThePointAgain) {
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held point" : "free point");
        RobustScene s(MakeSyntheticScene(ArcScene(6, 30, 0.2)));
        s.Move(3, 110, {35.0, -20.0});
        // What an adjustment leaves: the point pulled towards the moved observation.
        CztVect3<double> pulled = s.scene.points[10] + CztVect3<double>{0.02, 0.01, 0.0};
        s.engine.SetPoint(110, pulled);
        if (held) {
            for (int k = 0; k < 3; ++k) {
                s.engine.LockPointCoordinate(110, k, true);
            }
        }
        EXPECT_EQ(s.engine.SetAsideBadObservations(s.shots, s.points, s.points), 1);
        EXPECT_TRUE(s.SetAside(3, 110));
        EXPECT_EQ(s.engine.m_pObservations->GetSecondHalf().at(110).size(), 5u);
        int asideCount = 0;
        for (const auto& [point, byShot] : s.engine.m_setAside.GetSecondHalf()) {
            asideCount += static_cast<int>(byShot.size());
        }
        EXPECT_EQ(asideCount, 1);
        if (held) {
            CztVect3<double> p;
            ASSERT_EQ(s.engine.GetPoint(110, p), kZtCalibDone);
            EXPECT_EQ(p, pulled);
        } else {
            EXPECT_LT(s.PointError(110), 0.005);
        }
        // Nothing more to find.
        EXPECT_EQ(s.engine.SetAsideBadObservations(s.shots, s.points, s.points), 0);
    }
}

// What the rejection leaves to other checks: a point seen twice (which of the two is wrong?), a
// camera that the adjustment has not fitted yet (its own median raises its threshold), and a point
// that as many observations disagree with as agree (the point is wrong: it gets every observation
// back and loses its value, to be triangulated again by a later pass).
TEST(ObservationRejection, LeavesWhatItCannotJudge) {
    struct Case {
        std::string what;
        void (*change)(RobustScene&);
        bool pointDefined;
    };
    const Case cases[] = {
        {"seen twice",
         [](RobustScene& s) {
             for (int shot = 3; shot <= 6; ++shot) {
                 s.engine.m_pObservations->Remove(shot, 110);
             }
             s.Move(2, 110, {40.0, 0.0});
         },
         true},
        {"camera not fitted yet",
         [](RobustScene& s) {
             // Every observation of shot 4 some 6 px off, one of them 12 px.
             for (int point : s.points) {
                 s.Move(4, point, {6.0, 0.0});
             }
             s.Move(4, 110, {6.0, 0.0});
         },
         true},
        {"point disagrees with half its views",
         [](RobustScene& s) {
             // Two views set aside before, a third one off now: as many against the point as for it.
             for (int shot = 1; shot <= 2; ++shot) {
                 s.engine.m_setAside.Set(shot, 110, s.Observed(shot, 110) + CztVect2<double>{40.0, 0.0});
                 s.engine.m_pObservations->Remove(shot, 110);
             }
             s.Move(3, 110, {40.0, 25.0});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RobustScene s(MakeSyntheticScene(ArcScene(6, 30, 0.2)));
        c.change(s);
        // Every observation, kept or aside.
        CztEObservationMap all = *s.engine.m_pObservations;
        for (const auto& [shot, byPoint] : s.engine.m_setAside.GetFirstHalf()) {
            for (const auto& [point, pixel] : byPoint) {
                all.Set(shot, point, pixel);
            }
        }
        s.engine.SetAsideBadObservations(s.shots, s.points, s.points);
        EXPECT_TRUE(s.engine.m_setAside.GetSecondHalf().empty());
        EXPECT_EQ(s.engine.m_pObservations->GetSecondHalf(), all.GetSecondHalf());
        CztVect3<double> p;
        EXPECT_EQ(s.engine.GetPoint(110, p) == kZtCalibDone, c.pointDefined);
    }
}

// An observation set aside while the scene was still rough comes back once it fits; one that still
// does not fit stays aside.
TEST(ObservationRejection, TakesBackWhatFitsAgain) {
    RobustScene s(MakeSyntheticScene(ArcScene(6, 30, 0.2)));
    const CztVect2<double> good = s.Observed(2, 105);
    s.Move(5, 120, {50.0, 10.0});
    const CztVect2<double> bad = s.Observed(5, 120);
    for (const auto& [shot, point, pixel] : {std::tuple{2, 105, good}, std::tuple{5, 120, bad}}) {
        s.engine.m_pObservations->Remove(shot, point);
        s.engine.m_setAside.Set(shot, point, pixel);
    }
    EXPECT_EQ(s.engine.SetAsideBadObservations(s.shots, s.points, s.points), 1);
    EXPECT_EQ(s.Observed(2, 105), good);
    EXPECT_FALSE(s.SetAside(2, 105));
    EXPECT_TRUE(s.SetAside(5, 120));
}

// The rounds: adjust, set aside, adjust again while anything changed, at most kZtRejectionRounds
// times; a failed adjustment ends them.
TEST(ObservationRejection, RoundsEndWhenNothingChangesOrTheAdjustmentFails) {
    RobustScene s(MakeSyntheticScene(ArcScene(6, 30, 0.2)));
    s.Move(3, 110, {35.0, -20.0});
    int adjustments = 0;
    EXPECT_EQ(s.engine.AdjustWithRejection(s.shots, s.points, s.points,
                                           [&] {
                                               ++adjustments;
                                               return kZtCalibDone;
                                           }),
              kZtCalibDone);
    EXPECT_EQ(adjustments, 2);
    EXPECT_TRUE(s.SetAside(3, 110));

    s.Move(4, 111, {35.0, -20.0});
    adjustments = 0;
    EXPECT_EQ(s.engine.AdjustWithRejection(s.shots, s.points, s.points,
                                           [&] {
                                               ++adjustments;
                                               return kZtCalibCancelled;
                                           }),
              kZtCalibCancelled);
    EXPECT_EQ(adjustments, 1);
    EXPECT_FALSE(s.SetAside(4, 111));
}
