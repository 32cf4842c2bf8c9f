#pragma once

#include "numerics/geometry/ztVect.h"
#include "render/sgSplats.h"

#include <vector>

// The splat benchmarks' cloud: points on a gently waving surface over a square, with a little noise,
// made once per size from a fixed seed.
const std::vector<CztVect3<double>>& KilvoSplatCloud(int points);
// The calibrated cameras of the splat benchmarks' scene of that many points, as the extraction
// copies them.
const std::vector<CsgSplatCamera>& KilvoSplatCameras(int points);
// The scene's up axis the extraction reads.
int KilvoSplatUpAxis();
