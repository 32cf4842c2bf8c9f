#pragma once

#include "calibration/engine/ztInitialGeometry.h"
#include "numerics/geometry/ztMatrix33.h"

// Closed-form alignments of matched vectors and point sets, used to place a shot that shares its
// centre with another and to carry a reconstruction onto known positions.

// The mean of the points and their number; false for an empty list.
bool ZtCentroid(const ZtPointDeque& points, CztVect3<double>& centroid, int& count);

// The rotation R that best turns each first vector into its partner (R a_i ≈ b_i), from the null
// vector of the stacked quaternion equations. False with fewer than two pairs, when every first
// vector is parallel to the first one, or when the solve fails.
bool ZtRotationFromVectorPairs(const ZtPointDeque& first, const ZtPointDeque& second, CztMatrix33& rotation);
// The same fit over rays of any length: each ray counts by its direction.
bool ZtRotationFromRayPairs(const ZtPointDeque& first, const ZtPointDeque& second, CztMatrix33& rotation);

// The transform [s R | t] (row-major 4 x 4, last row 0 0 0 1) that maps the first points onto the
// second: R from the directions of the centred points, s from their spreads. False for an empty
// list or when the rotation cannot be fitted.
bool ZtSimilarityFromPointPairs(const ZtPointDeque& first, const ZtPointDeque& second, double transform[16]);
