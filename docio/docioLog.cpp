/*
 * Defines the docio log category, with debug messages off by default.
 */
#include "docio/docioLog.h"

Q_LOGGING_CATEGORY(lcDocio, "kilvo.docio", QtInfoMsg)
