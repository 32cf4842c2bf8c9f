#pragma once

#include <QLoggingCategory>

// The log category of the export dialogs, "kilvo.export" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcExport)
