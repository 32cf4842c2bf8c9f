// The marker database with 200,000 markers (2,000 shots x 100 locators, in random order): bulk load
// (append, one sort), one-by-one adds, and the walks of every shot and every locator, beside
// Boost.MultiIndex with the same four orders as ordered indices.
#include "bench/benchRatio.h"
#include "database/elements/ztMarkerDatabase.h"

#include <benchmark/benchmark.h>
#include <boost/multi_index/composite_key.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

// Loads the same records into CztMarkerDatabase and into a reference, and times both in one
// process. Entries() supplies the shuffled list for the load and walk benchmarks; LoadOrderKeys()
// supplies the shot-by-shot keys for the sort benchmarks. The load benchmarks build a fresh
// container in each pass, while the walks fill theirs before the timed loop and then sum residuals
// over every shot or locator. The table at the end pairs the two sides by benchmark name.
constexpr int kShots = 2000;
constexpr int kLocators = 100;

// The keys stand in the order plane, frame, shot, locator, the same order in which they are handed
// to the database as a multi-key. They are separate named members because the Boost key extractors
// below need a pointer to each one.
struct Entry {
    int plane, frame, shot, locator;
    CztMarker marker;
};

// The list is built on the first call and shared from then on, so both sides load identical
// records in identical order. Each shot and locator pair occurs once, so the unique Boost indices
// reject none of the 200,000 entries.
const std::vector<Entry>& Entries() {
    static const std::vector<Entry> entries = [] {
        std::vector<Entry> e;
        e.reserve(kShots * kLocators);
        for (int s = 1; s <= kShots; ++s) {
            for (int l = 1; l <= kLocators; ++l) {
                // The third marker argument cycles through 0 to 1.2 in steps of 0.1: shot 1 with
                // locator 1 gives 8 % 13 * 0.1 = 0.8.
                e.push_back({4, 0, s, l, CztMarker(s, l, (s * 7 + l) % 13 * 0.1)});
            }
        }
        // The fixed seed repeats the same shuffle from run to run, and the shuffle keeps either
        // container from being fed keys that already ascend.
        std::shuffle(e.begin(), e.end(), std::mt19937(3));
        return e;
    }();
    return entries;
}

namespace bmi = boost::multi_index;
using Plane = bmi::member<Entry, int, &Entry::plane>;
using Frame = bmi::member<Entry, int, &Entry::frame>;
using Shot = bmi::member<Entry, int, &Entry::shot>;
using Locator = bmi::member<Entry, int, &Entry::locator>;
// The four orders: each compares the other keys first and its own key last.
using PeerIndex = bmi::multi_index_container<
    Entry, bmi::indexed_by<bmi::ordered_unique<bmi::composite_key<Entry, Frame, Shot, Locator, Plane>>,
                           bmi::ordered_unique<bmi::composite_key<Entry, Shot, Locator, Plane, Frame>>,
                           bmi::ordered_unique<bmi::composite_key<Entry, Locator, Plane, Frame, Shot>>,
                           bmi::ordered_unique<bmi::composite_key<Entry, Plane, Frame, Shot, Locator>>>>;

void LoadOurs(CztMarkerDatabase& db) {
    for (const Entry& e : Entries()) {
        db.Append(e.marker, {e.plane, e.frame, e.shot, e.locator});
    }
    // One sort after all the appends; the walk benchmarks rely on this call having run before they
    // iterate.
    db.Reorder();
}

void BM_MarkerAppendReorder(benchmark::State& state) {
    for (auto _ : state) {
        CztMarkerDatabase db;
        LoadOurs(db);
        benchmark::DoNotOptimize(db.GetCount());
    }
}
BENCHMARK(BM_MarkerAppendReorder)->Unit(benchmark::kMillisecond);

void BM_MarkerAdd(benchmark::State& state) {
    for (auto _ : state) {
        CztMarkerDatabase db;
        for (const Entry& e : Entries()) {
            db.Add(e.marker, {e.plane, e.frame, e.shot, e.locator});
        }
        // Reorder stays inside the timed pass, so any ordering work the adds leave behind is
        // counted too.
        db.Reorder();
        benchmark::DoNotOptimize(db.GetCount());
    }
}
BENCHMARK(BM_MarkerAdd)->Unit(benchmark::kMillisecond);

void BM_BoostLoad(benchmark::State& state) {
    for (auto _ : state) {
        PeerIndex index;
        for (const Entry& e : Entries()) {
            // Each insert places the entry in all four ordered indices at once, so there is no
            // separate sort step to time. This makes it the partner of both the bulk load and the
            // one-by-one adds.
            index.insert(e);
        }
        benchmark::DoNotOptimize(index.size());
    }
}
BENCHMARK(BM_BoostLoad)->Unit(benchmark::kMillisecond);

void BM_MarkerShotWalks(benchmark::State& state) {
    CztMarkerDatabase db;
    LoadOurs(db);
    for (auto _ : state) {
        double sum = 0.0;
        for (int s = 1; s <= kShots; ++s) {
            CztCombinationIterator it;
            // Plane 4, frame 0 and the shot are fixed; the last argument, the locator, is the key
            // being walked. Each shot yields 100 markers, so a pass visits all 200,000.
            for (db.MarkersOfShot(it, 4, 0, s, 0); it.IsValid(); it.Next()) {
                sum += it.GetRecord()->m_dResidual;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MarkerShotWalks)->Unit(benchmark::kMillisecond);

void BM_BoostShotWalks(benchmark::State& state) {
    PeerIndex index(Entries().begin(), Entries().end());
    // Index 3 is ordered by plane, frame, shot, locator. The partial key (4, 0, s) is therefore a
    // prefix of it and selects one contiguous range, the 100 locators of that shot.
    const auto& byShot = index.get<3>();
    for (auto _ : state) {
        double sum = 0.0;
        for (int s = 1; s <= kShots; ++s) {
            for (auto [it, end] = byShot.equal_range(std::make_tuple(4, 0, s)); it != end; ++it) {
                sum += it->marker.m_dResidual;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_BoostShotWalks)->Unit(benchmark::kMillisecond);

void BM_MarkerLocatorWalks(benchmark::State& state) {
    CztMarkerDatabase db;
    LoadOurs(db);
    for (auto _ : state) {
        double sum = 0.0;
        for (int l = 1; l <= kLocators; ++l) {
            CztCombinationIterator it;
            // Here the shot is the walked key and is passed as 0; each locator yields 2,000
            // markers.
            for (db.MarkersOfLocator(it, 4, 0, 0, l); it.IsValid(); it.Next()) {
                sum += it.GetRecord()->m_dResidual;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MarkerLocatorWalks)->Unit(benchmark::kMillisecond);

void BM_BoostLocatorWalks(benchmark::State& state) {
    PeerIndex index(Entries().begin(), Entries().end());
    // Index 2 is ordered by locator, plane, frame, shot, so the prefix must be given as (l, 4, 0).
    // Changing the order of the indices in PeerIndex means changing these numbers too.
    const auto& byLocator = index.get<2>();
    for (auto _ : state) {
        double sum = 0.0;
        for (int l = 1; l <= kLocators; ++l) {
            for (auto [it, end] = byLocator.equal_range(std::make_tuple(l, 4, 0)); it != end; ++it) {
                sum += it->marker.m_dResidual;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_BoostLocatorWalks)->Unit(benchmark::kMillisecond);

// The sort alone, as a project load leaves it: 500 shots of 1000 markers appended shot by shot.
// The locators of a shot come in the scattered order of the load benchmark's document (0) or in
// the ascending order a save writes (1). Beside it, four plain sorts of the same keys as 128-bit
// pairs, one per order: what any sort of these records costs at least, measured in the same run.
constexpr int kLoadShots = 500;
constexpr int kLoadMarkersPerShot = 1000;
constexpr int kLoadLocators = 100000;

std::vector<CztMultiKey> LoadOrderKeys(bool saved) {
    std::vector<CztMultiKey> keys;
    keys.reserve(static_cast<std::size_t>(kLoadShots) * kLoadMarkersPerShot);
    for (int s = 1; s <= kLoadShots; ++s) {
        const auto first = keys.size();
        for (int m = 0; m < kLoadMarkersPerShot; ++m) {
            // Shot 1 starts with locators 7920 and 12649. The step 104729 shares no factor with
            // 100000, so the 1,000 locators of a shot are all different, and the largest product
            // sum, about 108.6 million, fits an int.
            keys.push_back({4, 0, s, (s * 7919 + m * 104729) % kLoadLocators + 1});
        }
        if (saved) {
            // Only the keys of the current shot are sorted, from its first position to the end;
            // a[3] is the locator.
            std::sort(keys.begin() + static_cast<std::ptrdiff_t>(first), keys.end(),
                      [](const CztMultiKey& a, const CztMultiKey& b) { return a[3] < b[3]; });
        }
    }
    return keys;
}

void BM_MarkerReorderLoadOrder(benchmark::State& state) {
    const std::vector<CztMultiKey> keys = LoadOrderKeys(state.range(0) == 1);
    const CztMarker marker;
    for (auto _ : state) {
        state.PauseTiming();
        // The database lives on the heap so that its destruction can be placed in the paused part
        // below; only Reorder is timed.
        auto db = std::make_unique<CztMarkerDatabase>();
        for (const CztMultiKey& k : keys) {
            db->Append(marker, k);
        }
        state.ResumeTiming();
        db->Reorder();
        benchmark::DoNotOptimize(db->GetCount());
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MarkerReorderLoadOrder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FourKeySorts(benchmark::State& state) {
    const std::vector<CztMultiKey> keys = LoadOrderKeys(state.range(0) == 1);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted(keys.size());
    for (auto _ : state) {
        for (int d = 0; d < 4; ++d) {
            for (std::size_t i = 0; i < keys.size(); ++i) {
                // Order d starts at key d + 1 and wraps round: d = 0 reads frame, shot, locator,
                // plane, and d = 3 reads plane, frame, shot, locator. The cast through 32 unsigned
                // bits keeps a value from spilling into the other half of the word.
                const auto key = [&](int j) {
                    return std::uint64_t{
                        static_cast<std::uint32_t>(keys[i][static_cast<std::size_t>((d + 1 + j) % 4)])};
                };
                // Comparing the pairs equals comparing the four keys in turn. For d = 0, the key
                // (4, 0, 1, 7920) becomes 0 << 32 | 1 and 7920 << 32 | 4.
                sorted[i] = {key(0) << 32 | key(1), key(2) << 32 | key(3)};
            }
            std::sort(sorted.begin(), sorted.end());
            benchmark::DoNotOptimize(sorted.data());
        }
    }
}
BENCHMARK(BM_FourKeySorts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The names must match the registered ones exactly, including the "/0" and "/1" that Arg appends.
const KilvoBenchPairRegistration kPairs[] = {
    {"BM_MarkerAppendReorder", "BM_BoostLoad"},
    {"BM_MarkerAdd", "BM_BoostLoad"},
    {"BM_MarkerShotWalks", "BM_BoostShotWalks"},
    {"BM_MarkerLocatorWalks", "BM_BoostLocatorWalks"},
    {"BM_MarkerReorderLoadOrder/0", "BM_FourKeySorts/0"},
    {"BM_MarkerReorderLoadOrder/1", "BM_FourKeySorts/1"},
};

} // namespace
