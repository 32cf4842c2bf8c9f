// Which navigation tool takes a gesture: the tools' accept rules over the shortcut table's defaults
// and its navigation presets, tried in class-name order as the tool controller tries them.
#include "ui/mainwindow/tools/dvCameraTool.h"
#include "ui/widgets/ztShortcutManager.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Short names for the event flags, OR-ed together into one gesture. In the tables below, button
// gestures carry kMouse while wheel gestures carry kWheel without it.
constexpr int kLeft = CztToolEvent::kLeftButton;
constexpr int kRight = CztToolEvent::kRightButton;
constexpr int kMiddle = CztToolEvent::kMiddleButton;
constexpr int kWheel = CztToolEvent::kWheel;
constexpr int kMouse = CztToolEvent::kMouseEvent;
constexpr int kCtrl = CztToolEvent::kControl;
constexpr int kShift = CztToolEvent::kShift;
constexpr int kAlt = CztToolEvent::kAlt;

// The registered names in the controller's order.
const char* const kTools[] = {"Cdv2DpanTool", "CdvDollyTool", "CdvFreeOrbitTool", "CdvOrbitTool",
                              "CdvPanTool",   "CdvRollTool",  "CdvSnapOrbitTool", "CdvZoomTool"};

// The baseline for a free camera. Mode 5 is the value under which the tests expect an uncalibrated
// photo to orbit still, while modes 2 and 3 refuse it.
CdvNavigationView FreeView() {
    CdvNavigationView view;
    view.is3D = true;
    view.calibrated = true;
    view.mode = 5;
    return view;
}

// Adds the photo state to the free view, so is3D, calibrated and mode stay as set there. Both
// flags are needed: with photoLocked alone the wheel is expected to reach CdvDollyTool, just as in
// a free view.
CdvNavigationView PhotoView() {
    CdvNavigationView view = FreeView();
    view.photoLocked = true;
    view.onPhoto = true;
    return view;
}

// The wheel delta is filled in only when the flags hold kWheel, so kWheel | kCtrl gives 120 and
// kMouse | kMiddle gives 0.
CztToolEvent Event(int flags) {
    CztToolEvent event;
    event.m_nFlags = flags;
    event.m_nWheelDelta = (flags & kWheel) ? 120 : 0;
    return event;
}

class NavigationAccept : public testing::Test {
protected:
    // The path has to be redirected before the shortcut manager is built, because
    // QSettings::setPath does not affect QSettings objects that already exist.
    NavigationAccept() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        shortcuts.emplace();
    }

    // The first tool whose rule takes the event; empty when none does.
    std::string Taker(const CdvNavigationView& view, int flags) const {
        // Hands the accept rules a way to ask the shortcut table about one entry. The optional is
        // dereferenced at each call, so the matcher uses the manager currently in place; it must
        // not be empty by then.
        const CdvEntryMatcher entries = [this](const CztToolEvent& event, int entry) {
            return MatchesNavigationEntry(&*shortcuts, event, entry);
        };
        // The order decides between tools that would both accept. With preset 3, Alt+middle orbits
        // in a free view, but on a photo Cdv2DpanTool comes earlier in the list and takes it.
        for (const char* tool : kTools) {
            if (NavigationToolAccepts(tool, view, Event(flags), entries)) {
                return tool;
            }
        }
        // An empty string means that no tool took the event, which is what an empty taker in the
        // tables is compared with.
        return {};
    }

    // Declared before the manager, so it is destroyed after it and the folder outlives the
    // manager.
    QTemporaryDir settings;
    // Optional so that construction can wait until the constructor body has set the settings path,
    // and so that a test can replace the manager with emplace().
    std::optional<CdvShortcutManager> shortcuts;
};

// One table row: the flags are sent to the chosen view and taker is the expected class name, or
// empty when the gesture must be left alone.
struct Gesture {
    const char* what;
    bool photo; // in a view locked on a calibrated photo, else a free view
    int flags;
    const char* taker;
};

// Runs on the manager as the fixture built it, with no preset applied. Several rows repeat the
// same flags in both views: the bare wheel goes to CdvDollyTool in a free view and to CdvZoomTool
// on a photo.
TEST_F(NavigationAccept, TheDefaultShortcutsGiveEachGestureItsTool) {
    const Gesture gestures[] = {
        {"bare middle drag pans", false, kMouse | kMiddle, "CdvPanTool"},
        {"Alt+middle pans", false, kMouse | kAlt | kMiddle, "CdvPanTool"},
        {"Alt+left orbits", false, kMouse | kAlt | kLeft, "CdvOrbitTool"},
        {"Shift+middle orbits", false, kMouse | kShift | kMiddle, "CdvOrbitTool"},
        {"Ctrl+Alt+left dollies", false, kMouse | kCtrl | kAlt | kLeft, "CdvDollyTool"},
        {"Ctrl+Alt+right zooms", false, kMouse | kCtrl | kAlt | kRight, "CdvZoomTool"},
        {"Alt+right rolls", false, kMouse | kAlt | kRight, "CdvRollTool"},
        {"the wheel moves along the view", false, kWheel, "CdvDollyTool"},
        {"Ctrl+wheel in a free view", false, kWheel | kCtrl, ""},
        {"a bare left press is the modelling tool's", false, kMouse | kLeft, ""},
        {"Ctrl+middle", false, kMouse | kCtrl | kMiddle, ""},
        {"photo: bare middle pans the photo", true, kMouse | kMiddle, "Cdv2DpanTool"},
        {"photo: Alt+middle pans the photo", true, kMouse | kAlt | kMiddle, "Cdv2DpanTool"},
        {"photo: the wheel zooms", true, kWheel, "CdvZoomTool"},
        {"photo: Ctrl+wheel steps photos", true, kWheel | kCtrl, "CdvSnapOrbitTool"},
        {"photo: Alt+wheel steps photos", true, kWheel | kAlt, "CdvSnapOrbitTool"},
        {"photo: Ctrl+Alt+left zooms", true, kMouse | kCtrl | kAlt | kLeft, "CdvZoomTool"},
        {"photo: Ctrl+Alt+right zooms", true, kMouse | kCtrl | kAlt | kRight, "CdvZoomTool"},
        {"photo: Alt+left orbits", true, kMouse | kAlt | kLeft, "CdvOrbitTool"},
        {"photo: Alt+right does not roll a photo", true, kMouse | kAlt | kRight, ""},
        {"photo: Shift+middle orbits", true, kMouse | kShift | kMiddle, "CdvOrbitTool"},
    };
    for (const Gesture& g : gestures) {
        EXPECT_EQ(Taker(g.photo ? PhotoView() : FreeView(), g.flags), g.taker) << g.what;
    }
}

// Checks both sides of a move: the new trigger works and the old one is released. Under preset 2,
// Alt+right goes from CdvRollTool to CdvDollyTool, and Ctrl+Alt+left, which dollied by default,
// finds no tool.
TEST_F(NavigationAccept, ThePresetsMoveTheirTriggers) {
    const struct {
        int preset;
        Gesture gesture;
    } rows[] = {
        {0, {"Ctrl+Shift+left pans", false, kMouse | kCtrl | kShift | kLeft, "CdvPanTool"}},
        {0, {"Alt+middle no longer pans", false, kMouse | kAlt | kMiddle, ""}},
        {0, {"bare middle still pans", false, kMouse | kMiddle, "CdvPanTool"}},
        {0, {"Alt+left orbits", false, kMouse | kAlt | kLeft, "CdvOrbitTool"}},
        {0, {"Ctrl+Alt+left dollies", false, kMouse | kCtrl | kAlt | kLeft, "CdvDollyTool"}},
        {1, {"Alt+left orbits", false, kMouse | kAlt | kLeft, "CdvOrbitTool"}},
        {1, {"Alt+right rolls", false, kMouse | kAlt | kRight, "CdvRollTool"}},
        {2, {"Alt+right dollies instead of rolling", false, kMouse | kAlt | kRight, "CdvDollyTool"}},
        {2, {"Alt+middle pans", false, kMouse | kAlt | kMiddle, "CdvPanTool"}},
        {2, {"Ctrl+Alt+left no longer dollies", false, kMouse | kCtrl | kAlt | kLeft, ""}},
        {2, {"the roll without a trigger takes no bare key press", false, 0, ""}},
        {2, {"nor a bare hover", false, kMouse, ""}},
        {3, {"Alt+middle orbits", false, kMouse | kAlt | kMiddle, "CdvOrbitTool"}},
        {3, {"Ctrl+Alt+middle dollies", false, kMouse | kCtrl | kAlt | kMiddle, "CdvDollyTool"}},
        {3, {"Alt+left no longer orbits", false, kMouse | kAlt | kLeft, ""}},
        {3, {"bare middle still pans", false, kMouse | kMiddle, "CdvPanTool"}},
        {3, {"photo: Alt+middle pans the photo first", true, kMouse | kAlt | kMiddle, "Cdv2DpanTool"}},
    };
    for (const auto& row : rows) {
        // A new manager for each row, so a preset applied to the previous object is not still held
        // in memory when the next one is applied.
        shortcuts.emplace();
        shortcuts->ApplyNavigationPreset(row.preset);
        const Gesture& g = row.gesture;
        // The failure message names the preset too, since the same gesture text appears under more
        // than one of them.
        EXPECT_EQ(Taker(g.photo ? PhotoView() : FreeView(), g.flags), g.taker)
            << "preset " << row.preset << ": " << g.what;
    }
}

TEST_F(NavigationAccept, TheViewDecidesWhichToolsMayNavigateIt) {
    // Takes the view by value, so each row alters its own copy of a baseline and states only the
    // fields that differ from it.
    auto with = [](CdvNavigationView view, auto change) {
        change(view);
        return view;
    };
    // Most rows pair a gesture whose default result is known with one changed condition. Alt+right
    // finds no tool on a plain photo, for instance, but reaches CdvRollTool once cubic or
    // stitchSelected is set. The last two rows use a default-constructed view, where bare middle
    // is refused and the zoom entry is still taken.
    const struct {
        const char* what;
        CdvNavigationView view;
        int flags;
        const char* taker;
    } rows[] = {
        {"no orbit while a stitch is selected", with(FreeView(), [](auto& v) { v.stitchSelected = true; }),
         kMouse | kAlt | kLeft, ""},
        {"no orbit on an uncalibrated photo while calibrating",
         with(PhotoView(), [](auto& v) { v.calibrated = false, v.mode = 2; }), kMouse | kAlt | kLeft, ""},
        {"nor in mode 3", with(PhotoView(), [](auto& v) { v.calibrated = false, v.mode = 3; }),
         kMouse | kAlt | kLeft, ""},
        {"but while modelling", with(PhotoView(), [](auto& v) { v.calibrated = false; }),
         kMouse | kAlt | kLeft, "CdvOrbitTool"},
        {"no pan during a flight", with(FreeView(), [](auto& v) { v.flying = true; }), kMouse | kMiddle, ""},
        {"no photo pan during a flight", with(PhotoView(), [](auto& v) { v.flying = true; }),
         kMouse | kMiddle, ""},
        {"a panorama rolls", with(PhotoView(), [](auto& v) { v.cubic = true; }), kMouse | kAlt | kRight,
         "CdvRollTool"},
        {"a stitch view rolls", with(PhotoView(), [](auto& v) { v.stitchSelected = true; }),
         kMouse | kAlt | kRight, "CdvRollTool"},
        {"a lock on a free camera counts as none", with(FreeView(), [](auto& v) { v.photoLocked = true; }),
         kWheel, "CdvDollyTool"},
        {"no tool outside a 3D view", CdvNavigationView{}, kMouse | kMiddle, ""},
        {"but the zoom entry", CdvNavigationView{}, kMouse | kCtrl | kAlt | kRight, "CdvZoomTool"},
    };
    // The shortcuts stay at the fixture's defaults throughout, so a different taker comes from the
    // view alone.
    for (const auto& row : rows) {
        EXPECT_EQ(Taker(row.view, row.flags), row.taker) << row.what;
    }
}

} // namespace
