/*
 * Tests the calibration driver both as a whole and stage by stage. The Run tests fill a
 * PhotoProblem with a synthetic scene, run a CztCalibDriver on its fake interface and compare the
 * returned status, the results written back and the write count. Other tests call single stages,
 * and then the test itself does the steps those stages build on: loading observations, building
 * shot nodes or syncing points before it sets or reads cameras and points. The key frame and
 * motion residual tests use hand-made tracks instead of projected scenes.
 */
#include "calibration/driver/ztCalibDriver.h"
#include "calibration/driver/ztKeyFrameSelector.h"
#include "calibration/driver/ztMotionResiduals.h"
#include "calibration/minimiser/ztMinpack.h"
#include "tests/calibration/driverTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

// Cameras stand 25 units from the centre of a 10-unit box. The largest horizontal offset is 3000 *
// 7.07 / sqrt(625 - 50), about 885 pixels, and the image is 4000 x 3000 by default, so with the
// undistorted default lens each camera sees each point.
SyntheticSceneOptions SmallScene(int cameras, int points) {
    SyntheticSceneOptions o;
    o.seed = 3;
    o.cameraCount = cameras;
    o.arcRadius = 25.0;
    o.arcDegrees = 40.0;
    o.pointCount = points;
    o.boxMin = {-5.0, -5.0, -5.0};
    o.boxMax = {5.0, 5.0, 5.0};
    o.focal = 3000.0;
    o.noiseSigma = 0.3;
    return o;
}

// A small photo problem with the first and last photo as reference pair and every photo a key frame.
void FillSmall(PhotoProblem& problem, int cameras, int points) {
    // The fill comes first because the lines after it edit the camera info and copy the used
    // frames that it creates. The first and last camera lie 40 degrees apart on the arc, the
    // widest pair there is.
    FillPhotoProblem(problem, SmallScene(cameras, points));
    problem.itf.infos[1]->distortionState = 0;
    problem.itf.keyFrames = problem.itf.used;
    problem.itf.reference1 = 0;
    problem.itf.reference2 = cameras - 1;
}

double Distance(const CztVect3<double>& a, const CztVect3<double>& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

} // namespace

// The cases stop the run before it writes: at its first progress report, on a pair made of one
// frame twice, and on frame 99 when the photos are numbered 0 to 3. A cancelAt of -1 means that no
// report cancels.
TEST(CalibDriverRun, EarlyStatusesWriteNothing) {
    struct Case {
        const char* name;
        int reference1;
        int reference2;
        int cancelAt;
        int status;
    } cases[] = {
        {"first report cancels", 0, 3, 1, kZtCalibCancelled},
        {"equal reference frames", 1, 1, -1, kZtCalibEqualReferenceFrames},
        {"reference frame not used", 0, 99, -1, kZtCalibReferenceFrameNotUsed},
    };
    for (const Case& c : cases) {
        PhotoProblem problem;
        FillSmall(problem, 4, 30);
        problem.itf.reference1 = c.reference1;
        problem.itf.reference2 = c.reference2;
        problem.itf.cancelAt = c.cancelAt;
        CztCalibDriver driver(&problem.itf);
        EXPECT_EQ(driver.Run(false, false, false, {}), c.status) << c.name;
        EXPECT_EQ(problem.itf.writes, 0) << c.name;
    }
}

// Scenes that cannot be calibrated: two photos of a plane with one observation moved, given cameras
// and points kept with every point behind the cameras, and a given camera turned away. The run ends with its
// own status instead of success and the interface's results stay as they were.
TEST(CalibDriverRun, ResultsThatAreNotCredibleWriteNothing) {
    struct Case {
        const char* name;
        bool givenCameras;
        void (*make)(PhotoProblem&);
    };
    const Case cases[] = {
        {"two photos of a plane, one point moved", false,
         [](PhotoProblem& problem) {
             SyntheticSceneOptions o = SmallScene(2, 30);
             o.planeCount = 1;
             FillPhotoProblem(problem, o);
             problem.itf.infos[1]->distortionState = 0;
             problem.itf.keyFrames = problem.itf.used;
             problem.itf.reference1 = 0;
             problem.itf.reference2 = 1;
             // Moves one observation of photo 1 by about 36 pixels, against a noise of 0.3.
             problem.itf.observations[1].begin()->second += CztVect2<double>{30.0, -20.0};
         }},
        {"all points behind the given cameras", true,
         [](PhotoProblem& problem) {
             FillSmall(problem, 4, 30);
             CztVect3<double> centre;
             for (std::size_t c = 0; c < problem.scene.cameras.size(); ++c) {
                 problem.itf.initialCameras[static_cast<int>(c)] = problem.scene.cameras[c];
                 // The weight 0.25 is one over the four cameras, so centre ends as their mean
                 // position, near (0, 0, -24.2).
                 centre += problem.scene.cameras[c].position * 0.25;
             }
             // The scene moved to the far side of the cameras, twice their distance back.
             for (std::size_t p = 0; p < problem.scene.points.size(); ++p) {
                 // The cameras look towards +z from about z = -24; adding twice their mean puts
                 // the box around z = -48, behind them.
                 problem.itf.initialPoints[static_cast<int>(p)] = problem.scene.points[p] + centre * 2.0;
             }
         }},
        {"a given camera turned away from its points", true,
         [](PhotoProblem& problem) {
             FillSmall(problem, 4, 30);
             for (std::size_t c = 0; c < problem.scene.cameras.size(); ++c) {
                 problem.itf.initialCameras[static_cast<int>(c)] = problem.scene.cameras[c];
             }
             for (std::size_t p = 0; p < problem.scene.points.size(); ++p) {
                 problem.itf.initialPoints[static_cast<int>(p)] = problem.scene.points[p];
             }
             // Half a turn about its image's y axis.
             CztMatrix33& r = problem.itf.initialCameras[2].rotation;
             // Columns 0 and 2 of the row-major matrix are the camera's x and z axes. Negating
             // both keeps the determinant at 1, so the result is still a rotation; negating z
             // alone would make a mirror image.
             for (int row = 0; row < 3; ++row) {
                 r.m[3 * row] = -r.m[3 * row];
                 r.m[3 * row + 2] = -r.m[3 * row + 2];
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhotoProblem problem;
        c.make(problem);
        // Plays the part of results from an earlier run. Ids 7 and 70 lie outside the scene's
        // photos and tracks, so a run that wrote or cleared results would change the sizes or
        // values checked below.
        CztCamParam earlier;
        earlier.Reset();
        earlier.focal = 123.0;
        problem.itf.cameraResults[7] = earlier;
        problem.itf.pointResults[70] = {1.0, 2.0, 3.0};
        CztCalibDriver driver(&problem.itf);
        EXPECT_EQ(driver.Run(false, c.givenCameras, c.givenCameras, {}), kZtCalibNotCredible);
        EXPECT_EQ(problem.itf.writes, 0);
        ASSERT_EQ(problem.itf.cameraResults.size(), 1u);
        EXPECT_EQ(problem.itf.cameraResults.begin()->second.focal, 123.0);
        EXPECT_EQ(problem.itf.pointResults, (std::map<int, CztVect3<double>>{{70, {1.0, 2.0, 3.0}}}));
        // Level -1 is the empty stack: locks pushed during the run must be popped on a failing
        // path as well.
        EXPECT_EQ(driver.GetLockStateStack().GetLevel(), -1);
    }
}

// The first run counts its progress reports; each further run cancels at one of them, from k = 1
// up to that count. This works because the scene is seeded and the problem is rebuilt, so report k
// falls at the same step each time.
TEST(CalibDriverRun, CancelAtEveryReportWritesNothingAndEmptiesLockStack) {
    PhotoProblem reference;
    FillSmall(reference, 3, 16);
    CztCalibDriver full(&reference.itf);
    ASSERT_EQ(full.Run(false, false, false, {}), kZtCalibDone);
    const int reports = reference.itf.reports;
    ASSERT_GT(reports, 5);
    for (int k = 1; k <= reports; ++k) {
        PhotoProblem problem;
        FillSmall(problem, 3, 16);
        problem.itf.cancelAt = k;
        CztCalibDriver driver(&problem.itf);
        EXPECT_EQ(driver.Run(false, false, false, {}), kZtCalibCancelled) << "report " << k;
        EXPECT_EQ(problem.itf.writes, 0) << "report " << k;
        EXPECT_EQ(driver.GetLockStateStack().GetLevel(), -1) << "report " << k;
    }
}

TEST(CalibDriverRun, FramesWithoutCameraEndWithEight) {
    PhotoProblem problem;
    FillSmall(problem, 5, 40);
    // Two used frames that observe nothing cannot be placed.
    for (int frame : {10, 11}) {
        // Frames 10 and 11 become used photos and key frames next to photos 0 to 4, yet they get
        // no observations.
        problem.itf.AddPhoto(frame);
        problem.itf.keyFrames.insert(frame);
    }
    CztCalibDriver driver(&problem.itf);
    EXPECT_EQ(driver.Run(false, false, false, {}), kZtCalibFramesLeft);
    // The progress record must name exactly the two frames, and the run writes nothing for the
    // other five either.
    EXPECT_EQ(driver.m_progress.m_FramesLeft, (std::set<int>{10, 11}));
    EXPECT_EQ(driver.m_progress.m_nFramesLeftStatus, kZtCalibFramesLeft);
    EXPECT_EQ(problem.itf.writes, 0);
}

TEST(CalibDriverRun, KeptGivenCamerasStayLockedAndUnmoved) {
    PhotoProblem problem;
    FillSmall(problem, 5, 40);
    for (std::size_t c = 0; c < problem.scene.cameras.size(); ++c) {
        problem.itf.initialCameras[static_cast<int>(c)] = problem.scene.cameras[c];
    }
    CztCalibDriver driver(&problem.itf);
    ASSERT_EQ(driver.Run(false, true, true, {}), kZtCalibDone);
    ASSERT_EQ(problem.itf.cameraResults.size(), 5u);
    for (const auto& [frame, camera] : problem.itf.cameraResults) {
        const CztCamParam& given = problem.scene.cameras[frame];
        // An adjustment to pixels with 0.3 noise would move a free camera by far more than 1e-9,
        // so this tells a locked camera from one that merely converged close by.
        EXPECT_LT(Distance(camera.position, given.position), 1e-9) << frame;
        EXPECT_NEAR(camera.focal, given.focal, 1e-6) << frame;
        EXPECT_EQ(driver.GetShotLockMask(frame, false), 0) << frame;
    }
    // No normalisation: points stay in the given cameras' frame.
    for (const auto& [track, p] : problem.itf.pointResults) {
        // At a depth of 25 and a focal length of 3000, 0.3 pixels is 0.0025 units, so 0.05 leaves
        // ample room for noise while a rescaled or shifted frame would miss it.
        EXPECT_LT(Distance(p, problem.scene.points[track]), 0.05) << track;
    }
}

// A calibrated scene given back with one edit is adjusted where the edit touched: nothing when
// nothing was added, else a handful of minimisations; an edit of a fifth of the tracks takes the
// whole path again. Either way the new points land on the truth and the others stay as given.
TEST(CalibDriverRun, AnEditOfAGivenSceneIsAdjustedWhereItTouched) {
    constexpr int kPhotos = 10;
    constexpr int kTracks = 120;
    constexpr int kEdited = 7;
    struct Case {
        const char* name;
        // Tracks given without a position, and whether they keep only three observations.
        int unplaced;
        bool fewViews;
        // A pixel moved by this many pixels in the edited track (0: none).
        double moved;
        bool local;
        // The given cameras are kept; else they are only the start, and the result is oriented and
        // normalised as a new calibration is.
        bool keep;
    } cases[] = {
        {"nothing changed", 0, false, 0.0, true, true},
        {"a new track seen by three photos", 1, true, 0.0, true, true},
        {"a new track seen by three photos, cameras not kept", 1, true, 0.0, true, false},
        {"a marker moved in one photo", 0, false, 40.0, true, true},
        {"a fifth of the tracks to place", kTracks / 5, false, 0.0, false, true},
    };
    for (const Case& c : cases) {
        PhotoProblem problem;
        FillSmall(problem, kPhotos, kTracks);
        for (int frame = 0; frame < kPhotos; ++frame) {
            problem.itf.initialCameras[frame] = problem.scene.cameras[static_cast<std::size_t>(frame)];
        }
        std::set<int> unplaced;
        for (int k = 0; k < c.unplaced; ++k) {
            unplaced.insert(kEdited + 5 * k);
        }
        for (int track = 0; track < kTracks; ++track) {
            if (unplaced.count(track) == 0) {
                problem.itf.initialPoints[track] = problem.scene.points[static_cast<std::size_t>(track)];
            }
        }
        if (c.fewViews) {
            // Photos 0, 1 and 2 are the ones that still see the edited track, which leaves photos
            // 3 to 9 as the untouched ones below.
            for (int frame = 3; frame < kPhotos; ++frame) {
                problem.itf.observations[frame].erase(kEdited);
            }
        }
        if (c.moved > 0.0) {
            problem.itf.observations[4][kEdited] += CztVect2<double>{c.moved, 0.0};
        }
        CztCalibDriver driver(&problem.itf);
        ASSERT_EQ(driver.Run(false, true, c.keep, {}), kZtCalibDone) << c.name;
        ASSERT_EQ(problem.itf.cameraResults.size(), static_cast<std::size_t>(kPhotos)) << c.name;
        // The frames that see no edited track keep their given cameras: all of them map onto the
        // given ones by one similarity (the identity when kept).
        std::vector<int> untouched;
        for (int frame = 0; frame < kPhotos; ++frame) {
            // An empty unplaced set makes none_of true, so in the cases without a new track all
            // ten frames count as untouched. With a fifth of the tracks unplaced no frame does, as
            // each photo sees each track.
            if (std::none_of(unplaced.begin(), unplaced.end(),
                             [&](int track) { return problem.itf.observations[frame].count(track) != 0; })) {
                untouched.push_back(frame);
            }
        }
        SimilarityTransform back;
        // When the cameras are not kept the result has its own origin, orientation and scale. The
        // seven untouched cameras, above the three that FitSimilarity needs, give the map back to
        // the given frame; otherwise back stays the identity.
        if (!c.keep) {
            std::vector<CztVect3<double>> from;
            std::vector<CztVect3<double>> to;
            for (int frame : untouched) {
                from.push_back(problem.itf.cameraResults.at(frame).position);
                to.push_back(problem.itf.initialCameras.at(frame).position);
            }
            ASSERT_TRUE(FitSimilarity(from, to, back)) << c.name;
        }
        if (c.local) {
            for (int frame : untouched) {
                EXPECT_LT(Distance(back.Apply(problem.itf.cameraResults.at(frame).position),
                                   problem.itf.initialCameras.at(frame).position),
                          1e-7)
                    << c.name << " " << frame;
            }
        }
        // A moved marker is no edit to adjust: the given scene sets its observation aside.
        const bool edited = c.unplaced > 0;
        if (c.local) {
            // A new track may cost one minimisation plus one for each rejection round; without a
            // new track the count must be exactly 0.
            EXPECT_LE(driver.m_nMinimizations, edited ? 1 + kZtRejectionRounds : 0) << c.name;
            EXPECT_GE(driver.m_nMinimizations, edited ? 1 : 0) << c.name;
        }
        ASSERT_EQ(problem.itf.pointResults.size(), static_cast<std::size_t>(kTracks)) << c.name;
        for (const auto& [track, p] : problem.itf.pointResults) {
            const CztVect3<double>& truth = problem.scene.points[static_cast<std::size_t>(track)];
            if (unplaced.count(track) != 0) {
                EXPECT_LT(Distance(back.Apply(p), truth), 0.02) << c.name << " " << track;
            } else if (c.keep) {
                // Kept points must come back unchanged to the last bit: with a limit of 0 even a
                // tiny re-adjustment fails.
                EXPECT_EQ(Distance(p, problem.itf.initialPoints.at(track)), 0.0) << c.name << " " << track;
            } else {
                EXPECT_LT(Distance(back.Apply(p), problem.itf.initialPoints.at(track)), 1e-7)
                    << c.name << " " << track;
            }
        }
    }
}

TEST(CalibDriverRun, DistanceAndReferenceDistanceScaleInsteadOfNormalising) {
    struct Case {
        const char* name;
        int kind;
        bool enabled;
        bool scaled;
    } cases[] = {
        {"distance constraint", 6, true, true},
        {"reference distance", 7, true, true},
        {"reference distance disabled by the user", 7, false, false},
    };
    for (const Case& c : cases) {
        PhotoProblem problem;
        FillSmall(problem, 4, 24);
        auto relation = std::make_unique<FakeRelation>();
        relation->kind = c.kind;
        relation->points = {0, 1};
        // Three times the true distance, so the value is met when the driver scales the result to
        // it and not because the scene happens to have that size.
        relation->value = 3.0 * Distance(problem.scene.points[0], problem.scene.points[1]);
        relation->enabled = c.enabled;
        FakeRelation* r = relation.get();
        problem.itf.relations[1] = std::move(relation);
        CztCalibDriver driver(&problem.itf);
        ASSERT_EQ(driver.Run(false, false, false, {}), kZtCalibDone) << c.name;
        // Both points must be present before operator[] is used, which would insert a default
        // point for a missing track and measure a false distance.
        ASSERT_EQ(problem.itf.pointResults.count(0) + problem.itf.pointResults.count(1), 2u) << c.name;
        const double d = Distance(problem.itf.pointResults[0], problem.itf.pointResults[1]);
        if (c.scaled) {
            EXPECT_NEAR(d, r->value, 0.01 * r->value) << c.name;
        } else {
            EXPECT_GT(std::fabs(d - r->value), 0.05 * r->value) << c.name;
        }
        EXPECT_EQ(r->enabled, c.enabled) << c.name;
    }
}

TEST(CalibDriverRun, RefusesWhileAnotherCalibrationRuns) {
    PhotoProblem outer;
    FillSmall(outer, 4, 24);
    PhotoProblem inner;
    FillSmall(inner, 4, 24);
    CztCalibDriver innerDriver(&inner.itf);
    int innerStatus = -1;
    outer.itf.onReport = [&] {
        // The inner run starts from inside the first report of the outer one, while that is still
        // active. Once it returns, innerStatus is no longer -1 and later reports do not start it
        // again.
        if (innerStatus == -1) {
            innerStatus = innerDriver.Run(false, false, false, {});
        }
    };
    CztCalibDriver outerDriver(&outer.itf);
    EXPECT_EQ(outerDriver.Run(false, false, false, {}), kZtCalibDone);
    EXPECT_EQ(innerStatus, kZtCalibFailed);
    EXPECT_EQ(inner.itf.writes, 0);
}

TEST(CalibDriverRun, MovingObjectPointsCarryTheirFrames) {
    PhotoProblem problem;
    FillSmall(problem, 4, 30);
    // Tracks 100.. move rigidly: a second box translated by +1 x per frame.
    SyntheticSceneOptions objectOptions = SmallScene(4, 20);
    // Another seed gives the object its own points. The cameras depend on no random draw and both
    // boxes are centred on the origin, so the object is seen by the same four cameras as the
    // static scene.
    objectOptions.seed = 9;
    objectOptions.boxMin = {-2.0, -2.0, -2.0};
    objectOptions.boxMax = {2.0, 2.0, 2.0};
    const SyntheticScene object = MakeSyntheticScene(objectOptions);
    for (std::size_t p = 0; p < object.points.size(); ++p) {
        // Ids from 100 keep the object's 20 tracks clear of the 30 static ones, and the value 1
        // ties them to object 1 in movingObjects; the hand-made static tracks in other tests carry
        // -1.
        problem.itf.tracks[100 + static_cast<int>(p)] = 1;
    }
    for (const SyntheticObservation& o : object.observations) {
        problem.itf.observations[o.camera][100 + o.point] = o.pixel;
    }
    problem.itf.movingObjects = {1};
    CztCalibDriver driver(&problem.itf);
    ASSERT_EQ(driver.Run(false, false, false, {}), kZtCalibDone);
    std::set<int> frames;
    for (const auto& [key, p] : problem.itf.objectPointResults) {
        // The key is a pair of track and frame: a moving point has a position per frame, while
        // pointResults holds one position per track and must stay free of these ids.
        EXPECT_GE(key.first, 100);
        frames.insert(key.second);
    }
    EXPECT_FALSE(frames.empty());
    for (int f : frames) {
        EXPECT_TRUE(problem.itf.used.count(f) != 0) << f;
    }
    for (const auto& [track, p] : problem.itf.pointResults) {
        EXPECT_LT(track, 100);
    }
    EXPECT_EQ(driver.m_nObjectFilter, -1);
}

// ---------------------------------------------------------------------------------------------------
// Node set-up

TEST(CalibDriverSetup, BlockSharingByCameraInfoAndConstraints) {
    FakeDriverItf itf;
    itf.AddCameraInfo(1);
    for (int f = 0; f < 10; ++f) {
        itf.AddPhoto(f);
    }
    // The constraints pair frames 3 with 7, 4 with 8 and 5 with 9, which leaves frames 0, 1, 2 and
    // 6 linked by nothing but the shared camera info.
    auto add = [&itf](int id, int kind, std::set<int> frames) {
        auto c = std::make_unique<FakeCameraConstraint>();
        c->kind = kind;
        c->frames = std::move(frames);
        itf.constraints[id] = std::move(c);
    };
    add(1, 4, {3, 7});
    add(2, 12, {4, 8});
    add(3, 8, {5, 9});
    CztCalibDriver driver(&itf);
    driver.BuildShotNodes();

    // A shared focal node: changing one frame's focal changes the other's.
    const double focal = 0.9;
    driver.SetShotSon(0, CztENodeCamera::kFocalLength, &focal, true);
    double read = 0.0;
    driver.GetShotSon(6, CztENodeCamera::kFocalLength, &read);
    EXPECT_DOUBLE_EQ(read, 0.9);

    struct Case {
        int owner;
        int other;
        int son;
        bool shared[3];
    } cases[] = {
        {3, 7, CztENodeCamera::kOpticalCenter, {true, true, true}},
        {4, 8, CztENodeCamera::kOpticalCenter, {true, true, true}},
        {5, 9, CztENodeCamera::kOpticalCenter, {false, false, true}},
        {1, 2, CztENodeCamera::kOpticalCenter, {false, false, false}},
    };
    for (const Case& c : cases) {
        const double values[3] = {11.0 + c.owner, 12.0 + c.owner, 13.0 + c.owner};
        const double zeros[3] = {0.0, 0.0, 0.0};
        // The other shot is zeroed first and the owner written second; in the reverse order a
        // shared node would end at zero. For owner 5 the values are 16, 17 and 18, and frame 9
        // then reads 0, 0 and 18.
        driver.SetShotSon(c.other, c.son, zeros, true);
        driver.SetShotSon(c.owner, c.son, values, true);
        double other[3] = {0.0, 0.0, 0.0};
        driver.GetShotSon(c.other, c.son, other);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(other[k] == values[k], c.shared[k]) << c.owner << " " << k;
        }
    }
    // The shared pose also shares the rotation; the shared centre does not.
    EXPECT_EQ(dynamic_cast<CztNodeShot*>(driver.m_pShotMap->GetSon(4))->GetSon(CztENodeCamera::kRotation),
              dynamic_cast<CztNodeShot*>(driver.m_pShotMap->GetSon(8))->GetSon(CztENodeCamera::kRotation));
    EXPECT_NE(dynamic_cast<CztNodeShot*>(driver.m_pShotMap->GetSon(3))->GetSon(CztENodeCamera::kRotation),
              dynamic_cast<CztNodeShot*>(driver.m_pShotMap->GetSon(7))->GetSon(CztENodeCamera::kRotation));
}

TEST(CalibDriverSetup, FocalStatesAndUnusableFilmBack) {
    // State 0 sets and locks the focal length, state 1 sets it and leaves it free, state 2 leaves
    // it unset. A film back of 0 leaves it unset in state 1 too, as there is nothing to divide by.
    struct Case {
        int state;
        double filmBack;
        bool set;
        bool locked;
    } cases[] = {
        {0, 36.0, true, true},
        {1, 36.0, true, false},
        {2, 36.0, false, false},
        {1, 0.0, false, false},
    };
    for (const Case& c : cases) {
        FakeDriverItf itf;
        FakeCameraInfo& info = itf.AddCameraInfo(1);
        info.focalState = c.state;
        info.focal = 18.0;
        info.filmBack = c.filmBack;
        itf.AddPhoto(0);
        CztCalibDriver driver(&itf);
        driver.BuildShotNodes();
        double focal = -1.0;
        driver.GetShotSon(0, CztENodeCamera::kFocalLength, &focal);
        // The node holds focal length over film back, 18 / 36 = 0.5, which is exact in binary, so
        // == can be used here.
        EXPECT_EQ(focal == 0.5, c.set) << c.state << " " << c.filmBack;
        bool locked = false;
        driver.IsSonLocked(0, CztENodeCamera::kFocalLength, locked);
        EXPECT_EQ(locked, c.locked) << c.state;
    }
}

TEST(CalibDriverSetup, GraphSetupFlag) {
    struct Case {
        int code;
        bool distance;
        bool graph;
    } cases[] = {{49, false, true}, {19, false, true},   {65, false, true},
                 {20, false, true}, {113, false, false}, {49, true, false}};
    for (const Case& c : cases) {
        FakeDriverItf itf;
        itf.AddCameraInfo(1).code = c.code;
        itf.AddPhoto(0);
        if (c.distance) {
            auto r = std::make_unique<FakeRelation>();
            r->kind = 6;
            // Even a disabled distance relation turns the graph set-up off for code 49, which has
            // it otherwise.
            r->enabled = false;
            itf.relations[1] = std::move(r);
        }
        CztCalibDriver driver(&itf);
        driver.PrepareRun();
        EXPECT_EQ(driver.m_bGraphSetup, c.graph) << c.code << " " << c.distance;
    }
}

TEST(CalibDriverSetup, SetShotFromCameraMaskSelectsThePose) {
    FakeDriverItf itf;
    itf.AddCameraInfo(1);
    itf.AddPhoto(0);
    CztCalibDriver driver(&itf);
    driver.BuildShotNodes();
    CztCamParam first;
    first.position = {1.0, 2.0, 3.0};
    first.focal = 3000.0;
    first.cx = 2000.0;
    first.cy = 1500.0;
    first.width = 4000;
    first.height = 3000;
    // The first call writes the whole camera; the second, masked to the intrinsics, may change
    // focal length and distortion but must leave the position at (1, 2, 3).
    ASSERT_EQ(driver.SetShotFromCamera(0, first, kZtLockAll), kZtCalibDone);
    CztCamParam second = first;
    second.position = {7.0, 8.0, 9.0};
    second.focal = 2000.0;
    second.disto[0] = -0.1;
    ASSERT_EQ(driver.SetShotFromCamera(0, second, kZtCamParamIntrinsics), kZtCalibDone);
    double position[3];
    driver.GetShotSon(0, CztENodeCamera::kOpticalCenter, position);
    EXPECT_DOUBLE_EQ(position[0], 1.0);
    EXPECT_DOUBLE_EQ(position[2], 3.0);
    double focal = 0.0;
    driver.GetShotSon(0, CztENodeCamera::kFocalLength, &focal);
    // Focal lengths are stored relative to the image width: 2000 / 4000 = 0.5, where the first
    // camera's 3000 corresponds to 0.75.
    EXPECT_DOUBLE_EQ(focal, 0.5);
    double distortion[3];
    driver.GetShotSon(0, CztENodeCamera::kDistortion, distortion);
    EXPECT_DOUBLE_EQ(distortion[0], -0.1);
    EXPECT_EQ(driver.SetShotFromCamera(5, second, kZtLockAll), kZtCalibFailed);
}

// ---------------------------------------------------------------------------------------------------
// Reference frames and the camera stage

TEST(CalibDriverReference, EqualFramesAndRestoredLocks) {
    PhotoProblem problem;
    FillSmall(problem, 4, 40);
    CztCalibDriver driver(&problem.itf);
    // Equal frames are refused ahead of any use of observations or shot nodes, which this test
    // loads after the check.
    driver.m_nReferenceFrame1 = driver.m_nReferenceFrame2 = 2;
    EXPECT_EQ(driver.InitReferenceFrames(), kZtCalibEqualReferenceFrames);
    EXPECT_TRUE(driver.m_initialisedFrames.empty());

    driver.LoadObservations();
    driver.BuildShotNodes();
    driver.m_nReferenceFrame1 = 0;
    driver.m_nReferenceFrame2 = 3;
    ASSERT_EQ(driver.InitReferenceFrames(), kZtCalibDone);
    // This array and the later one start with opposite values, so a query that wrote nothing would
    // make the comparison fail instead of passing unnoticed.
    bool before[2] = {false, false};
    driver.IsSonLocked(0, CztENodeCamera::kFocalLength, before[0]);
    driver.IsSonLocked(0, CztENodeCamera::kDistortion, before[1]);
    ASSERT_EQ(driver.AdjustReferencePair(), kZtCalibDone);
    bool after[2] = {true, true};
    driver.IsSonLocked(0, CztENodeCamera::kFocalLength, after[0]);
    driver.IsSonLocked(0, CztENodeCamera::kDistortion, after[1]);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(driver.GetShotLockMask(0, true) & kZtLockExtrinsics, 0);
}

TEST(CalibDriverReference, SharedCentreGivesAPureRotationPair) {
    // Two photos from one place, turned 16 degrees apart, and a kind-4 constraint that says so.
    FakeDriverItf itf;
    FakeCameraInfo& info = itf.AddCameraInfo(1);
    info.focalState = 0;
    // This is 27, and 27 on a film 36 wide is three quarters of the width, the same as 3000 of
    // 4000 pixels, so the given focal length matches the projections.
    info.focal = 36.0 * 3000.0 / 4000.0;
    info.distortionState = 0;
    itf.AddPhoto(0);
    itf.AddPhoto(1);
    std::vector<CztCamParam> cameras(2);
    for (int c = 0; c < 2; ++c) {
        CztCamParam& camera = cameras[static_cast<std::size_t>(c)];
        camera.Reset();
        ZtLensInit(camera, 49, 4000, 3000);
        camera.focal = 3000.0;
        camera.cx = 2000.0;
        camera.cy = 1500.0;
        const double yaw = (c == 0 ? -8.0 : 8.0) * std::numbers::pi / 180.0;
        camera.rotation = LookAtRotation({0.0, 0.0, 0.0}, {20.0 * std::sin(yaw), 0.0, 20.0 * std::cos(yaw)});
    }
    std::mt19937 random(9);
    std::uniform_real_distribution<double> spread(-6.0, 6.0);
    for (int p = 0; p < 60; ++p) {
        const CztVect3<double> point{spread(random), spread(random), 20.0 + spread(random)};
        itf.tracks[p] = -1;
        for (int c = 0; c < 2; ++c) {
            CztVect2<double> pixel;
            if (cameras[static_cast<std::size_t>(c)].ProjectPoint(point, pixel) && pixel.x > 0 &&
                pixel.x < 4000 && pixel.y > 0 && pixel.y < 3000) {
                itf.observations[c][p] = pixel;
            }
        }
    }
    auto constraint = std::make_unique<FakeCameraConstraint>();
    constraint->kind = 4;
    constraint->frames = {0, 1};
    itf.constraints[1] = std::move(constraint);
    itf.keyFrames = {0, 1};

    CztCalibDriver driver(&itf);
    driver.PrepareRun();
    driver.LoadObservations();
    driver.BuildShotNodes();
    driver.m_nReferenceFrame1 = 0;
    driver.m_nReferenceFrame2 = 1;
    // InitReferenceFrames is left out of these hand-run steps, so the test marks both frames as
    // initialised itself before it asks for the pair.
    driver.m_initialisedFrames = {0, 1};
    // No point can be triangulated from one centre, but the pair is placed by its rotation alone.
    const int status = driver.InitReferencePair();
    EXPECT_TRUE(status == kZtCalibDone || status == kZtCalibFailed) << status;
    CztCamParam a;
    CztCamParam b;
    a.Reset();
    b.Reset();
    ASSERT_EQ(driver.GetShotCamParam(0, a), kZtCalibDone);
    ASSERT_EQ(driver.GetShotCamParam(1, b), kZtCalibDone);
    // Exactly 0 and not merely small, because the constraint makes both shots share one centre.
    EXPECT_EQ(Distance(a.position, b.position), 0.0);
    // The relative rotation is the true one: trace(Ra^T Rb) = 1 + 2 cos(angle).
    double trace = 0.0;
    double truth = 0.0;
    for (int i = 0; i < 9; ++i) {
        // Summing products of matching entries gives trace(Ra^T Rb) without a matrix product. For
        // 16 degrees it is 1 + 2 * 0.9613 = 2.9225.
        trace += a.rotation.m[i] * b.rotation.m[i];
        truth += cameras[0].rotation.m[i] * cameras[1].rotation.m[i];
    }
    EXPECT_NEAR(trace, truth, 1e-4);
}

TEST(CalibDriverRun, DenseAdjustmentPastTheMemoryCapIsRefused) {
    // Code 113 has no graph set-up: its adjustments hold the whole finite-difference Jacobian. A
    // lowered cap stands in for a scene too large to adjust that way.
    PhotoProblem problem;
    SyntheticSceneOptions o = SmallScene(3, 40);
    o.code = 113;
    FillPhotoProblem(problem, o);
    problem.itf.infos[1]->distortionState = 0;
    problem.itf.keyFrames = problem.itf.used;
    problem.itf.reference1 = 0;
    problem.itf.reference2 = 2;
    CztCalibDriver driver(&problem.itf);
    driver.PrepareRun();
    EXPECT_FALSE(driver.m_bGraphSetup);
    driver.LoadObservations();
    driver.BuildShotNodes();
    driver.m_nReferenceFrame1 = 0;
    driver.m_nReferenceFrame2 = 2;
    ASSERT_EQ(driver.InitReferenceFrames(), kZtCalibDone);
    std::set<int> shots;
    std::set<int> points;
    driver.CollectInitShotIds(shots);
    driver.CollectInitPointIds(points);
    ASSERT_GT(points.size(), 8u);
    CztVect3<double> p0;
    ASSERT_EQ(driver.GetPoint(*points.begin(), p0), kZtCalibDone);

    const std::size_t previous = ZtSetMinimizerMemoryCap(4096);
    const int refused = driver.Minimize(shots, points, 0);
    // Restored before the checks, because a failed ASSERT leaves the test at once and would hand
    // the lowered cap to the tests after it.
    ZtSetMinimizerMemoryCap(previous);
    EXPECT_EQ(refused, kZtCalibFailed);
    CztVect3<double> p1;
    ASSERT_EQ(driver.GetPoint(*points.begin(), p1), kZtCalibDone);
    EXPECT_EQ(p1.x, p0.x);
    EXPECT_EQ(p1.y, p0.y);
    EXPECT_EQ(p1.z, p0.z);
    // The same call with the old cap succeeds, which shows that the cap alone caused the refusal.
    EXPECT_EQ(driver.Minimize(shots, points, 0), kZtCalibDone);
}

namespace {

// Records the order of placements; frames in fail are not placed.
class OrderDriver : public CztCalibDriver {
public:
    using CztCalibDriver::CztCalibDriver;
    // Replaces the real placement, so AddFrames can be tested for its order alone. The frame is
    // recorded before the result is chosen, so failed attempts show up in order too.
    int InitFrameCamera(int frame) override {
        order.push_back(frame);
        return fail.count(frame) != 0 ? kZtCalibFailed : kZtCalibDone;
    }
    std::vector<int> order;
    std::set<int> fail;
};

} // namespace

TEST(CalibDriverCameras, PlacementOrderAndMidpoint) {
    FakeDriverItf itf;
    itf.AddCameraInfo(1);
    itf.sequences[0] = {0, 60};
    itf.sequenceInfo[0] = 1;
    for (int f = 0; f <= 60; ++f) {
        itf.used.insert(f);
    }
    {
        OrderDriver driver(&itf);
        driver.LoadObservations();
        driver.m_nReferenceFrame1 = 10;
        driver.m_nReferenceFrame2 = 20;
        std::set<int> computed{10, 20};
        std::set<int> pending{30, 5};
        // Frame 5 is 5 away from the computed frame 10 and frame 30 is 10 away from 20, so 5 goes
        // first.
        driver.AddFrames(computed, pending, 2, -1, -1, -1);
        EXPECT_EQ(driver.order, (std::vector<int>{5, 30}));
    }
    {
        OrderDriver driver(&itf);
        driver.LoadObservations();
        driver.m_nReferenceFrame1 = 10;
        driver.m_nReferenceFrame2 = 20;
        driver.m_bMidpointMode = true;
        driver.fail = {40};
        std::set<int> computed{10, 15, 20};
        std::set<int> pending{40};
        // Frame 40 cannot be placed. Its nearest computed frame is 20, so midpoint mode adds (20 +
        // 40) / 2 = 30 to the pending set and keeps 40 there for a later try.
        EXPECT_EQ(driver.AddFrames(computed, pending, 1, -1, -1, -1), kZtCalibContinue);
        EXPECT_EQ(pending, (std::set<int>{30, 40}));
    }
    {
        // Equal distances in ascending frame order.
        OrderDriver driver(&itf);
        driver.LoadObservations();
        driver.m_nReferenceFrame1 = 10;
        driver.m_nReferenceFrame2 = 20;
        std::set<int> computed{10, 20};
        std::set<int> pending{25, 5, 15};
        driver.AddFrames(computed, pending, 3, -1, -1, -1);
        EXPECT_EQ(driver.order, (std::vector<int>{5, 15, 25}));
    }
}

TEST(CalibDriverCameras, SequenceRange) {
    FakeDriverItf itf;
    itf.AddCameraInfo(1);
    itf.sequences[0] = {0, 9};
    itf.sequences[1] = {10, 19};
    for (int f = 0; f <= 19; ++f) {
        itf.used.insert(f);
    }
    itf.used.insert(30);
    CztCalibDriver driver(&itf);
    struct Case {
        int frame;
        int sequence;
        int first;
        int last;
    } cases[] = {{3, 0, 0, 9}, {10, 1, 10, 19}, {25, -1, 0, -1}, {40, -1, 0, -1}};
    // A frame outside both sequences gives sequence -1 and the range 0 to -1, in which a loop from
    // first to last runs zero times. That holds for 25, between sequence 1 and the used frame 30,
    // as well as for 40.
    for (const Case& c : cases) {
        int s = 0;
        int a = 0;
        int b = 0;
        driver.GetSequenceRange(c.frame, s, a, b);
        EXPECT_EQ(s, c.sequence) << c.frame;
        EXPECT_EQ(a, c.first) << c.frame;
        EXPECT_EQ(b, c.last) << c.frame;
    }
}

// ---------------------------------------------------------------------------------------------------
// Coordinate frame, scale and normalisation

namespace {

// Four tracks observed by one photo, so that the driver has a point node for each.
void FillFourPoints(FakeDriverItf& itf) {
    itf.AddCameraInfo(1);
    itf.AddPhoto(0);
    for (int t = 0; t < 4; ++t) {
        itf.tracks[t] = -1;
        itf.observations[0][t] = CztVect2<double>{100.0 * t, 50.0};
    }
}

} // namespace

TEST(CalibDriverFrame, DistanceConstraintsScaleByLeastSquares) {
    FakeDriverItf itf;
    FillFourPoints(itf);
    for (int id : {1, 2}) {
        auto r = std::make_unique<FakeRelation>();
        r->kind = 6;
        // Id 1 joins points 0 and 1 with value 2, id 2 joins points 2 and 3 with value 4.
        r->points = {2 * (id - 1), 2 * (id - 1) + 1};
        r->value = 2.0 * id;
        itf.relations[id] = std::move(r);
    }
    CztCalibDriver driver(&itf);
    driver.LoadObservations();
    driver.SyncAllPoints();
    driver.SetPoint(0, {0.0, 0.0, 0.0});
    driver.SetPoint(1, {1.0, 0.0, 0.0});
    driver.SetPoint(2, {0.0, 1.0, 0.0});
    driver.SetPoint(3, {0.0, 3.0, 0.0});
    // The current distances are 1 and 2, so the least-squares scale is (1 * 2 + 2 * 4) / (1 * 1 +
    // 2 * 2) = 2 and both constraints are met exactly. Scaling about the origin takes point 1 to x
    // = 2 and point 3 to y = 6.
    driver.ApplyDistanceConstraints();
    CztVect3<double> p;
    ASSERT_EQ(driver.ReadPoint(1, p), kZtCalibDone);
    EXPECT_NEAR(p.x, 2.0, 1e-9);
    ASSERT_EQ(driver.ReadPoint(3, p), kZtCalibDone);
    EXPECT_NEAR(p.y, 6.0, 1e-9);
    EXPECT_TRUE(driver.m_bScaleFixed);
}

TEST(CalibDriverFrame, CoordinateRelationNeedsAScaleForItsValue) {
    FakeDriverItf itf;
    FillFourPoints(itf);
    FakeRelation relation;
    relation.kind = 0;
    relation.points = {0, 1};
    relation.value = 5.0;
    relation.mode = 0;
    CztCalibDriver driver(&itf);
    driver.LoadObservations();
    driver.SyncAllPoints();
    driver.SetPoint(0, {1.0, 0.0, 0.0});
    driver.SetPoint(1, {2.0, 0.0, 0.0});
    EXPECT_EQ(driver.ApplyPointRelations(), kZtCalibNoOrientation);

    // Without a fixed scale the value 5 has no unit, so point 1 merely takes over the coordinate
    // of point 0, which is 1.0.
    driver.ApplyPointRelation(&relation, 0);
    double x0 = 0.0;
    double x1 = 0.0;
    driver.GetPointCoordinate(0, 0, x0);
    driver.GetPointCoordinate(1, 0, x1);
    EXPECT_EQ(x0, 1.0);
    EXPECT_EQ(x1, x0);

    // With the scale fixed the value counts as a length, and point 1 moves from 1.0 to 5.0.
    driver.m_bScaleFixed = true;
    driver.ApplyPointRelation(&relation, 0);
    driver.GetPointCoordinate(1, 0, x1);
    EXPECT_EQ(x1, 5.0);
}

TEST(CalibDriverFrame, NegativeFocalTurnsTheCamera) {
    FakeDriverItf itf;
    itf.AddCameraInfo(1);
    itf.AddPhoto(0);
    CztCalibDriver driver(&itf);
    driver.BuildShotNodes();
    CztCamParam camera;
    camera.position = {0.0, 0.0, -10.0};
    camera.focal = -800.0;
    camera.cx = 2000.0;
    camera.cy = 1500.0;
    ASSERT_EQ(driver.SetShotFromCamera(0, camera, kZtLockAll), kZtCalibDone);
    CztCamParam before;
    ASSERT_EQ(driver.GetShotCamParam(0, before), kZtCalibDone);
    const CztVect3<double> point{1.0, 0.5, 0.0};
    CztVect2<double> a;
    before.ProjectPoint(point, a);
    // Changing the sign of the focal length alone would mirror the pixel through the principal
    // point; the camera has to turn as well for the point to stay at the same pixel and still
    // project.
    driver.RepairNegativeFocals();
    CztCamParam after;
    ASSERT_EQ(driver.GetShotCamParam(0, after), kZtCalibDone);
    EXPECT_NEAR(after.focal, 800.0, 1e-6);
    CztVect2<double> b;
    ASSERT_TRUE(after.ProjectPoint(point, b));
    EXPECT_NEAR(a.x, b.x, 1e-6);
    EXPECT_NEAR(a.y, b.y, 1e-6);
}

TEST(CalibDriverFrame, UpAxisFourOrientsFromTheFirstCamera) {
    FakeDriverItf itf;
    FillFourPoints(itf);
    itf.upAxis = 4;
    CztCalibDriver driver(&itf);
    driver.LoadObservations();
    driver.BuildShotNodes();
    CztCamParam camera;
    camera.focal = 3000.0;
    camera.cx = 2000.0;
    camera.cy = 1500.0;
    driver.SetShotFromCamera(0, camera, kZtLockAll);
    driver.m_computedShots = {0};
    driver.SyncAllPoints();
    // The two points lie on the negative x and the negative y side of the scene at depth 5; the
    // new orientation flips the sign of both coordinates, -2 to 2 and -3 to 3.
    driver.SetPoint(0, {-2.0, 0.0, 5.0});
    driver.SetPoint(1, {0.0, -3.0, 5.0});
    driver.OrientFromUpAxis();
    CztVect3<double> p;
    driver.ReadPoint(0, p);
    EXPECT_NEAR(p.x, 2.0, 1e-9);
    EXPECT_NEAR(p.y, 0.0, 1e-9);
    driver.ReadPoint(1, p);
    EXPECT_NEAR(p.x, 0.0, 1e-9);
    EXPECT_NEAR(p.y, 3.0, 1e-9);
}

TEST(CalibDriverFrame, NormaliseThreePoints) {
    FakeDriverItf itf;
    FillFourPoints(itf);
    // Without an observation track 3 gets no point, which leaves three; this has to happen before
    // LoadObservations reads the tracks.
    itf.observations[0].erase(3);
    CztCalibDriver driver(&itf);
    driver.LoadObservations();
    driver.SyncAllPoints();
    driver.SetPoint(0, {0.0, 0.0, 0.0});
    driver.SetPoint(1, {1.0, 1.0, 1.0});
    driver.SetPoint(2, {4.0, 2.0, 2.0});
    // The centre is a median per coordinate: x values 0, 1 and 4 give 1, where the mean would be
    // 1.67. The distances from it are 0, 1.73 and 3.32, so the scale becomes 10 / 1.73 = 5.77.
    ASSERT_EQ(driver.NormaliseFrame(10.0, true), kZtCalibDone);
    // Centre (1, 1, 1) = point 1 (nearest); median distance: point 0 at sqrt(3).
    CztVect3<double> a;
    CztVect3<double> b;
    driver.ReadPoint(0, a);
    driver.ReadPoint(1, b);
    EXPECT_NEAR(Distance(a, b), 10.0, 1e-9);

    FakeDriverItf two;
    FillFourPoints(two);
    two.observations[0].erase(3);
    two.observations[0].erase(2);
    CztCalibDriver small(&two);
    small.LoadObservations();
    small.SyncAllPoints();
    small.SetPoint(0, {0.0, 0.0, 0.0});
    small.SetPoint(1, {1.0, 0.0, 0.0});
    EXPECT_EQ(small.NormaliseFrame(10.0, false), kZtCalibNotNormalised);
}

TEST(CalibDriverPoints, MergeOverlappingGroups) {
    struct Case {
        std::vector<std::set<int>> in;
        std::vector<std::set<int>> out;
    } cases[] = {
        {{{1, 2}, {3, 4}}, {{1, 2}, {3, 4}}},
        {{{1, 2}, {2, 3}}, {{1, 2, 3}}},
        {{{1, 2}, {3, 4}, {4, 5}, {5, 1}}, {{1, 2, 3, 4, 5}}},
        {{{}, {7}}, {{7}}},
    };
    // Taken by reference because the groups are merged in place. In the third case {5, 1} links
    // {3, 4, 5} with {1, 2} only at the end, so groups formed earlier have to be joined again; an
    // empty group disappears.
    for (Case& c : cases) {
        ZtMergeOverlappingGroups(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

// ---------------------------------------------------------------------------------------------------
// Key frames

namespace {

// A video of frames first..last: tracks on a 7 x 5 grid of cells, each moving by drift pixels a frame.
struct Video {
    FakeDriverItf itf;
    CztFrameObservations observations;

    // Tracks start at the centres of 100-pixel cells, x from 50 to 650 and y from 50 to 450, and
    // shift by drift * 0.01 pixels a frame: with drift 1.0 that is 0.99 pixels over 99 frames, too
    // little to leave such a cell.
    Video(int first, int last, double drift) {
        itf.AddCameraInfo(1);
        itf.width = 800;
        itf.height = 800;
        itf.sequences[0] = {first, last};
        itf.sequenceInfo[0] = 1;
        for (int f = first; f <= last; ++f) {
            itf.used.insert(f);
            for (int t = 0; t < 35; ++t) {
                observations[f][t] = CztVect2<double>{50.0 + 100.0 * (t % 7) + drift * (f - first) * 0.01,
                                                      50.0 + 100.0 * (t / 7)};
            }
        }
    }
    std::set<int> Select(int first, int last) {
        CztKeyFrameSelector selector(&observations, itf.width, itf.height, first, last);
        selector.Select(4, 4.0f, &itf);
        return selector.GetKeyFrames();
    }
};

} // namespace

TEST(KeyFrameSelector, SlowDriftGivesItsEnds) {
    Video video(0, 99, 1.0);
    EXPECT_EQ(video.Select(0, 99), (std::set<int>{0, 99}));
}

TEST(KeyFrameSelector, TwoSequencesCutAtTheSecondStart) {
    Video video(0, 199, 1.0);
    // Splits the frames into two sequences while the tracks run on unbroken, so the key frame at
    // 100 can come from the sequence start alone.
    video.itf.sequences[0] = {0, 99};
    video.itf.sequences[1] = {100, 199};
    video.itf.sequenceInfo[1] = 1;
    EXPECT_EQ(video.Select(0, 199), (std::set<int>{0, 100, 199}));
}

TEST(KeyFrameSelector, TracksMovingIntoAnEmptyCell) {
    // From frame 40 on, n tracks sit in a cell that was empty at the segment start: its ratio is n
    // itself. Below 4 x 4.0 nothing happens; 20 is a strong change and cuts there.
    struct Case {
        int moved;
        bool cut;
    } cases[] = {{3, false}, {19, false}, {20, true}};
    for (const Case& c : cases) {
        Video video(0, 99, 1.0);
        for (int f = 40; f <= 99; ++f) {
            for (int t = 0; t < c.moved; ++t) {
                // The first tracks move to around (750, 750), a corner beyond the grid's last
                // column at 650 and last row at 450.
                video.observations[f][t] = CztVect2<double>{750.0 + 0.1 * t, 750.0};
            }
        }
        const std::set<int> keys = video.Select(0, 99);
        EXPECT_EQ(keys.size() > 2, c.cut) << c.moved;
        // The cut may fall on the last frame before the change or on the first one after it.
        EXPECT_EQ(keys.count(39) + keys.count(40) != 0, c.cut) << c.moved;
    }
}

TEST(CalibDriverReference, PairScoring) {
    // Photos 10, 20 and 30, each its own sequence; 40 tracks on a grid. Where no pair shows parallax
    // no trial runs, and where the focal length is unknown every trial fails: the scored pair stands.
    struct Case {
        const char* name;
        bool sharedByAll; // every track in every photo; else tracks 10..39 skip photo 20
        double warp[3];   // a non-affine displacement per photo
        int unknownFocal; // photos whose camera info has no focal length (-1: none, 0: all)
        std::pair<int, int> pair;
    } cases[] = {
        {"more common tracks", false, {0.0, 0.0, 0.0}, -1, {10, 30}},
        {"unknown focal adds 1001", false, {0.0, 0.0, 0.0}, 30, {10, 20}},
        {"equal penalties: larger parallax", true, {0.0, 10.0, 30.0}, 0, {10, 30}},
    };
    // In the first case photo 20 shares 10 tracks with the others while photos 10 and 30 share 40,
    // so that pair wins. In the second the penalty for photo 30 outweighs this and the pair 10, 20
    // wins with its 10 tracks. In the third the pairs are penalised alike, and the warps 0, 10 and
    // 30 differ most between photos 10 and 30.
    for (const Case& c : cases) {
        FakeDriverItf itf;
        FakeCameraInfo& known = itf.AddCameraInfo(1);
        known.focalState = c.unknownFocal == 0 ? 2 : 0;
        itf.AddCameraInfo(2).focalState = 2;
        for (int i = 0; i < 3; ++i) {
            const int frame = 10 * (i + 1);
            itf.AddPhoto(frame);
            itf.sequenceInfo[frame] = frame == c.unknownFocal ? 2 : 1;
            for (int t = 0; t < 40; ++t) {
                if (frame == 20 && !c.sharedByAll && t >= 10) {
                    continue;
                }
                const double x = 200.0 + 400.0 * (t % 8);
                const double y = 300.0 + 500.0 * (t / 8);
                // The divisors are 4000 * 4000 and 4000 * 3000, so the shift reaches c.warp[i]
                // pixels at the far corner of an image of that size. It is quadratic in the
                // position, so an affine motion cannot absorb it and it counts as parallax.
                itf.observations[frame][t] =
                    CztVect2<double>{x + c.warp[i] * x * x / 1.6e7, y + c.warp[i] * x * y / 1.2e7};
                itf.tracks[t] = -1;
            }
        }
        CztCalibDriver driver(&itf);
        std::set<int> keys;
        int first = -1;
        int second = -1;
        driver.ChooseReferenceFrames(keys, first, second);
        EXPECT_EQ(keys, (std::set<int>{10, 20, 30})) << c.name;
        EXPECT_EQ(std::make_pair(first, second), c.pair) << c.name;
    }
}

TEST(KeyFrameSelector, GapFilling) {
    Video video(0, 100, 1.0);
    video.itf.keyFrameStep = 30;
    video.itf.maxAddedKeyFrames = 10;
    // The gap of 100 exceeds 30 and is split into four steps of 25, the fewest that stay within
    // 30. With room for two added frames, as in the next selection, the fill stops after 25 and
    // 50.
    EXPECT_EQ(video.Select(0, 100), (std::set<int>{0, 25, 50, 75, 100}));
    video.itf.maxAddedKeyFrames = 2;
    EXPECT_EQ(video.Select(0, 100), (std::set<int>{0, 25, 50, 100}));
    // A gap of 0 fills nothing.
    video.itf.keyFrameStep = 0;
    EXPECT_EQ(video.Select(0, 100), (std::set<int>{0, 100}));
}

TEST(KeyFrameSelector, FewerThanFourAliveEndsBeforeThePreviousFrame) {
    Video video(0, 50, 1.0);
    // From frame 21 on three tracks remain, one short of four, so the segment closes at 20, the
    // last frame with enough of them.
    for (int f = 21; f <= 50; ++f) {
        for (int t = 3; t < 35; ++t) {
            video.observations[f].erase(t);
        }
    }
    const std::set<int> keys = video.Select(0, 50);
    EXPECT_TRUE(keys.count(0) != 0);
    EXPECT_TRUE(keys.count(20) != 0);
    EXPECT_TRUE(keys.count(21) == 0);
}

TEST(KeyFrameSelector, DroppedSegmentsNoImageAndCancel) {
    {
        // Every segment loses its tracks at the last frame: nothing survives.
        Video video(0, 30, 1.0);
        for (int t = 1; t < 35; ++t) {
            video.observations[30].erase(t);
        }
        EXPECT_TRUE(video.Select(0, 30).empty());
    }
    {
        Video video(0, 30, 1.0);
        CztKeyFrameSelector selector(&video.observations, 0, 600, 0, 30);
        // An image width of 0 gives a return value of 0, distinct from the -1 that a cancelled
        // selection returns.
        EXPECT_EQ(selector.Select(4, 4.0f, &video.itf), 0);
    }
    {
        Video video(0, 30, 1.0);
        video.itf.cancelAt = 3;
        CztKeyFrameSelector selector(&video.observations, 800, 800, 0, 30);
        EXPECT_EQ(selector.Select(4, 4.0f, &video.itf), -1);
        EXPECT_EQ(video.itf.reports, 4);
    }
}

TEST(MotionResiduals, ModelsAndEnergy) {
    std::map<int, CztVect2<double>> a;
    std::map<int, CztVect2<double>> b;
    for (int t = 0; t < 6; ++t) {
        a[t] = CztVect2<double>{10.0 * t, 5.0 * (t % 3)};
        // x is scaled by 2 and shifted by 1, y is shifted by -3. Models 2 and 3 can follow this;
        // model 0 fits y but not x, whose displacements run from 1 to 51.
        b[t] = CztVect2<double>{2.0 * a[t].x + 1.0, a[t].y - 3.0};
    }
    // Track 9 exists in b alone and has to be skipped; pairing it would spoil the residuals
    // expected to be zero.
    b[9] = CztVect2<double>{0.0, 0.0};
    double ex = 0.0;
    double ey = 0.0;
    ZtMotionResidualEnergy(a, b, 2, ex, ey);
    EXPECT_NEAR(ex, 0.0, 1e-12);
    EXPECT_NEAR(ey, 0.0, 1e-12);
    ZtMotionResidualEnergy(a, b, 0, ex, ey);
    EXPECT_GT(ex, 1.0);
    EXPECT_NEAR(ey, 0.0, 1e-12);
    ZtMotionResidualEnergy(a, b, 3, ex, ey);
    EXPECT_NEAR(ex, 0.0, 1e-6);
    // An unknown model, or too few pairs for the model as with the two tracks below, gives an
    // empty result.
    EXPECT_TRUE(ZtMotionResiduals(a, b, 7).empty());
    std::map<int, CztVect2<double>> two{{0, {0.0, 0.0}}, {1, {1.0, 0.0}}};
    EXPECT_TRUE(ZtMotionResiduals(two, two, 2).empty());
}
