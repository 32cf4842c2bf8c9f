#pragma once

#include "modelling/dvMeasureHost.h"
#include "numerics/geometry/ztVect.h"
#include "ui/mainwindow/tools/dvMeasureToolItf.h"
#include "ui/mainwindow/tools/dvTool.h"

#include <memory>
#include <string>

class CsgAngleRuler;
class CsgDistanceRuler;
class CsgRuler;

// Measures distances and angles: new distance rulers (two clicks) and angle rulers (three clicks)
// go into the scene as copies, and a picked ruler's extremities can be dragged.
class CdvRulerTool : public CdvTool, public CdvRulerTool_Itf {
public:
    using V3 = CztVect3<double>;
    static constexpr int kKind = 12;
    static constexpr int kStatusMessage = 8000157;
    static constexpr int kKeyS = 0x53;

    explicit CdvRulerTool(CdvMeasureHost_Itf& host);
    ~CdvRulerTool() override;
    CdvRulerTool(const CdvRulerTool&) = delete;
    CdvRulerTool& operator=(const CdvRulerTool&) = delete;

    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnMouseHover(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnKeyPress(const CztToolEvent& event) override;
    void Activate() override;
    void Deactivate() override;
    void Draw(CztView* view) override;
    void Refresh() override;
    void OnToolPropertiesChanged() override;
    int GetStatusMessageId() override { return kStatusMessage; }
    // The constraint key: scene points only.
    virtual void OnConstraintKey() { m_SnapEvent.SetSnapMode(CdvSnapEvent::kSnapLocators); }

    // 0 pick and edit, 1 new distance ruler, 2 new angle ruler.
    void SetMode(int mode) override;
    void SetOwnsRuler(bool owns) override { m_bOwnsRuler = owns; }

    // Scene units (metres) in the distance unit, radians in the angle unit, as the labels print them.
    static double DistanceFactor(int unit);
    static double AngleFactor(int unit);
    static std::string FormatValue(double value, int decimals);
    static std::string FormatDistance(double metres);
    static std::string FormatAngle(double radians);

    int GetMode() const { return m_nMode; }
    int GetStep() const { return m_nStep; }
    bool IsCreating() const { return m_bCreating; }
    bool OwnsRuler() const { return m_bOwnsRuler; }
    bool IsAxisSnap() const { return m_bAxisSnap; }
    CsgDistanceRuler* GetDistanceRuler() const { return m_pDistanceRuler; }
    CsgAngleRuler* GetAngleRuler() const { return m_pAngleRuler; }

protected:
    void DropRuler();
    // Takes a ruler of the scene for editing and shows its value.
    void TakeRuler(CsgRuler* ruler);
    CsgRuler* HeldRuler() const;
    void PublishValue();
    void RefreshWidgets() { m_host.RefreshToolWidgets(GetKind()); }
    // Snaps at the event; false outside a 3D view.
    bool SnapAt(const CztToolEvent& event, CsgTransformed* leaveOut);
    void FinishRuler();

    CdvMeasureHost_Itf& m_host;
    CsgDistanceRuler* m_pDistanceRuler = nullptr;
    CsgAngleRuler* m_pAngleRuler = nullptr;
    bool m_bOwnsRuler = false;
    bool m_bCreating = false;
    int m_nStep = 0;
    int m_nMode = 0;
    bool m_bAxisSnap = true;
    bool m_bDragging = true;
    V3 m_basePoint;
    CdvSnapView_Itf* m_pView = nullptr;
};
