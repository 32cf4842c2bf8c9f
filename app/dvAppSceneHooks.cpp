/*
 * Lets the scene ask about the application's tools, trigger its commands and edit its shots
 * without depending on the windows. Tool queries go to the tool controller and to the shared
 * fly-to state, commands to the command handler, and modelling calls to the open document. Each
 * object is looked up at the time of the call, and when it is missing the query gives a neutral
 * answer or the action is skipped.
 */
#include "app/dvAppSceneHooks.h"

#include "app/dvkKernel.h"
#include "app/ztWQProgramObjects.h"
#include "commands/dvCommandHandler.h"
#include "commands/dvLocatorColours.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "preferences/ztPreferences.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvThumbnailCache.h"
#include "ui/mainwindow/tools/dvCameraMath.h"
#include "ui/mainwindow/tools/dvFlyTo.h"
#include "ui/mainwindow/tools/dvTool.h"
#include "ui/mainwindow/tools/dvToolController.h"

#include <string>
#include <string_view>
#include <utility>

namespace {

using Tool = CdvSceneTools_Itf::Tool;

// The tools the scene tells apart, by the names their layers register them under. The manual
// stitch tool is looked for by name as the views do, registered or not.
constexpr std::pair<std::string_view, Tool> kToolTypes[] = {
    {"CdvOrbitTool", Tool::kOrbit},
    {"CdvFreeOrbitTool", Tool::kFreeOrbit},
    {"CdvPanTool", Tool::kPan},
    {"CdvDollyTool", Tool::kDolly},
    {"CdvZoomTool", Tool::kZoom},
    {"CdvSnapWSTool", Tool::kSnapWorldSpace},
    {"CdvReferenceDistanceTool", Tool::kReferenceDistance},
    {"CdvManualStitchTool", Tool::kManualStitch},
};

} // namespace

// ---- Tools ----

CdvSceneTools_Itf::Tool CdvAppSceneTools::GetCurrentTool() {
    const CdvToolController* controller = m_objects.Tools();
    const CztTool* current = controller != nullptr ? controller->GetCurrentTool() : nullptr;
    if (current == nullptr) {
        return Tool::kOther;
    }
    // The controller gives the tool's type as text, which must match a table name exactly:
    // "CdvPanTool" gives kPan. A tool under a name not in the table is reported as kOther, the
    // same as no tool.
    const std::string type = controller->TypeOf(current);
    for (const auto& [name, tool] : kToolTypes) {
        if (type == name) {
            return tool;
        }
    }
    return Tool::kOther;
}

void CdvAppSceneTools::RefreshCurrentTool() {
    const CdvToolController* controller = m_objects.Tools();
    // The controller deals in the general tool type, and only a CdvTool has Refresh. The cast
    // gives null for other tools and for no tool, so both are passed over.
    if (auto* tool = dynamic_cast<CdvTool*>(controller != nullptr ? controller->GetCurrentTool() : nullptr)) {
        tool->Refresh();
    }
}

// The leading colons are needed: without them the method would call itself without end.
bool CdvAppSceneTools::IsFlyToRunning() { return ::IsFlyToRunning(); }

// Progress, source and target come from the same fly-to state, so they are meant to be read
// together while IsFlyToRunning is true.
double CdvAppSceneTools::GetFlyToProgress() { return FlyToState().t; }

CsgCamera* CdvAppSceneTools::GetFlyToSource() { return FlyToState().source; }

CsgCamera* CdvAppSceneTools::GetFlyToTarget() { return FlyToState().target; }

CztVect3<double> CdvAppSceneTools::GetPivot() { return NavigationPivot(); }

// ---- Commands ----

void CdvAppSceneCommands::AfterLoad() {
    CdvkKernel* document = m_objects.Document();
    CztDatabase* database = m_objects.Database();
    if (document == nullptr || database == nullptr) {
        return;
    }
    const CztPreferences* preferences = m_objects.Preferences();
    const CdvApp* window = m_objects.MainWindow();
    // Without a window there is no thumbnail cache and null is passed on. Without preferences the
    // colour comes from a default-constructed set, so the locators still get one.
    ZtColourLocatorsFromThumbnails(*database, window != nullptr ? window->GetThumbnailCache() : nullptr,
                                   preferences != nullptr ? preferences->GetLocatorColor()
                                                          : CztPreferences().GetLocatorColor());
}

// Tells the command handler that a shot has a new id, so that the view value kept for the old one
// can move to the new one.
void CdvAppSceneCommands::ShotReplaced(std::int32_t oldShot, std::int32_t newShot) {
    if (CdvCommandHandler* handler = m_objects.CommandHandler()) {
        handler->SetViewValueForShot(oldShot, newShot);
    }
}

void CdvAppSceneCommands::ReloadSelectedTextures() {
    if (CdvCommandHandler* handler = m_objects.CommandHandler()) {
        (void)handler->ReloadSelectedFileTextures();
    }
}

// ---- Modelling ----

int CdvAppSceneModelling::GetMode() {
    // The cast is unchecked here and in the two methods below, so the program's document must be a
    // CdvkDravikKernel. Mode 0 is also the answer when no document is open.
    CdvkKernel* document = m_objects.Document();
    return document != nullptr ? static_cast<CdvkDravikKernel&>(*document).GetMode() : 0;
}

// Gives -1 when no document is open; otherwise the result is the kernel's own.
std::int32_t CdvAppSceneModelling::BuildCubicalShots(std::int32_t kind, const CztString& path,
                                                     const CztString& path2, std::int32_t deviceId) {
    CdvkKernel* document = m_objects.Document();
    return document != nullptr
               ? static_cast<CdvkDravikKernel&>(*document).BuildCubicalShots(kind, path, path2, deviceId)
               : -1;
}

// Does nothing without a document, and the caller gets no sign of it.
void CdvAppSceneModelling::RemoveShots(const std::vector<std::int32_t>& shots) {
    if (CdvkKernel* document = m_objects.Document()) {
        static_cast<CdvkDravikKernel&>(*document).RemoveShots(shots);
    }
}
