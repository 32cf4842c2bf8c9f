#pragma once

#include "foundation/ztString.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgColor3.h"

// A plane of the snapping engine, a x + b y + c z + d = 0 with a unit normal: a plane lock of the
// snapping, or the working plane the scene draws its grid on.
struct CdvSnapPlane {
    CdvSnapPlane() = default;
    // The working plane: normal (0, 0, 1), offset 0, its grid centred on the origin, no name.
    explicit CdvSnapPlane(const CztVect3<double>& origin)
        : plane{0.0, 0.0, 1.0, 0.0}, name(), point(origin) {}

    CztVect4<double> plane;
    // The grid's half extent and the world size of 50 pixels at the snapped point.
    double gridSize = 500.0;
    double markerSize = 50.0;
    // The sizes (and the step's pixel size) are current for this plane and view.
    bool computed = false;
    CsgColor3 colour{255, 255, 255};
    CztString name{"Plane"};
    // The centre of the drawn grid.
    CztVect3<double> point;
    // The pixel size of one grid step, while computed.
    double stepPixels = 0.0;

    CztVect3<double> GetNormal() const { return {plane.x, plane.y, plane.z}; }
    // 1 for the XY plane, 2 for XZ, 3 for YZ, 0 otherwise; exact comparisons.
    int GetOrientation() const {
        const CztVect3<double> n = GetNormal();
        if (n.x == 0.0 && n.y == 0.0 && (n.z == 1.0 || n.z == -1.0)) {
            return 1;
        }
        if (n.x == 0.0 && n.z == 0.0 && (n.y == 1.0 || n.y == -1.0)) {
            return 2;
        }
        if (n.y == 0.0 && n.z == 0.0 && (n.x == 1.0 || n.x == -1.0)) {
            return 3;
        }
        return 0;
    }
};
