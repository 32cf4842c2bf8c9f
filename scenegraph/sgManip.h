#pragma once

#include "scenegraph/sgTransformed.h"

// The base of the interactive manipulators the renderer draws in its manipulator pass. Only an
// active manipulator is drawn there.
class CsgManip : public CsgTransformed {
public:
    virtual bool IsActive() const { return m_bActive; }
    void SetActive(bool active) { m_bActive = active; }

private:
    bool m_bActive = false;
};
