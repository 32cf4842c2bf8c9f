// Splat extraction on a seeded cloud seen by calibrated cameras: sizes, planes, weights, tangents,
// the photo each splat takes, and the draw's run on its worker (begin and end, stop, repeatability).
// The run is polled while it works, so that the thread sanitizer sees both sides.
#include "render/sgSplats.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarker.h"
#include "foundation/ztNotify.h"
#include "render/sgSplatDraw.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgNotifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

using V3 = CztVect3<double>;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A pinhole photo of kWidth x kHeight with the focal length kWidth.
CztCamParam Lens() {
    CztCamParam lens;
    lens.Reset();
    lens.type = CsgCamera::kDefaultLensCode;
    lens.width = kWidth;
    lens.height = kHeight;
    lens.focal = kWidth;
    lens.cx = kWidth / 2.0;
    lens.cy = kHeight / 2.0;
    return lens;
}

// Locators on the plane z = 0 over [-2, 2]² with a little noise, a few points well off it, and
// calibrated cameras looking straight down from height 10, whose shots mark every point.
struct SplatScene {
    explicit SplatScene(int points, std::uint32_t seed = 7, int offPlane = 3, bool cameras = true) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> across(-2.0, 2.0);
        std::uniform_real_distribution<double> noise(-0.005, 0.005);
        for (int i = 0; i < points; ++i) {
            AddPoint({across(random), across(random), noise(random)});
        }
        for (int i = 0; i < offPlane; ++i) {
            offPlaneIds.push_back(AddPoint({-1.0 + i, 0.5, 0.8}));
        }
        for (const auto& [x, y, shot] : {std::tuple{0.0, 0.0, 101}, {1.0, 0.0, 102}, {-1.0, 1.0, 103}}) {
            if (cameras) {
                AddCamera({x, y, 10.0}, shot, kWidth, kHeight);
            }
        }
    }
    ~SplatScene() { CsgSetGlobalViewSetting(2); }

    std::int32_t AddPoint(const V3& p) {
        auto* record = new CztLocator;
        record->m_bHasPosition = true;
        record->m_dPosition[0] = p.x;
        record->m_dPosition[1] = p.y;
        record->m_dPosition[2] = p.z;
        const std::int32_t pointId = db.AddLocator(record, false);
        auto* node = new CsgLocator(&db);
        node->SetPointId(pointId);
        node->GetTransform().SetTranslation(p);
        pointIds.push_back(pointId);
        return db.AddEntity(node, false);
    }
    // Marks every point in the new camera's shot.
    CsgCamera* AddCamera(const V3& position, std::int32_t shot, int width, int height) {
        auto* camera = new CsgCamera;
        camera->GetTransform().SetTranslation(position);
        camera->SetImagePlaneDistance(kWidth);
        camera->SetLensParams(Lens());
        const double window[4] = {-kWidth / 2.0, kWidth / 2.0, -kHeight / 2.0, kHeight / 2.0};
        camera->SetImage(CztString("photo.png"), window, width, height, shot, context);
        camera->SetCalibrated(true);
        db.AddEntity(camera, false);
        for (const std::int32_t point : pointIds) {
            db.AddMarker(CztMarker(0.0, 0.0, 0.0), CztMarkerDatabase::kPlaneCode, 0, shot, point);
        }
        cameraIds.push_back(camera->m_nId);
        return camera;
    }
    // Prepares and runs a task on this thread.
    CsgSplatList Extract(float size = 0.0f) {
        CsgSplatList splats;
        CztExtractSplatTask task;
        task.SetOutput(&splats);
        task.Prepare(db);
        task.SetSplatSize(size);
        task.Run();
        lastSize = task.GetSplatSize();
        return splats;
    }
    bool IsOffPlane(std::int32_t locator) const {
        return std::find(offPlaneIds.begin(), offPlaneIds.end(), locator) != offPlaneIds.end();
    }

    CsgDrawContext context;
    CztDatabase db{false};
    std::vector<std::int32_t> pointIds;
    std::vector<std::int32_t> offPlaneIds;
    std::vector<std::int32_t> cameraIds;
    float lastSize = 0.0f;
};

// The automatic size by brute force: 4 × the mean over the points of (sum of the distances to the
// k − 1 nearest others) / k, k = min(n, 10).
double BruteForceSize(const CsgSplatList& splats) {
    const std::size_t n = splats.size();
    const std::size_t k = std::min<std::size_t>(n, 10);
    double total = 0.0;
    for (const auto& a : splats) {
        std::vector<double> d;
        for (const auto& b : splats) {
            d.push_back(V3::Length(a->position - b->position));
        }
        std::sort(d.begin(), d.end());
        double sum = 0.0;
        for (std::size_t j = 1; j < k; ++j) {
            sum += d[j];
        }
        total += sum / static_cast<double>(k);
    }
    return n > 0 ? 4.0 * total / static_cast<double>(n) : 0.0;
}

TEST(SplatExtraction, PlanesWeightsAndPhotosOfASeededCloud) {
    SplatScene scene(300);
    const CsgSplatList splats = scene.Extract();
    ASSERT_EQ(splats.size(), 303u);
    EXPECT_NEAR(scene.lastSize, BruteForceSize(splats), 1e-4);
    EXPECT_GT(scene.lastSize, 0.0f);
    for (const auto& splat : splats) {
        SCOPED_TRACE(splat->locator);
        if (scene.IsOffPlane(splat->locator)) {
            EXPECT_EQ(splat->weight, 0.0f);
            continue;
        }
        // Near the border of the cloud the neighbours lie to one side: the measure leaves those alone.
        if (std::fabs(splat->position.x) < 1.2 && std::fabs(splat->position.y) < 1.2) {
            EXPECT_EQ(splat->weight, 1.0f);
        }
        // Towards the cameras above.
        EXPECT_GT(splat->normal.z, 0.99);
        EXPECT_NEAR(V3::Length(splat->normal), 1.0, 1e-9);
        EXPECT_NE(std::find(scene.cameraIds.begin(), scene.cameraIds.end(), splat->camera),
                  scene.cameraIds.end());
        for (const auto& corner : splat->corners) {
            EXPECT_GE(corner[0], 0.0);
            EXPECT_LE(corner[0], 1.0);
            EXPECT_GE(corner[1], 0.0);
            EXPECT_LE(corner[1], 1.0);
        }
        EXPECT_EQ(splat->markerCount, 3);
    }
}

TEST(SplatExtraction, PhotoCoordinatesOfTheCornersFollowTheProjection) {
    // The camera straight above the origin: a world unit at depth 10 is 64 pixels, and v counts up.
    SplatScene scene(30, 3, 0);
    const CsgSplatList splats = scene.Extract(0.25f);
    ASSERT_FALSE(splats.empty());
    const CsgSplat& s = *splats.front();
    // All three cameras look straight down and score the same: the first in map order wins while
    // the corners fit its photo.
    ASSERT_EQ(s.camera, scene.cameraIds[0]);
    const V3 corners[4] = {s.position - s.d1 * 0.25, s.position + s.d2 * 0.25, s.position + s.d1 * 0.25,
                           s.position - s.d2 * 0.25};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const double scale = kWidth / (10.0 - corners[c].z);
        EXPECT_NEAR(s.corners[c][0], (kWidth / 2.0 + scale * corners[c].x) / kWidth, 1e-9);
        EXPECT_NEAR(s.corners[c][1], (kHeight / 2.0 + scale * corners[c].y) / kHeight, 1e-9);
    }
}

TEST(SplatExtraction, AutomaticSizeOfSmallClouds) {
    const struct {
        const char* what;
        int points;
    } cases[] = {
        {"one point: its only neighbour is itself", 1},
        {"under eleven: every point is a neighbour", 5},
        {"ten", 10},
        {"more than ten", 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SplatScene scene(c.points, 11, 0);
        const CsgSplatList splats = scene.Extract();
        ASSERT_EQ(splats.size(), static_cast<std::size_t>(c.points));
        EXPECT_NEAR(scene.lastSize, BruteForceSize(splats), 1e-5);
        if (c.points == 1) {
            EXPECT_EQ(scene.lastSize, 0.0f);
        }
    }
    SplatScene empty(0, 1, 0);
    EXPECT_TRUE(empty.Extract().empty());
    EXPECT_EQ(empty.lastSize, 0.0f) << "no points: size 0, not 0/0";
}

TEST(SplatExtraction, TangentsSwitchAxisNearTheNormal) {
    const struct {
        const char* what;
        V3 normal;
        int up;
        V3 d1;
        V3 d2;
    } cases[] = {
        // t1 = n × up, t2 = t1 × n, d1 = t1 + t2, d2 = t1 − t2.
        {"normal along up Z: X instead", {0, 0, 1}, 2, {1, 1, 0}, {-1, 1, 0}},
        {"up Y across the normal", {0, 0, 1}, 1, {-1, 1, 0}, {-1, -1, 0}},
        {"normal along -Z with up -Z: -X instead", {0, 0, -1}, 5, {-1, 1, 0}, {1, 1, 0}},
        {"|cos| 0.6 keeps the axis, unnormalised",
         {0.8, 0, 0.6},
         2,
         {-0.48, -0.8, 0.64},
         {0.48, -0.8, -0.64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CsgSplat splat;
        splat.normal = c.normal;
        CsgSetSplatTangents(splat, c.up);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(splat.d1[i], c.d1[i], 1e-12) << i;
            EXPECT_NEAR(splat.d2[i], c.d2[i], 1e-12) << i;
        }
    }
}

TEST(SplatExtraction, CamerasWithoutPhotoOrMarkersAreNoCandidates) {
    // All three look straight down and tie, so map order would choose the first two: one has an
    // empty photo, the other's shot marks nothing.
    SplatScene scene(40, 5, 0, false);
    scene.AddCamera({0.0, 0.0, 10.0}, 104, 0, 0);
    std::vector<std::int32_t> marks(scene.pointIds);
    scene.pointIds.clear();
    scene.AddCamera({0.0, 0.0, 10.0}, 105, kWidth, kHeight);
    scene.pointIds = marks;
    CsgCamera* good = scene.AddCamera({0.0, 0.0, 10.0}, 106, kWidth, kHeight);
    for (const auto& splat : scene.Extract()) {
        EXPECT_EQ(splat->camera, good->m_nId);
    }
}

TEST(SplatExtraction, PlaneFitsAndNeighbourhoodDistance) {
    // The plane z = 2 + x / 2, with a millimetre of deterministic noise.
    std::vector<V3> plane;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            plane.push_back(
                {i * 0.1, j * 0.1, 2.0 + 0.5 * i * 0.1 + 0.001 * ((i * 7 + j * 3) % 5 - 2) / 2.0});
        }
    }
    const double s = 1.0 / std::sqrt(1.25);
    const CztVect4<double> fit = CsgFitPlane(plane);
    EXPECT_NEAR(std::fabs(fit.x), 0.5 * s, 1e-2);
    EXPECT_NEAR(std::fabs(fit.z), s, 1e-2);
    EXPECT_NEAR(V3::Length({fit.x, fit.y, fit.z}), 1.0, 1e-12);
    EXPECT_NEAR(fit.z * 2.0 + fit.w, 0.0, 1e-2);

    // Outliers pull the least-squares plane; the robust one keeps to the inliers.
    std::vector<V3> spoiled = plane;
    spoiled.push_back({0.2, 0.2, 4.0});
    spoiled.push_back({0.3, 0.1, 0.5});
    const CztVect4<double> robust = CsgFitPlaneRobust(spoiled);
    EXPECT_NEAR(std::fabs(robust.z), s, 5e-3);
    EXPECT_GT(std::fabs(std::fabs(CsgFitPlane(spoiled).z) - s), 2e-2);
    EXPECT_EQ(CsgFitPlaneRobust({{0, 0, 0}, {1, 0, 0}}).z, 0.0) << "too few points: no plane";

    // The point itself first: in the plane it is near, above it far.
    std::vector<V3> around(plane);
    around.insert(around.begin(), V3{0.25, 0.25, 2.125});
    EXPECT_LT(CsgNeighbourhoodDistance(around), 0.2);
    around.front() = {0.25, 0.25, 3.0};
    EXPECT_GT(CsgNeighbourhoodDistance(around), 0.2);
}

// Records the splat notifications.
class SplatRecorder : public CztSubscriber {
public:
    SplatRecorder() { SubscribeAll(kSceneGraphNotification); }
    void OnNotify(CztNotifier& notifier) override { codes.push_back(notifier.GetSubId()); }
    std::vector<int> codes;
};

// Polls as a frame would until the draw is ready; false after the time limit.
bool PollUntilReady(CsgSplatDraw& draw) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!draw.IsReady() && std::chrono::steady_clock::now() < limit) {
        draw.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return draw.IsReady();
}

TEST(SplatDraw, ARunBeginsEndsAndRepeats) {
    SplatScene scene(400);
    SplatRecorder recorder;
    CsgSplatDraw draw(&scene.db);
    draw.Start(true);
    EXPECT_TRUE(draw.IsStarted());
    ASSERT_TRUE(PollUntilReady(draw));
    EXPECT_EQ(recorder.codes, (std::vector{CsgSplatBeginNotifier::kCode, CsgSplatEndNotifier::kCode}));
    EXPECT_FALSE(draw.IsStarted());
    EXPECT_GT(draw.GetSplatSize(), 0.0f);
    std::vector<CsgSplat> first;
    for (const auto& splat : draw.GetSplats()) {
        first.push_back(*splat);
    }
    // Ready: a start extracts nothing more.
    draw.Start(false);
    EXPECT_EQ(recorder.codes.size(), 2u);
    draw.Poll();

    draw.Clear();
    EXPECT_TRUE(draw.GetSplats().empty());
    draw.Start(true);
    ASSERT_TRUE(PollUntilReady(draw));
    ASSERT_EQ(draw.GetSplats().size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        const CsgSplat& a = first[i];
        const CsgSplat& b = *draw.GetSplats()[i];
        ASSERT_EQ(a.locator, b.locator);
        EXPECT_EQ(a.camera, b.camera);
        EXPECT_EQ(a.weight, b.weight);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(a.normal[k], b.normal[k]);
            EXPECT_EQ(a.d1[k], b.d1[k]);
        }
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(a.corners[c][0], b.corners[c][0]);
            EXPECT_EQ(a.corners[c][1], b.corners[c][1]);
        }
    }
}

TEST(SplatDraw, StopEndsARunEarlyAndLeavesItNotReady) {
    SplatScene scene(20000);
    SplatRecorder recorder;
    CsgSplatDraw draw(&scene.db);
    draw.Start(true);
    draw.Poll();
    draw.Stop();
    EXPECT_FALSE(draw.IsStarted());
    // Splats past the stop were never given a photo.
    const auto& splats = draw.GetSplats();
    EXPECT_TRUE(std::any_of(splats.begin(), splats.end(), [](const auto& s) { return s->camera == -1; }));
    for (int i = 0; i < 3; ++i) {
        draw.Poll();
    }
    EXPECT_FALSE(draw.IsReady());
    EXPECT_EQ(recorder.codes, (std::vector{CsgSplatBeginNotifier::kCode, CsgSplatEndNotifier::kCode}));

    // A new start runs again from the beginning; Clear in the middle of it joins the worker first.
    draw.Start(true);
    draw.Clear();
    EXPECT_TRUE(draw.GetSplats().empty());
    EXPECT_FALSE(draw.IsStarted());
}

TEST(SplatDraw, SingleSplatsFollowEdits) {
    SplatScene scene(60);
    CsgSplatDraw draw(&scene.db);
    EXPECT_FALSE(draw.RemoveSplatOfLocator(scene.offPlaneIds[0])) << "not ready";
    draw.Start(true);
    ASSERT_TRUE(PollUntilReady(draw));
    const std::int32_t locator = draw.GetSplats().front()->locator;
    const CsgSplat before = *draw.HasSplatOfLocator(locator);
    EXPECT_TRUE(draw.UpdateSplatOfLocator(locator));
    const CsgSplat* after = draw.HasSplatOfLocator(locator);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->camera, before.camera);
    // The neighbourhood now holds the point once, not twice: nearly the same plane.
    EXPECT_NEAR(after->normal.z, before.normal.z, 2e-3);
    EXPECT_EQ(after->weight, 1.0f);

    EXPECT_TRUE(draw.RemoveSplatOfLocator(locator));
    EXPECT_EQ(draw.HasSplatOfLocator(locator), nullptr);
    EXPECT_FALSE(draw.RemoveSplatOfLocator(locator));
    EXPECT_TRUE(draw.RemoveSplatsOfCamera(scene.cameraIds[0]));
    for (const auto& splat : draw.GetSplats()) {
        EXPECT_NE(splat->camera, scene.cameraIds[0]);
    }
}

// The cameras facing the view come from a list the draw keeps between frames: a camera added or
// removed after a frame must show in the next answer (and a removed one must not be touched).
TEST(SplatDraw, CamerasFacingTheViewFollowAddedAndRemovedCameras) {
    SplatScene scene(20);
    CsgSplatDraw draw(&scene.db);
    CsgCamera view;
    view.GetTransform().SetTranslation({0.0, 0.0, 12.0});
    view.SetCalibrated(true);
    const auto ids = [&](int side) {
        std::vector<std::int32_t> out;
        for (const CsgCamera* camera : draw.CollectCamerasFacing(view, side)) {
            out.push_back(camera->m_nId);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<std::int32_t> all = scene.cameraIds;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(ids(1), all);
    EXPECT_TRUE(ids(2).empty());

    // Looking up, against the view.
    CsgCamera* up = scene.AddCamera({0.0, 0.0, -10.0}, 104, kWidth, kHeight);
    up->GetTransform().SetRotation({180.0, 0.0, 0.0});
    EXPECT_EQ(ids(1), all);
    EXPECT_EQ(ids(2), std::vector<std::int32_t>{up->m_nId});

    const std::int32_t goneId = scene.cameraIds[0];
    delete scene.db.RemoveEntity(goneId, false);
    all.erase(std::find(all.begin(), all.end(), goneId));
    EXPECT_EQ(ids(1), all);
    EXPECT_EQ(ids(2), std::vector<std::int32_t>{up->m_nId});
}

} // namespace
