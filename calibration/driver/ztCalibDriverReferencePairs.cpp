#include "calibration/driver/ztCalibDriver.h"
#include "calibration/driver/ztKeyFrameSelector.h"
#include "calibration/driver/ztMotionResiduals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace {

constexpr int kZtPairWindow = 2;
constexpr int kZtMinimumCommon = 4;
constexpr int kZtBonusCommon = 7;
constexpr int kZtCommonCap = 40;
constexpr int kZtUnknownFocalPenalty = 1000;
constexpr double kZtParallaxRatio = 1.5;
constexpr double kZtParallaxMargin = 0.02;

} // namespace

bool CztCalibDriver::ChooseReferenceFrames(std::set<int>& keyFrames, int& first, int& second) {
    first = 0;
    second = 0;
    CztFrameObservations observations;
    m_pDriver->GetObservations(observations, 0, true, m_nObjectFilter, 0);
    for (auto it = observations.begin(); it != observations.end();) {
        it = it->second.empty() ? observations.erase(it) : std::next(it);
    }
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

    // The sequence of a frame: the last one that starts at or before it; none before the first.
    auto sequenceOf = [&](int frame) {
        int found = -1;
        for (int s : sequences) {
            if (m_pDriver->GetSequenceFirstFrame(s) > frame) {
                break;
            }
            found = s;
        }
        return found;
    };

    struct FrameScore {
        int penalty = 0;
        int cameraInfo = -1;
        int focalConstraint = -1;
        int focalConstraintState = -1;
        int positionConstraint = -1;
    };
    auto scoreFrame = [&](int frame, FrameScore& out) {
        const int sequence = sequenceOf(frame);
        out.cameraInfo = m_pDriver->GetSequenceCameraInfo(sequence);
        const CztCameraInfo_Itf* info = m_pDriver->GetCameraInfo(out.cameraInfo);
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
        m_pDriver->FindCameraConstraints(true, 0, true, out.cameraInfo, true, {frame}, ids);
        for (int id : ids) {
            const CztCameraConstraint_Itf* constraint = m_pDriver->GetCameraConstraint(id);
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
            m_pDriver->FindCameraConstraints(true, kind, true, out.cameraInfo, true, {frame}, positional);
            for (int id : positional) {
                const CztCameraConstraint_Itf* constraint = m_pDriver->GetCameraConstraint(id);
                if (constraint != nullptr && constraint->IsEnabled()) {
                    out.positionConstraint = id;
                }
            }
        }
        if (unknown) {
            out.penalty += kZtUnknownFocalPenalty;
        }
        return sequence >= 0;
    };

    double bestScore = std::numeric_limits<double>::lowest();
    bool found = false;
    double largestParallax = std::numeric_limits<double>::lowest();
    std::vector<std::tuple<double, int, int>> candidates;
    const std::vector<int> keys(keyFrames.begin(), keyFrames.end());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (std::size_t j = i + 1; j < keys.size() && j <= i + kZtPairWindow; ++j) {
            const int a = keys[i];
            const int b = keys[j];
            auto oa = observations.find(a);
            auto ob = observations.find(b);
            if (oa == observations.end() || ob == observations.end()) {
                continue;
            }
            int common = 0;
            for (const auto& entry : oa->second) {
                common += ob->second.count(entry.first) != 0 ? 1 : 0;
            }
            if (common < kZtMinimumCommon) {
                continue;
            }
            FrameScore sa;
            FrameScore sb;
            // Key frames before the first sequence have no camera info to judge them by.
            if (!scoreFrame(a, sa) || !scoreFrame(b, sb)) {
                continue;
            }
            int penalty = sa.penalty + sb.penalty;
            if (sa.cameraInfo == sb.cameraInfo) {
                if (const CztCameraInfo_Itf* info = m_pDriver->GetCameraInfo(sa.cameraInfo)) {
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
            double ex = 0.0;
            double ey = 0.0;
            ZtMotionResidualEnergy(oa->second, ob->second, 2, ex, ey);
            int w = 0;
            int h = 0;
            m_pDriver->GetSequenceImageSize(sequenceOf(b), w, h);
            const double parallax =
                w > 0 && h > 0
                    ? std::sqrt(ex / (static_cast<double>(w) * w) + ey / (static_cast<double>(h) * h))
                    : 0.0;
            const double score = (common < kZtBonusCommon ? 0.0 : 500.0) +
                                 std::min(common, kZtCommonCap) * 10.0 + (2000.0 - penalty) * 1000.0 +
                                 parallax * 1000.0;
            candidates.emplace_back(parallax, a, b);
            largestParallax = std::max(largestParallax, parallax);
            if (score > bestScore) {
                bestScore = score;
                first = a;
                second = b;
                found = true;
            }
        }
    }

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

    double bestResidual = std::numeric_limits<double>::max();
    std::pair<int, int> bestPair{first, second};
    bool ambiguousAllowed = true;
    for (const auto& [parallax, a, b] : candidates) {
        if (!(parallax > threshold)) {
            break;
        }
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
        bool ambiguous = false;
        int status = InitialisePair({a}, {b}, tracks, false, ambiguous);
        if (status == kZtCalibDone) {
            status = TriangulateNewPoints(tracks, false, nullptr);
        }
        if (status == kZtCalibDone) {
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
                const double r = MeanProjection({a, b}, points);
                if (r >= 0.0 && r < bestResidual) {
                    if (!ambiguous) {
                        bestResidual = r;
                        bestPair = {a, b};
                        ambiguousAllowed = false;
                    } else if (ambiguousAllowed) {
                        bestResidual = r;
                        bestPair = {a, b};
                    }
                }
            }
        }
        if (status == kZtCalibCancelled && m_bCancelled) {
            first = -1;
            second = -1;
            m_progress.m_bCountsValid = false;
            m_progress.m_nPhase = 0;
            Report();
            return false;
        }
        ++m_progress.m_nDone;
        --m_progress.m_nRemaining;
    }
    if (bestResidual < std::numeric_limits<double>::max()) {
        first = bestPair.first;
        second = bestPair.second;
    }
    m_progress.m_nPhase = 0;
    m_pDriver->ReportProgress(m_progress);
    return found;
}
