/*
 * Drives the modelling sub-kernel the way bound widgets do: a request with an id, a tool type and
 * a component goes through the data server, and the kernel reads or writes the property set of
 * that type. The tests then compare the reply, the property set, the ordered list of refreshed ids
 * and the codes of the tool-update notifications. Later tests cover what lies beyond the tool
 * sets: focal changes with undo, commands, world-space calls, reset and load. The refresh list
 * grows over a whole test, so tests that need an exact list clear it before the step they check.
 */
#include "database/elements/ztShot.h"
#include "database/modelling/ztToolProperties.h"
#include "foundation/ztPath.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgWorldSpace.h"
#include "tests/modelling/kernel/dravikTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <typeinfo>

namespace {

// These numbers are the tool types under which the kernel keeps its property sets. Requests carry
// the same numbers to say which set they mean.
constexpr int kCreateLine = 1;
constexpr int kCreateFace = 2;
constexpr int kWorkingPlane = 3;
constexpr int kExtrude = 6;
constexpr int kPin = 10;
constexpr int kMonoCalibration = 20;

// The working-plane kind is one value for every working-plane set of the program: each test
// starts from kind 0 and leaves it there.
class DravikData : public ::testing::Test {
protected:
    void SetUp() override { doc.Dravik().GetToolProperties(kWorkingPlane)->SetPlaneKind(0); }
    void TearDown() override { doc.Dravik().GetToolProperties(kWorkingPlane)->SetPlaneKind(0); }

    // The result is dereferenced without a check, so the type must have a set. Types such as 0 or
    // 14 give null and may only be asked for through GetToolProperties itself.
    CdvkToolProperties& Tool(int type) { return *doc.Dravik().GetToolProperties(type); }
    static void Bool(CztDataControl& c, bool b) { c.SetBool(b); }

    // GoogleTest builds a new fixture for each test, so every test begins with its own document,
    // empty undo list and empty refresh list. Only the plane kind outlives it.
    DravikDocument doc;
};

TEST_F(DravikData, RegistersItsDataAndCommandBlocks) {
    std::vector<std::pair<int, char>> mine;
    // All four kernels of the document register at the same server, so the list is first cut down
    // to the id range of the modelling kernel.
    for (const auto& entry : doc.server.registered) {
        if (entry.first >= 8000000 && entry.first <= 8000099) {
            mine.push_back(entry);
        }
    }
    // The data ids 8000003 to 8000061 are 59 and the command ids 8000064 to 8000083 are 20. Index
    // 58 is therefore the last data id and index 59 the first command.
    ASSERT_EQ(mine.size(), 59u + 20u);
    EXPECT_EQ(mine.front(), std::make_pair(8000003, 'd'));
    EXPECT_EQ(mine[58], std::make_pair(8000061, 'd'));
    EXPECT_EQ(mine[59], std::make_pair(8000064, 'c'));
    EXPECT_EQ(mine.back(), std::make_pair(8000083, 'c'));
}

TEST_F(DravikData, ToolSetsSitAtTheirTypes) {
    struct Case {
        int type;
        const std::type_info* cls;
    };
    const Case cases[] = {
        {1, &typeid(CdvkToolCreateLineProperties)},  {3, &typeid(CdvkToolWorkingPlaneProperties)},
        {7, &typeid(CdvkToolSplitProperties)},       {13, &typeid(CdvkToolMarkerProperties)},
        {15, &typeid(CdvkToolWorldSpaceProperties)}, {21, &typeid(CdvkToolMaterialCaptureProperties)}};
    for (const Case& c : cases) {
        CdvkToolProperties* set = doc.Dravik().GetToolProperties(c.type);
        ASSERT_NE(set, nullptr) << c.type;
        // typeid of the dereferenced pointer gives the class of the object itself, not the
        // CdvkToolProperties base it is reached through.
        EXPECT_EQ(typeid(*set), *c.cls) << c.type;
    }
    // Type 14 is a gap inside the used range. It must give null just like numbers outside the
    // range, because callers rely on null to tell that a tool has no set.
    for (int type : {-1, 0, 14, 22, 24, 25, 1000}) {
        EXPECT_EQ(doc.Dravik().GetToolProperties(type), nullptr) << type;
    }
}

TEST_F(DravikData, AToolTypeWithoutASetIsDisabledAndIgnored) {
    for (int id : {8000004, 8000015, 8000027, 8000053, 8000059}) {
        const CztDataControl reply = doc.Get(id, 14, 0);
        EXPECT_FALSE(reply.GetEnabled()) << id;
        EXPECT_TRUE(reply.GetUnhandled()) << id;
    }
    // The recorder subscribes in its constructor, so it only sees notifications sent after this
    // point.
    ToolUpdateRecorder updates;
    for (int id : {8000004, 8000017, 8000027, 8000054}) {
        doc.Set(id, 14, [](CztDataControl& c) { c.SetBool(true); });
    }
    EXPECT_TRUE(doc.server.refreshed.empty());
    EXPECT_TRUE(updates.codes.empty());
}

// Every tool id of a set answers, but for the ids without a value, which are only enabled, and
// those that need state the document lacks here (an unlocked placement, no mono-calibration shot).
// The ids beside the tool block are not touched at all.
TEST_F(DravikData, EveryToolIdAnswersButTheIdsWithoutAValue) {
    // The three lists do not overlap. Ids without a value and ids lacking state both come back
    // unhandled, but only the first are also required to be enabled. The outside ids must come
    // back with neither flag written.
    const std::set<int> withoutValue{8000005, 8000023, 8000044, 8000047};
    const std::set<int> lackingState{8000033, 8000054, 8000055, 8000056};
    const std::set<int> outside{8000003, 8000060};
    constexpr int kMaterialCapture = 21;
    for (int id = 8000003; id <= 8000060; ++id) {
        // Ids 8000057 and 8000058 belong to the material capture set and would go unanswered for
        // the working plane, so they are asked of type 21.
        const int type = id == 8000057 || id == 8000058 ? kMaterialCapture : kWorkingPlane;
        const CztDataControl reply = doc.Get(id, type, 1);
        const bool gap = withoutValue.count(id) == 1;
        EXPECT_EQ(reply.GetUnhandled(), gap || lackingState.count(id) == 1 || outside.count(id) == 1) << id;
        if (gap) {
            EXPECT_TRUE(reply.GetEnabled()) << id;
        }
        // The set flags tell whether the kernel wrote the enabled or visible state at all. Reading
        // GetEnabled alone could not tell a written value from the default.
        const bool touched =
            (reply.GetSetFlags() & (CztDataControl::kSetEnabled | CztDataControl::kSetVisible)) != 0;
        EXPECT_EQ(touched, outside.count(id) == 0) << id;
    }
}

TEST_F(DravikData, AxisFlagsFollowThePlaneKind) {
    CdvkToolProperties& plane = Tool(kCreateFace);
    plane.SetAxisX(false);
    plane.SetAxisY(true);
    plane.SetAxisZ(false);
    CztDataControl y = doc.Get(8000015, kCreateFace, 1);
    EXPECT_TRUE(y.HasBool());
    EXPECT_TRUE(y.GetBool());
    EXPECT_TRUE(y.GetEnabled());

    // With kind 2 the y axis still answers a bool, but as false and disabled, although true is
    // stored in the set. A widget thus shows an empty, inactive box, not a stale tick.
    doc.Set(8000021, kCreateFace, [](CztDataControl& c) { c.SetInt(2); });
    const CztDataControl off = doc.Get(8000015, kCreateFace, 1);
    EXPECT_TRUE(off.HasBool());
    EXPECT_FALSE(off.GetBool());
    EXPECT_FALSE(off.GetEnabled());
    EXPECT_FALSE(doc.Get(8000016, kCreateFace, 1).GetEnabled());
    // Only the user-defined plane has the plane flag.
    EXPECT_FALSE(doc.Get(8000020, kCreateFace).GetEnabled());
    doc.Set(8000021, kCreateFace, [](CztDataControl& c) { c.SetInt(4); });
    EXPECT_TRUE(doc.Get(8000020, kCreateFace).GetEnabled());
    // A set that is no working plane answers kind -1.
    EXPECT_FALSE(doc.Get(8000015, kExtrude, 0).GetEnabled());
}

// The component picks the axis: 0 is x, 1 is y and 2 is z. Setting true turns (false, true, false)
// into (false, false, true) for component 2, while false only clears the named axis, so all three
// can end up off.
TEST_F(DravikData, SettingAnAxisClearsTheOthersOnlyWhenTrue) {
    struct Case {
        int component;
        bool value;
        bool x, y, z;
    };
    // Every case starts from (false, true, false).
    const Case cases[] = {{0, true, true, false, false},
                          {0, false, false, true, false},
                          {2, true, false, false, true},
                          {1, false, false, false, false},
                          {5, true, false, true, false}};
    for (const Case& c : cases) {
        CdvkToolProperties& plane = Tool(kWorkingPlane);
        plane.SetAxisX(false);
        plane.SetAxisY(true);
        plane.SetAxisZ(false);
        doc.server.refreshed.clear();
        doc.Set(
            8000015, kWorkingPlane, [&](CztDataControl& r) { r.SetBool(c.value); }, c.component);
        EXPECT_EQ(plane.GetAxisX(), c.x) << c.component << c.value;
        EXPECT_EQ(plane.GetAxisY(), c.y) << c.component << c.value;
        EXPECT_EQ(plane.GetAxisZ(), c.z) << c.component << c.value;
        // The refreshes are the same in every case, even for component 5, which names no axis and
        // changes nothing.
        EXPECT_EQ(doc.server.RefreshedIds(), (std::vector<int>{15000635, 8000015}));
    }
}

TEST_F(DravikData, ThePairAndTheChoicesAreRadioItems) {
    CdvkToolProperties& plane = Tool(kWorkingPlane);
    // The value sent is false and the item is chosen all the same: for the pair and the choices
    // the component alone decides. Component 0 names neither half of the pair, so it leaves the
    // last choice standing.
    doc.Set(
        8000016, kWorkingPlane, [](CztDataControl& c) { c.SetBool(false); }, 1);
    EXPECT_TRUE(plane.GetFirstOfPair());
    EXPECT_FALSE(plane.GetSecondOfPair());
    doc.Set(
        8000016, kWorkingPlane, [](CztDataControl& c) { c.SetBool(false); }, 2);
    EXPECT_FALSE(plane.GetFirstOfPair());
    EXPECT_TRUE(plane.GetSecondOfPair());
    doc.Set(
        8000016, kWorkingPlane, [](CztDataControl& c) { c.SetBool(true); }, 0);
    EXPECT_TRUE(plane.GetSecondOfPair());

    CdvkToolProperties& pin = Tool(kPin);
    doc.Set(
        8000025, kPin, [](CztDataControl& c) { c.SetBool(false); }, 1);
    EXPECT_EQ(std::vector<bool>({pin.GetChoice0(), pin.GetChoice1(), pin.GetChoice2()}),
              std::vector<bool>({false, true, false}));
    EXPECT_TRUE(doc.Get(8000025, kPin, 1).GetBool());
    EXPECT_FALSE(doc.Get(8000025, kPin, 2).GetBool());
}

TEST_F(DravikData, ANegativeExtrudeDepthTakesTheUnitScale) {
    CsgWorldSpace world;
    world.SetUnitScale(2540.6);
    doc.CsgKernel::SetWorldSpace(&world);
    ToolUpdateRecorder updates;
    doc.Set(8000027, kExtrude, [](CztDataControl& c) { c.SetDouble(-5.0); });
    // A negative depth is not stored. It is replaced by a default drawn from the world's unit
    // scale: a thousandth of 2540.6, with the digits after 2.54 dropped.
    EXPECT_DOUBLE_EQ(Tool(kExtrude).GetExtrudeDepth(), 2.54);
    // The replaced value costs one more refresh of 8000027, ahead of the usual ones.
    EXPECT_EQ(doc.server.RefreshedIds(), (std::vector<int>{8000027, 15000635, 8000027}));
    EXPECT_EQ(updates.codes, std::vector<int>{0});

    doc.Set(8000027, kExtrude, [](CztDataControl& c) { c.SetDouble(3.5); });
    EXPECT_DOUBLE_EQ(doc.Get(8000027, kExtrude).GetDouble(), 3.5);
    // The world lives on this test's stack, while the document is a fixture member and is
    // destroyed later, so the pointer has to be taken back here.
    doc.CsgKernel::SetWorldSpace(nullptr);
}

TEST_F(DravikData, RefreshesAndNotificationsOfASet) {
    struct Case {
        int id;
        int type;
        std::vector<int> refreshed;
        std::size_t notified;
    };
    // Order matters in these lists: the ids that depend on the changed value come first and the
    // changed id itself comes last. That is why 8000034 appears twice, once among the placement
    // ids and once as the id that was set. The last two ids belong to no tool set and are sent
    // with type -1.
    const Case cases[] = {
        {8000004, kCreateLine, {15000635, 8000004}, 0},
        {8000006, kCreateLine, {8000006}, 0},
        {8000017, kCreateLine, {8000017}, 1},
        {8000021, kCreateFace, {8000020, 8000015, 8000016, 8000021}, 1},
        {8000034, 5, {8000032, 8000033, 8000034, 8000035, 8000036, 8000037, 15000635, 8000034}, 1},
        {8000041, 13, {15000635, 8000041}, 0},
        {8000052, 18, {8000052}, 1},
        {8000003, -1, {8000003}, 0},
        {8000060, -1, {8000060}, 0},
    };
    for (const Case& c : cases) {
        doc.server.refreshed.clear();
        ToolUpdateRecorder updates;
        doc.Set(c.id, c.type, [](CztDataControl& r) { r.SetBool(false); });
        EXPECT_EQ(doc.server.RefreshedIds(), c.refreshed) << c.id;
        EXPECT_EQ(updates.codes.size(), c.notified) << c.id;
    }
}

// Entry 0 of the plane list changes its text with the image plane. Reset forgets the image plane,
// so the entry goes back to None.
TEST_F(DravikData, ThePlaneListNamesTheImagePlaneOnlyWhenThereIsOne) {
    CztDataControl list = doc.Get(8000022, kWorkingPlane);
    ASSERT_EQ(list.GetNamedValues().size(), 5u);
    EXPECT_EQ(list.GetNamedValues().at(0)->GetText(), CztString(u"None"));
    EXPECT_EQ(list.GetNamedValues().at(4)->GetText(), CztString(u"User Defined"));
    doc.Dravik().SetImagePlanePresent(true);
    list = doc.Get(8000022, kWorkingPlane);
    EXPECT_EQ(list.GetNamedValues().at(0)->GetText(), CztString(u"Image"));
    doc.Dravik().Reset();
    EXPECT_EQ(doc.Get(8000022, kWorkingPlane).GetNamedValues().at(0)->GetText(), CztString(u"None"));
}

TEST_F(DravikData, TheMoviePathIsRootedInTheProgramFolder) {
    const CztString folder = ZtGetModuleFolder();
    EXPECT_EQ(doc.Get(8000061).GetText(), folder + CztString(u"Object.mov"));
    doc.Set(8000061, -1, [](CztDataControl& c) { c.SetText(CztString(u"movies/take.mov")); });
    EXPECT_EQ(doc.Get(8000061).GetText(), folder + CztString(u"movies/take.mov"));
    // An absolute path is kept as it was sent, while a relative one is answered with the program
    // folder in front.
    doc.Set(8000061, -1, [](CztDataControl& c) { c.SetText(CztString(u"/tmp/take.mov")); });
    EXPECT_EQ(doc.Dravik().GetMoviePath(), CztString(u"/tmp/take.mov"));
    // Two sets give two refreshes; the reads in between add none.
    EXPECT_EQ(doc.server.RefreshedIds(), (std::vector<int>{8000061, 8000061}));
}

TEST_F(DravikData, MonoCalibrationFocalChangesThroughOneUndoGroup) {
    auto owned = std::make_unique<CztShot>();
    owned->SetKind(CztShot::kKindPlanar);
    owned->SetImageSize(4000, 3000);
    owned->SetFrameRange(0, 0, 1); // a record for the document's current frame 0
    owned->ResetCameraFrames(49);
    // Ownership moves to the document below, so the test keeps a plain pointer to look at the
    // shot's camera record afterwards.
    CztShot* shot = owned.get();
    const std::int32_t id = doc.CshotKernel::AddShot(std::move(owned));
    ASSERT_NE(id, -1);
    CztCamParam before;
    ASSERT_TRUE(shot->m_camera.GetFrameParams(before, doc.Db().GetCurrentFrame()));

    // Without a shot the ids answer nothing and change nothing.
    EXPECT_TRUE(doc.Get(8000054, kMonoCalibration).GetUnhandled());
    EXPECT_FALSE(doc.Get(8000056, kMonoCalibration).GetVisible());
    doc.Dravik().SetMonoCalibrationShot(shot);

    ToolUpdateRecorder updates;
    // The count is taken here because only the difference matters: each accepted change must add
    // exactly one undo step.
    const int steps = doc.Actions().GetUndoCount();
    // A focal length of 9.0 is turned down: the notification still goes out, but the camera record
    // stays as it was and no undo step appears.
    doc.Set(8000054, kMonoCalibration, [](CztDataControl& c) { c.SetDouble(9.0); });
    EXPECT_EQ(updates.codes, std::vector<int>{0});
    EXPECT_EQ(doc.Actions().GetUndoCount(), steps);
    CztCamParam record;
    ASSERT_TRUE(shot->m_camera.GetFrameParams(record, doc.Db().GetCurrentFrame()));
    EXPECT_EQ(record.focal, before.focal);

    doc.server.refreshed.clear();
    doc.Set(8000054, kMonoCalibration, [](CztDataControl& c) { c.SetDouble(50.0); });
    ASSERT_TRUE(shot->m_camera.GetFrameParams(record, doc.Db().GetCurrentFrame()));
    // The record holds the focal length in pixels while the widget works in 35 mm terms: 50 * 3000
    // / 24 = 6250, with 3000 the image height and 24 the height of the film frame in millimetres.
    EXPECT_DOUBLE_EQ(record.focal, 6250.0);
    EXPECT_EQ(doc.Actions().GetUndoCount(), steps + 1);
    const std::vector<int> refreshed = doc.server.RefreshedIds();
    EXPECT_NE(std::find(refreshed.begin(), refreshed.end(), 4000053), refreshed.end());
    EXPECT_EQ(refreshed.back(), 8000054);
    const CztDataControl focal = doc.Get(8000054, kMonoCalibration);
    EXPECT_DOUBLE_EQ(focal.GetDouble(), 50.0);
    EXPECT_FALSE(focal.GetEnabled()); // no calibrated camera node shows the shot
    EXPECT_DOUBLE_EQ(static_cast<CdvkToolMonoCalibrationProperties&>(Tool(kMonoCalibration)).GetFocal35(),
                     50.0);

    doc.Set(8000055, kMonoCalibration, [](CztDataControl& c) { c.SetDouble(-0.1); });
    EXPECT_DOUBLE_EQ(doc.Get(8000055, kMonoCalibration).GetDouble(), -0.1);
    EXPECT_EQ(doc.Actions().GetUndoCount(), steps + 2);

    // Two steps are taken back at once, the distortion change and then the focal change, which
    // returns both values to those of the first record.
    doc.Actions().Undo(2, false);
    ASSERT_TRUE(shot->m_camera.GetFrameParams(record, doc.Db().GetCurrentFrame()));
    EXPECT_EQ(record.focal, before.focal);
    EXPECT_EQ(record.disto[0], before.disto[0]);

    // Another set, or a shot that is no planar photo, answers nothing.
    EXPECT_TRUE(doc.Get(8000054, kExtrude).GetUnhandled());
    // The kind is changed on the shot that is still set, so the ids must look at it on each
    // request and not only when the shot is handed over.
    shot->SetKind(CztShot::kKindSpherical);
    const CztDataControl hidden = doc.Get(8000054, kMonoCalibration);
    EXPECT_FALSE(hidden.GetVisible());
    EXPECT_TRUE(hidden.GetUnhandled());
    EXPECT_FALSE(doc.Get(8000056, kMonoCalibration).GetVisible());
    doc.Dravik().SetMonoCalibrationShot(nullptr);
}

TEST_F(DravikData, CommandsAnswerAsTheirTable) {
    struct Case {
        int id;
        bool enabled;
        bool object; // answers its remembered value as an object
    };
    // A command is run first and then asked for its state. Entries marked as object hand back the
    // component they were run with; the others only report whether they are enabled.
    const Case cases[] = {{8000064, true, true},   {8000065, true, true},  {8000067, true, false},
                          {8000069, true, true},   {8000070, true, true},  {8000071, true, true},
                          {8000072, true, true},   {8000073, true, false}, {8000074, false, false},
                          {8000077, false, false}, {8000078, true, false}, {8000083, true, false}};
    for (const Case& c : cases) {
        CztDataControl run;
        // The third argument is the component, and 7 is the value that the remembering commands
        // are expected to keep.
        run.Init(c.id, -1, 7, -1);
        doc.server.SetValue(run);
        const CztDataControl update = doc.Get(c.id);
        EXPECT_FALSE(update.GetUnhandled()) << c.id;
        EXPECT_EQ(update.GetEnabled(), c.enabled) << c.id;
        EXPECT_EQ((update.GetSetFlags() & CztDataControl::kSetObject) != 0, c.object) << c.id;
        if (c.object) {
            // The pointer field carries a plain number here, not an address, so it is cast back to
            // an integer and must not be dereferenced.
            EXPECT_EQ(reinterpret_cast<std::intptr_t>(update.GetPointer()), 7) << c.id;
        }
    }
    EXPECT_EQ(doc.Dravik().m_nSelectionMode, 7);
    EXPECT_EQ(doc.Dravik().m_nToolCode, 7);

    doc.server.refreshed.clear();
    CztDataControl scene;
    // Command 8000066 remembers its component too, but answers it as an int and refreshes 15000635
    // when it runs.
    scene.Init(8000066, -1, 3, -1);
    doc.server.SetValue(scene);
    EXPECT_EQ(doc.Get(8000066).GetInt(), 3);
    EXPECT_EQ(doc.server.RefreshedIds(), std::vector<int>{15000635});

    doc.Dravik().Reset();
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(doc.Get(8000071).GetPointer()), 0);
    EXPECT_EQ(doc.Get(8000066).GetInt(), 0);
    EXPECT_EQ(doc.Dravik().GetMode(), 1);
}

TEST_F(DravikData, ToolUpdateCommandsNotifyTheirCodes) {
    ToolUpdateRecorder updates;
    doc.server.Send(8000078, -1);
    doc.server.Send(8000079, -1);
    // These two commands notify with codes 1 and 2, whereas an ordinary change of a tool setting
    // notifies with code 0.
    EXPECT_EQ(updates.codes, (std::vector<int>{1, 2}));
}

TEST_F(DravikData, WorldSpaceCommandsReachTheSceneWhenThereIsOne) {
    // With no scene set, the four commands must return without touching one. This round comes
    // first because the scene would otherwise already be there.
    for (int id : {8000080, 8000081, 8000082, 8000083}) {
        doc.server.Send(id, -1); // no scene yet: nothing happens
    }
    WorldSpaceScene scene;
    doc.CsgKernel::SetScene(&scene);
    for (int id : {8000080, 8000081, 8000082, 8000083}) {
        doc.server.Send(id, -1);
    }
    // Of the four commands two validate the world space and two refresh its tool, so each counter
    // ends at 2.
    EXPECT_EQ(scene.validated, 2);
    EXPECT_EQ(scene.refreshed, 2);
    doc.CsgKernel::SetScene(nullptr);
}

TEST_F(DravikData, ToolWidgetRefreshesByToolType) {
    struct Case {
        int type;
        std::vector<int> ids;
    };
    // For type 2 the list is the same as the one that setting the plane kind refreshes. Types 3
    // and 0 refresh nothing, and every refresh carries the flags 31.
    const Case cases[] = {{2, {8000020, 8000015, 8000016, 8000021}},
                          {12, {8000042, 8000044, 8000043, 15000567}},
                          {16, {15000573, 15000574, 15000577, 8000082, 8000083}},
                          {18, {8000048, 8000049, 8000050, 8000051, 8000052, 8000078, 8000079}},
                          {3, {}},
                          {0, {}}};
    for (const Case& c : cases) {
        doc.server.refreshed.clear();
        doc.Dravik().RefreshToolWidgets(c.type);
        EXPECT_EQ(doc.server.RefreshedIds(), c.ids) << c.type;
        for (const auto& entry : doc.server.refreshed) {
            EXPECT_EQ(entry.second, 31);
        }
    }
}

// Reset returns the document's own choices to their start, mode 1 and tool code 0, but the
// property sets belong to the user's settings and keep their values.
TEST_F(DravikData, ResetKeepsTheToolSettings) {
    Tool(kExtrude).SetExtrudeOffset(4.0);
    doc.Dravik().SetMode(5);
    doc.Dravik().m_nToolCode = 9;
    doc.Dravik().Reset();
    EXPECT_EQ(doc.Dravik().GetMode(), 1);
    EXPECT_EQ(doc.Dravik().m_nToolCode, 0);
    EXPECT_EQ(Tool(kExtrude).GetExtrudeOffset(), 4.0);
}

TEST_F(DravikData, PlacementIdsAskForASelectedMesh) {
    CdvkToolProperties& placement = Tool(5);
    placement.SetLocked(true);
    // Nothing selected, a mesh, then a camera node.
    EXPECT_FALSE(doc.Get(8000034, 5).GetEnabled());
    // The mesh is handed to the kernel as a plain pointer and is not deleted here; from then on it
    // is addressed by its id.
    auto* mesh = new CsgMesh();
    const std::int32_t meshId = doc.CsgKernel::AddObject(mesh, false, false);
    doc.Db().Select(meshId);
    for (int id : {8000032, 8000033, 8000034, 8000037}) {
        const CztDataControl reply = doc.Get(id, 5, 1);
        EXPECT_TRUE(reply.GetEnabled()) << id;
        EXPECT_TRUE(reply.HasBool() || reply.HasDouble()) << id;
    }
    // The placement mode is a radio item: the component that equals the current mode answers true
    // and the other answers false.
    EXPECT_TRUE(doc.Get(8000032, 5, 1).GetBool()); // placement mode 1
    EXPECT_FALSE(doc.Get(8000032, 5, 0).GetBool());
    auto* camera = new CsgCamera();
    doc.Db().Select(doc.CsgKernel::AddObject(camera, false, false));
    EXPECT_FALSE(doc.Get(8000034, 5).GetEnabled());
    // Unlocked, the reset entry is off whatever is selected.
    doc.Db().Select(meshId);
    // The lock is checked as well as the selection: with the mesh selected again, 8000033 still
    // comes back disabled and without a bool.
    placement.SetLocked(false);
    const CztDataControl reset = doc.Get(8000033, 5);
    EXPECT_FALSE(reset.GetEnabled());
    EXPECT_FALSE(reset.HasBool());
}

// The application scene as the load sees it: the material manager of the loaded document.
class MaterialScene : public WorldSpaceScene, public CsgMaterialMgr {};

TEST_F(DravikData, LoadClearsTheChoicesAndGivesTheDatabaseTheScenesMaterials) {
    // One object is both the scene and the material manager. The kernel is given only the scene
    // interface and has to reach the manager from there.
    MaterialScene scene;
    doc.CsgKernel::SetScene(&scene);
    auto shot = std::make_unique<CztShot>();
    CztShot* mono = shot.get();
    doc.CshotKernel::AddShot(std::move(shot));
    doc.Dravik().SetMonoCalibrationShot(mono);
    doc.Dravik().SetMode(4);
    doc.Dravik().m_nSelectionMode = 3;

    EXPECT_TRUE(doc.Dravik().Load(CztString(u"/tmp/scene.kvo")));
    ASSERT_EQ(doc.io.loads.size(), 1u);
    EXPECT_EQ(doc.io.loads[0].first, CztString(u"/tmp/scene.kvo"));
    // The cast matters because the manager is the second base class, so its address differs from
    // that of the scene object.
    EXPECT_EQ(doc.Db().GetMaterialManager(), static_cast<CsgMaterialMgr*>(&scene));
    EXPECT_EQ(doc.Db().GetShot(-1), nullptr);
    EXPECT_EQ(doc.Dravik().GetMode(), 1);
    EXPECT_EQ(doc.Dravik().m_nSelectionMode, 0);
    // Only the reset forgets the mono-calibration shot.
    EXPECT_EQ(doc.Dravik().GetMonoCalibrationShot(), mono);
    doc.Dravik().Reset();
    EXPECT_EQ(doc.Dravik().GetMonoCalibrationShot(), nullptr);

    // A failing load has to hand its failure on to the caller as false.
    doc.io.loadResult = false;
    FakePromptAnswerer prompts;
    EXPECT_FALSE(doc.Dravik().Load(CztString(u"/tmp/broken.kvo")));
    doc.CsgKernel::SetScene(nullptr);
}

// The file check comes before anything is cleared. When it fails, no load is started, and the
// shot, mode 4 and selection mode 3 survive, where a successful load would have set the modes to 1
// and 0.
TEST_F(DravikData, LoadOfAFileThatIsNoDocumentKeepsTheOpenDocumentAndTheChoices) {
    const std::int32_t shot = doc.CshotKernel::AddShot(std::make_unique<CztShot>());
    doc.Dravik().SetMode(4);
    doc.Dravik().m_nSelectionMode = 3;
    doc.io.checkResult = false;
    FakePromptAnswerer prompts;
    EXPECT_FALSE(doc.Dravik().Load(CztString(u"/tmp/notes.txt")));
    EXPECT_TRUE(doc.io.loads.empty());
    EXPECT_NE(doc.Db().GetShot(shot), nullptr);
    EXPECT_EQ(doc.Dravik().GetMode(), 4);
    EXPECT_EQ(doc.Dravik().m_nSelectionMode, 3);
}

} // namespace
