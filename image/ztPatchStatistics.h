#pragma once

#include <vector>

// The numeric steps of normalised cross-correlation between image patches. A patch is the gray
// values of a window in row order, a range [first, last) of a vector of doubles, never empty.

// Mean and variance of the values, summed in single precision. A nearly flat patch may show a
// variance slightly below 0.
void ZtMeanVariance(std::vector<double>::const_iterator first, std::vector<double>::const_iterator last,
                    float& mean, float& variance);

// Writes the patch with mean 0 and sum of squares 1 from out on; a flat patch comes out as zeros.
void NormalizePatchForCorrelation(std::vector<double>::const_iterator first,
                                  std::vector<double>::const_iterator last,
                                  std::vector<double>::iterator out);

// 1 minus the dot product of two normalised patches: 0 for equal patches up to gain and offset, 1
// when uncorrelated or either is flat, 2 when inverted. b holds at least as many values as a.
void PatchCorrelationDistance(std::vector<double>::const_iterator firstA,
                              std::vector<double>::const_iterator lastA,
                              std::vector<double>::const_iterator firstB, double& distance);
