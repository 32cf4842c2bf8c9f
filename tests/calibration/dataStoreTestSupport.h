#pragma once

#include "calibration/driver/ztjwapiDataStore.h"
#include "tests/calibration/syntheticScene.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <vector>

// Fills a data store the way the calibrator does for photos: every photo a sequence of one frame
// (sequence id 100 + frame), one camera info (id 7) in millimetres on a 36 mm film back, focal
// length an initial guess shared by all frames, principal point at the centre and known, primary
// tracks, every frame used and a key frame, key-frame step 1.
inline void FillStoreFromScene(CztjwapiDataStore& store, const SyntheticScene& scene,
                               const SyntheticSceneOptions& options, bool distortionKnown) {
    CztjwapiCameraRecord& info = store.m_cameraInfos[7];
    info.m_nModelType = options.code;
    info.m_dFilmBackWidth = 36.0;
    info.SetImageSize(options.width, options.height);
    info.SetPixelAspectRatio(1.0);
    info.SetAspectState(0, 0);
    // Start 5 % off the true focal length.
    info.m_focal.Set(1, 0, {options.focal * 1.05 / options.width * 36.0});
    info.m_principalPoint.Set(0, 0, {0.5, 0.5});
    info.m_distortion.Set(
        distortionKnown ? 0 : 1, 0,
        {distortionKnown ? options.distortion[0] : 0.0, options.distortion[1], options.distortion[2]});
    const int frames = static_cast<int>(scene.cameras.size());
    for (int f = 0; f < frames; ++f) {
        CztjwapiSequence& sequence = store.m_sequences[100 + f];
        sequence.m_nFirstFrame = f;
        sequence.m_nFrameCount = 1;
        sequence.m_nCameraInfo = 7;
        sequence.m_nWidth = options.width;
        sequence.m_nHeight = options.height;
        store.m_sequenceIds.insert(100 + f);
        store.m_usedFrames.insert(f);
        store.m_keyFrames.insert(f);
    }
    for (const SyntheticObservation& o : scene.observations) {
        store.m_tracks[o.point].m_observations[o.camera] = o.pixel;
    }
    store.m_nKeyFrameStep = 1;
    store.m_nMaxAddedKeyFrames = frames;
}

// A video of one sequence: a camera on a smooth path past a wall of points, looking ahead and to the
// side, so that tracks are born and die as points enter and leave the view. Returns the true cameras.
inline std::vector<CztCamParam> FillStoreWithVideo(CztjwapiDataStore& store, int frames, int points,
                                                   std::uint32_t seed) {
    const int width = 4000;
    const int height = 3000;
    const double focal = 3000.0;
    CztjwapiCameraRecord& info = store.m_cameraInfos[1];
    info.m_nModelType = 49;
    info.m_dFilmBackWidth = 36.0;
    info.SetImageSize(width, height);
    info.SetPixelAspectRatio(1.0);
    info.SetAspectState(0, 0);
    info.m_focal.Set(1, 0, {focal * 1.03 / width * 36.0});
    info.m_principalPoint.Set(0, 0, {0.5, 0.5});
    info.m_distortion.Set(0, 0, {0.0, 0.0, 0.0});
    CztjwapiSequence& sequence = store.m_sequences[0];
    sequence.m_nFirstFrame = 0;
    sequence.m_nFrameCount = frames;
    sequence.m_nCameraInfo = 1;
    sequence.m_nWidth = width;
    sequence.m_nHeight = height;
    store.m_sequenceIds.insert(0);

    std::mt19937 random(seed);
    std::uniform_real_distribution<double> along(-2.0, 42.0);
    std::uniform_real_distribution<double> across(-6.0, 6.0);
    std::uniform_real_distribution<double> depth(18.0, 26.0);
    std::normal_distribution<double> noise(0.0, 0.5);
    std::vector<CztVect3<double>> wall;
    for (int p = 0; p < points; ++p) {
        wall.push_back({along(random), across(random), depth(random)});
    }
    std::vector<CztCamParam> truth;
    for (int f = 0; f < frames; ++f) {
        store.m_usedFrames.insert(f);
        const double t = frames > 1 ? static_cast<double>(f) / (frames - 1) : 0.0;
        CztCamParam camera;
        camera.type = 49;
        camera.position = {40.0 * t, 1.5 * std::sin(6.0 * t), 2.0 * std::cos(4.0 * t)};
        camera.rotation = LookAtRotation(camera.position, {40.0 * t + 3.0, 0.0, 22.0});
        camera.focal = focal;
        camera.cx = width / 2.0;
        camera.cy = height / 2.0;
        camera.width = width;
        camera.height = height;
        truth.push_back(camera);
        for (int p = 0; p < points; ++p) {
            CztVect2<double> pixel;
            if (camera.ProjectPoint(wall[static_cast<std::size_t>(p)], pixel) && pixel.x > 0 &&
                pixel.x < width && pixel.y > 0 && pixel.y < height) {
                store.m_tracks[p].m_observations[f] = {pixel.x + noise(random), pixel.y + noise(random)};
            }
        }
    }
    return truth;
}

// The largest centre error (relative to the cameras' distance from the scene) and rotation
// error (degrees) of the store's cameras against the truth after the best similarity, and the
// largest relative focal error.
struct StoreAccuracy {
    double centre = 1e9;
    double rotation = 1e9;
    double focal = 1e9;
};

inline StoreAccuracy MeasureCameras(const std::map<int, CztjwapiStoredCamera>& cameras,
                                    const std::vector<CztCamParam>& truth, double distance) {
    StoreAccuracy a;
    std::vector<CztVect3<double>> from;
    std::vector<CztVect3<double>> to;
    for (const auto& [frame, camera] : cameras) {
        from.push_back(camera.position);
        to.push_back(truth[static_cast<std::size_t>(frame)].position);
    }
    SimilarityTransform t;
    if (!FitSimilarity(from, to, t)) {
        return a;
    }
    a = {0.0, 0.0, 0.0};
    for (const auto& [frame, camera] : cameras) {
        const CztCamParam& real = truth[static_cast<std::size_t>(frame)];
        const CztVect3<double> c = t.Apply(camera.position);
        a.centre = std::max(a.centre, CztVect3<double>::Length(c - real.position) / distance);
        double trace = 0.0;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double aligned = 0.0;
                for (int k = 0; k < 3; ++k) {
                    aligned += t.rotation.m[3 * i + k] * camera.rotation.m[3 * k + j];
                }
                trace += aligned * real.rotation.m[3 * i + j];
            }
        }
        a.rotation = std::max(a.rotation, std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 /
                                              std::numbers::pi);
        a.focal = std::max(a.focal, std::fabs(camera.focal - real.focal) / real.focal);
    }
    return a;
}

inline StoreAccuracy MeasureStore(const CztjwapiDataStore& store, const std::vector<CztCamParam>& truth,
                                  double distance) {
    return MeasureCameras(store.m_cameraResults, truth, distance);
}
