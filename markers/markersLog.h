#pragma once

#include <QLoggingCategory>

// The log category of the marker windows and tools, "kilvo.markers" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcMarkers)
