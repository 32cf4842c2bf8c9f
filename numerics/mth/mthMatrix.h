#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The plain-record matrix and vector layer. Records are passed by value and alias their storage;
// whoever received a record from an allocating routine owns the storage and releases it with
// mthVectFree / mthMatFree. A record whose values pointer is null is nil. Every failure is reported
// as one line of the log "kilvo.numerics" (critical for a caller's mistake such as mismatched
// dimensions, warning for a lack of memory or a failed factorisation) and returned as a nil record, a
// null address, 0 or -1; nothing throws.

struct mthVector {
    std::int32_t n;
    double* values;
};

// nrows and ncols always describe the row-major storage. With transposed = 1 the matrix is the
// transpose of its storage: it has ncols rows and nrows columns. Every routine works on that
// logical shape, so transposing costs only a flag.
struct mthMatrix {
    std::int32_t nrows;
    std::int32_t ncols;
    std::int32_t transposed;
    double* values;
};

inline constexpr mthVector MTH_VECT_NIL{0, nullptr};
inline constexpr mthMatrix MTH_MAT_NIL{0, 0, 0, nullptr};

inline int mthMatRows(const mthMatrix& m) { return m.transposed ? m.ncols : m.nrows; }
inline int mthMatCols(const mthMatrix& m) { return m.transposed ? m.nrows : m.ncols; }

// Vectors. The 77 variants take 1-based indices.
mthVector mthVectorAlloc(int n, int zero);
mthVector mthVectZeros(int n);
void mthVectFree(mthVector* v);
mthVector mthVectMake(double* values, int n); // no copy: the caller keeps owning values
mthVector mthVectFromArray(const double* values, int n);
double* mthVectCoeff(mthVector v, int i);
double* mthVectCoeff77(mthVector v, int i);
void mthVectFprintf(std::FILE* stream, mthVector v);
void mthVectDisplay(mthVector v);

// The nil-vector line of the library's log, named after the reporting routine.
void mthReportVectNil(const char* routine);

// A new zero-filled vector of n components taken from the arguments in order; components beyond
// the arguments given stay 0.
template <typename... T>
mthVector mthVectFromList(int n, T... values) {
    const double list[] = {0.0, static_cast<double>(values)...};
    mthVector v = mthVectorAlloc(n, 1);
    if (!v.values) {
        mthReportVectNil("mthVectFromList");
        return v;
    }
    for (int i = 0; i < n && i < static_cast<int>(sizeof...(values)); ++i) {
        v.values[i] = list[i + 1];
    }
    return v;
}

// Matrices.
mthMatrix mthMatAlloc(int nrows, int ncols, int zero);
mthMatrix mthMatZeros(int nrows, int ncols);
void mthMatFree(mthMatrix* m);
mthMatrix mthMatInit(double* values, int nrows, int ncols);        // no copy, row-major
mthMatrix mthMatInitFortran(double* values, int nrows, int ncols); // no copy, flag set
mthMatrix mthMatFromCArray(const double* values, int nrows, int ncols);
// The doubles are column-major with leading dimension ncols: the matrix has ncols rows and
// nrows columns.
mthMatrix mthMatFromFArray(const double* values, int nrows, int ncols);
double* mthMatCoeff(mthMatrix m, int i, int j);
double* mthMatCoeff77(mthMatrix m, int i, int j);

// Logical element (i, j) without any check, for inner loops.
inline double& mthMatElt(const mthMatrix& m, int i, int j) {
    const std::ptrdiff_t r = m.transposed ? j : i;
    const std::ptrdiff_t c = m.transposed ? i : j;
    return m.values[r * m.ncols + c];
}

void mthMatFormatFprintf(std::FILE* stream, const char* format, mthMatrix m);
void mthMatFprintf(std::FILE* stream, mthMatrix m);
void mthMatDisplay(mthMatrix m);

mthVector mthMatRow(mthMatrix m, int i);
mthVector mthMatCol(mthMatrix m, int j);
// Rows r0..r1 and columns c0..c1 inclusive, as a new untransposed matrix.
mthMatrix mthMatExtract(mthMatrix m, int r0, int r1, int c0, int c1);
mthMatrix mthMatExtract77(mthMatrix m, int r0, int r1, int c0, int c1);
// Column k of the result is vectors[k]; nil without a message when the lengths differ.
mthMatrix mthVectToMatCol(const mthVector* vectors, int count);

mthMatrix mthMatTranspose(mthMatrix m); // copy of the storage with the flag inverted
void mthMatFlagTranspose(mthMatrix* m);
mthMatrix mthMatForceTranspose(mthMatrix m); // storage transposed, flag kept
// Rewrite the storage in place as row-major (Cify) or column-major (Fortranify) without changing
// the logical value; 1 on success, 0 when the temporary copy cannot be made.
int mthMatCify(mthMatrix* m);
int mthMatFortranify(mthMatrix* m);

int mthMatIdentityRef(mthMatrix* m);
mthMatrix mthMatIdentity(int nrows, int ncols);
double mthMatTrace(mthMatrix m);

class mthVectWrap;

// Owner of one matrix record, of the record's own layout. It cannot be copied, so its storage is
// freed exactly once; the record it holds may still be passed around by value.
class mthMatWrap : public mthMatrix {
public:
    // mthMatWrapAlloc: storage of rows x cols, not zero-filled.
    mthMatWrap(const int& rows, const int& cols);
    // Takes over the storage of a record from an allocating routine.
    explicit mthMatWrap(mthMatrix m) : mthMatrix(m) {}
    mthMatWrap(mthMatWrap&& other) noexcept : mthMatrix(other) { other.values = nullptr; }
    mthMatWrap(const mthMatWrap&) = delete;
    mthMatWrap& operator=(const mthMatWrap&) = delete;
    ~mthMatWrap(); // mthMatFreeWrap

    // Logical element (i, j), no check.
    double& mthMatWrapGet(const int& i, const int& j) { return mthMatElt(*this, i, j); }
    // A copy of logical row i.
    mthVectWrap mthMatWrapRow(const int& i) const;
};

// Owner of one vector record; takes over the storage of the record it is given.
class mthVectWrap : public mthVector {
public:
    explicit mthVectWrap(mthVector v) : mthVector(v) {}
    mthVectWrap(mthVectWrap&& other) noexcept : mthVector(other) {
        other.n = 0;
        other.values = nullptr;
    }
    mthVectWrap(const mthVectWrap&) = delete;
    mthVectWrap& operator=(const mthVectWrap&) = delete;
    ~mthVectWrap(); // mthVectFreeIfSet
};
