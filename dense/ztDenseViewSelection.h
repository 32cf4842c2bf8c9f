#pragma once

#include "dense/ztDenseView.h"
#include "numerics/geometry/ztVect.h"

#include <cstddef>
#include <vector>

// A point of the calibration and the photos (indices into the list of cameras) that saw it.
struct CztDenseTrack {
    CztVect3<double> position;
    std::vector<int> views;
};

// What the stereo of one photo works with: the photos it is compared with, best first, and the
// depths its scene lies between.
struct CztDenseNeighbours {
    std::vector<int> views;
    double depthMin = 0.0;
    double depthMax = 0.0;
};

// For each camera: the other cameras that share the most well-triangulated points with it at a
// similar resolution (at most maxNeighbours), and the depth range of its points widened by a
// margin. A camera that sees fewer than a handful of points, or shares none well, gets no
// neighbours and no stereo.
std::vector<CztDenseNeighbours> ZtSelectDenseNeighbours(const std::vector<CztDenseCamera>& cameras,
                                                        const std::vector<CztDenseTrack>& tracks,
                                                        std::size_t maxNeighbours);
