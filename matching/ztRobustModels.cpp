#include "matching/ztRobustModels.h"

#include "numerics/camera/ztMatcherSegment.h"
#include "numerics/camera/ztReprojection.h"
#include "numerics/geometry/ztGeometry.h"
#include "numerics/geometry/ztP3P.h"
#include "numerics/mth/mthSolvers.h"
#include "platform/ztParallelFor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <type_traits>

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

constexpr double kTiny = 1e-10;
// Passes over fewer data run on the calling thread: a team would cost more than it saves.
constexpr long kParallelMinimum = 4096;
// The segment plane's sentinel and its bound on the projected offsets.
constexpr double kSegmentMiss = 1e9;
constexpr double kSegmentOffsetBound = 6.0;

// The signed coordinate sums of the three differences: samples whose sums vanish are refused.
bool HasDegenerateSums(const V3& p0, const V3& p1, const V3& p2) {
    auto sum = [](const V3& v) {
        return v.x + v.y + v.z;
    };
    return !(std::fabs(sum(p1 - p0)) > kTiny) || !(std::fabs(sum(p2 - p0)) > kTiny) ||
           !(std::fabs(sum(p2 - p1)) > kTiny);
}

// The plane through three points; false when they are collinear (no normal) or not numbers.
bool PlaneThroughPoints(const V3& p0, const V3& p1, const V3& p2, CztPlane3D& plane) {
    if (HasDegenerateSums(p0, p1, p2)) {
        return false;
    }
    plane = MakePlaneFromPoints(p0, p1, p2);
    return V3::Length({plane.a, plane.b, plane.c}) > kTiny;
}

V3 Point(const CztPointRobust& p) { return {p.x, p.y, p.z}; }

template <typename D>
bool Has(const std::map<int, D>& sample, int size) {
    return static_cast<int>(sample.size()) >= size;
}

} // namespace

template <>
CztMatrix33 CztDefaultModel<CztMatrix33>() {
    CztMatrix33 m;
    m.SetIdentity();
    return m;
}

template <>
CztLine3D CztDefaultModel<CztLine3D>() {
    return CztLine3D{{0, 0, 0}, {1, 0, 0}};
}

template <typename D, typename M, int S, int K>
void CztModel<D, M, S, K>::EvaluateResiduals(typename DataMap::const_iterator first,
                                             typename DataMap::const_iterator last,
                                             std::vector<CztRobustResidual>& residuals,
                                             std::vector<CztRobustResidual>* copy, int k) const {
    const M& model = solutions[k];
    const long count = static_cast<long>(std::distance(first, last));
    residuals.resize(static_cast<std::size_t>(count));
    // The plane fit also runs inside the task manager's workers, which keep every core busy
    // already: its pass stays on the calling thread, like every pass too short to share out.
    const bool parallel =
        !(std::is_same_v<D, V3> && std::is_same_v<M, CztPlane3D>)&&count >= kParallelMinimum;
    if (!parallel) {
        std::size_t i = 0;
        for (auto it = first; it != last; ++it, ++i) {
            residuals[i] = {it->first, Residual(it->second, model)};
        }
    } else {
        std::vector<const typename DataMap::value_type*> entries;
        entries.reserve(static_cast<std::size_t>(count));
        for (auto it = first; it != last; ++it) {
            entries.push_back(&*it);
        }
        ZtParallelFor(static_cast<int>(count), 16, true, [&](int begin, int end, int) {
            for (int i = begin; i < end; ++i) {
                const auto at = static_cast<std::size_t>(i);
                residuals[at] = {entries[at]->first, Residual(entries[at]->second, model)};
            }
        });
    }
    if (copy) {
        *copy = residuals;
    }
}

// 1: the point nearest to the viewing rays of the sample's observations.
template <>
int CztModelPointFromCameras::Solve(const std::map<int, CztModel_P2Cam>& sample, V3* models) const {
    std::vector<V3> origins;
    std::vector<V3> directions;
    for (const auto& [position, datum] : sample) {
        origins.push_back(datum.camera.position);
        directions.push_back(datum.camera.PixelToWorldRay(datum.observation));
    }
    return ZtSolvePointFromObservations(origins, directions, models[0]) ? 1 : 0;
}

template <>
double CztModelPointFromCameras::Residual(const CztModel_P2Cam& datum, const V3& point) {
    V3 r;
    ZtReprojectionResidual(r, datum.camera, datum.observation, point);
    return V3::Length(r);
}

// 2: the three-point pose; every candidate keeps the lens of the context camera.
template <>
int CztModelResection::Solve(const std::map<int, CztModel_Pair<V2, V3>>& sample, CztCamParam* models) const {
    for (int i = 0; i < 4; ++i) {
        models[i] = context;
    }
    if (!Has(sample, 3)) {
        return 0;
    }
    V3 rays[3];
    V3 points[3];
    int w = 0;
    for (const auto& [position, datum] : sample) {
        if (w == 3) {
            break;
        }
        rays[w] = ZtLensUnproject(context, datum.first);
        points[w] = datum.second;
        ++w;
    }
    // Nearly collinear world points (under about 5° at the first one) give no stable pose.
    const V3 a = (1.0 / V3::Length(points[1] - points[0])) * (points[1] - points[0]);
    const V3 b = (1.0 / V3::Length(points[2] - points[0])) * (points[2] - points[0]);
    if (!(std::fabs(V3::Dot(a, b)) <= 0.9962)) {
        return 0;
    }
    CztMatrix34 poses[4];
    const int n = ZtSolveP3P(rays, points, poses);
    for (int i = 0; i < n; ++i) {
        const double* p = poses[i].m;
        CztCamParam& camera = models[i];
        // The record holds camera-to-world: Rᵀ, and the centre −Rᵀt.
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                camera.rotation.m[3 * r + c] = p[4 * c + r];
            }
        }
        const V3 t{p[3], p[7], p[11]};
        camera.position = {-(p[0] * t.x + p[4] * t.y + p[8] * t.z), -(p[1] * t.x + p[5] * t.y + p[9] * t.z),
                           -(p[2] * t.x + p[6] * t.y + p[10] * t.z)};
    }
    return n;
}

template <>
double CztModelResection::Residual(const CztModel_Pair<V2, V3>& datum, const CztCamParam& camera) {
    V3 r;
    ZtReprojectionResidual(r, camera, datum.first, datum.second);
    return V3::Length(r);
}

// 3: the direct linear transform of the four pairs.
template <>
int CztModelHomography::Solve(const std::map<int, CztModel_Pair<V3, V3>>& sample, CztMatrix33* models) const {
    std::vector<V3> first;
    std::vector<V3> second;
    for (const auto& [position, datum] : sample) {
        first.push_back(datum.first);
        second.push_back(datum.second);
    }
    return ZtHomographyFromPairs(first.data(), second.data(), static_cast<int>(first.size()), models[0]) ? 1
                                                                                                         : 0;
}

template <>
double CztModelHomography::Residual(const CztModel_Pair<V3, V3>& datum, const CztMatrix33& h) {
    const V3& p = datum.first;
    const V3& q = datum.second;
    const double* m = h.m;
    const double s = m[6] * p.x + m[7] * p.y + m[8] * p.z;
    const double dx = q.x - (m[0] * p.x + m[1] * p.y + m[2] * p.z) / s;
    const double dy = q.y - (m[3] * p.x + m[4] * p.y + m[5] * p.z) / s;
    const double dw = q.z - 1.0;
    return std::sqrt(dx * dx + dy * dy + dw * dw);
}

// 4: the plane through three points. Collinear points give no plane.
template <>
int CztModelPlane::Solve(const std::map<int, V3>& sample, CztPlane3D* models) const {
    if (!Has(sample, 3)) {
        return 0;
    }
    auto it = sample.begin();
    const V3 p0 = (it++)->second;
    const V3 p1 = (it++)->second;
    const V3 p2 = it->second;
    return PlaneThroughPoints(p0, p1, p2, models[0]) ? 1 : 0;
}

// The distance itself, so that the scoring's threshold reads in scene units.
template <>
double CztModelPlane::Residual(const V3& point, const CztPlane3D& plane) {
    double distance = 0.0;
    ZtPointPlaneDistance(point, plane, distance);
    return distance;
}

// 5: every line from a candidate of the first datum to one of the second, up to K of them.
template <>
int CztModelLine::Solve(const std::map<int, CztLineCandidates>& sample, CztLine3D* models) const {
    if (!Has(sample, 2)) {
        return 0;
    }
    auto it = sample.begin();
    const CztLineCandidates& a = (it++)->second;
    const CztLineCandidates& b = it->second;
    int count = 0;
    for (const auto& ca : a) {
        for (const auto& cb : b) {
            if (count == MaxModels) {
                return count;
            }
            models[count++] = MakeRay(ca.first, cb.first - ca.first);
        }
    }
    return count;
}

// The smallest (1 − |cos|)·distance over the datum's candidates, with unit directions so that it
// never goes negative; a candidate without a direction, or a line without one, scores nothing.
template <>
double CztModelLine::Residual(const CztLineCandidates& candidates, const CztLine3D& line) {
    double best = DBL_MAX;
    const double lineLength = V3::Length(line.direction);
    if (!(lineLength > 0.0)) {
        return best;
    }
    const V3 d = (1.0 / lineLength) * line.direction;
    for (const auto& [point, direction] : candidates) {
        const double length = V3::Length(direction);
        double distance = 0.0;
        V3 closest;
        if (!(length > 0.0) || !ZtPointLineDistance(point, line, distance, closest)) {
            continue;
        }
        const double value = (1.0 - std::fabs(V3::Dot(d, direction)) / length) * distance;
        if (value < best) {
            best = value;
        }
    }
    return best;
}

// 6: the plane through three points whose segments' free ends stay near it.
template <>
int CztModelSegmentPlane::Solve(const std::map<int, CztPointRobust>& sample, CztPlane3D* models) const {
    if (!Has(sample, 3)) {
        return 0;
    }
    auto it = sample.begin();
    const CztPointRobust& p0 = (it++)->second;
    const CztPointRobust& p1 = (it++)->second;
    const CztPointRobust& p2 = it->second;
    CztPlane3D plane;
    if (!PlaneThroughPoints(Point(p0), Point(p1), Point(p2), plane)) {
        return 0;
    }
    models[0] = plane;
    V3 normal{plane.a, plane.b, plane.c};
    V3::Normalize(normal);
    ZtMatcherProjectAbs(normal);
    const V2 projected = ZtMatcherProjected();
    for (const CztPointRobust* p : {&p0, &p1, &p2}) {
        const CztMatcherSegment& s = ZtMatcherSegmentAt(p->segment);
        if (s.HasFirstPoint() && s.HasSecondPoint()) {
            continue;
        }
        const V3& end = s.HasFirstPoint() ? s.end : s.start;
        double delta = 0.0;
        ZtPointPlaneDistance(end, plane, delta);
        const double u = delta * projected.x;
        const double v = delta * projected.y;
        if (!(u * u + v * v <= kSegmentOffsetBound)) {
            return 0;
        }
    }
    return 1;
}

template <>
double CztModelSegmentPlane::Residual(const CztPointRobust& point, const CztPlane3D& plane) {
    CztLine3D line;
    if (!plane.SegmentLine(point.segment, line)) {
        return kSegmentMiss;
    }
    double distance = 0.0;
    V3 q;
    const V3 p = Point(point);
    if (!ZtPointLineDistance(p, line, distance, q)) {
        return kSegmentMiss;
    }
    V3 u;
    V3 v;
    ZtMatcherAxes(u, v);
    const double du = V3::Dot(q - p, u);
    const double dv = V3::Dot(q - p, v);
    const double r = du * du + dv * dv;
    return r < kSegmentOffsetBound ? r : kSegmentMiss;
}

template class CztModel<CztModel_P2Cam, V3, 2, 1>;
template class CztModel<CztModel_Pair<V2, V3>, CztCamParam, 3, 4>;
template class CztModel<CztModel_Pair<V3, V3>, CztMatrix33, 4, 1>;
template class CztModel<V3, CztPlane3D, 3, 1>;
template class CztModel<CztLineCandidates, CztLine3D, 2, 100>;
template class CztModel<CztPointRobust, CztPlane3D, 3, 1>;

bool ZtHomographyFromPairs(const V3* first, const V3* second, int n, CztMatrix33& h) {
    if (n <= 3) {
        return false;
    }
    // The 2n × 9 system itself goes to the decomposition: from pixel coordinates its columns differ
    // in scale by up to the square of the image size, and AᵀA would square that again.
    std::vector<double> a(static_cast<std::size_t>(n) * 18);
    for (int i = 0; i < n; ++i) {
        const double px = first[i].x;
        const double py = first[i].y;
        const double qx = second[i].x;
        const double qy = second[i].y;
        const double rows[18] = {px, py, 1, 0,  0,  0, -qx * px, -qx * py, -qx,
                                 0,  0,  0, px, py, 1, -qy * px, -qy * py, -qy};
        std::copy(rows, rows + 18, a.begin() + static_cast<std::ptrdiff_t>(i) * 18);
    }
    // LAPACK may not return on entries that are not numbers.
    if (!std::all_of(a.begin(), a.end(), [](double v) { return std::isfinite(v); })) {
        return false;
    }
    double values[9];
    mthVector x = mthVectMake(values, 9);
    if (mthSolveAxEqualsZero(mthMatInit(a.data(), 2 * n, 9), &x, 0) < 0.0) {
        return false;
    }
    for (int i = 0; i < 9; ++i) {
        h.m[i] = values[i];
    }
    return true;
}

bool ZtClosestPointOnLine(const CztLine3D& line, V3& closest, const V3& point, double& distance, bool clamp) {
    const double length2 = V3::Dot(line.direction, line.direction);
    if (!(length2 > kTiny)) {
        return false;
    }
    double t = V3::Dot(line.direction, point - line.origin) / length2;
    if (clamp) {
        t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    }
    closest = line.origin + t * line.direction;
    distance = V3::Length(point - closest);
    return true;
}

bool ZtPointLineDistance(const V3& point, const CztLine3D& line, double& distance, V3& closest) {
    return ZtClosestPointOnLine(line, closest, point, distance, false);
}

bool ZtPointPlaneDistance(const V3& point, const CztPlane3D& plane, double& distance) {
    const V3 n{plane.a, plane.b, plane.c};
    const double length = V3::Length(n);
    if (!(length > kTiny)) {
        return false;
    }
    distance = std::fabs(V3::Dot(n, point) + plane.d) / length;
    return true;
}
