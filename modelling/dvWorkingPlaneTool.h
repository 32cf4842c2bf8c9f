#pragma once

#include "database/modelling/ztToolProperties.h"
#include "modelling/dvWorkingPlaneHost.h"
#include "numerics/geometry/ztVect.h"
#include "numerics/ztQuaternion.h"
#include "scenegraph/sgTransformValue.h"
#include "ui/mainwindow/tools/dvTool.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class CsgDrawContext;
class CsgTransformed;
class CztView;

// The three rotation angles (about x, y, z) of a unit quaternion in the node transforms' order
// R = Z(z) Y(y) X(x), the solution with the smaller sum of absolute angles.
CztVect3<double> EulerFromQuaternion(const CztQuaternion& q);

// The tool with which the user defines the working plane by up to three points. It is the base of the
// placement tools, which hand it their events while the plane is being defined.
class CdvWorkingPlaneTool : public CdvTool {
public:
    using V3 = CztVect3<double>;
    static constexpr int kWorkingPlaneKind = 3;
    // Plane kinds of the property set.
    static constexpr int kPlaneNone = 0;
    static constexpr int kPlaneUser = 4;
    // Candidate references other than a mesh vertex.
    static constexpr std::int32_t kLocatorReference = -1;
    static constexpr std::int32_t kFreeReference = -2;

    explicit CdvWorkingPlaneTool(CdvWorkingPlaneHost_Itf& host);

    int GetCursor(const CztToolEvent& event) override;
    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnMouseHover(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnKeyPress(const CztToolEvent& event) override;
    void Activate() override;
    void Deactivate() override;
    void OnToolPropertiesChanged() override;
    // While the plane is being defined: its points and a grid on the plane.
    void Draw(CztView* view) override;

    void UpdateSnapPlane();
    void RecomputePlane();
    void AddOrMovePoint(const V3& point);
    V3 GetPlaneCentre() const;
    int HitDefiningPoint(const V3& point, const CdvSnapView_Itf& view) const;
    void SetNormalCandidate(const V3& direction) { m_normalCandidate = direction; }

    const std::optional<V3>& GetDefiningPoint(int index) const { return m_points[index]; }
    int GetPointCount() const { return m_nCount; }
    int GetHoveredIndex() const { return m_nHovered; }
    int GetDraggedIndex() const { return m_nDragged; }
    bool IsDragging() const { return m_bDragging; }
    const std::optional<V3>& GetNormalCandidate() const { return m_normalCandidate; }
    const std::optional<CdvkPlaneRecord>& GetPlaneRecord() const { return m_plane; }
    const CsgTransformValue& GetPlaneTransform() const { return m_planeTransform; }
    double GetPlaneSize() const { return m_dPlaneSize; }
    bool HasCandidate() const { return m_bFound; }
    const V3& GetCandidatePoint() const { return m_candidate; }
    const std::vector<std::pair<std::int32_t, std::int32_t>>& GetPickHistory() const { return m_pickHistory; }

    // The grid's line positions on the unit square, the +1 line being the border's.
    static std::vector<float> GridValues();

protected:
    void DrawDefiningPlane(CsgDrawContext& context) const;
    // The property set of the tool's own kind and the working plane's set.
    CdvkToolProperties* OwnProperties() const { return m_host.GetToolProperties(m_nKind); }
    CdvkToolProperties* PlaneProperties() const { return m_host.GetToolProperties(kWorkingPlaneKind); }
    bool IsDefining() const;
    CdvWorkingPlaneHost_Itf& Host() const { return m_host; }

private:
    enum class Snapped { None, Vertex, Edge, Face, Locator };
    // Snaps the cursor on the reference mesh first, then on the rest of the scene.
    Snapped SnapCandidate(const CztToolEvent& event, CdvSnapView_Itf& view);
    // The normal a mesh feature proposes in world coordinates; a border edge also gives its end B.
    V3 WorldFeatureNormal(CdvSnapView_Itf& view, std::optional<V3>& borderEnd);
    V3 FreeSpacePoint(const CztToolEvent& event, const CdvSnapView_Itf& view) const;
    void TurnNode(const V3& localAxis, const V3& target);
    // Points the snapping engine at the plane through the centre, or clears it.
    void ApplySnapPlane(bool apply, const V3& centre);

    CdvWorkingPlaneHost_Itf& m_host;
    std::array<std::optional<V3>, 3> m_points;
    int m_nCount = 3;
    int m_nHovered = -1;
    int m_nDragged = -1;
    bool m_bDragging = false;
    V3 m_candidate;
    std::pair<std::int32_t, std::int32_t> m_candidateReference{kFreeReference, -1};
    bool m_bFound = false;
    bool m_bExact = false;
    std::optional<V3> m_normalCandidate;
    std::optional<CdvkPlaneRecord> m_plane;
    CsgTransformValue m_planeTransform;
    double m_dPlaneSize = 20.0;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_pickHistory;
    CsgTransformed* m_pReferenceMesh = nullptr;
};
