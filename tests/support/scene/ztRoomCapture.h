#pragma once

#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "docio/ztDocioProjectIo.h"
#include "foundation/ztDataServer.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztMatrix33.h"
#include "numerics/ztQuaternion.h"
#include "tests/support/scene/ztSceneRenderer.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <vector>

// The photos of a room corner capture (ztscene::RoomCorner): the cameras on an arc in the room, all
// looking into the corner; and how far calibrated cameras lie from them.
namespace ztscene {

// A project of the photos the cameras take (JPEG files "photo NN.jpg" in the folder), uncalibrated, of
// one camera device whose id goes to deviceId when asked; saved at path.
inline bool WriteRoomCaptureProject(const QString& folder, const QString& path,
                                    const std::vector<CztCamParam>& cameras, int width, int height,
                                    int* deviceId = nullptr) {
    const Scene scene = RoomCorner();
    CztDataServer server;
    CztSaverPreferences preferences;
    CztKernel kernel;
    kernel.Attach(&kernel, &server, &preferences);
    CztDatabase& database = *kernel.GetDatabase();
    database.SetCreateShotHandler(&kernel);
    auto* camera = new CztCameraDevice;
    camera->SetImageSize(width, height);
    camera->SetFieldOfView(kCameraStatusInitial, 60.0);
    const int device = database.AddCameraDevice(camera, false);
    if (deviceId != nullptr) {
        *deviceId = device;
    }
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        // Marker positions put pixel centres at halves, as COLMAP's features do; the renderer casts
        // the ray of a pixel at its whole-numbered position.
        CztCamParam sampled = cameras[i];
        sampled.cx -= 0.5;
        sampled.cy -= 0.5;
        const auto image = scene.RenderGray(sampled, width, height, 2.0, static_cast<std::uint32_t>(i + 1));
        const QString file = folder + QString("/photo %1.jpg").arg(i + 1, 2, 10, QChar('0'));
        CztJPGSaver saver;
        if (!saver.Save(image.get(), CztString(file.toStdU16String()))) {
            return false;
        }
        auto* shot = new CztShot;
        if (!shot->SetImageFile(CztString(file.toStdU16String()), CztShot::kKindPlanar)) {
            delete shot;
            return false;
        }
        CztCamParam start;
        ZtLensInit(start, 49, width, height);
        shot->m_camera.Insert(0, start);
        shot->m_camera.SetCameraDeviceId(device);
        database.AddShot(shot, false);
    }
    CztDocioProjectIo io;
    return io.saveProject(database, CztString(path.toStdU16String()), 2, -1, false, false, nullptr, true);
}

inline std::vector<CztCamParam> RoomCaptureCameras(int count, double focal, int width, int height) {
    std::vector<CztCamParam> cameras;
    for (int i = 0; i < count; ++i) {
        const double phi = (15.0 + 60.0 * i / (count - 1)) * std::numbers::pi / 180.0;
        const V3 position{-1.5 + 3.2 * std::sin(phi), 2.5 - 3.2 * std::cos(phi), 1.3 + 0.25 * (i % 2)};
        cameras.push_back(LookAt(position, {-2.2, 3.2, 0.6}, 49, focal, width, height));
    }
    return cameras;
}

struct CameraErrors {
    double centre = INFINITY;   // of the spread of the true centres
    double rotation = INFINITY; // degrees
    double focal = INFINITY;    // relative
};

inline CztMatrix33 Product(const CztMatrix33& a, const CztMatrix33& b, bool transposeB) {
    CztMatrix33 m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                sum += a.m[3 * i + k] * (transposeB ? b.m[3 * j + k] : b.m[3 * k + j]);
            }
            m.m[3 * i + j] = sum;
        }
    }
    return m;
}

inline double AngleDegrees(const CztMatrix33& r) {
    return std::acos(std::clamp((r.m[0] + r.m[4] + r.m[8] - 1.0) / 2.0, -1.0, 1.0)) * 180.0 /
           std::numbers::pi;
}

// The largest errors of the cameras (in shot order, the k-th shot being the k-th true camera) after
// the best similarity: its rotation the mean turn from the found orientations to the true ones (the
// centres of an arc of photos leave the turn about the arc poorly fixed), its scale and shift the
// least-squares ones of the centres under that turn.
inline CameraErrors MeasureCameras(const std::map<std::int32_t, CztCamParam>& found,
                                   const std::vector<CztCamParam>& truth) {
    CameraErrors errors;
    if (found.size() < 3 || found.size() > truth.size()) {
        return errors;
    }
    CztQuaternion first;
    double sum[4] = {};
    std::size_t k = 0;
    for (const auto& [id, camera] : found) {
        const CztQuaternion q = ZtMatrixToQuaternion(Product(truth[k].rotation, camera.rotation, true));
        if (k == 0) {
            first = q;
        }
        const double sign = q.x * first.x + q.y * first.y + q.z * first.z + q.w * first.w < 0.0 ? -1.0 : 1.0;
        sum[0] += sign * q.x;
        sum[1] += sign * q.y;
        sum[2] += sign * q.z;
        sum[3] += sign * q.w;
        ++k;
    }
    const double norm = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2] + sum[3] * sum[3]);
    CztQuaternion mean;
    mean.x = sum[0] / norm;
    mean.y = sum[1] / norm;
    mean.z = sum[2] / norm;
    mean.w = sum[3] / norm;
    const CztMatrix33 turn = CztQuaternion::ToMatrix(mean);

    CztVect3<double> meanFound;
    CztVect3<double> meanTrue;
    k = 0;
    for (const auto& [id, camera] : found) {
        meanFound += camera.position;
        meanTrue += truth[k++].position;
    }
    meanFound = meanFound * (1.0 / static_cast<double>(k));
    meanTrue = meanTrue * (1.0 / static_cast<double>(k));
    double along = 0.0;
    double squared = 0.0;
    double spread = 0.0;
    k = 0;
    for (const auto& [id, camera] : found) {
        const CztVect3<double> a = Matrix33TimesVector(turn, camera.position - meanFound);
        along += CztVect3<double>::Dot(a, truth[k].position - meanTrue);
        squared += CztVect3<double>::Dot(a, a);
        for (std::size_t other = 0; other < found.size(); ++other) {
            spread = std::max(spread, CztVect3<double>::Length(truth[k].position - truth[other].position));
        }
        ++k;
    }
    const double scale = along / squared;
    errors = {0.0, 0.0, 0.0};
    k = 0;
    for (const auto& [id, camera] : found) {
        const CztCamParam& real = truth[k++];
        const CztVect3<double> placed =
            Matrix33TimesVector(turn, camera.position - meanFound) * scale + meanTrue;
        errors.centre = std::max(errors.centre, CztVect3<double>::Length(placed - real.position) / spread);
        errors.rotation =
            std::max(errors.rotation,
                     AngleDegrees(Product(Product(turn, camera.rotation, false), real.rotation, true)));
        errors.focal = std::max(errors.focal, std::fabs(camera.focal - real.focal) / real.focal);
    }
    return errors;
}

} // namespace ztscene
