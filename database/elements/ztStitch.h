#pragma once

#include "database/elements/ztElement.h"

// A group of shots stitched into one panorama or mosaic (element kind 2).
class CztStitch : public CztElementNamed {};
