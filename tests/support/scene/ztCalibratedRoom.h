/*
 * Renders the room corner from each given camera, saves the pictures as JPEG files and builds a
 * project whose shots carry those same cameras as their calibration. Random points on three
 * surfaces then become locators, with a marker wherever they project into a picture. Shots are
 * added first because markers refer to their ids. A photo that cannot be saved or set on its shot
 * ends the work with false, leaving the files written so far; otherwise the result is that of
 * saving the project.
 */
#pragma once

// The room corner calibrated as the capture leaves it, written as a project with its photos.
#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "docio/ztDocioProjectIo.h"
#include "foundation/ztDataServer.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "tests/support/scene/ztSceneRenderer.h"

#include <QString>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace ztscene {

// The room corner calibrated as the capture leaves it: the true cameras and points on the walls and
// the floor (a few millimetres off), each with a marker in every photo that sees it.
inline bool WriteCalibratedRoomProject(const QString& folder, const QString& path,
                                       const std::vector<CztCamParam>& cameras, int width, int height) {
    const Scene scene = RoomCorner();
    CztDataServer server;
    CztSaverPreferences preferences;
    CztKernel kernel;
    kernel.Attach(&kernel, &server, &preferences);
    CztDatabase& database = *kernel.GetDatabase();
    database.SetCreateShotHandler(&kernel);
    auto* device = new CztCameraDevice;
    device->SetImageSize(width, height);
    const int deviceId = database.AddCameraDevice(device, false);
    std::vector<std::int32_t> shots;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const auto image =
            scene.RenderGray(cameras[i], width, height, 2.0, static_cast<std::uint32_t>(i + 1));
        // Numbers start at 1 and are padded to two digits: i = 0 gives "photo 01.jpg".
        const QString file = folder + QString("/photo %1.jpg").arg(i + 1, 2, 10, QChar('0'));
        CztJPGSaver saver;
        if (!saver.Save(image.get(), CztString(file.toStdU16String()))) {
            return false;
        }
        auto* shot = new CztShot;
        if (!shot->SetImageFile(CztString(file.toStdU16String()), CztShot::kKindPlanar)) {
            // The database has not been given the shot yet, so it is deleted here.
            delete shot;
            return false;
        }
        shot->m_camera.Insert(0, cameras[i]);
        shot->m_camera.SetFrameParams(cameras[i], -1);
        shot->m_camera.SetCalibrated(true, -1);
        shot->m_camera.SetCameraDeviceId(deviceId);
        // Ids are kept in camera order, so that shots[c] is the photo of cameras[c] when the
        // markers are made.
        shots.push_back(database.AddShot(shot, false));
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.003);
    for (int k = 0; k < 6000; ++k) {
        const double a = unit(random);
        const double b = unit(random);
        CztVect3<double> p;
        // Points take turns on the floor (z = 0), the wall y = 4 and the wall x = -3. With a = b =
        // 0.5 these give (-0.75, 1.5, 0), (-0.75, 4, 1.3) and (-3, 1.5, 1.3).
        switch (k % 3) {
        case 0:
            p = {-3.0 + 4.5 * a, -1.0 + 5.0 * b, 0.0};
            break;
        case 1:
            p = {-3.0 + 4.5 * a, 4.0, 2.6 * b};
            break;
        default:
            p = {-3.0, -1.0 + 5.0 * a, 2.6 * b};
            break;
        }
        // The shift comes before projection, so the markers agree with the stored position and not
        // with the ideal surface.
        p += CztVect3<double>{noise(random), noise(random), noise(random)};
        std::vector<std::pair<std::int32_t, CztVect2<double>>> seen;
        for (std::size_t c = 0; c < cameras.size(); ++c) {
            const CztVect3<double> axis{cameras[c].rotation.m[2], cameras[c].rotation.m[5],
                                        cameras[c].rotation.m[8]};
            CztVect2<double> pixel;
            if (cameras[c].IsAhead(p, axis) && cameras[c].ProjectPoint(p, pixel) && pixel.x >= 0 &&
                pixel.y >= 0 && pixel.x < width && pixel.y < height) {
                seen.emplace_back(shots[c], pixel);
            }
        }
        // One view fixes only a ray, not a depth, so such a point gets no locator and the project
        // holds at most 6000.
        if (seen.size() < 2) {
            continue;
        }
        auto* locator = new CztLocator;
        locator->m_nKind = 3;
        locator->m_bHasPosition = true;
        locator->m_dPosition[0] = p.x;
        locator->m_dPosition[1] = p.y;
        locator->m_dPosition[2] = p.z;
        const int id = database.AddLocator(locator, false);
        for (const auto& [shot, pixel] : seen) {
            CztMarker marker(pixel.x, pixel.y, 0.3);
            marker.m_nState = CztMarker::kStateAutomatic;
            database.GetMarkerDatabase().Add(marker, {CztMarkerDatabase::kPlaneCode, 0, shot, id});
        }
    }
    CztDocioProjectIo io;
    return io.saveProject(database, CztString(path.toStdU16String()), 2, -1, false, false, nullptr, true);
}

} // namespace ztscene
