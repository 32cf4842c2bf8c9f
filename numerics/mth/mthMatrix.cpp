/*
 * Allocates, copies, indexes, prints and reshapes dense matrices and vectors of doubles held in
 * small records. A flag in the matrix record decides whether its row-major storage is read as
 * itself or as its transpose, so the code either swaps indices by that flag or works on the raw
 * storage where layout makes no difference. Storage comes from two allocation routines that return
 * a nil record on failure, and the copying routines test for nil before writing. Copies are
 * independent of their source, while the init routines and mthVectMake only wrap the caller's
 * pointer. The wrapper classes at the end free through the same routines as plain records.
 */
#include "numerics/mth/mthMatrix.h"

#include "numerics/mth/mthDetail.h"
#include "numerics/numericsLog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void mthReportMatNil(const char* routine) { qCCritical(lcNumerics, "%s : matrix is MTH_MAT_NIL", routine); }

void mthReportVectNil(const char* routine) { qCCritical(lcNumerics, "%s : vector is MTH_VECT_NIL", routine); }

// With zero set to 0 the components are uninitialised, and the caller must write each one before
// reading it. An n of 0 or less is refused, so a non-nil result has at least one component.
mthVector mthVectorAlloc(int n, int zero) {
    if (n <= 0) {
        qCCritical(lcNumerics, "mthVectorAlloc: bad dimension (%d)", n);
        return MTH_VECT_NIL;
    }
    const std::size_t count = static_cast<std::size_t>(n);
    double* values =
        static_cast<double*>(zero ? std::calloc(count, sizeof(double)) : std::malloc(count * sizeof(double)));
    if (!values) {
        qCWarning(lcNumerics, "mthVectorAlloc: local.values is NULL (maybe memory allocation failed)");
        return MTH_VECT_NIL;
    }
    return mthVector{n, values};
}

mthVector mthVectZeros(int n) { return mthVectorAlloc(n, 1); }

// Resetting the record makes a second call on it harmless, since free accepts null. Other records
// that alias the storage are not reset and must not be used afterwards. The storage must come from
// malloc or calloc, so a vector made by mthVectMake over a local array must not be passed here.
void mthVectFree(mthVector* v) {
    std::free(v->values);
    *v = MTH_VECT_NIL;
}

mthVector mthVectMake(double* values, int n) { return mthVector{n, values}; }

mthVector mthVectFromArray(const double* values, int n) {
    mthVector v = mthVectorAlloc(n, 0);
    // The allocation runs before values is tested, so a null source leaves a block to give back
    // here. When the allocation itself failed, freeing the nil record does nothing.
    if (!v.values || !values) {
        mthVectFree(&v);
        mthReportVectNil("mthVectFromArray");
        return MTH_VECT_NIL;
    }
    std::memcpy(v.values, values, static_cast<std::size_t>(n) * sizeof(double));
    return v;
}

double* mthVectCoeff(mthVector v, int i) {
    if (!v.values) {
        mthReportVectNil("mthVectCoeff");
        return nullptr;
    }
    if (i < 0 || i >= v.n) {
        qCCritical(lcNumerics, "mthVectCoeff: element (%d) out of bound (dimension = %d)", i, v.n);
        return nullptr;
    }
    // The record was passed by value but shares its storage, so writing through this address
    // changes the caller's vector. The address dangles once that vector is freed.
    return v.values + i;
}

double* mthVectCoeff77(mthVector v, int i) {
    if (!v.values) {
        mthReportVectNil("mthVectCoeff77");
        return nullptr;
    }
    // Valid indices run from 1 to n: with n = 3, index 3 gives values + 2 and index 0 is refused.
    if (i < 1 || i > v.n) {
        qCCritical(lcNumerics, "mthVectCoeff77: element (%d) out of bound (dimension = %d)", i, v.n);
        return nullptr;
    }
    return v.values + (i - 1);
}

void mthVectFprintf(std::FILE* stream, mthVector v) {
    // The size is tested first, so MTH_VECT_NIL, whose n is 0, is reported as a bad dimension. The
    // nil line below is reached only with a positive n and no storage.
    if (v.n <= 0) {
        qCCritical(lcNumerics, "mthVectFprintf: bad dimensions (%d)", v.n);
        return;
    }
    if (!v.values) {
        mthReportVectNil("mthVectFprintf");
        return;
    }
    std::fprintf(stream, "Dimension: %d\n", v.n);
    for (int i = 0; i < v.n; ++i) {
        std::fprintf(stream, "%g ", v.values[i]);
    }
    std::fprintf(stream, "\n");
}

void mthVectDisplay(mthVector v) { mthVectFprintf(stdout, v); }

mthMatrix mthMatAlloc(int nrows, int ncols, int zero) {
    mthMatrix m = MTH_MAT_NIL;
    if (nrows <= 0 || ncols <= 0) {
        qCCritical(lcNumerics, "mthMatAlloc: bad dimensions %dx%d", nrows, ncols);
        return m;
    }
    // Both factors are widened before multiplying, because an int product would overflow for
    // 50000x50000 = 2500000000 elements.
    const std::size_t count = static_cast<std::size_t>(nrows) * static_cast<std::size_t>(ncols);
    double* values =
        static_cast<double*>(zero ? std::calloc(count, sizeof(double)) : std::malloc(count * sizeof(double)));
    if (!values) {
        qCWarning(lcNumerics, "mthMatAlloc: local.values is NULL (maybe memory allocation failed)");
        return m;
    }
    // The dimensions are filled in only once storage exists, so a failed call returns a fully nil
    // record.
    m.nrows = nrows;
    m.ncols = ncols;
    m.values = values;
    return m;
}

mthMatrix mthMatZeros(int nrows, int ncols) { return mthMatAlloc(nrows, ncols, 1); }

void mthMatFree(mthMatrix* m) {
    std::free(m->values);
    *m = MTH_MAT_NIL;
}

mthMatrix mthMatInit(double* values, int nrows, int ncols) { return mthMatrix{nrows, ncols, 0, values}; }

mthMatrix mthMatInitFortran(double* values, int nrows, int ncols) {
    return mthMatrix{nrows, ncols, 1, values};
}

namespace {

// Counts stored elements, which is the same number whichever way the flag reads them.
std::size_t StorageSize(const mthMatrix& m) {
    return static_cast<std::size_t>(m.nrows) * static_cast<std::size_t>(m.ncols);
}

// Takes storage dimensions, not logical ones, and copies the doubles in their given order. The
// flag is set afterwards and alone decides how that order is read.
mthMatrix CopyArray(const double* values, int nrows, int ncols, int transposed, const char* routine) {
    mthMatrix m = mthMatAlloc(nrows, ncols, 0);
    if (!m.values || !values) {
        mthMatFree(&m);
        mthReportMatNil(routine);
        return MTH_MAT_NIL;
    }
    std::memcpy(m.values, values, StorageSize(m) * sizeof(double));
    m.transposed = transposed;
    return m;
}

} // namespace

mthMatrix mthMatFromCArray(const double* values, int nrows, int ncols) {
    return CopyArray(values, nrows, ncols, 0, "mthMatFromCArray");
}

// With the doubles 1 to 6, nrows = 2 and ncols = 3, the storage rows are 1 2 3 and 4 5 6. The flag
// turns these into the two columns of a logical 3x2 matrix.
mthMatrix mthMatFromFArray(const double* values, int nrows, int ncols) {
    return CopyArray(values, nrows, ncols, 1, "mthMatFromFArray");
}

namespace {

// Address of logical (i, j), or null when it lies outside the storage.
double* ElementAddress(const mthMatrix& m, int i, int j) {
    // The swap comes before the bounds test, so r and c can be compared directly with the storage
    // dimensions. For a flagged 2x3 storage, logical (2,1) becomes r = 1, c = 2 and lands at
    // offset 1 * 3 + 2 = 5.
    const int r = m.transposed ? j : i;
    const int c = m.transposed ? i : j;
    if (r < 0 || r >= m.nrows || c < 0 || c >= m.ncols) {
        return nullptr;
    }
    return m.values + static_cast<std::size_t>(r) * m.ncols + c;
}

} // namespace

double* mthMatCoeff(mthMatrix m, int i, int j) {
    if (!m.values) {
        mthReportMatNil("mthMatCoeff");
        return nullptr;
    }
    double* p = ElementAddress(m, i, j);
    if (!p) {
        qCCritical(lcNumerics, "mthMatCoeff: element (%d,%d) out of bounds (dimensions = %dx%d)", i, j,
                   mthMatRows(m), mthMatCols(m));
    }
    return p;
}

double* mthMatCoeff77(mthMatrix m, int i, int j) {
    if (!m.values) {
        mthReportMatNil("mthMatCoeff77");
        return nullptr;
    }
    // Only the lookup uses shifted indices; the message below keeps the caller's 1-based ones.
    double* p = ElementAddress(m, i - 1, j - 1);
    if (!p) {
        qCCritical(lcNumerics, "mthMatCoeff77: element (%d,%d) out of bounds (dimensions = %dx%d)", i, j,
                   mthMatRows(m), mthMatCols(m));
    }
    return p;
}

// The format is applied once per element with a single double as its argument, so it must hold
// exactly one conversion for a double. It also has to bring its own separator, as the default "%g
// " does.
void mthMatFormatFprintf(std::FILE* stream, const char* format, mthMatrix m) {
    const int rows = mthMatRows(m);
    const int cols = mthMatCols(m);
    if (rows <= 0 || cols <= 0) {
        qCCritical(lcNumerics, "mthMatDisplay: bad dimensions (%dx%d)", rows, cols);
        return;
    }
    if (!m.values) {
        mthReportMatNil("mthMatFormatFprintf");
        return;
    }
    std::fprintf(stream, "Dimensions: %dx%d (transposed=%d)\n", rows, cols, m.transposed);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            std::fprintf(stream, format, mthMatElt(m, i, j));
        }
        std::fprintf(stream, "\n");
    }
}

void mthMatFprintf(std::FILE* stream, mthMatrix m) { mthMatFormatFprintf(stream, "%g ", m); }

void mthMatDisplay(mthMatrix m) { mthMatFormatFprintf(stdout, "%g ", m); }

mthVector mthMatRow(mthMatrix m, int i) {
    if (!m.values) {
        mthReportMatNil("mthMatRow");
        return MTH_VECT_NIL;
    }
    if (i < 0 || i >= mthMatRows(m)) {
        qCCritical(lcNumerics, "mthMatRow: row %d out of bounds (dimensions = %dx%d)", i, mthMatRows(m),
                   mthMatCols(m));
        return MTH_VECT_NIL;
    }
    if (!m.transposed) {
        // Without the flag a logical row is contiguous in storage, so one block copy is enough.
        return mthVectFromArray(m.values + static_cast<std::size_t>(i) * m.ncols, m.ncols);
    }
    // With the flag set, logical row i is storage column i, so its length is nrows and its
    // elements lie ncols apart. For a 2x3 storage holding 1 to 6, row 1 reads offsets 1 and 4,
    // giving 2 and 5.
    mthVector v = mthVectorAlloc(m.nrows, 1);
    if (!v.values) {
        mthReportVectNil("mthMatRow");
        return v;
    }
    for (int r = 0; r < m.nrows; ++r) {
        v.values[r] = m.values[static_cast<std::size_t>(r) * m.ncols + i];
    }
    return v;
}

mthVector mthMatCol(mthMatrix m, int j) {
    if (!m.values) {
        mthReportMatNil("mthMatCol");
        return MTH_VECT_NIL;
    }
    if (j < 0 || j >= mthMatCols(m)) {
        qCCritical(lcNumerics, "mthMatCol: column %d out of bounds (dimensions = %dx%d)", j, mthMatRows(m),
                   mthMatCols(m));
        return MTH_VECT_NIL;
    }
    // Mirror image of mthMatRow: here it is the flagged matrix whose column is contiguous, and the
    // unflagged one that needs the strided loop.
    if (m.transposed) {
        return mthVectFromArray(m.values + static_cast<std::size_t>(j) * m.ncols, m.ncols);
    }
    mthVector v = mthVectorAlloc(m.nrows, 1);
    if (!v.values) {
        mthReportVectNil("mthMatCol");
        return v;
    }
    for (int r = 0; r < m.nrows; ++r) {
        v.values[r] = m.values[static_cast<std::size_t>(r) * m.ncols + j];
    }
    return v;
}

namespace {

// Copies the logical block whose bounds were checked by the caller (0-based, inclusive).
mthMatrix CopyBlock(const mthMatrix& m, int r0, int r1, int c0, int c1, const char* routine) {
    // Both bounds are inclusive, hence the + 1: rows 1 to 3 make three rows. Since the checked
    // bounds are ordered, neither dimension can be less than 1.
    mthMatrix out = mthMatAlloc(r1 - r0 + 1, c1 - c0 + 1, 0);
    if (!out.values) {
        mthReportMatNil(routine);
        return out;
    }
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            // Going through mthMatElt on both sides lets a flagged source be read logically while
            // the result is written as plain row-major.
            mthMatElt(out, r - r0, c - c0) = mthMatElt(m, r, c);
        }
    }
    return out;
}

} // namespace

mthMatrix mthMatExtract(mthMatrix m, int r0, int r1, int c0, int c1) {
    if (!m.values) {
        mthReportMatNil("mthMatExtract");
        return MTH_MAT_NIL;
    }
    const int rows = mthMatRows(m);
    const int cols = mthMatCols(m);
    if (r0 < 0 || r0 >= rows || r1 < 0 || r1 >= rows || c0 < 0 || c0 >= cols || c1 < 0 || c1 >= cols ||
        r1 < r0 || c1 < c0) {
        qCCritical(lcNumerics, "mthMatExtract: submatrix (%d-%d,%d-%d) out of bounds (dimensions = %dx%d)",
                   r0, r1, c0, c1, rows, cols);
        return MTH_MAT_NIL;
    }
    return CopyBlock(m, r0, r1, c0, c1, "mthMatExtract");
}

mthMatrix mthMatExtract77(mthMatrix m, int r0, int r1, int c0, int c1) {
    if (!m.values) {
        mthReportMatNil("mthMatExtract77");
        return MTH_MAT_NIL;
    }
    const int rows = mthMatRows(m);
    const int cols = mthMatCols(m);
    // The chained tests bound all four indices: 1 <= r0 <= r1 <= rows already implies that r1 is
    // at least 1 and r0 at most rows.
    if (r0 < 1 || r0 > r1 || r1 > rows || c0 < 1 || c0 > c1 || c1 > cols) {
        qCCritical(lcNumerics, "mthMatExtract77: submatrix (%d-%d,%d-%d) out of bounds (dimensions = %dx%d)",
                   r0, r1, c0, c1, rows, cols);
        return MTH_MAT_NIL;
    }
    return CopyBlock(m, r0 - 1, r1 - 1, c0 - 1, c1 - 1, "mthMatExtract77");
}

// A null list or a count below 1 gives nil silently, as does a vector without storage. The vectors
// are only read, and their owners still have to free them.
mthMatrix mthVectToMatCol(const mthVector* vectors, int count) {
    if (!vectors || count <= 0) {
        return MTH_MAT_NIL;
    }
    const int n = vectors[0].n;
    // All vectors are checked before anything is allocated, so the early returns have nothing to
    // free.
    for (int k = 0; k < count; ++k) {
        if (vectors[k].n != n || !vectors[k].values) {
            return MTH_MAT_NIL;
        }
    }
    mthMatrix m = mthMatAlloc(n, count, 1);
    if (!m.values) {
        mthReportMatNil("mthVectToMatCol");
        return m;
    }
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < n; ++i) {
            mthMatElt(m, i, k) = vectors[k].values[i];
        }
    }
    return m;
}

mthMatrix mthMatTranspose(mthMatrix m) {
    if (!m.values) {
        mthReportMatNil("mthMatTranspose");
        return MTH_MAT_NIL;
    }
    // The storage dimensions are passed unchanged, because inverting the flag is what swaps the
    // logical shape.
    mthMatrix t = CopyArray(m.values, m.nrows, m.ncols, !m.transposed, "mthMatTranspose");
    return t;
}

// Affects this record only. Another record over the same storage keeps its own flag and still
// reads the untransposed value.
void mthMatFlagTranspose(mthMatrix* m) { m->transposed = !m->transposed; }

// Since the flag is kept while the storage is transposed, the result is logically the transpose of
// m, as with mthMatTranspose, but in the same layout as m.
mthMatrix mthMatForceTranspose(mthMatrix m) {
    if (!m.values) {
        mthReportMatNil("mthMatForceTranspose");
        return MTH_MAT_NIL;
    }
    mthMatrix t = mthMatAlloc(m.ncols, m.nrows, 0);
    if (!t.values) {
        mthReportMatNil("mthMatForceTranspose");
        return t;
    }
    for (int r = 0; r < m.nrows; ++r) {
        for (int c = 0; c < m.ncols; ++c) {
            // t.ncols equals m.nrows, so in a 2x3 storage the element at (1,0), offset 3, moves to
            // offset 0 * 2 + 1 = 1.
            t.values[static_cast<std::size_t>(c) * t.ncols + r] =
                m.values[static_cast<std::size_t>(r) * m.ncols + c];
        }
    }
    t.transposed = m.transposed;
    return t;
}

namespace {

// Moves the storage of m to its stored transpose and sets the flag, keeping the logical value.
int Relayout(mthMatrix* m, int flag, const char* routine) {
    // Already in the wanted layout, so nothing is moved; even a nil matrix succeeds here when its
    // flag matches.
    if (m->transposed == flag) {
        return 1;
    }
    if (!m->values) {
        mthReportMatNil(routine);
        return 0;
    }
    // Transposing the storage and then changing the flag cancel out. An unflagged 2x3 storage 1 2
    // 3 4 5 6 becomes a flagged 3x2 storage 1 4 2 5 3 6, which still reads as the same 2x3 matrix.
    mthMatrix t = mthMatForceTranspose(*m);
    if (!t.values) {
        mthReportMatNil(routine);
        return 0;
    }
    // Copying back instead of adopting t's block keeps the address in m->values, so storage owned
    // by someone else stays in use. Other records over it keep their old dimensions and flag, and
    // would now read it wrongly.
    std::memcpy(m->values, t.values, StorageSize(t) * sizeof(double));
    std::swap(m->nrows, m->ncols);
    m->transposed = flag;
    mthMatFree(&t);
    return 1;
}

} // namespace

int mthMatCify(mthMatrix* m) { return Relayout(m, 0, "mthMatCify"); }

int mthMatFortranify(mthMatrix* m) { return Relayout(m, 1, "mthMatFortranify"); }

int mthMatIdentityRef(mthMatrix* m) {
    if (!m->values) {
        mthReportMatNil("mthMatIdentityRef");
        return 0;
    }
    std::fill_n(m->values, StorageSize(*m), 0.0);
    // A rectangular matrix gets ones as far as its shorter side. The diagonal is the same elements
    // in either layout, so the storage dimensions serve.
    const int n = std::min(m->nrows, m->ncols);
    for (int i = 0; i < n; ++i) {
        mthMatElt(*m, i, i) = 1.0;
    }
    return 1;
}

mthMatrix mthMatIdentity(int nrows, int ncols) {
    // No zero fill is requested because mthMatIdentityRef clears the storage itself. It also
    // rejects the nil record left by a failed allocation.
    mthMatrix m = mthMatAlloc(nrows, ncols, 0);
    if (!mthMatIdentityRef(&m)) {
        mthMatFree(&m);
    }
    return m;
}

double mthMatTrace(mthMatrix m) {
    if (!m.values) {
        mthReportMatNil("mthMatTrace");
        return 0.0;
    }
    double sum = 0.0;
    // A matrix and its transpose share a diagonal, so storage dimensions are enough; a rectangular
    // matrix is summed along its shorter side.
    const int n = std::min(m.nrows, m.ncols);
    for (int i = 0; i < n; ++i) {
        sum += mthMatElt(m, i, i);
    }
    return sum;
}

// A failed allocation does not throw: the wrapper then holds a nil record, so values must be
// tested before elements are accessed.
mthMatWrap::mthMatWrap(const int& rows, const int& cols) : mthMatrix(mthMatAlloc(rows, cols, 0)) {}

mthMatWrap::~mthMatWrap() { mthMatFree(this); }

// The wrapper takes ownership of the row that mthMatRow allocates, so it stays valid after this
// matrix is gone. An index out of range yields a wrapper around a nil vector.
mthVectWrap mthMatWrap::mthMatWrapRow(const int& i) const { return mthVectWrap(mthMatRow(*this, i)); }

mthVectWrap::~mthVectWrap() {
    // A moved-from or nil wrapper has n equal to 0 and owns nothing to free.
    if (n != 0) {
        mthVectFree(this);
    }
}
