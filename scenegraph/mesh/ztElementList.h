#pragma once

#include "foundation/ztCollection.h"

#include <algorithm>
#include <utility>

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
template <typename T>
class CztElementList {
public:
    CztElementList() = default;
    CztElementList(const CztElementList& other)
        : m_items(other.Items()), m_bListedTwice(other.m_bListedTwice) {}
    CztElementList& operator=(const CztElementList& other) {
        if (this != &other) {
            m_items = other.Items();
            m_nMarks = 0;
            m_bListedTwice = other.m_bListedTwice;
        }
        return *this;
    }
    ~CztElementList() = default;

    int GetCount() const { return Items().GetCount(); }
    T*& At(int i) { return Items().At(i); }
    T* const& At(int i) const { return Items().At(i); }
    void Append(T* e) {
        if (e) {
            const int h = e->m_nListHint;
            if (h >= 0 && h < m_items.GetCount() && m_items.At(h) == e) {
                m_bListedTwice = true;
            }
            e->m_nListHint = m_items.GetCount();
        }
        m_items.Append(e);
    }
    void Reserve(int n) { m_items.Reserve(n); }
    void Clear() {
        m_items.Clear();
        m_nMarks = 0;
        m_bListedTwice = false;
    }

    // The collection's cursor walk.
    void ResetCounter() { Items().ResetCounter(); }
    bool HasCurrent() const { return Items().HasCurrent(); }
    T*& Current() { return Items().Current(); }
    T* const& Current() const { return Items().Current(); }
    void AdvanceCounter() { Items().AdvanceCounter(); }
    int GetCounter() const { return Items().GetCounter(); }
    void SetCounter(int i) { Items().SetCounter(i); }
    bool RemoveCurrent() { return Items().RemoveCurrent(); }

    auto begin() { return Items().begin(); }
    auto end() { return Items().end(); }
    auto begin() const { return std::as_const(Items()).begin(); }
    auto end() const { return std::as_const(Items()).end(); }

    operator CztCollection<T*>&() { return Items(); }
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

    mutable CztCollection<T*> m_items;
    mutable int m_nMarks = 0;
    mutable int m_nFirstMark = 0;
    bool m_bListedTwice = false;
};
