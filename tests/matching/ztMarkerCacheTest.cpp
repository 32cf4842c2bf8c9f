/*
 * Builds small marker databases in memory and checks what the matcher derives from them. Markers
 * link a shot to a locator; the cache update turns them into a list of neighbours for each shot,
 * ordered by the number of shared locators, and empties the cache of parallax verdicts. Both
 * caches are reached through free functions and not through the project, so a test has to run the
 * update on its own data before it reads them. The last test covers inputs for which a new marker
 * must add nothing.
 */
#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "matching/ztMarkerMatcher.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Neighbours = std::vector<std::pair<double, int>>;

struct Project {
    CztDatabase database{false};

    void AddLocator(int serial, int kind, bool located = true) {
        auto* locator = new CztLocator;
        locator->m_nKind = kind;
        locator->m_bHasPosition = located;
        locator->m_dPosition[0] = serial;
        // A failed ASSERT leaves only this helper, so the calling test would carry on without the
        // locator.
        ASSERT_TRUE(database.AddLocatorWithId(locator, ZtMakeElementId(kKindLocator, serial), false));
    }
    void AddMarker(int shot, int locator) {
        // Only the two ids tie a marker to its shot and locator, so they must be built from the
        // same kind and serial as the elements themselves.
        database.GetMarkerDatabase().Add(CztMarker(shot * 10.0, locator * 10.0, 0.0),
                                         {CztMarkerDatabase::kPlaneCode, 0, ZtMakeElementId(kKindShot, shot),
                                          ZtMakeElementId(kKindLocator, locator)});
    }
    // Default cameras are enough for the counts, which come from the markers; the first test does
    // not even add shots to the database.
    void Update(const std::vector<int>& serials) {
        std::vector<std::pair<std::int32_t, CztCamParam>> shots;
        for (int s : serials) {
            shots.emplace_back(s, CztCamParam{});
        }
        CztMarkerMatcher::UpdateEpipolarErrorCache(database, shots);
    }
};

// Keeps the cached order and flips each entry to (count, serial). A shot without an entry and one
// with an empty list both give an empty result, and find avoids inserting an entry by looking.
Neighbours ListOf(int serial) {
    Neighbours out;
    const auto it = ShotNeighbourCache().find(serial);
    if (it != ShotNeighbourCache().end()) {
        for (const CztShotNeighbour& n : it->second) {
            out.emplace_back(n.count, n.serial);
        }
    }
    return out;
}

TEST(MarkerCaches, SharedCountsOrderedByCountThenLargerSerial) {
    Project project;
    const int P = 1;
    const int Q = 2;
    const int R = 3;
    const int S = 4; // only markers of unlocated or other kinds
    for (int l = 1; l <= 10; ++l) {
        // Even serials get kind 1 and odd ones kind 3; the expected counts of 5 need both kinds to
        // be counted.
        project.AddLocator(l, l % 2 == 0 ? 1 : 3);
    }
    project.AddLocator(11, 0);
    project.AddLocator(12, 1, false);
    for (int l = 1; l <= 5; ++l) {
        project.AddMarker(P, l);
        project.AddMarker(Q, l);
    }
    for (int l = 6; l <= 10; ++l) {
        project.AddMarker(P, l);
        project.AddMarker(R, l);
    }
    project.AddMarker(S, 11);
    project.AddMarker(S, 12);
    // Planted so that the check for an empty cache after the update proves that it was cleared.
    PairParallaxCache()[{2, 1}] = true;
    project.Update({P, Q, R, S});
    // P shares 1 to 5 with Q and 6 to 10 with R; the tie puts R first, as 3 > 2. Q and R share
    // nothing and still list each other with 0.
    EXPECT_EQ(ListOf(P), (Neighbours{{5, R}, {5, Q}}));
    EXPECT_EQ(ListOf(Q), (Neighbours{{5, P}, {0, R}}));
    EXPECT_EQ(ListOf(R), (Neighbours{{5, P}, {0, Q}}));
    EXPECT_TRUE(ListOf(S).empty());
    EXPECT_TRUE(PairParallaxCache().empty());

    // A second update sees the markers added since.
    project.AddMarker(Q, 6);
    project.AddMarker(R, 1);
    project.AddMarker(R, 2);
    project.Update({P, Q, R, S});
    // Counts are rebuilt, not added to the old ones: P and R now share 6 to 10 plus 1 and 2, which
    // is 7, and Q and R share 1, 2 and 6.
    EXPECT_EQ(ListOf(P), (Neighbours{{7, R}, {6, Q}}));
    EXPECT_EQ(ListOf(Q), (Neighbours{{6, P}, {3, R}}));
}

} // namespace

namespace {

// Three photos of the same project sharing markers; photo 3 has no image in the memory cache.
struct ThreePhotos : Project {
    ThreePhotos(bool secondCalibrated) {
        for (int s = 1; s <= 3; ++s) {
            auto* shot = new CztShot;
            CztCamParam record;
            record.calibrated = s != 2 || secondCalibrated;
            record.focal = 600;
            record.cx = 320;
            record.cy = 240;
            record.position = {s * 0.5, 0, 0};
            shot->m_camera.Insert(0, record);
            // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor
            // does not allow.
            EXPECT_TRUE(database.AddShotWithId(shot, ZtMakeElementId(kKindShot, s), false));
        }
        for (int l = 1; l <= 6; ++l) {
            AddLocator(l, 1);
            for (int s = 1; s <= 3; ++s) {
                AddMarker(s, l);
            }
        }
        // Must follow the loop above, since the update sees only markers already added.
        Update({1, 2, 3});
    }
};

TEST(MatchNewMarker, NothingChangesWithoutAUsableObservationOrImage) {
    struct Case {
        bool secondCalibrated;
        CztVect3<double> X;
    };
    // An uncalibrated observed photo; a point behind the cameras; photos that are not cached.
    const Case cases[] = {{false, {1, 0, 10}}, {true, {1, 0, -10}}, {true, {1, 0, 10}}};
    for (const Case& c : cases) {
        ThreePhotos project(c.secondCalibrated);
        CztObservationMap observations{{1, {0.0, 300, 240}}, {2, {0.0, 290, 240}}};
        const CztObservationMap before = observations;
        CztVect3<double> X = c.X;
        CztMarkerMatcher matcher;
        matcher.SetSource(&project.database).MatchNewMarker(X, observations);
        EXPECT_EQ(observations.size(), before.size());
        EXPECT_EQ(observations.at(2).x, 290);
        EXPECT_EQ(X.z, c.X.z);
        CztShotView view;
        EXPECT_FALSE(matcher.LoadShotView(3, view, false));
    }
}

} // namespace
