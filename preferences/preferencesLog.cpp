/*
 * Defines the preferences log category, with debug messages off by default.
 */
#include "preferences/preferencesLog.h"

Q_LOGGING_CATEGORY(lcPreferences, "kilvo.preferences", QtInfoMsg)
