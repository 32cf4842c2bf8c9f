// The scene database's element maps: add, find and remove a million elements of one kind and walk
// the kind, beside plain standard maps doing the same job on the same ids. The database does more
// per operation (ids, counters, optional unique names, the remembered entry), so the ratios show
// what that costs.
#include "bench/benchRatio.h"
#include "database/core/ztDatabase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Both sides of every pair use this count, for their contents as well as for the items processed,
// so their rates compare directly.
constexpr int kCount = 1'000'000;

// Returns raw pointers that the caller has to place with an owner or delete. All of them have the
// same name, so with unique names on, every element after the first collides.
std::vector<CztLocator*> NewLocators() {
    std::vector<CztLocator*> locators(kCount);
    for (auto& l : locators) {
        l = new CztLocator;
        l->m_sName = u"Point";
    }
    return locators;
}

// The ids follow the numbering of a fresh container, 1 to kCount in order of adding, so each one
// is present exactly once in a filled database or map. The fixed seed gives both sides of a pair
// the same random order.
std::vector<std::int32_t> ShuffledIds() {
    std::vector<std::int32_t> ids(kCount);
    for (int i = 0; i < kCount; ++i) {
        ids[static_cast<std::size_t>(i)] = ZtMakeElementId(kKindLocator, i + 1);
    }
    std::shuffle(ids.begin(), ids.end(), std::mt19937(42));
    return ids;
}

// The locators are handed over to the database; callers delete only those they have taken out
// again with RemoveLocator.
std::unique_ptr<CztDatabase> FilledDatabase(bool uniqueNames) {
    auto db = std::make_unique<CztDatabase>(uniqueNames);
    for (CztLocator* l : NewLocators()) {
        db->AddLocator(l, false);
    }
    return db;
}

// Built the way the database is filled, so both walk nodes laid out alike in memory.
std::map<std::int32_t, CztLocator*> FilledMap(std::vector<std::unique_ptr<CztLocator>>& owner) {
    // The map holds bare pointers, while the owner vector passed in keeps the elements alive. A
    // caller must keep that vector for as long as it follows the pointers.
    std::map<std::int32_t, CztLocator*> map;
    std::int32_t counter = 0;
    for (CztLocator* l : NewLocators()) {
        owner.emplace_back(l);
        l->m_nId = ZtMakeElementId(kKindLocator, ++counter);
        map.emplace(l->m_nId, l);
    }
    return map;
}

// Each iteration needs an empty database and new elements, which are made with the clock stopped
// so that only the adds are measured.
void AddAll(benchmark::State& state, bool uniqueNames) {
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<CztDatabase>(uniqueNames);
        const std::vector<CztLocator*> locators = NewLocators();
        state.ResumeTiming();
        for (CztLocator* l : locators) {
            db->AddLocator(l, false);
        }
        state.PauseTiming();
        // Destroying a full database takes time of its own, so it is done explicitly while the
        // clock is stopped.
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_DatabaseAdd(benchmark::State& state) { AddAll(state, false); }
BENCHMARK(BM_DatabaseAdd)->Unit(benchmark::kMillisecond);

// As the project's database does: every element named "Point", made unique as "Point_n".
void BM_DatabaseAddUniqueNames(benchmark::State& state) { AddAll(state, true); }
BENCHMARK(BM_DatabaseAddUniqueNames)->Unit(benchmark::kMillisecond);

// The peers' naming, done the plain way: a hashed set of the names and, per base, the next suffix
// to try ("Point", "Point_2", ...).
struct PlainNames {
    // Holds every name in use, both untouched ones and those with a suffix.
    std::unordered_set<std::u16string> names;
    // Holds, for each base name, the next number to try. It only grows, so a suffix is not tried
    // twice for the same base. Without it, each new "Point" would search again from 2, and a
    // million adds would take quadratic time.
    std::unordered_map<std::u16string, int> nextSuffix;

    // The first element with a name keeps it. Three elements called "Point" become "Point",
    // "Point_2" and "Point_3".
    void NameUniquely(CztLocator* l) {
        std::u16string name = l->m_sName.Text();
        if (names.insert(name).second) {
            return;
        }
        // try_emplace sets 2 only for a base not seen before and otherwise leaves the stored
        // number as it is. The reference lets the loop below advance that number in place.
        int& next = nextSuffix.try_emplace(name, 2).first->second;
        std::u16string candidate;
        // The loop goes round again only when a candidate is already taken, for instance by an
        // element that was itself called "Point_2".
        do {
            const std::string digits = std::to_string(next++);
            candidate = name + u'_' + std::u16string(digits.begin(), digits.end());
        } while (names.count(candidate));
        names.insert(candidate);
        l->m_sName = CztString(std::move(candidate));
    }
};

// The peer of the adds: a map of the same ids, with unique names when the database keeps them.
void StdMapAddAll(benchmark::State& state, bool uniqueNames) {
    for (auto _ : state) {
        state.PauseTiming();
        std::map<std::int32_t, CztLocator*> map;
        PlainNames names;
        const std::vector<CztLocator*> locators = NewLocators();
        std::int32_t counter = 0;
        state.ResumeTiming();
        for (CztLocator* l : locators) {
            // The id is assigned under the clock because numbering the elements is part of what an
            // add does.
            l->m_nId = ZtMakeElementId(kKindLocator, ++counter);
            if (uniqueNames) {
                names.NameUniquely(l);
            }
            map.emplace(l->m_nId, l);
        }
        state.PauseTiming();
        // The map does not own its elements, so they are deleted through the vector. Clearing the
        // map afterwards never follows the pointers.
        for (CztLocator* l : locators) {
            delete l;
        }
        map.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_StdMapAdd(benchmark::State& state) { StdMapAddAll(state, false); }
BENCHMARK(BM_StdMapAdd)->Unit(benchmark::kMillisecond);

void BM_StdMapAddUniqueNames(benchmark::State& state) { StdMapAddAll(state, true); }
BENCHMARK(BM_StdMapAddUniqueNames)->Unit(benchmark::kMillisecond);

void BM_DatabaseFind(benchmark::State& state) {
    const auto db = FilledDatabase(false);
    const std::vector<std::int32_t> ids = ShuffledIds();
    for (auto _ : state) {
        // The shuffled ids make successive lookups jump about the container, so an entry
        // remembered from the previous lookup is of little help.
        for (std::int32_t id : ids) {
            benchmark::DoNotOptimize(db->GetLocator(id));
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_DatabaseFind)->Unit(benchmark::kMillisecond);

// One loop serves the ordered and the hashed map, so the two peers differ only in their find. A
// missing id would give null instead of following end().
template <typename Map>
void FindEach(benchmark::State& state, const Map& map) {
    const std::vector<std::int32_t> ids = ShuffledIds();
    for (auto _ : state) {
        for (std::int32_t id : ids) {
            const auto it = map.find(id);
            benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_StdMapFind(benchmark::State& state) {
    std::vector<std::unique_ptr<CztLocator>> owner;
    // The temporary map lives until FindEach returns, and the owner declared before it outlives
    // the map.
    FindEach(state, FilledMap(owner));
}
BENCHMARK(BM_StdMapFind)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapFind(benchmark::State& state) {
    std::vector<std::unique_ptr<CztLocator>> owner;
    const auto ordered = FilledMap(owner);
    // The hashed map is copied from the ordered one before FindEach starts its loop, so building
    // it is not measured.
    FindEach(state, std::unordered_map<std::int32_t, CztLocator*>(ordered.begin(), ordered.end()));
}
BENCHMARK(BM_UnorderedMapFind)->Unit(benchmark::kMillisecond);

void RemoveAll(benchmark::State& state, bool uniqueNames) {
    const std::vector<std::int32_t> ids = ShuffledIds();
    // Allocated once, outside the loop, so that storing the removed pointers costs no allocation
    // under the clock.
    std::vector<CztLocator*> removed(kCount);
    for (auto _ : state) {
        state.PauseTiming();
        // Removing empties the database, so every iteration starts with a newly filled one.
        auto db = FilledDatabase(uniqueNames);
        state.ResumeTiming();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            removed[i] = db->RemoveLocator(ids[i], false);
        }
        state.PauseTiming();
        // An element belongs to the caller once it has been removed, so it is deleted here, before
        // the empty database goes.
        for (CztLocator* l : removed) {
            delete l;
        }
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_DatabaseRemove(benchmark::State& state) { RemoveAll(state, false); }
BENCHMARK(BM_DatabaseRemove)->Unit(benchmark::kMillisecond);

void BM_DatabaseRemoveUniqueNames(benchmark::State& state) { RemoveAll(state, true); }
BENCHMARK(BM_DatabaseRemoveUniqueNames)->Unit(benchmark::kMillisecond);

// The peer of the removals; with unique names each name leaves the peer's name set as well.
void StdMapRemoveAll(benchmark::State& state, bool uniqueNames) {
    const std::vector<std::int32_t> ids = ShuffledIds();
    std::vector<CztLocator*> removed(kCount);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<CztLocator>> owner;
        auto map = FilledMap(owner);
        PlainNames names;
        // The names are given with the clock stopped, in the order of adding, so that each removal
        // below finds its name in the set.
        if (uniqueNames) {
            for (const auto& l : owner) {
                names.NameUniquely(l.get());
            }
        }
        state.ResumeTiming();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // The result is not checked against end() because the ids are exactly the keys of the
            // map, each used once.
            const auto it = map.find(ids[i]);
            removed[i] = it->second;
            if (uniqueNames) {
                // The name is read through the iterator, so this must come before the map entry is
                // erased.
                names.names.erase(it->second->m_sName.Text());
            }
            map.erase(it);
        }
        state.PauseTiming();
        // The elements are deleted here through their owner. The pointers in removed only mirror
        // the work of the database's side and must not be deleted as well.
        owner.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_StdMapRemove(benchmark::State& state) { StdMapRemoveAll(state, false); }
BENCHMARK(BM_StdMapRemove)->Unit(benchmark::kMillisecond);

void BM_StdMapRemoveUniqueNames(benchmark::State& state) { StdMapRemoveAll(state, true); }
BENCHMARK(BM_StdMapRemoveUniqueNames)->Unit(benchmark::kMillisecond);

void BM_DatabaseIterate(benchmark::State& state) {
    const auto db = FilledDatabase(false);
    for (auto _ : state) {
        // Summing the ids gives the walk a result that the compiler must keep. It needs 64 bits,
        // since a million ids of 32 bits can exceed a 32-bit total.
        std::int64_t sum = 0;
        for (auto it = db->GetLocators(); !it.IsDone(); it.Next()) {
            sum += it.CurrentId();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_DatabaseIterate)->Unit(benchmark::kMillisecond);

void BM_StdMapIterate(benchmark::State& state) {
    std::vector<std::unique_ptr<CztLocator>> owner;
    const auto map = FilledMap(owner);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const auto& [id, locator] : map) {
            sum += id;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdMapIterate)->Unit(benchmark::kMillisecond);

// The common walk: visit each element and find it again by its id.
void BM_DatabaseIterateAndFind(benchmark::State& state) {
    const auto db = FilledDatabase(false);
    for (auto _ : state) {
        for (auto it = db->GetLocators(); !it.IsDone(); it.Next()) {
            benchmark::DoNotOptimize(db->GetLocator(it.CurrentId()));
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_DatabaseIterateAndFind)->Unit(benchmark::kMillisecond);

void BM_StdMapIterateAndFind(benchmark::State& state) {
    std::vector<std::unique_ptr<CztLocator>> owner;
    const auto map = FilledMap(owner);
    for (auto _ : state) {
        for (const auto& [id, locator] : map) {
            // The search starts from the root even though the loop already holds the entry,
            // because the lookup is what is being measured. It cannot miss, as the id comes from
            // the same map.
            benchmark::DoNotOptimize(map.find(id)->second);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdMapIterateAndFind)->Unit(benchmark::kMillisecond);

const KilvoBenchPairRegistration addPair("BM_DatabaseAdd", "BM_StdMapAdd");
const KilvoBenchPairRegistration addNamedPair("BM_DatabaseAddUniqueNames", "BM_StdMapAddUniqueNames");
const KilvoBenchPairRegistration findPair("BM_DatabaseFind", "BM_StdMapFind");
// The database's find is paired a second time, with the hashed map, so one measurement is set
// against both an ordered and a hashed peer.
const KilvoBenchPairRegistration findHashPair("BM_DatabaseFind", "BM_UnorderedMapFind");
const KilvoBenchPairRegistration removePair("BM_DatabaseRemove", "BM_StdMapRemove");
const KilvoBenchPairRegistration removeNamedPair("BM_DatabaseRemoveUniqueNames",
                                                 "BM_StdMapRemoveUniqueNames");
const KilvoBenchPairRegistration iteratePair("BM_DatabaseIterate", "BM_StdMapIterate");
const KilvoBenchPairRegistration walkFindPair("BM_DatabaseIterateAndFind", "BM_StdMapIterateAndFind");

} // namespace
