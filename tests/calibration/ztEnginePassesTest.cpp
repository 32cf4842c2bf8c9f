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

double AngleDeg(const V3& a, const V3& b) {
    const double c = V3::Dot(a, b) / (V3::Length(a) * V3::Length(b));
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

// The angle of a^T b, both 3 x 3 row-major.
double RotationAngleDeg(const CztMatrix33& a, const CztMatrix33& b) {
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

CztMatrix33 Transposed(const CztMatrix33& a) {
    return CztMatrix33{{a.m[0], a.m[3], a.m[6], a.m[1], a.m[4], a.m[7], a.m[2], a.m[5], a.m[8]}};
}

CztCamParam Camera(TestEngine& engine, int id) {
    CztCamParam record;
    EXPECT_EQ(engine.GetShotCamParam(id, record), kZtCalibDone);
    return record;
}

// A scene in an engine whose shot `shot` has lost its pose (and, with intrinsics set, its
// intrinsics); its pose leaves hold the identity so that its current pose is the identity.
struct ResectionFixture {
    SyntheticScene scene;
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
        rays[i] = ZtLensUnproject(truth, pixel);
        world[i] = f.scene.points[i];
    }
    CztMatrix34 poses[4];
    const int count = ZtSolveP3P(rays, world, poses);
    ASSERT_GT(count, 0);
    const CztMatrix34& first = poses[0];
    V3 centre;
    for (int c = 0; c < 3; ++c) {
        centre[c] = -(first.m[c] * first.m[3] + first.m[4 + c] * first.m[7] + first.m[8 + c] * first.m[11]);
    }
    const CztCamParam placed = Camera(f.engine, 2);
    EXPECT_LT(V3::Length(placed.position - centre), 1e-6);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(placed.rotation.m[3 * c + r], first.m[4 * r + c], 1e-9);
        }
    }
}

TEST(ResectShot, TooFewPointsForTheChosenSolver) {
    {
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
            f.engine.SetShotSon(2, CztENodeCamera::kFocalLength, &focal, true);
            f.engine.SetShotParamLock(2, 0x040, true, false);
        }
        ASSERT_EQ(f.engine.ResectShotFromDefinedPoints({2}), kZtCalibDone);
        const CztCamParam placed = Camera(f.engine, 2);
        const CztCamParam& truth = f.scene.cameras[1];
        EXPECT_LT(V3::Length(placed.position - truth.position), 1e-6);
        EXPECT_LT(RotationAngleDeg(placed.rotation, truth.rotation), 1e-6);
        if (intrinsics) {
            EXPECT_NEAR(placed.focal, 0.9 * 4000.0, 1e-9);
            EXPECT_NEAR(placed.cx, truth.cx, 1e-3);
            EXPECT_NEAR(placed.cy, truth.cy, 1e-3);
        }
    }
}

TEST(ResectUndefinedShots, PlacesOnlyTheShotsWithoutAPose) {
    ResectionFixture f(3, false);
    const CztCamParam before = Camera(f.engine, 1);
    ASSERT_EQ(f.engine.ResectUndefinedShots({1, 3}), kZtCalibDone);
    EXPECT_EQ(Camera(f.engine, 1).position, before.position);
    EXPECT_LT(V3::Length(Camera(f.engine, 3).position - f.scene.cameras[2].position), 1e-6);
}

TEST(InitialisePair, SharedCentreAndMissingIntrinsics) {
    // Two shots at one place, turned against each other.
    SyntheticSceneOptions options;
    options.cameraCount = 2;
    options.arcRadius = 0.0;
    options.boxMin = {-1.0, -1.0, 8.0};
    options.boxMax = {1.0, 1.0, 10.0};
    options.pointCount = 20;
    options.noiseSigma = 0.0;
    SyntheticScene scene = MakeSyntheticScene(options);
    scene.cameras[0].position = {};
    scene.cameras[1].position = {};
    scene.cameras[0].rotation = LookAtRotation({}, {0.5, 0.0, 9.0});
    scene.cameras[1].rotation = LookAtRotation({}, {-0.5, 0.2, 9.0});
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

    bool ambiguous = true;
    ASSERT_EQ(engine.InitialisePair({1}, {2}, IdRange(100, 20), true, ambiguous), kZtCalibDone);
    EXPECT_FALSE(ambiguous);
    const CztCamParam a = Camera(engine, 1);
    const CztCamParam b = Camera(engine, 2);
    EXPECT_EQ(a.position, V3{});
    EXPECT_LT(V3::Length(b.position), 1e-12);
    // B relative to A: Rb^T Ra in camera-to-world terms.
    const CztMatrix33 truth = Product(Transposed(scene.cameras[1].rotation), scene.cameras[0].rotation);
    EXPECT_LT(RotationAngleDeg(Transposed(b.rotation), truth), 1e-6);

    engine.ResetShotParameters(2, 0x040);
    EXPECT_EQ(engine.InitialisePair({1}, {2}, IdRange(100, 20), true, ambiguous), 1);
    EXPECT_EQ(engine.InitialisePair({}, {2}, IdRange(100, 20), true, ambiguous), kZtCalibFailed);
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
            o.pixel = clean + (1.0 + extra(random)) * (o.pixel - clean);
        }
    }
    UnitScanDevice device(4000, 3000);
    TestEngine engine;
    FillEngine(engine, scene, &device, false);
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
        if (!o.outlier || o.camera > 1) {
            continue;
        }
        CztVect2<double> clean;
        scene.cameras[o.camera].ProjectPoint(scene.points[o.point], clean);
        // The epipolar line through the clean image: along it lies the image of the other centre.
        const CztCamParam& other = o.camera == 0 ? tb : ta;
        CztVect2<double> far;
        const V3 towards = scene.points[o.point] + 5.0 * (scene.points[o.point] - other.position);
        scene.cameras[o.camera].ProjectPoint(towards, far);
        CztVect2<double> along = far - clean;
        along = (1.0 / CztVect2<double>::Length(along)) * along;
        const CztVect2<double> move = o.pixel - clean;
        const double across = std::fabs(move.x * along.y - move.y * along.x);
        if (across >= 10.0) {
            ++moved;
            EXPECT_EQ(kept.count(100 + o.point), 0u) << "point " << o.point << " across " << across;
        }
    }
    EXPECT_GT(moved, 5);
    EXPECT_GT(kept.size(), 150u);

    // Adjust with A's pose and every intrinsic locked.
    engine.SetShotParamLock(1, kZtLockAll, true, false);
    engine.SetShotParamLock(2, kZtLockAll & ~kZtLockExtrinsics, true, false);
    ASSERT_EQ(engine.Minimize({1, 2}, kept, 0), kZtCalibDone);

    // The reconstruction is the truth seen from A, scaled: world -> A's camera frame -> scale.
    const CztCamParam b = Camera(engine, 2);
    const CztMatrix33 aToWorld = ta.rotation;
    const CztMatrix33 relative = Product(Transposed(aToWorld), tb.rotation);
    EXPECT_LT(RotationAngleDeg(b.rotation, relative), 0.2);
    const V3 baseline = Matrix33TimesVector(Transposed(aToWorld), tb.position - ta.position);
    EXPECT_LT(AngleDeg(b.position, baseline), 0.5);

    const double scale = V3::Length(b.position) / V3::Length(baseline);
    ASSERT_EQ(engine.ResectShot({3}, kept), kZtCalibDone);
    const CztCamParam c = Camera(engine, 3);
    const CztCamParam& tc = scene.cameras[2];
    EXPECT_LT(RotationAngleDeg(c.rotation, Product(Transposed(aToWorld), tc.rotation)), 0.2);
    const V3 expected = scale * Matrix33TimesVector(Transposed(aToWorld), tc.position - ta.position);
    EXPECT_LT(AngleDeg(c.position, expected), 0.5);
    EXPECT_LT(V3::Length(c.position - expected), 0.005 * V3::Length(expected));
}

} // namespace
