#pragma once

#include "modelling/dvToolHost.h"
#include "numerics/geometry/ztVect.h"
#include "ui/mainwindow/tools/dvMeasureToolItf.h"
#include "ui/mainwindow/tools/dvTool.h"

#include <memory>
#include <string>

class CsgAngleRuler;
class CsgDistanceRuler;
class CsgRuler;
class CztEntity;

// What the measuring tools need beyond snapping: the scene's rulers and selection, and the undoable
// step that adds a ruler.
class CdvMeasureHost_Itf : public CdvToolHost_Itf {
public:
    // Adds the ruler to the scene as one undoable step; the scene takes it.
    virtual void CommitRuler(std::unique_ptr<CsgRuler> ruler) = 0;
    // The first visible ruler of the entity selection; null when there is none.
    virtual CsgRuler* FirstSelectedRuler() = 0;
    // The entity becomes the only selected one.
    virtual void SelectEntity(CztEntity* entity) = 0;
    virtual void ClearEntitySelection() = 0;
    // The ruler of the scene under the point (GL window pixels of the view); null when none. The
    // snapping picks reach only meshes with faces, which a ruler has not.
    virtual CsgRuler* RulerAtPoint(CztView* view, const CztVect2<std::int32_t>& at) = 0;
    // A ruler moved outside the undo history: the document must still be saved.
    virtual void MarkModified() = 0;
    virtual void RefreshToolWidgets(int kind) = 0;
};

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
