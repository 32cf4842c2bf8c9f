/*
 * Defines the export log category, enabled from info level upwards.
 */
#include "export/exportLog.h"

Q_LOGGING_CATEGORY(lcExport, "kilvo.export", QtInfoMsg)
