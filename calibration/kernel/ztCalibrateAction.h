#pragma once

#include "calibration/kernel/ztCalibrator.h"
#include "foundation/ztAction.h"
#include "foundation/ztNotify.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <map>

class CztCalibrationKernel;
class CztDatabase;

// Installs a calibration's result as one undoable step: the new positions of the locators, the
// new camera of every enabled shot and the new residual of every observation. The values before
// and after are recorded at construction; elements are looked up by id at every application.
// Do, undo and redo each announce the change with one CsgCalibrationNotifier.
class CztCalibrateAction : public CztAction, public CztPublisher {
public:
    struct PointChange {
        CztVect3<double> before;
        CztVect3<double> after;
        bool hadPosition = false;
    };
    struct CameraChange {
        CztCamParam before;
        CztCamParam after;
        bool calibratedBefore = false;
        bool calibratedAfter = false;
    };
    struct ResidualChange {
        double before = 0.0;
        double after = 0.0;
    };

    // Changes nothing in the database; the kernel is not kept.
    CztCalibrateAction(CztCalibrationKernel* kernel, const CztCalibPointMap& points,
                       const CztCalibCameraMap& cameras, const CztCalibResidualMap& residuals,
                       CztDatabase* database);

    CztString GetLabel() const override;
    void Do() override { Redo(); }
    int End(bool /*redo*/) override { return kRecord; }
    void Undo() override;
    void Redo() override;

    const std::map<std::int32_t, PointChange>& GetPointChanges() const { return m_points; }
    const std::map<std::int32_t, CameraChange>& GetCameraChanges() const { return m_cameras; }

private:
    void Apply(bool after);

    std::map<std::int32_t, PointChange> m_points;
    std::map<std::int32_t, CameraChange> m_cameras;
    std::map<std::int32_t, std::map<std::int32_t, ResidualChange>> m_residuals;
    CztDatabase* m_pDatabase;
};
