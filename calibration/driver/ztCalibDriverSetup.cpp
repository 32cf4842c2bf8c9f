/*
 * Sets up the camera shots and points of a calibration and computes a first solution from two
 * reference frames. BuildShotNodes turns the driver's camera infos and constraints into shot
 * nodes, deciding for each parameter which frame owns the value that others share. SetCameras and
 * SetPoints rebuild these graphs and fill them with given values instead. InitReferenceFrames
 * tries known points first, then motion control, then the relative geometry of the pair, and
 * AdjustReferencePair refines that pair. The steps communicate through m_pShotMap, m_pPointMap,
 * m_initialisedFrames and the flags m_bScaleFixed and m_bAxesFixed, so a failed attempt has to put
 * the flags back before the next one runs.
 */
#include "calibration/driver/ztCalibDriver.h"

#include <cmath>
#include <utility>

namespace {

// Makes one coordinate of a frame's optical centre the same node as the owner's, rather than
// copying its number, so a later change to the owner's coordinate is a change to this one too.
// Does nothing if either shot or its position node is absent.
void SetPositionSonFrom(CztENodeCompositeMap* shots, int frame, int owner, int coordinate) {
    auto* shot = dynamic_cast<CztNodeShot*>(shots->GetSon(frame));
    auto* master = dynamic_cast<CztNodeShot*>(shots->GetSon(owner));
    if (shot == nullptr || master == nullptr) {
        return;
    }
    auto* position =
        dynamic_cast<CztENode_s<CztVect3<double>>*>(shot->GetSon(CztENodeCamera::kOpticalCenter));
    auto* masterPosition =
        dynamic_cast<CztENode_s<CztVect3<double>>*>(master->GetSon(CztENodeCamera::kOpticalCenter));
    // Equal pointers mean that the frame is the owner itself or already shares the owner's whole
    // position, so there is no coordinate left to link.
    if (position == nullptr || masterPosition == nullptr || position == masterPosition) {
        return;
    }
    position->SetSon(coordinate, masterPosition->GetSon(coordinate));
    // The shot's child structure has just changed beneath it, so results it derived from the
    // former coordinate must not be reused.
    shot->Invalidate();
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Node set-up

void CztCalibDriver::PrepareRun() {
    m_bGraphSetup = true;
    std::set<int> distances;
    m_pDriver->FindPointRelations(true, 6, false, {}, distances);
    if (!distances.empty()) {
        m_bGraphSetup = false;
        return;
    }
    std::set<int> used;
    m_pDriver->GetUsedFrames(used);
    std::map<int, CztCameraInfo_Itf*> infos;
    m_pDriver->GetCameraInfos(infos);
    for (const auto& [id, info] : infos) {
        std::set<int> frames;
        m_pDriver->GetCameraInfoFrames(id, frames);
        bool anyUsed = false;
        for (int frame : frames) {
            anyUsed = anyUsed || used.count(frame) != 0;
        }
        // A camera info without used frames contributes no shots, so its model type has no
        // influence on the decision.
        if (!anyUsed || info == nullptr) {
            continue;
        }
        const int code = info->GetModelType();
        // The low four bits of these codes matter later: 49 and 65 both give 1 and 19 and 20 give
        // 3 and 4, which is how BuildDeviceShotNodes separates ordinary from panoramic shots.
        if (code != 49 && code != 19 && code != 65 && code != 20) {
            m_bGraphSetup = false;
            return;
        }
    }
}

// Replaces the whole observation map. m_setAside is emptied with it, so that no entry recorded
// against the former observations carries over to the new ones.
void CztCalibDriver::LoadObservations() {
    m_pObservations = std::make_unique<CztEObservationMap>();
    m_setAside.Clear();
    std::map<int, std::map<int, CztVect2<double>>> observations;
    m_pDriver->GetObservations(observations, 3, false, m_nObjectFilter, 0);
    m_pObservations->Assign(std::move(observations));
}

// Discards the present shots and builds them again, one camera info at a time. Values placed in
// the old nodes are lost, so callers must write poses after this call and not before.
void CztCalibDriver::BuildShotNodes() {
    ClearShots();
    std::map<int, CztCameraInfo_Itf*> infos;
    m_pDriver->GetCameraInfos(infos);
    for (const auto& [id, info] : infos) {
        if (info != nullptr) {
            BuildDeviceShotNodes(id, info->GetModelType(), m_nObjectFilter != -1);
        }
    }
}

// Builds the shots for the used frames of one camera info in four stages: read the parameters,
// choose owners, add the shots with their values and locks, then link single position coordinates.
// For the parameter states, 2 means no value is written, 0 means the value is locked, and other
// states write it but leave it free.
void CztCalibDriver::BuildDeviceShotNodes(int cameraInfo, int modelType, bool objectFilterSet) {
    const CztCameraInfo_Itf* info = m_pDriver->GetCameraInfo(cameraInfo);
    if (info == nullptr) {
        return;
    }
    std::set<int> used;
    m_pDriver->GetUsedFrames(used);
    std::set<int> all;
    m_pDriver->GetCameraInfoFrames(cameraInfo, all);
    std::set<int> frames;
    for (int frame : all) {
        if (used.count(frame) != 0) {
            frames.insert(frame);
        }
    }
    if (frames.empty()) {
        return;
    }
    const int first = *frames.begin();
    // One below the lowest used frame, so it can never equal a used frame and serves as the owner
    // number for a parameter that is not shared. The used set cannot be empty here, because frames
    // is a non-empty subset of it.
    const int own = *used.begin() - 1;

    int focalState = 2;
    int focalPerFrame = 0;
    double focal = 0.0;
    info->GetFocal(focalState, focalPerFrame, focal);
    int ppState = 2;
    int ppPerFrame = 0;
    double pp[2] = {0.0, 0.0};
    info->GetPrincipalPoint(ppState, ppPerFrame, pp[0], pp[1]);
    int aspectState = 2;
    int aspectPerFrame = 0;
    double aspect = 1.0;
    info->GetAspectRatio(aspectState, aspectPerFrame, aspect, 0);
    int distortionState = 2;
    int distortionPerFrame = 0;
    double distortion[3] = {0.0, 0.0, 0.0};
    info->GetDistortion(distortionState, distortionPerFrame, distortion);

    // A focal length that cannot be converted into device units is treated as unknown.
    const double filmBack = info->GetFilmBackWidth(0);
    // The negated comparison also catches a film back that is not a number, which a plain test for
    // zero or less would let through.
    if (!(filmBack > 0.0) || !std::isfinite(focal) || !std::isfinite(filmBack)) {
        focalState = 2;
    }

    // Example: with used frames 10 to 20 and this camera info covering 12 to 20, own is 9 and
    // first is 12. A per-frame flag of 1 gives each shot owner 9, its own value; otherwise all of
    // them name 12 and share that frame's value.
    const int ppOwner = ppPerFrame == 1 ? own : first;
    const int aspectOwner = aspectPerFrame == 1 ? own : first;
    const int distortionOwner = distortionPerFrame == 1 ? own : first;
    const int focalOwner = focalPerFrame == 1 ? own : first;

    std::map<int, int> positionOwner;
    std::map<int, int> rotationOwner;
    for (int frame : frames) {
        positionOwner[frame] = own;
        rotationOwner[frame] = own;
    }

    auto constraintsOf = [&](int kind) {
        std::set<int> ids;
        m_pDriver->FindCameraConstraints(true, kind, true, cameraInfo, true, frames, ids);
        return ids;
    };
    // Restricts a constraint to the frames handled here, because it may also name unused frames or
    // frames of another camera info, for which no shot is added in this call. An unknown id gives
    // an empty set.
    auto framesOf = [&](int id) {
        std::set<int> inFrames;
        const CztCameraConstraint_Itf* constraint = m_pDriver->GetCameraConstraint(id);
        if (constraint == nullptr) {
            return inFrames;
        }
        std::set<int> named;
        constraint->GetFrames(named);
        for (int frame : named) {
            if (frames.count(frame) != 0) {
                inFrames.insert(frame);
            }
        }
        return inFrames;
    };

    // Position and rotation sharing applies only without an object filter; with one set, each
    // frame keeps its own pose. FrameGroup follows the same rule.
    if (!objectFilterSet) {
        // Kind 4 shares the position, kind 12 position and rotation. Kind 12 comes second so that
        // its owner wins: with kind 4 over frames 2 and 5 and kind 12 over 3 and 5, frame 5 ends
        // with owner 3 for both.
        for (int kind : {4, 12}) {
            for (int id : constraintsOf(kind)) {
                const std::set<int> shared = framesOf(id);
                if (shared.empty()) {
                    continue;
                }
                for (int frame : shared) {
                    if (frame != *shared.begin()) {
                        positionOwner[frame] = *shared.begin();
                        if (kind == 12) {
                            rotationOwner[frame] = *shared.begin();
                        }
                    }
                }
            }
        }
    }

    const auto* scan = [&](int frame) {
        return m_pDriver->GetScanDevice(frame);
    }(first);
    (void)scan;
    // Writes a focal length divided by the film back width, so 50 over a width of 25 is stored as
    // 2. State 2 leaves the node's value alone but still clears the lock.
    auto setFocal = [&](int frame, double value, int state) {
        if (state != 2) {
            const double device = value / filmBack;
            SetShotSon(frame, CztENodeCamera::kFocalLength, &device, true);
        }
        SetShotParamLock(frame, 0x040, state == 0, false);
    };

    // Focal constraints matter only when the focal length varies per frame and is not locked.
    // Example: with frames 1 to 6 and a constraint over 2 and 4, frame 4 uses the node of frame 2,
    // while 1, 3, 5 and 6 have their own.
    if (focalPerFrame == 1 && focalState != 0) {
        std::set<int> placed;
        for (int id : constraintsOf(0)) {
            const CztCameraConstraint_Itf* constraint = m_pDriver->GetCameraConstraint(id);
            const std::set<int> shared = framesOf(id);
            if (constraint == nullptr || shared.empty()) {
                continue;
            }
            const int owner = *shared.begin();
            for (int frame : shared) {
                // A frame named by several constraints stays with the first one that placed it, so
                // that its shot is not added twice.
                if (placed.count(frame) != 0) {
                    continue;
                }
                AddShot(modelType, frame, m_pDriver->GetScanDevice(frame), positionOwner[frame],
                        rotationOwner[frame], ppOwner, owner, aspectOwner, distortionOwner);
                placed.insert(frame);
            }
            double value = 0.0;
            if (constraint->GetState() != 2 && constraint->GetValue(value)) {
                setFocal(owner, value, constraint->GetState());
            } else {
                SetShotParamLock(owner, 0x040, false, false);
            }
        }
        for (int frame : frames) {
            if (placed.count(frame) != 0) {
                continue;
            }
            AddShot(modelType, frame, m_pDriver->GetScanDevice(frame), positionOwner[frame],
                    rotationOwner[frame], ppOwner, own, aspectOwner, distortionOwner);
            setFocal(frame, focal, focalState);
        }
    } else {
        // The ascending order adds an owner before the shots that refer to it, since a shared
        // owner is the lowest frame of its group.
        for (int frame : frames) {
            if ((modelType & 0xF) == 1) {
                AddShot(modelType, frame, m_pDriver->GetScanDevice(frame), positionOwner[frame],
                        rotationOwner[frame], ppOwner, focalOwner, aspectOwner, distortionOwner);
            } else {
                AddPanoramicShot(modelType, frame, m_pDriver->GetScanDevice(frame), positionOwner[frame],
                                 rotationOwner[frame]);
            }
        }
        // A shared focal length is written once through its owner; otherwise every shot has a
        // separate node and needs its own write.
        if (focalOwner != own) {
            setFocal(focalOwner, focal, focalState);
        } else {
            for (int frame : frames) {
                setFocal(frame, focal, focalState);
            }
        }
    }

    for (int frame : frames) {
        if (ppState != 2) {
            SetShotSon(frame, CztENodeCamera::kPrincipalPoint, pp, true);
        }
        if (aspectState != 2) {
            SetShotSon(frame, CztENodeCamera::kAspectRatio, &aspect, true);
        }
        if (distortionState != 2) {
            SetShotSon(frame, CztENodeCamera::kDistortion, distortion, true);
        }
        // The three locks form a chain: principal point, aspect ratio, distortion. Each is
        // attempted only if the one before was accepted.
        if (SetShotParamLock(frame, 0x300, ppState == 0, false) == kZtCalibDone &&
            SetShotParamLock(frame, 0x080, aspectState == 0, false) == kZtCalibDone) {
            SetShotParamLock(frame, 0x400, distortionState == 0, false);
        }
    }

    if (!objectFilterSet) {
        // Kinds 5 to 10: the coordinates that stay equal over the constraint's frames.
        static const std::map<int, std::vector<int>> kShared = {{5, {1, 2}}, {6, {0, 2}}, {7, {0, 1}},
                                                                {8, {2}},    {9, {0}},    {10, {1}}};
        // Runs after all shots exist, because linking needs both position nodes. Example: kind 8
        // over frames 3, 7 and 9 gives 7 and 9 the coordinate 2 of frame 3, while their
        // coordinates 0 and 1 stay independent.
        for (const auto& [kind, coordinates] : kShared) {
            for (int id : constraintsOf(kind)) {
                const std::set<int> shared = framesOf(id);
                for (int frame : shared) {
                    for (int k : coordinates) {
                        SetPositionSonFrom(m_pShotMap, frame, *shared.begin(), k);
                    }
                }
            }
        }
    }
}

// Writes a camera record into an existing shot. The mask selects only the pose parts, with bits 0
// to 2 for the position coordinates; the principal point, aspect ratio, focal length and
// distortion are written whatever the mask says.
int CztCalibDriver::SetShotFromCamera(int frame, const CztCamParam& record, int mask) {
    auto* shot = dynamic_cast<CztNodeShot*>(m_pShotMap->GetSon(frame));
    if (shot == nullptr) {
        return kZtCalibFailed;
    }
    if ((mask & kZtLockExtrinsics) != 0) {
        CztCamParam merged = record;
        CztCamParam current;
        current.Reset();
        const bool known = GetShotCamParam(frame, current) == kZtCalibDone;
        // A pose is set as one matrix, so the parts the mask leaves out are first filled in from
        // the current pose to keep them unchanged.
        if (known) {
            for (int k = 0; k < 3; ++k) {
                if ((mask & (1 << k)) == 0) {
                    merged.position[k] = current.position[k];
                }
            }
            if ((mask & kZtCamParamRotation) == 0) {
                merged.rotation = current.rotation;
            }
        }
        if ((mask & kZtCamParamRotation) != 0 || known) {
            if (SetShotPose(frame, merged.GetPoseMatrix()) != kZtCalibDone) {
                return kZtCalibFailed;
            }
        } else {
            // Reached when no current pose can be read and no rotation is requested: a full matrix
            // cannot be formed, so only the selected coordinates of the optical centre are
            // replaced.
            double values[3];
            GetShotSon(frame, CztENodeCamera::kOpticalCenter, values);
            for (int k = 0; k < 3; ++k) {
                if ((mask & (1 << k)) != 0) {
                    values[k] = record.position[k];
                }
            }
            SetShotSon(frame, CztENodeCamera::kOpticalCenter, values, true);
        }
    }
    const CztScanDevice_Itf* device = shot->GetScanDevice();
    double sx = 1.0;
    double sy = 1.0;
    double ox = 0.0;
    double oy = 0.0;
    if (device != nullptr) {
        double dx = 0.0;
        double dy = 0.0;
        device->GetDimensions(dx, dy);
        device->GetOrigin(ox, oy);
        if (dx > 0.0 && dy > 0.0) {
            sx = device->GetImageWidth() / dx;
            sy = device->GetImageHeight() / dy;
        }
    }
    // Converts pixels to device units. With 2000 pixels over a width of 20, sx is 100, so cx 1000
    // with origin 1 becomes 11 and a focal length of 5000 becomes 50. With 1000 pixels over a
    // height of 20, sy is 50 and an aspect of 1 becomes 2.
    const double pp[2] = {record.cx / sx + ox, record.cy / sy + oy};
    const double aspect = sx / sy * record.aspect;
    const double focal = record.focal / sx;
    for (const auto& [son, values] : {std::pair<int, const double*>{CztENodeCamera::kPrincipalPoint, pp},
                                      {CztENodeCamera::kAspectRatio, &aspect},
                                      {CztENodeCamera::kFocalLength, &focal},
                                      {CztENodeCamera::kDistortion, record.disto}}) {
        const int status = SetShotSon(frame, son, values, true);
        if (status != kZtCalibDone) {
            return status;
        }
    }
    shot->Compute();
    return kZtCalibDone;
}

// Frames without a shot, or whose values are refused, are passed over and stay unlocked; the
// result is still kZtCalibDone, so callers cannot tell from it that a camera was skipped.
int CztCalibDriver::SetCameras(const std::map<int, CztCamParam>& cameras, bool lock) {
    BuildShotNodes();
    for (const auto& [frame, record] : cameras) {
        if (SetShotFromCamera(frame, record, kZtLockAll) == kZtCalibDone && lock) {
            SetShotParamLock(frame, kZtLockAll, true, false);
        }
    }
    m_pShotMap->Compute();
    return kZtCalibDone;
}

// Rebuilds the point graph and writes the given positions. Relations are applied before the
// coordinates are set. One bad point does not stop the others, and the returned status is that of
// the last failure.
int CztCalibDriver::SetPoints(const std::map<int, CztVect3<double>>& points, bool applyRelations, bool lock) {
    int status = kZtCalibDone;
    ClearPoints();
    SyncAllPoints();
    if (applyRelations) {
        ApplyPointRelations();
    }
    for (const auto& [track, position] : points) {
        int failure = kZtCalibDone;
        for (int k = 0; k < 3 && failure == kZtCalibDone; ++k) {
            failure = SetPointCoordinate(track, k, position[k]);
        }
        // A refused coordinate ends the work on this point, so it is neither computed nor locked,
        // though coordinates set before the refusal remain.
        if (failure != kZtCalibDone) {
            status = failure;
            continue;
        }
        if (CztENode* node = m_pPointMap->GetSon(track)) {
            node->Compute();
        }
        if (lock) {
            for (int k = 0; k < 3; ++k) {
                LockPointCoordinate(track, k, true);
            }
        }
    }
    m_pPointMap->Compute();
    return status;
}

// ---------------------------------------------------------------------------------------------------
// Reference frames

void CztCalibDriver::GetLinkedFrames(int frame, std::set<int>& out) const {
    std::set<int> ids;
    m_pDriver->FindCameraConstraints(true, 12, false, -1, true, {frame}, ids);
    for (int id : ids) {
        if (const CztCameraConstraint_Itf* constraint = m_pDriver->GetCameraConstraint(id)) {
            std::set<int> frames;
            constraint->GetFrames(frames);
            out.insert(frames.begin(), frames.end());
        }
    }
    out.insert(frame);
}

namespace {

std::set<int> FrameGroup(const CztCalibDriver& driver, int frame, int objectFilter,
                         const std::set<int>& used) {
    std::set<int> group;
    if (objectFilter != -1) {
        group.insert(frame);
        return group;
    }
    std::set<int> linked;
    driver.GetLinkedFrames(frame, linked);
    for (int f : linked) {
        if (used.count(f) != 0) {
            group.insert(f);
        }
    }
    return group;
}

} // namespace

// Tries the sources of a starting solution in turn and stops at the first that applies. Both
// reference frames must differ and be in use. Once ApplyMotionControl succeeds, the result of its
// triangulation is final and the pair method is not tried.
int CztCalibDriver::InitReferenceFrames() {
    m_progress.m_nPhase = 3;
    m_progress.m_bValueValid = false;
    m_progress.m_bCountsValid = false;
    if (!Report()) {
        return kZtCalibCancelled;
    }
    if (m_nReferenceFrame1 == m_nReferenceFrame2) {
        return kZtCalibEqualReferenceFrames;
    }
    if (!IsFrameUsed(m_nReferenceFrame1) || !IsFrameUsed(m_nReferenceFrame2)) {
        return kZtCalibReferenceFrameNotUsed;
    }
    m_initialisedFrames.insert(m_nReferenceFrame1);
    m_initialisedFrames.insert(m_nReferenceFrame2);
    if (ResectReferenceFrames() == kZtCalibDone) {
        return kZtCalibDone;
    }
    // A resection that succeeded for the first frame but not the second can leave a pose behind,
    // so the shots are rebuilt before the next method starts.
    BuildShotNodes();
    if (ApplyMotionControl()) {
        ClearPoints();
        SyncAllPoints();
        std::set<int> ids;
        CollectPointIds(ids);
        const std::set<int> tracks = Kept(std::move(ids), 0);
        return tracks.empty() ? kZtCalibDone : TriangulateNewPoints(tracks, false, nullptr);
    }
    const int status = InitReferencePair();
    if (status != kZtCalibDone) {
        m_initialisedFrames.erase(m_nReferenceFrame1);
        m_initialisedFrames.erase(m_nReferenceFrame2);
    }
    return status;
}

// Computes both reference frames from points with defined positions. Such points already determine
// scale and axes, so both flags are raised in advance and stay raised on success; on failure the
// former values return for the next method.
int CztCalibDriver::ResectReferenceFrames() {
    const bool scale = m_bScaleFixed;
    const bool axes = m_bAxesFixed;
    m_bScaleFixed = true;
    m_bAxesFixed = true;
    ApplyPointRelations();
    std::set<int> used;
    m_pDriver->GetUsedFrames(used);
    int status = ResectShotFromDefinedPoints(FrameGroup(*this, m_nReferenceFrame1, m_nObjectFilter, used));
    if (status == kZtCalibDone) {
        status = ResectShotFromDefinedPoints(FrameGroup(*this, m_nReferenceFrame2, m_nObjectFilter, used));
        if (status == kZtCalibDone) {
            return kZtCalibDone;
        }
    }
    m_bScaleFixed = scale;
    m_bAxesFixed = axes;
    return status;
}

// Derives the pair's relative geometry and then triangulates the tracks. Scale and axes count as
// open here, so both flags are cleared, and they are restored if either step fails.
int CztCalibDriver::InitReferencePair() {
    const bool scale = m_bScaleFixed;
    const bool axes = m_bAxesFixed;
    m_bScaleFixed = false;
    m_bAxesFixed = false;
    ClearPoints();
    SyncAllPoints();
    std::set<int> ids;
    CollectPointIds(ids);
    const std::set<int> tracks = Kept(std::move(ids), 0);

    bool sharedCentre = false;
    if (m_nObjectFilter == -1) {
        std::set<int> constraints;
        m_pDriver->FindCameraConstraints(true, 4, false, -1, true, {m_nReferenceFrame1}, constraints);
        m_pDriver->FindCameraConstraints(true, 12, false, -1, true, {m_nReferenceFrame1}, constraints);
        // The shared centre is recognised only when a single constraint of kind 4 or 12 was found
        // for the first frame and it also names the second. InitialisePair has to know this, since
        // two views from one centre have no baseline for depth.
        if (constraints.size() == 1) {
            if (const CztCameraConstraint_Itf* constraint =
                    m_pDriver->GetCameraConstraint(*constraints.begin())) {
                std::set<int> frames;
                constraint->GetFrames(frames);
                sharedCentre = frames.count(m_nReferenceFrame2) != 0;
            }
        }
    }
    std::set<int> used;
    m_pDriver->GetUsedFrames(used);
    bool ambiguous = false;
    int status = InitialisePair(FrameGroup(*this, m_nReferenceFrame1, m_nObjectFilter, used),
                                FrameGroup(*this, m_nReferenceFrame2, m_nObjectFilter, used), tracks,
                                sharedCentre, ambiguous);
    if (status == kZtCalibDone) {
        m_initialisedFrames.insert(m_nReferenceFrame1);
        m_initialisedFrames.insert(m_nReferenceFrame2);
        status = TriangulateNewPoints(tracks, false, nullptr);
        if (status == kZtCalibDone) {
            return kZtCalibDone;
        }
    }
    m_bScaleFixed = scale;
    m_bAxesFixed = axes;
    return status;
}

// Refines the pair in stages, with focal length and distortion of both frames held so that two
// views alone do not have to determine them. Only a cancelled step ends the sequence early; other
// step results let it continue.
int CztCalibDriver::AdjustReferencePair() {
    const int f = m_nReferenceFrame1;
    const int s = m_nReferenceFrame2;
    // With neither scale nor axes fixed, the coordinate system could drift freely, so the first
    // frame's pose is held as the reference.
    if (!m_bScaleFixed && !m_bAxesFixed) {
        SetShotParamLock(f, kZtLockExtrinsics, true, false);
    }
    bool locks[4] = {false, false, false, false};
    // All four states are read before anything is locked. The two frames may share a focal length
    // or distortion node, and a read made after locking the first would return the temporary lock.
    IsSonLocked(f, CztENodeCamera::kFocalLength, locks[0]);
    IsSonLocked(f, CztENodeCamera::kDistortion, locks[1]);
    IsSonLocked(s, CztENodeCamera::kFocalLength, locks[2]);
    IsSonLocked(s, CztENodeCamera::kDistortion, locks[3]);
    // 0x440 combines 0x040 for the focal length with 0x400 for the distortion; each has its own
    // saved state, so they are set back separately at the end.
    SetShotParamLock(f, 0x440, true, false);
    SetShotParamLock(s, 0x440, true, false);

    std::set<int> shots;
    CollectInitShotIds(shots);
    const std::set<int> points = KeptInitPoints();
    m_progress.m_bValueValid = true;
    for (int point : points) {
        RefinePoint(point, shots);
    }
    // A level of -1 records that nothing was pushed, so the discard at the end is skipped.
    int level = -1;
    if (m_bUseFlagSets) {
        level = m_lockStack.Push(m_pPointMap, true);
    }
    std::set<int> failed;
    auto adjust = [&] {
        return CountedMinimize(shots, points);
    };
    bool ok = RefineShotsFromPoints({f}, points, kZtLockAll, failed, false, 0) != kZtCalibCancelled &&
              RefineShotsFromPoints({s}, points, kZtLockAll, failed, false, 0) != kZtCalibCancelled;
    if (ok && !m_bScaleFixed && !m_bAxesFixed) {
        // The adjustment runs again after ApplyPointRelations so that shots and points can settle
        // to what the relations changed.
        ok = adjust() != kZtCalibCancelled;
        if (ok) {
            ApplyPointRelations();
            ok = adjust() != kZtCalibCancelled;
        }
        if (ok) {
            SetShotParamLock(f, kZtLockExtrinsics, false, false);
        }
    }
    // The last adjustment of the pair sets its gross errors aside.
    ok = ok && AdjustWithRejection(shots, points, points, adjust) != kZtCalibCancelled;
    if (!ok) {
        return kZtCalibCancelled;
    }
    SetShotParamLock(f, 0x040, locks[0], false);
    SetShotParamLock(f, 0x400, locks[1], false);
    SetShotParamLock(s, 0x040, locks[2], false);
    SetShotParamLock(s, 0x400, locks[3], false);
    if (level >= 0) {
        m_lockStack.Discard(level);
    }
    return kZtCalibDone;
}
