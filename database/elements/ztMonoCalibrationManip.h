#pragma once

#include "database/elements/ztElement.h"

// The single-photo calibration manipulator (element kind 6).
class CztMonoCalibrationManip : public CztElementNamed {};
