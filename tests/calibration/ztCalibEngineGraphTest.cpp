/*
 * Exercises the calibration engine's parameter graph, the transforms that move a whole scene, and
 * the text dump. The tests build shots and points as trees of nodes, change them through engine
 * calls, then read back values, locks and node identities. Several owners may hold the same node,
 * so many checks ask whether a change reaches them together and is made once. For the transforms a
 * synthetic scene without noise serves as the measure: its mean residual stays near zero as long
 * as points and cameras move together. Several failure cases also check that the output or the
 * scene was left as it was.
 */
#include "calibration/engine/ztCalibEngineDebug.h"
#include "calibration/engine/ztSceneTransforms.h"
#include "numerics/camera/ztReprojection.h"
#include "numerics/mth/mthProducts.h"
#include "numerics/ztRotation.h"
#include "tests/calibration/engineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The node must be a CztENodeCompositeVector. The cast is used unchecked, so passing a single leaf
// or a null node would crash the test rather than fail an expectation.
CztENode* Son(CztENode* node, int index) {
    return dynamic_cast<CztENodeCompositeVector*>(node)->GetSon(index);
}

// Shots are looked up by id, their blocks by a position from 0 to 5 in the order of the names
// listed in the first test.
CztENode* ShotSon(CztCalibEngine& engine, int shot, int son) {
    return Son(engine.m_pShotMap->GetSon(shot), son);
}

// Zero noise makes the observations exact, so any residual left after a transform comes from the
// transform. The image size has to match the 1000 x 800 scan device the tests pass along with the
// scene.
SyntheticScene Scene(int cameras, int points) {
    SyntheticSceneOptions options;
    options.cameraCount = cameras;
    options.pointCount = points;
    options.noiseSigma = 0.0;
    options.width = 1000;
    options.height = 800;
    options.focal = 1000.0;
    return MakeSyntheticScene(options);
}

// Stands in for an axis definition with freely chosen values, so that the tests can present point
// lists with repeated, absent or -1 ids. The list is handed on unfiltered and appended, which
// keeps ids already in the caller's vector.
class FakeAxis : public CztCoordAxis_Itf {
public:
    FakeAxis(int kind, int direction, std::vector<int> ids)
        : m_nKind(kind), m_nDirection(direction), m_ids(ids) {}
    int GetKind() const override { return m_nKind; }
    int GetDirection() const override { return m_nDirection; }
    void AppendPointIds(std::vector<int>& ids) const override {
        ids.insert(ids.end(), m_ids.begin(), m_ids.end());
    }

private:
    int m_nKind;
    int m_nDirection;
    std::vector<int> m_ids;
};

// Supplies what the dump tests need to create an engine: an observation map and progress callbacks
// that return true.
class DebugEngine : public CztCalibEngineDebug {
public:
    DebugEngine() { m_pObservations = std::make_unique<CztEObservationMap>(); }
    bool ReportProgress(double) override { return true; }
    bool ReportStep(int, int) override { return true; }
};

// Shot ids count from 1 and point ids from 100; the second argument of IdRange is a count, not a
// last id. The status is dropped, but a failed computation leaves -1, which fits neither the
// near-zero checks nor the check for more than 1.
double MeanResidualOf(CztCalibEngine& engine, const SyntheticScene& scene) {
    double mean = -1.0;
    engine.ComputeMeanResidual(IdRange(1, static_cast<int>(scene.cameras.size())),
                               IdRange(100, static_cast<int>(scene.points.size())), false, mean);
    return mean;
}

// Returns an empty string when the file cannot be opened, so a dump that was not written shows up
// as a text mismatch.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(CalibEngineGraph, SharedBlocksAndShotSons) {
    TestEngine engine;
    UnitScanDevice device(1000, 800);
    ASSERT_TRUE(engine.AddShot(49, 1, &device, -1, -1, -1, -1, -1, -1));
    // The last six arguments say, block by block, from which shot to borrow; -1 creates an own
    // block. Shot 2 thus takes two blocks from shot 1 and owns four.
    ASSERT_TRUE(engine.AddShot(49, 2, &device, -1, -1, -1, 1, 1, -1));
    // A second shot with an id already in use is refused, and the map keeps its two entries.
    EXPECT_FALSE(engine.AddShot(49, 2, &device, -1, -1, -1, -1, -1, -1));
    EXPECT_EQ(engine.m_pShotMap->GetSons().size(), 2u);
    const char* names[6] = {"optical center", "rotation",     "principal point",
                            "aspect ratio",   "focal length", "distortion"};
    for (int son = 0; son < 6; ++son) {
        EXPECT_EQ(ShotSon(engine, 1, son)->GetName(), names[son]);
        const bool shared = son == CztENodeCamera::kFocalLength || son == CztENodeCamera::kAspectRatio;
        // Node addresses are compared, not values: sharing means that both shots hold the very
        // same object, so a write through one is seen by the other.
        EXPECT_EQ(ShotSon(engine, 1, son) == ShotSon(engine, 2, son), shared) << son;
    }
    std::set<CztENode*> shared;
    dynamic_cast<CztNodeShot*>(engine.m_pShotMap->GetSon(2))->CollectSharedSons(shared);
    EXPECT_EQ(shared, (std::set<CztENode*>{ShotSon(engine, 1, 3), ShotSon(engine, 1, 4)}));

    // A locked leaf keeps its value unless forced.
    const double centre[3] = {1.0, 2.0, 3.0};
    engine.SetShotSon(1, 0, centre, true);
    // Bit 0x001 addresses just the x leaf of the centre. The unforced write of (7, 8, 9) therefore
    // gives (1, 8, 9): the lock is applied leaf by leaf and does not reject the whole block.
    engine.SetShotParamLock(1, 0x001, true, false);
    const double moved[3] = {7.0, 8.0, 9.0};
    engine.SetShotSon(1, 0, moved, false);
    double read[3] = {0.0, 0.0, 0.0};
    engine.GetShotSon(1, 0, read);
    EXPECT_EQ((std::vector<double>{read[0], read[1], read[2]}), (std::vector<double>{1.0, 8.0, 9.0}));
    engine.SetShotSon(1, 0, moved, true);
    engine.GetShotSon(1, 0, read);
    EXPECT_EQ(read[0], 7.0);
    bool locked = false;
    // The block is reported as locked although y and z are still free.
    EXPECT_EQ(engine.IsSonLocked(1, 0, locked), kZtCalibDone);
    EXPECT_TRUE(locked);
    EXPECT_EQ(engine.IsSonLocked(9, 0, locked), kZtCalibFailed);
    EXPECT_EQ(engine.SetShotSon(9, 0, moved, true), kZtCalibFailed);

    // Pose in, angles and centre out.
    CztCamParam record;
    record.position = {1.0, -2.0, 0.5};
    const double v[3] = {0.1, -0.2, 0.3};
    ZtRotationVectorToMatrix(v, record.rotation.m);
    const double intrinsics[3] = {1.0, 1.25, 0.0};
    // Focal length and aspect ratio are shared blocks, so these two writes change shot 1 as well.
    // The blocks set here, together with the pose below, give shot 2 the values that the camera
    // record is read from.
    engine.SetShotSon(2, CztENodeCamera::kFocalLength, &intrinsics[0], true);
    engine.SetShotSon(2, CztENodeCamera::kAspectRatio, &intrinsics[1], true);
    const double principal[2] = {0.5, 0.5};
    engine.SetShotSon(2, CztENodeCamera::kPrincipalPoint, principal, true);
    const double none[3] = {0.0, 0.0, 0.0};
    engine.SetShotSon(2, CztENodeCamera::kDistortion, none, true);
    ASSERT_EQ(engine.SetShotPose(2, record.GetPoseMatrix()), kZtCalibDone);
    CztCamParam back;
    ASSERT_EQ(engine.GetShotCamParam(2, back), kZtCalibDone);
    EXPECT_NEAR(CztVect3<double>::Length(back.position - record.position), 0.0, 1e-12);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(back.rotation.m[i], record.rotation.m[i], 1e-12);
    }
    double angles[3] = {0.0, 0.0, 0.0};
    ASSERT_EQ(engine.GetShotSon(2, CztENodeCamera::kRotation, angles), kZtCalibDone);
    // The matrix built from the angles is the transpose of the record's rotation, which is why
    // index 1 is compared with index 3: these two swap places when a 3 x 3 matrix is transposed.
    double rt[9];
    ZtEulerToMatrixByOrder(0, angles[0], angles[1], angles[2], rt);
    EXPECT_NEAR(rt[1], record.rotation.m[3], 1e-12);

    // A shared block is left initialised by a reset; an own one is not.
    ASSERT_TRUE(engine.AddShot(49, 3, &device, 2, 2, 2, 2, 2, 2));
    // Shot 3 borrows its six blocks from shot 2. Resetting centre and focal length through shot 3
    // must not take the values away from shot 2, which still uses them.
    engine.ResetShotParameters(3, 0x007 | 0x040);
    EXPECT_TRUE(ShotSon(engine, 3, 0)->IsInit());
    EXPECT_TRUE(engine.m_pShotMap->GetSon(2)->IsInit());
    // Being the shot that created the block makes no difference: shot 3 now uses this distortion
    // too, so the reset has to keep its value.
    engine.ResetShotParameters(2, 0x400);
    EXPECT_TRUE(Son(ShotSon(engine, 2, CztENodeCamera::kDistortion), 2)->IsInit());
    // Sharing protects the values, not the state of the shot: shot 2 must not count as initialised
    // after the reset, even though its distortion still holds numbers.
    EXPECT_FALSE(engine.m_initialisedShots[2]);
    // The distortion reset reaches the three coefficients of an own block.
    engine.SetShotSon(1, CztENodeCamera::kDistortion, none, true);
    // Shot 2 was added with its own distortion, so shot 1 is the single user here. The
    // coefficients were given values just before, otherwise the check below could pass without the
    // reset doing anything.
    engine.ResetShotParameters(1, 0x400);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FALSE(Son(ShotSon(engine, 1, CztENodeCamera::kDistortion), k)->IsInit()) << k;
    }
}

TEST(CalibEngineGraph, PointsResidualsAndRanges) {
    TestEngine engine;
    UnitScanDevice device(1000, 800);
    const SyntheticScene scene = Scene(2, 5);
    FillEngine(engine, scene, &device, false);
    engine.m_bUseResidualStore = true;

    // Points follow the observations.
    engine.m_pObservations->Set(1, 300, {10.0, 20.0});
    // Creating the observation does not create the point; SyncPoint does. The new node has no
    // coordinates yet, since one observation says nothing about its place in space.
    EXPECT_EQ(engine.SyncPoint(300), kZtCalibDone);
    ASSERT_NE(engine.m_pPointMap->GetSon(300), nullptr);
    EXPECT_FALSE(engine.m_pPointMap->GetSon(300)->IsInit());
    // Adding the same pair twice must leave one entry, or the observation would count double in a
    // sum over the store.
    engine.AddResidual(300, 1);
    engine.AddResidual(300, 1);
    EXPECT_EQ(engine.m_residuals.GetSecondHalf().at(300).size(), 1u);
    // With its last observation gone, the point loses both its node and its residual entries at
    // the next sync. A leftover entry would refer to a point that no longer exists.
    engine.m_pObservations->RemoveKey2(300);
    EXPECT_EQ(engine.SyncPoint(300), kZtCalibDone);
    EXPECT_EQ(engine.m_pPointMap->GetSon(300), nullptr);
    EXPECT_EQ(engine.m_residuals.GetSecondHalf().count(300), 0u);
    // The store was switched on after the engine was filled, so the entries for the scene's own
    // points are built here. Summing the shots listed under each point must give one entry per
    // observation.
    engine.SyncAllPoints();
    std::size_t cells = 0;
    for (const auto& [point, shots] : engine.m_residuals.GetSecondHalf()) {
        cells += shots.size();
    }
    EXPECT_EQ(cells, scene.observations.size());

    // Linking shares one coordinate leaf; a listed id that is no point links nothing.
    EXPECT_EQ(engine.LinkPointCoordinate({101, 999}, 100, 2), kZtCalibFailed);
    // The bad id comes second in the list, so this shows that the ids are checked before the first
    // link is made.
    EXPECT_NE(Son(engine.m_pPointMap->GetSon(101), 2), Son(engine.m_pPointMap->GetSon(100), 2));
    // The source point may be in its own list. Afterwards the three points hold one z leaf, so the
    // lock set through point 101 below is visible through point 100.
    EXPECT_EQ(engine.LinkPointCoordinate({100, 101, 102}, 100, 2), kZtCalibDone);
    EXPECT_EQ(Son(engine.m_pPointMap->GetSon(102), 2), Son(engine.m_pPointMap->GetSon(100), 2));
    EXPECT_EQ(engine.LockPointCoordinate(101, 2, true), kZtCalibDone);
    EXPECT_TRUE(dynamic_cast<CztEEditable*>(Son(engine.m_pPointMap->GetSon(100), 2))->IsLocked());
    EXPECT_EQ(engine.LockPointCoordinate(999, 0, true), kZtCalibFailed);

    std::map<int, CztVect3<double>> points;
    engine.CollectPoints(points);
    EXPECT_EQ(points.size(), 5u);
    std::map<int, CztCamParam> cameras;
    engine.CollectCameras(cameras);
    EXPECT_EQ(cameras.size(), 2u);

    // Ranges only with the flag-set switch on, for shots whose set was applied.
    CztCameraParamFlags flags;
    flags.m_nFlags = 0x040 | 0x001;
    // The range lists its upper limit before its lower one, while the stored pair is lower first:
    // 1.2 and 0.8 come back as {0.8, 1.2}.
    flags.m_mapRanges[0x040] = {3, 0, 1.2, 0.8, 0};
    flags.m_mapRanges[0x001] = {3, 0, 5.0, -5.0, 0};
    engine.m_flagSets[1] = flags;
    engine.m_flagSetShots.insert(1);
    engine.ApplyParameterRanges();
    EXPECT_TRUE(engine.m_parameterRanges.empty());
    engine.m_bUseFlagSets = true;
    engine.ApplyParameterRanges();
    ASSERT_EQ(engine.m_parameterRanges.size(), 2u);
    // Ranges are keyed by leaf node. The focal length block is itself a leaf, whereas bit 0x001
    // leads to the first leaf inside the centre block.
    EXPECT_EQ(engine.m_parameterRanges.at(ShotSon(engine, 1, CztENodeCamera::kFocalLength)),
              (std::pair<double, double>{0.8, 1.2}));
    EXPECT_EQ(engine.m_parameterRanges.count(Son(ShotSon(engine, 1, 0), 0)), 1u);
}

TEST(SceneTransforms, MatricesAndDegenerateInput) {
    mthMatWrap t(4, 4);
    // B need not be perpendicular to OA. The part of (1, 3, 0) along x is removed, leaving (0, 3,
    // 0) as the y direction, so the result is the identity.
    ASSERT_EQ(ZtCoordinateSystemTransform({0, 0, 0}, {2, 0, 0}, 0, {1, 3, 0}, 1, &t), kZtCalibDone);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(mthMatElt(t, i, j), i == j ? 1.0 : 0.0, 1e-12);
        }
    }
    // O to the origin, O->A along z, B on the side of +x.
    ASSERT_EQ(ZtCoordinateSystemTransform({1, 1, 1}, {1, 4, 1}, 2, {5, 2, 1}, 0, &t), kZtCalibDone);
    CztVect3<double> p;
    // World y has become the z axis and the origin moved to (1, 1, 1), so (1, 3, 1) lies 2 units
    // along the new z: (0, 0, 2).
    ASSERT_EQ(ZtTransformPoint(t, {1, 3, 1}, p), kZtCalibDone);
    EXPECT_NEAR(CztVect3<double>::Length(p - CztVect3<double>{0, 0, 2}), 0.0, 1e-12);
    ASSERT_EQ(ZtTransformPoint(t, {2, 1, 1}, p), kZtCalibDone);
    EXPECT_NEAR(CztVect3<double>::Length(p - CztVect3<double>{1, 0, 0}), 0.0, 1e-12);

    // The fill value makes any write visible: on degenerate input the output matrix must stay as
    // the caller left it, with no partly computed entries.
    mthMatWrap untouched(4, 4);
    for (int i = 0; i < 16; ++i) {
        untouched.values[i] = 42.0;
    }
    struct Case {
        CztVect3<double> o, a, b;
        int r, s;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // In order, the cases are: the same axis asked for twice, A equal to O, B almost at O, three
    // points on a line, an infinite coordinate, and an axis number outside 0 to 2.
    for (const Case& c :
         {Case{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1}, Case{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0, 1},
          Case{{0, 0, 0}, {1, 0, 0}, {1e-12, 0, 0}, 0, 1}, Case{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, 0, 1},
          Case{{0, 0, 0}, {inf, 0, 0}, {0, 1, 0}, 0, 1}, Case{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 3}}) {
        EXPECT_EQ(ZtCoordinateSystemTransform(c.o, c.a, c.r, c.b, c.s, &untouched), kZtCalibDegenerate);
    }
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(untouched.values[i], 42.0);
    }
    mthMatWrap frame(4, 4);
    EXPECT_EQ(ZtFrameFromPoints({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, &frame), kZtCalibDegenerate);

    // Axis definitions over engine points.
    TestEngine engine;
    for (int id = 1; id <= 4; ++id) {
        engine.m_pPointMap->SetSon(id, engine.NewPointNode(true));
    }
    engine.SetPoint(1, {0, 0, 0});
    engine.SetPoint(2, {2, 0, 0});
    engine.SetPoint(3, {0, 2, 0});
    engine.SetPoint(4, {0, 0, 2});
    struct AxisCase {
        FakeAxis first;
        FakeAxis second;
        int status;
    };
    // Kind 0 takes one point and runs from the origin point to it, kind 1 takes two points and
    // kind 2 three. Repeating a point, or giving the origin itself to kind 0, leaves no direction
    // and is degenerate. An id without a point, here 7, gives a different status, so the two
    // causes can be told apart.
    for (const AxisCase& c :
         {AxisCase{FakeAxis(0, 0, {2, -1, -1}), FakeAxis(1, 1, {1, 3, -1}), kZtCalibDone},
          AxisCase{FakeAxis(0, 0, {1, -1, -1}), FakeAxis(1, 1, {1, 3, -1}), kZtCalibDegenerate},
          AxisCase{FakeAxis(1, 0, {2, 2, -1}), FakeAxis(1, 1, {1, 3, -1}), kZtCalibDegenerate},
          AxisCase{FakeAxis(2, 2, {1, 2, 2}), FakeAxis(1, 1, {1, 3, -1}), kZtCalibDegenerate},
          AxisCase{FakeAxis(2, 2, {1, 2, 3}), FakeAxis(1, 0, {1, 2, -1}), kZtCalibDone},
          AxisCase{FakeAxis(0, 0, {7, -1, -1}), FakeAxis(1, 1, {1, 3, -1}), kZtCalibNoAlignment}}) {
        mthMatWrap m(4, 4);
        EXPECT_EQ(engine.ComputeCoordinateSystem(1, &c.first, &c.second, &m), c.status);
    }
    double factor = 0.0;
    // Points 1 and 2 are 2 units apart, so a wanted distance of 5 gives 5 / 2 = 2.5. The failures
    // that follow have a zero measured distance, a zero wanted distance and an absent point.
    EXPECT_EQ(engine.ComputeScaleFactor(1, 2, 5.0, factor), kZtCalibDone);
    EXPECT_DOUBLE_EQ(factor, 2.5);
    EXPECT_EQ(engine.ComputeScaleFactor(1, 1, 5.0, factor), kZtCalibFailed);
    EXPECT_EQ(engine.ComputeScaleFactor(1, 2, 0.0, factor), kZtCalibFailed);
    EXPECT_EQ(engine.ComputeScaleFactor(1, 9, 5.0, factor), kZtCalibFailed);
}

TEST(SceneTransforms, ScaleMirrorFramesAndSharedLeaves) {
    const SyntheticScene scene = Scene(3, 20);
    UnitScanDevice device(1000, 800);
    TestEngine engine;
    FillEngine(engine, scene, &device, false);
    std::map<int, CztVect3<double>> points;
    std::map<int, CztCamParam> cameras;
    engine.CollectPoints(points);
    engine.CollectCameras(cameras);

    ASSERT_EQ(engine.ApplyScale(2.0), kZtCalibDone);
    std::map<int, CztVect3<double>> scaled;
    std::map<int, CztCamParam> scaledCameras;
    engine.CollectPoints(scaled);
    engine.CollectCameras(scaledCameras);
    for (const auto& [id, p] : points) {
        EXPECT_NEAR(CztVect3<double>::Length(scaled[id] - 2.0 * p), 0.0, 1e-12);
    }
    for (const auto& [id, c] : cameras) {
        // Centres scale with the points while rotations stay, which keeps the viewing rays, and so
        // the projections, the same.
        EXPECT_NEAR(CztVect3<double>::Length(scaledCameras[id].position - 2.0 * c.position), 0.0, 1e-12);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(scaledCameras[id].rotation.m[i], c.rotation.m[i], 1e-12);
        }
    }
    // A distance brings the scene back.
    CztVect3<double> a = points[100];
    CztVect3<double> b = points[101];
    // The distance was measured before the scaling, so the factor found here is one half.
    ASSERT_EQ(engine.ScaleToDistance(100, 101, CztVect3<double>::Length(b - a)), kZtCalibDone);
    EXPECT_NEAR(MeanResidualOf(engine, scene), 0.0, 1e-6);

    ASSERT_EQ(engine.MirrorZ(), kZtCalibDone);
    std::map<int, CztVect3<double>> mirrored;
    engine.CollectPoints(mirrored);
    for (const auto& [id, p] : points) {
        // The comparison is with the points collected before any scaling, so it also proves that
        // ScaleToDistance restored the original size.
        EXPECT_NEAR(CztVect3<double>::Length(mirrored[id] - CztVect3<double>{p.x, p.y, -p.z}), 0.0, 1e-9);
    }
    // Most points now lie behind their cameras: mirroring is undone...
    ASSERT_EQ(engine.FixMirroring(), kZtCalibDone);
    EXPECT_NEAR(MeanResidualOf(engine, scene), 0.0, 1e-6);
    // ...and a scene the right way round is left alone.
    ASSERT_EQ(engine.FixMirroring(), kZtCalibDone);
    EXPECT_NEAR(MeanResidualOf(engine, scene), 0.0, 1e-6);
    // Constrained positions or rotations forbid the fix.
    engine.MirrorZ();
    // A constraint on the rotation of one shot out of three is enough to block the fix for the
    // scene. The residual then stays large, because the points remain mirrored.
    engine.m_bUseFlagSets = true;
    CztCameraParamFlags flags;
    flags.m_nFlags = 0x008;
    engine.m_flagSets[2] = flags;
    engine.FixMirroring();
    EXPECT_GT(MeanResidualOf(engine, scene), 1.0);
    // The flag set is still stored for shot 2, but with the switch off it no longer blocks the
    // fix.
    engine.m_bUseFlagSets = false;
    engine.FixMirroring();
    EXPECT_NEAR(MeanResidualOf(engine, scene), 0.0, 1e-6);

    // A frame with a general rotation keeps every observation where it was.
    CztCalibFrame frame;
    // The directions from the origin to the other two points are (0.7, 0.6, -0.7) and (-0.2, 1.2,
    // 0.2). Their dot product is 0.44, so they are not perpendicular and the frame has to
    // straighten the second one.
    frame.origin = {0.3, -0.2, 0.5};
    frame.first = {1.0, 0.4, -0.2};
    frame.firstAxis = 1;
    frame.second = {0.1, 1.0, 0.7};
    frame.secondAxis = 2;
    ASSERT_EQ(engine.ApplyFrame(frame), kZtCalibDone);
    EXPECT_NEAR(MeanResidualOf(engine, scene), 0.0, 1e-6);
    CztVect3<double> origin;
    engine.CollectPoints(points);
    // A near-zero residual would also result from doing nothing, so point 100 must have left its
    // saved place.
    EXPECT_GT(CztVect3<double>::Length(points[100] - a), 0.1);
    (void)origin;
}

TEST(SceneTransforms, AllOrNothingAndSharedCoordinates) {
    const SyntheticScene scene = Scene(2, 6);
    UnitScanDevice device(1000, 800);
    TestEngine engine;
    FillEngine(engine, scene, &device, false);
    // Shot 2's centre takes shot 1's z leaf.
    auto* c1 = dynamic_cast<CztENode_s<CztVect3<double>>*>(ShotSon(engine, 1, 0));
    auto* c2 = dynamic_cast<CztENode_s<CztVect3<double>>*>(ShotSon(engine, 2, 0));
    // The link is made before the cameras are collected, so the expected values already contain
    // the common z. If the scaling visited this leaf once per shot, z would grow by 9 instead of
    // 3.
    c2->SetSon(2, c1->GetSon(2));
    std::map<int, CztCamParam> before;
    engine.CollectCameras(before);
    ASSERT_EQ(engine.ApplyScale(3.0), kZtCalibDone);
    std::map<int, CztCamParam> after;
    engine.CollectCameras(after);
    for (int shot : {1, 2}) {
        EXPECT_NEAR(CztVect3<double>::Length(after[shot].position - 3.0 * before[shot].position), 0.0, 1e-12);
    }

    // A plane sent to infinity through a camera centre: nothing is written.
    std::map<int, CztVect3<double>> points;
    engine.CollectPoints(points);
    const CztVect3<double> centre = after[1].position;
    mthMatWrap t(4, 4);
    for (int i = 0; i < 16; ++i) {
        t.values[i] = i % 5 == 0 ? 1.0 : 0.0;
    }
    // w = 1 + (x - cx) * 1 / ... : zero exactly at the centre's x.
    mthMatElt(t, 3, 0) = -1.0 / centre.x;
    // With this bottom row w = 1 - x / centre.x, which is 1 - 1 = 0 at the camera centre. The
    // construction needs a centre whose x is not zero.
    mthMatElt(t, 3, 3) = 1.0;
    EXPECT_EQ(engine.ApplyTransform(t, true), kZtCalibDegenerate);
    std::map<int, CztVect3<double>> unchanged;
    engine.CollectPoints(unchanged);
    for (const auto& [id, p] : points) {
        // Compared exactly, without a tolerance: points must not have been written before the
        // failure was noticed.
        EXPECT_EQ(unchanged[id], p);
    }
}

TEST(CalibEngineDump, BannersTruncationAndFailure) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kilvo_engine_dump_test";
    // An existing directory is accepted, so one left behind by a run that stopped at an ASSERT
    // does no harm.
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "dump.txt";
    DebugEngine empty;
    ASSERT_EQ(empty.Dump(file.string()), kZtCalibDone);
    const std::string text = ReadText(file);
    // The expected text is put together from the maps' own Print, so the test fixes the banners,
    // the line breaks and the order, not the layout of the nodes.
    std::ostringstream expected;
    expected << "================CAMERAS================\n";
    empty.m_pShotMap->Print(expected, 0);
    expected << "\n================FEATURES===============\n";
    empty.m_pPointMap->Print(expected, 0);
    expected << "\n";
    EXPECT_EQ(text, expected.str());

    DebugEngine full;
    UnitScanDevice device(1000, 800);
    FillEngine(full, Scene(2, 3), &device, false);
    // The longer dump is written first on purpose. If the second call did not truncate the file,
    // the tail of the first would remain after the short text.
    ASSERT_EQ(full.Dump(file.string()), kZtCalibDone);
    ASSERT_EQ(empty.Dump(file.string()), kZtCalibDone);
    EXPECT_EQ(ReadText(file), text);

    // Dump does not create directories, so a missing one makes it fail.
    EXPECT_EQ(empty.Dump((dir / "missing" / "dump.txt").string()), kZtCalibFailed);
    // On Linux this device opens normally but refuses the data for lack of space. Dump must
    // therefore check the stream after writing, not just after opening. Systems without the device
    // skip the check.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(full.Dump("/dev/full"), kZtCalibFailed);
    }
    std::filesystem::remove_all(dir);
}
