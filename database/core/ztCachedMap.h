#pragma once

#include <cstdint>
#include <map>

template <typename V>
class CztMapIterator;

// An ordered map from int32 keys that remembers the entry of the last successful seek or insert,
// so finding an element and then reading or changing it again costs one tree search. When the map
// belongs to a database it also carries the serial counter of its element kind. The map never
// owns what its values point to.
template <typename V>
class CztCachedMap {
public:
    using Map = std::map<std::int32_t, V>;

    CztCachedMap() = default;
    CztCachedMap(const CztCachedMap&) = delete;
    CztCachedMap& operator=(const CztCachedMap&) = delete;
    virtual ~CztCachedMap() = default;

    // Key -1 means the lowest key. False when the key is absent; the remembered entry then stays.
    // Seeking the remembered key again costs no tree search.
    bool Seek(std::int32_t key) {
        if (key != -1 && m_cached != m_map.end() && m_cached->first == key) {
            return true;
        }
        const auto it = key == -1 ? m_map.begin() : m_map.find(key);
        if (it == m_map.end()) {
            return false;
        }
        m_cached = it;
        return true;
    }

    // The value of the remembered entry; a value-initialised V when there is none.
    V GetCached() const { return m_cached == m_map.end() ? V{} : m_cached->second; }
    // The remembered value in place; null when there is none.
    V* GetCachedValue() { return m_cached == m_map.end() ? nullptr : &m_cached->second; }

    // Inserts or replaces the value of the key, then remembers its entry.
    bool Insert(std::int32_t key, const V& value) {
        m_cached = m_map.insert_or_assign(key, value).first;
        return true;
    }

    void Erase(std::int32_t key) {
        const auto it = m_map.find(key);
        if (it == m_map.end()) {
            return;
        }
        if (it == m_cached) {
            m_cached = m_map.end();
        }
        m_map.erase(it);
    }

    void Clear() {
        m_map.clear();
        m_cached = m_map.end();
    }

    int GetCount() const { return static_cast<int>(m_map.size()); }
    bool Contains(std::int32_t key) const { return m_map.count(key) != 0; }

    std::int32_t GetCounter() const { return m_nCounter; }
    void SetCounter(std::int32_t counter) { m_nCounter = counter; }

    const Map& GetMap() const { return m_map; }

private:
    friend class CztMapIterator<V>;

    Map m_map;
    typename Map::iterator m_cached = m_map.end();
    std::int32_t m_nCounter = 0;
};
