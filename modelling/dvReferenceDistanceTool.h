#pragma once

#include "modelling/dvRulerTool.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <string>

class CsgWorldSpace;

// What the reference distance needs of the document and the user.
class CdvReferenceHost_Itf : public CdvMeasureHost_Itf {
public:
    // The scene's world space: the kernel's current one, else the first entity one whose frame can be
    // computed (made current); with create, else a new one added outside the undo history. Null when
    // there is none.
    virtual CsgWorldSpace* WorldSpace(bool create) = 0;
    // The database position of a locator entity; false for an id that names no locator with one.
    virtual bool LocatorPosition(int id, CztVect3<double>& position) = 0;
    virtual bool IsLocator(int id) = 0;
    // A reconstructed locator while the view does not show all locators: no drag lands on it.
    virtual bool IsHiddenReconstructed(CztView* view, int id) = 0;
    // The real-number input; nullopt on cancel.
    virtual std::optional<double> AskDouble(const std::string& title, const std::string& label,
                                            double proposed, double minimum, double maximum,
                                            int decimals) = 0;
    // An OK/Cancel question with a "do not show again" box kept under the key; true on OK.
    virtual bool AskRemembered(const std::string& key, const std::string& title, const std::string& text) = 0;
    virtual double MetersToUnit(double metres) = 0;
    virtual double UnitToMeters(double length) = 0;
    // "mm", "cm", "m", "km", "inches", "feet" or "miles".
    virtual std::string UnitName() = 0;
    // Scales the scene by the world space's real length over its scene length: one undo step.
    virtual void ApplyScale() = 0;
    virtual void RefreshScene() = 0;
    virtual void ReturnToDefaultTool() = 0;
    // The world space's panel shows the data of these ids anew.
    virtual void RefreshWorldSpaceData(std::initializer_list<int> ids) = 0;
};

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
