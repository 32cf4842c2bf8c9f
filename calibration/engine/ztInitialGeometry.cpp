/*
 * Recovers camera matrices and poses from matched image rays and space points, by closed-form or
 * short iterative linear algebra. With known points, ZtResectDlt fits a full 3x4 projection, which
 * ZtDecomposeProjection splits into calibration and pose, while ZtPosit finds the pose alone from
 * calibrated rays. With two sets of rays and no points, ZtRelativePoseFromRays fits an epipolar
 * matrix, splits it into four candidate motions and lets ZtTwoViewCheirality, which triangulates,
 * choose among them. Matrix and vector results are written through records into storage the caller
 * has already allocated. Failure shows as false, as NaN components or as a record without values,
 * depending on the function.
 */
#include "calibration/engine/ztInitialGeometry.h"

#include "matching/fundMatrix.h"
#include "matching/miniLeastSquares.h"
#include "numerics/mth/mthArithmetic.h"
#include "numerics/mth/mthProducts.h"
#include "numerics/mth/mthSolvers.h"
#include "numerics/mth/mthValueOf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <vector>

namespace {

using V3 = CztVect3<double>;

constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;
constexpr int kRobustIterations = 10;

bool IsFinite(const V3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

V3 MatRow(const mthMatrix& m, int r) { return {mthMatElt(m, r, 0), mthMatElt(m, r, 1), mthMatElt(m, r, 2)}; }

V3 VectOf(const mthVector& v) { return {v.values[0], v.values[1], v.values[2]}; }

// Triple product of the first three columns, so a 3x4 projection can be passed directly and gives
// the determinant of its left block.
double Det3(const mthMatrix& m) {
    const V3 a = MatRow(m, 0);
    return V3::Dot(a, V3::Cross(MatRow(m, 1), MatRow(m, 2)));
}

// R x, or R^T x with transposed set.
V3 Rotate(const mthMatrix& R, const V3& x, bool transposed) {
    // The sums below start from this default-constructed vector, so they rely on its components
    // being zero.
    V3 y;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            y[r] += (transposed ? mthMatElt(R, c, r) : mthMatElt(R, r, c)) * x[c];
        }
    }
    return y;
}

// The rows r1, r2, r3 of the rotation of P's left block M (ZtProjectionToPose).
void RotationOfProjection(const mthMatrix& P, double R[9]) {
    const mthMatWrap M = mthMatExtractOf(P, 0, 2, 0, 2);
    const mthVectWrap m2(mthMatRow(M, 1));
    const mthVectWrap m3(mthMatRow(M, 2));
    const mthVectWrap r3 = mthVectNormalizedOf(m3);
    const mthVectWrap m2xm3 = mthCrossProdOf(m2, m3);
    // This is m2 less its part along m3, times the squared length of m3. With m3 = (0,0,2) and m2
    // = (0,3,4), m2 x m3 is (6,0,0) and this product is (0,12,0), which normalises to r2 =
    // (0,1,0).
    const mthVectWrap orthogonal = mthCrossProdOf(m3, m2xm3);
    const mthVectWrap r2 = mthVectNormalizedOf(orthogonal);
    // There is no return value to report a failure, so a missing direction turns all nine entries
    // into NaN and the pose built from them shows it.
    if (!r3.values || !r2.values) {
        std::fill(R, R + 9, std::numeric_limits<double>::quiet_NaN());
        return;
    }
    // The first row of M is not used: r2 x r3 makes the determinant +1 whatever the sign of M's
    // own, and that sign ends up in the calibration instead.
    const mthVectWrap r1 = mthCrossProdOf(r2, r3);
    for (int c = 0; c < 3; ++c) {
        R[c] = r1.values[c];
        R[3 + c] = r2.values[c];
        R[6 + c] = r3.values[c];
    }
}

// Contiguous homogeneous 3-vectors seen as mth vector records, for the two-view routines.
class CztRayRecords {
public:
    // Copies the first n rays, because a deque does not keep its elements in one block. The caller
    // ensures that there are at least n.
    CztRayRecords(const ZtPointDeque& rays, int n) : m_values(3 * static_cast<std::size_t>(n)), m_records(n) {
        for (int i = 0; i < n; ++i) {
            double* v = m_values.data() + 3 * static_cast<std::size_t>(i);
            v[0] = rays[i].x;
            v[1] = rays[i].y;
            v[2] = rays[i].z;
            m_records[i] = mthVectMake(v, 3);
        }
    }
    const mthVector* Data() const { return m_records.data(); }
    const mthVector& operator[](int i) const { return m_records[i]; }

private:
    // The records point into this buffer, so it gets its full size at construction and must not be
    // resized afterwards.
    std::vector<double> m_values;
    std::vector<mthVector> m_records;
};

// A plain sum, not a mean, so values compare only between matrices scored on the same pairs. One
// NaN distance makes the whole sum NaN.
double SymmetricDistanceSum(const mthMatrix& F, const CztRayRecords& r1, const CztRayRecords& r2, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        sum += fundSymmetricEpipolarDistance(F, r1[i], r2[i]);
    }
    return sum;
}

} // namespace

// Adds one correspondence to the 12x12 normal matrix of the equations x cross (P X) = 0, with P
// unrolled row by row: element (a, b) of P is unknown 4a + b. N must be zero before the first
// call. The pair weighs in with the squared length of x, so the scale of the ray matters.
void ZtAccumulateDltNormalEquations(mthMatrix N, const V3& x, const V3& X) {
    const double xx = V3::Dot(x, x);
    double C[3][3];
    for (int a = 0; a < 3; ++a) {
        for (int c = 0; c < 3; ++c) {
            // C is the cross-product matrix of x, transposed, times itself. For x = (0,0,1) it is
            // diag(1,1,0): the pair constrains the first two rows of P and leaves the third free.
            C[a][c] = (a == c ? xx : 0.0) - x[a] * x[c];
        }
    }
    const double Xh[4] = {X.x, X.y, X.z, 1.0};
    double XX[4][4];
    for (int b = 0; b < 4; ++b) {
        for (int d = 0; d < 4; ++d) {
            XX[b][d] = Xh[b] * Xh[d];
        }
    }
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 4; ++b) {
            for (int c = 0; c < 3; ++c) {
                for (int d = 0; d < 4; ++d) {
                    mthMatElt(N, 4 * a + b, 4 * c + d) += C[a][c] * XX[b][d];
                }
            }
        }
    }
}

// Fits P to at least six pairs; firstPoint must supply as many points as there are rays. P is
// written before the last checks, so a false return can leave it changed.
bool ZtResectDlt(ZtPointIter first, ZtPointIter end, ZtPointIter firstPoint, mthMatrix P) {
    // The normal equations square the condition of the system, and pixel coordinates in the
    // thousands beside homogeneous ones make it hopeless: both sides are conditioned first (centred
    // and scaled to a unit spread) and P is mapped back afterwards. The image side keeps the
    // identity when some point lies at infinity (rays of a panorama are well scaled already).
    int count = 0;
    bool imageFinite = true;
    V3 imageSum;
    V3 pointSum;
    double imageSquares = 0.0;
    double pointSquares = 0.0;
    ZtPointIter point = firstPoint;
    for (ZtPointIter x = first; x != end; ++x, ++point, ++count) {
        if (!IsFinite(*x) || !IsFinite(*point)) {
            return false;
        }
        // The test is relative to the ray's length, so it does not depend on how the homogeneous
        // vector is scaled.
        if (std::fabs(x->z) <= 1e-12 * V3::Length(*x)) {
            imageFinite = false;
        } else {
            const V3 u{x->x / x->z, x->y / x->z, 0.0};
            imageSum += u;
            imageSquares += V3::Dot(u, u);
        }
        pointSum += *point;
        pointSquares += V3::Dot(*point, *point);
    }
    // Each pair gives two independent equations and P has eleven degrees of freedom, so five pairs
    // are one equation short.
    if (count < 6) {
        return false;
    }
    const V3 imageCentre = imageFinite ? (1.0 / count) * imageSum : V3{};
    const V3 pointCentre = (1.0 / count) * pointSum;
    // The spread is the mean squared distance from the centre. The scales bring it to 2 in the
    // image and 3 in space, about one per axis: a spread of 80000 square pixels gives sqrt(2 /
    // 80000) = 0.005. A zero spread keeps scale 1 and avoids the division.
    const double imageSpread = imageSquares / count - V3::Dot(imageCentre, imageCentre);
    const double pointSpread = pointSquares / count - V3::Dot(pointCentre, pointCentre);
    const double imageScale = imageFinite && imageSpread > 0.0 ? std::sqrt(2.0 / imageSpread) : 1.0;
    const double pointScale = pointSpread > 0.0 ? std::sqrt(3.0 / pointSpread) : 1.0;

    mthMatWrap N(mthMatZeros(12, 12));
    if (!N.values) {
        return false;
    }
    point = firstPoint;
    for (ZtPointIter x = first; x != end; ++x, ++point) {
        // The conditioning is applied to the homogeneous ray without dividing by z, which is what
        // lets a ray at infinity take part when the centre is 0 and the scale 1.
        const V3 xc{imageScale * (x->x - imageCentre.x * x->z), imageScale * (x->y - imageCentre.y * x->z),
                    x->z};
        ZtAccumulateDltNormalEquations(N, xc, pointScale * (*point - pointCentre));
    }
    mthVectWrap p(mthVectorAlloc(12, 1));
    if (!p.values || mthSolveAxEqualsZero(N, &p, 1) < 0.0) {
        return false;
    }
    // P = T^-1 Pc U with T the image conditioning and U the point conditioning.
    double conditioned[12];
    // Pc U: the point scale goes into the first three columns, and the shift by the centre,
    // already scaled, into the fourth.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            conditioned[4 * r + c] = pointScale * p.values[4 * r + c];
        }
        conditioned[4 * r + 3] = p.values[4 * r + 3] - pointScale * (p.values[4 * r] * pointCentre.x +
                                                                     p.values[4 * r + 1] * pointCentre.y +
                                                                     p.values[4 * r + 2] * pointCentre.z);
    }
    double norm = 0.0;
    for (int c = 0; c < 4; ++c) {
        const double third = conditioned[8 + c];
        // The inverse image conditioning divides by the scale and adds the centre times the third
        // row, which is itself unchanged.
        mthMatElt(P, 0, c) = conditioned[c] / imageScale + imageCentre.x * third;
        mthMatElt(P, 1, c) = conditioned[4 + c] / imageScale + imageCentre.y * third;
        mthMatElt(P, 2, c) = third;
        for (int r = 0; r < 3; ++r) {
            norm += mthMatElt(P, r, c) * mthMatElt(P, r, c);
        }
    }
    // Written as a negation so that a NaN norm is refused as well as zero.
    if (!(norm > 0.0) || !std::isfinite(norm)) {
        return false;
    }
    // Unit norm removes the arbitrary scale of the solution, so the determinant threshold at the
    // end means the same for any input.
    mthMatScalMultRef(&P, 1.0 / std::sqrt(norm));
    // The homogeneous system fixes P only up to sign. The sign is chosen so that the first point
    // projects along its ray and not against it; the other points are not consulted.
    const V3& x0 = *first;
    const V3& X0 = *firstPoint;
    double projected = 0.0;
    for (int r = 0; r < 3; ++r) {
        projected += x0[r] * (V3::Dot(MatRow(P, r), X0) + mthMatElt(P, r, 3));
    }
    if (projected < 0.0) {
        mthMatScalMultRef(&P, -1.0);
    }
    // A nearly singular left block has no finite centre, and the functions that split P could not
    // use it.
    return std::fabs(Det3(P)) >= 1e-20;
}

// Returns no status. A singular left block puts NaN in the last column even where the rotation is
// finite, so callers test the values.
void ZtProjectionToPose(const mthMatrix& P, mthMatrix pose) {
    double R[9];
    RotationOfProjection(P, R);
    double c[3];
    mthVector centre = mthVectMake(c, 3);
    ZtProjectionCentre(P, centre);
    for (int r = 0; r < 3; ++r) {
        double rc = 0.0;
        for (int k = 0; k < 3; ++k) {
            mthMatElt(pose, r, k) = R[3 * r + k];
            rc += R[3 * r + k] * c[k];
        }
        mthMatElt(pose, r, 3) = rc;
        mthMatElt(pose, 3, r) = 0.0;
    }
    mthMatElt(pose, 3, 3) = 1.0;
}

// With M = K R and R orthonormal, K is M times R transposed, so the pose must be computed first.
void ZtDecomposeProjection(const mthMatrix& P, mthMatrix K, mthMatrix pose) {
    ZtProjectionToPose(P, pose);
    double k[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double sum = 0.0;
            for (int j = 0; j < 3; ++j) {
                sum += mthMatElt(P, r, j) * mthMatElt(pose, c, j);
            }
            k[r][c] = sum;
        }
    }
    // This is the length of M's third row, so dividing by it removes the scale of P. If the rows
    // of M are (4,0,6), (0,3,4) and (0,0,2), R is the identity and K becomes (2,0,3), (0,1.5,2),
    // (0,0,1).
    const double k33 = k[2][2];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The way r2 and r3 are built makes the entries below the diagonal zero up to
            // rounding; they are stored as exact zeros.
            mthMatElt(K, r, c) = r <= c ? k[r][c] / k33 : 0.0;
        }
    }
}

// Solves M c = -p4, the point that P maps to zero. The result goes into the caller's storage, and
// the same record is returned for convenience.
mthVector ZtProjectionCentre(const mthMatrix& P, mthVector c) {
    const mthMatWrap M = mthMatExtractOf(P, 0, 2, 0, 2);
    const mthMatWrap inverse = mthMatInverseOf(M);
    const mthVectWrap p4 = mthMatColumnOf(P, 3);
    for (int r = 0; r < 3; ++r) {
        // A singular left block has no centre: the components say so instead of holding stale values.
        c.values[r] = std::numeric_limits<double>::quiet_NaN();
        if (inverse.values && p4.values) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                sum += mthMatElt(inverse, r, k) * p4.values[k];
            }
            c.values[r] = -sum;
        }
    }
    return c;
}

// Iterates from a scaled orthographic view towards perspective, for calibrated rays and at least
// four points. The first pair is the reference: all space vectors are taken from its point, so an
// error in it affects the whole pose.
bool ZtPosit(ZtPointIter first, ZtPointIter end, ZtPointIter firstPoint, mthMatrix pose) {
    const int n = static_cast<int>(std::distance(first, end));
    if (n < 4) {
        return false;
    }
    // Image points on the plane w = 1: POSIT's scaled orthography is written for that plane.
    std::vector<double> xs(n);
    std::vector<double> ys(n);
    for (int i = 0; i < n; ++i) {
        const V3& ray = first[i];
        if (!IsFinite(ray) || std::fabs(ray.z) < 1e-10) {
            return false;
        }
        xs[i] = ray.x / ray.z;
        ys[i] = ray.y / ray.z;
    }
    const V3 M0 = firstPoint[0];
    mthMatWrap A(n - 1, 3);
    if (!A.values) {
        return false;
    }
    for (int i = 1; i < n; ++i) {
        const V3 d = firstPoint[i] - M0;
        if (!IsFinite(d)) {
            return false;
        }
        for (int c = 0; c < 3; ++c) {
            mthMatElt(A, i - 1, c) = d[c];
        }
    }
    mthMatrix pseudoInverse = MTH_MAT_NIL;
    mthVector singular = MTH_VECT_NIL;
    const int solved = mthPseudoInverse(A, &pseudoInverse, nullptr, nullptr, &singular);
    // Both results are wrapped before the status is tested, so they are released on the failure
    // path too.
    const mthMatWrap B(pseudoInverse);
    const mthVectWrap S(singular);
    if (solved < 0) {
        return false;
    }
    // The numerical rank keeps the singular values above twice the machine precision of the largest.
    int rank = 0;
    for (int k = 0; k < S.n; ++k) {
        rank += S.values[k] > 2.0 * std::numeric_limits<double>::epsilon() * S.values[0] ? 1 : 0;
    }
    // Rank 0 or 1 means that the points coincide or lie on one line, which leaves the rotation
    // about that line open. Coplanar points have rank 2 and pass.
    if (rank < 1.5) {
        return false;
    }

    // e holds each point's depth relative to the reference point, as a fraction of the reference
    // depth. Starting at zero treats all points as equally deep.
    std::vector<double> e(n, 0.0);
    std::vector<double> next(n, 0.0);
    std::vector<double> xp(n - 1);
    std::vector<double> yp(n - 1);
    V3 i;
    V3 j;
    V3 k;
    double s = 0.0;
    for (int pass = 0; pass < 10; ++pass) {
        for (int m = 1; m < n; ++m) {
            xp[m - 1] = (1.0 + e[m]) * xs[m] - xs[0];
            yp[m - 1] = (1.0 + e[m]) * ys[m] - ys[0];
        }
        V3 I;
        V3 J;
        for (int r = 0; r < 3; ++r) {
            for (int m = 0; m < n - 1; ++m) {
                I[r] += mthMatElt(B, r, m) * xp[m];
                J[r] += mthMatElt(B, r, m) * yp[m];
            }
        }
        const double lengthI = V3::Length(I);
        const double lengthJ = V3::Length(J);
        if (!(lengthI >= 1e-20) || !(lengthJ >= 1e-20)) {
            return false;
        }
        // The two lengths agree only at convergence; their mean is the estimate of the inverse
        // depth of the reference point.
        s = 0.5 * (lengthI + lengthJ);
        i = (1.0 / lengthI) * I;
        j = (1.0 / lengthJ) * J;
        k = V3::Cross(i, j);
        // i and j are orthogonal only at convergence; a unit k keeps the rotation orthonormal.
        const double lengthK = V3::Length(k);
        if (!(lengthK >= 1e-20)) {
            return false;
        }
        k = (1.0 / lengthK) * k;
        double change = 0.0;
        for (int m = 1; m < n; ++m) {
            next[m] = s * V3::Dot(k, firstPoint[m] - M0);
            change += (next[m] - e[m]) * (next[m] - e[m]);
        }
        e.swap(next);
        // Running out of passes is not a failure: the last estimate is used as it stands.
        if (std::sqrt(change) < 1e-10) {
            break;
        }
    }
    // Recomputed from k and i, since the j of the loop need not be exactly perpendicular to i.
    j = V3::Cross(k, i);
    const V3 rows[3] = {i, j, k};
    // The reference point in camera coordinates: s = 0.25 puts it at depth 4, at (4 xs[0], 4
    // ys[0], 4). Subtracting the rotated M0 below moves the origin from that point to the world's.
    const V3 T = (1.0 / s) * V3{xs[0], ys[0], 1.0};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            mthMatElt(pose, r, c) = rows[r][c];
        }
        mthMatElt(pose, r, 3) = T[r] - V3::Dot(rows[r], M0);
    }
    return true;
}

// Linear triangulation with two equations per view; the third row of each cross product is a
// combination of the other two. X receives four homogeneous components of arbitrary scale and
// sign, and the caller divides.
bool ZtTriangulateTwoViews(const mthMatrix& P1, const mthMatrix& P2, const CztVect2<double>& x1,
                           const CztVect2<double>& x2, mthVector X) {
    double a[16];
    for (int c = 0; c < 4; ++c) {
        a[c] = x1.y * mthMatElt(P1, 2, c) - mthMatElt(P1, 1, c);
        a[4 + c] = mthMatElt(P1, 0, c) - x1.x * mthMatElt(P1, 2, c);
        a[8 + c] = x2.y * mthMatElt(P2, 2, c) - mthMatElt(P2, 1, c);
        a[12 + c] = mthMatElt(P2, 0, c) - x2.x * mthMatElt(P2, 2, c);
    }
    return mthSolveAxEqualsZero(mthMatInit(a, 4, 4), &X, 0) >= 0.0;
}

// Tells whether a pair triangulates in front of both cameras, the first at the origin and the
// second at R X + t. With R the identity, t = (-1,0,0), x1 = (0,0,1) and x2 = (-0.5,0,1), X is
// (0,0,2) and sign is 1; negating t gives (0,0,-2) and -1. sign is set only when true is returned.
bool ZtTwoViewCheirality(const mthMatrix& R, const mthVector& t, const V3& x1, const V3& x2, double& sign) {
    if (std::fabs(x1.z) < 1e-10 || std::fabs(x2.z) < 1e-10) {
        return false;
    }
    double p1[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    double p2[12];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            p2[4 * r + c] = mthMatElt(R, r, c);
        }
        p2[4 * r + 3] = t.values[r];
    }
    double h[4];
    mthVector homogeneous = mthVectMake(h, 4);
    if (!ZtTriangulateTwoViews(mthMatInit(p1, 3, 4), mthMatInit(p2, 3, 4), {x1.x / x1.z, x1.y / x1.z},
                               {x2.x / x2.z, x2.y / x2.z}, homogeneous)) {
        return false;
    }
    // A point at infinity (parallel rays) has no side.
    if (!(std::fabs(h[3]) > 1e-12 * std::max({std::fabs(h[0]), std::fabs(h[1]), std::fabs(h[2])}))) {
        return false;
    }
    const V3 X{h[0] / h[3], h[1] / h[3], h[2] / h[3]};
    const V3 second = Rotate(R, X, false) + VectOf(t);
    // The side is judged along the ray and not by the sign of z, because a ray may itself point
    // towards negative z.
    sign = (V3::Dot(X, x1) < 0.0 || V3::Dot(second, x2) < 0.0) ? -1.0 : 1.0;
    return true;
}

// Finds R and t, taking first-view coordinates to the second, from at least seven pairs; surplus
// rays in the longer list are ignored. Rays alone cannot give the length of the baseline, so t is
// a direction. given is read only when estimate is false. On an early false return, ambiguous may
// be left untouched.
bool ZtRelativePoseFromRays(const ZtPointDeque& rays1, const ZtPointDeque& rays2, mthMatrix R, mthVector t,
                            bool& ambiguous, bool estimate, const double given[9]) {
    const int n = static_cast<int>(std::min(rays1.size(), rays2.size()));
    if (n < 7) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if (!IsFinite(rays1[i]) || !IsFinite(rays2[i])) {
            return false;
        }
    }
    const CztRayRecords x1(rays1, n);
    const CztRayRecords x2(rays2, n);

    std::vector<mthMatWrap> candidates;
    if (estimate) {
        mthMatrix* estimated = nullptr;
        const int count = fundEstimateCandidates(x1.Data(), x2.Data(), n, nullptr, 0, &estimated);
        // Each matrix passes to a wrapper that releases it, so only the array that held them is
        // freed afterwards.
        for (int c = 0; c < count; ++c) {
            candidates.emplace_back(estimated[c]);
        }
        std::free(estimated);
        // The minimum-distance refinement with Tukey weights: a few wrong matches among the pairs
        // would otherwise pull the least-squares estimate by tenths of a degree. A failed
        // refinement keeps the linear estimate.
        for (mthMatWrap& candidate : candidates) {
            fundRefineMEstimator(x1.Data(), x2.Data(), n, nullptr, 0, &candidate, nullptr, nullptr,
                                 kRobustIterations, MINI_WEIGHT_TUKEY, nullptr);
        }
        // The robust refinement leaves its method in force; the plain one is the default.
        fundSetRefinementMethod(FUND_METHOD_NLS);
    } else {
        candidates.emplace_back(mthMatFromCArray(given, 3, 3));
        if (candidates.back().values) {
            fundMatrixNorm(candidates.back());
        }
    }
    if (candidates.empty() || !candidates.front().values) {
        return false;
    }
    // Seven pairs can admit up to three epipolar matrices, so the one with the smallest summed
    // distance is kept. A NaN sum never compares as smaller and so cannot be chosen.
    std::size_t chosen = 0;
    if (candidates.size() >= 2) {
        double best = 1e20;
        bool found = false;
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            const double sum = SymmetricDistanceSum(candidates[c], x1, x2, n);
            if (sum < best) {
                best = sum;
                chosen = c;
                found = true;
            }
        }
        if (!found) {
            return false;
        }
    }

    mthMatWrap R1(mthMatZeros(3, 3));
    mthMatWrap R2(mthMatZeros(3, 3));
    double direction[3];
    if (!R1.values || !R2.values || fundEssentialToRotations(candidates[chosen], R1, R2, direction) < 0) {
        return false;
    }
    double negated[3] = {-direction[0], -direction[1], -direction[2]};
    // An epipolar matrix leaves two rotations and the sign of the translation open, hence four
    // combinations. These entries refer to the local matrices and arrays above and copy nothing.
    const mthMatrix* rotations[4] = {&R1, &R1, &R2, &R2};
    const mthVector translations[4] = {mthVectMake(direction, 3), mthVectMake(negated, 3),
                                       mthVectMake(direction, 3), mthVectMake(negated, 3)};

    ambiguous = false;
    int counts[4] = {};
    double angleSums[4] = {};
    bool decided = false;
    // The first pair that gives a side under all four combinations decides; pairs that fail under
    // one of them are skipped.
    for (int i = 0; i < n && !decided; ++i) {
        const V3 a = VectOf(x1[i]);
        const V3 b = VectOf(x2[i]);
        double signs[4];
        bool all = true;
        for (int c = 0; c < 4 && all; ++c) {
            all = ZtTwoViewCheirality(*rotations[c], translations[c], a, b, signs[c]);
        }
        if (!all) {
            continue;
        }
        decided = true;
        int positive = 0;
        for (int c = 0; c < 4; ++c) {
            if (signs[c] <= 0.0) {
                continue;
            }
            ++positive;
            ++counts[c];
            // Turning the second ray back into the first view's frame gives the angle between the
            // two rays. The clamp keeps a cosine rounded just above 1 from making acos return NaN.
            const V3 back = Rotate(*rotations[c], b, true);
            const double cosine = V3::Dot(a, back) / (V3::Length(a) * V3::Length(back));
            angleSums[c] += std::acos(std::clamp(cosine, -1.0, 1.0)) * kRadToDeg;
        }
        // Exactly one combination should place the point in front of both cameras. None or several
        // marks the result as uncertain.
        ambiguous = positive != 1;
    }
    if (!decided) {
        return false;
    }

    int best = -1;
    for (int c = 0; c < 4; ++c) {
        if (counts[c] <= 0) {
            continue;
        }
        if (best < 0) {
            best = c;
            continue;
        }
        const double ratio = static_cast<double>(std::min(counts[c], counts[best])) /
                             static_cast<double>(std::max(counts[c], counts[best]));
        const double meanAngle = angleSums[c] / counts[c];
        const double bestMeanAngle = angleSums[best] / counts[best];
        if ((ratio > 0.7 && meanAngle > bestMeanAngle) || (ratio <= 0.7 && counts[c] > counts[best])) {
            best = c;
        }
    }
    // With no combination in front, the first one is returned and the function still succeeds, so
    // callers have to look at ambiguous as well.
    if (best < 0) {
        best = 0;
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            mthMatElt(R, r, c) = mthMatElt(*rotations[best], r, c);
        }
        t.values[r] = translations[best].values[r];
    }
    return true;
}

// Uniform scaling of homogeneous points about the origin: s = 2 takes (1,2,3,1) to (2,4,6,1). If
// the allocation fails, the returned matrix has no values, which the caller must check.
mthMatWrap ZtScaleMatrix4(double s) {
    mthMatWrap m(mthMatZeros(4, 4));
    if (m.values) {
        for (int d = 0; d < 3; ++d) {
            mthMatElt(m, d, d) = s;
        }
        mthMatElt(m, 3, 3) = 1.0;
    }
    return m;
}
