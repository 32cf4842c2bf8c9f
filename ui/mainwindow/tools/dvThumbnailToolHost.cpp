/*
 * Answers the thumbnail tool's questions from the application's shared view host. Views, scene,
 * database and tools are looked up again on each call and nothing is cached, so the answers follow
 * the current view; when a link is missing, the call does nothing or returns a neutral value.
 * Requests for the manual stitch and the animation-path tool end in a log warning, given once for
 * each of the two.
 */
#include "ui/mainwindow/tools/dvThumbnailToolHost.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "export/animation/ztAnimationKernel.h"
#include "foundation/ztCollection.h"
#include "scenegraph/sgCamera.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvThumbnailCache.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewHost.h"
#include "ui/mainwindow/dvViewScene.h"
#include "ui/mainwindow/tools/dvCameraTool.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/mainwindow/uiMainWindowLog.h"
#include "ui/widgets/ztShortcutManager.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QOpenGLFramebufferObject>

#include <utility>

namespace {

// Null as soon as the host, its kernel or the database is missing, so callers test a single
// pointer.
CztDatabase* CurrentDatabase() {
    const CdvViewHost* host = CdvViewHost::Instance();
    CztKernel* kernel = host ? host->GetMainKernel() : nullptr;
    return kernel ? kernel->GetDatabase() : nullptr;
}

// The cast gives null for a controller of another class, which callers treat like having none.
CdvToolController* Tools() {
    const CdvViewHost* host = CdvViewHost::Instance();
    return host ? dynamic_cast<CdvToolController*>(host->GetToolController()) : nullptr;
}

// Compares the type name the controller reports for its current tool; without a controller or a
// current tool the answer is false.
bool IsCurrentTool(std::string_view type) {
    const CdvToolController* tools = Tools();
    return tools != nullptr && tools->GetCurrentTool() != nullptr &&
           tools->TypeOf(tools->GetCurrentTool()) == type;
}

// Said once per operation: the window has no way to it.
void ReportMissing(bool& reported, const char* what) {
    // The exchange sets the flag and tests its old value in one step, so the second and later
    // calls stay silent. The flag must outlive the call, which is why callers pass a static.
    if (!std::exchange(reported, true)) {
        qCWarning(lcUiMainWindow) << "Photo strip:" << what << "is not available in this window";
    }
}

// The animation-path tool is current, yet the window cannot reach it.
bool AnimationToolMissing() {
    // One flag serves all the animation calls below, so a series of different requests still logs
    // a single line.
    static bool reported = false;
    if (IsCurrentTool("CdvAnimationPathTool")) {
        ReportMissing(reported, "the animation-path tool (its row's buttons and keys)");
        return true;
    }
    return false;
}

} // namespace

CdvThumbnailsView* CdvViewThumbnailToolHost::Strip() {
    Cdv3DView* view = CdvViewHost::Current3DView();
    return view ? view->ThumbnailsView() : nullptr;
}

std::int32_t CdvViewThumbnailToolHost::PickStrip(const CztToolEvent& event) {
    Cdv3DView* view = CdvViewHost::Current3DView();
    // An event that names another view hits nothing, since its coordinates belong to that view. An
    // event without a view is taken as meant for the current one.
    if (view == nullptr || (event.m_pView != nullptr && event.m_pView != view)) {
        return 0;
    }
    return view->DrawThumbnails(event.m_nX, event.m_nY, nullptr, true);
}

// Keeps a missing camera (-1) apart from one that is not calibrated (0); the tool ignores the
// first and offers stitching for the second.
int CdvViewThumbnailToolHost::CameraState(std::int32_t shotId) {
    CsgCamera* camera = Cdv3DView::FindCameraOfShot(shotId);
    return camera == nullptr ? -1 : camera->IsCalibrated() ? 1 : 0;
}

bool CdvViewThumbnailToolHost::IsPhotoLocked() {
    Cdv3DView* view = CdvViewHost::Current3DView();
    return view != nullptr && view->IsPhotoLocked();
}

void CdvViewThumbnailToolHost::Repaint() {
    if (Cdv3DView* view = CdvViewHost::Current3DView()) {
        view->Refresh();
    }
}

bool CdvViewThumbnailToolHost::IsImageFound(std::int32_t shotId) {
    CztDatabase* database = CurrentDatabase();
    CztShot* shot = database ? database->GetShot(shotId) : nullptr;
    return shot != nullptr && shot->m_bImageFound;
}

// An unknown shot gives an empty name, which the tool shows as it is.
QString CdvViewThumbnailToolHost::ImageBaseName(std::int32_t shotId) {
    CztDatabase* database = CurrentDatabase();
    CztShot* shot = database ? database->GetShot(shotId) : nullptr;
    if (shot == nullptr) {
        return {};
    }
    return CdvThumbnailCache::BaseName(QString::fromStdU16String(shot->GetImagePath().Text()));
}

void CdvViewThumbnailToolHost::SwitchViewToShot(std::int32_t shotId) {
    Cdv3DView* view = CdvViewHost::Current3DView();
    CsgCamera* camera = Cdv3DView::FindCameraOfShot(shotId);
    // The view changes just when both exist. The leading :: picks the free function of the same
    // name; without it the call would look at this member instead. The tools switch after the view
    // does.
    if (view != nullptr && camera != nullptr) {
        ::SwitchViewToShot(*view, *camera, true);
        SwitchToolsToPhotoView();
    }
}

// The camera is taken up and the photo locked before the pose is copied and the image fitted. The
// refresh comes last, so the redraw is asked for with all steps done.
void CdvViewThumbnailToolHost::LookThroughAndFit(std::int32_t shotId) {
    Cdv3DView* view = CdvViewHost::Current3DView();
    CsgCamera* camera = Cdv3DView::FindCameraOfShot(shotId);
    if (view != nullptr && camera != nullptr) {
        view->LookThroughShot(camera);
        view->SetPhotoLock(true);
        view->SyncWithShotCamera(true);
        view->FitShot();
        SwitchToolsToPhotoView();
        view->Refresh();
    }
}

void CdvViewThumbnailToolHost::HighlightCamera(std::int32_t shotId) {
    CdvViewScene_Itf* scene = CdvViewHost::Scene();
    if (scene == nullptr) {
        return;
    }
    // An id without a camera also ends as null, so it clears the highlight just as -1 does.
    scene->HighlightCamera(shotId < 0 ? nullptr : Cdv3DView::FindCameraOfShot(shotId));
}

// The two halves are independent: without a current view the scene's highlight is still cleared.
void CdvViewThumbnailToolHost::StopFadeAndClearHighlight() {
    if (Cdv3DView* view = CdvViewHost::Current3DView()) {
        view->StopTimer(Cdv3DView::kFadeTimer);
    }
    if (CdvViewScene_Itf* scene = CdvViewHost::Scene()) {
        scene->HighlightCamera(nullptr);
    }
}

void CdvViewThumbnailToolHost::UnlockPhoto() {
    if (Cdv3DView* view = CdvViewHost::Current3DView()) {
        view->UnlockPhoto();
    }
}

bool CdvViewThumbnailToolHost::HasPixelBuffers() {
    // Qt answers this from the current OpenGL context, so one must be current when it is called.
    return QOpenGLFramebufferObject::hasOpenGLFramebufferObjects();
}

void CdvViewThumbnailToolHost::WarningBox(const QString& title, const QString& text) {
    ZtWarningBox(QApplication::activeWindow(), title, text);
}

// With no active window this is null, and the dialog then opens without a parent.
QWidget* CdvViewThumbnailToolHost::DialogParent() { return QApplication::activeWindow(); }

bool CdvViewThumbnailToolHost::CanShowImage(std::int32_t shotId) {
    const CsgCamera* camera = Cdv3DView::FindCameraOfShot(shotId);
    return camera != nullptr && camera->HasImage();
}

// The tool comes here on a double click on a photo that has an image but is not located.
void CdvViewThumbnailToolHost::StartManualStitch(std::int32_t /*shotId*/) {
    static bool reported = false;
    ReportMissing(reported, "the manual stitch");
}

bool CdvViewThumbnailToolHost::IsManualStitchToolCurrent() { return IsCurrentTool("CdvManualStitchTool"); }

bool CdvViewThumbnailToolHost::IsStitchSelected() {
    const CdvViewScene_Itf* scene = CdvViewHost::Scene();
    return scene != nullptr && scene->IsStitchSelected();
}

void CdvViewThumbnailToolHost::ShowStripMenu(const CztToolEvent& /*event*/) {
    CdvViewHost* host = CdvViewHost::Instance();
    Cdv3DView* view = CdvViewHost::Current3DView();
    if (host == nullptr || view == nullptr) {
        return;
    }
    // The menu opens where a right press at the cursor would open it.
    const QPointF global = QCursor::pos();
    // The press is built from the cursor's position, in view and global coordinates, so the event
    // passed in is not needed.
    QMouseEvent press(QEvent::MouseButtonPress, view->mapFromGlobal(global), global, Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    host->ShowContextMenu(press, 3, -1);
}

// The call is made for its warning; its result is not used. With false as the answer, the tool
// leaves out its key-frame commands and claims shortcuts just while the pointer is on an item.
bool CdvViewThumbnailToolHost::HasAnimationTool() {
    AnimationToolMissing();
    return false;
}

// With this answer, presses and releases take the tool's normal path.
bool CdvViewThumbnailToolHost::IsPlaying() { return false; }

void CdvViewThumbnailToolHost::TogglePlayback() { AnimationToolMissing(); }

void CdvViewThumbnailToolHost::InsertKeyFromView() { AnimationToolMissing(); }

void CdvViewThumbnailToolHost::DeleteKeyAtTime(double /*ms*/) { AnimationToolMissing(); }

void CdvViewThumbnailToolHost::UpdateKeyFromView() { AnimationToolMissing(); }

void CdvViewThumbnailToolHost::AddKeyFromCamera(std::int32_t /*shotId*/) { AnimationToolMissing(); }

// Uses the same calibration test as CameraState, so the shots listed are those with state 1.
// Without a scene the list is empty and no keys are made from it.
std::vector<std::int32_t> CdvViewThumbnailToolHost::LocatedCameraShots() {
    std::vector<std::int32_t> shots;
    CdvViewScene_Itf* scene = CdvViewHost::Scene();
    if (scene == nullptr) {
        return shots;
    }
    CztCollection<CsgCamera*> cameras;
    scene->CollectCameras(cameras);
    for (const CsgCamera* camera : cameras) {
        if (camera != nullptr && camera->IsCalibrated()) {
            shots.push_back(camera->GetShotIndex());
        }
    }
    return shots;
}

void CdvViewThumbnailToolHost::PlaceCameraAtTime(double /*ms*/) { AnimationToolMissing(); }

void CdvViewThumbnailToolHost::SetCurrentKeyIndex(int /*index*/) { AnimationToolMissing(); }

void CdvViewThumbnailToolHost::SetHighlightedKey(int /*index*/) { AnimationToolMissing(); }

// The main kernel is usable here just when it is an animation kernel; any other kind gives null,
// which the tool checks for.
CztAnimationKernel* CdvViewThumbnailToolHost::Animation() {
    const CdvViewHost* host = CdvViewHost::Instance();
    return host ? dynamic_cast<CztAnimationKernel*>(host->GetMainKernel()) : nullptr;
}

int CdvViewThumbnailToolHost::MatchKeyEntry(const CztToolEvent& event) {
    const CdvApp* app = CdvApp::Instance();
    const CztShortcutManager* shortcuts = app ? app->GetShortcutManager() : nullptr;
    if (shortcuts == nullptr) {
        return -1;
    }
    // The first match in this order wins if two entries share a key. An entry missing from the
    // table is skipped before it is compared. The result -1 equals none of the tool's entries, so
    // such a key does nothing there.
    for (const int entry : {72, 73, 74, 75, CdvTool::kCameraPathEntry, CdvTool::kQuickZoomEntry}) {
        if (shortcuts->FindShortcut(entry) && shortcuts->MatchesShortcut(event, entry)) {
            return entry;
        }
    }
    return -1;
}
