/*
 * Turns observations of one point in several cameras into a 3D position and describes how
 * uncertain that position is. The triangulation path removes the lens from each image point,
 * stacks two linear equations per camera and takes the homogeneous null vector of the stack. The
 * covariance path works with the calibration matrices instead, so its points and normal equations
 * are in image coordinates rather than normalised ones. A 3 × 3 result of that path can then be
 * projected into a camera as a 2 × 2 matrix and split into ellipse axes. No state is kept between
 * calls, and matrices are row-major arrays throughout.
 */
#include "matching/ztMarkerTriangulation.h"

#include "numerics/mth/mthSolvers.h"

#include <algorithm>
#include <cmath>

// On true the caller owns A and must free it. Indices are checked before the allocation, so a bad
// index leaves nothing to release; points may hold entries that indices does not name.
bool BuildTriangulationRows(const std::vector<CztMatrix34>& poses,
                            const std::map<int, CztVect3<double>>& points, const std::set<int>& indices,
                            mthMatrix& A) {
    const int n = static_cast<int>(indices.size());
    if (n == 0) {
        return false;
    }
    for (int k : indices) {
        if (k < 0 || k >= static_cast<int>(poses.size()) || !points.contains(k)) {
            return false;
        }
    }
    A = mthMatAlloc(2 * n, 4, 1);
    if (!A.values) {
        return false;
    }
    int m = 0;
    for (int k : indices) {
        const CztVect3<double>& o = points.at(k);
        const double* P = poses[static_cast<std::size_t>(k)].m;
        for (int j = 0; j < 4; ++j) {
            // Two components of o × (P·X) = 0, with P1 to P3 the rows of P. The third follows from
            // these two when o.z is not 0. For o = (2, 3, 1) the rows are 3·P3 − P2 and P1 − 2·P3.
            A.values[(2 * m) * 4 + j] = o.y * P[8 + j] - o.z * P[4 + j];
            A.values[(2 * m + 1) * 4 + j] = o.z * P[j] - o.x * P[8 + j];
        }
        ++m;
    }
    return true;
}

// The contents of result count only on true, as the finite check comes after the division has been
// stored.
bool SolveTriangulationSystem(const std::vector<CztMatrix34>& poses,
                              const std::map<int, CztVect3<double>>& points, const std::set<int>& indices,
                              double result[4]) {
    mthMatrix A = MTH_MAT_NIL;
    if (!BuildTriangulationRows(poses, points, indices, A)) {
        return false;
    }
    bool ok = false;
    // Each index gives two rows, so one observation stops here and two (four rows) are the least
    // that can be solved.
    if (mthMatRows(A) >= 3) {
        double g[4] = {};
        mthVector x = mthVectMake(g, 4);
        // A point at infinity (g4 = 0) has no position to give.
        if (mthSolveAxEqualsZero(A, &x, 0) >= 0.0 && std::isfinite(g[3]) && g[3] != 0.0) {
            result[0] = g[0] / g[3];
            result[1] = g[1] / g[3];
            result[2] = g[2] / g[3];
            result[3] = 1.0;
            ok = std::isfinite(result[0]) && std::isfinite(result[1]) && std::isfinite(result[2]);
        }
    }
    mthMatFree(&A);
    return ok;
}

bool TriangulateHomogeneous(const std::vector<CztMatrix34>& poses,
                            const std::map<int, CztVect2<double>>& points, const std::set<int>& indices,
                            double result[4]) {
    std::map<int, CztVect3<double>> homogeneous;
    for (const auto& [k, p] : points) {
        homogeneous[k] = {p.x, p.y, 1.0};
    }
    return SolveTriangulationSystem(poses, homogeneous, indices, result);
}

// Cameras pair with points by ascending map key, not by key value: for keys 7, 12 and 40,
// cameras[0] belongs to 7 and cameras[2] to 40. X is left alone on false.
bool TriangulateMarkerLinear(const std::vector<CztCamParam>& cameras,
                             const std::map<int, CztVect2<double>>& points, const std::set<int>&,
                             CztVect3<double>& X) {
    // Also keeps the camera iterator below from running past its end.
    if (points.size() != cameras.size()) {
        return false;
    }
    std::vector<CztMatrix34> poses;
    std::map<int, CztVect2<double>> normalised;
    std::set<int> indices;
    int next = 0;
    auto camera = cameras.begin();
    for (const auto& entry : points) {
        poses.push_back(camera->GetPoseMatrix());
        // The ray is already free of the lens and intrinsics, which is why the pose matrix goes
        // with it and not the calibration matrix.
        const CztVect3<double> r = ZtLensUnproject(*camera, entry.second);
        normalised[next] = {r.x / r.z, r.y / r.z};
        indices.insert(next);
        ++next;
        ++camera;
    }
    double h[4] = {};
    if (!TriangulateHomogeneous(poses, normalised, indices, h)) {
        return false;
    }
    X = {h[0], h[1], h[2]};
    return true;
}

void AddRowOuterProduct(const double a[3], double sum[9]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            sum[3 * i + j] += a[i] * a[j];
        }
    }
}

// Adds a·aᵀ for the rows a = P1 − x·P3 and a = P2 − y·P3, without their fourth column: the
// observation's share of the 3 × 3 normal matrix for X.
void AccumulateObservationNormal(const CztVect2<double>& point, const CztMatrix34& P, double sum[9]) {
    double a[3];
    for (int j = 0; j < 3; ++j) {
        a[j] = P.m[j] - point.x * P.m[8 + j];
    }
    AddRowOuterProduct(a, sum);
    for (int j = 0; j < 3; ++j) {
        a[j] = P.m[4 + j] - point.y * P.m[8 + j];
    }
    AddRowOuterProduct(a, sum);
}

void ObservationSensitivityRow(const CztMatrix34& P, int row, double t, const CztVect3<double>& X,
                               double out[3]) {
    const double s[3] = {P.m[8], P.m[9], P.m[10]};
    const double s3 = P.m[11];
    const double q[3] = {P.m[4 * row], P.m[4 * row + 1], P.m[4 * row + 2]};
    const double q3 = P.m[4 * row + 3];
    double as = 0.0;
    for (int j = 0; j < 3; ++j) {
        as += (q[j] - t * s[j]) * s[j];
    }
    for (int j = 0; j < 3; ++j) {
        // The terms without X are the derivative by t of −(q − t·s)(q3 − t·s3), the row's share of
        // the right-hand side.
        out[j] = s[j] * (q3 - 2.0 * t * s3) + q[j] * s3 + 2.0 * as * X[j];
    }
}

void ObservationSensitivity(const CztMatrix34& P, const CztVect2<double>& point, const CztVect3<double>& X,
                            double out[6]) {
    ObservationSensitivityRow(P, 0, point.x, X, out);
    ObservationSensitivityRow(P, 1, point.y, X, out + 3);
}

// out must not overlap a or b, since entries are written while the inputs are still being read.
void Multiply2x3By3x3(const double a[6], const double b[9], double out[6]) {
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
        }
    }
}

void Multiply3x2By2x3(const double a[6], const double b[6], double out[9]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[3 * i + j] = a[2 * i] * b[j] + a[2 * i + 1] * b[3 + j];
        }
    }
}

// Adds BᵀB per camera, with B = J · inverse. Both image coordinates enter with unit weight and no
// noise level is applied, so a caller with another variance has to scale the result. covariance is
// written only on true.
bool EstimatePointCovariance(const std::vector<CztCamParam>& cameras,
                             const std::vector<CztVect2<double>>& points, const CztVect3<double>& X,
                             CztMatrix33& covariance) {
    if (cameras.size() != points.size()) {
        return false;
    }
    std::vector<CztMatrix34> projections;
    // Accumulated into without being cleared, so this relies on a default CztMatrix33 being all
    // zeros; the same holds for sum below.
    CztMatrix33 normal;
    for (std::size_t k = 0; k < cameras.size(); ++k) {
        projections.push_back(cameras[k].GetCalibrationMatrix());
        AccumulateObservationNormal(points[k], projections.back(), normal.m);
    }
    CztMatrix33 inverse;
    // No cameras leave a zero matrix, and a single camera gives only two independent rows, so
    // neither has an inverse.
    if (!ZtMatrix33Inverse(normal, inverse, 1e-10)) {
        return false;
    }
    CztMatrix33 sum;
    for (std::size_t k = 0; k < cameras.size(); ++k) {
        double J[6];
        double B[6];
        double BtB[9];
        ObservationSensitivity(projections[k], points[k], X, J);
        Multiply2x3By3x3(J, inverse.m, B);
        // Bᵀ as a 3 × 2 array.
        const double Bt[6] = {B[0], B[3], B[1], B[4], B[2], B[5]};
        Multiply3x2By2x3(Bt, B, BtB);
        for (int e = 0; e < 9; ++e) {
            sum.m[e] += BtB[e];
        }
    }
    covariance = sum;
    return true;
}

// First-order propagation J · covariance · Jᵀ, where J is the derivative of the projected position
// at X. X must have a non-zero third projected coordinate, as everything is divided by it.
void ProjectPointCovariance(const CztCamParam& camera, const CztVect3<double>& X,
                            const CztMatrix33& covariance, double result[4]) {
    const CztMatrix34 P = camera.GetCalibrationMatrix();
    double p[3];
    for (int r = 0; r < 3; ++r) {
        p[r] = P.m[4 * r] * X.x + P.m[4 * r + 1] * X.y + P.m[4 * r + 2] * X.z + P.m[4 * r + 3];
    }
    const double w2 = p[2] * p[2];
    double J[6];
    for (int j = 0; j < 3; ++j) {
        // Quotient rule on p[0] / p[2]; the next line does the same for p[1] / p[2].
        J[j] = (P.m[j] * p[2] - P.m[8 + j] * p[0]) / w2;
        J[3 + j] = (P.m[4 + j] * p[2] - P.m[8 + j] * p[1]) / w2;
    }
    double JS[6];
    Multiply2x3By3x3(J, covariance.m, JS);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            result[2 * i + j] =
                JS[3 * i] * J[3 * j] + JS[3 * i + 1] * J[3 * j + 1] + JS[3 * i + 2] * J[3 * j + 2];
        }
    }
}

// lambda1 is the larger eigenvalue, and e1 and e2 are unit vectors in the same order. For {2, 1,
// 1, 2} the trace is 4 and the determinant 3, so r = 2, the eigenvalues are 3 and 1, and the axes
// are (1, 1)/√2 and (−1, 1)/√2.
void EigenSymmetric2x2(const double m[4], double& lambda1, double& lambda2, CztVect2<double>& e1,
                       CztVect2<double>& e2) {
    const double a = m[0];
    const double b = m[1];
    const double c = m[2];
    const double d = m[3];
    const double t = a + d;
    // Symmetric input cannot give a negative discriminant except through rounding, which the clamp
    // absorbs before the root.
    const double r = std::sqrt(std::max(0.0, t * t - 4.0 * (a * d - b * c)));
    lambda1 = (t + r) / 2.0;
    lambda2 = (t - r) / 2.0;
    // For {1, 0, 0, 4}, lambda1 = 4 equals d and c is 0, so (lambda1 − d, c) has no direction.
    // Comparing a with d keeps e1 on the axis of the larger eigenvalue, here y.
    if (std::abs(b) < 1e-12 && std::abs(c) < 1e-12) {
        // The formulas divide by zero here; the axes are the eigenvectors.
        e1 = a >= d ? CztVect2<double>{1.0, 0.0} : CztVect2<double>{0.0, 1.0};
        e2 = a >= d ? CztVect2<double>{0.0, 1.0} : CztVect2<double>{1.0, 0.0};
        return;
    }
    const double n1 = std::hypot(lambda1 - d, c);
    const double n2 = std::hypot(-b, a - lambda2);
    e1 = n1 > 0.0 ? CztVect2<double>{(lambda1 - d) / n1, c / n1} : CztVect2<double>{1.0, 0.0};
    e2 = n2 > 0.0 ? CztVect2<double>{-b / n2, (a - lambda2) / n2} : CztVect2<double>{0.0, 1.0};
}
