#pragma once

#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "database/sequences/ztImageSequence.h"
#include "foundation/ztCacheManager.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "matching/ztMarkerMatcher.h"
#include "tests/foundation/ztTestFiles.h"
#include "tests/support/scene/ztSceneRenderer.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

// A project of the synthetic scene: calibrated photos whose rendered images sit in the memory
// cache, located points with markers, and the matcher's caches updated as after a load.
namespace ztscene {

struct Photo {
    CztCamParam camera;
    CztImage* image = nullptr; // owned by the memory cache
};

class Project {
public:
    // Builds into the given database (a kernel's), or into one of its own.
    explicit Project(CztDatabase* target = nullptr)
        : scene(GroundAndWall()), database(target ? *target : ownDatabase) {}

    // A shot with the camera record and, when rendered, an image of the given size (the camera's
    // calibrated size or another) put into the memory cache through the shot's image source.
    void AddPhoto(std::int32_t serial, const CztCamParam& camera, int width, int height, bool colour = false,
                  bool rendered = true, double sigma = 2.0) {
        auto* shot = new CztShot;
        shot->m_camera.Insert(0, camera);
        ASSERT_TRUE(database.AddShotWithId(shot, ZtMakeElementId(kKindShot, serial), false));
        Photo& photo = photos[serial];
        photo.camera = camera;
        if (!rendered) {
            return;
        }
        std::unique_ptr<CztImage> image;
        if (colour) {
            image = scene.RenderColour(camera, width, height, sigma, static_cast<std::uint32_t>(serial));
        } else {
            image = scene.RenderGray(camera, width, height, sigma, static_cast<std::uint32_t>(serial));
        }
        // The file (whose header gives the size) lets the image source open; the cache gets the
        // rendered image itself.
        const CztString path = folder / CztString("p" + std::to_string(serial) + ".jpg");
        CztJPGSaver saver;
        ASSERT_TRUE(saver.Save(image.get(), path));
        ASSERT_TRUE(shot->SetImageFile(path, CztShot::kKindPlanar));
        ASSERT_TRUE(shot->GetImageSource()->SetSingleImage(image.get()));
        image.release();
        photo.image = shot->GetImage(-1);
        ASSERT_NE(photo.image, nullptr);
    }

    // A located point (kind 1) with a marker at its projection, plus noise, in every photo that
    // sees it at least margin pixels inside its calibrated frame.
    void AddPoint(std::int32_t serial, const V3& X, double noise, std::mt19937& random,
                  double margin = 10.0) {
        auto* locator = new CztLocator;
        locator->m_nKind = 1;
        locator->m_bHasPosition = true;
        locator->m_dPosition[0] = X.x;
        locator->m_dPosition[1] = X.y;
        locator->m_dPosition[2] = X.z;
        ASSERT_TRUE(database.AddLocatorWithId(locator, ZtMakeElementId(kKindLocator, serial), false));
        points[serial] = X;
        std::normal_distribution<double> jitter(0.0, noise);
        for (const auto& [shot, photo] : photos) {
            V2 p;
            if (!Sees(photo.camera, X, p, margin)) {
                continue;
            }
            AddMarker(shot, serial, {p.x + jitter(random), p.y + jitter(random)});
        }
    }

    void AddMarker(std::int32_t shot, std::int32_t locator, const V2& position) {
        database.GetMarkerDatabase().Add(CztMarker(position.x, position.y, 0.0),
                                         {CztMarkerDatabase::kPlaneCode, 0, ZtMakeElementId(kKindShot, shot),
                                          ZtMakeElementId(kKindLocator, locator)});
        markers[shot][locator] = position;
    }

    // Whether the point is in front of the camera, unoccluded and at least margin pixels inside.
    bool Sees(const CztCamParam& camera, const V3& X, V2& pixel, double margin) const {
        if (!camera.ProjectPoint(X, pixel) || pixel.x < margin || pixel.y < margin ||
            pixel.x > camera.width - margin || pixel.y > camera.height - margin) {
            return false;
        }
        V3 hit;
        const V3 ray = camera.PixelToWorldRay(pixel);
        if (!scene.Shade(camera.position, ray, &hit)) {
            return false;
        }
        const V3 d = hit - X;
        return Dot(d, d) < 1e-6;
    }

    void UpdateCaches() {
        std::vector<std::pair<std::int32_t, CztCamParam>> shots;
        for (const auto& [serial, photo] : photos) {
            shots.emplace_back(serial, photo.camera);
        }
        CztMarkerMatcher::UpdateEpipolarErrorCache(database, shots);
    }

    Scene scene;
    ZtTestFolder folder;
    CztDatabase ownDatabase{false};
    CztDatabase& database;
    std::map<std::int32_t, Photo> photos;
    std::map<std::int32_t, V3> points;
    std::map<std::int32_t, std::map<std::int32_t, V2>> markers;
};

// How many pins the memory cache holds on the image (the image source keeps one of its own).
inline int PinCount(CztImage* image) {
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

} // namespace ztscene
