#pragma once

#include "modelling/dvCreateLineHost.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <string>

class CsgLine;
class CztPreferences_Itf;
class CztView;

// What the polyline tool needs beyond the line tool's host.
class CdvCreatePolylineHost_Itf : public CdvCreateLineHost_Itf {
public:
    // The scene box: centre and half sizes per axis; false without a scene.
    virtual bool SceneBounds(V3& centre, V3& half) = 0;
    // The view camera's target point; false without a camera.
    virtual bool ViewTarget(CztView* view, V3& target) = 0;
    // The view's message line, as label and value.
    virtual void ShowViewMessage(const std::string& label, const std::string& value) = 0;
    // The line becomes the only selected entity, or is deselected.
    virtual void SelectLine(CsgLine* line, bool on) = 0;
    // The entity selection is emptied without notifications.
    virtual void ClearEntitySelection() = 0;
    // Toggles the snapping switch of the tool's property set.
    virtual void ToggleSnapping() = 0;
    // The window point (GL, origin bottom left) of a photo point: PhotoPoint's inverse.
    virtual V2 PhotoToWindow(CztView* view, const V2& photo) = 0;
    // A widget point of the view on the screen.
    virtual CztVect2<std::int32_t> GlobalPoint(CztView* view, const CztVect2<std::int32_t>& widget) = 0;
    // Moves the pointer onto a window point of the view.
    virtual void MoveCursorTo(CztView* view, const V2& window) = 0;
    // The preference record of the tool and its loupe.
    virtual CztPreferences_Itf& Preferences() = 0;
};
