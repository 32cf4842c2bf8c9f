/*
 * Covers the element classes that hold other objects: entities with properties, masks with
 * contours per frame, and stitches that link shots. Lookups are probed just outside their valid
 * range as well as inside it, where they must return null or zero instead of failing. The stitch
 * tests build a set of shots and directed links, run NumberGroups and read the resulting number
 * from each shot. Objects passed by address often live on the test's stack, so who frees what
 * matters throughout.
 */
#include "database/elements/ztCalibElement.h"
#include "database/elements/ztEntity.h"
#include "database/elements/ztHotSpot.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMonoCalibrationManip.h"
#include "database/elements/ztProperty.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztShotMask.h"
#include "database/elements/ztStitch.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(Entity, PropertiesByDataIdNameAndIndex) {
    CztEntity entity;
    CztIntProperty byId(u"count");
    EXPECT_EQ(entity.GetPropertyByDataId(15000000), nullptr);
    // byId lives on the stack, so the entity must not delete it, unlike the named properties
    // below, which are handed over with new.
    entity.AppendProperty(15000000, &byId);
    EXPECT_EQ(entity.GetPropertyByDataId(15000000), &byId);
    EXPECT_EQ(entity.GetPropertyByDataId(14999999), nullptr);
    EXPECT_EQ(entity.GetPropertyByDataId(15000001), nullptr);
    // The lowest int is spelled as a subtraction because 2147483648 does not fit an int literal.
    // It checks that an id far below the known range is rejected.
    EXPECT_EQ(entity.GetPropertyByDataId(-2147483647 - 1), nullptr);

    auto* named = new CztStringProperty(u"label");
    entity.AddNamedProperty(named, false);
    // A second property with the same name is accepted. Lookup by name returns the first, while
    // the second stays reachable by index 1.
    entity.AddNamedProperty(new CztStringProperty(u"label"), true);
    EXPECT_EQ(entity.FindPropertyByName(CztString(u"label")), named);
    EXPECT_FALSE(named->m_bPersistent);
    EXPECT_EQ(entity.FindPropertyByName(CztString(u"none")), nullptr);
    EXPECT_EQ(entity.GetNamedProperty(1)->m_bPersistent, true);
    EXPECT_EQ(entity.GetNamedProperty(2), nullptr);
    EXPECT_EQ(entity.GetNamedProperty(-1), nullptr);
    EXPECT_TRUE(entity.GetFlag(0)); // the named properties are freed with the entity
}

TEST(Elements, Defaults) {
    CztLocator locator;
    EXPECT_FALSE(locator.m_bHasPosition);
    EXPECT_FALSE(locator.m_bHasColour);
    EXPECT_EQ(locator.m_nKind, 0);
    CztHotSpot spot;
    EXPECT_EQ(spot.m_nId, -1);
    EXPECT_EQ(spot.m_nMarkerValue, -99999);
    EXPECT_EQ(spot.GetKind(), CztContour::kKind3D);
    spot.SetThirdText(CztString(u"x"));
    EXPECT_EQ(spot.GetThirdText(), CztString(u"x"));
    CztStitch stitch;
    EXPECT_EQ(stitch.m_firstCamera.focal, 250.0);
    EXPECT_EQ(stitch.GetPrincipalPoint()[0], 0.5);
    CztMonoCalibrationManip manip;
    manip.SetPosition(1, 2, 3);
    EXPECT_EQ(manip.GetPosition()[2], 3.0);
    CztCalibEdge edge;
    edge.AddId(5);
    edge.AddPoint(1, 2, 3);
    EXPECT_EQ(edge.m_nType, CztCalibElement::kTypeEdge);
    EXPECT_EQ(edge.GetIds().GetCount(), 1);
    EXPECT_EQ(edge.GetPoint(0).z, 3.0);
    // The edge has one point, and an index past the end gives a zero point.
    EXPECT_EQ(edge.GetPoint(7).z, 0.0);
}

TEST(ShotMask, EmptyUntilAFrameHoldsAContour) {
    CztMaskContour mask;
    EXPECT_TRUE(mask.IsEmpty());
    EXPECT_TRUE(mask.HasNoFrame(3));
    EXPECT_EQ(mask.FindFrameContours(3), nullptr);
    // Asking for a frame's contours creates the frame, whereas FindFrameContours above returned
    // null and created nothing. IsEmpty looks for contours, so a frame without one still counts as
    // empty.
    mask.GetFrameContours(3);
    EXPECT_FALSE(mask.HasNoFrame(3));
    EXPECT_TRUE(mask.IsEmpty());
    CztPolygon2D contour;
    mask.AddContour(&contour, 0x07000001, 3);
    EXPECT_FALSE(mask.IsEmpty());
    mask.RemoveContour(0x07000001, 3);
    EXPECT_TRUE(mask.IsEmpty());
}

namespace {

// A stitch over shots 1..n with the given directed links; the group numbers by shot.
std::vector<int> Groups(int n, const std::vector<std::pair<int, int>>& links, CztStitch* out = nullptr) {
    std::vector<std::unique_ptr<CztShot>> shots;
    CztStitch stitch;
    for (int i = 1; i <= n; ++i) {
        shots.push_back(std::make_unique<CztShot>());
        // The stitch gets plain pointers while the vector keeps ownership. The vector is declared
        // first and so outlives the stitch.
        stitch.m_shots[i] = shots.back().get();
    }
    for (const auto& [a, b] : links) {
        // One direction only: a mutual link needs both pairs in the list.
        stitch.m_links[a][b] = true;
    }
    stitch.NumberGroups();
    std::vector<int> groups;
    for (const auto& shot : shots) {
        groups.push_back(shot->GetGroupNumber());
    }
    // Copied after numbering, so the caller sees what NumberGroups did to the links.
    if (out) {
        out->m_links = stitch.m_links;
    }
    return groups;
}

} // namespace

// Linked shots share a number, and numbers start from 1. In the last case shot 1 links to shot 9,
// which the stitch does not hold; it is numbered after shot 2, giving {2, 1}.
TEST(Stitch, NumberGroups) {
    struct Case {
        const char* name;
        int shots;
        std::vector<std::pair<int, int>> links;
        std::vector<int> groups;
    } cases[] = {
        {"three self-linked", 3, {{1, 1}, {2, 2}, {3, 3}}, {1, 2, 3}},
        {"a chain both ways", 3, {{1, 2}, {2, 1}, {2, 3}, {3, 2}}, {1, 1, 1}},
        {"one alone beside a pair", 3, {{1, 1}, {2, 3}, {3, 2}}, {1, 2, 2}},
        {"two separate pairs", 4, {{1, 2}, {2, 1}, {3, 4}, {4, 3}}, {1, 1, 2, 2}},
        {"unlinked shots each alone", 3, {}, {1, 2, 3}},
        {"a link to a foreign shot", 2, {{1, 9}, {2, 2}}, {2, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Groups(c.shots, c.links), c.groups) << c.name;
    }
    CztStitch result;
    Groups(3, {{1, 1}, {2, 2}, {3, 3}}, &result);
    // NumberGroups clears a shot's link to itself.
    EXPECT_FALSE(result.m_links[2][2]);
}

TEST(Stitch, ALargeRingEnds) {
    std::vector<std::pair<int, int>> links;
    for (int i = 1; i <= 2000; ++i) {
        // Each shot links to the next and shot 2000 back to 1, since 2000 % 2000 + 1 is 1. The
        // walk must notice the closed ring, and one-way links are enough to join all 2000 shots in
        // group 1.
        links.emplace_back(i, i % 2000 + 1);
    }
    const std::vector<int> groups = Groups(2000, links);
    EXPECT_EQ(std::count(groups.begin(), groups.end(), 1), 2000);
}
