#pragma once

#include "numerics/geometry/ztVect.h"

#include <cstdint>

class CdvkToolProperties;
class CdvSnapView_Itf;
class CztToolEvent;
class CztView;

// What the modelling tools need from the main window: the property sets, snapping through the 3D
// views and redrawing. The main window answers with its views and the document; tests answer with a
// fake view.
class CdvToolHost_Itf {
public:
    virtual ~CdvToolHost_Itf() = default;
    // The modelling sub-kernel's property set of a tool kind; null for a kind without one.
    virtual CdvkToolProperties* GetToolProperties(int kind) = 0;
    // Snapping through a 3D view; null for the other views.
    virtual CdvSnapView_Itf* SnapViewOf(CztView* view) = 0;
    // The event's position in GL window pixels of its view.
    virtual CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) = 0;
    virtual void Redraw() = 0;
};
