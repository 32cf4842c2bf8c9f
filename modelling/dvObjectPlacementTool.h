#pragma once

#include "modelling/dvPlacementHost.h"
#include "modelling/dvWorkingPlaneTool.h"
#include "scenegraph/sgLine.h"
#include "ui/mainwindow/tools/dvPlacementToolItf.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class CsgMesh;

// The snapping the placement steps use, as operations on the tool's snapping engine; tests drive the
// steps with a fake.
class CdvPlacementSnap_Itf {
public:
    using V3 = CztVect3<double>;
    virtual ~CdvPlacementSnap_Itf() = default;
    virtual void Reset() = 0;
    // Forgets the picked element and the reference.
    virtual void ClearPick() = 0;
    virtual void ClearCandidates() = 0;
    // Something snapped: an element, a lock or an axis candidate.
    virtual bool HasSnap() const = 0;
    virtual bool HasConstraint() const = 0;
    virtual bool HasPlaneConstraint() const = 0;
    virtual bool HasCandidates() const = 0;
    virtual void SetPlanePoint(const V3& point) = 0;
    virtual void LockOnPlane(const V3& point, const V3& normal) = 0;
    virtual void AddAxisConstraint(const V3& point, const V3& direction, const std::string& label) = 0;
    // The element becomes the engine's picked element and reference.
    virtual void SetPickedElement(const CsgIntersectionElement& element) = 0;
    // Snaps at a window point, leaving the node out; true when a scene element was picked.
    virtual bool ComputeSnap(const CztVect2<std::int32_t>& window, CsgTransformed* leaveOut) = 0;
    virtual V3 GetSnappedPoint() const = 0;
    // The picked element: kind 0 none, 1 vertex, 2 edge, 4 face, 8 locator.
    virtual CsgIntersectionElement GetPicked() const = 0;
    virtual CsgTransformed* GetPickedNode() const = 0;
    // Snaps again from the window point onto the line through the point along the direction.
    virtual V3 SnapAlongAxis(const CztVect2<std::int32_t>& window, const V3& point, const V3& direction) = 0;
    virtual void LockOnConstraint(const V3& through) = 0;
    virtual void CycleAxisConstraint(const V3& through) = 0;
    // Whether the two points are within the snapping tolerance of each other in the view.
    virtual bool AreClose(const V3& a, const V3& b) const = 0;
};

// Places a primitive from clicked points: a first corner on the scene or on the working plane, then
// the points that give its length, width and height, with a preview that follows the cursor. While the
// user defines a custom working plane, every event goes to the working plane tool.
class CdvObjectPlacementTool : public CdvWorkingPlaneTool, public CdvPlacementTool_Itf {
public:
    static constexpr int kPlacementKind = 4;
    static constexpr int kStatusMessage = 8000124;
    static constexpr int kKeyHome = 0x01000010;
    static constexpr int kKeyPageUp = 0x01000016;
    static constexpr int kKeyPageDown = 0x01000017;
    static constexpr int kMaxSubdivisions = 100;
    static constexpr double kNoClick = -9999999.0;

    // Without an engine the tool snaps with its own snapping engine through the host's views.
    explicit CdvObjectPlacementTool(CdvPlacementHost_Itf& host, CdvPlacementSnap_Itf* engine = nullptr);
    ~CdvObjectPlacementTool() override;

    bool MatchShortcut(const CztToolEvent& event) override;
    int GetCursor(const CztToolEvent& event) override;
    int GetStatusMessageId() override { return kStatusMessage; }
    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnDoubleClick(const CztToolEvent& event) override;
    void OnMouseHover(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnKeyPress(const CztToolEvent& event) override;
    void Activate() override;
    void Deactivate() override;
    void OnToolPropertiesChanged() override;
    bool SnappedPoint(CztVect3<double>& point) const override;

    void BeginPlacement() override;
    // Shapes the preview for the current step (creating it when none is given); with preview off it
    // commits it. The base builds nothing.
    virtual std::unique_ptr<CsgMesh> BuildPrimitive(std::unique_ptr<CsgMesh> mesh, bool preview);
    virtual V3 GetPlacedPoint(int index) const;
    // The help text of the current step.
    virtual std::string UpdateHook();

    int GetStep() const { return m_nStep; }
    bool IsValid() const { return m_bValid; }
    int GetSubdivisions() const { return m_nSubdivisions; }
    const CsgMesh* GetPreview() const { return m_preview.get(); }
    const V3& GetCurrentPoint() const { return m_current; }
    const CsgIntersectionElement& GetPlacedRecord(int index) const { return m_placed[index]; }
    CztVect2<double> GetLastClick() const { return m_lastClick; }
    const V3& GetUpDirection() const { return m_up; }

protected:
    CdvPlacementHost_Itf& PlacementHost() const { return m_placementHost; }
    CdvPlacementSnap_Itf& Engine() const { return *m_pEngine; }
    bool IsPlaneDefining() const;
    // The scale modes of the property set; free scale when the tool has no set.
    bool IsNoScaleMode() const;
    bool IsUniformScaleMode() const;
    bool IsFreeScaleMode() const;
    void FinishPrimitive();
    void ResetPlacement();

    int m_nStep = -1;
    int m_nPointsNeeded = 4;
    std::array<CsgIntersectionElement, 4> m_placed;
    V3 m_current;
    std::unique_ptr<CsgMesh> m_preview;
    int m_nPrimitiveKind = 0;
    bool m_bValid = true;
    bool m_bOnVertex = false;
    CsgTransformed* m_pSnappedMesh = nullptr;
    V3 m_faceNormal;
    V3 m_up;
    V3 m_pivotOffset{0.5, 0.5, -0.5};
    CztVect2<std::int32_t> m_pointer{0, 0};
    CztVect2<double> m_lastClick{kNoClick, kNoClick};
    int m_nSubdivisions = 1;
    CsgIntersectionElement m_lastPicked;

private:
    CdvPlacementHost_Itf& m_placementHost;
    std::unique_ptr<CdvPlacementSnap_Itf> m_ownEngine;
    CdvPlacementSnap_Itf* m_pEngine;
};
