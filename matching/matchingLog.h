#pragma once

#include <QLoggingCategory>

// The log category of the matching library, "kilvo.matching" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcMatching)
