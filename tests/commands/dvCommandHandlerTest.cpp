/*
 * Checks the command handler against a fake environment that records what a command does as short
 * texts in calls, so a test can compare the effects and their order with a list. Tests set plain
 * fields of the fake, such as facts, currentTool or selectionMode, and then ask the handler:
 * Execute runs a command, UpdateCommand tells whether it is enabled and IsCommandChecked whether
 * it shows as checked. A command's own calls are expected first and the refresh calls after them,
 * except where a command ends early. State set in the fake stays until the test changes it, so the
 * order of the steps within a test matters.
 */
#include "commands/dvCommandHandler.h"
#include "commands/dvCommandTable.h"
#include "foundation/ztNotify.h"
#include "tests/commands/fakeCommandEnvironment.h"
#include "ui/mainwindow/dvCommandIds.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// An id of the handler's block that no row names, and creation tool codes that start nothing.
constexpr int kUnnamedId = 100005;
// These two are passed as the parameter of kCmdCreationTool; they are not command ids.
constexpr int kIdleToolCode1 = 100009;
constexpr int kIdleToolCode2 = 100059;

// Every test gets its own handler and fake, so fields changed through env do not reach the next
// test.
class CommandHandlerTest : public testing::Test {
protected:
    // The handler takes ownership of the fake, so the plain pointer has to be taken before the
    // move. It stays usable as long as the handler lives.
    CommandHandlerTest() {
        auto made = std::make_unique<FakeCommandEnvironment>();
        env = made.get();
        handler = std::make_unique<CdvCommandHandler>(std::move(made));
    }

    // The calls of one Execute, which always answers false.
    Calls Run(int id, int param = -1) {
        // Clearing first leaves just the calls of this Execute in the result. The other fields of
        // the fake keep their values, so the state one run leaves behind is seen by the next.
        env->calls.clear();
        EXPECT_FALSE(handler->Execute(id, param)) << id;
        return env->calls;
    }

    // Takes the first list by value, so it appends to a copy of its own. Then({"about"},
    // Refresh()) gives "about" followed by the refresh calls.
    static Calls Then(Calls calls, const Calls& more) {
        calls.insert(calls.end(), more.begin(), more.end());
        return calls;
    }

    // Not owned: it points into the handler and must not be used after the handler is gone.
    FakeCommandEnvironment* env = nullptr;
    std::unique_ptr<CdvCommandHandler> handler;
};

// An id without an operation is not an error: Execute still refreshes, and both queries answer
// false.
TEST_F(CommandHandlerTest, AnUnnamedOrUnbuiltIdOnlyRefreshesAndAnswersFalse) {
    // kUnnamedId is named by no row, kCmdReservedMesh1 (a mesh command) waits for its operation, 0 and -1
    // are nobody's.
    for (int id : {kUnnamedId, kCmdReservedMesh1, 0, -1, 99999999}) {
        EXPECT_EQ(Run(id), FakeCommandEnvironment::Refresh()) << id;
        EXPECT_FALSE(handler->UpdateCommand(id, -1)) << id;
        EXPECT_FALSE(handler->IsCommandChecked(id, -1)) << id;
    }
    env->modified = true;
    // The refresh is spelled out here instead of taken from Refresh(), which fixes its three steps
    // and their order. The star in the title stands for unsaved changes.
    EXPECT_EQ(Run(kUnnamedId), (Calls{"title *", "idle", "redraw"}));
}

TEST_F(CommandHandlerTest, ResettingTheViewRotationEndsEarlyWithoutA3DView) {
    EXPECT_EQ(Run(kCmdResetViewRotation), Then({"rotation"}, FakeCommandEnvironment::Refresh()));
    env->has3DView = false;
    // The empty list shows that this way out also skips the refresh, unlike other commands that
    // find nothing to do.
    EXPECT_EQ(Run(kCmdResetViewRotation), Calls{}) << "no title, idle or redraw";
}

TEST_F(CommandHandlerTest, FactRulesGatherOncePerQueryAndQuickRulesNone) {
    struct Case {
        int id;
        int param;
        bool usesFacts;
    };
    // Rules marked true need the gathered facts. The others must answer from quick questions to
    // the environment, because gathering for them would be wasted work each time a menu or toolbar
    // is updated.
    const Case cases[] = {
        {kCmdPan, -1, true},
        {kCmdRoll, -1, true},
        {kCmdRectangularSelection, -1, true},
        {kCmdUndo, -1, true},
        {kCmdReservedSelection1, -1, true},
        {kCmdRepaintMenuBar, -1, true},
        {kCmdSelectionFilter, 11, true},
        {kCmdCreationTool, kToolDefineWorldCoordinateSystem, true},
        {kCmdCalibrationTool, kCalibToolShots, true},
        {kCmdUserGeometry, -1, false},
        {kCmdSinglePane, -1, false},
        {kCmdToggleFullScreen, -1, false},
        {kCmdExitNavigationTool, -1, false},
        {kCmdReservedStitch3, -1, false},
        {kCmdBookmark1, -1, false},
        {kCmdClearRecentList, -1, false},
    };
    for (const Case& c : cases) {
        env->gatherCount = 0;
        env->hasSources = true;
        (void)handler->UpdateCommand(c.id, c.param);
        // Exactly one gather is expected, so a rule that reads several facts must take them from
        // the same snapshot.
        EXPECT_EQ(env->gatherCount, c.usesFacts ? 1 : 0) << c.id;

        // Without the kernel, view, scene or controller a fact rule answers false, gathering nothing.
        env->gatherCount = 0;
        env->hasSources = false;
        // The answer is checked for the fact rules alone. A quick rule does not need the sources
        // and may still be enabled without them.
        const bool enabled = handler->UpdateCommand(c.id, c.param);
        EXPECT_EQ(env->gatherCount, 0) << c.id;
        if (c.usesFacts) {
            EXPECT_FALSE(enabled) << c.id;
        }
        // Execute and the checked state never gather.
        (void)handler->IsCommandChecked(c.id, c.param);
        EXPECT_EQ(env->gatherCount, 0) << c.id;
    }
    // Running Pan depends on the photo lock, which is one of the facts, yet it must not trigger a
    // gather.
    env->hasSources = true;
    env->gatherCount = 0;
    (void)Run(kCmdPan);
    EXPECT_EQ(env->gatherCount, 0);
}

TEST_F(CommandHandlerTest, DisplayTogglesFlipTheirOptionAndShowItChecked) {
    const std::pair<int, int> toggles[] = {
        {kCmdUserGeometry, kOptUserGeometry},
        {kCmdLabels, kOptLabels},
        {kCmdCameras, kOptCameras},
        {kCmdGuidingLines, kOptGuidingLines},
        {kCmdGrid, kOptGrid},
        {kCmdDimensions, kOptDimensions},
        {kCmdImages, kOptImages},
        {kCmdSplats, kOptSplats},
        {kCmdPointCloud, kOptPointCloud},
        {kCmdDisplayAnimationPath, kOptAnimationPath},
    };
    // Each option starts off. The first run switches it on and the second off again, so the check
    // mark is seen in both states.
    for (const auto& [id, option] : toggles) {
        EXPECT_FALSE(handler->IsCommandChecked(id, -1)) << id;
        // The recorded option number proves that the command reaches its own option and not a
        // neighbour's.
        EXPECT_EQ(Run(id), Then({"toggle " + std::to_string(option)}, FakeCommandEnvironment::Refresh()));
        EXPECT_TRUE(handler->IsCommandChecked(id, -1)) << id;
        (void)Run(id);
        EXPECT_FALSE(handler->IsCommandChecked(id, -1)) << id;
    }
    // Labels only while the view shows points.
    env->showsPoints = false;
    // The points decide for labels alone of the two: user geometry stays enabled in the same
    // state.
    EXPECT_FALSE(handler->UpdateCommand(kCmdLabels, -1));
    EXPECT_TRUE(handler->UpdateCommand(kCmdUserGeometry, -1));
}

TEST_F(CommandHandlerTest, LayoutCommandsReachTheSplitterAndTheWindow) {
    EXPECT_EQ(Run(kCmdSinglePane), Then({"single pane"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(kCmdSplitOnTwoVertically), Then({"split"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(kCmdSplitOnTwoHorizontally), Then({"viewport"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(kCmdSplitOnFourPanes), Then({"viewport"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(kCmdToggleFullScreen), Then({"full screen"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(kCmdRepaintMenuBar), Then({"repaint bar"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(kCmdAbout), Then({"about"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(kCmdPreferences), Then({"preferences 0"}, FakeCommandEnvironment::Refresh()));
    // The manual-stitch tool keeps its two panes.
    env->selectedTool = "CdvManualStitchTool";
    // The command is dropped inside Execute, and the refresh still runs. Here selectedTool is what
    // holds it back; currentTool is left alone.
    EXPECT_EQ(Run(kCmdSinglePane), FakeCommandEnvironment::Refresh());
}

TEST_F(CommandHandlerTest, NavigationCommandsStartTheirToolOrReturnToTheDefault) {
    // The tool current before the run and the photo lock together choose the outcome: start a
    // tool, or return to the default one.
    struct Case {
        int id;
        std::string current;
        bool photoLocked;
        Calls calls;
    };
    // A tip belongs to starting a tool. The rows that return to the default tool expect none, and
    // neither do zoom and roll.
    const std::string panTip = "tip Press mouse wheel to pan at any time";
    const std::string dollyTip = "tip Use the mouse wheel to zoom at any time";
    // Dolly takes the zoom tool while a photo is locked, so either of the two counts as its own
    // tool and sends it back to the default, whatever the lock says now. Zoom does not toggle:
    // with its tool current it starts that tool again.
    const Case cases[] = {
        {kCmdPan, "", false, {"navigate CdvPanTool", panTip}},
        {kCmdPan, "", true, {"navigate Cdv2DpanTool", panTip}},
        {kCmdPan, "CdvPanTool", false, {"default tool"}},
        // The 2D pan tool does not toggle back: it starts again.
        {kCmdPan, "Cdv2DpanTool", true, {"navigate Cdv2DpanTool", panTip}},
        {kCmdOrbit, "", false, {"navigate CdvFreeOrbitTool", "tip Alt+Drag to orbit at any time"}},
        {kCmdOrbit, "CdvFreeOrbitTool", false, {"default tool"}},
        {kCmdZoom, "CdvZoomTool", false, {"navigate CdvZoomTool"}},
        {kCmdDolly, "", false, {"navigate CdvDollyTool", dollyTip}},
        {kCmdDolly, "", true, {"navigate CdvZoomTool", dollyTip}},
        {kCmdDolly, "CdvZoomTool", false, {"default tool"}},
        {kCmdDolly, "CdvDollyTool", true, {"default tool"}},
        {kCmdRoll, "", false, {"navigate CdvRollTool"}},
    };
    for (const Case& c : cases) {
        // Both fields are set for every row, since values left by the row before would change
        // which tool is chosen.
        env->currentTool = c.current;
        env->facts.photoLocked = c.photoLocked;
        EXPECT_EQ(Run(c.id), Then(c.calls, FakeCommandEnvironment::Refresh())) << c.id << " " << c.current;
    }
    // Checked while its tool is current.
    const std::pair<int, const char*> checks[] = {
        {kCmdPan, "CdvPanTool"},
        {kCmdPan, "Cdv2DpanTool"},
        {kCmdOrbit, "CdvFreeOrbitTool"},
        {kCmdZoom, "CdvZoomTool"},
        {kCmdDolly, "CdvDollyTool"},
        {kCmdDolly, "CdvZoomTool"},
        {kCmdRoll, "CdvRollTool"},
        {kCmdRectangularSelection, "CdvSelectTool"},
        {kCmdLassoSelection, "CdvStrokeTool"},
    };
    // A tool can light up two commands: CdvZoomTool shows both zoom and dolly as checked. Pan in
    // turn is checked for its 3D and its 2D tool.
    for (const auto& [id, tool] : checks) {
        env->currentTool = tool;
        EXPECT_TRUE(handler->IsCommandChecked(id, -1)) << id << " " << tool;
        // The marker tool belongs to none of the listed commands, so each check mark must go out.
        env->currentTool = "CdvMarkerTool";
        EXPECT_FALSE(handler->IsCommandChecked(id, -1)) << id;
    }
    // Leaving a temporary tool.
    env->temporaryTool = true;
    // The command is offered while a temporary tool is active, and running it ends that tool
    // without choosing another by name.
    EXPECT_TRUE(handler->UpdateCommand(kCmdExitNavigationTool, -1));
    EXPECT_EQ(Run(kCmdExitNavigationTool), Then({"end temporary"}, FakeCommandEnvironment::Refresh()));
}

TEST_F(CommandHandlerTest, ToolCommandsCancelTheShortcutToolFirstExceptRectangularSelection) {
    // The cancel has to come before the new tool is selected. The two distance commands share
    // CdvRulerTool and differ in the mode set after selecting it: 0 edits, 1 creates. The reserved
    // stitch ids do not even cancel.
    const std::pair<int, Calls> cases[] = {
        {kCmdRectangularSelection, {"select CdvSelectTool"}},
        {kCmdLassoSelection, {"cancel", "select CdvStrokeTool"}},
        {kCmdSelectionTool, {"cancel", "select CdvSelectionTool"}},
        {kCmdCreateReferencePoint, {"cancel", "select CdvMarkerTool"}},
        {kCmdCreateLine, {"cancel", "select CdvCreateLineTool"}},
        {kCmdCreateReferenceLine, {"cancel", "select CdvCreatePolylineTool"}},
        {kCmdSelectDistanceMeasure, {"cancel", "select CdvRulerTool", "ruler mode 0 editing"}},
        {kCmdCreateDistanceMeasure, {"cancel", "select CdvRulerTool", "ruler mode 1 creating"}},
        {kCmdReservedStitch1, {}},
        {kCmdReservedStitch2, {}},
    };
    for (const auto& [id, calls] : cases) {
        EXPECT_EQ(Run(id), Then(calls, FakeCommandEnvironment::Refresh())) << id;
    }
}

TEST_F(CommandHandlerTest, CreationToolsFollowTheirParameter) {
    // toolCode and selectionMode are the state before the run; calls is what the parameter then
    // leads to, without the refresh.
    struct Case {
        int param;
        int toolCode;
        int selectionMode;
        Calls calls;
    };
    // With kToolPassThrough as the tool code the selection tool is not selected again, though the
    // cancel, the widgets and the redraw remain. Object selection switches to mode 16 before
    // selecting its tool, whereas split does so afterwards, and just from mode 32: from mode 8 it
    // leaves the mode alone. Idle codes and a missing parameter (-1) do not cancel anything.
    const Case cases[] = {
        {kToolSelection, 0, 16, {"cancel", "select CdvSelectionTool"}},
        {kToolSelectionRefresh, 0, 16, {"cancel", "tool widgets 5", "select CdvSelectionTool", "redraw"}},
        {kToolSelectionRefresh, kToolPassThrough, 16, {"cancel", "tool widgets 5", "redraw"}},
        {kToolSelectionKeep1, 0, 16, {"cancel", "select CdvSelectionTool"}},
        {kToolSelectionKeep3, kToolPassThrough, 16, {"cancel"}},
        {kToolObjectSelection, 0, 8, {"cancel", "selection mode 16", "tool step", "select CdvSelectionTool"}},
        {kToolMarker, 0, 16, {"cancel", "select CdvMarkerTool"}},
        {kToolCubicObjectPlacement,
         0,
         16,
         {"cancel", "select CdvCubicObjectPlacementTool", "begin placement"}},
        {kToolCreateFace, 0, 16, {"cancel", "select CdvCreateFaceTool"}},
        {kToolSplit, 0, 8, {"cancel", "select CdvSplitTool"}},
        {kToolSplit, 0, 32, {"cancel", "select CdvSplitTool", "selection mode 16", "tool step"}},
        {kToolDefineWorldCoordinateSystem, 0, 16, {"cancel", "select CdvSnapWSTool"}},
        {kToolDefineReferenceDistance, 0, 16, {"cancel", "select CdvReferenceDistanceTool", "confirm scale"}},
        {kToolCreateDistanceMeasure, 0, 16, {"cancel", "select CdvRulerTool", "ruler mode 1 creating"}},
        {kIdleToolCode1, 0, 16, {}},
        {kIdleToolCode2, 0, 16, {}},
        {-1, 0, 16, {}},
    };
    for (const Case& c : cases) {
        env->toolCode = c.toolCode;
        env->selectionMode = c.selectionMode;
        EXPECT_EQ(Run(kCmdCreationTool, c.param), Then(c.calls, FakeCommandEnvironment::Refresh()))
            << c.param;
    }
    // Enabled by parameter.
    env->facts.hasCameras = true;
    // Cameras alone are enough for these three parameters, although all share one command id with
    // the marker and selection entries that stay disabled below.
    EXPECT_TRUE(handler->UpdateCommand(kCmdCreationTool, kToolDefineWorldCoordinateSystem));
    EXPECT_TRUE(handler->UpdateCommand(kCmdCreationTool, kToolDefineReferenceDistance));
    EXPECT_TRUE(handler->UpdateCommand(kCmdCreationTool, kToolCreateDistanceMeasure));
    EXPECT_FALSE(handler->UpdateCommand(kCmdCreationTool, kToolMarker))
        << "needs a photo-locked view with its image";
    EXPECT_FALSE(handler->UpdateCommand(kCmdCreationTool, kToolSelection));
    env->preparationMode = 1;
    // The cameras are still there, so it is the preparation mode that disables the entry.
    EXPECT_FALSE(handler->UpdateCommand(kCmdCreationTool, kToolDefineWorldCoordinateSystem));
    env->preparationMode = 0;
    // The marker entry needs the lock and the loaded image together. The lock alone would leave
    // the user without a photo to mark.
    env->facts.photoLocked = true;
    env->firstViewImage = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdCreationTool, kToolMarker));
    env->currentTool = "CdvReferenceDistanceTool";
    // The check mark follows the parameter: with one command id for all creation tools, just the
    // entry whose tool is current may show it.
    EXPECT_TRUE(handler->IsCommandChecked(kCmdCreationTool, kToolDefineReferenceDistance));
    EXPECT_FALSE(handler->IsCommandChecked(kCmdCreationTool, kToolDefineWorldCoordinateSystem));
}

TEST_F(CommandHandlerTest, TheReferenceDistanceCommandsReachTheToolWhileItIsCurrent) {
    EXPECT_FALSE(handler->UpdateCommand(kCmdReset, -1));
    EXPECT_FALSE(handler->UpdateCommand(kCmdSetDistanceValue, -1));
    // Making the tool current is enough. The key-frame commands, in contrast, look at
    // selectedTool.
    env->currentTool = "CdvReferenceDistanceTool";
    EXPECT_TRUE(handler->UpdateCommand(kCmdReset, -1));
    EXPECT_TRUE(handler->UpdateCommand(kCmdSetDistanceValue, -1));
    // These commands act on the tool already in use, so no cancel and no new selection is expected
    // before their call.
    EXPECT_EQ(Run(kCmdReset), Then({"reset reference"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(kCmdSetDistanceValue), Then({"ask distance"}, FakeCommandEnvironment::Refresh()));
    // A cancelled input changes nothing to refresh.
    env->distanceEntered = false;
    EXPECT_EQ(Run(kCmdSetDistanceValue), Calls{"ask distance"});
}

// The key-frame commands of the menus act through the animation path tool while it is the selected
// tool; updating and deleting also need the strip's current key.
TEST_F(CommandHandlerTest, TheKeyFrameCommandsReachThePathToolWhileItIsSelected) {
    const int all[] = {kCmdCreateNewKeyframe, kCmdUpdateSelectedKeyframe, kCmdDeleteSelectedKeyframe,
                       kCmdDeleteAllKeyframes};
    // A current key is set first to show that it enables nothing while another tool is selected.
    env->currentKeyFrame = true;
    for (int id : all) {
        EXPECT_FALSE(handler->UpdateCommand(id, -1)) << id;
    }
    env->selectedTool = "CdvAnimationPathTool";
    // Without a current key, creating and deleting all still make sense; updating and deleting one
    // have no target.
    env->currentKeyFrame = false;
    EXPECT_TRUE(handler->UpdateCommand(kCmdCreateNewKeyframe, -1));
    EXPECT_FALSE(handler->UpdateCommand(kCmdUpdateSelectedKeyframe, -1));
    EXPECT_FALSE(handler->UpdateCommand(kCmdDeleteSelectedKeyframe, -1));
    EXPECT_TRUE(handler->UpdateCommand(kCmdDeleteAllKeyframes, -1));
    env->currentKeyFrame = true;
    for (int id : all) {
        EXPECT_TRUE(handler->UpdateCommand(id, -1)) << id;
        // All four commands go through one call that carries the command id, so the id in the text
        // shows which of them arrived.
        EXPECT_EQ(Run(id), Then({"key frames " + std::to_string(id)}, FakeCommandEnvironment::Refresh()));
    }
}

// Validate applies the world space of the world-space tool; both it and Exit Tool then leave for the
// default tool. Leaving the manual stitch also shows the first viewport and forgets the stitched photo.
TEST_F(CommandHandlerTest, ValidateAndExitToolLeaveTheirToolForTheDefaultOne) {
    EXPECT_FALSE(handler->UpdateCommand(kCmdValidate, -1));
    EXPECT_FALSE(handler->UpdateCommand(kCmdExitTool, -1));
    // Both fields are set, as they would be with the tool chosen in earnest, so the outcome does
    // not hang on which of them a rule reads.
    env->selectedTool = env->currentTool = "CdvSnapWSTool";
    EXPECT_FALSE(handler->UpdateCommand(kCmdValidate, -1)) << "the world space is not defined";
    EXPECT_TRUE(handler->UpdateCommand(kCmdExitTool, -1));
    env->worldSpaceDefined = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdValidate, -1));
    // The world space must be applied before the tool is left, hence the order of the two calls.
    EXPECT_EQ(Run(kCmdValidate),
              Then({"validate world space", "default tool"}, FakeCommandEnvironment::Refresh()));

    // Set again, so that Exit Tool starts from the world-space tool whatever the run of Validate
    // left behind.
    env->selectedTool = env->currentTool = "CdvSnapWSTool";
    EXPECT_EQ(Run(kCmdExitTool), Then({"default tool"}, FakeCommandEnvironment::Refresh()));
    env->selectedTool = env->currentTool = "CdvReferenceDistanceTool";
    EXPECT_TRUE(handler->UpdateCommand(kCmdExitTool, -1));
    // The world space still counts as defined from above, so the refusal comes from the other
    // tool.
    EXPECT_FALSE(handler->UpdateCommand(kCmdValidate, -1));
    env->selectedTool = env->currentTool = "CdvManualStitchTool";
    EXPECT_TRUE(handler->UpdateCommand(kCmdExitTool, -1));
    // The viewport and the stitched photo are dealt with while the stitch tool is still the one in
    // use; the default tool comes last.
    EXPECT_EQ(Run(kCmdExitTool),
              Then({"viewport", "clear stitch photo", "default tool"}, FakeCommandEnvironment::Refresh()));
}

TEST_F(CommandHandlerTest, CalibrationToolsAnswerTheCalibrationKernel) {
    env->facts.hasShots = true;
    // Shots alone enable these two. Calibrating and the trihedron also wait for an answer from the
    // kernel, given further down.
    EXPECT_TRUE(handler->UpdateCommand(kCmdCalibrationTool, kCalibToolFree));
    EXPECT_TRUE(handler->UpdateCommand(kCmdCalibrationTool, kCalibToolShots));
    EXPECT_FALSE(handler->UpdateCommand(kCmdCalibrationTool, kCalibToolCalibrate));
    EXPECT_FALSE(handler->UpdateCommand(kCmdCalibrationTool, kCalibToolTrihedron));
    env->canCalibrate = true;
    env->trihedron = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdCalibrationTool, kCalibToolCalibrate));
    EXPECT_TRUE(handler->UpdateCommand(kCmdCalibrationTool, kCalibToolTrihedron));
    // Edges have a condition of their own: neither canCalibrate nor trihedron stands in for it.
    EXPECT_FALSE(handler->UpdateCommand(kCmdCalibrationTool, kCalibToolEdges1)) << "no calibration edges";
    env->edges = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdCalibrationTool, kCalibToolEdges1));
    env->facts.hasShots = false;
    // The kernel still agrees to the trihedron, but without shots the entry is disabled all the
    // same.
    EXPECT_FALSE(handler->UpdateCommand(kCmdCalibrationTool, kCalibToolTrihedron));

    // The selection mode is set between the cancel and the new tool, so the marker tool starts in
    // mode 16.
    EXPECT_EQ(Run(kCmdCalibrationTool, kCalibToolMarkers),
              Then({"cancel", "selection mode 16", "select CdvCalibMarkerTool"},
                   FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(kCmdCalibrationTool, kCalibToolCornerMarkers),
              Then({"cancel", "selection mode 16", "select CdvCornerCalibMarkerTool"},
                   FakeCommandEnvironment::Refresh()));
    // This parameter selects nothing and does not cancel either, although it is shown as enabled
    // above.
    EXPECT_EQ(Run(kCmdCalibrationTool, kCalibToolFree), FakeCommandEnvironment::Refresh());
    env->currentTool = "CdvSelectionTool";
    env->selectionMode = 32;
    // The point selection entry has no tool of its own. It is checked for the selection tool in
    // mode 32, and the same tool in mode 16 must leave it unchecked.
    EXPECT_TRUE(handler->IsCommandChecked(kCmdCalibrationTool, kCalibToolPointSelection));
    env->selectionMode = 16;
    EXPECT_FALSE(handler->IsCommandChecked(kCmdCalibrationTool, kCalibToolPointSelection));
}

TEST_F(CommandHandlerTest, TheSelectionFilterSetsAndShowsThePickMask) {
    // Parameter, mask it sets, and a mask that shows it checked.
    struct Case {
        int param;
        int mask;
    };
    // Entry 10 joins the single masks without that of the cameras: 8 + 32 + 1024 + 2048 = 3112.
    // Entry 11 sets -1, which has every bit. The parameters 2 and 0 also fall back to -1.
    const Case cases[] = {{1, 8},     {4, 32},  {7, 512}, {8, 1024}, {9, 2048},
                          {10, 3112}, {11, -1}, {2, -1},  {0, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Run(kCmdSelectionFilter, c.param),
                  Then({"mask " + std::to_string(c.mask), "redraw"}, FakeCommandEnvironment::Refresh()))
            << c.param;
        // Run has just set the mask, and the check is read back from it. For 2 and 0 the mask is
        // -1, but they are no real entries and must stay unchecked.
        EXPECT_EQ(handler->IsCommandChecked(kCmdSelectionFilter, c.param), c.param != 2 && c.param != 0)
            << c.param;
    }
    // "Select All (No Cameras)" is checked for any mask with points, faces and lines but no cameras.
    env->pickMask = 32 | 8 | 1024;
    // This mask is 1064 and lacks the 2048 of entry 10's own mask, so the check tests bits and
    // does not compare for equality. Adding 512, the bit for cameras, takes the check away.
    EXPECT_TRUE(handler->IsCommandChecked(kCmdSelectionFilter, 10));
    env->pickMask = 32 | 8 | 1024 | 512;
    EXPECT_FALSE(handler->IsCommandChecked(kCmdSelectionFilter, 10));
    EXPECT_FALSE(handler->IsCommandChecked(kCmdSelectionFilter, 11));
    env->hasView = false;
    env->pickMask = -1;
    // The mask of -1 would show entry 11 as checked, so the missing view must be what prevents it.
    EXPECT_FALSE(handler->IsCommandChecked(kCmdSelectionFilter, 11)) << "no current view";

    // The view is still missing here, which shows that enabling the filter depends on the
    // modelling mode and not on a view.
    for (const auto& [mode, enabled] : {std::pair{5, true}, {6, true}, {2, true}, {1, false}, {0, false}}) {
        env->modellingMode = mode;
        EXPECT_EQ(handler->UpdateCommand(kCmdSelectionFilter, 11), enabled) << mode;
    }
}

TEST_F(CommandHandlerTest, UndoAndRedoResetTheToolThenStepTheHistory) {
    EXPECT_FALSE(handler->UpdateCommand(kCmdUndo, -1));
    EXPECT_FALSE(handler->UpdateCommand(kCmdRedo, -1));
    env->facts.canUndo = true;
    // Undo becoming possible must not enable redo: each asks for its own fact.
    EXPECT_TRUE(handler->UpdateCommand(kCmdUndo, -1));
    EXPECT_FALSE(handler->UpdateCommand(kCmdRedo, -1));

    // Lists the kernel commands the fake lets through: 1000012 is the undo step and 1000013 the
    // redo step.
    env->kernelCommandsRun = {1000012, 1000013};
    // The tool is reset before the history moves, so it holds nothing of a state that the step is
    // about to replace.
    EXPECT_EQ(Run(kCmdUndo),
              Then({"reset tool", "kernel 1000012", "redraw"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(kCmdRedo),
              Then({"reset tool", "kernel 1000013", "redraw"}, FakeCommandEnvironment::Refresh()));
    // The widget server decides: a kernel step it refuses is not sent.
    env->kernelCommandsRun.clear();
    // A refused step leaves the reset and the redraw in place; just the kernel call is missing.
    EXPECT_EQ(Run(kCmdUndo), Then({"reset tool", "redraw"}, FakeCommandEnvironment::Refresh()));
}

TEST_F(CommandHandlerTest, PhotoViewAndFaceCommandsReachTheCurrent3DView) {
    EXPECT_FALSE(handler->UpdateCommand(kCmdLeavePhotoView, -1));
    // The three conditions are added one after the other: a locked photo, its image and a 3D view.
    // Taking the last one away again disables the command.
    env->facts.photoLocked = true;
    EXPECT_FALSE(handler->UpdateCommand(kCmdLeavePhotoView, -1)) << "the photo's image is not there";
    env->view3DImage = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdLeavePhotoView, -1));
    env->has3DView = false;
    EXPECT_FALSE(handler->UpdateCommand(kCmdLeavePhotoView, -1));
    // Execute does not ask UpdateCommand first: the command found disabled on the line before
    // still runs. Callers that must respect the enabled state have to query it themselves.
    EXPECT_EQ(Run(kCmdLeavePhotoView), Then({"leave photo"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(kCmdBirdsEyeView), Then({"fly to fit"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(kCmdLookAtSelectedFace), Then({"look at face"}, FakeCommandEnvironment::Refresh()));
}

TEST_F(CommandHandlerTest, EditingCommandsReachTheDocument) {
    struct Case {
        int id;
        const char* call;
    };
    // The three planar commands share one call and differ in the number they pass: 1 for X, 2 for
    // Y and 3 for Z.
    for (const Case& c :
         {Case{kCmdDelete, "delete"}, Case{kCmdToggleSelectionShown, "toggle shown"},
          Case{kCmdShowOnlySelection, "show only"}, Case{kCmdTogglePointStatus, "point status"},
          Case{kCmdUnstitchSelectedCameras, "unstitch cameras"}, Case{kCmdRename, "rename"},
          Case{kCmdAddCameraDevice, "camera device"}, Case{kCmdAddDistanceConstraint, "distance"},
          Case{kCmdOpenCameraConstraint, "camera constraint"}, Case{kCmdAddSurveyPoint, "survey"},
          Case{kCmdAddPlanarConstraintX, "planar 1"}, Case{kCmdAddPlanarConstraintY, "planar 2"},
          Case{kCmdAddPlanarConstraintZ, "planar 3"}}) {
        EXPECT_EQ(Run(c.id), Then({c.call}, FakeCommandEnvironment::Refresh())) << c.id;
    }
}

TEST_F(CommandHandlerTest, ConstraintCommandsCountTheSelectedPointsAndCameras) {
    struct Case {
        int selectedPoints;
        // One letter for each command in the order given, T for enabled. "TFT" at two points
        // reads: distance yes, survey no, planar yes.
        const char* enabled; // kCmdAddDistanceConstraint, kCmdAddSurveyPoint, kCmdAddPlanarConstraintX
    };
    // The distance needs exactly two points and the survey point exactly one, while the planar
    // constraint accepts two or more, as the row for three shows.
    for (const Case& c : {Case{0, "FFF"}, Case{1, "FTF"}, Case{2, "TFT"}, Case{3, "FFT"}}) {
        env->facts.selectedPoints = c.selectedPoints;
        std::string got;
        for (int id : {kCmdAddDistanceConstraint, kCmdAddSurveyPoint, kCmdAddPlanarConstraintX}) {
            got += handler->UpdateCommand(id, -1) ? "T" : "F";
        }
        EXPECT_EQ(got, c.enabled) << c.selectedPoints;
    }
    for (int cameras : {0, 1, 2}) {
        env->facts.selectedCameras = cameras;
        // One camera is the sole count that works, since with two it would be unclear whose
        // constraint to open.
        EXPECT_EQ(handler->UpdateCommand(kCmdOpenCameraConstraint, -1), cameras == 1) << cameras;
    }
    // The corner calibration tools need more than two points.
    env->facts.hasShots = true;
    // Two is the largest count that is still refused, and three the first that is accepted.
    env->locatorCount = 2;
    EXPECT_FALSE(handler->UpdateCommand(kCmdCalibrationTool, kCalibToolCornerMarkers));
    EXPECT_FALSE(handler->UpdateCommand(kCmdCalibrationTool, kCalibToolCornerMarkersOnShots));
    env->locatorCount = 3;
    EXPECT_TRUE(handler->UpdateCommand(kCmdCalibrationTool, kCalibToolCornerMarkers));
    EXPECT_TRUE(handler->UpdateCommand(kCmdCalibrationTool, kCalibToolCornerMarkersOnShots));
    // Enough points do not make up for missing shots.
    env->facts.hasShots = false;
    EXPECT_FALSE(handler->UpdateCommand(kCmdCalibrationTool, kCalibToolCornerMarkersOnShots));
}

TEST_F(CommandHandlerTest, ExportingTheSceneNeedsContentAndASignedInMember) {
    struct Case {
        bool content, points, cameras, signedIn;
        bool enabled;
    };
    // Any one of content, points or cameras is enough to have something to export, but the second
    // row shows that content without a signed-in member is refused.
    for (const Case& c : {Case{false, false, false, true, false}, Case{true, false, false, false, false},
                          Case{true, false, false, true, true}, Case{false, true, false, true, true},
                          Case{false, false, true, true, true}}) {
        env->facts.sceneContent = c.content;
        env->facts.hasPoints = c.points;
        env->facts.hasCameras = c.cameras;
        env->facts.signedIn = c.signedIn;
        EXPECT_EQ(handler->UpdateCommand(kCmdExportCaptureAs, -1), c.enabled)
            << c.content << c.points << c.cameras << c.signedIn;
    }
    // The selection's export asks nothing of the member.
    env->facts = {};
    EXPECT_FALSE(handler->UpdateCommand(kCmdExportSelection, -1));
    // Lines alone are enough, and after the reset of the facts so are selected cameras alone.
    // signedIn stays false in both cases.
    env->facts.hasLines = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdExportSelection, -1));
    env->facts = {};
    env->facts.hasSelectedCameras = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdExportSelection, -1));

    EXPECT_EQ(Run(kCmdExportCaptureAs), Then({"export scene"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(kCmdExportSelection), Then({"export selection"}, FakeCommandEnvironment::Refresh()));
}

TEST_F(CommandHandlerTest, PhotoLockStopsAFlightAndSwitchesTheNavigationTools) {
    EXPECT_FALSE(handler->UpdateCommand(kCmdPhotoLock, -1)) << "the view looks through no photo";
    // The conditions are turned one at a time: a view through a photo, a modelling mode that
    // allows it, and a calibrated view. The last two are put back before the runs.
    env->lookingThroughShot = true;
    env->modellingMode = 5;
    EXPECT_TRUE(handler->UpdateCommand(kCmdPhotoLock, -1));
    env->modellingMode = 2;
    EXPECT_FALSE(handler->UpdateCommand(kCmdPhotoLock, -1)) << "not while calibrating";
    env->modellingMode = 5;
    env->facts.uncalibratedView = true;
    EXPECT_FALSE(handler->UpdateCommand(kCmdPhotoLock, -1));
    env->facts.uncalibratedView = false;

    struct Case {
        bool locked;
        bool flying;
        const char* tool;
        Calls calls;
    };
    // Locking swaps a 3D navigation tool for its 2D partner, dolly for zoom and pan for 2D pan,
    // and unlocking swaps it back. A tool without a partner gives way to the default one on
    // unlocking. When a flight is stopped, the tool stays as it is.
    const Case cases[] = {
        {false, false, "CdvDollyTool", {"lock photo", "navigate CdvZoomTool"}},
        {false, false, "CdvPanTool", {"lock photo", "navigate Cdv2DpanTool"}},
        {false, true, "CdvSelectTool", {"stop flight", "lock photo"}},
        // A flight into the photo while locked: it stops there and the view stays locked.
        {true, true, "CdvZoomTool", {"stop flight", "lock photo"}},
        {true, false, "CdvZoomTool", {"unlock photo", "navigate CdvDollyTool"}},
        {true, false, "Cdv2DpanTool", {"unlock photo", "navigate CdvPanTool"}},
        {true, false, "CdvMarkerTool", {"unlock photo", "default tool"}},
    };
    for (const Case& c : cases) {
        env->facts.photoLocked = c.locked;
        env->flyToRunning = c.flying;
        env->currentTool = c.tool;
        // Asked before the run, because the run may change the lock.
        EXPECT_EQ(handler->IsCommandChecked(kCmdPhotoLock, -1), c.locked);
        EXPECT_EQ(Run(kCmdPhotoLock), Then(c.calls, FakeCommandEnvironment::Refresh()))
            << c.locked << c.flying << c.tool;
        // The view ends unlocked in one case, when it was locked and no flight was running. With
        // both true the expression gives true: the lock stays.
        EXPECT_EQ(env->facts.photoLocked, !c.locked || c.flying);
    }
}

TEST_F(CommandHandlerTest, FitToViewFitsALockedPhotoAndFramesEverythingElse) {
    EXPECT_EQ(Run(kCmdFitToView), Then({"frame all"}, FakeCommandEnvironment::Refresh()));
    env->facts.photoLocked = true;
    EXPECT_EQ(Run(kCmdFitToView), Then({"frame all"}, FakeCommandEnvironment::Refresh())) << "a free camera";
    // Fitting the photo takes both the lock and a camera that is a shot; with the lock alone
    // everything is framed.
    env->cameraIsShot = true;
    EXPECT_EQ(Run(kCmdFitToView), Then({"fit shot"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(kCmdFitCurrentView), Then({"fit shot"}, FakeCommandEnvironment::Refresh()));
    // The camera is still a shot here, so releasing the lock is what brings back the framing.
    env->facts.photoLocked = false;
    EXPECT_EQ(Run(kCmdFitCurrentView), Then({"frame all"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(kCmdLookAtSelected), Then({"look at selection"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(kCmdFrameSelection), Then({"frame selection"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(kCmdFrameAll), Then({"frame all"}, FakeCommandEnvironment::Refresh()));
}

TEST_F(CommandHandlerTest, LookingAtTheSelectionInAnUncalibratedViewNeedsSelectedPoints) {
    env->facts.hasMeshes = true;
    env->facts.hasLines = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdLookAtSelected, -1));
    EXPECT_TRUE(handler->UpdateCommand(kCmdFrameSelection, -1));
    // Meshes and lines serve the two commands above but do not enable framing everything.
    EXPECT_FALSE(handler->UpdateCommand(kCmdFrameAll, -1));
    // The same meshes and lines no longer count once the view is uncalibrated. Selected points are
    // added below and work there too.
    env->facts.uncalibratedView = true;
    EXPECT_FALSE(handler->UpdateCommand(kCmdLookAtSelected, -1));
    EXPECT_FALSE(handler->UpdateCommand(kCmdFrameSelection, -1));
    env->facts.hasSelectedPoints = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdLookAtSelected, -1));
    EXPECT_TRUE(handler->UpdateCommand(kCmdFrameSelection, -1));
    // Lines count for looking at, not for framing; selected cameras only outside a locked photo.
    env->facts = {};
    env->facts.hasLines = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdLookAtSelected, -1));
    EXPECT_FALSE(handler->UpdateCommand(kCmdFrameSelection, -1));
    env->facts = {};
    env->facts.hasSelectedCameras = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdFrameSelection, -1));
    // The selected cameras are unchanged from the line above, so the lock alone makes the
    // difference.
    env->facts.photoLocked = true;
    EXPECT_FALSE(handler->UpdateCommand(kCmdFrameSelection, -1));
}

TEST_F(CommandHandlerTest, HelpCommandsOpenTheirPages) {
    struct Case {
        int id;
        const char* call;
    };
    // The two help entries share one call and differ in the page they pass. The last two commands
    // change the selection and are listed here for their equally plain single call.
    for (const Case& c :
         {Case{kCmdOpenUpdatePage, "update page"}, Case{kCmdStartPage, "help Start/spi-v3d.html"},
          Case{kCmdTutorials, "help Start/tutorials.html"}, Case{kCmdOnlineContents, "product site"},
          Case{kCmdProductCenter, "product center"}, Case{kCmdProjectInformation, "project information"},
          Case{kCmdSelectAllOfMode, "select all"}, Case{kCmdClearSelectionOfMode, "clear selection"}}) {
        EXPECT_EQ(Run(c.id), Then({c.call}, FakeCommandEnvironment::Refresh())) << c.id;
    }
}

TEST_F(CommandHandlerTest, DeletingAMatchLetsOnlyTheCurrentMarkerToolFollow) {
    EXPECT_FALSE(handler->UpdateCommand(kCmdDeleteCurrentPointMatch, -1));
    // A selected point is not enough. It must also be seen in the current view, or there would be
    // no match to delete there.
    env->facts.hasSelectedPoints = true;
    EXPECT_FALSE(handler->UpdateCommand(kCmdDeleteCurrentPointMatch, -1))
        << "the point has no marker in the viewed photo";
    env->pointSeenInView = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdDeleteCurrentPointMatch, -1));
    env->currentTool = "CdvSelectTool";
    EXPECT_EQ(Run(kCmdDeleteCurrentPointMatch), Then({"delete matches"}, FakeCommandEnvironment::Refresh()));
    // The marker tool is told after the matches are deleted, so it follows the state that results.
    // With another tool current that second call is left out.
    env->currentTool = "CdvMarkerTool";
    EXPECT_EQ(Run(kCmdDeleteCurrentPointMatch),
              Then({"delete matches", "marker tool CdvMarkerTool"}, FakeCommandEnvironment::Refresh()));
}

TEST_F(CommandHandlerTest, ManualStitchRunsOnlyWhenTheWindowCanStart) {
    EXPECT_FALSE(handler->UpdateCommand(kCmdManuallyStitchPhoto, -1));
    // One flag of the environment stands for all that the window needs to start, so the handler
    // has no further rule of its own to check here.
    env->manualStitchReady = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdManuallyStitchPhoto, -1));
    EXPECT_EQ(Run(kCmdManuallyStitchPhoto), Then({"manual stitch"}, FakeCommandEnvironment::Refresh()));
}

TEST_F(CommandHandlerTest, DuplicatingAndRetriangulatingFollowTheSelection) {
    env->facts.selectedEntities = 1;
    EXPECT_TRUE(handler->UpdateCommand(kCmdDuplicateSelection, -1));
    // Goes through the facts by pointer to member and puts each one back, so every one of them is
    // shown to block duplicating by itself with an entity selected.
    for (bool CdvCommandFacts::*blocker : {&CdvCommandFacts::worldSpaceSelected, &CdvCommandFacts::hasRulers,
                                           &CdvCommandFacts::hasSelectedPoints}) {
        env->facts.*blocker = true;
        EXPECT_FALSE(handler->UpdateCommand(kCmdDuplicateSelection, -1));
        env->facts.*blocker = false;
    }
    EXPECT_EQ(Run(kCmdDuplicateSelection), Then({"duplicate"}, FakeCommandEnvironment::Refresh()));
    // Selected points, which block duplicating, are what retriangulating asks for, along with a
    // calibrated shot.
    env->facts.hasSelectedPoints = true;
    EXPECT_FALSE(handler->UpdateCommand(kCmdRetriangulateSelectedPoints, -1)) << "no calibrated shot";
    env->calibratedShot = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdRetriangulateSelectedPoints, -1));
    EXPECT_EQ(Run(kCmdRetriangulateSelectedPoints),
              Then({"retriangulate"}, FakeCommandEnvironment::Refresh()));
}

TEST_F(CommandHandlerTest, ShowingAndHidingNeedEntitiesOutsideTheMaterialMode) {
    env->facts.selectedEntities = 1;
    env->selectionMode = 16;
    EXPECT_TRUE(handler->UpdateCommand(kCmdShowOnlySelection, -1));
    // Showing just the selection is already allowed at this point, so the two commands differ in
    // this one extra condition.
    EXPECT_FALSE(handler->UpdateCommand(kCmdToggleSelectionShown, -1))
        << "the last selected entity cannot be hidden";
    env->lastSelectedShowHide = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdToggleSelectionShown, -1));
    // In the material mode, 128, both commands are off, though entities are selected and may be
    // hidden.
    env->selectionMode = 128;
    EXPECT_FALSE(handler->UpdateCommand(kCmdToggleSelectionShown, -1));
    EXPECT_FALSE(handler->UpdateCommand(kCmdShowOnlySelection, -1));
    // Mode 16 is restored so that the empty selection is the one reason left for the refusal.
    env->selectionMode = 16;
    env->facts.selectedEntities = 0;
    EXPECT_FALSE(handler->UpdateCommand(kCmdShowOnlySelection, -1));
    // Unstitching needs a calibrated camera among the selection.
    EXPECT_FALSE(handler->UpdateCommand(kCmdUnstitchSelectedCameras, -1));
    env->calibratedSelectedCamera = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdUnstitchSelectedCameras, -1));
}

TEST_F(CommandHandlerTest, TheShotSwitchFlipsEverySelectedShotAndShowsTheFirst) {
    EXPECT_FALSE(handler->UpdateCommand(kCmdToggleShotsEnabled, -1));
    // With no shot selected there is no first one to read, and the answer must be a plain false.
    EXPECT_FALSE(handler->IsCommandChecked(kCmdToggleShotsEnabled, -1));
    env->selectedShotsEnabled = {true, false, true};
    EXPECT_TRUE(handler->UpdateCommand(kCmdToggleShotsEnabled, -1));
    EXPECT_TRUE(handler->IsCommandChecked(kCmdToggleShotsEnabled, -1));
    EXPECT_EQ(Run(kCmdToggleShotsEnabled), Then({"toggle shots"}, FakeCommandEnvironment::Refresh()));
    // Each shot is inverted on its own, and the shots are not brought to one common state: true,
    // false, true becomes false, true, false. The check mark follows the first and goes out.
    EXPECT_EQ(env->selectedShotsEnabled, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(handler->IsCommandChecked(kCmdToggleShotsEnabled, -1));
}

TEST_F(CommandHandlerTest, BookmarksFindNoToolAndDoNothing) {
    for (int id : {kCmdBookmark1, kCmdBookmark2, kCmdBookmark3, kCmdBookmark4}) {
        // The entries are enabled although there is nothing behind them: running one looks for the
        // tool, does not find it and goes on to the refresh.
        EXPECT_TRUE(handler->UpdateCommand(id, 0)) << id;
        EXPECT_EQ(Run(id, 1), Then({"find CdvBookmarkTool"}, FakeCommandEnvironment::Refresh())) << id;
    }
}

TEST_F(CommandHandlerTest, ThePolylineConstraintCheckIsOneForAllTenEntries) {
    for (const std::string tool : {"", "CdvCreatePolylineTool"}) {
        env->currentTool = tool;
        // The other nine entries are compared with the first and not with a fixed value, so the
        // test holds whichever state the tool leads to.
        const bool first = handler->IsCommandChecked(kCmdPolylineConstraint, 0);
        for (int param = 1; param <= 9; ++param) {
            EXPECT_EQ(handler->IsCommandChecked(kCmdPolylineConstraint, param), first)
                << tool << " " << param;
        }
    }
}

TEST_F(CommandHandlerTest, AShotAddedOrTheModifiedFlagRefreshesTheTitle) {
    env->modified = true;
    // Pairs of notification type and sub-type. The first is the added shot, the second the
    // modified flag.
    for (const auto& [type, sub] : {std::pair{4000000, 0}, {1000000, 7}}) {
        env->calls.clear();
        CztNotifier notifier(type, sub);
        CztNotify(notifier);
        // A notification refreshes the title alone, without the idle and redraw steps that follow
        // a command.
        EXPECT_EQ(env->calls, Calls{"title *"}) << type;
    }
    env->calls.clear();
    // The type is that of the modified flag but the sub-type differs, so the handler has to look
    // at both.
    CztNotifier other(1000000, 1);
    CztNotify(other);
    EXPECT_TRUE(env->calls.empty());
}

TEST_F(CommandHandlerTest, ProjectOperationsWithoutAWindowChangeNothing) {
    // False lets the close go on, so a caller must not take it for a failed save.
    EXPECT_FALSE(handler->AskSaveChanges()) << "a close goes ahead as it did without a handler";
    CdvPhotoImportRecord photos;
    photos.paths.emplace_back(u"/tmp/a.jpg");
    EXPECT_FALSE(handler->RunModelerAction(photos));
    handler->OpenProject(QStringLiteral("/tmp/a.3dp"), true, true);
    handler->RunScript(QStringLiteral("/tmp/a.scp"));
    EXPECT_FALSE(handler->SaveProject(false, QStringLiteral("/tmp/a.3dp")));
    // None of the direct calls above reached the environment, not even for a refresh. The refresh
    // belongs to Execute, as the loop below shows.
    EXPECT_TRUE(env->calls.empty());
    EXPECT_EQ(handler->GetCommandWidget(), handler.get());
    // The project commands run and refresh, with nothing to open or save into.
    for (int id : {kCmdOpenCapture, kCmdSave, kCmdSaveAs, kCmdSaveVersioned}) {
        // These commands stay enabled even without a window, so their operations have to cope with
        // having nothing to work on.
        EXPECT_TRUE(handler->UpdateCommand(id, -1)) << id;
        EXPECT_EQ(Run(id), FakeCommandEnvironment::Refresh()) << id;
    }
}

} // namespace
