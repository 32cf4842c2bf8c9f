#pragma once

#include "modelling/dvObjectPlacementTool.h"

#include <functional>

class CsgCube;

// Placement of primitives that stand on a base: three orientation flags for the shaping, and a hook
// called after every change of the preview's transform.
class CdvPlanarBaseObjectPlacement : public CdvObjectPlacementTool {
public:
    using CdvObjectPlacementTool::CdvObjectPlacementTool;

protected:
    virtual void OnPreviewTransform(const CsgTransformValue& /*transform*/) {}
    void ClearOrientationFlags() { m_bWidthNegative = m_bBaseFlipped = m_bBaseFlipApplied = false; }

    bool m_bWidthNegative = false;
    bool m_bBaseFlipped = false;
    bool m_bBaseFlipApplied = false;
};

// Places a box: a corner on the first point, the length towards the second, the width towards the
// third and the height towards the fourth, committed as one undo step "Cube Creation". Local +X runs
// along the length, +Y along the base normal and -Z along the width.
class CdvCubicObjectPlacementTool : public CdvPlanarBaseObjectPlacement {
public:
    explicit CdvCubicObjectPlacementTool(CdvPlacementHost_Itf& host, CdvPlacementSnap_Itf* engine = nullptr);

    void BeginPlacement() override;
    std::unique_ptr<CsgMesh> BuildPrimitive(std::unique_ptr<CsgMesh> mesh, bool preview) override;
    V3 GetPlacedPoint(int index) const override;

private:
    std::unique_ptr<CsgMesh> NewCube() const;
    // Applies a change to the transform with both pivots on the placed corner.
    void ChangeTransform(CsgMesh& cube, const std::function<void(CsgTransformValue&)>& change);
    // Turns a local axis onto a world direction about the placed corner.
    void TurnAxis(CsgMesh& cube, const V3& localAxis, const V3& direction);
    void ScaleTo(CsgMesh& cube, const V3& scale);
    void ShapeStep0(CsgMesh& cube);
    void ShapeStep1(CsgMesh& cube);
    void ShapeStep2(CsgMesh& cube);
    void ShapeStep3(CsgMesh& cube);
};
