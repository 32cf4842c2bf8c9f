/*
 * Defines the shared log category, with debug messages off unless logging rules enable them.
 */
#include "app/appLog.h"

Q_LOGGING_CATEGORY(lcApp, "kilvo.app", QtInfoMsg)
