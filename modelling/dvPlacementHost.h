#pragma once

#include "modelling/dvWorkingPlaneHost.h"

#include <memory>
#include <string>

class CsgMesh;

// What placing needs from the application besides the working plane's needs.
class CdvPlacementHost_Itf : public CdvWorkingPlaneHost_Itf {
public:
    // In one undo group under the label: adds the mesh to the scene, selects it alone and applies the
    // current texture projection to it.
    virtual void CommitObject(const std::string& label, std::unique_ptr<CsgMesh> mesh) = 0;
    // The preference "UpAxis": 0 x, 1 y, 2 z; the negative axes give 3 to 5.
    virtual int UpAxis() const = 0;
};

// The world size of a number of pixels at a point in the host's current 3D view; 0 without one.
double PixelSizeInCurrentView(CdvPlacementHost_Itf& host, const CztVect3<double>& point, double pixels);
