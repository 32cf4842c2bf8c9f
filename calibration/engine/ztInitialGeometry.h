#pragma once

#include "numerics/geometry/ztVect.h"
#include "numerics/mth/mthMatrix.h"

#include <deque>

// The closed-form and small iterative solvers that give the engine its first cameras: the direct
// linear transform of a 3 x 4 camera with its decomposition, the pose from orthography and scaling
// (POSIT), two-view triangulation with its depth-sign test and the relative pose of two views from
// ray pairs. The three-point pose is ZtSolveP3P (numerics/geometry/ztP3P.h).
//
// Poses are [R | t], world to camera (R X + t). Matrix arguments are mth records of the stated shape
// with storage, allocated by the caller, whose transposed flags are honoured. A solver that answers
// false leaves its outputs unspecified.

using ZtPointDeque = std::deque<CztVect3<double>>;
using ZtPointIter = ZtPointDeque::const_iterator;

// N (12 x 12) += A^T A of the correspondence x <-> X, A the three cross-product equations
// x × (P (X, 1)) = 0 in the twelve entries of P taken row by row.
void ZtAccumulateDltNormalEquations(mthMatrix N, const CztVect3<double>& x, const CztVect3<double>& X);

// P (3 x 4) from homogeneous image points [first, end) and as many 3D points from firstPoint, with
// the first correspondence in front of the camera. False for fewer than six correspondences,
// non-finite input, a failed solve or |det M| < 1e-20 (M the left 3 x 3 block).
bool ZtResectDlt(ZtPointIter first, ZtPointIter end, ZtPointIter firstPoint, mthMatrix P);

// R from the rows of M: r3 along m3, r2 along m2 made orthogonal to m3, r1 = r2 × r3. pose (4 x 4)
// receives R in its upper-left block, R c in its last column (c the centre) and (0, 0, 0, 1) below.
void ZtProjectionToPose(const mthMatrix& P, mthMatrix pose);
// The pose as above and K = M R^T scaled to K33 = 1, upper triangle only (3 x 3).
void ZtDecomposeProjection(const mthMatrix& P, mthMatrix K, mthMatrix pose);
// c = -M^-1 p4 into the 3-vector c, which is returned.
mthVector ZtProjectionCentre(const mthMatrix& P, mthVector c);

// The pose (3 x 4) of a calibrated camera from n >= 4 rays [first, end) (camera coordinates, third
// component the depth direction) of the points from firstPoint, the first being the reference, by
// at most ten passes of POSIT. False for fewer than four points, object points of numerical rank
// below 2, a ray at infinity or a vanishing scale.
bool ZtPosit(ZtPointIter first, ZtPointIter end, ZtPointIter firstPoint, mthMatrix pose);

// The homogeneous point X (4-vector) seen at x1 by P1 and at x2 by P2 (3 x 4 each), by the linear
// method; false when the null-vector solve fails.
bool ZtTriangulateTwoViews(const mthMatrix& P1, const mthMatrix& P2, const CztVect2<double>& x1,
                           const CztVect2<double>& x2, mthVector X);

// With P = [I | 0] and P' = [R | t] (R 3 x 3, t a 3-vector): sign 1 when the triangulated point of
// the rays x1 and x2 lies in front of both cameras, else -1. False for a ray with |w| < 1e-10, a
// failed triangulation or a point at infinity.
bool ZtTwoViewCheirality(const mthMatrix& R, const mthVector& t, const CztVect3<double>& x1,
                         const CztVect3<double>& x2, double& sign);

// The pose [R | t] of view 2 relative to view 1 from the ray pairs (rays1[i], rays2[i]), i below
// the smaller count (at least seven): the essential matrix estimated from the pairs and refined
// with Tukey weights (estimate set) or the given row-major 3 x 3 matrix, decomposed, and the one of
// its four poses
// that the first pair decidable by the depth-sign test puts in front of both views. ambiguous is
// set when that pair leaves not exactly one pose in front. R is 3 x 3, t a 3-vector of the
// essential matrix's scale (unit length).
bool ZtRelativePoseFromRays(const ZtPointDeque& rays1, const ZtPointDeque& rays2, mthMatrix R, mthVector t,
                            bool& ambiguous, bool estimate, const double given[9]);

// diag(s, s, s, 1), a new 4 x 4 matrix.
mthMatWrap ZtScaleMatrix4(double s);
