// The neighbouring photo on a ring of photos around an object and on a grid of photos looking down,
// and the free view's arrow-key steps.
#include "cameraTestSupport.h"

#include "ui/mainwindow/tools/dvPhotoNeighbours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using V3 = CztVect3<double>;

constexpr double kDegree = std::numbers::pi / 180.0;

// Owns a rig's cameras and hands them out as the scene lists them.
struct Rig {
    CsgCamera* Add(const V3& position, const V3& target, const V3& up = {0.0, 0.0, 1.0}) {
        cameras.push_back(
            MakePhotoCamera(position, target, static_cast<std::int32_t>(cameras.size()) + 1, up));
        return cameras.back().get();
    }
    CdvShotCameras Around(const CsgCamera& reference) const {
        CztCollection<CsgCamera*> listed;
        for (const auto& camera : cameras) {
            listed.Append(camera.get());
        }
        return CollectShotCameras(listed, reference);
    }
    std::vector<std::unique_ptr<CsgCamera>> cameras;
};

// Photos every 10 degrees on a circle of radius 10 around the origin, looking at it.
Rig Ring() {
    Rig rig;
    for (int k = 0; k < 36; ++k) {
        const double a = k * 10.0 * kDegree;
        rig.Add({10.0 * std::cos(a), 10.0 * std::sin(a), 0.0}, {0.0, 0.0, 0.0});
    }
    return rig;
}

// Photos on a 5 x 5 grid of unit spacing at height 10, looking straight down with +y up.
Rig Grid() {
    Rig rig;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            rig.Add({double(i), double(j), 10.0}, {double(i), double(j), 0.0}, {0.0, 1.0, 0.0});
        }
    }
    return rig;
}

V3 At(const CsgCamera* camera) { return camera ? CameraPosition(*camera) : V3{1e9, 1e9, 1e9}; }

bool PlanarPhotos(const CsgCamera& camera, CdvShotImage& image) {
    image = {1, camera.GetImageWidth(), camera.GetImageHeight()};
    return true;
}

TEST(PhotoNeighbours, OnARingTheArrowsGoToTheNextPhotoAround) {
    const Rig ring = Ring();
    const CsgCamera& reference = *ring.cameras[0];
    const CdvShotCameras shots = ring.Around(reference);
    ASSERT_EQ(shots.cameras.size(), 36u);
    EXPECT_EQ(shots.current, 0u);
    EXPECT_EQ(NextCameraAlongAxis(reference, kAxisRight, shots), ring.cameras[1].get());
    EXPECT_EQ(NextCameraAlongAxis(reference, kAxisLeft, shots), ring.cameras[35].get());
    EXPECT_EQ(NextCameraAlongAxis(reference, kAxisForward, shots), nullptr)
        << "the photo across looks back: more than 45 degrees off";
    EXPECT_EQ(NextCameraAlongAxis(reference, kAxisUp, shots), nullptr);
    EXPECT_EQ(NextCameraAlongAxis(reference, kAxisBestAligned, shots), nullptr)
        << "the current photo looks straightest at its own target and is never returned";

    // A copy of the reference photo camera (the view's camera) finds the same neighbours.
    const CsgCamera view(*ring.cameras[5]);
    const CdvShotCameras fromView = ring.Around(view);
    EXPECT_EQ(fromView.current, 5u);
    EXPECT_EQ(NextCameraAlongAxis(view, kAxisRight, fromView), ring.cameras[6].get());
}

TEST(PhotoNeighbours, OnAGridTheArrowsStepOneCell) {
    const Rig grid = Grid();
    const CsgCamera& centre = *grid.cameras[12];
    const CdvShotCameras shots = grid.Around(centre);
    const struct {
        int axis;
        V3 expected;
    } cases[] = {
        {kAxisRight, {1.0, 0.0, 10.0}},
        {kAxisLeft, {-1.0, 0.0, 10.0}},
        {kAxisUp, {0.0, 1.0, 10.0}},
        {kAxisDown, {0.0, -1.0, 10.0}},
    };
    for (const auto& c : cases) {
        const V3 found = At(NextCameraAlongAxis(centre, c.axis, shots));
        EXPECT_NEAR(found.x, c.expected.x, 1e-9) << c.axis;
        EXPECT_NEAR(found.y, c.expected.y, 1e-9) << c.axis;
    }
    EXPECT_EQ(NextCameraAlongAxis(centre, kAxisForward, shots), nullptr) << "nothing lies below the grid";
    const CsgCamera& corner = *grid.cameras[24];
    EXPECT_EQ(NextCameraAlongAxis(corner, kAxisRight, grid.Around(corner)), nullptr) << "the grid's edge";

    CsgCamera uncalibrated(centre);
    uncalibrated.SetCalibrated(false);
    EXPECT_EQ(NextCameraAlongAxis(uncalibrated, kAxisRight, shots), nullptr);
}

TEST(PhotoNeighbours, OnEqualDistancesTheMoreDeviatingPhotoWinsAndFortyFiveDegreesIsTheEdge) {
    Rig rig;
    const CsgCamera* reference = rig.Add({0.0, 0.0, 10.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
    // Both one unit away to the right; one looks straight down, the other 20 degrees off.
    const CsgCamera* straight = rig.Add({1.0, 0.2, 10.0}, {1.0, 0.2, 0.0}, {0.0, 1.0, 0.0});
    const CsgCamera* tilted =
        rig.Add({1.0, -0.2, 10.0}, {1.0 + 10.0 * std::tan(20.0 * kDegree), -0.2, 0.0}, {0.0, 1.0, 0.0});
    EXPECT_EQ(NextCameraAlongAxis(*reference, kAxisRight, rig.Around(*reference)), tilted);
    (void)straight;

    // Off the right axis by exactly 45 degrees passes the 0.707 test, by 45.1 it does not.
    for (const auto& [degrees, passes] : {std::pair{45.0, true}, std::pair{45.1, false}}) {
        Rig edge;
        const CsgCamera* from = edge.Add({0.0, 0.0, 10.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
        const V3 at{2.0 * std::cos(degrees * kDegree), 2.0 * std::sin(degrees * kDegree), 10.0};
        const CsgCamera* other = edge.Add(at, {at.x, at.y, 0.0}, {0.0, 1.0, 0.0});
        EXPECT_EQ(NextCameraAlongAxis(*from, kAxisRight, edge.Around(*from)), passes ? other : nullptr)
            << degrees;
    }
}

TEST(PhotoNeighbours, TheCurrentPhotoIsNeverTheAnswer) {
    Rig alone;
    const CsgCamera* only = alone.Add({0.0, 0.0, 10.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
    const CdvShotCameras shots = alone.Around(*only);
    for (int axis = kAxisRight; axis <= kAxisBestAligned; ++axis) {
        EXPECT_EQ(NextCameraAlongAxis(*only, axis, shots), nullptr) << axis;
    }
    EXPECT_EQ(BestPhotoForPivot(*only, shots, {0.0, 0.0, 0.0}, PlanarPhotos), nullptr);
}

TEST(PhotoNeighbours, ThePivotPicksThePhotoThatShowsIt) {
    const Rig grid = Grid();
    const CsgCamera& centre = *grid.cameras[12];
    const CdvShotCameras shots = grid.Around(centre);
    // Far outside every photo: none shows it, the view relocks its own.
    EXPECT_EQ(BestPhotoForPivot(centre, shots, {500.0, 0.0, 0.0}, PlanarPhotos), nullptr);
    // Under the centre photo itself: it is the best, so again the view stays.
    EXPECT_EQ(BestPhotoForPivot(centre, shots, {0.0, 0.0, 0.0}, PlanarPhotos), nullptr);

    // The view moved off its photo: of the photos showing the pivot, the one that looks straightest
    // at the view's target along the view wins (from 20 degrees round the ring, (0, 3, 0) lies almost
    // dead ahead along -x).
    const Rig ring = Ring();
    CsgCamera moved(*ring.cameras[0]);
    moved.GetTransform().SetTranslation({10.0, 3.0, 0.0});
    CsgFreeCamEditor(&moved).LookAt({0.0, 3.0, 0.0}, {0.0, 0.0, 1.0});
    EXPECT_EQ(BestPhotoForPivot(moved, ring.Around(moved), {0.0, 0.0, 0.0}, PlanarPhotos),
              ring.cameras[2].get());
}

TEST(PhotoNeighbours, APointShowsInsideTheImageOrItsMargin) {
    auto camera = MakePhotoCamera({0.0, -10.0, 0.0}, {0.0, 0.0, 0.0}, 3);
    // 3000 px across f = 3000: the image spans ±5 at the distance of 10, ±6 with a 10 % margin.
    const struct {
        V3 point;
        double margin;
        bool inside;
    } cases[] = {
        {{0.0, 0.0, 0.0}, 1.0, true}, {{4.9, 0.0, 0.0}, 1.0, true},  {{5.2, 0.0, 0.0}, 1.0, false},
        {{5.2, 0.0, 0.0}, 1.1, true}, {{6.2, 0.0, 0.0}, 1.1, false}, {{0.0, -20.0, 0.0}, 1.1, false},
        {{0.0, 0.0, 3.2}, 1.0, true}, {{0.0, 0.0, 3.5}, 1.0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPointInShotImage(camera.get(), c.point, c.margin, PlanarPhotos), c.inside)
            << c.point.x << "," << c.point.y << "," << c.point.z << " margin " << c.margin;
    }
    const CdvShotImageLookup panorama = [](const CsgCamera& camera, CdvShotImage& image) {
        image = {2, camera.GetImageWidth(), camera.GetImageHeight()};
        return true;
    };
    EXPECT_FALSE(IsPointInShotImage(camera.get(), {0.0, 0.0, 0.0}, 1.0, panorama)) << "only planar photos";
    EXPECT_FALSE(IsPointInShotImage(nullptr, {0.0, 0.0, 0.0}, 1.0, PlanarPhotos));
}

TEST(FreeViewKeys, UpStepsAFiftiethOfThePivotDistanceAndLeftTurnsPointZeroFive) {
    auto camera = MakePhotoCamera({0.0, -10.0, 0.0}, {0.0, 0.0, 0.0}, -1);
    const V3 pivot{0.0, 15.0, 0.0}; // 25 ahead
    StepAlongView(*camera, pivot, true);
    EXPECT_NEAR(CameraPosition(*camera).y, -10.0 + 0.5, 1e-12);
    StepAlongView(*camera, pivot, false);
    EXPECT_NEAR(CameraPosition(*camera).y, -10.0 + 0.5 - 24.5 / 50.0, 1e-12);

    const V3 before = CameraView(*camera);
    TurnAboutUp(*camera, true);
    const V3 after = CameraView(*camera);
    EXPECT_NEAR(std::acos(V3::Dot(before, after)), 0.05, 1e-9);
    EXPECT_LT(after.x, 0.0) << "left turns to the left";
    EXPECT_NEAR(after.z, 0.0, 1e-12) << "about the camera's up";
    TurnAboutUp(*camera, false);
    EXPECT_NEAR(V3::Dot(CameraView(*camera), before), 1.0, 1e-12);
}

} // namespace
