/*
 * Fits rotations and similarity transforms in closed form to matched 3D vectors. The rotation
 * always comes from ZtRotationFromVectorPairs, which sums each pair into a 4 x 4 matrix and solves
 * for its null vector. The ray version first scales vectors to unit length; the similarity version
 * does the same to points taken relative to their centroids, then derives scale and translation.
 * Lists are matched by index, and a false return leaves the output unwritten.
 */
#include "calibration/engine/ztPointAlignment.h"

#include "numerics/mth/mthSolvers.h"
#include "numerics/ztQuaternion.h"

#include <algorithm>
#include <cmath>

namespace {

using V3 = CztVect3<double>;

} // namespace

bool ZtCentroid(const ZtPointDeque& points, V3& centroid, int& count) {
    if (points.empty()) {
        return false;
    }
    V3 sum;
    for (const V3& p : points) {
        sum += p;
    }
    count = static_cast<int>(points.size());
    centroid = (1.0 / count) * sum;
    return true;
}

bool ZtRotationFromVectorPairs(const ZtPointDeque& first, const ZtPointDeque& second, CztMatrix33& rotation) {
    const std::size_t n = std::min(first.size(), second.size());
    if (n < 2) {
        return false;
    }
    double B[16] = {};
    bool spread = false;
    for (std::size_t i = 0; i < n; ++i) {
        const V3 d = second[i] - first[i];
        const V3 s = second[i] + first[i];
        // With q = (w, v), R a = b becomes w d + s x v = 0 and d . v = 0; B sums the products of
        // these four rows, so its null vector is q. The pair (1,0,0) to (0,1,0) gives d = (-1,1,0)
        // and s = (1,1,0), hence w = v.z and v.x = v.y: two values stay free until a second pair
        // fixes them.
        B[0] += V3::Dot(d, d);
        B[1] += s.z * d.y - s.y * d.z;
        B[2] += s.x * d.z - s.z * d.x;
        B[3] += s.y * d.x - s.x * d.y;
        B[5] += d.x * d.x + s.y * s.y + s.z * s.z;
        B[6] += d.x * d.y - s.x * s.y;
        B[7] += d.x * d.z - s.x * s.z;
        B[10] += d.y * d.y + s.x * s.x + s.z * s.z;
        B[11] += d.y * d.z - s.y * s.z;
        B[15] += d.z * d.z + s.x * s.x + s.y * s.y;
        // Vectors parallel to first[0] leave the turn about it undetermined; one cross product
        // longer than 1e-10 is enough to go on.
        const V3 cross = V3::Cross(first[0], first[i]);
        spread = spread || V3::Dot(cross, cross) > 1e-20;
    }
    if (!spread) {
        return false;
    }
    for (int r = 1; r < 4; ++r) {
        for (int c = 0; c < r; ++c) {
            B[4 * r + c] = B[4 * c + r];
        }
    }
    double q[4];
    mthVector x = mthVectMake(q, 4);
    if (mthSolveAxEqualsZero(mthMatInit(B, 4, 4), &x, 1) < 0.0) {
        return false;
    }
    // The null vector holds w first, while the quaternion takes it last.
    rotation = CztQuaternion::ToMatrix(CztQuaternion{q[1], q[2], q[3], q[0]});
    return true;
}

bool ZtRotationFromRayPairs(const ZtPointDeque& first, const ZtPointDeque& second, CztMatrix33& rotation) {
    const std::size_t n = std::min(first.size(), second.size());
    ZtPointDeque a;
    ZtPointDeque b;
    for (std::size_t i = 0; i < n; ++i) {
        const double la = V3::Length(first[i]);
        const double lb = V3::Length(second[i]);
        // A zero ray has no direction, so its pair is dropped from both lists to keep them
        // matched.
        if (la > 0.0 && lb > 0.0) {
            a.push_back((1.0 / la) * first[i]);
            b.push_back((1.0 / lb) * second[i]);
        }
    }
    return ZtRotationFromVectorPairs(a, b, rotation);
}

bool ZtSimilarityFromPointPairs(const ZtPointDeque& first, const ZtPointDeque& second, double transform[16]) {
    V3 cp;
    V3 cq;
    int countP = 0;
    int countQ = 0;
    if (!ZtCentroid(first, cp, countP) || !ZtCentroid(second, cq, countQ)) {
        return false;
    }
    const std::size_t n = std::min(first.size(), second.size());
    ZtPointDeque directionsP;
    ZtPointDeque directionsQ;
    double spreadP = 0.0;
    double spreadQ = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const V3 a = first[i] - cp;
        const V3 b = second[i] - cq;
        const double la = V3::Length(a);
        const double lb = V3::Length(b);
        if (la > 0.0 && lb > 0.0) {
            directionsP.push_back((1.0 / la) * a);
            directionsQ.push_back((1.0 / lb) * b);
            spreadP += la * la;
            spreadQ += lb * lb;
        }
    }
    CztMatrix33 R;
    if (!ZtRotationFromVectorPairs(directionsP, directionsQ, R)) {
        return false;
    }
    // Only the pairs kept above count. Lengths 1 and 1 against 3 and 3 give sqrt(18 / 2) = 3.
    const double s = std::sqrt(spreadQ / spreadP);
    // Chosen so that the first centroid lands on the second.
    const V3 shift = cq - s * Matrix33TimesVector(R, cp);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            transform[4 * r + c] = s * R.m[3 * r + c];
        }
        transform[4 * r + 3] = shift[r];
        transform[12 + r] = 0.0;
    }
    transform[15] = 1.0;
    return true;
}
