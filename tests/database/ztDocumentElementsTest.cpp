/*
 * Exercises small elements of the document database: point and camera constraints, key frames,
 * materials and mapping groups. Most tests build an element on the stack, check its starting
 * values, change it through its setters and read it back. One test hands a heap-allocated
 * constraint to a database, which then has to free it. Numbers are compared exactly, because the
 * elements are expected to return what was stored without rounding.
 */
#include "database/core/ztDatabase.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztKeyFrame.h"
#include "database/elements/ztMappingGroup.h"
#include "database/elements/ztMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

TEST(CztPointConstraint, AxisPlaneIsTheAxisUnitVectorWithNegativeZeroOffset) {
    struct Case {
        int axis;
        double value;
        double a, b, c;
    };
    // The last row uses 7, which is none of the three axes: a plane is still made, with the z
    // normal (0, 0, 1), and 7 is reported back as the axis.
    const Case cases[] = {{1, -2.0, 1, 0, 0}, {2, 1.5, 0, 1, 0}, {3, 4.0, 0, 0, 1}, {7, 0.0, 0, 0, 1}};
    for (const Case& t : cases) {
        CztPointConstraint p(CztPointConstraint::kSharedCoordinate);
        EXPECT_EQ(p.GetPlane(), nullptr);
        p.SetAxisPlane(t.axis, t.value);
        ASSERT_NE(p.GetPlane(), nullptr);
        EXPECT_EQ(p.GetAxis(), t.axis);
        EXPECT_EQ(p.GetAxisValue(), t.value);
        EXPECT_EQ(p.GetPlane()->a, t.a) << t.axis;
        EXPECT_EQ(p.GetPlane()->b, t.b) << t.axis;
        EXPECT_EQ(p.GetPlane()->c, t.c) << t.axis;
        EXPECT_EQ(p.GetPlane()->d, 0.0);
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign needs a check of its own. The
        // coordinate, such as -2.0, is held by GetAxisValue and does not enter d.
        EXPECT_TRUE(std::signbit(p.GetPlane()->d));
    }
}

TEST(CztPointConstraint, DefaultsAndLocators) {
    CztPointConstraint p(CztPointConstraint::kDistance);
    EXPECT_EQ(p.GetType(), 5);
    EXPECT_EQ(p.GetAxis(), 0);
    EXPECT_EQ(p.GetValue(), 0.0);
    EXPECT_EQ(p.GetDistance(), 0.0);
    EXPECT_EQ(p.GetPoint(), (CztVect3<double>{0, 0, 0}));
    EXPECT_FALSE(p.ReferencesLocator(0x05000002));
    p.AddLocatorId(0x05000001);
    p.AddLocatorId(0x05000002);
    EXPECT_TRUE(p.ReferencesLocator(0x05000002));
    EXPECT_EQ(p.GetLocatorIds(), (std::vector<std::int32_t>{0x05000001, 0x05000002}));
    p.SetDistance(2.5);
    p.SetPoint(1, 2, 3);
    EXPECT_EQ(p.GetDistance(), 2.5);
    EXPECT_EQ(p.GetPoint(), (CztVect3<double>{1, 2, 3}));
}

TEST(CztPointConstraint, DeletedThroughTheDatabaseFreesItsPlane) {
    // Run under the address sanitizer: the plane record and the locator list must not leak.
    CztDatabase db(false);
    auto* p = new CztPointConstraint(CztPointConstraint::kSharedCoordinate);
    p->SetAxisPlane(2, 1.0);
    // The second call meets the plane record left by the first, so replacing a plane is covered as
    // well as destroying one.
    p->SetAxisPlane(3, 1.0);
    p->AddLocatorId(0x05000001);
    // The database owns p from here on; deleting it in the test as well would free it twice.
    db.AddGeometricConstraint(p, false);
}

TEST(CztCameraConstraint, DefaultsAndPositionChangedThroughTheResult) {
    CztCameraConstraint c;
    EXPECT_EQ(c.m_nCameraId, -1);
    EXPECT_EQ(c.GetPosition(), (CztVect3<double>{0, 0, 0}));
    EXPECT_EQ(c.GetUpVector(), (CztVect3<double>{0, 0, 0}));
    // GetPosition returns a reference, so this write changes the constraint itself and leaves x
    // and z at 0.
    c.GetPosition().y = 4.0;
    c.SetUpVector(0, 0, 1);
    EXPECT_EQ(c.GetPosition(), (CztVect3<double>{0, 4, 0}));
    EXPECT_EQ(c.GetUpVector(), (CztVect3<double>{0, 0, 1}));
}

TEST(CztKeyFrame, TheReadersConstructorHasViewValueOneAndNoShot) {
    const CztKeyFrame k(1200.0, {1, 2, 3}, 50.0, {0, 0, 0, 1});
    EXPECT_EQ(k.m_dTime, 1200.0);
    EXPECT_EQ(k.m_position, (CztVect3<double>{1, 2, 3}));
    EXPECT_EQ(k.m_dFieldOfView, 50.0);
    EXPECT_EQ(k.m_orientation, (CztQuaternion{0, 0, 0, 1}));
    EXPECT_EQ(k.m_dViewValue, 1.0);
    EXPECT_EQ(k.m_nShotIndex, -1);
    EXPECT_EQ(k.m_nId, kNoElementId);
    const CztKeyFrame tool(0.0, {}, 40.0, {0, 0, 0, 1}, 0.8, 3);
    EXPECT_EQ(tool.m_dViewValue, 0.8);
    EXPECT_EQ(tool.m_nShotIndex, 3);
}

TEST(CztMaterial, FlagsStartSetAndOnlyThreeBitsExist) {
    CztMaterial m;
    EXPECT_FALSE(m.IsSelected());
    for (int bit = 0; bit < 3; ++bit) {
        EXPECT_TRUE(m.TestFlag(bit));
    }
    m.SetFlag(1, false);
    EXPECT_FALSE(m.TestFlag(1));
    EXPECT_TRUE(m.TestFlag(0));
    // Bit 3 is past the last flag: setting it has no effect, and reading it or bit -1 gives false.
    m.SetFlag(3, true);
    EXPECT_FALSE(m.TestFlag(3));
    EXPECT_FALSE(m.TestFlag(-1));
}

TEST(CztMappingGroup, Defaults) {
    CztMappingGroup g;
    EXPECT_EQ(g.GetMode(), 0);
    EXPECT_EQ(g.GetEntityId(), -1);
    EXPECT_EQ(g.GetMaterialId(), -1);
    EXPECT_EQ(g.GetScale(), 1.0f);
    EXPECT_EQ(g.GetRatio(), 1.0f);
    EXPECT_FALSE(g.IsSelected());
}
