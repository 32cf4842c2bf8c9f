#pragma once

#include "modelling/dvToolHost.h"
#include "numerics/geometry/ztVect.h"

class CdvSnapView_Itf;
class CsgDrawContext;
class CsgManipulatorMaterial;
class CsgTransformed;
class CsgWorldSpace;
class CztView;

// What the world-space tool needs of the document and the views.
class CdvWorldSpaceHost_Itf : public CdvToolHost_Itf {
public:
    // The current world space: the kernel's, else the first entity one whose frame can be computed
    // (made current); with create, else a new one added outside the undo history.
    virtual CsgWorldSpace* WorldSpace(bool create) = 0;
    // The database position of a locator; false for an id naming none.
    virtual bool LocatorPosition(int id, CztVect3<double>& position) = 0;
    // The current 3D view and its camera's target point; null without one.
    virtual CdvSnapView_Itf* CurrentView(CztVect3<double>& target) = 0;
    // A locator the drop may land on: one not reconstructed, or any while the view shows all.
    virtual bool IsUsableDropLocator(CztView* view, int id) = 0;
    // The kernel's undoable validation: the scene is re-expressed in the world space's frame.
    virtual void ValidateWorldSpace() = 0;
    virtual void RefreshWorldSpaceWidgets() = 0;
    virtual CsgDrawContext* DrawContextOf(CztView* view) = 0;
    // The scene's material of manipulators, whose colours and widths the gizmo takes; null: defaults.
    virtual const CsgManipulatorMaterial* ManipulatorMaterial() = 0;
    // The scene node of a locator, drawn in its selected form under a handle about to drop on it.
    virtual CsgTransformed* LocatorNode(int id) = 0;
};
