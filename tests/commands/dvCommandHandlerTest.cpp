#include "commands/dvCommandHandler.h"
#include "commands/dvCommandTable.h"
#include "foundation/ztNotify.h"
#include "tests/commands/fakeCommandEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

class CommandHandlerTest : public testing::Test {
protected:
    CommandHandlerTest() {
        auto made = std::make_unique<FakeCommandEnvironment>();
        env = made.get();
        handler = std::make_unique<CdvCommandHandler>(std::move(made));
    }

    // The calls of one Execute, which always answers false.
    Calls Run(int id, int param = -1) {
        env->calls.clear();
        EXPECT_FALSE(handler->Execute(id, param)) << id;
        return env->calls;
    }

    static Calls Then(Calls calls, const Calls& more) {
        calls.insert(calls.end(), more.begin(), more.end());
        return calls;
    }

    FakeCommandEnvironment* env = nullptr;
    std::unique_ptr<CdvCommandHandler> handler;
};

TEST_F(CommandHandlerTest, AnUnnamedOrUnbuiltIdOnlyRefreshesAndAnswersFalse) {
    // 100005 is named by no row, 100080 (a mesh command) waits for its operation, 0 and -1 are nobody's.
    for (int id : {100005, 100080, 0, -1, 99999999}) {
        EXPECT_EQ(Run(id), FakeCommandEnvironment::Refresh()) << id;
        EXPECT_FALSE(handler->UpdateCommand(id, -1)) << id;
        EXPECT_FALSE(handler->IsCommandChecked(id, -1)) << id;
    }
    env->modified = true;
    EXPECT_EQ(Run(100005), (Calls{"title *", "idle", "redraw"}));
}

TEST_F(CommandHandlerTest, ResettingTheViewRotationEndsEarlyWithoutA3DView) {
    EXPECT_EQ(Run(100133), Then({"rotation"}, FakeCommandEnvironment::Refresh()));
    env->has3DView = false;
    EXPECT_EQ(Run(100133), Calls{}) << "no title, idle or redraw";
}

TEST_F(CommandHandlerTest, FactRulesGatherOncePerQueryAndQuickRulesNone) {
    struct Case {
        int id;
        int param;
        bool usesFacts;
    };
    const Case cases[] = {
        {100102, -1, true},      {100106, -1, true},  {100149, -1, true},   {100073, -1, true},
        {100081, -1, true},      {100167, -1, true},  {8000064, 11, true},  {8000065, 100008, true},
        {8000069, 100013, true}, {100024, -1, false}, {100036, -1, false},  {100109, -1, false},
        {100158, -1, false},     {100141, -1, false}, {8000074, -1, false}, {100000, -1, false},
    };
    for (const Case& c : cases) {
        env->gatherCount = 0;
        env->hasSources = true;
        (void)handler->UpdateCommand(c.id, c.param);
        EXPECT_EQ(env->gatherCount, c.usesFacts ? 1 : 0) << c.id;

        // Without the kernel, view, scene or controller a fact rule answers false, gathering nothing.
        env->gatherCount = 0;
        env->hasSources = false;
        const bool enabled = handler->UpdateCommand(c.id, c.param);
        EXPECT_EQ(env->gatherCount, 0) << c.id;
        if (c.usesFacts) {
            EXPECT_FALSE(enabled) << c.id;
        }
        // Execute and the checked state never gather.
        (void)handler->IsCommandChecked(c.id, c.param);
        EXPECT_EQ(env->gatherCount, 0) << c.id;
    }
    env->hasSources = true;
    env->gatherCount = 0;
    (void)Run(100102);
    EXPECT_EQ(env->gatherCount, 0);
}

TEST_F(CommandHandlerTest, DisplayTogglesFlipTheirOptionAndShowItChecked) {
    const std::pair<int, int> toggles[] = {
        {100024, 15000594}, {100032, 15000595}, {100025, 15000598}, {100031, 15000599}, {100027, 15000606},
        {100029, 15000607}, {100030, 15000597}, {100026, 15000605}, {100023, 15000596}, {100162, 15000633},
    };
    for (const auto& [id, option] : toggles) {
        EXPECT_FALSE(handler->IsCommandChecked(id, -1)) << id;
        EXPECT_EQ(Run(id), Then({"toggle " + std::to_string(option)}, FakeCommandEnvironment::Refresh()));
        EXPECT_TRUE(handler->IsCommandChecked(id, -1)) << id;
        (void)Run(id);
        EXPECT_FALSE(handler->IsCommandChecked(id, -1)) << id;
    }
    // Labels only while the view shows points.
    env->showsPoints = false;
    EXPECT_FALSE(handler->UpdateCommand(100032, -1));
    EXPECT_TRUE(handler->UpdateCommand(100024, -1));
}

TEST_F(CommandHandlerTest, LayoutCommandsReachTheSplitterAndTheWindow) {
    EXPECT_EQ(Run(100036), Then({"single pane"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(100037), Then({"split"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(100038), Then({"viewport"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(100039), Then({"viewport"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(100109), Then({"full screen"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(100167), Then({"repaint bar"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(100117), Then({"about"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(100090), Then({"preferences 0"}, FakeCommandEnvironment::Refresh()));
    // The manual-stitch tool keeps its two panes.
    env->selectedTool = "CdvManualStitchTool";
    EXPECT_EQ(Run(100036), FakeCommandEnvironment::Refresh());
}

TEST_F(CommandHandlerTest, NavigationCommandsStartTheirToolOrReturnToTheDefault) {
    struct Case {
        int id;
        std::string current;
        bool photoLocked;
        Calls calls;
    };
    const std::string panTip = "tip Press mouse wheel to pan at any time";
    const std::string dollyTip = "tip Use the mouse wheel to zoom at any time";
    const Case cases[] = {
        {100102, "", false, {"navigate CdvPanTool", panTip}},
        {100102, "", true, {"navigate Cdv2DpanTool", panTip}},
        {100102, "CdvPanTool", false, {"default tool"}},
        // The 2D pan tool does not toggle back: it starts again.
        {100102, "Cdv2DpanTool", true, {"navigate Cdv2DpanTool", panTip}},
        {100103, "", false, {"navigate CdvFreeOrbitTool", "tip Alt+Drag to orbit at any time"}},
        {100103, "CdvFreeOrbitTool", false, {"default tool"}},
        {100104, "CdvZoomTool", false, {"navigate CdvZoomTool"}},
        {100105, "", false, {"navigate CdvDollyTool", dollyTip}},
        {100105, "", true, {"navigate CdvZoomTool", dollyTip}},
        {100105, "CdvZoomTool", false, {"default tool"}},
        {100105, "CdvDollyTool", true, {"default tool"}},
        {100106, "", false, {"navigate CdvRollTool"}},
    };
    for (const Case& c : cases) {
        env->currentTool = c.current;
        env->facts.photoLocked = c.photoLocked;
        EXPECT_EQ(Run(c.id), Then(c.calls, FakeCommandEnvironment::Refresh())) << c.id << " " << c.current;
    }
    // Checked while its tool is current.
    const std::pair<int, const char*> checks[] = {
        {100102, "CdvPanTool"},  {100102, "Cdv2DpanTool"},  {100103, "CdvFreeOrbitTool"},
        {100104, "CdvZoomTool"}, {100105, "CdvDollyTool"},  {100105, "CdvZoomTool"},
        {100106, "CdvRollTool"}, {100149, "CdvSelectTool"}, {100150, "CdvStrokeTool"},
    };
    for (const auto& [id, tool] : checks) {
        env->currentTool = tool;
        EXPECT_TRUE(handler->IsCommandChecked(id, -1)) << id << " " << tool;
        env->currentTool = "CdvMarkerTool";
        EXPECT_FALSE(handler->IsCommandChecked(id, -1)) << id;
    }
    // Leaving a temporary tool.
    env->temporaryTool = true;
    EXPECT_TRUE(handler->UpdateCommand(100158, -1));
    EXPECT_EQ(Run(100158), Then({"end temporary"}, FakeCommandEnvironment::Refresh()));
}

TEST_F(CommandHandlerTest, ToolCommandsCancelTheShortcutToolFirstExceptRectangularSelection) {
    const std::pair<int, Calls> cases[] = {
        {100149, {"select CdvSelectTool"}},
        {100150, {"cancel", "select CdvStrokeTool"}},
        {100079, {"cancel", "select CdvSelectionTool"}},
        {100129, {"cancel", "select CdvMarkerTool"}},
        {100130, {"cancel", "select CdvCreateLineTool"}},
        {100131, {"cancel", "select CdvCreatePolylineTool"}},
        {100033, {"cancel", "select CdvRulerTool", "ruler mode 0 editing"}},
        {100034, {"cancel", "select CdvRulerTool", "ruler mode 1 creating"}},
        {100132, {}},
        {100134, {}},
    };
    for (const auto& [id, calls] : cases) {
        EXPECT_EQ(Run(id), Then(calls, FakeCommandEnvironment::Refresh())) << id;
    }
}

TEST_F(CommandHandlerTest, CreationToolsFollowTheirParameter) {
    struct Case {
        int param;
        int toolCode;
        int selectionMode;
        Calls calls;
    };
    const Case cases[] = {
        {100044, 0, 16, {"cancel", "select CdvSelectionTool"}},
        {100045, 0, 16, {"cancel", "tool widgets 5", "select CdvSelectionTool", "redraw"}},
        {100045, 100058, 16, {"cancel", "tool widgets 5", "redraw"}},
        {100046, 0, 16, {"cancel", "select CdvSelectionTool"}},
        {100049, 100058, 16, {"cancel"}},
        {100048, 0, 8, {"cancel", "selection mode 16", "tool step", "select CdvSelectionTool"}},
        {100050, 0, 16, {"cancel", "select CdvMarkerTool"}},
        {100053, 0, 16, {"cancel", "select CdvCubicObjectPlacementTool", "begin placement"}},
        {100054, 0, 16, {"cancel", "select CdvCreateFaceTool"}},
        {100055, 0, 8, {"cancel", "select CdvSplitTool"}},
        {100055, 0, 32, {"cancel", "select CdvSplitTool", "selection mode 16", "tool step"}},
        {100008, 0, 16, {"cancel", "select CdvSnapWSTool"}},
        {100010, 0, 16, {"cancel", "select CdvReferenceDistanceTool", "confirm scale"}},
        {100034, 0, 16, {"cancel", "select CdvRulerTool", "ruler mode 1 creating"}},
        {100009, 0, 16, {}},
        {100059, 0, 16, {}},
        {-1, 0, 16, {}},
    };
    for (const Case& c : cases) {
        env->toolCode = c.toolCode;
        env->selectionMode = c.selectionMode;
        EXPECT_EQ(Run(8000065, c.param), Then(c.calls, FakeCommandEnvironment::Refresh())) << c.param;
    }
    // Enabled by parameter.
    env->facts.hasCameras = true;
    EXPECT_TRUE(handler->UpdateCommand(8000065, 100008));
    EXPECT_TRUE(handler->UpdateCommand(8000065, 100010));
    EXPECT_TRUE(handler->UpdateCommand(8000065, 100034));
    EXPECT_FALSE(handler->UpdateCommand(8000065, 100050)) << "needs a photo-locked view with its image";
    EXPECT_FALSE(handler->UpdateCommand(8000065, 100044));
    env->preparationMode = 1;
    EXPECT_FALSE(handler->UpdateCommand(8000065, 100008));
    env->preparationMode = 0;
    env->facts.photoLocked = true;
    env->firstViewImage = true;
    EXPECT_TRUE(handler->UpdateCommand(8000065, 100050));
    env->currentTool = "CdvReferenceDistanceTool";
    EXPECT_TRUE(handler->IsCommandChecked(8000065, 100010));
    EXPECT_FALSE(handler->IsCommandChecked(8000065, 100008));
}

TEST_F(CommandHandlerTest, TheReferenceDistanceCommandsReachTheToolWhileItIsCurrent) {
    EXPECT_FALSE(handler->UpdateCommand(100146, -1));
    EXPECT_FALSE(handler->UpdateCommand(100147, -1));
    env->currentTool = "CdvReferenceDistanceTool";
    EXPECT_TRUE(handler->UpdateCommand(100146, -1));
    EXPECT_TRUE(handler->UpdateCommand(100147, -1));
    EXPECT_EQ(Run(100146), Then({"reset reference"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(100147), Then({"ask distance"}, FakeCommandEnvironment::Refresh()));
    // A cancelled input changes nothing to refresh.
    env->distanceEntered = false;
    EXPECT_EQ(Run(100147), Calls{"ask distance"});
}

TEST_F(CommandHandlerTest, CalibrationToolsAnswerTheCalibrationKernel) {
    env->facts.hasShots = true;
    EXPECT_TRUE(handler->UpdateCommand(8000069, 100001));
    EXPECT_TRUE(handler->UpdateCommand(8000069, 100013));
    EXPECT_FALSE(handler->UpdateCommand(8000069, 100007));
    EXPECT_FALSE(handler->UpdateCommand(8000069, 100014));
    env->canCalibrate = true;
    env->trihedron = true;
    EXPECT_TRUE(handler->UpdateCommand(8000069, 100007));
    EXPECT_TRUE(handler->UpdateCommand(8000069, 100014));
    EXPECT_FALSE(handler->UpdateCommand(8000069, 100012)) << "no calibration edges";
    env->edges = true;
    EXPECT_TRUE(handler->UpdateCommand(8000069, 100012));
    env->facts.hasShots = false;
    EXPECT_FALSE(handler->UpdateCommand(8000069, 100014));

    EXPECT_EQ(Run(8000069, 100003), Then({"cancel", "selection mode 16", "select CdvCalibMarkerTool"},
                                         FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(8000069, 100005), Then({"cancel", "selection mode 16", "select CdvCornerCalibMarkerTool"},
                                         FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(8000069, 100001), FakeCommandEnvironment::Refresh());
    env->currentTool = "CdvSelectionTool";
    env->selectionMode = 32;
    EXPECT_TRUE(handler->IsCommandChecked(8000069, 100002));
    env->selectionMode = 16;
    EXPECT_FALSE(handler->IsCommandChecked(8000069, 100002));
}

TEST_F(CommandHandlerTest, TheSelectionFilterSetsAndShowsThePickMask) {
    // Parameter, mask it sets, and a mask that shows it checked.
    struct Case {
        int param;
        int mask;
    };
    const Case cases[] = {{1, 8},     {4, 32},  {7, 512}, {8, 1024}, {9, 2048},
                          {10, 3112}, {11, -1}, {2, -1},  {0, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Run(8000064, c.param),
                  Then({"mask " + std::to_string(c.mask), "redraw"}, FakeCommandEnvironment::Refresh()))
            << c.param;
        EXPECT_EQ(handler->IsCommandChecked(8000064, c.param), c.param != 2 && c.param != 0) << c.param;
    }
    // "Select All (No Cameras)" is checked for any mask with points, faces and lines but no cameras.
    env->pickMask = 32 | 8 | 1024;
    EXPECT_TRUE(handler->IsCommandChecked(8000064, 10));
    env->pickMask = 32 | 8 | 1024 | 512;
    EXPECT_FALSE(handler->IsCommandChecked(8000064, 10));
    EXPECT_FALSE(handler->IsCommandChecked(8000064, 11));
    env->hasView = false;
    env->pickMask = -1;
    EXPECT_FALSE(handler->IsCommandChecked(8000064, 11)) << "no current view";

    for (const auto& [mode, enabled] : {std::pair{5, true}, {6, true}, {2, true}, {1, false}, {0, false}}) {
        env->modellingMode = mode;
        EXPECT_EQ(handler->UpdateCommand(8000064, 11), enabled) << mode;
    }
}

TEST_F(CommandHandlerTest, UndoAndRedoResetTheToolThenStepTheHistory) {
    EXPECT_FALSE(handler->UpdateCommand(100073, -1));
    EXPECT_FALSE(handler->UpdateCommand(100074, -1));
    env->facts.canUndo = true;
    EXPECT_TRUE(handler->UpdateCommand(100073, -1));
    EXPECT_FALSE(handler->UpdateCommand(100074, -1));

    env->kernelCommandsRun = {1000012, 1000013};
    EXPECT_EQ(Run(100073),
              Then({"reset tool", "kernel 1000012", "redraw"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(100074),
              Then({"reset tool", "kernel 1000013", "redraw"}, FakeCommandEnvironment::Refresh()));
    // The widget server decides: a kernel step it refuses is not sent.
    env->kernelCommandsRun.clear();
    EXPECT_EQ(Run(100073), Then({"reset tool", "redraw"}, FakeCommandEnvironment::Refresh()));
}

TEST_F(CommandHandlerTest, PhotoViewAndFaceCommandsReachTheCurrent3DView) {
    EXPECT_FALSE(handler->UpdateCommand(100096, -1));
    env->facts.photoLocked = true;
    EXPECT_FALSE(handler->UpdateCommand(100096, -1)) << "the photo's image is not there";
    env->view3DImage = true;
    EXPECT_TRUE(handler->UpdateCommand(100096, -1));
    env->has3DView = false;
    EXPECT_FALSE(handler->UpdateCommand(100096, -1));
    EXPECT_EQ(Run(100096), Then({"leave photo"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(100095), Then({"fly to fit"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(100101), Then({"look at face"}, FakeCommandEnvironment::Refresh()));
}

TEST_F(CommandHandlerTest, EditingCommandsReachTheDocument) {
    struct Case {
        int id;
        const char* call;
    };
    for (const Case& c : {Case{100075, "delete"}, Case{100077, "toggle shown"}, Case{100078, "show only"},
                          Case{100125, "point status"}, Case{100152, "unstitch cameras"},
                          Case{100020, "rename"}, Case{100118, "camera device"}, Case{100119, "distance"},
                          Case{100120, "camera constraint"}, Case{100121, "survey"}, Case{100122, "planar 1"},
                          Case{100123, "planar 2"}, Case{100124, "planar 3"}}) {
        EXPECT_EQ(Run(c.id), Then({c.call}, FakeCommandEnvironment::Refresh())) << c.id;
    }
}

TEST_F(CommandHandlerTest, ConstraintCommandsCountTheSelectedPointsAndCameras) {
    struct Case {
        int selectedPoints;
        const char* enabled; // 100119, 100121, 100122
    };
    for (const Case& c : {Case{0, "FFF"}, Case{1, "FTF"}, Case{2, "TFT"}, Case{3, "FFT"}}) {
        env->facts.selectedPoints = c.selectedPoints;
        std::string got;
        for (int id : {100119, 100121, 100122}) {
            got += handler->UpdateCommand(id, -1) ? "T" : "F";
        }
        EXPECT_EQ(got, c.enabled) << c.selectedPoints;
    }
    for (int cameras : {0, 1, 2}) {
        env->facts.selectedCameras = cameras;
        EXPECT_EQ(handler->UpdateCommand(100120, -1), cameras == 1) << cameras;
    }
    // The corner calibration tools need more than two points.
    env->facts.hasShots = true;
    env->locatorCount = 2;
    EXPECT_FALSE(handler->UpdateCommand(8000069, 100005));
    EXPECT_FALSE(handler->UpdateCommand(8000069, 100006));
    env->locatorCount = 3;
    EXPECT_TRUE(handler->UpdateCommand(8000069, 100005));
    EXPECT_TRUE(handler->UpdateCommand(8000069, 100006));
    env->facts.hasShots = false;
    EXPECT_FALSE(handler->UpdateCommand(8000069, 100006));
}

TEST_F(CommandHandlerTest, ExportingTheSceneNeedsContentAndASignedInMember) {
    struct Case {
        bool content, points, cameras, signedIn;
        bool enabled;
    };
    for (const Case& c : {Case{false, false, false, true, false}, Case{true, false, false, false, false},
                          Case{true, false, false, true, true}, Case{false, true, false, true, true},
                          Case{false, false, true, true, true}}) {
        env->facts.sceneContent = c.content;
        env->facts.hasPoints = c.points;
        env->facts.hasCameras = c.cameras;
        env->facts.signedIn = c.signedIn;
        EXPECT_EQ(handler->UpdateCommand(100067, -1), c.enabled)
            << c.content << c.points << c.cameras << c.signedIn;
    }
    // The selection's export asks nothing of the member.
    env->facts = {};
    EXPECT_FALSE(handler->UpdateCommand(100068, -1));
    env->facts.hasLines = true;
    EXPECT_TRUE(handler->UpdateCommand(100068, -1));
    env->facts = {};
    env->facts.hasSelectedCameras = true;
    EXPECT_TRUE(handler->UpdateCommand(100068, -1));

    EXPECT_EQ(Run(100067), Then({"export scene"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(100068), Then({"export selection"}, FakeCommandEnvironment::Refresh()));
}

TEST_F(CommandHandlerTest, PhotoLockStopsAFlightAndSwitchesTheNavigationTools) {
    EXPECT_FALSE(handler->UpdateCommand(100091, -1)) << "the view looks through no photo";
    env->lookingThroughShot = true;
    env->modellingMode = 5;
    EXPECT_TRUE(handler->UpdateCommand(100091, -1));
    env->modellingMode = 2;
    EXPECT_FALSE(handler->UpdateCommand(100091, -1)) << "not while calibrating";
    env->modellingMode = 5;
    env->facts.uncalibratedView = true;
    EXPECT_FALSE(handler->UpdateCommand(100091, -1));
    env->facts.uncalibratedView = false;

    struct Case {
        bool locked;
        bool flying;
        const char* tool;
        Calls calls;
    };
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
        EXPECT_EQ(handler->IsCommandChecked(100091, -1), c.locked);
        EXPECT_EQ(Run(100091), Then(c.calls, FakeCommandEnvironment::Refresh()))
            << c.locked << c.flying << c.tool;
        EXPECT_EQ(env->facts.photoLocked, !c.locked || c.flying);
    }
}

TEST_F(CommandHandlerTest, FitToViewFitsALockedPhotoAndFramesEverythingElse) {
    EXPECT_EQ(Run(100094), Then({"frame all"}, FakeCommandEnvironment::Refresh()));
    env->facts.photoLocked = true;
    EXPECT_EQ(Run(100094), Then({"frame all"}, FakeCommandEnvironment::Refresh())) << "a free camera";
    env->cameraIsShot = true;
    EXPECT_EQ(Run(100094), Then({"fit shot"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(100097), Then({"fit shot"}, FakeCommandEnvironment::Refresh()));
    env->facts.photoLocked = false;
    EXPECT_EQ(Run(100097), Then({"frame all"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(100098), Then({"look at selection"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(100099), Then({"frame selection"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(Run(100100), Then({"frame all"}, FakeCommandEnvironment::Refresh()));
}

TEST_F(CommandHandlerTest, LookingAtTheSelectionInAnUncalibratedViewNeedsSelectedPoints) {
    env->facts.hasMeshes = true;
    env->facts.hasLines = true;
    EXPECT_TRUE(handler->UpdateCommand(100098, -1));
    EXPECT_TRUE(handler->UpdateCommand(100099, -1));
    EXPECT_FALSE(handler->UpdateCommand(100100, -1));
    env->facts.uncalibratedView = true;
    EXPECT_FALSE(handler->UpdateCommand(100098, -1));
    EXPECT_FALSE(handler->UpdateCommand(100099, -1));
    env->facts.hasSelectedPoints = true;
    EXPECT_TRUE(handler->UpdateCommand(100098, -1));
    EXPECT_TRUE(handler->UpdateCommand(100099, -1));
    // Lines count for looking at, not for framing; selected cameras only outside a locked photo.
    env->facts = {};
    env->facts.hasLines = true;
    EXPECT_TRUE(handler->UpdateCommand(100098, -1));
    EXPECT_FALSE(handler->UpdateCommand(100099, -1));
    env->facts = {};
    env->facts.hasSelectedCameras = true;
    EXPECT_TRUE(handler->UpdateCommand(100099, -1));
    env->facts.photoLocked = true;
    EXPECT_FALSE(handler->UpdateCommand(100099, -1));
}

TEST_F(CommandHandlerTest, HelpCommandsOpenTheirPages) {
    struct Case {
        int id;
        const char* call;
    };
    for (const Case& c : {Case{100111, "update page"}, Case{100112, "help Start/spi-v3d.html"},
                          Case{100113, "help Start/tutorials.html"}, Case{100114, "product site"},
                          Case{100115, "product center"}, Case{100028, "project information"},
                          Case{100088, "select all"}, Case{100089, "clear selection"}}) {
        EXPECT_EQ(Run(c.id), Then({c.call}, FakeCommandEnvironment::Refresh())) << c.id;
    }
}

TEST_F(CommandHandlerTest, DeletingAMatchLetsOnlyTheCurrentMarkerToolFollow) {
    EXPECT_FALSE(handler->UpdateCommand(100019, -1));
    env->facts.hasSelectedPoints = true;
    EXPECT_FALSE(handler->UpdateCommand(100019, -1)) << "the point has no marker in the viewed photo";
    env->pointSeenInView = true;
    EXPECT_TRUE(handler->UpdateCommand(100019, -1));
    env->currentTool = "CdvSelectTool";
    EXPECT_EQ(Run(100019), Then({"delete matches"}, FakeCommandEnvironment::Refresh()));
    env->currentTool = "CdvMarkerTool";
    EXPECT_EQ(Run(100019),
              Then({"delete matches", "marker tool CdvMarkerTool"}, FakeCommandEnvironment::Refresh()));
}

TEST_F(CommandHandlerTest, ManualStitchRunsOnlyWhenTheWindowCanStart) {
    EXPECT_FALSE(handler->UpdateCommand(100139, -1));
    env->manualStitchReady = true;
    EXPECT_TRUE(handler->UpdateCommand(100139, -1));
    EXPECT_EQ(Run(100139), Then({"manual stitch"}, FakeCommandEnvironment::Refresh()));
}

TEST_F(CommandHandlerTest, DuplicatingAndRetriangulatingFollowTheSelection) {
    env->facts.selectedEntities = 1;
    EXPECT_TRUE(handler->UpdateCommand(100076, -1));
    for (bool CdvCommandFacts::*blocker : {&CdvCommandFacts::worldSpaceSelected, &CdvCommandFacts::hasRulers,
                                           &CdvCommandFacts::hasSelectedPoints}) {
        env->facts.*blocker = true;
        EXPECT_FALSE(handler->UpdateCommand(100076, -1));
        env->facts.*blocker = false;
    }
    EXPECT_EQ(Run(100076), Then({"duplicate"}, FakeCommandEnvironment::Refresh()));
    env->facts.hasSelectedPoints = true;
    EXPECT_FALSE(handler->UpdateCommand(100018, -1)) << "no calibrated shot";
    env->calibratedShot = true;
    EXPECT_TRUE(handler->UpdateCommand(100018, -1));
    EXPECT_EQ(Run(100018), Then({"retriangulate"}, FakeCommandEnvironment::Refresh()));
}

TEST_F(CommandHandlerTest, ShowingAndHidingNeedEntitiesOutsideTheMaterialMode) {
    env->facts.selectedEntities = 1;
    env->selectionMode = 16;
    EXPECT_TRUE(handler->UpdateCommand(100078, -1));
    EXPECT_FALSE(handler->UpdateCommand(100077, -1)) << "the last selected entity cannot be hidden";
    env->lastSelectedShowHide = true;
    EXPECT_TRUE(handler->UpdateCommand(100077, -1));
    env->selectionMode = 128;
    EXPECT_FALSE(handler->UpdateCommand(100077, -1));
    EXPECT_FALSE(handler->UpdateCommand(100078, -1));
    env->selectionMode = 16;
    env->facts.selectedEntities = 0;
    EXPECT_FALSE(handler->UpdateCommand(100078, -1));
    // Unstitching needs a calibrated camera among the selection.
    EXPECT_FALSE(handler->UpdateCommand(100152, -1));
    env->calibratedSelectedCamera = true;
    EXPECT_TRUE(handler->UpdateCommand(100152, -1));
}

TEST_F(CommandHandlerTest, TheShotSwitchFlipsEverySelectedShotAndShowsTheFirst) {
    EXPECT_FALSE(handler->UpdateCommand(100128, -1));
    EXPECT_FALSE(handler->IsCommandChecked(100128, -1));
    env->selectedShotsEnabled = {true, false, true};
    EXPECT_TRUE(handler->UpdateCommand(100128, -1));
    EXPECT_TRUE(handler->IsCommandChecked(100128, -1));
    EXPECT_EQ(Run(100128), Then({"toggle shots"}, FakeCommandEnvironment::Refresh()));
    EXPECT_EQ(env->selectedShotsEnabled, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(handler->IsCommandChecked(100128, -1));
}

TEST_F(CommandHandlerTest, BookmarksFindNoToolAndDoNothing) {
    for (int id : {8000074, 8000075, 8000076, 8000077}) {
        EXPECT_TRUE(handler->UpdateCommand(id, 0)) << id;
        EXPECT_EQ(Run(id, 1), Then({"find CdvBookmarkTool"}, FakeCommandEnvironment::Refresh())) << id;
    }
}

TEST_F(CommandHandlerTest, ThePolylineConstraintCheckIsOneForAllTenEntries) {
    for (const std::string tool : {"", "CdvCreatePolylineTool"}) {
        env->currentTool = tool;
        const bool first = handler->IsCommandChecked(100021, 0);
        for (int param = 1; param <= 9; ++param) {
            EXPECT_EQ(handler->IsCommandChecked(100021, param), first) << tool << " " << param;
        }
    }
}

TEST_F(CommandHandlerTest, AShotAddedOrTheModifiedFlagRefreshesTheTitle) {
    env->modified = true;
    for (const auto& [type, sub] : {std::pair{4000000, 0}, {1000000, 7}}) {
        env->calls.clear();
        CztNotifier notifier(type, sub);
        CztNotify(notifier);
        EXPECT_EQ(env->calls, Calls{"title *"}) << type;
    }
    env->calls.clear();
    CztNotifier other(1000000, 1);
    CztNotify(other);
    EXPECT_TRUE(env->calls.empty());
}

TEST_F(CommandHandlerTest, ProjectOperationsWithoutAWindowChangeNothing) {
    EXPECT_FALSE(handler->AskSaveChanges()) << "a close goes ahead as it did without a handler";
    CdvPhotoImportRecord photos;
    photos.paths.emplace_back(u"/tmp/a.jpg");
    EXPECT_FALSE(handler->RunModelerAction(photos));
    handler->OpenProject(QStringLiteral("/tmp/a.3dp"), true, true);
    handler->RunScript(QStringLiteral("/tmp/a.scp"));
    EXPECT_FALSE(handler->SaveProject(false, QStringLiteral("/tmp/a.3dp")));
    EXPECT_TRUE(env->calls.empty());
    EXPECT_EQ(handler->GetCommandWidget(), handler.get());
    // The project commands run and refresh, with nothing to open or save into.
    for (int id : {100066, 100061, 100062, 100065}) {
        EXPECT_TRUE(handler->UpdateCommand(id, -1)) << id;
        EXPECT_EQ(Run(id), FakeCommandEnvironment::Refresh()) << id;
    }
}

} // namespace
