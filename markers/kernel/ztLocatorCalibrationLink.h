#pragma once

#include "markers/kernel/ztLocatorKernelLinks.h"

class CztCalibrationKernel;

// The calibration kernel as the locator kernel sees it: triangulations run on a calibrator of their
// own, calibrations on the kernel, and the busy flag is the kernel's.
class CztLocatorCalibrationLink : public CztLocatorCalibration_Itf {
public:
    explicit CztLocatorCalibrationLink(CztCalibrationKernel& kernel) : m_kernel(kernel) {}

    bool TriangulateMarker(double position[3], std::int32_t pointId, CztDatabase& database) override;
    void CalibrateIncremental() override;
    void SetBusy(bool busy) override;

private:
    CztCalibrationKernel& m_kernel;
};
