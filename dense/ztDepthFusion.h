#pragma once

#include "calibration/colmap/ztColmapMesh.h"
#include "dense/ztDenseViewSelection.h"
#include "dense/ztPatchMatch.h"

#include <atomic>
#include <functional>
#include <vector>

struct CztFusionOptions {
    // A depth whose photometric cost is above this is not trusted.
    float maxCost = 0.6f;
    // Two photos agree on a pixel when each one's point projects within this many pixels of the
    // other's, at depths within this share of each other and normals within this angle.
    float maxReprojection = 1.5f;
    float maxRelativeDepth = 0.01f;
    float maxNormalDegrees = 30.0f;
    // The photos that must agree on a point, the reference included.
    int minViews = 2;
};

// The depth map of a photo, or null when it has none; the pointer stays valid until the next call.
using CztDepthMapLoader = std::function<const CztDepthMap*(int view)>;

// Fuses the depth maps into oriented points in world coordinates: each trusted pixel of a photo,
// not yet taken by another point, gathers the pixels of its neighbours that agree with it; with
// enough of them their mean point and normal become one point, when the region holds it. The
// photos are visited in order; a pixel serves one point only. False when cancel became true.
bool ZtFuseDepthMaps(const std::vector<CztDenseCamera>& cameras,
                     const std::vector<CztDenseNeighbours>& neighbours, const CztDepthMapLoader& maps,
                     const CztMeshRegion& region, const CztFusionOptions& options,
                     std::vector<CztOrientedPoint>& points, const std::atomic<bool>* cancel = nullptr);
