/*
 * Compares the tool property sets with a table of expected starting values, then checks how their
 * setters behave. A set is reached through the common interface, which answers with a default for
 * settings the set does not hold and ignores attempts to change them. Some state, such as the
 * plane kind and the integration axis, is shared between sets, so the table test puts it back to a
 * known value before creating the set it looks at. Later tests cover this sharing, the change
 * codes, measure formatting and two sets with setters of their own.
 */
#include "database/modelling/ztToolProperties.h"
#include "foundation/ztString.h"
#include "imagefile/savers/ztPreferencesItf.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

using Value = std::variant<bool, std::int32_t, double, CztVect3<double>, CdvkToolColor>;

// Turns a value into text, which serves both for the comparison and for the failure message. A
// bool true and an integer 1 both give "1", but a double 1.0 gives "1.000000", so a double setting
// has to be written as 1.0 in the table.
std::string Show(const Value& value) {
    if (const auto* v = std::get_if<CztVect3<double>>(&value)) {
        return "(" + std::to_string(v->x) + "," + std::to_string(v->y) + "," + std::to_string(v->z) + ")";
    }
    if (const auto* c = std::get_if<CdvkToolColor>(&value)) {
        return "bgr(" + std::to_string((*c)[0]) + "," + std::to_string((*c)[1]) + "," +
               std::to_string((*c)[2]) + ")";
    }
    return std::visit(
        [](const auto& v) -> std::string {
            // The visitor is compiled for the vector and colour alternatives too, and
            // std::to_string accepts neither, so the choice must be made at compile time. Both are
            // handled above, so "?" is not reached for them at run time.
            if constexpr (std::is_arithmetic_v<std::decay_t<decltype(v)>>) {
                return std::to_string(v);
            } else {
                return "?";
            }
        },
        value);
}

// One table row. The keys in held are getter names without "Get", and a getter that has no key is
// expected to return the interface's default.
struct SetCase {
    const char* name;
    // A factory instead of a finished object, so that the set can be created after the shared
    // state has been reset.
    std::function<std::unique_ptr<CdvkToolProperties>()> make;
    // snap 4, 2, 1, 8, snap immediate, axis X, Y, Z
    std::array<bool, 8> snap;
    // The getters whose initial value differs from the interface's default.
    std::map<std::string, Value> held;
};

template <typename T>
std::function<std::unique_ptr<CdvkToolProperties>()> Maker() {
    // The lambda returns a pointer to the concrete type, which std::function converts to the base
    // pointer, giving the rows one common type.
    return [] {
        return std::make_unique<T>();
    };
}

// Flags follow the order given at SetCase::snap. The extrude row {0, 1, 1, 0, ...} thus means that
// snap targets 2 and 1 start on while 4 and 8 start off. A new tool type needs a row here and a
// higher count in the test below.
std::vector<SetCase> AllSets() {
    return {
        {"working plane",
         Maker<CdvkToolWorkingPlaneProperties>(),
         {1, 1, 1, 1, 0, 0, 0, 0},
         {{"PlaneKind", 0}}},
        {"create face",
         Maker<CdvkToolCreateFaceProperties>(),
         {0, 1, 1, 1, 1, 0, 0, 0},
         {{"PlaneKind", 0}, {"FirstFlag", true}}},
        {"primitives",
         Maker<CdvkToolPrimitivesObjectPlacementProperties>(),
         {1, 1, 1, 1, 1, 0, 0, 0},
         {{"PlaneKind", 0}, {"Choice2", true}, {"PrimitiveKind", 16}}},
        {"pin",
         Maker<CdvkToolPinProperties>(),
         {1, 1, 1, 1, 0, 0, 0, 0},
         {{"PlaneKind", 0}, {"Choice2", true}, {"PinOption0", true}}},
        {"create line",
         Maker<CdvkToolCreateLineProperties>(),
         {0, 1, 1, 1, 1, 0, 0, 0},
         {{"FirstFlag", true}, {"LineCountA", 12}, {"LineCountB", 5}}},
        {"object placement", Maker<CdvkToolObjectPlacementProperties>(), {1, 1, 1, 1, 0, 1, 1, 1}, {}},
        {"extrude", Maker<CdvkToolExtrudeProperties>(), {0, 1, 1, 0, 0, 0, 0, 0}, {{"ExtrudeDepth", 1.0}}},
        {"split", Maker<CdvkToolSplitProperties>(), {1, 1, 1, 1, 1, 0, 0, 0}, {}},
        {"selection", Maker<CdvkSelectionToolProperties>(), {1, 1, 1, 1, 0, 1, 1, 1}, {}},
        {"neighbours", Maker<CdvkToolNeighboursFaceSelectionProperties>(), {1, 1, 0, 0, 0, 0, 0, 0}, {}},
        {"bevel", Maker<CdvkToolBevelProperties>(), {0, 1, 1, 0, 0, 0, 0, 0}, {{"BevelSubdivisions", 1.0}}},
        {"ruler", Maker<CdvkToolRulerProperties>(), {1, 1, 1, 1, 1, 1, 1, 1}, {}},
        {"marker", Maker<CdvkToolMarkerProperties>(), {1, 1, 1, 1, 0, 1, 1, 1}, {{"MarkerFlag", true}}},
        {"world space", Maker<CdvkToolWorldSpaceProperties>(), {1, 1, 1, 1, 0, 1, 1, 1}, {}},
        {"reference distance", Maker<CdvkToolRefDistanceProperties>(), {0, 0, 0, 1, 0, 0, 0, 0}, {}},
        {"snap", Maker<CdvkToolSnapProperties>(), {1, 1, 1, 1, 1, 1, 1, 1}, {}},
        {"integration",
         Maker<CdvkToolIntegrationProperties>(),
         {0, 1, 1, 1, 0, 0, 0, 0},
         {{"IntegrationScale", 1.0},
          {"IntegrationAxis", 3},
          {"Choice1", true},
          {"Choice2", false},
          {"Color", CdvkToolColor{255, 128, 128}}}},
        {"navigation", Maker<CdvkToolNavigationProperties>(), {0, 1, 1, 1, 0, 0, 0, 0}, {}},
        {"mono-calibration", Maker<CdvkToolMonoCalibrationProperties>(), {0, 1, 1, 1, 0, 0, 0, 0}, {}},
        {"material capture", Maker<CdvkToolMaterialCaptureProperties>(), {0, 1, 1, 1, 1, 1, 1, 1}, {}},
    };
}

TEST(ToolPropertiesTest, EveryGetterStartsAtItsTableValueInEverySet) {
    const std::vector<SetCase> sets = AllSets();
    ASSERT_EQ(sets.size(), 20U); // one per tool type
    for (const SetCase& set : sets) {
        SCOPED_TRACE(set.name);
        // Creating the integration set resets the program-wide axis; do it first so every set sees 3.
        CdvkToolIntegrationProperties integration;
        // The plane kind is shared as well, so a value left by another test, such as 4, would show
        // up in the rows that expect 0.
        CdvkToolWorkingPlaneProperties().ResetPlane();
        std::unique_ptr<CdvkToolProperties> p = set.make();
        // Same order as SetCase::snap, with target 4 first and 8 last among the targets, because
        // the arrays are compared by position.
        const std::array<bool, 8> snap = {p->GetSnapTarget4(), p->GetSnapTarget2(),   p->GetSnapTarget1(),
                                          p->GetSnapTarget8(), p->GetSnapImmediate(), p->GetAxisX(),
                                          p->GetAxisY(),       p->GetAxisZ()};
        EXPECT_EQ(snap, set.snap);
        EXPECT_FALSE(p->GetAuxiliaryFlag());
        EXPECT_FALSE(p->GetSpareFlag());
        EXPECT_TRUE(p->GetFirstOfPair());
        EXPECT_FALSE(p->GetSecondOfPair());
        EXPECT_EQ(p->GetSnapDistanceStep(), 1.0);
        EXPECT_FALSE(p->GetSnapToDistance());
        EXPECT_TRUE(p->GetVector() == CztVect3<double>{});
        EXPECT_FALSE(p->GetSnapEnabled());
        EXPECT_TRUE(p->GetHoverFeedback());
        EXPECT_FALSE(p->GetPlane().has_value());
        EXPECT_FALSE(p->GetPlaneFlag());
        EXPECT_FALSE(p->GetPlaneAxis(0).has_value());
        // The row's name takes part in the check here: renaming the "split" row would make the
        // test expect false for a set that starts with true.
        EXPECT_EQ(p->GetSplitOption(), std::string(set.name) == "split");
        // Every optional getter: the set's own initial value, else the interface's default.
#define ZT_CHECK_OPTIONAL(Type, Name, Default)                                                               \
    {                                                                                                        \
        const auto found = set.held.find(#Name);                                                             \
        const Value expected = found != set.held.end() ? found->second : Value(Type(Default));               \
        const Value actual = Value(p->Get##Name());                                                          \
        EXPECT_TRUE(Show(expected) == Show(actual)) << #Name << ": " << Show(actual);                        \
    }
        // Expands the check once per optional setting, with the setting's name as the lookup key.
        // For PlaneKind, the pin row holds an entry and expects 0, while the split row has none
        // and expects the interface's default, -1.
        ZT_TOOL_OPTIONAL_SETTINGS(ZT_CHECK_OPTIONAL)
#undef ZT_CHECK_OPTIONAL
    }
}

// The extrude set holds none of the settings written here, so the getters must still give the
// interface's defaults afterwards.
TEST(ToolPropertiesTest, SettersOfSettingsASetDoesNotHoldChangeNothing) {
    CdvkToolExtrudeProperties extrude;
    extrude.SetFirstFlag(true);
    extrude.SetPlaneKind(4);
    extrude.SetPlane(CdvkPlaneRecord{0, 1, 0, 2});
    extrude.SetColor(CdvkToolColor{1, 2, 3});
    extrude.SetMeasure(5.0, 1);
    EXPECT_FALSE(extrude.GetFirstFlag());
    EXPECT_EQ(extrude.GetPlaneKind(), -1);
    EXPECT_FALSE(extrude.GetPlane().has_value());
    EXPECT_EQ(extrude.GetColor(), (CdvkToolColor{128, 128, 128}));
    CztSaverPreferences preferences;
    // The measure of 5.0 was dropped, and a set without a measure answers "0" for the text and for
    // the unit alike.
    EXPECT_EQ(extrude.FormatMeasure(preferences), u"0");
    EXPECT_EQ(extrude.MeasureUnit(preferences), u"0");
}

TEST(ToolPropertiesTest, WorkingPlaneSetsShareThePlaneKindAndResetIt) {
    CdvkToolCreateFaceProperties face;
    CdvkToolPinProperties pin;
    CdvkToolSplitProperties split;
    face.SetPlaneKind(4);
    EXPECT_EQ(pin.GetPlaneKind(), 4);
    // The split set does not hold a plane kind, so it keeps answering -1 whatever the other sets
    // share.
    EXPECT_EQ(split.GetPlaneKind(), -1);

    face.SetPlane(CdvkPlaneRecord{0, 0, 1, -2});
    face.SetPlaneFlag(1);
    face.SetPlaneAxis(2, CdvkAxisRecord{1, 0, 0});
    // Index 3 has no axis behind it: the write is dropped and reading it back gives an empty
    // optional.
    face.SetPlaneAxis(3, CdvkAxisRecord{9, 9, 9});
    EXPECT_TRUE(face.GetPlaneFlag());
    EXPECT_EQ(*face.GetPlaneAxis(2), (CdvkAxisRecord{1, 0, 0}));
    EXPECT_FALSE(face.GetPlaneAxis(3).has_value());
    EXPECT_FALSE(pin.GetPlane().has_value()); // the plane itself is the set's own

    face.ResetPlane();
    EXPECT_FALSE(face.GetPlane().has_value());
    EXPECT_FALSE(face.GetPlaneFlag());
    // The reset was made through the face set, yet the pin set's kind goes from 4 to 0 too,
    // because both read the same value.
    EXPECT_EQ(pin.GetPlaneKind(), 0);
    EXPECT_TRUE(face.GetPlaneAxis(2).has_value()); // the axes stay
}

// Each setter called here replaces the change code instead of adding to it: after code 3, setting
// the mode gives 4, not a combined 7.
TEST(ToolPropertiesTest, ObjectPlacementSettersSetTheirChangeCodes) {
    CdvkToolObjectPlacementProperties placement;
    placement.SetLocked(true);
    EXPECT_TRUE(placement.GetLocked());
    EXPECT_TRUE(placement.GetModifiedFlag());
    EXPECT_EQ(placement.GetChangeCode(), 1);
    placement.SetCurrentY(2.5);
    EXPECT_EQ(placement.GetChangeCode(), 3);
    // Setting Y leaves the other two coordinates at 0.
    EXPECT_TRUE(placement.GetCurrentVector() == (CztVect3<double>{0, 2.5, 0}));
    placement.SetPlacementMode(2);
    EXPECT_EQ(placement.GetChangeCode(), 4);
    placement.RequestReset();
    EXPECT_TRUE(placement.GetResetRequested());
    EXPECT_EQ(placement.GetChangeCode(), 2);
}

TEST(ToolPropertiesTest, RulerFormatsItsMeasureInThePreferredUnit) {
    struct Case {
        double value;
        std::int32_t kind;
        std::int32_t distUnits;
        std::int32_t angleUnits;
        std::int32_t decimals;
        const char16_t* text;
        const char16_t* unit;
    };
    // Distance and angle units share one numbering, in which 7, 8 and 9 are angles. A distance
    // with unit 9 thus finds no match and stays unscaled, with the name "Unit".
    const Case cases[] = {
        {1.0, 1, 4, 8, 2, u"39.37", u"inches"},
        {1.0, 1, 0, 8, 0, u"1000", u"mm"},
        {0.5, 1, 6, 8, 6, u"0.000311", u"miles"},
        {3.14159, 0, 4, 8, 2, u"3.14", u"Unit"}, // no kind: unscaled
        {1.0, 1, 9, 8, 1, u"1.0", u"Unit"},      // an angle unit for a distance
        {1.0, 2, 2, 8, 3, u"57.296", u"degs"},
        {1.0, 2, 2, 9, 2, u"63.66", u"grads"},
        {1.0, 2, 2, 7, -5, u"1", u"rads"},                  // negative decimals clamp to none
        {1.0, 1, 2, 8, 1000, u"1.00000000000000000", u"m"}, // and huge ones to 17
    };
    for (const Case& c : cases) {
        CdvkToolRulerProperties ruler;
        ruler.SetMeasure(c.value, c.kind);
        CztSaverPreferences preferences;
        preferences.m_nDistMeasurementUnits = c.distUnits;
        preferences.m_nAngleMeasurementUnits = c.angleUnits;
        preferences.m_nMeasurementNbDecimals = c.decimals;
        EXPECT_EQ(ruler.FormatMeasure(preferences), c.text) << c.value << " kind " << c.kind;
        EXPECT_EQ(ruler.MeasureUnit(preferences), c.unit);
    }
}

TEST(ToolPropertiesTest, SplitAndIntegrationSpecials) {
    CdvkToolSplitProperties split;
    // For a split set this setter drives the split option, while the auxiliary getter stays false.
    // The option starts as true, so false is written first to make the change visible.
    split.SetAuxiliaryFlag(false);
    EXPECT_FALSE(split.GetSplitOption());
    EXPECT_FALSE(split.GetAuxiliaryFlag());
    split.SetAuxiliaryFlag(true);
    EXPECT_TRUE(split.GetSplitOption());
    EXPECT_FALSE(split.GetAuxiliaryFlag());

    CdvkToolIntegrationProperties integration;
    EXPECT_TRUE(integration.GetChoice1());
    EXPECT_FALSE(integration.GetChoice2());
    // The two choices exclude each other: switching the first off switches the second on.
    integration.SetChoice1(false);
    EXPECT_TRUE(integration.GetChoice2());
    EXPECT_FALSE(integration.GetChoice1());
    integration.SetIntegrationAxis(1);
    EXPECT_EQ(CdvkToolIntegrationProperties().GetIntegrationAxis(), 3); // a new set restarts it
}

} // namespace
