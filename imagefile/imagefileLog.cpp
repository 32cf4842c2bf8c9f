/*
 * Defines the library's log category, with debug messages off by default.
 */
#include "imagefile/imagefileLog.h"

Q_LOGGING_CATEGORY(lcImagefile, "kilvo.imagefile", QtInfoMsg)
