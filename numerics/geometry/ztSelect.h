#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

// A selection that leaves its range in exactly the arrangement GCC's std::nth_element leaves it in
// (median-of-three pivots, Hoare partitions, a heap selection when the pivots keep failing, an
// insertion sort of the last few), the items compared by key(a) < key(b). The arrangement decides
// which of equal keys go to which side, so trees built with it split ties as the library does; the
// partitions find the items to exchange in blocks without branching on the keys, which come in no
// order a branch predictor could learn.
namespace ZtSelect {

namespace detail {

template <typename T, typename Key>
void AdjustHeap(T* first, std::ptrdiff_t hole, std::ptrdiff_t len, T value, Key& key) {
    const std::ptrdiff_t top = hole;
    std::ptrdiff_t child = hole;
    while (child < (len - 1) / 2) {
        child = 2 * (child + 1);
        if (key(first[child]) < key(first[child - 1])) {
            --child;
        }
        first[hole] = std::move(first[child]);
        hole = child;
    }
    if ((len & 1) == 0 && child == (len - 2) / 2) {
        child = 2 * (child + 1);
        first[hole] = std::move(first[child - 1]);
        hole = child - 1;
    }
    std::ptrdiff_t parent = (hole - 1) / 2;
    while (hole > top && key(first[parent]) < key(value)) {
        first[hole] = std::move(first[parent]);
        hole = parent;
        parent = (hole - 1) / 2;
    }
    first[hole] = std::move(value);
}

// Keeps the (middle - first) smallest in a max-heap at the front.
template <typename T, typename Key>
void HeapSelect(T* first, T* middle, T* last, Key& key) {
    const std::ptrdiff_t len = middle - first;
    if (len >= 2) {
        for (std::ptrdiff_t parent = (len - 2) / 2;; --parent) {
            T value = std::move(first[parent]);
            AdjustHeap(first, parent, len, std::move(value), key);
            if (parent == 0) {
                break;
            }
        }
    }
    for (T* i = middle; i < last; ++i) {
        if (key(*i) < key(*first)) {
            T value = std::move(*i);
            *i = std::move(*first);
            AdjustHeap(first, std::ptrdiff_t{0}, len, std::move(value), key);
        }
    }
}

template <typename T, typename Key>
void InsertionSort(T* first, T* last, Key& key) {
    if (first == last) {
        return;
    }
    for (T* i = first + 1; i != last; ++i) {
        if (key(*i) < key(*first)) {
            T value = std::move(*i);
            std::move_backward(first, i, i + 1);
            *first = std::move(value);
        } else {
            T value = std::move(*i);
            T* hole = i;
            T* next = i - 1;
            while (key(value) < key(*next)) {
                *hole = std::move(*next);
                hole = next;
                --next;
            }
            *hole = std::move(value);
        }
    }
}

template <typename T, typename Key>
void MoveMedianToFirst(T* result, T* a, T* b, T* c, Key& key) {
    const auto ka = key(*a), kb = key(*b), kc = key(*c);
    T* median;
    if (ka < kb) {
        median = kb < kc ? b : (ka < kc ? c : a);
    } else {
        median = ka < kc ? a : (kb < kc ? c : b);
    }
    std::swap(*result, *median);
}

// The Hoare partition of [first, last) around *pivot (which lies before first): the i-th item from
// the left that is not below the pivot is exchanged with the i-th from the right that is not above
// it while the two have not met; returns where the left scan stopped. Each side's stopping places
// are gathered a block at a time; a place gathered beyond where the other side has already been
// never decides anything, since the pairing ends before it is reached.
template <typename T, typename Key>
T* Partition(T* first, T* last, const T* pivot, Key& key) {
    constexpr std::ptrdiff_t kBlock = 64;
    const auto pivotKey = key(*pivot);
    std::uint32_t left[kBlock];
    std::uint32_t right[kBlock];
    std::ptrdiff_t nLeft = 0, iLeft = 0, nRight = 0, iRight = 0;
    T* const base = first;
    std::ptrdiff_t scanLeft = 0;                 // next place the left side classifies
    std::ptrdiff_t scanRight = last - first - 1; // next place the right side classifies, downwards
    std::ptrdiff_t bound = last - first;         // the last exchanged right place (initially the end)
    for (;;) {
        while (iLeft == nLeft) {
            if (scanLeft >= bound) {
                return base + bound;
            }
            const std::ptrdiff_t end = std::min(scanLeft + kBlock, bound);
            nLeft = 0;
            iLeft = 0;
            for (std::ptrdiff_t p = scanLeft; p < end; ++p) {
                left[nLeft] = static_cast<std::uint32_t>(p - scanLeft);
                nLeft += !(key(base[p]) < pivotKey);
            }
            for (std::ptrdiff_t j = 0; j < nLeft; ++j) {
                left[j] += static_cast<std::uint32_t>(scanLeft);
            }
            scanLeft = end;
        }
        const std::ptrdiff_t l = left[iLeft++];
        if (l >= bound) {
            return base + bound;
        }
        while (iRight == nRight) {
            if (scanRight <= l) {
                return base + l;
            }
            const std::ptrdiff_t end = std::max(scanRight - kBlock, l);
            nRight = 0;
            iRight = 0;
            for (std::ptrdiff_t p = scanRight; p > end; --p) {
                right[nRight] = static_cast<std::uint32_t>(scanRight - p);
                nRight += !(pivotKey < key(base[p]));
            }
            for (std::ptrdiff_t j = 0; j < nRight; ++j) {
                right[j] = static_cast<std::uint32_t>(scanRight) - right[j];
            }
            scanRight = end;
        }
        const std::ptrdiff_t r = right[iRight++];
        if (r <= l) {
            return base + l;
        }
        std::swap(base[l], base[r]);
        bound = r;
    }
}

} // namespace detail

// Arranges [first, last) as std::nth_element(first, nth, last, comparing key(a) < key(b)) does
// with GCC's library; key returns a value compared with <.
template <typename T, typename Key>
void NthElement(T* first, T* nth, T* last, Key key) {
    if (first == last || nth == last) {
        return;
    }
    int depthLimit = 2 * (std::bit_width(static_cast<std::size_t>(last - first)) - 1);
    while (last - first > 3) {
        if (depthLimit == 0) {
            detail::HeapSelect(first, nth + 1, last, key);
            std::swap(*first, *nth);
            return;
        }
        --depthLimit;
        T* mid = first + (last - first) / 2;
        detail::MoveMedianToFirst(first, first + 1, mid, last - 1, key);
        T* cut = detail::Partition(first + 1, last, first, key);
        if (cut <= nth) {
            first = cut;
        } else {
            last = cut;
        }
    }
    detail::InsertionSort(first, last, key);
}

} // namespace ZtSelect
