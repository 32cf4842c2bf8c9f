/*
 * Runs the robust estimators on synthetic scenes whose answers are known, then calls the solvers,
 * residuals and geometry helpers directly with exact, boundary and degenerate input. The random
 * scenes come from fixed seeds, so a failure repeats. A scene builder derives its observations
 * from a true model and spoils those that IsOutlier picks; the test hands them over through
 * AddData or SetModelContext, sets the scoring limits, calls Run, and reads model 0 and its inlier
 * keys. The segment tests also rely on shared matcher state: the segment array and the axes must
 * be set before a segment plane is solved or scored.
 */
#include "matching/ztRobustEstimator.h"
#include "numerics/camera/ztMatcherSegment.h"
#include "platform/ztParallelFor.h"
#include "robustTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace robusttest;

using PointEstimator = CztRobustEstimator<CztModelPointFromCameras, CztGenericRANSAC<CztScoring_RANSAC>>;
using ResectionEstimator = CztRobustEstimator<CztModelResection, CztGenericRANSAC<CztScoring_RANSAC>>;
using LineEstimator = CztRobustEstimator<CztModelLine, CztGenericRANSAC<CztScoring_MSAC>>;
using SegmentPlaneEstimator = CztRobustEstimator<CztModelSegmentPlane, CztPlaneSAC>;

// ---- 1: a point seen by ten cameras, three observations far off.

struct PointScene {
    V3 truth{1, 2, 3};
    std::vector<CztModel_P2Cam> data;
};

// The cameras stand on a circle of radius 10 around the point, 0.6 rad apart. Ten of them cover
// 5.4 rad, less than a full turn, so no two share a direction, and their height above the point
// grows from 2.0 to 4.7.
PointScene MakePointScene() {
    PointScene scene;
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 0.3);
    for (int i = 0; i < 10; ++i) {
        const double angle = 0.6 * i;
        const CztCamParam camera =
            LookAt(scene.truth + V3{10 * std::cos(angle), 10 * std::sin(angle), 2.0 + 0.3 * i}, scene.truth);
        // The braces fix the order of the two draws from left to right, so the seed gives x and y
        // the same noise on any compiler.
        V2 pixel = Project(camera, scene.truth) + V2{noise(random), noise(random)};
        if (IsOutlier(i)) {
            // The shift depends on i, so the off observations do not agree on some other point.
            // Even the smallest possible one, (60, -40), is about 72 pixels long, far above the
            // noise of 0.3.
            pixel += V2{60.0 + 10 * i, -40.0};
        }
        scene.data.push_back({camera, pixel});
    }
    return scene;
}

TEST(RobustModels, PointFromCamerasFindsThePointAndTheOffObservations) {
    const PointScene scene = MakePointScene();
    PointEstimator estimator(20, false);
    estimator.Scoring().m_nMinInliers = 2;
    // The threshold is 8 thousandths of the image width, so it follows the resolution: a width of
    // 1000 would give 8 pixels.
    estimator.Scoring().m_dInlierThreshold = 8.0 / 1000.0 * scene.data[0].camera.width;
    for (int i = 0; i < 10; ++i) {
        estimator.AddData(i, scene.data[i], true);
    }
    ASSERT_EQ(estimator.Run(), 1);
    const V3 point = estimator.GetModel(0);
    EXPECT_LT(V3::Length(point - scene.truth), 0.05);
    std::set<int> inliers;
    estimator.GetInliers(inliers, 0);
    EXPECT_EQ(inliers, ExpectedInliers(10));
}

// ---- 2: resection from 40 points, 30 % of the image points wrong.

struct ResectionScene {
    CztCamParam truth;
    CztResectionDataSet data;
};

// The camera stands about 12.4 from the origin, and the corners of the box are at most 5.2 from
// it, so each world point lies in front of the camera.
ResectionScene MakeResectionScene(int n) {
    ResectionScene scene;
    scene.truth = LookAt({1.0, -12.0, 3.0}, {0, 0, 0});
    scene.data.camera = scene.truth;
    // The context handed to the solver is the true camera with its pose wiped. The intrinsics stay
    // known, but position and rotation have to come from the point pairs.
    scene.data.camera.position = {0, 0, 0};
    scene.data.camera.rotation.SetIdentity();
    std::mt19937 random(5);
    std::uniform_real_distribution<double> box(-3.0, 3.0);
    std::normal_distribution<double> noise(0.0, 0.3);
    for (int i = 0; i < n; ++i) {
        const V3 world{box(random), box(random), box(random)};
        V2 pixel = Project(scene.truth, world) + V2{noise(random), noise(random)};
        if (IsOutlier(i)) {
            // The shift changes with i, so wrong pairs do not support a common false pose. It is
            // shortest near i = 12, at about 81 pixels.
            pixel += V2{45.0 + i, 70.0 - i};
        }
        scene.data.pairs[i] = {pixel, world};
    }
    return scene;
}

TEST(RobustModels, ResectionRecoversThePose) {
    const ResectionScene scene = MakeResectionScene(40);
    ResectionEstimator estimator(1000, true);
    estimator.Scoring().m_nMinInliers = 4;
    estimator.Scoring().m_dInlierThreshold = 10.0 / 1000.0 * scene.truth.width;
    estimator.SetModelContext(scene.data);
    ASSERT_EQ(estimator.Run(), 1);
    // The run has to lower its sample limit below the 1000 it was given, which shows that finding
    // a good model shortens the search.
    EXPECT_LT(estimator.MaxSamples(), 1000);
    const CztCamParam pose = estimator.GetModel(0);
    EXPECT_LT(V3::Length(pose.position - scene.truth.position), 0.1);
    for (int e = 0; e < 9; ++e) {
        EXPECT_NEAR(pose.rotation.m[e], scene.truth.rotation.m[e], 0.01) << e;
    }
    // The solver estimates the pose alone: focal length and type must come through from the
    // context unchanged.
    EXPECT_EQ(pose.focal, scene.truth.focal);
    EXPECT_EQ(pose.type, 113);
    std::set<int> inliers;
    estimator.GetInliers(inliers, 0);
    EXPECT_EQ(inliers, ExpectedInliers(40));
}

// A run that draws its own samples tries the same samples, and keeps the same result, as one given
// those samples as sets: the drawn keys and the scoring that skips losing samples change no answer.
TEST(RobustModels, DrawnAndSuppliedSamplesKeepTheSameResult) {
    const ResectionScene scene = MakeResectionScene(60);
    // The comparison runs once without a mandatory key and once with key 7 forced into the
    // samples.
    for (const std::set<int>& mandatory : {std::set<int>{}, std::set<int>{7}}) {
        SCOPED_TRACE(mandatory.size());
        ResectionEstimator drawn(300, false);
        drawn.Scoring().m_nMinInliers = 4;
        drawn.Scoring().m_dInlierThreshold = 10.0 / 1000.0 * scene.truth.width;
        drawn.SetModelContext(scene.data);
        for (int key : mandatory) {
            // Key 7 is flagged here for the drawing run; the supplied run gets the same demand
            // through the mandatory set passed to ZtDrawKeySamples.
            drawn.AddData(key, scene.data.pairs.at(key), true);
        }
        ASSERT_EQ(drawn.Run(), 1);

        std::set<int> keys;
        for (const auto& entry : scene.data.pairs) {
            keys.insert(entry.first);
        }
        std::vector<CztRobustSample> samples;
        int count = 300;
        // Three keys make one resection sample. The count, the key set and the mandatory keys have
        // to match those of the drawing run, or the two runs would try different samples.
        ASSERT_TRUE(ZtDrawKeySamples(count, 3, keys, samples, mandatory, true));
        ResectionEstimator supplied(300, false);
        supplied.Scoring().m_nMinInliers = 4;
        supplied.Scoring().m_dInlierThreshold = drawn.Scoring().m_dInlierThreshold;
        supplied.SetModelContext(scene.data);
        // Drawing has to be switched off for the run to take the samples handed over next.
        supplied.SetGenerateSamples(false);
        supplied.SetSamples(samples);
        ASSERT_EQ(supplied.Run(), 1);

        const CztCamParam a = drawn.GetModel(0);
        const CztCamParam b = supplied.GetModel(0);
        // Exact comparison is intended: the same winning sample solved by the same arithmetic
        // gives identical bits, while a tolerance could hide that another sample had won.
        EXPECT_EQ(a.position.x, b.position.x);
        EXPECT_EQ(a.position.y, b.position.y);
        EXPECT_EQ(a.position.z, b.position.z);
        for (int e = 0; e < 9; ++e) {
            EXPECT_EQ(a.rotation.m[e], b.rotation.m[e]) << e;
        }
        std::set<int> inliersA;
        std::set<int> inliersB;
        drawn.GetInliers(inliersA, 0);
        supplied.GetInliers(inliersB, 0);
        EXPECT_EQ(inliersA, inliersB);
    }
}

// ---- 3: a homography of 40 (or more) pairs.

void ExpectHomographyNear(const CztMatrix33& h, double tolerance) {
    // A homography is defined only up to a factor, so the last element is scaled to 1 before
    // comparing. This needs a true matrix whose last element is 1 too.
    const double scale = h.m[8];
    for (int e = 0; e < 9; ++e) {
        // The tolerance is relative to the true element, with a floor of 1e-3 for small ones. With
        // tolerance 1e-6, an element of 100 may differ by 1e-4 and an element of 0 by 1e-9.
        EXPECT_NEAR(h.m[e] / scale, kTrueHomography.m[e],
                    tolerance * std::max(1e-3, std::fabs(kTrueHomography.m[e])))
            << e;
    }
}

TEST(RobustModels, HomographyFromLargeImagesKeepsItsDigits) {
    // Exact pairs in pixels of ever larger photos: the columns of the linear system then differ in
    // scale by the square of the image size, which the solve must not square again.
    for (const double size : {1000.0, 6000.0, 20000.0}) {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> image(0.0, size);
        std::vector<V3> first;
        std::vector<V3> second;
        // The entries scale with the image size, so the relative distortion is the same for each
        // size. The third coordinate of a mapped point stays between 0.95 and 1.1, so the division
        // by it is harmless.
        const CztMatrix33 truth{
            {1.1, 0.05, 0.02 * size, -0.03, 0.95, -0.015 * size, 0.1 / size, -0.05 / size, 1.0}};
        for (int i = 0; i < 30; ++i) {
            const V3 p{image(random), image(random), 1.0};
            const V3 h = Matrix33TimesVector(truth, p);
            first.push_back(p);
            second.push_back({h.x / h.z, h.y / h.z, 1.0});
        }
        CztMatrix33 h;
        ASSERT_TRUE(ZtHomographyFromPairs(first.data(), second.data(), 30, h));
        for (int i = 0; i < 30; ++i) {
            const V3 mapped = Matrix33TimesVector(h, first[i]);
            // The allowed error grows with the image: 1e-6 pixels at size 1000 and 2e-5 at size
            // 20000.
            EXPECT_NEAR(mapped.x / mapped.z, second[i].x, 1e-9 * size) << "size " << size << " pair " << i;
            EXPECT_NEAR(mapped.y / mapped.z, second[i].y, 1e-9 * size) << "size " << size << " pair " << i;
        }
    }
}

TEST(RobustModels, HomographyRecoveredAndReproducible) {
    const std::vector<Pair33> pairs = MakeHomographyPairs(40);
    const HomographyOutcome first = FitHomography(pairs);
    ASSERT_EQ(first.result, 1);
    EXPECT_EQ(first.inliers, ExpectedInliers(40));
    // The kept model is that of a minimal sample: it maps every true pair within the threshold.
    for (int key : first.inliers) {
        EXPECT_LT(CztModelHomography::Residual(pairs[key], first.model), 2.0) << key;
    }
    // A second fit of the same pairs must repeat the first bit for bit, so no generator state may
    // carry over from one run to the next.
    const HomographyOutcome second = FitHomography(pairs);
    EXPECT_EQ(second.inliers, first.inliers);
    for (int e = 0; e < 9; ++e) {
        EXPECT_EQ(second.model.m[e], first.model.m[e]);
    }
}

TEST(RobustModels, ResidualPassGivesTheSameAnswerOnOneAndEightThreads) {
    const std::vector<Pair33> pairs = MakeHomographyPairs(400);
    const int saved = ZtParallelWorkers();
    ZtSetParallelWorkers(1);
    const HomographyOutcome one = FitHomography(pairs);
    ZtSetParallelWorkers(8);
    const HomographyOutcome eight = FitHomography(pairs);
    // The worker count is restored before the first ASSERT, because a failing ASSERT leaves the
    // test at once and later tests would then run with eight workers.
    ZtSetParallelWorkers(saved);
    ASSERT_EQ(one.result, 1);
    EXPECT_EQ(one.inliers, eight.inliers);
    // The sample limit is compared as well, since a different count of tried samples could still
    // end in the same model by chance.
    EXPECT_EQ(one.maxSamples, eight.maxSamples);
    for (int e = 0; e < 9; ++e) {
        EXPECT_EQ(one.model.m[e], eight.model.m[e]);
    }
}

// ---- 4: a plane through 20 points, 9 more off it.

TEST(RobustModels, PlaneFoundAmongOutliersWithTheSplatSettings) {
    const std::vector<V3> points = MakePlanePoints();
    const PlaneOutcome outcome = FitPlane(points);
    ASSERT_EQ(outcome.result, 1);
    const CztPlane3D& plane = outcome.model;
    V3 normal{plane.a, plane.b, plane.c};
    const double length = V3::Length(normal);
    V3 truth{kTruePlane.a, kTruePlane.b, kTruePlane.c};
    const double truthLength = V3::Length(truth);
    // A plane's normal may point either way and have any length, so the absolute cosine is
    // compared. A value of 0.9999 allows about 0.8 degrees.
    EXPECT_GT(std::fabs(V3::Dot(normal, truth)) / (length * truthLength), 0.9999);
    const std::set<int>& inliers = outcome.inliers;
    EXPECT_TRUE(inliers.count(0));
    EXPECT_GE(inliers.size(), 12u);
    for (int key : inliers) {
        double distance = 0.0;
        // Inliers are measured against the true plane, not the fitted one, so a slightly tilted
        // fit cannot vouch for its own points.
        ASSERT_TRUE(ZtPointPlaneDistance(points[key], kTruePlane, distance));
        EXPECT_LT(distance, 0.02) << key;
    }
}

// ---- 5: a 3D line through candidates of 20 photos; 6 photos offer only wrong candidates.

TEST(RobustModels, LineThroughTheRightCandidates) {
    const V3 origin{0, 0, 5};
    V3 direction{1.0, 0.5, 0.2};
    V3::Normalize(direction);
    std::mt19937 random(21);
    std::uniform_real_distribution<double> anywhere(-5.0, 5.0);
    std::normal_distribution<double> noise(0.0, 0.01);
    // Returns a position and a direction of arbitrary length. The directions are deliberately not
    // normalized, so the residual has to cope with their length.
    auto randomCandidate = [&] {
        V3 d{anywhere(random), anywhere(random), anywhere(random)};
        return std::pair{V3{anywhere(random), anywhere(random), 5.0 + anywhere(random)}, d};
    };
    LineEstimator estimator(50, false);
    estimator.Scoring().m_dStopThreshold = 0.0;
    const int n = 20;
    // With n = 20 this asks for 11 photos, more than half, which the photos holding a right
    // candidate can supply even if a few of them are missed.
    estimator.Scoring().m_nMinInliers = n / 2 + 1;
    for (int i = 0; i < n; ++i) {
        CztLineCandidates candidates = {randomCandidate(), randomCandidate()};
        if (!IsOutlier(i)) {
            // The true points lie one unit apart along the line, from -10 at i = 0 to 9 at i = 19,
            // with noise of 0.01 on each axis.
            const V3 point =
                origin + (i - 10.0) * direction + V3{noise(random), noise(random), noise(random)};
            // The right candidate goes to place 0, 1 or 2 in turn among the two wrong ones, so a
            // solver that looked at one fixed place would fail.
            candidates.insert(candidates.begin() + i % 3, {point, direction});
        } else {
            // A third wrong candidate keeps the list as long as in the other photos, so its length
            // does not give the photo away.
            candidates.push_back(randomCandidate());
        }
        estimator.AddData(i, candidates, false);
    }
    ASSERT_EQ(estimator.Run(), 1);
    const CztLine3D line = estimator.GetModel(0);
    V3 d = line.direction;
    V3::Normalize(d);
    EXPECT_GT(std::fabs(V3::Dot(d, direction)), 0.999);
    double distance = 0.0;
    V3 closest;
    // The direction alone would also fit a parallel line, so the distance from the known origin
    // checks where the line lies.
    ASSERT_TRUE(ZtPointLineDistance(origin, line, distance, closest));
    EXPECT_LT(distance, 0.05);
    std::set<int> inliers;
    estimator.GetInliers(inliers, 0);
    // Noise may cost some right photos, so the size has only a lower bound, but no wrong photo may
    // be among the inliers.
    EXPECT_GE(static_cast<int>(inliers.size()), n / 2 + 1);
    for (int key : inliers) {
        EXPECT_FALSE(IsOutlier(key)) << key;
    }
}

// ---- 6: the polyline plane: five segments seen from above on the ground plane.

struct SegmentScene {
    CztCamParam camera;
    std::vector<CztMatcherSegment> segments;
    std::map<int, CztPointRobust> points;
};

// Follows the pixel's ray to the plane z = 0 by solving position.z + t * ray.z = 0. From height 10
// with ray.z = -0.5, t is 20. The ray must not be horizontal, or the division has no finite
// result.
V3 GroundPoint(const CztCamParam& camera, const V2& pixel) {
    V3 ray = camera.PixelToWorldRay(pixel);
    const double t = -camera.position.z / ray.z;
    return camera.position + t * ray;
}

SegmentScene MakeSegmentScene() {
    SegmentScene scene;
    // The target lies 0.001 beside the point straight below the camera, so the viewing direction
    // is not exactly parallel to the world z axis.
    scene.camera = LookAt({0, 0, 10}, {0, 0.001, 0});
    scene.segments.resize(5);
    for (int j = 0; j < 5; ++j) {
        CztMatcherSegment& s = scene.segments[j];
        s.index = j;
        // End ids are distinct and not negative: segment 2 has 4 and 5. The value -1 is left to
        // mark a free end, as the end test further down uses it.
        s.firstEndId = 2 * j;
        s.secondEndId = 2 * j + 1;
        s.imageStart = {150.0 + 150 * j, 150.0};
        s.imageEnd = {250.0 + 150 * j, 550.0};
        s.start = GroundPoint(scene.camera, s.imageStart);
        s.end = GroundPoint(scene.camera, s.imageEnd);
        s.firstEndCamera = &scene.camera;
        const V3 along = s.end - s.start;
        // The cross product with the vertical gives a horizontal direction perpendicular to the
        // segment. It must be normalized for the offsets along it to be true distances.
        V3 across = V3::Cross(V3{0, 0, 1}, along);
        V3::Normalize(across);
        for (int p = 0; p < 10; ++p) {
            // The half step puts the ten points at 0.05 to 0.95 of the segment's length, so none
            // falls on an end.
            const V3 onGround = s.start + ((p + 0.5) / 10.0) * along;
            // The key encodes the segment: key 25 is point 5 of segment 2.
            const int key = 10 * j + p;
            // An off point is moved 4 sideways and 2 upwards, so it leaves both its segment and
            // the ground plane.
            const V3 point = IsOutlier(key) ? onGround + 4.0 * across + V3{0, 0, 2.0} : onGround;
            scene.points[key] = CztPointRobust{point.x, point.y, point.z, j, false};
        }
    }
    return scene;
}

TEST(RobustModels, SegmentPlaneFindsTheGroundAndItsGoodSegments) {
    SegmentScene scene = MakeSegmentScene();
    // The matcher gets a bare pointer into the scene's vector, so the scene must outlive the run
    // and its segments must not be resized meanwhile.
    ZtMatcherSetSegments(scene.segments.data());
    const double axes[6] = {1, 0, 0, 0, 1, 0};
    ZtMatcherSetAxes(axes);
    SegmentPlaneEstimator estimator(0, false);
    estimator.SetGenerateSamples(false);
    // Each supplied sample takes its three keys from three different segments, for example 2, 25
    // and 44 from segments 0, 2 and 4, so its points do not lie along one segment.
    estimator.SetSamples({{7, 18, 29}, {0, 11, 22}, {1, 12, 33}, {2, 25, 44}});
    estimator.Scoring().m_candidateSegments = {0, 1, 2, 3, 4};
    estimator.Scoring().m_bStopWhenGood = false;
    // Integer division makes this 16 + 1 = 17 of the 50 points.
    estimator.Scoring().m_nMinInliers = 50 / 3 + 1;
    for (const auto& [key, point] : scene.points) {
        estimator.AddData(key, point, false);
    }
    ASSERT_EQ(estimator.Run(), 1);
    const CztPlane3D plane = estimator.GetModel(0);
    // The coefficients have no fixed scale, so a, b and d are held against c. For the ground z = 0
    // only c differs from zero.
    EXPECT_NEAR(plane.a, 0.0, 1e-9 * std::fabs(plane.c));
    EXPECT_NEAR(plane.b, 0.0, 1e-9 * std::fabs(plane.c));
    EXPECT_NEAR(plane.d, 0.0, 1e-9 * std::fabs(plane.c));
    std::set<int> inliers;
    estimator.GetInliers(inliers, 0);
    std::set<int> expected = ExpectedInliers(50);
    for (int j = 0; j < 5; ++j) {
        // Accepted segments appear among the inliers under negative keys, segment 0 as -1 and
        // segment 4 as -5, so they cannot collide with the point keys 0 to 49.
        expected.insert(-1 - j);
    }
    EXPECT_EQ(inliers, expected);
}

// ---- The solvers' and residuals' own edge cases.

TEST(RobustModels, ResectionRefusesNearlyCollinearWorldPoints) {
    CztModelResection model;
    model.context = LookAt({0, 0, 0}, {0, 0, 1});
    model.context.position = {0, 0, 0};
    model.context.rotation.SetIdentity();
    const CztCamParam truth = LookAt({0.5, -1.0, -10.0}, {0, 0, 0});
    for (double degrees : {4.0, 6.0}) {
        SCOPED_TRACE(degrees);
        const double angle = degrees * std::acos(-1.0) / 180.0;
        // The triangle's angle at the first point is exactly the tested one. At 4 degrees the
        // third point is 0.14 off the line through the others and the solver must refuse; at 6
        // degrees it is 0.21 off and must be solved.
        const V3 world[3] = {{0, 0, 0}, {3, 0, 0}, {2 * std::cos(angle), 2 * std::sin(angle), 0}};
        std::map<int, CztModel_Pair<V2, V3>> sample;
        for (int i = 0; i < 3; ++i) {
            sample[i] = {Project(truth, world[i]), world[i]};
        }
        CztCamParam poses[4];
        // Marks the last slot with an impossible focal length, so the closing loop can tell
        // whether the solver also filled the slots beyond the solutions it reports.
        poses[3].focal = -1.0;
        const int n = model.Solve(sample, poses);
        if (degrees < 5.0) {
            EXPECT_EQ(n, 0);
            continue;
        }
        ASSERT_GE(n, 1);
        bool found = false;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(poses[i].focal, model.context.focal);
            // Three points can fit several poses, so one of them has to be the true pose, in
            // whatever place it is listed.
            found = found || V3::Length(poses[i].position - truth.position) < 1e-6;
        }
        EXPECT_TRUE(found);
        for (int i = n; i < 4; ++i) {
            EXPECT_EQ(poses[i].focal, model.context.focal); // the plain copy
        }
    }
}

TEST(RobustModels, HomographyOfFourExactPairsAndItsResidual) {
    std::vector<Pair33> pairs;
    // No three of these points lie on one line, which four pairs need in order to fix a
    // homography.
    for (const V3& p : {V3{0, 0, 1}, V3{100, 0, 1}, V3{0, 100, 1}, V3{120, 90, 1}}) {
        const V3 h = Matrix33TimesVector(kTrueHomography, p);
        pairs.push_back({p, {h.x / h.z, h.y / h.z, 1.0}});
    }
    CztModelHomography model;
    std::map<int, Pair33> sample;
    for (int i = 0; i < 4; ++i) {
        sample[i] = pairs[i];
    }
    CztMatrix33 h;
    ASSERT_EQ(model.Solve(sample, &h), 1);
    ExpectHomographyNear(h, 1e-6);
    double norm = 0.0;
    for (double v : h.m) {
        norm += v * v;
    }
    // The solver returns the matrix with unit norm, not with a last element of 1, which is why the
    // comparison above rescales it.
    EXPECT_NEAR(norm, 1.0, 1e-12);
    EXPECT_NEAR(CztModelHomography::Residual(pairs[3], h), 0.0, 1e-6);
    // Each pair gives two equations, so three pairs give six for eight unknowns and the solver
    // must report no model.
    sample.erase(3);
    EXPECT_EQ(model.Solve(sample, &h), 0);
}

TEST(RobustModels, PlaneSolverAndResidual) {
    CztModelPlane model;
    CztPlane3D plane;
    // These points are not collinear, they span the plane x + y = 0, so this refusal is a separate
    // rule from the collinear case below.
    const std::map<int, V3> sumsVanish = {{0, {0, 0, 0}}, {1, {1, -1, 0}}, {2, {0, 0, 1}}};
    EXPECT_EQ(model.Solve(sumsVanish, &plane), 0);
    const std::map<int, V3> collinear = {{0, {0, 0, 0}}, {1, {1, 1, 1}}, {2, {3, 3, 3}}};
    EXPECT_EQ(model.Solve(collinear, &plane), 0);
    const std::map<int, V3> ground = {{0, {0, 0, 0}}, {1, {2, 0, 0}}, {2, {0, 3, 0}}};
    ASSERT_EQ(model.Solve(ground, &plane), 1);
    EXPECT_EQ(CztModelPlane::Residual({5, 5, 0}, plane), 0.0);
    // The residual is a distance without sign: a point 1.5 below the plane gives 1.5.
    EXPECT_DOUBLE_EQ(CztModelPlane::Residual({5, 5, -1.5}, plane), 1.5);
}

TEST(RobustModels, LineSolverListsEveryPairAndResidualNeverGoesNegative) {
    CztModelLine model;
    CztLineCandidates a;
    CztLineCandidates b;
    for (int i = 0; i < 3; ++i) {
        a.push_back({{static_cast<double>(i), 0, 0}, {1, 0, 0}});
    }
    for (int i = 0; i < 4; ++i) {
        b.push_back({{0, static_cast<double>(i + 1), 0}, {0, 1, 0}});
    }
    // The solver gets a bare pointer without a size, so the caller has to provide room for the
    // product of the list lengths, here 3 * 4 = 12.
    std::vector<CztLine3D> lines(100);
    ASSERT_EQ(model.Solve({{0, a}, {1, b}}, lines.data()), 12);
    // Lines are listed with the first photo's candidate as the outer loop: index 5 = 1 * 4 + 1
    // joins a[1] to b[1]. The direction is the plain difference, here (-1, 2, 0), and is not
    // normalized.
    EXPECT_EQ(lines[5].origin, a[1].first);
    EXPECT_EQ(lines[5].direction, b[1].first - a[1].first);

    // A long direction does not make the factor negative.
    const CztLine3D xAxis{{0, 0, 0}, {10, 0, 0}};
    const CztLineCandidates off = {{{0, 3, 0}, {0, 0.5, 0}}};
    // The distance of 3 is weighted by how far the directions differ: the factor is 1 for
    // perpendicular and 0 for parallel ones, whatever their lengths.
    EXPECT_DOUBLE_EQ(CztModelLine::Residual(off, xAxis), 3.0);
    const CztLineCandidates along = {{{0, 3, 0}, {7, 0, 0}}};
    EXPECT_DOUBLE_EQ(CztModelLine::Residual(along, xAxis), 0.0);
    // An empty list or a zero direction on either side gives the largest double, so such a photo
    // does not count as near the line.
    EXPECT_EQ(CztModelLine::Residual({}, xAxis), DBL_MAX);
    EXPECT_EQ(CztModelLine::Residual(off, CztLine3D{{0, 0, 0}, {0, 0, 0}}), DBL_MAX);
    const CztLineCandidates noDirection = {{{0, 3, 0}, {0, 0, 0}}};
    EXPECT_EQ(CztModelLine::Residual(noDirection, xAxis), DBL_MAX);
}

TEST(RobustModels, SegmentPlaneSentinelsAndEndTest) {
    SegmentScene scene = MakeSegmentScene();
    ZtMatcherSetSegments(scene.segments.data());
    const double axes[6] = {1, 0, 0, 0, 1, 0};
    ZtMatcherSetAxes(axes);
    const CztPointRobust& p = scene.points.at(0);

    // A plane that holds the camera centre and the ray through the segment's start: seen edge-on. And
    // the plane of the camera centre itself, whose cuts lie on the camera.
    const V3 ray = scene.camera.PixelToWorldRay(scene.segments[0].imageStart);
    const V3 n = V3::Cross(ray, V3{0, 0, 1});
    const CztPlane3D edgeOn(CztVect4<double>{n.x, n.y, n.z, -V3::Dot(n, scene.camera.position)});
    EXPECT_EQ(CztModelSegmentPlane::Residual(p, edgeOn), 1e9);
    EXPECT_EQ(CztModelSegmentPlane::Residual(p, CztPlane3D(CztVect4<double>{0, 0, 1, -10})), 1e9);

    // Exactly 6 in the projected offset is too far.
    const CztPlane3D ground;
    // The default plane serves as the ground z = 0 that holds the segments, so this point projects
    // onto its own segment with no offset.
    const V3 onLine{p.x, p.y, p.z};
    V3 across = V3::Cross(V3{0, 0, 1}, scene.segments[0].end - scene.segments[0].start);
    V3::Normalize(across);
    const V3 near = onLine + 2.0 * across;
    // The residual is the squared offset: 2 gives 4, while 2.5 gives 6.25, which is past the limit
    // of 6 and turns into 1e9.
    EXPECT_NEAR(CztModelSegmentPlane::Residual(CztPointRobust{near.x, near.y, near.z, 0, false}, ground), 4.0,
                1e-9);
    const V3 far = onLine + std::sqrt(6.0) * across;
    const double r = CztModelSegmentPlane::Residual(CztPointRobust{far.x, far.y, far.z, 0, false}, ground);
    EXPECT_TRUE(r == 1e9 || std::fabs(r - 6.0) < 1e-9); // on the boundary up to rounding
    const V3 farther = onLine + 2.5 * across;
    EXPECT_EQ(
        CztModelSegmentPlane::Residual(CztPointRobust{farther.x, farther.y, farther.z, 0, false}, ground),
        1e9);

    // The end test: a segment with one free end far below the sample's plane refuses it, one with both
    // ends set is not tested.
    CztModelSegmentPlane model;
    std::map<int, CztPointRobust> sample = {
        {0, scene.points.at(0)}, {1, scene.points.at(11)}, {2, scene.points.at(22)}};
    CztPlane3D plane;
    EXPECT_EQ(model.Solve(sample, &plane), 1);
    // The six numbers are two axis vectors. Here they span a vertical plane instead of the ground,
    // which changes how the end test sees the lowered end.
    const double tilted[6] = {0, 0, 1, 1, 0, 0};
    ZtMatcherSetAxes(tilted);
    // The edits reach the solver without another ZtMatcherSetSegments call, because the matcher
    // works on this same array.
    scene.segments[0].secondEndId = -1;
    scene.segments[0].end.z = -50.0;
    EXPECT_EQ(model.Solve(sample, &plane), 0);
    // Only the id is restored, the end still lies at z = -50. So it is the id, not the position,
    // that decides whether the end is tested.
    scene.segments[0].secondEndId = 1;
    EXPECT_EQ(model.Solve(sample, &plane), 1);
}

TEST(LineAndPlaneRoutines, ClosestPointDistanceAndDegenerateInputs) {
    const CztLine3D segment{{0, 0, 0}, {2, 0, 0}};
    V3 closest{9, 9, 9};
    double distance = -1.0;
    // With the last argument true the result is held to the segment: the foot point (5, 0, 0) is
    // pulled back to the end (2, 0, 0), at distance sqrt(9 + 1). ZtPointLineDistance below treats
    // the same line as endless.
    ASSERT_TRUE(ZtClosestPointOnLine(segment, closest, {5, 1, 0}, distance, true));
    EXPECT_EQ(closest, (V3{2, 0, 0}));
    EXPECT_DOUBLE_EQ(distance, std::sqrt(10.0));
    ASSERT_TRUE(ZtPointLineDistance({5, 1, 0}, segment, distance, closest));
    EXPECT_EQ(closest, (V3{5, 0, 0}));
    EXPECT_DOUBLE_EQ(distance, 1.0);
    EXPECT_FALSE(
        ZtClosestPointOnLine(CztLine3D{{0, 0, 0}, {1e-6, 0, 0}}, closest, {1, 1, 1}, distance, false));
    // A direction of length 1e-6 is refused and the closest point keeps the value of the previous
    // call.
    EXPECT_EQ(closest, (V3{5, 0, 0}));
    EXPECT_FALSE(ZtPointPlaneDistance({1, 1, 1}, CztPlane3D(CztVect4<double>{0, 0, 0, 1}), distance));
    // The normal has length 2, so the distance must be divided by it: |2 * 3 - 2| / 2 = 2.
    ASSERT_TRUE(ZtPointPlaneDistance({1, 1, 3}, CztPlane3D(CztVect4<double>{0, 0, 2, -2}), distance));
    EXPECT_DOUBLE_EQ(distance, 2.0);

    mthMatrix a = mthMatAlloc(2, 2, 1);
    mthMatrix b = mthMatAlloc(3, 3, 1);
    // The argument list is read up to the nullptr, which therefore must not be left out. Each
    // matrix passed by address ends with null values.
    EXPECT_EQ(mthFreeAll(mthMatFree, &a, &b, nullptr), nullptr);
    EXPECT_EQ(a.values, nullptr);
    EXPECT_EQ(b.values, nullptr);
}

} // namespace
