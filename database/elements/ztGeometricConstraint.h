#pragma once

#include "database/elements/ztElement.h"

// The common base of the camera and point constraints (element kind 8).
class CztGeometricConstraint : public CztElementNamed {};
