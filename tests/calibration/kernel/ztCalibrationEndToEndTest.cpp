#include "calibration/kernel/ztCalibrationKernel.h"
#include "scenegraph/sgNotifier.h"
#include "tests/calibration/kernel/calibrationKernelTestSupport.h"
#include "tests/support/scene/ztTwentyPhotos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <optional>
#include <vector>

// The real driver on a whole scene: twenty photos of 1600 x 1200 pixels (their sizes read from a JPEG
// header) around 10 m of points, one device whose focal length starts 3 % off and is free per photo,
// markers at the noisy projections and a world space on four locators.

namespace {

using Vect = CztVect3<double>;
using twentyphotos::kHeight;
using twentyphotos::kWidth;

double Angle(const CztMatrix33& a, const CztMatrix33& b) {
    double trace = 0.0;
    for (int i = 0; i < 9; ++i) {
        trace += a.m[i] * b.m[i];
    }
    return std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / std::numbers::pi;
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

struct CameraState {
    CztCamParam record;
    bool calibrated;
};

struct LocatorState {
    Vect position;
    bool hasPosition;
    bool operator==(const LocatorState&) const = default;
};

bool SameBits(const CztCamParam& a, const CztCamParam& b) {
    const double left[] = {a.position.x, a.position.y, a.position.z, a.focal,  a.cx,    a.cy,
                           a.disto[0],   a.disto[1],   a.disto[2],   a.aspect, a.width, a.height};
    const double right[] = {b.position.x, b.position.y, b.position.z, b.focal,  b.cx,    b.cy,
                            b.disto[0],   b.disto[1],   b.disto[2],   b.aspect, b.width, b.height};
    return a.calibrated == b.calibrated && a.type == b.type && std::memcmp(left, right, sizeof left) == 0 &&
           std::memcmp(a.rotation.m, b.rotation.m, sizeof a.rotation.m) == 0;
}

// The document comes before the scene that is built into its database.
struct DocumentFirst {
    CalibrationDocument doc;
};

// The scene in the database of a calibration document.
struct EndToEnd : DocumentFirst, twentyphotos::Scene {
    explicit EndToEnd(std::optional<std::pair<int, int>> keepOnly = std::nullopt)
        : twentyphotos::Scene(doc.Db(), keepOnly) {
        EXPECT_TRUE(imageRead);
    }

    std::vector<CameraState> Cameras() {
        std::vector<CameraState> states;
        for (std::int32_t id : shots) {
            CameraState s;
            doc.Db().GetShot(id)->m_camera.GetFrameParams(s.record, -1);
            s.calibrated = doc.Db().GetShot(id)->m_camera.IsCalibrated();
            states.push_back(s);
        }
        return states;
    }
    std::vector<LocatorState> Locators() {
        std::vector<LocatorState> states;
        for (std::int32_t id : locators) {
            const CztLocator& r = *doc.Locator(id).GetPointRecord();
            states.push_back({{r.m_dPosition[0], r.m_dPosition[1], r.m_dPosition[2]}, r.m_bHasPosition});
        }
        return states;
    }

    // Largest centre error relative to the cameras' distance, rotation error in degrees and relative
    // focal error of the installed cameras against the truth in the world frame, not aligned.
    struct Errors {
        double centre = 0.0;
        double rotation = 0.0;
        double focal = 0.0;
    };
    Errors Measure() {
        Errors e;
        for (std::size_t c = 0; c < shots.size(); ++c) {
            CztCamParam got;
            doc.Db().GetShot(shots[c])->m_camera.GetFrameParams(got, -1);
            const CztCamParam& truth = scene.cameras[c];
            e.centre = std::max(e.centre,
                                Vect::Length(got.position - ToWorld(truth.position)) / (scale * o.arcRadius));
            e.rotation = std::max(e.rotation, Angle(got.rotation, Product(toWorld, truth.rotation)));
            e.focal = std::max(e.focal, std::fabs(got.focal - truth.focal) / truth.focal);
        }
        return e;
    }
};

// The driver's photo-set bounds hold for the rotations. Every photo has a focal length of its own (status 1),
// so each camera's distance trades against its focal length along its axis: centres and focal lengths get a
// wider bound than with one shared focal length.
constexpr double kCentreBound = 0.02;
constexpr double kRotationBound = 0.2;
constexpr double kFocalBound = 0.02;
// Points in the world frame, whose box is 20 units wide.
constexpr double kPointBound = 0.15;

void ExpectWithinBounds(EndToEnd& e, int except = -1) {
    const EndToEnd::Errors errors = e.Measure();
    EXPECT_LT(errors.centre, kCentreBound);
    EXPECT_LT(errors.rotation, kRotationBound);
    EXPECT_LT(errors.focal, kFocalBound);
    const std::vector<CameraState> cameras = e.Cameras();
    for (const CameraState& c : cameras) {
        EXPECT_TRUE(c.calibrated);
        EXPECT_EQ(c.record.width, kWidth);
        EXPECT_EQ(c.record.height, kHeight);
    }
    const std::vector<LocatorState> locators = e.Locators();
    for (std::size_t p = 0; p < locators.size(); ++p) {
        if (static_cast<int>(p) != except) {
            EXPECT_TRUE(locators[p].hasPosition);
            EXPECT_LT(Vect::Length(locators[p].position - e.ToWorld(e.scene.points[p])), kPointBound) << p;
        }
    }
}

} // namespace

TEST(CalibrationEndToEnd, CalibrateInstallsOneUndoableStep) {
    EndToEnd e;
    ASSERT_EQ(e.doc.Db().GetShot(e.shots[0])->GetImageWidth(), kWidth);
    const std::vector<CameraState> cameras = e.Cameras();
    const std::vector<LocatorState> locators = e.Locators();
    PromptAnswerer prompts(CztMessagePromptNotifier::kAnswerNo);
    CountingSubscriber changed(kSceneGraphNotification, CsgCalibrationNotifier::kCode);

    testing::internal::CaptureStdout();
    CztCalibrationResult result;
    e.doc.calibration.Calibrate(result, false);
    const std::string progress = testing::internal::GetCapturedStdout();
    EXPECT_NE(progress.find("Initializing Reference Frames ..."), std::string::npos);
    EXPECT_TRUE(result.m_bPossible);
    EXPECT_TRUE(result.m_bSuccess);
    EXPECT_GT(result.m_dScore, 0.0);
    EXPECT_LT(result.m_dScore, 1.0);
    EXPECT_EQ(prompts.texts.size(), 1u); // the success text
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(e.doc.main.GetUndoCount(), 1);
    ExpectWithinBounds(e);

    e.doc.main.UndoSteps(1);
    EXPECT_EQ(changed.count, 2);
    const std::vector<CameraState> undone = e.Cameras();
    for (std::size_t c = 0; c < cameras.size(); ++c) {
        EXPECT_TRUE(SameBits(undone[c].record, cameras[c].record)) << c;
        EXPECT_EQ(undone[c].calibrated, cameras[c].calibrated);
    }
    EXPECT_EQ(e.Locators(), locators);

    e.doc.main.RedoSteps(1);
    EXPECT_EQ(changed.count, 3);
    ExpectWithinBounds(e);
}

// A point seen six times, once 40 pixels off: the driver keeps the point where the five good
// observations put it, the moved marker gets a residual of about 40 pixels, and the rest of the
// scene stays within its bounds.
TEST(CalibrationEndToEnd, GrossOutlierShowsInItsMarkerOnly) {
    constexpr int kPoint = 9; // not a world-space point
    EndToEnd e({{kPoint, 6}});
    ASSERT_EQ(std::find(e.anchors.begin(), e.anchors.end(), kPoint), e.anchors.end());
    const std::int32_t pointId = e.doc.Locator(e.locators[kPoint]).GetPointId();
    CztCombinationIterator it;
    e.doc.Db().GetMarkerDatabase().MarkersOfLocator(it, CztMarkerDatabase::kPlaneCode, 0, 0, pointId);
    std::vector<CztMarker*> markers;
    for (; it.IsValid(); it.Next()) {
        markers.push_back(it.GetRecord());
    }
    ASSERT_EQ(markers.size(), 6u);
    markers[2]->m_dX += 24.0;
    markers[2]->m_dY -= 32.0;

    PromptAnswerer prompts(CztMessagePromptNotifier::kAnswerNo);
    testing::internal::CaptureStdout();
    CztCalibrationResult result;
    e.doc.calibration.Calibrate(result, false);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(result.m_bSuccess);
    EXPECT_EQ(e.doc.main.GetUndoCount(), 1);
    for (std::size_t m = 0; m < markers.size(); ++m) {
        if (m == 2) {
            EXPECT_NEAR(markers[m]->m_dResidual, 40.0, 2.0);
        } else {
            EXPECT_LT(markers[m]->m_dResidual, 2.0) << m;
        }
    }
    ExpectWithinBounds(e);
}
