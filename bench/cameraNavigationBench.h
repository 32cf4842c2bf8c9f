#pragma once

#include "numerics/geometry/ztVect.h"

#include <vector>

// The photo-neighbour benchmarks' rig: 10,000 photo cameras on a 100 x 100 grid of unit spacing at
// height 10, looking straight down, and the reference photo in the middle of it.
inline constexpr int kKilvoBenchCameraSide = 100;
inline constexpr int kKilvoBenchCameras = kKilvoBenchCameraSide * kKilvoBenchCameraSide;

std::vector<CztVect3<double>> KilvoBenchCameraCentres();
inline CztVect3<double> KilvoBenchReferenceCentre() { return {50.0, 50.0, 10.0}; }
