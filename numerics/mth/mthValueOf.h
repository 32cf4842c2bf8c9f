#pragma once

#include "numerics/mth/mthMatrix.h"

// Value-returning forms of the mth routines: each answers an owner of a new record, so that small
// solvers can chain them without freeing every intermediate by hand. A failure of the wrapped
// routine (after its line in the log) gives an owner of the nil record.

mthVectWrap mthVectNormalizedOf(const mthVector& v);
// u × v of two 3-vectors.
mthVectWrap mthCrossProdOf(const mthVector& u, const mthVector& v);
mthVectWrap mthVectScaledOf(const mthVector& v, double s);

// Logical column k (0-based).
mthVectWrap mthMatColumnOf(const mthMatrix& m, int k);
// The logical transpose as a new untransposed matrix.
mthMatWrap mthMatTransposeOf(const mthMatrix& m);
mthMatWrap mthMatNegatedOf(const mthMatrix& m);
mthMatWrap mthMatScaledOf(const mthMatrix& m, double s);
// Rows r0..r1 and columns c0..c1 inclusive (0-based).
mthMatWrap mthMatExtractOf(const mthMatrix& m, int r0, int r1, int c0, int c1);
// The nil record when m is singular or not square.
mthMatWrap mthMatInverseOf(const mthMatrix& m);

// Writes v into m logical row by logical row (whatever its transposed flag) and answers true; false
// with m untouched when v does not hold exactly rows × cols values.
bool mthMatFillRows(mthMatrix& m, const mthVector& v);
