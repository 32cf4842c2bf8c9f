#pragma once

#include "database/elements/ztMaterial.h"

// The OpenGL material of the scene graph. Abstract: the material classes derive from it.
class CsgMaterial : public CztMaterial {
public:
    ~CsgMaterial() override = 0;
};

inline CsgMaterial::~CsgMaterial() = default;
