/*
 * Defines the calibration log category, with messages below info off by default.
 */
#include "calibration/calibrationLog.h"

Q_LOGGING_CATEGORY(lcCalibration, "kilvo.calibration", QtInfoMsg)
