/*
 * Carries out photo commands on the shots of the database, the thumbnail strip and the current 3D
 * view. Shots are passed around as integer indices, with -1 standing for no shot. View, database
 * and tools are looked up in each call that needs them; where one is missing, queries answer
 * false, -1 or an empty list, and actions skip the part that depends on it. Unstitching takes the
 * longest path: it leaves the photo's camera first, then changes calibration, markers and splats.
 */
#include "commands/dvAppCommandEnvironment.h"
#include "commands/dvPhotoServices.h"
#include "commands/dvStateAction.h"
#include "commands/dvUndoGroup.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "render/dvScene.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgScene.h"
#include "ui/mainwindow/dialogs/wqMsDNSA.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/tools/dvCameraTool.h"
#include "ui/mainwindow/tools/dvContextMenu.h"
#include "ui/mainwindow/tools/dvThumbnailTool.h"
#include "ui/mainwindow/tools/dvToolController.h"

#include <QCoreApplication>

namespace {

CztDatabase* Database(CztKernel* kernel) { return kernel ? kernel->GetDatabase() : nullptr; }

CdvThumbnailTool* ThumbnailTool(CdvToolController* tools) {
    return tools ? dynamic_cast<CdvThumbnailTool*>(tools->FindTool(CdvToolController::kThumbnailTool))
                 : nullptr;
}

} // namespace

std::int32_t CdvAppCommandEnvironment::ContextShot() const {
    Cdv3DView* view = Current3DView();
    CdvThumbnailsView* strip = view ? view->ThumbnailsView() : nullptr;
    if (strip == nullptr) {
        return -1;
    }
    // The hovered photo wins over the strip's cursor: hover 7 and cursor 3 give 7, hover -1 and
    // cursor 3 give 3, and -1 for both gives -1.
    return strip->HoverShot() != -1 ? strip->HoverShot() : strip->CursorShot();
}

std::vector<std::int32_t> CdvAppCommandEnvironment::MarkedShots() const {
    if (CdvThumbnailTool* tool = ThumbnailTool(Tools())) {
        return tool->MarkedShots();
    }
    return {};
}

void CdvAppCommandEnvironment::ClearMarkedShots() {
    if (CdvThumbnailTool* tool = ThumbnailTool(Tools())) {
        tool->ClearMarkedShots(false);
    }
}

bool CdvAppCommandEnvironment::IsShotCalibrated(std::int32_t shot) const {
    CztDatabase* database = Database(Kernel());
    CztShot* found = database && shot != -1 ? database->GetShot(shot) : nullptr;
    bool calibrated = false;
    // The call's own result and the flag it fills in must both be true, so a flag that was not
    // delivered counts as not calibrated.
    return found != nullptr && found->m_camera.GetCalibratedFlag(calibrated, -1) && calibrated;
}

bool CdvAppCommandEnvironment::IsShotImageAvailable(std::int32_t shot) const {
    CztDatabase* database = Database(Kernel());
    CztShot* found = database && shot != -1 ? database->GetShot(shot) : nullptr;
    return found != nullptr && found->IsImageValid();
}

// Asks the scene's camera for the shot, whereas IsShotCalibrated reads the camera held in the shot
// itself. The shot must exist in the database before the scene is searched.
bool CdvAppCommandEnvironment::HasCalibratedSceneCamera(std::int32_t shot) const {
    CztDatabase* database = Database(Kernel());
    if (database == nullptr || shot == -1 || database->GetShot(shot) == nullptr) {
        return false;
    }
    const CsgCamera* camera = CsgScene_Itf::FindCameraOfShot(shot, *database);
    return camera != nullptr && camera->IsCalibrated();
}

bool CdvAppCommandEnvironment::HasMissingImage() const {
    CztDatabase* database = Database(Kernel());
    if (database == nullptr) {
        return false;
    }
    // Stops at the first shot without a valid image. Disabled shots are tested too, as IsEnabled
    // is not asked; a database without shots gives false.
    for (auto it = database->GetShots(); !it.IsDone(); it.Next()) {
        if (!it.Current()->IsImageValid()) {
            return true;
        }
    }
    return false;
}

bool CdvAppCommandEnvironment::IsWizardReady() const {
    const CdvPhotoServices_Itf* services = PhotoServices();
    return services != nullptr && services->IsWizardReady();
}

bool CdvAppCommandEnvironment::ConfirmRemovePhotos() {
    // The translation context is CdvCommandHandler rather than this class. Qt finds a text by its
    // context and source string together, so changing either one loses the existing translations.
    CwqMsDNSA box(App(), QCoreApplication::translate("CdvCommandHandler", "Remove Photo Confirmation"),
                  QCoreApplication::translate(
                      "CdvCommandHandler",
                      "Are you sure you want to remove this photo(s)? This action cannot be undone."),
                  QCoreApplication::translate("CdvCommandHandler", "OK"),
                  QCoreApplication::translate("CdvCommandHandler", "Cancel"), 0);
    return box.ExecUnlessSuppressed(QStringLiteral("removeShotConfirm")) != 0;
}

bool CdvAppCommandEnvironment::IsViewOnShot(std::int32_t shot) const {
    Cdv3DView* view = Current3DView();
    const CsgCamera* camera = view ? view->GetShotCamera() : nullptr;
    return camera != nullptr && camera->GetShotIndex() == shot;
}

void CdvAppCommandEnvironment::LeaveShotCamera() {
    if (Cdv3DView* view = Current3DView()) {
        view->LookThroughShot(nullptr);
    }
}

void CdvAppCommandEnvironment::RemoveShots(const std::vector<std::int32_t>& shots) {
    if (CdvkDravikKernel* modelling = ModellingKernel()) {
        modelling->RemoveShots(shots);
    }
}

bool CdvAppCommandEnvironment::LockOnShot(std::int32_t shot) {
    CztDatabase* database = Database(Kernel());
    Cdv3DView* view = Current3DView();
    CsgCamera* camera = database && shot != -1 ? CsgScene_Itf::FindCameraOfShot(shot, *database) : nullptr;
    // These tests come before any change, so a false result leaves the marks, the frustum and the
    // lock as they were.
    if (view == nullptr || camera == nullptr || !camera->IsCalibrated()) {
        return false;
    }
    if (CdvThumbnailTool* tool = ThumbnailTool(Tools())) {
        tool->ClearMarkedShots(false);
    }
    if (CdvThumbnailsView* strip = view->ThumbnailsView()) {
        strip->SetMarkedShots({shot}, true, false);
    }
    // The shot's camera takes over the frustum of the camera in use. This has to come before
    // LookThroughShot, which gives the view another camera to look through.
    if (const CsgCamera* current = view->GetCurrentCamera()) {
        double left = 0;
        double right = 0;
        double bottom = 0;
        double top = 0;
        double nearPlane = 0;
        double farPlane = 0;
        current->GetFrustum(left, right, bottom, top, nearPlane, farPlane);
        camera->SetFrustum(left, right, bottom, top, nearPlane, farPlane);
    }
    view->LookThroughShot(camera);
    view->SetPhotoLock(true);
    view->LookAtSelection();
    return true;
}

void CdvAppCommandEnvironment::UnstitchShots(const std::vector<std::int32_t>& shots) {
    CztDatabase* database = Database(Kernel());
    CsgKernel* scene = SceneKernel();
    if (database == nullptr || scene == nullptr) {
        return;
    }
    {
        // The group object lives until the closing brace of this block, so the changes to all the
        // shots fall within one undo group, and the marks are cleared after it has ended.
        const CdvUndoGroup group(*scene);
        for (std::int32_t shot : shots) {
            if (!IsShotCalibrated(shot)) {
                continue;
            }
            // Only a view locked on this very photo has to leave it. The fly-to starts while the
            // view is still on the shot's camera and before that camera loses its calibration
            // below.
            if (IsPhotoLocked() && IsViewOnShot(shot)) {
                StartFlyToFit();
                LeaveShotCamera();
                // The navigation tools take their free-view forms.
                const bool zoom = IsCurrentTool("CdvZoomTool");
                const bool marker = IsCurrentTool("CdvMarkerTool");
                const bool pan2D = IsCurrentTool("Cdv2DpanTool");
                // The three answers were taken before any switch, because starting a tool can
                // change which one is current and later tests would then judge the new tool.
                if (zoom) {
                    StartNavigationTool("CdvDollyTool");
                }
                if (marker) {
                    SelectDefaultTool();
                }
                if (pan2D) {
                    StartNavigationTool("CdvPanTool");
                }
            }
            if (CsgCamera* camera = CsgScene_Itf::FindCameraOfShot(shot, *database)) {
                MarkNotCalibrated(*camera);
                RemoveShotMarkers({shot});
                if (CdvScene* applicationScene = Scene()) {
                    applicationScene->RemoveCameraSplats(shot);
                }
            }
            RedrawViews();
        }
    }
    ClearMarkedShots();
}

void CdvAppCommandEnvironment::StepPhoto(int step) {
    CdvToolController* tools = Tools();
    Cdv3DView* view = Current3DView();
    auto* orbit = tools ? dynamic_cast<CdvSnapOrbitTool*>(tools->FindTool("CdvSnapOrbitTool")) : nullptr;
    if (orbit == nullptr || view == nullptr) {
        return;
    }
    const CztToolEvent event(view, 0, 0, 0);
    // Steps 0 and 1 are codes for next and previous, not distances. Any other value goes to
    // JumpAlongAxis unchanged, so step 2 arrives there as 2.
    switch (step) {
    case 0:
        orbit->NextPhoto(event);
        break;
    case 1:
        orbit->PreviousPhoto(event);
        break;
    default:
        orbit->JumpAlongAxis(event, step, false);
        break;
    }
}

void CdvAppCommandEnvironment::LockToNearestCamera() {
    CdvToolController* tools = Tools();
    Cdv3DView* view = Current3DView();
    // The tool is looked up just as a precondition; SnapToBestPhoto does the work with an event
    // that carries the current view.
    if (view == nullptr || tools == nullptr || tools->FindTool("CdvSnapOrbitTool") == nullptr) {
        return;
    }
    SnapToBestPhoto(CztToolEvent(view, 0, 0, 0));
}
