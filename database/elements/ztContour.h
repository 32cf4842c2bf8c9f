#pragma once

#include "database/elements/ztElement.h"

// A polygon contour (element kind 7).
class CztContour : public CztElementNamed {};
