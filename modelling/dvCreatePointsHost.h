#pragma once

#include "modelling/dvToolHost.h"

// What hovering tells the thumbnail strip of the current 3D view: the key frame to highlight.
class CdvCreatePointsHost_Itf : public CdvToolHost_Itf {
public:
    virtual void HighlightKeyFrame(int index) = 0;
};
