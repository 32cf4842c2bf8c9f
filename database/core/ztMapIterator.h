#pragma once

#include "database/core/ztCachedMap.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

// Walks an element map in ascending id order: First, then while !IsDone use Current and Next.
// On a database map the map's remembered entry follows the iterator, so finding the current
// element during a walk costs no tree search. An iterator without a map is always done.
template <typename V>
class CztMapIterator {
public:
    using Map = std::map<std::int32_t, V>;

    CztMapIterator() = default;
    explicit CztMapIterator(CztCachedMap<V>* map) : m_pCachedMap(map) { First(); }
    // An element's own id map (a stitch's shots).
    explicit CztMapIterator(Map* map) : m_pPlainMap(map) { First(); }
    virtual ~CztMapIterator() = default;

    void First() {
        if (Map* map = GetMap()) {
            m_pos = map->begin();
            Follow();
        }
    }

    void Next() {
        if (!IsDone()) {
            ++m_pos;
            Follow();
        }
    }

    // On the first entry the iterator becomes done; it does not wrap.
    void Previous() {
        Map* map = GetMap();
        if (!map) {
            return;
        }
        if (m_pos == map->begin()) {
            m_pos = map->end();
            return;
        }
        --m_pos;
        Follow();
    }

    bool IsDone() const {
        const Map* map = GetMap();
        return !map || m_pos == map->end();
    }

    // Only on an iterator that is not done.
    V& Current() const {
        assert(!IsDone());
        return m_pos->second;
    }
    std::int32_t CurrentId() const {
        assert(!IsDone());
        return m_pos->first;
    }

    // Positions on the id; when it is absent the iterator becomes done.
    bool Find(std::int32_t id) {
        Map* map = GetMap();
        if (!map) {
            return false;
        }
        m_pos = map->find(id);
        Follow();
        return m_pos != map->end();
    }

    int Count() const {
        const Map* map = GetMap();
        return map ? static_cast<int>(map->size()) : 0;
    }

private:
    Map* GetMap() const { return m_pCachedMap ? &m_pCachedMap->m_map : m_pPlainMap; }

    // Moves the cached map's remembered entry onto the current one.
    void Follow() {
        if (m_pCachedMap && m_pos != m_pCachedMap->m_map.end()) {
            m_pCachedMap->m_cached = m_pos;
        }
    }

    CztCachedMap<V>* m_pCachedMap = nullptr;
    Map* m_pPlainMap = nullptr;
    typename Map::iterator m_pos{};
};

// Walks a selection list front to back (newest first).
template <typename T>
class CztDequeIterator {
public:
    CztDequeIterator() = default;
    explicit CztDequeIterator(const std::deque<T>* list) : m_pList(list) {}
    virtual ~CztDequeIterator() = default;

    void First() { m_nPos = 0; }
    void Next() {
        if (!IsDone()) {
            ++m_nPos;
        }
    }
    bool IsDone() const { return !m_pList || m_nPos >= m_pList->size(); }
    // Only on an iterator that is not done.
    T Current() const {
        assert(!IsDone());
        return (*m_pList)[m_nPos];
    }
    int Count() const { return m_pList ? static_cast<int>(m_pList->size()) : 0; }

    // Searches from the first element; when absent the position stays where it was.
    bool Find(const T& value) {
        if (!m_pList) {
            return false;
        }
        for (std::size_t i = 0; i < m_pList->size(); ++i) {
            if ((*m_pList)[i] == value) {
                m_nPos = i;
                return true;
            }
        }
        return false;
    }

private:
    const std::deque<T>* m_pList = nullptr;
    std::size_t m_nPos = 0;
};
