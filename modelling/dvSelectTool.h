#pragma once

#include "modelling/dvSelectHost.h"
#include "numerics/geometry/ztRect.h"
#include "ui/mainwindow/tools/dvTool.h"
#include "ui/mainwindow/tools/dvToolRectTracker.h"

#include <cstdint>
#include <vector>

class CsgTransformed;
class CztEntity;

// The pointer tool of the 3D views: hover highlights the point or line under the cursor, a click
// selects it, a drag selects what its rectangle holds; Shift adds, Ctrl removes.
class CdvSelectTool : public IztToolRectTracker, public CdvTool {
public:
    explicit CdvSelectTool(CdvSelectHost_Itf& host);

    bool MatchShortcut(const CztToolEvent& event) override;
    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnMouseHover(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnKeyPress(const CztToolEvent& event) override;
    void Activate() override;
    void Deactivate() override;
    void Draw(CztView* view) override;
    void Reset() override { IztToolRectTracker::Reset(); }
    // The point the orbit turns about: the first selected element's, else the hovered one's.
    bool GetFocusPoint(CztVect3<double>& point) const;
    // The first selected locator's, ruler's or line's point; false for anything else.
    bool SelectedElementPoint(CztVect3<double>& point) const override;
    // The focus point, else the scene point under the last pointer position in a 3D view.
    bool SnappedPoint(CztVect3<double>& point) const override;

    CsgTransformed* GetHovered() const { return m_pHovered; }
    bool HasMoved() const { return m_bMoved; }

private:
    void ReleaseAfterDrag(const CztToolEvent& event);
    void ReleaseAfterClick(const CztToolEvent& event);
    // Ctrl removes, else Shift adds, else the list becomes the selection; one undo group.
    void ApplyList(const std::vector<CztEntity*>& list, int flags);
    // The mesh elements of the filter's element bits at the rectangle; true when one was there.
    bool SelectMeshElements(CztView* view, const CztRect& rect, int flags);

    CdvSelectHost_Itf& m_host;
    CsgTransformed* m_pHovered = nullptr;
    CztVect2<std::int32_t> m_pressPoint{0, 0};
    bool m_bMoved = false;
    // Where the pointer last was: the navigation asks for a point after its own press, which this
    // tool never sees.
    CztView* m_pPointerView = nullptr;
    CztVect2<std::int32_t> m_pointer{0, 0};
};
