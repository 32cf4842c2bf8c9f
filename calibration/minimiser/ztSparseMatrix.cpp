/*
 * Provides a shared dense vector and a compressed sparse row matrix, with the products, transposes
 * and Gram matrices that a least squares minimiser needs. Copying a handle only raises a count, so
 * in-place changes to a vector show through its other handles, while Clone and the arithmetic that
 * returns a vector work on fresh arrays. The matrix code takes 1 off the stored pointers and
 * indices as it reads them and adds it back as it writes. Where a result has a new number of
 * entries, one pass counts and a second fills. AccumulateGram writes into a pattern that must
 * already exist, and ComputeGram zeroes the values before calling it.
 */
#include "calibration/minimiser/ztSparseMatrix.h"
#include "foundation/ztHugePages.h"

#include "calibration/minimiser/ztParallelFor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

// Entries per chunk of the index shift handed to a thread.
constexpr int kShiftGrain = 1 << 16;

} // namespace

// ---------------------------------------------------------------------------------------------
// CztDenseVector

void CztDenseVector::Allocate(int n) {
    // Gives up the old share first, so other handles keep the old values. For n <= 0 the vector
    // then stays empty, with null pointers.
    Release();
    if (n <= 0) {
        return;
    }
    auto* values = new double[static_cast<std::size_t>(n)];
    m_pShareCount = new int(1);
    m_pValues = values;
    m_nSize = n;
}

void CztDenseVector::Fill(double x) { std::fill(m_pValues, m_pValues + m_nSize, x); }

// Only the handle that brings the count to 0 deletes, but each one clears its own members, so a
// second call does nothing. With three handles the count goes 3, 2, 1, 0 and the third call frees
// the values.
void CztDenseVector::Release() {
    if (m_pShareCount != nullptr && --*m_pShareCount == 0) {
        delete[] m_pValues;
        delete m_pShareCount;
    }
    m_pShareCount = nullptr;
    m_pValues = nullptr;
    m_nSize = 0;
}

// Equal value pointers mean that both already share one count or are both empty. On the same
// object Release would clear the very members that are read next.
void CztDenseVector::Assign(const CztDenseVector& other) {
    if (this == &other || m_pValues == other.m_pValues) {
        return;
    }
    // Releasing first cannot free the values taken over below, because other still holds a share
    // of them.
    Release();
    m_nSize = other.m_nSize;
    m_pValues = other.m_pValues;
    m_pShareCount = other.m_pShareCount;
    if (m_pShareCount != nullptr) {
        ++*m_pShareCount;
    }
}

// A deep copy with a count of its own. The copy is skipped for an empty vector, whose pointers are
// null.
CztDenseVector CztDenseVector::Clone() const {
    CztDenseVector copy;
    copy.Allocate(m_nSize);
    if (m_nSize > 0) {
        std::memcpy(copy.m_pValues, m_pValues, sizeof(double) * static_cast<std::size_t>(m_nSize));
    }
    return copy;
}

// Sums over the common length only: sizes 3 and 5 give three terms, and an empty operand gives 0.
double CztDenseVector::Dot(const CztDenseVector& other) const {
    double sum = 0.0;
    const int n = std::min(m_nSize, other.m_nSize);
    for (int i = 0; i < n; ++i) {
        sum += m_pValues[i] * other.m_pValues[i];
    }
    return sum;
}

// Keeps the squared norm as scale * scale * ssq, with scale the largest magnitude so far. For (3,
// 4) the first entry gives scale 3 and ssq 1, the second ssq 1 + (3 / 4)^2 = 1.5625 and scale 4,
// so the result is 4 * 1.25 = 5.
double CztDenseVector::Norm() const {
    // Scaled like dnrm2, so that large entries do not overflow the sum of squares.
    double scale = 0.0;
    double ssq = 1.0;
    for (int i = 0; i < m_nSize; ++i) {
        const double a = std::fabs(m_pValues[i]);
        // A zero adds nothing, and while scale is still 0 it would lead to 0 / 0 below.
        if (a == 0.0) {
            continue;
        }
        if (scale < a) {
            // A new largest entry converts the old sum to the new scale and then counts as 1
            // itself.
            ssq = 1.0 + ssq * (scale / a) * (scale / a);
            scale = a;
        } else {
            ssq += (a / scale) * (a / scale);
        }
    }
    return scale * std::sqrt(ssq);
}

void CztDenseVector::SubtractInPlace(const CztDenseVector& other) {
    const int n = std::min(m_nSize, other.m_nSize);
    for (int i = 0; i < n; ++i) {
        m_pValues[i] -= other.m_pValues[i];
    }
}

// Multiplies by one reciprocal, so a result can differ from the true quotient in the last bit.
// With x = 0 the factor is infinite, and zero entries become NaN.
void CztDenseVector::DivideBy(double x) {
    const double s = 1.0 / x;
    for (int i = 0; i < m_nSize; ++i) {
        m_pValues[i] *= s;
    }
}

// The result has this vector's size: entries beyond a shorter other are kept unchanged, and the
// surplus of a longer one is ignored.
CztDenseVector CztDenseVector::Plus(const CztDenseVector& other) const {
    CztDenseVector r = Clone();
    const int n = std::min(m_nSize, other.m_nSize);
    for (int i = 0; i < n; ++i) {
        r.m_pValues[i] += other.m_pValues[i];
    }
    return r;
}

// Subtracts from a clone, since SubtractInPlace on this vector would also change the handles that
// share its values.
CztDenseVector CztDenseVector::Minus(const CztDenseVector& other) const {
    CztDenseVector r = Clone();
    r.SubtractInPlace(other);
    return r;
}

CztDenseVector CztDenseVector::Times(double x) const {
    CztDenseVector r = Clone();
    for (int i = 0; i < m_nSize; ++i) {
        r.m_pValues[i] *= x;
    }
    return r;
}

// std::pow gives NaN for a negative entry with a fractional exponent, and an infinity for a zero
// entry with a negative one.
CztDenseVector CztDenseVector::Power(double x) const {
    CztDenseVector r = Clone();
    for (int i = 0; i < m_nSize; ++i) {
        r.m_pValues[i] = std::pow(m_pValues[i], x);
    }
    return r;
}

CztDenseVector CztDenseVector::PlusScalar(double x) const {
    CztDenseVector r = Clone();
    for (int i = 0; i < m_nSize; ++i) {
        r.m_pValues[i] += x;
    }
    return r;
}

// A NaN entry is passed over, because std::max keeps its first argument when the comparison is
// false.
double CztDenseVector::Max() const {
    double best = -std::numeric_limits<double>::max();
    for (int i = 0; i < m_nSize; ++i) {
        best = std::max(best, m_pValues[i]);
    }
    return best;
}

// Starts from the same negative value as Max, so a negative result means that the vector is empty
// or holds nothing but NaN.
double CztDenseVector::MaxAbs() const {
    double best = -std::numeric_limits<double>::max();
    for (int i = 0; i < m_nSize; ++i) {
        best = std::max(best, std::fabs(m_pValues[i]));
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// CztSparseMatrix

CztSparseMatrix::CztSparseMatrix(const CztSparseMatrix& other) { *this = other; }

// Takes the pointers over, then counts the new share. Release can come first even when both
// already share the arrays, because other's own share keeps the count above 0.
CztSparseMatrix& CztSparseMatrix::operator=(const CztSparseMatrix& other) {
    if (this == &other) {
        return *this;
    }
    Release();
    m_pShareCount = other.m_pShareCount;
    m_pValues = other.m_pValues;
    m_pColumns = other.m_pColumns;
    m_pRowPointers = other.m_pRowPointers;
    m_nRows = other.m_nRows;
    m_nColumns = other.m_nColumns;
    m_nNnz = other.m_nNnz;
    if (m_pShareCount != nullptr && *m_pShareCount > 0) {
        ++*m_pShareCount;
    } else {
        // An empty matrix shares nothing: the copy gets a count of its own.
        m_pShareCount = nullptr;
        CreateEmpty();
    }
    return *this;
}

// Resets the members without freeing anything, so it may run only where the matrix holds no share,
// as in the constructor and at the end of Release. Elsewhere it would leak the arrays.
void CztSparseMatrix::CreateEmpty() {
    m_pShareCount = nullptr;
    m_pValues = nullptr;
    m_pColumns = nullptr;
    m_pRowPointers = nullptr;
    m_nRows = m_nColumns = m_nNnz = 0;
}

// The array members are set only once all allocations have succeeded, so a throw leaves the empty
// matrix that Release made. The row pointers take rows + 1 entries, the last one closing the last
// row, and the caller must write them before other operations read them.
void CztSparseMatrix::Allocate(int rows, int columns, int nnz) {
    Release();
    const auto n = static_cast<std::size_t>(std::max(nnz, 0));
    auto* values = new double[n];
    int* columnIndices = nullptr;
    int* rowPointers = nullptr;
    try {
        columnIndices = new int[n];
        rowPointers = new int[static_cast<std::size_t>(rows) + 1];
        m_pShareCount = new int(1);
    } catch (...) {
        // Arrays not reached before the throw are still null, which delete[] ignores.
        delete[] values;
        delete[] columnIndices;
        delete[] rowPointers;
        throw;
    }
    // A large bundle adjustment's Jacobian is tens of megabytes, first written on threads.
    ZtAdviseHugePages(values, n * sizeof(double));
    ZtAdviseHugePages(columnIndices, n * sizeof(int));
    m_pValues = values;
    m_pColumns = columnIndices;
    m_pRowPointers = rowPointers;
    m_nRows = rows;
    m_nColumns = columns;
    m_nNnz = nnz;
}

// With copy the caller keeps its arrays; without it the last Release deletes them. Indices are
// taken as they are, so 0-based ones need ToOneBased afterwards.
void CztSparseMatrix::Attach(double* values, int* columns, int* rowPointers, int nnz, int rows, int nColumns,
                             bool copy) {
    if (copy) {
        Allocate(rows, nColumns, nnz);
        std::copy(values, values + nnz, m_pValues);
        std::copy(columns, columns + nnz, m_pColumns);
        std::copy(rowPointers, rowPointers + rows + 1, m_pRowPointers);
        return;
    }
    Release();
    m_pShareCount = new int(1);
    m_pValues = values;
    m_pColumns = columns;
    m_pRowPointers = rowPointers;
    m_nRows = rows;
    m_nColumns = nColumns;
    m_nNnz = nnz;
}

// The last share deletes all three arrays and the count. CreateEmpty runs in either case, so a
// repeated call finds a null count and changes nothing.
void CztSparseMatrix::Release() {
    if (m_pShareCount != nullptr && *m_pShareCount > 0 && --*m_pShareCount == 0) {
        delete[] m_pValues;
        delete[] m_pColumns;
        delete[] m_pRowPointers;
        delete m_pShareCount;
    }
    CreateEmpty();
}

// Two plain assignments, each counting a share: when neither handle shared the source's arrays
// before, a count of 1 becomes 3.
void CztSparseMatrix::Share(CztSparseMatrix& target, CztSparseMatrix& other, const CztSparseMatrix& source) {
    target = source;
    other = source;
}

// Shifts in place, so it must run once per filling: a second call would shift again, also for the
// handles that share the arrays. Threads join in from 4 * 65536 = 262144 entries.
void CztSparseMatrix::ToOneBased() {
    ZtParallelFor(m_nNnz, kShiftGrain, m_nNnz >= 4 * kShiftGrain, [&](int begin, int end, int) {
        for (int k = begin; k < end; ++k) {
            ++m_pColumns[k];
        }
    });
    // There is one more row pointer than rows. The null test is for a matrix without arrays, where
    // i = 0 would still pass the first condition.
    for (int i = 0; i <= m_nRows && m_pRowPointers != nullptr; ++i) {
        ++m_pRowPointers[i];
    }
}

// A counting sort by column: count, sum up to row starts, then scatter. The scatter visits the
// rows in increasing order, so each row of the result has its columns in order without a sort.
CztSparseMatrix CztSparseMatrix::Transpose() const {
    CztSparseMatrix t;
    t.Allocate(m_nColumns, m_nRows, m_nNnz);
    std::fill(t.m_pRowPointers, t.m_pRowPointers + m_nColumns + 1, 0);
    for (int k = 0; k < m_nNnz; ++k) {
        ++t.m_pRowPointers[m_pColumns[k]]; // 1-based column c counts at c, so prefix sums start rows
    }
    // The leading 1 makes the sums 1-based. Column indices 1, 3, 3 in a matrix of three columns
    // give counts 0, 1, 0, 2 and then row pointers 1, 2, 2, 4, where the empty second row starts
    // and ends at 2.
    t.m_pRowPointers[0] = 1;
    for (int c = 1; c <= m_nColumns; ++c) {
        t.m_pRowPointers[c] += t.m_pRowPointers[c - 1];
    }
    // Cursors that move on with each entry placed, while the stored row pointers stay as they are.
    std::vector<int> next(t.m_pRowPointers, t.m_pRowPointers + m_nColumns);
    for (int r = 0; r < m_nRows; ++r) {
        for (int k = m_pRowPointers[r] - 1; k < m_pRowPointers[r + 1] - 1; ++k) {
            const int c = m_pColumns[k] - 1;
            const int at = next[static_cast<std::size_t>(c)]++ - 1;
            t.m_pColumns[at] = r + 1;
            t.m_pValues[at] = m_pValues[k];
        }
    }
    return t;
}

// Counts first, so that the result is allocated once at its exact size. It gets m_nRows columns,
// which fits a square matrix. Both passes must use the same test, or the arrays would not match
// the count.
CztSparseMatrix CztSparseMatrix::UpperTriangle() const {
    int count = 0;
    for (int r = 0; r < m_nRows; ++r) {
        for (int k = m_pRowPointers[r] - 1; k < m_pRowPointers[r + 1] - 1; ++k) {
            count += m_pColumns[k] >= r + 1 ? 1 : 0;
        }
    }
    CztSparseMatrix u;
    u.Allocate(m_nRows, m_nRows, count);
    int at = 0;
    u.m_pRowPointers[0] = 1;
    for (int r = 0; r < m_nRows; ++r) {
        for (int k = m_pRowPointers[r] - 1; k < m_pRowPointers[r + 1] - 1; ++k) {
            if (m_pColumns[k] >= r + 1) {
                u.m_pColumns[at] = m_pColumns[k];
                u.m_pValues[at] = m_pValues[k];
                ++at;
            }
        }
        u.m_pRowPointers[r + 1] = at + 1;
    }
    return u;
}

// Each column index of a selects a row of b, so b needs as many rows as a has columns. Row r of
// the product is the sum of the selected rows of b, each scaled by its entry of a.
CztSparseMatrix CztSparseMatrix::Multiply(const CztSparseMatrix& a, const CztSparseMatrix& b) {
    const int rows = a.m_nRows;
    const int columns = b.m_nColumns;
    // First pass: the pattern of each row, through a marker per column of B.
    std::vector<int> marker(static_cast<std::size_t>(std::max(columns, 0)), -1);
    std::vector<int> rowPointers(static_cast<std::size_t>(rows) + 1, 0);
    long long total = 0;
    for (int r = 0; r < rows; ++r) {
        int count = 0;
        for (int ka = a.m_pRowPointers[r] - 1; ka < a.m_pRowPointers[r + 1] - 1; ++ka) {
            const int br = a.m_pColumns[ka] - 1;
            for (int kb = b.m_pRowPointers[br] - 1; kb < b.m_pRowPointers[br + 1] - 1; ++kb) {
                const int c = b.m_pColumns[kb] - 1;
                // The marker holds the last row that met this column, so a column reached twice
                // counts once and nothing is cleared between rows.
                if (marker[static_cast<std::size_t>(c)] != r) {
                    marker[static_cast<std::size_t>(c)] = r;
                    ++count;
                }
            }
        }
        total += count;
        // The total is kept in 64 bits and tested before it is narrowed, because the row pointers
        // are int.
        if (total > std::numeric_limits<int>::max()) {
            throw std::bad_alloc();
        }
        rowPointers[static_cast<std::size_t>(r) + 1] = static_cast<int>(total);
    }
    CztSparseMatrix product;
    product.Allocate(rows, columns, static_cast<int>(total));
    // Second pass: values in a dense accumulator, columns sorted per row.
    std::vector<double> accumulator(static_cast<std::size_t>(std::max(columns, 0)), 0.0);
    // The first pass left row numbers behind: a column last met in row r would look as if already
    // listed there, and its entry would be lost.
    std::fill(marker.begin(), marker.end(), -1);
    for (int r = 0; r < rows; ++r) {
        int* cols = product.m_pColumns + rowPointers[static_cast<std::size_t>(r)];
        int count = 0;
        for (int ka = a.m_pRowPointers[r] - 1; ka < a.m_pRowPointers[r + 1] - 1; ++ka) {
            const int br = a.m_pColumns[ka] - 1;
            const double av = a.m_pValues[ka];
            for (int kb = b.m_pRowPointers[br] - 1; kb < b.m_pRowPointers[br + 1] - 1; ++kb) {
                const int c = b.m_pColumns[kb] - 1;
                if (marker[static_cast<std::size_t>(c)] != r) {
                    marker[static_cast<std::size_t>(c)] = r;
                    // Only the columns that this row meets are reset, so the cost follows the
                    // entries and not the width of the matrix.
                    accumulator[static_cast<std::size_t>(c)] = 0.0;
                    cols[count++] = c;
                }
                accumulator[static_cast<std::size_t>(c)] += av * b.m_pValues[kb];
            }
        }
        // The columns are still 0-based here, to index the accumulator. The loop below reads each
        // sum first and only then shifts the column to 1-based.
        std::sort(cols, cols + count);
        double* values = product.m_pValues + rowPointers[static_cast<std::size_t>(r)];
        for (int k = 0; k < count; ++k) {
            values[k] = accumulator[static_cast<std::size_t>(cols[k])];
            ++cols[k];
        }
    }
    for (int r = 0; r <= rows; ++r) {
        product.m_pRowPointers[r] = rowPointers[static_cast<std::size_t>(r)] + 1;
    }
    return product;
}

// Merges the sorted rows of both matrices twice with the same tests, to count and then to write.
// Columns 1, 3 against 2, 3 give the union 1, 2, 3. Rows that b lacks count as empty, and surplus
// rows of b are ignored.
void CztSparseMatrix::SubtractInPlace(const CztSparseMatrix& b) {
    // The union pattern, counted first.
    long long total = 0;
    for (int r = 0; r < m_nRows; ++r) {
        int ka = m_pRowPointers[r] - 1;
        const int ea = m_pRowPointers[r + 1] - 1;
        int kb = r < b.m_nRows ? b.m_pRowPointers[r] - 1 : 0;
        const int eb = r < b.m_nRows ? b.m_pRowPointers[r + 1] - 1 : 0;
        while (ka < ea || kb < eb) {
            // A side that has run out must not be read, so each branch tests the ends before it
            // compares columns.
            if (kb >= eb || (ka < ea && m_pColumns[ka] < b.m_pColumns[kb])) {
                ++ka;
            } else if (ka >= ea || b.m_pColumns[kb] < m_pColumns[ka]) {
                ++kb;
            } else {
                ++ka;
                ++kb;
            }
            ++total;
        }
    }
    if (total > std::numeric_limits<int>::max()) {
        throw std::bad_alloc();
    }
    const auto n = static_cast<std::size_t>(total);
    auto values = std::make_unique<double[]>(n);
    auto columns = std::make_unique<int[]>(n);
    auto rowPointers = std::make_unique<int[]>(static_cast<std::size_t>(m_nRows) + 1);
    int at = 0;
    rowPointers[0] = 1;
    for (int r = 0; r < m_nRows; ++r) {
        int ka = m_pRowPointers[r] - 1;
        const int ea = m_pRowPointers[r + 1] - 1;
        int kb = r < b.m_nRows ? b.m_pRowPointers[r] - 1 : 0;
        const int eb = r < b.m_nRows ? b.m_pRowPointers[r + 1] - 1 : 0;
        while (ka < ea || kb < eb) {
            if (kb >= eb || (ka < ea && m_pColumns[ka] < b.m_pColumns[kb])) {
                columns[static_cast<std::size_t>(at)] = m_pColumns[ka];
                values[static_cast<std::size_t>(at)] = m_pValues[ka++];
            } else if (ka >= ea || b.m_pColumns[kb] < m_pColumns[ka]) {
                columns[static_cast<std::size_t>(at)] = b.m_pColumns[kb];
                // An entry that only b holds is 0 minus its value.
                values[static_cast<std::size_t>(at)] = -b.m_pValues[kb++];
            } else {
                columns[static_cast<std::size_t>(at)] = m_pColumns[ka];
                values[static_cast<std::size_t>(at)] = m_pValues[ka++] - b.m_pValues[kb++];
            }
            ++at;
        }
        rowPointers[static_cast<std::size_t>(r) + 1] = at + 1;
    }
    // The arrays are replaced under the same share count.
    delete[] m_pValues;
    delete[] m_pColumns;
    delete[] m_pRowPointers;
    m_pValues = values.release();
    m_pColumns = columns.release();
    m_pRowPointers = rowPointers.release();
    m_nNnz = at;
    // A matrix that started without arrays has no count yet, and without one Release would not
    // free the new arrays.
    if (m_pShareCount == nullptr || *m_pShareCount == 0) {
        delete m_pShareCount;
        m_pShareCount = new int(1);
    }
}

// x needs at least Columns() entries, since no index is checked here. A row without entries gives
// 0.
CztDenseVector CztSparseMatrix::TimesVector(const CztDenseVector& x) const {
    CztDenseVector y;
    y.Allocate(m_nRows);
    for (int r = 0; r < m_nRows; ++r) {
        double sum = 0.0;
        for (int k = m_pRowPointers[r] - 1; k < m_pRowPointers[r + 1] - 1; ++k) {
            sum += m_pValues[k] * x.Get(m_pColumns[k] - 1);
        }
        *y.At(r) = sum;
    }
    return y;
}

// Scatters each row of the matrix into y in place of building the transpose, so y must be zeroed
// first. Here x has Rows() entries and y has Columns().
CztDenseVector CztSparseMatrix::TransposedTimesVector(const CztDenseVector& x) const {
    CztDenseVector y;
    y.Allocate(m_nColumns);
    y.Fill(0.0);
    for (int r = 0; r < m_nRows; ++r) {
        const double xr = x.Get(r);
        for (int k = m_pRowPointers[r] - 1; k < m_pRowPointers[r + 1] - 1; ++k) {
            *y.At(m_pColumns[k] - 1) += m_pValues[k] * xr;
        }
    }
    return y;
}

// An entry off the diagonal serves row r directly and row c as its mirror image. With rows (2, 1)
// and (3) stored and x = (1, 1), the first row gives y0 = 3 and puts 1 into y1, and the second
// adds 3, so y is (3, 4).
CztDenseVector CztSparseMatrix::SymmetricTimesVector(const CztDenseVector& x) const {
    CztDenseVector y;
    y.Allocate(m_nRows);
    y.Fill(0.0);
    for (int r = 0; r < m_nRows; ++r) {
        const double xr = x.Get(r);
        double sum = 0.0;
        for (int k = m_pRowPointers[r] - 1; k < m_pRowPointers[r + 1] - 1; ++k) {
            const int c = m_pColumns[k] - 1;
            sum += m_pValues[k] * x.Get(c);
            // The diagonal entry is its own mirror image and would otherwise count twice.
            if (c != r) {
                *y.At(c) += m_pValues[k] * xr;
            }
        }
        *y.At(r) += sum;
    }
    return y;
}

void CztSparseMatrix::AccumulateGram(const CztSparseMatrix& j) {
    // Works target row by target row: row c of J^T J gathers the rows of J that hold column c, in
    // increasing order, so every entry sums its terms in J's row order whatever the thread count.
    // One parallel region for the whole product, and a per-thread column map instead of a scan.
    const int n = j.m_nColumns;
    // A 1-based column c counts at index c, so after the sums start[c] is where 0-based column c
    // begins: columns 1, 3, 3 of three give 0, 1, 1, 3.
    std::vector<int> start(static_cast<std::size_t>(n) + 1, 0);
    for (int k = 0; k < j.m_nNnz; ++k) {
        ++start[static_cast<std::size_t>(j.m_pColumns[k])];
    }
    for (int c = 0; c < n; ++c) {
        start[static_cast<std::size_t>(c) + 1] += start[static_cast<std::size_t>(c)];
    }
    // For each column, the positions in J of its entries, in row order.
    std::vector<int> positions(static_cast<std::size_t>(j.m_nNnz));
    std::vector<int> rowsOf(static_cast<std::size_t>(j.m_nNnz));
    {
        // Cursors per column; walking J by rows leaves each column's list in row order, which
        // fixes the order of the sums below.
        std::vector<int> next(start.begin(), start.end() - 1);
        for (int r = 0; r < j.m_nRows; ++r) {
            for (int k = j.m_pRowPointers[r] - 1; k < j.m_pRowPointers[r + 1] - 1; ++k) {
                const auto at =
                    static_cast<std::size_t>(next[static_cast<std::size_t>(j.m_pColumns[k] - 1)]++);
                positions[at] = k;
                rowsOf[at] = r;
            }
        }
    }
    // Target rows beyond J's columns have nothing to gather and keep their values.
    const int rows = std::min(m_nRows, n);
    // Waking the thread team costs more than small products take on one thread.
    const long long work = static_cast<long long>(j.m_nNnz) * j.m_nNnz / std::max(1, j.m_nRows);
    // Each worker marks the columns of a row in a map of its own, made on its first chunk.
    std::vector<std::vector<int>> wheres(static_cast<std::size_t>(ZtParallelWorkers()));
    // Each target row is written by the one worker that holds it, so no locks are needed. As an
    // example of the estimate, 10000 entries in 1000 rows give 100000 multiply-adds, far below
    // kZtParallelWork, and stay on one thread.
    ZtParallelFor(rows, 16, work > kZtParallelWork, [&](int first, int last, int worker) {
        std::vector<int>& where = wheres[static_cast<std::size_t>(worker) % wheres.size()];
        // Filled with -1 once per worker: each target row takes its own marks back at its end, so
        // the next row finds -1 throughout.
        if (where.empty()) {
            where.assign(static_cast<std::size_t>(n), -1);
        }
        for (int c = first; c < last; ++c) {
            const int b = m_pRowPointers[c] - 1;
            const int e = m_pRowPointers[c + 1] - 1;
            for (int k = b; k < e; ++k) {
                where[static_cast<std::size_t>(m_pColumns[k] - 1)] = k;
            }
            for (int q = start[static_cast<std::size_t>(c)]; q < start[static_cast<std::size_t>(c) + 1];
                 ++q) {
                const int kc = positions[static_cast<std::size_t>(q)];
                const int r = rowsOf[static_cast<std::size_t>(q)];
                const double vc = j.m_pValues[kc];
                const int rowEnd = j.m_pRowPointers[r + 1] - 1;
                // Starting at kc and not at the start of the row gives columns c and later, which
                // is the upper triangle. This needs sorted rows in J.
                for (int kk = kc; kk < rowEnd; ++kk) {
                    const int at = where[static_cast<std::size_t>(j.m_pColumns[kk] - 1)];
                    // A -1 means that the target pattern has no such entry, and the term is
                    // dropped.
                    if (at >= 0) {
                        m_pValues[at] += vc * j.m_pValues[kk];
                    }
                }
            }
            for (int k = b; k < e; ++k) {
                where[static_cast<std::size_t>(m_pColumns[k] - 1)] = -1;
            }
        }
    });
}

// Replaces the values where AccumulateGram would add to them; the pattern stays.
void CztSparseMatrix::ComputeGram(const CztSparseMatrix& j) {
    std::fill(m_pValues, m_pValues + m_nNnz, 0.0);
    AccumulateGram(j);
}

// A matrix that stores only an upper triangle comes out as that triangle: nothing is mirrored.
mthMatrix CztSparseMatrix::ToDense() const {
    if (m_nRows <= 0 || m_nColumns <= 0) {
        return mthMatrix{};
    }
    mthMatrix d = mthMatAlloc(m_nRows, m_nColumns, 1);
    for (int r = 0; r < m_nRows; ++r) {
        for (int k = m_pRowPointers[r] - 1; k < m_pRowPointers[r + 1] - 1; ++k) {
            mthMatElt(d, r, m_pColumns[k] - 1) = m_pValues[k];
        }
    }
    return d;
}

// Power iteration from a vector of ones, for a matrix stored as its upper triangle; the norm of
// the last product is the estimate. For the diagonal matrix with 2 and 5 and two iterations, (1,
// 1) goes to (2, 5) / 5.385 and the result is about 4.70, on its way to 5.
double CztSparseMatrix::EstimateLargestEigenvalue(int iterations) const {
    if (m_nRows <= 0) {
        return 0.0;
    }
    CztDenseVector v;
    v.Allocate(m_nRows);
    v.Fill(1.0);
    // Each power step is normalised: the same final figure, without overflow.
    for (int i = 0; i < iterations - 1; ++i) {
        v = SymmetricTimesVector(v);
        const double norm = v.Norm();
        // Such a norm cannot be divided out. The caller gets 0 when the product vanished, and
        // otherwise the infinity or NaN itself.
        if (norm == 0.0 || !std::isfinite(norm)) {
            return norm;
        }
        v.DivideBy(norm);
    }
    // With a single iteration the loop above does not run, and the vector of ones is normalised
    // here.
    const double norm = v.Norm();
    if (norm > 0.0) {
        v.DivideBy(norm);
    }
    return SymmetricTimesVector(v).Norm();
}

// Only an entry's column matters, so the entries are walked in storage order without the row
// pointers.
CztDenseVector ZtColumnSumsOfSquares(const CztSparseMatrix& j) {
    CztDenseVector d;
    d.Allocate(j.Columns());
    d.Fill(0.0);
    for (int k = 0; k < j.Nnz(); ++k) {
        const double v = j.Values()[k];
        *d.At(j.ColumnIndices()[k] - 1) += v * v;
    }
    return d;
}
