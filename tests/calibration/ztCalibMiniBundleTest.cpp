/*
 * Runs the mini bundle on synthetic photo sets whose true cameras are known, and checks what it
 * refines, holds, locks and prints. MakeStitch builds the truth and a working copy, Perturb pushes
 * chosen photos of the copy off it, and fake camera infos tell the bundle which focal lengths are
 * fixed, shared or unknown. The refining tests follow one order: construct the bundle, Build,
 * FixGaugeAndRun, then CollectCameras to compare the result with the truth or with the start. The
 * block test reads the parameter tree right after construction, without Build.
 */
#include "calibration/engine/ztCalibMiniBundle.h"
#include "numerics/ztRotation.h"
#include "tests/calibration/syntheticScene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The test picks the focal answer, the rest is constant. State 0 stands for a focal that is held,
// 1 for a known one that may be refined and 2 for an unknown one; perShot 1 gives each shot its
// own focal block. A device map holds the address of such an object, so it has to outlive the
// bundle calls that take the map.
class FakeCameraInfo : public CztCameraInfo_Itf {
public:
    FakeCameraInfo(int state, int perShot, double focal)
        : m_nState(state), m_nPerShot(perShot), m_dFocal(focal) {}
    // With this width the focal in device units is focal / 36, so 36 mm becomes 1.0 and 30 mm
    // becomes 0.8333.
    double GetFilmBackWidth(int) const override { return 36.0; }
    void GetFocal(int& state, int& perShot, double& focal) const override {
        state = m_nState;
        perShot = m_nPerShot;
        focal = m_dFocal;
    }
    // The state is 1, as for a focal that may be refined, yet this block still starts out locked;
    // the device test checks that for shot 3.
    void GetPrincipalPoint(int& state, int& perShot, double& x, double& y) const override {
        state = 1;
        perShot = 0;
        x = 0.5;
        y = 0.5;
    }
    void GetAspectRatio(int& state, int& perShot, double& ratio, int) const override {
        state = 0;
        perShot = 0;
        ratio = 4.0 / 3.0;
    }
    void GetDistortion(int& state, int& perShot, double coefficients[3]) const override {
        state = 0;
        perShot = 0;
        coefficients[0] = coefficients[1] = coefficients[2] = 0.0;
    }
    int GetModelType() const override { return 49; }

private:
    int m_nState;
    int m_nPerShot;
    double m_dFocal;
};

// truth stays as generated and is the yardstick, while cameras is the start handed to the bundle
// and may be perturbed. Both are keyed by shot number.
struct Stitch {
    SyntheticScene scene;
    CztMiniBundleCameras truth;
    CztMiniBundleCameras cameras;
    CztMiniBundleObservations observations;
    CztMiniBundlePoints points;
    std::set<int> allShots;
    std::set<int> allPoints;
};

// Shots 1..n of a synthetic scene, points in a box of half size box (focal 4000 px = 36 mm on a 36 mm film
// back), points from 100.
Stitch MakeStitch(int cameraCount, double arcDegrees, double noise, int pointCount = 60, double box = 1.0) {
    SyntheticSceneOptions options;
    options.cameraCount = cameraCount;
    options.arcDegrees = arcDegrees;
    options.pointCount = pointCount;
    options.boxMin = {-box, -box, -box};
    options.boxMax = {box, box, box};
    options.noiseSigma = noise;
    Stitch s;
    s.scene = MakeSyntheticScene(options);
    for (int c = 0; c < cameraCount; ++c) {
        s.truth[c + 1] = s.scene.cameras[static_cast<std::size_t>(c)];
        s.allShots.insert(c + 1);
    }
    // Copied once truth is complete. A photo that a test does not perturb therefore starts exactly
    // at the truth, which lets the fixed shots be compared to 1e-12.
    s.cameras = s.truth;
    for (const SyntheticObservation& o : s.scene.observations) {
        // Keyed by shot, then by point: scene camera 2 seeing scene point 10 is stored under
        // [3][110].
        s.observations[o.camera + 1][o.point + 100] = o.pixel;
    }
    for (std::size_t p = 0; p < s.scene.points.size(); ++p) {
        s.points[static_cast<int>(p) + 100] = s.scene.points[p];
        s.allPoints.insert(static_cast<int>(p) + 100);
    }
    return s;
}

// Turns the camera by the angle (degrees) about a tilted axis and moves it by the share of its
// distance to the scene centre.
void Perturb(CztCamParam& camera, double degrees, double share, int seed) {
    const double a = degrees * M_PI / 180.0;
    CztVect3<double> axis{1.0, 0.5 * seed, -0.7};
    // The rotation vector carries the angle as its length, so the axis must be a unit vector. Seed
    // 0 points along (1, 0, -0.7) and seed 1 along (1, 0.5, -0.7), so photos with different seeds
    // do not share one common motion.
    axis = axis * (1.0 / CztVect3<double>::Length(axis));
    const double v[3] = {axis.x * a, axis.y * a, axis.z * a};
    CztMatrix33 turn;
    ZtRotationVectorToMatrix(v, turn.m);
    CztMatrix33 rotated;
    // The product needs a matrix of its own, because camera.rotation is still being read as an
    // operand.
    turn.Multiply(rotated, camera.rotation);
    camera.rotation = rotated;
    // The scene box is centred on the origin, so the length of the position is the distance to the
    // centre. With a share of 0.05 a camera 10 units away moves by 0.5.
    const double distance = CztVect3<double>::Length(camera.position);
    CztVect3<double> shift{0.3, -0.8, 0.5 * seed - 0.6};
    shift = shift * (share * distance / CztVect3<double>::Length(shift));
    camera.position = camera.position + shift;
}

double AngleBetween(const CztMatrix33& a, const CztMatrix33& b) {
    // trace(a^T b) = 1 + 2 cos(angle)
    double trace = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            trace += a.m[3 * j + i] * b.m[3 * j + i];
        }
    }
    // Rounding can lift the cosine of two nearly equal rotations just above 1, where acos would
    // return NaN. A quarter turn has trace 1, hence acos(0) = 90 degrees.
    return std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / M_PI;
}

// The shot must have a node: GetSon gives null for a shot that was left out, and the result is
// used at once. The returned pointer identifies the block, so equal pointers for two shots mean
// they share it.
CztENode* ShotSon(CztCalibEngine& engine, int shot, int son) {
    return dynamic_cast<CztENodeCompositeVector*>(engine.m_pShotMap->GetSon(shot))->GetSon(son);
}

// Asks only the first leaf under the node, so the answer holds for the whole block as long as its
// leaves are locked together. A node without leaves counts as unlocked.
bool Locked(CztENode* node) {
    std::vector<CztENode*> leaves;
    CztLeafCollector collector(leaves);
    collector.Visit(node);
    return !leaves.empty() && dynamic_cast<CztEEditable*>(leaves.front())->IsLocked();
}

} // namespace

TEST(CalibMiniBundle, StitchRefinesTheMovingPhotos) {
    // Points deep enough in the view that the free focal lengths are well determined.
    Stitch s = MakeStitch(5, 90.0, 0.5, 200, 2.5);
    FakeCameraInfo fixedFocal(0, 0, 36.0);
    FakeCameraInfo ownFocal(1, 1, 36.0);
    FakeCameraInfo unknownFocal(2, 0, 0.0);
    // One device for each focal state. Shots 1 and 2 stay out of the moving set and hold the frame
    // for the other three.
    const CztMiniBundleDevices devices{{&fixedFocal, {1, 2}}, {&ownFocal, {3, 4}}, {&unknownFocal, {5}}};
    const std::set<int> moving{3, 4, 5};
    int seed = 0;
    for (int shot : moving) {
        Perturb(s.cameras[shot], 2.0, 0.05, seed++);
    }
    CztCalibMiniBundle bundle(devices, s.cameras, s.observations, s.points, 0);
    bundle.Build(devices, s.cameras, true, true);
    double before = 0.0;
    ASSERT_EQ(bundle.ComputeMeanResidual(moving, s.allPoints, false, before), kZtCalibDone);
    // The start has to be clearly bad, otherwise a run that changed nothing could meet the bound
    // on the residual below.
    EXPECT_GT(before, 20.0);
    // The mask 0x07F joins 0x03F, the pose bits that the gauge locks, with 0x040, the focal
    // length.
    bundle.FixGaugeAndRun(0x07F, moving, s.allShots, s.allPoints, s.allPoints);
    CztMiniBundleCameras refined = s.cameras;
    bundle.CollectCameras(refined);
    bundle.CollectPoints(s.points);
    double after = 0.0;
    ASSERT_EQ(bundle.ComputeMeanResidual(moving, s.allPoints, false, after), kZtCalibDone);
    // The observations carry noise of sigma 0.5 px, so the mean cannot drop to zero even with
    // perfect cameras.
    EXPECT_LE(after, 0.8);
    for (int shot : s.allShots) {
        const CztCamParam& t = s.truth[shot];
        const CztCamParam& r = refined[shot];
        // Position errors are taken as a share of this distance, which keeps the bound independent
        // of the scene's scale. The focal bound is relative too: 0.002 of 4000 px is 8 px.
        const double distance = CztVect3<double>::Length(t.position);
        EXPECT_LT(AngleBetween(t.rotation, r.rotation), 0.1) << shot;
        EXPECT_LT(CztVect3<double>::Length(r.position - t.position) / distance, 0.002) << shot;
        EXPECT_NEAR(r.focal, t.focal, 0.002 * t.focal) << shot;
    }
    // The fixed shots held the frame exactly.
    for (int shot : {1, 2}) {
        EXPECT_NEAR(CztVect3<double>::Length(refined[shot].position - s.truth[shot].position), 0.0, 1e-12);
        EXPECT_EQ(refined[shot].focal, s.truth[shot].focal);
    }
}

// A misplaced marker in a stitch, in a moving photo or in a fixed one: the photos are placed as
// well as without it, the marker is set aside and no other is.
TEST(CalibMiniBundle, MisplacedMarkerIsSetAside) {
    struct Case {
        const char* what;
        int shot;
    };
    // Shot 0 is no photo: it marks the control run, in which nothing may be set aside.
    for (const Case& c : {Case{"none", 0}, Case{"in a moving photo", 4}, Case{"in a fixed photo", 2}}) {
        SCOPED_TRACE(c.what);
        Stitch s = MakeStitch(4, 90.0, 0.5, 80, 2.5);
        FakeCameraInfo device(1, 0, 36.0);
        const CztMiniBundleDevices devices{{&device, {1, 2, 3, 4}}};
        const std::set<int> moving{3, 4};
        Perturb(s.cameras[3], 1.0, 0.02, 0);
        Perturb(s.cameras[4], 1.0, 0.02, 1);
        if (c.shot != 0) {
            // The shift is 75 px long, 150 times the noise sigma, so this one observation of point
            // 110 stands out clearly.
            s.observations[c.shot][110] += CztVect2<double>{60.0, -45.0};
        }
        CztCalibMiniBundle bundle(devices, s.cameras, s.observations, s.points, 0);
        bundle.Build(devices, s.cameras, true, true);
        bundle.FixGaugeAndRun(0x07F, moving, s.allShots, s.allPoints, s.allPoints);
        CztMiniBundleCameras refined = s.cameras;
        bundle.CollectCameras(refined);
        for (int shot : moving) {
            const CztCamParam& t = s.truth[shot];
            const CztCamParam& r = refined[shot];
            EXPECT_LT(AngleBetween(t.rotation, r.rotation), 0.05) << shot;
            EXPECT_LT(CztVect3<double>::Length(r.position - t.position) /
                          CztVect3<double>::Length(t.position),
                      0.001)
                << shot;
        }
        std::size_t aside = 0;
        // Entries are grouped by point and then by shot, so the inner sizes add up to the number
        // of observations set aside, not of points. A total of exactly 1 shows that no good one
        // was lost.
        for (const auto& [point, byShot] : bundle.m_setAside.GetSecondHalf()) {
            aside += byShot.size();
        }
        EXPECT_EQ(aside, c.shot != 0 ? 1u : 0u);
        CztVect2<double> pixel;
        EXPECT_EQ(bundle.m_setAside.Find(c.shot, 110, pixel), c.shot != 0);
    }
}

TEST(CalibMiniBundle, DevicesShareBlocksAndSetFocalStates) {
    Stitch s = MakeStitch(5, 90.0, 0.0, 25);
    FakeCameraInfo fixedFocal(0, 0, 36.0);
    FakeCameraInfo ownFocal(1, 1, 30.0);
    FakeCameraInfo unknownFocal(2, 0, 50.0);
    const CztMiniBundleDevices devices{{&fixedFocal, {1, 2}}, {&ownFocal, {3, 4}}, {&unknownFocal, {5}}};
    CztCalibMiniBundle bundle(devices, s.cameras, s.observations, s.points, 0);
    using Son = CztENodeCamera::Son;
    // Principal point and aspect: always one block per device.
    for (Son son : {CztENodeCamera::kPrincipalPoint, CztENodeCamera::kAspectRatio}) {
        EXPECT_EQ(ShotSon(bundle, 1, son), ShotSon(bundle, 2, son));
        EXPECT_EQ(ShotSon(bundle, 3, son), ShotSon(bundle, 4, son));
        EXPECT_NE(ShotSon(bundle, 1, son), ShotSon(bundle, 3, son));
    }
    // Focal and distortion: shared unless the device gives each shot its own.
    for (Son son : {CztENodeCamera::kFocalLength, CztENodeCamera::kDistortion}) {
        EXPECT_EQ(ShotSon(bundle, 1, son), ShotSon(bundle, 2, son));
        // The fake reports distortion with perShot 0, so the separate distortion blocks of shots 3
        // and 4 follow from the perShot 1 of their focal length.
        EXPECT_NE(ShotSon(bundle, 3, son), ShotSon(bundle, 4, son));
    }
    // Focal in device units from the film back: 36 mm fixed, 30 mm, and 35 mm when unknown.
    auto focalOf = [&](int shot) {
        double focal = 0.0;
        bundle.GetShotSon(shot, CztENodeCamera::kFocalLength, &focal);
        return focal;
    };
    EXPECT_NEAR(focalOf(1), 1.0, 1e-12);
    EXPECT_NEAR(focalOf(3), 30.0 / 36.0, 1e-12);
    // The fake passes 50 mm along with state 2; getting 35 / 36 = 0.9722 shows that the value is
    // ignored for an unknown focal.
    EXPECT_NEAR(focalOf(5), 35.0 / 36.0, 1e-12);
    // A fixed focal is locked for good; principal point and aspect start locked.
    EXPECT_TRUE(Locked(ShotSon(bundle, 1, CztENodeCamera::kFocalLength)));
    EXPECT_FALSE(Locked(ShotSon(bundle, 3, CztENodeCamera::kFocalLength)));
    EXPECT_TRUE(Locked(ShotSon(bundle, 3, CztENodeCamera::kPrincipalPoint)));
    CztLockStateStack& stack = bundle.GetLockStateStack();
    // The unlock below falls between Push and Restore and must outlast the restore, which is why
    // the focal is expected to be unlocked afterwards.
    stack.Push(bundle.m_pShotMap, true);
    bundle.SetShotParamLock(1, 0x040, false, false);
    stack.Restore(-1, true);
    EXPECT_FALSE(Locked(ShotSon(bundle, 1, CztENodeCamera::kFocalLength)));
    bundle.SetShotParamLock(1, 0x040, true, true);
    stack.Push(bundle.m_pShotMap, true);
    // All shots move and the mask includes 0x040, so the focal of shot 1 keeps its value of 1.0
    // only because its lock wins over the mask.
    bundle.FixGaugeAndRun(0x07F, s.allShots, s.allShots, s.allPoints, s.allPoints);
    stack.Restore(-1, true);
    EXPECT_TRUE(Locked(ShotSon(bundle, 1, CztENodeCamera::kFocalLength)));
    EXPECT_NEAR(focalOf(1), 1.0, 1e-12);

    // A record without an image size cannot be placed: its shot is left out, the others stay.
    CztMiniBundleCameras sizeless = s.cameras;
    sizeless[5].width = 0.0;
    CztCalibMiniBundle partial(devices, sizeless, s.observations, s.points, 0);
    EXPECT_EQ(partial.m_pShotMap->GetSon(5), nullptr);
    EXPECT_NE(partial.m_pShotMap->GetSon(4), nullptr);

    // Points: only observed points get a node.
    CztMiniBundlePoints extra{{100, {0.0, 0.0, 0.0}}, {5000, {1.0, 1.0, 1.0}}};
    // Point 100 is seen in the photos and takes the new coordinates, while 5000 occurs in no
    // observation.
    bundle.AddPoints(extra, false);
    EXPECT_EQ(bundle.m_pPointMap->GetSon(5000), nullptr);
    CztVect3<double> p;
    EXPECT_EQ(bundle.GetPoint(100, p), kZtCalibDone);
    EXPECT_EQ(p, (CztVect3<double>{0.0, 0.0, 0.0}));
}

TEST(CalibMiniBundle, GaugeChoiceAndItsMessage) {
    struct Case {
        const char* name;
        int cameras;
        std::set<int> moving;
        int verbosity;
        bool gauge;
    };
    // The gauge is announced when all cameras move, there are two of them and the verbosity is 2;
    // each of the other cases breaks one of these conditions. For the quiet case only the missing
    // message is checked, not the gauge itself.
    for (const Case& c : {Case{"two moving, all", 2, {1, 2}, 2, true}, Case{"quiet", 2, {1, 2}, 1, false},
                          Case{"one moving", 1, {1}, 2, false}, Case{"strict subset", 3, {1, 2}, 2, false}}) {
        Stitch s = MakeStitch(c.cameras, 60.0, 0.3, 25);
        FakeCameraInfo device(0, 0, 36.0);
        const CztMiniBundleDevices devices{{&device, s.allShots}};
        for (int shot : c.moving) {
            Perturb(s.cameras[shot], 0.5, 0.01, shot);
        }
        CztCalibMiniBundle bundle(devices, s.cameras, s.observations, s.points, c.verbosity);
        bundle.Build(devices, s.cameras, true, true);
        // Capturing starts after Build, so the comparison covers just what FixGaugeAndRun prints.
        // GetCapturedStdout must follow, as it ends the capture.
        testing::internal::CaptureStdout();
        bundle.FixGaugeAndRun(0x07F, c.moving, s.allShots, s.allPoints, s.allPoints);
        const std::string printed = testing::internal::GetCapturedStdout();
        CztMiniBundleCameras refined;
        bundle.CollectCameras(refined);
        if (c.gauge) {
            // The anchor is the camera with the smaller coordinate on the axis of largest spread.
            const CztVect3<double> a = s.cameras[1].position;
            const CztVect3<double> b = s.cameras[2].position;
            const double spread[3] = {std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)};
            // An axis wins only if its spread is strictly larger than both others, and a tie for
            // the largest falls back to axis 0: spreads of 1, 5 and 5 give 0.
            const int axis = spread[0] > spread[1] && spread[0] > spread[2]   ? 0
                             : spread[1] > spread[0] && spread[1] > spread[2] ? 1
                             : spread[2] > spread[0] && spread[2] > spread[1] ? 2
                                                                              : 0;
            const int anchor = a[axis] < b[axis] ? 1 : 2;
            const int other = 3 - anchor;
            const std::string expected =
                "All the cameras are moving. Forcing gauge : camera " + std::to_string(anchor) +
                " won't move (locked EXTR). Camera " + std::to_string(other) +
                " won't move too (only OC/scale fix). Axis : " + std::to_string(axis) + "\n";
            EXPECT_EQ(printed, expected) << c.name;
            EXPECT_NEAR(CztVect3<double>::Length(refined[anchor].position - s.cameras[anchor].position), 0.0,
                        1e-12)
                << c.name;
            // The anchor's locked pose removes six of the seven freedoms of the frame, and this
            // single coordinate of the other camera removes the last one, the scale. Its other
            // coordinates stay free, so the camera must still have moved.
            EXPECT_NEAR(refined[other].position[axis], s.cameras[other].position[axis], 1e-12) << c.name;
            EXPECT_GT(CztVect3<double>::Length(refined[other].position - s.cameras[other].position), 1e-4)
                << c.name;
            // The gauge locks are released afterwards.
            EXPECT_EQ(bundle.GetShotLockMask(anchor, true) & 0x03F, 0) << c.name;
        } else {
            EXPECT_EQ(printed, "") << c.name;
        }
        for (int shot : s.allShots) {
            // Only the strict subset case gets here, with shot 3: a camera that does not move
            // holds the frame, so no gauge is needed.
            if (c.moving.count(shot) == 0) {
                EXPECT_NEAR(CztVect3<double>::Length(refined[shot].position - s.cameras[shot].position), 0.0,
                            1e-12)
                    << c.name;
            }
        }
    }
}
