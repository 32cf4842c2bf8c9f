#pragma once

#include <vector>

// Growable array of values or pointers with a cursor of its own, so its holder can walk it
// without an iterator object. Pointer elements are not owned: the collection never deletes them.
template <typename T>
class CztCollection {
public:
    CztCollection() = default;
    CztCollection(const CztCollection&) = default;
    CztCollection(CztCollection&&) noexcept = default;
    CztCollection& operator=(const CztCollection&) = default;
    CztCollection& operator=(CztCollection&&) noexcept = default;
    virtual ~CztCollection() = default;

    int GetCount() const { return static_cast<int>(m_elements.size()); }
    void Append(const T& v) { m_elements.push_back(v); }
    void InsertAt(int i, const T& v) { m_elements.insert(m_elements.begin() + i, v); }
    T& At(int i) { return m_elements[static_cast<std::size_t>(i)]; }
    const T& At(int i) const { return m_elements[static_cast<std::size_t>(i)]; }

    // The walk: ResetCounter, then while HasCurrent use Current and AdvanceCounter.
    void ResetCounter() { m_cursor = 0; }
    bool HasCurrent() const { return m_cursor >= 0 && m_cursor < GetCount(); }
    T& Current() { return At(m_cursor); }
    const T& Current() const { return At(m_cursor); }
    void AdvanceCounter() {
        if (m_cursor < GetCount()) {
            ++m_cursor;
        }
    }
    int GetCounter() const { return m_cursor; }
    // Puts the cursor at i, held within 0 .. count.
    void SetCounter(int i) { m_cursor = i < 0 ? 0 : (i > GetCount() ? GetCount() : i); }
    void Reserve(int n) {
        if (n > 0) {
            m_elements.reserve(static_cast<std::size_t>(n));
        }
    }

    // Removes the element at the cursor and puts the cursor back at 0.
    bool RemoveCurrent() {
        if (m_elements.empty() || !HasCurrent()) {
            return false;
        }
        m_elements.erase(m_elements.begin() + m_cursor);
        m_cursor = 0;
        return true;
    }

    void Clear() {
        m_elements.clear();
        m_cursor = 0;
    }

    auto begin() { return m_elements.begin(); }
    auto end() { return m_elements.end(); }
    auto begin() const { return m_elements.begin(); }
    auto end() const { return m_elements.end(); }

private:
    std::vector<T> m_elements;
    int m_cursor = 0;
};
