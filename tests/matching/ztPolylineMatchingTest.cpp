#include "foundation/ztCacheManager.h"
#include "matching/ztMarkerMatcher.h"
#include "tests/matching/ztSceneProject.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using ztscene::V2;
using ztscene::V3;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

int PinCount(CztImage* image) {
    CztCacheManager& cache = CztCacheManager::Instance();
    int count = 0;
    while (cache.IsObjectLocked(image)) {
        cache.UnlockObject(image);
        ++count;
    }
    for (int k = 0; k < count; ++k) {
        cache.LockObject(image);
    }
    return count;
}

// Two textured walls meeting in a crease: A is y = 4 for x ≤ 0, B is x = 0 for y ≤ 4. Four photos
// look into the corner.
struct LWalls : ztscene::Project {
    LWalls() {
        PairParallaxCache().clear();
        scene.planes.clear();
        scene.planes.push_back({{0, 4, 0}, {0, 0, 1}, {-1, 0, 0}, 51});
        scene.planes.push_back({{0, 4, 0}, {0, 0, 1}, {0, -1, 0}, 57});
        const V3 centres[] = {{-2.0, 1.6, 1.3}, {-2.6, 2.4, 1.5}, {-1.3, 1.2, 1.1}, {-2.2, 1.3, 1.8}};
        for (int k = 0; k < 4; ++k) {
            AddPhoto(k + 1, ztscene::LookAt(centres[k], {-0.3, 3.6, 1.1}, 113, 300.0, kWidth, kHeight),
                     kWidth, kHeight, k == 3);
        }
        std::mt19937 random(46);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        int serial = 1;
        for (int k = 0; k < 30; ++k) {
            AddPoint(serial++, {-1.5 + 1.45 * unit(random), 4, 0.4 + 1.4 * unit(random)}, 0.3, random);
            AddPoint(serial++, {0, 2.5 + 1.45 * unit(random), 0.4 + 1.4 * unit(random)}, 0.3, random);
        }
        UpdateCaches();
    }

    // The polyline across the crease, drawn in photo 1.
    const std::vector<V3> truth{{-1.0, 4, 0.9}, {-0.5, 4, 1.0}, {0, 4, 1.1}, {0, 3.5, 1.0}, {0, 3.0, 0.9}};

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
    const int threads = omp_get_max_threads();
    for (const int count : {1, 8}) {
        omp_set_num_threads(count);
        std::vector<V3> positions(drawn.size(), V3{0, 0, 0});
        std::vector<CztVect4<double>> display;
        const bool matched = project.Match(drawn, positions, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, &display);
        omp_set_num_threads(threads);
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
