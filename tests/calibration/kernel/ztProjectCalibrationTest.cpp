// The local program's calibration of a submitted project against known cameras: a COLMAP model of
// most photos (in a frame of its own, with noisy observations) and the user's markers, constraints
// and world space in the project.
#include "calibration/kernel/ztProjectCalibration.h"
#include "database/elements/ztGeometricConstraint.h"
#include "tests/calibration/colmapTestSupport.h"
#include "tests/calibration/kernel/calibrationKernelTestSupport.h"
#include "tests/calibration/syntheticScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <string>

namespace {

using Vect = CztVect3<double>;

constexpr int kWidth = 1600;
constexpr int kHeight = 1200;
constexpr double kFocal = 1200.0;
constexpr int kCameras = 10;
// The first points of the scene are the user's: markers in the project, not in COLMAP's model.
constexpr int kUserPoints = 20;

SyntheticSceneOptions Options() {
    SyntheticSceneOptions o;
    o.seed = 117;
    o.cameraCount = kCameras;
    o.arcRadius = 25.0;
    o.arcDegrees = 60.0;
    o.pointCount = 320;
    o.boxMin = {-5.0, -5.0, -5.0};
    o.boxMax = {5.0, 5.0, 5.0};
    o.code = 49;
    o.width = kWidth;
    o.height = kHeight;
    o.focal = kFocal;
    o.noiseSigma = 0.3;
    return o;
}

CztMatrix33 Product(const CztMatrix33& a, const CztMatrix33& b) {
    CztMatrix33 r{{0, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                r.m[3 * i + j] += a.m[3 * i + k] * b.m[3 * k + j];
            }
        }
    }
    return r;
}

CztMatrix33 Transposed(const CztMatrix33& a) {
    CztMatrix33 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[3 * i + j] = a.m[3 * j + i];
        }
    }
    return r;
}

double AngleDegrees(const CztMatrix33& a, const CztMatrix33& b) {
    double trace = 0.0;
    for (int i = 0; i < 9; ++i) {
        trace += a.m[i] * b.m[i];
    }
    return std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

// COLMAP's frame: a fifth of the size, turned 30 degrees about z and moved.
const CztMatrix33 kColmapTurn{
    {std::cos(0.5236), -std::sin(0.5236), 0, std::sin(0.5236), std::cos(0.5236), 0, 0, 0, 1}};
Vect ToColmap(const Vect& p) { return Matrix33TimesVector(kColmapTurn, p) * 0.2 + Vect{1.0, 2.0, 3.0}; }

struct RoadSetup {
    // Photos COLMAP does not place, and the user's markers left in each of them (the first that see
    // the photo, in point order).
    std::set<int> unregistered;
    int markersInUnregistered = 6;
    // Photos COLMAP places; fewer than three makes the road start from scratch.
    int registeredLimit = kCameras;
    double automaticOutliers = 0.0;
    // A user marker moved this far in the first registered photo, on user point 3.
    double movedMarker = 0.0;
};

struct Project : CalibrationDocument {
    explicit Project(const RoadSetup& setup) : scene(MakeSyntheticScene(Options())) {
        const std::int32_t device = AddDevice(kWidth, kHeight, kFocal * 1.03, 1);
        for (int c = 0; c < kCameras; ++c) {
            shots.push_back(AddShot(device, kWidth, kHeight));
            shotOfImage["img" + std::to_string(c)] = shots.back();
        }
        for (int p = 0; p < kUserPoints; ++p) {
            locators.push_back(AddLocator(1));
        }
        std::vector<int> registered;
        for (int c = 0; c < kCameras && static_cast<int>(registered.size()) < setup.registeredLimit; ++c) {
            if (setup.unregistered.count(c) == 0) {
                registered.push_back(c);
            }
        }
        model.cameras[1] = {1, "SIMPLE_RADIAL", kWidth, kHeight, {kFocal, kWidth / 2.0, kHeight / 2.0, 0.0}};
        for (int c : registered) {
            const CztCamParam& truth = scene.cameras[static_cast<std::size_t>(c)];
            const CztMatrix33 rotation = Product(kColmapTurn, truth.rotation);
            double r[9];
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    r[3 * i + j] = rotation.m[3 * j + i];
                }
            }
            CztColmapImage image;
            image.id = c + 1;
            ZtTestRotationToQuaternion(r, image.quaternion);
            const Vect centre = ToColmap(truth.position);
            image.translation = {-(r[0] * centre.x + r[1] * centre.y + r[2] * centre.z),
                                 -(r[3] * centre.x + r[4] * centre.y + r[5] * centre.z),
                                 -(r[6] * centre.x + r[7] * centre.y + r[8] * centre.z)};
            image.camera = 1;
            image.name = "img" + std::to_string(c);
            model.images[image.id] = image;
        }
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::map<int, int> userMarkers;
        bool moved = false;
        for (const SyntheticObservation& s : scene.observations) {
            const bool isRegistered = model.images.count(s.camera + 1) != 0;
            if (s.point < kUserPoints) {
                if (!isRegistered && userMarkers[s.camera]++ >= setup.markersInUnregistered) {
                    continue;
                }
                CztVect2<double> pixel = s.pixel;
                if (setup.movedMarker > 0.0 && !moved && s.point == 3 && s.camera == registered.front()) {
                    pixel.x += setup.movedMarker;
                    moved = true;
                    movedShot = shots[static_cast<std::size_t>(s.camera)];
                }
                AddMarker(shots[static_cast<std::size_t>(s.camera)],
                          locators[static_cast<std::size_t>(s.point)], pixel.x, pixel.y);
                continue;
            }
            if (!isRegistered) {
                continue;
            }
            CztVect2<double> pixel = s.pixel;
            if (unit(random) < setup.automaticOutliers) {
                const double angle = 2.0 * std::numbers::pi * unit(random);
                const double length = 20.0 + 40.0 * unit(random);
                pixel = {pixel.x + length * std::cos(angle), pixel.y + length * std::sin(angle)};
            }
            CztColmapImage& image = model.images.at(s.camera + 1);
            CztColmapPoint& point = model.points[s.point];
            point.id = s.point;
            point.position = ToColmap(scene.points[static_cast<std::size_t>(s.point)]);
            point.track.push_back({image.id, static_cast<int>(image.observations.size())});
            image.observations.push_back({pixel, s.point});
        }
    }

    bool Calibrate() {
        std::string error;
        const bool done = ZtCalibrateProject(Db(), model, shotOfImage, report, error);
        EXPECT_TRUE(done) << error;
        return done;
    }

    // A position for a user point, as an earlier calibration leaves it.
    void Place(int p, const Vect& position) {
        CztLocator& r = *Locator(locators[static_cast<std::size_t>(p)]).GetPointRecord();
        r.m_bHasPosition = true;
        r.m_dPosition[0] = position.x;
        r.m_dPosition[1] = position.y;
        r.m_dPosition[2] = position.z;
    }

    CztCamParam Camera(int c) {
        CztCamParam camera;
        Db().GetShot(shots[static_cast<std::size_t>(c)])->m_camera.GetFrameParams(camera, -1);
        return camera;
    }
    bool Calibrated(int c) {
        return Db().GetShot(shots[static_cast<std::size_t>(c)])->m_camera.IsCalibrated();
    }
    Vect Point(int p) {
        const CztLocator& r = *Locator(locators[static_cast<std::size_t>(p)]).GetPointRecord();
        return {r.m_dPosition[0], r.m_dPosition[1], r.m_dPosition[2]};
    }

    // Per photo, the error of its rotation from the first photo's in degrees and its centre error over
    // the cameras' distance after the best similarity onto the truth; the relative error of the focal
    // length.
    struct Errors {
        std::vector<double> rotation;
        std::vector<double> centre;
        double focal = 0.0;
    };
    Errors Measure() {
        std::vector<Vect> got;
        std::vector<Vect> truth;
        for (int c = 0; c < kCameras; ++c) {
            got.push_back(Camera(c).position);
            truth.push_back(scene.cameras[static_cast<std::size_t>(c)].position);
        }
        SimilarityTransform t;
        EXPECT_TRUE(FitSimilarity(got, truth, t));
        Errors e;
        for (int c = 0; c < kCameras; ++c) {
            const CztCamParam camera = Camera(c);
            const CztCamParam& real = scene.cameras[static_cast<std::size_t>(c)];
            // Relative to the first photo, which no choice of frame changes.
            e.rotation.push_back(AngleDegrees(Product(Transposed(Camera(0).rotation), camera.rotation),
                                              Product(Transposed(scene.cameras[0].rotation), real.rotation)));
            e.centre.push_back(Vect::Length(t.Apply(camera.position) - real.position) / Options().arcRadius);
            e.focal = std::max(e.focal, std::fabs(camera.focal - real.focal) / real.focal);
        }
        return e;
    }

    SyntheticScene scene;
    std::vector<std::int32_t> shots;
    std::vector<std::int32_t> locators;
    std::map<std::string, std::int32_t> shotOfImage;
    CztColmapModel model;
    CztProjectCalibrationReport report;
    std::int32_t movedShot = -1;
};

int AutomaticPoints(CztDatabase& db) {
    int count = 0;
    for (auto it = db.GetLocators(); !it.IsDone(); it.Next()) {
        count += it.Current()->m_nKind == 3 ? 1 : 0;
    }
    return count;
}

} // namespace

// Photos COLMAP cannot place come back placed by their six user markers; with 1 % and 5 % of COLMAP's
// observations gross outliers the photos of the user's markers stay where they belong.
TEST(ProjectCalibration, PlacesPhotosByMarkersWhateverTheOutliers) {
    for (const double outliers : {0.0, 0.01, 0.05}) {
        SCOPED_TRACE(outliers);
        RoadSetup setup;
        setup.unregistered = {4, 7};
        setup.automaticOutliers = outliers;
        Project project(setup);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(project.Calibrate());
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(project.report.fromScratch);
        EXPECT_EQ(project.report.registered, kCameras - 2);
        EXPECT_EQ(project.report.placed, kCameras);
        EXPECT_EQ(project.report.placedByMarkers, 2);
        EXPECT_TRUE(project.report.disagreeing.empty());
        const Project::Errors e = project.Measure();
        for (int c = 0; c < kCameras; ++c) {
            EXPECT_TRUE(project.Calibrated(c)) << c;
            EXPECT_LT(e.rotation[static_cast<std::size_t>(c)], setup.unregistered.count(c) ? 0.5 : 0.05) << c;
            EXPECT_LT(e.centre[static_cast<std::size_t>(c)], setup.unregistered.count(c) ? 0.01 : 0.002) << c;
        }
        EXPECT_LT(e.focal, 0.01);
        // The outliers went, the good observations stayed as automatic markers.
        if (outliers > 0.0) {
            EXPECT_GT(project.report.droppedAutomatic, 0);
        }
        EXPECT_GT(AutomaticPoints(project.Db()), 250);
    }
}

// A distance constraint between two user points sets the scale; a world space puts its origin and
// axes where it says and its reference distance sets the scale.
TEST(ProjectCalibration, HonoursDistanceConstraintAndWorldSpace) {
    {
        Project project(RoadSetup{});
        auto* distance = new CztPointConstraint(CztPointConstraint::kDistance);
        distance->AddLocatorId(project.locators[0]);
        distance->AddLocatorId(project.locators[1]);
        distance->SetDistance(7.5);
        project.Db().AddGeometricConstraint(distance, false);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(project.Calibrate());
        testing::internal::GetCapturedStdout();
        EXPECT_NEAR(Vect::Length(project.Point(0) - project.Point(1)) / 7.5, 1.0, 0.001);
    }
    {
        Project project(RoadSetup{});
        // The world space of an earlier calibration, whose points had positions then.
        for (int p = 0; p < 3; ++p) {
            project.Place(p, project.scene.points[static_cast<std::size_t>(p)] * 0.5);
        }
        auto* space = new CsgWorldSpace;
        space->SetOrigin(project.locators[0]);
        space->SetFirstAxis({project.locators[1], -1, -1});
        space->SetSecondAxis({project.locators[2], -1, -1});
        space->SetAxisCodes(1, 2);
        space->SetReferenceIds(project.locators[3], project.locators[4]);
        space->SetReferenceDistance(4.0);
        project.Db().AddEntity(space, false);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(project.Calibrate());
        testing::internal::GetCapturedStdout();
        const Vect origin = project.Point(0);
        const Vect x = project.Point(1);
        const Vect y = project.Point(2);
        const double size = Vect::Length(x - origin);
        EXPECT_LT(Vect::Length(origin), 1e-6 * size);
        EXPECT_GT(x.x, 0.0);
        EXPECT_LT(std::hypot(x.y, x.z), 1e-6 * size);
        EXPECT_GT(y.y, 0.0);
        EXPECT_LT(std::fabs(y.z), 1e-6 * size);
        EXPECT_NEAR(Vect::Length(project.Point(3) - project.Point(4)) / 4.0, 1.0, 0.001);
    }
}

// Survey points carry the result into the surveyed frame: the points land on their coordinates and
// the cameras on the true ones, with no fit of ours.
TEST(ProjectCalibration, HonoursSurveyPoints) {
    Project project(RoadSetup{});
    for (int p = 0; p < 4; ++p) {
        auto* survey = new CztPointConstraint(CztPointConstraint::kSurveyPoint);
        survey->AddLocatorId(project.locators[static_cast<std::size_t>(p)]);
        const Vect& truth = project.scene.points[static_cast<std::size_t>(p)];
        survey->SetPoint(truth.x, truth.y, truth.z);
        project.Db().AddGeometricConstraint(survey, false);
    }
    testing::internal::CaptureStdout();
    ASSERT_TRUE(project.Calibrate());
    testing::internal::GetCapturedStdout();
    for (int p = 0; p < 4; ++p) {
        EXPECT_LT(Vect::Length(project.Point(p) - project.scene.points[static_cast<std::size_t>(p)]), 0.02)
            << p;
    }
    for (int c = 0; c < kCameras; ++c) {
        EXPECT_LT(Vect::Length(project.Camera(c).position -
                               project.scene.cameras[static_cast<std::size_t>(c)].position),
                  0.002 * Options().arcRadius)
            << c;
    }
}

// A user marker 30 px off is reported with its residual and kept in the project.
TEST(ProjectCalibration, ReportsAUserMarkerThatDisagrees) {
    RoadSetup setup;
    setup.movedMarker = 30.0;
    Project project(setup);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(project.Calibrate());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(project.report.disagreeing.size(), 1u);
    const CztDisagreeingMarker& off = project.report.disagreeing.front();
    EXPECT_EQ(off.locator, project.locators[3]);
    EXPECT_EQ(off.shot, project.movedShot);
    EXPECT_NEAR(off.residual, 30.0, 2.0);
    const std::int32_t point = project.Locator(project.locators[3]).GetPointId();
    const CztMultiKey key{CztMarkerDatabase::kPlaneCode, 0, off.shot, point};
    ASSERT_TRUE(project.Db().GetMarkerDatabase().Contains(key));
    EXPECT_EQ(project.Db().GetMarkerDatabase().At(key).m_dResidual, off.residual);
    EXPECT_EQ(project.Db().GetMarkerDatabase().At(key).m_nState, CztMarker::kStateManual);
    const Project::Errors e = project.Measure();
    EXPECT_LT(*std::max_element(e.rotation.begin(), e.rotation.end()), 0.05);
}

// Two photos placed by COLMAP are too few to start from: the user's markers calibrate the project
// from scratch.
TEST(ProjectCalibration, TooFewRegistrationsStartFromScratch) {
    RoadSetup setup;
    setup.registeredLimit = 2;
    Project project(setup);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(project.Calibrate());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(project.report.fromScratch);
    EXPECT_EQ(project.report.placed, kCameras);
    const Project::Errors e = project.Measure();
    EXPECT_LT(*std::max_element(e.rotation.begin(), e.rotation.end()), 0.5);
}

// A re-submission: the points of the earlier run give way to the new ones, the user's stay.
TEST(ProjectCalibration, ResubmissionReplacesTheEarlierAutomaticPoints) {
    Project project(RoadSetup{});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(project.Calibrate());
    const int first = AutomaticPoints(project.Db());
    ASSERT_TRUE(project.Calibrate());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(AutomaticPoints(project.Db()), first);
    for (int p = 0; p < kUserPoints; ++p) {
        EXPECT_NE(project.Db().GetLocator(
                      project.Locator(project.locators[static_cast<std::size_t>(p)]).GetPointId()),
                  nullptr);
    }
    const Project::Errors e = project.Measure();
    EXPECT_LT(*std::max_element(e.rotation.begin(), e.rotation.end()), 0.05);
}
