/*
 * Checks how a locator node is picked and how it reads the markers of its point record, without
 * drawing anything. In the context used here a node's world x and y serve directly as its window
 * position, so a node at (10, 20, -5) is hit at pixel (10, 20). Picks pass through the node's
 * point record, the view camera and the context's settings, and any of these can rule a hit out.
 * The marker test fills the database's marker table by hand, then lets the node look markers up
 * and write the point's origin.
 */
#include "scenegraph/sgLocator.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarkerDatabase.h"
#include "scenegraph/sgCamera.h"
#include "tests/scenegraph/nodeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using Vect = CztVect3<double>;

struct LocatorFixture : ::testing::Test {
    LocatorFixture() {
        context.SetShowLocators(true);
        context.SetPickTolerance(5);
    }
    // The node is a member and is destroyed before the database, so it is taken out first;
    // otherwise the database would be left with a dangling pointer. The call also runs in tests
    // that never added the node.
    ~LocatorFixture() override { database.RemoveEntity(node.m_nId, false); }

    // A point record of that kind, with or without a position.
    std::int32_t AddRecord(bool hasPosition, std::int32_t kind = 1) {
        auto* record = new CztLocator;
        record->m_bHasPosition = hasPosition;
        record->m_nKind = kind;
        return database.AddLocator(record, false);
    }

    bool PickAt(int x, int y, unsigned kind, Vect* hit = nullptr, int* index = nullptr) {
        // The outputs start at values no test expects from a hit, and they are copied out even
        // when the pick fails.
        Vect point{-1, -1, -1};
        int hitIndex = -1;
        const bool picked = node.PickAtPoint({x, y}, context, point, &kind, &hitIndex);
        if (hit != nullptr) {
            *hit = point;
        }
        if (index != nullptr) {
            *index = hitIndex;
        }
        return picked;
    }

    CztDatabase database{false};
    CsgLocator node{&database};
    nodetest::PlanDrawContext context;
};

TEST_F(LocatorFixture, PicksByPositionWithinTheToleranceOnly) {
    // The node needs to be in the database because a hit reports the entity id as its index.
    database.AddEntity(&node, false);
    node.GetTransform().SetTranslation({10, 20, -5});
    struct Case {
        const char* what;
        int x;
        int y;
        unsigned kind;
        bool picked;
    };
    // The distance must be strictly below the tolerance of 5. An offset of 4 hits, while 5 along x
    // misses, and so does (3, 4), whose length is sqrt(9 + 16) = 5.
    const Case cases[] = {
        {"on the point", 10, 20, 0, true},
        {"4 pixels away", 14, 20, 0, true},
        {"exactly 5 pixels away", 15, 20, 0, false},
        {"3-4-5 away", 13, 24, 0, false},
        {"kind 10", 10, 20, CsgLocator::kPickByPosition, true},
        {"kind 12", 10, 20, CsgLocator::kPickAtMarker, true},
        {"kind 11 needs markers", 10, 20, CsgLocator::kPickWithMarkers, false},
        {"kind 4", 10, 20, 4, false},
        {"kind 5", 10, 20, 5, false},
        {"kind 6", 10, 20, 6, false},
        {"kind 8", 10, 20, 8, false},
    };
    for (const Case& c : cases) {
        Vect hit;
        int index = -1;
        EXPECT_EQ(PickAt(c.x, c.y, c.kind, &hit, &index), c.picked) << c.what;
        if (c.picked) {
            EXPECT_TRUE(nodetest::Near(hit, {10, 20, -5})) << c.what;
            EXPECT_EQ(index, node.m_nId) << c.what;
        }
    }
    context.SetShowLocators(false);
    EXPECT_FALSE(PickAt(10, 20, 0));
}

TEST_F(LocatorFixture, PointRecordDecidesWhetherThereIsAPoint) {
    const std::int32_t placed = AddRecord(true);
    const std::int32_t unplaced = AddRecord(false);
    node.GetTransform().SetTranslation({10, 20, -5});
    struct Case {
        const char* what;
        std::int32_t pointId;
        bool picked;
    };
    // Only a record that exists and lacks a position rules the point out. An id of -1, or one that
    // finds no record, leaves the node's own position in force.
    const Case cases[] = {
        {"no point record", -1, true},
        {"an id the database lacks", 987654, true},
        {"a record with a position", placed, true},
        {"a record without a position", unplaced, false},
    };
    for (const Case& c : cases) {
        node.SetPointId(c.pointId);
        EXPECT_EQ(PickAt(10, 20, 0), c.picked) << c.what;
        // The rectangle contains (10, 20) in every case, so the record alone decides and both ways
        // of picking must agree.
        EXPECT_EQ(node.PickInRect(CztRect(0, 0, 30, 30), context, nullptr, nullptr), c.picked) << c.what;
    }
}

TEST_F(LocatorFixture, NeverPickedBehindTheViewCamera) {
    // The camera at the origin looks down -z.
    CsgCamera camera;
    // The camera is a local while the context belongs to the fixture, so the pointer is cleared
    // before the camera goes out of scope.
    context.SetCamera(&camera);
    for (const double z : {-5.0, 5.0}) {
        node.GetTransform().SetTranslation({10, 20, z});
        // The node's pixel is the same for both depths. Only the side of the camera differs: -5 is
        // ahead of it and 5 behind.
        const bool inFront = z < 0;
        EXPECT_EQ(PickAt(10, 20, 0), inFront) << z;
        EXPECT_EQ(node.PickInRect(CztRect(0, 0, 30, 30), context, nullptr, nullptr), inFront) << z;
    }
    context.SetCamera(nullptr);
}

TEST_F(LocatorFixture, MarkerLookupsAndOriginClassification) {
    const std::int32_t id = AddRecord(true);
    node.SetPointId(id);
    CztMarkerDatabase& markers = database.GetMarkerDatabase();
    EXPECT_EQ(node.GetMarkerInShot(3), nullptr);
    // A failed lookup must not create the entry it was looking for. The third part of the key is
    // the shot and the last is the point's id.
    EXPECT_FALSE(markers.Contains({4, 0, 3, id}));
    EXPECT_FALSE(node.HasMarkers());

    CztMarker first(10, 20, 0.0);
    first.m_nState = 1;
    markers.Set(first, {4, 0, 3, id});
    CztMarker second(11, 21, 0.0);
    second.m_nState = 6;
    markers.Set(second, {4, 0, 5, id});
    ASSERT_NE(node.GetMarkerInShot(3), nullptr);
    EXPECT_EQ(node.GetMarkerInShot(3)->m_dX, 10.0);
    EXPECT_EQ(node.GetMarkerInShot(4), nullptr);
    EXPECT_FALSE(markers.Contains({4, 0, 4, id}));
    EXPECT_EQ(node.CountMarkers(), 2);

    struct Case {
        std::int32_t before;
        std::int32_t after;
    };
    // Undetermined points become 2 here (a marker of type 6); decided ones stay.
    for (const Case& c : {Case{0, 2}, Case{1, 1}, Case{2, 2}}) {
        // ClassifyOrigin writes its result into the record, so each case puts the starting value
        // back first.
        database.GetLocator(id)->m_nOrigin = c.before;
        node.ClassifyOrigin();
        EXPECT_EQ(database.GetLocator(id)->m_nOrigin, c.after) << c.before;
    }
    // With the 6 gone, both markers have state 1, and an undetermined point now becomes 1 instead
    // of 2.
    markers.At({4, 0, 5, id}).m_nState = 1;
    database.GetLocator(id)->m_nOrigin = 0;
    node.ClassifyOrigin();
    EXPECT_EQ(database.GetLocator(id)->m_nOrigin, 1);
    EXPECT_TRUE(node.IsPointLocked());
}

} // namespace
