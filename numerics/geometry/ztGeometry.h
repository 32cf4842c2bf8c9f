#pragma once

#include "numerics/geometry/ztMatrix33.h"
#include "numerics/geometry/ztVect.h"
#include "numerics/mth/mthMatrix.h"

#include <vector>

// Small geometric routines of calibration and matching. Pure functions, no state.

// out := inᵀ; out may be in.
void TransposeMatrix33(CztMatrix33& out, const CztMatrix33& in);

// The sub-pixel offset of a peak from the centre of a 3x3 grid of scores (row by row, the centre in
// the middle), from parabolas through the two axes and the two diagonals; the diagonals count twice.
void ZtSubPixelPeak(const float scores[9], float& dx, float& dy);

// True when q lies on the same side of the line p0 p1 as v, or on the line; a point on the line also
// sets `bit` in *flags.
bool ZtSameSideOfEdge(const CztVect2<double>& p0, const CztVect2<double>& p1, const CztVect2<double>& q,
                      const CztVect2<double>& v, int* flags, int bit);
// True when q lies inside the triangle or on its border. flags (cleared first) gets bit 1, 2 or 4 for
// each of the edges p0p1, p1p2, p2p0 whose line q lies on, among the edges tested before the first
// that q lies outside of.
bool ZtPointInTriangle(const CztVect2<double> triangle[3], const CztVect2<double>& q, int& flags);

// A rotation whose second column is the unit direction v and whose first column is horizontal (y = 0);
// the identity when v is within 1e-6 of vertical.
void ZtRotationFromDirection(CztMatrix33& out, const CztVect3<double>& v);

// The point with the least sum of squared distances to the lines origins[k] + t directions[k]
// (directions need not be unit), with the coordinates whose `known` flag is set held at knownPoint.
// Writes the three coordinates into out.values[0..2] (out needs at least three components) and −1 into
// *value when given. False with fewer than two rays or when the rays do not fix the free coordinates.
bool ZtSolveConstrainedPoint(const std::vector<CztVect3<double>>& origins,
                             const std::vector<CztVect3<double>>& directions, mthVector out,
                             const bool known[3], const CztVect3<double>& knownPoint,
                             double* value = nullptr);
// ZtSolveConstrainedPoint with every coordinate free; point is untouched on failure.
bool ZtSolvePointFromObservations(const std::vector<CztVect3<double>>& origins,
                                  const std::vector<CztVect3<double>>& directions, CztVect3<double>& point,
                                  double* value = nullptr);
