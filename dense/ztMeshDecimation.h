#pragma once

#include "calibration/colmap/ztColmapMesh.h"

#include <cstddef>

// Brings the mesh to at most faceBudget triangles by clustering its vertices in a grid, each
// cluster placed where it best keeps the planes of its faces; triangles that collapse go. A mesh
// within the budget is left as it is.
void ZtDecimateMesh(CztTriangleMesh& mesh, std::size_t faceBudget);

// Drops the edge-connected pieces whose area is below the share of the whole mesh's area.
void ZtRemoveSmallComponents(CztTriangleMesh& mesh, double share);
