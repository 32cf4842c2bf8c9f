#pragma once

#include "foundation/ztHugePages.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

// The keys of one record, in dimension order; only the first dimension-count entries are used.
using CztMultiKey = std::array<std::int32_t, 4>;

// Records addressed by up to four integer keys and kept sorted in one order per dimension. Order d
// compares the key tuples (key d+1, key d+2, ..., key d) lexicographically, indexes taken round the
// dimension count, so that the records agreeing on every other key lie together, sorted by key d.
//
// Records live in slots and are copied by value; each order is a list of slots. A position is an
// index into one order. New records join an unsorted tail of every order; the next search sorts the
// tail and merges it in, so that loading many records costs one sort. A count per key tuple tells
// whether a record exists without sorting.
template <typename R>
class CztMultiDimArray {
public:
    CztMultiDimArray(int dimensions, int capacity, int growth)
        : m_nDimensions(std::clamp(dimensions, 1, 4)), m_nCapacity(std::max(capacity, 1)),
          m_nGrowth(std::max(growth, 1)) {
        Reserve();
    }
    CztMultiDimArray(const CztMultiDimArray&) = default;
    CztMultiDimArray& operator=(const CztMultiDimArray&) = default;
    virtual ~CztMultiDimArray() = default;

    // Removes the record with exactly these keys.
    virtual bool Remove(const CztMultiKey& keys) {
        bool found = false;
        const int position = Search(0, keys, found);
        if (!found) {
            return false;
        }
        RemoveSlot(m_orders[0][static_cast<std::size_t>(position)]);
        Shrink();
        return true;
    }
    // From the first record of order d not below keys, the records whose other keys equal keys.
    virtual int RemoveAll(int d, const CztMultiKey& keys) { return RemoveWhile(d, keys, false, 0); }
    // As RemoveAll, stopping before a record whose key d exceeds last.
    virtual int RemoveRange(int d, const CztMultiKey& keys, std::int32_t last) {
        return RemoveWhile(d, keys, true, last);
    }
    virtual void Clear() {
        m_records.clear();
        m_keys.clear();
        for (auto& order : m_orders) {
            order.clear();
        }
        m_counts.Clear();
        m_nSorted = 0;
    }
    // Replaces the record with these keys, or inserts it.
    virtual bool Set(const R& record, const CztMultiKey& keys) {
        At(keys) = record;
        return true;
    }
    // Inserts a record; false and no change when one with these keys exists.
    virtual bool Add(const R& record, const CztMultiKey& keys) {
        if (Exists(keys)) {
            return false;
        }
        Insert(record, keys);
        return true;
    }
    // Appends without looking for a record of the same keys. False when the storage cannot grow.
    virtual bool Append(const R& record, const CztMultiKey& keys) {
        const std::size_t before = m_records.size();
        try {
            Insert(record, keys);
        } catch (const std::bad_alloc&) {
            Rollback(before);
            return false;
        }
        return true;
    }
    // Appends count records as Append does one. The count entries of the records a few places
    // ahead are fetched while each record is stored: in a large table each entry is a miss in the
    // cache, which a record at a time would wait for. False, and none of them appended, when the
    // storage cannot grow.
    bool AppendAll(const R* records, const CztMultiKey* keys, std::size_t count) {
        constexpr std::size_t kAhead = 8;
        const std::size_t before = m_records.size();
        std::size_t done = 0;
        try {
            for (std::size_t i = 0; i < count && i < kAhead; ++i) {
                m_counts.Prefetch(keys[i]);
            }
            for (; done < count; ++done) {
                if (done + kAhead < count) {
                    m_counts.Prefetch(keys[done + kAhead]);
                }
                Insert(records[done], keys[done]);
            }
        } catch (const std::bad_alloc&) {
            for (std::size_t i = 0; i < done; ++i) {
                m_counts.Decrement(keys[i]);
            }
            Rollback(before);
            return false;
        }
        return true;
    }

    // The record with these keys, a default one inserted first when there is none.
    R& At(const CztMultiKey& keys) {
        if (!Exists(keys)) {
            return Insert(R(), keys);
        }
        bool found = false;
        const int position = Search(0, keys, found);
        return m_records[static_cast<std::size_t>(m_orders[0][static_cast<std::size_t>(position)])];
    }
    bool Contains(const CztMultiKey& keys) const { return Exists(keys); }
    // The first position of order d whose keys are not below keys; found when they are equal.
    int Search(int d, const CztMultiKey& keys, bool& found) {
        Reorder();
        found = false;
        if (d < 0 || d >= m_nDimensions) {
            return GetCount();
        }
        const auto& order = m_orders[d];
        const auto it =
            std::lower_bound(order.begin(), order.end(), keys, [&](std::int32_t slot, const CztMultiKey& k) {
                return Compare(d, m_keys[static_cast<std::size_t>(slot)], k) < 0;
            });
        found = it != order.end() && Compare(d, m_keys[static_cast<std::size_t>(*it)], keys) == 0;
        return static_cast<int>(it - order.begin());
    }
    // Sorts the unsorted tail of every order and merges it in.
    void Reorder() {
        if (IsSorted()) {
            return;
        }
        std::vector<TailEntry> tail;
        try {
            const auto unsorted = static_cast<std::size_t>(GetCount() - m_nSorted);
            tail.reserve(unsorted);
            ZtAdviseHugePages(tail.data(), unsorted * sizeof(TailEntry));
            tail.resize(unsorted);
        } catch (const std::bad_alloc&) {
            tail.clear(); // sorts through the slots instead, slower but without the copy
        }
        for (int d = 0; d < m_nDimensions; ++d) {
            const auto less = [&](std::int32_t a, std::int32_t b) {
                return Compare(d, m_keys[static_cast<std::size_t>(a)], m_keys[static_cast<std::size_t>(b)]) <
                       0;
            };
            auto& order = m_orders[d];
            const auto middle = order.begin() + m_nSorted;
            if (tail.empty()) {
                std::stable_sort(middle, order.end(), less);
            } else {
                SortTail(d, tail);
            }
            std::inplace_merge(order.begin(), middle, order.end(), less);
        }
        m_nSorted = GetCount();
    }

    // Room for that many more records, so that appending them copies and rehashes nothing; false
    // when the storage cannot be had (appending still works, growing as it goes).
    bool ReserveMore(std::size_t count) {
        constexpr auto kMaxRecords = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
        if (count > kMaxRecords - m_records.size()) {
            return false; // slots are 32-bit
        }
        const std::size_t total = m_records.size() + count;
        try {
            // The storage is filled right away: huge pages save most of its page faults.
            m_records.reserve(total);
            ZtAdviseHugePages(m_records.data(), m_records.capacity() * sizeof(R));
            m_keys.reserve(total);
            ZtAdviseHugePages(m_keys.data(), m_keys.capacity() * sizeof(CztMultiKey));
            for (int d = 0; d < m_nDimensions; ++d) {
                m_orders[d].reserve(total);
                ZtAdviseHugePages(m_orders[d].data(), m_orders[d].capacity() * sizeof(std::int32_t));
            }
            m_counts.Reserve(total);
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
        return true;
    }

    int GetCount() const { return static_cast<int>(m_records.size()); }
    int GetCapacity() const { return m_nCapacity; }
    int GetGrowth() const { return m_nGrowth; }
    int GetDimensionCount() const { return m_nDimensions; }
    bool IsSorted() const { return m_nSorted == GetCount(); }
    // The record and keys at a position of order d; the position must lie below the count.
    R& RecordAt(int d, int position) { return m_records[SlotAt(d, position)]; }
    const CztMultiKey& KeysAt(int d, int position) const { return m_keys[SlotAt(d, position)]; }

protected:
    // Negative, 0 or positive as a sorts before, with or after b in order d.
    int Compare(int d, const CztMultiKey& a, const CztMultiKey& b) const {
        for (int i = 1; i <= m_nDimensions; ++i) {
            const int k = (d + i) % m_nDimensions;
            if (a[k] != b[k]) {
                return a[k] < b[k] ? -1 : 1;
            }
        }
        return 0;
    }

private:
    // A tail slot with its keys in the order's sequence, biased so that unsigned comparison keeps
    // the signed order, and its place in the tail to keep the sort stable.
    struct TailEntry {
        std::uint64_t high; // the first two keys
        std::uint64_t low;  // the last two
        std::uint32_t place;
        std::int32_t slot;
        bool operator<(const TailEntry& other) const {
            if (high != other.high) {
                return high < other.high;
            }
            return low != other.low ? low < other.low : place < other.place;
        }
    };

    // Sorts the tail of order d on copies of its keys: comparing through the slots would fetch
    // every record's keys from memory again at each comparison.
    void SortTail(int d, std::vector<TailEntry>& tail) {
        auto& order = m_orders[d];
        const auto sorted = static_cast<std::size_t>(m_nSorted);
        std::size_t sequence[4] = {0, 0, 0, 0}; // the keys in the order's sequence, computed once
        for (int j = 0; j < m_nDimensions; ++j) {
            sequence[j] = static_cast<std::size_t>((d + 1 + j) % m_nDimensions);
        }
        for (std::size_t i = 0; i < tail.size(); ++i) {
            const std::int32_t slot = order[sorted + i];
            const CztMultiKey& keys = m_keys[static_cast<std::size_t>(slot)];
            std::uint64_t biased[4] = {0, 0, 0, 0};
            for (int j = 0; j < m_nDimensions; ++j) {
                biased[j] = static_cast<std::uint32_t>(keys[sequence[j]]) ^ 0x80000000u;
            }
            tail[i] = {biased[0] << 32 | biased[1], biased[2] << 32 | biased[3],
                       static_cast<std::uint32_t>(i), slot};
        }
        SortEntries(tail);
        for (std::size_t i = 0; i < tail.size(); ++i) {
            order[sorted + i] = tail[i].slot;
        }
    }

    // Key i (0 to 3) of an entry, in the order's sequence.
    static std::uint32_t KeyOf(const TailEntry& e, int i) {
        const std::uint64_t half = i < 2 ? e.high : e.low;
        return static_cast<std::uint32_t>(i % 2 == 0 ? half >> 32 : half);
    }

    // Sorts the entries as their keys and places order them. Records appended shot by shot are in
    // order already by their leading keys in most orders, so only the groups sharing those keys
    // need sorting, each small and in cache; a tail in order (records saved in that order) is left
    // as it is. The sort itself is by radix, over the key bytes that differ.
    static void SortEntries(std::vector<TailEntry>& tail) {
        if (std::is_sorted(tail.begin(), tail.end())) {
            return;
        }
        std::vector<TailEntry> buffer;
        try {
            buffer.reserve(tail.size());
            ZtAdviseHugePages(buffer.data(), tail.size() * sizeof(TailEntry));
            buffer.resize(tail.size());
        } catch (const std::bad_alloc&) {
            std::sort(tail.begin(), tail.end());
            return;
        }
        int prefix = 4; // the leading keys by which the tail ascends already
        for (std::size_t i = 1; i < tail.size() && prefix > 0; ++i) {
            for (int k = 0; k < prefix; ++k) {
                const std::uint32_t before = KeyOf(tail[i - 1], k);
                const std::uint32_t after = KeyOf(tail[i], k);
                if (before != after) {
                    if (after < before) {
                        prefix = k;
                    }
                    break;
                }
            }
        }
        const auto samePrefix = [prefix](const TailEntry& a, const TailEntry& b) {
            for (int k = 0; k < prefix; ++k) {
                if (KeyOf(a, k) != KeyOf(b, k)) {
                    return false;
                }
            }
            return true;
        };
        for (std::size_t first = 0; first < tail.size();) {
            std::size_t last = first + 1;
            while (last < tail.size() && samePrefix(tail[first], tail[last])) {
                ++last;
            }
            TailEntry* group = tail.data() + first;
            if (!std::is_sorted(group, group + (last - first))) {
                RadixSort(group, last - first, buffer.data() + first);
            }
            first = last;
        }
    }

    // A stable sort of n entries by their keys, with room for n more; as stable, it keeps the
    // places in order without comparing them.
    static void RadixSort(TailEntry* entries, std::size_t n, TailEntry* room) {
        constexpr std::size_t kRadixFrom = 64; // below, the counting costs more than a sort
        if (n < kRadixFrom) {
            std::sort(entries, entries + n);
            return;
        }
        std::uint64_t highBits = 0; // the key bits that differ within the entries
        std::uint64_t lowBits = 0;
        for (std::size_t i = 1; i < n; ++i) {
            highBits |= entries[i].high ^ entries[0].high;
            lowBits |= entries[i].low ^ entries[0].low;
        }
        const auto byteOf = [](const TailEntry& e, int b) {
            return static_cast<std::size_t>((b < 8 ? e.low >> (8 * b) : e.high >> (8 * (b - 8))) & 0xFF);
        };
        TailEntry* from = entries;
        TailEntry* to = room;
        std::array<std::size_t, 256> count{};
        for (int b = 0; b < 16; ++b) {
            const std::uint64_t bits = b < 8 ? lowBits >> (8 * b) : highBits >> (8 * (b - 8));
            if ((bits & 0xFF) == 0) {
                continue; // every entry has the same byte here
            }
            count.fill(0);
            for (std::size_t i = 0; i < n; ++i) {
                ++count[byteOf(from[i], b)];
            }
            std::size_t start = 0;
            for (std::size_t& c : count) {
                start += std::exchange(c, start);
            }
            for (std::size_t i = 0; i < n; ++i) {
                to[count[byteOf(from[i], b)]++] = from[i];
            }
            std::swap(from, to);
        }
        if (from != entries) {
            std::copy(from, from + n, entries);
        }
    }

    std::size_t SlotAt(int d, int position) const {
        return static_cast<std::size_t>(m_orders[d][static_cast<std::size_t>(position)]);
    }

    // Storage for the stepped capacity; below it the arrays at least double, so that loading many
    // records one at a time copies each only a few times.
    void Reserve() {
        const auto capacity = static_cast<std::size_t>(m_nCapacity);
        const auto grow = [capacity](auto& v) {
            if (v.capacity() < capacity) {
                v.reserve(std::max(capacity, 2 * v.capacity()));
            }
        };
        grow(m_records);
        grow(m_keys);
        // Counts for every reserved record: a load of many markers would otherwise rehash many times.
        m_counts.Reserve(m_records.capacity());
        for (int d = 0; d < m_nDimensions; ++d) {
            grow(m_orders[d]);
        }
    }
    template <typename T>
    static void Refit(std::vector<T>& v, std::size_t capacity) {
        std::vector<T> fitted;
        fitted.reserve(capacity);
        fitted.assign(v.begin(), v.end());
        v.swap(fitted);
    }

    void GrowForOne() {
        if (GetCount() >= m_nCapacity) {
            m_nCapacity += m_nGrowth;
        }
        // The storage grows only once full: room reserved ahead is filled first, rather than
        // copying every record and rehashing the counts as the step passes it near a load's end.
        if (m_records.size() == m_records.capacity()) {
            Reserve();
        }
    }
    // Takes back a half-done insertion: every array back to count entries.
    void Rollback(std::size_t count) {
        m_records.resize(std::min(m_records.size(), count));
        m_keys.resize(std::min(m_keys.size(), count));
        for (int d = 0; d < m_nDimensions; ++d) {
            m_orders[d].resize(std::min(m_orders[d].size(), count));
        }
    }
    bool Exists(const CztMultiKey& keys) const { return m_counts.Contains(keys); }

    // Gives back storage in growth steps once less than half is used.
    void Shrink() {
        if (2 * GetCount() >= m_nCapacity) {
            return;
        }
        const int base = std::max(GetCount(), 1);
        const int steps = (m_nCapacity - base) / m_nGrowth;
        if (steps == 0) {
            return;
        }
        m_nCapacity -= steps * m_nGrowth;
        const auto capacity = static_cast<std::size_t>(m_nCapacity);
        Refit(m_records, capacity);
        Refit(m_keys, capacity);
        for (int d = 0; d < m_nDimensions; ++d) {
            Refit(m_orders[d], capacity);
        }
    }

    // A new record in the unsorted tail of every order.
    R& Insert(const R& record, const CztMultiKey& keys) {
        // The count's entry lies far away in a large table: it is fetched while the record is stored.
        m_counts.Prefetch(keys);
        GrowForOne();
        const auto slot = static_cast<std::int32_t>(m_records.size());
        m_records.push_back(record);
        m_keys.push_back(keys);
        for (int d = 0; d < m_nDimensions; ++d) {
            m_orders[d].push_back(slot);
        }
        m_counts.Increment(keys);
        return m_records.back();
    }

    // The position of a slot in order d.
    std::size_t PositionOf(int d, std::int32_t slot) const {
        const auto& order = m_orders[d];
        const CztMultiKey& keys = m_keys[static_cast<std::size_t>(slot)];
        auto it =
            std::lower_bound(order.begin(), order.end(), keys, [&](std::int32_t s, const CztMultiKey& k) {
                return Compare(d, m_keys[static_cast<std::size_t>(s)], k) < 0;
            });
        while (*it != slot) {
            ++it; // past appended duplicates of the same keys
        }
        return static_cast<std::size_t>(it - order.begin());
    }

    // Takes a slot out of every order (sorted); the last slot moves into its place.
    void RemoveSlot(std::int32_t slot) {
        m_counts.Decrement(m_keys[static_cast<std::size_t>(slot)]);
        for (int d = 0; d < m_nDimensions; ++d) {
            m_orders[d].erase(m_orders[d].begin() + static_cast<std::ptrdiff_t>(PositionOf(d, slot)));
        }
        const auto last = static_cast<std::int32_t>(m_records.size() - 1);
        if (slot != last) {
            for (int d = 0; d < m_nDimensions; ++d) {
                m_orders[d][PositionOf(d, last)] = slot;
            }
            m_records[static_cast<std::size_t>(slot)] = m_records.back();
            m_keys[static_cast<std::size_t>(slot)] = m_keys.back();
        }
        m_records.pop_back();
        m_keys.pop_back();
        m_nSorted = GetCount();
    }

    int RemoveWhile(int d, const CztMultiKey& keys, bool bounded, std::int32_t last) {
        bool found = false;
        const int position = Search(d, keys, found);
        if (d < 0 || d >= m_nDimensions) {
            return 0;
        }
        std::vector<std::int32_t> taken;
        for (int p = position; p < GetCount(); ++p) {
            const std::int32_t slot = m_orders[d][static_cast<std::size_t>(p)];
            const CztMultiKey& k = m_keys[static_cast<std::size_t>(slot)];
            bool same = true;
            for (int i = 0; i < m_nDimensions; ++i) {
                same = same && (i == d || k[i] == keys[i]);
            }
            if (!same || (bounded && k[d] > last)) {
                break;
            }
            taken.push_back(slot);
        }
        if (taken.size() == 1) {
            RemoveSlot(taken.front());
        } else if (!taken.empty()) {
            RemoveSlots(taken);
        }
        if (!taken.empty()) {
            Shrink();
        }
        return static_cast<int>(taken.size());
    }

    // Takes many slots out at once, as RemoveSlot does one: each order closes its gaps in one pass
    // instead of moving its tail once per slot, and the last kept slots fill the freed ones.
    void RemoveSlots(std::vector<std::int32_t> taken) {
        std::vector<std::size_t> positions(taken.size());
        for (int d = 0; d < m_nDimensions; ++d) {
            for (std::size_t j = 0; j < taken.size(); ++j) {
                positions[j] = PositionOf(d, taken[j]);
            }
            std::sort(positions.begin(), positions.end());
            auto& order = m_orders[d];
            auto out = order.begin() + static_cast<std::ptrdiff_t>(positions.front());
            for (std::size_t j = 0; j < positions.size(); ++j) {
                const auto from = order.begin() + static_cast<std::ptrdiff_t>(positions[j] + 1);
                const auto to = j + 1 < positions.size()
                                    ? order.begin() + static_cast<std::ptrdiff_t>(positions[j + 1])
                                    : order.end();
                out = std::copy(from, to, out);
            }
            order.erase(out, order.end());
        }
        for (const std::int32_t slot : taken) {
            m_counts.Decrement(m_keys[static_cast<std::size_t>(slot)]);
        }
        // Kept slots from the end move into the freed slots below the new count.
        const std::size_t kept = m_records.size() - taken.size();
        std::sort(taken.begin(), taken.end());
        std::size_t source = m_records.size();
        auto tailGone = taken.rbegin();
        for (const std::int32_t hole : taken) {
            if (static_cast<std::size_t>(hole) >= kept) {
                break;
            }
            do {
                --source;
                if (tailGone != taken.rend() && static_cast<std::size_t>(*tailGone) == source) {
                    ++tailGone;
                    continue;
                }
                break;
            } while (true);
            for (int d = 0; d < m_nDimensions; ++d) {
                m_orders[d][PositionOf(d, static_cast<std::int32_t>(source))] = hole;
            }
            m_records[static_cast<std::size_t>(hole)] = std::move(m_records[source]);
            m_keys[static_cast<std::size_t>(hole)] = m_keys[source];
        }
        m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(kept), m_records.end());
        m_keys.erase(m_keys.begin() + static_cast<std::ptrdiff_t>(kept), m_keys.end());
        m_nSorted = GetCount();
    }

    int m_nDimensions;
    int m_nCapacity;
    int m_nGrowth;
    int m_nSorted = 0; // the leading entries of every order that are sorted
    std::vector<R> m_records;
    std::vector<CztMultiKey> m_keys;
    std::vector<std::int32_t> m_orders[4];
    // Records per key tuple, in one flat table (open addressing, linear probing, at most half
    // full): a node per record made loading many markers spend its time in the allocator.
    class KeyCounts {
    public:
        void Prefetch(const CztMultiKey& keys) const {
            if (!m_table.empty()) {
                const Entry* entry = &m_table[Hash(keys) & (m_table.size() - 1)];
#if defined(__x86_64__)
                // GCC drops __builtin_prefetch of an address computed this way (and the write form
                // on the baseline target): the instruction is written out.
                asm volatile("prefetcht0 %0" : : "m"(*entry));
#else
                __builtin_prefetch(entry, 0, 3);
#endif
            }
        }
        bool Contains(const CztMultiKey& keys) const {
            return !m_table.empty() && m_table[Find(keys)].count != 0;
        }
        void Increment(const CztMultiKey& keys) {
            if (2 * (m_nUsed + 1) > m_table.size()) {
                Rehash(std::max<std::size_t>(16, 2 * m_table.size()));
            }
            Entry& entry = m_table[Find(keys)];
            if (entry.count == 0) {
                entry.keys = keys;
                ++m_nUsed;
            }
            ++entry.count;
        }
        void Decrement(const CztMultiKey& keys) {
            if (m_table.empty()) {
                return;
            }
            std::size_t hole = Find(keys);
            if (m_table[hole].count == 0 || --m_table[hole].count != 0) {
                return;
            }
            // Moves back the entries of the probe run behind the hole that may stand in it.
            const std::size_t mask = m_table.size() - 1;
            for (std::size_t next = (hole + 1) & mask; m_table[next].count != 0; next = (next + 1) & mask) {
                const std::size_t home = Hash(m_table[next].keys) & mask;
                const bool homeBetween =
                    hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
                if (!homeBetween) {
                    m_table[hole] = m_table[next];
                    hole = next;
                }
            }
            m_table[hole].count = 0;
            --m_nUsed;
        }
        void Clear() {
            m_table.clear();
            m_nUsed = 0;
        }
        void Reserve(std::size_t records) {
            std::size_t size = 16;
            while (size < 2 * records) {
                size *= 2;
            }
            if (size > m_table.size()) {
                Rehash(size);
            }
        }

    private:
        struct Entry {
            CztMultiKey keys{};
            int count = 0; // 0: free
        };

        static std::size_t Hash(const CztMultiKey& k) {
            std::uint64_t h = 0x9E3779B97F4A7C15ull;
            for (const std::int32_t v : k) {
                h = (h ^ static_cast<std::uint32_t>(v)) * 0x100000001B3ull;
                h ^= h >> 29;
            }
            h *= 0xBF58476D1CE4E5B9ull;
            return static_cast<std::size_t>(h ^ (h >> 32));
        }
        // The entry holding the keys, or the free one where they would go.
        std::size_t Find(const CztMultiKey& keys) const {
            const std::size_t mask = m_table.size() - 1;
            std::size_t i = Hash(keys) & mask;
            while (m_table[i].count != 0 && m_table[i].keys != keys) {
                i = (i + 1) & mask;
            }
            return i;
        }
        void Rehash(std::size_t size) {
            std::vector<Entry> old;
            old.reserve(size);
            ZtAdviseHugePages(old.data(), size * sizeof(Entry));
            old.resize(size);
            old.swap(m_table);
            for (const Entry& entry : old) {
                if (entry.count != 0) {
                    m_table[Find(entry.keys)] = entry;
                }
            }
        }

        std::vector<Entry> m_table; // size 0 or a power of two
        std::size_t m_nUsed = 0;
    };
    KeyCounts m_counts;
};
