#include "calibration/kernel/ztCalibrationKernel.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgWorldSpace.h"
#include "tests/calibration/kernel/calibrationKernelTestSupport.h"
#include "tests/calibration/syntheticScene.h"
#include "tests/foundation/ztTestFiles.h"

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

constexpr int kWidth = 1600;
constexpr int kHeight = 1200;

SyntheticSceneOptions TwentyPhotos() {
    SyntheticSceneOptions o;
    o.seed = 40;
    o.cameraCount = 20;
    o.arcRadius = 25.0;
    o.arcDegrees = 60.0;
    o.pointCount = 60;
    o.boxMin = {-5.0, -5.0, -5.0};
    o.boxMax = {5.0, 5.0, 5.0};
    o.code = 49;
    o.width = kWidth;
    o.height = kHeight;
    o.focal = 1200.0;
    o.noiseSigma = 0.5;
    return o;
}

// One photo file for every shot: only its header is read (a JPEG: the PNG loader reads no sizes
// without decoding).
const CztString& PhotoPath() {
    static ZtTestFolder folder;
    static const CztString path = [] {
        const CztString p = folder / CztString(u"photo.jpg");
        CztImageT<CztColor> image(kWidth, kHeight, true);
        EXPECT_TRUE(CztJPGSaver().Save(&image, p));
        return p;
    }();
    return path;
}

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

Vect Unit(const Vect& v) { return v * (1.0 / Vect::Length(v)); }

// A corner point, the point farthest from it, the one farthest from the line through both and the
// one farthest from the second.
std::vector<int> SpreadPoints(const std::vector<Vect>& points) {
    auto best = [&](auto score) {
        int found = 0;
        for (int p = 1; p < static_cast<int>(points.size()); ++p) {
            if (score(points[p]) > score(points[found])) {
                found = p;
            }
        }
        return found;
    };
    const int o = best([](const Vect& p) { return -(p.x + p.y + p.z); });
    const int a = best([&](const Vect& p) { return Vect::Length(p - points[o]); });
    const Vect axis = Unit(points[a] - points[o]);
    const int b = best([&](const Vect& p) { return Vect::Length(Vect::Cross(axis, p - points[o])); });
    const int c =
        best([&](const Vect& p) { return Vect::Length(p - points[a]) + Vect::Length(p - points[b]); });
    return {o, a, b, c};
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

// The scene in the database, with the truth expressed in the world space's frame.
struct EndToEnd {
    // keepOnly: the observations of point p are limited to the first n photos that see it.
    explicit EndToEnd(std::optional<std::pair<int, int>> keepOnly = std::nullopt)
        : scene(MakeSyntheticScene(o)) {
        const std::int32_t device = doc.AddDevice(kWidth, kHeight, o.focal * 1.03, 1);
        for (std::size_t c = 0; c < scene.cameras.size(); ++c) {
            auto* shot = new CztShot;
            EXPECT_TRUE(shot->SetImageFile(PhotoPath(), CztShot::kKindPlanar));
            shot->m_camera.SetCameraDeviceId(device);
            shot->ResetCameraFrames(49);
            shots.push_back(doc.Db().AddShot(shot, false));
        }
        // Four points far apart carry the world space (a frame on close points would turn with their
        // noise); they had positions before, as did every third point.
        anchors = SpreadPoints(scene.points);
        for (int p = 0; p < static_cast<int>(scene.points.size()); ++p) {
            const bool anchor = std::find(anchors.begin(), anchors.end(), p) != anchors.end();
            locators.push_back(doc.AddLocator(1, anchor || p % 3 == 0 ? &scene.points[p] : nullptr));
        }
        std::map<int, int> kept;
        for (const SyntheticObservation& s : scene.observations) {
            if (keepOnly && s.point == keepOnly->first && kept[s.point]++ >= keepOnly->second) {
                continue;
            }
            doc.AddMarker(shots[s.camera], locators[s.point], s.pixel.x, s.pixel.y);
        }

        const Vect& origin = scene.points[anchors[0]];
        const Vect& a = scene.points[anchors[1]];
        const Vect& b = scene.points[anchors[2]];
        const Vect& c = scene.points[anchors[3]];
        space = new CsgWorldSpace;
        space->SetOrigin(locators[anchors[0]]);
        space->SetFirstAxis({locators[anchors[1]], -1, -1});
        space->SetSecondAxis({locators[anchors[2]], -1, -1});
        space->SetAxisCodes(1, 2);
        space->SetReferenceIds(locators[anchors[1]], locators[anchors[3]]);
        const double trueLength = Vect::Length(a - c);
        space->SetReferenceDistance(2.0 * trueLength);
        doc.Db().AddEntity(space, false);

        // The world space's frame: x towards the first axis point, z normal to the plane of the
        // two axes, distances doubled.
        const Vect u = Unit(a - origin);
        const Vect n = Unit(Vect::Cross(u, b - origin));
        const Vect w = Vect::Cross(n, u);
        toWorld = CztMatrix33{{u.x, u.y, u.z, w.x, w.y, w.z, n.x, n.y, n.z}};
        worldOrigin = origin;
        scale = 2.0;
    }

    Vect ToWorld(const Vect& p) const { return Matrix33TimesVector(toWorld, p - worldOrigin) * scale; }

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

    SyntheticSceneOptions o = TwentyPhotos();
    SyntheticScene scene;
    CalibrationDocument doc;
    std::vector<std::int32_t> shots;
    std::vector<std::int32_t> locators;
    std::vector<int> anchors;
    CsgWorldSpace* space = nullptr;
    CztMatrix33 toWorld;
    Vect worldOrigin;
    double scale = 1.0;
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
