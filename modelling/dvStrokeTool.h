#pragma once

#include "modelling/dvCreatePolylineTool.h"
#include "modelling/dvStrokeHost.h"

#include <vector>

class CsgMesh;
class CztPolygon2D;

// The free-hand lasso of the 3D views: a drag draws a closed stroke and the release selects, adds or
// removes every element whose projection falls inside it, as one undo step.
class CdvStrokeTool : public CdvCreatePolylineTool {
public:
    // Turns (scene units): a point farther than this from the next one is kept.
    static constexpr double kKeepDistance = 1.0;
    static constexpr double kKeepTurn = 0.9;

    explicit CdvStrokeTool(CdvStrokeHost_Itf& host);

    bool AcceptsEvent(const CztToolEvent& event) override;
    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnMouseHover(const CztToolEvent& /*event*/) override {}
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnKeyPress(const CztToolEvent& event) override;
    void Activate() override;
    void Deactivate() override;
    void Draw(CztView* view) override;
    void PlaceWorkingPlane(CdvSnapView_Itf& view) override;
    void SnapAtCursor(const CztToolEvent& event) override;
    // The stroke as polyline vertices: its first point, the points before long steps and turns.
    void Simplify();
    // The entities inside the polygon (window pixels) by the view's selection filter, and the faces of
    // the meshes whose centroid lies inside it (each with its mesh).
    void CollectInPolygon(CsgDrawContext& context, CztPolygon2D& polygon, bool shift,
                          CztCollection<CztEntity*>& selection, CztCollection<CsgMesh*>& faceMeshes,
                          CztCollection<int>& faces);

    const std::vector<V3>& GetStrokePoints() const { return m_strokePoints; }
    void SetStrokePoints(std::vector<V3> points) { m_strokePoints = std::move(points); }
    bool IsStroking() const { return m_bStroking; }

private:
    CdvStrokeHost_Itf& m_strokeHost;
    std::vector<V3> m_strokePoints;
    bool m_bStroking = false;
};
