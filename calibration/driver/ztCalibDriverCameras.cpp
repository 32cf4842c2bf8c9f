/*
 * Grows the reconstruction outward from the reference pair, then fills in the frames and points
 * that are left. ComputeCameras sorts the candidate frames into computed and pending and calls
 * AddFrames batch after batch; AddFrames places single frames through InitFrameCamera, adjusts all
 * computed frames and triangulates new points. The returned status steers that loop: go on, stage
 * done, or an end to pass up. The lock levels pushed by ComputeCameras and the midpoint flag
 * persist between batches, so every exit has to unwind the levels. ComputeRemainingFrames and
 * ComputePoints start from whatever cameras and points are initialised when they are called.
 */
#include "calibration/driver/ztCalibDriver.h"

#include "foundation/ztCacheManager.h"

#include <algorithm>
#include <vector>

namespace {

// The largest mean reprojection residual, in pixels, that a batch may leave in midpoint mode.
constexpr double kZtMidpointResidualLimit = 2.0;

} // namespace

// Both ends of the range are inclusive, and the first listed sequence that holds the frame wins.
// When none does, sequence is -1 and the range is empty: with a first used frame of 10 it is 10 to
// 9, so a test such as first <= f && f <= last matches nothing and callers need no special case.
void CztCalibDriver::GetSequenceRange(int frame, int& sequence, int& first, int& last) const {
    std::vector<int> sequences;
    m_pDriver->GetSequences(sequences);
    const int firstUsed = GetFirstFrame();
    sequence = -1;
    first = firstUsed;
    last = firstUsed - 1;
    if (sequences.empty() || frame < GetFirstFrame() || frame > GetLastFrame()) {
        return;
    }
    for (int s : sequences) {
        const int a = m_pDriver->GetSequenceFirstFrame(s);
        const int b = m_pDriver->GetSequenceLastFrame(s);
        if (a <= frame && frame <= b) {
            sequence = s;
            first = a;
            last = b;
            return;
        }
    }
}

// Key frames become candidates only when used, but both reference frames are added regardless.
// With given cameras, computed starts as the candidates the interface has a camera for, so a
// reference frame without one is not in it and is placed later like any other frame.
void CztCalibDriver::PrepareCameraComputation(std::set<int>& candidates, std::set<int>& computed,
                                              bool useGivenCameras, bool) {
    m_progress.m_nPhase = 4;
    m_progress.m_bValueValid = true;
    candidates.clear();
    computed.clear();
    std::set<int> used;
    m_pDriver->GetUsedFrames(used);
    for (int frame : m_keyFrames) {
        if (used.count(frame) != 0) {
            candidates.insert(frame);
        }
    }
    candidates.insert(m_nReferenceFrame1);
    candidates.insert(m_nReferenceFrame2);
    if (useGivenCameras) {
        std::map<int, CztCamParam> cameras;
        m_pDriver->GetCameras(cameras);
        for (int frame : candidates) {
            if (cameras.count(frame) != 0) {
                computed.insert(frame);
            }
        }
    } else {
        computed = {m_nReferenceFrame1, m_nReferenceFrame2};
    }
    m_progress.m_bCountsValid = true;
    m_progress.m_nDone = static_cast<int>(computed.size());
    m_progress.m_nRemaining = static_cast<int>(candidates.size() - computed.size()) + 2;
}

// Limits how far from the reference pair frames may be placed before midpoint mode takes over.
// Frames in different sequences, or missing observations, give just the span between the two. Two
// frames that both lie in no sequence compare equal at -1 and take the walking branch.
void CztCalibDriver::GetReferenceRange(int& first, int& last) const {
    int s1 = -1;
    int s2 = -1;
    int a = 0;
    int b = 0;
    GetSequenceRange(m_nReferenceFrame1, s1, a, b);
    GetSequenceRange(m_nReferenceFrame2, s2, a, b);
    const int low = std::min(m_nReferenceFrame1, m_nReferenceFrame2);
    const int high = std::max(m_nReferenceFrame1, m_nReferenceFrame2);
    if (s1 != s2 || m_pObservations == nullptr) {
        first = low;
        last = high;
        return;
    }
    const auto& byFrame = m_pObservations->GetFirstHalf();
    auto tracksOf = [&byFrame](int frame) {
        std::set<int> tracks;
        auto it = byFrame.find(frame);
        if (it != byFrame.end()) {
            for (const auto& entry : it->second) {
                tracks.insert(entry.first);
            }
        }
        return tracks;
    };
    const std::set<int> t1 = tracksOf(m_nReferenceFrame1);
    const std::set<int> t2 = tracksOf(m_nReferenceFrame2);
    std::set<int> common;
    std::set_intersection(t1.begin(), t1.end(), t2.begin(), t2.end(), std::inserter(common, common.end()));
    std::set<int> used;
    m_pDriver->GetUsedFrames(used);

    // Steps away from a reference frame while each frame is used and still sees at least 7 of the
    // tracks common to both reference frames. The surviving set only shrinks, so a track lost in
    // one frame does not count again later. With 40 common tracks, 12 left one frame out and 6
    // left two frames out, the walk ends one frame out. If the nearest neighbour already fails,
    // the reference frame itself is returned.
    auto walk = [&](int from, int direction) {
        std::set<int> alive = common;
        int count = 0;
        int end = from;
        for (int f = from + direction;; f += direction) {
            if (used.count(f) == 0) {
                break;
            }
            const std::set<int> seen = tracksOf(f);
            for (auto it = alive.begin(); it != alive.end();) {
                it = seen.count(*it) == 0 ? alive.erase(it) : std::next(it);
            }
            if (alive.size() < 7) {
                break;
            }
            end = f;
            // The count rises on key frames only, through the short circuit. Since end is already
            // set, the third key frame still belongs to the range.
            if (m_keyFrames.count(f) != 0 && ++count == 3) {
                break;
            }
        }
        return end;
    };
    first = walk(m_nReferenceFrame1, -1);
    last = walk(m_nReferenceFrame2, +1);
}

// Runs the minimisation under AdjustWithRejection, with a second try when it fails: the lowest
// frame's position and rotation are held, which takes away the freedom of the whole scene to shift
// and turn.
int CztCalibDriver::AdjustWithFallback(const std::set<int>& frames, const std::set<int>& points) {
    auto adjust = [&] {
        int status = CountedMinimize(frames, points);
        // The empty case must leave here, because the fallback dereferences frames.begin().
        if (status == kZtCalibDone || frames.empty()) {
            return status;
        }
        const int first = *frames.begin();
        // The locks are read before they are overwritten and put back separately, since a frame
        // may have had only its position or only its rotation locked. Without this a kept camera
        // would come out of the fallback free to move.
        bool position = false;
        bool rotation = false;
        IsSonLocked(first, CztENodeCamera::kOpticalCenter, position);
        IsSonLocked(first, CztENodeCamera::kRotation, rotation);
        SetShotParamLock(first, kZtLockExtrinsics, true, false);
        status = CountedMinimize(frames, points);
        SetShotParamLock(first, kZtCamParamPosition, position, false);
        SetShotParamLock(first, kZtCamParamRotation, rotation, false);
        return status;
    };
    return AdjustWithRejection(frames, points, points, adjust);
}

// Places the frames strictly between the reference frames first, then the others, unless
// m_bSinglePass merges both steps. Once the lock levels are pushed, every return has to go through
// finish.
int CztCalibDriver::ComputeCameras(bool useGivenCameras, bool keepGivenCameras) {
    std::set<int> candidates;
    std::set<int> computed;
    PrepareCameraComputation(candidates, computed, useGivenCameras, keepGivenCameras);
    std::set<int> pending;
    m_bMidpointMode = false;

    // Level E lies lowest, H above it, and the shot map's level on top. H stays -1 without lock
    // levels, and that value is then also what AddFrames receives as its lock level.
    m_nLevelE = m_lockStack.Push(m_pPointMap, true);
    m_nLevelH = -1;
    if (m_bUseLockLevels) {
        m_nLevelH = m_lockStack.Push(m_pPointMap, true);
        m_lockStack.Push(m_pShotMap, false);
    }
    // Every end of the stage but success drops H; E is dropped at every end.
    auto finish = [this](int status) {
        // Unwinds from the top down: levels above H go first so that H is the top one when it is
        // restored or discarded, then everything down to and including E. The members return to
        // -1, meaning not pushed.
        if (m_nLevelH >= 0 && m_lockStack.GetLevel() >= m_nLevelH) {
            while (m_lockStack.GetLevel() > m_nLevelH) {
                m_lockStack.Discard(m_lockStack.GetLevel());
            }
            if (status == kZtCalibDone) {
                m_lockStack.Restore(m_nLevelH, true);
            } else {
                m_lockStack.Discard(m_nLevelH);
            }
        }
        while (m_lockStack.GetLevel() >= m_nLevelE && m_nLevelE >= 0) {
            m_lockStack.Discard(m_lockStack.GetLevel());
        }
        m_nLevelE = -1;
        m_nLevelH = -1;
        return status;
    };

    const int low = std::min(m_nReferenceFrame1, m_nReferenceFrame2);
    const int high = std::max(m_nReferenceFrame1, m_nReferenceFrame2);
    auto between = [&](int f) {
        return low < f && f < high;
    };
    if (!m_bSinglePass) {
        for (int f : candidates) {
            if (between(f) && !(useGivenCameras && computed.count(f) != 0)) {
                pending.insert(f);
            }
        }
        // Each call may place as many frames as are already computed, so 2 frames can grow to 4, 8
        // and 16 in successive calls. A range of -1, -1 switches the range test off.
        while (!pending.empty()) {
            ApplyPointRelations();
            const int status =
                AddFrames(computed, pending, static_cast<int>(computed.size()), m_nLevelH, -1, -1);
            if (status != kZtCalibContinue && status != kZtCalibStageDone) {
                return finish(status);
            }
            ApplyPointRelations();
            if (status == kZtCalibStageDone) {
                break;
            }
        }
    }
    // Frames between the references that the first loop failed to place are skipped here but not
    // lost: they are still in pending and get another try below.
    for (int f : candidates) {
        if ((!m_bSinglePass && between(f)) || (useGivenCameras && computed.count(f) != 0) ||
            computed.count(f) != 0) {
            continue;
        }
        pending.insert(f);
    }
    int rangeFirst = -1;
    int rangeLast = -1;
    if (m_bUseLockLevels) {
        GetReferenceRange(rangeFirst, rangeLast);
        m_bMidpointMode = false;
    }
    // With no more than two cameras in all, the first reference frame is held during adjustment.
    // With more it is released, except that keepGivenCameras leaves its lock as it stands.
    if (computed.size() + pending.size() <= 2) {
        SetShotParamLock(m_nReferenceFrame1, kZtLockExtrinsics, true, false);
    } else if (!keepGivenCameras) {
        SetShotParamLock(m_nReferenceFrame1, kZtLockExtrinsics, false, false);
    }
    int status = kZtCalibContinue;
    // The body runs even when pending is empty, because AddFrames then still adjusts, triangulates
    // and makes the closing adjustment.
    do {
        ApplyPointRelations();
        // Midpoint mode holds everything already solved and adds one frame at a time, so a frame
        // far from the references is first fitted to a fixed scene. The locks are renewed on each
        // round to take in the cameras and points added since.
        if (m_bMidpointMode) {
            for (int f : computed) {
                SetShotParamLock(f, kZtLockAll, true, false);
            }
            for (int p : KeptInitPoints()) {
                for (int k = 0; k < 3; ++k) {
                    LockPointCoordinate(p, k, true);
                }
            }
        }
        const int batch = m_bSinglePass || m_bMidpointMode ? 1 : static_cast<int>(computed.size());
        status = AddFrames(computed, pending, batch, m_nLevelH, rangeFirst, rangeLast);
        if (status != kZtCalibContinue && status != kZtCalibStageDone) {
            return finish(status);
        }
        ApplyPointRelations();
    } while (status != kZtCalibStageDone);

    // The frames left over are recorded in the progress data in either case, but they end the
    // stage with a failing status only when m_bStopWhenFramesRemain is set.
    if (!pending.empty()) {
        m_progress.m_nFramesLeftStatus = kZtCalibFramesLeft;
        m_progress.m_FramesLeft = pending;
        if (m_bStopWhenFramesRemain) {
            return finish(kZtCalibFramesLeft);
        }
    }
    ApplyPointRelations();
    return finish(kZtCalibDone);
}

// Places up to largestBatch frames, adjusts, and triangulates. If the first pass reports new
// points, those points and its frames are undone and a second pass repeats the work without
// outlier removal; the second pass is not undone. Continue means frames were placed and more are
// pending, or that midpoint mode should try again. Stage done means pending is empty or nothing
// could be placed, so the caller must look at pending to tell which.
int CztCalibDriver::AddFrames(std::set<int>& computed, std::set<int>& pending, int largestBatch,
                              int lockLevel, int rangeFirst, int rangeLast) {
    int placed = 0;
    bool skipped = false;
    for (int pass = 0; pass < 2; ++pass) {
        const bool firstPass = pass == 0;
        std::set<int> points = KeptInitPoints();

        // Nearest to either reference frame first; ties in ascending frame order.
        std::vector<int> order(pending.begin(), pending.end());
        // Squared in 64 bits, since a gap of 50000 frames already gives 2.5 billion, too much for
        // a 32-bit int. With references 10 and 20, frame 12 scores min(4, 64) = 4 and frame 17
        // scores min(49, 9) = 9, so 12 comes first.
        auto distance = [this](int f) {
            const long long a = static_cast<long long>(f) - m_nReferenceFrame1;
            const long long b = static_cast<long long>(f) - m_nReferenceFrame2;
            return std::min(a * a, b * b);
        };
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return distance(x) < distance(y); });

        placed = 0;
        bool attempted = false;
        skipped = false;
        std::set<int> placedNow;
        for (int f : order) {
            if (placed >= largestBatch) {
                break;
            }
            // Frames outside the range are passed over rather than failed. The flag lets the end
            // of the pass tell a batch that had nothing within reach from one that is finished.
            if (m_bUseLockLevels && rangeFirst != -1 && rangeLast != -1 && !m_bMidpointMode &&
                (f < rangeFirst || f > rangeLast)) {
                skipped = true;
                continue;
            }
            attempted = true;
            if (InitFrameCamera(f) == kZtCalibDone) {
                ++placed;
                computed.insert(f);
                placedNow.insert(f);
                // The loop runs over a copy in order, so pending can shrink meanwhile.
                pending.erase(f);
                ++m_progress.m_nDone;
                --m_progress.m_nRemaining;
                double mean = 0.0;
                ComputeMeanResidual(computed, points, false, mean);
                m_progress.m_dValue = mean;
                if (!Report()) {
                    return kZtCalibCancelled;
                }
                continue;
            }
            // The first frame that fails ends the placing for this pass, so farther frames wait
            // until the scene has been adjusted.
            m_progress.m_FramesLeft = {f};
            ResetShotParameters(f, kZtLockAll);
            if (m_bMidpointMode && !computed.empty()) {
                // Bridges the gap with a used frame halfway to the nearest end of the computed
                // range. With references 10 and 20, frames computed up to 40 and frame 48 failing,
                // 44 joins pending and is tried first next time, being closer. If it fails too, 42
                // and then 41 follow; from 41 the half is 40, the anchor itself, and the search
                // stops. No lock level has been pushed yet at this return.
                const int anchor = f < *computed.begin() ? *computed.begin() : *computed.rbegin();
                const int m = (anchor + f) / 2;
                if (m != f && m != anchor && IsFrameUsed(m)) {
                    pending.insert(m);
                    return kZtCalibContinue;
                }
            }
            break;
        }

        // These levels belong to this pass alone. Each return before the regular dropK call
        // further down must call it first, or the stack would stay too high; a second call does
        // nothing, as levelK is then -1.
        int levelK = -1;
        if (m_bMidpointMode) {
            levelK = m_lockStack.Push(m_pPointMap, true);
            m_lockStack.Push(m_pShotMap, false);
        }
        auto dropK = [&]() {
            if (levelK >= 0) {
                while (m_lockStack.GetLevel() >= levelK) {
                    m_lockStack.Discard(m_lockStack.GetLevel());
                }
                levelK = -1;
            }
        };
        // A residual of -1 means no accepted midpoint measurement, and the mean is then computed
        // afresh for the progress report.
        double residual = -1.0;
        bool retried = false;
        // A bare reference pair is adjusted only when no frames are waiting.
        if ((attempted && computed.size() > 2) || (computed.size() == 2 && pending.empty())) {
            int status = AdjustWithFallback(computed, points);
            if (m_bMidpointMode) {
                ComputeMeanResidual(computed, points, false, residual);
                // The fit against the held scene stands only below 2 pixels: 1.9 is kept, 2.0 is
                // not. Otherwise lockLevel is restored, the adjustment runs again, and levelK is
                // put back. Written as a negation, the test also sends a NaN residual to the
                // retry.
                if (!(status == kZtCalibDone && residual < kZtMidpointResidualLimit)) {
                    m_lockStack.Restore(lockLevel, false);
                    residual = -1.0;
                    retried = true;
                    status = AdjustWithFallback(computed, points);
                    m_lockStack.Restore(levelK, false);
                }
            }
            // A failed adjustment does not end the batch; the pending frames are noted and only
            // cancelling returns.
            if (status != kZtCalibDone) {
                m_progress.m_FramesLeft = pending;
            }
            if (m_bCancelled) {
                dropK();
                return kZtCalibCancelled;
            }
        }
        if (residual != -1.0) {
            m_progress.m_dValue = residual;
        } else {
            double mean = 0.0;
            ComputeMeanResidual(computed, points, false, mean);
            m_progress.m_dValue = mean;
        }
        if (!Report()) {
            dropK();
            return kZtCalibCancelled;
        }

        std::set<int> ids;
        CollectPointIds(ids);
        const std::set<int> newTracks = Kept(std::move(ids), 0);
        std::set<int> newPoints;
        const int triangulated =
            TriangulateNewPoints(newTracks, firstPass ? m_bRemoveOutliers : false, &newPoints);
        // Points dropped by the check leave the adjustment above fitted to them: adjust again.
        const std::set<int> kept = KeptInitPoints();
        const bool dropped =
            std::any_of(points.begin(), points.end(), [&](int p) { return kept.count(p) == 0; });
        // Skipped when newPoints has entries, which in the first pass are about to be undone along
        // with the placed frames. The point set is read again so that dropped points no longer
        // take part.
        if ((triangulated == kZtCalibDone || dropped) && newPoints.empty()) {
            points = KeptInitPoints();
            int status = AdjustWithFallback(computed, points);
            if (m_bMidpointMode && !retried) {
                residual = MeanProjection(computed, points);
                if (!(status == kZtCalibDone && residual < kZtMidpointResidualLimit)) {
                    m_lockStack.Restore(lockLevel, false);
                    residual = -1.0;
                    status = AdjustWithFallback(computed, points);
                    m_lockStack.Restore(levelK, false);
                }
            }
            if (status != kZtCalibDone) {
                m_progress.m_FramesLeft = pending;
            }
        }
        dropK();
        if (m_bCancelled) {
            return kZtCalibCancelled;
        }

        // The frames go back to pending and the counters are reversed, so the second pass starts
        // from the same computed set but with the observations and adjustment as the first pass
        // left them.
        if (firstPass && !newPoints.empty()) {
            for (int p : newPoints) {
                for (int k = 0; k < 3; ++k) {
                    UndefinePointCoordinate(p, k);
                }
            }
            for (int f : placedNow) {
                ResetShotParameters(f, kZtLockAll);
                --placed;
                computed.erase(f);
                pending.insert(f);
                --m_progress.m_nDone;
                ++m_progress.m_nRemaining;
            }
            continue;
        }

        m_progress.m_dValue = residual != -1.0 ? residual : MeanProjection(computed, points);
        AddToLastCounter(placed, true);
        if (!Report()) {
            return kZtCalibCancelled;
        }
        // Nothing within the range could be placed while frames outside it remain, so the range is
        // given up. Because skipped needs lock levels in use, midpoint mode set here can rely on
        // lockLevel being a pushed level.
        if (skipped && placed == 0) {
            m_bMidpointMode = true;
            return kZtCalibContinue;
        }
        // All frames are in, so the locks of lockLevel are restored and one last adjustment with
        // rejection covers everything, this time without the fallback. Its status is not passed
        // on; only cancelling changes the answer.
        if (pending.empty()) {
            if (m_bUseLockLevels) {
                m_lockStack.Restore(lockLevel, false);
            }
            CztCacheManager::Instance().Purge();
            AdjustWithRejection(computed, points, points, [&] { return CountedMinimize(computed, points); });
            return m_bCancelled ? kZtCalibCancelled : kZtCalibStageDone;
        }
        return placed > 0 ? kZtCalibContinue : kZtCalibStageDone;
    }
    return placed > 0 ? kZtCalibContinue : kZtCalibStageDone;
}

// An initialised shot is only refined. Otherwise its parameters are interpolated from computed
// frames of the same sequence, and only without such neighbours is it resected. The refinement's
// outcome is ignored: success means that a starting camera was found, and the later adjustment
// judges the fit.
int CztCalibDriver::InitFrameCamera(int frame) {
    const std::set<int> points = KeptInitPoints();
    auto* shot = dynamic_cast<CztNodeShot*>(m_pShotMap->GetSon(frame));
    if (shot == nullptr) {
        return kZtCalibFailed;
    }
    shot->Compute();
    if (!shot->IsInit()) {
        int sequence = -1;
        int first = 0;
        int last = -1;
        GetSequenceRange(frame, sequence, first, last);
        std::set<int> computed;
        CollectInitShotIds(computed);
        std::set<int> neighbours;
        for (int f : computed) {
            if (first <= f && f <= last) {
                neighbours.insert(f);
            }
        }
        const int status = neighbours.empty() ? ResectUndefinedShots({frame})
                                              : InterpolateShotParameters({frame}, neighbours);
        if (status != kZtCalibDone) {
            return status;
        }
    }
    std::set<int> failed;
    RefineShotsFromPoints({frame}, points, kZtLockAll, failed, false, 0);
    return kZtCalibDone;
}

// ---------------------------------------------------------------------------------------------------
// Remaining frames and points

void CztCalibDriver::InterpolateSequences() {
    // Collected once before the loop, so frames interpolated for one sequence do not serve as
    // known frames for another. Used frames outside every sequence are left alone.
    std::set<int> computed;
    CollectInitShotIds(computed);
    std::set<int> used;
    m_pDriver->GetUsedFrames(used);
    std::vector<int> sequences;
    m_pDriver->GetSequences(sequences);
    for (int s : sequences) {
        const int first = m_pDriver->GetSequenceFirstFrame(s);
        const int last = m_pDriver->GetSequenceLastFrame(s);
        std::set<int> known;
        std::set<int> frames;
        for (int f : computed) {
            if (first <= f && f <= last) {
                known.insert(f);
            }
        }
        for (int f : used) {
            if (first <= f && f <= last) {
                frames.insert(f);
            }
        }
        InterpolateShotParameters(frames, known);
    }
}

// Gives the used frames interpolated cameras as a start, refines those not in excluded against the
// points, and interpolates once more for the ones that failed. Excluded frames are not refined
// here.
int CztCalibDriver::ComputeRemainingFrames(const std::set<int>& excluded) {
    m_pPointMap->Compute();
    m_pShotMap->Compute();
    m_progress.m_nPhase = 5;
    // A kept camera stays locked, the first reference frame's among them.
    if (excluded.count(m_nReferenceFrame1) == 0) {
        SetShotParamLock(m_nReferenceFrame1, kZtLockExtrinsics, false, false);
    }
    std::set<int> all;
    m_pDriver->GetUsedFrames(all);
    const std::set<int> points = KeptInitPoints();
    m_progress.m_bCountsValid = true;
    m_progress.m_nDone = 0;
    m_progress.m_nRemaining = static_cast<int>(all.size());
    if (!Report()) {
        return kZtCalibCancelled;
    }
    // Has to be taken before the interpolation below touches the shots, since failed frames are
    // set back to these flags.
    CztENodeFlagMap snapshot;
    {
        CztEVisitorMapFlagCollector collector(true, snapshot);
        m_pShotMap->AcceptConst(collector);
    }
    InterpolateSequences();
    std::set<int> todo;
    std::set_difference(all.begin(), all.end(), excluded.begin(), excluded.end(),
                        std::inserter(todo, todo.end()));
    std::set<int> failed;
    RefineShotsFromPoints(todo, points, kZtLockAll, failed, false, 0);
    if (m_bCancelled) {
        return kZtCalibCancelled;
    }
    // Failed frames get their earlier flags back before the second interpolation, which can then
    // draw on the neighbours refined in between.
    for (int frame : failed) {
        if (CztENode* shot = m_pShotMap->GetSon(frame)) {
            CztEVisitorMapFlagSetter setter(true, snapshot, 0xFFFFFFFFu);
            setter.VisitNode(shot);
            shot->Accept(setter);
        }
    }
    InterpolateSequences();
    m_progress.m_nDone = static_cast<int>(all.size());
    m_progress.m_nRemaining = 0;
    m_progress.m_dValue = MeanProjection(all, points);
    m_progress.m_bValueValid = true;
    return Report() ? kZtCalibDone : kZtCalibCancelled;
}

// Sweeps until a pass merges nothing, because a grown group may overlap one it was already
// compared with. From {1,2}, {3,4}, {2,3} the first sweep gives {1,2,3} and {3,4}, the second
// gives {1,2,3,4}, and the third ends it. The first sweep runs in any case, so empty groups vanish
// even without overlaps.
void ZtMergeOverlappingGroups(std::vector<std::set<int>>& groups) {
    bool merged = true;
    while (merged) {
        merged = false;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            for (std::size_t h = g + 1; h < groups.size(); ++h) {
                if (groups[g].empty() || groups[h].empty()) {
                    continue;
                }
                const bool share = std::any_of(groups[h].begin(), groups[h].end(),
                                               [&](int id) { return groups[g].count(id) != 0; });
                if (share) {
                    groups[g].insert(groups[h].begin(), groups[h].end());
                    // Cleared, not erased, so that the indices of the running sweep stay valid.
                    groups[h].clear();
                    merged = true;
                }
            }
        }
        groups.erase(
            std::remove_if(groups.begin(), groups.end(), [](const std::set<int>& g) { return g.empty(); }),
            groups.end());
    }
}

// Triangulates the selected tracks, then refines only points that belong to a relation; the others
// keep their triangulated position. Relations sharing a point are merged first, so that each point
// is refined once, together with all the points it is tied to.
int CztCalibDriver::ComputePoints(int selector) {
    std::set<int> shots;
    CollectInitShotIds(shots);
    std::set<int> ids;
    CollectPointIds(ids);
    const std::set<int> tracks = Kept(std::move(ids), selector);
    m_progress.m_nPhase = 6;
    // The old residual does not describe the points about to be triangulated, so it is marked
    // invalid until the new mean is stored.
    m_progress.m_bValueValid = false;
    TriangulateNewPoints(tracks, false, nullptr);
    ApplyPointRelations();
    std::set<int> points;
    CollectInitPointIds(points);

    std::vector<std::set<int>> groups;
    std::map<int, CztPtRelation_Itf*> relations;
    m_pDriver->GetPointRelations(relations);
    for (const auto& [id, relation] : relations) {
        std::vector<int> members;
        if (relation != nullptr) {
            relation->GetPoints(members);
        }
        groups.emplace_back(members.begin(), members.end());
    }
    ZtMergeOverlappingGroups(groups);

    m_progress.m_dValue = MeanProjection(shots, points);
    m_progress.m_bValueValid = true;
    m_progress.m_bCountsValid = true;
    m_progress.m_nDone = 0;
    m_progress.m_nRemaining = static_cast<int>(points.size());
    if (!Report()) {
        return kZtCalibCancelled;
    }
    for (const std::set<int>& group : groups) {
        if (group.empty()) {
            continue;
        }
        // Counted here because RefinePoints is called directly and not through CountedMinimize.
        ++m_nMinimizations;
        RefinePoints(group, shots);
        m_progress.m_dValue = MeanProjection(shots, group);
        m_progress.m_nDone += static_cast<int>(group.size());
        m_progress.m_nRemaining -= static_cast<int>(group.size());
        if (!Report()) {
            return kZtCalibCancelled;
        }
    }
    return kZtCalibDone;
}

// Both ends are inclusive, and first > last yields an empty set. Frames in the range are not
// checked for being used, and which of them failed is not reported; the caller gets only the
// overall status.
int CztCalibDriver::RefineFrameRange(int first, int last, int mask) {
    std::set<int> frames;
    for (int f = first; f <= last; ++f) {
        frames.insert(f);
    }
    std::set<int> failed;
    return RefineShotsFromPoints(frames, KeptInitPoints(), mask, failed, true, 0);
}
