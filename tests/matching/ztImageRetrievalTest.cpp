// Which photos of a capture are retrieved as each other's neighbours, on rendered photos of a long
// textured wall, where only photos taken near each other see the same part of it.
#include "matching/ztImageRetrieval.h"
#include "tests/support/scene/ztSceneRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>

namespace {

constexpr int kPhotos = 20;
constexpr double kStep = 0.6;   // metres between photos; each sees about 2.7 m of the wall
constexpr int kOverlapping = 4; // photos this many steps apart still share a third of their view

// The photos in a shuffled order, so that nothing follows from their numbers; where each was taken.
struct WallCapture {
    // With turned set, one more photo: the one taken at place 10 with the camera turned a quarter.
    explicit WallCapture(bool turned = false) {
        const ztscene::Scene scene = ztscene::GroundAndWall();
        std::vector<int> order(kPhotos);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(3));
        for (const int place : order) {
            const double x = kStep * place;
            const CztCamParam camera = ztscene::LookAt({x, 1.5, 1.2}, {x, 4.0, 1.2}, 49, 300.0, 320, 240);
            const auto image = scene.RenderGray(camera, 320, 240, 2.0, static_cast<std::uint32_t>(place + 1));
            std::vector<std::uint8_t> pixels(320 * 240);
            for (int y = 0; y < 240; ++y) {
                for (int c = 0; c < 320; ++c) {
                    pixels[static_cast<std::size_t>(y) * 320 + c] = image->GetRow(y)[c].value;
                }
            }
            index.Add(ZtRetrievalDescriptors(pixels.data(), 320, 240, 320));
            places.push_back(place);
            if (turned && place == 10) {
                std::vector<std::uint8_t> quarter(pixels.size());
                for (int y = 0; y < 240; ++y) {
                    for (int c = 0; c < 320; ++c) {
                        quarter[static_cast<std::size_t>(c) * 240 + (239 - y)] =
                            pixels[static_cast<std::size_t>(y) * 320 + c];
                    }
                }
                turnedCopy = ZtRetrievalDescriptors(quarter.data(), 240, 320, 240);
            }
        }
        if (turned) {
            turnedPhoto = index.Add(turnedCopy);
        }
    }
    std::vector<CztRetrievalDescriptor> turnedCopy;
    int turnedPhoto = -1;
    CztRetrievalIndex index{32};
    std::vector<int> places;
};

TEST(ImageRetrieval, PhotosThatSeeTheSameWallAreEachOthersNeighbours) {
    WallCapture capture;
    ASSERT_TRUE(capture.index.Build());
    const auto neighbours = capture.index.Neighbours(3);
    ASSERT_EQ(neighbours.size(), static_cast<std::size_t>(kPhotos));
    int near = 0;
    int total = 0;
    for (int p = 0; p < kPhotos; ++p) {
        ASSERT_EQ(neighbours[static_cast<std::size_t>(p)].size(), 3u);
        for (const int q : neighbours[static_cast<std::size_t>(p)]) {
            EXPECT_NE(q, p);
            near += std::abs(capture.places[static_cast<std::size_t>(p)] -
                             capture.places[static_cast<std::size_t>(q)]) <= kOverlapping
                        ? 1
                        : 0;
            ++total;
        }
    }
    EXPECT_GE(near, total * 9 / 10) << near << " of " << total << " neighbours overlap";
    // Similarity falls with the distance between the photos.
    const auto at = [&](int place) {
        return static_cast<int>(std::find(capture.places.begin(), capture.places.end(), place) -
                                capture.places.begin());
    };
    EXPECT_GT(capture.index.Similarity(at(5), at(6)), capture.index.Similarity(at(5), at(15)));
}

TEST(ImageRetrieval, APhotoTakenWithTheCameraTurnedFindsThePhotosOfItsPlace) {
    WallCapture capture(true);
    ASSERT_TRUE(capture.index.Build());
    const auto neighbours = capture.index.Neighbours(2);
    const auto& found = neighbours[static_cast<std::size_t>(capture.turnedPhoto)];
    ASSERT_EQ(found.size(), 2u);
    for (const int q : found) {
        EXPECT_LE(std::abs(capture.places[static_cast<std::size_t>(q)] - 10), 1)
            << capture.places[static_cast<std::size_t>(q)];
    }
}

TEST(ImageRetrieval, PhotosWithoutCornersAndTooFewDescriptorsAreHandled) {
    // A flat picture has no corners; a vocabulary needs at least as many descriptors as words.
    const std::vector<std::uint8_t> flat(100 * 80, 128);
    EXPECT_TRUE(ZtRetrievalDescriptors(flat.data(), 100, 80, 100).empty());
    EXPECT_TRUE(ZtRetrievalDescriptors(nullptr, 100, 80, 100).empty());
    EXPECT_TRUE(ZtRetrievalDescriptors(flat.data(), 8, 8, 8).empty());

    CztRetrievalIndex tooFew(64);
    tooFew.Add({});
    EXPECT_FALSE(tooFew.Build());

    WallCapture capture;
    const int blank = capture.index.Add({});
    ASSERT_TRUE(capture.index.Build());
    const auto neighbours = capture.index.Neighbours(kPhotos + 5);
    EXPECT_TRUE(neighbours[static_cast<std::size_t>(blank)].empty());
    for (int p = 0; p < kPhotos; ++p) {
        // Every other photo with a vector, and never the blank one.
        EXPECT_EQ(neighbours[static_cast<std::size_t>(p)].size(), static_cast<std::size_t>(kPhotos - 1));
        EXPECT_EQ(std::count(neighbours[static_cast<std::size_t>(p)].begin(),
                             neighbours[static_cast<std::size_t>(p)].end(), blank),
                  0);
    }
    EXPECT_EQ(capture.index.Similarity(blank, 0), 0.0);
    EXPECT_EQ(capture.index.Similarity(-1, kPhotos + 9), 0.0);
}

TEST(ImageRetrieval, ThePairPlanJoinsRetrievalAndCaptureOrderOncePerPair) {
    struct Case {
        const char* what;
        std::vector<std::vector<int>> retrieved;
        std::vector<int> device;
        int window;
        std::vector<std::pair<int, int>> pairs;
    };
    const std::vector<Case> cases = {
        {"retrieval both ways gives one pair", {{2}, {}, {0}}, {0, 0, 0}, 0, {{0, 2}}},
        {"the window joins the next photos",
         {{}, {}, {}, {}},
         {0, 0, 0, 0},
         2,
         {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}},
        {"the window stays within a device", {{}, {}, {}, {}}, {0, 1, 0, 1}, 1, {{0, 2}, {1, 3}}},
        {"out of range and self are dropped", {{0, 7, -1, 1}, {}}, {0, 0}, 0, {{0, 1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZtPlanMatchPairs(c.retrieved, c.device, c.window), c.pairs) << c.what;
    }
}

} // namespace
