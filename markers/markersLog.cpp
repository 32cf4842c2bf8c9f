/*
 * Defines the marker log category, enabled from info level up by default.
 */
#include "markers/markersLog.h"

Q_LOGGING_CATEGORY(lcMarkers, "kilvo.markers", QtInfoMsg)
