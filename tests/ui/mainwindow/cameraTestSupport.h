#pragma once

#include "numerics/camera/ztCamParam.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"

#include <cstdint>
#include <memory>

// Photos of 3000 x 2000 pixels with a focal length of 3000 pixels.
constexpr int kPhotoWidth = 3000;
constexpr int kPhotoHeight = 2000;

// A located photo standing at the position and looking at the target with the up direction.
inline std::unique_ptr<CsgCamera> MakePhotoCamera(const CztVect3<double>& position,
                                                  const CztVect3<double>& target, std::int32_t shotId,
                                                  const CztVect3<double>& up = {0.0, 0.0, 1.0}) {
    auto camera = std::make_unique<CsgCamera>();
    camera->GetTransform().SetTranslation(position);
    CsgFreeCamEditor(camera.get()).LookAt(target, up);
    // Image plane at 2500: half a width of 0.5 W / f times that distance.
    const double window[4] = {-1250.0, 1250.0, -2500.0 / 3.0, 2500.0 / 3.0};
    CsgDrawContext noPort;
    camera->SetImage(CztString(), window, kPhotoWidth, kPhotoHeight, shotId, noPort);
    CztCamParam lens;
    ZtLensInit(lens, CsgCamera::kDefaultLensCode, kPhotoWidth, kPhotoHeight);
    lens.focal = 3000.0;
    camera->SetLensParams(lens);
    const double k = camera->GetNear() / camera->GetImagePlaneDistance();
    camera->SetFrustum(window[0] * k, window[1] * k, window[2] * k, window[3] * k, camera->GetNear(),
                       camera->GetFar());
    camera->SetAspect(1.5);
    camera->SetCalibrated(true);
    return camera;
}

inline CztVect3<double> CameraPosition(const CsgCamera& camera) {
    return camera.LocalToWorldPoint({0.0, 0.0, 0.0});
}
inline CztVect3<double> CameraView(const CsgCamera& camera) {
    return camera.LocalToWorldVector({0.0, 0.0, -1.0});
}

// Where a world point shows in a view of that many pixels, x to the right and y down.
inline CztVect2<double> ViewPixel(const CsgCamera& camera, const CztVect3<double>& world, int width,
                                  int height) {
    const CztVect3<double> p = camera.WorldToLocalPoint(world);
    const double n = camera.GetNear();
    const double x = n * p.x / -p.z;
    const double y = n * p.y / -p.z;
    const double u = (x - camera.GetLeft()) / (camera.GetRight() - camera.GetLeft());
    const double v = (y - camera.GetBottom()) / (camera.GetTop() - camera.GetBottom());
    return {u * width, (1.0 - v) * height};
}
