/*
 * Gives CdvTool a set of four callbacks through which the tools reach the clock, the shortcuts and
 * the current 3D view. Those that need the application capture it by reference and look up its
 * parts at each call, so they follow a change of view and do nothing, or answer false, when a part
 * is missing. The application must outlive the installed set.
 */
#include "ui/mainwindow/dvAppToolActions.h"

#include "preferences/ztPreferencesKernel.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvTool.h"
#include "ui/widgets/ztShortcutManager.h"

#include <chrono>

namespace {

Cdv3DView* Current3DView(const CdvApp& app) {
    const CdvViewSplitter* splitter = app.GetViewSplitter();
    return splitter ? splitter->Current3DView() : nullptr;
}

} // namespace

void InstallToolViewActions(CdvApp& app) {
    CdvTool::ViewActions actions;
    // Monotonic milliseconds: only the difference of two readings has a meaning.
    actions.clock = [] {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    };
    actions.matchesShortcut = [&app](const CztToolEvent& event, int entry) {
        const CztShortcutManager* shortcuts = app.GetShortcutManager();
        return shortcuts && shortcuts->FindShortcut(entry) && shortcuts->MatchesShortcut(event, entry);
    };
    actions.quickZoom = [&app](const CztVect3<double>& point, bool /*found*/) {
        Cdv3DView* view = Current3DView(app);
        const CztPreferencesKernel* preferences = app.GetPreferencesKernel();
        if (view && preferences)
            view->QuickZoom(point, preferences->GetPreferences().GetQuickZoomFactor());
    };
    actions.toggleCameraPath = [&app] {
        if (Cdv3DView* view = Current3DView(app))
            view->ToggleCameraPath();
    };
    CdvTool::SetViewActions(std::move(actions));
}

// A default-constructed set takes the place of the callbacks that refer to the application.
void RemoveToolViewActions() { CdvTool::SetViewActions({}); }
