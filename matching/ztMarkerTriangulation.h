#pragma once

#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztMatrix33.h"
#include "numerics/geometry/ztVect.h"
#include "numerics/mth/mthMatrix.h"

#include <map>
#include <set>
#include <vector>

// The 3D point of a marker from its observations in calibrated photos, and how well it is known.
// Small matrices are row-major arrays: 2 × 3 of six doubles, 3 × 3 of nine, 2 × 2 of four.

// Linear (DLT) triangulation in lens-corrected normalised coordinates: the k-th camera observes the
// point of index k. False with mismatched counts, fewer than two observations or a failed solve;
// the point is written only on success.
bool TriangulateMarkerLinear(const std::vector<CztCamParam>& cameras,
                             const std::map<int, CztVect2<double>>& points, const std::set<int>& indices,
                             CztVect3<double>& X);
bool TriangulateHomogeneous(const std::vector<CztMatrix34>& poses,
                            const std::map<int, CztVect2<double>>& points, const std::set<int>& indices,
                            double result[4]);
bool SolveTriangulationSystem(const std::vector<CztMatrix34>& poses,
                              const std::map<int, CztVect3<double>>& points, const std::set<int>& indices,
                              double result[4]);
// Two rows per index: the first two elements of o × (P0j, P1j, P2j) for every column j. A receives
// a new matrix that the caller frees with mthMatFree.
bool BuildTriangulationRows(const std::vector<CztMatrix34>& poses,
                            const std::map<int, CztVect3<double>>& points, const std::set<int>& indices,
                            mthMatrix& A);

// Unit pixel noise of the observations carried to the 3 × 3 covariance of X. False with mismatched
// counts or a singular normal matrix; the covariance is written only on success.
bool EstimatePointCovariance(const std::vector<CztCamParam>& cameras,
                             const std::vector<CztVect2<double>>& points, const CztVect3<double>& X,
                             CztMatrix33& covariance);
// The 2 × 2 image covariance of X in a camera, by the pinhole part of its projection.
void ProjectPointCovariance(const CztCamParam& camera, const CztVect3<double>& X,
                            const CztMatrix33& covariance, double result[4]);
// Eigenvalues λ1 ≥ λ2 of [a b; c d] with their unit eigenvectors; a matrix without off-diagonal
// gives the axes.
void EigenSymmetric2x2(const double m[4], double& lambda1, double& lambda2, CztVect2<double>& e1,
                       CztVect2<double>& e2);

void ObservationSensitivityRow(const CztMatrix34& P, int row, double t, const CztVect3<double>& X,
                               double out[3]);
void ObservationSensitivity(const CztMatrix34& P, const CztVect2<double>& point, const CztVect3<double>& X,
                            double out[6]);
void AddRowOuterProduct(const double a[3], double sum[9]);
void AccumulateObservationNormal(const CztVect2<double>& point, const CztMatrix34& P, double sum[9]);
void Multiply2x3By3x3(const double a[6], const double b[9], double out[6]);
void Multiply3x2By2x3(const double a[6], const double b[6], double out[9]);
