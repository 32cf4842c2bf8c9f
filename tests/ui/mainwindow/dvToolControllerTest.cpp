// The tool controller's routing with fake tools and a fake main window.
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/mainwindow/tools/dvTool.h"
#include "ui/tools/ztToolEvent.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

constexpr int kLeft = CztToolEvent::kLeftButton;

// A modelling tool that logs what reaches it. "accepts" answers the controller's acceptance test.
class FakeTool : public CdvTool {
public:
    FakeTool(std::string name, Log& log, bool needsCalibration = true) : m_name(std::move(name)), m_log(log) {
        SetNeedsCalibratedCamera(needsCalibration);
    }
    bool MatchShortcut(const CztToolEvent&) override { return accepts; }
    void OnMousePress(const CztToolEvent&) override { Write("Press"); }
    void OnMouseRelease(const CztToolEvent&) override { Write("Release"); }
    void OnMouseHover(const CztToolEvent&) override { Write("Hover"); }
    void OnMouseDrag(const CztToolEvent&) override { Write("Drag"); }
    void OnKeyPress(const CztToolEvent&) override { Write("Key"); }
    void Activate() override {
        Write("Activate");
        if (onActivate)
            onActivate();
    }
    void Deactivate() override { Write("Deactivate"); }
    int UpdateState() override { return 5; }

    bool accepts = false;
    std::function<void()> onActivate;

private:
    void Write(const char* what) { m_log.push_back(m_name + ":" + what); }
    std::string m_name;
    Log& m_log;
};

// Views are only compared, never used: tags stand in for them.
char g_freeTag = 0;
char g_lockedTag = 0;
CztView* const kFreeView = reinterpret_cast<CztView*>(&g_freeTag);
CztView* const kLockedView = reinterpret_cast<CztView*>(&g_lockedTag);

class FakeHost : public CdvToolControllerHost_Itf {
public:
    bool IsOnUncalibratedPhoto(const CztView* view) const override { return view == kLockedView; }
    bool HasCurrentView() const override { return true; }
    void BuildEditMenu() override { ++editMenus; }
    void RedrawViews() override { ++redraws; }
    void RestartIdleTimer() override { ++idleRestarts; }
    void ToggleFrameTime() override { frameTime = !frameTime; }
    void SetNavigationLock() override {}

    int editMenus = 0;
    int redraws = 0;
    int idleRestarts = 0;
    bool frameTime = false;
};

CztToolEvent Mouse(int buttons, CztView* view = kFreeView) {
    CztToolEvent e(view, buttons | CztToolEvent::kMouseEvent, 10, 10);
    return e;
}

CztToolEvent Key(int key, int modifiers = 0, CztView* view = kFreeView) {
    CztToolEvent e(view, modifiers, 0, 0);
    e.m_nKey = key;
    return e;
}

class ToolControllerTest : public testing::Test {
protected:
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
    void Click(CztView* view = kFreeView) {
        const CztToolEvent press = Mouse(kLeft, view);
        controller.SelectCurrentTool(press);
        controller.OnMousePress(press);
        controller.OnMouseRelease(Mouse(0, view));
    }

    Log log;
    FakeHost host;
    CdvToolController controller{&host};
};

TEST_F(ToolControllerTest, PressTwoNavigationToolsAcceptGoesToTheFirstByName) {
    FakeTool* select = Add("CdvSelectTool");
    AddNavigation("CdvZoomTool")->accepts = true;
    AddNavigation("CdvPanTool")->accepts = true;
    AddNavigation("Cdv2DpanTool")->accepts = false;
    controller.SelectTool("CdvSelectTool");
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Log local;
        CdvToolController own(&host);
        auto* tool = new FakeTool(c.type, local, c.needsCalibration);
        ASSERT_TRUE(own.AddTool(tool, c.type));
        own.SelectTool(c.type);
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
    select->onActivate = [this] {
        controller.SetDefaultIsRect(true);
    };
    stroke->onActivate = [this] {
        controller.SetDefaultIsRect(false);
    };

    const struct { FakeTool* lastActivated; } cases[] = {{stroke}, {select}};
    for (const auto& c : cases) {
        controller.SelectTool(controller.TypeOf(c.lastActivated));
        controller.SelectTool("CdvRulerTool");
        ASSERT_EQ(controller.GetMainTool(), ruler);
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
    EXPECT_EQ(log, (Log{"CdvRulerTool:Key"}));
    EXPECT_EQ(controller.GetMainTool(), ruler);
}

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
    EXPECT_EQ(controller.SelectTool("CdvSelectTool"), 5);
    EXPECT_EQ(host.editMenus, 1);
    // An unregistered class clears the selection and still rebuilds the menu.
    controller.SelectTool("CdvSplitTool");
    EXPECT_EQ(controller.GetMainTool(), nullptr);
    EXPECT_EQ(host.editMenus, 2);
}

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
        const Log restarted = {type + ":Deactivate", type + ":Activate"};
        EXPECT_EQ(local, c.restarts ? restarted : Log{});
    }
}

TEST(ToolControllerSetup, RegistersTheTrackerAndTheApplicationsTools) {
    Log log;
    FakeHost host;
    CdvToolController::SetToolRegistration([&log](CdvToolController& controller) {
        controller.AddTool(new FakeTool("CdvSelectTool", log), "CdvSelectTool");
        // A second tool of a class is refused.
        auto* twin = new FakeTool("CdvSelectTool", log);
        EXPECT_FALSE(controller.AddTool(twin, "CdvSelectTool"));
        delete twin;
    });
    {
        CdvToolController controller(&host);
        EXPECT_NE(controller.FindTool("CdvSelectTool"), nullptr);
        ASSERT_NE(controller.FindTool("CdvToolRectTracker"), nullptr);
        EXPECT_TRUE(controller.HasTool(controller.FindTool("CdvToolRectTracker")));
        EXPECT_FALSE(controller.HasTool(controller.FindTool("CdvSelectTool")));

        // Alt+Shift+left goes to the tracker, with Ctrl to the selected tool.
        controller.SelectTool("CdvSelectTool");
        const int altShift = CztToolEvent::kAlt | CztToolEvent::kShift;
        // The tracker repaints real views; these events name none.
        const CztToolEvent tracked = Mouse(kLeft | altShift, nullptr);
        controller.SelectCurrentTool(tracked);
        EXPECT_EQ(controller.GetCurrentTool(), controller.FindTool("CdvToolRectTracker"));
        controller.OnMouseRelease(Mouse(0, nullptr));
        const CztToolEvent withCtrl = Mouse(kLeft | altShift | CztToolEvent::kControl, nullptr);
        controller.SelectCurrentTool(withCtrl);
        EXPECT_EQ(controller.GetCurrentTool(), controller.FindTool("CdvSelectTool"));
    }
    CdvToolController::SetToolRegistration({});
}

TEST_F(ToolControllerTest, CtrlShiftITogglesTheFrameTime) {
    Add("CdvSelectTool");
    controller.SelectTool("CdvSelectTool");
    const int ctrlShift = CztToolEvent::kControl | CztToolEvent::kShift;
    controller.OnKeyPress(Key(CdvToolController::kKeyI, ctrlShift));
    EXPECT_TRUE(host.frameTime);
    controller.OnKeyRelease(Key(CdvToolController::kKeyI, ctrlShift));
    controller.OnKeyPress(Key(CdvToolController::kKeyI, ctrlShift));
    EXPECT_FALSE(host.frameTime);
    controller.OnKeyRelease(Key(CdvToolController::kKeyI, ctrlShift));
    controller.OnKeyPress(Key(CdvToolController::kKeyI, CztToolEvent::kControl));
    EXPECT_FALSE(host.frameTime);
}

} // namespace
