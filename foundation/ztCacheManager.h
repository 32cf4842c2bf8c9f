#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>

// Base of every object the memory cache can hold (the images).
class CztCachedObject {
public:
    virtual ~CztCachedObject() = default;
    // Bytes the object occupies. Must not change while the object is cached.
    virtual std::int32_t GetFootprint() const = 0;
};

// The memory cache: owns large objects under one byte budget and deletes those nobody has locked
// when the budget is exceeded. Eviction walks from the most recently used end. Every operation
// takes one re-entrant lock, so the GUI thread and the worker threads may share it.
//
// A worker thread must never use Get or Insert followed by a separate lock: another thread's
// insertion may evict the object in between. It uses GetAndLock and InsertAndLock, which return
// with the entry locked.
class CztCacheManager {
public:
    using MemoryReader = std::uint64_t (*)(); // bytes of memory the process may use

    // An empty cache with the budget percent of the memory base. A null reader reads the machine's
    // memory (limited by its control group).
    explicit CztCacheManager(int percent, MemoryReader memory = nullptr);
    CztCacheManager(const CztCacheManager&) = delete;
    CztCacheManager& operator=(const CztCacheManager&) = delete;
    ~CztCacheManager(); // deletes every cached object, locked or not

    // The one cache of the application; its percent is 40 until the preferences set it.
    static CztCacheManager& Instance();

    // The memory base is the machine's memory, at most 2147483648 bytes; the budget is percent of
    // it. Evicts at once when the budget fell. Always true.
    bool SetBudgetPercent(int percent);

    // Hands the object to the cache and returns its id (-1 for null). An object already cached
    // keeps its id and becomes the most recently used.
    int Insert(CztCachedObject* object);
    // Insert, returning with the entry locked once more; the caller unlocks it when done.
    int InsertAndLock(CztCachedObject* object);

    // The object of an id (null when not cached), made the most recently used; not locked.
    CztCachedObject* Get(int id);
    // Get and LockId in one step; null when the id is not cached.
    CztCachedObject* GetAndLock(int id);

    // Evicts unlocked entries as if amount bytes (-1: the largest footprint so far) were already
    // cached; true when the amount then fits in the budget. Nothing is reserved.
    bool MakeRoom(double amount);
    // Evicts unlocked entries until the bytes used are below the budget.
    void Trim();
    // Deletes every unlocked object whatever the budget. Always true.
    bool Purge();
    // Deletes an unlocked entry; a locked one stays (true). False when the id is not cached.
    bool Remove(int id);

    // Bytes held outside the cache (display copies of photos) count against the same budget:
    // adding them evicts unlocked entries as needed; the holder subtracts them when it frees them.
    void AddHeldBytes(double bytes);
    void SubtractHeldBytes(double bytes);

    bool LockId(int id);
    bool UnlockId(int id);
    bool LockObject(CztCachedObject* object);
    bool UnlockObject(CztCachedObject* object);
    bool IsIdLocked(int id);
    bool IsObjectLocked(CztCachedObject* object);
    bool IsCached(CztCachedObject* object);

    int GetBudgetPercent();
    std::uint32_t GetBudget();
    double GetUsed();
    double GetLargestFootprint();
    int GetCount();

private:
    struct Entry {
        CztCachedObject* object;
        std::int32_t footprint;
        std::list<int>::iterator order;
    };

    int InsertObject(CztCachedObject* object, bool keepLocked);
    void Touch(Entry& entry);
    // Takes an unlocked entry out of every structure; the caller deletes the object it returns.
    CztCachedObject* Detach(std::map<int, Entry>::iterator it);

    MemoryReader m_pMemoryReader;
    int m_nBudgetPercent = 0;
    std::uint32_t m_nBudget = 0;
    double m_dUsed = 0.0;
    int m_nNextId = 0;
    std::list<int> m_useOrder; // least recently used first
    std::map<int, int> m_lockCounts;
    std::map<int, Entry> m_entries;
    std::map<CztCachedObject*, int> m_objectIndex;
    std::recursive_mutex m_lock;
    double m_dLargestFootprint = 0.0;
};
