#pragma once

#include "calibration/engine/ztCalibDriverItf.h"
#include "numerics/geometry/ztVect.h"
#include "numerics/mth/mthMatrix.h"

class CztCalibBasicPointAccessor;

// Similarities of a calibrated scene as 4 x 4 mth matrices over homogeneous columns (x, y, z, 1).
// Status values: 17 done, 12 degenerate geometry, 13 a defining point cannot be read. Output
// matrices are 4 x 4 records the caller allocated; they are written only on success.

// (x', y', z', w) = T (x, y, z, 1); 12 when |w| < 1e-10.
int ZtTransformPoint(const mthMatrix& transform, const CztVect3<double>& point, CztVect3<double>& result);
// The frame with columns u (towards A), w (in the plane towards B), n (the normal) and the origin O:
// frame coordinates to scene coordinates. 12 when A or B coincides with O, the three points are
// collinear or a point is not finite.
int ZtFrameFromPoints(const CztVect3<double>& origin, const CztVect3<double>& axisPoint,
                      const CztVect3<double>& planePoint, mthMatrix* frame);
// Columns e_r, e_s and e_r x e_s; r and s distinct axis indices 0 to 2.
void ZtAxisPermutation(int first, int second, mthMatrix* permutation);
// Sends O to the origin, O -> A to axis r and the side of B in the plane to axis s.
int ZtCoordinateSystemTransform(const CztVect3<double>& origin, const CztVect3<double>& axisPoint, int first,
                                const CztVect3<double>& planePoint, int second, mthMatrix* transform);
// The transform of a coordinate system given by an origin point and two axis definitions.
int ZtCoordinateSystemFromAxes(int origin, const CztCoordAxis_Itf* first, const CztCoordAxis_Itf* second,
                               CztCalibBasicPointAccessor& accessor, mthMatrix* transform);
