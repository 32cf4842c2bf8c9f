#pragma once

#include "numerics/geometry/ztVect.h"

#include <vector>

// The point-search benchmarks' data: a million points like a scanned surface (a wide slab) and the
// queries, every hundredth point of it, made once.
inline constexpr int kKilvoBenchCloudPoints = 1000000;
inline constexpr int kKilvoBenchQueries = 10000;
inline constexpr int kKilvoBenchNeighbours = 20;

const std::vector<CztVect3<double>>& KilvoBenchCloud();
inline int KilvoBenchQueryIndex(int q) { return q * (kKilvoBenchCloudPoints / kKilvoBenchQueries); }

// The exact 20 nearest neighbours of every tenth query (nanoflann's), for the k-d tree's recall.
std::vector<std::vector<int>> KilvoBenchExactNeighbours();
