/*
 * Draws minimal samples as lists of keys and computes how many samples 99 % confidence needs.
 * ZtDrawKeySampleKeys chooses a pool, has ZtDrawSubsets fill a table of pool positions and appends
 * the matching keys to one flat list. ZtDrawKeySamples cuts that list into sets, while
 * ZtAdaptiveSampleCount works from its arguments alone.
 */
#include "matching/ztRobustEstimator.h"

#include "matching/ztSampleTable.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

bool ZtDrawKeySampleKeys(int& count, int s, const std::vector<int>& keys, const std::set<int>& mandatory,
                         bool reseed, std::vector<int>& out) {
    const int f = static_cast<int>(mandatory.size());
    std::vector<int> pool;
    int drawSize = s;
    if (f == 0) {
        pool = keys;
    } else if (f < s) {
        // Both ranges must be sorted here. With s = 4 and mandatory keys {2, 7}, each sample draws
        // two of the other keys.
        std::set_difference(keys.begin(), keys.end(), mandatory.begin(), mandatory.end(),
                            std::back_inserter(pool));
        drawSize = s - f;
    } else {
        pool.assign(mandatory.begin(), mandatory.end());
    }
    try {
        ZtSampleTable table(drawSize, std::max(count, 0));
        if (!ZtDrawSubsets(count, &table, static_cast<int>(pool.size()), reseed)) {
            return false;
        }
        count = table.count;
        const std::size_t first = out.size();
        // A sample takes s keys, drawn plus mandatory, so the insertions below never reallocate.
        out.reserve(first + static_cast<std::size_t>(table.count) * static_cast<std::size_t>(s));
        for (int t = 0; t < table.count; ++t) {
            const std::size_t begin = out.size();
            for (int i = 0; i < drawSize; ++i) {
                out.push_back(pool[table.indices[static_cast<long>(t) * drawSize + i]]);
            }
            if (f > 0 && f < s) {
                out.insert(out.end(), mandatory.begin(), mandatory.end());
            }
            // The mandatory keys sit behind the drawn ones, so this sample's stretch is sorted to
            // restore ascending order.
            std::sort(out.begin() + static_cast<long>(begin), out.end());
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ZtDrawKeySamples(int& count, int s, const std::set<int>& keys, std::vector<CztRobustSample>& samples,
                      const std::set<int>& mandatory, bool reseed) {
    std::vector<int> flat;
    if (!ZtDrawKeySampleKeys(count, s, std::vector<int>(keys.begin(), keys.end()), mandatory, reseed, flat)) {
        return false;
    }
    const std::size_t width = static_cast<std::size_t>(s);
    for (std::size_t begin = 0; begin + width <= flat.size(); begin += width) {
        samples.emplace_back(flat.begin() + static_cast<long>(begin),
                             flat.begin() + static_cast<long>(begin + width));
    }
    return true;
}

int ZtAdaptiveSampleCount(int inliers, int n, int s) {
    if (n <= 0) {
        return 0;
    }
    const double epsilon = static_cast<double>(inliers) / n;
    double power = 1.0;
    for (int i = 0; i < s; ++i) {
        power *= epsilon;
    }
    const double denominator = std::log(1.0 - power);
    // No inliers gives ln 1 = 0; the negated test also catches NaN.
    if (!(denominator < 0.0)) {
        return 0;
    }
    // 50 inliers of 100 with s = 3 give ln 0.01 / ln 0.875 ≈ 34.5, so 35 samples.
    const double k = std::ceil(std::log(0.01) / denominator);
    // Range-checked before the conversion: a quotient beyond int is no sample number.
    if (!(k > 0.0 && k <= static_cast<double>(INT_MAX))) {
        return 0;
    }
    return static_cast<int>(k);
}
