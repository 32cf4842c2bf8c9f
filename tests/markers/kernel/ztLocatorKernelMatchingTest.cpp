#include "markers/kernel/ztLocatorKernel.h"

#include "image/ztImage.h"
#include "tests/markers/kernel/locatorKernelTestSupport.h"
#include "tests/support/scene/ztSixPhotos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace locatortest;

// The matcher's seeded scene of the ground and the wall, built into the document kernel's own
// database, so that the kernel's entry points find it as their source.
struct MatchingScene {
    MatchingScene() : fixture(false), project(&fixture.kernel.Database()) {}

    LocatorFixture fixture;
    ztscene::SixPhotos project;
};

double Length(const V3& v) { return std::sqrt(ztscene::Dot(v, v)); }

TEST(LocatorKernelMatching, SuggestionsFindAnUnmarkedPointInThePartnerPhotos) {
    MatchingScene s;
    for (const V3& truth : {V3{0.25, 4, 1.05}, V3{-0.35, 4, 1.3}}) {
        SCOPED_TRACE(truth.x);
        V2 click;
        ASSERT_TRUE(s.project.Sees(s.project.photos[5].camera, truth, click, 20));
        CztObservationMap observations;
        V3 point;
        testing::internal::CaptureStdout();
        const bool written = s.fixture.kernel.SuggestMatches(5, click.x, click.y, observations, point);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(written);
        ASSERT_FALSE(observations.empty());
        for (const auto& [serial, found] : observations) {
            V2 expected;
            ASSERT_TRUE(s.project.Sees(s.project.photos[serial].camera, truth, expected, 0)) << serial;
            // On the pixel grid: the stored pixel is the true one or its neighbour.
            EXPECT_LE(std::abs(found.x - std::floor(expected.x)), 1) << serial << " " << expected.x;
            EXPECT_LE(std::abs(found.y - std::floor(expected.y)), 1) << serial << " " << expected.y;
        }
        const V3 depth = truth - s.project.photos[5].camera.position;
        EXPECT_LT(Length(point - truth), 0.01 * Length(depth));

        // The point refined from the observations stays as close.
        observations[5] = {0.0, static_cast<int>(click.x), static_cast<int>(click.y)};
        testing::internal::CaptureStdout();
        s.fixture.kernel.MatchNewMarker(point, observations);
        testing::internal::GetCapturedStdout();
        EXPECT_LT(Length(point - truth), 0.01 * Length(depth));
    }
}

TEST(LocatorKernelMatching, NoSuggestionLeavesThePointUntouched) {
    MatchingScene s;
    // A photo the database lacks, and a click outside the photo.
    for (const auto& [serial, x] : {std::pair{99, 100.0}, std::pair{5, -500.0}}) {
        CztObservationMap observations;
        V3 point{7, 7, 7};
        testing::internal::CaptureStdout();
        const bool written = s.fixture.kernel.SuggestMatches(serial, x, 100.0, observations, point);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(written) << serial;
        EXPECT_EQ(point.x, 7.0);
        EXPECT_EQ(point.y, 7.0);
        EXPECT_EQ(point.z, 7.0);
    }
}

// The polyline and line entry points give what the matcher gives on the same database.
TEST(LocatorKernelMatching, PolylineAndLineEntryPointsPassTheirArgumentsOn) {
    MatchingScene s;
    const CztMarkerMatcher matcher = CztMarkerMatcher().SetSource(&s.fixture.kernel.Database());

    std::vector<CztVect2<double>> image;
    for (const V3& X : {V3{-0.6, 4, 0.6}, V3{0.0, 4, 1.4}, V3{0.6, 4, 0.6}, V3{0.6, 3, 0.0}}) {
        V2 p;
        ASSERT_TRUE(s.project.Sees(s.project.photos[1].camera, X, p, 5));
        image.push_back(p);
    }
    const std::vector<std::int32_t> photos(image.size(), 1);
    const std::vector<int> fixed(image.size(), 0);
    std::vector<CztVect3<double>> ours;
    std::vector<CztVect3<double>> theirs;
    testing::internal::CaptureStdout();
    const bool ourAnswer = s.fixture.kernel.MatchPolylinePoints(1, image, ours, photos, fixed, 60, nullptr);
    const bool theirAnswer = matcher.MatchPolylinePoints(1, image, theirs, photos, fixed, 60, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ourAnswer, theirAnswer);
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(Length(ours[i] - theirs[i]), 0.0) << i;
    }

    // The junction of the wall and the ground, drawn in photo 1.
    V2 a;
    V2 b;
    ASSERT_TRUE(s.project.Sees(s.project.photos[1].camera, {-0.5, 4, 0.02}, a, 5));
    ASSERT_TRUE(s.project.Sees(s.project.photos[1].camera, {0.5, 4, 0.02}, b, 5));
    CztVect3<double> ourEnds[2];
    CztVect3<double> theirEnds[2];
    testing::internal::CaptureStdout();
    const bool ourLine = s.fixture.kernel.ScoreLineCandidates(1, a, b, {}, ourEnds, 10);
    const bool theirLine = matcher.ScoreLineCandidates(1, a, b, {}, theirEnds, 10);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ourLine, theirLine);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(Length(ourEnds[k] - theirEnds[k]), 0.0) << k;
    }
}

} // namespace
