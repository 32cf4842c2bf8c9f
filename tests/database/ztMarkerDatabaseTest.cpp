/*
 * Checks a marker store whose records carry four keys (plane, frame, shot, locator), and a
 * multi-key array that keeps one sorted order per key. Order d compares the keys from d + 1
 * onwards, wrapping round, and ends with key d, so records that differ in key d alone lie side by
 * side and can be walked or removed as a run. Add refuses a key already present, Set overwrites,
 * and Append takes a record unchecked and leaves the sorting for later. The store is compared with
 * a std::map model, the array with the definition of a stable sort.
 */
#include "database/elements/ztMarkerDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

using Key = CztMultiKey;

// The residual is the value the tests follow: walks and lookups read it back to tell which record
// they reached.
CztMarker MarkerWith(double residual) {
    CztMarker m(residual * 2.0, residual * 3.0, residual);
    return m;
}

// Collects (locator, residual) in walk order for plane 4, frame 0. Residuals in these tests are
// whole numbers, so the cast to int loses nothing.
std::vector<std::pair<int, int>> WalkShot(CztMarkerDatabase& db, int shot) {
    std::vector<std::pair<int, int>> seen;
    CztCombinationIterator it;
    db.MarkersOfShot(it, 4, 0, shot, 0);
    for (; it.IsValid(); it.Next()) {
        EXPECT_LT(it.GetPosition(), db.GetCount());
        seen.emplace_back(it.GetKeys()[3], static_cast<int>(it.GetRecord()->m_dResidual));
    }
    return seen;
}

// The same walk with the locator fixed, so key 2, the shot, is the one that varies.
std::vector<std::pair<int, int>> WalkLocator(CztMarkerDatabase& db, int locator) {
    std::vector<std::pair<int, int>> seen;
    CztCombinationIterator it;
    db.MarkersOfLocator(it, 4, 0, 0, locator);
    for (; it.IsValid(); it.Next()) {
        EXPECT_LT(it.GetPosition(), db.GetCount());
        seen.emplace_back(it.GetKeys()[2], static_cast<int>(it.GetRecord()->m_dResidual));
    }
    return seen;
}

// The reference: (shot, locator) → residual, all at plane 4, frame 0.
using Model = std::map<std::pair<int, int>, int>;

// Compares walks, averages and single lookups with the model. Keys outside 1..shots and
// 1..locators are not looked up; a stray record there shows in the count.
void ExpectAgrees(CztMarkerDatabase& db, const Model& model, int shots, int locators) {
    ASSERT_EQ(db.GetCount(), static_cast<int>(model.size()));
    for (int s = 1; s <= shots; ++s) {
        std::vector<std::pair<int, int>> expected;
        double sum = 0.0;
        // The model sorts by shot, then locator, so the entries picked for one shot already ascend
        // by locator, and those for one locator by shot. That is the order the walks must give, so
        // nothing is sorted here.
        for (const auto& [k, v] : model) {
            if (k.first == s) {
                expected.emplace_back(k.second, v);
                sum += v;
            }
        }
        EXPECT_EQ(WalkShot(db, s), expected) << "shot " << s;
        EXPECT_DOUBLE_EQ(db.AverageResidualOfShot(4, 0, s), expected.empty() ? 0.0 : sum / expected.size());
    }
    for (int l = 1; l <= locators; ++l) {
        std::vector<std::pair<int, int>> expected;
        for (const auto& [k, v] : model) {
            if (k.second == l) {
                expected.emplace_back(k.first, v);
            }
        }
        EXPECT_EQ(WalkLocator(db, l), expected) << "locator " << l;
        for (int s = 1; s <= shots; ++s) {
            const auto it = model.find({s, l});
            const Key key{4, 0, s, l};
            // This stops the check on a mismatch, so At is asked just for records that Contains
            // has confirmed.
            ASSERT_EQ(db.Contains(key), it != model.end());
            if (it != model.end()) {
                EXPECT_EQ(db.At(key).m_dResidual, it->second);
            }
        }
    }
}

} // namespace

TEST(MarkerDatabase, EmptyDatabaseAnswersNothing) {
    CztMarkerDatabase db;
    CztCombinationIterator it;
    db.MarkersOfShot(it, 4, 0, 10, 0);
    EXPECT_FALSE(it.IsValid());
    EXPECT_EQ(it.GetRecord(), nullptr);
    EXPECT_FALSE(db.Remove({4, 0, 10, 7}));
    EXPECT_FALSE(db.Contains({4, 0, 10, 7}));
    EXPECT_EQ(db.AverageResidualOfLocator(4, 0, 7), 0.0);
    // Starts as true so that the check below proves Search writes the flag even when there is
    // nothing to search.
    bool found = true;
    EXPECT_EQ(db.Search(0, {1, 2, 3, 4}, found), 0);
    EXPECT_FALSE(found);
}

TEST(MarkerDatabase, WalksOfTwoShotsAndTwoLocatorsStopAtTheirOwnMarkers) {
    CztMarkerDatabase db;
    // Shots and locators go in descending, so a walk in insertion order would fail. Residuals are
    // shot + locator, for instance 10 + 7 = 17.
    for (int shot : {20, 10}) {
        for (int locator : {9, 7}) {
            ASSERT_TRUE(db.Add(MarkerWith(shot + locator), {4, 0, shot, locator}));
        }
    }
    db.Add(MarkerWith(1), {4, 0, 30, 8}); // neither of the walks below
    EXPECT_EQ(WalkShot(db, 10), (std::vector<std::pair<int, int>>{{7, 17}, {9, 19}}));
    EXPECT_EQ(WalkLocator(db, 9), (std::vector<std::pair<int, int>>{{10, 19}, {20, 29}}));
    // Shot 20 holds the residuals 29 and 27, whose mean is 28.
    EXPECT_DOUBLE_EQ(db.AverageResidualOfShot(4, 0, 20), 28.0);
    // The refused Add must also leave the stored record alone: its residual stays 17 instead of
    // becoming 0.
    EXPECT_FALSE(db.Add(MarkerWith(0), {4, 0, 10, 7}));
    EXPECT_EQ(db.At({4, 0, 10, 7}).m_dResidual, 17.0);
    EXPECT_EQ(db.GetCount(), 5);
}

TEST(MarkerDatabase, OrdersSortByTheirOwnKeyLast) {
    CztMarkerDatabase db;
    db.Add(MarkerWith(1), {4, 0, 7, 1});
    db.Add(MarkerWith(2), {4, 0, 3, 2});
    bool found = false;
    // Order 0 compares frame, shot, locator, then plane. Frames are equal, so shot 3 comes before
    // shot 7 and the record added second is at position 0.
    EXPECT_EQ(db.Search(0, {4, 0, 3, 2}, found), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(db.Search(3, {4, 0, 3, 2}, found), 0);
    EXPECT_TRUE(found);
    // For an absent key Search gives the place where it would go: 0 before everything, 2 (the
    // count) after everything.
    EXPECT_EQ(db.Search(0, {0, 0, 0, 0}, found), 0);
    EXPECT_EQ(db.Search(0, {9, 9, 9, 9}, found), 2);
    EXPECT_FALSE(found);
}

TEST(MarkerDatabase, RemoveAllOfAShotTakesItsMarkersOnly) {
    CztMarkerDatabase db;
    for (int shot = 1; shot <= 3; ++shot) {
        for (int locator = 1; locator <= 5; ++locator) {
            db.Add(MarkerWith(shot), {4, 0, shot, locator});
        }
    }
    // Order 3 ends with the locator, so the locator in the key is ignored and all records sharing
    // plane, frame and shot go. No marker has locator 0, yet five are removed.
    EXPECT_EQ(db.RemoveAll(3, {4, 0, 2, 0}), 5);
    EXPECT_TRUE(WalkShot(db, 2).empty());
    EXPECT_EQ(WalkShot(db, 1).size(), 5u);
    EXPECT_EQ(WalkShot(db, 3).size(), 5u);
    // The range runs from the key's own locator to the last argument, both included: 2 and 3 go,
    // while 1, 4 and 5 stay.
    EXPECT_EQ(db.RemoveRange(3, {4, 0, 3, 2}, 3), 2);
    EXPECT_EQ(WalkShot(db, 3), (std::vector<std::pair<int, int>>{{1, 3}, {4, 3}, {5, 3}}));
}

TEST(MarkerDatabase, AppendedThousandEqualsAddedOneByOne) {
    std::mt19937 random(7);
    std::vector<std::pair<int, int>> keys;
    for (int s = 1; s <= 40; ++s) {
        for (int l = 1; l <= 25; ++l) {
            keys.emplace_back(s, l);
        }
    }
    std::shuffle(keys.begin(), keys.end(), random);
    CztMarkerDatabase appended, added, batched;
    Model model;
    std::vector<CztMarker> batch;
    std::vector<Key> batchKeys;
    for (const auto& [s, l] : keys) {
        // The residual s * 100 + l is different for each key, since l stays below 100, so a record
        // filed under the wrong key is noticed.
        ASSERT_TRUE(appended.Append(MarkerWith(s * 100 + l), {4, 0, s, l}));
        ASSERT_TRUE(added.Add(MarkerWith(s * 100 + l), {4, 0, s, l}));
        batch.push_back(MarkerWith(s * 100 + l));
        batchKeys.push_back({4, 0, s, l});
        model[{s, l}] = s * 100 + l;
    }
    // In batches of uneven size, so that the look-ahead runs past the end of some.
    for (std::size_t first = 0; first < batch.size(); first += 37) {
        const std::size_t count = std::min<std::size_t>(37, batch.size() - first);
        ASSERT_TRUE(batched.AppendAll(batch.data() + first, batchKeys.data() + first, count));
    }
    // The lookups below must work from this unsorted state without an explicit call to sort.
    EXPECT_FALSE(appended.IsSorted());
    for (const auto& [s, l] : keys) {
        ASSERT_TRUE(batched.Contains({4, 0, s, l}));
    }
    EXPECT_FALSE(batched.Contains({4, 0, 41, 1}));
    EXPECT_FALSE(batched.Add(MarkerWith(0), {4, 0, 1, 1})); // counted: a second one is refused
    ExpectAgrees(appended, model, 40, 25);
    ExpectAgrees(added, model, 40, 25);
    ExpectAgrees(batched, model, 40, 25);
}

TEST(MarkerDatabase, CapacityGrowsAndShrinksInSteps) {
    CztMarkerDatabase db;
    // The 301st record takes the capacity to 500. On the way down it is 300 at 249 records and 100
    // at 100 records, and it stays at 100 when the last one is gone.
    for (int i = 0; i < 301; ++i) {
        db.Add(MarkerWith(i), {4, 0, i, 1});
    }
    EXPECT_EQ(db.GetCapacity(), 500);
    for (int i = 0; i < 301; ++i) {
        db.Remove({4, 0, i, 1});
        if (db.GetCount() == 249) {
            EXPECT_EQ(db.GetCapacity(), 300);
        }
        if (db.GetCount() == 100) {
            EXPECT_EQ(db.GetCapacity(), 100);
        }
    }
    EXPECT_EQ(db.GetCapacity(), 100);
}

TEST(MarkerDatabase, RoomReservedAheadChangesNeitherStepsNorContent) {
    CztMarkerDatabase db;
    ASSERT_TRUE(db.Append(MarkerWith(1), {4, 0, 1, 1}));
    // Beyond what any storage holds: refused, the database as it was.
    EXPECT_FALSE(db.ReserveMore(static_cast<std::size_t>(-1) / 2));
    EXPECT_TRUE(db.ReserveMore(1000));
    for (int i = 2; i <= 301; ++i) {
        ASSERT_TRUE(db.Append(MarkerWith(i), {4, 0, i, 1}));
    }
    // GetCapacity reports the same step as for 301 records without a reservation, although room
    // for 1001 is already there.
    EXPECT_EQ(db.GetCapacity(), 500);
    EXPECT_EQ(db.GetCount(), 301);
    EXPECT_TRUE(db.Contains({4, 0, 1, 1}));
    EXPECT_EQ(WalkLocator(db, 1).size(), 301u);

    // Filling the reserved room to the last record moves no record: stepping the capacity past
    // what was reserved must not grow the storage early.
    const CztMarker* first = &db.At({4, 0, 1, 1});
    // One record was present when 1000 more were reserved, so number 1001 is the last that fits
    // without moving the storage.
    for (int i = 302; i <= 1001; ++i) {
        ASSERT_TRUE(db.Append(MarkerWith(i), {4, 0, i, 1}));
    }
    EXPECT_EQ(&db.At({4, 0, 1, 1}), first);
    EXPECT_EQ(db.GetCapacity(), 1100);
    EXPECT_EQ(WalkLocator(db, 1).size(), 1001u);
}

TEST(MarkerDatabase, RandomOperationsAgreeWithAReferenceMap) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 random(seed);
        constexpr int kShots = 12, kLocators = 15;
        std::uniform_int_distribution<int> shot(1, kShots), locator(1, kLocators), op(0, 99), value(0, 1000);
        CztMarkerDatabase db;
        Model model;
        for (int step = 0; step < 1500; ++step) {
            const int s = shot(random), l = locator(random), v = value(random), o = op(random);
            const Key key{4, 0, s, l};
            if (o < 30) {
                // Like Add, emplace keeps the old value and reports false when the key is taken,
                // so the two results can be compared directly.
                EXPECT_EQ(db.Add(MarkerWith(v), key), model.emplace(std::make_pair(s, l), v).second);
            } else if (o < 45) {
                // Set has to work for both an absent and a present key, as the model's assignment
                // does.
                db.Set(MarkerWith(v), key);
                model[{s, l}] = v;
            } else if (o < 60 && !model.count({s, l})) {
                // Append never checks for an existing record: keep the keys unique.
                ASSERT_TRUE(db.Append(MarkerWith(v), key));
                model[{s, l}] = v;
            } else if (o < 80) {
                // Also reached with o from 45 to 59 when the key is already taken, because the
                // Append branch above then declines; such a step removes the record.
                EXPECT_EQ(db.Remove(key), model.erase({s, l}) == 1);
            } else if (o < 84) {
                int expected = 0;
                for (auto it = model.begin(); it != model.end();) {
                    // The comma expression counts the hit, then continues from the iterator that
                    // erase returns, since the erased one is no longer valid.
                    it = it->first.first == s ? (++expected, model.erase(it)) : std::next(it);
                }
                EXPECT_EQ(db.RemoveAll(3, {4, 0, s, 0}), expected);
            } else if (o < 88) {
                // Order 2 ends with the shot, so this bounds shots s..last for one locator. With s
                // = 2 and l = 4 shots 2 to 7 go; with s = 10 and l = 2 the range ends at 5, before
                // it starts, and nothing may be removed.
                const int last = l + 3;
                int expected = 0;
                for (auto it = model.begin(); it != model.end();) {
                    const bool hit = it->first.second == l && it->first.first >= s && it->first.first <= last;
                    it = hit ? (++expected, model.erase(it)) : std::next(it);
                }
                EXPECT_EQ(db.RemoveRange(2, {4, 0, s, l}, last), expected);
            } else if (o < 89) {
                db.Clear();
                model.clear();
            } else {
                EXPECT_EQ(db.Contains(key), model.count({s, l}) == 1);
            }
            if (step % 100 == 99) {
                ExpectAgrees(db, model, kShots, kLocators);
            }
        }
        ExpectAgrees(db, model, kShots, kLocators);
    }
}

TEST(MarkerDatabase, AnIteratorStopsWhenTheDatabaseShrinksUnderIt) {
    CztMarkerDatabase db;
    for (int l = 1; l <= 4; ++l) {
        db.Add(MarkerWith(l), {4, 0, 5, l});
    }
    CztCombinationIterator it;
    db.MarkersOfShot(it, 4, 0, 5, 3);
    ASSERT_TRUE(it.IsValid());
    // The iterator is not told about the Clear, so its validity has to be judged against the
    // database's present contents, not against what it held when the walk was set up.
    db.Clear();
    EXPECT_FALSE(it.IsValid());
    EXPECT_EQ(it.Next(), nullptr);
}

TEST(MarkerDatabase, ShotRangesAndCopies) {
    CztLocatorRanges ranges;
    EXPECT_TRUE(ranges.IsEmpty(1));
    // Add widens the range to take in each value: 50 alone, then 40 to 50, then 40 to 60.
    ranges.Add(1, 50);
    ranges.Add(1, 40);
    ranges.Add(1, 60);
    EXPECT_EQ(ranges.low[1], 40);
    EXPECT_EQ(ranges.high[1], 60);
    EXPECT_FALSE(ranges.IsEmpty(1));
    // A high of 30 below the low of 40 is what makes a range empty. It is stored in the database
    // in this state, and the low of 40 must still come back.
    ranges.SetHigh(1, 30);
    EXPECT_TRUE(ranges.IsEmpty(1));

    CztMarkerDatabase db;
    db.SetShotRanges(3, ranges);
    db.Add(MarkerWith(4), {4, 0, 3, 1});
    CztMarkerDatabase copy;
    copy = db;
    CztLocatorRanges out;
    copy.GetShotRanges(3, out);
    EXPECT_EQ(out.low[1], 40);
    EXPECT_TRUE(copy.Contains({4, 0, 3, 1}));
    copy.EraseShotRanges(3);
    CztLocatorRanges untouched;
    // A marker value: GetShotRanges must leave its argument untouched for a shot without ranges,
    // so 5 surviving shows that the ranges are gone.
    untouched.low[0] = 5;
    copy.GetShotRanges(3, untouched);
    EXPECT_EQ(untouched.low[0], 5);
    // Clear has to drop the shot ranges along with the markers.
    db.Clear();
    db.GetShotRanges(3, untouched);
    EXPECT_EQ(untouched.low[0], 5);
}

TEST(Marker, InterfaceAndCopy) {
    // The four-argument constructor makes a 3D marker; setting X and Y through the interface turns
    // it back into a 2D one with Z at 0.
    CztMarker m(1.0, 2.0, 3.0, 0.0);
    EXPECT_TRUE(m.m_b3D);
    CztMarker_Itf& itf = m;
    itf.SetXY(4.0, 5.0);
    EXPECT_FALSE(m.m_b3D);
    EXPECT_EQ(m.m_dZ, 0.0);
    EXPECT_TRUE(itf.IsMeasured());
    m.m_nState = 0;
    EXPECT_TRUE(itf.IsNotMeasured());
    m.m_dScale = 2.5;
    CztMarker other;
    other.CopyFrom(m);
    EXPECT_EQ(other.m_dScale, 2.5);
    EXPECT_EQ(other.m_nState, 0);
    double x = 0, z = 9;
    // A null pointer skips that coordinate. z starts at 9 so that the expected 0 must have been
    // written.
    other.GetXYZ(&x, nullptr, &z);
    EXPECT_EQ(x, 4.0);
    EXPECT_EQ(z, 0.0);
}

namespace {

// Every order of the array sorted by its keys, equal keys in the order the records came in
// (records are numbered as appended).
void ExpectOrdersSortedAndStable(CztMultiDimArray<int>& array, int dimensions) {
    for (int d = 0; d < dimensions; ++d) {
        for (int p = 1; p < array.GetCount(); ++p) {
            const CztMultiKey& a = array.KeysAt(d, p - 1);
            const CztMultiKey& b = array.KeysAt(d, p);
            // The keys are laid out in comparison order: for d = 1 of 4 dimensions that is keys 2,
            // 3, 0, 1. Vectors compare element by element as signed ints, which gives the ordering
            // the array must follow, negative keys included.
            std::vector<int> ta, tb;
            for (int i = 1; i <= dimensions; ++i) {
                ta.push_back(a[static_cast<std::size_t>((d + i) % dimensions)]);
                tb.push_back(b[static_cast<std::size_t>((d + i) % dimensions)]);
            }
            ASSERT_LE(ta, tb) << "order " << d << " at " << p;
            // Records are numbered in order of arrival, so among equal keys the numbers must rise;
            // that is what shows stability.
            if (ta == tb) {
                ASSERT_LT(array.RecordAt(d, p - 1), array.RecordAt(d, p)) << "order " << d << " at " << p;
            }
        }
    }
}

} // namespace

TEST(MultiDimArray, SortedTailsKeepEveryOrderSortedAndStable) {
    // Negative keys, repeated key tuples and fewer than four dimensions, appended in batches that
    // each leave a tail to merge into what was sorted before.
    for (const int dimensions : {1, 3, 4}) {
        SCOPED_TRACE(dimensions);
        std::mt19937 random(7u + static_cast<unsigned>(dimensions));
        std::uniform_int_distribution<int> key(-3, 3);
        CztMultiDimArray<int> array(dimensions, 4, 4);
        int appended = 0;
        // The empty batch sorts an array without records, and later ones merge into 0, 1 and 51
        // sorted records, 351 in all.
        for (const int batch : {0, 1, 50, 300}) {
            for (int i = 0; i < batch; ++i) {
                // The factor reaches 3 * 700000000 = 2100000000, still inside a 32-bit int. With
                // one dimension there are just 7 different keys, so ties are plentiful.
                const CztMultiKey keys{key(random), key(random) * 700000000, key(random), key(random)};
                ASSERT_TRUE(array.Append(appended++, keys));
            }
            array.Reorder();
            ExpectOrdersSortedAndStable(array, dimensions);
        }
        EXPECT_EQ(array.GetCount(), 351);
    }
}

TEST(MultiDimArray, TailsInTheOrderOfALoadSortLikeAnyOther) {
    // A load appends markers shot by shot: most orders ascend already by their leading keys and
    // only groups need sorting (large and small ones), one order is scattered whole, and a saved
    // document brings each shot's locators ascending. Repeats and keys of every sign and size
    // reach the bytes a sort by key bytes looks at.
    struct Case {
        const char* name;
        int shots;
        int perShot;
        bool ascendingLocators;
        int repeatEvery; // a locator repeated within a shot every so many markers; 0: none
    };
    const Case cases[] = {
        {"large scattered groups", 6, 700, false, 0},
        {"small scattered groups", 40, 9, false, 0},
        {"ascending within shots", 8, 300, true, 0},
        {"repeated locators", 5, 400, false, 7},
        {"one shot", 1, 1000, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CztMultiDimArray<int> array(4, 4, 4);
        int appended = 0;
        for (int batch = 0; batch < 2; ++batch) { // the second merges into the first
            for (int s = 1; s <= c.shots; ++s) {
                // Odd shots are positive and even ones negative: 65537, -131074 and so on. The
                // second batch shifts each by 1000, so its shots fall between those of the first
                // instead of all after them.
                const int shot = batch * 1000 + (s % 2 == 0 ? -s : s) * 65537;
                std::vector<int> locators;
                for (int m = 0; m < c.perShot; ++m) {
                    // With repeatEvery 7, markers 1, 8, 15 take the locator of 0, 7, 14. Their
                    // keys are then equal in full, so the arrival order has to decide.
                    const int repeated = c.repeatEvery > 0 && m % c.repeatEvery == 1 ? m - 1 : m;
                    // Every third value is made large and negative: for s = 1, marker 0 gives 7919
                    // * -9973 = -78976187 and marker 1 gives 112648. The extreme, 200002 * 9973,
                    // still fits in an int.
                    locators.push_back((repeated * 104729 + s * 7919) % 200003 *
                                       (repeated % 3 == 0 ? -9973 : 1));
                }
                if (c.ascendingLocators) {
                    std::sort(locators.begin(), locators.end());
                }
                for (const int locator : locators) {
                    // The second batch has the smaller first key (3 against 4) and the larger
                    // second key (1 against 0). It must therefore merge wholly before the first
                    // batch in order 3, wholly after it in order 0, and in among it in the other
                    // two.
                    ASSERT_TRUE(array.Append(appended++, {4 - batch, batch, shot, locator}));
                }
            }
            array.Reorder();
            ExpectOrdersSortedAndStable(array, 4);
        }
        EXPECT_EQ(array.GetCount(), 2 * c.shots * c.perShot);
    }
}
