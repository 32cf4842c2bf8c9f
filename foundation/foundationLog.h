#pragma once

#include <QLoggingCategory>

// The log category of the foundation library, "kilvo.foundation" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcFoundation)
