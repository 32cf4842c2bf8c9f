// The ruler and reference distance tools against a fake view: units and labels, when a click counts,
// what enters the scene, and the reference pair's road from two locators to the typed length.
#include "imagefile/savers/ztPreferencesItf.h"
#include "modelling/dvReferenceDistanceTool.h"
#include "modelling/dvRulerTool.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgWorldSpace.h"
#include "tests/modelling/measureTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using measuretest::FakeMeasureHost;
using modeltest::Mouse;
using modeltest::MouseAt;
using snaptest::ExpectNear;
using snaptest::V3;

// The process-wide label settings, restored after each test.
class UnitSettings {
public:
    UnitSettings()
        : m_distance(CsgDrawContext::GetDistanceUnits()), m_angle(CsgDrawContext::GetAngleUnits()),
          m_decimals(CsgDrawContext::GetDecimals()) {}
    // Restoring in the destructor also covers a test that a failing ASSERT leaves early.
    ~UnitSettings() {
        CsgDrawContext::SetDistanceUnits(m_distance);
        CsgDrawContext::SetAngleUnits(m_angle);
        CsgDrawContext::SetDecimals(m_decimals);
    }
    // A copy would write the saved values back a second time at the end of its own life, so
    // copying is ruled out.
    UnitSettings(const UnitSettings&) = delete;
    UnitSettings& operator=(const UnitSettings&) = delete;

private:
    int m_distance;
    int m_angle;
    int m_decimals;
};

// The event is taken by value and the flag is added with OR, so the caller's event and the other
// flags stay as they are.
CztToolEvent WithCtrl(CztToolEvent event) {
    event.m_nFlags |= CztToolEvent::kControl;
    return event;
}

// A hover, then a press and a release at the same place.
template <typename Tool>
void Click(Tool& tool, const CztToolEvent& event) {
    tool.OnMouseHover(event);
    tool.OnMousePress(event);
    tool.OnMouseRelease(event);
}

TEST(RulerTool, UnitFactorsAndLabelsAgreeWithTheRulerPanel) {
    // Must stand before the first change of the settings, because the label loop below overwrites
    // all three.
    UnitSettings keep;
    struct Case {
        int unit;
        double distanceFactor;
    };
    // The factors multiply a length in metres: 1.23456 in unit 0 becomes 1234.56. Codes outside 0
    // to 6, here 7 and -1, must fall back to 1.
    const Case distances[] = {
        {0, 1000.0}, {1, 100.0}, {2, 1.0}, {3, 0.001}, {4, 39.3701}, {5, 3.28084}, {6, 0.0006213727366498068},
        {7, 1.0},    {-1, 1.0}};
    for (const Case& c : distances) {
        EXPECT_DOUBLE_EQ(CdvRulerTool::DistanceFactor(c.unit), c.distanceFactor) << c.unit;
    }
    // The same struct is reused, so distanceFactor holds an angle factor here. Unit 8 is 180/pi
    // and unit 9 is 200/pi; other codes leave the radians unchanged.
    const Case angles[] = {{8, 57.29577951308232}, {9, 63.66197723675813}, {7, 1.0}, {0, 1.0}, {10, 1.0}};
    for (const Case& c : angles) {
        EXPECT_DOUBLE_EQ(CdvRulerTool::AngleFactor(c.unit), c.distanceFactor) << c.unit;
    }

    // The label the tool prints is the panel's text for the same value, unit and decimals.
    struct Label {
        double value;
        // 1 stands for a distance and 2 for an angle, the same numbers the panel's SetMeasure
        // takes.
        int kind;
        int unit;
        int decimals;
    };
    const Label labels[] = {{1.23456, 1, 0, 2},   {1.23456, 1, 4, 3}, {2.5, 1, 6, 6}, {0.0, 1, 2, 0},
                            {1234.5678, 1, 3, 4}, {1.0, 2, 8, 2},     {1.0, 2, 9, 1}, {0.5, 2, 7, 5}};
    for (const Label& l : labels) {
        CztSaverPreferences preferences;
        // The kind that is not being tested gets a fixed valid unit, so that only the row's own
        // unit can influence the text.
        preferences.m_nDistMeasurementUnits = l.kind == 1 ? l.unit : 2;
        preferences.m_nAngleMeasurementUnits = l.kind == 2 ? l.unit : 8;
        preferences.m_nMeasurementNbDecimals = l.decimals;
        CdvkToolRulerProperties panel;
        panel.SetMeasure(l.value, l.kind);
        // The panel formats from the preferences passed to it, the tool from the process-wide
        // settings. Both have to carry the same values for the texts to be comparable.
        CsgDrawContext::SetDistanceUnits(preferences.m_nDistMeasurementUnits);
        CsgDrawContext::SetAngleUnits(preferences.m_nAngleMeasurementUnits);
        CsgDrawContext::SetDecimals(l.decimals);
        const std::string text =
            l.kind == 1 ? CdvRulerTool::FormatDistance(l.value) : CdvRulerTool::FormatAngle(l.value);
        // The two results are compared with each other and not with a literal, so a change of
        // format has to be made on both sides.
        EXPECT_EQ(text, panel.FormatMeasure(preferences).ToUtf8()) << l.value << " unit " << l.unit;
    }
}

TEST(RulerTool, TheFirstPointNeedsASnapOrCtrlAndEachRulerCommitsACopyInOneStep) {
    FakeMeasureHost host;
    CdvRulerTool tool(host);
    tool.Activate();
    // Where nothing snaps, points fall on the working plane: the ground under the camera.
    tool.GetSnapEvent().SetWorkingPlane({0.0, 0.0, 1.0, 0.0}, {0.0, 0.0, 0.0});
    tool.SetMode(1);
    ASSERT_NE(tool.GetDistanceRuler(), nullptr);
    // Kept only to compare addresses later. The commit disposes of the tool's own ruler, so this
    // pointer must not be dereferenced after it.
    CsgDistanceRuler* own = tool.GetDistanceRuler();

    // Nothing under the cursor: the first click takes no point.
    Click(tool, MouseAt({0.5, 0.5, 0.0}));
    EXPECT_EQ(tool.GetStep(), 0);
    // With Ctrl it does, on the working plane.
    Click(tool, WithCtrl(MouseAt({0.0, 0.0, 0.0})));
    EXPECT_EQ(tool.GetStep(), 1);
    EXPECT_TRUE(host.committed.empty());
    // The second click needs no snap and finishes the ruler: the scene gets a copy.
    Click(tool, MouseAt({2.0, 0.0, 0.0}));
    ASSERT_EQ(host.committed.size(), 1u);
    CsgRuler* committed = host.committed.front().get();
    // A different address shows that the scene did not receive the tool's own object, whose life
    // ends with the commit.
    EXPECT_NE(committed, own);
    EXPECT_EQ(committed->GetRulerKind(), 1);
    EXPECT_NEAR(committed->ComputeDistance(), 2.0, 0.02);
    EXPECT_EQ(tool.GetDistanceRuler(), nullptr) << "the tool's own ruler went";
    EXPECT_FALSE(tool.IsCreating());

    // An angle ruler: a snapped apex, then two arms; the third click commits.
    tool.SetMode(2);
    host.view.Hit(6, {0.0, 0.0, 0.0}, 1);
    Click(tool, MouseAt({0.0, 0.0, 0.0}));
    // With the hits gone, both arms are placed without a snap and without Ctrl: only the first
    // point of a ruler has that condition.
    host.view.hits.clear();
    EXPECT_EQ(tool.GetStep(), 1);
    Click(tool, MouseAt({1.0, 0.0, 0.0}));
    // Still the distance ruler alone: two points do not complete an angle.
    EXPECT_EQ(host.committed.size(), 1u);
    Click(tool, MouseAt({0.0, 1.0, 0.0}));
    ASSERT_EQ(host.committed.size(), 2u);
    EXPECT_EQ(host.committed.back()->GetRulerKind(), 2);
    // The arms run along x and y from the origin, which makes a right angle.
    EXPECT_NEAR(host.committed.back()->ComputeAngle(), M_PI / 2.0, 0.02);
}

TEST(RulerTool, BackspaceStepsBackAndReturnStartsAgain) {
    FakeMeasureHost host;
    CdvRulerTool tool(host);
    tool.Activate();
    tool.SetMode(2);
    Click(tool, WithCtrl(MouseAt({0.0, 0.0, 0.0})));
    Click(tool, MouseAt({1.0, 0.0, 0.0}));
    // An ASSERT, because the Backspace check below means nothing unless two points were really
    // taken.
    ASSERT_EQ(tool.GetStep(), 2);
    tool.OnKeyPress(modeltest::Key(CdvTool::kKeyBackspace));
    EXPECT_EQ(tool.GetStep(), 1) << "an angle ruler steps back one point";
    tool.SetMode(1);
    // Ctrl is needed again, since after the change of mode this is a first point once more.
    Click(tool, WithCtrl(MouseAt({0.0, 0.0, 0.0})));
    tool.OnKeyPress(modeltest::Key(CdvTool::kKeyBackspace));
    EXPECT_EQ(tool.GetStep(), 0) << "a distance ruler restarts";
    tool.OnKeyPress(modeltest::Key(CdvTool::kKeyReturn));
    EXPECT_TRUE(tool.IsCreating());
    EXPECT_NE(tool.GetDistanceRuler(), nullptr);
    EXPECT_GE(host.selectionClears, 1);
    // Neither Backspace nor Return may commit an unfinished ruler.
    EXPECT_TRUE(host.committed.empty());
    // Picking instead: the unfinished ruler is freed (LeakSanitizer would tell) and the next press
    // looks for a ruler of the scene.
    Click(tool, WithCtrl(MouseAt({0.0, 0.0, 0.0})));
    tool.SetMode(0);
    EXPECT_EQ(tool.GetDistanceRuler(), nullptr);
    EXPECT_EQ(tool.GetStep(), -1);
    EXPECT_FALSE(tool.IsCreating());
    // OwnsRuler is true even though no ruler is held, so it cannot serve as a test for having one.
    EXPECT_TRUE(tool.OwnsRuler());
    EXPECT_TRUE(host.committed.empty());
}

TEST(RulerTool, DraggingAnExtremityOfAPickedRulerChangesTheEntityInPlace) {
    FakeMeasureHost host;
    // The ruler lives on the test's stack and stands for an entity of the scene: the tool may
    // change it but must never delete it.
    CsgDistanceRuler ruler({0.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
    host.selectedRuler = &ruler;
    CdvRulerTool tool(host);
    tool.Activate();
    // Refresh takes up the ruler that the host reports as selected; no click is involved.
    tool.Refresh();
    EXPECT_EQ(tool.GetDistanceRuler(), &ruler);
    // True also for a ruler that belongs to the test, so the answer says nothing about who deletes
    // it.
    EXPECT_TRUE(tool.OwnsRuler());
    EXPECT_EQ(tool.GetStep(), -1);
    // Held by reference, so that the second FormatMeasure below reads the measure the drag has put
    // into the same panel.
    const CdvkToolProperties& panel = *host.GetToolProperties(12);
    CztSaverPreferences preferences;
    preferences.m_nDistMeasurementUnits = 2;
    preferences.m_nMeasurementNbDecimals = 2;
    EXPECT_EQ(panel.FormatMeasure(preferences), u"1.00");

    // Press on B, drag it to (2, 1): the entity itself changes, nothing is committed.
    tool.OnMousePress(MouseAt({1.0, 0.0, 0.0}));
    // Steps count the ruler's points from 0, so 1 means that B is being moved.
    EXPECT_EQ(tool.GetStep(), 1);
    tool.OnMouseDrag(MouseAt({2.0, 1.0, 0.0}));
    tool.OnMouseRelease(MouseAt({2.0, 1.0, 0.0}));
    ExpectNear(ruler.LocalToWorldPoint(ruler.GetPointB()), {2.0, 1.0, 0.0}, 0.02);
    // The end that was not grabbed has to stay exactly where it was, hence the much tighter
    // tolerance than for B.
    ExpectNear(ruler.LocalToWorldPoint(ruler.GetPointA()), {0.0, 0.0, 0.0}, 1e-9);
    EXPECT_TRUE(host.committed.empty());
    EXPECT_GE(host.modified, 1) << "outside the undo history, yet the document must be saved";
    // The square root of 2 * 2 + 1 * 1 is 2.236, shown with two decimals.
    EXPECT_EQ(panel.FormatMeasure(preferences), u"2.24");

    // Deactivating forgets the scene's ruler without deleting it (ASan would tell).
    tool.Deactivate();
    EXPECT_EQ(tool.GetDistanceRuler(), nullptr);
    EXPECT_NEAR(ruler.ComputeDistance(), std::sqrt(5.0), 0.03);
}

TEST(RulerTool, InPickingModeAPressOnAnEndOfAScenesRulerTakesItAndGrabsThatEnd) {
    FakeMeasureHost host;
    // Declared before the tool, so it is destroyed after it and the tool never holds a ruler that
    // is already gone.
    CsgDistanceRuler ruler({0.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
    CdvRulerTool tool(host);
    tool.Activate();
    tool.SetMode(0);
    // Beside every ruler nothing is taken.
    tool.OnMousePress(MouseAt({1.0, 1.0, 0.0}));
    EXPECT_EQ(tool.GetDistanceRuler(), nullptr);
    EXPECT_EQ(host.selected, nullptr);
    // From here on the fake host reports this ruler under the cursor; the press before found none.
    host.rulerUnder = &ruler;
    tool.OnMousePress(MouseAt({1.0, 0.0, 0.0}));
    EXPECT_EQ(tool.GetDistanceRuler(), &ruler);
    // Taking a ruler also selects it in the host, so the scene's selection and the tool agree.
    EXPECT_EQ(host.selected, &ruler);
    EXPECT_EQ(tool.GetStep(), 1) << "end B is grabbed by the same press";
    tool.OnMouseDrag(MouseAt({1.0, 2.0, 0.0}));
    tool.OnMouseRelease(MouseAt({1.0, 2.0, 0.0}));
    ExpectNear(ruler.LocalToWorldPoint(ruler.GetPointB()), {1.0, 2.0, 0.0}, 0.02);
    EXPECT_TRUE(host.committed.empty());
    tool.Deactivate();
}

// The reference distance over a scene with four locators; 4 sits on 1.
struct ReferenceScene {
    ReferenceScene() {
        // The locators are in place before the activation, so that the tool starts on a complete
        // scene.
        host.locators = {
            {1, {0.0, 0.0, 0.0}}, {2, {2.0, 0.0, 0.0}}, {3, {0.0, 1.5, 0.0}}, {4, {0.0, 0.0, 0.0}}};
        tool.Activate();
    }
    // Makes the view report the locator and clicks where it lies now, since a scaling moves the
    // locators. The hits are cleared afterwards so that the next click does not find it again. An
    // unknown id throws from at().
    void Pick(int id) {
        host.HitLocator(id);
        Click(tool, MouseAt(host.locators.at(id)));
        host.view.hits.clear();
    }
    FakeMeasureHost host;
    CdvReferenceDistanceTool tool{host};
};

TEST(ReferenceDistanceTool, TwoLocatorsAndATypedLengthSetTheScale) {
    ReferenceScene s;
    ASSERT_NE(s.host.worldSpace, nullptr) << "activation made a world space";
    EXPECT_EQ(s.host.worldSpacesMade, 1);
    EXPECT_EQ(s.host.dataRefreshed, std::vector<int>{15000573}) << "the panel's reference length";
    // Emptied so that the next comparison sees only the refreshes caused by the first pick.
    s.host.dataRefreshed.clear();
    // The answer has to be ready before the second pick, because the question is asked and
    // answered within that click.
    s.host.answer = 2.5;
    s.Pick(1);
    EXPECT_EQ(s.host.dataRefreshed, (std::vector<int>{15000578, 15000577, 15000573}));
    EXPECT_EQ(s.tool.GetNextPoint(), 1);
    EXPECT_TRUE(s.host.asked.empty());
    s.Pick(2);
    ASSERT_EQ(s.host.asked.size(), 1u);
    const FakeMeasureHost::Asked& asked = s.host.asked.front();
    EXPECT_EQ(asked.title, "Reference Distance");
    EXPECT_EQ(asked.label, "Enter Distance m");
    EXPECT_DOUBLE_EQ(asked.proposed, 2.0) << "the scene distance";
    EXPECT_DOUBLE_EQ(asked.minimum, 0.01);
    EXPECT_DOUBLE_EQ(asked.maximum, 1000.0);
    EXPECT_EQ(asked.decimals, 2);
    // Starting from -1, which is no locator here, shows that GetReferenceIds really wrote both
    // values.
    std::int32_t a = -1;
    std::int32_t b = -1;
    ASSERT_TRUE(s.host.worldSpace->GetReferenceIds(a, b));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    // The unit scale holds the typed length itself and not the ratio 2.5 / 2 = 1.25 by which the
    // scene is scaled.
    EXPECT_DOUBLE_EQ(s.host.worldSpace->GetUnitScale(), 2.5);
    EXPECT_DOUBLE_EQ(s.tool.GetReferenceLength(), 2.5);
    // The scene was scaled once, by 2.5 / 2: the pair now lies 2.5 apart.
    EXPECT_EQ(s.host.scalings, 1);
    EXPECT_DOUBLE_EQ(s.host.worldSpace->GetReferenceDistance(), 2.5);
    CztVect3<double> middle;
    ASSERT_TRUE(s.tool.SnappedPoint(middle));
    // The scaling moved locator 2 from x = 2 to x = 2.5, so the middle of the pair lies at 1.25.
    ExpectNear(middle, {1.25, 0.0, 0.0});

    // Activating again finds the pair; a second activation makes no new world space.
    s.tool.Deactivate();
    s.tool.Activate();
    EXPECT_EQ(s.host.worldSpacesMade, 1);
    // The pair comes back from the world space: the tool is at 2, both points set, without a pick.
    EXPECT_EQ(s.tool.GetNextPoint(), 2);
    EXPECT_DOUBLE_EQ(s.tool.GetReferenceLength(), 2.5);
    EXPECT_DOUBLE_EQ(s.host.worldSpace->GetUnitScale(), 2.5);
}

TEST(ReferenceDistanceTool, TheProposedValueIsInTheDisplayUnitAndTypingItAgainKeepsTheScale) {
    ReferenceScene s;
    // Unit 1 has the factor 100, so the scene distance of 1.5 between locators 1 and 3 is proposed
    // as 150.
    s.host.unit = 1;
    s.host.unitName = "cm";
    s.host.answer = 150.0;
    s.Pick(1);
    s.Pick(3);
    ASSERT_EQ(s.host.asked.size(), 1u);
    EXPECT_DOUBLE_EQ(s.host.asked[0].proposed, 150.0);
    EXPECT_EQ(s.host.asked[0].label, "Enter Distance cm");
    // The typed 150 is converted back to metres before it is stored.
    EXPECT_DOUBLE_EQ(s.host.worldSpace->GetUnitScale(), 1.5);
    EXPECT_DOUBLE_EQ(s.host.worldSpace->GetReferenceDistance(), 1.5);
    // Scene distance and typed length are equal, so the factor is 1 and the locator does not move.
    ExpectNear(s.host.locators.at(3), {0.0, 1.5, 0.0});
    // Asking again needs no new picks; it works on the pair that is already set.
    EXPECT_TRUE(s.tool.AskReferenceDistance());
    ASSERT_EQ(s.host.asked.size(), 2u);
    EXPECT_DOUBLE_EQ(s.host.asked[1].proposed, 150.0);
    EXPECT_DOUBLE_EQ(s.host.worldSpace->GetUnitScale(), 1.5);
    ExpectNear(s.host.locators.at(3), {0.0, 1.5, 0.0});
    // Another length scales from there: 3 m doubles the scene.
    s.host.answer = 300.0;
    EXPECT_TRUE(s.tool.AskReferenceDistance());
    ExpectNear(s.host.locators.at(3), {0.0, 3.0, 0.0});
    // The bounds are in the display unit: 1500 mm is out of reach of the input.
    s.host.unit = 0;
    s.host.answer = 1500.0;
    EXPECT_FALSE(s.tool.AskReferenceDistance());
    // A refused answer leaves the scene at the size the last accepted one gave it; nothing is
    // scaled back.
    ExpectNear(s.host.locators.at(3), {0.0, 3.0, 0.0});
}

TEST(ReferenceDistanceTool, RefusedPairsAndAnswersResetTheReference) {
    struct Case {
        const char* name;
        int first;
        int second;
        std::optional<double> answer;
        // The number of points still held after both picks: 1 keeps the first point, 0 means the
        // whole reference was reset.
        int nextPoint;
        // Whether the pair got as far as the input at all. Equal or coincident locators are turned
        // down before it, since a distance of zero cannot be scaled to a length.
        bool asked;
    };
    // The range is 0.01 to 1000, so 0.001 and 1000.5 lie just outside. NaN needs its own row
    // because each ordered comparison with it is false, and a test for too small or too large
    // alone would let it pass.
    const Case cases[] = {
        {"the same locator twice leaves one point", 1, 1, 3.0, 1, false},
        {"coincident locators", 1, 4, 3.0, 0, false},
        {"a cancelled input", 1, 2, std::nullopt, 0, true},
        {"below the range", 1, 2, 0.001, 0, true},
        {"above the range", 1, 2, 1000.5, 0, true},
        {"not a number", 1, 2, std::nan(""), 0, true},
    };
    for (const Case& c : cases) {
        // A fresh scene for each row, so that no pair or scale is carried over from the one
        // before.
        ReferenceScene s;
        s.host.answer = c.answer;
        s.Pick(c.first);
        s.Pick(c.second);
        EXPECT_EQ(s.tool.GetNextPoint(), c.nextPoint) << c.name;
        EXPECT_EQ(!s.host.asked.empty(), c.asked) << c.name;
        // -1 marks an empty slot. The second one is empty in all rows, even where the first point
        // is kept.
        EXPECT_EQ(s.tool.GetReferenceIds()[1], -1) << c.name;
        EXPECT_DOUBLE_EQ(s.host.worldSpace->GetUnitScale(), 1.0) << c.name;
        EXPECT_EQ(s.host.scalings, 0) << c.name;
        EXPECT_FALSE(s.host.worldSpace->HasReferencePair()) << c.name << ": the world space keeps no pair";
        // Without a pair the world space reports a distance of 1, the same neutral value as the
        // unit scale.
        EXPECT_DOUBLE_EQ(s.host.worldSpace->GetReferenceDistance(), 1.0) << c.name;
    }
}

TEST(ReferenceDistanceTool, RedefiningAskesOnlyOverAPairAndADeclineKeepsIt) {
    ReferenceScene s;
    // With no pair set the answer is yes straight away, so a caller can go on without a special
    // case.
    EXPECT_TRUE(s.tool.ConfirmRedefineScale());
    EXPECT_TRUE(s.host.questions.empty()) << "nothing to redefine yet";
    s.host.answer = 4.0;
    s.Pick(1);
    s.Pick(2);
    ASSERT_TRUE(s.host.worldSpace->HasReferencePair());

    s.host.confirm = false;
    EXPECT_FALSE(s.tool.ConfirmRedefineScale());
    ASSERT_EQ(s.host.questions.size(), 1u);
    // The question starts with fields separated by bars. The first is 16 characters long and its
    // bar sits at index 16, so searching from 17 finds the second bar and only the first two
    // fields are compared.
    EXPECT_EQ(s.host.questions[0].substr(0, s.host.questions[0].find('|', 17)),
              "ResetRefDistance|Redefine Scale");
    EXPECT_EQ(s.host.returnsToDefault, 1);
    EXPECT_TRUE(s.host.worldSpace->HasReferencePair());

    s.host.confirm = true;
    EXPECT_TRUE(s.tool.ConfirmRedefineScale());
    // Consent alone already drops the pair; the caller does not have to reset it.
    EXPECT_FALSE(s.host.worldSpace->HasReferencePair());
    EXPECT_EQ(s.tool.GetNextPoint(), 0);
    // Backspace below the first point resets; a locator picked anew starts the pair again.
    s.tool.OnKeyPress(modeltest::Key(CdvTool::kKeyBackspace));
    EXPECT_EQ(s.tool.GetNextPoint(), 0);
    s.Pick(3);
    EXPECT_EQ(s.tool.GetNextPoint(), 1);
    s.tool.OnKeyPress(modeltest::Key(CdvTool::kKeyBackspace));
    // With one point set, Backspace takes that point away again and its slot returns to -1.
    EXPECT_EQ(s.tool.GetReferenceIds()[0], -1);
}

TEST(ReferenceDistanceTool, AReferencePointDraggedOntoAHiddenReconstructedLocatorStays) {
    ReferenceScene s;
    // Equal to the scene distance of locators 1 and 2, so the scaling factor is 1 and the
    // positions used for the drag stay as listed.
    s.host.answer = 2.0;
    s.Pick(1);
    s.Pick(2);
    ASSERT_EQ(s.host.asked.size(), 1u);
    s.host.locators[5] = {1.0, 1.0, 0.0};
    // Grabs the second point where locator 2 lies and lets it go over the given one. The hit is
    // set only after the press, so the target is found by the drag and not by the grab.
    const auto dragSecondOnto = [&](int id) {
        s.tool.OnMouseHover(MouseAt(s.host.locators.at(2)));
        s.tool.OnMousePress(MouseAt(s.host.locators.at(2)));
        s.host.HitLocator(id);
        s.tool.OnMouseDrag(MouseAt(s.host.locators.at(id)));
        s.tool.OnMouseRelease(MouseAt(s.host.locators.at(id)));
        s.host.view.hits.clear();
    };
    // The view hides the reconstructed locator 5: the drop leaves the pair and asks nothing.
    s.host.hiddenReconstructed = {5};
    dragSecondOnto(5);
    EXPECT_EQ(s.tool.GetReferenceIds(), (std::array<int, 2>{1, 2}));
    EXPECT_EQ(s.tool.GetNextPoint(), 2);
    // Still the one question from the first pair: an ignored drop must not ask again.
    EXPECT_EQ(s.host.asked.size(), 1u);
    // Shown, it takes the drop and the new pair is measured and asked for.
    s.host.hiddenReconstructed.clear();
    // The same gesture as before; only the hidden set differs, so the visibility alone decides
    // whether the drop counts.
    dragSecondOnto(5);
    EXPECT_EQ(s.tool.GetReferenceIds(), (std::array<int, 2>{1, 5}));
    EXPECT_EQ(s.host.asked.size(), 2u);
}

TEST(ReferenceDistanceTool, WithoutAWorldSpaceNothingIsAskedAndReleasesChangeNothing) {
    FakeMeasureHost host;
    host.locators = {{1, {0.0, 0.0, 0.0}}};
    // The tool is deliberately not activated, because activation is what makes the world space.
    CdvReferenceDistanceTool tool(host);
    EXPECT_FALSE(tool.AskReferenceDistance());
    host.HitLocator(1);
    Click(tool, MouseAt({0.0, 0.0, 0.0}));
    // The click lands on a reported locator and would count in an activated tool; without a world
    // space it takes no point.
    EXPECT_EQ(tool.GetNextPoint(), 0);
    EXPECT_TRUE(host.asked.empty());
}

} // namespace
