/*
 * Defines the log category, whose debug messages are off by default.
 */
#include "matching/matchingLog.h"

Q_LOGGING_CATEGORY(lcMatching, "kilvo.matching", QtInfoMsg)
