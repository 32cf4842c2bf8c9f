#pragma once

#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztMatrix33.h"
#include "numerics/geometry/ztPlane3D.h"
#include "numerics/geometry/ztVect.h"
#include "numerics/mth/mthMatrix.h"

#include <array>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

// The model side of the robust estimator (ztRobustEstimator.h): for each of the six kinds of data
// and model the estimator is used with, the minimal solver with its degeneracy tests and the
// residual of one datum against one model.

// One observation of a point in a calibrated photo.
struct CztModel_P2Cam {
    CztCamParam camera;
    CztVect2<double> observation; // pixels
};

template <typename A, typename B>
struct CztModel_Pair {
    A first;
    B second;
};

// A point of the polyline plane fit, taken from segment `segment` of the matcher's segment array
// (ztMatcherSegment.h); `flag` marks the points that the plane SAC scoring counts twice.
struct CztPointRobust {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    int segment = 0;
    bool flag = false;
};

// The candidates of one photo for the 3D line: (point, direction) pairs.
using CztLineCandidates = std::vector<std::pair<CztVect3<double>, CztVect3<double>>>;

// (data key, residual).
using CztRobustResidual = std::pair<int, double>;

// The extra record a model kind reads beside its data: the camera whose lens every resection
// candidate keeps; nothing for the others.
struct CztNoModelContext {};
template <typename D, typename M>
struct CztModelContextOf {
    using Type = CztNoModelContext;
};
template <>
struct CztModelContextOf<CztModel_Pair<CztVect2<double>, CztVect3<double>>, CztCamParam> {
    using Type = CztCamParam;
};

// The value a model slot holds before a solve and after a failed run.
template <typename M>
M CztDefaultModel() {
    return M{};
}
template <>
CztMatrix33 CztDefaultModel<CztMatrix33>();
template <>
CztLine3D CztDefaultModel<CztLine3D>();

// Data D, model M, sample size S, at most K models per sample. Instantiated for the six kinds
// listed at the end of this file only.
template <typename D, typename M, int S, int K>
class CztModel {
public:
    using Data = D;
    using ModelType = M;
    using DataMap = std::map<int, D>;
    using Context = typename CztModelContextOf<D, M>::Type;
    static constexpr int SampleSize = S;
    static constexpr int MaxModels = K;

    CztModel() { Clear(); }

    // Writes up to K models from the sample (position 0 … S − 1 → datum, in ascending key order)
    // into models; returns how many, 0 for a degenerate sample.
    int Solve(const std::map<int, D>& sample, M* models) const;
    // Non-negative; smaller is a better fit.
    static double Residual(const D& datum, const M& model);
    // The residual of every datum of [first, last) against solutions[k], in key order, into
    // residuals and, when given, into a second list as well. The data are shared out among OpenMP
    // threads; each entry is written once, so the result does not depend on their number.
    void EvaluateResiduals(typename DataMap::const_iterator first, typename DataMap::const_iterator last,
                           std::vector<CztRobustResidual>& residuals, std::vector<CztRobustResidual>* copy,
                           int k) const;
    // Every solution back to the default value, the sample set emptied; the context stays.
    void Clear() {
        solutions.fill(CztDefaultModel<M>());
        sampleSet.clear();
        solutionCount = 0;
    }

    std::array<M, K> solutions;
    std::map<int, D> sampleSet;
    Context context{};
    int solutionCount = 0;
};

// 1: a 3D point from its observations in calibrated photos (least-squares ray intersection).
using CztModelPointFromCameras = CztModel<CztModel_P2Cam, CztVect3<double>, 2, 1>;
// 2: the pose of a photo from image points of known world points (three-point pose).
using CztModelResection = CztModel<CztModel_Pair<CztVect2<double>, CztVect3<double>>, CztCamParam, 3, 4>;
// 3: a homography between homogeneous image points (direct linear transform).
using CztModelHomography = CztModel<CztModel_Pair<CztVect3<double>, CztVect3<double>>, CztMatrix33, 4, 1>;
// 4: a plane through 3D points.
using CztModelPlane = CztModel<CztVect3<double>, CztPlane3D, 3, 1>;
// 5: a 3D line through the candidates of two photos.
using CztModelLine = CztModel<CztLineCandidates, CztLine3D, 2, 100>;
// 6: a plane that fits the matcher's polyline segments (reads the matcher's context).
using CztModelSegmentPlane = CztModel<CztPointRobust, CztPlane3D, 3, 1>;

// The solvers and residuals of the six kinds, defined with the instantiations.
template <>
int CztModelPointFromCameras::Solve(const std::map<int, CztModel_P2Cam>&, CztVect3<double>*) const;
template <>
double CztModelPointFromCameras::Residual(const CztModel_P2Cam&, const CztVect3<double>&);
template <>
int CztModelResection::Solve(const std::map<int, CztModel_Pair<CztVect2<double>, CztVect3<double>>>&,
                             CztCamParam*) const;
template <>
double CztModelResection::Residual(const CztModel_Pair<CztVect2<double>, CztVect3<double>>&,
                                   const CztCamParam&);
template <>
int CztModelHomography::Solve(const std::map<int, CztModel_Pair<CztVect3<double>, CztVect3<double>>>&,
                              CztMatrix33*) const;
template <>
double CztModelHomography::Residual(const CztModel_Pair<CztVect3<double>, CztVect3<double>>&,
                                    const CztMatrix33&);
template <>
int CztModelPlane::Solve(const std::map<int, CztVect3<double>>&, CztPlane3D*) const;
template <>
double CztModelPlane::Residual(const CztVect3<double>&, const CztPlane3D&);
template <>
int CztModelLine::Solve(const std::map<int, CztLineCandidates>&, CztLine3D*) const;
template <>
double CztModelLine::Residual(const CztLineCandidates&, const CztLine3D&);
template <>
int CztModelSegmentPlane::Solve(const std::map<int, CztPointRobust>&, CztPlane3D*) const;
template <>
double CztModelSegmentPlane::Residual(const CztPointRobust&, const CztPlane3D&);

extern template class CztModel<CztModel_P2Cam, CztVect3<double>, 2, 1>;
extern template class CztModel<CztModel_Pair<CztVect2<double>, CztVect3<double>>, CztCamParam, 3, 4>;
extern template class CztModel<CztModel_Pair<CztVect3<double>, CztVect3<double>>, CztMatrix33, 4, 1>;
extern template class CztModel<CztVect3<double>, CztPlane3D, 3, 1>;
extern template class CztModel<CztLineCandidates, CztLine3D, 2, 100>;
extern template class CztModel<CztPointRobust, CztPlane3D, 3, 1>;

// The homography h (row-major, unit norm) with second ≈ h·first from n ≥ 4 pairs of homogeneous
// points, their w taken as 1; false for fewer pairs or a failed eigen-solve (h untouched).
bool ZtHomographyFromPairs(const CztVect3<double>* first, const CztVect3<double>* second, int n,
                           CztMatrix33& h);

// closest = origin + t·direction with t = direction·(point − origin)/|direction|², clamped to
// [0, 1] when asked; distance = |point − closest|. False, nothing written, when |direction|² ≤ 1e-10.
bool ZtClosestPointOnLine(const CztLine3D& line, CztVect3<double>& closest, const CztVect3<double>& point,
                          double& distance, bool clamp);
bool ZtPointLineDistance(const CztVect3<double>& point, const CztLine3D& line, double& distance,
                         CztVect3<double>& closest);
// |n·p + d| / |n|; false, nothing written, when |n| ≤ 1e-10.
bool ZtPointPlaneDistance(const CztVect3<double>& point, const CztPlane3D& plane, double& distance);

// Calls release on each pointer up to the first null one; returns null. For freeing a set of work
// matrices or vectors in one statement: mthFreeAll(mthMatFree, &a, &b, nullptr).
template <typename T, typename... P>
std::nullptr_t mthFreeAll(void (*release)(T*), P... pointers) {
    for (T* p : {static_cast<T*>(pointers)...}) {
        if (!p) {
            break;
        }
        release(p);
    }
    return nullptr;
}
