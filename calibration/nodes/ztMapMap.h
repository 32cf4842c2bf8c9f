#pragma once

#include "calibration/nodes/ztENodeLeaf.h"

#include <cstdint>
#include <map>
#include <utility>

// The value of the key, made when absent. Tables are mostly filled in key order: a key past the
// last one is placed at the end without a search.
template <typename Map>
typename Map::mapped_type& ZtMapSlot(Map& map, const typename Map::key_type& key) {
    if (map.empty() || map.key_comp()(map.rbegin()->first, key)) {
        return map.emplace_hint(map.end(), key, typename Map::mapped_type{})->second;
    }
    return map[key];
}

// A table of values addressed by two keys, kept in two halves so that it can be walked by either
// key: key 1 -> key 2 -> value and key 2 -> key 1 -> value, always holding the same cells. The
// values are not owned: whoever fills the table frees what the cells point to.
template <typename T>
class CztMapMap {
public:
    using Inner = std::map<std::int32_t, T>;
    using Half = std::map<std::int32_t, Inner>;

    void Set(std::int32_t key1, std::int32_t key2, const T& value) {
        SetCell(m_first, key1, key2, value);
        SetCell(m_second, key2, key1, value);
    }

    // Replaces the table by the cells of a first half, taken over whole; rows without cells are
    // dropped. The second half is filled in key order, each cell at the end of its row.
    void Assign(Half&& first) {
        m_first = std::move(first);
        m_second.clear();
        for (auto row = m_first.begin(); row != m_first.end();) {
            if (row->second.empty()) {
                row = m_first.erase(row);
                continue;
            }
            for (const auto& [key2, value] : row->second) {
                Inner& column = m_second[key2];
                column.emplace_hint(column.end(), row->first, value);
            }
            ++row;
        }
    }

    // False when the cell is absent; the value is left as passed.
    bool Find(std::int32_t key1, std::int32_t key2, T& value) const {
        auto outer = m_first.find(key1);
        if (outer == m_first.end()) {
            return false;
        }
        auto cell = outer->second.find(key2);
        if (cell == outer->second.end()) {
            return false;
        }
        value = cell->second;
        return true;
    }

    // Erases one cell from both halves; a key left without cells goes with it.
    void Remove(std::int32_t key1, std::int32_t key2) {
        EraseCell(m_first, key1, key2);
        EraseCell(m_second, key2, key1);
    }

    // Erases every cell of key 2 from both halves.
    void RemoveKey2(std::int32_t key2) {
        auto column = m_second.find(key2);
        if (column == m_second.end()) {
            return;
        }
        for (const auto& [key1, value] : column->second) {
            auto row = m_first.find(key1);
            if (row != m_first.end()) {
                row->second.erase(key2);
            }
        }
        m_second.erase(column);
    }

    void Clear() {
        m_first.clear();
        m_second.clear();
    }

    // Key 1 -> key 2 -> value.
    const Half& GetFirstHalf() const { return m_first; }
    // Key 2 -> key 1 -> value.
    const Half& GetSecondHalf() const { return m_second; }

private:
    static void SetCell(Half& half, std::int32_t outer, std::int32_t inner, const T& value) {
        ZtMapSlot(ZtMapSlot(half, outer), inner) = value;
    }

    static void EraseCell(Half& half, std::int32_t outer, std::int32_t inner) {
        auto row = half.find(outer);
        if (row == half.end()) {
            return;
        }
        row->second.erase(inner);
        if (row->second.empty()) {
            half.erase(row);
        }
    }

    Half m_first;
    Half m_second;
};

// The address of one cell of a CztMapMap half: outer key, then inner key.
template <typename T, typename K = std::int32_t>
struct CztEExtMapMapAccessor {
    using ValueType = T;
    using Half = std::map<K, std::map<K, T>>;

    const Half* m_pMap = nullptr;
    K m_outerKey{};
    K m_innerKey{};

    // False when the cell is absent (or there is no table).
    bool Find(T& value) const {
        if (m_pMap == nullptr) {
            return false;
        }
        auto outer = m_pMap->find(m_outerKey);
        if (outer == m_pMap->end()) {
            return false;
        }
        auto cell = outer->second.find(m_innerKey);
        if (cell == outer->second.end()) {
            return false;
        }
        value = cell->second;
        return true;
    }
};

// A node whose value is read from a table cell when it is computed, then passed through its son, a
// modifier (the identity modifier of T at construction). A later change of the cell reaches a valid
// node only after the node has been invalidated.
template <typename Accessor>
class CztENode_ext : public CztENodeMono, public CztEDataHolder<typename Accessor::ValueType> {
public:
    using T = typename Accessor::ValueType;

    explicit CztENode_ext(const Accessor& accessor) : m_accessor(accessor) {
        SetSon(GetDefaultModifier<T>());
    }

    const char* GetClassName() const override { return "CztENode_ext<>"; }
    void SelfPrint(std::ostream& out, int indent) const override {
        CztENodeMono::SelfPrint(out, indent);
        CztEDataHolder<T>::SelfPrint(out, indent);
        ZtIndent(out, indent) << "CztEExtMapMapAccessor<> : indexes( " << m_accessor.m_outerKey << " , "
                              << m_accessor.m_innerKey << " )" << std::endl;
    }

    CztENode* Clone() const override { return new CztENode_ext(m_accessor); }

    // A missing cell gives zero (a null covariance). The son is not computed.
    void Compute() override {
        if (IsValid()) {
            return;
        }
        T value{};
        if (!m_accessor.Find(value)) {
            value = T{};
        }
        if (const auto* modifier = dynamic_cast<const CztEDataModifier<T>*>(GetSon())) {
            modifier->Modify(value, value);
        }
        this->m_value = value;
        SetValid();
    }

    // The value comes from the table, never from a parameter array.
    void ReadFromArray(const double*, int) override {}

    const Accessor& GetAccessor() const { return m_accessor; }

private:
    Accessor m_accessor;
};
