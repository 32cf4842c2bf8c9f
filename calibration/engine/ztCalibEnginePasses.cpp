// The engine passes the driver runs between adjustments: triangulating new points with a rejection
// around the median residual, removing points whose residual has grown, refining cameras one at a
// time against fixed points, and placing cameras from known motion-control values.
#include "calibration/engine/ztCalibEngine.h"
#include "calibration/engine/ztGraphMinimization.h"
#include "calibration/engine/ztPointAlignment.h"
#include "numerics/geometry/ztGeometry.h"
#include "numerics/mth/mthArithmetic.h"
#include "numerics/ztRotation.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using V3 = CztVect3<double>;

// Limit on a point's mean residual. The checks below pair it with a relative limit, twice the
// median or twice the previous residual, except when RemoveBadPoints is asked to judge by this
// value alone.
constexpr double kBadResidual = 3.0;

} // namespace

// Walks the point's observations in index order and returns the first shot that exists and is
// initialised. Null covers a missing observation table, an unobserved point and a point seen just
// by undefined shots.
CztNodeShot* CztCalibEngine::FirstDefinedObservingShot(int point) const {
    if (m_pObservations == nullptr) {
        return nullptr;
    }
    const auto& byPoint = m_pObservations->GetSecondHalf();
    auto observed = byPoint.find(point);
    if (observed == byPoint.end()) {
        return nullptr;
    }
    for (const auto& [shotId, position] : observed->second) {
        auto* shot = dynamic_cast<CztNodeShot*>(m_pShotMap->GetSon(shotId));
        if (shot != nullptr && shot->IsInit()) {
            return shot;
        }
    }
    return nullptr;
}

// Casts one ray per initialised observing shot, solves for the point nearest them while holding
// its known coordinates, and writes the result to the point's leaves. It fails without a node,
// observations or a finite solution.
int CztCalibEngine::TriangulatePoint(int point, bool refine) {
    CztENode* node = m_pPointMap->GetSon(point);
    if (node == nullptr || m_pObservations == nullptr) {
        return kZtCalibFailed;
    }
    const auto& byPoint = m_pObservations->GetSecondHalf();
    auto observed = byPoint.find(point);
    if (observed == byPoint.end() || observed->second.empty()) {
        return kZtCalibFailed;
    }
    std::set<int> shots;
    std::vector<V3> origins;
    std::vector<V3> directions;
    for (const auto& [shotId, pixel] : observed->second) {
        auto* shot = dynamic_cast<CztNodeShot*>(m_pShotMap->GetSon(shotId));
        if (shot == nullptr || !shot->IsInit()) {
            continue;
        }
        shots.insert(shotId);
        shot->Compute();
        CztCamParam record;
        shot->GetCameraRecord(record);
        V3 direction = record.PixelToWorldRay(pixel);
        const double length = V3::Length(direction);
        // Written as a negated test so that NaN is caught too. The ray is dropped before the
        // division by its length, but its shot stays in the set that the refinement uses.
        if (!(length > 0.0) || !std::isfinite(length)) {
            continue;
        }
        origins.push_back(record.position);
        directions.push_back((1.0 / length) * direction);
    }
    bool known[3];
    V3 current;
    for (int k = 0; k < 3; ++k) {
        const CztENodeLeaf<double>* leaf = ZtPointCoordinateLeaf(node, k);
        // An initialised coordinate goes to the solver as known. For an uninitialised one the
        // value is passed along too, but its flag tells the solver to find it.
        known[k] = leaf != nullptr && leaf->IsInit();
        current[k] = leaf != nullptr ? leaf->GetValue() : 0.0;
    }
    double solved[4];
    if (!ZtSolveConstrainedPoint(origins, directions, mthVectMake(solved, 4), known, current)) {
        return kZtCalibFailed;
    }
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(solved[k]) || SetPointCoordinate(point, k, solved[k]) != kZtCalibDone) {
            return kZtCalibFailed;
        }
    }
    if (refine) {
        // Quiet mode covers just this refinement. Its result is not examined: once the coordinates
        // are written, the point counts as triangulated.
        m_bQuiet = true;
        RefinePoint(point, shots);
        m_bQuiet = false;
    }
    return kZtCalibDone;
}

// Places each listed point that is still undefined, records its residual as the baseline for later
// checks, then undefines those that stand out from the median. Returns done as soon as one point
// was triangulated, even if the checks afterwards reject it.
int CztCalibEngine::TriangulateNewPoints(const std::set<int>& points, bool removeOutliers,
                                         std::set<int>* newPoints) {
    // The progress counts that removeOutliers asks for live in the driver's progress record; the
    // engine has none to update.
    (void)removeOutliers;
    int status = kZtCalibFailed;
    // The residuals below are measured over this set, so it is rebuilt first to take in cameras
    // initialised since the last pass.
    m_computedShots.clear();
    CollectInitShotIds(m_computedShots);
    const CztEResidualMap* residuals = m_bUseResidualStore ? &m_residuals : nullptr;

    std::set<int> triangulated;
    for (int point : points) {
        CztENode* node = m_pPointMap->GetSon(point);
        if (node == nullptr || node->IsInit()) {
            continue;
        }
        if (TriangulatePoint(point, true) != kZtCalibDone) {
            continue;
        }
        status = kZtCalibDone;
        triangulated.insert(point);
    }
    // A robust engine sets a new point's gross errors aside before the point is judged: the point
    // keeps its good observations instead of failing the median rule with them.
    if (GetRobustScale() > 0.0 && !triangulated.empty()) {
        // The points serve both as the ones to judge and as the ones that may be moved, since they
        // were placed just now. The call can leave a point undefined, which is why the next loop
        // tests IsInit again.
        SetAsideBadObservations(m_computedShots, triangulated, triangulated);
    }

    std::vector<double> values;
    std::map<int, double> added;
    for (int point : triangulated) {
        CztENode* node = m_pPointMap->GetSon(point);
        if (node == nullptr || !node->IsInit()) {
            continue;
        }
        const double residual =
            ZtMeanProjectionResidual(m_pObservations.get(), residuals, &m_covariances, m_pShotMap,
                                     m_pPointMap, m_computedShots, {point}, true);
        values.push_back(residual);
        added[point] = residual;
        CztPointCheckRecord& record = m_pointChecks[point];
        // RemoveBadPoints reads this as the previous residual. When it runs at the end of this
        // pass, a new point is compared with its own fresh value and so does not look as if it had
        // grown.
        record.residual = residual;
        record.pointSet = {point};
        record.seen = false;
        m_computedPoints.insert(point);
    }
    std::set<int> removed;
    if (added.empty()) {
        // Cameras placed since the last pass can show that an older point was wrong: the check runs
        // even when nothing new was triangulated, so that bad points leave before the next adjustment.
        RemoveBadPoints(removed, false);
        return status;
    }
    std::set<int> fresh;
    for (const auto& [point, residual] : added) {
        fresh.insert(point);
    }
    // With one or two values the median says nothing about which point is the odd one, so no point
    // is rejected here.
    if (values.size() > 2) {
        std::sort(values.begin(), values.end());
        const double median = values[values.size() / 2];
        // A median at or above the limit means that at least about half the points fit badly, so
        // the spread cannot single out a few of them and none is rejected.
        if (median < kBadResidual) {
            // For residuals 0.5, 0.8, 1.0 and 5.0 the median is the element at index 2, 1.0; the
            // threshold is max(2.0, 3.0) = 3.0 and the last point goes. A median of 2.0 would
            // raise the threshold to 4.0.
            const double threshold = std::max(2.0 * median, kBadResidual);
            for (const auto& [point, residual] : added) {
                if (residual < threshold || (m_pDriver != nullptr && !m_pDriver->IsTrackRemovable(point))) {
                    continue;
                }
                for (int k = 0; k < 3; ++k) {
                    // The point is undefined rather than removed: its node stays in the map, and
                    // because the loop above skips initialised nodes only, a later pass can
                    // triangulate it again.
                    UndefinePointCoordinate(point, k);
                }
                m_pPointMap->Compute();
                m_pointChecks[point].seen = false;
                m_computedPoints.erase(point);
                fresh.erase(point);
            }
        }
    }
    RemoveBadPoints(removed, false);
    if (!removed.empty() && newPoints != nullptr) {
        *newPoints = fresh;
    }
    return status;
}

// Measures every computed point again and takes the bad ones out of the map, the check records and
// the computed set, adding them to removed. With all set, the absolute limit decides alone and a
// point without a defined observing shot goes as well.
void CztCalibEngine::RemoveBadPoints(std::set<int>& removed, bool all) {
    const CztEResidualMap* residuals = m_bUseResidualStore ? &m_residuals : nullptr;
    // A copy, because the loop erases from m_computedPoints.
    const std::set<int> points = m_computedPoints;
    for (int point : points) {
        CztENode* node = m_pPointMap->GetSon(point);
        CztNodeShot* reference =
            node != nullptr && node->IsInit() ? FirstDefinedObservingShot(point) : nullptr;
        const bool hasValue = reference != nullptr;
        bool bad = false;
        if (hasValue) {
            CztPointCheckRecord& record = m_pointChecks[point];
            // Must be read before the new residual overwrites it below; growth is thus measured
            // from the previous check, not from the first one.
            const double previous = record.residual;
            const bool seenBefore = record.seen;
            record.seen = true;
            GetPoint(point, record.position);
            reference->Compute();
            reference->GetCameraRecord(record.referenceCamera);
            record.residual =
                ZtMeanProjectionResidual(m_pObservations.get(), residuals, &m_covariances, m_pShotMap,
                                         m_pPointMap, m_computedShots, {point}, true);
            if (!seenBefore) {
                record.valid = true;
            }
            // With a previous residual of 2.0, a new one of 3.5 passes the limit of 3.0 but not
            // 4.0, so the point stays unless all is set; 4.5 removes it either way.
            bad = all ? record.residual > kBadResidual
                      : record.residual > kBadResidual && record.residual > 2.0 * previous;
        } else {
            bad = all;
        }
        // The driver can veto a removal; its point keeps its updated check record.
        if (!bad || (m_pDriver != nullptr && !m_pDriver->IsTrackRemovable(point))) {
            continue;
        }
        m_pPointMap->RemoveSon(point);
        m_pointChecks.erase(point);
        m_computedPoints.erase(point);
        removed.insert(point);
    }
}

// Locks the points and the shared camera blocks, then adjusts each shot alone with the parameters
// in mask left free. Shots that do not end with result 0 are added to failed. The status is done
// if one shot succeeded, but a cancellation takes precedence; an empty set of shots gives failed.
int CztCalibEngine::RefineShotsFromPoints(const std::set<int>& shots, const std::set<int>& points, int mask,
                                          std::set<int>& failed, bool report, int option) {
    (void)option;
    // This first level is the one kept: the single Restore at the end uses it to undo the locks on
    // both maps.
    const int level = m_lockStack.Push(m_pShotMap, true);
    m_lockStack.Push(m_pPointMap, false);
    {
        CztEVisitorLockSetter lockPoints(true, true);
        lockPoints.Visit(m_pPointMap);
    }
    // Refining one shot must not shift parameters that other shots share with it.
    SetSharedCameraBlockLocks(true);

    bool cancelled = false;
    int status = kZtCalibFailed;
    const CztEResidualMap* residuals = m_bUseResidualStore ? &m_residuals : nullptr;
    int index = 0;
    for (auto it = shots.begin(); it != shots.end() && !cancelled; ++it, ++index) {
        const int shot = *it;
        // Locks the bits that mask leaves out: a mask of 0x038, the three angles, holds the
        // position and the intrinsics.
        SetShotParamLock(shot, kZtLockAll & ~mask, true, false);
        const std::set<int> moving{shot};
        auto run = [&] {
            // Built anew on each call, so a second run starts from the graph as motion control
            // left it.
            CztEGraphMinimization setup(m_pObservations.get(), residuals, &m_covariances, m_pShotMap,
                                        m_pPointMap, this);
            return setup.Run(moving, points, moving, {}, m_dTolerance);
        };
        int result = run();
        if (result == 0 || result == 3) {
            // Has to be set before ApplyMotionControl, which skips frames not marked as
            // initialised. If given values were applied, the graph has changed and the shot is
            // refined once more; that second result is the one judged below.
            m_initialisedShots[shot] = true;
            if (m_bUseFlagSets && ApplyMotionControl()) {
                result = run();
            }
        }
        if (result == 1) {
            cancelled = true;
        } else if (result != 0) {
            failed.insert(shot);
        } else {
            status = kZtCalibDone;
        }
        if (report && !ReportStep(index, static_cast<int>(shots.size()))) {
            // Cancelling ends the loop instead of returning, so the locks are still restored.
            cancelled = true;
        }
    }
    m_lockStack.Restore(level, true);
    return cancelled ? kZtCalibCancelled : status;
}

int CztCalibEngine::RefineShotsFromPointsAll(const std::set<int>& shots, const std::set<int>& points,
                                             std::set<int>& failed, bool report, int option) {
    // As the mask, kZtLockAll leaves kZtLockAll & ~kZtLockAll = 0 bits to lock, so the shot's own
    // parameters are all released to the adjustment.
    return RefineShotsFromPoints(shots, points, kZtLockAll, failed, report, option);
}

namespace {

constexpr int kPositionBits[3] = {0x001, 0x002, 0x004};
constexpr int kAngleBits[3] = {0x008, 0x010, 0x020};
// Below this a difference of positions divides nothing: the factor or the alignment is skipped.
constexpr double kTinyLength = 1e-12;

// The intrinsic flag bits in the order they are written, with the camera son and the index of
// the leaf in a vector son (-1: the son is the leaf).
struct IntrinsicLeaf {
    int bit;
    int son;
    int index;
};
constexpr IntrinsicLeaf kIntrinsicLeaves[] = {
    {0x040, CztENodeCamera::kFocalLength, -1},   {0x400, CztENodeCamera::kDistortion, -1},
    {0x080, CztENodeCamera::kAspectRatio, -1},   {0x100, CztENodeCamera::kPrincipalPoint, 0},
    {0x200, CztENodeCamera::kPrincipalPoint, 1},
};

// [s R | t] as a 4 x 4 record for ApplyTransform.
mthMatWrap Transform4(double s, const double R[9], const V3& t) {
    mthMatWrap m(mthMatZeros(4, 4));
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // R is row-major and the scale goes into the rotation part alone; t is stored unscaled
            // in the last column.
            mthMatElt(m, r, c) = s * R[3 * r + c];
        }
        mthMatElt(m, r, 3) = t[r];
    }
    mthMatElt(m, 3, 3) = 1.0;
    return m;
}

mthMatWrap Transform4(const double T[16]) {
    mthMatWrap m(4, 4);
    for (int k = 0; k < 16; ++k) {
        // T is row-major: T[7] lands in row 1, column 3, the y translation.
        mthMatElt(m, k / 4, k % 4) = T[k];
    }
    return m;
}

// out = A B^T of row-major 3 x 3 matrices.
void MultiplyByTranspose(const double A[9], const double B[9], double out[9]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Each entry is a row of A times a row of B. The result is written while both inputs
            // are still being read, so out must not be the same array as A or B.
            out[3 * r + c] = A[3 * r] * B[3 * c] + A[3 * r + 1] * B[3 * c + 1] + A[3 * r + 2] * B[3 * c + 2];
        }
    }
}

// The similarity that takes the segment between the two current positions onto the segment
// between the two given ones; false when either segment is too short to give a direction.
bool SimilarityFromTwoPoints(const ZtPointDeque& current, const ZtPointDeque& given, double& s, double R[9],
                             V3& t) {
    const V3 da = current[1] - current[0];
    const V3 db = given[1] - given[0];
    const double la = V3::Length(da);
    const double lb = V3::Length(db);
    // The negated form also turns away NaN lengths, and nothing is written to s, R or t before
    // this point.
    if (!(la >= kTinyLength && lb >= kTinyLength)) {
        return false;
    }
    CztMatrix33 ra;
    CztMatrix33 rb;
    ZtRotationFromDirection(ra, (1.0 / la) * da);
    ZtRotationFromDirection(rb, (1.0 / lb) * db);
    // Undoes the rotation belonging to the current direction, then applies the one for the given
    // direction. Two points leave the roll about their line open; it follows from how
    // ZtRotationFromDirection completes its axes.
    MultiplyByTranspose(rb.m, ra.m, R);
    s = lb / la;
    // Chosen so that the first point lands exactly. With R the identity, current x values 1 and 3
    // and given ones 10 and 16, s is 6 / 2 = 3 and t.x is 10 - 3 * 1 = 7; the second point gives 3
    // * 3 + 7 = 16.
    t = given[0];
    for (int r = 0; r < 3; ++r) {
        t[r] -= s * (R[3 * r] * current[0].x + R[3 * r + 1] * current[0].y + R[3 * r + 2] * current[0].z);
    }
    return true;
}

} // namespace

// What the flag sets applied before left: the frames that gave each position and angle bit, the
// bits given so far, and whether this pass aligned the scene to given positions.
struct CztCalibEngine::CztMotionControlState {
    std::map<int, std::set<int>> groups;
    int appliedMask = 0;
    bool aligned = false;
};

// Applies the flag sets of initialised shots that were not applied before, after first aligning
// the scene to fully given positions. Returns true when at least one set was applied, which tells
// the caller to refine again.
bool CztCalibEngine::ApplyMotionControl() {
    if (!m_bUseFlagSets || m_flagSetShots.size() == m_flagSets.size()) {
        return false;
    }
    // Collected before the loop, so it describes earlier passes; the Apply methods add to it as
    // this pass goes on.
    CztMotionControlState state = CollectAppliedMotionControl();
    state.aligned = AlignToGivenPositions();

    bool changed = false;
    for (auto& [frame, flags] : m_flagSets) {
        auto* shot = dynamic_cast<CztNodeShot*>(m_pShotMap->GetSon(frame));
        auto initialised = m_initialisedShots.find(frame);
        if (flags.m_nFlags == 0 || m_flagSetShots.count(frame) != 0 || shot == nullptr || !shot->IsInit() ||
            initialised == m_initialisedShots.end() || !initialised->second) {
            continue;
        }
        const int mask = flags.m_nFlags;
        // Rotation comes before position: turning the whole scene moves this shot's centre, and
        // the position step then reads the moved centre and corrects it.
        ApplyGivenRotation(frame, flags, mask, *shot, state);
        ApplyGivenPosition(frame, flags, mask, *shot, state);
        ApplyGivenIntrinsics(frame, flags, mask, *shot);
        // Marks the set as used, so that later adjustments are free to change values that were not
        // fixed.
        m_flagSetShots.insert(frame);
        shot->Invalidate();
        shot->Compute();
        changed = true;
    }
    if (changed) {
        ApplyParameterRanges();
    }
    return changed;
}

// Leaves position untouched and returns false when the shot gives no camera record.
bool CztCalibEngine::CurrentShotPosition(int frame, CztVect3<double>& position) {
    CztCamParam record;
    if (GetShotCamParam(frame, record) != kZtCalibDone) {
        return false;
    }
    position = record.position;
    return true;
}

CztCalibEngine::CztMotionControlState CztCalibEngine::CollectAppliedMotionControl() const {
    CztMotionControlState state;
    for (int frame : m_flagSetShots) {
        auto flags = m_flagSets.find(frame);
        if (flags == m_flagSets.end()) {
            continue;
        }
        // The mask says whether a bit was given at all; the groups say by which frames, so that
        // one of them can serve as the reference for scale.
        state.appliedMask |= flags->second.m_nFlags;
        for (int bit : {0x001, 0x002, 0x004, 0x008, 0x010, 0x020}) {
            if ((flags->second.m_nFlags & bit) != 0) {
                state.groups[bit].insert(frame);
            }
        }
    }
    return state;
}

// Aligns the scene to the frames whose whole position is given: through two of them, or fitted to
// three or more. True when the scene moved.
bool CztCalibEngine::AlignToGivenPositions() {
    ZtPointDeque current;
    ZtPointDeque given;
    for (auto& [frame, flags] : m_flagSets) {
        V3 position;
        // A frame with just one or two given coordinates cannot anchor the alignment. Frames
        // applied in earlier passes do take part, so the fit covers all complete positions.
        if ((flags.m_nFlags & kZtCamParamPosition) == kZtCamParamPosition &&
            CurrentShotPosition(frame, position)) {
            // Both lists grow together: the same index must mean the same frame in each.
            current.push_back(position);
            given.push_back({*flags.GetValue(0x001), *flags.GetValue(0x002), *flags.GetValue(0x004)});
        }
    }
    // Two points determine the similarity up to roll, so it is built directly; a single one falls
    // through and is left to the translation in ApplyGivenPosition.
    if (current.size() == 2) {
        double s = 1.0;
        double R[9];
        V3 t;
        if (SimilarityFromTwoPoints(current, given, s, R, t)) {
            ApplyTransform(Transform4(s, R, t), false);
            return true;
        }
    } else if (current.size() >= 3) {
        double T[16];
        if (ZtSimilarityFromPointPairs(current, given, T)) {
            ApplyTransform(Transform4(T), false);
            return true;
        }
    }
    return false;
}

void CztCalibEngine::ApplyGivenRotation(int frame, CztCameraParamFlags& flags, int mask, CztNodeShot& shot,
                                        CztMotionControlState& state) {
    auto* rotation = dynamic_cast<CztENodeGeneral3Rotation*>(shot.GetSon(CztENodeCamera::kRotation));
    if ((mask & kZtCamParamRotation) == 0 || rotation == nullptr) {
        return;
    }
    CztCamParam record;
    GetShotCamParam(frame, record);
    double angles[3];
    // Starts from the shot's present angles, so one that is not given keeps its value: a mask with
    // just 0x010 replaces angles[1] and leaves the other two.
    ZtMatrixToEuler(record.rotation.m, angles[0], angles[1], angles[2]);
    int lastBit = 0;
    for (int k = 0; k < 3; ++k) {
        if ((mask & kAngleBits[k]) == 0) {
            continue;
        }
        angles[k] = *flags.GetValue(kAngleBits[k]);
        // Single angles are locked only for rotation kind 1; for other kinds the call passes false
        // even when the value is marked fixed.
        SetShotParamLock(frame, kAngleBits[k], flags.IsFixed(kAngleBits[k]) && m_nRotationKind == 1,
                         m_nRotationKind == 1);
        lastBit = kAngleBits[k];
    }
    double Rg[9];
    ZtEulerToMatrix(Rg, angles[0], angles[1], angles[2]);
    std::map<int, std::set<int>>& groups = state.groups;
    const bool first =
        groups[lastBit].empty() && groups[0x001].empty() && groups[0x002].empty() && groups[0x004].empty();
    if (first) {
        // Nothing fixed the scene's orientation yet: turn the whole scene, Rg Rc^T.
        double turn[9];
        // As the current matrix is a rotation, this turn times it gives Rg. Shots and points turn
        // together, so their relative geometry is kept.
        MultiplyByTranspose(Rg, record.rotation.m, turn);
        ApplyTransform(Transform4(1.0, turn, V3{}), true);
    } else {
        CztEMatrixRot3 value;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // Coordinate type 0 takes the transposed matrix, other types take Rg as it is.
                value.m[3 * r + c] = m_nCoordinateType == 0 ? Rg[3 * c + r] : Rg[3 * r + c];
            }
        }
        rotation->SetFromMatrix(value, m_nRotationKind, m_bRotationOption);
    }
    state.appliedMask |= mask & kZtCamParamRotation;
}

// Given coordinates move the shot, and a coordinate that an earlier frame also gave scales the
// scene by their ratio first (unless the scene was aligned). Once the scale is set, coordinates
// are written straight into the shot's centre.
void CztCalibEngine::ApplyGivenPosition(int frame, CztCameraParamFlags& flags, int mask, CztNodeShot& shot,
                                        CztMotionControlState& state) {
    CztENode* positionNode = shot.GetSon(CztENodeCamera::kOpticalCenter);
    if ((mask & kZtCamParamPosition) == 0 || positionNode == nullptr) {
        return;
    }
    V3 now;
    CurrentShotPosition(frame, now);
    // Coordinates that are not given keep the value they had on entry, also when the scene is
    // scaled in between.
    V3 target = now;
    bool direct = false;
    bool scaled = false;
    double factor = 1.0;
    for (int k = 0; k < 3; ++k) {
        const int bit = kPositionBits[k];
        if ((mask & bit) == 0) {
            continue;
        }
        target[k] = *flags.GetValue(bit);
        // The first frame to give a coordinate has nothing to be compared with, so it contributes
        // to the translation but not to the scale.
        if ((state.appliedMask & bit) == 0) {
            continue;
        }
        if (m_bScaleSet) {
            auto* leaf = dynamic_cast<CztENodeLeaf<double>*>(
                dynamic_cast<CztENodeCompositeVector*>(positionNode) != nullptr
                    ? static_cast<CztENodeCompositeVector*>(positionNode)->GetSon(k)
                    : nullptr);
            if (leaf != nullptr) {
                leaf->SetValue(target[k]);
                direct = true;
            }
            continue;
        }
        V3 reference;
        if (state.groups[bit].empty() || !CurrentShotPosition(*state.groups[bit].begin(), reference)) {
            continue;
        }
        const double span = now[k] - reference[k];
        // A shot level with the reference on this axis gives no ratio, and dividing by the tiny
        // span would blow up the factor.
        if (std::fabs(span) >= kTinyLength) {
            // With the reference at 2, the shot at 6 and a target of 10, the factor is (10 - 2) /
            // (6 - 2) = 2. If several axes qualify, the last one decides.
            factor = (target[k] - reference[k]) / span;
            scaled = true;
        }
    }
    if (scaled && !state.aligned) {
        m_bScaleSet = true;
        ApplyScale(factor);
        // Scaling moved the shot, so its centre is read again; the translation below would
        // otherwise start from the old place.
        CurrentShotPosition(frame, now);
    }
    if (!direct) {
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        // The whole scene is shifted, not this shot alone, so the shots keep their places relative
        // to the points.
        ApplyTransform(Transform4(1.0, identity, target - now), false);
    } else {
        shot.Invalidate();
        shot.Compute();
    }
    for (int bit : kPositionBits) {
        if ((mask & bit) != 0) {
            SetShotParamLock(frame, bit, flags.IsFixed(bit), true);
            // Registers the frame at once, so that a later frame in the same pass can use it as
            // its scale reference.
            state.groups[bit].insert(frame);
        }
    }
    state.appliedMask |= mask & kZtCamParamPosition;
}

void CztCalibEngine::ApplyGivenIntrinsics(int frame, CztCameraParamFlags& flags, int mask,
                                          CztNodeShot& shot) {
    for (const IntrinsicLeaf& intrinsic : kIntrinsicLeaves) {
        if ((mask & intrinsic.bit) == 0) {
            continue;
        }
        CztENode* node = shot.GetSon(intrinsic.son);
        // The principal point is a vector son, so its coordinate is looked up inside it; for index
        // -1 the son itself must be the leaf. A son of another type ends as null and is skipped
        // without a lock.
        if (intrinsic.index >= 0) {
            auto* composite = dynamic_cast<CztENodeCompositeVector*>(node);
            node = composite != nullptr ? composite->GetSon(intrinsic.index) : nullptr;
        }
        if (auto* leaf = dynamic_cast<CztENodeLeaf<double>*>(node)) {
            leaf->SetValue(*flags.GetValue(intrinsic.bit));
            SetShotParamLock(frame, intrinsic.bit, flags.IsFixed(intrinsic.bit), true);
        }
    }
}
