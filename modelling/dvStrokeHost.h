#pragma once

#include "modelling/dvCreatePolylineHost.h"

class CztPolygon2D;
class CztView;

// What the lasso needs beyond the polyline tool's host: the scene's locators and its compact mesh.
class CdvStrokeHost_Itf : public CdvCreatePolylineHost_Itf {
public:
    // Per axis the median of the scene's locator positions.
    virtual V3 LocatorMedian() = 0;
    virtual bool HasCompactMesh() = 0;
    // The compact mesh's own triangle selection under the polygon (window pixels).
    virtual void SelectCompactMesh(CztView* view, CztPolygon2D& polygon, bool add, bool subtract) = 0;
    virtual void ClearCompactMeshSelection() = 0;
    // The lasso becomes the default selection tool.
    virtual void MakeLassoDefault() = 0;
};
