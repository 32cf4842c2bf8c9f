#include "calibration/driver/ztCalibDriver.h"
#include "calibration/driver/ztKeyFrameSelector.h"
#include "calibration/driver/ztMotionResiduals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr int kZtPairWindow = 2;
constexpr int kZtMinimumCommon = 4;
constexpr int kZtBonusCommon = 7;
constexpr int kZtCommonCap = 40;
constexpr int kZtUnknownFocalPenalty = 1000;
constexpr double kZtParallaxRatio = 1.5;
constexpr double kZtParallaxMargin = 0.02;

using CztTrackPixels = std::map<int, CztVect2<double>>;

// The frames of the object filter that observe anything.
CztFrameObservations ObservedFrames(const CztCalibDriver_Itf& driver, int objectFilter) {
    CztFrameObservations observations;
    driver.GetObservations(observations, 0, true, objectFilter, 0);
    for (auto it = observations.begin(); it != observations.end();) {
        it = it->second.empty() ? observations.erase(it) : std::next(it);
    }
    return observations;
}

// The sequence of a frame: the last one that starts at or before it; none before the first.
int SequenceOf(const CztCalibDriver_Itf& driver, const std::vector<int>& sequences, int frame) {
    int found = -1;
    for (int s : sequences) {
        if (driver.GetSequenceFirstFrame(s) > frame) {
            break;
        }
        found = s;
    }
    return found;
}

// What the camera info and the camera constraints of a frame say against it as a reference frame.
struct FrameScore {
    int penalty = 0;
    int cameraInfo = -1;
    int focalConstraint = -1;
    int focalConstraintState = -1;
    int positionConstraint = -1;
};

// False for a frame before the first sequence.
bool ScoreFrame(const CztCalibDriver_Itf& driver, const std::vector<int>& sequences, int frame,
                FrameScore& out) {
    const int sequence = SequenceOf(driver, sequences, frame);
    out.cameraInfo = driver.GetSequenceCameraInfo(sequence);
    const CztCameraInfo_Itf* info = driver.GetCameraInfo(out.cameraInfo);
    bool unknown = false;
    if (info != nullptr) {
        int state = 2;
        int perFrame = 0;
        double focal = 0.0;
        info->GetFocal(state, perFrame, focal);
        if (state == 1) {
            out.penalty += 1;
        } else if (state == 2) {
            out.penalty += 1;
            unknown = true;
        }
    }
    std::set<int> ids;
    driver.FindCameraConstraints(true, 0, true, out.cameraInfo, true, {frame}, ids);
    for (int id : ids) {
        const CztCameraConstraint_Itf* constraint = driver.GetCameraConstraint(id);
        if (constraint == nullptr) {
            out.penalty -= 1;
            unknown = false;
            continue;
        }
        if (constraint->IsEnabled()) {
            out.focalConstraint = id;
            out.focalConstraintState = constraint->GetState();
            if (constraint->GetState() == 0) {
                out.penalty -= 1;
                unknown = false;
            } else if (constraint->GetState() == 1) {
                unknown = false;
            }
        }
    }
    for (int kind = 4; kind <= 10; ++kind) {
        std::set<int> positional;
        driver.FindCameraConstraints(true, kind, true, out.cameraInfo, true, {frame}, positional);
        for (int id : positional) {
            const CztCameraConstraint_Itf* constraint = driver.GetCameraConstraint(id);
            if (constraint != nullptr && constraint->IsEnabled()) {
                out.positionConstraint = id;
            }
        }
    }
    if (unknown) {
        out.penalty += kZtUnknownFocalPenalty;
    }
    return sequence >= 0;
}

// The frames' penalties, less what the two frames share: one focal length, a focal constraint,
// a position constraint.
int PairPenalty(const CztCalibDriver_Itf& driver, const FrameScore& sa, const FrameScore& sb) {
    int penalty = sa.penalty + sb.penalty;
    if (sa.cameraInfo == sb.cameraInfo) {
        if (const CztCameraInfo_Itf* info = driver.GetCameraInfo(sa.cameraInfo)) {
            int state = 2;
            int perFrame = 0;
            double focal = 0.0;
            info->GetFocal(state, perFrame, focal);
            if (perFrame != 1 && state == 1) {
                penalty -= 1;
            }
        }
    }
    if (sa.focalConstraint != -1 && sa.focalConstraint == sb.focalConstraint &&
        sa.focalConstraintState == 1) {
        penalty -= 1;
    }
    if (sa.positionConstraint != -1 && sa.positionConstraint == sb.positionConstraint) {
        penalty -= 1;
    }
    return penalty;
}

// The motion residual of the second frame's tracks against the first's, relative to its image size.
double PairParallax(const CztCalibDriver_Itf& driver, const std::vector<int>& sequences,
                    const CztTrackPixels& oa, const CztTrackPixels& ob, int b) {
    double ex = 0.0;
    double ey = 0.0;
    ZtMotionResidualEnergy(oa, ob, 2, ex, ey);
    int w = 0;
    int h = 0;
    driver.GetSequenceImageSize(SequenceOf(driver, sequences, b), w, h);
    return w > 0 && h > 0 ? std::sqrt(ex / (static_cast<double>(w) * w) + ey / (static_cast<double>(h) * h))
                          : 0.0;
}

// The score and parallax of a pair of key frames; false when the pair shares too few tracks or a
// frame has no camera info to judge it by.
bool ScorePair(const CztCalibDriver_Itf& driver, const CztFrameObservations& observations,
               const std::vector<int>& sequences, int a, int b, double& parallax, double& score) {
    auto oa = observations.find(a);
    auto ob = observations.find(b);
    if (oa == observations.end() || ob == observations.end()) {
        return false;
    }
    int common = 0;
    for (const auto& entry : oa->second) {
        common += ob->second.count(entry.first) != 0 ? 1 : 0;
    }
    if (common < kZtMinimumCommon) {
        return false;
    }
    FrameScore sa;
    FrameScore sb;
    if (!ScoreFrame(driver, sequences, a, sa) || !ScoreFrame(driver, sequences, b, sb)) {
        return false;
    }
    const int penalty = PairPenalty(driver, sa, sb);
    parallax = PairParallax(driver, sequences, oa->second, ob->second, b);
    score = (common < kZtBonusCommon ? 0.0 : 500.0) + std::min(common, kZtCommonCap) * 10.0 +
            (2000.0 - penalty) * 1000.0 + parallax * 1000.0;
    return true;
}

// The pairs of key frames at most kZtPairWindow apart that score, with their parallax; the best by
// score when found.
struct PairSearch {
    std::vector<std::tuple<double, int, int>> candidates;
    double largestParallax = std::numeric_limits<double>::lowest();
    bool found = false;
    int first = 0;
    int second = 0;
};

PairSearch ScoreKeyFramePairs(const CztCalibDriver_Itf& driver, const CztFrameObservations& observations,
                              const std::vector<int>& sequences, const std::set<int>& keyFrames) {
    PairSearch search;
    double bestScore = std::numeric_limits<double>::lowest();
    const std::vector<int> keys(keyFrames.begin(), keyFrames.end());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (std::size_t j = i + 1; j < keys.size() && j <= i + kZtPairWindow; ++j) {
            const int a = keys[i];
            const int b = keys[j];
            double parallax = 0.0;
            double score = 0.0;
            if (!ScorePair(driver, observations, sequences, a, b, parallax, score)) {
                continue;
            }
            search.candidates.emplace_back(parallax, a, b);
            search.largestParallax = std::max(search.largestParallax, parallax);
            if (score > bestScore) {
                bestScore = score;
                search.first = a;
                search.second = b;
                search.found = true;
            }
        }
    }
    return search;
}

} // namespace

bool CztCalibDriver::ChooseReferenceFrames(std::set<int>& keyFrames, int& first, int& second) {
    first = 0;
    second = 0;
    const CztFrameObservations observations = ObservedFrames(*m_pDriver, m_nObjectFilter);
    if (observations.size() < 2) {
        return false;
    }
    keyFrames.clear();
    std::vector<int> sequences;
    m_pDriver->GetSequences(sequences);
    int width = 0;
    int height = 0;
    if (!sequences.empty()) {
        m_pDriver->GetSequenceImageSize(sequences.front(), width, height);
    }
    m_progress.m_nPhase = 1;

    CztKeyFrameSelector selector(&observations, width, height, observations.begin()->first,
                                 observations.rbegin()->first);
    if (selector.Select(4, 4.0f, m_pDriver) <= 0) {
        first = -1;
        second = -1;
        return false;
    }
    keyFrames = selector.GetKeyFrames();

    PairSearch search = ScoreKeyFramePairs(*m_pDriver, observations, sequences, keyFrames);
    if (search.found) {
        first = search.first;
        second = search.second;
    }
    const double threshold = PrepareCandidateTrials(search.candidates, search.largestParallax);
    std::optional<std::pair<int, int>> best;
    if (!TryCandidatePairs(search.candidates, threshold, best)) {
        first = -1;
        second = -1;
        m_progress.m_bCountsValid = false;
        m_progress.m_nPhase = 0;
        Report();
        return false;
    }
    if (best) {
        first = best->first;
        second = best->second;
    }
    m_progress.m_nPhase = 0;
    m_pDriver->ReportProgress(m_progress);
    return search.found;
}

// Phase 2 tries the candidates of the largest parallax (all of them in a single pass), by
// descending parallax, on observations loaded afresh. Returns the parallax a candidate must exceed.
double CztCalibDriver::PrepareCandidateTrials(CztPairCandidates& candidates, double largestParallax) {
    m_progress.m_nPhase = 2;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& x, const auto& y) { return std::get<0>(x) > std::get<0>(y); });
    double threshold = std::max(largestParallax / kZtParallaxRatio, largestParallax - kZtParallaxMargin);
    if (m_bSinglePass) {
        threshold = 0.0;
    }
    m_progress.m_bCountsValid = true;
    m_progress.m_nDone = 0;
    m_progress.m_nRemaining = static_cast<int>(std::count_if(
        candidates.begin(), candidates.end(), [&](const auto& c) { return std::get<0>(c) > threshold; }));
    LoadObservations();
    m_dTolerance = m_dDriverTolerance;
    PrepareRun();
    return threshold;
}

// The pair of the lowest mean residual wins; a pair whose relative pose was ambiguous only while no
// unambiguous pair has finished. False when cancelled.
bool CztCalibDriver::TryCandidatePairs(const CztPairCandidates& candidates, double threshold,
                                       std::optional<std::pair<int, int>>& best) {
    double bestResidual = std::numeric_limits<double>::max();
    bool ambiguousAllowed = true;
    FindCandidatePoses(candidates, threshold);
    for (const auto& [parallax, a, b] : candidates) {
        if (!(parallax > threshold)) {
            break;
        }
        bool ambiguous = false;
        double residual = -1.0;
        const int status = TryReferencePair(a, b, ambiguous, residual);
        if (status == kZtCalibDone && residual >= 0.0 && residual < bestResidual) {
            if (!ambiguous) {
                bestResidual = residual;
                best = {a, b};
                ambiguousAllowed = false;
            } else if (ambiguousAllowed) {
                bestResidual = residual;
                best = {a, b};
            }
        }
        if (status == kZtCalibCancelled && m_bCancelled) {
            m_pairPoses.clear();
            return false;
        }
        ++m_progress.m_nDone;
        --m_progress.m_nRemaining;
    }
    m_pairPoses.clear();
    return true;
}

// The relative pose of every pair to try, found at once on several threads before the trials: the
// robust fundamental matrix is most of a trial, and each trial starts from the same shots and
// observations, so that it meets the same rays and takes its pose from here.
void CztCalibDriver::FindCandidatePoses(const CztPairCandidates& candidates, double threshold) {
    std::vector<std::pair<std::set<int>, std::set<int>>> pairs;
    for (const auto& [parallax, a, b] : candidates) {
        if (!(parallax > threshold)) {
            break;
        }
        pairs.push_back({{a}, {b}});
    }
    if (pairs.size() < 2) {
        return;
    }
    BuildShotNodes();
    ClearPoints();
    SyncAllPoints();
    std::set<int> ids;
    CollectPointIds(ids);
    FindPairPoses(pairs, Kept(std::move(ids), 0));
}

// A reconstruction of the pair alone, from scratch: the pair initialised, its points triangulated
// and refined, each camera placed against them, then both adjusted. The mean residual when done.
int CztCalibDriver::TryReferencePair(int a, int b, bool& ambiguous, double& residual) {
    // Every trial starts from the loaded observations: what an earlier pair set aside is back, so
    // that a pair's result does not hang on the order of the trials.
    TakeBackSetAside();
    m_initialisedFrames.clear();
    m_computedShots.clear();
    m_computedPoints.clear();
    m_pointChecks.clear();
    BuildShotNodes();
    ClearPoints();
    SyncAllPoints();
    std::set<int> ids;
    CollectPointIds(ids);
    const std::set<int> tracks = Kept(std::move(ids), 0);
    int status = InitialisePair({a}, {b}, tracks, false, ambiguous);
    if (status == kZtCalibDone) {
        status = TriangulateNewPoints(tracks, false, nullptr);
    }
    if (status != kZtCalibDone) {
        return status;
    }
    SetShotParamLock(a, 0x440, true, false);
    SetShotParamLock(b, 0x440, true, false);
    std::set<int> points;
    CollectInitPointIds(points);
    for (int p : points) {
        RefinePoint(p, {a, b});
    }
    std::set<int> failed;
    status = RefineShotsFromPoints({a}, points, kZtLockAll, failed, false, 0);
    if (status == kZtCalibDone) {
        SetShotParamLock(a, kZtLockExtrinsics, true, false);
        status = RefineShotsFromPoints({b}, points, kZtLockAll, failed, false, 0);
    }
    if (status == kZtCalibDone) {
        status = CountedMinimize({a, b}, points);
    }
    if (status == kZtCalibDone) {
        residual = MeanProjection({a, b}, points);
    }
    return status;
}
