#pragma once

#include "matching/ztRobustModels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

// How the robust estimator judges one candidate model from the residuals of all data under it:
// a score (lower is better), a secondary value that breaks ties, a stop flag and the inlier keys.
// Each kind also holds the parameters that callers set through CztRobustEstimator::Scoring.

struct CztRobustResult {
    double score = DBL_MAX;
    double secondary = 0.0;
    bool stop = false;
    std::set<int> inliers;
    // The residual of every datum, in key order (empty for the plane SAC kind).
    std::vector<CztRobustResidual> residuals;
};

// Counts the data whose residual is strictly below a fixed threshold; score 1/count, secondary the
// mean inlier residual. Never stops a run early.
struct CztScoring_RANSAC {
    int m_nMinInliers = 10;
    double m_dInlierThreshold = 3.0;
    // The residual pass writes the residual list here; cleared after every scoring.
    CztRobustResult m_working;

    CztRobustResult Score() {
        CztRobustResult& w = m_working;
        for (const auto& [key, r] : w.residuals) {
            if (r < m_dInlierThreshold) {
                w.secondary += r;
                w.inliers.insert(key);
            }
        }
        const int count = static_cast<int>(w.inliers.size());
        CztRobustResult result;
        if (count >= m_nMinInliers && count > 0) {
            w.score = 1.0 / count;
            w.secondary *= 1.0 / count;
            result = std::move(w);
        }
        w = CztRobustResult{};
        return result;
    }

    // False when Score could not return a result that beats best (fewer inliers, or as many with a
    // mean residual no lower); the working residuals are then dropped unscored, so that a sample that
    // loses builds no inlier set. Sums in Score's order, so a result that may win is judged alike.
    bool MayImprove(const CztRobustResult& best) {
        CztRobustResult& w = m_working;
        int count = 0;
        double sum = 0.0;
        for (const auto& entry : w.residuals) {
            if (entry.second < m_dInlierThreshold) {
                sum += entry.second;
                ++count;
            }
        }
        if (count >= m_nMinInliers && count > 0) {
            const double score = 1.0 / count;
            const double secondary = sum * (1.0 / count);
            if (score < best.score || (score == best.score && secondary < best.secondary)) {
                return true;
            }
        }
        w.residuals.clear();
        return false;
    }
};

// The parameters of the MSAC kind, which the plane SAC kind carries as well.
struct CztMsacParameters {
    int m_nMinInliers = 10;
    double m_dStopThreshold = 3.0;
    double m_dQuantile = 0.3;
    double m_dThresholdFactor = 1.96;
    double m_dThresholdCap = 100.0;
    bool m_bStopWhenGood = true;
};

// The threshold follows the residuals: a robust scale from a quantile of them, capped. The score is
// the mean truncated residual.
struct CztScoring_MSAC : CztMsacParameters {

    // The residual at the 0-based position ⌊n·percent/100⌋ of the sorted values; values that are
    // not numbers sort last.
    static double QuantileResidual(const std::vector<CztRobustResidual>& residuals, double percent) {
        if (residuals.empty()) {
            return 0.0;
        }
        std::vector<double> values;
        values.reserve(residuals.size());
        for (const auto& entry : residuals) {
            values.push_back(entry.second);
        }
        std::sort(values.begin(), values.end(),
                  [](double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); });
        const double position = static_cast<double>(values.size()) * percent / 100.0;
        const std::size_t index =
            std::min(static_cast<std::size_t>(position > 0.0 ? position : 0.0), values.size() - 1);
        return values[index];
    }

    // sampleSize: the model's, which the threshold's small-sample factor needs.
    CztRobustResult Score(const std::vector<CztRobustResidual>& residuals, int sampleSize) const {
        const int n = static_cast<int>(residuals.size());
        const double q = QuantileResidual(residuals, 100.0 * m_dQuantile);
        double threshold = (1.0 + 5.0 / (n - sampleSize)) * 1.4826 * q * m_dThresholdFactor;
        if (!(threshold < m_dThresholdCap)) {
            threshold = m_dThresholdCap;
        }
        CztRobustResult result;
        double cost = 0.0;
        double inlierSum = 0.0;
        result.residuals = residuals;
        for (const auto& [key, r] : residuals) {
            if (r <= threshold) {
                cost += r;
                inlierSum += r;
                result.inliers.insert(key);
            } else {
                cost += threshold;
            }
        }
        const int count = static_cast<int>(result.inliers.size());
        if (count < m_nMinInliers || count == 0) {
            result.inliers.clear();
            return result;
        }
        result.secondary = inlierSum / count;
        result.score = cost / n;
        result.stop = m_bStopWhenGood && m_dStopThreshold > result.score;
        return result;
    }
};

// The loop over the solutions of one sample shared by the two threshold kinds.
template <typename Kind>
class CztGenericRANSAC : public Kind {
public:
    template <typename Model>
    // best, when given, is the result to beat: a solution that cannot beat it is left at the
    // empty result (the threshold kind only).
    void ScoreModels(const Model& model, typename Model::DataMap::const_iterator first,
                     typename Model::DataMap::const_iterator last, CztRobustResult* results,
                     const CztRobustResult* best = nullptr) {
        std::vector<CztRobustResidual> scratch;
        for (int i = 0; i < model.solutionCount; ++i) {
            scratch.clear();
            if constexpr (std::is_same_v<Kind, CztScoring_RANSAC>) {
                model.EvaluateResiduals(first, last, scratch, &this->m_working.residuals, i);
                if (best && !this->MayImprove(*best)) {
                    continue;
                }
                results[i] = this->Score();
            } else {
                model.EvaluateResiduals(first, last, scratch, nullptr, i);
                results[i] = this->Score(scratch, Model::SampleSize);
            }
        }
    }
};

// Judges a plane by the polyline segments whose points lie on it: a segment is good when at least
// three of its points fit and they spread over more than 40 % of it; the score is the reciprocal of
// the longest run of consecutive good segments. Accepted planes carry the keys of their inlier
// points and, as −1 − j, their good segments j.
// The MSAC parameters are kept for the callers that set them; this kind reads none of them.
class CztPlaneSAC : public CztMsacParameters {
public:
    int m_nSpare = 2;
    // A point fits when its residual is strictly below this.
    int m_nSegmentThreshold = 6;
    // An accepted plane holds at least two good segments among these.
    std::set<int> m_candidateSegments;

    // Scores every solution of the sample.
    template <typename Model>
    void Score(const Model& model, typename Model::DataMap::const_iterator first,
               typename Model::DataMap::const_iterator last, CztRobustResult* results) {
        std::vector<CztRobustResidual> scratch;
        for (int i = 0; i < model.solutionCount; ++i) {
            scratch.clear();
            model.EvaluateResiduals(first, last, scratch, nullptr, i);
            results[i] = ScoreResiduals(first, last, scratch);
        }
    }
    // One plane's result from the residuals of the points [first, last), in key order.
    template <typename It>
    CztRobustResult ScoreResiduals(It first, It last, const std::vector<CztRobustResidual>& residuals) const {
        const double threshold = m_nSegmentThreshold;
        int largest = 0;
        for (It it = first; it != last; ++it) {
            largest = std::max(largest, it->second.segment);
        }
        const int segments = largest + 1;
        std::vector<int> inliers(segments, 0);
        std::vector<int> count(segments, 0);
        std::vector<int> high(segments, 0);
        std::vector<int> low(segments, largest + 2);

        CztRobustResult result;
        double cost = 0.0;
        std::size_t d = 0;
        for (It it = first; it != last; ++it, ++d) {
            const double r = residuals[d].second;
            const int j = it->second.segment;
            const bool fits = r < threshold;
            cost += fits ? r : threshold;
            if (fits) {
                result.inliers.insert(it->first);
            }
            if (j < 0) {
                continue;
            }
            if (fits) {
                ++inliers[j];
                high[j] = std::max(high[j], count[j]);
                low[j] = std::min(low[j], count[j]);
            }
            ++count[j];
        }
        d = 0;
        for (It it = first; it != last; ++it, ++d) {
            const int j = it->second.segment;
            if (!it->second.flag || j < 2) {
                continue;
            }
            ++count[j];
            if (residuals[d].second < threshold) {
                ++inliers[j - 1];
                high[j] = count[j];
            }
        }
        int longest = 0;
        int run = 0;
        int goodCandidates = 0;
        for (int j = 0; j < segments; ++j) {
            const bool good = inliers[j] >= 3 &&
                              0.4 * static_cast<double>(count[j]) < static_cast<double>(high[j] - low[j]);
            if (good) {
                result.inliers.insert(-1 - j);
                goodCandidates += m_candidateSegments.count(j) ? 1 : 0;
                ++run;
            } else {
                longest = std::max(longest, run);
                run = 0;
            }
        }
        longest = std::max(longest, run);
        if (goodCandidates < 2 || longest <= 0) {
            return CztRobustResult{};
        }
        result.score = 1.0 / longest;
        result.secondary = cost / static_cast<double>(residuals.size());
        return result;
    }
};
