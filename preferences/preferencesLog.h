#pragma once

#include <QLoggingCategory>

// The log category of the preferences library, "kilvo.preferences" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcPreferences)
