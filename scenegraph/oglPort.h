#pragma once

#include "foundation/ztTextureCache.h"

struct CsgColor3;

// The GL port of a view: makes the view's context current, sets colours and manages the textures of
// the context. The renderer's port and the views implement it; the scene graph reaches it through
// the draw context.
class CoglPort : public CztTexturePort_Itf {
public:
    virtual void MakeCurrent() = 0;
    // glColor3ub of red, green, blue.
    virtual void SetColor(const CsgColor3& colour) = 0;
};
