#pragma once

#include "database/elements/ztElement.h"

// The intrinsics that shots of one camera share (element kind 3).
class CztCameraDevice : public CztElementNamed {};
