#pragma once

#include <vector>

// Minimal subsets of k distinct indices out of a pool of n, for the robust estimator. When the
// wanted number reaches the number of all k-subsets every subset is listed once in a fixed order;
// otherwise that many distinct subsets are drawn from the calling thread's generator (ztRandom.h).
// Every subset is stored ascending.
struct ZtSampleTable {
    // Room for `capacity` subsets of size k; throws std::bad_alloc when k·capacity reaches 2^30.
    ZtSampleTable(int k, int capacity);

    int k;
    int capacity;
    int count = 0; // subsets filled by the last drawing
    // Subset s occupies indices[s·k] … indices[s·k + k − 1].
    std::vector<int> indices;
};

void ZtSampleTableFree(ZtSampleTable* table);

// Reseeds the calling thread's generator with 42 when asked, then calls the routine of the table's
// size. False for a size outside 1..7.
bool ZtDrawSubsets(int wanted, ZtSampleTable* table, int n, bool reseed);
// False, with the table untouched, when n < k. The wanted number is clamped to the table's capacity.
bool ZtDrawSubsets1(int wanted, ZtSampleTable* table, int n);
bool ZtDrawSubsets2(int wanted, ZtSampleTable* table, int n);
bool ZtDrawSubsets3(int wanted, ZtSampleTable* table, int n);
bool ZtDrawSubsets4(int wanted, ZtSampleTable* table, int n);
bool ZtDrawSubsets5(int wanted, ZtSampleTable* table, int n);
bool ZtDrawSubsets6(int wanted, ZtSampleTable* table, int n);
bool ZtDrawSubsets7(int wanted, ZtSampleTable* table, int n);

// Ascending, in place.
void ZtSortFour(int v[4]);
void ZtSortSix(int v[6]);
