#pragma once

#include "database/elements/ztElement.h"

// A key of the camera animation path (element kind 12).
class CztKeyFrame : public CztElementNamed {};
