#pragma once

#include "foundation/ztCollection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// One of a mesh's lists of vertices, edges, faces or UVs. It reads as the CztCollection of record
// pointers it holds, and converts to one, but taking a record out only marks its place: the marks
// are closed up at the next read, so taking many records out of a large mesh costs one pass over
// the list instead of a shift of its tail for each. Each record keeps the position it was last seen
// at (T::m_nListHint), so that finding it to take it out is mostly one comparison instead of a
// search.
//
// Records only move towards the front when marks are closed up, so a stale hint is searched from
// downwards, together with the front. A record listed twice (a misuse) that is noticed on appending
// makes the list search from the front like a plain collection, so that the first occurrence is
// the one found.
//
// While records are only appended, the list also knows its runs: stretches of records that lie side
// by side in memory, as records made one after another from a pool block do. A mesh cleared with
// its runs known gives whole blocks back without reading its list. Taking a record out, or handing
// the list out for writing, forgets the runs until the list is next emptied.
template <typename T>
class CztElementList {
public:
    CztElementList() = default;
    CztElementList(const CztElementList& other)
        : m_items(other.Items()), m_runStarts(other.m_runStarts), m_bRunsKnown(other.m_bRunsKnown),
          m_bListedTwice(other.m_bListedTwice) {}
    CztElementList& operator=(const CztElementList& other) {
        if (this != &other) {
            m_items = other.Items();
            m_nMarks = 0;
            m_runStarts = other.m_runStarts;
            m_bRunsKnown = other.m_bRunsKnown;
            m_bListedTwice = other.m_bListedTwice;
        }
        return *this;
    }
    ~CztElementList() = default;

    int GetCount() const { return Items().GetCount(); }
    // Elements are read here and changed only through Append and the removals, which keep the runs.
    T* At(int i) const { return Items().At(i); }
    void Append(T* e) {
        const int n = m_items.GetCount();
        if (e) {
            const int h = e->m_nListHint;
            if (h >= 0 && h < n && m_items.At(h) == e) {
                m_bListedTwice = true;
                ForgetRuns();
            }
            e->m_nListHint = n;
        }
        if (m_bRunsKnown) {
            NoteRun(e, n);
        }
        m_items.Append(e);
    }
    void Reserve(int n) { m_items.Reserve(n); }
    void Clear() {
        m_items.Clear();
        m_nMarks = 0;
        m_runStarts.clear();
        m_bRunsKnown = true;
        m_bListedTwice = false;
    }

    // Calls f(first, count) for each run of records side by side, in list order, and returns true;
    // false, calling nothing, when the list does not know its runs.
    template <typename F>
    bool ForEachRun(F&& f) const {
        if (!m_bRunsKnown) {
            return false;
        }
        const int n = m_items.GetCount();
        for (std::size_t r = 0; r < m_runStarts.size(); ++r) {
            const int start = m_runStarts[r];
            const int end = r + 1 < m_runStarts.size() ? m_runStarts[r + 1] : n;
            f(m_items.At(start), end - start);
        }
        return true;
    }
    bool KnowsRuns() const { return m_bRunsKnown; }

    // The collection's cursor walk.
    void ResetCounter() { Items().ResetCounter(); }
    bool HasCurrent() const { return Items().HasCurrent(); }
    T* Current() const { return Items().Current(); }
    void AdvanceCounter() { Items().AdvanceCounter(); }
    int GetCounter() const { return Items().GetCounter(); }
    void SetCounter(int i) { Items().SetCounter(i); }
    bool RemoveCurrent() {
        ForgetRuns();
        return Items().RemoveCurrent();
    }

    auto begin() const { return std::as_const(Items()).begin(); }
    auto end() const { return std::as_const(Items()).end(); }

    // Handed out for writing, the list no longer vouches for its runs; explicit, so that a list read
    // through a const reference keeps them.
    explicit operator CztCollection<T*>&() {
        ForgetRuns();
        return Items();
    }
    operator const CztCollection<T*>&() const { return Items(); }

    // Position of the first occurrence of e, -1 when absent. A search without a look at e, which
    // may be a record released long ago.
    int IndexOf(const T* e) const {
        Close();
        const auto& items = m_items;
        const auto it = std::find(items.begin(), items.end(), e);
        return it == items.end() ? -1 : static_cast<int>(it - items.begin());
    }
    // Takes the first occurrence of e out and puts the cursor at 0, as RemoveCurrent does; false,
    // with the cursor left alone, when e is absent. e is a live record (or null): its hint is read.
    bool Remove(const T* e) {
        const int i = Find(e);
        if (i < 0) {
            return false;
        }
        ForgetRuns();
        m_items.At(i) = Mark();
        if (m_nMarks == 0 || i < m_nFirstMark) {
            m_nFirstMark = i;
        }
        ++m_nMarks;
        m_items.ResetCounter();
        return true;
    }

private:
    // What a record taken out leaves in its place until the marks are closed up; no record has its
    // address.
    static T* Mark() {
        alignas(T) static unsigned char mark;
        return reinterpret_cast<T*>(&mark);
    }

    CztCollection<T*>& Items() const {
        Close();
        return m_items;
    }

    void Close() const {
        if (m_nMarks == 0) {
            return;
        }
        if (m_nMarks == 1) {
            m_items.SetCounter(m_nFirstMark);
            m_items.RemoveCurrent();
        } else {
            const auto kept = std::remove(m_items.begin() + m_nFirstMark, m_items.end(), Mark());
            const int count = static_cast<int>(kept - m_items.begin());
            while (m_items.GetCount() > count) {
                m_items.SetCounter(m_items.GetCount() - 1);
                m_items.RemoveCurrent();
            }
        }
        m_nMarks = 0; // RemoveCurrent has left the cursor at 0, where Remove put it
    }

    // Position of e among the list's slots, marks included; -1 when absent.
    int Find(const T* e) const {
        const int n = m_items.GetCount();
        if (!e || m_bListedTwice) {
            for (int i = 0; i < n; ++i) {
                if (m_items.At(i) == e) {
                    return i;
                }
            }
            return -1;
        }
        const int hint = e->m_nListHint;
        if (hint >= 0 && hint < n && m_items.At(hint) == e) {
            return hint;
        }
        const bool inRange = hint >= 0 && hint < n;
        int found = -1;
        for (int low = 0, high = inRange ? hint : n - 1; low <= high && found < 0; ++low, --high) {
            if (m_items.At(low) == e) {
                found = low;
            } else if (m_items.At(high) == e) {
                found = high;
            }
        }
        for (int i = inRange ? hint + 1 : n; found < 0 && i < n; ++i) {
            if (m_items.At(i) == e) {
                found = i;
            }
        }
        if (found >= 0) {
            e->m_nListHint = found;
        }
        return found;
    }

    // Starts a new run at position n unless e lies just after the record last appended. A null place
    // or a list broken into too many runs (records scattered over their pool) is not worth following.
    void NoteRun(const T* e, int n) {
        if (!e) {
            ForgetRuns();
            return;
        }
        if (n > 0 && reinterpret_cast<std::uintptr_t>(e) ==
                         reinterpret_cast<std::uintptr_t>(m_items.At(n - 1)) + sizeof(T)) {
            return;
        }
        if (m_runStarts.size() >= kRunsAlwaysKept &&
            m_runStarts.size() > static_cast<std::size_t>(n / kMinRunMean)) {
            ForgetRuns();
            return;
        }
        m_runStarts.push_back(n);
    }
    void ForgetRuns() {
        if (m_bRunsKnown) {
            m_bRunsKnown = false;
            std::vector<int>().swap(m_runStarts);
        }
    }

    static constexpr std::size_t kRunsAlwaysKept = 64;
    static constexpr int kMinRunMean = 16;

    mutable CztCollection<T*> m_items;
    mutable int m_nMarks = 0;
    mutable int m_nFirstMark = 0;
    std::vector<int> m_runStarts; // positions where a run begins, while the runs are known
    bool m_bRunsKnown = true;
    bool m_bListedTwice = false;
};
