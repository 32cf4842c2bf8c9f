#include "calibration/colmap/ztColmapCalibration.h"

#include "tests/calibration/colmapTestSupport.h"
#include "tests/calibration/dataStoreTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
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

// The pixel COLMAP's model gives a world point in an image: x_cam = R x + t, the lens applied to the
// normalised point, then the focal lengths and the principal point.
CztVect2<double> ColmapPixel(const CztColmapCamera& camera, const CztColmapImage& image,
                             const CztVect3<double>& point) {
    const double w = image.quaternion[0];
    const double x = image.quaternion[1];
    const double y = image.quaternion[2];
    const double z = image.quaternion[3];
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                         2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                         2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    const CztVect3<double>& t = image.translation;
    const double cx = r[0] * point.x + r[1] * point.y + r[2] * point.z + t.x;
    const double cy = r[3] * point.x + r[4] * point.y + r[5] * point.z + t.y;
    const double cz = r[6] * point.x + r[7] * point.y + r[8] * point.z + t.z;
    const double u = cx / cz;
    const double v = cy / cz;
    const std::vector<double>& p = camera.params;
    const double r2 = u * u + v * v;
    if (camera.model == "PINHOLE") {
        return {p[0] * u + p[2], p[1] * v + p[3]};
    }
    const double radial = camera.model == "SIMPLE_RADIAL" ? 1.0 + p[3] * r2
                          : camera.model == "RADIAL"      ? 1.0 + p[3] * r2 + p[4] * r2 * r2
                                                          : 1.0;
    return {p[0] * u * radial + p[1], p[0] * v * radial + p[2]};
}

// Each COLMAP camera model becomes a lens of ours that puts every point of the model where COLMAP's
// own projection does: the given cameras start the calibration where COLMAP left it.
TEST(ColmapCalibration, GivenCamerasProjectAsColmapDoes) {
    SyntheticSceneOptions o;
    o.cameraCount = 3;
    o.pointCount = 300;
    o.arcRadius = 4.0;
    o.boxMin = {-2.0, -1.5, -2.0};
    o.boxMax = {2.0, 1.5, 2.0};
    o.width = 640;
    o.height = 480;
    o.focal = 576.0;
    o.noiseSigma = 0.0;
    const SyntheticScene scene = MakeSyntheticScene(o);
    const std::string lenses[] = {"SIMPLE_PINHOLE 640 480 576 321.5 238", "PINHOLE 640 480 576 576 321.5 238",
                                  "SIMPLE_RADIAL 640 480 576 321.5 238 -0.08",
                                  "SIMPLE_RADIAL 640 480 576 320 240 0.05",
                                  "RADIAL 640 480 576 320 240 -0.1 0.03"};
    for (const std::string& lens : lenses) {
        CztColmapModel model = ColmapModelOf(scene, o);
        std::string error;
        ASSERT_TRUE(ZtReadColmapCameras("1 " + lens + "\n", model, error)) << error;
        CztjwapiDataStore store;
        CztColmapStoreMap map;
        ASSERT_TRUE(ZtFillStoreFromColmap(model, store, map, error)) << error;
        double worst = 0.0;
        int seen = 0;
        for (const auto& [frame, given] : store.m_cameraResults) {
            const CztColmapImage& image =
                model.images.at(map.frameImages.at(static_cast<std::size_t>(frame)));
            const CztCamParam camera = given.ToCamParam();
            for (const CztVect3<double>& point : scene.points) {
                const CztVect2<double> expected = ColmapPixel(model.cameras.at(1), image, point);
                CztVect2<double> pixel;
                if (expected.x < 0 || expected.y < 0 || expected.x > o.width || expected.y > o.height) {
                    continue;
                }
                ASSERT_TRUE(camera.ProjectPoint(point, pixel)) << lens;
                worst = std::max(worst, CztVect2<double>::Length(pixel - expected));
                ++seen;
            }
        }
        EXPECT_GT(seen, 300) << lens;
        EXPECT_LT(worst, 1e-6) << lens;
    }
}

// A corner of a room (the floor z = 0, the walls y = 4 and x = -3) seen by eight cameras of 640 x 480
// pixels and f = 576 on an arc in the room, all looking into the corner; COLMAP's model of it with
// the true poses and lens, and the observations moved by Gaussian noise of sigma pixels.
CztColmapModel NoisyRoomCorner(std::uint32_t seed, double sigma, std::vector<CztCamParam>& cameras) {
    constexpr int kCameras = 8;
    cameras.clear();
    std::map<int, CztCamParam> images;
    for (int i = 0; i < kCameras; ++i) {
        const double phi = (15.0 + 60.0 * i / (kCameras - 1)) * std::numbers::pi / 180.0;
        CztCamParam camera;
        ZtLensInit(camera, 65, 640, 480);
        camera.focal = 576.0;
        camera.position = {-1.5 + 3.2 * std::sin(phi), 2.5 - 3.2 * std::cos(phi), 1.3 + 0.25 * (i % 2)};
        camera.rotation = LookAtRotation(camera.position, {-2.2, 3.2, 0.6});
        cameras.push_back(camera);
        images[i + 1] = camera;
    }
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, sigma);
    std::map<long long, CztVect3<double>> points;
    std::vector<ZtTestColmapObservation> observations;
    for (long long id = 0; id < 3000; ++id) {
        const double a = unit(random);
        const double b = unit(random);
        const CztVect3<double> p = id % 3 == 0   ? CztVect3<double>{-3.0 + 3.0 * a, 1.0 + 3.0 * b, 0.0}
                                   : id % 3 == 1 ? CztVect3<double>{-3.0 + 3.0 * a, 4.0, 2.5 * b}
                                                 : CztVect3<double>{-3.0, 1.0 + 3.0 * a, 2.5 * b};
        std::vector<ZtTestColmapObservation> seen;
        for (const auto& [image, camera] : images) {
            CztVect2<double> pixel;
            if (camera.ProjectPoint(p, pixel) && pixel.x >= 0 && pixel.y >= 0 && pixel.x < 640 &&
                pixel.y < 480) {
                seen.push_back({image, {pixel.x + noise(random), pixel.y + noise(random)}, id});
            }
        }
        if (seen.size() >= 2) {
            points[id] = p;
            observations.insert(observations.end(), seen.begin(), seen.end());
        }
    }
    const ZtTestColmapText text = ZtTestColmapModelText(640, 480, 576.0, 0.0, images, observations, points);
    CztColmapModel model;
    std::string error;
    EXPECT_TRUE(ZtReadColmapCameras(text.cameras, model, error) &&
                ZtReadColmapImages(text.images, model, error) &&
                ZtReadColmapPoints(text.points, model, error) && ZtCheckColmapModel(model, error))
        << error;
    return model;
}

// Small photos of an undistorted lens with noisy observations, started at the truth: the focal
// length stays there on average, rather than trading the noise at the photos' borders for a negative
// k1 and a shorter focal length (a lens that corrects the observations does that by half a percent).
TEST(ColmapCalibration, ObservationNoiseLeavesTheFocalLength) {
    double sum = 0.0;
    int runs = 0;
    for (const std::uint32_t seed : {21u, 22u, 23u, 24u}) {
        std::vector<CztCamParam> truth;
        const CztColmapModel model = NoisyRoomCorner(seed, 0.7, truth);
        CztjwapiDataStore store;
        CztColmapStoreMap map;
        std::string error;
        ASSERT_TRUE(ZtFillStoreFromColmap(model, store, map, error)) << error;
        CztColmapCalibration result;
        ASSERT_EQ(ZtCalibrateColmapStore(store, nullptr, result), kZtCalibDone);
        ASSERT_EQ(result.cameras.size(), truth.size());
        // One focal length for all: the lens is shared.
        const double drift = result.cameras.begin()->second.focal / 576.0 - 1.0;
        EXPECT_LT(std::fabs(drift), 0.004) << seed;
        sum += drift;
        ++runs;
    }
    EXPECT_LT(std::fabs(sum / runs), 0.002);
}

// The project's lens of a refined camera sees the photo as the refined camera does: to rounding for
// an undistorted lens, to a small fraction of a pixel for the mild lenses of room photos; a camera of
// the project's lens already comes back as it is.
TEST(ColmapCalibration, ProjectLensSeesThePhotoAsTheDriversLens) {
    struct Case {
        double k1;
        double k2;
        double bound; // pixels
    } cases[] = {{0.0, 0.0, 1e-5}, {0.003, 0.004, 0.05}, {-0.02, 0.0, 0.05}, {-0.08, 0.02, 0.2}};
    for (const Case& c : cases) {
        CztjwapiStoredCamera refined;
        refined.type = 65;
        refined.width = 640;
        refined.height = 480;
        refined.cx = 322.5;
        refined.cy = 238.0;
        refined.focal = 576.0;
        refined.disto[0] = c.k1;
        refined.disto[1] = c.k2;
        refined.position = {1.0, 2.0, 3.0};
        refined.rotation = LookAtRotation(refined.position, {0.0, 0.0, 0.0});
        const CztjwapiStoredCamera stored = ZtProjectLensCamera(refined);
        EXPECT_EQ(stored.type, 49);
        EXPECT_EQ(stored.disto[1], 0.0);
        EXPECT_EQ(stored.cx, refined.cx);
        EXPECT_EQ(stored.position.x, refined.position.x);
        const CztCamParam from = refined.ToCamParam();
        const CztCamParam to = stored.ToCamParam();
        double worst = 0.0;
        for (int row = 0; row <= 12; ++row) {
            for (int column = 0; column <= 16; ++column) {
                const double x = 40.0 * column;
                const double y = 40.0 * row;
                const CztVect3<double> ray = from.PixelToWorldRay({x, y});
                CztVect2<double> pixel;
                ASSERT_TRUE(to.ProjectDirection(ray, pixel));
                worst = std::max(worst, CztVect2<double>::Length(pixel - CztVect2<double>{x, y}));
            }
        }
        EXPECT_LT(worst, c.bound) << c.k1 << " " << c.k2;
        const CztjwapiStoredCamera again = ZtProjectLensCamera(stored);
        EXPECT_EQ(again.focal, stored.focal);
        EXPECT_EQ(again.disto[0], stored.disto[0]);
    }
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
