#pragma once

#include <QLoggingCategory>

// The log category of the database, "kilvo.database" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcDatabase)
