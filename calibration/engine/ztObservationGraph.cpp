#include "calibration/engine/ztObservationGraph.h"

#include <cmath>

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
    ++count;
    sum += std::sqrt(squares);
}

void CztMapMapCumulateResidual::operator()(int, int, CztENode* node) {
    node->Compute();
    ZtAccumulateResidualNorm(*m_pCount, *m_pSum, node);
    if (m_bRelease) {
        node->RemoveParent(node);
    }
}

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

double ZtMeanProjectionResidual(const CztEObservationMap* observations, const CztEResidualMap* residuals,
                                CztECovarianceMap* covariances, CztENodeCompositeMap* shotMap,
                                CztENodeCompositeMap* pointMap, const std::set<int>& shots,
                                const std::set<int>& points, bool keepWeights) {
    int count = 0;
    double sum = 0.0;
    CztEObservationGraphBuilder<CztMapMapCumulateResidual> builder(
        observations, residuals, covariances, shotMap, pointMap,
        CztMapMapCumulateResidual(&count, &sum, residuals == nullptr), nullptr, keepWeights);
    builder.Build(shots, points, shots, points, nullptr);
    return count > 0 ? sum / count : -1.0;
}
