// Gross errors found after an adjustment: a single observation that the adjusted cameras and point
// cannot explain is set aside, so that a wrong match or a misplaced marker costs its observation and
// not its point.
#include "calibration/calibrationLog.h"
#include "calibration/engine/ztCalibEngine.h"
#include "numerics/camera/ztReprojection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// An observation between the adjusted shots and points, and its reprojection error in pixels
// (infinite for a point without an image in the shot).
struct CztMeasuredObservation {
    int shot;
    int point;
    double error;
};

double ErrorLength(const CztVect3<double>& r) {
    const double length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    return std::isfinite(length) ? length : std::numeric_limits<double>::infinity();
}

// The upper median: of two values the larger, so that a pair never outvotes one of its members.
double Median(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// A point the rejection may place again: all three coordinates present and none locked (known
// points and points the caller holds keep their value).
bool CoordinatesFree(CztENode* point) {
    for (int k = 0; k < 3; ++k) {
        const CztENodeLeaf<double>* leaf = ZtPointCoordinateLeaf(point, k);
        if (leaf == nullptr || leaf->IsLocked()) {
            return false;
        }
    }
    return true;
}

} // namespace

void CztCalibEngine::TakeBackSetAside() {
    if (m_pObservations == nullptr) {
        return;
    }
    for (const auto& [shot, points] : m_setAside.GetFirstHalf()) {
        for (const auto& [point, pixel] : points) {
            m_pObservations->Set(shot, point, pixel);
            if (m_bUseResidualStore) {
                AddResidual(point, shot);
            }
        }
    }
    m_setAside.Clear();
}

int CztCalibEngine::SetAsideBadObservations(const std::set<int>& shots, const std::set<int>& points,
                                            const std::set<int>& freePoints) {
    if (m_pObservations == nullptr) {
        return 0;
    }
    std::map<int, CztCamParam> cameras;
    CollectCameras(cameras);
    std::map<int, CztVect3<double>> positions;
    CollectPoints(positions);

    const auto& byPoint = m_pObservations->GetSecondHalf();
    std::vector<CztMeasuredObservation> measured;
    std::vector<double> all;
    std::map<int, std::vector<double>> byShotErrors;
    std::map<int, std::vector<double>> byPointErrors;
    for (int point : points) {
        auto position = positions.find(point);
        auto observed = byPoint.find(point);
        if (position == positions.end() || observed == byPoint.end()) {
            continue;
        }
        for (const auto& [shot, pixel] : observed->second) {
            auto camera = cameras.find(shot);
            if (camera == cameras.end() || shots.count(shot) == 0) {
                continue;
            }
            CztVect3<double> r;
            ZtReprojectionResidual(r, camera->second, pixel, position->second);
            const double error = ErrorLength(r);
            measured.push_back({shot, point, error});
            all.push_back(error);
            byShotErrors[shot].push_back(error);
            byPointErrors[point].push_back(error);
        }
    }
    if (measured.empty()) {
        return 0;
    }
    // The median of the whole adjustment, and those of the observation's shot and point: a camera
    // or a point that the adjustment could not fit yet raises its own threshold rather than losing
    // its observations.
    const double base =
        std::max(kZtRejectScaleMultiple * GetRobustScale(), kZtRejectMedianMultiple * Median(all));
    std::map<int, double> shotMedian;
    for (const auto& [shot, errors] : byShotErrors) {
        shotMedian[shot] = Median(errors);
    }
    std::map<int, double> pointMedian;
    for (const auto& [point, errors] : byPointErrors) {
        pointMedian[point] = Median(errors);
    }
    auto threshold = [&](int shot, int point) {
        return std::max(base, kZtRejectMedianMultiple * std::max(shotMedian[shot], pointMedian[point]));
    };
    std::map<int, std::vector<int>> bad;
    for (const CztMeasuredObservation& o : measured) {
        // A point seen twice cannot tell which observation is wrong; the point checks judge it.
        if (byPointErrors[o.point].size() > 2 && o.error > threshold(o.shot, o.point)) {
            bad[o.point].push_back(o.shot);
        }
    }
    // An observation set aside while the scene was still rough comes back once it fits: the
    // adjustment after this one uses it again.
    std::vector<std::pair<int, int>> fitting;
    for (const auto& [point, asideShots] : m_setAside.GetSecondHalf()) {
        auto position = positions.find(point);
        if (points.count(point) == 0 || position == positions.end() || bad.count(point) != 0) {
            continue;
        }
        for (const auto& [shot, pixel] : asideShots) {
            auto camera = cameras.find(shot);
            if (camera == cameras.end() || shots.count(shot) == 0) {
                continue;
            }
            CztVect3<double> r;
            ZtReprojectionResidual(r, camera->second, pixel, position->second);
            if (ErrorLength(r) <= threshold(shot, point)) {
                fitting.emplace_back(shot, point);
            }
        }
    }

    int setAside = 0;
    int triangulated = 0;
    auto undefine = [this](int point) {
        for (int k = 0; k < 3; ++k) {
            UndefinePointCoordinate(point, k);
        }
        m_pPointMap->Compute();
        m_pointChecks[point].seen = false;
        m_computedPoints.erase(point);
    };
    auto takeBack = [&](int shot, int point) {
        CztVect2<double> pixel;
        m_setAside.Find(shot, point, pixel);
        m_pObservations->Set(shot, point, pixel);
        m_setAside.Remove(shot, point);
        if (m_bUseResidualStore) {
            AddResidual(point, shot);
        }
    };
    int doubted = 0;
    for (const auto& [point, badShots] : bad) {
        const bool free = freePoints.count(point) != 0 && CoordinatesFree(m_pPointMap->GetSon(point));
        auto aside = m_setAside.GetSecondHalf().find(point);
        const std::size_t before = aside == m_setAside.GetSecondHalf().end() ? 0 : aside->second.size();
        const std::size_t count = byPoint.at(point).size();
        if (before + badShots.size() >= count - badShots.size()) {
            // As many observations disagree with the point as agree: the point is wrong, not they.
            // It gets them all back and, when free, is triangulated again from them by a later pass.
            std::vector<int> asideShots;
            if (before > 0) {
                for (const auto& [shot, pixel] : aside->second) {
                    asideShots.push_back(shot);
                }
            }
            for (int shot : asideShots) {
                takeBack(shot, point);
            }
            if (free) {
                undefine(point);
            }
            doubted += !asideShots.empty() || free ? 1 : 0;
            continue;
        }
        for (int shot : badShots) {
            CztVect2<double> pixel;
            m_pObservations->Find(shot, point, pixel);
            m_setAside.Set(shot, point, pixel);
            m_pObservations->Remove(shot, point);
            CztENode* residual = nullptr;
            if (m_residuals.Find(shot, point, residual)) {
                residual->RemoveParent(residual);
                m_residuals.Remove(shot, point);
            }
            ++setAside;
        }
        // A point the adjustment held keeps its value; a free one is placed again from the rest.
        if (free) {
            undefine(point);
            if (TriangulatePoint(point, true) == kZtCalibDone) {
                m_computedPoints.insert(point);
                ++triangulated;
            }
        }
    }
    for (const auto& [shot, point] : fitting) {
        takeBack(shot, point);
    }
    if (setAside > 0 || !fitting.empty() || doubted > 0) {
        qCInfo(lcCalibration,
               "%d observations set aside as gross errors (reprojection error above %.3g px, or %g times "
               "the median of their camera or point), %d taken back as they fit again; %d points "
               "triangulated again, %d doubted with all their observations",
               setAside, base, kZtRejectMedianMultiple, static_cast<int>(fitting.size()), triangulated,
               doubted);
    }
    return setAside + static_cast<int>(fitting.size()) + doubted;
}

int CztCalibEngine::AdjustWithRejection(const std::set<int>& shots, const std::set<int>& points,
                                        const std::set<int>& freePoints, const std::function<int()>& adjust) {
    int status = adjust();
    for (int round = 0; round < kZtRejectionRounds && status == kZtCalibDone; ++round) {
        if (SetAsideBadObservations(shots, points, freePoints) == 0) {
            break;
        }
        status = adjust();
    }
    return status;
}
