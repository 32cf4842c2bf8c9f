#include "calibration/colmap/ztColmapCalibration.h"

#include "tests/calibration/colmapTestSupport.h"
#include "tests/calibration/dataStoreTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

namespace {

// A room-sized scene: 16 photos, 1024 x 768, f = 921.6 px, k1 -0.02, 0.5 px noise and 2 % of the
// observations moved 30 to 60 px.
SyntheticSceneOptions RoomPhotos() {
    SyntheticSceneOptions o;
    o.seed = 11;
    o.cameraCount = 16;
    o.arcRadius = 6.0;
    o.arcDegrees = 80.0;
    o.pointCount = 400;
    o.boxMin = {-2.5, -1.5, -2.5};
    o.boxMax = {2.5, 1.5, 2.5};
    o.code = 49;
    o.width = 1024;
    o.height = 768;
    o.focal = 921.6;
    o.distortion[0] = -0.02;
    o.noiseSigma = 0.5;
    o.outlierFraction = 0.02;
    o.outlierPixels = 30.0;
    o.outlierPixelsMax = 60.0;
    return o;
}

double Spread(const std::vector<CztCamParam>& cameras) {
    double spread = 0.0;
    for (const CztCamParam& a : cameras) {
        for (const CztCamParam& b : cameras) {
            spread = std::max(spread, CztVect3<double>::Length(a.position - b.position));
        }
    }
    return spread;
}

// Rotation by an angle (radians) about a unit axis, as a row-major matrix.
CztMatrix33 AxisAngle(const CztVect3<double>& u, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1.0 - c;
    return CztMatrix33{{t * u.x * u.x + c, t * u.x * u.y - s * u.z, t * u.x * u.z + s * u.y,
                        t * u.x * u.y + s * u.z, t * u.y * u.y + c, t * u.y * u.z - s * u.x,
                        t * u.x * u.z - s * u.y, t * u.y * u.z + s * u.x, t * u.z * u.z + c}};
}

CztVect3<double> RandomUnit(std::mt19937& random) {
    std::normal_distribution<double> normal(0.0, 1.0);
    CztVect3<double> v{normal(random), normal(random), normal(random)};
    return v * (1.0 / CztVect3<double>::Length(v));
}

// The scene as COLMAP would give it: image i + 1 is camera i, its pose turned by 1° and moved by 2 %
// of the camera spread, the focal length 5 % long and no distortion.
CztColmapModel ColmapModelOf(const SyntheticScene& scene, const SyntheticSceneOptions& o) {
    std::mt19937 random(5);
    const double spread = Spread(scene.cameras);
    std::map<int, CztCamParam> images;
    for (std::size_t c = 0; c < scene.cameras.size(); ++c) {
        CztCamParam camera = scene.cameras[c];
        CztMatrix33 turned;
        AxisAngle(RandomUnit(random), 1.0 * std::numbers::pi / 180.0).Multiply(turned, camera.rotation);
        camera.rotation = turned;
        camera.position = camera.position + RandomUnit(random) * (0.02 * spread);
        images[static_cast<int>(c) + 1] = camera;
    }
    std::vector<ZtTestColmapObservation> observations;
    std::map<long long, CztVect3<double>> points;
    for (const SyntheticObservation& s : scene.observations) {
        observations.push_back({s.camera + 1, s.pixel, s.point});
        points[s.point] = scene.points[static_cast<std::size_t>(s.point)];
    }
    const ZtTestColmapText text =
        ZtTestColmapModelText(o.width, o.height, o.focal * 1.05, 0.0, images, observations, points);
    CztColmapModel model;
    std::string error;
    EXPECT_TRUE(ZtReadColmapCameras(text.cameras, model, error) &&
                ZtReadColmapImages(text.images, model, error) &&
                ZtReadColmapPoints(text.points, model, error) && ZtCheckColmapModel(model, error))
        << error;
    return model;
}

// The cameras by their index in the scene.
std::map<int, CztjwapiStoredCamera> ByTruth(const std::map<int, CztjwapiStoredCamera>& cameras,
                                            const CztColmapStoreMap& map) {
    std::map<int, CztjwapiStoredCamera> out;
    for (const auto& [frame, camera] : cameras) {
        out[map.frameImages.at(static_cast<std::size_t>(frame)) - 1] = camera;
    }
    return out;
}

} // namespace

TEST(ColmapCalibration, RefinesColmapPosesAndLeavesMovedObservationsOut) {
    const SyntheticSceneOptions o = RoomPhotos();
    const SyntheticScene scene = MakeSyntheticScene(o);
    const CztColmapModel model = ColmapModelOf(scene, o);
    const double spread = Spread(scene.cameras);

    CztjwapiDataStore store;
    CztColmapStoreMap map;
    std::string error;
    ASSERT_TRUE(ZtFillStoreFromColmap(model, store, map, error)) << error;
    ASSERT_EQ(map.frameImages.size(), 16u);
    EXPECT_EQ(store.m_cameraInfos.size(), 1u);
    // COLMAP's poses alone miss the bounds.
    const StoreAccuracy given = MeasureCameras(ByTruth(store.m_cameraResults, map), scene.cameras, spread);
    EXPECT_GT(given.centre, 0.002);
    EXPECT_GT(given.rotation, 0.1);
    EXPECT_GT(given.focal, 0.005);

    CztColmapCalibration result;
    ASSERT_EQ(ZtCalibrateColmapStore(store, nullptr, result), kZtCalibDone);
    ASSERT_EQ(result.cameras.size(), 16u);
    const StoreAccuracy a = MeasureCameras(ByTruth(result.cameras, map), scene.cameras, spread);
    EXPECT_LT(a.centre, 0.002);
    EXPECT_LT(a.rotation, 0.1);
    EXPECT_LT(a.focal, 0.005);
    EXPECT_LE(result.rms, 0.75);

    std::set<std::pair<int, int>> moved;
    int movedCount = 0;
    for (const SyntheticObservation& s : scene.observations) {
        if (s.outlier) {
            moved.emplace(s.point, s.camera);
            ++movedCount;
        }
    }
    ASSERT_GT(movedCount, 20);
    int kept = 0;
    for (const auto& [track, byFrame] : result.observations) {
        const long long point = map.trackPoints.at(track);
        EXPECT_GE(byFrame.size(), 2u);
        for (const auto& [frame, pixel] : byFrame) {
            const int camera = map.frameImages.at(static_cast<std::size_t>(frame)) - 1;
            EXPECT_EQ(moved.count({static_cast<int>(point), camera}), 0u) << point << " " << camera;
            ++kept;
        }
    }
    // Nearly every good observation stays.
    EXPECT_GT(kept, 0.95 * static_cast<double>(scene.observations.size() - moved.size()));
    EXPECT_GE(result.dropped, movedCount);
}

TEST(ColmapCalibration, RefusedModels) {
    CztColmapModel model;
    std::string error;
    ASSERT_TRUE(ZtReadColmapCameras("1 OPENCV 100 100 90 90 50 50 0 0 0 0\n", model, error));
    ASSERT_TRUE(ZtReadColmapImages("1 1 0 0 0 0 0 0 1 a.jpg\n\n2 1 0 0 0 1 0 0 1 b.jpg\n\n", model, error));
    CztjwapiDataStore store;
    CztColmapStoreMap map;
    EXPECT_FALSE(ZtFillStoreFromColmap(model, store, map, error));
    EXPECT_NE(error.find("OPENCV"), std::string::npos);

    ASSERT_TRUE(ZtReadColmapCameras("1 SIMPLE_RADIAL 100 100 90 50 50 0\n", model, error));
    ASSERT_TRUE(ZtReadColmapImages("1 1 0 0 0 0 0 0 1 a.jpg\n\n", model, error));
    CztjwapiDataStore one;
    EXPECT_FALSE(ZtFillStoreFromColmap(model, one, map, error));
    // A negative focal length is no lens.
    ASSERT_TRUE(ZtReadColmapCameras("1 SIMPLE_RADIAL 100 100 -90 50 50 0\n", model, error));
    ASSERT_TRUE(ZtReadColmapImages("1 1 0 0 0 0 0 0 1 a.jpg\n\n2 1 0 0 0 1 0 0 1 b.jpg\n\n", model, error));
    CztjwapiDataStore negative;
    EXPECT_FALSE(ZtFillStoreFromColmap(model, negative, map, error));
}
