/*
 * Builds 4 x 4 transforms that carry scene coordinates into a chosen coordinate system, and
 * applies such matrices to points. Axis definitions are first resolved to direction vectors
 * through the point accessor, then turned into points beside the origin. Those points give an
 * orthonormal frame, whose inverse, followed by an axis permutation, is the final transform. A
 * step that fails ends the chain with a status other than kZtCalibDone.
 */
#include "calibration/engine/ztSceneTransforms.h"

#include "calibration/engine/ztCalibEngine.h"
#include "numerics/mth/mthProducts.h"

#include <cmath>

namespace {

// Lower limit for lengths, for the sine of an angle and for the homogeneous w before they are used
// as divisors.
constexpr double kTiny = 1e-10;

CztVect3<double> Sub(const CztVect3<double>& a, const CztVect3<double>& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

CztVect3<double> Cross(const CztVect3<double>& a, const CztVect3<double>& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Norm(const CztVect3<double>& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

CztVect3<double> Scaled(const CztVect3<double>& a, double s) { return {a.x * s, a.y * s, a.z * s}; }

bool Finite(const CztVect3<double>& a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

bool Is4x4(const mthMatrix* m) {
    return m != nullptr && m->values != nullptr && mthMatRows(*m) == 4 && mthMatCols(*m) == 4;
}

// The direction an axis definition gives; 12 or 13 on failure.
int AxisDirection(int origin, const CztCoordAxis_Itf* axis, CztCalibBasicPointAccessor& accessor,
                  CztVect3<double>& direction) {
    if (axis == nullptr) {
        return kZtCalibDegenerate;
    }
    std::vector<int> ids;
    axis->AppendPointIds(ids);
    // Pads missing ids with -1 and drops extras, so the indexing below stays in range. A kind-1
    // axis without ids compares -1 with -1 and is rejected before a read.
    ids.resize(3, -1);
    CztVect3<double> p[3];
    auto read = [&](int index) {
        return accessor.GetPoint(ids[index], p[index]) == kZtCalibDone;
    };
    // Kind 0 points from the origin to one point, kind 1 from one point to another, and other
    // kinds along the normal of three points. Equal ids are rejected here; different ids at the
    // same position give a zero vector, which ZtFrameFromPoints rejects by its length.
    switch (axis->GetKind()) {
    case 0: {
        if (ids[0] == origin) {
            return kZtCalibDegenerate;
        }
        CztVect3<double> o;
        if (!read(0) || accessor.GetPoint(origin, o) != kZtCalibDone) {
            return kZtCalibNoAlignment;
        }
        direction = Sub(p[0], o);
        return kZtCalibDone;
    }
    case 1:
        if (ids[0] == ids[1]) {
            return kZtCalibDegenerate;
        }
        if (!read(0) || !read(1)) {
            return kZtCalibNoAlignment;
        }
        direction = Sub(p[1], p[0]);
        return kZtCalibDone;
    default:
        if (ids[0] == ids[1] || ids[0] == ids[2] || ids[1] == ids[2]) {
            return kZtCalibDegenerate;
        }
        if (!read(0) || !read(1) || !read(2)) {
            return kZtCalibNoAlignment;
        }
        // The order of the ids sets the sign: swapping the last two reverses the axis.
        direction = Cross(Sub(p[1], p[0]), Sub(p[2], p[0]));
        return kZtCalibDone;
    }
}

} // namespace

int ZtTransformPoint(const mthMatrix& transform, const CztVect3<double>& point, CztVect3<double>& result) {
    if (!Is4x4(&transform)) {
        return kZtCalibDegenerate;
    }
    const double in[4] = {point.x, point.y, point.z, 1.0};
    double out[4] = {0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out[i] += mthMatElt(transform, i, j) * in[j];
        }
    }
    // Written as a negated >= so that a NaN w fails too.
    if (!(std::fabs(out[3]) >= kTiny)) {
        return kZtCalibDegenerate;
    }
    result = {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
    return kZtCalibDone;
}

int ZtFrameFromPoints(const CztVect3<double>& origin, const CztVect3<double>& axisPoint,
                      const CztVect3<double>& planePoint, mthMatrix* frame) {
    if (!Is4x4(frame) || !Finite(origin) || !Finite(axisPoint) || !Finite(planePoint)) {
        return kZtCalibDegenerate;
    }
    const CztVect3<double> a = Sub(axisPoint, origin);
    const CztVect3<double> b = Sub(planePoint, origin);
    const double la = Norm(a);
    const double lb = Norm(b);
    if (!(la >= kTiny) || !(lb >= kTiny)) {
        return kZtCalibDegenerate;
    }
    const CztVect3<double> u = Scaled(a, 1.0 / la);
    // Both factors have unit length, so ln is the sine of the angle at the origin and the
    // collinearity test does not depend on how far away the points are.
    CztVect3<double> n = Cross(u, Scaled(b, 1.0 / lb));
    const double ln = Norm(n);
    if (!(ln >= kTiny)) {
        return kZtCalibDegenerate;
    }
    n = Scaled(n, 1.0 / ln);
    // n x u is perpendicular to u, on the side of planePoint. With the origin at zero, axisPoint
    // (2,0,0) and planePoint (1,3,0), u is (1,0,0), n is (0,0,1) and w is (0,1,0).
    CztVect3<double> w = Cross(n, u);
    w = Scaled(w, 1.0 / Norm(w));
    const CztVect3<double> columns[4] = {u, w, n, origin};
    for (int j = 0; j < 4; ++j) {
        mthMatElt(*frame, 0, j) = columns[j].x;
        mthMatElt(*frame, 1, j) = columns[j].y;
        mthMatElt(*frame, 2, j) = columns[j].z;
        mthMatElt(*frame, 3, j) = j == 3 ? 1.0 : 0.0;
    }
    return kZtCalibDone;
}

void ZtAxisPermutation(int first, int second, mthMatrix* permutation) {
    if (!Is4x4(permutation)) {
        return;
    }
    auto unit = [](int axis) {
        return CztVect3<double>{axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0};
    };
    const CztVect3<double> er = unit(first);
    const CztVect3<double> es = unit(second);
    // The cross product keeps the matrix right-handed: first 0 and second 2 give x, z and -y.
    // Equal axes would make this column zero, so callers must pass distinct ones.
    const CztVect3<double> columns[3] = {er, es, Cross(er, es)};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            mthMatElt(*permutation, i, j) = i == 3 && j == 3 ? 1.0 : 0.0;
        }
    }
    for (int j = 0; j < 3; ++j) {
        mthMatElt(*permutation, 0, j) = columns[j].x;
        mthMatElt(*permutation, 1, j) = columns[j].y;
        mthMatElt(*permutation, 2, j) = columns[j].z;
    }
}

int ZtCoordinateSystemTransform(const CztVect3<double>& origin, const CztVect3<double>& axisPoint, int first,
                                const CztVect3<double>& planePoint, int second, mthMatrix* transform) {
    if (first == second || first < 0 || first > 2 || second < 0 || second > 2 || !Is4x4(transform)) {
        return kZtCalibDegenerate;
    }
    // Work goes into local matrices, so transform keeps its old content if a later step fails.
    mthMatWrap frame(4, 4);
    const int status = ZtFrameFromPoints(origin, axisPoint, planePoint, &frame);
    if (status != kZtCalibDone) {
        return status;
    }
    mthMatWrap inverse(4, 4);
    if (!mthMatInverseRef(frame, &inverse)) {
        return kZtCalibDegenerate;
    }
    mthMatWrap permutation(4, 4);
    ZtAxisPermutation(first, second, &permutation);
    mthMatWrap product(4, 4);
    // The inverse acts on a point first, taking scene to frame coordinates; the permutation then
    // moves u and w to the axes first and second.
    if (!mthMatMultRef(permutation, inverse, &product)) {
        return kZtCalibDegenerate;
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            mthMatElt(*transform, i, j) = mthMatElt(product, i, j);
        }
    }
    return kZtCalibDone;
}

int ZtCoordinateSystemFromAxes(int origin, const CztCoordAxis_Itf* first, const CztCoordAxis_Itf* second,
                               CztCalibBasicPointAccessor& accessor, mthMatrix* transform) {
    CztVect3<double> v1;
    CztVect3<double> v2;
    int status = AxisDirection(origin, first, accessor, v1);
    if (status != kZtCalibDone) {
        return status;
    }
    status = AxisDirection(origin, second, accessor, v2);
    if (status != kZtCalibDone) {
        return status;
    }
    CztVect3<double> o;
    if (accessor.GetPoint(origin, o) != kZtCalibDone) {
        return kZtCalibNoAlignment;
    }
    // The first axis follows v1 exactly, while v2 only picks the side, since the frame makes the
    // second axis perpendicular. Both axis pointers are non-null by now, because AxisDirection
    // rejects null.
    const CztVect3<double> a{o.x + v1.x, o.y + v1.y, o.z + v1.z};
    const CztVect3<double> b{o.x + v2.x, o.y + v2.y, o.z + v2.z};
    return ZtCoordinateSystemTransform(o, a, first->GetDirection(), b, second->GetDirection(), transform);
}
