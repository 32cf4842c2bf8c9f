#pragma once

#include "matching/ztRobustModels.h"
#include "matching/ztRobustScoring.h"

#include <climits>
#include <map>
#include <set>
#include <type_traits>
#include <vector>

// Fits one model to data with outliers by hypothesis and verification: minimal samples of the data
// are solved for candidate models (ztRobustModels.h), every candidate is scored against all data
// (ztRobustScoring.h) and the best one is kept with its inliers. Samples are drawn from the seed 42,
// or all listed when there are no more of them than wanted, so two estimations on the same data
// agree; the adaptive mode lowers the number of samples once the best inlier ratio reaches 99 %
// confidence. An estimator is used by one thread; each thread has its own generator.

// A sample: the keys of its data, which reach the solver in ascending order.
using CztRobustSample = std::set<int>;

// The run policy: samples one after the other, one kept result.
struct CztRobust_Seq {
    int m_nKept = 1;
    int m_nMaxSamples = 0;
    bool m_bAdaptive = false;
};

// The data of the resection model: image point → world point pairs by key, and the camera whose
// lens and intrinsics every candidate pose keeps.
struct CztResectionDataSet {
    std::map<int, CztModel_Pair<CztVect2<double>, CztVect3<double>>> pairs;
    CztCamParam camera;
};

// Draws the samples of one run from the keys K: with f mandatory keys, none → s-subsets of K;
// 0 < f < s → (s − f)-subsets of the other keys, each with every mandatory key; f ≥ s → s-subsets of
// the mandatory keys. count is lowered to the number of subsets when all of them are listed. False,
// with nothing added, when the pool is smaller than the draw size.
bool ZtDrawKeySamples(int& count, int s, const std::set<int>& keys, std::vector<CztRobustSample>& samples,
                      const std::set<int>& mandatory, bool reseed);
// The same draw in flat form (keys ascending and distinct): sample t is out[t·s, t·s + s), ascending.
// A run reads its samples from here, so that a thousand drawn samples cost no allocation each.
bool ZtDrawKeySampleKeys(int& count, int s, const std::vector<int>& keys, const std::set<int>& mandatory,
                         bool reseed, std::vector<int>& out);

// ⌈ln 0.01 / ln(1 − εˢ)⌉ with ε = inliers/n, or 0 when that is not a positive int (every datum an
// inlier, εˢ lost against 1, or too large).
int ZtAdaptiveSampleCount(int inliers, int n, int s);

template <typename Model, typename ScoringKind, typename Policy = CztRobust_Seq>
class CztRobustEstimator {
public:
    using Data = typename Model::Data;
    using ModelType = typename Model::ModelType;
    using Context = typename Model::Context;

    CztRobustEstimator(int maxSamples, bool adaptive) {
        m_policy.m_nMaxSamples = maxSamples;
        m_policy.m_bAdaptive = adaptive;
        Reset();
    }
    virtual ~CztRobustEstimator() = default;

    // Stores a copy under key (replacing an earlier one); a mandatory key is part of every sample.
    void AddData(int key, const Data& datum, bool mandatory) {
        m_data[key] = datum;
        if (mandatory) {
            m_mandatory.insert(key);
        }
    }

    // The resection model's data: the pairs replace the data, the camera goes beside them.
    void SetModelContext(const CztResectionDataSet& set) requires std::is_same_v<Context, CztCamParam> {
        if (&set.pairs != &m_data) {
            m_data = set.pairs;
        }
        m_context = set.camera;
    }

    // The scoring kind's parameters, to be set before Run.
    ScoringKind& Scoring() { return m_scoring; }

    // With drawing off, Run tries exactly the samples given, in order.
    void SetGenerateSamples(bool draw) { m_bDrawSamples = draw; }
    void SetSamples(const std::vector<CztRobustSample>& samples) {
        m_samples = samples;
        m_drawnKeys.clear();
    }

    // 1 when the kept result has an inlier, else 0.
    int Run() {
        if (m_bDrawSamples) {
            std::vector<int> keys;
            keys.reserve(m_data.size());
            for (const auto& entry : m_data) {
                keys.push_back(entry.first);
            }
            m_samples.clear();
            m_drawnKeys.clear();
            ZtDrawKeySampleKeys(m_policy.m_nMaxSamples, Model::SampleSize, keys, m_mandatory, true,
                                m_drawnKeys);
        } else {
            m_drawnKeys.clear();
            m_policy.m_nMaxSamples = static_cast<int>(m_samples.size());
        }
        return Estimate();
    }

    // Index 0 is the only kept result; any other leaves out as it was.
    void GetInliers(std::set<int>& out, unsigned index) const {
        if (index < m_keptResults.size() && &out != &m_keptResults[index].inliers) {
            out = m_keptResults[index].inliers;
        }
    }
    // The default model value for an index other than 0 and after a failed run.
    ModelType GetModel(unsigned index) const {
        return index < m_keptModels.size() ? m_keptModels[index] : CztDefaultModel<ModelType>();
    }

    int MaxSamples() const { return m_policy.m_nMaxSamples; }

    void Reset() {
        m_keptResults.assign(1, CztRobustResult{});
        m_keptModels.assign(1, CztDefaultModel<ModelType>());
    }

    int Estimate() {
        const int n = static_cast<int>(m_data.size());
        if (n < Model::SampleSize) {
            return 0;
        }
        Reset();
        m_model.context = m_context;
        std::vector<CztRobustResult> results(Model::MaxModels);
        const std::size_t width = Model::SampleSize;
        const int samples =
            static_cast<int>(m_drawnKeys.empty() ? m_samples.size() : m_drawnKeys.size() / width);
        for (int j = 0; j < m_policy.m_nMaxSamples && j < samples; ++j) {
            m_model.sampleSet.clear();
            int position = 0;
            const auto take = [this, &position](int key) {
                const auto it = m_data.find(key);
                if (it != m_data.end()) {
                    m_model.sampleSet.emplace(position++, it->second);
                }
            };
            if (m_drawnKeys.empty()) {
                for (int key : m_samples[static_cast<std::size_t>(j)]) {
                    take(key);
                }
            } else {
                const int* keys = m_drawnKeys.data() + static_cast<std::size_t>(j) * width;
                std::for_each(keys, keys + width, take);
            }
            m_model.solutionCount = m_model.Solve(m_model.sampleSet, m_model.solutions.data());
            for (auto& r : results) {
                r = CztRobustResult{};
            }
            if constexpr (std::is_same_v<ScoringKind, CztPlaneSAC>) {
                m_scoring.Score(m_model, m_data.cbegin(), m_data.cend(), results.data());
            } else {
                m_scoring.ScoreModels(m_model, m_data.cbegin(), m_data.cend(), results.data(),
                                      &m_keptResults[0]);
            }
            const bool improved = UpdateBest(results.data(), m_model.solutions.data(), m_model.solutionCount);
            const CztRobustResult& kept = m_keptResults[0];
            if (improved && !kept.inliers.empty()) {
                const int k =
                    ZtAdaptiveSampleCount(static_cast<int>(kept.inliers.size()), n, Model::SampleSize);
                if (m_policy.m_bAdaptive && k > 0 && k < m_policy.m_nMaxSamples) {
                    m_policy.m_nMaxSamples = k;
                }
            }
            if (kept.stop) {
                break;
            }
            m_model.Clear();
        }
        return m_keptResults[0].inliers.empty() ? 0 : 1;
    }

    // Keeps the first of equal results: a later one must score lower, or tie and have a lower
    // secondary value.
    bool UpdateBest(const CztRobustResult* results, const ModelType* models, int count) {
        bool improved = false;
        for (int i = 0; i < count; ++i) {
            const CztRobustResult& r = results[i];
            if (r.inliers.empty()) {
                continue;
            }
            CztRobustResult& kept = m_keptResults[0];
            if (r.score < kept.score || (r.score == kept.score && r.secondary < kept.secondary)) {
                kept = r;
                m_keptModels[0] = models[i];
                improved = true;
            }
        }
        return improved;
    }

private:
    ScoringKind m_scoring;
    Model m_model;
    std::vector<ModelType> m_keptModels;
    std::map<int, Data> m_data;
    Context m_context{};
    std::set<int> m_mandatory;
    bool m_bDrawSamples = true;
    std::vector<CztRobustSample> m_samples;
    // The drawn samples of the last run, flat (see ZtDrawKeySampleKeys); empty when m_samples holds them.
    std::vector<int> m_drawnKeys;
    std::vector<CztRobustResult> m_keptResults;
    Policy m_policy;
};
