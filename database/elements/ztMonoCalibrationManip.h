/*
 * Stores a three-coordinate position, all zeros until set, and hands it out as a pointer into the
 * object's own array.
 */
#pragma once

#include "database/elements/ztElement.h"

// The single-photo calibration manipulator (element kind 6).
class CztMonoCalibrationManip : public CztElementNamed {
public:
    void SetPosition(double x, double y, double z) {
        m_dPosition[0] = x;
        m_dPosition[1] = y;
        m_dPosition[2] = z;
    }
    const double* GetPosition() const { return m_dPosition; }

private:
    double m_dPosition[3] = {};
};
