#pragma once

#include "numerics/geometry/ztMatrix33.h"
#include "numerics/geometry/ztVect.h"

#include <vector>

// Maps between the neighbourhoods of a point in two photos, fitted to markers both photos share:
// the k-th point of `first` and the k-th point of `second` form a pair (second at least as long).
// The 3×3 results apply to homogeneous points (x, y, 1) of the first photo.

// A robust homography (RANSAC, threshold 2 pixels, at least 4 inliers, the first pair in every
// sample). The identity when no model was found, also for fewer than four pairs.
CztMatrix33 FitLocalHomographyRobust(const std::vector<CztVect2<double>>& first,
                                     const std::vector<CztVect2<double>>& second);

// The least-squares similarity x' = a x − b y + tx, y' = b x + a y + ty as [a −b tx; b a ty; 0 0 1].
// False, result untouched, for fewer than two pairs or a failed solve.
bool FitSimilarityTransform2D(const std::vector<CztVect2<double>>& first,
                              const std::vector<CztVect2<double>>& second, CztMatrix33& result);
