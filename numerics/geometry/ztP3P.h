#pragma once

#include "numerics/geometry/ztMatrix33.h"
#include "numerics/geometry/ztVect.h"

// The pose of a calibrated camera from three rays towards three known world points (Grunert's
// solution in Haralick's form). Each pose is [R | t], world to camera (R X + t), row by row.
// The rays are normalised in place. Returns the number of poses written, one per real root of the
// quartic (0 to 4); a root whose depths come out imaginary still yields a pose of non-numbers,
// which the caller's check of the poses rejects.
int ZtSolveP3P(CztVect3<double> rays[3], const CztVect3<double> points[3], CztMatrix34 poses[4]);

// The rigid frame of a triangle: x along p1 → p2, z normal to the triangle, rows (e, −e·p1), so that
// the frame maps p1 to its origin.
void ZtTriangleFrame(const CztVect3<double>& p1, const CztVect3<double>& p2, const CztVect3<double>& p3,
                     CztMatrix34& frame);
