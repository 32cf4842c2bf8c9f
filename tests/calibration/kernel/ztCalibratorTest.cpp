/*
 * Checks how the calibrator turns a document's database into the records of its data store:
 * sequences, tracks, camera infos, point relations, coordinate system and frame constraints. A
 * typical test builds a CalibrationDocument, sends its database through Fill and compares the
 * store's maps with values worked out by hand. Shots and devices are looked up by database id, but
 * observations and frame constraints by frame number, so the order in which a test adds its shots
 * matters. A world space has to be set on the calibrator before the run that is to use it. The
 * last test calls the triangulation directly on the database, without filling the store.
 */
#include "calibration/kernel/ztCalibrator.h"
#include "database/elements/ztGeometricConstraint.h"
#include "scenegraph/sgWorldSpace.h"
#include "tests/calibration/kernel/calibrationKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1200;

// Fills the store only: with no output map the driver does not run.
CztjwapiDataStore& Fill(CztCalibrator& calibrator, CztDatabase& db, double focalFactor = 1.0,
                        bool useConstraints = true) {
    calibrator.Run(nullptr, nullptr, nullptr, db, focalFactor, useConstraints);
    // Successive calls on one calibrator return the same store, so a reference kept from an
    // earlier call shows the contents of the latest run.
    return calibrator.GetStore();
}

} // namespace

// The disabled shot sits between the two enabled ones on purpose. Frames are counted over enabled
// shots, so b gets frame 1; numbering by position among all shots would give it 2.
TEST(Calibrator, DisabledShotGetsNoFrameAndItsMarkersNoObservation) {
    CalibrationDocument doc;
    const std::int32_t device = doc.AddDevice(kWidth, kHeight, 1200.0);
    const std::int32_t a = doc.AddShot(device, kWidth, kHeight);
    const std::int32_t off = doc.AddShot(device, kWidth, kHeight, CztShot::kKindPlanar, false);
    const std::int32_t b = doc.AddShot(device, kWidth, kHeight);
    const std::int32_t locator = doc.AddLocator();
    doc.AddMarker(a, locator, 10.0, 20.0);
    doc.AddMarker(off, locator, 30.0, 40.0);
    doc.AddMarker(b, locator, 50.0, 60.0);

    CztCalibrator calibrator;
    CztjwapiDataStore& store = Fill(calibrator, doc.Db());
    // Sequences are keyed by shot id, while m_usedFrames below holds frame numbers.
    EXPECT_EQ(store.m_sequenceIds, (std::set<int>{a, b}));
    EXPECT_EQ(store.m_sequences.at(a).m_nFirstFrame, 0);
    EXPECT_EQ(store.m_sequences.at(b).m_nFirstFrame, 1);
    EXPECT_EQ(store.m_sequences.at(b).m_nCameraInfo, device);
    EXPECT_EQ(store.m_sequences.at(b).m_nWidth, kWidth);
    EXPECT_EQ(store.m_usedFrames, (std::set<int>{0, 1}));
    EXPECT_EQ(store.m_nMaxAddedKeyFrames, 2);
    const CztjwapiTrack& track = store.m_tracks.at(locator);
    // Observations are keyed by frame: 10.0 from a is at 0 and 50.0 from b at 1. The 30.0 marked
    // in the disabled shot must not show up, hence two entries for three markers.
    ASSERT_EQ(track.m_observations.size(), 2u);
    EXPECT_EQ(track.m_observations.at(0).x, 10.0);
    EXPECT_EQ(track.m_observations.at(1).x, 50.0);
    EXPECT_TRUE(track.m_bPrimary);
    EXPECT_FALSE(track.m_bCandidate);
}

TEST(Calibrator, LocatorsWithoutPointOrWithStateZeroMakeNoTrack) {
    CalibrationDocument doc;
    const std::int32_t device = doc.AddDevice(kWidth, kHeight, 1200.0);
    const std::int32_t shot = doc.AddShot(device, kWidth, kHeight);
    // The argument is the locator's state. This locator also gets a marker below, so a missing
    // track can be put down to the state and not to a lack of markers.
    const std::int32_t stateZero = doc.AddLocator(0);
    const std::int32_t unreconstructed = doc.AddLocator(2);
    // Added straight to the database instead of through AddLocator, so that the locator exists as
    // an entity but has no point.
    auto* bare = new CsgLocator(&doc.Db());
    const std::int32_t noPoint = doc.Db().AddEntity(bare, false);
    doc.AddMarker(shot, stateZero, 1.0, 1.0);
    doc.AddMarker(shot, unreconstructed, 2.0, 2.0);

    CztCalibrator calibrator;
    CztjwapiDataStore& store = Fill(calibrator, doc.Db());
    EXPECT_EQ(store.m_tracks.count(stateZero), 0u);
    EXPECT_EQ(store.m_tracks.count(noPoint), 0u);
    // State 2 still makes a track, but not a primary one, unlike the default state used in the
    // first test. The assertion comes first because at() throws on a missing key.
    ASSERT_EQ(store.m_tracks.count(unreconstructed), 1u);
    EXPECT_FALSE(store.m_tracks.at(unreconstructed).m_bPrimary);
}

// Photos of kind 0 and 1 give the marker's pixel; a panorama gives the pixel of the marker's
// direction in an equirectangular image of its size, and no observation for a direction that
// stands for no pixel.
TEST(Calibrator, PhotosObservePixelsAndPanoramasDirections) {
    CalibrationDocument doc;
    const std::int32_t device = doc.AddDevice(kWidth, kHeight, 1200.0);
    // The three shots are all enabled, so they become frames 0, 1 and 2 in this order; the keys
    // used with m_observations below rely on it.
    const std::int32_t none = doc.AddShot(device, kWidth, kHeight, CztShot::kKindNone);
    const std::int32_t planar = doc.AddShot(device, kWidth, kHeight, CztShot::kKindPlanar);
    const std::int32_t sphere = doc.AddShot(device, 4000, 2000, CztShot::kKindSpherical);
    const std::int32_t ahead = doc.AddLocator();
    const std::int32_t broken = doc.AddLocator();
    doc.AddMarker(none, ahead, 0.25, 0.5);
    doc.AddMarker(planar, ahead, 700.0, 500.0);
    // The direction along +z falls on the centre of the equirectangular image: half of 4000 x 2000
    // is the pixel (2000, 1000) expected below.
    doc.AddMarker(sphere, ahead, CztMarker(0.0, 0.0, 1.0, 0.0));
    // A vector of length zero has no direction, so it can't be turned into a pixel.
    doc.AddMarker(sphere, broken, CztMarker(0.0, 0.0, 0.0, 0.0));
    // Gives the same locator a valid marker in frame 1, so the missing observation in frame 2
    // comes from the zero direction and not from the locator itself.
    doc.AddMarker(planar, broken, 1.0, 2.0);

    CztCalibrator calibrator;
    CztjwapiDataStore& store = Fill(calibrator, doc.Db());
    const auto& seen = store.m_tracks.at(ahead).m_observations;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.at(0).x, 0.25);
    EXPECT_EQ(seen.at(0).y, 0.5);
    EXPECT_EQ(seen.at(1).x, 700.0);
    // Photo pixels are copied and compare exactly, but this one is computed from a direction and
    // needs a tolerance.
    EXPECT_NEAR(seen.at(2).x, 2000.0, 1e-6);
    EXPECT_NEAR(seen.at(2).y, 1000.0, 1e-6);
    EXPECT_EQ(store.m_tracks.at(broken).m_observations.count(2), 0u);
}

// Each device status code as the driver's (state, per-frame flag); the focal factor lengthens only
// the focal lengths of status 1, the variable one.
TEST(Calibrator, CameraInfosFromDevices) {
    struct Case {
        int status;
        int state;
        int perFrame;
        double factor;
    };
    // The same factor of 1.5 is passed to Fill for every row. The last column is the lengthening
    // expected, so status 1 must give 27 * 1.5 = 40.5 mm and the other rows stay at 27 mm.
    const Case cases[] = {{0, 0, 0, 1.0}, {1, 1, 1, 1.5}, {2, 1, 0, 1.0}, {4, 1, 0, 1.0}, {5, 1, 0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        CalibrationDocument doc;
        const std::int32_t id = doc.AddDevice(kWidth, kHeight, 1200.0, c.status);
        CztCameraDevice& device = *doc.Db().GetCameraDevice(id);
        // Distortion and principal point take the same status as the focal length, so one row's
        // expected state and flag serve for all three groups.
        device.m_nDistortionStatus = c.status;
        device.m_nPrincipalPointStatus = c.status;
        device.SetPrincipalPointValue(0.4, 0.6);
        device.m_dDistortion[0] = -0.05;
        CztCalibrator calibrator;
        // The reference points into the calibrator's store, so the calibrator has to be a named
        // object that lives to the end of the loop body.
        const CztjwapiCameraRecord& info = Fill(calibrator, doc.Db(), 1.5).m_cameraInfos.at(id);
        EXPECT_EQ(info.m_nModelType, 49);
        EXPECT_EQ(info.m_dFilmBackWidth, 36.0);
        EXPECT_EQ(info.GetImageWidth(), kWidth);
        EXPECT_EQ(info.m_focal.m_nState, c.state);
        EXPECT_EQ(info.m_focal.m_nPerFrame, c.perFrame);
        // 1200 px on a 1600 px image across a 36 mm film back.
        EXPECT_NEAR(info.m_focal.Value(0), 27.0 * c.factor, 1e-9);
        EXPECT_EQ(info.m_principalPoint.m_nState, c.state);
        EXPECT_EQ(info.m_principalPoint.Value(1), 0.6);
        EXPECT_EQ(info.m_distortion.m_nPerFrame, c.perFrame);
        EXPECT_EQ(info.m_distortion.Value(0), -0.05);
    }
}

TEST(Calibrator, PixelAspectFromFilmBackAndImage) {
    // The aspect is the film back's width over height divided by the image's width over height:
    // 1.5 / (4 / 3) = 1.125. When the film back height or the image width is zero there is no such
    // ratio, and 1.0 is expected.
    struct Case {
        double filmBackHeight;
        int imageWidth;
        double aspect;
    };
    // 36 x 24 mm on 1600 x 1200 pixels: pixels 1.125 times as high as wide.
    const Case cases[] = {{24.0, kWidth, 36.0 / 24.0 * 1200.0 / 1600.0}, {0.0, kWidth, 1.0}, {24.0, 0, 1.0}};
    for (const Case& c : cases) {
        CalibrationDocument doc;
        const std::int32_t id = doc.AddDevice(kWidth, kHeight, 1200.0);
        // Overwritten after AddDevice, which is given a full image size here, so that a zero width
        // reaches the calibrator.
        doc.Db().GetCameraDevice(id)->m_nImageWidth = c.imageWidth;
        doc.Db().GetCameraDevice(id)->m_dFilmBackHeight = c.filmBackHeight;
        CztCalibrator calibrator;
        const CztjwapiCameraRecord& info = Fill(calibrator, doc.Db()).m_cameraInfos.at(id);
        EXPECT_DOUBLE_EQ(info.GetPixelAspectRatio(), c.aspect) << c.filmBackHeight << " " << c.imageWidth;
        // An image of unknown size still gives a finite initial focal length.
        EXPECT_TRUE(std::isfinite(info.m_focal.Value(0)));
    }
}

// One constraint may give several relations or none. Here six constraints make seven: the survey
// point gives three, one for each coordinate, the next four give one each, and the undefined one
// gives none and leaves no gap in the keys.
TEST(Calibrator, PointConstraintsBecomeRelationsInMapOrder) {
    CalibrationDocument doc;
    const std::int32_t l1 = doc.AddLocator();
    const std::int32_t l2 = doc.AddLocator();
    const std::int32_t l3 = doc.AddLocator();
    // Returns the constraint so that its values can be set after it has been added. The database
    // keeps the same object, so a later SetPoint or SetDistance is still seen by the run.
    auto add = [&](CztPointConstraint* c, std::vector<std::int32_t> ids) {
        for (std::int32_t id : ids) {
            c->AddLocatorId(id);
        }
        doc.Db().AddGeometricConstraint(c, false);
        return c;
    };
    add(new CztPointConstraint(CztPointConstraint::kSurveyPoint), {l1})->SetPoint(1.0, 2.0, 3.0);
    add(new CztPointConstraint(CztPointConstraint::kDistance), {l1, l2})->SetDistance(4.5);
    add(new CztPointConstraint(CztPointConstraint::kRightAngle), {l1, l2, l3})->SetValue(90.0);
    // Axis codes count from 1 but relation kinds from 0: axis 2 is expected as kind 1, and axis 3
    // in the next line as kind 2.
    add(new CztPointConstraint(CztPointConstraint::kSharedCoordinate), {l2, l3})->SetAxisPlane(2, 0.0);
    add(new CztPointConstraint(CztPointConstraint::kSharedCoordinate), {l1, l3})->SetAxisPlane(3, 0.0);
    add(new CztPointConstraint(CztPointConstraint::kUndefined), {l1});

    CztCalibrator calibrator;
    const auto& relations = Fill(calibrator, doc.Db()).m_pointRelations;
    struct Expected {
        int kind;
        int mode;
        double value;
        std::vector<int> tracks;
    };
    // Each row is kind, mode, value and locator ids. Coordinate kinds 0 to 2 occur with both mode
    // 0, for a surveyed value on one locator, and mode 2, for a coordinate shared by two, so the
    // kind alone doesn't tell them apart.
    const std::vector<Expected> expected = {
        {0, 0, 1.0, {l1}},          {1, 0, 2.0, {l1}},     {2, 0, 3.0, {l1}},    {7, 2, 4.5, {l1, l2}},
        {5, 1, 90.0, {l1, l2, l3}}, {1, 2, 0.0, {l2, l3}}, {2, 2, 0.0, {l1, l3}}};
    ASSERT_EQ(relations.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
        SCOPED_TRACE(r);
        // The keys must run from 0 without gaps, as at() would throw on a missing one.
        const CztjwapiPtRelationRecord& relation = relations.at(static_cast<int>(r));
        EXPECT_EQ(relation.m_nKind, expected[r].kind);
        EXPECT_EQ(relation.m_nMode, expected[r].mode);
        EXPECT_EQ(relation.m_dValue, expected[r].value);
        EXPECT_EQ(relation.m_tracks, expected[r].tracks);
        EXPECT_TRUE(relation.m_bEnabled);
    }

    // Without constraints a second run empties what the first one made.
    EXPECT_TRUE(Fill(calibrator, doc.Db(), 1.0, false).m_pointRelations.empty());
}

namespace {

// Four locators with positions and a world space on them: origin, an x axis, a y axis and a
// reference pair.
struct WorldSpaceScene {
    explicit WorldSpaceScene(CalibrationDocument& doc) {
        const CztVect3<double> at[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (const auto& p : at) {
            ids.push_back(doc.AddLocator(1, &p));
        }
        space = new CsgWorldSpace;
        space->SetOrigin(ids[0]);
        // -1 marks an unused slot. The first axis has one point and the second has two, so the
        // scene covers both ways of defining an axis.
        space->SetFirstAxis({ids[1], -1, -1});
        space->SetSecondAxis({ids[2], ids[3], -1});
        space->SetAxisCodes(1, 2);
        space->SetReferenceIds(ids[1], ids[3]);
        space->SetReferenceDistance(2.5);
        doc.Db().AddEntity(space, false);
    }
    std::vector<std::int32_t> ids;
    CsgWorldSpace* space;
};

} // namespace

TEST(Calibrator, WorldSpaceBecomesTheCoordinateSystem) {
    CalibrationDocument doc;
    WorldSpaceScene world(doc);
    CztCalibrator calibrator;
    // The world space is already in the database, but that is not enough: without SetWorldSpace
    // the run makes no coordinate system.
    EXPECT_EQ(Fill(calibrator, doc.Db()).m_pCoordSystem, nullptr);

    calibrator.SetWorldSpace(world.space);
    // A plain pointer into the store. The next Fill replaces the system, so it must not be used
    // after that call.
    const CztjwapiCoordSystemRecord* system = Fill(calibrator, doc.Db()).m_pCoordSystem.get();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->m_nOrigin, world.ids[0]);
    EXPECT_EQ(system->m_nReferenceA, world.ids[1]);
    EXPECT_EQ(system->m_nReferenceB, world.ids[3]);
    EXPECT_EQ(system->m_dReferenceDistance, 2.5);
    // One point: from the origin; two: from the second id to the first.
    EXPECT_EQ(system->m_firstAxis.m_nKind, 0);
    EXPECT_EQ(system->m_firstAxis.m_nDirection, 0);
    EXPECT_EQ(system->m_firstAxis.m_nTracks[0], world.ids[1]);
    EXPECT_EQ(system->m_secondAxis.m_nKind, 1);
    EXPECT_EQ(system->m_secondAxis.m_nDirection, 1);
    // The ids were given as ids[2], ids[3] and are stored the other way round, start point first.
    EXPECT_EQ(system->m_secondAxis.m_nTracks[0], world.ids[3]);
    EXPECT_EQ(system->m_secondAxis.m_nTracks[1], world.ids[2]);

    // A world space whose points coincide gives no frame.
    doc.Locator(world.ids[1]).GetPointRecord()->m_dPosition[0] = 0.0;
    EXPECT_EQ(Fill(calibrator, doc.Db()).m_pCoordSystem, nullptr);
}

TEST(Calibrator, CameraConstraintsGiveMotionControlAndDropTheCoordinateSystem) {
    CalibrationDocument doc;
    WorldSpaceScene world(doc);
    const std::int32_t device = doc.AddDevice(kWidth, kHeight, 1200.0);
    // Added first and disabled, so it takes no frame: the next shot is frame 0 and the constrained
    // one frame 1.
    const std::int32_t off = doc.AddShot(device, kWidth, kHeight, CztShot::kKindPlanar, false);
    doc.AddShot(device, kWidth, kHeight);
    const std::int32_t constrained = doc.AddShot(device, kWidth, kHeight);
    auto* onShot = new CztCameraConstraint;
    onShot->m_nCameraId = constrained;
    onShot->SetPosition(1.0, 2.0, 3.0);
    // The components act as tolerances about the position, axis by axis. 0.5 on y turns the
    // position 2.0 into the range 1.5 to 2.5 with range type 3, while the zeros on x and z leave
    // range type 1.
    onShot->SetUpVector(0.0, 0.5, 0.0);
    doc.Db().AddGeometricConstraint(onShot, false);
    // Its shot has no frame, so this constraint must add nothing; the size of 1 checked below
    // depends on that.
    auto* onDisabled = new CztCameraConstraint;
    onDisabled->m_nCameraId = off;
    doc.Db().AddGeometricConstraint(onDisabled, false);

    CztCalibrator calibrator;
    calibrator.SetWorldSpace(world.space);
    CztjwapiDataStore& store = Fill(calibrator, doc.Db());
    // The world space is set and valid, yet a camera constraint in force takes precedence over it
    // and no coordinate system is made.
    EXPECT_EQ(store.m_pCoordSystem, nullptr);
    ASSERT_EQ(store.m_cameraConstraints.size(), 1u);
    EXPECT_EQ(store.m_cameraConstraints.at(0).m_nKind, 11);
    EXPECT_EQ(store.m_cameraConstraints.at(0).m_frames, (std::set<int>{1}));
    EXPECT_TRUE(store.m_cameraConstraints.at(0).m_bEnabled);
    ASSERT_EQ(store.m_frameConstraints.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const CztjwapiFrameConstraint& c = store.m_frameConstraints.at(i);
        EXPECT_EQ(c.m_nFrame, 1);
        // The flag is one bit per coordinate: 1 for x, 2 for y and 4 for z.
        EXPECT_EQ(c.m_nFlag, 1 << i);
        EXPECT_EQ(c.m_dValue, i + 1.0);
        EXPECT_EQ(c.m_nRangeType, i == 1 ? 3 : 1);
    }
    EXPECT_EQ(store.m_frameConstraints.at(1).m_dMinimum, 1.5);
    EXPECT_EQ(store.m_frameConstraints.at(1).m_dMaximum, 2.5);

    // Without constraints the world space's system is back.
    EXPECT_NE(Fill(calibrator, doc.Db(), 1.0, false).m_pCoordSystem, nullptr);
    // The store was fetched before the second run, which cleared these maps in place.
    EXPECT_TRUE(store.m_cameraConstraints.empty());
    EXPECT_TRUE(store.m_frameConstraints.empty());
}

TEST(Calibrator, PrintProgressPrintsEachPhaseOnce) {
    CztCalibProgressInfo info;
    testing::internal::CaptureStdout();
    // A banner is printed when the phase changes, so five calls give three banners: 3 announces
    // the key frames, 4 the cameras and 0 the 3D points with the end of processing.
    for (int phase : {3, 3, 4, 0, 0}) {
        info.m_nPhase = phase;
        // The return value is true for repeated phases too, even though they print nothing.
        EXPECT_TRUE(CztCalibrator::PrintProgress(&info));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string stars = "**************************************\n";
    EXPECT_EQ(out, "\n" + stars + "Key Frames Initialized !\nNow Computing cameras ...\n" + stars + "\n" +
                       "\n" + stars + "Cameras Computed !\nNow Computing 3D Points ...\n" + stars + "\n" +
                       "\n" + stars + "3D Points Computed !\nEnd of processing\n" + stars + "\n");
}

TEST(Calibrator, NoOutputMapRunsNothing) {
    CalibrationDocument doc;
    const std::int32_t device = doc.AddDevice(kWidth, kHeight, 1200.0);
    const std::int32_t a = doc.AddShot(device, kWidth, kHeight);
    const std::int32_t b = doc.AddShot(device, kWidth, kHeight);
    // Ten locators seen in both shots give the store real tracks, so the empty results below can't
    // be explained by an empty document.
    for (int i = 0; i < 10; ++i) {
        const std::int32_t l = doc.AddLocator();
        doc.AddMarker(a, l, 100.0 + 50 * i, 200.0 + 30 * i);
        doc.AddMarker(b, l, 120.0 + 50 * i, 210.0 + 30 * i);
    }
    CztCalibrator calibrator;
    testing::internal::CaptureStdout();
    CztjwapiDataStore& store = Fill(calibrator, doc.Db());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(store.m_tracks.size(), 10u);
    EXPECT_TRUE(store.m_pointResults.empty());
    EXPECT_TRUE(store.m_residuals.empty());
}

// The marker tools' re-triangulation of one locator: only markers in calibrated shots count.
TEST(Calibrator, TriangulateMarkerFromCalibratedShots) {
    CalibrationDocument doc;
    const std::int32_t device = doc.AddDevice(kWidth, kHeight, 1200.0);
    const CztVect3<double> point{0.5, -0.25, 10.0};
    std::vector<std::int32_t> shots;
    const std::int32_t locator = doc.AddLocator();
    // The cameras stand 2 units apart along x, which gives the rays to the point at z = 10 a
    // baseline.
    for (double x : {-1.0, 1.0, 3.0}) {
        const std::int32_t id = doc.AddShot(device, kWidth, kHeight);
        CztCamParam camera;
        ZtLensInit(camera, 49, kWidth, kHeight);
        camera.focal = 1200.0;
        camera.position = {x, 0.0, 0.0};
        CztVect2<double> pixel;
        // The markers are exact projections of the point, so the rays of the first two shots meet
        // in it and 1e-6 is a fair tolerance.
        ASSERT_TRUE(camera.ProjectPoint(point, pixel));
        // Storing a pose does not make the shot count as calibrated; the SetCalibrated calls below
        // do that.
        doc.Db().GetShot(id)->m_camera.SetFrameParams(camera, -1);
        doc.AddMarker(id, locator, pixel.x, pixel.y);
        shots.push_back(id);
    }
    // The third shot's marker is far off, but that shot is not calibrated.
    doc.Db().GetMarkerDatabase().At({4, 0, shots[2], doc.Locator(locator).GetPointId()}).m_dX += 300.0;
    // TriangulateMarker takes the id of the locator's point, not the id of the locator.
    const std::int32_t pointId = doc.Locator(locator).GetPointId();

    CztCalibrator calibrator;
    // An arbitrary start value that is not the answer, to show that a failed call leaves the
    // output as it was.
    CztVect3<double> found{7.0, 7.0, 7.0};
    // One calibrated shot gives a single ray, which fixes no depth, so the call has to fail.
    doc.Db().GetShot(shots[0])->m_camera.SetCalibrated(true, -1);
    EXPECT_FALSE(calibrator.TriangulateMarker(found, pointId, doc.Db()));
    EXPECT_EQ(found.x, 7.0);

    // With two calibrated shots the point can be found. If the third shot were counted as well,
    // its marker, shifted by 300 pixels, would pull the result far outside the tolerance.
    doc.Db().GetShot(shots[1])->m_camera.SetCalibrated(true, -1);
    ASSERT_TRUE(calibrator.TriangulateMarker(found, pointId, doc.Db()));
    EXPECT_NEAR(found.x, point.x, 1e-6);
    EXPECT_NEAR(found.y, point.y, 1e-6);
    EXPECT_NEAR(found.z, point.z, 1e-6);
}
