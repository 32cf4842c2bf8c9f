#pragma once

#include "modelling/dvToolHost.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <vector>

class CsgTransformed;
class CztEntity;
class CztRect;
class CztToolEvent;
class CztView;
class IztToolRectTracker;

// What the selection tool asks of the views, the scene's picks and the scene-graph kernel's
// selection. Points are GL window pixels of the event's view.
class CdvSelectHost_Itf : public CdvToolHost_Itf {
public:
    // Selection-filter bits of a view's draw context.
    static constexpr int kVertices = 2;
    static constexpr int kEdges = 4;
    static constexpr int kFaces = 8;
    static constexpr int kLocators = 32;
    static constexpr int kCameras = 512;
    static constexpr int kLines = 1024;
    static constexpr int kRulers = 2048;

    virtual bool Is3DView(CztView* view) = 0;
    virtual int SelectionFilter(CztView* view) = 0;
    // The hover picks: the scene node under the point (mode 9), and a line's entity id; null or -1.
    virtual CsgTransformed* HoverPointPick(CztView* view, const CztVect2<std::int32_t>& at) = 0;
    virtual int LinePick(CztView* view, const CztVect2<std::int32_t>& at) = 0;
    // A click pick of one filter bit (32, 512, 1024 or 2048): on a hit, id takes what was hit.
    virtual bool PickAt(CztView* view, int bit, const CztVect2<std::int32_t>& at, int& id) = 0;
    // A rectangle pick of one filter bit: the nodes inside.
    virtual std::vector<CztEntity*> PickInRect(CztView* view, int bit, const CztRect& rect) = 0;
    // The compact mesh's own element selection; false when the scene has none or the current view
    // hides 3D objects.
    virtual bool SelectCompactMesh(const CztRect& rect, bool shift, bool ctrl) = 0;
    virtual void ClearCompactMeshSelection() = 0;
    // The mesh elements of one filter bit (2, 4 or 8) under a point (an empty rectangle) or inside
    // the rectangle become the element selection as one undo step: Shift adds them, Ctrl removes
    // them. False when no element was there, and nothing changes.
    virtual bool SelectMeshElements(CztView* view, int bit, const CztRect& rect, int flags) = 0;
    virtual CztEntity* Entity(int id) = 0;

    // The kernel's selection; the list operations run inside one undo group with an empty label.
    virtual void BeginGroup() = 0;
    virtual void EndGroup() = 0;
    virtual void NewSelection(const std::vector<CztEntity*>& entities) = 0;
    virtual void AddToSelection(const std::vector<CztEntity*>& entities) = 0;
    virtual void RemoveFromSelection(const std::vector<CztEntity*>& entities) = 0;
    virtual void ResetSelection() = 0;
    virtual void SelectOnly(CztEntity* entity) = 0;
    // The first selected entity, null when nothing is selected.
    virtual CztEntity* FirstSelected() = 0;
    // Deletes, in the photo of the current view, the markers of the selected points.
    virtual void DeleteSelectedMarkersInViewPhoto() = 0;
    // The controller's default selection tool becomes the rectangle.
    virtual void SetDefaultIsRect() = 0;
    // The rubber band follows the event and the view repaints.
    virtual void TrackRectangle(IztToolRectTracker& tracker, const CztToolEvent& event) = 0;
    virtual void ScheduleRedraw() = 0;
};
