#pragma once

#include "calibration/engine/ztCalibEngine.h"

#include <map>
#include <set>

// The scan device of a mini-bundle shot: the unit square over the record's image.
class CztMiniBundle_ScanDev : public CztScanDevice_Itf {
public:
    CztMiniBundle_ScanDev() = default;
    explicit CztMiniBundle_ScanDev(const CztCamParam& record)
        : m_record(record), m_dWidth(record.width), m_dHeight(record.height) {}

    void GetDimensions(double& width, double& height) const override {
        width = 1.0;
        height = 1.0;
    }
    void GetOrigin(double& x, double& y) const override {
        x = 0.0;
        y = 0.0;
    }
    int GetImageWidth() const override { return static_cast<int>(m_dWidth); }
    int GetImageHeight() const override { return static_cast<int>(m_dHeight); }

    // Pixels to device units.
    double NormalizedX(double x) const;
    double NormalizedY(double y) const;
    const CztCamParam& GetRecord() const { return m_record; }

private:
    CztCamParam m_record;
    double m_dWidth = 0.0;
    double m_dHeight = 0.0;
};

using CztMiniBundleDevices = std::map<CztCameraInfo_Itf*, std::set<int>>;
using CztMiniBundleCameras = std::map<int, CztCamParam>;
using CztMiniBundleObservations = std::map<int, std::map<int, CztVect2<double>>>;
using CztMiniBundlePoints = std::map<int, CztVect3<double>>;

// The local bundle adjustment of a few photos: the moving photos (and optionally points) are refined
// with the others held fixed. Shots of one camera device share its principal point and aspect, and
// its focal length and distortion unless the device gives each shot its own.
class CztCalibMiniBundle : public CztCalibEngine {
public:
    // Builds the shots from the devices and records, then stores the observations and points.
    CztCalibMiniBundle(const CztMiniBundleDevices& devices, const CztMiniBundleCameras& cameras,
                       const CztMiniBundleObservations& observations, const CztMiniBundlePoints& points,
                       int verbosity);

    bool ReportProgress(double) override { return true; }
    bool ReportStep(int, int) override { return true; }
    int Dump(const std::string& path) override;

    // One shot node per shot with a record; keepRecordFocal uses the records' focal lengths instead
    // of the devices'.
    void Build(const CztMiniBundleDevices& devices, const CztMiniBundleCameras& cameras, bool keepRecordFocal,
               bool clear);
    void AddObservations(const CztMiniBundleObservations& observations, bool clear);
    // Only observed points get a node.
    void AddPoints(const CztMiniBundlePoints& points, bool clear);
    // Locks every shot to the mask (the shots that do not move in all of it), fixes the gauge when
    // every camera moves, runs one minimisation and gives the shots back their locks.
    void FixGaugeAndRun(int mask, const std::set<int>& movingShots, const std::set<int>& allShots,
                        const std::set<int>& movingPoints, const std::set<int>& allPoints);

private:
    void SetInitialValues(int shot, const CztMiniBundle_ScanDev& device, bool setFocal);

    std::map<int, CztMiniBundle_ScanDev> m_scanDevices;
    int m_nVerbosity;
};
