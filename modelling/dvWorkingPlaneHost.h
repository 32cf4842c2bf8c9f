#pragma once

#include "modelling/dvToolHost.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <optional>

struct CdvSnapElement;
class CdvSnapView_Itf;
class CsgDrawContext;
class CsgTransformed;
class CztView;

// What the working plane tool needs besides: the current view, the mesh it snaps on first and the
// geometry of picked mesh features.
class CdvWorkingPlaneHost_Itf : public CdvToolHost_Itf {
public:
    // The current 3D view and its camera's target point; null without a current 3D view.
    virtual CdvSnapView_Itf* CurrentView(CztVect3<double>& target) = 0;
    virtual void SetToolView(CztView* view) = 0;
    // The first shown mesh of the document that is no ruler; null when there is none.
    virtual CsgTransformed* ReferenceMesh() = 0;
    // The world position of a mesh vertex, read again from the document.
    virtual bool VertexPosition(std::int32_t entityId, std::int32_t index, CztVect3<double>& point) = 0;
    // The orientation a picked vertex, edge or face proposes, in the mesh's own frame (zero when it has
    // none); for an edge with a face on one side only, also its end B in world coordinates.
    virtual CztVect3<double> FeatureNormal(const CdvSnapElement& element,
                                           std::optional<CztVect3<double>>& borderEnd) = 0;
    virtual void RefreshToolWidgets(int kind) = 0;
    // The draw context of a 3D view; null for the other views.
    virtual CsgDrawContext* DrawContextOf(CztView* view) = 0;
};
