#include "matching/ztMarkerMatcher.h"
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

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kFocal = 300.0;

double Distance(const V3& a, const V3& b) {
    const V3 d = a - b;
    return std::sqrt(ztscene::Dot(d, d));
}

// The camera turned about its viewing axis.
CztCamParam Rolled(CztCamParam camera, double degrees) {
    const double a = degrees * 3.141592653589793 / 180.0;
    double* m = camera.rotation.m;
    for (int r = 0; r < 3; ++r) {
        const double x = m[3 * r];
        const double y = m[3 * r + 1];
        m[3 * r] = std::cos(a) * x + std::sin(a) * y;
        m[3 * r + 1] = -std::sin(a) * x + std::cos(a) * y;
    }
    return camera;
}

// Moves a tenth of the markers in the database by 20 to 50 pixels (the table keeps the true ones).
void MoveMarkers(ztscene::Project& project, std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    project.database.GetMarkerDatabase().Clear();
    for (const auto& [shot, byLocator] : project.markers) {
        for (const auto& [locator, p] : byLocator) {
            V2 q = p;
            if (unit(random) < 0.1) {
                const double angle = 2 * 3.141592653589793 * unit(random);
                const double distance = 20 + 30 * unit(random);
                q = {p.x + distance * std::cos(angle), p.y + distance * std::sin(angle)};
            }
            project.database.GetMarkerDatabase().Add(
                CztMarker(q.x, q.y, 0.0), {CztMarkerDatabase::kPlaneCode, 0, ZtMakeElementId(kKindShot, shot),
                                           ZtMakeElementId(kKindLocator, locator)});
        }
    }
    project.UpdateCaches();
}

// A box whose dark front face (y = 4, below z = 1) meets its bright top (z = 1) in the edge
// (t, 4, 1), on the ground. Photos 1 to 4 look at the edge from the front and above; 5 and 6 are
// photo 1 turned by +45 and −45 degrees about its axis.
struct BoxEdge : ztscene::Project {
    BoxEdge() {
        PairParallaxCache().clear();
        scene.planes.clear();
        scene.planes.push_back({{-50, 4, 1}, {1, 0, 0}, {0, 0, -1}, 31, 20.0, 45.0});
        scene.planes.push_back({{-50, 4, 1}, {1, 0, 0}, {0, 1, 0}, 37, 185.0, 45.0});
        scene.planes.push_back({{-50, 4, 0}, {1, 0, 0}, {0, -1, 0}, 41});
        const V3 centres[] = {{-0.6, 1.8, 2.2}, {0.2, 2.6, 3.0}, {-0.9, 1.2, 1.6}, {0.6, 1.6, 2.6}};
        for (int k = 0; k < 4; ++k) {
            AddPhoto(k + 1, ztscene::LookAt(centres[k], {0, 4, 1}, 113, kFocal, kWidth, kHeight), kWidth,
                     kHeight, k == 2);
        }
        // Turned so that the edge runs at ±45 degrees in the photo.
        auto edgeAngle = [&](const CztCamParam& camera) {
            V2 a;
            V2 b;
            camera.ProjectPoint({-0.4, 4, 1}, a);
            camera.ProjectPoint({0.45, 4, 1}, b);
            return std::atan2(b.y - a.y, b.x - a.x) * 180.0 / 3.141592653589793;
        };
        const double angle = edgeAngle(photos[1].camera);
        const double sign = edgeAngle(Rolled(photos[1].camera, 1.0)) > angle ? 1.0 : -1.0;
        AddPhoto(5, Rolled(photos[1].camera, sign * (45.0 - angle)), kWidth, kHeight);
        AddPhoto(6, Rolled(photos[1].camera, sign * (-45.0 - angle)), kWidth, kHeight);
        std::mt19937 random(45);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        int serial = 1;
        for (int k = 0; k < 30; ++k) {
            AddPoint(serial++, {-1.0 + 2.0 * unit(random), 4, 0.15 + 0.8 * unit(random)}, 0.3, random);
            AddPoint(serial++, {-1.0 + 2.0 * unit(random), 4.05 + 0.9 * unit(random), 1}, 0.3, random);
        }
        UpdateCaches();
    }

    // Runs the line search from the photo over the projections of the two edge points.
    bool Line(std::int32_t photo, const V3& a, const V3& b, V3 ends[2], std::string& printed, int N = 10,
              V2* offset = nullptr) {
        V2 A;
        V2 B;
        EXPECT_TRUE(photos[photo].camera.ProjectPoint(a, A));
        EXPECT_TRUE(photos[photo].camera.ProjectPoint(b, B));
        if (offset) {
            B += *offset;
        }
        testing::internal::CaptureStdout();
        const bool found =
            CztMarkerMatcher().SetSource(&database).ScoreLineCandidates(photo, A, B, {}, ends, N);
        printed = testing::internal::GetCapturedStdout();
        return found;
    }
};

TEST(LineCandidates, GradientEnergyDividesBetweenTheImageAxes) {
    struct Case {
        const char* name;
        int edge; // 0 none, 1 horizontal, 2 vertical, 3 and 4 the diagonals
        double ex;
        double ey;
    };
    const Case cases[] = {{"flat", 0, 0.0, 0.0},
                          {"horizontal edge", 1, 0.0, 1.0},
                          {"vertical edge", 2, 1.0, 0.0},
                          {"rising diagonal", 3, std::sqrt(0.5), std::sqrt(0.5)},
                          {"falling diagonal", 4, std::sqrt(0.5), std::sqrt(0.5)}};
    for (const Case& c : cases) {
        auto bright = [&](int x, int y) {
            switch (c.edge) {
            case 1:
                return y >= 8;
            case 2:
                return x >= 8;
            case 3:
                return x + y >= 16;
            case 4:
                return x - y >= 0;
            default:
                return false;
            }
        };
        CztColorImage colour(16, 16);
        CztGrayImage gray(16, 16);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const auto v = static_cast<std::uint8_t>(bright(x, y) ? 200 : 40);
                // The colour channels differ; their mean is the gray value.
                colour.GetRow(y)[x] =
                    CztColor{static_cast<std::uint8_t>(v - 30), v, static_cast<std::uint8_t>(v + 30)};
                gray.GetRow(y)[x].value = v;
            }
        }
        for (const CztImage* image :
             {static_cast<const CztImage*>(&colour), static_cast<const CztImage*>(&gray)}) {
            const V2 g = GradientEnergyDirection(*image, 8, 8);
            EXPECT_NEAR(g.x, c.ex, 1e-12) << c.name;
            EXPECT_NEAR(g.y, c.ey, 1e-12) << c.name;
        }
    }
    // At the border the window shrinks to nothing: no direction, not a number.
    CztGrayImage small(2, 2);
    const V2 none = GradientEnergyDirection(small, 0, 0);
    EXPECT_EQ(none.x, 0.0);
    EXPECT_EQ(none.y, 0.0);
}

TEST(LineCandidates, SegmentOverABoxEdgeGivesTheEdgeEnds) {
    BoxEdge project;
    const V3 a{-0.4, 4, 1};
    const V3 b{0.45, 4, 1};
    std::mt19937 random(7);
    for (const bool moved : {false, true}) {
        if (moved) {
            MoveMarkers(project, random);
        }
        V3 ends[2];
        std::string printed;
        ASSERT_TRUE(project.Line(1, a, b, ends, printed)) << printed;
        EXPECT_NE(printed.find("nGoodCandidate 10\n"), std::string::npos) << printed;
        const V3& c = project.photos[1].camera.position;
        EXPECT_LT(Distance(ends[0], a), 0.01 * Distance(a, c))
            << ends[0].x << "," << ends[0].y << "," << ends[0].z;
        EXPECT_LT(Distance(ends[1], b), 0.01 * Distance(b, c))
            << ends[1].x << "," << ends[1].y << "," << ends[1].z;
    }

    // Turned photos see the edge diagonally: along (0.707, 0.707) the gradient energy lies along
    // the segment and only the ends count; along (0.707, −0.707) every sample does.
    for (const std::int32_t photo : {5, 6}) {
        V2 A;
        V2 B;
        ASSERT_TRUE(project.photos[photo].camera.ProjectPoint(a, A));
        ASSERT_TRUE(project.photos[photo].camera.ProjectPoint(b, B));
        const V2 d = B - A;
        ASSERT_NEAR(std::abs(d.x), std::abs(d.y), 0.01 * std::abs(d.x));
        V3 ends[2];
        std::string printed;
        project.Line(photo, a, b, ends, printed);
        const std::size_t at = printed.find("nGoodCandidate ");
        ASSERT_NE(at, std::string::npos) << printed;
        const int good = std::stoi(printed.substr(at + 15));
        if (d.x * d.y > 0) {
            EXPECT_EQ(good, 2) << photo << "\n" << printed;
        } else {
            // The staircase of a rendered diagonal tips the odd window over the limit.
            EXPECT_GE(good, 8) << photo << "\n" << printed;
        }
    }
}

TEST(LineCandidates, TooFewMatchedSamplesOrNoViewFail) {
    BoxEdge project;
    V3 ends[2] = {{1, 2, 3}, {4, 5, 6}};
    std::string printed;
    // Only the first end lies in the photo: one datum.
    V2 far{4000.0, 0.0};
    EXPECT_FALSE(project.Line(1, {-0.4, 4, 1}, {0.4, 4, 1}, ends, printed, 10, &far));
    EXPECT_NE(printed.find("nGoodCandidate 1\n"), std::string::npos) << printed;
    EXPECT_FALSE(project.Line(1, {-0.4, 4, 1}, {0.4, 4, 1}, ends, printed, 1));
    EXPECT_FALSE(CztMarkerMatcher()
                     .SetSource(&project.database)
                     .ScoreLineCandidates(99, {10, 10}, {50, 50}, {}, ends, 10));
    EXPECT_EQ(ends[0].x, 1.0);
    for (const auto& [serial, photo] : project.photos) {
        EXPECT_EQ(PinCount(photo.image), 1) << serial;
    }
}

TEST(LineCandidates, MatchesOfASampleAreCappedAndTheScoreLimitIsInclusive) {
    BoxEdge project;
    CztMarkerTable markers;
    CztPointTable points;
    const CztMarkerMatcher matcher = CztMarkerMatcher().SetSource(&project.database);
    matcher.CollectLocatorMarkers(markers, points);
    std::map<std::int32_t, CztShotView> views;
    std::vector<std::int32_t> tiled;
    const CztShotViewGuard guard(matcher, views, tiled);
    testing::internal::CaptureStdout();
    matcher.SelectTargetShots(1, views, markers, points, 3);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(views.size(), 4u);
    V2 P;
    ASSERT_TRUE(project.photos[1].camera.ProjectPoint({0.1, 4, 1}, P));

    // The ranking as the search builds it: the first ten candidates of each partner by score.
    std::vector<double> scores;
    for (const auto& [serial, view] : views) {
        if (serial == 1) {
            continue;
        }
        CztPatchCandidateList list;
        matcher.SearchCandidatesInShot(1, serial, markers, *views.at(1).image, *view.image,
                                       views.at(1).camera, view.camera, P, list, 10, points);
        int k = 0;
        for (auto it = list.begin(); it != list.end() && k < 10; ++it, ++k) {
            scores.push_back(it->score);
        }
    }
    std::sort(scores.begin(), scores.end());
    ASSERT_GT(scores.size(), 10u);
    auto count = [&](int K, double L) {
        std::vector<CztLineMatch> matches;
        std::vector<V3> matchPoints;
        matcher.FindLinePointMatches(1, P, views, markers, points, matches, matchPoints, K, L);
        EXPECT_EQ(matches.size(), matchPoints.size());
        return matches.size();
    };
    EXPECT_EQ(count(8, 2.0), 8u);
    EXPECT_EQ(count(30, 2.0), scores.size());
    // A limit equal to the fourth score takes it; just below, the walk ends before it.
    if (scores[3] > scores[2] && scores[4] > scores[3]) {
        EXPECT_EQ(count(30, scores[3]), 4u);
        EXPECT_EQ(count(30, std::nextafter(scores[3], 0.0)), 3u);
    }
}

} // namespace
