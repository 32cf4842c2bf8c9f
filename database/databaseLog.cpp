/*
 * Defines the category; debug messages stay off unless logging rules enable them.
 */
#include "database/databaseLog.h"

Q_LOGGING_CATEGORY(lcDatabase, "kilvo.database", QtInfoMsg)
