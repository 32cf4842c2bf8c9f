#pragma once

#include "numerics/geometry/ztMatrix33.h"
#include "numerics/mth/mthMatrix.h"

// Small block routines between mth records and fixed-size arrays; every routine reads and writes
// logical elements, so the transposed flag is honoured.

// A fresh copy of the record (same flag); nil for a nil record.
mthMatrix mthMatCopy(mthMatrix m);
// dst := src element by element; 0 when the logical shapes differ.
int mthMatAssign(mthMatrix src, mthMatrix* dst);
// The square root of the sum of the squared elements.
double mthMatNormFrobenius(mthMatrix m);
// Writes a 3 x 4 matrix into the top three rows of a matrix of at least 3 x 4; 0 when too small.
int mthSetMatrix34(const CztMatrix34& in, mthMatrix* m);
// The upper-left 3 x 3 block; 0 when the matrix is smaller.
int mthGetMatrix33(mthMatrix m, CztMatrix33& out);
