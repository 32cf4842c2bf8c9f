#pragma once

#include "calibration/engine/ztCameraParamFlags.h"
#include "calibration/engine/ztConstraintResiduals.h"
#include "calibration/engine/ztNodeShot.h"
#include "calibration/minimiser/ztENodeResidualProj.h"
#include "calibration/minimiser/ztParallelFor.h"
#include "calibration/nodes/ztECovariance.h"
#include "calibration/nodes/ztMapMap.h"

#include <algorithm>
#include <list>
#include <map>
#include <set>
#include <type_traits>
#include <vector>

class CztCalibEngine;

// Receives (key 1, key 2, value) for every selected cell.
template <typename K1, typename K2, typename V>
class CztMapMapFuncObject {
public:
    virtual void operator()(K1 key1, K2 key2, V value) = 0;
    virtual ~CztMapMapFuncObject() = default;
};

// Appends every node to a list, ignoring the keys.
class CztMapMapPushBack : public CztMapMapFuncObject<int, int, CztENode*> {
public:
    explicit CztMapMapPushBack(std::list<CztENode*>* list) : m_pList(list) {}
    void operator()(int, int, CztENode* node) override { m_pList->push_back(node); }

private:
    std::list<CztENode*>* m_pList;
};

// Computes every residual and adds its norm to a sum and one to a count; with the release flag the
// residual's root reference is given up afterwards.
class CztMapMapCumulateResidual : public CztMapMapFuncObject<int, int, CztENode*> {
public:
    CztMapMapCumulateResidual(int* count, double* sum, bool release)
        : m_pCount(count), m_pSum(sum), m_bRelease(release) {}
    void operator()(int, int, CztENode* node) override;

private:
    int* m_pCount;
    double* m_pSum;
    bool m_bRelease;
};

// One to the count and the Euclidean norm of the node's values to the sum, when the node has values.
void ZtAccumulateResidualNorm(int& count, double& sum, CztENode* node);

// Swaps a covariance for the identity while it lives; the old values come back on every exit.
class CztEIdentityCovarianceScope {
public:
    explicit CztEIdentityCovarianceScope(CztECovariance* covariance);
    ~CztEIdentityCovarianceScope();
    CztEIdentityCovarianceScope(const CztEIdentityCovarianceScope&) = delete;
    CztEIdentityCovarianceScope& operator=(const CztEIdentityCovarianceScope&) = delete;

private:
    CztECovariance* m_pCovariance;
    double m_saved[9]{};
};

using CztEObservationMap = CztMapMap<CztVect2<double>>;
using CztECovarianceMap = CztMapMap<CztECovariance*>;
using CztEResidualMap = CztMapMap<CztENode*>;

// Builds (or takes from the residual table) one projection residual per observation of a usable
// point in a usable shot, and hands the residuals of the free shots and free points to a function
// object. Usable: a shot node that is initialised, a 3D point node that is initialised. Tables are
// keyed (shot id, point id).
template <typename F>
class CztEObservationGraphBuilder {
public:
    CztEObservationGraphBuilder(const CztEObservationMap* observations, const CztEResidualMap* residuals,
                                CztECovarianceMap* covariances, CztENodeCompositeMap* shots,
                                CztENodeCompositeMap* points, F function, CztCalibEngine* engine,
                                bool keepWeights)
        : m_pObservations(observations), m_pResiduals(residuals), m_pCovariances(covariances),
          m_pShots(shots), m_pPoints(points), m_function(function), m_pEngine(engine),
          m_bKeepWeights(keepWeights) {}

    // The engine's projection-residual parameter, given to new projection residuals (with an engine).
    void SetProjectionParameter(double parameter) { m_dProjectionParameter = parameter; }
    // The engine's parameter flag sets, read by motion-control residuals.
    void SetParameterFlagSets(CztEParameterFlagSets* flagSets) { m_pFlagSets = flagSets; }
    // With flat projections, an observation in a pinhole shot that would get a residual built here
    // goes to the function object's Flat(point id, shot id, shot, point, observed) instead, in its place in
    // the order, and no node is made for it: the caller evaluates it without the graph.
    void SetFlatProjections(bool flat) { m_bFlat = flat; }

    void Build(const std::set<int>& shots, const std::set<int>& points, const std::set<int>& freeShots,
               const std::set<int>& freePoints, std::list<int>* freePointsOut);

    // Kinds: 4 planar, 5 angular, 7 distance (value: the target), 11 motion control over shot ids
    // (value: the weight). Other kinds create nothing.
    void AddConstraintResidual(const std::vector<int>& ids, int kind, double value);

    F& GetFunction() { return m_function; }

private:
    CztENode* MakeResidual(int shotId, int pointId, CztNodeShot* shot, CztENode* point) const;
    // A residual built here may be gone after the function object has run.
    void Deliver(int pointId, int shotId, CztENode* residual, bool built);

    const CztEObservationMap* m_pObservations;
    const CztEResidualMap* m_pResiduals;
    CztECovarianceMap* m_pCovariances;
    CztENodeCompositeMap* m_pShots;
    CztENodeCompositeMap* m_pPoints;
    F m_function;
    CztCalibEngine* m_pEngine;
    bool m_bKeepWeights;
    double m_dProjectionParameter = 0.0;
    CztEParameterFlagSets* m_pFlagSets = nullptr;
    bool m_bFlat = false;
};

// The mean norm of the residuals of every observation between the usable shots and points; -1 when
// there is none.
double ZtMeanProjectionResidual(const CztEObservationMap* observations, const CztEResidualMap* residuals,
                                CztECovarianceMap* covariances, CztENodeCompositeMap* shotMap,
                                CztENodeCompositeMap* pointMap, const std::set<int>& shots,
                                const std::set<int>& points, bool keepWeights);

// ---------------------------------------------------------------------------------------------------

template <typename F>
CztENode* CztEObservationGraphBuilder<F>::MakeResidual(int shotId, int pointId, CztNodeShot* shot,
                                                       CztENode* point) const {
    using ObservationCell = CztENode_ext<CztEExtMapMapAccessor<CztVect2<double>, int>>;
    using CovarianceCell = CztENode_ext<CztEExtMapMapAccessor<CztECovariance*, int>>;
    auto* observation = new ObservationCell({&m_pObservations->GetSecondHalf(), pointId, shotId});
    auto* covariance = new CovarianceCell(
        {m_pCovariances != nullptr ? &m_pCovariances->GetSecondHalf() : nullptr, pointId, shotId});
    CztENode* residual = nullptr;
    if (dynamic_cast<CztNodePanoramicShot*>(shot) != nullptr) {
        auto* weight = new CztENodeResidualWeight<CztVect3<double>>(covariance);
        residual = new CztENodeResidualPanoramicProj(shot, observation, point, weight);
    } else {
        auto* weight = new CztENodeResidualWeight<CztVect2<double>>(covariance);
        auto* projection = new CztENodeResidualProj(shot, observation, point, weight);
        if (m_pEngine != nullptr && projection->GetHuberThreshold() != m_dProjectionParameter) {
            projection->SetHuberThreshold(m_dProjectionParameter);
        }
        residual = projection;
    }
    residual->AddParent(residual);
    return residual;
}

template <typename F>
void CztEObservationGraphBuilder<F>::Deliver(int pointId, int shotId, CztENode* residual, bool built) {
    CztECovariance* covariance = nullptr;
    const bool swap = !m_bKeepWeights && m_pCovariances != nullptr &&
                      m_pCovariances->Find(shotId, pointId, covariance) && covariance != nullptr;
    // A cached value was weighted with the old covariance.
    if (swap) {
        residual->Invalidate();
    }
    {
        CztEIdentityCovarianceScope identity(swap ? covariance : nullptr);
        auto* projection = m_pResiduals != nullptr && m_pEngine == nullptr
                               ? dynamic_cast<CztENodeResidualProj*>(residual)
                               : nullptr;
        const double threshold = projection != nullptr ? projection->GetHuberThreshold() : 0.0;
        if (projection != nullptr) {
            projection->SetHuberThreshold(0.0);
        }
        struct Restore {
            CztENodeResidualProj* node;
            double k;
            ~Restore() {
                if (node != nullptr) {
                    node->SetHuberThreshold(k);
                }
            }
        } restore{projection, threshold};
        m_function(pointId, shotId, residual);
    }
    // A kept residual must not hold the value weighted by the identity.
    if (swap && !built) {
        residual->Invalidate();
    }
}

template <typename F>
void CztEObservationGraphBuilder<F>::Build(const std::set<int>& shots, const std::set<int>& points,
                                           const std::set<int>& freeShots, const std::set<int>& freePoints,
                                           std::list<int>* freePointsOut) {
    if (freePointsOut != nullptr) {
        freePointsOut->clear();
    }
    if (m_pObservations == nullptr || m_pShots == nullptr || m_pPoints == nullptr) {
        return;
    }
    // The usable shots by id, with whether each is free and whether it is panoramic (cast once here,
    // not once per observation).
    struct Usable {
        int id;
        CztNodeShot* shot;
        bool free;
        bool panoramic;
    };
    std::vector<Usable> usableShots;
    for (int id : shots) {
        auto* shot = dynamic_cast<CztNodeShot*>(m_pShots->GetSon(id));
        if (shot != nullptr && shot->IsInit()) {
            usableShots.push_back(
                {id, shot, freeShots.count(id) != 0, dynamic_cast<CztNodePanoramicShot*>(shot) != nullptr});
        }
    }
    const auto& byPoint = m_pObservations->GetSecondHalf();
    // Built residuals are marked so that those not handed on are released; they are handed on by
    // point, then by shot, the order in which they are met here.
    struct Selected {
        int pointId;
        int shotId;
        CztENode* residual;
        bool built;
        // Handed on: its shot or its point is free.
        bool free;
        // A flat projection (no residual): its shot, point and observation.
        CztNodeShot* shot;
        CztENode* point;
        const CztVect2<double>* observed;
    };
    // The usable points with observations, each with its observations and whether it is free.
    struct Observed {
        int pointId;
        CztENode* point;
        const typename std::remove_reference_t<decltype(byPoint)>::mapped_type* shots;
        bool free;
    };
    // One point's observations in its usable shots, in shot order; with flat projections only and no
    // residual table nothing is made or looked up in the graph, so points go on threads.
    const auto selectOf = [&](const Observed& o, std::vector<Selected>& out,
                              std::vector<std::pair<std::size_t, int>>& freeOf) {
        bool any = false;
        for (auto a = o.shots->begin(); a != o.shots->end(); ++a) {
            const auto b = std::lower_bound(usableShots.begin(), usableShots.end(), a->first,
                                            [](const Usable& u, int id) { return u.id < id; });
            if (b != usableShots.end() && b->id == a->first) {
                const int shotId = a->first;
                CztNodeShot* shot = b->shot;
                const bool free = o.free || b->free;
                CztENode* residual = nullptr;
                bool built = false;
                if (m_pResiduals != nullptr) {
                    CztENode* stored = nullptr;
                    if (m_pResiduals->Find(shotId, o.pointId, stored)) {
                        if (b->panoramic) {
                            residual = dynamic_cast<CztENodeResidualPanoramicProj*>(stored);
                        } else {
                            residual = dynamic_cast<CztENodeResidualProj*>(stored);
                        }
                    }
                } else if (m_bFlat && !b->panoramic) {
                    out.push_back({o.pointId, shotId, nullptr, false, free, shot, o.point, &a->second});
                    any = true;
                } else {
                    residual = MakeResidual(shotId, o.pointId, shot, o.point);
                    built = true;
                }
                if (residual != nullptr) {
                    out.push_back({o.pointId, shotId, residual, built, free, nullptr, nullptr, nullptr});
                    any = true;
                }
            }
        }
        if (any && o.free) {
            freeOf.emplace_back(o.shots->size(), o.pointId);
        }
    };
    const bool onThreads =
        m_pResiduals == nullptr && m_bFlat &&
        std::none_of(usableShots.begin(), usableShots.end(), [](const Usable& u) { return u.panoramic; });
    // Fixed runs of points, each walking the points, their observations and the free points in id
    // order side by side from its first point on; joined in order, they give the same lists for any
    // thread count. Off threads the runs go one after the other.
    constexpr int kRunPoints = 256;
    const std::vector<int> ids(points.begin(), points.end());
    const int count = static_cast<int>(ids.size());
    const int runs = (count + kRunPoints - 1) / kRunPoints;
    std::vector<std::vector<Selected>> runSelected(static_cast<std::size_t>(runs));
    std::vector<std::vector<std::pair<std::size_t, int>>> runFree(static_cast<std::size_t>(runs));
    // Per run how many of its selected observations are handed on.
    std::vector<std::size_t> runHanded(static_cast<std::size_t>(runs), 0);
    const auto& pointNodes = m_pPoints->GetSons();
    const auto walkRun = [&](int r) {
        const int first = r * kRunPoints;
        const int last = std::min(count, first + kRunPoints);
        auto pointAt = pointNodes.lower_bound(ids[static_cast<std::size_t>(first)]);
        auto observedAt = byPoint.lower_bound(ids[static_cast<std::size_t>(first)]);
        auto freeAt = freePoints.lower_bound(ids[static_cast<std::size_t>(first)]);
        std::vector<Selected>& out = runSelected[static_cast<std::size_t>(r)];
        for (int i = first; i < last; ++i) {
            const int pointId = ids[static_cast<std::size_t>(i)];
            while (pointAt != pointNodes.end() && pointAt->first < pointId) {
                ++pointAt;
            }
            while (observedAt != byPoint.end() && observedAt->first < pointId) {
                ++observedAt;
            }
            while (freeAt != freePoints.end() && *freeAt < pointId) {
                ++freeAt;
            }
            CztENode* point =
                pointAt != pointNodes.end() && pointAt->first == pointId ? pointAt->second : nullptr;
            if (dynamic_cast<CztENode_s<CztVect3<double>>*>(point) == nullptr || !point->IsInit()) {
                continue;
            }
            if (observedAt == byPoint.end() || observedAt->first != pointId || observedAt->second.empty()) {
                continue;
            }
            selectOf({pointId, point, &observedAt->second, freeAt != freePoints.end() && *freeAt == pointId},
                     out, runFree[static_cast<std::size_t>(r)]);
        }
        runHanded[static_cast<std::size_t>(r)] = static_cast<std::size_t>(
            std::count_if(out.begin(), out.end(), [](const Selected& s) { return s.free; }));
    };
    ZtParallelFor(runs, 1, onThreads && runs > 8, [&](int begin, int end, int) {
        for (int r = begin; r < end; ++r) {
            walkRun(r);
        }
    });
    if (freePointsOut != nullptr) {
        // The free points with a residual, by their number of observations (in every shot), then by id.
        std::vector<std::pair<std::size_t, int>> freeOut;
        for (const auto& free : runFree) {
            freeOut.insert(freeOut.end(), free.begin(), free.end());
        }
        std::sort(freeOut.begin(), freeOut.end());
        for (const auto& [observations, pointId] : freeOut) {
            freePointsOut->push_back(pointId);
        }
    }
    // On threads every selected observation is a flat projection, and nothing was built: a function
    // object that takes them at given places gets them from every run at once.
    if constexpr (requires(std::size_t k) {
                      m_function.ExtendFlat(k);
                      m_function.FlatAt(k, 0, 0, nullptr, nullptr, CztVect2<double>{});
                  }) {
        if (onThreads) {
            std::vector<std::size_t> runFirst(static_cast<std::size_t>(runs) + 1, 0);
            for (int r = 0; r < runs; ++r) {
                runFirst[static_cast<std::size_t>(r) + 1] =
                    runFirst[static_cast<std::size_t>(r)] + runHanded[static_cast<std::size_t>(r)];
            }
            const std::size_t base = m_function.ExtendFlat(runFirst.back());
            ZtParallelFor(runs, 1, runs > 8, [&](int begin, int end, int) {
                for (int r = begin; r < end; ++r) {
                    std::size_t at = base + runFirst[static_cast<std::size_t>(r)];
                    for (const Selected& entry : runSelected[static_cast<std::size_t>(r)]) {
                        if (entry.free) {
                            m_function.FlatAt(at++, entry.pointId, entry.shotId, entry.shot, entry.point,
                                              *entry.observed);
                        }
                    }
                }
            });
            return;
        }
    }
    for (const std::vector<Selected>& run : runSelected) {
        for (const Selected& entry : run) {
            if (entry.free) {
                if (entry.residual == nullptr) {
                    if constexpr (requires {
                                      m_function.Flat(0, 0, entry.shot, entry.point, *entry.observed);
                                  }) {
                        m_function.Flat(entry.pointId, entry.shotId, entry.shot, entry.point,
                                        *entry.observed);
                    }
                } else {
                    Deliver(entry.pointId, entry.shotId, entry.residual, entry.built);
                }
            } else if (entry.built) {
                entry.residual->RemoveParent(entry.residual);
            }
        }
    }
}

template <typename F>
void CztEObservationGraphBuilder<F>::AddConstraintResidual(const std::vector<int>& ids, int kind,
                                                           double value) {
    CztENode* residual = nullptr;
    switch (kind) {
    case 4:
        residual = ZtNewPlanarResidual(m_pPoints, ids);
        break;
    case 5:
        residual = ZtNewAngularResidual(m_pPoints, ids);
        break;
    case 7:
        residual = ZtNewDistanceResidual(m_pPoints, ids, value);
        break;
    case 11:
        residual = ZtNewMotionControlResidual(m_pPoints, m_pShots, m_pFlagSets, ids, value);
        break;
    default:
        return;
    }
    residual->AddParent(residual);
    m_function(0, 0, residual);
}
