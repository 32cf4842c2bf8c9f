/*
 * Passes the locator kernel's calibration requests on to the calibration kernel, and runs each
 * triangulation on a temporary calibrator, converting between array and vector.
 */
#include "markers/kernel/ztLocatorCalibrationLink.h"

#include "calibration/kernel/ztCalibrationKernel.h"
#include "calibration/kernel/ztCalibrator.h"

bool CztLocatorCalibrationLink::TriangulateMarker(double position[3], std::int32_t pointId,
                                                  CztDatabase& database) {
    CztCalibrator calibrator;
    CztVect3<double> point{position[0], position[1], position[2]};
    if (!calibrator.TriangulateMarker(point, pointId, database)) {
        return false;
    }
    // The caller's array is written only on success; a failure leaves it untouched.
    position[0] = point.x;
    position[1] = point.y;
    position[2] = point.z;
    return true;
}

void CztLocatorCalibrationLink::CalibrateIncremental() { m_kernel.CalibrateIncremental(); }

void CztLocatorCalibrationLink::SetBusy(bool busy) { m_kernel.SetBusy(busy); }
