#include "calibration/driver/ztCalibDriver.h"
#include "tests/calibration/driverTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>

namespace {

SyntheticSceneOptions SixPhotos() {
    SyntheticSceneOptions o;
    o.seed = 7;
    o.cameraCount = 6;
    o.arcRadius = 25.0;
    o.arcDegrees = 60.0;
    o.pointCount = 30;
    o.boxMin = {-5.0, -5.0, -5.0};
    o.boxMax = {5.0, 5.0, 5.0};
    o.code = 49;
    o.focal = 3000.0;
    o.distortion[0] = -0.02;
    o.noiseSigma = 0.5;
    o.outlierFraction = 0.0;
    o.outlierPixels = 45.0;
    return o;
}

// Six photos on a 60 degree arc around 60 points, a free shared focal length and k1, and 4 % of
// the observations moved by 30 to 60 pixels (the benchmark runs the same with 20 photos and 400 points).
SyntheticSceneOptions MovedObservationPhotos() {
    SyntheticSceneOptions o = SixPhotos();
    o.seed = 42;
    o.cameraCount = 6;
    o.pointCount = 60;
    o.outlierFraction = 0.04;
    o.outlierPixels = 30.0;
    o.outlierPixelsMax = 60.0;
    return o;
}

// Chooses the key frames and the reference pair, then runs the calibration.
int ChooseAndRun(CztCalibDriver& driver, FakeDriverItf& itf) {
    std::set<int> keys;
    int first = -1;
    int second = -1;
    driver.ChooseReferenceFrames(keys, first, second);
    itf.keyFrames = keys;
    itf.reference1 = first;
    itf.reference2 = second;
    EXPECT_NE(first, second);
    return driver.Run(false, false, false, {});
}

double AngleBetween(const CztMatrix33& a, const CztMatrix33& b) {
    // trace(A^T B) = 1 + 2 cos(angle)
    double trace = 0.0;
    for (int i = 0; i < 9; ++i) {
        trace += a.m[i] * b.m[i];
    }
    return std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

CztMatrix33 Product(const CztMatrix33& a, const CztMatrix33& b) {
    CztMatrix33 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                r.m[3 * i + j] += a.m[3 * i + k] * b.m[3 * k + j];
            }
        }
    }
    return r;
}

struct Accuracy {
    double centre = 0.0;   // largest centre error / camera distance
    double rotation = 0.0; // degrees
    double focal = 0.0;    // relative
    double points = 0.0;   // rms distance of the written points from the truth
    double rms = 0.0;      // pixels, over the kept observations of the written points
    int keptMoved = 0;     // moved observations of written points that the driver kept
};

// Compares the written results with the truth after the similarity fitted on the centres, or after
// the given transform from the result's frame into the truth's.
Accuracy Measure(const PhotoProblem& problem, const CztCalibDriver& driver, bool align,
                 SimilarityTransform t = {}) {
    Accuracy a;
    const FakeDriverItf& itf = problem.itf;
    std::vector<CztVect3<double>> from;
    std::vector<CztVect3<double>> to;
    for (const auto& [frame, camera] : itf.cameraResults) {
        from.push_back(camera.position);
        to.push_back(problem.scene.cameras[frame].position);
    }
    if (align) {
        EXPECT_TRUE(FitSimilarity(from, to, t));
    }
    for (const auto& [frame, camera] : itf.cameraResults) {
        const CztCamParam& truth = problem.scene.cameras[frame];
        const CztVect3<double> c = t.Apply(camera.position);
        const double distance =
            std::sqrt(truth.position.x * truth.position.x + truth.position.y * truth.position.y +
                      truth.position.z * truth.position.z);
        const double error = std::sqrt((c.x - truth.position.x) * (c.x - truth.position.x) +
                                       (c.y - truth.position.y) * (c.y - truth.position.y) +
                                       (c.z - truth.position.z) * (c.z - truth.position.z));
        a.centre = std::max(a.centre, error / distance);
        a.rotation = std::max(a.rotation, AngleBetween(Product(t.rotation, camera.rotation), truth.rotation));
        a.focal = std::max(a.focal, std::fabs(camera.focal - truth.focal) / truth.focal);
    }
    double pointSquares = 0.0;
    double sum = 0.0;
    int count = 0;
    for (const auto& [track, p] : itf.pointResults) {
        const CztVect3<double> d = t.Apply(p) - problem.scene.points[track];
        pointSquares += CztVect3<double>::Dot(d, d);
        for (const auto& [frame, camera] : itf.cameraResults) {
            auto obs = itf.observations.find(frame);
            if (obs == itf.observations.end() || obs->second.count(track) == 0) {
                continue;
            }
            CztVect2<double> aside;
            if (driver.m_setAside.Find(frame, track, aside)) {
                continue;
            }
            a.keptMoved += problem.movedObservations.count({frame, track}) != 0 ? 1 : 0;
            CztVect2<double> pixel;
            if (camera.ProjectPoint(p, pixel)) {
                const CztVect2<double>& o = obs->second.at(track);
                sum += (pixel.x - o.x) * (pixel.x - o.x) + (pixel.y - o.y) * (pixel.y - o.y);
                ++count;
            }
        }
    }
    a.points = itf.pointResults.empty() ? 1e9 : std::sqrt(pointSquares / itf.pointResults.size());
    a.rms = count > 0 ? std::sqrt(sum / count) : 1e9;
    return a;
}

} // namespace

TEST(CalibDriver, PhotoSetEndToEnd) {
    PhotoProblem problem;
    FillPhotoProblem(problem, SixPhotos());
    // The lens distortion is known: a free k1 makes every adjustment many times longer.
    problem.itf.infos[1]->distortionState = 0;
    problem.itf.infos[1]->distortion[0] = -0.02;
    FakeDriverItf& itf = problem.itf;
    CztCalibDriver driver(&itf);
    std::set<int> keys;
    int first = -1;
    int second = -1;
    driver.ChooseReferenceFrames(keys, first, second);
    itf.keyFrames = keys;
    itf.reference1 = first;
    itf.reference2 = second;
    ASSERT_NE(first, second);
    const int status = driver.Run(false, false, false, {});
    ASSERT_EQ(status, kZtCalibDone) << "frames left " << driver.m_progress.m_FramesLeft.size();

    const Accuracy a = Measure(problem, driver, true);
    EXPECT_LT(a.centre, 0.005);
    EXPECT_LT(a.rotation, 0.2);
    EXPECT_LT(a.focal, 0.005);
    EXPECT_LE(a.rms, 0.75);
    EXPECT_EQ(a.keptMoved, 0);
}

// A coordinate system on three clean points (origin, x towards the first, y towards the second) and
// its reference distance: the frame of the result is known, and so is the transform back to the truth.
SimilarityTransform SetCoordinateSystem(PhotoProblem& problem) {
    const std::vector<CztVect3<double>>& points = problem.scene.points;
    int o = -1;
    int a = -1;
    int b = -1;
    for (int p = 0; p < static_cast<int>(points.size()); ++p) {
        if (problem.outlierTracks.count(p) != 0) {
            continue;
        }
        if (o < 0 || points[p].x < points[o].x) {
            o = p;
        }
        if (a < 0 || points[p].x > points[a].x) {
            a = p;
        }
        if (b < 0 || points[p].y > points[b].y) {
            b = p;
        }
    }
    auto coordinates = std::make_unique<FakeCoordSystem>();
    coordinates->origin = o;
    coordinates->first.kind = 0;
    coordinates->first.direction = 0;
    coordinates->first.ids[0] = a;
    coordinates->second.kind = 0;
    coordinates->second.direction = 1;
    coordinates->second.ids[0] = b;
    coordinates->referenceA = o;
    coordinates->referenceB = a;
    const CztVect3<double> oa = points[a] - points[o];
    coordinates->distance = CztVect3<double>::Length(oa);
    problem.itf.coordinateSystem = std::move(coordinates);

    // The frame's axes in truth coordinates are the columns of the rotation back to the truth.
    CztVect3<double> u = oa;
    CztVect3<double>::Normalize(u);
    CztVect3<double> w = points[b] - points[o];
    w = w - u * CztVect3<double>::Dot(u, w);
    CztVect3<double>::Normalize(w);
    const CztVect3<double> n = CztVect3<double>::Cross(u, w);
    SimilarityTransform back;
    back.rotation = CztMatrix33{{u.x, w.x, n.x, u.y, w.y, n.y, u.z, w.z, n.z}};
    back.translation = points[o];
    return back;
}

TEST(CalibDriver, PhotoSetWithMovedObservations) {
    // Without a coordinate system the result is compared after a fitted similarity; with one, as
    // written.
    for (const bool coordinateSystem : {false, true}) {
        SCOPED_TRACE(coordinateSystem ? "coordinate system" : "normalised");
        PhotoProblem problem;
        FillPhotoProblem(problem, MovedObservationPhotos());
        ASSERT_FALSE(problem.outlierTracks.empty());
        const SimilarityTransform back =
            coordinateSystem ? SetCoordinateSystem(problem) : SimilarityTransform{};
        CztCalibDriver driver(&problem.itf);
        ASSERT_EQ(ChooseAndRun(driver, problem.itf), kZtCalibDone)
            << "frames left " << driver.m_progress.m_FramesLeft.size();
        ASSERT_EQ(problem.itf.cameraResults.size(), problem.scene.cameras.size());
        EXPECT_EQ(driver.m_progress.m_bCoordSystemUsed, coordinateSystem);
        const Accuracy a = Measure(problem, driver, !coordinateSystem, back);
        EXPECT_LT(a.centre, 0.005);
        EXPECT_LT(a.rotation, 0.2);
        EXPECT_LT(a.focal, 0.005);
        // The kept observations: a moved one is set aside, its track keeps the others.
        EXPECT_LE(a.rms, 0.75);
        EXPECT_EQ(a.keptMoved, 0);
    }
}

// Seven photos at 1024 x 768 px with a focal length of 1000 px and a free k1 around 90 points, with
// gross errors of 20 to 100 px in tracks of five views or more. Every gross error is set aside (or
// its track not written), hardly any good observation is, the points keep their good observations,
// and cameras, points and focal length come out within 1.5 times the errors of the clean scene.
TEST(CalibDriver, GrossErrorsAreSetAsideAndTheResultStaysAccurate) {
    SyntheticSceneOptions o;
    o.seed = 3;
    o.cameraCount = 7;
    o.arcRadius = 10.0;
    o.arcDegrees = 90.0;
    o.pointCount = 90;
    o.boxMin = {-6.0, -3.0, -6.0};
    o.boxMax = {6.0, 3.0, 6.0};
    o.width = 1024;
    o.height = 768;
    o.focal = 1000.0;
    o.noiseSigma = 0.5;
    struct Case {
        const char* what;
        double share;
    };
    const Case cases[] = {{"clean", 0.0}, {"1 %", 0.01}, {"5 %", 0.05}};
    Accuracy clean;
    std::size_t cleanPoints = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhotoProblem problem;
        FillPhotoProblem(problem, o);
        PlantGrossErrors(problem, c.share, 20.0, 100.0, 5, 11);
        CztCalibDriver driver(&problem.itf);
        ASSERT_EQ(ChooseAndRun(driver, problem.itf), kZtCalibDone);
        const Accuracy a = Measure(problem, driver, true);
        int goodAside = 0;
        int good = 0;
        int movedKept = 0;
        for (const auto& [frame, tracks] : problem.itf.observations) {
            for (const auto& [track, pixel] : tracks) {
                CztVect2<double> aside;
                const bool setAside = driver.m_setAside.Find(frame, track, aside);
                if (problem.movedObservations.count({frame, track}) != 0) {
                    movedKept += !setAside && problem.itf.pointResults.count(track) != 0 ? 1 : 0;
                } else {
                    ++good;
                    goodAside += setAside ? 1 : 0;
                }
            }
        }
        std::ostringstream result;
        result << problem.movedObservations.size() << " moved, " << goodAside << " of " << good
               << " good set aside, " << problem.itf.pointResults.size() << " points; rotation " << a.rotation
               << " deg, focal " << a.focal << ", points " << a.points << ", rms " << a.rms << " px";
        SCOPED_TRACE(result.str());
        EXPECT_EQ(movedKept, 0);
        EXPECT_LT(goodAside, 0.005 * good);
        if (c.share == 0.0) {
            clean = a;
            cleanPoints = problem.itf.pointResults.size();
            continue;
        }
        EXPECT_FALSE(problem.movedObservations.empty());
        EXPECT_GE(problem.itf.pointResults.size(), 0.9 * cleanPoints);
        EXPECT_LE(a.rotation, 1.5 * clean.rotation);
        EXPECT_LE(a.focal, 1.5 * clean.focal);
        EXPECT_LE(a.points, 1.5 * clean.points);
        EXPECT_LE(a.rms, 0.75);
    }
}
