#pragma once

// atan2 of count pairs at once, on the vector unit: angle[i] = atan2(y[i], x[i]) to within an
// ulp or two of the library's, with the library's quadrants (atan2(0, -1) = pi). NaN in either
// argument gives NaN; infinities are not handled (callers pass finite values).
void ZtAtan2Array(const double* y, const double* x, double* angle, int count);
