/*
 * Owns objects by id and keeps the bytes in use near a budget. An entry stores its iterator into
 * the use-order list, a second map leads from object to id, and a third holds the lock counts. The
 * running total adds the entries' footprints to bytes reported from outside. Insertions, held
 * bytes and budget changes all end in Trim, which, like Purge and Remove, takes unlocked entries
 * out through Detach before deleting their objects. Public methods call each other under the lock,
 * so the mutex must stay recursive.
 */
#include "foundation/ztCacheManager.h"

#include "platform/ztMemoryStatus.h"

#include <limits>
#include <vector>

namespace {

constexpr std::uint64_t kMemoryBaseLimit = std::uint64_t{1} << 31;

using Guard = std::lock_guard<std::recursive_mutex>;

} // namespace

CztCacheManager::CztCacheManager(int percent, MemoryReader memory)
    : m_pMemoryReader(memory ? memory : &ZtPhysicalMemoryBytes) {
    SetBudgetPercent(percent);
}

CztCacheManager::~CztCacheManager() {
    Guard guard(m_lock);
    for (auto& [id, entry] : m_entries) {
        delete entry.object;
    }
    m_entries.clear();
    m_objectIndex.clear();
    m_lockCounts.clear();
    m_useOrder.clear();
}

CztCacheManager& CztCacheManager::Instance() {
    static CztCacheManager cache(40);
    return cache;
}

bool CztCacheManager::SetBudgetPercent(int percent) {
    Guard guard(m_lock);
    m_nBudget = 0;
    m_nBudgetPercent = percent;
    std::uint64_t base = m_pMemoryReader();
    if (base == 0 || base > kMemoryBaseLimit) {
        base = kMemoryBaseLimit; // an unreadable memory size counts as a large one
    }
    // Percents above 200 would pass 32 bits, negative ones go below 0: both are held at the ends.
    const double budget = percent / 100.0 * static_cast<double>(base);
    // At 40 percent of 2147483648 the product is 858993459.2, stored as 858993459. At 200 percent
    // it is 4294967296, one more than 32 bits hold, so the maximum is stored instead.
    if (budget >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        m_nBudget = std::numeric_limits<std::uint32_t>::max();
    } else if (budget > 0.0) {
        m_nBudget = static_cast<std::uint32_t>(budget);
    }
    Trim();
    return true;
}

// Splicing moves the node without invalidating iterators, so the entry's stored position stays
// valid.
void CztCacheManager::Touch(Entry& entry) { m_useOrder.splice(m_useOrder.end(), m_useOrder, entry.order); }

int CztCacheManager::InsertObject(CztCachedObject* object, bool keepLocked) {
    if (!object) {
        return -1;
    }
    // One hold of the lock from start to end: released between the steps, another thread's
    // trim could evict the new entry (it is the most recently used, the first one tried).
    Guard guard(m_lock);
    // An object already cached is not measured or counted again; only its place in the use order
    // and, on request, its lock count change.
    const auto known = m_objectIndex.find(object);
    if (known != m_objectIndex.end()) {
        Touch(m_entries.at(known->second));
        if (keepLocked) {
            LockId(known->second);
        }
        return known->second;
    }
    if (m_nNextId == std::numeric_limits<int>::max()) {
        return -1; // ids are never reused; 2^31 insertions exhaust them
    }
    const int id = m_nNextId++;
    const std::int32_t footprint = object->GetFootprint();
    m_dUsed += footprint;
    m_useOrder.push_back(id);
    m_entries.emplace(id, Entry{object, footprint, std::prev(m_useOrder.end())});
    m_objectIndex.emplace(object, id);
    // Trim would meet the new entry first, so a lock protects it during the walk. LockId refuses
    // unknown ids, so the entry must already be in the map. With a budget of 100 and 80 used by
    // unlocked entries, inserting 50 makes 130: older entries go and the new one stays. Even an
    // object larger than the budget survives its own insertion, until a later Trim finds it
    // unlocked.
    LockId(id);
    Trim();
    if (!keepLocked) {
        UnlockId(id);
    }
    if (footprint > m_dLargestFootprint) {
        m_dLargestFootprint = footprint;
    }
    return id;
}

int CztCacheManager::Insert(CztCachedObject* object) { return InsertObject(object, false); }

int CztCacheManager::InsertAndLock(CztCachedObject* object) { return InsertObject(object, true); }

CztCachedObject* CztCacheManager::Get(int id) {
    Guard guard(m_lock);
    const auto it = m_entries.find(id);
    if (id < 0 || it == m_entries.end()) {
        return nullptr;
    }
    Touch(it->second);
    return it->second.object;
}

// The outer guard spans both nested calls, so no other thread can evict the object between finding
// and locking it.
CztCachedObject* CztCacheManager::GetAndLock(int id) {
    Guard guard(m_lock);
    CztCachedObject* object = Get(id);
    if (object) {
        LockId(id);
    }
    return object;
}

// Subtracts the footprint recorded at insertion, so the total loses exactly what was added. The
// map entry must go last, because the object pointer and list position are read from it. The lock
// counts are not touched, so callers check first that the id has none.
CztCachedObject* CztCacheManager::Detach(std::map<int, Entry>::iterator it) {
    CztCachedObject* object = it->second.object;
    m_dUsed -= it->second.footprint;
    m_objectIndex.erase(object);
    m_useOrder.erase(it->second.order);
    m_entries.erase(it);
    return object;
}

void CztCacheManager::Trim() {
    Guard guard(m_lock);
    // Trimming starts only above the budget but then runs until the total is below it. With a
    // budget of 100 and 150 used, evicting 50 leaves 100 and the walk goes on to one more unlocked
    // entry. Locked entries and held bytes cannot be evicted, so the total may still be too high
    // at the end.
    if (m_dUsed <= m_nBudget) {
        return;
    }
    // The walk starts at the most recently used end. Objects are deleted after the walk, so that
    // a destructor that calls back into the cache finds consistent structures.
    std::vector<CztCachedObject*> evicted;
    auto it = m_useOrder.end();
    while (it != m_useOrder.begin() && m_dUsed >= m_nBudget) {
        --it;
        const int id = *it;
        if (m_lockCounts.count(id)) {
            continue;
        }
        const auto entry = m_entries.find(id);
        it = std::next(it); // Detach erases the current position; step back from the next one
        evicted.push_back(Detach(entry));
    }
    for (CztCachedObject* object : evicted) {
        delete object;
    }
}

// Adds the amount to the total only for the length of the Trim. With a budget of 100, 80 used and
// 30 asked for, Trim sees 110; if it evicts an entry of 40, the total is 70, the answer is true
// and 40 stays recorded as used.
bool CztCacheManager::MakeRoom(double amount) {
    Guard guard(m_lock);
    if (amount == -1.0) {
        amount = m_dLargestFootprint;
    }
    m_dUsed += amount;
    Trim();
    const bool fits = m_nBudget >= m_dUsed;
    m_dUsed -= amount;
    if (m_dUsed < 0.0) {
        m_dUsed = 0.0;
    }
    return fits;
}

void CztCacheManager::AddHeldBytes(double bytes) {
    Guard guard(m_lock);
    m_dUsed += bytes;
    Trim();
}

void CztCacheManager::SubtractHeldBytes(double bytes) {
    Guard guard(m_lock);
    m_dUsed -= bytes;
    if (m_dUsed < 0.0) {
        m_dUsed = 0.0;
    }
}

bool CztCacheManager::Purge() {
    std::vector<CztCachedObject*> purged;
    {
        Guard guard(m_lock);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (m_lockCounts.count(it->first)) {
                ++it;
            } else {
                // The post-increment moves the iterator on before Detach erases the entry it
                // pointed to.
                purged.push_back(Detach(it++));
            }
        }
    }
    // The guard's scope has ended, so this call no longer holds the lock while destructors run;
    // Remove does the same.
    for (CztCachedObject* object : purged) {
        delete object;
    }
    return true;
}

bool CztCacheManager::Remove(int id) {
    CztCachedObject* object = nullptr;
    {
        Guard guard(m_lock);
        const auto it = m_entries.find(id);
        if (it == m_entries.end()) {
            return false;
        }
        if (m_lockCounts.count(id)) {
            return true;
        }
        object = Detach(it);
    }
    delete object;
    return true;
}

bool CztCacheManager::LockId(int id) {
    Guard guard(m_lock);
    if (!m_entries.count(id)) {
        return false;
    }
    ++m_lockCounts[id];
    return true;
}

bool CztCacheManager::UnlockId(int id) {
    Guard guard(m_lock);
    if (!m_entries.count(id)) {
        return false;
    }
    // A count that reaches zero must be erased, because Trim, Purge and Remove take the mere
    // presence of an id here as locked. Unlocking an entry that has no lock changes nothing and
    // still returns true. No trim follows, so an entry released over budget stays until the next
    // one.
    const auto it = m_lockCounts.find(id);
    if (it != m_lockCounts.end() && --it->second == 0) {
        m_lockCounts.erase(it);
    }
    return true;
}

bool CztCacheManager::LockObject(CztCachedObject* object) {
    Guard guard(m_lock);
    const auto it = m_objectIndex.find(object);
    return object && it != m_objectIndex.end() && LockId(it->second);
}

bool CztCacheManager::UnlockObject(CztCachedObject* object) {
    Guard guard(m_lock);
    const auto it = m_objectIndex.find(object);
    return object && it != m_objectIndex.end() && UnlockId(it->second);
}

bool CztCacheManager::IsIdLocked(int id) {
    Guard guard(m_lock);
    const auto it = m_lockCounts.find(id);
    return it != m_lockCounts.end() && it->second != 0;
}

bool CztCacheManager::IsObjectLocked(CztCachedObject* object) {
    Guard guard(m_lock);
    const auto it = m_objectIndex.find(object);
    return it != m_objectIndex.end() && IsIdLocked(it->second);
}

bool CztCacheManager::IsCached(CztCachedObject* object) {
    Guard guard(m_lock);
    return object && m_objectIndex.count(object) > 0;
}

int CztCacheManager::GetBudgetPercent() {
    Guard guard(m_lock);
    return m_nBudgetPercent;
}

std::uint32_t CztCacheManager::GetBudget() {
    Guard guard(m_lock);
    return m_nBudget;
}

// Includes the bytes held outside the cache, so it can be above zero with no entries.
double CztCacheManager::GetUsed() {
    Guard guard(m_lock);
    return m_dUsed;
}

// Only ever rises: evicting the largest object does not lower it, and MakeRoom(-1) keeps asking
// for that size.
double CztCacheManager::GetLargestFootprint() {
    Guard guard(m_lock);
    return m_dLargestFootprint;
}

int CztCacheManager::GetCount() {
    Guard guard(m_lock);
    return static_cast<int>(m_entries.size());
}
