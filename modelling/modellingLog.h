#pragma once

#include <QLoggingCategory>

// The log category of the modelling tools, "kilvo.modelling" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcModelling)
