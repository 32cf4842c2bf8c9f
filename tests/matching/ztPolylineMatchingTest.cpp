#include "matching/ztMarkerMatcher.h"
#include "platform/ztParallelFor.h"
#include "tests/support/scene/ztLWalls.h"
#include "tests/support/scene/ztSceneProject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using ztscene::PinCount;
using ztscene::V2;
using ztscene::V3;

// The walls of the shared fixture, with the drawn polyline and the matcher's call.
struct LWalls : ztscene::LWalls {
    std::vector<V2> Drawn() {
        std::vector<V2> drawn;
        for (const V3& X : truth) {
            V2 p;
            EXPECT_TRUE(Sees(photos[1].camera, X, p, 10.0));
            drawn.push_back(p);
        }
        return drawn;
    }

    bool Match(const std::vector<V2>& drawn, std::vector<V3>& positions, std::vector<std::int32_t> shots,
               std::vector<int> fixed, std::vector<CztVect4<double>>* display = nullptr) {
        testing::internal::CaptureStdout();
        const bool matched = CztMarkerMatcher().SetSource(&database).MatchPolylinePoints(
            1, drawn, positions, shots, fixed, 30, display);
        testing::internal::GetCapturedStdout();
        return matched;
    }
};

TEST(PolylineMatching, PointsAcrossACreaseLieOnTheirWallsAtAnyThreadCount) {
    LWalls project;
    const std::vector<V2> drawn = project.Drawn();
    std::vector<std::vector<V3>> results;
    std::vector<std::vector<CztVect4<double>>> samples;
    const int threads = ZtParallelWorkers();
    for (const int count : {1, 8}) {
        ZtSetParallelWorkers(count);
        std::vector<V3> positions(drawn.size(), V3{0, 0, 0});
        std::vector<CztVect4<double>> display;
        const bool matched = project.Match(drawn, positions, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, &display);
        ZtSetParallelWorkers(threads);
        ASSERT_TRUE(matched) << count;
        ASSERT_EQ(positions.size(), drawn.size());
        results.push_back(positions);
        samples.push_back(display);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(samples[0], samples[1]);
    const V3& c = project.photos[1].camera.position;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const V3& p = results[0][i];
        const double depth = std::sqrt(ztscene::Dot(p - c, p - c));
        if (i <= 2) {
            EXPECT_LT(std::abs(p.y - 4.0), 0.01 * depth) << i << ": " << p.x << "," << p.y << "," << p.z;
        }
        if (i >= 2) {
            EXPECT_LT(std::abs(p.x), 0.01 * depth) << i << ": " << p.x << "," << p.y << "," << p.z;
        }
    }
    for (const auto& [serial, photo] : project.photos) {
        EXPECT_EQ(PinCount(photo.image), 1) << serial;
    }

    // A fixed first point is its first sample as given, unmatched.
    std::vector<V3> positions(drawn.size(), V3{0, 0, 0});
    positions[0] = {-1.0, 4.001, 0.9};
    std::vector<CztVect4<double>> display;
    ASSERT_TRUE(project.Match(drawn, positions, {1, 1, 1, 1, 1}, {1, 0, 0, 0, 0}, &display));
    ASSERT_FALSE(display.empty());
    EXPECT_EQ(display[0], (CztVect4<double>{-1.0, 4.001, 0.9, 100.0}));

    // The last point lies in photo 3 (the last segment crosses photos and keeps its end), given
    // behind that camera: the list is emptied, the samples are still shown.
    const CztCamParam& third = project.photos[3].camera;
    const V3 axis{third.rotation.m[2], third.rotation.m[5], third.rotation.m[8]};
    positions.assign(drawn.size(), V3{0, 0, 0});
    positions[4] = third.position - axis;
    display.clear();
    EXPECT_FALSE(project.Match(drawn, positions, {1, 1, 1, 1, 3}, {0, 0, 0, 0, 0}, &display));
    EXPECT_TRUE(positions.empty());
    EXPECT_FALSE(display.empty());
}

TEST(PolylineMatching, InputsWithoutSamplesFailAndKeepThePoints) {
    LWalls project;
    const std::vector<V3> given{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // Two points.
    std::vector<V3> positions(given.begin(), given.begin() + 2);
    EXPECT_FALSE(project.Match({{10, 10}, {50, 60}}, positions, {1, 1}, {0, 0}));
    EXPECT_EQ(positions.size(), 2u);
    // All points at one pixel.
    positions = given;
    EXPECT_FALSE(project.Match({{40, 40}, {40, 40}, {40, 40}}, positions, {1, 1, 1}, {0, 0, 0}));
    EXPECT_EQ(positions, given);
    // Crossing segments only: no length to sample.
    EXPECT_FALSE(project.Match({{40, 40}, {80, 40}, {120, 40}}, positions, {1, 2, 1}, {0, 0, 0}));
    EXPECT_EQ(positions, given);
}

void* NoPixels(std::size_t, bool) { return nullptr; }

TEST(PolylineMatching, ATemplateThatCannotBeAllocatedLeavesItsSampleUnmatched) {
    LWalls project;
    const std::vector<V2> drawn = project.Drawn();
    std::vector<V3> positions(drawn.size(), V3{0, 0, 0});
    const ZtPixelHeapAllocate previous = ZtSetPixelHeapAllocate(&NoPixels);
    bool matched = true;
    EXPECT_NO_THROW(matched = project.Match(drawn, positions, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}));
    ZtSetPixelHeapAllocate(previous);
    // Every sample at the origin: no plane, the list emptied.
    EXPECT_FALSE(matched);
    EXPECT_TRUE(positions.empty());
    for (const auto& [serial, photo] : project.photos) {
        EXPECT_EQ(PinCount(photo.image), 1) << serial;
    }
}

} // namespace

namespace {

// A polyline of six segments over the ground z = 0 seen by one camera, whose middle point P3
// stands on a second plane B through P2 and P4. Every segment lies in photo 1; five records per
// segment lie on the true surface (the ground, or B for segments 2 and 3).
struct PlaneFitScene {
    CztCamParam camera = ztscene::LookAt({0, -3, 4}, {0, 0, 0}, 113, 300.0, 320, 240);
    std::vector<V3> truth;
    std::vector<CztMatcherSegment> segments;
    std::vector<CztPointRobust> records;

    PlaneFitScene() {
        for (int i = 0; i <= 6; ++i) {
            truth.push_back({-1.5 + 0.5 * i, 0.3 * (i % 2), i == 3 ? 0.6 : 0.0});
        }
        for (int i = 0; i < 6; ++i) {
            CztMatcherSegment s;
            s.index = i;
            s.firstEndId = 1;
            s.secondEndId = 1;
            s.start = {9, 9, 9};
            s.end = {9, 9, 9};
            EXPECT_TRUE(camera.ProjectPoint(truth[i], s.imageStart));
            EXPECT_TRUE(camera.ProjectPoint(truth[i + 1], s.imageEnd));
            s.firstEndCamera = &camera;
            s.secondEndCamera = &camera;
            segments.push_back(s);
            for (int j = 0; j < 5; ++j) {
                const V3 p = truth[i] + (j / 5.0) * (truth[i + 1] - truth[i]);
                records.push_back({p.x, p.y, p.z, i, j == 0});
            }
        }
        const double axes[6] = {100, 0, 0, 0, 100, 0};
        ZtMatcherSetAxes(axes);
        ZtMatcherSetSegments(segments.data());
    }
    ~PlaneFitScene() { ZtMatcherSetSegments(nullptr); }

    std::vector<int> All() const {
        std::vector<int> indices(records.size());
        for (std::size_t k = 0; k < records.size(); ++k) {
            indices[k] = static_cast<int>(k);
        }
        return indices;
    }
};

double Gap(const V3& a, const V3& b) {
    const V3 d = a - b;
    return std::sqrt(ztscene::Dot(d, d));
}

TEST(PolylinePlaneFit, StretchesOffTheFirstPlaneAreRefittedWithTheirNeighbours) {
    PlaneFitScene scene;
    std::set<int> good;
    CztPlane3D plane;
    ASSERT_TRUE(CztMarkerMatcher::FitRobustPlane(scene.records, scene.All(), good, plane));
    EXPECT_EQ(good, (std::set<int>{0, 1, 4, 5}));
    EXPECT_NEAR(std::abs(plane.c), 1.0, 1e-9);
    EXPECT_NEAR(plane.d, 0.0, 1e-9);

    ASSERT_TRUE(
        CztMarkerMatcher::FitPolylinePlanes(scene.records, scene.All(), scene.segments.data(), 6, {}));
    // The ground points and the crease points P2 and P4 (cut from the rays of the good segments'
    // ends) lie on the ground. Segments 2 and 3 were refitted with 1 and 4; that fit scores every
    // record, so the ground's two runs win again and P3 keeps its start.
    for (int i = 0; i < 6; ++i) {
        if (i != 3) {
            EXPECT_LT(Gap(scene.segments[i].start, scene.truth[i]), 1e-6) << i;
        }
    }
    EXPECT_EQ(scene.segments[3].start, (V3{9, 9, 9}));
    EXPECT_LT(Gap(scene.segments[5].end, scene.truth[6]), 1e-6);

    // A refit that finds its parent's good segments changes nothing.
    PlaneFitScene again;
    EXPECT_TRUE(CztMarkerMatcher::FitPolylinePlanes(again.records, again.All(), again.segments.data(), 6,
                                                    {0, 1, 4, 5}));
    for (const CztMatcherSegment& s : again.segments) {
        EXPECT_EQ(s.start, (V3{9, 9, 9}));
        EXPECT_EQ(s.firstEndId, 1);
    }
}

TEST(PolylinePlaneFit, RecordsWithoutAPlaneFail) {
    PlaneFitScene scene;
    std::set<int> good{42};
    CztPlane3D plane;
    // One segment: every triple lies in it.
    std::vector<int> oneSegment;
    CztMarkerMatcher::AppendSegmentPoints(scene.records, 1, oneSegment);
    EXPECT_EQ(oneSegment, (std::vector<int>{5, 6, 7, 8, 9}));
    EXPECT_FALSE(CztMarkerMatcher::FitRobustPlane(scene.records, oneSegment, good, plane));
    EXPECT_FALSE(
        CztMarkerMatcher::FitPolylinePlanes(scene.records, oneSegment, scene.segments.data(), 6, {}));
    // All samples on one straight line.
    for (CztPointRobust& r : scene.records) {
        r.y = 0.0;
        r.z = 0.0;
    }
    EXPECT_FALSE(CztMarkerMatcher::FitRobustPlane(scene.records, scene.All(), good, plane));
    EXPECT_EQ(good, std::set<int>{42});
}

TEST(PolylinePlaneFit, PointsMoveOnlyAlongRaysOfCalibratedPhotos) {
    PlaneFitScene scene;
    const CztPlane3D ground;
    // Segment 1 is good but has no camera; the last is good but its end lies in no photo.
    scene.segments[1].firstEndCamera = nullptr;
    scene.segments[5].secondEndCamera = nullptr;
    CztMarkerMatcher::ApplyPlaneToSegments(ground, {0, 1, 5}, scene.segments.data(), 6);
    EXPECT_LT(Gap(scene.segments[0].start, scene.truth[0]), 1e-9);
    EXPECT_EQ(scene.segments[0].firstEndId, -1);
    EXPECT_EQ(scene.segments[1].start, (V3{9, 9, 9}));
    EXPECT_EQ(scene.segments[1].firstEndId, 1);
    EXPECT_EQ(scene.segments[5].end, (V3{9, 9, 9}));
    // Segment 2 follows the good segment 1: its start is cut from the ray through 1's end.
    EXPECT_LT(Gap(scene.segments[2].start, scene.truth[2]), 1e-9);
    // Segment 3 follows segment 2, which is not good: it keeps its start.
    EXPECT_EQ(scene.segments[3].start, (V3{9, 9, 9}));

    scene.segments[5].secondEndCamera = &scene.camera;
    CztMarkerMatcher::ApplyPlaneToSegments(ground, {5}, scene.segments.data(), 6);
    EXPECT_LT(Gap(scene.segments[5].end, scene.truth[6]), 1e-9);
    // Not good: the end stays.
    scene.segments[4].end = {9, 9, 9};
    scene.segments[5].end = {9, 9, 9};
    CztMarkerMatcher::ApplyPlaneToSegments(ground, {4}, scene.segments.data(), 6);
    EXPECT_EQ(scene.segments[5].end, (V3{9, 9, 9}));
    // A start that follows a good segment's end in a photo is cut from that end's ray.
    EXPECT_LT(Gap(scene.segments[5].start, scene.truth[5]), 1e-9);
}

} // namespace
