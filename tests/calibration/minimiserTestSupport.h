/*
 * Gives tests a plain dense matrix for reference results and converts it to and from the sparse
 * class. ToSparse writes one-based compressed rows and ToDenseMatrix reads them back, so a result
 * can be compared entry by entry in dense form. IsWellFormed checks that same layout, and
 * RandomSparseDense draws inputs from the caller's generator.
 */
#pragma once

#include "calibration/minimiser/ztSparseMatrix.h"

#include <random>
#include <vector>

// A dense row-major matrix for the tests' reference computations.
struct DenseMatrix {
    int rows = 0;
    int columns = 0;
    std::vector<double> values;

    DenseMatrix(int r, int c) : rows(r), columns(c), values(static_cast<std::size_t>(r) * c, 0.0) {}
    double& operator()(int r, int c) { return values[static_cast<std::size_t>(r) * columns + c]; }
    double operator()(int r, int c) const { return values[static_cast<std::size_t>(r) * columns + c]; }
};

// The stored entries of a dense matrix: every non-zero, plus the explicit zeros the mask keeps.
inline CztSparseMatrix ToSparse(const DenseMatrix& d, const std::vector<bool>* keep = nullptr) {
    std::vector<double> values;
    std::vector<int> columns;
    // Each pointer is the one-based position of its row's first entry, and the last is the entry
    // count plus one: rows with 2, 0 and 1 entries give 1, 3, 3, 4.
    std::vector<int> rowPointers{1};
    for (int r = 0; r < d.rows; ++r) {
        for (int c = 0; c < d.columns; ++c) {
            // The mask is row-major like the values and needs rows * columns elements.
            const bool kept = keep != nullptr && (*keep)[static_cast<std::size_t>(r) * d.columns + c];
            if (d(r, c) != 0.0 || kept) {
                values.push_back(d(r, c));
                columns.push_back(c + 1);
            }
        }
        rowPointers.push_back(static_cast<int>(values.size()) + 1);
    }
    CztSparseMatrix m;
    m.Attach(values.data(), columns.data(), rowPointers.data(), static_cast<int>(values.size()), d.rows,
             d.columns, true);
    return m;
}

inline DenseMatrix ToDenseMatrix(const CztSparseMatrix& s) {
    DenseMatrix d(s.Rows(), s.Columns());
    for (int r = 0; r < s.Rows(); ++r) {
        for (int k = s.RowPointers()[r] - 1; k < s.RowPointers()[r + 1] - 1; ++k) {
            // Adding rather than assigning sums entries that repeat a column within a row.
            d(r, s.ColumnIndices()[k] - 1) += s.Values()[k];
        }
    }
    return d;
}

// Every row in strictly increasing column order, indices in range, row pointers consistent.
inline bool IsWellFormed(const CztSparseMatrix& s) {
    if (s.RowPointers() == nullptr) {
        return s.Rows() == 0;
    }
    if (s.RowPointers()[0] != 1 || s.RowPointers()[s.Rows()] != s.Nnz() + 1) {
        return false;
    }
    for (int r = 0; r < s.Rows(); ++r) {
        if (s.RowPointers()[r + 1] < s.RowPointers()[r]) {
            return false;
        }
        for (int k = s.RowPointers()[r] - 1; k < s.RowPointers()[r + 1] - 1; ++k) {
            const int c = s.ColumnIndices()[k];
            // The first entry of a row has no predecessor to compare with, as the one before it
            // belongs to another row. Columns 2, 5 pass; 5, 5 and 5, 2 fail.
            if (c < 1 || c > s.Columns() || (k > s.RowPointers()[r] - 1 && c <= s.ColumnIndices()[k - 1])) {
                return false;
            }
        }
    }
    return true;
}

inline DenseMatrix RandomSparseDense(int rows, int columns, double density, std::mt19937& rng) {
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    DenseMatrix d(rows, columns);
    for (double& v : d.values) {
        // A value is drawn only for a chosen entry, so another density also shifts the random
        // sequence for everything after it.
        if (unit(rng) < density) {
            v = value(rng);
        }
    }
    return d;
}

inline CztDenseVector MakeVector(const std::vector<double>& values) {
    CztDenseVector v;
    v.Allocate(static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        *v.At(static_cast<int>(i)) = values[i];
    }
    return v;
}
