#pragma once

#include "database/elements/ztElement.h"

// A photo, sequence or panorama of the scene (element kind 1).
class CztShot : public CztElementNamed {};
