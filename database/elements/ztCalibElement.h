#pragma once

#include "database/elements/ztElement.h"

// A calibration aid: an edge or a triedron (element kind 11).
class CztCalibElement : public CztElementNamed {};
