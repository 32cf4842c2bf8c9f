#pragma once

#include "database/elements/ztElement.h"

// A shot mask (element kind 10). The database keeps a map for the kind, but nothing is stored there.
class CztShotMask : public CztElementNamed {};
