// The dense step on rendered photos of the room corner: the fused points lie on the walls and the
// floor, cover what the photos see, and do not depend on the number of threads.
#include "dense/ztDenseReconstruction.h"
#include "dense/ztDenseView.h"
#include "dense/ztPatchMatch.h"
#include "tests/dense/denseTestScene.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Takes the values by copy, since nth_element reorders them. The index is cut down to a whole
// number: with 10 values and a share of 0.5, 4.5 becomes 4, the lower of the two middle values.
// The share must lie between 0 and 1.
double Percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        // An infinite result fails the upper bounds in the caller, so a run without points cannot
        // pass as an exact one.
        return INFINITY;
    }
    const auto k = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

} // namespace

TEST(DenseReconstruction, FusedPointsLieOnTheRoom) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<CztDensePhoto> photos = densetest::RoomPhotos(dir.path(), 8);
    // RoomPhotos returns an empty list when a photo cannot be saved, so this also catches a failed
    // write.
    ASSERT_EQ(photos.size(), 8u);
    CztDenseSettings settings;
    settings.scale = 0.5;
    settings.workFolder = dir.path();
    std::vector<CztOrientedPoint> points;
    QString error;
    QStringList messages;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ZtDenseReconstruct(photos, densetest::RoomTracks(photos, 3000), settings, points, error,
                                   [&messages](const QString& m, double) { messages << m; }))
        << error.toStdString();
    // The time is only printed; no expectation depends on it.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> distances;
    for (const CztOrientedPoint& p : points) {
        distances.push_back(densetest::DistanceToRoom(p.position));
    }
    // Dividing by the scene size makes the limits relative: RoomSize is about 7.21, so 0.002
    // allows a median error of about 0.014 and 0.005 a 95th percentile of about 0.036.
    const double size = densetest::RoomSize();
    const double median = Percentile(distances, 0.5) / size;
    const double p95 = Percentile(distances, 0.95) / size;
    std::printf("%zu points in %.1f s, median %.5f, 95th %.5f of the scene size\n", points.size(), seconds,
                median, p95);
    EXPECT_GT(points.size(), 50000u);
    EXPECT_LT(median, 0.002);
    EXPECT_LT(p95, 0.005);
    // The messages count photos from 1, while the saved files count from 0.
    EXPECT_TRUE(messages.contains("Computing the depths of photo 1 of 8"));
    EXPECT_TRUE(messages.contains("Fusing the depth maps"));
}

TEST(DenseReconstruction, TheNumberOfThreadsChangesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<CztDensePhoto> photos = densetest::RoomPhotos(dir.path(), 3);
    const std::vector<CztDenseTrack> tracks = densetest::RoomTracks(photos, 600);
    std::vector<CztOrientedPoint> runs[2];
    for (int k = 0; k < 2; ++k) {
        CztDenseSettings settings;
        settings.scale = 0.25;
        settings.workFolder = dir.path();
        // Only the thread count differs between the two runs; photos, tracks, scale and folder are
        // the same.
        settings.threads = k == 0 ? 1 : 3;
        QString error;
        ASSERT_TRUE(ZtDenseReconstruct(photos, tracks, settings, runs[k], error)) << error.toStdString();
    }
    // Two empty results would be equal too, so the first must hold a fair number of points.
    ASSERT_GT(runs[0].size(), 1000u);
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (std::size_t i = 0; i < runs[0].size(); ++i) {
        // Points are compared index by index, so the order in which they come out has to match as
        // well, not just the set.
        ASSERT_EQ(runs[0][i].position, runs[1][i].position) << i;
        ASSERT_EQ(runs[0][i].normal, runs[1][i].normal) << i;
    }
}

TEST(DenseReconstruction, AnUnreadablePhotoOrACancelStopsIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<CztDensePhoto> photos = densetest::RoomPhotos(dir.path(), 3);
    const std::vector<CztDenseTrack> tracks = densetest::RoomTracks(photos, 600);
    CztDenseSettings settings;
    settings.scale = 0.25;
    settings.workFolder = dir.path();
    std::vector<CztOrientedPoint> points;
    QString error;
    std::atomic<bool> cancel{false};
    // Cancelled at the first report of a photo's depths.
    EXPECT_FALSE(ZtDenseReconstruct(
        photos, tracks, settings, points, error,
        [&cancel](const QString& m, double) {
            if (m.startsWith("Computing the depths")) {
                cancel = true;
            }
        },
        &cancel));
    EXPECT_EQ(error, "cancelled");
    photos[1].image = dir.path() + "/missing.png";
    // The cancel flag is still set but is not passed here, so this run can only stop for the
    // photo. The error still holds "cancelled" from the first run, and finding the file name in it
    // proves that it was replaced.
    EXPECT_FALSE(ZtDenseReconstruct(photos, tracks, settings, points, error));
    EXPECT_TRUE(error.contains("missing.png")) << error.toStdString();
}
