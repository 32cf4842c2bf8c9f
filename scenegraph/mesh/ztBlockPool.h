#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <set>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZT_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZT_POOL_ASAN 1
#endif
#endif
#if defined(ZT_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

// Hands out records of one type from blocks of kRecords, so that building and tearing down large
// meshes does not go to the heap per element. A block goes back to the heap as soon as its last
// record is released. Free records are poisoned in the AddressSanitizer build, so a use after
// release is reported there. Not thread-safe: meshes live on the GUI thread.
template <typename T, int kRecords = 1000>
class CztBlockPool {
public:
    CztBlockPool() = default;
    CztBlockPool(const CztBlockPool&) = delete;
    CztBlockPool& operator=(const CztBlockPool&) = delete;
    ~CztBlockPool() {
        for (auto& [last, block] : m_blocks) {
            DeleteBlock(block.records);
        }
        for (Slot* records : m_spare) {
            DeleteBlock(records);
        }
    }

    // Raw storage for one record, from the lowest block that has a free one: the last one released
    // there, else the lowest never used.
    void* Allocate() {
        if (m_withFree.empty()) {
            return NewBlock();
        }
        Block* block = *m_withFree.begin();
        Slot* slot = block->freeHead;
        if (slot) {
            Unpoison(slot, sizeof(Slot));
            block->freeHead = slot->next;
        } else {
            slot = block->records + block->fresh++;
            Unpoison(slot, sizeof(Slot));
        }
        if (!HasFree(*block)) {
            m_withFree.erase(m_withFree.begin());
        }
        ++block->live;
        return slot;
    }

    // Raw storage for count records (1 to kRecords) side by side at the start of a block of their
    // own, so that records made together lie together; RecordOfRun gives the i-th.
    void* AllocateRun(int count) { return NewBlock(count); }
    static void* RecordOfRun(void* run, int i) { return static_cast<Slot*>(run) + i; }
    static constexpr int kRunRecords = kRecords;

    // Gives a record's storage back; a record from no block goes back to the heap.
    void Release(void* record) {
        if (!record) {
            return;
        }
        Slot* slot = static_cast<Slot*>(record);
        Block* block = FindBlock(slot);
        if (!block) {
            ::operator delete(record);
            return;
        }
        if (block->live == 1) {
            FreeBlock(block);
        } else {
            PutBack(block, slot);
        }
    }

    // Release of every record of [first, last), null entries skipped. A run of records that holds
    // every live record of its block frees the block without touching them, so a mesh cleared in
    // the order it was built gives its blocks back whole.
    template <typename Iterator>
    void ReleaseAll(Iterator first, Iterator last) {
        while (first != last) {
            Slot* slot = static_cast<Slot*>(static_cast<void*>(*first));
            if (!slot) {
                ++first;
                continue;
            }
            Block* block = FindBlock(slot);
            if (!block) {
                ::operator delete(slot);
                ++first;
                continue;
            }
            Iterator runEnd = first;
            int run = 0;
            for (; runEnd != last && Holds(*block, static_cast<void*>(*runEnd)); ++runEnd) {
                ++run;
            }
            if (run == block->live) {
                FreeBlock(block);
            } else {
                for (; first != runEnd; ++first) {
                    PutBack(block, static_cast<Slot*>(static_cast<void*>(*first)));
                }
            }
            first = runEnd;
        }
    }

    // Release of count records lying side by side from first on, as a list that knows its runs
    // hands them over: a block whose live records all lie in the run is freed without touching them,
    // so giving back a mesh laid out in blocks costs a step per block, not per record.
    void ReleaseRun(T* first, int count) {
        static_assert(sizeof(Slot) == sizeof(T), "records of a run must lie a slot apart");
        std::uintptr_t at = reinterpret_cast<std::uintptr_t>(first);
        const std::uintptr_t end = at + static_cast<std::uintptr_t>(count) * sizeof(Slot);
        while (at < end) {
            Slot* slot = reinterpret_cast<Slot*>(at);
            Block* block = FindBlock(slot);
            if (!block) {
                ::operator delete(slot);
                at += sizeof(Slot);
                continue;
            }
            const std::uintptr_t blockEnd = std::min(
                end, reinterpret_cast<std::uintptr_t>(block->records + (kRecords - 1)) + sizeof(Slot));
            const auto inBlock = static_cast<std::ptrdiff_t>((blockEnd - at) / sizeof(Slot));
            if (inBlock == block->live) {
                FreeBlock(block);
            } else {
                for (std::uintptr_t p = at; p < blockEnd; p += sizeof(Slot)) {
                    PutBack(block, reinterpret_cast<Slot*>(p));
                }
            }
            at = blockEnd;
        }
    }

    int GetBlockCount() const { return static_cast<int>(m_blocks.size()); }
    int GetLiveCount() const {
        int live = 0;
        for (const auto& [last, block] : m_blocks) {
            live += block.live;
        }
        return live;
    }

private:
    union Slot {
        Slot* next; // while the record is free
        alignas(T) unsigned char storage[sizeof(T)];
    };
    // Records below fresh have been handed out at least once; free ones among them are on the
    // free list. Those from fresh up have never been used.
    struct Block {
        Slot* records = nullptr;
        Slot* freeHead = nullptr;
        int live = 0;
        int fresh = 0;
    };
    struct ByAddress {
        bool operator()(const Block* a, const Block* b) const { return a->records < b->records; }
    };

    static bool HasFree(const Block& block) { return block.freeHead || block.fresh < kRecords; }
    static bool Holds(const Block& block, const void* record) {
        const Slot* slot = static_cast<const Slot*>(record);
        return slot >= block.records && slot < block.records + kRecords;
    }

    // The block holding slot; null when none does. Releases come in runs from one block, so the
    // last block found is tried first.
    Block* FindBlock(const Slot* slot) {
        if (m_pLastFound && Holds(*m_pLastFound, slot)) {
            return m_pLastFound;
        }
        auto it = m_blocks.lower_bound(slot);
        if (it == m_blocks.end() || slot < it->second.records) {
            return nullptr;
        }
        m_pLastFound = &it->second;
        return m_pLastFound;
    }

    // Puts a record of a block that keeps other live records on its free list.
    void PutBack(Block* block, Slot* slot) {
        if (!HasFree(*block)) {
            m_withFree.insert(block);
        }
        --block->live;
        slot->next = block->freeHead;
        block->freeHead = slot;
        Poison(slot, sizeof(Slot));
    }

    void FreeBlock(Block* block) {
        if (HasFree(*block)) {
            m_withFree.erase(block);
        }
        if (m_pLastFound == block) {
            m_pLastFound = nullptr;
        }
        Slot* records = block->records;
        m_blocks.erase(records + (kRecords - 1));
        if (m_spare.size() < kMaxSpareBytes / kBlockBytes) {
            KeepSpare(records);
        } else {
            DeleteBlock(records);
        }
    }

    // A freed block is kept for the next build: handing every block back to the C library let it
    // unmap the memory, and every later build of a large mesh paid a page fault per page again
    // (many times the build itself). Up to kMaxSpareBytes stay with the pool, as a vector keeps its
    // capacity after a clear.
    void KeepSpare(Slot* records) {
        Poison(records, kBlockBytes);
        m_spare.push_back(records);
    }

    static Slot* NewRecords() { return static_cast<Slot*>(::operator new(kBlockBytes)); }
    static void DeleteBlock(Slot* records) {
        Unpoison(records, kBlockBytes);
        ::operator delete(records);
    }

    static void Poison([[maybe_unused]] void* p, [[maybe_unused]] std::size_t n) {
#if defined(ZT_POOL_ASAN)
        ASAN_POISON_MEMORY_REGION(p, n);
#endif
    }
    static void Unpoison([[maybe_unused]] void* p, [[maybe_unused]] std::size_t n) {
#if defined(ZT_POOL_ASAN)
        ASAN_UNPOISON_MEMORY_REGION(p, n);
#endif
    }

    // A new block whose first count records are handed out at once; the others follow in ascending
    // address order. They are not threaded on the free list, so a block is not written before it is
    // used.
    Slot* NewBlock(int count = 1) {
        Slot* records = nullptr;
        if (m_spare.empty()) {
            records = NewRecords();
        } else {
            records = m_spare.back();
            m_spare.pop_back();
        }
        Unpoison(records, sizeof(Slot) * static_cast<std::size_t>(count));
        Poison(records + count, sizeof(Slot) * static_cast<std::size_t>(kRecords - count));
        Block& stored =
            m_blocks.emplace(records + (kRecords - 1), Block{records, nullptr, count, count}).first->second;
        if (HasFree(stored)) {
            m_withFree.insert(&stored);
        }
        return records;
    }

    static constexpr std::size_t kBlockBytes = sizeof(Slot) * kRecords;
    // The memory of spare blocks a pool keeps at most: a mesh of about a million faces.
    static constexpr std::size_t kMaxSpareBytes = std::size_t{256} << 20;

    std::map<const Slot*, Block> m_blocks;  // keyed by the block's last record; nodes stay put
    std::vector<Slot*> m_spare;             // freed blocks kept for reuse
    std::set<Block*, ByAddress> m_withFree; // the blocks with a free record, lowest first
    Block* m_pLastFound = nullptr;
};

// The class-level allocation of a pooled record type: its own pool, never destroyed, so that meshes
// that outlive main still give their records back.
template <typename T>
CztBlockPool<T>& ZtRecordPool() {
    static CztBlockPool<T>* pool = new CztBlockPool<T>();
    return *pool;
}
