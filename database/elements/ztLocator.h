#pragma once

#include "database/elements/ztElement.h"

// A 3D point of the scene that markers observe in the shots (element kind 5).
class CztLocator : public CztElementNamed {};
