#pragma once

#include <QLoggingCategory>

// The log category of the calibration library, "kilvo.calibration" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcCalibration)
