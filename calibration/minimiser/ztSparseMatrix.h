#pragma once

#include "numerics/mth/mthMatrix.h"

// Vectors and compressed sparse row matrices of the sparse bundle adjustment. Both are handles:
// copying one shares the arrays and counts the share; the last handle released frees them. The share
// counts are not atomic: handles stay on the thread that runs the calibration.

// Products below this many multiply-adds run on one thread: waking the thread team, and its
// spinning afterwards, cost more than they save.
inline constexpr long long kZtParallelWork = 1LL << 21;

class CztDenseVector {
public:
    CztDenseVector() = default;
    CztDenseVector(const CztDenseVector& other) { Assign(other); }
    CztDenseVector& operator=(const CztDenseVector& other) {
        if (this != &other) {
            Assign(other);
        }
        return *this;
    }
    ~CztDenseVector() { Release(); }

    // Fresh values, contents undefined.
    void Allocate(int n);
    void Fill(double x);
    double* At(int i) { return m_pValues + i; }
    double Get(int i) const { return m_pValues[i]; }
    int Size() const { return m_nSize; }
    double* Data() { return m_pValues; }
    const double* Data() const { return m_pValues; }
    void Release();
    // Shares the other vector's values.
    void Assign(const CztDenseVector& other);
    CztDenseVector Clone() const;

    double Dot(const CztDenseVector& other) const;
    double Norm() const;
    void SubtractInPlace(const CztDenseVector& other);
    void DivideBy(double x);
    CztDenseVector Plus(const CztDenseVector& other) const;
    CztDenseVector Minus(const CztDenseVector& other) const;
    CztDenseVector Times(double x) const;
    CztDenseVector Power(double x) const;
    CztDenseVector PlusScalar(double x) const;
    // The most negative finite double for an empty vector.
    double Max() const;
    double MaxAbs() const;

private:
    int m_nSize = 0;
    double* m_pValues = nullptr;
    int* m_pShareCount = nullptr;
};

// CSR with 1-based column indices and row pointers: row i holds the entries RowPointers()[i] - 1 up
// to RowPointers()[i + 1] - 2, each row in increasing column order. Every operation relies on the
// order and keeps it. A matrix that stands for a symmetric one stores its upper triangle.
class CztSparseMatrix {
public:
    // An empty matrix: no arrays, share count 0.
    CztSparseMatrix() { CreateEmpty(); }
    CztSparseMatrix(const CztSparseMatrix& other);
    CztSparseMatrix& operator=(const CztSparseMatrix& other);
    ~CztSparseMatrix() { Release(); }

    void CreateEmpty();
    // On an empty matrix: fresh arrays (values undefined), share count 1.
    void Allocate(int rows, int columns, int nnz);
    // With copy the arrays are copied, otherwise adopted (they must come from new[]).
    void Attach(double* values, int* columns, int* rowPointers, int nnz, int rows, int nColumns, bool copy);
    void Release();
    // This matrix and `other` both take the source's arrays.
    static void Share(CztSparseMatrix& target, CztSparseMatrix& other, const CztSparseMatrix& source);

    // The filling functions write 0-based indices; this turns them into the stored 1-based form.
    void ToOneBased();

    CztSparseMatrix Transpose() const;
    CztSparseMatrix UpperTriangle() const;
    // A B, each row in increasing column order.
    static CztSparseMatrix Multiply(const CztSparseMatrix& a, const CztSparseMatrix& b);
    // this = this - b over the union of both patterns: entries that cancel stay stored, so the result
    // keeps one pattern while the operands keep theirs.
    void SubtractInPlace(const CztSparseMatrix& b);
    CztDenseVector TimesVector(const CztDenseVector& x) const;
    CztDenseVector TransposedTimesVector(const CztDenseVector& x) const;
    // A x for the symmetric matrix whose upper triangle this is.
    CztDenseVector SymmetricTimesVector(const CztDenseVector& x) const;
    // this += upper triangle of J^T J within this matrix's existing pattern. Each entry sums its
    // terms in the row order of J, so the result is the same for any thread count.
    void AccumulateGram(const CztSparseMatrix& j);
    void ComputeGram(const CztSparseMatrix& j);
    // Rows x columns, row-major; a nil matrix for an empty one.
    mthMatrix ToDense() const;
    double EstimateLargestEigenvalue(int iterations) const;

    int Rows() const { return m_nRows; }
    int Columns() const { return m_nColumns; }
    int Nnz() const { return m_nNnz; }
    double* Values() { return m_pValues; }
    const double* Values() const { return m_pValues; }
    int* ColumnIndices() { return m_pColumns; }
    const int* ColumnIndices() const { return m_pColumns; }
    int* RowPointers() { return m_pRowPointers; }
    const int* RowPointers() const { return m_pRowPointers; }
    int ShareCount() const { return m_pShareCount != nullptr ? *m_pShareCount : 0; }

private:
    int* m_pShareCount = nullptr;
    double* m_pValues = nullptr;
    int* m_pColumns = nullptr;
    int* m_pRowPointers = nullptr;
    int m_nRows = 0;
    int m_nColumns = 0;
    int m_nNnz = 0;
};

// d[j] = the sum of the squares of the stored entries of column j: the diagonal of J^T J.
CztDenseVector ZtColumnSumsOfSquares(const CztSparseMatrix& j);
