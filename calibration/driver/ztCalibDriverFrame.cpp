/*
 * Moves the reconstructed points and shots into a wanted position, orientation and scale, using
 * what m_pDriver supplies: known points, a coordinate system, point relations or an up axis code.
 * m_bAxesFixed and m_bScaleFixed carry the result from one step to the next; a relation with a
 * non-zero value, for example, is written only once the scale is fixed. ApplyPointRelations
 * therefore runs SetCoordinateFrame before it links and locks coordinates in m_pPointMap.
 * NormaliseFrame and OrientFromUpAxis work from the reconstruction's own points or a shot's pose,
 * and set neither flag themselves.
 */
#include "calibration/driver/ztCalibDriver.h"

#include "calibration/engine/ztConstraintResiduals.h"
#include "calibration/engine/ztPointAlignment.h"
#include "calibration/engine/ztSceneTransforms.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace {

// A relation value larger than this needs a known scale before it is applied.
constexpr double kZtValueTolerance = 1e-14;
// Below this sum of squared lengths the scale factor is not defined.
constexpr double kZtTinyLengthSum = 1e-20;

// Starts as the identity. Record() wraps the array instead of copying it, so a function that fills
// the record fills values, and the struct must outlive each record taken from it.
struct CztMatrix4 {
    double values[16]{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    mthMatrix Record() { return mthMatrix{4, 4, 0, values}; }
};

} // namespace

// Tries the sources in order and stops at the first alignment that succeeds: fixed known points,
// then known points without that restriction, then the coordinate system. If none of them applies,
// axesStatus holds the failed alignment and scaleStatus is not written, so the caller must
// initialise it. coordSystemUsed says that the system was tried, not that both of its steps
// succeeded.
void CztCalibDriver::SetCoordinateFrame(int& axesStatus, int& scaleStatus, bool& coordSystemUsed) {
    coordSystemUsed = false;
    axesStatus = AlignToKnownPoints(true);
    if (axesStatus == kZtCalibDone) {
        scaleStatus = kZtCalibDone;
        return;
    }
    axesStatus = AlignToKnownPoints(false);
    if (axesStatus == kZtCalibDone) {
        scaleStatus = kZtCalibDone;
        return;
    }
    if (m_pDriver->GetCoordinateSystem() != nullptr) {
        axesStatus = ApplyCoordinateSystemAxes();
        scaleStatus = ApplyCoordinateSystemScale();
        coordSystemUsed = true;
    }
}

// Pairs each kept, initialised point with its known position and fits one similarity to the pairs.
// A similarity carries rotation, translation and scale, which is why success sets both flags. With
// fewer than three pairs nothing is moved and kZtCalibNoAlignment is returned.
int CztCalibDriver::AlignToKnownPoints(bool fixedOnly) {
    const std::set<int> computed = KeptInitPoints();
    std::map<int, CztVect3<double>> known;
    m_pDriver->GetKnownPoints(known, fixedOnly);
    ZtPointDeque current;
    ZtPointDeque target;
    for (int id : computed) {
        auto it = known.find(id);
        CztVect3<double> position;
        // Both tests come before either push, so current[i] and target[i] refer to the same point.
        if (it != known.end() && ReadPoint(id, position) == kZtCalibDone) {
            current.push_back(position);
            target.push_back(it->second);
        }
    }
    CztMatrix4 transform;
    if (current.size() < 3 || !ZtSimilarityFromPointPairs(current, target, transform.values)) {
        return kZtCalibNoAlignment;
    }
    const int status = ApplyTransform(transform.Record(), true);
    if (status == kZtCalibDone) {
        m_bScaleFixed = true;
        m_bAxesFixed = true;
    }
    return status;
}

int CztCalibDriver::ApplyCoordinateSystemAxes() {
    const CztCoordSystem_Itf* system = m_pDriver->GetCoordinateSystem();
    // Having no system counts as done but leaves m_bAxesFixed as it was, so the status alone does
    // not prove that the axes are fixed.
    if (system == nullptr) {
        return kZtCalibDone;
    }
    const int status =
        ApplyCoordinateSystem(system->GetOrigin(), system->GetFirstAxis(), system->GetSecondAxis());
    if (status == kZtCalibDone) {
        m_bAxesFixed = true;
    }
    return status;
}

int CztCalibDriver::ApplyCoordinateSystemScale() {
    const CztCoordSystem_Itf* system = m_pDriver->GetCoordinateSystem();
    if (system == nullptr) {
        return kZtCalibDone;
    }
    int a = -1;
    int b = -1;
    system->GetReferencePoints(a, b);
    const int status = ScaleToDistance(a, b, system->GetReferenceDistance());
    if (status == kZtCalibDone) {
        m_bScaleFixed = true;
    }
    return status;
}

int CztCalibDriver::ApplyPointRelations() {
    int axes = 0;
    int scale = 0;
    bool used = false;
    SetCoordinateFrame(axes, scale, used);
    // The flag is tested rather than the returned status, so axes fixed by an earlier call are
    // accepted too.
    if (!m_bAxesFixed) {
        return kZtCalibNoOrientation;
    }
    std::map<int, CztPtRelation_Itf*> relations;
    m_pDriver->GetPointRelations(relations);
    for (const auto& [id, relation] : relations) {
        // Kinds 0 to 2 double as the coordinate index, so a relation of kind 1 ties coordinate 1
        // of its points.
        if (relation != nullptr && relation->GetKind() >= 0 && relation->GetKind() <= 2) {
            ApplyPointRelation(relation, relation->GetKind());
        }
    }
    std::map<int, CztVect3<double>> known;
    // Fixed known points are written after the relations, so theirs is the last value set. A point
    // is locked only when all three coordinates were accepted.
    m_pDriver->GetKnownPoints(known, true);
    for (const auto& [track, position] : known) {
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
            ok = SetPointCoordinate(track, k, position[k]) == kZtCalibDone;
        }
        if (ok) {
            if (CztENode* node = m_pPointMap->GetSon(track)) {
                node->Compute();
            }
            for (int k = 0; k < 3; ++k) {
                LockPointCoordinate(track, k, true);
            }
        }
    }
    m_pPointMap->Compute();
    return kZtCalibDone;
}

// Ties coordinate k of the relation's points to one reference point, then may give that point a
// value. Mode 0 writes the value and locks it, mode 1 writes it only if the reference has no
// readable coordinate yet, and other modes only link.
void CztCalibDriver::ApplyPointRelation(CztPtRelation_Itf* relation, int k) {
    std::vector<int> members;
    relation->GetPoints(members);
    const std::set<int> kept = Kept(std::set<int>(members.begin(), members.end()), 3);
    if (kept.empty()) {
        return;
    }
    std::vector<int> points;
    // The lowest id is the fallback. With kept points 4, 7 and 9, of which 7 and 9 have a readable
    // coordinate, the loop picks 7.
    int ref = *kept.begin();
    bool refFound = false;
    for (int id : kept) {
        double value = 0.0;
        if (GetPointCoordinate(id, k, value) == kZtCalibDone) {
            if (!refFound) {
                ref = id;
                refFound = true;
            }
            points.push_back(id);
        } else if (m_pPointMap->GetSon(id) != nullptr) {
            points.push_back(id);
        }
    }
    if (points.empty() || m_pPointMap->GetSon(ref) == nullptr) {
        return;
    }
    LinkPointCoordinate(points, ref, k);
    const int mode = relation->GetMode();
    double current = 0.0;
    const bool refKnown = GetPointCoordinate(ref, k, current) == kZtCalibDone;
    if ((!refKnown && mode == 1) || mode == 0) {
        const double value = relation->GetValue();
        // Zero means the same at every scale, but a value such as 5 does not until the scale is
        // fixed. Returning here keeps the links and skips both the value and the lock.
        if (!m_bScaleFixed && std::fabs(value) > kZtValueTolerance) {
            return;
        }
        SetPointCoordinate(ref, k, value);
    }
    if (mode == 0) {
        LockPointCoordinate(ref, k, true);
    }
}

// Finds the factor s that minimises the sum of (d - s*l)^2 over the relations, where l is the
// present length and d the wanted one; this gives sum(d*l) / sum(l*l). Lengths 1 and 2 with wanted
// 3 and 5 give (3 + 10) / (1 + 4) = 2.6. A null remembered set admits every id found; otherwise
// only its ids are used, and they are enabled again. The count returned covers the relations
// measured, even if no scale was applied.
int CztCalibDriver::ScaleFromRelation(int kind, const std::set<int>* remembered, bool addSphere) {
    std::set<int> ids;
    m_pDriver->FindPointRelations(true, kind, false, {}, ids);
    double sumDl = 0.0;
    double sumLl = 0.0;
    int count = 0;
    std::vector<std::tuple<int, int, double>> spheres;
    for (int id : ids) {
        if (remembered != nullptr && remembered->count(id) == 0) {
            continue;
        }
        CztPtRelation_Itf* relation = m_pDriver->GetPointRelation(id);
        if (relation == nullptr) {
            continue;
        }
        if (remembered != nullptr) {
            relation->SetEnabled(true);
        }
        std::vector<int> members;
        relation->GetPoints(members);
        if (members.size() < 2) {
            continue;
        }
        CztVect3<double> p;
        CztVect3<double> q;
        if (ReadPoint(members[0], p) != kZtCalibDone || ReadPoint(members[1], q) != kZtCalibDone) {
            continue;
        }
        const double l =
            std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
        const double d = relation->GetValue();
        sumDl += d * l;
        sumLl += l * l;
        ++count;
        if (addSphere) {
            spheres.emplace_back(members[0], members[1], d);
        }
    }
    // Coincident points would make the divisor zero or nearly so; the scale and its flag are then
    // left alone.
    if (count > 0 && sumLl >= kZtTinyLengthSum) {
        ApplyScale(sumDl / sumLl);
        m_bScaleFixed = true;
    }
    // The spheres go on after the scale, so that the scale moves the points they hold.
    for (const auto& [p, q, d] : spheres) {
        auto* centre = m_pPointMap->GetSon(p);
        auto* moving = dynamic_cast<CztENodeCompositeVector*>(m_pPointMap->GetSon(q));
        // The constraint goes into slot 3 of the second point, so points without a fourth slot are
        // passed over. This happens whether or not a scale was applied above.
        if (centre != nullptr && moving != nullptr && moving->GetSonCount() > 3) {
            moving->SetSon(3, ZtNewDistanceConstraint(centre, d));
        }
    }
    return count;
}

void CztCalibDriver::ApplyDistanceConstraints() { ScaleFromRelation(6, nullptr, true); }

// Unlike the distance constraints, these only set the scale: no sphere holds the points at the
// distance afterwards.
void CztCalibDriver::ApplyReferenceDistances(const std::set<int>& remembered) {
    ScaleFromRelation(7, &remembered, false);
}

void CztCalibDriver::RepairNegativeFocals() {
    std::set<int> shots;
    CollectInitShotIds(shots);
    for (int frame : shots) {
        double focal = 0.0;
        if (GetShotSon(frame, CztENodeCamera::kFocalLength, &focal) != kZtCalibDone || focal > 0.0) {
            continue;
        }
        CztCamParam record;
        record.Reset();
        // The record is read before anything changes, so a shot without one keeps both its focal
        // length and its pose.
        if (GetShotCamParam(frame, record) != kZtCalibDone) {
            continue;
        }
        // Half a turn about the optical axis with a positive focal length images every point at
        // the same pixel.
        CztMatrix34 pose = record.GetPoseMatrix();
        // The first eight entries are the top two rows of the 3x4 pose, translation included, so
        // camera x and y change sign while depth stays. With focal -2, x = 3 and depth 6 the image
        // is at -1; afterwards 2 * -3 / 6 is again -1. Focal length and pose must change together.
        for (int j = 0; j < 8; ++j) {
            pose.m[j] = -pose.m[j];
        }
        const double positive = -focal;
        SetShotSon(frame, CztENodeCamera::kFocalLength, &positive, true);
        SetShotPose(frame, pose);
        if (CztENode* shot = m_pShotMap->GetSon(frame)) {
            shot->Compute();
        }
    }
}

// Takes the first computed shot as the reference and turns two camera directions, chosen by the up
// axis code, into world points one unit from its centre. Those points define axes 0 and 1 of the
// new frame, with the camera centre as origin.
void CztCalibDriver::OrientFromUpAxis() {
    if (m_computedShots.empty()) {
        return;
    }
    CztCamParam record;
    record.Reset();
    auto* shot = dynamic_cast<CztNodeShot*>(m_pShotMap->GetSon(*m_computedShots.begin()));
    if (shot == nullptr) {
        return;
    }
    // Brings the node up to date before its pose is copied into the record.
    shot->Compute();
    shot->GetCameraRecord(record);
    static const double kDirections[6][2][3] = {
        {{0, 1, 0}, {1, 0, 0}},  {{-1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}},
        {{0, -1, 0}, {1, 0, 0}}, {{-1, 0, 0}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, 1}},
    };
    const int code = m_pDriver->GetUpAxisCode();
    double a[3] = {0, 0, 0};
    double b[3] = {0, 0, 0};
    if (code >= 0 && code < 6) {
        std::copy(kDirections[code][0], kDirections[code][0] + 3, a);
        std::copy(kDirections[code][1], kDirections[code][1] + 3, b);
    }
    const CztMatrix33& r = record.rotation;
    const CztVect3<double>& o = record.position;
    // Adds rotation times direction to the camera centre. For code 2, a is (-1, 0, 0), so pa is
    // the centre minus the first column of the rotation.
    const CztVect3<double> pa{o.x + r.m[0] * a[0] + r.m[1] * a[1] + r.m[2] * a[2],
                              o.y + r.m[3] * a[0] + r.m[4] * a[1] + r.m[5] * a[2],
                              o.z + r.m[6] * a[0] + r.m[7] * a[1] + r.m[8] * a[2]};
    const CztVect3<double> pb{o.x + r.m[0] * b[0] + r.m[1] * b[1] + r.m[2] * b[2],
                              o.y + r.m[3] * b[0] + r.m[4] * b[1] + r.m[5] * b[2],
                              o.z + r.m[6] * b[0] + r.m[7] * b[1] + r.m[8] * b[2]};
    CztMatrix4 transform;
    mthMatrix record4 = transform.Record();
    if (ZtCoordinateSystemTransform(o, pa, 0, pb, 1, &record4) == kZtCalibDone) {
        ApplyTransform(record4, true);
    }
}

// Centres the points by medians, which a few far outliers hardly move, and scales so that two
// chosen points end up target apart. With axesFixed the frame step is skipped and only the scale
// changes. A failure in either step is reported as kZtCalibNotNormalised.
int CztCalibDriver::NormaliseFrame(double target, bool axesFixed) {
    std::set<int> ids;
    CollectInitPointIds(ids);
    if (ids.size() <= 2) {
        return kZtCalibNotNormalised;
    }
    std::vector<std::pair<int, CztVect3<double>>> points;
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<double> zs;
    for (int id : ids) {
        CztVect3<double> p;
        if (ReadPoint(id, p) == kZtCalibDone) {
            points.emplace_back(id, p);
            xs.push_back(p.x);
            ys.push_back(p.y);
            zs.push_back(p.z);
        }
    }
    if (points.empty()) {
        return kZtCalibNotNormalised;
    }
    // Each coordinate is sorted on its own, so the centre need not coincide with an actual point.
    // For an even count the upper middle is taken: index 2 of 4.
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    std::sort(zs.begin(), zs.end());
    const std::size_t n = points.size();
    const CztVect3<double> centre{xs[n / 2], ys[n / 2], zs[n / 2]};
    std::vector<std::pair<double, int>> distances;
    std::map<int, CztVect3<double>> byId(points.begin(), points.end());
    for (const auto& [id, p] : points) {
        const double d = std::sqrt((p.x - centre.x) * (p.x - centre.x) + (p.y - centre.y) * (p.y - centre.y) +
                                   (p.z - centre.z) * (p.z - centre.z));
        distances.emplace_back(d, id);
    }
    // Equal distances are ordered by id, which keeps the choice of both points repeatable.
    std::sort(distances.begin(), distances.end());
    const int nearId = distances.front().second;
    const int medianId = distances[n / 2].second;
    const double medianDistance = distances[n / 2].first;
    std::vector<double> lower;
    // Only the half nearest the centre is used for the y level, and at least one point so that
    // lower is not empty.
    for (std::size_t i = 0; i < std::max<std::size_t>(1, n / 2); ++i) {
        lower.push_back(byId[distances[i].second].y);
    }
    std::sort(lower.begin(), lower.end());
    const std::size_t m = lower.size();
    // A fiftieth of the values, rounded up, so skip is at least 1 and the index stays in range.
    // With m = 120, skip is 3 and yg is lower[117], leaving the two largest values above it.
    const std::size_t skip = (m + 49) / 50;
    const double yg = lower[m - skip];
    if (medianDistance < 0.0) {
        return kZtCalibNotNormalised;
    }
    if (!axesFixed) {
        CztCalibFrame frame;
        frame.origin = {centre.x, yg, centre.z};
        frame.first = {-1.0, 0.0, 0.0};
        frame.firstAxis = 0;
        frame.second = {0.0, -1.0, 0.0};
        frame.secondAxis = 1;
        if (ApplyFrame(frame) != kZtCalibDone) {
            return kZtCalibNotNormalised;
        }
    }
    // The scale needs two real points, so the one nearest the centre stands in for the centre
    // itself.
    return ScaleToDistance(nearId, medianId, target) == kZtCalibDone ? kZtCalibDone : kZtCalibNotNormalised;
}
