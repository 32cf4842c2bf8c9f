// Resection, two-view initialisation and point refinement: the engine passes that give a shot its
// first pose (or a pair of shots the first frame of a reconstruction) and polish points against
// fixed shots. The solvers are those of ztInitialGeometry.h; this file chooses them and writes their
// results into the shot nodes.
#include "calibration/engine/ztCalibEngine.h"
#include "calibration/engine/ztCameraPathSplines.h"
#include "calibration/engine/ztGraphMinimization.h"
#include "calibration/engine/ztInitialGeometry.h"
#include "calibration/engine/ztPointAlignment.h"
#include "calibration/minimiser/ztSingleThreadedBlas.h"
#include "numerics/geometry/ztP3P.h"
#include "numerics/mth/mthValueOf.h"
#include "platform/ztParallelFor.h"

#include <cmath>

namespace {

using V3 = CztVect3<double>;

// Failure of the chosen solver or of the write of its result.
constexpr int kZtNoPose = 2;
// InitialisePair returns this before it solves or writes anything, when either shot has a
// principal point, aspect, focal or distortion block that is absent or not initialised.
constexpr int kZtIntrinsicsNotSet = 1;

// Non-owning pointers to the parameter blocks of one shot, filled by ZtGetShotParameterSons. A
// member left null stands for a block that was not handed over.
struct CztShotSons {
    CztENodeGeneral3Rotation* rotation = nullptr;
    CztENode_s<CztVect3<double>>* position = nullptr;
    CztENode_s<CztVect2<double>>* principalPoint = nullptr;
    CztENodeLeaf<double>* aspect = nullptr;
    CztENodeLeaf<double>* focal = nullptr;
    CztENode_s<CztVect3<double>>* distortion = nullptr;

    // All four blocks must exist and be initialised. One gap is enough to send a perspective shot
    // to the DLT in ResectShot and to make InitialisePair give up.
    bool IntrinsicsKnown() const {
        return principalPoint != nullptr && principalPoint->IsInit() && aspect != nullptr &&
               aspect->IsInit() && focal != nullptr && focal->IsInit() && distortion != nullptr &&
               distortion->IsInit();
    }
};

// For a composite node the son index picks the coordinate; for a plain leaf the index is ignored.
// A null node, or a son that is not a leaf of doubles, counts as unlocked.
bool IsLeafLocked(const CztENode* node, int son) {
    const auto* composite = dynamic_cast<const CztENodeCompositeVector*>(node);
    const auto* leaf =
        dynamic_cast<const CztENodeLeaf<double>*>(composite != nullptr ? composite->GetSon(son) : node);
    return leaf != nullptr && leaf->IsLocked();
}

// Copies a row-major 3x3 into the rotation type, swapping rows and columns on request: with
// transpose set, out.m[1] takes R[3]. For a rotation the transpose is also the inverse, so the
// flag decides which direction of the mapping is stored.
CztEMatrixRot3 ToRot3(const double R[9], bool transpose) {
    CztEMatrixRot3 out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out.m[3 * r + c] = transpose ? R[3 * c + r] : R[3 * r + c];
        }
    }
    return out;
}

bool IsFinitePose(const CztMatrix34& pose) {
    for (double v : pose.m) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Merges what several shots see into one map keyed by point. The map is not cleared first, so
// entries the caller already holds stay unless a shot here sees the same point.
void CztCalibEngine::CollectShotObservations(std::map<int, CztVect2<double>>& observations,
                                             const std::set<int>& shots) const {
    if (m_pObservations == nullptr) {
        return;
    }
    const auto& byShot = m_pObservations->GetFirstHalf();
    for (int shot : shots) {
        auto cells = byShot.find(shot);
        if (cells == byShot.end()) {
            continue;
        }
        for (const auto& [point, position] : cells->second) {
            // Shots are visited in ascending id, so the last one wins: if shots 4 and 7 both see
            // point 12, the position from shot 7 is kept.
            observations[point] = position;
        }
    }
}

// Gives a pose to the first shot of the set; the other shots only contribute observations, read as
// if they were made by that first camera. The solver follows from the number of usable points,
// from whether the intrinsics are known and from whether the shot is panoramic. Both the rotation
// and the centre are tested for finite values before the first write.
int CztCalibEngine::ResectShot(const std::set<int>& shots, const std::set<int>& points) {
    if (shots.empty()) {
        return kZtCalibFailed;
    }
    auto* shot = dynamic_cast<CztNodeShot*>(m_pShotMap->GetSon(*shots.begin()));
    if (shot == nullptr) {
        return kZtCalibFailed;
    }
    // The camera record is read from the computed shot, and the rays below are unprojected with
    // that record, so this has to come first.
    shot->Compute();
    const bool panoramic = dynamic_cast<CztNodePanoramicShot*>(shot) != nullptr;
    CztShotSons sons;
    ZtGetShotParameterSons(shot, sons.rotation, sons.position, sons.principalPoint, sons.aspect, sons.focal,
                           sons.distortion);
    CztCamParam record;
    shot->GetCameraRecord(record);

    std::map<int, CztVect2<double>> observations;
    CollectShotObservations(observations, shots);
    ZtPointDeque rays;
    ZtPointDeque pixels;
    ZtPointDeque positions;
    m_pPointMap->Compute();
    for (const auto& [point, pixel] : observations) {
        V3 position;
        // A point takes part only if the caller listed it and its position can be read.
        if (points.count(point) == 0 || GetPoint(point, position) != kZtCalibDone) {
            continue;
        }
        // The three deques stay parallel: index i is the same point in each. Rays and pixels are
        // both kept because the solver, and with it the form of the observations, is chosen only
        // once the count is known.
        rays.push_back(ZtLensUnproject(record, pixel));
        pixels.push_back({pixel.x, pixel.y, 1.0});
        positions.push_back(position);
    }
    const std::size_t n = rays.size();
    const bool known = sons.IntrinsicsKnown();

    double R[9];
    V3 centre;
    bool writeIntrinsics = false;
    bool alwaysWriteCentre = false;
    double K[9] = {};
    // With known intrinsics exactly three points lead here, while four go to ZtPosit. A panoramic
    // shot comes here with three to five points and uses the first three in ascending point id;
    // with six or more it goes to the DLT.
    const bool threePoint = (known && n == 3) || (panoramic && n >= 3 && n <= 5);
    if (threePoint) {
        // The points in the frame of the shot's current pose; the solution is composed with that
        // pose, so that a shot placed before keeps its meaning.
        const CztMatrix34 current = record.GetPoseMatrix();
        V3 local[3];
        V3 directions[3];
        for (int i = 0; i < 3; ++i) {
            const V3& X = positions[i];
            for (int r = 0; r < 3; ++r) {
                local[i][r] = current.m[4 * r] * X.x + current.m[4 * r + 1] * X.y +
                              current.m[4 * r + 2] * X.z + current.m[4 * r + 3];
            }
            directions[i] = rays[i];
        }
        CztMatrix34 poses[4];
        const int count = ZtSolveP3P(directions, local, poses);
        int chosen = -1;
        // Takes the first solution, in the order of the solver, whose entries are all finite. A
        // count of zero leaves chosen at -1 and ends the resection before any write.
        for (int i = 0; i < count && chosen < 0; ++i) {
            chosen = IsFinitePose(poses[i]) ? i : -1;
        }
        if (chosen < 0) {
            return kZtNoPose;
        }
        // World pose: [Rp Rc | Rp tc + tp].
        const CztMatrix34& p = poses[chosen];
        V3 t;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                double sum = 0.0;
                for (int k = 0; k < 3; ++k) {
                    sum += p.m[4 * r + k] * current.m[4 * k + c];
                }
                R[3 * r + c] = sum;
            }
            t[r] = p.m[4 * r + 3] + p.m[4 * r] * current.m[3] + p.m[4 * r + 1] * current.m[7] +
                   p.m[4 * r + 2] * current.m[11];
        }
        // The centre is the point that the pose maps to zero, C = -R^T t. R is row-major, so
        // column c is R[c], R[3 + c], R[6 + c]. With R the identity and t = (1, 2, 3) the centre
        // is (-1, -2, -3).
        for (int c = 0; c < 3; ++c) {
            centre[c] = -(R[c] * t.x + R[3 + c] * t.y + R[6 + c] * t.z);
        }
    } else {
        // Unknown intrinsics call for the DLT on pixels, since the calibration matrix has to come
        // out of the projection itself. A panorama uses the DLT on rays instead, and a perspective
        // shot with known intrinsics uses ZtPosit on rays.
        const bool dlt = panoramic || !known;
        mthMatWrap P(3, 4);
        const bool solved =
            dlt ? (panoramic ? ZtResectDlt(rays.begin(), rays.end(), positions.begin(), P)
                             : ZtResectDlt(pixels.begin(), pixels.end(), positions.begin(), P))
                : ZtPosit(rays.begin(), rays.end(), positions.begin(), P);
        if (!solved) {
            return kZtNoPose;
        }
        mthMatWrap intrinsics(3, 3);
        mthMatWrap pose(4, 4);
        ZtDecomposeProjection(P, intrinsics, pose);
        double c[3];
        // The centre is taken from the projection matrix directly; of the decomposed pose only the
        // 3x3 rotation part is read.
        ZtProjectionCentre(P, mthVectMake(c, 3));
        centre = {c[0], c[1], c[2]};
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) {
                R[3 * r + k] = mthMatElt(pose, r, k);
                K[3 * r + k] = mthMatElt(intrinsics, r, k);
            }
        }
        // The rays of a panorama carry no intrinsics: the DLT's K there is the identity's estimate.
        writeIntrinsics = dlt && !panoramic;
        // A DLT result replaces a centre that is already set. The other solvers fill the centre
        // only where it was not initialised.
        alwaysWriteCentre = dlt;
    }
    for (double v : R) {
        if (!std::isfinite(v)) {
            return kZtNoPose;
        }
    }
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z)) {
        return kZtNoPose;
    }

    // The centre first: a position block that is not three double leaves fails before anything
    // else is written.
    if (alwaysWriteCentre || (sons.position != nullptr && !sons.position->IsInit())) {
        const double values[3] = {centre.x, centre.y, centre.z};
        if (!SetNodeLeaves(sons.position, 3, values)) {
            return kZtNoPose;
        }
    }
    if (sons.rotation != nullptr) {
        // After P3P or ZtPosit the rotation is written only if it was not initialised. After a DLT
        // it is written even over an existing one, unless one of its three leaves is locked.
        bool write = !sons.rotation->IsInit();
        if (alwaysWriteCentre) {
            write = !IsLeafLocked(sons.rotation, 0) && !IsLeafLocked(sons.rotation, 1) &&
                    !IsLeafLocked(sons.rotation, 2);
        }
        if (write) {
            // The P3P rotation was composed with the current pose of the shot and is stored as
            // computed. The matrices of the other solvers are transposed when the coordinate type
            // is not zero.
            sons.rotation->SetFromMatrix(ToRot3(R, !threePoint && m_nCoordinateType != 0), m_nRotationKind,
                                         m_bRotationOption);
        }
    }
    if (writeIntrinsics) {
        double ox = 0.0;
        double oy = 0.0;
        if (const CztScanDevice_Itf* device = shot->GetScanDevice()) {
            device->GetOrigin(ox, oy);
        }
        const CztVect2<double> ppScale = shot->GetPrincipalPointScale();
        if (sons.principalPoint != nullptr && !IsLeafLocked(sons.principalPoint, 0) &&
            !IsLeafLocked(sons.principalPoint, 1)) {
            // Undoes the scale and the origin of the scan device: with K[2] = 2000, a scale of 100
            // and ox = -5 the stored value is 2000 / 100 - 5 = 15. Without a device the origin
            // stays zero. One locked coordinate keeps both as they are.
            const double values[2] = {K[2] / ppScale.x + ox, K[5] / ppScale.y + oy};
            SetNodeLeaves(sons.principalPoint, 2, values);
        }
        if (sons.aspect != nullptr && !sons.aspect->IsLocked()) {
            // The aspect is the vertical focal over the horizontal one: K[4] = 2020 and K[0] =
            // 2000 give 1.01 before the division by the shot's own scale.
            sons.aspect->SetValue(K[4] / K[0] / shot->GetAspectRatioScale());
        }
        if (sons.focal != nullptr && !sons.focal->IsLocked()) {
            sons.focal->SetValue(K[0] / shot->GetFocalLengthScale());
        }
    }
    // The values went into the sons, not through the shot, so the shot is marked stale and
    // recomputed before a caller reads its camera.
    shot->Invalidate();
    shot->Compute();
    return kZtCalibDone;
}

// Offers the ids gathered by CollectInitPointIds as candidates; ResectShot then narrows them to
// those the shots observe.
int CztCalibEngine::ResectShotFromDefinedPoints(const std::set<int>& shots) {
    std::set<int> points;
    CollectInitPointIds(points);
    return ResectShot(shots, points);
}

// Resects each uninitialised shot on its own, from its own observations. A failure does not stop
// the loop, and the status returned is that of the last shot that failed: results 2, 0 give 2.
// Shots that are missing or already initialised are skipped and do not affect the status.
int CztCalibEngine::ResectUndefinedShots(const std::set<int>& shots) {
    int status = kZtCalibDone;
    for (int id : shots) {
        CztENode* node = m_pShotMap->GetSon(id);
        if (node == nullptr || node->IsInit()) {
            continue;
        }
        const int result = ResectShotFromDefinedPoints({id});
        if (result != kZtCalibDone) {
            status = result;
        }
    }
    return status;
}

// Reads the two ray lists of the pose and writes its other fields, with no engine state involved,
// which is what lets FindPairPoses call it from several threads. The translation is written in
// place through the vector view; R is filled only when a pose was found.
void ZtSolvePairPose(CztPairPose& pose) {
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    mthMatWrap relative(3, 3);
    pose.ambiguous = false;
    pose.found = ZtRelativePoseFromRays(pose.raysA, pose.raysB, relative, mthVectMake(pose.t, 3),
                                        pose.ambiguous, true, identity);
    if (pose.found) {
        for (int k = 0; k < 9; ++k) {
            pose.R[k] = mthMatElt(relative, k / 3, k % 3);
        }
    }
}

// Fills two parallel lists, where index i is the same point seen from either side. The first shot
// of each set supplies the camera, and all shots of the set supply observations. Points come in
// ascending id, so equal input gives equal lists, which InitialisePair relies on when it compares
// them with stored ones. Both lists are left empty if a shot cannot be found.
void CztCalibEngine::CollectPairRays(const std::set<int>& first, const std::set<int>& second,
                                     const std::set<int>& tracks, ZtPointDeque& raysA, ZtPointDeque& raysB) {
    raysA.clear();
    raysB.clear();
    auto* a = first.empty() ? nullptr : dynamic_cast<CztNodeShot*>(m_pShotMap->GetSon(*first.begin()));
    auto* b = second.empty() ? nullptr : dynamic_cast<CztNodeShot*>(m_pShotMap->GetSon(*second.begin()));
    if (a == nullptr || b == nullptr) {
        return;
    }
    a->Compute();
    b->Compute();
    CztCamParam recordA;
    CztCamParam recordB;
    a->GetCameraRecord(recordA);
    b->GetCameraRecord(recordB);

    std::map<int, CztVect2<double>> seenA;
    std::map<int, CztVect2<double>> seenB;
    CollectShotObservations(seenA, first);
    CollectShotObservations(seenB, second);
    for (const auto& [point, pixel] : seenA) {
        auto other = seenB.find(point);
        if (other == seenB.end() || tracks.count(point) == 0) {
            continue;
        }
        raysA.push_back(ZtLensUnproject(recordA, pixel));
        raysB.push_back(ZtLensUnproject(recordB, other->second));
    }
}

// Solves many pairs ahead of time and stores them in m_pairPoses, where InitialisePair looks them
// up. Only the solving runs in parallel: collecting rays computes shot nodes that pairs may share,
// and storing changes the shared map.
void CztCalibEngine::FindPairPoses(const std::vector<std::pair<std::set<int>, std::set<int>>>& pairs,
                                   const std::set<int>& tracks) {
    std::vector<CztPairPose> poses(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        CollectPairRays(pairs[i].first, pairs[i].second, tracks, poses[i].raysA, poses[i].raysB);
    }
    {
        // Each pose is a function of its rays alone (the estimator keeps its settings per thread):
        // the same on any number of threads.
        const CztSingleThreadedBlas singleThreaded;
        const int count = static_cast<int>(poses.size());
        // Each index is written by the range that holds it, and the vector keeps its size
        // meanwhile, so the workers need no lock.
        ZtParallelFor(count, 1, true, [&](int begin, int end, int) {
            for (int i = begin; i < end; ++i) {
                ZtSolvePairPose(poses[static_cast<std::size_t>(i)]);
            }
        });
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The key is the first shot of each set, so an empty set has none. The key is ordered, (3,
        // 7) being different from (7, 3), and a later pair with the same key replaces the earlier
        // one.
        if (!pairs[i].first.empty() && !pairs[i].second.empty()) {
            m_pairPoses[{*pairs[i].first.begin(), *pairs[i].second.begin()}] = std::move(poses[i]);
        }
    }
}

// Puts the first camera at the origin with the identity rotation and the second at its pose
// relative to it. With a shared centre only a rotation is estimated, t stays zero and both centres
// coincide; ambiguous can then only be false.
int CztCalibEngine::InitialisePair(const std::set<int>& first, const std::set<int>& second,
                                   const std::set<int>& tracks, bool sharedCentre, bool& ambiguous) {
    if (first.empty() || second.empty()) {
        return kZtCalibFailed;
    }
    auto* a = dynamic_cast<CztNodeShot*>(m_pShotMap->GetSon(*first.begin()));
    auto* b = dynamic_cast<CztNodeShot*>(m_pShotMap->GetSon(*second.begin()));
    CztShotSons sa;
    CztShotSons sb;
    if (a == nullptr || b == nullptr ||
        !ZtGetShotParameterSons(a, sa.rotation, sa.position, sa.principalPoint, sa.aspect, sa.focal,
                                sa.distortion) ||
        !ZtGetShotParameterSons(b, sb.rotation, sb.position, sb.principalPoint, sb.aspect, sb.focal,
                                sb.distortion)) {
        return kZtCalibFailed;
    }
    if (!sa.IntrinsicsKnown() || !sb.IntrinsicsKnown()) {
        return kZtIntrinsicsNotSet;
    }
    ZtPointDeque raysA;
    ZtPointDeque raysB;
    CollectPairRays(first, second, tracks, raysA, raysB);

    double R[9];
    double t[3] = {0.0, 0.0, 0.0};
    ambiguous = false;
    if (sharedCentre) {
        CztMatrix33 rotation;
        if (!ZtRotationFromRayPairs(raysA, raysB, rotation)) {
            return kZtNoPose;
        }
        std::copy(rotation.m, rotation.m + 9, R);
    } else {
        CztPairPose pose;
        auto found = m_pairPoses.find({*first.begin(), *second.begin()});
        // A stored pose counts only if its rays equal the present ones exactly. An observation or
        // a lens value that changed since alters the rays, and the pair is then solved afresh by
        // the same function.
        if (found != m_pairPoses.end() && found->second.raysA == raysA && found->second.raysB == raysB) {
            pose = found->second;
        } else {
            pose.raysA = std::move(raysA);
            pose.raysB = std::move(raysB);
            ZtSolvePairPose(pose);
        }
        if (!pose.found) {
            return kZtNoPose;
        }
        std::copy(pose.R, pose.R + 9, R);
        std::copy(pose.t, pose.t + 3, t);
        ambiguous = pose.ambiguous;
    }
    const bool transpose = m_nCoordinateType != 0;
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double origin[3] = {0.0, 0.0, 0.0};
    double centre[3];
    for (int c = 0; c < 3; ++c) {
        centre[c] = -(R[c] * t[0] + R[3 + c] * t[1] + R[6 + c] * t[2]);
    }
    // Both position blocks must accept their values before either rotation is written.
    if (!SetNodeLeaves(sa.position, 3, origin) || !SetNodeLeaves(sb.position, 3, centre)) {
        return kZtNoPose;
    }
    sa.rotation->SetFromMatrix(ToRot3(identity, transpose), m_nRotationKind, m_bRotationOption);
    sb.rotation->SetFromMatrix(ToRot3(R, transpose), m_nRotationKind, m_bRotationOption);
    a->Invalidate();
    a->Compute();
    b->Invalidate();
    b->Compute();
    return kZtCalibDone;
}

int CztCalibEngine::RefinePoint(int point, const std::set<int>& shots) {
    return RefinePoints({point}, shots);
}

// Polishes the initialised points among those given and fails if none is left. The empty third set
// is the list of moving shots, so the cameras serve as fixed references while the kept points
// move.
int CztCalibEngine::RefinePoints(const std::set<int>& points, const std::set<int>& shots) {
    std::set<int> kept;
    for (int id : points) {
        CztENode* node = m_pPointMap->GetSon(id);
        if (node != nullptr && node->IsInit()) {
            kept.insert(id);
        }
    }
    if (kept.empty()) {
        return kZtCalibFailed;
    }
    CztEGraphMinimization setup(m_pObservations.get(), m_bUseResidualStore ? &m_residuals : nullptr,
                                &m_covariances, m_pShotMap, m_pPointMap, this);
    switch (setup.Run(shots, kept, {}, kept, m_dTolerance)) {
    case 0:
        return kZtCalibDone;
    case 1:
        return kZtCalibCancelled;
    default:
        return kZtCalibFailed;
    }
}
