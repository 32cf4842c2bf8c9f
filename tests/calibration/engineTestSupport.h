#pragma once

#include "calibration/engine/ztCalibEngine.h"
#include "tests/calibration/syntheticScene.h"

#include <map>
#include <memory>
#include <vector>

// An engine that answers every hook with "go on" and writes no dump.
class TestEngine : public CztCalibEngine {
public:
    TestEngine() { m_pObservations = std::make_unique<CztEObservationMap>(); }
    bool ReportProgress(double rms) override {
        reports.push_back(rms);
        return !stopAfterFirstReport || reports.size() < 2;
    }
    int Dump(const std::string&) override { return kZtCalibDone; }
    bool ReportStep(int, int) override { return true; }

    std::vector<double> reports;
    bool stopAfterFirstReport = false;
};

// An image of a size in pixels over the unit square of device units.
class UnitScanDevice : public CztScanDevice_Itf {
public:
    UnitScanDevice(int width, int height) : m_nWidth(width), m_nHeight(height) {}
    void GetDimensions(double& width, double& height) const override {
        width = 1.0;
        height = 1.0;
    }
    void GetOrigin(double& x, double& y) const override {
        x = 0.0;
        y = 0.0;
    }
    int GetImageWidth() const override { return m_nWidth; }
    int GetImageHeight() const override { return m_nHeight; }

private:
    int m_nWidth;
    int m_nHeight;
};

// Adds a shot with its own blocks (or the owners' blocks) set from a camera record, and unlocked.
inline void AddRecordShot(CztCalibEngine& engine, int id, const CztCamParam& camera,
                          const CztScanDevice_Itf* device, int intrinsicsOwner = -1) {
    engine.AddShot(49, id, device, -1, -1, intrinsicsOwner, intrinsicsOwner, intrinsicsOwner,
                   intrinsicsOwner);
    engine.SetShotPose(id, camera.GetPoseMatrix());
    const double w = camera.width;
    const double h = camera.height;
    const double focal = camera.focal / w;
    const double principal[2] = {camera.cx / w, camera.cy / h};
    const double aspect = w / h * camera.aspect;
    engine.SetShotSon(id, CztENodeCamera::kFocalLength, &focal, true);
    engine.SetShotSon(id, CztENodeCamera::kPrincipalPoint, principal, true);
    engine.SetShotSon(id, CztENodeCamera::kAspectRatio, &aspect, true);
    engine.SetShotSon(id, CztENodeCamera::kDistortion, camera.disto, true);
    engine.m_initialisedShots[id] = true;
}

// Fills an engine with the cameras, points and observations of a synthetic scene (shot ids from
// 1, point ids from 100); every camera shares the intrinsics of shot 1 when shared is set.
inline void FillEngine(CztCalibEngine& engine, const SyntheticScene& scene, const CztScanDevice_Itf* device,
                       bool shared) {
    for (std::size_t c = 0; c < scene.cameras.size(); ++c) {
        AddRecordShot(engine, static_cast<int>(c) + 1, scene.cameras[c], device, shared && c > 0 ? 1 : -1);
    }
    for (const SyntheticObservation& o : scene.observations) {
        engine.m_pObservations->Set(o.camera + 1, o.point + 100, o.pixel);
    }
    engine.SyncAllPoints();
    for (std::size_t p = 0; p < scene.points.size(); ++p) {
        engine.SetPoint(static_cast<int>(p) + 100, scene.points[p]);
    }
}

inline std::set<int> IdRange(int first, int count) {
    std::set<int> ids;
    for (int i = 0; i < count; ++i) {
        ids.insert(first + i);
    }
    return ids;
}
