/*
 * Defines the category lcModelling, whose debug messages are off by default.
 */
#include "modelling/modellingLog.h"

Q_LOGGING_CATEGORY(lcModelling, "kilvo.modelling", QtInfoMsg)
