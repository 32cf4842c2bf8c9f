/*
 * Reduces image patches to vectors of mean 0 and unit length, so that one dot product compares
 * them. Both patches must go through NormalizePatchForCorrelation before PatchCorrelationDistance,
 * which does no scaling itself.
 */
#include "image/ztPatchStatistics.h"

#include <cmath>

void ZtMeanVariance(std::vector<double>::const_iterator first, std::vector<double>::const_iterator last,
                    float& mean, float& variance) {
    float sum = 0.0f;
    float sumOfSquares = 0.0f;
    for (auto it = first; it != last; ++it) {
        const float v = static_cast<float>(*it);
        sum += v;
        sumOfSquares += static_cast<float>(static_cast<double>(v) * v);
    }
    const float n = static_cast<float>(last - first);
    mean = sum / n;
    // Mean of squares less squared mean: {1, 3} gives 10 / 2 - 2 * 2 = 1.
    variance = sumOfSquares / n - mean * mean;
}

void NormalizePatchForCorrelation(std::vector<double>::const_iterator first,
                                  std::vector<double>::const_iterator last,
                                  std::vector<double>::iterator out) {
    float mean = 0.0f;
    float variance = 0.0f;
    ZtMeanVariance(first, last, mean, variance);
    // The floor keeps a flat patch finite: it comes out as zeros.
    if (variance < 1e-10f) {
        // This also catches a value below 0, whose square root would be NaN.
        variance = 1e-10f;
    }
    // n times the variance is the sum of squared deviations: {1, 3} has s = sqrt(2) and becomes
    // about {-0.707, 0.707}.
    const float s = std::sqrt(static_cast<float>(last - first) * variance);
    const float k = 1.0f / s;
    for (auto it = first; it != last; ++it, ++out) {
        *out = (*it - mean) * k;
    }
}

void PatchCorrelationDistance(std::vector<double>::const_iterator firstA,
                              std::vector<double>::const_iterator lastA,
                              std::vector<double>::const_iterator firstB, double& distance) {
    distance = 0.0;
    for (auto a = firstA, b = firstB; a != lastA; ++a, ++b) {
        distance += *a * *b;
    }
    distance = 1.0 - distance;
}
