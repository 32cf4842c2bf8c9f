// The tool controller's routing with fake tools and a fake main window.
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/mainwindow/tools/dvTool.h"
#include "ui/tools/ztToolEvent.h"

#include <gtest/gtest.h>

#include "database/kernels/ztKernelNotifiers.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "scenegraph/sgNotifier.h"

#include <functional>
#include <utility>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

constexpr int kLeft = CztToolEvent::kLeftButton;

// A modelling tool that logs what reaches it. "accepts" answers the controller's acceptance test.
class FakeTool : public CdvTool {
public:
    // The log is kept by reference, so it has to outlive the tool. Wherever a controller holds
    // fake tools, the log is declared before it and so is destroyed after it.
    FakeTool(std::string name, Log& log, bool needsCalibration = true) : m_name(std::move(name)), m_log(log) {
        SetNeedsCalibratedCamera(needsCalibration);
    }
    // Ignores the event: a test decides which tool takes a gesture by setting the flag beforehand,
    // and a tool refuses until it is set.
    bool MatchShortcut(const CztToolEvent&) override { return accepts; }
    void OnMousePress(const CztToolEvent&) override { Write("Press"); }
    void OnMouseRelease(const CztToolEvent&) override { Write("Release"); }
    void OnMouseHover(const CztToolEvent&) override { Write("Hover"); }
    void OnMouseDrag(const CztToolEvent&) override { Write("Drag"); }
    void OnKeyPress(const CztToolEvent&) override { Write("Key"); }
    void OnDoubleClick(const CztToolEvent&) override { Write("DoubleClick"); }
    void OnMouseWheel(const CztToolEvent&) override { Write("Wheel"); }
    int GetCursor(const CztToolEvent&) override { return cursor; }
    void Refresh() override { Write("Refresh"); }
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // is still valid while Write copies it. Id 7 gives an entry such as "Select:Property 7".
    void OnToolPropertyChanged(int id) override { Write(("Property " + std::to_string(id)).c_str()); }
    void OnToolPropertiesChanged() override { Write("Properties"); }
    // Logs before running the callback, so whatever the callback causes comes after the entry. An
    // empty std::function would throw when called, hence the check.
    void Activate() override {
        Write("Activate");
        if (onActivate)
            onActivate();
    }
    void Deactivate() override { Write("Deactivate"); }
    // A recognisable number: SelectingAToolRebuildsTheEditMenu expects SelectTool to return it.
    int UpdateState() override { return 5; }

    bool accepts = false;
    int cursor = -1;
    std::function<void()> onActivate;

private:
    // An entry is the tool's name, a colon and the event, for example "Nav:Press". Tests compare
    // whole logs, so a missing, extra or misplaced call fails them.
    void Write(const char* what) { m_log.push_back(m_name + ":" + what); }
    std::string m_name;
    Log& m_log;
};

// Views are only compared, never used: tags stand in for them.
char g_freeTag = 0;
char g_lockedTag = 0;
// Two separate globals have different, non-null addresses, so the views can be told apart and
// Is3DView accepts both. Nothing may dereference these pointers, as no CztView lies behind them.
CztView* const kFreeView = reinterpret_cast<CztView*>(&g_freeTag);
CztView* const kLockedView = reinterpret_cast<CztView*>(&g_lockedTag);

// Questions are answered from public fields that a test sets. Requests are counted or recorded, so
// a test can check both what the controller asked and how often.
class FakeHost : public CdvToolControllerHost_Itf {
public:
    bool IsOnUncalibratedPhoto(const CztView* view) const override { return view == kLockedView; }
    bool HasCurrentView() const override { return true; }
    void BuildEditMenu() override { ++editMenus; }
    void RedrawViews() override { ++redraws; }
    void RestartIdleTimer() override { ++idleRestarts; }
    void ToggleFrameTime() override { frameTime = !frameTime; }
    void SetNavigationLock() override {}
    bool IsFlyToRunning() const override { return flying; }
    void StopFlyTo(const CztView*) override { flying = false; }
    // Hands back the old flag while clearing it, so the answer is true just when a highlight was
    // there to remove. That is how a highlight that goes away can lead to a redraw.
    bool ClearHighlight() override {
        asked.push_back("clear");
        return std::exchange(highlighted, false);
    }
    // The assignment is intended: the result is stored as well as returned, so a hit leaves a
    // highlight for the next ClearHighlight to report, and a miss leaves none.
    bool HighlightCameraUnder(const CztToolEvent&) override {
        asked.push_back("camera");
        return highlighted = cameraUnder;
    }
    bool HighlightElementUnder(const CztToolEvent&) override {
        asked.push_back("element");
        return highlighted = elementUnder;
    }
    bool IsModifierForCameraView() const override { return altForCameras; }
    CztTool* PickManipulatorTool(const CztToolEvent&) override { return manipulator; }
    void JumpToNeighbourPhoto(const CztToolEvent&, int direction) override { jumps.push_back(direction); }
    // Id 42 is a locator throughout. A test can add a second one through locatorId and take it
    // away again, as happens when the database forgets an entity.
    bool IsLocator(int id) const override { return id == 42 || id == locatorId; }
    bool Is3DView(const CztView* view) const override { return view != nullptr; }
    void ClearStripHover() override {}
    void RestoreStripLayout() override {}

    bool flying = false;
    bool highlighted = false;
    bool cameraUnder = false;
    bool elementUnder = false;
    bool altForCameras = false;
    int locatorId = -1;
    CztTool* manipulator = nullptr;
    // Keeps the order of the highlight calls, which shows whether the camera was tried before the
    // element and whether the element was tried at all.
    Log asked;
    std::vector<int> jumps;
    int editMenus = 0;
    int redraws = 0;
    int idleRestarts = 0;
    bool frameTime = false;
};

// Modifiers may be passed along with the buttons, since both are flags in the same integer. Zero
// means a hover, a wheel turn or a release, where no button is down.
CztToolEvent Mouse(int buttons, CztView* view = kFreeView) {
    CztToolEvent e(view, buttons | CztToolEvent::kMouseEvent, 10, 10);
    return e;
}

// Leaves out kMouseEvent, unlike Mouse, and sets the key after construction because the
// constructor call used here does not take one.
CztToolEvent Key(int key, int modifiers = 0, CztView* view = kFreeView) {
    CztToolEvent e(view, modifiers, 0, 0);
    e.m_nKey = key;
    return e;
}

class ToolControllerTest : public testing::Test {
protected:
    // Uses the class name as the log name too, so entries read like "CdvRulerTool:Key". The
    // returned pointer lets a test change the tool's flags after registration.
    FakeTool* Add(const char* type, bool needsCalibration = true) {
        auto* tool = new FakeTool(type, log, needsCalibration);
        EXPECT_TRUE(controller.AddTool(tool, type));
        return tool;
    }
    FakeTool* AddNavigation(const char* type) {
        auto* tool = new FakeTool(type, log);
        EXPECT_TRUE(controller.AddNavigationTool(tool, type));
        return tool;
    }
    // The tool is chosen before the press is delivered, in the same order as Send in the other
    // fixture. The release carries no button, since the button is already up by then.
    void Click(CztView* view = kFreeView) {
        const CztToolEvent press = Mouse(kLeft, view);
        controller.SelectCurrentTool(press);
        controller.OnMousePress(press);
        controller.OnMouseRelease(Mouse(0, view));
    }

    Log log;
    FakeHost host;
    // Declared last so that it is destroyed first, while the host it points to and the log its
    // tools write to still exist.
    CdvToolController controller{&host};
};

// Zoom is registered before Pan, yet Pan gets the click, so name order decides and not
// registration order. Cdv2DpanTool sorts ahead of both but refuses, so it is passed over. After
// the release the select tool is current again.
TEST_F(ToolControllerTest, PressTwoNavigationToolsAcceptGoesToTheFirstByName) {
    FakeTool* select = Add("CdvSelectTool");
    AddNavigation("CdvZoomTool")->accepts = true;
    AddNavigation("CdvPanTool")->accepts = true;
    AddNavigation("Cdv2DpanTool")->accepts = false;
    controller.SelectTool("CdvSelectTool");
    // Selecting the tool logged its activation; dropping that leaves just the entries of the
    // click.
    log.clear();
    Click();
    EXPECT_EQ(log, (Log{"CdvPanTool:Press", "CdvPanTool:Release"}));
    EXPECT_EQ(controller.GetCurrentTool(), select);
    EXPECT_EQ(controller.GetState(), CztToolController::kIdle);
}

TEST_F(ToolControllerTest, UncalibratedLockedPhotoKeepsCalibratedToolsOut) {
    const struct {
        const char* type;
        bool needsCalibration;
    } cases[] = {{"CdvRulerTool", true}, {"CdvMarkerTool", false}};
    // Both cases go through the same gestures over the locked view. The ruler needs calibration,
    // so its log stays empty and no tool is drawn there; the marker does not, so it receives
    // events and is drawn.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Each case has its own log and controller, so no selection or entry carries over. The log
        // comes first because the controller's tool writes to it.
        Log local;
        CdvToolController own(&host);
        auto* tool = new FakeTool(c.type, local, c.needsCalibration);
        ASSERT_TRUE(own.AddTool(tool, c.type));
        own.SelectTool(c.type);
        // Without this the activation entry would make the log non-empty even for the blocked
        // tool.
        local.clear();
        const CztToolEvent press = Mouse(kLeft, kLockedView);
        own.SelectCurrentTool(press);
        own.OnMousePress(press);
        own.OnMouseDrag(Mouse(kLeft, kLockedView));
        own.OnMouseRelease(Mouse(0, kLockedView));
        own.OnMouseHover(Mouse(0, kLockedView));
        const bool blocked = c.needsCalibration;
        EXPECT_EQ(local.empty(), blocked);
        EXPECT_EQ(own.GetDrawnTool(kLockedView) == nullptr, blocked);
        // Elsewhere the tool works and draws.
        EXPECT_EQ(own.GetDrawnTool(kFreeView), tool);
    }
}

TEST_F(ToolControllerTest, RefusedEscapeReturnsToTheSelectionToolActivatedLast) {
    FakeTool* select = Add("CdvSelectTool");
    FakeTool* stroke = Add("CdvStrokeTool");
    FakeTool* ruler = Add("CdvRulerTool");
    // The activated tool itself tells the controller which selection tool is the default: true
    // from the select tool, false from the stroke tool. The callbacks stand in for that report.
    select->onActivate = [this] {
        controller.SetDefaultIsRect(true);
    };
    stroke->onActivate = [this] {
        controller.SetDefaultIsRect(false);
    };

    // The two cases expect opposite answers. Stroke comes first and sets the default to false,
    // then select must turn it back to true, so a value left from the first pass would fail the
    // second.
    const struct { FakeTool* lastActivated; } cases[] = {{stroke}, {select}};
    for (const auto& c : cases) {
        // TypeOf turns the tool pointer back into the class name it was registered under, which is
        // what SelectTool expects.
        controller.SelectTool(controller.TypeOf(c.lastActivated));
        controller.SelectTool("CdvRulerTool");
        ASSERT_EQ(controller.GetMainTool(), ruler);
        // Read right before the key, so the selections above do not count and the Escape must
        // account for exactly one restart.
        const int idle = host.idleRestarts;
        controller.OnKeyPress(Key(CdvToolController::kKeyEscape));
        EXPECT_EQ(controller.GetMainTool(), c.lastActivated);
        EXPECT_EQ(host.idleRestarts, idle + 1);
    }

    // A tool that takes Escape keeps it.
    controller.SelectTool("CdvRulerTool");
    ruler->accepts = true;
    log.clear();
    controller.OnKeyPress(Key(CdvToolController::kKeyEscape));
    // A single entry also proves that the ruler was not deactivated on the way.
    EXPECT_EQ(log, (Log{"CdvRulerTool:Key"}));
    EXPECT_EQ(controller.GetMainTool(), ruler);
}

// With a temporary tool running, Escape ends that tool and leaves the selected one in place, so a
// user needs no second selection to go on working.
TEST_F(ToolControllerTest, EscapeEndsATemporaryToolFirst) {
    Add("CdvSelectTool");
    FakeTool* zoom = AddNavigation("CdvZoomTool");
    controller.SelectTool("CdvSelectTool");
    ASSERT_TRUE(controller.StartNavigationTool("CdvZoomTool"));
    EXPECT_EQ(controller.GetCurrentTool(), zoom);
    controller.OnKeyPress(Key(CdvToolController::kKeyEscape));
    EXPECT_FALSE(controller.IsTemporaryToolActive());
    EXPECT_EQ(controller.GetCurrentTool(), controller.FindTool("CdvSelectTool"));
}

TEST_F(ToolControllerTest, SelectingAToolRebuildsTheEditMenu) {
    Add("CdvSelectTool");
    // The 5 is what FakeTool::UpdateState returns.
    EXPECT_EQ(controller.SelectTool("CdvSelectTool"), 5);
    EXPECT_EQ(host.editMenus, 1);
    // An unregistered class clears the selection and still rebuilds the menu.
    controller.SelectTool("CdvSplitTool");
    EXPECT_EQ(controller.GetMainTool(), nullptr);
    EXPECT_EQ(host.editMenus, 2);
}

// The marker tool restarts unless the first removed entity is a locator. The polyline tool
// restarts even for a locator, the ruler restarts for another entity, and the select tool does not
// restart in its case.
TEST_F(ToolControllerTest, RemovalRestartsToolsHoldingHalfMadeEntities) {
    const struct {
        const char* type;
        bool firstIsLocator;
        bool restarts;
    } cases[] = {
        {"CdvMarkerTool", true, false},        {"CdvMarkerTool", false, true},
        {"CdvCreatePolylineTool", true, true}, {"CdvRulerTool", false, true},
        {"CdvSelectTool", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.firstIsLocator);
        Log local;
        CdvToolController own(&host);
        ASSERT_TRUE(own.AddTool(new FakeTool(c.type, local), c.type));
        own.SelectTool(c.type);
        local.clear();
        own.OnEntitiesRemoved(c.firstIsLocator);
        const std::string type = c.type;
        // A restart is a Deactivate followed by an Activate, in that order, so the tool drops its
        // state before it begins again.
        const Log restarted = {type + ":Deactivate", type + ":Activate"};
        EXPECT_EQ(local, c.restarts ? restarted : Log{});
    }
}

// The thumbnail tool of the photo strip, which claims what lies over the strip.
class FakeStripTool : public FakeTool, public CdvStripTool_Itf {
public:
    using FakeTool::FakeTool;
    // Separate from "accepts": claims decides who gets the gestures, while the cursor test steers
    // the strip through accepts and leaves claims false.
    bool ClaimsEvent(const CztToolEvent&) override { return claims; }
    bool claims = false;
};

// A controller whose registration brings a select tool, a zoom tool, the strip's thumbnail tool and
// the photo navigator.
class StripAndNavigator : public testing::Test {
protected:
    StripAndNavigator() {
        // Stores each tool pointer while registering it, so tests can set flags later. Tools are
        // looked up by class name, but the log shows the short name, such as "Select" for
        // CdvSelectTool.
        const auto registration = [this](CdvToolController& c) {
            c.AddTool(select = new FakeTool("Select", log), "CdvSelectTool");
            c.AddTool(marker = new FakeTool("Marker", log), "CdvMarkerTool");
            c.AddNavigationTool(zoom = new FakeTool("Zoom", log), "CdvZoomTool");
            c.AddNavigationTool(strip = new FakeStripTool("Strip", log), CdvToolController::kThumbnailTool);
            c.AddNavigationTool(navigator = new FakeTool("Nav", log), CdvToolController::kPhotoNavTool);
        };
        // Built in the constructor's body, after the tool pointers have received their nullptr
        // defaults; those defaults therefore cannot overwrite what the registration stores.
        controller = std::make_unique<CdvToolController>(&host, registration);
        controller->SelectTool("CdvSelectTool");
        log.clear();
    }
    // A gesture as the main window sends it: the choice of the tool, then the event.
    void Send(const char* what, const CztToolEvent& e) {
        // Converted to a string so that == compares the text and not the pointers. An unknown kind
        // sends nothing, which shows up as an empty log.
        const std::string kind = what;
        if (kind == "press") {
            // A press is the one gesture here that chooses a tool first; the others go straight to
            // their handler.
            controller->SelectCurrentTool(e);
            controller->OnMousePress(e);
        } else if (kind == "drag") {
            controller->OnMouseDrag(e);
        } else if (kind == "release") {
            controller->OnMouseRelease(e);
        } else if (kind == "double") {
            controller->OnDoubleClick(e);
        } else if (kind == "wheel") {
            controller->OnMouseWheel(e);
        } else if (kind == "hover") {
            controller->OnMouseHover(e);
        }
    }

    Log log;
    FakeHost host;
    FakeTool* select = nullptr;
    FakeTool* marker = nullptr;
    FakeTool* zoom = nullptr;
    FakeStripTool* strip = nullptr;
    FakeTool* navigator = nullptr;
    // Declared after the log and the host so that it is destroyed before them.
    std::unique_ptr<CdvToolController> controller;
};

// While a navigation tool is the temporary tool, what the strip claims goes to the thumbnail tool
// only; the wheel goes there whenever the strip claims it.
TEST_F(StripAndNavigator, TheStripTakesWhatItClaimsFromATemporaryTool) {
    strip->claims = true;
    ASSERT_TRUE(controller->StartNavigationTool("CdvZoomTool"));
    const struct {
        const char* what;
        int buttons;
        const char* reaches;
    } cases[] = {{"press", kLeft, "Strip:Press"}, {"drag", kLeft, "Strip:Drag"},
                 {"release", 0, "Strip:Release"}, {"double", kLeft, "Strip:DoubleClick"},
                 {"wheel", 0, "Strip:Wheel"},     {"hover", 0, "Strip:Hover"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        Send(c.what, Mouse(c.buttons));
        EXPECT_EQ(log, Log{c.reaches});
    }
    // The strip took a whole press, drag and release, yet that did not end the zoom tool's turn as
    // temporary tool.
    EXPECT_TRUE(controller->IsTemporaryToolActive());

    // Unclaimed, the temporary tool keeps the gesture; a bare middle drag reaches only camera tools.
    strip->claims = false;
    log.clear();
    Send("drag", Mouse(kLeft));
    Send("drag", Mouse(CztToolEvent::kMiddleButton));
    EXPECT_EQ(log, (Log{"Zoom:Drag", "Zoom:Drag"}));
    controller->EndTemporaryTool();
    strip->claims = true;
    log.clear();
    // No temporary tool is running now, and the claimed wheel still goes to the strip instead of
    // the select tool.
    Send("wheel", Mouse(0));
    EXPECT_EQ(log, Log{"Strip:Wheel"});
}

// A press the photo navigator accepts is its own; during a flight a press stops the flight first, and
// hovers reach only the navigator, when it accepts them.
TEST_F(StripAndNavigator, ThePhotoNavigatorAndTheFlight) {
    navigator->accepts = true;
    Send("press", Mouse(kLeft));
    EXPECT_EQ(log, Log{"Nav:Press"});
    navigator->accepts = false;

    host.flying = true;
    log.clear();
    Send("hover", Mouse(0));
    // With the navigator refusing, the hover is dropped: the select tool does not get it either
    // while the flight runs.
    EXPECT_EQ(log, Log{});
    navigator->accepts = true;
    Send("hover", Mouse(0));
    EXPECT_EQ(log, Log{"Nav:Hover"});
    navigator->accepts = false;
    log.clear();
    Send("press", Mouse(kLeft));
    EXPECT_FALSE(host.flying);
    // The press that stops the flight is not swallowed; it goes on to the select tool because the
    // navigator refuses it.
    EXPECT_EQ(log, Log{"Select:Press"});
}

// Cameras are looked for unless Ctrl is held, and with the preference only while Alt is; otherwise
// (or when none is under the cursor) the scene is picked; with nothing highlighted the navigator
// gets the hover. The views are redrawn when a highlight comes or goes.
TEST_F(StripAndNavigator, HoverHighlightsTheCameraOrElementUnderTheCursor) {
    // "asked" lists the host calls in order and "reached" the tools that got the hover. In the
    // first row the camera is found, so the element is not asked for although one is there, and
    // the one new highlight gives one redraw.
    const struct {
        int modifiers;
        bool altForCameras;
        bool cameraUnder;
        bool elementUnder;
        Log asked;
        Log reached;
        int redraws;
    } cases[] = {
        {0, false, true, true, {"clear", "camera"}, {"Select:Hover"}, 1},
        {0, false, false, true, {"clear", "camera", "element"}, {"Select:Hover"}, 1},
        {CztToolEvent::kControl, false, true, false, {"clear", "element"}, {"Nav:Hover", "Select:Hover"}, 0},
        {0, true, true, false, {"clear", "element"}, {"Nav:Hover", "Select:Hover"}, 0},
        {CztToolEvent::kAlt, true, true, false, {"clear", "camera"}, {"Select:Hover"}, 1},
        {0, false, false, false, {"clear", "camera", "element"}, {"Nav:Hover", "Select:Hover"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.modifiers << c.altForCameras << c.cameraUnder << c.elementUnder);
        host.asked.clear();
        // Clears what the previous row highlighted. Otherwise ClearHighlight would report a
        // removal and add a redraw that the row does not expect.
        host.highlighted = false;
        host.altForCameras = c.altForCameras;
        host.cameraUnder = c.cameraUnder;
        host.elementUnder = c.elementUnder;
        log.clear();
        const int redraws = host.redraws;
        Send("hover", Mouse(c.modifiers));
        EXPECT_EQ(host.asked, c.asked);
        EXPECT_EQ(log, c.reached);
        EXPECT_EQ(host.redraws - redraws, c.redraws);
    }
    // A highlight that goes away also redraws.
    host.highlighted = true;
    // Nothing new is found, so the one redraw counted below comes from the old highlight being
    // cleared.
    host.cameraUnder = host.elementUnder = false;
    const int redraws = host.redraws;
    Send("hover", Mouse(0));
    EXPECT_EQ(host.redraws - redraws, 1);
}

// A manipulator under a press takes the gesture; without a button none is looked for.
TEST_F(StripAndNavigator, AManipulatorUnderThePressTakesTheGesture) {
    // Not registered with the controller; it can be reached just through the host's
    // PickManipulatorTool.
    FakeTool handle("Handle", log);
    host.manipulator = &handle;
    Send("press", Mouse(kLeft));
    Send("release", Mouse(0));
    EXPECT_EQ(log, (Log{"Handle:Press", "Handle:Release"}));
    EXPECT_EQ(controller->GetCurrentTool(), select);
    log.clear();
    // The host would still offer the handle, so the select tool staying current shows that it is
    // not picked without a button.
    controller->SelectCurrentTool(Mouse(0));
    EXPECT_EQ(controller->GetCurrentTool(), select);
}

// The recorded directions are 0 for left, 1 for right, 2 for up and 3 for down. Six repeats are
// sent but four jumps result: 0x41 is none of the arrow keys, and left with Ctrl held does not
// step.
TEST_F(StripAndNavigator, ArrowKeysHeldStepToTheNeighbouringPhotos) {
    for (const int key : {CdvToolController::kKeyLeft, CdvToolController::kKeyRight,
                          CdvToolController::kKeyUp, CdvToolController::kKeyDown, 0x41})
        controller->OnKeyRepeat(Key(key));
    controller->OnKeyRepeat(Key(CdvToolController::kKeyLeft, CztToolEvent::kControl));
    EXPECT_EQ(host.jumps, (std::vector<int>{0, 1, 2, 3}));
}

// Tab becomes the held key and reaches the current tool, but the marker tool's views only redraw.
TEST_F(StripAndNavigator, TabIsHeldForTheCurrentTool) {
    controller->OnKeyPress(Key(CdvToolController::kKeyTab));
    EXPECT_EQ(log, Log{"Select:Key"});
    // The key stays held until its release, which returns the controller to kIdle.
    EXPECT_EQ(controller->GetState(), CztToolController::kKeyHeld);
    EXPECT_EQ(controller->GetPressedKey(), CdvToolController::kKeyTab);
    controller->OnKeyRelease(Key(CdvToolController::kKeyTab));
    EXPECT_EQ(controller->GetState(), CztToolController::kIdle);

    controller->SelectTool("CdvMarkerTool");
    log.clear();
    const int redraws = host.redraws;
    controller->OnKeyPress(Key(CdvToolController::kKeyTab));
    EXPECT_EQ(log, Log{});
    EXPECT_EQ(host.redraws, redraws + 1);
}

// The strip's cursor, then the navigator's, then the current tool's.
TEST_F(StripAndNavigator, CursorComesFromTheStripThenTheNavigatorThenTheTool) {
    strip->cursor = 3;
    navigator->cursor = 4;
    select->cursor = 5;
    const struct {
        bool strip;
        bool navigator;
        int cursor;
    } cases[] = {{true, true, 3}, {false, true, 4}, {false, false, 5}};
    // In the first row both accept and the strip's 3 wins over the navigator's 4. When neither
    // accepts, the select tool's 5 is used although that tool's own flag is false.
    for (const auto& c : cases) {
        strip->accepts = c.strip;
        navigator->accepts = c.navigator;
        EXPECT_EQ(controller->GetCursor(Mouse(0)), c.cursor);
    }
}

// The document's notifications reach the current tool.
TEST_F(StripAndNavigator, NotificationsReachTheCurrentTool) {
    // A non-zero id names one property and arrives as "Property 7"; id 0, sent next, arrives as
    // the general "Properties".
    CdvkUpdateToolNotifier property(7);
    CztNotify(property);
    CdvkUpdateToolNotifier general(0);
    CztNotify(general);
    CsgSelectionChangedNotifier selection;
    CztNotify(selection);
    // Emptying the database deactivates the current tool without activating it again, unlike the
    // restart after a removal.
    CztDatabaseEmptiedNotifier emptied;
    CztNotify(emptied);
    EXPECT_EQ(log, (Log{"Select:Property 7", "Select:Properties", "Select:Refresh", "Select:Deactivate"}));

    // The marker tool restarts when something other than a locator goes.
    controller->SelectTool("CdvMarkerTool");
    log.clear();
    // The host calls 42 a locator and 5 not, so the first removal leaves the marker tool alone and
    // the second restarts it.
    CsgRemoveEntityNotifier locatorGone;
    locatorGone.Insert(42);
    CztNotify(locatorGone);
    EXPECT_EQ(log, Log{});
    CsgRemoveEntityNotifier otherGone;
    otherGone.Insert(5);
    CztNotify(otherGone);
    EXPECT_EQ(log, (Log{"Marker:Deactivate", "Marker:Activate"}));

    // Told before it goes, a locator that the database no longer knows still counts as one.
    log.clear();
    host.locatorId = 9;
    CsgBeforeRemoveEntityNotifier going;
    going.Insert(9);
    CztNotify(going);
    // From here the host no longer recognises 9, so an answer asked for now would restart the
    // marker tool. The empty log shows that what was learnt from the earlier notification is what
    // counts.
    host.locatorId = -1;
    CsgRemoveEntityNotifier gone;
    gone.Insert(9);
    CztNotify(gone);
    EXPECT_EQ(log, Log{});
}

TEST(ToolControllerSetup, RegistersTheTrackerAndTheApplicationsTools) {
    Log log;
    FakeHost host;
    const auto registration = [&log](CdvToolController& controller) {
        controller.AddTool(new FakeTool("CdvSelectTool", log), "CdvSelectTool");
        // A second tool of a class is refused.
        auto* twin = new FakeTool("CdvSelectTool", log);
        EXPECT_FALSE(controller.AddTool(twin, "CdvSelectTool"));
        // A refused tool still belongs to the caller, so it has to be deleted here.
        delete twin;
    };
    {
        CdvToolController controller(&host, registration);
        EXPECT_NE(controller.FindTool("CdvSelectTool"), nullptr);
        // The registration adds no tracker, so the controller must bring it itself.
        ASSERT_NE(controller.FindTool("CdvToolRectTracker"), nullptr);
        EXPECT_TRUE(controller.HasTool(controller.FindTool("CdvToolRectTracker")));
        // The select tool is registered and still gives false, so HasTool does not tell whether a
        // tool was added; FindTool does.
        EXPECT_FALSE(controller.HasTool(controller.FindTool("CdvSelectTool")));

        // Alt+Shift+left goes to the tracker, with Ctrl to the selected tool.
        controller.SelectTool("CdvSelectTool");
        const int altShift = CztToolEvent::kAlt | CztToolEvent::kShift;
        // The tracker repaints real views; these events name none.
        const CztToolEvent tracked = Mouse(kLeft | altShift, nullptr);
        controller.SelectCurrentTool(tracked);
        EXPECT_EQ(controller.GetCurrentTool(), controller.FindTool("CdvToolRectTracker"));
        // Ends the tracker's gesture, so the next choice starts from a finished one.
        controller.OnMouseRelease(Mouse(0, nullptr));
        const CztToolEvent withCtrl = Mouse(kLeft | altShift | CztToolEvent::kControl, nullptr);
        controller.SelectCurrentTool(withCtrl);
        EXPECT_EQ(controller.GetCurrentTool(), controller.FindTool("CdvSelectTool"));
    }
}

TEST_F(ToolControllerTest, CtrlShiftITogglesTheFrameTime) {
    Add("CdvSelectTool");
    controller.SelectTool("CdvSelectTool");
    const int ctrlShift = CztToolEvent::kControl | CztToolEvent::kShift;
    controller.OnKeyPress(Key(CdvToolController::kKeyI, ctrlShift));
    EXPECT_TRUE(host.frameTime);
    // Releases the key in between, so the following press is a new one and not the first still
    // being held.
    controller.OnKeyRelease(Key(CdvToolController::kKeyI, ctrlShift));
    controller.OnKeyPress(Key(CdvToolController::kKeyI, ctrlShift));
    EXPECT_FALSE(host.frameTime);
    controller.OnKeyRelease(Key(CdvToolController::kKeyI, ctrlShift));
    controller.OnKeyPress(Key(CdvToolController::kKeyI, CztToolEvent::kControl));
    EXPECT_FALSE(host.frameTime);
}

} // namespace
