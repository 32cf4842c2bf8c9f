#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

template <typename V>
class CztMapIterator;

// An ordered map from int32 keys that remembers the entry of the last successful seek or insert,
// so finding an element and then reading or changing it again costs one tree search. When the map
// belongs to a database it also carries the serial counter of its element kind. The map never
// owns what its values point to.
//
// Beside the tree an id index (pages of entries, allocated on demand, under a top level that
// covers only the span of pages in use) finds a key in a couple of memory reads instead of a
// walk down the tree. The index holds every key of the map or none: keys spread wider than a fixed
// span, or so thinly that the pages would outgrow the map, switch it off until Clear, and seeks
// then search the tree, so an id chosen by a document bounds the memory it costs.
template <typename V>
class CztCachedMap {
public:
    using Map = std::map<std::int32_t, V>;

    // Without the id index for maps that stay small and come in numbers (a camera's frames): each
    // page of the index costs 8 KB.
    explicit CztCachedMap(bool idIndex = true) : m_bIndexWanted(idIndex), m_bIndexOff(!idIndex) {}
    CztCachedMap(const CztCachedMap&) = delete;
    CztCachedMap& operator=(const CztCachedMap&) = delete;
    virtual ~CztCachedMap() = default;

    // Key -1 means the lowest key. False when the key is absent; the remembered entry then stays.
    // Seeking the remembered key again costs no tree search.
    bool Seek(std::int32_t key) {
        typename Map::iterator it;
        if (key == -1) {
            it = m_map.begin();
        } else if (!m_bIndexOff) {
            it = IndexFind(key);
        } else if (m_cached != m_map.end() && m_cached->first == key) {
            return true;
        } else {
            it = m_map.find(key);
        }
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
        const auto [it, inserted] = m_map.insert_or_assign(key, value);
        m_cached = it;
        if (inserted && !m_bIndexOff) {
            IndexAdd(key, it);
        }
        return true;
    }

    void Erase(std::int32_t key) {
        const auto it = m_bIndexOff ? m_map.find(key) : IndexFind(key);
        if (it == m_map.end()) {
            return;
        }
        if (it == m_cached) {
            m_cached = m_map.end();
        }
        if (!m_bIndexOff) {
            IndexRemove(key);
        }
        m_map.erase(it);
    }

    void Clear() {
        m_map.clear();
        m_cached = m_map.end();
        m_pages.clear();
        m_nPagesInUse = 0;
        m_bIndexOff = !m_bIndexWanted;
    }

    int GetCount() const { return static_cast<int>(m_map.size()); }
    bool Contains(std::int32_t key) const {
        return m_bIndexOff ? m_map.count(key) != 0 : IndexFind(key) != m_map.end();
    }

    std::int32_t GetCounter() const { return m_nCounter; }
    void SetCounter(std::int32_t counter) { m_nCounter = counter; }

    const Map& GetMap() const { return m_map; }

    // Whether seeks go through the id index rather than the tree.
    bool IsIndexed() const { return !m_bIndexOff; }

private:
    friend class CztMapIterator<V>;

    using Iterator = typename Map::iterator;
    using ConstIterator = typename Map::const_iterator;

    static constexpr int kPageBits = 10;
    static constexpr std::int32_t kPageSize = 1 << kPageBits;
    // Enough pages for the 24-bit serials of one element kind.
    static constexpr std::int64_t kMaxSpanPages = std::int64_t{1} << 14;
    // Pages in use stay below this many plus one per so many keys.
    static constexpr std::size_t kFreePages = 8;
    static constexpr std::size_t kKeysPerPage = 16;
    // The top level stays below this many entries plus so many per key.
    static constexpr std::int64_t kFreeSpan = 512;
    static constexpr std::int64_t kSpanPerKey = 64;

    struct Page {
        std::array<Iterator, kPageSize> entries;
        int count = 0;
    };

    static std::int32_t PageOf(std::int32_t key) { return key >> kPageBits; }
    static std::size_t SlotOf(std::int32_t key) { return static_cast<std::size_t>(key & (kPageSize - 1)); }

    Page* PageFor(std::int32_t key) const {
        const auto offset = static_cast<std::uint64_t>(std::int64_t{PageOf(key)} - m_nFirstPage);
        return offset < m_pages.size() ? m_pages[offset].get() : nullptr;
    }

    Iterator IndexFind(std::int32_t key) {
        Page* page = PageFor(key);
        return page ? page->entries[SlotOf(key)] : m_map.end();
    }
    ConstIterator IndexFind(std::int32_t key) const {
        const Page* page = PageFor(key);
        return page ? ConstIterator(page->entries[SlotOf(key)]) : m_map.cend();
    }

    bool SpanFits(std::int64_t pages) const {
        return pages <= kMaxSpanPages &&
               pages <= kFreeSpan + kSpanPerKey * static_cast<std::int64_t>(m_map.size());
    }

    void IndexAdd(std::int32_t key, Iterator it) {
        const std::int64_t pageNo = PageOf(key);
        if (m_pages.empty()) {
            m_nFirstPage = pageNo;
            m_pages.resize(1);
        } else if (pageNo < m_nFirstPage) {
            const std::int64_t grow = m_nFirstPage - pageNo;
            if (!SpanFits(grow + static_cast<std::int64_t>(m_pages.size()))) {
                DropIndex();
                return;
            }
            std::vector<std::unique_ptr<Page>> grown(static_cast<std::size_t>(grow) + m_pages.size());
            std::move(m_pages.begin(), m_pages.end(), grown.begin() + grow);
            m_pages = std::move(grown);
            m_nFirstPage = pageNo;
        } else if (pageNo - m_nFirstPage >= static_cast<std::int64_t>(m_pages.size())) {
            if (!SpanFits(pageNo - m_nFirstPage + 1)) {
                DropIndex();
                return;
            }
            m_pages.resize(static_cast<std::size_t>(pageNo - m_nFirstPage + 1));
        }
        std::unique_ptr<Page>& page = m_pages[static_cast<std::size_t>(pageNo - m_nFirstPage)];
        if (!page) {
            if (m_nPagesInUse >= kFreePages + m_map.size() / kKeysPerPage) {
                DropIndex();
                return;
            }
            page = std::make_unique<Page>();
            page->entries.fill(m_map.end());
            ++m_nPagesInUse;
        }
        page->entries[SlotOf(key)] = it;
        ++page->count;
    }

    void IndexRemove(std::int32_t key) {
        const std::int64_t offset = std::int64_t{PageOf(key)} - m_nFirstPage;
        std::unique_ptr<Page>& page = m_pages[static_cast<std::size_t>(offset)];
        page->entries[SlotOf(key)] = m_map.end();
        if (--page->count == 0) {
            page.reset();
            --m_nPagesInUse;
        }
    }

    void DropIndex() {
        m_pages.clear();
        m_pages.shrink_to_fit();
        m_nPagesInUse = 0;
        m_bIndexOff = true;
    }

    Map m_map;
    Iterator m_cached = m_map.end();
    std::int32_t m_nCounter = 0;
    // The id index: m_pages[i] holds the keys of page m_nFirstPage + i.
    std::vector<std::unique_ptr<Page>> m_pages;
    std::int64_t m_nFirstPage = 0;
    std::size_t m_nPagesInUse = 0;
    bool m_bIndexWanted = true;
    bool m_bIndexOff = false;
};
