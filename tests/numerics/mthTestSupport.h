#pragma once

#include "numerics/mth/mthMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

// Shared by the mth tests: records built from logical row-major values in either layout, seeded
// matrices of known rank, and owners that free what a test allocated.

namespace mthtest {

// Frees the record it holds when the test ends.
struct OwnedMat {
    mthMatrix m = MTH_MAT_NIL;
    OwnedMat() = default;
    explicit OwnedMat(mthMatrix record) : m(record) {}
    OwnedMat(const OwnedMat&) = delete;
    OwnedMat& operator=(const OwnedMat&) = delete;
    ~OwnedMat() { mthMatFree(&m); }
};

struct OwnedVect {
    mthVector v = MTH_VECT_NIL;
    OwnedVect() = default;
    explicit OwnedVect(mthVector record) : v(record) {}
    OwnedVect(const OwnedVect&) = delete;
    OwnedVect& operator=(const OwnedVect&) = delete;
    ~OwnedVect() { mthVectFree(&v); }
};

// The logical matrix (rows × cols, row-major) as a record with the given flag: a transposed record
// stores the transpose, so that its logical value is the same.
inline mthMatrix MakeMatrix(const std::vector<double>& logical, int rows, int cols, int transposed) {
    if (!transposed) {
        return mthMatFromCArray(logical.data(), rows, cols);
    }
    std::vector<double> stored(logical.size());
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            stored[static_cast<std::size_t>(j) * rows + i] = logical[static_cast<std::size_t>(i) * cols + j];
        }
    }
    mthMatrix m = mthMatFromCArray(stored.data(), cols, rows);
    m.transposed = 1;
    return m;
}

inline std::vector<double> Values(const mthVector& v) {
    return std::vector<double>(v.values, v.values + v.n);
}

// The logical value of a record, row-major.
inline std::vector<double> Logical(const mthMatrix& m) {
    std::vector<double> out;
    for (int i = 0; i < mthMatRows(m); ++i) {
        for (int j = 0; j < mthMatCols(m); ++j) {
            out.push_back(mthMatElt(m, i, j));
        }
    }
    return out;
}

inline std::vector<double> RandomValues(std::mt19937& rng, std::size_t count) {
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> out(count);
    for (double& v : out) {
        v = dist(rng);
    }
    return out;
}

// A rows × cols matrix of rank `rank` (row-major), the product of two random factors.
inline std::vector<double> RankMatrix(std::mt19937& rng, int rows, int cols, int rank) {
    const std::vector<double> x = RandomValues(rng, static_cast<std::size_t>(rows) * rank);
    const std::vector<double> y = RandomValues(rng, static_cast<std::size_t>(rank) * cols);
    std::vector<double> out(static_cast<std::size_t>(rows) * cols, 0.0);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            for (int k = 0; k < rank; ++k) {
                out[static_cast<std::size_t>(i) * cols + j] += x[i * rank + k] * y[k * cols + j];
            }
        }
    }
    return out;
}

inline void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected,
                       double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "at index " << i;
    }
}

// Two vectors equal up to a sign (singular and eigen vectors are determined up to one).
inline void ExpectNearUpToSign(const std::vector<double>& actual, const std::vector<double>& expected,
                               double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    double dot = 0.0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        dot += actual[i] * expected[i];
    }
    const double sign = dot < 0.0 ? -1.0 : 1.0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(sign * actual[i], expected[i], tolerance) << "at index " << i;
    }
}

} // namespace mthtest
