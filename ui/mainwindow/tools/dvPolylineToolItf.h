#pragma once

// What the commands ask of the polyline tool, which lives in a layer above them.
class CdvPolylineTool_Itf {
public:
    virtual ~CdvPolylineTool_Itf() = default;
    // 0..8: an axis, a plane, none, cycle or lock, as from the menu.
    virtual void ChooseConstraint(int type) = 0;
    virtual void ToggleSnapToAxis() = 0;
    virtual void ToggleAutoMatch() = 0;
    virtual bool IsSnapToAxis() const = 0;
    virtual bool IsAutoMatch() const = 0;
};
