/*
 * Checks how the engine locks parameters, measures residuals, minimises and gives access to its
 * values. Locks are set through bit masks on a shot and read back from the leaf nodes, directly or
 * as a mask; a stack of levels can restore earlier lock states. The residual and minimisation
 * tests fill an engine from a synthetic scene whose true cameras and points are known, and compare
 * the engine's results with values computed from that scene. Point ids are the scene index plus
 * 100 and shot ids the camera index plus 1.
 */
#include "calibration/engine/ztCalibEngine.h"
#include "numerics/camera/ztReprojection.h"
#include "tests/calibration/engineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A null node or one that cannot be edited counts as unlocked, so expecting true also proves that
// a lockable leaf was found.
bool LeafLocked(CztENode* node) {
    auto* editable = dynamic_cast<CztEEditable*>(node);
    return editable != nullptr && editable->IsLocked();
}

CztENode* Son(CztENode* node, int index) {
    return dynamic_cast<CztENodeCompositeVector*>(node)->GetSon(index);
}

CztENode* ShotSon(TestEngine& engine, int shot, int son) { return Son(engine.m_pShotMap->GetSon(shot), son); }

SyntheticScene SmallScene(int cameras, int points, double noise = 0.0) {
    SyntheticSceneOptions options;
    options.cameraCount = cameras;
    options.pointCount = points;
    options.noiseSigma = noise;
    options.width = 1000;
    options.height = 800;
    options.focal = 1000.0;
    return MakeSyntheticScene(options);
}

} // namespace

TEST(CalibEngineLocks, MissingShotGivesFailureAndLocksNothing) {
    TestEngine engine;
    UnitScanDevice device(1000, 800);
    ASSERT_TRUE(engine.AddShot(49, 1, &device, -1, -1, -1, -1, -1, -1));
    // Shot 2 does not exist. The masks below show that the failed call did not spill over to shot
    // 1.
    EXPECT_EQ(engine.SetShotParamLock(2, kZtLockAll, true, true), kZtCalibFailed);
    EXPECT_EQ(engine.GetShotLockMask(1, true), 0x080);
    // The two masks complement each other: 0x77F and 0x080 together make 0x7FF. The aspect bit
    // appears on the locked side even for a new shot.
    EXPECT_EQ(engine.GetShotLockMask(1, false), 0x77F);
}

TEST(CalibEngineLocks, DistortionUnlockKeepsTheCoefficientsTheModelDoesNotUse) {
    struct Case {
        int model;
        bool locked[3];
    };
    // Models 49 and 33 free one coefficient, 65 and 81 two, and 113 three. The others stay locked,
    // since a coefficient without influence on the residuals would give the minimiser an unknown
    // it cannot determine.
    for (const Case& c :
         {Case{49, {false, true, true}}, Case{33, {false, true, true}}, Case{65, {false, false, true}},
          Case{81, {false, false, true}}, Case{113, {false, false, false}}}) {
        TestEngine engine;
        UnitScanDevice device(1000, 800);
        ASSERT_TRUE(engine.AddShot(c.model, 1, &device, -1, -1, -1, -1, -1, -1));
        // Everything is locked first, so a coefficient found free below was freed by the unlock
        // and not simply left open from the start.
        ASSERT_EQ(engine.SetShotParamLock(1, kZtLockAll, true, false), kZtCalibDone);
        ASSERT_EQ(engine.SetShotParamLock(1, 0x400, false, false), kZtCalibDone);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(LeafLocked(Son(ShotSon(engine, 1, CztENodeCamera::kDistortion), k)), c.locked[k])
                << "model " << c.model << " coefficient " << k;
        }
        // Only the distortion changed.
        EXPECT_TRUE(LeafLocked(ShotSon(engine, 1, CztENodeCamera::kFocalLength)));
    }
}

TEST(CalibEngineLocks, MaskBitsAddressTheirLeaves) {
    TestEngine engine;
    UnitScanDevice device(1000, 800);
    // This model uses the three distortion coefficients, so unlocking everything really leaves no
    // locked leaf. With a model that keeps some locked, the count of one below would not hold.
    ASSERT_TRUE(engine.AddShot(113, 1, &device, -1, -1, -1, -1, -1, -1));
    // An index of -1 marks a block that is itself a leaf, such as the focal length, rather than a
    // container of leaves.
    struct Case {
        int mask;
        int son;
        int index;
    };
    for (const Case& c :
         {Case{0x001, 0, 0}, Case{0x002, 0, 1}, Case{0x004, 0, 2}, Case{0x008, 1, 0}, Case{0x010, 1, 1},
          Case{0x020, 1, 2}, Case{0x100, 2, 0}, Case{0x200, 2, 1}, Case{0x080, 3, -1}, Case{0x040, 4, -1}}) {
        // Clearing the locks in each round removes the one set by the previous case, which would
        // otherwise be counted too.
        ASSERT_EQ(engine.SetShotParamLock(1, kZtLockAll, false, false), kZtCalibDone);
        ASSERT_EQ(engine.SetShotParamLock(1, c.mask, true, false), kZtCalibDone);
        CztENode* son = ShotSon(engine, 1, c.son);
        EXPECT_TRUE(LeafLocked(c.index < 0 ? son : Son(son, c.index))) << std::hex << c.mask;
        // Counting over the six blocks catches a bit that locks its own leaf but also touches a
        // neighbour.
        int locked = 0;
        for (int s = 0; s < 6; ++s) {
            std::vector<CztENode*> leaves;
            CztLeafCollector collector(leaves);
            collector.Visit(ShotSon(engine, 1, s));
            for (CztENode* leaf : leaves) {
                locked += LeafLocked(leaf) ? 1 : 0;
            }
        }
        EXPECT_EQ(locked, 1) << std::hex << c.mask;
    }
    // The mask read back: the first leaf of each block decides, and the aspect always counts.
    ASSERT_EQ(engine.SetShotParamLock(1, kZtLockAll, false, false), kZtCalibDone);
    ASSERT_EQ(engine.SetShotParamLock(1, 0x001 | 0x008 | 0x040, true, false), kZtCalibDone);
    // Locking just the x leaf reads back as 0x007 and the first rotation leaf as 0x038, so the
    // mask is coarser than the locks behind it. Writing it back would lock more than was locked
    // before.
    EXPECT_EQ(engine.GetShotLockMask(1, true), 0x007 | 0x038 | 0x040 | 0x080);
}

TEST(CalibEngineLocks, LevelsRestoreAndPermanentLocksSurvive) {
    TestEngine engine;
    UnitScanDevice device(1000, 800);
    ASSERT_TRUE(engine.AddShot(49, 1, &device, -1, -1, -1, -1, -1, -1));
    CztLockStateStack& stack = engine.GetLockStateStack();

    // Restoring an empty stack does nothing; joining the current level of an empty stack opens 0.
    stack.Restore(-1, true);
    // Level -1 means that the stack is empty.
    EXPECT_EQ(stack.GetLevel(), -1);
    stack.Discard(-1);
    EXPECT_EQ(stack.GetLevel(), -1);
    EXPECT_EQ(stack.Push(engine.m_pShotMap, false), 0);
    // With false the second tree joins level 0, so one restore can cover shots and points
    // together.
    EXPECT_EQ(stack.Push(engine.m_pPointMap, false), 0);

    EXPECT_EQ(stack.Push(engine.m_pShotMap, true), 1);
    // These two calls differ in the last argument: the first lock is temporary, the second
    // permanent. After the restore 0x03F is gone while 0x040 remains.
    engine.SetShotParamLock(1, 0x03F, true, false);
    engine.SetShotParamLock(1, 0x040, true, true);
    EXPECT_EQ(engine.GetShotLockMask(1, true), 0x03F | 0x040 | 0x080);
    // Passing -1 takes the top level, here 1, and leaves level 0 in place.
    stack.Restore(-1, true);
    EXPECT_EQ(stack.GetLevel(), 0);
    EXPECT_EQ(engine.GetShotLockMask(1, true), 0x040 | 0x080);
    stack.Restore(0, true);
    EXPECT_EQ(stack.GetLevel(), -1);
    EXPECT_TRUE(LeafLocked(ShotSon(engine, 1, CztENodeCamera::kFocalLength)));

    // Discard drops a level without restoring it.
    stack.Push(engine.m_pShotMap, true);
    engine.SetShotParamLock(1, 0x001, true, false);
    // Discarding forgets the saved state, so the lock made since the push stays in force. A
    // restore at this point would have released it.
    stack.Discard(stack.GetLevel());
    EXPECT_EQ(stack.GetLevel(), -1);
    EXPECT_EQ(engine.GetShotLockMask(1, true) & 0x007, 0x007);
}

TEST(CalibEngineLocks, FlagSetKeepsFixedParametersLocked) {
    TestEngine engine;
    UnitScanDevice device(1000, 800);
    ASSERT_TRUE(engine.AddShot(49, 1, &device, -1, -1, -1, -1, -1, -1));
    CztCameraParamFlags flags;
    // Both flags get type 1, yet the outcomes differ: the focal length stays locked through the
    // unlock below and the rotation angle does not. The m_bUseFlagSets switch is not turned on
    // here, so the locking follows the set without it.
    flags.m_nFlags = 0x040 | 0x008;
    flags.m_mapRanges[0x040].m_nType = 1;
    flags.m_mapRanges[0x008].m_nType = 1;
    engine.m_flagSets[1] = flags;
    engine.m_flagSetShots.insert(1);
    engine.SetShotParamLock(1, kZtLockAll, true, false);
    engine.SetShotParamLock(1, kZtLockAll, false, false);
    EXPECT_TRUE(LeafLocked(ShotSon(engine, 1, CztENodeCamera::kFocalLength)));
    // Rotation angles follow their flags only for rotation kind 1.
    EXPECT_FALSE(LeafLocked(Son(ShotSon(engine, 1, CztENodeCamera::kRotation), 0)));
}

TEST(CalibEngineResidual, BranchByPointCountAndFailureWithoutPairs) {
    const SyntheticScene scene = SmallScene(3, 60, 0.5);
    UnitScanDevice device(1000, 800);
    TestEngine engine;
    FillEngine(engine, scene, &device, false);
    const std::set<int> shots = IdRange(1, 3);

    // The exact mean over the observations of the first n points.
    auto expected = [&](int n) {
        double sum = 0.0;
        int count = 0;
        for (const SyntheticObservation& o : scene.observations) {
            // Scene indices start at 0, so point < n picks the same points as IdRange(100, n) does
            // in the engine.
            if (o.point < n) {
                CztVect3<double> r;
                ZtReprojectionResidual(r, scene.cameras[static_cast<std::size_t>(o.camera)], o.pixel,
                                       scene.points[static_cast<std::size_t>(o.point)]);
                sum += CztVect3<double>::Length(r);
                ++count;
            }
        }
        return sum / count;
    };
    // The engine changes its method between 49 and 50 points. Testing both sides of the limit
    // shows that the two methods agree with the same independently computed mean.
    for (int n : {49, 50}) {
        // Starting from a value no mean length can take exposes a call that reports success
        // without writing its result.
        double mean = -5.0;
        ASSERT_EQ(engine.ComputeMeanResidual(shots, IdRange(100, n), false, mean), kZtCalibDone) << n;
        EXPECT_NEAR(mean, expected(n), 1e-6) << n;
    }
    // With the residual store in use but empty, only the direct branch (50 points and more) finds
    // residuals to measure.
    engine.m_bUseResidualStore = true;
    double mean = 0.0;
    EXPECT_EQ(engine.ComputeMeanResidual(shots, IdRange(100, 49), false, mean), kZtCalibFailed);
    EXPECT_EQ(engine.ComputeMeanResidual(shots, IdRange(100, 50), false, mean), kZtCalibDone);
    EXPECT_NEAR(mean, expected(50), 1e-6);
    // No (point, shot) pair at all: a failure, never a NaN reported as done.
    mean = 0.0;
    EXPECT_EQ(engine.ComputeMeanResidual({99}, IdRange(100, 50), false, mean), kZtCalibFailed);
    // The output is overwritten on failure, so a caller cannot rely on its earlier value being
    // kept.
    EXPECT_EQ(mean, -1.0);
}

TEST(CalibEngineMinimize, TooFewResidualValuesAndConvergence) {
    const SyntheticScene scene = SmallScene(3, 30, 0.5);
    UnitScanDevice device(1000, 800);
    {
        // One shot and one point: 2 residual values for 3 point and 10 camera parameters.
        TestEngine engine;
        FillEngine(engine, scene, &device, false);
        engine.SetShotParamLock(1, 0x03F, false, false);
        EXPECT_EQ(engine.Minimize({1}, {100}, 0), kZtCalibTooFewResiduals);
    }
    {
        // Points moved off their place come back to the noise level with the cameras held.
        TestEngine engine;
        FillEngine(engine, scene, &device, false);
        // With the cameras fixed just the points can move. Otherwise the solver could lower the
        // residuals by shifting cameras and points together, and the result would say less about
        // the points.
        for (int shot = 1; shot <= 3; ++shot) {
            engine.SetShotParamLock(shot, kZtLockAll, true, false);
        }
        const std::set<int> points = IdRange(100, 30);
        for (int id : points) {
            CztVect3<double> p;
            ASSERT_EQ(engine.GetPoint(id, p), kZtCalibDone);
            // Each point moves by about 0.07 units, the length of (0.05, -0.03, 0.04).
            engine.SetPoint(id, {p.x + 0.05, p.y - 0.03, p.z + 0.04});
        }
        double before = 0.0;
        ASSERT_EQ(engine.ComputeMeanResidual(IdRange(1, 3), points, false, before), kZtCalibDone);
        EXPECT_EQ(engine.Minimize(IdRange(1, 3), points, 0), kZtCalibDone);
        double after = 0.0;
        ASSERT_EQ(engine.ComputeMeanResidual(IdRange(1, 3), points, false, after), kZtCalibDone);
        EXPECT_GT(before, 5.0);
        // The observations carry noise with a sigma of 0.5, so a perfect fit is not to be
        // expected; the limit leaves room for what remains.
        EXPECT_LT(after, 0.8);
        // Locked cameras did not move.
        CztCamParam record;
        ASSERT_EQ(engine.GetShotCamParam(1, record), kZtCalibDone);
        EXPECT_NEAR(CztVect3<double>::Length(record.position - scene.cameras[0].position), 0.0, 1e-9);
    }
}

TEST(CalibEngineMinimize, ProgressCallbackCancels) {
    // A dense problem: one free point seen by three locked cameras.
    const SyntheticScene scene = SmallScene(3, 5, 0.5);
    UnitScanDevice device(1000, 800);
    TestEngine engine;
    FillEngine(engine, scene, &device, false);
    for (int shot = 1; shot <= 3; ++shot) {
        engine.SetShotParamLock(shot, kZtLockAll, true, false);
    }
    // The point is moved away from its true place so that the solver has work to do and reaches
    // the progress callback.
    engine.SetPoint(100, {0.3, 0.2, 0.1});
    engine.stopAfterFirstReport = true;
    EXPECT_EQ(engine.Minimize(IdRange(1, 3), {100}, 0), kZtCalibCancelled);
    EXPECT_GE(engine.reports.size(), 2u);
    // Quiet engines report nothing and so cannot be cancelled.
    engine.reports.clear();
    engine.m_bQuiet = true;
    // The stop request is still set, but a quiet engine does not call back, so the run ends
    // normally. The list was cleared beforehand so that the check below speaks of this run alone.
    EXPECT_EQ(engine.Minimize(IdRange(1, 3), {100}, 0), kZtCalibDone);
    EXPECT_TRUE(engine.reports.empty());
}

TEST(CalibEngineAccess, PointCoordinatesAndCameraRecords) {
    const SyntheticScene scene = SmallScene(2, 4);
    UnitScanDevice device(1000, 800);
    TestEngine engine;
    FillEngine(engine, scene, &device, false);
    double value = 0.0;
    EXPECT_EQ(engine.SetPointCoordinate(999, 0, 1.0), kZtCalibFailed);
    // Coordinates are numbered 0 to 2, so 3 is refused even though the point exists.
    EXPECT_EQ(engine.SetPointCoordinate(100, 3, 1.0), kZtCalibFailed);
    EXPECT_EQ(engine.SetPointCoordinate(100, 1, 2.5), kZtCalibDone);
    EXPECT_EQ(engine.GetPointCoordinate(100, 1, value), kZtCalibDone);
    EXPECT_EQ(value, 2.5);
    // One undefined coordinate makes the whole point unreadable: ReadPoint fails and the node no
    // longer counts as initialised, although x and z still have values.
    EXPECT_EQ(engine.UndefinePointCoordinate(100, 1), kZtCalibDone);
    EXPECT_EQ(engine.GetPointCoordinate(100, 1, value), kZtCalibFailed);
    CztVect3<double> p;
    EXPECT_EQ(engine.ReadPoint(100, p), kZtCalibFailed);
    EXPECT_FALSE(engine.m_pPointMap->GetSon(100)->IsInit());

    for (int shot = 1; shot <= 2; ++shot) {
        CztCamParam record;
        ASSERT_EQ(engine.GetShotCamParam(shot, record), kZtCalibDone);
        const CztCamParam& truth = scene.cameras[static_cast<std::size_t>(shot - 1)];
        EXPECT_NEAR(record.focal, truth.focal, 1e-9);
        EXPECT_NEAR(record.cx, truth.cx, 1e-9);
        EXPECT_NEAR(record.cy, truth.cy, 1e-9);
        EXPECT_NEAR(record.aspect, truth.aspect, 1e-12);
        EXPECT_NEAR(CztVect3<double>::Length(record.position - truth.position), 0.0, 1e-9);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(record.rotation.m[i], truth.rotation.m[i], 1e-9);
        }
    }
    CztCamParam record;
    EXPECT_EQ(engine.GetShotCamParam(7, record), kZtCalibFailed);
    // The same rule holds for cameras: losing the x of the centre is enough for the whole record
    // to be refused. The centre is not shared here, so the reset does take the value away.
    engine.ResetShotParameters(2, 0x001);
    EXPECT_EQ(engine.GetShotCamParam(2, record), kZtCalibFailed);

    engine.ClearPoints();
    engine.ClearShots();
    std::set<int> ids;
    engine.CollectPointIds(ids);
    engine.CollectInitShotIds(ids);
    // Both collections went into one set, so a leftover point or an initialised shot would each
    // show up here.
    EXPECT_TRUE(ids.empty());
}
