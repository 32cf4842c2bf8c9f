#pragma once

#include "modelling/dvReferenceHost.h"
#include "modelling/dvRulerTool.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <string>

class CsgWorldSpace;

// Sets the scale of the scene from two locators and the real distance between them, kept in the
// scene's world space.
class CdvReferenceDistanceTool : public CdvRulerTool, public CdvReferenceTool_Itf {
public:
    static constexpr int kKind = 16;
    static constexpr int kStatusMessage = 8000158;
    static constexpr double kMinimum = 0.01;
    static constexpr double kMaximum = 1000.0;
    // The world space's reference length, its first and second point.
    static constexpr int kLengthData = 15000573;
    static constexpr int kFirstPointData = 15000577;
    static constexpr int kSecondPointData = 15000578;

    explicit CdvReferenceDistanceTool(CdvReferenceHost_Itf& host);

    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnMouseHover(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnKeyPress(const CztToolEvent& event) override;
    void Activate() override;
    void Deactivate() override;
    void Draw(CztView* view) override;
    int GetStatusMessageId() override { return kStatusMessage; }
    void OnConstraintKey() override { m_SnapEvent.SetSnapMode(CdvSnapEvent::kSnapLocators); }
    bool SnappedPoint(CztVect3<double>& point) const override;
    void SetMode(int /*mode*/) override {}

    // Asks before a scale already defined is replaced; false when the user declines.
    bool ConfirmRedefineScale() override;
    // Asks the real distance of the pair; false on cancel or without a complete reference.
    bool AskReferenceDistance() override;
    void ResetReference() override;
    bool LoadReference();
    bool MeasureReference();

    const std::array<int, 2>& GetReferenceIds() const { return m_nReferenceIds; }
    int GetNextPoint() const { return m_nNextPoint; }
    double GetReferenceLength() const { return m_referenceLength; }
    CsgWorldSpace* GetWorldSpace() const { return m_pWorldSpace; }

private:
    int HandleUnder(const CztToolEvent& event);

    CdvReferenceHost_Itf& m_refHost;
    CsgWorldSpace* m_pWorldSpace = nullptr;
    std::array<int, 2> m_nReferenceIds{-1, -1};
    int m_nNextPoint = 0;
    int m_nPickedHandle = -1;
    int m_nHoverHandle = -1;
    double m_referenceLength = 1.0;
    V3 m_dragPoint;
};
