#pragma once

#include "modelling/dvToolHost.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <memory>

class CsgRuler;
class CztEntity;
class CztView;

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
