#pragma once

#include "numerics/geometry/ztVect.h"

#include <vector>

// The splat benchmarks' cloud: points on a gently waving surface over a square, with a little noise,
// made once per size from a fixed seed.
const std::vector<CztVect3<double>>& KilvoSplatCloud(int points);
