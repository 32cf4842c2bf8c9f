/*
 * Defines the library's log category; debug messages stay off by default.
 */
#include "scenegraph/scenegraphLog.h"

Q_LOGGING_CATEGORY(lcScenegraph, "kilvo.scenegraph", QtInfoMsg)
