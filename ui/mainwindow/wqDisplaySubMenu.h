#pragma once

#include "ui/widgets/ztQToolButton.h"

class CztQCheckBox;
class CztQSlider;
class QFrame;
class QKeyEvent;

// The drop-down panel of the floating menu bar's "Display Settings" button: the display options of
// the 3D views as data-bound controls, which the scene-graph kernel answers and applies, and the
// splat size, which the panel scales itself against the scene's splat drawing.
class CwqDisplaySubMenu : public CwqSubWidget {
    Q_OBJECT

public:
    explicit CwqDisplaySubMenu(CztQToolButton* button);

    // Files each bound control under its data id; each then shows the document's state.
    void BindWidgets();
    // The splat base and slider follow the scene's splat drawing; without one the slider stays.
    void SyncSplatSize();
    // Each shows its group of controls when hide is false and hides it otherwise; the panel is then
    // at most 100 pixels high.
    void HideSplatControls(bool hide);
    void HideMeshControls(bool hide);
    void HidePointCloudControl(bool hide);

    float SplatBase() const { return m_fSplatBase; }
    void UpdatePanel() override { BindWidgets(); }

public slots:
    void on_m_pSliderSplat_valueChanged(int value);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildForm();
    void FitToShownControls();

    CztQCheckBox* m_pTbShowMesh = nullptr;
    CztQToolButton* m_pTbWire = nullptr;
    CztQToolButton* m_pTbWireText = nullptr;
    CztQToolButton* m_pTbText = nullptr;
    CztQSlider* m_pSMeshTrans = nullptr;
    CztQCheckBox* m_pTbBackFace = nullptr;
    QFrame* m_pLine = nullptr;
    CztQCheckBox* m_pTBDisplayBgImg = nullptr;
    CztQCheckBox* m_pTBDisplayCam = nullptr;
    CztQCheckBox* m_pTBDisplayAuto = nullptr;
    CztQCheckBox* m_pTBDisplayAnimPath = nullptr;
    CztQCheckBox* m_pTBDisplayGrid = nullptr;
    CztQCheckBox* m_pTBDisplayRuler = nullptr;
    CztQCheckBox* m_pTBDisplayManual = nullptr;
    CztQCheckBox* m_pTBDisplayLabel = nullptr;
    CztQCheckBox* m_pTBDisplayGuidLines = nullptr;
    CztQCheckBox* m_pTBDisplaySplat = nullptr;
    CztQSlider* m_pSliderSplat = nullptr;
    float m_fSplatBase = 50.0f;
    CztQToolButton* m_pButton; // the menu bar's button that opens the panel
};
