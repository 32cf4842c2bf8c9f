#include "matching/ztSampleTable.h"

#include "matching/ztRandom.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <vector>

namespace {

// Every index the generator can give: r mod n with r ≤ ZT_RAND_MAX.
constexpr int kReachable = ZT_RAND_MAX + 1;

void SortAscending(int* v, int k) {
    for (int i = 1; i < k; ++i) {
        const int value = v[i];
        int j = i;
        for (; j > 0 && v[j - 1] > value; --j) {
            v[j] = v[j - 1];
        }
        v[j] = value;
    }
}

// n!/(k!(n−k)!): exact integers for k ≤ 2, single precision beyond.
double SubsetCount(int n, int k) {
    if (k == 1) {
        return n;
    }
    if (k == 2) {
        const std::int64_t pairs = static_cast<std::int64_t>(n) * (n - 1) / 2;
        return static_cast<double>(pairs);
    }
    double t = 1.0;
    for (int i = 0; i < k; ++i) {
        t = t * (n - i) / (i + 1);
    }
    return static_cast<float>(t);
}

// Every subset, its largest index running slowest from n − 1 down.
void ListAll(ZtSampleTable& table, int n, int total) {
    const int k = table.k;
    int current[7];
    for (int i = 0; i < k; ++i) {
        current[i] = n - k + i;
    }
    for (int s = 0; s < total; ++s) {
        std::copy(current, current + k, table.indices.begin() + static_cast<long>(s) * k);
        // Step the smallest position that can go lower; the positions below it restart just
        // under their upper neighbour.
        int p = 0;
        while (p < k && current[p] == p) {
            ++p;
        }
        if (p == k) {
            break;
        }
        --current[p];
        for (int q = p - 1; q >= 0; --q) {
            current[q] = current[q + 1] - 1;
        }
    }
    table.count = total;
}

void DrawRandom(ZtSampleTable& table, int n, int wanted) {
    const int k = table.k;
    int drawn[7];
    table.count = 0;
    // The subsets drawn so far, for the repeat test: open addressing over a power-of-two table at most
    // half full, so that a thousand draws cost no allocation each. The table keeps their order.
    std::size_t slots = 16;
    while (slots < 2 * static_cast<std::size_t>(wanted)) {
        slots *= 2;
    }
    std::vector<std::array<int, 7>> seen(slots, std::array<int, 7>{-1});
    const auto insert = [&seen, slots, k](const int* subset) {
        std::uint64_t h = 1469598103934665603ULL;
        for (int i = 0; i < k; ++i) {
            h = (h ^ static_cast<std::uint32_t>(subset[i])) * 1099511628211ULL;
        }
        for (std::size_t slot = h & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
            std::array<int, 7>& entry = seen[slot];
            if (entry[0] < 0) {
                std::copy(subset, subset + k, entry.begin());
                return true;
            }
            if (std::equal(subset, subset + k, entry.begin())) {
                return false;
            }
        }
    };
    while (table.count < wanted) {
        for (int i = 0; i < k; ++i) {
            drawn[i] = ZtRandom() % n;
        }
        for (int i = 1; i < k; ++i) {
            for (int j = 0; j < i; ++j) {
                if (drawn[i] == drawn[j]) {
                    drawn[i] = ZtRandom() % n;
                    j = -1;
                }
            }
        }
        if (k == 4) {
            ZtSortFour(drawn);
        } else if (k == 6) {
            ZtSortSix(drawn);
        } else {
            SortAscending(drawn, k);
        }
        if (insert(drawn)) {
            std::copy(drawn, drawn + k, table.indices.begin() + static_cast<long>(table.count) * k);
            ++table.count;
        }
    }
}

bool DrawSubsets(int k, int wanted, ZtSampleTable* table, int n) {
    if (!table || table->k != k || n < k) {
        return false;
    }
    wanted = std::clamp(wanted, 0, table->capacity);
    const double total = SubsetCount(n, k);
    if (total <= wanted) {
        ListAll(*table, n, static_cast<int>(total));
        return true;
    }
    // The generator reaches only the first kReachable indices of a larger pool: never ask it for
    // more distinct subsets than it can give, or the drawing would not end.
    if (n > kReachable) {
        wanted = static_cast<int>(std::min<double>(wanted, SubsetCount(kReachable, k)));
    }
    DrawRandom(*table, n, wanted);
    return true;
}

} // namespace

ZtSampleTable::ZtSampleTable(int k, int capacity) : k(k), capacity(capacity) {
    const std::int64_t size = static_cast<std::int64_t>(k) * capacity;
    if (k < 0 || capacity < 0 || size >= (std::int64_t{1} << 30)) {
        throw std::bad_alloc();
    }
    indices.resize(static_cast<std::size_t>(size));
}

void ZtSampleTableFree(ZtSampleTable* table) { delete table; }

bool ZtDrawSubsets(int wanted, ZtSampleTable* table, int n, bool reseed) {
    if (!table || table->k < 1 || table->k > 7) {
        return false;
    }
    if (reseed) {
        ZtSeedRandom(42);
    }
    switch (table->k) {
    case 1:
        return ZtDrawSubsets1(wanted, table, n);
    case 2:
        return ZtDrawSubsets2(wanted, table, n);
    case 3:
        return ZtDrawSubsets3(wanted, table, n);
    case 4:
        return ZtDrawSubsets4(wanted, table, n);
    case 5:
        return ZtDrawSubsets5(wanted, table, n);
    case 6:
        return ZtDrawSubsets6(wanted, table, n);
    default:
        return ZtDrawSubsets7(wanted, table, n);
    }
}

bool ZtDrawSubsets1(int wanted, ZtSampleTable* table, int n) { return DrawSubsets(1, wanted, table, n); }
bool ZtDrawSubsets2(int wanted, ZtSampleTable* table, int n) { return DrawSubsets(2, wanted, table, n); }
bool ZtDrawSubsets3(int wanted, ZtSampleTable* table, int n) { return DrawSubsets(3, wanted, table, n); }
bool ZtDrawSubsets4(int wanted, ZtSampleTable* table, int n) { return DrawSubsets(4, wanted, table, n); }
bool ZtDrawSubsets5(int wanted, ZtSampleTable* table, int n) { return DrawSubsets(5, wanted, table, n); }
bool ZtDrawSubsets6(int wanted, ZtSampleTable* table, int n) { return DrawSubsets(6, wanted, table, n); }
bool ZtDrawSubsets7(int wanted, ZtSampleTable* table, int n) { return DrawSubsets(7, wanted, table, n); }

void ZtSortFour(int v[4]) { SortAscending(v, 4); }
void ZtSortSix(int v[6]) { SortAscending(v, 6); }
