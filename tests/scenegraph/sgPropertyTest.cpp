/*
 * Reads and edits properties of selected scene nodes through the scene graph kernel and checks the
 * shown value, the stored value, the undo count and the notices sent. PropertyRows works as an
 * editor panel would: a request built by Ask names a property id and an optional sub-index, and
 * the kernel answers or applies it over the current selection. PropertyActions calls the undoable
 * setters and two transform actions directly. Nodes enter the database and the selection through
 * Add, so a test that wants a fresh set must clear the selection first.
 */
#include "database/elements/ztProperty.h"
#include "scenegraph/mesh/sg3DPrimitive.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgPropertyActions.h"
#include "scenegraph/sgWorldSpace.h"
#include "tests/scenegraph/nodeTestSupport.h"
#include "tests/scenegraph/propertyTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using proptest::KernelFixture;
using Vect = CztVect3<double>;

// The sub-index sent with this id picks one component: 1 is translation y, 4 and 5 are rotation y
// and z, 6 starts the scaling, 9 is pivot x, and 12 is past the end.
constexpr int kTransformId = 15000000;
constexpr int kXId = 15000001;
constexpr int kZId = 15000003;
constexpr int kSizeId = 15000004;
// Named properties share this one id; the sub-index is the position in the node's named list, and
// notices about them carry this id whichever name was edited.
constexpr int kNamedId = 15000499;

// A node with named properties of every type, recording the codes it was invalidated with.
class PropertyNode : public CsgTransformed {
public:
    // The order of these calls fixes the positions the tests use: 0 is Weight, 1 Note, 2 Count and
    // 3 Flag. A new property belongs at the end, or the sub-indexes and the static casts below
    // would meet the wrong type. Count and Flag keep their defaults, which the undo tests read
    // back as 0 and false.
    PropertyNode(double weight, const char* note) {
        auto* w = new CztDoubleProperty(CztString("Weight"));
        w->m_dValue = weight;
        AddNamedProperty(w, true);
        auto* n = new CztStringProperty(CztString("Note"));
        n->m_sValue = CztString(note);
        AddNamedProperty(n, true);
        AddNamedProperty(new CztIntProperty(CztString("Count")), true);
        AddNamedProperty(new CztBoolProperty(CztString("Flag")), true);
    }
    // Replaces the base behaviour and only records, so the list holds one code per invalidation,
    // in call order.
    void Invalidate(int code) override { invalidated.push_back(code); }
    std::vector<int> invalidated;
};

// A node whose second property is a bool, where a plane has its X count.
class BoolAtXNode : public CsgTransformed {
public:
    // The registered property is a member of the node, so it lives exactly as long as the node
    // does.
    BoolAtXNode() { AppendProperty(kXId, &m_flag); }
    CztBoolProperty m_flag{CztString("Toggle")};
};

// Every helper here acts on the whole selection, not on a given node, so what a test has selected
// decides what is read and changed.
class PropertyRows : public KernelFixture {
protected:
    // The kernel writes its answer into the request it was given, which is then returned. A param
    // of -1 stands for a property without a sub-index.
    CztDataControl Read(int id, int param = -1) {
        CztDataControl request = Ask(id, param);
        Sg().GetPropertyValue(request);
        return request;
    }
    // Range checks, grouping into an undo step and the notices all happen inside SetPropertyValue;
    // a refused value is seen only through its effects, since nothing is returned.
    void WriteInt(int id, int value, int param = -1) {
        CztDataControl request = Ask(id, param);
        request.SetInt(value);
        Sg().SetPropertyValue(request);
    }
    void WriteDouble(int id, double value, int param = -1) {
        CztDataControl request = Ask(id, param);
        request.SetDouble(value);
        Sg().SetPropertyValue(request);
    }
    // An empty answer must be a deliberate one: disabled, flagged as carrying named values, with
    // that list empty and no number set. Testing only for a missing number would also pass for a
    // request that got no answer at all.
    static bool NoCommonValue(const CztDataControl& r) {
        return !r.GetEnabled() && (r.GetSetFlags() & CztDataControl::kSetNamedValues) != 0 &&
               r.GetNamedValues().empty() && !r.HasInt() && !r.HasDouble();
    }
};

TEST_F(PropertyRows, DifferingCountsShowNoValueAndOneEditSetsAllAsOneUndoStep) {
    CsgPlane* a = Add(new CsgPlane(2.0f, 4, 1, 1));
    CsgPlane* b = Add(new CsgPlane(2.0f, 6, 1, 1));
    EXPECT_TRUE(NoCommonValue(Read(kXId)));

    // Taken after the nodes are added, so the comparison after the undo covers just the edit.
    const int before = kernel.GetUndoCount();
    WriteInt(kXId, 5);
    EXPECT_EQ(a->GetSubdivisions(), 5);
    EXPECT_EQ(b->GetSubdivisions(), 5);
    // The edit reached the mesh through the node's invalidation.
    EXPECT_EQ(a->GetFaceCount(), 5);
    CztDataControl shared = Read(kXId);
    EXPECT_TRUE(shared.GetEnabled());
    EXPECT_EQ(shared.GetInt(), 5);

    // A single step has to bring back two different old values, 4 and 6, so each node's own value
    // is recorded within the shared group.
    kernel.UndoSteps(1);
    EXPECT_EQ(a->GetSubdivisions(), 4);
    EXPECT_EQ(b->GetSubdivisions(), 6);
    EXPECT_EQ(a->GetFaceCount(), 4);
    EXPECT_EQ(kernel.GetUndoCount(), before);
    kernel.RedoSteps(1);
    EXPECT_EQ(a->GetSubdivisions(), 5);
    EXPECT_EQ(b->GetSubdivisions(), 5);
}

TEST_F(PropertyRows, CountsAndSizesOutsideTheirRangeAreRefused) {
    CsgPlane* plane = Add(new CsgPlane(2.0f, 3, 3, 1));
    proptest::RejectionRecorder rejected;
    struct Case {
        int id;
        double value;
        bool taken;
    };
    // The count range includes both ends: 1 and 40 are taken, 0 and 41 are not. The size bound is
    // exclusive: 0.001 itself is refused and 0.0011 is taken.
    const Case cases[] = {
        {kXId, 0, false},        {kXId, 41, false},       {kXId, -7, false},     {kXId, 1, true},
        {kXId, 40, true},        {kSizeId, 0.001, false}, {kSizeId, 0.0, false}, {kSizeId, -2.0, false},
        {kSizeId, 0.0011, true}, {kSizeId, 12.5, true},
    };
    // The cases run once per locale on the same plane, so state carries over: the second round
    // starts from 40 and 12.5, not from 3 and 2. That is why each case reads its own old value and
    // undo count first.
    proptest::UnderBothLocales([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.value));
            rejected.texts.clear();
            const int undo = kernel.GetUndoCount();
            const double old = c.id == kXId ? plane->GetSubdivisions() : plane->GetSize();
            if (c.id == kXId) {
                WriteInt(c.id, static_cast<int>(c.value));
            } else {
                WriteDouble(c.id, c.value);
            }
            const double now = c.id == kXId ? plane->GetSubdivisions() : plane->GetSize();
            if (c.taken) {
                EXPECT_TRUE(rejected.texts.empty());
                // Compared exactly: 0.0011 has to arrive as the same double, without rounding on
                // the way.
                EXPECT_EQ(now, c.value);
                EXPECT_EQ(kernel.GetUndoCount(), undo + 1);
            } else {
                ASSERT_EQ(rejected.texts.size(), 1u);
                // The text must be the same under both locales, so the bound is printed with a
                // point and not with a decimal comma.
                EXPECT_EQ(rejected.texts[0].ToUtf8(), c.id == kXId
                                                          ? "This value must be an integer between 1 and 40."
                                                          : "This value must be greater than 0.001.");
                EXPECT_EQ(now, old);
                EXPECT_EQ(kernel.GetUndoCount(), undo);
            }
        }
    });
    // A NaN size is no size above the bound.
    rejected.texts.clear();
    // Comparisons with NaN are false, so a check that refuses when "value <= 0.001" would let it
    // through; the value has to be required to be above the bound instead.
    WriteDouble(kSizeId, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(rejected.texts.size(), 1u);
    // 12.5 is the last size the table had accepted.
    EXPECT_DOUBLE_EQ(plane->GetSize(), 12.5);
}

TEST_F(PropertyRows, RotationsReadBackInDegreesWithinAHalfTurn) {
    CsgTransformed* node = Add(new CsgTransformed);
    struct Case {
        double stored, shown;
    };
    // Whole turns are taken off until the angle lies within -180 to 180: 190 - 360 = -170 and -725
    // + 720 = -5. Both ends stay as they are, so 180 and -180 do not turn into each other.
    for (const Case c :
         {Case{190, -170}, {-190, 170}, {180, 180}, {-180, -180}, {370, 10}, {-725, -5}, {45, 45}}) {
        // The transform holds radians, so the degrees of the table are converted before they are
        // stored, here as the y rotation that sub-index 4 reads.
        node->GetTransform().SetRotation({0.0, c.stored * 3.141592653589793 / 180.0, 0.0});
        CztDataControl r = Read(kTransformId, 4);
        EXPECT_TRUE(r.GetEnabled());
        EXPECT_NEAR(r.GetDouble(), c.shown, 1e-9) << c.stored;
    }
    // Editing in degrees stores radians.
    WriteDouble(kTransformId, 90.0, 5);
    EXPECT_NEAR(node->GetTransform().GetRotation().z, 3.141592653589793 / 2, 1e-15);
    // Sub-index 1 is a translation, so the number is stored as given, without the conversion from
    // degrees.
    WriteDouble(kTransformId, -2.5, 1);
    EXPECT_DOUBLE_EQ(node->GetTransform().GetTranslation().y, -2.5);
}

TEST_F(PropertyRows, NamedValuesAgreeWithinTheTolerance) {
    struct Case {
        double second;
        bool shared;
    };
    // The limit lies between the two differences: 1e-11 still counts as one shared value, 1e-9
    // does not.
    for (const Case c : {Case{1.0 + 1e-11, true}, {1.0 + 1e-9, false}, {1.0, true}}) {
        // Without this the nodes of the previous case would stay selected and take part in the
        // comparison.
        Db().ClearSelection(kKindEntity);
        Add(new PropertyNode(1.0, "same"));
        Add(new PropertyNode(c.second, "same"));
        CztDataControl weight = Read(kNamedId, 0);
        EXPECT_EQ(weight.GetEnabled(), c.shared) << c.second;
        if (c.shared) {
            // The shown value may come from either node, so it is compared with a margin wider
            // than the 1e-11 between them.
            EXPECT_NEAR(weight.GetDouble(), 1.0, 1e-10);
        }
        CztDataControl note = Read(kNamedId, 1);
        EXPECT_TRUE(note.GetEnabled());
        EXPECT_EQ(note.GetText().ToUtf8(), "same");
    }
    // A position past the named list has no value.
    EXPECT_TRUE(NoCommonValue(Read(kNamedId, 9)));
}

// Each edit is one request over two nodes with different starting values, and each of the four
// positions gets a value of its own type. The negative weight passes although a size set by id
// must be above 0.001.
TEST_F(PropertyRows, NamedEditsTakeEveryTypeWithoutARangeCheck) {
    PropertyNode* a = Add(new PropertyNode(1.0, "x"));
    PropertyNode* b = Add(new PropertyNode(2.0, "y"));
    CztDataControl text = Ask(kNamedId, 1);
    text.SetText(CztString("both"));
    Sg().SetPropertyValue(text);
    WriteInt(kNamedId, 0, 2); // 0 is outside the by-id range but a named count takes it
    WriteDouble(kNamedId, -3.0, 0);
    CztDataControl flag = Ask(kNamedId, 3);
    flag.SetBool(true);
    Sg().SetPropertyValue(flag);
    for (PropertyNode* n : {a, b}) {
        EXPECT_EQ(static_cast<CztStringProperty*>(n->GetNamedProperty(1))->m_sValue.ToUtf8(), "both");
        EXPECT_EQ(static_cast<CztIntProperty*>(n->GetNamedProperty(2))->m_nValue, 0);
        EXPECT_EQ(static_cast<CztDoubleProperty*>(n->GetNamedProperty(0))->m_dValue, -3.0);
        EXPECT_TRUE(static_cast<CztBoolProperty*>(n->GetNamedProperty(3))->m_bValue);
        // Every named setter invalidates with the named-property id.
        EXPECT_EQ(n->invalidated, std::vector<int>(4, kNamedId));
    }
    // Only the last edit, the flag, is taken back; the weight set just before it stays at -3.
    kernel.UndoSteps(1);
    EXPECT_FALSE(static_cast<CztBoolProperty*>(a->GetNamedProperty(3))->m_bValue);
    EXPECT_EQ(static_cast<CztDoubleProperty*>(a->GetNamedProperty(0))->m_dValue, -3.0);
}

// The world space answers the scaling and pivot sub-indexes 6 to 11 as checked, and its
// translation as unchecked but still readable.
TEST_F(PropertyRows, WorldSpaceScalingRowIsCheckedAndChangesNothing) {
    auto* space = Add(new CsgWorldSpace);
    space->GetTransform().SetTranslation({1, 2, 3});
    const CsgTransformValue before = space->GetTransform();
    WriteDouble(kTransformId, 4.0, 7);
    // Equality is written as "not different" here and below because the comparison the tests use
    // on transforms is operator!=.
    EXPECT_FALSE(space->GetTransform() != before);
    for (int row : {6, 7, 8, 9, 10, 11}) {
        CztDataControl r = Read(kTransformId, row);
        EXPECT_TRUE(r.GetChecked()) << row;
        EXPECT_TRUE(r.GetVisible()) << row;
    }
    EXPECT_FALSE(Read(kTransformId, 0).GetChecked());
    EXPECT_DOUBLE_EQ(Read(kTransformId, 1).GetDouble(), 2.0);
}

TEST_F(PropertyRows, LocatorRowsAreCheckedAndHaveNoScalingOrPivot) {
    Add(new CsgLocator(&Db()));
    CztDataControl translation = Read(kTransformId, 0);
    EXPECT_TRUE(translation.GetChecked());
    EXPECT_TRUE(translation.GetVisible());
    CztDataControl scaling = Read(kTransformId, 6);
    EXPECT_FALSE(scaling.GetChecked());
    EXPECT_FALSE(scaling.GetVisible());
    // A sub-index that names no component has no value.
    EXPECT_TRUE(NoCommonValue(Read(kTransformId, 12)));
}

TEST_F(PropertyRows, PivotRowMovesThePivotsOnlyInTheObjectMode) {
    for (int mode : {16, 32}) {
        Db().ClearSelection(kKindEntity);
        // The mode has to be in place before the write, because it decides whether the edit
        // reaches the pivots.
        scene.mode = mode;
        CsgTransformed* node = Add(new CsgTransformed);
        const CsgMatrix4 matrix = node->GetLocalMatrix();
        WriteDouble(kTransformId, 3.0, 9);
        // Moving a pivot never moves the node.
        EXPECT_TRUE(nodetest::Near(node->GetLocalMatrix(), matrix));
        // One write to sub-index 9 moves the pivot position and the scaling pivot together in mode
        // 16. In mode 32 both stay at 0.
        EXPECT_DOUBLE_EQ(node->GetTransform().GetPivotPosition().x, mode == 16 ? 3.0 : 0.0) << mode;
        EXPECT_DOUBLE_EQ(node->GetTransform().GetScalingPivot().x, mode == 16 ? 3.0 : 0.0) << mode;
    }
}

TEST_F(PropertyRows, ARefusalMidSelectionKeepsTheEarlierStepsAndClosesTheGroup) {
    // The selection lists the newest first: the toggle node is visited before the plane.
    CsgPlane* plane = Add(new CsgPlane(2.0f, 3, 3, 1));
    BoolAtXNode* toggle = Add(new BoolAtXNode);
    proptest::RejectionRecorder rejected;
    // Must exist before the edit, since it counts the updates sent during its lifetime.
    proptest::SceneGraphUpdates updates;
    // One request carries two values, and each node uses the one that fits its property's type:
    // the toggle takes true, while the plane takes 0, which is below its minimum of 1.
    CztDataControl request = Ask(kXId);
    request.SetInt(0);
    request.SetBool(true);
    Sg().SetPropertyValue(request);
    EXPECT_TRUE(toggle->m_flag.m_bValue);
    EXPECT_EQ(plane->GetSubdivisions(), 3);
    EXPECT_EQ(rejected.texts.size(), 1u);
    // One update for the node that was set, none for the refused one.
    EXPECT_EQ(updates.count, 1);

    // The group was closed: a later edit is an undo step of its own.
    Db().ClearSelection(kKindEntity);
    // Only the plane is selected again, so the next edit cannot touch the toggle.
    Db().AddToSelection(plane->m_nId);
    WriteInt(kXId, 7);
    // The first undo takes back the 7 alone and the second the toggle. Had the group stayed open,
    // the plane's edit would have joined it and one undo would have reverted both.
    kernel.UndoSteps(1);
    EXPECT_EQ(plane->GetSubdivisions(), 3);
    EXPECT_TRUE(toggle->m_flag.m_bValue);
    kernel.UndoSteps(1);
    EXPECT_FALSE(toggle->m_flag.m_bValue);
}

TEST_F(PropertyRows, NodesWithoutThePropertyAreSkipped) {
    Add(new CsgTransformed);
    EXPECT_TRUE(NoCommonValue(Read(kZId)));
    // The plain node is still selected beside the cube, yet the value shows as shared: a node
    // without the property does not count as a differing one. The last argument is the Z count.
    CsgCube* cube = Add(new CsgCube(1.0f, 1, 1, 2));
    CztDataControl z = Read(kZId);
    EXPECT_TRUE(z.GetEnabled());
    EXPECT_EQ(z.GetInt(), 2);
    WriteInt(kZId, 3);
    EXPECT_EQ(cube->GetZSubdivisions(), 3);
    // An id whose node has been removed from the database is skipped.
    kernel.RemoveEntity(cube->m_nId, false);
    EXPECT_TRUE(NoCommonValue(Read(kZId)));
    // The history still holds the edit made to the cube. It is dropped before the delete so that
    // no recorded step refers to a destroyed node.
    kernel.ClearUndoHistory();
    delete cube;
}

using PropertyActions = KernelFixture;

// Each edit writes the value already there, so a shortcut for unchanged values would show up as a
// missing undo step, refresh or modified mark.
TEST_F(PropertyActions, AnEditToTheSameValueIsRecordedAndStillRefreshes) {
    PropertyNode* node = Add(new PropertyNode(1.0, "n"));
    CsgPlane* plane = Add(new CsgPlane(2.0f, 3, 3, 1));
    struct Case {
        const char* what;
        std::function<void()> edit;
        // The id the property server is expected to be told about; edits by name report the shared
        // named id.
        int refreshed;
    };
    const Case cases[] = {
        {"int by id", [&] { Sg().SetIntPropertyByIdUndoable(plane, kXId, 3); }, kXId},
        {"double by id", [&] { Sg().SetDoublePropertyByIdUndoable(plane, kSizeId, 2.0); }, kSizeId},
        {"transform by id",
         [&] { Sg().SetTransformPropertyByIdUndoable(plane, kTransformId, plane->GetTransform()); },
         kTransformId},
        {"double by name", [&] { Sg().SetDoublePropertyUndoable(node, CztString("Weight"), 1.0); }, kNamedId},
        {"string by name", [&] { Sg().SetStringPropertyUndoable(node, CztString("Note"), CztString("n")); },
         kNamedId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before the edit and again before the undo, so that each has to set the mark
        // itself.
        Db().SetModified(false);
        server.refreshed.clear();
        const int undo = kernel.GetUndoCount();
        c.edit();
        EXPECT_EQ(kernel.GetUndoCount(), undo + 1);
        // The whole list is compared, so a second refresh would fail as well. After the undo the
        // test asks only that the refresh is among those sent.
        EXPECT_EQ(server.refreshed, (std::vector<std::pair<int, int>>{{c.refreshed, 31}}));
        EXPECT_TRUE(Db().IsModified());
        Db().SetModified(false);
        server.refreshed.clear();
        kernel.UndoSteps(1);
        EXPECT_TRUE(server.WasRefreshed(c.refreshed));
        EXPECT_TRUE(Db().IsModified());
    }
}

TEST_F(PropertyActions, ByNameActionsSetAndRestoreThroughTheName) {
    PropertyNode* node = Add(new PropertyNode(1.0, "before"));
    Sg().SetStringPropertyUndoable(node, CztString("Note"), CztString("after"));
    CztString text;
    ASSERT_TRUE(Sg().GetStringProperty(node, CztString("Note"), text));
    EXPECT_EQ(text.ToUtf8(), "after");
    Sg().SetIntPropertyUndoable(node, CztString("Count"), -4);
    Sg().SetBoolPropertyUndoable(node, CztString("Flag"), true);
    EXPECT_EQ(static_cast<CztIntProperty*>(node->FindPropertyByName(CztString("Count")))->m_nValue, -4);
    // Three edits by name made three separate steps, so all three must be undone to get back to
    // the start; the single redo below then returns only the first, the note.
    kernel.UndoSteps(3);
    ASSERT_TRUE(Sg().GetStringProperty(node, CztString("Note"), text));
    EXPECT_EQ(text.ToUtf8(), "before");
    EXPECT_EQ(static_cast<CztIntProperty*>(node->FindPropertyByName(CztString("Count")))->m_nValue, 0);
    EXPECT_FALSE(static_cast<CztBoolProperty*>(node->FindPropertyByName(CztString("Flag")))->m_bValue);
    kernel.RedoSteps(1);
    ASSERT_TRUE(Sg().GetStringProperty(node, CztString("Note"), text));
    EXPECT_EQ(text.ToUtf8(), "after");
    // A name the node lacks, or one of another type, records nothing.
    const int undo = kernel.GetUndoCount();
    Sg().SetStringPropertyUndoable(node, CztString("Missing"), CztString("x"));
    // Weight exists but is a double, so a string edit finds nothing to change, and reading it as a
    // string fails too.
    Sg().SetStringPropertyUndoable(node, CztString("Weight"), CztString("x"));
    EXPECT_EQ(kernel.GetUndoCount(), undo);
    EXPECT_FALSE(Sg().GetStringProperty(node, CztString("Weight"), text));
}

TEST_F(PropertyActions, GlobalTransformUndoRestoresTheComponentsButNotTheEditPivots) {
    CsgTransformed* node = Add(new CsgTransformed);
    // A reference to the node's live transform: the later checks on t see what the action did,
    // while original is a copy taken before it.
    CsgTransformValue& t = node->GetTransform();
    t.SetTranslation({1, 2, 3});
    t.SetRotation({0.1, 0.2, 0.3});
    t.SetScaling({2, 2, 2});
    t.SetRotationAxis({0.01, 0, 0});
    t.SetRotationPivot({0.5, 0, 0});
    t.SetScalingPivot({0, 0.5, 0});
    t.SetFirstEditPivot(7, 7, 7);
    const CsgTransformValue original = t;

    CsgTransformValue moved;
    moved.SetTranslation({-4, 0, 9});
    // Differs from the node's own (7, 7, 7) to show that the action leaves the first edit pivot
    // alone. The comparison ignores this pivot too, or t could not equal moved below.
    moved.SetFirstEditPivot(1, 1, 1);
    Db().SetModified(false);
    server.refreshed.clear();
    proptest::SceneGraphUpdates updates;
    Sg().DoAction(new CsgGlobalTransformAction(node, moved), false);
    EXPECT_FALSE(t != moved);
    EXPECT_TRUE(nodetest::Near(t.GetFirstEditPivot(), {7, 7, 7}));

    // Changed between do and undo, so an undo that put back a saved copy of the whole transform
    // would bring back 7 and fail.
    t.SetFirstEditPivot(5, 5, 5);
    kernel.UndoSteps(1);
    EXPECT_FALSE(t != original);
    EXPECT_TRUE(nodetest::Near(node->GetLocalMatrix(), original.GetMatrix()));
    EXPECT_TRUE(nodetest::Near(t.GetFirstEditPivot(), {5, 5, 5}));
    kernel.RedoSteps(1);
    EXPECT_FALSE(t != moved);
    // One update each for the do, the undo and the redo. Unlike the property edits above, this
    // action neither marks the database modified nor refreshes the property server.
    EXPECT_EQ(updates.count, 3);
    EXPECT_FALSE(Db().IsModified());
    EXPECT_TRUE(server.refreshed.empty());
}

TEST_F(PropertyActions, ValidatingWithoutAWorldSpaceChangesNothing) {
    CsgTransformed* node = Add(new CsgTransformed);
    node->GetTransform().SetTranslation({3, 4, 5});
    const CsgTransformValue before = node->GetTransform();
    // With no world space set, the action captures a default transform and a ratio of 1, which
    // makes do, undo and redo leave the node as it is.
    auto* action = new CsgValidateWorldSpaceAction(&Sg());
    EXPECT_FALSE(action->GetCapturedTransform() != CsgTransformValue());
    EXPECT_EQ(action->GetScaleRatio(), 1.0);
    Sg().DoAction(action, false);
    kernel.UndoSteps(1);
    kernel.RedoSteps(1);
    EXPECT_FALSE(node->GetTransform() != before);

    // A null kernel is allowed too.
    CsgValidateWorldSpaceAction detached(nullptr);
    detached.Do();
    detached.Undo();
    EXPECT_EQ(detached.GetScaleRatio(), 1.0);
}

// The ratio is 3.0 / 1.5 = 2. The world space is changed after the action is built, so reading it
// late would give 9 for z and another ratio.
TEST_F(PropertyActions, ValidatingCapturesTheWorldSpaceAtConstruction) {
    CsgWorldSpace space;
    space.GetTransform().SetTranslation({0, 0, 2});
    space.SetUnitScale(3.0);
    space.SetReferenceDistance(1.5);
    Sg().SetWorldSpace(&space);
    CsgValidateWorldSpaceAction action(&Sg());
    space.GetTransform().SetTranslation({9, 9, 9});
    space.SetUnitScale(10.0);
    EXPECT_DOUBLE_EQ(action.GetCapturedTransform().GetTranslation().z, 2.0);
    EXPECT_DOUBLE_EQ(action.GetScaleRatio(), 2.0);
    // The world space is a local of this test, so the kernel's pointer to it is cleared before it
    // goes out of scope.
    Sg().SetWorldSpace(nullptr);
}

} // namespace
