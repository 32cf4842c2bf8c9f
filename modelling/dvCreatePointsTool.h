#pragma once

#include "modelling/dvCreatePointsHost.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgLine.h"
#include "ui/mainwindow/tools/dvTool.h"

#include <vector>

// An ordered list of points placed by clicks in the 3D views, with snapping, hover highlighting and
// dragging of a point. The points live in the tool only and go when it is deactivated; the animation
// path tool builds on it.
class CdvCreatePointsTool : public CdvTool {
public:
    using V3 = CztVect3<double>;

    explicit CdvCreatePointsTool(CdvCreatePointsHost_Itf& host);

    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnMouseHover(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void Activate() override;
    void Deactivate() override;
    // The snapping feedback; the points only while the view shows the animation path.
    void Draw(CztView* view) override;

    // Appends a point at the record's position only and makes it the current point.
    virtual void AppendPoint(const CsgIntersectionElement& record);
    // Puts the snapping engine's working plane through the reference point, the first point or, from
    // four points on, the last, facing the view.
    virtual void PlaceWorkingPlane(const CdvSnapView_Itf& view);

    // The first point whose window pixel lies within the view's tolerance of (x, y); -1 when none.
    int PointAtPosition(const CdvSnapView_Itf& view, int x, int y) const;
    // The same over any point list; the line tool shares it.
    static int PointAtPosition(const std::vector<CsgIntersectionElement>& points, const CdvSnapView_Itf& view,
                               int x, int y);
    void HoverPoints(const CztToolEvent& event, CdvSnapView_Itf& view);
    void SnapAtCursor(const CztToolEvent& event, CdvSnapView_Itf& view);
    // A point with exactly one photo observation never becomes a reference.
    void AddSnapReference(int index, bool replace);

    const std::vector<CsgIntersectionElement>& GetPoints() const { return m_points; }
    int GetCurrentPoint() const { return m_nCurrentPoint; }
    int GetHoverPoint() const { return m_nHoverPoint; }
    bool IsDragging() const { return m_bDragging; }
    const V3& GetReferencePoint() const { return m_referencePoint; }
    // The snapping references of the next snap. The engine has no list of them yet, so the tool keeps
    // it and hands the engine the first as its reference point.
    const std::vector<V3>& GetSnapReferences() const { return m_snapReferences; }

protected:
    bool IsValidIndex(int index) const { return index >= 0 && index < static_cast<int>(m_points.size()); }
    void SetSnapReferences(const std::vector<V3>& references);

    CdvCreatePointsHost_Itf& m_host;
    std::vector<CsgIntersectionElement> m_points;
    int m_nCurrentPoint = 0;
    int m_nHoverPoint = -1;
    int m_nSelectedPoint = -1;
    bool m_bDragging = false;
    V3 m_referencePoint;
    std::vector<V3> m_snapReferences;
};
