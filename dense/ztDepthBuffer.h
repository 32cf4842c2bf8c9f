#pragma once

#include "calibration/colmap/ztColmapMesh.h"
#include "dense/ztDenseView.h"

#include <vector>

// What a camera sees of a mesh: the depth of the nearest surface at every pixel, for the question
// whether a point of the mesh is hidden behind another part of it.
class CztDepthBuffer {
public:
    // The mesh seen by the camera; triangles with a corner behind it are left out.
    CztDepthBuffer(const CztDenseCamera& camera, const CztTriangleMesh& mesh);

    // True when the point lies in the frame, in front of the camera and not behind the surface
    // by more than the share of its depth.
    bool Sees(const CztVect3<double>& point, double tolerance) const;
    // The nearest depth at the pixel, infinite where nothing was drawn.
    float DepthAt(int x, int y) const { return m_depth[static_cast<std::size_t>(y) * m_camera.width + x]; }
    const CztDenseCamera& Camera() const { return m_camera; }

private:
    CztDenseCamera m_camera;
    std::vector<float> m_depth;
};
