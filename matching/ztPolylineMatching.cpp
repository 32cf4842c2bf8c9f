/*
 * Places the corners of a polyline drawn in photos in space, on one plane or several.
 * MatchPolylinePoints cuts the line into one segment per pair of neighbouring corners, samples
 * points along each, matches the samples in other shots and gathers the results as records tagged
 * with their segment. FitPolylinePlanes then looks for a plane through the records, moves the
 * corners of the segments it holds onto it and calls itself on the stretches left over. The
 * segment table is the shared state: the fit writes corners into it, the final positions are read
 * from it, and it is installed in the matcher context, with the axis scales, before the fit
 * starts.
 */
#include "matching/ztMarkerMatcher.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "matching/ztRobustEstimator.h"
#include "numerics/mth/mthSolvers.h"
#include "platform/ztParallelFor.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <set>
#include <vector>

extern "C" int openblas_get_num_threads(void);
extern "C" void openblas_set_num_threads(int threads);

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

// The segment table changes between levels of the plane fit, so its recursion gets a bound.
constexpr int kMaxPlaneDepth = 64;

V3 Point(const CztPointRobust& p) { return {p.x, p.y, p.z}; }

// A zero vector comes back unchanged, as it has no direction and normalising it would divide by
// zero.
V3 Unit(V3 v) {
    if (V3::Length(v) > 0.0) {
        V3::Normalize(v);
    }
    return v;
}

// The cut of the viewing ray through an image point with the plane.
bool CutViewingRay(const CztCamParam& camera, const V2& pixel, const CztPlane3D& plane, V3& out) {
    return IntersectRayPlane(plane, MakeRay(camera.position, Unit(camera.PixelToWorldRay(pixel))), out);
}

// BLAS keeps to the calling thread inside the sample loop's threads.
class CztSingleThreadedBlas {
public:
    // The thread count belongs to the whole process, so it is saved here and put back by the
    // destructor even when an exception ends the scope. Copying is barred because each copy would
    // restore it again.
    CztSingleThreadedBlas() : m_nThreads(openblas_get_num_threads()) { openblas_set_num_threads(1); }
    CztSingleThreadedBlas(const CztSingleThreadedBlas&) = delete;
    CztSingleThreadedBlas& operator=(const CztSingleThreadedBlas&) = delete;
    ~CztSingleThreadedBlas() { openblas_set_num_threads(m_nThreads); }

private:
    int m_nThreads;
};

// The segment table stays installed in the matcher context only while the call that owns it runs.
struct CztSegmentContextGuard {
    CztSegmentContextGuard() = default;
    CztSegmentContextGuard(const CztSegmentContextGuard&) = delete;
    CztSegmentContextGuard& operator=(const CztSegmentContextGuard&) = delete;
    // The table is a local vector of the caller, so the context must drop the pointer on each way
    // out, early returns and exceptions included. The guard has to be declared after the vector,
    // so that it runs before the vector is freed.
    ~CztSegmentContextGuard() { ZtMatcherSetSegments(nullptr); }
};

} // namespace

// Adds to what the list already holds, in ascending record order, so a stretch can be built from
// several calls. It scans all records, not just the subset a caller is fitting.
void CztMarkerMatcher::AppendSegmentPoints(const std::vector<CztPointRobust>& records, int segment,
                                           std::vector<int>& indices) {
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (records[k].segment == segment) {
            indices.push_back(static_cast<int>(k));
        }
    }
}

// The plane passes through the centroid of the points, with an eigenvector of their 3 × 3 scatter
// matrix as its normal. No points, a failed allocation or a failed eigen solution gives a default
// plane. Collinear points leave the normal undetermined, so FitRobustPlane rules them out first.
CztPlane3D CztMarkerMatcher::FitPlaneLeastSquares(const std::vector<CztVect3<double>>& points) {
    if (points.empty()) {
        return CztPlane3D();
    }
    V3 c{0.0, 0.0, 0.0};
    for (const V3& p : points) {
        c += p;
    }
    c = (1.0 / static_cast<double>(points.size())) * c;
    mthMatrix A = mthMatAlloc(3, 3, 1);
    mthVector w = MTH_VECT_NIL;
    mthMatrix V = MTH_MAT_NIL;
    CztPlane3D plane;
    if (A.values) {
        for (const V3& p : points) {
            const V3 q = p - c;
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    A.values[3 * i + j] += q[i] * q[j];
                }
            }
        }
        if (mthEigenSymmetric(A, &w, &V) == 0 && V.values) {
            // The first three values are taken as the normal, so the fit rests on the solver
            // putting the eigenvector of least spread there. The offset −n·c makes the centroid
            // satisfy the plane equation.
            const V3 n{V.values[0], V.values[1], V.values[2]};
            plane = CztPlane3D(CztVect4<double>{n.x, n.y, n.z, -V3::Dot(n, c)});
        }
    }
    mthMatFree(&A);
    mthVectFree(&w);
    mthMatFree(&V);
    return plane;
}

// Finds a plane by consensus, then refits it to the inlier points alone. The outputs good and
// plane are written only on success; no usable sample, a failed run or collinear inliers return
// false and leave both untouched.
bool CztMarkerMatcher::FitRobustPlane(const std::vector<CztPointRobust>& records,
                                      const std::vector<int>& indices, std::set<int>& good,
                                      CztPlane3D& plane) {
    const int n = static_cast<int>(indices.size());
    std::vector<CztRobustSample> samples;
    std::set<int> candidates;
    auto segmentOf = [&](int position) {
        return records[static_cast<std::size_t>(indices[static_cast<std::size_t>(position)])].segment;
    };
    // Each pair (a, b) gives at most one sample, with the first later c that keeps the three from
    // sharing one segment, since points of a single straight segment fix no plane. With segments
    // 0, 0, 1, 1 the samples are positions (0, 1, 2), (0, 2, 3) and (1, 2, 3). This keeps the
    // number of samples quadratic, not cubic.
    for (int a = 0; a < n - 2; ++a) {
        for (int b = a + 1; b < n - 1; ++b) {
            for (int c = b + 1; c < n; ++c) {
                if (segmentOf(a) == segmentOf(b) && segmentOf(b) == segmentOf(c)) {
                    continue;
                }
                samples.push_back({indices[static_cast<std::size_t>(a)], indices[static_cast<std::size_t>(b)],
                                   indices[static_cast<std::size_t>(c)]});
                candidates.insert({segmentOf(a), segmentOf(b), segmentOf(c)});
                break;
            }
        }
    }
    if (samples.empty()) {
        return false;
    }
    CztRobustEstimator<CztModelSegmentPlane, CztPlaneSAC> estimator(static_cast<int>(samples.size()), false);
    // Every record is added under its own index, also those outside the given indices, because the
    // samples and the inliers refer to records by that index.
    for (std::size_t k = 0; k < records.size(); ++k) {
        estimator.AddData(static_cast<int>(k), records[k], false);
    }
    estimator.SetGenerateSamples(false);
    estimator.SetSamples(samples);
    estimator.Scoring().m_candidateSegments = candidates;
    estimator.Scoring().m_bStopWhenGood = false;
    // More than a third of all records must agree: 30 records ask for 11 inliers.
    estimator.Scoring().m_nMinInliers = static_cast<int>(records.size()) / 3 + 1;
    if (!estimator.Run()) {
        return false;
    }
    std::set<int> inliers;
    estimator.GetInliers(inliers, 0);
    std::set<int> segments;
    std::vector<V3> points;
    // The inlier set mixes two kinds of key: zero and up is a record index, negative is a segment
    // coded as −1 − segment. So −1 means segment 0 and −3 means segment 2.
    for (const int e : inliers) {
        if (e < 0) {
            segments.insert(-1 - e);
        } else {
            points.push_back(Point(records[static_cast<std::size_t>(e)]));
        }
    }
    // Collinear inliers hold no plane. Points that coincide with the first tell no direction.
    bool collinear = true;
    if (!points.empty()) {
        const V3& q = points.front();
        std::size_t k = 1;
        while (k < points.size() && V3::Length(points[k] - q) == 0.0) {
            ++k;
        }
        if (k < points.size()) {
            const V3 d = Unit(points[k] - q);
            for (std::size_t x = k + 1; x < points.size() && collinear; ++x) {
                const V3 offset = points[x] - q;
                if (V3::Length(offset) > 0.0) {
                    // The absolute cosine lets points on either side of the first count as the
                    // same line. The tolerance of 0.001 is an angle of about 2.6 degrees; one
                    // point further off is enough to prove a plane.
                    collinear = !(std::fabs(std::fabs(V3::Dot(Unit(offset), d)) - 1.0) > 0.001);
                }
            }
        }
    }
    if (collinear) {
        return false;
    }
    good = segments;
    plane = FitPlaneLeastSquares(points);
    return true;
}

// Moves corners onto the plane by cutting the viewing rays of their image points. A ray that
// misses leaves its corner where it was. Segments run in ascending order, and each start is the
// corner shared with the segment before, so the end needs separate care only for the last segment.
void CztMarkerMatcher::ApplyPlaneToSegments(const CztPlane3D& plane, const std::set<int>& good,
                                            CztMatcherSegment* segments, int count) {
    for (int i = 0; i < count; ++i) {
        CztMatcherSegment& s = segments[i];
        if (!s.HasFirstPoint()) {
            continue;
        }
        V3 hit;
        if (good.contains(i)) {
            if (s.firstEndCamera && CutViewingRay(*s.firstEndCamera, s.imageStart, plane, hit)) {
                s.start = hit;
                // The start now comes from the plane, and −1, the value for no photo, takes the
                // place of its photo.
                s.firstEndId = -1;
            }
        } else if (i > 0) {
            // The plane does not hold this segment, but its start is also the end of the previous
            // one. If that one lies on the plane, the joint is cut from its end ray; if it has no
            // second image point, its known end is taken over.
            const CztMatcherSegment& previous = segments[i - 1];
            if (previous.HasSecondPoint()) {
                if (good.contains(i - 1) && previous.secondEndCamera &&
                    CutViewingRay(*previous.secondEndCamera, previous.imageEnd, plane, hit)) {
                    s.start = hit;
                }
            } else {
                s.start = previous.end;
            }
        }
    }
    if (count <= 0) {
        return;
    }
    CztMatcherSegment& last = segments[count - 1];
    V3 hit;
    if (last.HasSecondPoint() && good.contains(count - 1) && last.secondEndCamera &&
        CutViewingRay(*last.secondEndCamera, last.imageEnd, plane, hit)) {
        last.end = hit;
    }
}

// Fits one plane to the given records, applies it, then repeats on each run of segments the plane
// leaves out. It returns false only when this level finds no plane or is too deep. The results of
// the inner calls are not looked at: a stretch that cannot be refitted keeps the corners it had.
bool CztMarkerMatcher::FitPolylinePlanes(const std::vector<CztPointRobust>& records,
                                         const std::vector<int>& indices, CztMatcherSegment* segments,
                                         int count, const std::set<int>& parent, int depth) {
    if (depth > kMaxPlaneDepth) {
        return false;
    }
    std::set<int> good;
    CztPlane3D plane;
    if (!FitRobustPlane(records, indices, good, plane)) {
        return false;
    }
    // The same segments as one level up mean that no progress was made, so the recursion ends. The
    // outermost call passes an empty parent, so there a plane that holds no segment ends the fit
    // with true and nothing applied.
    if (good == parent) {
        return true;
    }
    ApplyPlaneToSegments(plane, good, segments, count);
    std::set<int> covered;
    for (const int key : indices) {
        covered.insert(records[static_cast<std::size_t>(key)].segment);
    }
    int run = 0;
    std::vector<int> stretch;
    // The set runs in ascending order, so neighbours on the line follow each other. With segments
    // 0 to 5 covered and 0, 1, 4, 5 good, segment 2 opens a stretch with 1 in front, 3 joins it
    // and 4 closes it: the refit sees 1, 2, 3, 4.
    for (const int c : covered) {
        if (!good.contains(c)) {
            // A stretch the plane leaves out is refitted with the good segments around it.
            if (run == 0 && good.contains(c - 1) && covered.contains(c - 1)) {
                AppendSegmentPoints(records, c - 1, stretch);
                run = 1;
            }
            AppendSegmentPoints(records, c, stretch);
            ++run;
        } else if (run >= 1) {
            AppendSegmentPoints(records, c, stretch);
            if (stretch.size() >= 3) {
                FitPolylinePlanes(records, stretch, segments, count, good, depth + 1);
            }
            run = 0;
            stretch.clear();
        }
    }
    // A stretch that reaches the end of the line has no good segment to close it and is refitted
    // here. A plane needs at least three records.
    if (run > 0 && stretch.size() >= 3) {
        FitPolylinePlanes(records, stretch, segments, count, good, depth + 1);
    }
    return true;
}

// The four lists run in parallel, one entry per corner, with −1 for a corner without a photo. On
// success positions holds n adjusted corners. Failures before the fit leave it as it was; a failed
// fit or a corner behind its camera leaves it empty.
bool CztMarkerMatcher::MatchPolylinePoints(std::int32_t polylinePhoto,
                                           const std::vector<CztVect2<double>>& imagePositions,
                                           std::vector<CztVect3<double>>& positions,
                                           const std::vector<std::int32_t>& photos,
                                           const std::vector<int>& fixed, int sampleTarget,
                                           std::vector<CztVect4<double>>* display) const {
    const std::size_t n = imagePositions.size();
    if (n < 3 || positions.size() != n || photos.size() != n || fixed.size() != n || !m_pDatabase) {
        return false;
    }
    CztMarkerTable markers;
    CztPointTable points;
    CollectLocatorMarkers(markers, points);

    std::map<std::int32_t, CztCamParam> cameras;
    // The set reads each shot once however many corners use it. Shots that are missing or not
    // calibrated get no entry, and cameraOf then gives null. Segments keep pointers into this map,
    // so it must not change afterwards.
    for (const std::int32_t serial : std::set<std::int32_t>(photos.begin(), photos.end())) {
        CztShot* shot = serial == -1 ? nullptr : m_pDatabase->GetShot(ZtMakeElementId(kKindShot, serial));
        if (shot && shot->m_camera.IsCalibrated()) {
            CztCamParam record;
            record.Reset();
            shot->m_camera.GetFrameParams(record, -1);
            cameras[serial] = record;
        }
    }
    auto cameraOf = [&](std::int32_t serial) -> const CztCamParam* {
        const auto found = serial == -1 ? cameras.end() : cameras.find(serial);
        return found == cameras.end() ? nullptr : &found->second;
    };

    std::vector<CztMatcherSegment> segments(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        CztMatcherSegment& s = segments[i];
        s.index = static_cast<std::int32_t>(i);
        s.firstEndId = photos[i];
        s.secondEndId = photos[i + 1];
        s.start = positions[i];
        s.end = positions[i + 1];
        s.imageStart = imagePositions[i];
        s.imageEnd = imagePositions[i + 1];
        // An end without a photo borrows the camera of the other end.
        s.firstEndCamera = photos[i] != -1 ? cameraOf(photos[i]) : cameraOf(photos[i + 1]);
        s.secondEndCamera = photos[i + 1] != -1 ? cameraOf(photos[i + 1]) : cameraOf(photos[i]);
    }
    // The ends lie in two different photos, so their image distance means nothing; such segments
    // add no length and no samples.
    auto isCrossing = [](const CztMatcherSegment& s) {
        return s.HasFirstPoint() && s.HasSecondPoint() && s.firstEndId != s.secondEndId;
    };

    double imageLength = 0.0;
    for (const CztMatcherSegment& s : segments) {
        if (!isCrossing(s)) {
            imageLength += V2::Length(s.Direction2D());
        }
    }
    if (!(std::fabs(imageLength) > 1e-10)) {
        return false;
    }
    // With 900 pixels, 4 corners and a target of 13 the spacing is 900 / (13 − 4 + 1) = 90, and a
    // 300 pixel segment gets k = int(300 / 90 + 3) = 6. A target at or below n makes the divisor
    // 1, and k is then 3 or 4.
    const double spacing =
        imageLength / (std::max(static_cast<double>(sampleTarget), static_cast<double>(n)) - n + 1.0);

    std::vector<CztPointRobust> records;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const CztMatcherSegment& s = segments[i];
        const int segment = static_cast<int>(i);
        if (isCrossing(s)) {
            continue;
        }
        // With no photo at either end there is nothing to match, so k + 1 records are spread
        // evenly on the known 3D segment, both ends included.
        if (!s.HasFirstPoint() && !s.HasSecondPoint()) {
            const V3 dw = s.Direction3D();
            const int k = static_cast<int>(V2::Length(s.Direction2D()) / spacing + 3.0);
            for (int j = 0; j <= k; ++j) {
                const V3 p = s.start + (static_cast<double>(j) / k) * dw;
                records.push_back({p.x, p.y, p.z, segment, false});
            }
            continue;
        }
        const std::int32_t photo = s.HasFirstPoint() ? s.firstEndId : s.secondEndId;
        const V2 dv = s.Direction2D();
        if (!(std::fabs(dv.x + dv.y) > 1e-10)) {
            continue;
        }
        const int k = static_cast<int>(V2::Length(dv) / spacing + 3.0);
        std::vector<V3> results(static_cast<std::size_t>(std::max(k, 0)), V3{0.0, 0.0, 0.0});
        // A fixed start keeps its given position as sample 0, and matching begins at sample 1.
        const int first = fixed[i] != 0 ? 1 : 0;
        if (first == 1 && k > 0) {
            results[0] = s.start;
        }
        // Each sample writes only its own result and its own failure; the first sample's failure is
        // the one passed on, whatever the number of threads.
        std::vector<std::exception_ptr> failures(static_cast<std::size_t>(std::max(k, 0)));
        {
            std::map<std::int32_t, CztShotView> views;
            std::vector<std::int32_t> tiled;
            // The guard refers to both containers, so they are declared before it and outlive it.
            const CztShotViewGuard guard(*this, views, tiled);
            SelectTargetShots(photo, views, markers, points, 3);
            AttachCalibratedSizeTiles(views, tiled);
            const CztSingleThreadedBlas blas;
            const V2 start = s.imageStart;
            ZtParallelFor(k - first, 1, true, [&](int begin, int end, int) {
                for (int j = first + begin; j < first + end; ++j) {
                    try {
                        // Each sample has its own observations and point, so threads share no
                        // output. The point counts only when some observation was confirmed.
                        CztObservationMap observations;
                        V3 X{0.0, 0.0, 0.0};
                        RankAndConfirmCandidates(photo, start + (static_cast<double>(j) / k) * dv, views,
                                                 observations, markers, points, X);
                        if (!observations.empty()) {
                            results[static_cast<std::size_t>(j)] = X;
                        }
                    } catch (CztImage::EException) {
                        // No template for this sample: it stays unmatched.
                    } catch (...) {
                        failures[static_cast<std::size_t>(j)] = std::current_exception();
                    }
                }
            });
        }
        for (const std::exception_ptr& failure : failures) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
        // Samples stop short of j = k, as that corner is the first sample of the next segment. The
        // flag marks the record at the segment's start.
        for (int j = 0; j < k; ++j) {
            const V3& p = results[static_cast<std::size_t>(j)];
            records.push_back({p.x, p.y, p.z, segment, j == 0});
        }
    }
    // The last corner has no segment after it, so when fixed it is added to the last segment, n −
    // 2.
    if (fixed[n - 1] != 0) {
        const V3& p = positions[n - 1];
        records.push_back({p.x, p.y, p.z, static_cast<int>(n) - 2, true});
    }

    // Pixels per unit step along each world axis, largest over the polyline photo's views.
    V3 u{0.0, 0.0, 0.0};
    V3 v{0.0, 0.0, 0.0};
    // The cameras are copied out of the views, so they can be used after the guard has let the
    // views go.
    std::vector<CztCamParam> axisCameras;
    {
        std::map<std::int32_t, CztShotView> views;
        std::vector<std::int32_t> tiled;
        const CztShotViewGuard guard(*this, views, tiled);
        SelectTargetShots(polylinePhoto, views, markers, points, 3);
        for (const auto& entry : views) {
            axisCameras.push_back(entry.second.camera);
        }
    }
    const V3 axes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    for (const CztCamParam& camera : axisCameras) {
        // At most the first five records serve as probes. Each is projected as it is and again one
        // unit along each axis; points that do not project are skipped.
        for (std::size_t r = 0; r < records.size() && r < 5; ++r) {
            const V3 P = Point(records[r]);
            V2 p0;
            if (!camera.ProjectDirection(P - camera.position, p0)) {
                continue;
            }
            for (int e = 0; e < 3; ++e) {
                V2 pe;
                if (!camera.ProjectDirection(P + axes[e] - camera.position, pe)) {
                    continue;
                }
                const V2 delta = pe - p0;
                // Sizes are compared without sign but the value is kept with it: of −40 and 25,
                // −40 stays.
                if (std::fabs(delta.x) > std::fabs(u[e])) {
                    u[e] = delta.x;
                }
                if (std::fabs(delta.y) > std::fabs(v[e])) {
                    v[e] = delta.y;
                }
            }
        }
    }
    const double axisValues[6] = {u.x, u.y, u.z, v.x, v.y, v.z};
    ZtMatcherSetAxes(axisValues);
    const CztSegmentContextGuard context;
    // The context holds a bare pointer, so the table must not be resized from here on.
    ZtMatcherSetSegments(segments.data());

    positions.clear();
    std::vector<int> indices(records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
        indices[k] = static_cast<int>(k);
    }
    if (!FitPolylinePlanes(records, indices, segments.data(), static_cast<int>(n) - 1, {})) {
        return false;
    }
    // Corner i is the start of segment i, and the end of the last segment adds the final one: n −
    // 1 segments give n corners.
    for (const CztMatcherSegment& s : segments) {
        positions.push_back(s.start);
    }
    positions.push_back(segments.back().end);
    if (display) {
        for (const CztPointRobust& r : records) {
            display->push_back({r.x, r.y, r.z, 100.0});
        }
    }
    // Each corner with a known camera must lie in front of it, that is, have a positive component
    // along the viewing axis taken from the rotation. One corner behind its camera rejects the
    // whole line.
    for (std::size_t i = 0; i < n; ++i) {
        const CztCamParam* camera = cameraOf(photos[i]);
        if (!camera) {
            continue;
        }
        const CztMatrix33& R = camera->rotation;
        const V3 axis{R.m[2], R.m[5], R.m[8]};
        if (V3::Dot(positions[i] - camera->position, axis) <= 0.0) {
            positions.clear();
            return false;
        }
    }
    return true;
}
