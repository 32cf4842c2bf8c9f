#pragma once

#include "numerics/geometry/ztMatrix33.h"

// 2x2 matrix of four doubles in row-major order: m[2 * row + col].
struct CztMatrix22 {
    double m[4]{};
};

// A weighting entry of a residual: a square matrix that multiplies the residual. Owned by whoever
// fills the covariance table, which deletes it with a plain delete.
class CztECovariance {
public:
    virtual ~CztECovariance() = default;
    // The matrix size n (2 or 3).
    virtual int GetSize() const = 0;
    // Its n x n elements, row-major.
    virtual const double* GetElements() const = 0;
};

template <typename Matrix>
class CztECovarianceT : public CztECovariance {
public:
    CztECovarianceT() = default;
    explicit CztECovarianceT(const Matrix& matrix) : m_matrix(matrix) {}

    int GetSize() const override { return sizeof(Matrix::m) == 4 * sizeof(double) ? 2 : 3; }
    const double* GetElements() const override { return m_matrix.m; }
    const Matrix& GetMatrix() const { return m_matrix; }
    Matrix& GetMatrix() { return m_matrix; }

private:
    Matrix m_matrix;
};
