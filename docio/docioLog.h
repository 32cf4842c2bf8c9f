#pragma once

#include <QLoggingCategory>

// The log category of the document library, "kilvo.docio" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcDocio)
