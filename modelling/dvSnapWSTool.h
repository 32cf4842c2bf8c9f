#pragma once

#include "modelling/dvWorldSpaceHost.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "ui/mainwindow/tools/dvTool.h"

#include <array>
#include <cstdint>
#include <string>

class CsgDrawContext;
class CsgWorldSpace;

// Defines the world space on locators: the user drops the origin and axis handles of a gizmo onto
// markers; each usable change is validated as one undoable step.
class CdvSnapWSTool : public CdvTool {
public:
    using V3 = CztVect3<double>;
    static constexpr int kKind = 15;
    static constexpr int kStatusMessage = 8000112;
    // Handles, in hit-test order.
    static constexpr int kOrigin = 0;
    static constexpr int kTipX = 1;
    static constexpr int kBaseX = 4;
    static constexpr int kNone = -1;

    explicit CdvSnapWSTool(CdvWorldSpaceHost_Itf& host);

    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnMouseHover(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void Activate() override;
    void Deactivate() override;
    void Draw(CztView* view) override;
    int GetStatusMessageId() override { return kStatusMessage; }
    bool SnappedPoint(CztVect3<double>& point) const override {
        point = {};
        return true;
    }

    void ResetHandles();
    void LayoutHandles(double f);
    void MoveDraggedHandle(const V3& position);
    void CommitDraggedHandle(int locatorId);
    void ClearDraggedPoint();
    void ApplyIfChanged();
    void LayoutFromWorldSpace();
    // "X(1)", "X(2)" or "X", likewise for Y and Z (letter 1 to 3).
    std::string TipLabel(int letter) const;

    CsgWorldSpace* GetWorldSpace() const { return m_pWorldSpace; }
    const V3& GetHandle(int index) const { return m_handles[static_cast<std::size_t>(index)]; }
    int GetFirstTip() const { return m_nFirstTip; }
    int GetSecondTip() const { return m_nSecondTip; }
    int GetHoveredHandle() const { return m_nHovered; }
    int GetDraggedHandle() const { return m_nDragged; }
    int GetDropCandidate() const { return m_nDropId; }

private:
    // The ids a validation compares: origin, both letters, six axis ids.
    using Ids = std::array<std::int32_t, 9>;
    Ids TakeIds() const;
    bool HitTestHandle(const CdvSnapView_Itf& view, const CztVect2<std::int32_t>& at);
    V3 PointPosition(std::int32_t id) const;
    // The start of an axis: its base locator, else the origin locator.
    V3 AxisStart(std::int32_t base) const;
    // The axes would be usable with the position as axis 2's tip (none: its locator).
    bool UsableAxes(const V3* secondTip) const;
    void OrientWorldSpaceNode();
    void DrawGizmo(CsgDrawContext& context, const CsgManipulatorMaterial& material);
    void DrawDropCandidate(CsgDrawContext& context);

    CdvWorldSpaceHost_Itf& m_host;
    CsgWorldSpace* m_pWorldSpace = nullptr;
    std::array<V3, 7> m_handles;
    int m_nFirstTip = kNone;
    int m_nSecondTip = kNone;
    int m_nFirstBase = kNone;
    int m_nSecondBase = kNone;
    V3 m_baseRecord1;
    V3 m_baseRecord2;
    int m_nHovered = kNone;
    int m_nDragged = kNone;
    int m_nDropId = -1;
    bool m_bDropUsable = false;
    V3 m_dragPosition;
    Ids m_layoutIds{};
    Ids m_changeIds{};
    CsgManipulatorMaterial m_defaultMaterial;
};
