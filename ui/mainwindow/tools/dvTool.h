#pragma once

#include "ui/mainwindow/tools/dvSnapEvent.h"
#include "ui/tools/ztTool.h"

// The base of the editor's modelling tools: the tool kind that selects its property set, its snapping
// (current and of the last placed point) and whether it needs a calibrated camera to work in a view
// locked on a photo.
class CdvTool : public CztTool {
public:
    CdvTool() = default;

    // Refreshes the tool's state from the document; the controller runs it before it forwards presses,
    // releases and key presses. Answers the subclass's result, 0 by default.
    virtual int UpdateState() { return 0; }
    // UpdateState, then the subclass redraws.
    virtual void Refresh() { UpdateState(); }
    virtual void OnToolPropertiesChanged() {}
    virtual void OnToolPropertyChanged(int /*propertyId*/) {}

    void Activate() override { UpdateState(); }
    void Deactivate() override {
        m_SnapEvent.Reset();
        m_SnapEvent.ClearLocks();
    }

    int GetKind() const { return m_nKind; }
    bool NeedsCalibratedCamera() const { return m_bNeedsCalibratedCamera; }
    CdvSnapEvent& GetSnapEvent() { return m_SnapEvent; }
    CdvSnapEvent& GetPreviousSnapEvent() { return m_PreviousSnapEvent; }

protected:
    void SetKind(int kind) { m_nKind = kind; }
    void SetNeedsCalibratedCamera(bool needs) { m_bNeedsCalibratedCamera = needs; }

    int m_nKind = -1;
    CdvSnapEvent m_SnapEvent;
    CdvSnapEvent m_PreviousSnapEvent;

private:
    bool m_bNeedsCalibratedCamera = true;
};
