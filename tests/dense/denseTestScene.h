#pragma once

// Photos of the room corner (ztscene::RoomCorner) rendered into a folder, with the calibrated
// cameras and the tracks a calibration would leave, for the dense step's tests.
#include "dense/ztDenseReconstruction.h"
#include "dense/ztDenseViewSelection.h"
#include "tests/support/scene/ztRoomCapture.h"
#include "tests/support/scene/ztSceneRenderer.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace densetest {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kFocal = 576.0;

// The room's floor z = 0 and walls y = 4, x = -3 within the part the photos see.
inline double DistanceToRoom(const CztVect3<double>& p) {
    return std::min({std::fabs(p.z), std::fabs(p.y - 4.0), std::fabs(p.x + 3.0)});
}

// The diagonal of the part of the room the photos see.
inline double RoomSize() { return std::sqrt(4.5 * 4.5 + 5.0 * 5.0 + 2.6 * 2.6); }

inline bool SavePhoto(const ztscene::Scene& scene, const CztCamParam& camera, std::uint32_t seed,
                      const QString& file) {
    // The renderer casts rays at whole pixel positions; the calibration puts centres at halves.
    CztCamParam sampled = camera;
    sampled.cx -= 0.5;
    sampled.cy -= 0.5;
    const auto gray = scene.RenderGray(sampled, kWidth, kHeight, 1.5, seed);
    QImage image(kWidth, kHeight, QImage::Format_Grayscale8);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            image.scanLine(y)[x] = static_cast<uchar>(gray->GetRow(y)[x].value);
        }
    }
    return image.save(file, "PNG");
}

// The photos of count cameras on the capture's arc, saved in the folder.
inline std::vector<CztDensePhoto> RoomPhotos(const QString& folder, int count) {
    const ztscene::Scene scene = ztscene::RoomCorner();
    std::vector<CztDensePhoto> photos;
    const std::vector<CztCamParam> cameras = ztscene::RoomCaptureCameras(count, kFocal, kWidth, kHeight);
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        CztDensePhoto photo{cameras[i], folder + QString("/photo%1.png").arg(i)};
        if (!SavePhoto(scene, cameras[i], static_cast<std::uint32_t>(i + 1), photo.image)) {
            return {};
        }
        photos.push_back(photo);
    }
    return photos;
}

// Points on the floor and walls with the photos that see them, as a calibration finds them.
inline std::vector<CztDenseTrack> RoomTracks(const std::vector<CztDensePhoto>& photos, int count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<CztDenseTrack> tracks;
    for (int k = 0; k < count; ++k) {
        const double a = unit(random);
        const double b = unit(random);
        CztDenseTrack track;
        switch (k % 3) {
        case 0:
            track.position = {-3.0 + 4.5 * a, -1.0 + 5.0 * b, 0.0};
            break;
        case 1:
            track.position = {-3.0 + 4.5 * a, 4.0, 2.6 * b};
            break;
        default:
            track.position = {-3.0, -1.0 + 5.0 * a, 2.6 * b};
            break;
        }
        for (std::size_t c = 0; c < photos.size(); ++c) {
            CztVect2<double> pixel;
            const CztCamParam& cam = photos[c].camera;
            const CztVect3<double> axis{cam.rotation.m[2], cam.rotation.m[5], cam.rotation.m[8]};
            if (cam.IsAhead(track.position, axis) && cam.ProjectPoint(track.position, pixel) &&
                pixel.x >= 0 && pixel.y >= 0 && pixel.x < kWidth && pixel.y < kHeight) {
                track.views.push_back(static_cast<int>(c));
            }
        }
        if (track.views.size() >= 2) {
            tracks.push_back(track);
        }
    }
    return tracks;
}

} // namespace densetest
