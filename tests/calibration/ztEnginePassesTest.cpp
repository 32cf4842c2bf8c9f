/*
 * Runs the passes of the calibration engine on synthetic scenes whose true cameras and points are
 * known, and compares what they rebuild with that truth. The usual path is to fill an engine,
 * erase the poses or points to be found, run a pass and read the shots back. The passes build on
 * each other: a pair of shots gives points, points place further shots, and checks remove points
 * whose residuals grow. Shot ids start at 1 and point ids at 100, while the scene counts both from
 * 0, so shot 2 is camera 1 of the scene.
 */
#include "calibration/engine/ztCameraPathSplines.h"
#include "numerics/geometry/ztP3P.h"
#include "numerics/ztQuaternion.h"
#include "tests/calibration/engineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

using V3 = CztVect3<double>;

// The lengths cancel, so directions can be compared whatever the scale. Rounding can push the
// cosine of parallel vectors just past 1, where acos gives NaN, hence the clamp. Neither vector
// may be zero.
double AngleDeg(const V3& a, const V3& b) {
    const double c = V3::Dot(a, b) / (V3::Length(a) * V3::Length(b));
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

// The angle of a^T b, both 3 x 3 row-major.
double RotationAngleDeg(const CztMatrix33& a, const CztMatrix33& b) {
    // The trace of a^T b is the sum of the products of equal entries, so no matrix product is
    // needed. Equal rotations give trace 3, cosine 1 and angle 0; a quarter turn gives trace 1,
    // cosine 0 and 90 degrees.
    double trace = 0.0;
    for (int k = 0; k < 9; ++k) {
        trace += a.m[k] * b.m[k];
    }
    return std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

CztMatrix33 Product(const CztMatrix33& a, const CztMatrix33& b) {
    CztMatrix33 r;
    return a.Multiply(r, b);
}

// For a rotation this is also the inverse. Camera records hold camera-to-world rotations, so the
// transpose leads from world to camera.
CztMatrix33 Transposed(const CztMatrix33& a) {
    return CztMatrix33{{a.m[0], a.m[3], a.m[6], a.m[1], a.m[4], a.m[7], a.m[2], a.m[5], a.m[8]}};
}

// A failed read is reported but does not stop the test, which then goes on with a default record.
CztCamParam Camera(TestEngine& engine, int id) {
    CztCamParam record;
    EXPECT_EQ(engine.GetShotCamParam(id, record), kZtCalibDone);
    return record;
}

// A scene in an engine whose shot `shot` has lost its pose (and, with intrinsics set, its
// intrinsics); its pose leaves hold the identity so that its current pose is the identity.
struct ResectionFixture {
    SyntheticScene scene;
    // Declared before the engine and so destroyed after it, because the engine is given a pointer
    // to it.
    UnitScanDevice device{4000, 3000};
    TestEngine engine;

    explicit ResectionFixture(int shot, bool intrinsics, double noise = 0.0) {
        SyntheticSceneOptions options;
        options.cameraCount = 3;
        options.pointCount = 12;
        options.noiseSigma = noise;
        scene = MakeSyntheticScene(options);
        FillEngine(engine, scene, &device, false);
        CztMatrix34 identity;
        // The matrix is 3 x 4 in row-major order, so entries 0, 5 and 10 are the diagonal of its
        // rotation part.
        identity.m[0] = identity.m[5] = identity.m[10] = 1.0;
        engine.SetShotPose(shot, identity);
        // The distortion stays: the direct linear transform does not estimate it.
        engine.ResetShotParameters(shot, intrinsics ? kZtLockAll & ~0x400 : kZtLockExtrinsics);
    }
};

TEST(ResectShot, KnownIntrinsicsAndThreePointsTakeTheFirstThreePointPose) {
    ResectionFixture f(2, false);
    const std::set<int> points{100, 101, 102};
    ASSERT_EQ(f.engine.ResectShot({2}, points), kZtCalibDone);

    const CztCamParam& truth = f.scene.cameras[1];
    V3 rays[3];
    V3 world[3];
    for (int i = 0; i < 3; ++i) {
        CztVect2<double> pixel;
        ASSERT_TRUE(f.engine.m_pObservations->Find(2, 100 + i, pixel));
        // The ray uses the true intrinsics, which the shot still has in this fixture, so the
        // solver below gets the same input as the engine.
        rays[i] = ZtLensUnproject(truth, pixel);
        world[i] = f.scene.points[i];
    }
    CztMatrix34 poses[4];
    // Three points allow up to four poses. The test therefore compares with the first pose of the
    // solver and not with the true camera, which may be a later one.
    const int count = ZtSolveP3P(rays, world, poses);
    ASSERT_GT(count, 0);
    const CztMatrix34& first = poses[0];
    V3 centre;
    for (int c = 0; c < 3; ++c) {
        // The camera centre is -R^T t: column c of the rotation sits at entries c, 4 + c and 8 +
        // c, and the translation at 3, 7 and 11.
        centre[c] = -(first.m[c] * first.m[3] + first.m[4 + c] * first.m[7] + first.m[8 + c] * first.m[11]);
    }
    const CztCamParam placed = Camera(f.engine, 2);
    EXPECT_LT(V3::Length(placed.position - centre), 1e-6);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The indices are swapped because the solver answers a world-to-camera rotation and
            // the record holds camera-to-world.
            EXPECT_NEAR(placed.rotation.m[3 * c + r], first.m[4 * r + c], 1e-9);
        }
    }
}

TEST(ResectShot, TooFewPointsForTheChosenSolver) {
    {
        // Without intrinsics the direct linear transform is used, which needs six points; with
        // them the three-point pose needs three. One point fewer answers 2 in both cases and
        // leaves the shot without a pose.
        ResectionFixture f(2, true);
        EXPECT_EQ(f.engine.ResectShot({2}, IdRange(100, 5)), 2);
        EXPECT_FALSE(f.engine.m_pShotMap->GetSon(2)->IsInit());
    }
    {
        ResectionFixture f(2, false);
        EXPECT_EQ(f.engine.ResectShot({2}, IdRange(100, 2)), 2);
        EXPECT_FALSE(f.engine.m_pShotMap->GetSon(2)->IsInit());
    }
    TestEngine empty;
    EXPECT_EQ(empty.ResectShot({}, {}), kZtCalibFailed);
}

TEST(ResectShot, PositAndDltPlaceTheShot) {
    for (bool intrinsics : {false, true}) {
        SCOPED_TRACE(intrinsics);
        ResectionFixture f(2, intrinsics);
        if (intrinsics) {
            // A locked focal length keeps its value under the direct linear transform.
            const double focal = 0.9;
            // The focal length is given in widths of the device: 0.9 on 4000 pixels is read back
            // as 3600.
            f.engine.SetShotSon(2, CztENodeCamera::kFocalLength, &focal, true);
            f.engine.SetShotParamLock(2, 0x040, true, false);
        }
        ASSERT_EQ(f.engine.ResectShotFromDefinedPoints({2}), kZtCalibDone);
        const CztCamParam placed = Camera(f.engine, 2);
        const CztCamParam& truth = f.scene.cameras[1];
        // The twelve points are free of noise, so both solvers must hit the true pose up to
        // rounding.
        EXPECT_LT(V3::Length(placed.position - truth.position), 1e-6);
        EXPECT_LT(RotationAngleDeg(placed.rotation, truth.rotation), 1e-6);
        if (intrinsics) {
            EXPECT_NEAR(placed.focal, 0.9 * 4000.0, 1e-9);
            // Only the focal length was locked, so the transform has to recover the principal
            // point by itself.
            EXPECT_NEAR(placed.cx, truth.cx, 1e-3);
            EXPECT_NEAR(placed.cy, truth.cy, 1e-3);
        }
    }
}

TEST(ResectUndefinedShots, PlacesOnlyTheShotsWithoutAPose) {
    ResectionFixture f(3, false);
    const CztCamParam before = Camera(f.engine, 1);
    ASSERT_EQ(f.engine.ResectUndefinedShots({1, 3}), kZtCalibDone);
    // Exact equality, because shot 1 already has a pose and must not be solved again, not even to
    // nearly the same place.
    EXPECT_EQ(Camera(f.engine, 1).position, before.position);
    EXPECT_LT(V3::Length(Camera(f.engine, 3).position - f.scene.cameras[2].position), 1e-6);
}

TEST(InitialisePair, SharedCentreAndMissingIntrinsics) {
    // Two shots at one place, turned against each other.
    SyntheticSceneOptions options;
    options.cameraCount = 2;
    options.arcRadius = 0.0;
    // The box lies ahead of the common centre. With no baseline the depth of the points cannot be
    // found, so only the turn between the shots is left to recover.
    options.boxMin = {-1.0, -1.0, 8.0};
    options.boxMax = {1.0, 1.0, 10.0};
    options.pointCount = 20;
    options.noiseSigma = 0.0;
    SyntheticScene scene = MakeSyntheticScene(options);
    scene.cameras[0].position = {};
    scene.cameras[1].position = {};
    scene.cameras[0].rotation = LookAtRotation({}, {0.5, 0.0, 9.0});
    scene.cameras[1].rotation = LookAtRotation({}, {-0.5, 0.2, 9.0});
    // Position and rotation of both cameras were replaced, so the observations made with the scene
    // no longer fit and are projected anew.
    scene.observations.clear();
    for (int c = 0; c < 2; ++c) {
        for (int p = 0; p < options.pointCount; ++p) {
            CztVect2<double> pixel;
            ASSERT_TRUE(scene.cameras[c].ProjectPoint(scene.points[p], pixel));
            scene.observations.push_back({c, p, pixel, false});
        }
    }
    UnitScanDevice device(4000, 3000);
    TestEngine engine;
    FillEngine(engine, scene, &device, false);
    engine.ResetShotParameters(1, kZtLockExtrinsics);
    engine.ResetShotParameters(2, kZtLockExtrinsics);

    // Starts as true so that the false expected below must come from the call.
    bool ambiguous = true;
    ASSERT_EQ(engine.InitialisePair({1}, {2}, IdRange(100, 20), true, ambiguous), kZtCalibDone);
    EXPECT_FALSE(ambiguous);
    const CztCamParam a = Camera(engine, 1);
    const CztCamParam b = Camera(engine, 2);
    // The first shot defines the frame: it lands at the origin, and the second is expressed
    // relative to it.
    EXPECT_EQ(a.position, V3{});
    EXPECT_LT(V3::Length(b.position), 1e-12);
    // B relative to A: Rb^T Ra in camera-to-world terms.
    const CztMatrix33 truth = Product(Transposed(scene.cameras[1].rotation), scene.cameras[0].rotation);
    EXPECT_LT(RotationAngleDeg(Transposed(b.rotation), truth), 1e-6);

    // Without a focal length for one shot the answer is 1, and an empty first group answers
    // kZtCalibFailed.
    engine.ResetShotParameters(2, 0x040);
    EXPECT_EQ(engine.InitialisePair({1}, {2}, IdRange(100, 20), true, ambiguous), 1);
    EXPECT_EQ(engine.InitialisePair({}, {2}, IdRange(100, 20), true, ambiguous), kZtCalibFailed);
}

// Poses found ahead for several pairs at once (on the threads there are) are those InitialisePair
// finds alone, and one is taken only for the rays it was found from.
TEST(InitialisePair, PosesFoundAhead) {
    SyntheticSceneOptions options;
    options.seed = 5;
    options.cameraCount = 4;
    options.arcDegrees = 40.0;
    options.pointCount = 80;
    options.outlierFraction = 0.03;
    options.outlierPixels = 30.0;
    const SyntheticScene scene = MakeSyntheticScene(options);
    UnitScanDevice device(4000, 3000);
    TestEngine engine;
    FillEngine(engine, scene, &device, false);
    const std::set<int> tracks = IdRange(100, options.pointCount);
    // The shots recur in several pairs, and one pair names the higher id first, so a result filed
    // under a single shot or under sorted ids would be mixed up.
    const std::vector<std::pair<std::set<int>, std::set<int>>> pairs = {
        {{1}, {2}}, {{1}, {3}}, {{2}, {4}}, {{3}, {4}}, {{4}, {1}}};
    // Both poses are erased before each run, so no pair starts from what the previous one left
    // behind.
    auto place = [&](int a, int b) {
        engine.ResetShotParameters(a, kZtLockExtrinsics);
        engine.ResetShotParameters(b, kZtLockExtrinsics);
        bool ambiguous = true;
        EXPECT_EQ(engine.InitialisePair({a}, {b}, tracks, false, ambiguous), kZtCalibDone);
        return std::make_pair(Camera(engine, b), ambiguous);
    };
    std::vector<std::pair<CztCamParam, bool>> alone;
    for (const auto& [a, b] : pairs) {
        // These results come from before any pose was found ahead and serve as the reference for
        // the rest of the test.
        alone.push_back(place(*a.begin(), *b.begin()));
    }

    engine.FindPairPoses(pairs, tracks);
    ASSERT_EQ(engine.m_pairPoses.size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto [camera, ambiguous] = place(*pairs[i].first.begin(), *pairs[i].second.begin());
        // Compared bit for bit, not within a tolerance: finding poses ahead may save time but must
        // not change a result, whatever the threads do.
        EXPECT_TRUE(std::ranges::equal(camera.rotation.m, alone[i].first.rotation.m)) << i;
        EXPECT_EQ(camera.position, alone[i].first.position) << i;
        EXPECT_EQ(ambiguous, alone[i].second) << i;
    }

    // A pose planted for the pair is used on the same rays and ignored once one ray differs.
    CztPairPose& planted = engine.m_pairPoses.at({1, 2});
    // A quarter turn about z is far from the true pose, so a difference above 45 degrees proves
    // that the stored pose was taken and not computed again.
    const double quarterTurn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    std::copy(quarterTurn, quarterTurn + 9, planted.R);
    EXPECT_GT(RotationAngleDeg(place(1, 2).first.rotation, alone[0].first.rotation), 45.0);
    // Even a change of 1e-9 in one ray must make the stored pose unusable. The exact result from
    // the start then has to return, although the planted rotation is still in the map.
    planted.raysA.back().x += 1e-9;
    EXPECT_TRUE(std::ranges::equal(place(1, 2).first.rotation.m, alone[0].first.rotation.m));
}

// Two code-49 shots with known intrinsics, 200 points, sigma 0.5 px, 5 % of the observations moved
// by 30 to 60 px: the pair, its points, an adjustment and a third shot.
TEST(InitialisePair, SyntheticPairWithOutliers) {
    SyntheticSceneOptions options;
    options.seed = 7;
    options.cameraCount = 3;
    options.arcDegrees = 40.0;
    options.boxMin = {-3.0, -3.0, -3.0};
    options.boxMax = {3.0, 3.0, 3.0};
    options.pointCount = 200;
    options.outlierFraction = 0.05;
    options.outlierPixels = 30.0;
    SyntheticScene scene = MakeSyntheticScene(options);
    // Moves of 30 to 60 px.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> extra(0.0, 1.0);
    for (SyntheticObservation& o : scene.observations) {
        if (o.outlier) {
            CztVect2<double> clean;
            scene.cameras[o.camera].ProjectPoint(scene.points[o.point], clean);
            // The move keeps its direction and is stretched by a factor between 1 and 2.
            o.pixel = clean + (1.0 + extra(random)) * (o.pixel - clean);
        }
    }
    UnitScanDevice device(4000, 3000);
    TestEngine engine;
    FillEngine(engine, scene, &device, false);
    // The poses and below also the point coordinates are erased, so the pair has only pixels and
    // intrinsics to work with.
    for (int shot : {1, 2, 3}) {
        engine.ResetShotParameters(shot, kZtLockExtrinsics);
    }
    for (int p = 0; p < options.pointCount; ++p) {
        for (int k = 0; k < 3; ++k) {
            engine.UndefinePointCoordinate(100 + p, k);
        }
    }

    bool ambiguous = true;
    ASSERT_EQ(engine.InitialisePair({1}, {2}, IdRange(100, 200), false, ambiguous), kZtCalibDone);
    EXPECT_FALSE(ambiguous);
    std::set<int> newPoints;
    ASSERT_EQ(engine.TriangulateNewPoints(IdRange(100, 200), false, &newPoints), kZtCalibDone);

    // Which points kept a moved observation in the pair. Two views see only the part of a move
    // across the epipolar line: a move along it leaves the point consistent, so the check below
    // takes the moves that reach 10 px across the line.
    std::set<int> kept;
    engine.CollectInitPointIds(kept);
    const CztCamParam& ta = scene.cameras[0];
    const CztCamParam& tb = scene.cameras[1];
    int moved = 0;
    for (const SyntheticObservation& o : scene.observations) {
        // The third shot has no pose yet and plays no part in triangulating the pair, so its moved
        // observations are left out.
        if (!o.outlier || o.camera > 1) {
            continue;
        }
        CztVect2<double> clean;
        scene.cameras[o.camera].ProjectPoint(scene.points[o.point], clean);
        // The epipolar line through the clean image: along it lies the image of the other centre.
        const CztCamParam& other = o.camera == 0 ? tb : ta;
        CztVect2<double> far;
        // The point goes on along the ray from the other camera, so its image here lies on the
        // epipolar line of that ray. Any second point on the ray would do; this one is six times
        // as far from the other centre.
        const V3 towards = scene.points[o.point] + 5.0 * (scene.points[o.point] - other.position);
        scene.cameras[o.camera].ProjectPoint(towards, far);
        CztVect2<double> along = far - clean;
        along = (1.0 / CztVect2<double>::Length(along)) * along;
        const CztVect2<double> move = o.pixel - clean;
        // With a unit direction the cross product is the distance from the line: a move of (30, 0)
        // against the direction (0.6, 0.8) gives 24 px across.
        const double across = std::fabs(move.x * along.y - move.y * along.x);
        if (across >= 10.0) {
            ++moved;
            EXPECT_EQ(kept.count(100 + o.point), 0u) << "point " << o.point << " across " << across;
        }
    }
    // Guards the check above, which would pass without testing anything if no move crossed the
    // line far enough.
    EXPECT_GT(moved, 5);
    // About 20 of the 200 points carry a moved observation in one of the two views, so losing 50
    // or more would mean that good points were thrown away.
    EXPECT_GT(kept.size(), 150u);

    // Adjust with A's pose and every intrinsic locked.
    engine.SetShotParamLock(1, kZtLockAll, true, false);
    // Only the pose of shot 2 stays free. The fixed first shot holds the frame in place, but the
    // overall scale is not settled by two views.
    engine.SetShotParamLock(2, kZtLockAll & ~kZtLockExtrinsics, true, false);
    ASSERT_EQ(engine.Minimize({1, 2}, kept, 0), kZtCalibDone);

    // The reconstruction is the truth seen from A, scaled: world -> A's camera frame -> scale.
    const CztCamParam b = Camera(engine, 2);
    const CztMatrix33 aToWorld = ta.rotation;
    const CztMatrix33 relative = Product(Transposed(aToWorld), tb.rotation);
    EXPECT_LT(RotationAngleDeg(b.rotation, relative), 0.2);
    // The true baseline turned into the frame of the first camera. Its direction alone is
    // compared, because the length depends on the free scale.
    const V3 baseline = Matrix33TimesVector(Transposed(aToWorld), tb.position - ta.position);
    EXPECT_LT(AngleDeg(b.position, baseline), 0.5);

    // The pair sets the scale of the reconstruction, and the third shot has to agree with it when
    // placed from the points of that pair.
    const double scale = V3::Length(b.position) / V3::Length(baseline);
    ASSERT_EQ(engine.ResectShot({3}, kept), kZtCalibDone);
    const CztCamParam c = Camera(engine, 3);
    const CztCamParam& tc = scene.cameras[2];
    EXPECT_LT(RotationAngleDeg(c.rotation, Product(Transposed(aToWorld), tc.rotation)), 0.2);
    const V3 expected = scale * Matrix33TimesVector(Transposed(aToWorld), tc.position - ta.position);
    EXPECT_LT(AngleDeg(c.position, expected), 0.5);
    // The angle above ignores length, so this also bounds the distance error, to half a percent.
    EXPECT_LT(V3::Length(c.position - expected), 0.005 * V3::Length(expected));
}

} // namespace

namespace {

// Three shots on an arc with known poses and intrinsics; the points are triangulated by the test.
struct PassFixture {
    SyntheticScene scene;
    UnitScanDevice device{4000, 3000};
    TestEngine engine;

    explicit PassFixture(int pointCount, int cameras = 3) {
        SyntheticSceneOptions options;
        options.cameraCount = cameras;
        options.pointCount = pointCount;
        options.boxMin = {-3.0, -3.0, -3.0};
        options.boxMax = {3.0, 3.0, 3.0};
        options.noiseSigma = 0.0;
        scene = MakeSyntheticScene(options);
        FillEngine(engine, scene, &device, false);
        // The cameras keep their true values while the points lose theirs; the true coordinates
        // stay available in the scene. Without noise, an unmoved point triangulates with a
        // residual near zero.
        for (int p = 0; p < pointCount; ++p) {
            for (int k = 0; k < 3; ++k) {
                engine.UndefinePointCoordinate(100 + p, k);
            }
        }
    }

    // Moves the observation of a point in shot 1 by dx pixels.
    void Move(int point, double dx) {
        CztVect2<double> pixel;
        // A failed assertion leaves this helper only, and the calling test runs on.
        ASSERT_TRUE(engine.m_pObservations->Find(1, point, pixel));
        // The move has parts along both image axes: 40 becomes (40, 28), about 49 px long.
        engine.m_pObservations->Set(1, point, pixel + CztVect2<double>{dx, 0.7 * dx});
    }
};

TEST(TriangulateNewPoints, MedianRule) {
    struct Case {
        const char* name;
        int points;
        std::vector<double> moves; // pixels, per point
        std::set<int> rejected;
    };
    // In the first case the residuals are near 0, near 0 and at least 3, so the median is near 0
    // and point 102 goes. The same far point stays when there are only two, and in the last case
    // the median itself is too high to judge by.
    const Case cases[] = {
        {"the far one of three goes", 3, {0.0, 0.0, 40.0}, {102}},
        {"two points are never median-rejected", 2, {0.0, 40.0}, {}},
        {"nothing goes when the median is 3 or more", 3, {40.0, 40.0, 40.0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassFixture f(c.points);
        for (int p = 0; p < c.points; ++p) {
            f.Move(100 + p, c.moves[p]);
        }
        std::set<int> fresh;
        ASSERT_EQ(f.engine.TriangulateNewPoints(IdRange(100, c.points), false, &fresh), kZtCalibDone);
        for (int p = 0; p < c.points; ++p) {
            const bool gone = c.rejected.count(100 + p) != 0;
            // A point rejected here stays in the point map without a value, so that a later pass
            // can try it again; the point check further down deletes the node.
            EXPECT_EQ(f.engine.m_pPointMap->GetSon(100 + p)->IsInit(), !gone) << p;
            EXPECT_EQ(f.engine.m_computedPoints.count(100 + p), gone ? 0u : 1u) << p;
            if (c.moves[p] > 0.0) {
                // The residual is recorded for a rejected point too.
                EXPECT_GE(f.engine.m_pointChecks[100 + p].residual, 3.0);
            } else {
                EXPECT_LT(f.engine.m_pointChecks[100 + p].residual, 1e-6);
            }
        }
        // The point check removed nothing, so the new points are not handed back.
        EXPECT_TRUE(fresh.empty());
    }
}

TEST(RemoveBadPoints, UnobservedPointsAndGrowingResiduals) {
    PassFixture f(3);
    f.Move(102, 40.0);
    // TriangulatePoint is called directly and so skips the median rule, which would drop 102. The
    // sets of computed shots and points are therefore filled by hand.
    f.engine.m_computedShots = {1, 2, 3};
    for (int p = 100; p < 103; ++p) {
        ASSERT_EQ(f.engine.TriangulatePoint(p, true), kZtCalibDone);
        f.engine.m_computedPoints.insert(p);
    }
    // Measured with the shared residual function, so that the stored values below can be set as
    // exact fractions of it.
    const double residual =
        ZtMeanProjectionResidual(f.engine.m_pObservations.get(), nullptr, &f.engine.m_covariances,
                                 f.engine.m_pShotMap, f.engine.m_pPointMap, {1, 2, 3}, {102}, true);
    ASSERT_GT(residual, 3.0);

    // Like 2.0 -> 3.5 the point stays (not above twice its last residual); like 1.5 -> 3.5 it goes.
    std::set<int> removed;
    // The current residual is 1.75 times the stored one here and 2.333 times in the second round,
    // on either side of the limit of 2. It is also above 3, as asserted before.
    f.engine.m_pointChecks[102].residual = residual / 1.75;
    f.engine.RemoveBadPoints(removed, false);
    EXPECT_TRUE(removed.empty());
    EXPECT_TRUE(f.engine.m_pointChecks[102].seen);
    EXPECT_TRUE(f.engine.m_pointChecks[102].valid);
    f.engine.m_pointChecks[102].residual = residual / 2.333;
    f.engine.RemoveBadPoints(removed, false);
    EXPECT_EQ(removed, std::set<int>{102});
    // Removal takes the node out of the map and its check record with it.
    EXPECT_EQ(f.engine.m_pPointMap->GetSon(102), nullptr);
    EXPECT_EQ(f.engine.m_pointChecks.count(102), 0u);

    // A point that no initialised shot observes goes only with all set.
    for (int shot : {1, 2, 3}) {
        // Losing a single parameter is enough for a shot to count as not initialised, and then no
        // point has an observing shot left.
        f.engine.ResetShotParameters(shot, 0x001);
    }
    removed.clear();
    f.engine.RemoveBadPoints(removed, false);
    EXPECT_TRUE(removed.empty());
    f.engine.RemoveBadPoints(removed, true);
    // Point 102 went earlier, so just the two others are reported.
    EXPECT_EQ(removed, (std::set<int>{100, 101}));
}

TEST(TriangulateNewPoints, ChecksOldPointsWhenNothingIsNew) {
    // All points are triangulated; then one observation is moved, as a newly placed camera would
    // show. A pass with nothing new to triangulate still removes the point before the next adjustment.
    PassFixture f(3);
    ASSERT_EQ(f.engine.TriangulateNewPoints(IdRange(100, 3), false, nullptr), kZtCalibDone);
    ASSERT_EQ(f.engine.m_computedPoints, (std::set<int>{100, 101, 102}));
    f.Move(102, 40.0);
    std::set<int> fresh;
    // The status speaks of new points only: it is kZtCalibFailed because none was triangulated,
    // although the check still did its work. The residual stored for 102 was near zero, so the
    // moved observation puts it past both limits.
    EXPECT_EQ(f.engine.TriangulateNewPoints(IdRange(100, 3), false, &fresh), kZtCalibFailed);
    EXPECT_EQ(f.engine.m_pPointMap->GetSon(102), nullptr);
    EXPECT_EQ(f.engine.m_computedPoints, (std::set<int>{100, 101}));
    EXPECT_TRUE(fresh.empty());
}

TEST(TriangulatePoint, HoldsKnownCoordinatesAndNeedsObservations) {
    PassFixture f(2);
    const V3 truth = f.scene.points[0];
    // One coordinate is known beforehand, so triangulation may solve for x and z only.
    ASSERT_EQ(f.engine.SetPointCoordinate(100, 1, truth.y), kZtCalibDone);
    ASSERT_EQ(f.engine.TriangulatePoint(100, false), kZtCalibDone);
    CztVect3<double> p;
    ASSERT_EQ(f.engine.GetPoint(100, p), kZtCalibDone);
    // Compared exactly: a held coordinate must not pick up even a rounding error from the
    // solution.
    EXPECT_EQ(p.y, truth.y);
    EXPECT_LT(V3::Length(p - truth), 1e-6);
    // No shot observes point 999, so there is nothing to triangulate from.
    EXPECT_EQ(f.engine.TriangulatePoint(999, false), kZtCalibFailed);
    EXPECT_EQ(f.engine.FirstDefinedObservingShot(100), f.engine.m_pShotMap->GetSon(1));
}

TEST(RefineShotsFromPoints, PlacesPerturbedShotsAndRestoresLocks) {
    PassFixture f(12);
    for (int p = 0; p < 12; ++p) {
        ASSERT_EQ(f.engine.SetPoint(100 + p, f.scene.points[p]), kZtCalibDone);
    }
    // The shot starts 0.3 and 0.2 units off in x and y and has to be pulled back by the twelve
    // known points, with its pose as the free part.
    const double moved[3] = {f.scene.cameras[1].position.x + 0.3, f.scene.cameras[1].position.y - 0.2,
                             f.scene.cameras[1].position.z};
    f.engine.SetShotSon(2, CztENodeCamera::kOpticalCenter, moved, true);
    std::set<int> failed;
    ASSERT_EQ(f.engine.RefineShotsFromPoints({2}, IdRange(100, 12), kZtLockExtrinsics, failed, true, 0),
              kZtCalibDone);
    EXPECT_TRUE(failed.empty());
    EXPECT_LT(V3::Length(Camera(f.engine, 2).position - f.scene.cameras[1].position), 1e-5);
    // The points and the other parameters are free again.
    bool locked = true;
    ASSERT_EQ(f.engine.IsSonLocked(2, CztENodeCamera::kFocalLength, locked), kZtCalibDone);
    EXPECT_FALSE(locked);
    // The level is back at -1, so a lock state saved for the adjustment has been taken off the
    // stack again.
    EXPECT_EQ(f.engine.GetLockStateStack().GetLevel(), -1);
}

TEST(ApplyMotionControl, PositionsFromFlagSets) {
    PassFixture f(4);
    f.engine.m_bUseFlagSets = true;
    const V3 t1 = f.scene.cameras[0].position;
    const V3 t2 = f.scene.cameras[1].position;
    // Frame 1 gives its whole position, frame 2 only y and z: one full pair, so no alignment.
    CztCameraParamFlags& first = f.engine.m_flagSets[1];
    // The low three bits stand for x, y and z of the position, in the order of the default values:
    // 7 gives all three, and 6 leaves x open.
    first.m_nFlags = 0x007;
    for (int k = 0; k < 3; ++k) {
        first.m_defaultValues.m_dValues[k] = t1[k] + 1.0;
    }
    CztCameraParamFlags& second = f.engine.m_flagSets[2];
    second.m_nFlags = 0x006;
    second.m_defaultValues.m_dValues[1] = t2.y + 1.0;
    second.m_defaultValues.m_dValues[2] = t2.z + 1.0;

    ASSERT_TRUE(f.engine.ApplyMotionControl());
    EXPECT_EQ(f.engine.m_flagSetShots, (std::set<int>{1, 2}));
    // Frame 2's y and z against frame 1's gave a scale, which only a scene without alignment takes.
    EXPECT_TRUE(f.engine.m_bScaleSet);
    const CztCamParam b = Camera(f.engine, 2);
    // Coordinates given by a flag set must be met exactly, whatever scale was applied to the rest.
    EXPECT_NEAR(b.position.y, t2.y + 1.0, 1e-9);
    EXPECT_NEAR(b.position.z, t2.z + 1.0, 1e-9);
    // The flag sets have been applied, so a second call has nothing to do and answers false.
    EXPECT_FALSE(f.engine.ApplyMotionControl());
}

TEST(ApplyMotionControl, FrameAtTheReferenceCoordinateGivesNoFactor) {
    PassFixture f(4);
    f.engine.m_bUseFlagSets = true;
    const V3 t1 = f.scene.cameras[0].position;
    CztCameraParamFlags& first = f.engine.m_flagSets[1];
    first.m_nFlags = 0x007;
    for (int k = 0; k < 3; ++k) {
        first.m_defaultValues.m_dValues[k] = t1[k];
    }
    // Frame 2 stands at frame 1's y: (given - reference) / (current - reference) has no divisor.
    CztCameraParamFlags& second = f.engine.m_flagSets[2];
    second.m_nFlags = 0x002;
    second.m_defaultValues.m_dValues[1] = t1.y + 2.0;
    ASSERT_TRUE(f.engine.ApplyMotionControl());
    // A zero divisor gives no factor, so the scale stays unset. The coordinate that was given is
    // still applied.
    EXPECT_FALSE(f.engine.m_bScaleSet);
    const CztCamParam b = Camera(f.engine, 2);
    // An infinite or undefined factor would have spread into the coordinates that were not given,
    // and these are where it would show.
    EXPECT_TRUE(std::isfinite(b.position.x) && std::isfinite(b.position.z));
    EXPECT_NEAR(b.position.y, t1.y + 2.0, 1e-9);
}

TEST(InterpolateShotParameters, FillsOnlyWhatTargetsLack) {
    PassFixture f(2);
    TestEngine& e = f.engine;
    // With no key shots there is nothing to interpolate from.
    EXPECT_EQ(e.InterpolateShotParameters({2}, {}), kZtCalibFailed);

    // Shot 2 keeps its focal length and receives a position between shots 1 and 3.
    const double focal = 0.77;
    e.SetShotSon(2, CztENodeCamera::kFocalLength, &focal, true);
    // The mask clears the position of shot 2 and leaves its rotation and the new focal length.
    e.ResetShotParameters(2, 0x007);
    ASSERT_EQ(e.InterpolateShotParameters({2}, {1, 3}), kZtCalibDone);
    const CztCamParam b = Camera(e, 2);
    // The target's own 0.77 must survive, which is 3080 px on this device, although both keys have
    // a focal length to offer.
    EXPECT_NEAR(b.focal, 0.77 * 4000.0, 1e-9);
    const V3 middle = 0.5 * (f.scene.cameras[0].position + f.scene.cameras[2].position);
    // The path through the keys need not run straight, so the result may lie up to 1.5 from the
    // middle of the chord. The distance from shot 1 rules out a mere copy of the first key.
    EXPECT_LT(V3::Length(b.position - middle), 1.5);
    EXPECT_GT(V3::Length(b.position - f.scene.cameras[0].position), 1.0);
    // A second call finds nothing to fill.
    EXPECT_EQ(e.InterpolateShotParameters({2}, {1, 3}), kZtCalibFailed);

    // No key with a focal length: the target's becomes 0; no key rotation: it stays empty.
    for (int shot : {1, 2, 3}) {
        e.ResetShotParameters(shot, 0x040 | kZtLockExtrinsics);
    }
    // This counts as done although the keys have nothing to give, because the focal length was
    // filled.
    ASSERT_EQ(e.InterpolateShotParameters({2}, {1, 3}), kZtCalibDone);
    auto* shot2 = dynamic_cast<CztENodeCamera*>(e.m_pShotMap->GetSon(2));
    EXPECT_TRUE(shot2->GetSon(CztENodeCamera::kFocalLength)->IsInit());
    EXPECT_EQ(dynamic_cast<CztENodeLeaf<double>*>(shot2->GetSon(CztENodeCamera::kFocalLength))->GetValue(),
              0.0);
    EXPECT_FALSE(shot2->GetSon(CztENodeCamera::kRotation)->IsInit());
}

TEST(InterpolateShotParameters, KeysOfOppositeQuaternionSignsTurnTheShortWay) {
    PassFixture f(2);
    TestEngine& e = f.engine;
    // 170 and 190 degrees about the optical axis: their quaternions have opposite signs.
    auto turn = [](double degrees) {
        // Half the angles are 85 and 95 degrees, with cosines 0.087 and -0.087. If both
        // quaternions are brought to a positive real part, their z parts are 0.996 and -0.996. A
        // plain average cancels these and gives no turn at all instead of 180 degrees.
        return ZtRotationMatrixFromAxisAngle({0.0, 0.0, 1.0}, degrees * std::numbers::pi / 180.0);
    };
    for (auto [shot, degrees] : {std::pair{1, 170.0}, std::pair{3, 190.0}}) {
        CztMatrix34 pose = Camera(e, shot).GetPoseMatrix();
        const CztMatrix33 r = turn(degrees);
        for (int row = 0; row < 3; ++row) {
            for (int c = 0; c < 3; ++c) {
                // Only the 3 x 3 part is replaced; column 3 keeps the translation.
                pose.m[4 * row + c] = r.m[3 * row + c];
            }
        }
        ASSERT_EQ(e.SetShotPose(shot, pose), kZtCalibDone);
    }
    // The mask clears just the rotation, so the position of shot 2 stays.
    e.ResetShotParameters(2, 0x038);
    ASSERT_EQ(e.InterpolateShotParameters({2}, {1, 3}), kZtCalibDone);
    const CztCamParam b = Camera(e, 2);
    // The pose matrix set above is world-to-camera, so the camera-to-world rotation of the record
    // is transposed for the comparison.
    EXPECT_LT(RotationAngleDeg(Transposed(b.rotation), turn(180.0)), 1e-4);
}

} // namespace

namespace {

// A panorama (code 19) at a known pose seeing n points of a box around it.
struct PanoramaFixture {
    UnitScanDevice device{4000, 2000};
    TestEngine engine;
    CztCamParam truth;
    std::vector<V3> points;

    explicit PanoramaFixture(int n) {
        engine.AddPanoramicShot(19, 1, &device, -1, -1);
        auto* shot = dynamic_cast<CztNodeShot*>(engine.m_pShotMap->GetSon(1));
        shot->Compute();
        // The record supplies the intrinsics of the shot. Position and rotation are then changed
        // in this copy alone, so the engine does not know the true pose.
        shot->GetCameraRecord(truth);
        truth.position = {0.5, -0.25, 1.0};
        truth.rotation = ZtRotationMatrixFromAxisAngle({0.2, 1.0, -0.3}, 0.8);
        std::mt19937 random(5);
        std::uniform_real_distribution<double> box(-4.0, 4.0);
        for (int i = 0; i < n; ++i) {
            const V3 X{box(random), box(random), box(random)};
            CztVect2<double> pixel;
            if (!truth.ProjectPoint(X, pixel)) {
                // A point that does not project is drawn again under the same number, so the ids
                // run from 100 without gaps and match the index in points.
                --i;
                continue;
            }
            points.push_back(X);
            engine.m_pObservations->Set(1, 100 + i, pixel);
        }
        // The engine is brought in line with the observed ids before their coordinates are set.
        engine.SyncAllPoints();
        for (int i = 0; i < n; ++i) {
            engine.SetPoint(100 + i, points[i]);
        }
    }

    CztCamParam Placed() {
        auto* shot = dynamic_cast<CztNodeShot*>(engine.m_pShotMap->GetSon(1));
        CztCamParam record;
        shot->GetCameraRecord(record);
        return record;
    }
};

TEST(ResectShot, PanoramaUsesTheThreePointPoseUpToFivePointsAndTheDltOnRaysBeyond) {
    {
        // Four points: the direct linear transform would need six, the three-point pose places it.
        PanoramaFixture f(4);
        ASSERT_EQ(f.engine.ResectShot({1}, IdRange(100, 4)), kZtCalibDone);
        CztVect3<double> rays[3];
        CztVect3<double> world[3];
        for (int i = 0; i < 3; ++i) {
            CztVect2<double> pixel;
            f.engine.m_pObservations->Find(1, 100 + i, pixel);
            // A panorama sees in all directions, so pixels are turned into rays before solving; no
            // image plane is assumed.
            rays[i] = ZtLensUnproject(f.truth, pixel);
            world[i] = f.points[i];
        }
        CztMatrix34 poses[4];
        // As with the ordinary shot, the engine must agree with the first pose of the solver,
        // which need not be the true one.
        ASSERT_GT(ZtSolveP3P(rays, world, poses), 0);
        V3 centre;
        for (int c = 0; c < 3; ++c) {
            centre[c] = -(poses[0].m[c] * poses[0].m[3] + poses[0].m[4 + c] * poses[0].m[7] +
                          poses[0].m[8 + c] * poses[0].m[11]);
        }
        EXPECT_LT(V3::Length(f.Placed().position - centre), 1e-6);
    }
    {
        PanoramaFixture f(6);
        ASSERT_EQ(f.engine.ResectShot({1}, IdRange(100, 6)), kZtCalibDone);
        const CztCamParam placed = f.Placed();
        // Six exact rays settle the pose, so here the result is compared with the truth itself.
        EXPECT_LT(V3::Length(placed.position - f.truth.position), 1e-6);
        EXPECT_LT(RotationAngleDeg(placed.rotation, f.truth.rotation), 1e-6);
    }
}

} // namespace
