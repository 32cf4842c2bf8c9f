#pragma once

// The calibration driver's whole scene in a database, for the calibration kernel's end-to-end tests
// and the locator kernel's benchmark: twenty photos of 1600 x 1200 pixels (their sizes read from a
// JPEG header) around 10 m of points, one device whose focal length starts 3 % off and is free per
// photo, markers at the noisy projections and a world space on four locators.
#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgWorldSpace.h"
#include "tests/calibration/syntheticScene.h"
#include "tests/foundation/ztTestFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace twentyphotos {

using Vect = CztVect3<double>;

constexpr int kWidth = 1600;
constexpr int kHeight = 1200;

inline SyntheticSceneOptions Options() {
    SyntheticSceneOptions o;
    o.seed = 40;
    o.cameraCount = 20;
    o.arcRadius = 25.0;
    o.arcDegrees = 60.0;
    o.pointCount = 60;
    o.boxMin = {-5.0, -5.0, -5.0};
    o.boxMax = {5.0, 5.0, 5.0};
    o.code = 49;
    o.width = kWidth;
    o.height = kHeight;
    o.focal = 1200.0;
    o.noiseSigma = 0.5;
    return o;
}

// One photo file for every shot: only its header is read (a JPEG: the PNG loader reads no sizes
// without decoding). Empty when it could not be written.
inline const CztString& PhotoPath() {
    static ZtTestFolder folder;
    static const CztString path = [] {
        const CztString p = folder / CztString(u"photo.jpg");
        CztImageT<CztColor> image(kWidth, kHeight, true);
        return CztJPGSaver().Save(&image, p) ? p : CztString();
    }();
    return path;
}

// A device of the lens code with the horizontal field of view of the focal length (pixels) on an
// image of that width.
inline std::int32_t AddDevice(CztDatabase& db, int width, int height, double focalPixels, int focalStatus = 1,
                              int code = 49) {
    auto* device = new CztCameraDevice;
    device->SetLensTypeCode(code);
    device->SetImageSize(width, height);
    // Square pixels: the film back has the image's shape.
    if (width > 0) {
        device->m_dFilmBackHeight = device->m_dFilmBackWidth * height / width;
    }
    device->m_nFieldOfViewStatus = focalStatus;
    device->m_dFieldOfView = 2.0 * std::atan(width / 2.0 / focalPixels) * 180.0 / 3.141592653589793;
    device->m_nDistortionStatus = 0;
    device->m_nPrincipalPointStatus = 0;
    return db.AddCameraDevice(device, false);
}

// A locator node and its point record; returns the node's id.
inline std::int32_t AddLocator(CztDatabase& db, int kind = 1, const Vect* position = nullptr) {
    auto* record = new CztLocator;
    record->m_nKind = kind;
    if (position != nullptr) {
        record->m_bHasPosition = true;
        record->m_dPosition[0] = position->x;
        record->m_dPosition[1] = position->y;
        record->m_dPosition[2] = position->z;
    }
    const std::int32_t pointId = db.AddLocator(record, false);
    auto* node = new CsgLocator(&db);
    node->SetPointId(pointId);
    return db.AddEntity(node, false);
}

inline void AddMarker(CztDatabase& db, std::int32_t shot, std::int32_t locator, const CztMarker& marker) {
    auto* node = dynamic_cast<CsgLocator*>(db.GetEntity(locator));
    db.AddMarker(marker, CztMarkerDatabase::kPlaneCode, 0, shot, node->GetPointId());
}

inline Vect Unit(const Vect& v) { return v * (1.0 / Vect::Length(v)); }

// A corner point, the point farthest from it, the one farthest from the line through both and the
// one farthest from the second.
inline std::vector<int> SpreadPoints(const std::vector<Vect>& points) {
    auto best = [&](auto score) {
        int found = 0;
        for (int p = 1; p < static_cast<int>(points.size()); ++p) {
            if (score(points[p]) > score(points[found])) {
                found = p;
            }
        }
        return found;
    };
    const int o = best([](const Vect& p) { return -(p.x + p.y + p.z); });
    const int a = best([&](const Vect& p) { return Vect::Length(p - points[o]); });
    const Vect axis = Unit(points[a] - points[o]);
    const int b = best([&](const Vect& p) { return Vect::Length(Vect::Cross(axis, p - points[o])); });
    const int c =
        best([&](const Vect& p) { return Vect::Length(p - points[a]) + Vect::Length(p - points[b]); });
    return {o, a, b, c};
}

// The scene in the database, with the truth expressed in the world space's frame. Every locator is
// reconstructed (kind 1); the world-space points and every third point had positions before.
struct Scene {
    // keepOnly: the observations of point p are limited to the first n photos that see it.
    explicit Scene(CztDatabase& db, std::optional<std::pair<int, int>> keepOnly = std::nullopt)
        : scene(MakeSyntheticScene(o)) {
        const std::int32_t device = AddDevice(db, kWidth, kHeight, o.focal * 1.03, 1);
        for (std::size_t c = 0; c < scene.cameras.size(); ++c) {
            auto* shot = new CztShot;
            imageRead = shot->SetImageFile(PhotoPath(), CztShot::kKindPlanar) && imageRead;
            shot->m_camera.SetCameraDeviceId(device);
            shot->ResetCameraFrames(49);
            shots.push_back(db.AddShot(shot, false));
        }
        // Four points far apart carry the world space (a frame on close points would turn with their
        // noise).
        anchors = SpreadPoints(scene.points);
        for (int p = 0; p < static_cast<int>(scene.points.size()); ++p) {
            const bool anchor = std::find(anchors.begin(), anchors.end(), p) != anchors.end();
            locators.push_back(AddLocator(db, 1, anchor || p % 3 == 0 ? &scene.points[p] : nullptr));
        }
        std::map<int, int> kept;
        for (const SyntheticObservation& s : scene.observations) {
            if (keepOnly && s.point == keepOnly->first && kept[s.point]++ >= keepOnly->second) {
                left.push_back(s);
                continue;
            }
            AddMarker(db, shots[s.camera], locators[s.point], CztMarker(s.pixel.x, s.pixel.y, 0.0));
        }

        const Vect& origin = scene.points[anchors[0]];
        const Vect& a = scene.points[anchors[1]];
        const Vect& b = scene.points[anchors[2]];
        const Vect& c = scene.points[anchors[3]];
        space = new CsgWorldSpace;
        space->SetOrigin(locators[anchors[0]]);
        space->SetFirstAxis({locators[anchors[1]], -1, -1});
        space->SetSecondAxis({locators[anchors[2]], -1, -1});
        space->SetAxisCodes(1, 2);
        space->SetReferenceIds(locators[anchors[1]], locators[anchors[3]]);
        const double trueLength = Vect::Length(a - c);
        space->SetReferenceDistance(2.0 * trueLength);
        db.AddEntity(space, false);

        // The world space's frame: x towards the first axis point, z normal to the plane of the
        // two axes, distances doubled.
        const Vect u = Unit(a - origin);
        const Vect n = Unit(Vect::Cross(u, b - origin));
        const Vect w = Vect::Cross(n, u);
        toWorld = CztMatrix33{{u.x, u.y, u.z, w.x, w.y, w.z, n.x, n.y, n.z}};
        worldOrigin = origin;
        scale = 2.0;
    }

    Vect ToWorld(const Vect& p) const { return Matrix33TimesVector(toWorld, p - worldOrigin) * scale; }

    SyntheticSceneOptions o = Options();
    SyntheticScene scene;
    // Every shot's photo file was read.
    bool imageRead = true;
    std::vector<std::int32_t> shots;
    std::vector<std::int32_t> locators;
    // The observations that keepOnly left out, in the scene's order.
    std::vector<SyntheticObservation> left;
    std::vector<int> anchors;
    CsgWorldSpace* space = nullptr;
    CztMatrix33 toWorld;
    Vect worldOrigin;
    double scale = 1.0;
};

} // namespace twentyphotos
