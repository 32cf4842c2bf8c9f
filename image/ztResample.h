#pragma once

#include "image/ztImage.h"

#include <cstdint>
#include <cstring>
#include <vector>

// The taps of one output column (or row) of a windowed resample, computed once and shared by every
// output pixel of that column (row).
struct CztFilterTable {
    float taps[10]; // the weights of the source columns first, first + 1, ..., in order
    std::int32_t tapCount = 0;
    // The source column of tap 0. It comes from the same position as the weights, so that window and
    // weights never disagree about the whole part of a position.
    std::int32_t first = 0;
};

// Fills tables[i] for the position start + step i, i = 0 .. count - 1, and returns the tap count of
// the kind: 4 for kinds 3 to 6, 6, 8 and 10 for the Lanczos kinds. Every other kind builds nothing
// and returns -1.
int ZtBuildFilterTables(ZtInterpolationKind kind, double step, int count, double start,
                        std::vector<CztFilterTable>& tables);

// The n taps of a windowed kind at a position: the same window and weights that SampleWindowed
// uses there. Not normalised.
void ZtFillFilterTable(ZtInterpolationKind kind, int n, double position, CztFilterTable& table);

// One output pixel of a windowed resample: sets both windows from the tables, copies the tables'
// taps into the weights and evaluates the window on the source.
template <typename P, int N>
P& ApplyFilterTaps(const CztSampleSource<P>& source, P& out, CztTapWeights<N>& weights,
                   const CztFilterTable& columnTable, const CztFilterTable& rowTable,
                   CztTapWindow<N>& columnWindow, CztTapWindow<N>& rowWindow) {
    std::memcpy(weights.Rows(), rowTable.taps, N * sizeof(float));
    std::memcpy(weights.Columns(), columnTable.taps, N * sizeof(float));
    columnWindow.index[0] = columnTable.first;
    rowWindow.index[0] = rowTable.first;
    return ztsampler::ApplyTapWindow(source, out, columnWindow, rowWindow, weights);
}
