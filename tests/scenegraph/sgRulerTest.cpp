/*
 * Checks the geometry of distance and angle rulers and the text of their measures. Ruler points
 * are stored in the ruler's local frame, which sits at the midpoint of a distance ruler and at the
 * apex of an angle ruler, so the tests go through LocalToWorldPoint to compare positions. Labels
 * are made in two steps, a conversion to the user's unit and then formatting, and both depend on
 * process-wide settings that the RulerUnits fixture saves and restores.
 */
#include "scenegraph/sgRuler.h"

#include "tests/scenegraph/nodeTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

namespace {

using Vect = CztVect3<double>;

// Units and decimals are process-wide: each test puts them back.
struct RulerUnits : ::testing::Test {
    ~RulerUnits() override {
        CsgDrawContext::SetDistanceUnits(distance);
        CsgDrawContext::SetAngleUnits(angle);
        CsgDrawContext::SetDecimals(decimals);
    }
    // These initialisers run before the test body, so they catch the settings as they were and the
    // destructor can put them back even after a failed assertion.
    std::int32_t distance = CsgDrawContext::GetDistanceUnits();
    std::int32_t angle = CsgDrawContext::GetAngleUnits();
    std::int32_t decimals = CsgDrawContext::GetDecimals();
    CsgDrawContext context;
};

TEST(CsgRuler, DefaultsMeasureAndSitAtTheirCharacteristicPoint) {
    CsgDistanceRuler distance;
    EXPECT_DOUBLE_EQ(distance.ComputeDistance(), 2.0);
    EXPECT_TRUE(nodetest::Near(distance.GetTransform().GetTranslation(), {0, 0, 0}));
    EXPECT_EQ(distance.GetRulerKind(), 1);
    CsgAngleRuler angle;
    // A cosine of 3 / sqrt(13) belongs to a right triangle with legs 3 and 2, which is about 0.588
    // radians.
    EXPECT_NEAR(angle.ComputeAngle(), std::acos(3 / std::sqrt(13.0)), 1e-15);
    EXPECT_NEAR(angle.ComputeAngle(), 0.588, 5e-4);
    EXPECT_TRUE(nodetest::Near(angle.GetTransform().GetTranslation(), {-1, 0, 0}));
    EXPECT_TRUE(nodetest::Near(angle.GetPointA(), {0, 0, 0}));
    // The mesh order is a, c, b, d with edges a-c and b-d.
    EXPECT_EQ(angle.GetVertices().GetCount(), 4);
    EXPECT_EQ(angle.GetEdges().GetCount(), 2);

    // The offsets 3 and 4 give a length of 5, and the frame sits at the midpoint (2.5, 4, 3).
    // Raising B by 12 in z then gives sqrt(25 + 144) = 13.
    CsgDistanceRuler moved({1, 2, 3}, {4, 6, 3});
    EXPECT_DOUBLE_EQ(moved.ComputeDistance(), 5.0);
    EXPECT_TRUE(nodetest::Near(moved.GetTransform().GetTranslation(), {2.5, 4, 3}));
    EXPECT_DOUBLE_EQ(moved.GetLengthX(), 3.0);
    EXPECT_DOUBLE_EQ(moved.GetLengthY(), 4.0);
    EXPECT_NEAR(moved.GetLengthZ(), 0.0, 1e-12);
    moved.SetPointBZ(moved.GetPointB().z + 12);
    EXPECT_DOUBLE_EQ(moved.ComputeDistance(), 13.0);
}

TEST(CsgRuler, EditsKeepWorldPositions) {
    CsgAngleRuler angle;
    // Starting collapses the ruler to one point, and setting C afterwards must leave A and B
    // together.
    angle.StartAt({5, 0, 0});
    angle.SetPointC({7, 1, 0});
    EXPECT_TRUE(nodetest::Near(angle.LocalToWorldPoint(angle.GetPointA()),
                               angle.LocalToWorldPoint(angle.GetPointB())));
    // The points are local: the default apex frame sits at (-1, 0, 0).
    EXPECT_TRUE(nodetest::Near(angle.LocalToWorldPoint(angle.GetPointA()), {4, 0, 0}));
    EXPECT_TRUE(nodetest::Near(angle.GetTransform().GetTranslation(), {4, 0, 0}));

    CsgDistanceRuler ruler({1, 0, 0}, {3, 2, 0});
    // The rotation is applied after construction, so a clone built from the end points alone,
    // without the transform, would land elsewhere.
    ruler.GetTransform().SetRotation({0, 0, 0.3});
    const Vect a = ruler.LocalToWorldPoint(ruler.GetPointA());
    const Vect b = ruler.LocalToWorldPoint(ruler.GetPointB());
    std::unique_ptr<CsgTransformed> copy(ruler.Clone());
    auto* clone = dynamic_cast<CsgDistanceRuler*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(nodetest::Near(clone->LocalToWorldPoint(clone->GetPointA()), a));
    EXPECT_TRUE(nodetest::Near(clone->LocalToWorldPoint(clone->GetPointB()), b));
    // Cloning an angle ruler yields null, so callers have to test the result.
    EXPECT_EQ(CsgAngleRuler().Clone(), nullptr);
}

TEST_F(RulerUnits, LabelsInTheUsersUnitsWhateverTheLocale) {
    CsgDistanceRuler metre({0, 0, 0}, {1, 0, 0});
    CsgAngleRuler right({0, 0, 0}, {1, 0, 0}, {0, 3, 0});
    struct Case {
        int distanceUnit;
        int angleUnit;
        int decimals;
        std::string distance;
        std::string angle;
    };
    // One metre and a right angle are shown in several units: 3.28 feet, 1000 millimetres or
    // 39.370 inches, and 90 degrees, 100 gradians or 1.57 radians, which rounds to 2 without
    // decimals.
    const Case cases[] = {
        {5, 8, 2, "3.28", "90.00"},
        {2, 8, 1, "1.0", "90.0"},
        {0, 7, 0, "1000", "2"},
        {4, 9, 3, "39.370", "100.000"},
        // Decimals beyond the range are held at 15 and 0.
        {2, 8, 40, "1.000000000000000", "90.000000000000000"},
        {2, 8, -3, "1", "90"},
    };
    // Copied into a string because a later setlocale call may overwrite the buffer it returned.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        // A comma-decimal locale the machine lacks is skipped.
        if (std::setlocale(LC_NUMERIC, locale) == nullptr) {
            continue;
        }
        const std::string commaLocale = locale;
        for (const Case& c : cases) {
            CsgDrawContext::SetDistanceUnits(c.distanceUnit);
            CsgDrawContext::SetAngleUnits(c.angleUnit);
            CsgDrawContext::SetDecimals(c.decimals);
            EXPECT_EQ(CsgFormatMeasure(CsgConvertToDistanceUnit(metre.ComputeDistance(), context), context)
                          .ToUtf8(),
                      c.distance)
                << c.distanceUnit << " " << c.decimals << " " << commaLocale;
            EXPECT_EQ(CsgFormatMeasure(right.ComputeAngle() * CsgAngleUnitFactor(context), context).ToUtf8(),
                      c.angle)
                << c.angleUnit << " " << c.decimals << " " << commaLocale;
        }
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
