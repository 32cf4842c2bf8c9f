/*
 * Computes the mean norm of the projection residuals between chosen shots and points.
 * ZtMeanProjectionResidual first tries a direct evaluation from camera records, and otherwise has
 * the graph builder deliver residual nodes one by one to CztMapMapCumulateResidual, which adds to
 * a shared count and sum. The identity scope supports the builder by neutralising a covariance
 * while a residual is delivered.
 */
#include "calibration/engine/ztObservationGraph.h"

#include <cmath>
#include <map>
#include <optional>

void ZtAccumulateResidualNorm(int& count, double& sum, CztENode* node) {
    const auto* values = dynamic_cast<const CztEDataArrayInterface*>(node);
    if (values == nullptr) {
        return;
    }
    const int n = values->GetDimension();
    std::vector<double> v(static_cast<std::size_t>(std::max(n, 0)));
    if (n > 0) {
        values->WriteToArray(v.data(), 0);
    }
    double squares = 0.0;
    for (double e : v) {
        squares += e * e;
    }
    // A node with values but dimension 0 still counts, with norm 0, and so lowers the mean; a node
    // without the array interface does not count.
    ++count;
    sum += std::sqrt(squares);
}

void CztMapMapCumulateResidual::operator()(int, int, CztENode* node) {
    // Must come before the values are read, since a delivered residual may not have been computed
    // yet.
    node->Compute();
    ZtAccumulateResidualNorm(*m_pCount, *m_pSum, node);
    if (m_bRelease) {
        // Gives up the self-reference the builder made with AddParent(residual). The node may be
        // gone afterwards, so this has to stay the last use of it.
        node->RemoveParent(node);
    }
}

// Overwrites the matrix in place, so everything that refers to this covariance sees the identity
// meanwhile. The covariance must outlive the scope.
CztEIdentityCovarianceScope::CztEIdentityCovarianceScope(CztECovariance* covariance)
    : m_pCovariance(covariance) {
    if (auto* c2 = dynamic_cast<CztECovarianceT<CztMatrix22>*>(covariance)) {
        double* m = c2->GetMatrix().m;
        std::copy(m, m + 4, m_saved);
        const double identity[4] = {1, 0, 0, 1};
        std::copy(identity, identity + 4, m);
    } else if (auto* c3 = dynamic_cast<CztECovarianceT<CztMatrix33>*>(covariance)) {
        double* m = c3->GetMatrix().m;
        std::copy(m, m + 9, m_saved);
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::copy(identity, identity + 9, m);
    } else {
        // Null or another covariance type: nothing was saved, and the null pointer makes the
        // destructor do nothing.
        m_pCovariance = nullptr;
    }
}

CztEIdentityCovarianceScope::~CztEIdentityCovarianceScope() {
    if (auto* c2 = dynamic_cast<CztECovarianceT<CztMatrix22>*>(m_pCovariance)) {
        std::copy(m_saved, m_saved + 4, c2->GetMatrix().m);
    } else if (auto* c3 = dynamic_cast<CztECovarianceT<CztMatrix33>*>(m_pCovariance)) {
        std::copy(m_saved, m_saved + 9, c3->GetMatrix().m);
    }
}

namespace {

// The mean of plain reprojection errors (identity weights, no robust loss) between pinhole shots and
// points, from their records and values, in the order the graph delivers them (points, then shots, by
// id) and with the residual node's formula: the graph's value without a node per observation. False
// when a shot that sees one of the points is not a pinhole one.
bool FlatMeanProjection(const CztEObservationMap& observations, CztENodeCompositeMap* shotMap,
                        CztENodeCompositeMap* pointMap, const std::set<int>& shots,
                        const std::set<int>& points, double& mean) {
    // Only the records of the shots that see the points are read: a point's check must not cost
    // what the whole scene does.
    std::map<int, std::optional<CztCamParam>> records;
    bool pinhole = true;
    auto recordOf = [&](int id) -> const std::optional<CztCamParam>& {
        // The entry is made even for an unusable or unselected shot and then stays empty, so each
        // shot id is examined once however many points it sees.
        auto [entry, added] = records.try_emplace(id);
        if (added && shots.count(id) != 0) {
            auto* shot = dynamic_cast<CztNodeShot*>(shotMap->GetSon(id));
            if (shot != nullptr && shot->IsInit()) {
                // Latches to false at the first panoramic shot. The caller tests it right after
                // recordOf, and the whole mean is then left to the graph.
                pinhole = pinhole && dynamic_cast<CztNodePanoramicShot*>(shot) == nullptr;
                shot->Compute();
                CztCamParam record;
                record.Reset();
                shot->FillCameraRecord(record);
                entry->second = record;
            }
        }
        return entry->second;
    };
    const auto& byPoint = observations.GetSecondHalf();
    int count = 0;
    double sum = 0.0;
    for (int id : points) {
        auto* point = dynamic_cast<CztENode_s<CztVect3<double>>*>(pointMap->GetSon(id));
        auto observed = byPoint.find(id);
        if (point == nullptr || !point->IsInit() || observed == byPoint.end()) {
            continue;
        }
        point->Compute();
        const CztVect3<double> position = point->GetValue();
        for (const auto& [shotId, pixel] : observed->second) {
            const std::optional<CztCamParam>& record = recordOf(shotId);
            if (!pinhole) {
                return false;
            }
            if (!record) {
                continue;
            }
            const CztVect2<double> e = ZtPinholeProjectionError(*record, pixel, position);
            // Sums in the same order as ZtAccumulateResidualNorm, so rounding agrees with the
            // graph path. An error of (3, 4) adds 5 to the sum.
            double squares = 0.0;
            squares += e.x * e.x;
            squares += e.y * e.y;
            ++count;
            sum += std::sqrt(squares);
        }
    }
    // Having no observation is still a success: the caller returns -1 without building the graph.
    mean = count > 0 ? sum / count : -1.0;
    return true;
}

} // namespace

double ZtMeanProjectionResidual(const CztEObservationMap* observations, const CztEResidualMap* residuals,
                                CztECovarianceMap* covariances, CztENodeCompositeMap* shotMap,
                                CztENodeCompositeMap* pointMap, const std::set<int>& shots,
                                const std::set<int>& points, bool keepWeights) {
    double mean = 0.0;
    // Kept weights are the identity where no cell has a covariance.
    const bool plain = !keepWeights || covariances == nullptr || covariances->GetFirstHalf().empty();
    // The null tests must precede FlatMeanProjection, which dereferences all three. If it returns
    // false, mean is unused and the count below starts afresh.
    if (residuals == nullptr && plain && observations != nullptr && shotMap != nullptr &&
        pointMap != nullptr && FlatMeanProjection(*observations, shotMap, pointMap, shots, points, mean)) {
        return mean;
    }
    int count = 0;
    double sum = 0.0;
    // The release flag is set only without a residual table: residuals built for this call are
    // released after being counted, while those from the table stay with it.
    CztEObservationGraphBuilder<CztMapMapCumulateResidual> builder(
        observations, residuals, covariances, shotMap, pointMap,
        CztMapMapCumulateResidual(&count, &sum, residuals == nullptr), nullptr, keepWeights);
    // The selected sets are passed as the free sets too, so every residual found is handed on and
    // counted.
    builder.Build(shots, points, shots, points, nullptr);
    return count > 0 ? sum / count : -1.0;
}
